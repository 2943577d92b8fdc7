/*
 * Walks a widget tree and swaps the texts it finds for their translations. localizeWindow does the
 * window title and then calls localizeView, which starts localizeChildren; that and localizeOne
 * call each other down the tree, and localizedString does each lookup. The text on show is itself
 * the lookup key, so a view has to be handled while it still holds its source texts: once
 * translated, its texts are looked up as new keys.
 */
#include "zoviewlocalizer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace pf {

namespace {
// Deeper than any window is built: a loop in the tree cannot happen, but a
// hostile depth would not overflow the stack either.
constexpr int kMaxDepth = 64;

void localizeChildren(const ZOViewLocalizer &l, QWidget *view, int depth);

// The first class that matches decides which texts are replaced, and a widget of no listed class
// gets only its tool tip done. Its children follow, except for a tab widget, whose pages are
// reached through widget(i).
void localizeOne(const ZOViewLocalizer &l, QWidget *w, int depth)
{
    bool descend = true;
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        b->setText(l.localizedString(b->text()));
        if (qobject_cast<QCheckBox *>(b))
            b->resize(b->sizeHint().width(), b->height()); // a check box fits its new title
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        g->setTitle(l.localizedString(g->title()));
    } else if (auto *t = qobject_cast<QTabWidget *>(w)) {
        for (int i = 0; i < t->count(); ++i) {
            t->setTabText(i, l.localizedString(t->tabText(i)));
            t->setTabToolTip(i, l.localizedString(t->tabToolTip(i)));
            if (QWidget *page = t->widget(i)) {
                page->setToolTip(l.localizedString(page->toolTip()));
                if (depth < kMaxDepth)
                    localizeChildren(l, page, depth + 1);
            }
        }
        descend = false; // the pages are done
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setText(l.localizedString(label->text()));
    } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
        field->setText(l.localizedString(field->text()));
    } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (QTableWidgetItem *h = table->horizontalHeaderItem(c))
                h->setText(l.localizedString(h->text()));
        }
    } else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
        if (QTreeWidgetItem *h = tree->headerItem()) {
            for (int c = 0; c < h->columnCount(); ++c)
                h->setText(c, l.localizedString(h->text(c)));
        }
    }
    w->setToolTip(l.localizedString(w->toolTip()));
    if (descend && depth < kMaxDepth)
        localizeChildren(l, w, depth + 1);
}

void localizeChildren(const ZOViewLocalizer &l, QWidget *view, int depth)
{
    const QList<QWidget *> children = view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        // A child that is itself a window, such as a dialog, is passed over together with
        // everything in it.
        if (!child->isWindow())
            localizeOne(l, child, depth);
    }
}
} // namespace

ZOViewLocalizer::ZOViewLocalizer(const QString &table) : m_table(table.toUtf8()) {}

void ZOViewLocalizer::localizeWindow(QWidget *window, const QString &table)
{
    ZOViewLocalizer(table).localizeWindow(window);
}

void ZOViewLocalizer::localizeView(QWidget *view, const QString &table)
{
    ZOViewLocalizer(table).localizeView(view);
}

QString ZOViewLocalizer::localizedString(const QString &text) const
{
    if (text.isEmpty())
        return text;
    // translate takes plain char pointers, so the UTF-8 bytes need a named owner that lives
    // through the call.
    const QByteArray key = text.toUtf8();
    // No entry: translate answers the key itself.
    return QCoreApplication::translate(m_table.constData(), key.constData());
}

void ZOViewLocalizer::localizeWindow(QWidget *window) const
{
    if (!window)
        return;
    window->setWindowTitle(localizedString(window->windowTitle()));
    localizeView(window);
}

// Only what lies inside the view is changed; its own text and tool tip are not.
void ZOViewLocalizer::localizeView(QWidget *view) const
{
    if (view)
        localizeChildren(*this, view, 0);
}

} // namespace pf

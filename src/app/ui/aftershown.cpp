#include "aftershown.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTimer>

namespace pf {

AfterShown::AfterShown(QWidget *window, std::function<bool()> listed, std::function<void()> work, int longestWaitMs,
                       int emptyWaitMs)
    : QObject(window), m_window(window), m_listed(std::move(listed)), m_work(std::move(work)),
      m_emptyWaitMs(emptyWaitMs)
{
    // The rows are painted into the lists' viewports, children of the
    // window: watched through the application until the work has run.
    qApp->installEventFilter(this);
    QTimer::singleShot(longestWaitMs, this, [this] { run(); });
}

AfterShown::~AfterShown()
{
    qApp->removeEventFilter(this);
}

bool AfterShown::showsRows(QObject *o) const
{
    // A list's own rows, not its header's sections.
    auto *view = qobject_cast<QAbstractItemView *>(o->parent());
    if (!view || qobject_cast<QHeaderView *>(view) || view->viewport() != o || view->window() != m_window || !view->model())
        return false;
    return view->model()->rowCount(view->rootIndex()) > 0;
}

bool AfterShown::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::Paint && m_work && o->isWidgetType() && static_cast<QWidget *>(o)->window() == m_window) {
        // A list painted once its listing is in shows the listing's rows
        // (a list may show a row before, such as the parent folder's).
        if (m_listedSeen && showsRows(o))
            m_rowsPainted = true;
        // Checked after this paint has been drawn and shown.
        if (!m_checking) {
            m_checking = true;
            QTimer::singleShot(0, this, [this] { check(); });
        }
    }
    return QObject::eventFilter(o, e);
}

void AfterShown::check()
{
    if (!m_work)
        return;
    if (!m_listed || !m_listed()) {
        // A listing still running.
        QTimer::singleShot(kListingCheckMs, this, [this] { check(); });
        return;
    }
    if (m_rowsPainted) {
        // After what else that paint set off (the rows reach the screen
        // first).
        QTimer::singleShot(0, this, [this] { run(); });
        return;
    }
    // Listed: the next paint of a list shows the rows (a finished listing's
    // rows are already on their way), unless the lists stay empty.
    m_checking = false;
    if (!m_listedSeen) {
        m_listedSeen = true;
        QTimer::singleShot(m_emptyWaitMs, this, [this] { run(); });
    }
}

void AfterShown::run()
{
    if (!m_work)
        return;
    auto work = std::move(m_work);
    m_work = nullptr;
    qApp->removeEventFilter(this);
    deleteLater();
    work();
}

} // namespace pf

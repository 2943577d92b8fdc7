#include "panelnames.h"

#include "base/mainthread.h"
#include "base/filenames.h"

#include "filelookup.h"
#include "mytableview.h"
#include "panelnamedelegate.h"

#include "base/notificationcenter.h"
#include "base/paths.h"
#include "panels/hdelegate.h"
#include "panels/inlinerename.h"
#include "panels/keys.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/panelmodel.h"
#include "panels/panelservices.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QStyle>
#include <QTimer>

namespace pf {

Q_DECLARE_LOGGING_CATEGORY(lcPanel)

namespace {

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

PanelNames::PanelNames(MyTableView &panel, PanelNameDelegate *delegate)
    : QObject(&panel), m_p(panel), m_delegate(delegate)
{
    m_editTimer = new QTimer(this);
    m_editTimer->setSingleShot(true);
    m_editTimer->setInterval(500);
    connect(m_editTimer, &QTimer::timeout, this, &PanelNames::tryEdit);
}

// ---- In-place rename ---------------------------------------------------------

bool PanelNames::isEditingName() const
{
    return m_delegate && m_delegate->isEditing();
}

QLineEdit *PanelNames::nameEditor() const
{
    return m_delegate ? m_delegate->editor() : nullptr;
}

bool PanelNames::editName(int row)
{
    FSItemPtr item = m_p.itemAtRow(row);
    if (!item || item->isLevelUp())
        return false;
    if (renamesOnFileSystem()) {
        if (!m_p.m_currentArchive->isWritablePath(m_p.getFileSystemPath()))
            return false;
    } else if (!showsLocalItems() || !mayRenameInPlace(item->rawPath())) {
        return false;
    }
    const QModelIndex idx = m_p.indexAtRow(row, MyTableView::NameColumn);
    m_p.scrollTo(idx);
    m_p.edit(idx);
    return isEditingName();
}

void PanelNames::tryEdit()
{
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    if ((QApplication::mouseButtons() & Qt::LeftButton)
        || (mods & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier)))
        return;
    editName(m_p.selectedRow());
}

bool PanelNames::showsLocalItems() const
{
    // Search results list local items: they are renamed as such (the
    // results follow them by identity), not through the file system.
    return m_p.m_mode == MyTableView::LocalFolder
           || (m_p.m_mode == MyTableView::MountedFileSystem && isReflectionOfNativeFileSystem(m_p.m_currentArchive.get()));
}

bool PanelNames::renamesOnFileSystem() const
{
    return m_p.m_currentArchive && m_p.m_mode == MyTableView::MountedFileSystem && !showsLocalItems();
}

void PanelNames::textDidEndEditing(int row, const QString &text, bool withReturn)
{
    if (renamesOnFileSystem()) {
        renameOnFileSystem(row, text, withReturn);
        m_delegate->finish();
        return;
    }
    FSItemPtr item = m_p.itemAtRow(row);
    if (!withReturn || !item) {
        m_delegate->finish();
        return;
    }
    // The item is renamed by its exact bytes; an unchanged field (the
    // name's display text) renames nothing.
    const QByteArray oldPath = item->rawPath();
    const InlineRenameResult r = renameInPlace(oldPath, text);
    switch (r.outcome) {
    case InlineRenameResult::KeepEditing:
        return; // the field stays open for correction
    case InlineRenameResult::ItemExists:
        m_p.fireWarning(MyTableView::tr("Item Exists"));
        break;
    case InlineRenameResult::Failed:
        qCInfo(lcPanel) << r.message;
        break;
    case InlineRenameResult::Unchanged:
        break;
    case InlineRenameResult::Renamed: {
        m_delegate->finish();
        // The row follows its item at once; the folder's refresh then finds
        // it kept.
        ++m_p.m_rowsVersion;
        RowRecord &rec = item->dictionary();
        const qsizetype slash = r.newRawPath.lastIndexOf('/');
        const QString name = hDelegate::displayNameOf(QByteArrayView(r.newRawPath).sliced(slash + 1));
        rec.setRawPath(r.newRawPath);
        rec.setName(name);
        rec.setDisplayName(name);
        item->reload();
        m_p.sortWithFlag(m_p.m_sortFlag);
        m_p.selectPath(r.newRawPath);
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, paths::parent(oldPath));
        return;
    }
    }
    m_delegate->finish();
}

void PanelNames::followRenames(const QList<std::pair<QByteArray, QByteArray>> &renames)
{
    if (m_p.m_mode != MyTableView::LocalFolder || renames.isEmpty())
        return;
    // The rows by their paths before any of them changes: a chain of
    // renames (b to c, then a to b) finds each row by its old name.
    QHash<QByteArray, FSItem *> rows;
    rows.reserve(qsizetype(m_p.m_list.rec().size()));
    for (const FSItemPtr &row : m_p.m_list.rec())
        if (!row->isLevelUp())
            rows.insert(row->rawPath(), row.get());
    bool followed = false;
    for (const auto &[from, to] : renames) {
        FSItem *item = rows.value(from);
        // A row whose item left the folder goes with the folder's refresh.
        if (!item || to.isEmpty() || paths::parent(to) != paths::parent(from))
            continue;
        RowRecord &rec = item->dictionary();
        const QByteArrayView oldLeaf = QByteArrayView(from).sliced(from.lastIndexOf('/') + 1);
        const QByteArrayView newLeaf = QByteArrayView(to).sliced(to.lastIndexOf('/') + 1);
        const QString name = hDelegate::displayNameOf(newLeaf);
        rec.setRawPath(to);
        rec.setName(name);
        rec.setDisplayName(name);
        // A rename keeps what the item holds (size, date, label): only a new
        // ending (".jpg", ".tar.gz") gives it another kind and icon, and a
        // name without one may be known whole ("Makefile"). Thousands of
        // renamed rows are not looked at on disk again on the main thread.
        const auto ending = [](QByteArrayView leaf) {
            const qsizetype last = leaf.lastIndexOf('.');
            if (last <= 0)
                return QByteArrayView();
            const qsizetype before = leaf.first(last).lastIndexOf('.');
            return leaf.sliced(before > 0 ? before : last);
        };
        if (ending(oldLeaf).isEmpty() || ending(oldLeaf) != ending(newLeaf))
            item->reload();
        followed = true;
    }
    if (!followed)
        return;
    // The folder's refresh then finds these rows kept, selected as they were.
    ++m_p.m_rowsVersion;
    m_p.sortWithFlag(m_p.m_sortFlag);
    m_p.echo();
}

void PanelNames::renameOnFileSystem(int row, const QString &text, bool withReturn)
{
    FileSystemRef fs = m_p.m_currentArchive;
    FSItemPtr item = m_p.itemAtRow(row);
    if (!fs || !item)
        return;
    if (m_p.m_opening->busyAlert())
        return;
    if (!withReturn)
        return;
    const QString from = item->fsPath();
    const QString to = fileSystemRenameTarget(from, text);
    if (to.isEmpty())
        return;
    const QString folder = m_p.getFileSystemPath();
    auto answered = [this, fs, folder](bool renamed, const QString &why) {
        if (renamed) {
            // The host object's update of a file system's folder: every
            // panel showing it refreshes.
            NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocationOnFileSystem,
                                                     QVariantList{QVariant::fromValue(fs), folder});
            return;
        }
        // A refusal says why (a server's taken name, its own answer).
        PanelWindow *w = PanelServices::window();
        if (why.isEmpty() || !w)
            m_p.beep();
        else
            w->showAlert(MyTableView::tr("Cannot rename"), why, MyTableView::tr("OK"));
    };
    if (dynamic_cast<KSRequestStopper *>(fs.get())) {
        // A server answers later: the window goes on meanwhile, and the
        // answer comes back here.
        auto result = std::make_shared<std::pair<bool, QString>>();
        runAside(this, [fs, from, to, result] {
            result->first = fs->renamePath(from, to);
            if (!result->first)
                result->second = fs->lastError().trimmed();
        }, [answered, result] { answered(result->first, result->second); });
        return;
    }
    const bool renamed = fs->renamePath(from, to);
    answered(renamed, renamed ? QString() : fs->lastError().trimmed());
}

bool PanelNames::pressArmsRename(const QMouseEvent *event, const QModelIndex &idx) const
{
    if (event->button() != Qt::LeftButton || !idx.isValid() || m_p.rowOfIndex(idx) != m_p.selectedRow()
        || !m_p.isActiveWindow() || m_p.numberOfSelectedRows() != 1 || m_p.m_mode == MyTableView::DrivesList
        || idx.column() != MyTableView::NameColumn || nowSeconds() - m_focusTime <= 1.0 || isEditingName())
        return false;
    // On the name's text, not beside it.
    QStyleOptionViewItem opt;
    m_p.initViewItemOption(&opt);
    opt.rect = m_p.visualRect(idx);
    opt.index = idx;
    opt.text = m_p.m_model->data(idx, Qt::DisplayRole).toString();
    opt.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    opt.icon = m_p.m_model->data(idx, Qt::DecorationRole).value<QIcon>();
    opt.decorationSize = m_p.iconSize().isValid() ? m_p.iconSize() : QSize(16, 16);
    QRect text = m_p.style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, &m_p);
    text.setWidth(qMin(text.width(), m_p.fontMetrics().horizontalAdvance(opt.text) + 4));
    return text.adjusted(1, 1, -1, -1).contains(event->position().toPoint());
}

void PanelNames::armRename()
{
    m_editTimer->start();
}

void PanelNames::disarmRename()
{
    m_editTimer->stop();
}

void PanelNames::panelFocused()
{
    m_focusTime = nowSeconds();
}

// ---- Look-up -----------------------------------------------------------------

bool PanelNames::typeAhead(const QString &text)
{
    const int row = m_typeAhead.keyTyped(text, m_p.rowCount(), [this](int i) { return m_p.itemAtRow(i)->displayName(); });
    if (row < 0)
        return false;
    m_p.selectRow(row, false);
    m_p.scrollTo(m_p.indexAtRow(row));
    return true;
}

void PanelNames::popUpLookUp(const QKeyEvent *event)
{
    FileLookUp *look = FileLookUp::sharedInstance();
    look->setTarget(&m_p, [this](const QString &prefix) { return selectNamePrefix(prefix) >= 0; });
    // Below the visible rows at their lower left, its lower edge 20
    // points under the panel's: never over the last row.
    const QRect vis = m_p.viewport()->rect();
    const int h = look->isVisible() ? look->height() : look->sizeHint().height();
    const int top = std::max(vis.bottom() + 1, vis.bottom() + 1 + 20 - h);
    look->popUpAtpoint(m_p.viewport()->mapToGlobal(QPoint(vis.left(), top)), event);
}

int PanelNames::selectNamePrefix(const QString &prefix)
{
    const int row = findNamePrefix(prefix, 0, m_p.rowCount(), [this](int i) { return m_p.itemAtRow(i)->displayName(); });
    if (row >= 0) {
        m_p.selectRow(row, false);
        m_p.scrollTo(m_p.indexAtRow(row));
    }
    return row;
}

} // namespace pf

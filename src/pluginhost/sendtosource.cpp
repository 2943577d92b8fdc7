/*
 * Presents the stored Send To entries as an editable two-level tree: plug-in rows at the top,
 * their items below. The constructor builds the tree from the defaults through addPlugin, edits go
 * through addPlugin, removeItem, changeRow and setItem, and saved() turns the tree back into the
 * same stored shape. Model indexes carry the SendToRow pointer itself, which works because each
 * row is held by a unique_ptr and keeps its address when the vectors grow or are reordered. A drag
 * passes its rows from mimeData to dropMimeData through m_dragged, not through the mime data.
 */
#include "sendtosource.h"

#include "keys.h"
#include "pluginrecords.h"

#include "base/userdefaults.h"

#include <QLoggingCategory>
#include <QMimeData>

#include <algorithm>

namespace pf {

namespace {
Q_LOGGING_CATEGORY(lcSendTo, "pf.pluginhost")
namespace K = pluginkeys;

// Linear search by address; -1 tells callers that the row is not in this list.
int indexIn(const std::vector<std::unique_ptr<SendToRow>> &list, const SendToRow *row)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == row)
            return int(i);
    return -1;
}
} // namespace

const QString KSSendToSource::SendToMenuPboard = QStringLiteral("application/x-paneflux-sendtomenupboard");

KSSendToSource::KSSendToSource(const QVariant &stored, QObject *parent) : QAbstractItemModel(parent)
{
    for (const QVariantMap &entry : PluginRecords::records(stored, K::PanefluxSendToPlugIns)) {
        SendToRow *row = addPlugin(entry);
        if (!row) {
            qCWarning(lcSendTo) << "skipping a Send To entry without Name, Identifier or ParamString";
            continue;
        }
        const QVariant items = entry.value(K::Items);
        if (!items.isValid())
            continue;
        // The plug-in row is already in the model here, so damaged items cost the entry its
        // children but not its own place.
        if (items.typeId() != QMetaType::QVariantList) {
            qCWarning(lcSendTo) << "ignoring the Send To items of" << row->identifier << "of type" << items.typeName();
            continue;
        }
        for (const QVariantMap &item : PluginRecords::records(items, K::Items))
            if (!addPlugin(item, row))
                qCWarning(lcSendTo) << "skipping a Send To item of" << row->identifier << "without Name or ParamString";
    }
}

KSSendToSource::~KSSendToSource() = default;

// A null parent stands for the top level, so callers treat plug-in rows and items alike.
std::vector<std::unique_ptr<SendToRow>> &KSSendToSource::listOf(SendToRow *parent)
{
    return parent ? parent->items : m_records;
}

const std::vector<std::unique_ptr<SendToRow>> &KSSendToSource::listOf(const SendToRow *parent) const
{
    return parent ? parent->items : m_records;
}

// Returns null and leaves the model untouched when a required text is missing. Otherwise the row
// is appended to its list and stays owned by the model.
SendToRow *KSSendToSource::addPlugin(const QVariantMap &entry, SendToRow *parent)
{
    // An item's identifier is its parent's; an entry needs its own.
    QVariantMap checked = entry;
    // Overwrites whatever identifier the item was stored with, so an item cannot end up pointing
    // at another plug-in than its parent.
    if (parent)
        checked.insert(K::Identifier, parent->identifier);
    if (!PluginRecords::isValidSendToEntry(checked))
        return nullptr;
    auto row = std::make_unique<SendToRow>();
    row->mountName = checked.value(K::Name).toString();
    row->identifier = checked.value(K::Identifier).toString();
    row->hostName = checked.value(K::ParamString).toString();
    if (checked.contains(K::ParamObj))
        row->paramObj = checked.value(K::ParamObj);
    row->parent = parent;
    auto &list = listOf(parent);
    // The parent's index and the list size must be taken before the insertion: beginInsertRows
    // announces the position the row will get, which for an append to three rows is 3.
    const QModelIndex parentIndex = indexForRow(parent);
    beginInsertRows(parentIndex, int(list.size()), int(list.size()));
    list.push_back(std::move(row));
    endInsertRows();
    return list.back().get();
}

void KSSendToSource::removeItem(SendToRow *item)
{
    if (!item || !item->parent)
        return; // plug-in rows stay
    auto &list = item->parent->items;
    const int i = indexIn(list, item);
    if (i < 0)
        return;
    beginRemoveRows(indexForRow(item->parent), i, i);
    // Destroys the row, so `item` and pointers to it are dangling from here on.
    list.erase(list.begin() + i);
    endRemoveRows();
}

// Replaces the texts and the parameter object as a whole: a key absent from `answer` clears its
// field instead of keeping the old value. The identifier and the child items stay as they are.
void KSSendToSource::changeRow(SendToRow *row, const QVariantMap &answer)
{
    if (!row)
        return;
    row->mountName = PluginRecords::text(answer.value(K::Name));
    row->hostName = PluginRecords::text(answer.value(K::ParamString));
    row->paramObj = answer.contains(K::ParamObj) ? answer.value(K::ParamObj) : QVariant();
    Q_EMIT dataChanged(indexForRow(row, 0), indexForRow(row, 1));
}

SendToRow *KSSendToSource::recordAtIndex(int index) const
{
    return index >= 0 && index < count() ? m_records[size_t(index)].get() : nullptr;
}

QString KSSendToSource::pluginAtIndex(int index) const
{
    const SendToRow *r = recordAtIndex(index);
    return r ? r->identifier : QString();
}

// An invalid paramObj is left out, matching addPlugin, which leaves it unset when the key is
// absent.
QVariantMap KSSendToSource::saveDictionaryFor(const SendToRow &row)
{
    QVariantMap d{{K::Name, row.mountName}, {K::ParamString, row.hostName}, {K::Identifier, row.identifier}};
    if (row.paramObj.isValid())
        d.insert(K::ParamObj, row.paramObj);
    return d;
}

// Writes the items key just for rows that have items; the constructor reads a missing key as no
// items, so the tree survives a round trip.
QVariantList KSSendToSource::saved() const
{
    QVariantList out;
    for (const auto &r : m_records) {
        QVariantMap entry = saveDictionaryFor(*r);
        if (!r->items.empty()) {
            QVariantList items;
            for (const auto &i : r->items)
                items.append(saveDictionaryFor(*i));
            entry.insert(K::Items, items);
        }
        out.append(entry);
    }
    return out;
}

void KSSendToSource::saveWithKey(UserDefaults &defaults, const QString &key) const
{
    defaults.setObject(key, saved());
}

// `target` is the gap between rows as a view reports it, counted while the moved row is still in
// place.
void KSSendToSource::setItem(SendToRow *row, int target, SendToRow *parent)
{
    auto &list = listOf(parent);
    if (list.empty() || !row)
        return;
    const int old = indexIn(list, row);
    if (old < 0)
        return;
    // Taking the row out shifts the later ones up by one. In A B C D, moving A to gap 3 gives 2
    // and results in B C A D; moving D to gap 1 keeps 1 and results in A D B C.
    int to = old < target ? target - 1 : target;
    // A reset makes views discard their indexes, so no persistent index has to be adjusted for the
    // move.
    beginResetModel();
    std::unique_ptr<SendToRow> taken = std::move(list[size_t(old)]);
    list.erase(list.begin() + old);
    to = std::clamp(to, 0, int(list.size()));
    list.insert(list.begin() + to, std::move(taken));
    endResetModel();
}

// Row -1 means a drop onto a row instead of between two. Comparing parents restricts a drag to
// reordering among siblings; for plug-in rows both sides are null.
bool KSSendToSource::validateDrop(const SendToRow *parent, int row) const
{
    return !m_dragged.empty() && row != -1 && m_dragged.front()->parent == parent;
}

SendToRow *KSSendToSource::rowForIndex(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<SendToRow *>(index.internalPointer()) : nullptr;
}

QModelIndex KSSendToSource::indexForRow(const SendToRow *row, int column) const
{
    if (!row)
        return {};
    // The position is looked up afresh on every call, so rows need not store a number that
    // insertions and moves would make stale.
    const int i = indexIn(listOf(row->parent), row);
    return i < 0 ? QModelIndex() : createIndex(i, column, const_cast<SendToRow *>(row));
}

QModelIndex KSSendToSource::index(int row, int column, const QModelIndex &parent) const
{
    // An invalid parent index gives a null row, which listOf takes as the top level.
    const SendToRow *p = rowForIndex(parent);
    if (p && p->parent)
        return {}; // items have no children
    const auto &list = listOf(p);
    if (row < 0 || row >= int(list.size()) || column < 0 || column >= 2)
        return {};
    return createIndex(row, column, list[size_t(row)].get());
}

QModelIndex KSSendToSource::parent(const QModelIndex &child) const
{
    const SendToRow *r = rowForIndex(child);
    return r ? indexForRow(r->parent) : QModelIndex();
}

int KSSendToSource::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention children hang under column 0, so the second column reports none.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const SendToRow *p = rowForIndex(parent);
    if (p && p->parent)
        return 0;
    return int(listOf(p).size());
}

int KSSendToSource::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant KSSendToSource::data(const QModelIndex &index, int role) const
{
    const SendToRow *r = rowForIndex(index);
    if (!r || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return index.column() == 0 ? r->mountName : r->hostName;
}

QVariant KSSendToSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? tr("Menu Item") : tr("Description");
}

Qt::ItemFlags KSSendToSource::flags(const QModelIndex &index) const
{
    // The invalid index is the root; it must accept drops or plug-in rows could not be reordered
    // at the top level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Plug-in rows accept drops because they are the parent when their items are reordered. Items
    // have no children and do not.
    if (!rowForIndex(index)->parent)
        f |= Qt::ItemIsDropEnabled;
    return f;
}

QStringList KSSendToSource::mimeTypes() const
{
    return {SendToMenuPboard};
}

QMimeData *KSSendToSource::mimeData(const QModelIndexList &indexes) const
{
    // Starts each drag afresh, so rows left over from an abandoned one cannot be dropped. A
    // selected row can arrive as one index per column; taking column 0 records it once.
    m_dragged.clear();
    for (const QModelIndex &i : indexes)
        if (i.column() == 0)
            if (SendToRow *r = rowForIndex(i))
                m_dragged.push_back(r);
    auto *data = new QMimeData;
    data->setData(SendToMenuPboard, QByteArrayLiteral("X")); // the rows never leave the process
    return data;
}

bool KSSendToSource::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                     const QModelIndex &parent) const
{
    return data && data->hasFormat(SendToMenuPboard) && validateDrop(rowForIndex(parent), row);
}

bool KSSendToSource::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                  const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The pointer is taken before m_dragged is cleared. Of several dragged rows the first one
    // moves, the same row validateDrop has checked.
    SendToRow *moved = m_dragged.front();
    m_dragged.clear();
    setItem(moved, row, rowForIndex(parent));
    return true;
}

} // namespace pf

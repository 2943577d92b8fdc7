/*
 * Supplies the viewer records that the preferences list. make() prefers the installed factory and
 * falls back to StoredViewerTable, which loads the array from the user defaults, reorders it in
 * memory and writes it back only in saveWithKey.
 */
#include "viewertablesource.h"

#include "base/userdefaults.h"
#include "keys.h"

namespace pf {

namespace {

ViewerTableSource::Factory &factory()
{
    // Built on first use, so setFactory also works while other files' static objects are still
    // being set up.
    static ViewerTableSource::Factory f;
    return f;
}

} // namespace

void ViewerTableSource::setFactory(Factory f)
{
    factory() = std::move(f);
}

std::unique_ptr<ViewerTableSource> ViewerTableSource::make()
{
    if (factory())
        return factory()();
    return std::make_unique<StoredViewerTable>();
}

StoredViewerTable::StoredViewerTable()
{
    reloadItems();
}

void StoredViewerTable::reloadItems()
{
    m_records.clear();
    for (const QVariant &v : UserDefaults::standard().arrayForKey(appkeys::ViewerClasses)) {
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap r = v.toMap();
        // A display text made at load and dropped again at save: the types "txt" and "log" read
        // "txt, log".
        r.insert(QStringLiteral("HostName"), r.value(QStringLiteral("FileTypes")).toStringList().join(QStringLiteral(", ")));
        m_records.append(r);
    }
}

QVariantMap StoredViewerTable::recordAtIndex(int index) const
{
    // An index out of range gives an empty map.
    return m_records.value(index);
}

bool StoredViewerTable::moveUpRecordAtIndex(int index)
{
    if (index <= 0 || index >= count())
        return false;
    m_records.swapItemsAt(index, index - 1);
    return true;
}

bool StoredViewerTable::moveDownRecordAtIndex(int index)
{
    // With three records index 2 is refused (2 >= 2); an empty list refuses 0 as well (0 >= -1).
    if (index < 0 || index >= count() - 1)
        return false;
    m_records.swapItemsAt(index, index + 1);
    return true;
}

void StoredViewerTable::saveWithKey(const QString &key)
{
    QVariantList out;
    // Each r is a copy, so the records in memory keep their display texts after saving.
    for (QVariantMap r : m_records) {
        r.remove(QStringLiteral("HostName"));
        r.remove(QStringLiteral("BundleName"));
        out.append(r);
    }
    UserDefaults::standard().setObject(key, out);
}

} // namespace pf

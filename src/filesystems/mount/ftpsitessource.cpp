/*
 * Keeps the saved sites in memory and writes them back only when remember is called. The
 * constructor loads and sorts them, and the editing methods change the list by index. addServer
 * and removeServer sort again, so an index obtained earlier may then point at another record.
 */
#include "ftpsitessource.h"

#include "base/userdefaults.h"
#include "filesystems/mount/connection.h"

#include <QCollator>

#include <algorithm>

namespace pf {

using namespace mountkeys;

namespace {
// One collator serves both sorting and name lookup, so they agree on which names are equal.
// Numeric mode puts site2 before site10.
QCollator &nameCollator()
{
    static QCollator c = [] {
        QCollator x;
        x.setCaseSensitivity(Qt::CaseInsensitive);
        x.setNumericMode(true);
        return x;
    }();
    return c;
}
} // namespace

FTPSitesSource::FTPSitesSource()
{
    for (const QVariant &v : UserDefaults::standard().arrayForKey(PanefluxFTPSitesList))
        if (v.typeId() == QMetaType::QVariantMap)
            m_records << v.toMap();
    sort();
}

void FTPSitesSource::sort()
{
    std::stable_sort(m_records.begin(), m_records.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return nameCollator().compare(a.value(MountName).toString(), b.value(MountName).toString()) < 0;
    });
}

QVariantMap FTPSitesSource::storedForm(QVariantMap record)
{
    record.insert(Password, QString());
    return record;
}

int FTPSitesSource::addServer(const QVariantMap &record)
{
    const QVariantMap stored = storedForm(record);
    m_records << stored;
    sort();
    // Searches for the stored form, since the password was blanked before the append and the
    // caller's record might not match.
    for (int i = 0; i < m_records.size(); ++i)
        if (m_records.at(i) == stored)
            return i;
    return -1;
}

void FTPSitesSource::removeServer(int index)
{
    if (index < 0 || index >= m_records.size())
        return;
    m_records.removeAt(index);
    sort();
}

void FTPSitesSource::replaceServerAtIndex(int index, const QVariantMap &record)
{
    if (index < 0 || index >= m_records.size())
        return;
    m_records[index] = storedForm(record);
}

void FTPSitesSource::remember() const
{
    UserDefaults &d = UserDefaults::standard();
    if (m_records.isEmpty()) {
        d.removeObject(PanefluxFTPSitesList);
        return;
    }
    QVariantList list;
    // Blanks the password again because the constructor keeps loaded records as they are.
    for (const QVariantMap &r : m_records)
        list << storedForm(r);
    d.setObject(PanefluxFTPSitesList, list);
}

int FTPSitesSource::containsMountName(const QString &name) const
{
    // A linear search, as replaceServerAtIndex can leave the list out of order.
    for (int i = 0; i < m_records.size(); ++i)
        if (nameCollator().compare(m_records.at(i).value(MountName).toString(), name) == 0)
            return i;
    return -1;
}

} // namespace pf

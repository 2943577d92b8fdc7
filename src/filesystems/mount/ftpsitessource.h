#pragma once
// FTPSitesSource: the saved sites ("PanefluxFTPSitesList"), saved site
// records sorted by "MountName" with the application's name comparison
// (localised, case-insensitive), except right after an edit. Mount names
// are unique in the list regardless of letter case; the list is stored
// under its key, which is removed when the list is empty. Passwords are
// never part of it (the keychain holds them). Main thread.
#include <QList>
#include <QVariantMap>

namespace pf {

class FTPSitesSource {
public:
    // Reads the stored list (records that are no maps are skipped) and sorts it.
    FTPSitesSource();

    void sort();
    int count() const { return int(m_records.size()); }
    const QList<QVariantMap> &records() const { return m_records; }
    QVariantMap recordAtIndex(int index) const { return m_records.value(index); }
    // Appends and sorts; answers the record's new index.
    int addServer(const QVariantMap &record);
    void removeServer(int index);
    void replaceServerAtIndex(int index, const QVariantMap &record); // no sorting
    // Stores the list, or removes the key when it is empty.
    void remember() const;
    // Index of the first record whose mount name equals name ignoring
    // letter case, or -1.
    int containsMountName(const QString &name) const;

    // A record as stored: "Password" always the empty text.
    static QVariantMap storedForm(QVariantMap record);

private:
    QList<QVariantMap> m_records;
};

} // namespace pf

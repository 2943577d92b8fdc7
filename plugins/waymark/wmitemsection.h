#pragma once
// One node of the pane's list: a section (DEVICES, FILE SYSTEMS, SHARES,
// PLACES) or a record under one. Nodes are identified by a process-wide
// number, so a node decoded from a drag equals the record it came from.
// Main thread only.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

namespace pf {

class KSFileSystemProtocol;

namespace wm {
inline const QString Name = QStringLiteral("Name");
inline const QString Path = QStringLiteral("Path");
inline const QString FileSystem = QStringLiteral("FileSystem");
inline const QString Icon = QStringLiteral("Icon"); // an icon-theme name here
inline const QString HasEject = QStringLiteral("HasEject");
inline const QString Test = QStringLiteral("test");
} // namespace wm

class WMItemSection {
public:
    enum Type { Devices = 0, FileSystems = 1, Shares = 2, Places = 3, Record = 4 };

    WMItemSection(const QString &name, int type);

    int ID() const { return m_id; }
    void setID(int id) { m_id = id; }
    int type() const { return m_type; }
    QString name() const { return m_dictionary.value(wm::Name).toString(); }
    WMItemSection *parent() const { return m_parent; }

    QVariant objectForKey(const QString &key) const { return m_dictionary.value(key); }
    void setObject(const QVariant &value, const QString &key) { m_dictionary.insert(key, value); }
    bool has(const QString &key) const { return m_dictionary.contains(key); }
    const QVariantMap &dictionary() const { return m_dictionary; }
    void setDictionary(const QVariantMap &d) { m_dictionary = d; }

    // A mounted file system's record: the file system itself ("FileSystem").
    std::shared_ptr<KSFileSystemProtocol> fileSystem() const { return m_fs; }
    void setFileSystem(std::shared_ptr<KSFileSystemProtocol> fs) { m_fs = std::move(fs); }

    // Records, by identity (ID).
    int count() const { return int(m_records.size()); }
    WMItemSection *recordAtIndex(int i) const;
    std::shared_ptr<WMItemSection> recordRefAtIndex(int i) const { return m_records.value(i); }
    int indexOfRecord(const WMItemSection &r) const;
    void addRecord(std::shared_ptr<WMItemSection> r);
    void insertRecord(std::shared_ptr<WMItemSection> r, int index);
    void removeRecord(const WMItemSection &r); // nothing when there is none equal
    void clear();

    bool operator==(const WMItemSection &o) const { return m_id == o.m_id; }

    // The private drag form: identifier, kind and attributes (no file system).
    QByteArray encode() const;
    static std::shared_ptr<WMItemSection> decode(const QByteArray &data);

private:
    int m_id;
    int m_type;
    QVariantMap m_dictionary;
    QList<std::shared_ptr<WMItemSection>> m_records;
    WMItemSection *m_parent = nullptr; // not owned
    std::shared_ptr<KSFileSystemProtocol> m_fs;
};

} // namespace pf

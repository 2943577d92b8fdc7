#pragma once
// FavoritesSource: an ordered list of record maps that serves a list
// editor's table (one row per record, columns named by record keys) and
// saves itself under a user-defaults key. The favourites and the Connect to
// Server dialog use it as it is; the viewer table derives from it.
//
// A record: "MountName" (the title, first column), "HostName" (the
// location: a string, or a session record map), "User" (always empty), "ic"
// (the row's icon: an icon-theme name, or an image file path). Main thread.
#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantMap>

namespace pf {

class UserDefaults;

namespace listkeys {
inline const QString MountName = QStringLiteral("MountName");
inline const QString HostName = QStringLiteral("HostName");
inline const QString User = QStringLiteral("User");
inline const QString Icon = QStringLiteral("ic");
// Saved favourites ("FavoriteItems").
inline const QString Title = QStringLiteral("Title");
inline const QString Description = QStringLiteral("Description");
inline const QString Name = QStringLiteral("Name");
// A session record's keys.
inline const QString CurrentDir = QStringLiteral("CurrentDir");
inline const QString Pass = QStringLiteral("Pass");
} // namespace listkeys

class FavoritesSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FavoritesSource(QObject *parent = nullptr);

    // The columns, by record key ("MountName", "HostName", "User" at first).
    void setColumns(const QStringList &keys);
    QStringList columns() const { return m_columns; }
    void setHeaderTitle(const QString &key, const QString &title);

    // Records.
    void addRecord(const QVariantMap &record); // at the top
    void setFromArray(const QList<QVariantMap> &records); // appended
    void removeRecordAtIndex(int index);
    void clearRecords();
    int count() const { return int(m_records.size()); }
    const QList<QVariantMap> &records() const { return m_records; }
    QVariantMap recordAtIndex(int index) const { return m_records.value(index); }
    // False when the record cannot move (index below 1, or not below count − 1).
    bool moveUpRecordAtIndex(int index);
    bool moveDownRecordAtIndex(int index);

    // Writes storedArray() under the key.
    virtual void saveWithKey(const QString &key, UserDefaults &defaults) const;
    // [{"Title": MountName, "Description": HostName}] in list order; a
    // session record without its "Pass".
    QVariantList storedArray() const;

    // The text a record shows in a column (a session record as
    // "ftp://" host and folder, a path in its display form); "X" outside.
    QString cellText(int row, const QString &column) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<QVariantMap> m_records;
    QStringList m_columns;
    QHash<QString, QString> m_headers;
};

} // namespace pf

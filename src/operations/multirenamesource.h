#pragma once
// A table data source over an ordered list of records (QVariantMap), whose
// keys are the identifiers of the table's columns. The multi-rename tool's
// item list and the viewer's file list use it, each with its own keys.
//
// Sorting by a key keeps the order of equal records (a stable sort) and is
// remembered, so sort() applies it again after records were added. Names
// compare as the panels sort them (localised, ignoring letter case),
// numbers and dates by value; records without the key come first.
//
// Main thread only (it is a Qt item model).
#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace pf {

class MultiRenameSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MultiRenameSource(QObject *parent = nullptr);

    // The column identifiers, in column order (record keys).
    void setColumns(const QStringList &identifiers);
    QStringList columns() const { return m_columns; }
    QString identifierOfColumn(int column) const { return m_columns.value(column); }

    void addFile(const QVariantMap &record);
    void addFiles(const QList<QVariantMap> &records); // one model reset for many
    QVariantMap recordAtIndex(int index) const;       // empty outside the list
    // Changes one value of a record; false for a row outside the list.
    bool setRecordValue(int index, const QString &key, const QVariant &value);
    // Many changes of one key at once (rows outside the list are passed
    // over), told to the views as one change of the rows they span.
    void setRecordValues(const QString &key, const std::vector<std::pair<int, QVariant>> &values);
    // The records as they stand (each map shared, not copied): a snapshot
    // that another thread may read while this list changes.
    const std::vector<QVariantMap> &records() const { return m_records; }
    void removeFileAtIndex(int index);
    void removeRecords();
    int count() const { return int(m_records.size()); }
    // The index of the first record equal to this one, or -1.
    int indexOfRecord(const QVariantMap &record) const;
    // The index of the first record whose "Location" equals path, or -1.
    int indexOfPath(const QString &path) const;
    QVariantMap recordOfPath(const QString &path) const;

    void sortUpKey(const QString &key);
    void sortDownKey(const QString &key);
    void sort(); // the last sort again; nothing when there was none
    QString sortKey() const { return m_sortKey; }
    bool sortedDown() const { return m_sortDown; }

    // Two values compared as the sort does (<0, 0, >0).
    static int compareValues(const QVariant &a, const QVariant &b);

    // QAbstractTableModel: the value under the column's identifier; "X" for
    // a row outside the list. Storing outside the list is refused.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column titles shown in the header (default: the identifiers).
    void setColumnTitles(const QStringList &titles) { m_titles = titles; }

protected:
    const QVariantMap &record(int index) const { return m_records[size_t(index)]; }
    void applySort(const QString &key, bool down);

private:
    std::vector<QVariantMap> m_records;
    QStringList m_columns;
    QStringList m_titles;
    QString m_sortKey; // empty: never sorted
    bool m_sortDown = false;
};

} // namespace pf

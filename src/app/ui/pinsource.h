#pragma once
// The plug-in list's records ("PINPath", "PINName", "BoolStatus",
// "PINStatus"). Columns show the record values under their identifiers.
#include <QAbstractTableModel>
#include <QVariantMap>

namespace pf {

class PINSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PINSource(QObject *parent = nullptr);

    void addLine(const QVariantMap &record);
    void removeAllObjects();
    int count() const { return int(m_records.size()); }
    QByteArray pathAtIndex(int index) const; // the entry's bytes
    bool statusAtIndex(int index) const; // false for a negative index

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<QVariantMap> m_records;
    QStringList m_columns;
};

} // namespace pf

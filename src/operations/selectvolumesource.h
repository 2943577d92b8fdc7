#pragma once
// The volume checklist's data: one row per mounted local volume ("/" and
// every volume the desktop shows; pseudo file systems are never among
// them), with a check, its icon and its display name. The first detection checks
// every row; later ones (a volume mounted or unmounted) keep the user's
// checks, and a new volume comes in unchecked. Main thread only.
#include <QAbstractTableModel>
#include <QStringList>

namespace pf {

class SelectVolumeSource : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CheckColumn, NameColumn, ColumnCount };

    explicit SelectVolumeSource(QObject *parent = nullptr);
    ~SelectVolumeSource() override;

    void detectVolumes();
    void updateVolumes();
    bool isSelectedRow(int row) const;
    void setSelectedRow(int row, bool checked);
    QByteArray pathAtIndex(int row) const;
    // The checked rows' paths (the mount points' bytes) in row order.
    QList<QByteArray> pathsToSearch() const;
    // Every row's check, in row order (restored by a cancelled sheet).
    QList<bool> checks() const;
    void setChecks(const QList<bool> &checks);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void rebuild(bool checked);

    struct Record {
        QByteArray path; // "VolumePath": the mount point's bytes
        QString name;  // "SVolume"
        bool checked;  // "SButton"
        QString icon;  // "SIcon": the volume's icon name
    };
    QList<Record> m_records;
};

} // namespace pf

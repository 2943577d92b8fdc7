#pragma once
// The pane's list: DEVICES, FILE SYSTEMS, SHARES and PLACES, always
// expanded. A click on a record posts "WMMouseDown" (the plug-in acts on
// it); a click on a section title does nothing. Eject buttons unmount
// through the host; places are dragged, dropped and stored here.
// Main thread only.
#include "../waymarklist.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QTreeView>

namespace pf {

class KSShareFinder;
class PanefluxProtocol;
class UserDefaults;
class WMPlainCell;

inline const QString WMMouseDown = QStringLiteral("WMMouseDown");
// The drag type of a place being dragged: the node's private form.
inline const QString WaymarkDragType = QStringLiteral("application/x-paneflux-waymark-place");

class TableDataSource : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TableDataSource(WaymarkList &list, QObject *parent = nullptr);

    void reload(); // after the list changed its sections
    WMItemSection *node(const QModelIndex &i) const { return static_cast<WMItemSection *>(i.internalPointer()); }
    QModelIndex indexOf(const WMItemSection *n) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &) const override { return 1; }
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Drag and drop.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    WaymarkList &m_list;
};

class DrivesTable : public QTreeView {
    Q_OBJECT
public:
    DrivesTable(std::unique_ptr<WaymarkSources> sources, UserDefaults &defaults, QWidget *parent = nullptr);
    ~DrivesTable() override;

    void setPaneflux(PanefluxProtocol *host) { m_host = host; }
    // The finder of SHARES (not owned); performInit makes the list its
    // delegate and starts it.
    void setShareFinder(KSShareFinder *finder) { m_shareFinder = finder; }
    KSShareFinder *shareFinder() const { return m_shareFinder; }
    void performInit();
    void fillEntries();
    // The rows again after the places changed, the active location's row
    // selected again.
    void reloadRows();
    void selectPath(const QByteArray &path);
    void selectFileSystem(const KSFileSystemProtocol *fs);
    void updateColors();
    void ejectMedium(WMItemSection *record);
    int drivesCount() const { return m_list.drivesCount(); }

    WaymarkList &list() { return m_list; }
    TableDataSource *dataSource() const { return m_model; }
    WMPlainCell *cell() const { return m_cell; }
    // The row's record currently selected, or nothing.
    WMItemSection *selectedRecord() const;
    // Sends the list "WMMouseDown"-style handling a share change asks for:
    // one rebuild 2 s after the last of a burst.
    void foundNewShare();

    // The drop operation of a drag over the list (exposed for the tests of
    // the drag tables).
    int dropOperationFor(const QMimeData *data, const QModelIndex &parent, int row, int sourceMask, bool fromThisProcess) const;
    bool acceptDrop(const QMimeData *data, const QModelIndex &parent, int row, int sourceMask, bool fromThisProcess);
    // A place dragged out of the list: removes and stores it.
    void placeDraggedOut(const QByteArray &placeData);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void click(QMouseEvent *e, bool doubleClick);
    void dropPaths(const QList<QByteArray> &paths, const QByteArray &dest, int op);
    bool dropTarget(const QPoint &pos, QModelIndex *parent, int *row) const;

    std::unique_ptr<WaymarkSources> m_sources;
    UserDefaults &m_defaults;
    WaymarkList m_list;
    TableDataSource *m_model = nullptr;
    WMPlainCell *m_cell = nullptr;
    PanefluxProtocol *m_host = nullptr;
    class QTimer *m_shareTimer = nullptr;
    KSShareFinder *m_shareFinder = nullptr;
    QPersistentModelIndex m_ejectIndex; // the row whose eject button is being pressed
};

// Qt's drop actions and the operation values of the drag rules, in one table.
int dragOpFromActions(Qt::DropActions a);
Qt::DropAction dropActionFromDragOp(int op, Qt::DropActions offered);

} // namespace pf

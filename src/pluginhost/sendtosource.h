#pragma once
// The rows of the Send To configuration: one plug-in row per send-to entry
// of "PanefluxSendToPlugIns" with its items below it, as a two-column tree
// model ("Menu Item", "Description"). The configuration works on this copy;
// nothing reaches the defaults until saveWithKey. Rows move by dragging
// within their own list only. Main thread only.
#include <QAbstractItemModel>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <vector>

namespace pf {

class UserDefaults;

struct SendToRow {
    QString mountName;  // "MountName": the menu item's title
    QString identifier; // "Identifier": the owning plug-in
    QString hostName;   // "HostName": the description ("--" for a plug-in row)
    QVariant paramObj;  // "ParamObj", invalid when absent
    QString user;       // "User": always empty
    std::vector<std::unique_ptr<SendToRow>> items; // a plug-in row's items
    SendToRow *parent = nullptr;                   // nothing for plug-in rows
};

class KSSendToSource : public QAbstractItemModel {
    Q_OBJECT
public:
    // The MIME type a drag of rows carries; the rows themselves stay here.
    static const QString SendToMenuPboard;

    // Rows from the stored entries (`stored` is the value of
    // "PanefluxSendToPlugIns"): malformed entries and items are skipped with
    // a log line, a malformed "Items" is ignored.
    explicit KSSendToSource(const QVariant &stored, QObject *parent = nullptr);
    ~KSSendToSource() override;

    // Builds a row from an entry or item dictionary and appends it to the
    // records, or to the parent's items. Nothing for a dictionary without the
    // texts "Name", "Identifier" and "ParamString".
    SendToRow *addPlugin(const QVariantMap &entry, SendToRow *parent = nullptr);
    void removeItem(SendToRow *item); // item rows only
    void changeRow(SendToRow *row, const QVariantMap &answer); // an edit's answer

    int count() const { return int(m_records.size()); }
    SendToRow *recordAtIndex(int index) const;
    QString pluginAtIndex(int index) const;
    SendToRow *rowForIndex(const QModelIndex &index) const;
    QModelIndex indexForRow(const SendToRow *row, int column = 0) const;

    static QVariantMap saveDictionaryFor(const SendToRow &row);
    QVariantList saved() const;
    void saveWithKey(UserDefaults &defaults, const QString &key) const;

    // Moves the row within its list: `target` counts positions in the list
    // before the row is taken out.
    void setItem(SendToRow *row, int target, SendToRow *parent);
    // Whether the dragged rows may drop among parent's children at `row`.
    bool validateDrop(const SendToRow *parent, int row) const;

    // The model.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // For tests: starts a drag of these rows as a view would.
    void beginDrag(const std::vector<SendToRow *> &rows) { m_dragged = rows; }

private:
    std::vector<std::unique_ptr<SendToRow>> &listOf(SendToRow *parent);
    const std::vector<std::unique_ptr<SendToRow>> &listOf(const SendToRow *parent) const;

    mutable std::vector<SendToRow *> m_dragged; // from the start of a drag until the drop
    std::vector<std::unique_ptr<SendToRow>> m_records;
};

} // namespace pf

#pragma once
// The shortcut editor's model: one top row, the main menu, and below it the
// menu tree. Column 0 shows the titles, column 1 ("KCombination") the
// shortcuts. Nothing is editable in place: shortcuts are typed.
#include "filesystemitem.h"

#include <QAbstractItemModel>
#include <memory>

class QMenuBar;

namespace pf {

class KeysDataSource : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { TitleColumn = 0, KCombinationColumn = 1 };

    explicit KeysDataSource(QMenuBar *mainMenu, QObject *parent = nullptr);
    ~KeysDataSource() override;

    FileSystemItem *rootItem() const { return m_root.get(); }
    FileSystemItem *itemForIndex(const QModelIndex &index) const;
    QModelIndex indexForItem(FileSystemItem *item, int column = 0) const;
    // The node's shortcut changed: redraw its row.
    void itemChanged(FileSystemItem *item);
    // The Extras menu follows the installed plug-ins: its rows are built again.
    void refreshExtrasMenu();

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::unique_ptr<FileSystemItem> m_root;
};

} // namespace pf

#pragma once
// The favourites: the list kept under "FavoriteItems", the favourites menu
// that the drive-buttons bars pop up, and its editor (the list editor with
// "↑", "↓", "Delete" and "Close"). One instance per process, made on first
// use. The host panel is the panel that asked for the menu last; "Add
// Current Location" and choosing an entry act on it. Main thread only.
#include "services/ui/gpitemoutline.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QMenu;

namespace pf {

class FavoritesSource;
class MyTableView;

class FavoritesClass : public QObject, public KSListServiceProvider {
    Q_OBJECT
public:
    static FavoritesClass *sharedLoad();
    static FavoritesClass *sharedLoad(MyTableView *hostPanel);

    GPItemOutline *editor() const { return m_editor.get(); }
    FavoritesSource *list() const;
    MyTableView *hostPanel() const;

    // A new menu (the caller owns it): the entries, a separator, "Add
    // Current Location" and "Configure...".
    QMenu *favoritesMenu(QWidget *parent = nullptr);
    // Shows a location in the host panel's side. A network-share location
    // is shown where the share is mounted, mounting it first when needed.
    void goTo(const QVariant &location);
    bool canAddCurrent() const;
    void addCurrent();
    void addObject(const QVariant &location);
    void configure();

    // The editor's buttons.
    void performAdd(QAbstractButton *sender) override;    // "↑"
    void performRemove(QAbstractButton *sender) override; // "↓"
    void performEdit(QAbstractButton *sender) override;   // "Delete"
    void performCancel(QAbstractButton *sender) override;
    void performOk(QAbstractButton *sender) override;     // "Close"
    void performDoubleClick(QAbstractItemView *table) override;
    void windowClosing() override;

private:
    FavoritesClass();
    void save();
    static void postMountNotice();

    std::unique_ptr<GPItemOutline> m_editor;
    QPointer<MyTableView> m_host;
};

} // namespace pf

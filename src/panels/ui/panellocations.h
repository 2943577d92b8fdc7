#pragma once
// Where a file panel is. It shows a local folder, the drives list or a
// folder of a mounted file system; lists it on a worker (FolderLister) and
// takes the rows in when they arrive; keeps it current by refreshing in
// place; keeps the back/forward history; and, for the panel of a side's
// current tab, follows the location, reload and mount notices. The rows
// live in the panel's list and model: this part decides what goes into them
// and when.
//
// Threads: main thread only. Each listing has a generation; results of a
// listing that has since been replaced are dropped before they touch rows.
#include "base/posix.h"
#include "panels/folderlister.h"
#include "panels/navigationhistory.h"
#include "panels/panelinterface.h"

#include <QObject>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace pf {

class MyTableView;
struct Notification;

class PanelLocations : public QObject {
    Q_OBJECT
public:
    // How long the panel waits for a file system's listing or an archive's
    // opening before it shows its busy state and lets the work finish on
    // its own: a quick one shows without a flicker, and the event loop
    // never stands still for long.
    static constexpr int kQuickListingMs = 50;

    explicit PanelLocations(MyTableView &panel);
    ~PanelLocations() override;

    // ---- Local folders and the drives list ----------------------------
    void displayLocation(const QByteArray &path, const QByteArray &chooseThis);
    void displayLocationFromHistory(const QByteArray &path);
    void showDrives();
    void ejectRow(int row);
    void updateLocation(const QByteArray &path);
    void update(QObject *sender);

    // ---- Folders of a mounted file system -------------------------------
    void displayArchiveList(const QString &path);
    void updateFSList(const QString &path);
    bool climbFromFailedFolder(const QString &path);
    // The row the next listing of a file system's folder puts the cursor
    // on, by name (the folder just left).
    void chooseName(const QString &name) { m_chooseName = name; }

    // Stops what is listed, loaded or opened for the rows and empties them.
    void clearTable();
    // A listing (not a refresh) is running for the shown location.
    bool isListing() const { return m_listing; }
    // The panel's lister is working (listing or refreshing).
    bool isListerBusy() const { return m_lister->isBusy(); }
    // The panel goes: whatever its lister still does is dropped.
    void stopListing() { m_lister->cancel(); }
    // Escape while a file system's folder is being read: the panel stops
    // waiting and says so; false when nothing was being read.
    bool stopReading();
    static QString readingText(const QString &path);
    qint64 lastRefreshMainNs() const { return m_refreshMainNs; }

    // ---- History, subscriptions and notices -----------------------------
    void addObjectsToHistory();
    void goBack();
    void goForward();
    bool hasBacks() const { return m_history.canGoBack(); }
    bool hasForwards() const { return m_history.canGoForward(); }
    void SubscribeToPath(const QByteArray &path);
    void unSubscribe();
    bool isSubscribed() const { return m_subscription != nullptr; }
    void activateNotifications();
    void disableNotifications();
    bool notificationsActive() const { return m_notificationsActive; }

private:
    FSItemPtr makeUpRow(const QByteArray &parentPath, bool showsDrives, bool image) const;
    void startLocalListing(const QByteArray &path, const QByteArray &chooseThis);
    void listingArrived(std::shared_ptr<FolderLister::Listing> listing);
    void refreshArrived(std::shared_ptr<FolderLister::Changes> changes);
    void finishLocalListing(FolderLister::Listing &listing);
    void finishArchiveListing(FolderLister::Listing &listing);
    // The cursor on a row of rows just taken, without laying them out here:
    // a big listing's layout then happens once, when it is painted.
    void placeFreshCursor(int row);
    // A listing's end, once the view has all its rows: the cursor placed, the
    // busy state gone, and a refresh asked for meanwhile run.
    void listingShown(const std::function<void()> &placeCursor, const std::function<void()> &refresh);
    void applyRefresh(FolderLister::Changes &diff);
    void applyArchiveRefresh(FolderLister::Changes &diff);
    void fillDrives();
    void mountUnmount(const Notification &n);
    void onUpdatedLocation(const Notification &n);
    void onUpdatedLocationOnFileSystem(const Notification &n);
    // The local folder shown is no longer at its path: its rows go, and the
    // panel shows it renamed beside it, or that it is gone.
    void folderWentAway(const QByteArray &path);

    MyTableView &m_p;
    // Every listing and refresh of the panel's own rows.
    FolderLister *m_lister = nullptr;
    NavigationHistory m_history;
    QByteArray m_chooseThis; // the row the running listing puts the cursor on (path)
    QString m_chooseName;    // or by name (a file system's folder left)
    bool m_climbing = false; // listing the parent of a folder that failed to list again
    bool m_listing = false;
    bool m_refreshPending = false;
    bool m_refreshRunning = false;
    qint64 m_refreshMainNs = 0;
    bool m_notificationsActive = false;
    QFileSystemWatcher *m_subscription = nullptr;
    std::unique_ptr<FolderWatch> m_watch; // our hold on the shown folder's watch
    std::optional<posix::ItemIdentity> m_folderIdentity; // the local folder shown, when it was opened
};

} // namespace pf

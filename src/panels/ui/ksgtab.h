#pragma once
// The tabs a side's tab bar holds. A file tab (KSGTab) owns one file panel,
// builds it when first shown, installs it in the side's content area when
// it becomes current and remembers what it shows (its location), its
// scroll position, column widths and list mode. A view tab (KSGViewTab)
// shows a plug-in's view instead of the list. Both derive from
// KSGAbstractTab, which holds the title, the lock and the location.
// Main thread only.
#include "panels/panelservices.h"
#include "panels/savedtabs.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <optional>

class QWidget;

namespace pf {

class KSGTabView;
class MyTableView;
class TabContentArea;

// Where a tab is: a local path, a path inside a mounted file system, or
// nothing (the drives list, a view tab). A local path is the folder's exact
// bytes; a file system's path is its text in UTF-8 (as the panel keeps it).
struct TabLocation {
    std::optional<QByteArray> path;
    FileSystemRef fs;
    bool isLocalPath() const { return path && !fs; }
    bool operator==(const TabLocation &) const = default;
};

class KSGAbstractTab : public QObject {
    Q_OBJECT
public:
    explicit KSGAbstractTab(KSGTabView *host, const QString &title = {});
    ~KSGAbstractTab() override;

    KSGTabView *hostView() const { return m_host; }

    QString title() const { return m_title; }
    // While locked only the kept-aside title changes; the bar keeps the locked one.
    void setTitle(const QString &title);
    QIcon image() const { return m_image; }
    void setImage(const QIcon &image) { m_image = image; }

    const TabLocation &representedObject() const { return m_location; }
    std::optional<LocationOperation> selector() const { return m_selector; }
    // While locked only the kept-aside target, operation and location change.
    void setTarget(QObject *target, std::optional<LocationOperation> selector, const TabLocation &object);

    bool isLocked() const { return m_locked; }
    virtual void lock();
    virtual void unlock();

    // The widget that takes the focus when the tab is chosen.
    virtual QWidget *firstResponder() const { return nullptr; }
    virtual void rememberPosition() {}
    virtual void becomeKeyWindow() {}
    virtual void activate() {}
    virtual void deactivate() {}
    // The saved form; nothing for tabs that are never saved.
    virtual std::optional<QVariantMap> dictionary() { return std::nullopt; }

protected:
    TabContentArea *contentArea() const;

    KSGTabView *m_host;
    QString m_title;
    QString m_temp;            // the title kept aside while locked
    QIcon m_image;
    bool m_locked = false;
    QPointer<QObject> m_target, m_tempTarget;
    std::optional<LocationOperation> m_selector, m_tempSelector;
    TabLocation m_location, m_tempLocation;
};

class KSGTab : public KSGAbstractTab, public PanelTab {
    Q_OBJECT
public:
    explicit KSGTab(KSGTabView *host, const QString &title = {});
    // A tab restored from its saved form; it has no panel until first activated.
    KSGTab(KSGTabView *host, const SavedTab &saved, QObject *target);
    ~KSGTab() override;

    MyTableView *table() const { return m_table; }
    QWidget *firstResponder() const override;

    // The location makers: each records the file system, the location and
    // the operation that shows it, and retitles the tab.
    void makeDiskTab(const FileSystemRef &fs, const QByteArray &path);
    void makeComputerTab(const FileSystemRef &fs, const std::optional<QByteArray> &location);
    void makeArchiveTab(const FileSystemRef &fs, const QString &path, QObject *target);

    std::optional<QVariantMap> dictionary() override;
    void rememberSizes();
    QVariantMap initialSizes() const { return m_initialSizes; }
    FileSystemRef fileSystem() const { return m_fileSystem; }

    void rememberPosition() override;
    void becomeKeyWindow() override;
    void activate() override;
    void lock() override;
    void unlock() override;

    int listMode() override { return m_listMode; }
    void setListMode(int mode);

    // Sends the location operation to the panel.
    void doSelector();

    // PanelTab: what the panel asks of its tab.
    bool opensFoldersInNewTab() override { return isLocked(); }
    void makeNewTab(const QByteArray &path, const FileSystemRef &fs) override;
    void makeNewEmptyTab() override;
    void makeDiskTab() override;
    void makeComputerTab() override;
    void makeArchiveTab() override;
    void setPanelController(QObject *controller) override;

Q_SIGNALS:
    // The panel was built (first activation).
    void panelCreated(pf::MyTableView *panel);

private:
    void showsLocation(const FileSystemRef &fs, LocationOperation op, const TabLocation &location);
    void createNewPanel();
    void installPanel(MyTableView *p);
    void applyListMode();

    QPointer<MyTableView> m_table;
    int m_xPosition = 0, m_yPosition = 0;
    QVariantMap m_initialSizes;
    int m_listMode = 1;
    FileSystemRef m_fileSystem;
    QPointer<QObject> m_ownStripController; // a copy made for this side
};

class KSGViewTab : public KSGAbstractTab {
    Q_OBJECT
public:
    KSGViewTab(KSGTabView *host, QWidget *contentView, QWidget *responderView, const QString &title);
    ~KSGViewTab() override;

    QWidget *contentView() const { return m_contentView; }
    QWidget *firstResponder() const override { return m_responderView; }
    void activate() override;
    void deactivate() override;

private:
    QPointer<QWidget> m_contentView;   // owned
    QPointer<QWidget> m_responderView; // not owned
};

} // namespace pf

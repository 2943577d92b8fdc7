#pragma once
// What a side of the main window and the window itself need of the side's
// tab bar: the current tab's panel and focus, switching and closing, new
// tabs, and the saved tab set ("LeftTabs", "RightTabs").
//
// SingleTabHost stands in for the tab bar until the tabbed one is in: one
// file tab whose panel shows one location; it saves and restores that tab
// in the same saved form (a tab dictionary, then the current index).
#include "panels/panelservices.h"

#include <QPointer>
#include <QWidget>

namespace pf {

class MyTableView;

class SideTabs {
public:
    virtual ~SideTabs() = default;
    // The bar and the tabs' area, shown by the side below its header.
    virtual QWidget *widget() = 0;
    // The focus target of the current tab: its file panel, or the view a
    // plug-in's view tab focuses; none without a current tab.
    virtual QWidget *responderView() const = 0;
    // The current file tab's panel; none while a view tab is current.
    virtual MyTableView *panel() const = 0;
    virtual bool currentIsFileTab() const = 0;
    virtual int numberOfTabs() const = 0;
    virtual void removeCurrentTab() = 0;
    virtual void switchToNext() = 0;
    virtual void switchToPrevious() = 0;
    // A new file tab on the location, made current (no path and no file
    // system: the drives list).
    virtual void makeNewTab(const QString &path, const FileSystemRef &fs) = 0;
    // amount 0: every saved tab; n: the first n.
    virtual void restoreFromKey(const QString &key, int amount) = 0;
    virtual void saveToKey(const QString &key) = 0;
    virtual void becomeKeyWindow() = 0;
    // Gives the focus to the current tab's responder view.
    virtual void makeFirstResponderTab() = 0;
};

class SingleTabHost : public QWidget, public SideTabs, public PanelTab {
    Q_OBJECT
public:
    explicit SingleTabHost(QWidget *parent = nullptr);

    QWidget *widget() override { return this; }
    QWidget *responderView() const override;
    MyTableView *panel() const override { return m_panel; }
    bool currentIsFileTab() const override { return true; }
    int numberOfTabs() const override { return 1; }
    void removeCurrentTab() override {}
    void switchToNext() override {}
    void switchToPrevious() override {}
    void makeNewTab(const QString &path, const FileSystemRef &fs) override;
    void restoreFromKey(const QString &key, int amount) override;
    void saveToKey(const QString &key) override;
    void becomeKeyWindow() override;
    void makeFirstResponderTab() override;

    // PanelTab: what the panel tells its tab.
    bool opensFoldersInNewTab() override { return false; }
    void makeNewEmptyTab() override { makeNewTab({}, nullptr); }
    void makeDiskTab() override {}
    void makeComputerTab() override {}
    void makeArchiveTab() override {}
    void setPanelController(QObject *) override {}
    int listMode() override { return 1; }

private:
    MyTableView *m_panel;
};

} // namespace pf

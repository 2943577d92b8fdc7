#pragma once
// What a side of the main window and the window itself need of the side's
// tab bar: the current tab's panel and focus, switching and closing, new
// tabs, and the saved tab set ("LeftTabs", "RightTabs"). TabbedSide puts
// the panels' tab bar (KSGTabView) above the side's content area.
#include "panels/panelservices.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace pf {

class KSGTabView;
class KSPathControl;
class MyTableView;
class TabContentArea;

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
    // A new file tab on the location, made current: a local folder's exact
    // bytes, or with fs a place in it (its text in UTF-8); a null path and
    // no file system: the drives list.
    virtual void makeNewTab(const QByteArray &path, const FileSystemRef &fs) = 0;
    // amount 0: every saved tab; n: the first n.
    virtual void restoreFromKey(const QString &key, int amount) = 0;
    virtual void saveToKey(const QString &key) = 0;
    virtual void becomeKeyWindow() = 0;
    // Gives the focus to the current tab's responder view.
    virtual void makeFirstResponderTab() = 0;
    // Called whenever another tab becomes current.
    virtual void setCurrentTabObserver(std::function<void()> observer) = 0;
};

class TabbedSide : public QWidget, public SideTabs {
    Q_OBJECT
public:
    // The path bar is the side's (shown in its header); not owned.
    explicit TabbedSide(KSPathControl *pathBar, QWidget *parent = nullptr);
    ~TabbedSide() override;

    KSGTabView *tabView() const { return m_bar; }
    TabContentArea *contentArea() const { return m_content; }

    QWidget *widget() override { return this; }
    QWidget *responderView() const override;
    MyTableView *panel() const override;
    bool currentIsFileTab() const override;
    int numberOfTabs() const override;
    void removeCurrentTab() override;
    void switchToNext() override;
    void switchToPrevious() override;
    void makeNewTab(const QByteArray &path, const FileSystemRef &fs) override;
    void restoreFromKey(const QString &key, int amount) override;
    void saveToKey(const QString &key) override;
    void becomeKeyWindow() override;
    void makeFirstResponderTab() override;
    void setCurrentTabObserver(std::function<void()> observer) override { m_observer = std::move(observer); }

private:
    KSGTabView *m_bar;
    TabContentArea *m_content;
    std::function<void()> m_observer;
};

} // namespace pf

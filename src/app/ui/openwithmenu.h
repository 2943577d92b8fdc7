#pragma once
// The Open With submenu: before it opens it lists the applications that
// open every selected item (GIO; the first file's default first), then its
// fixed items: a separator and "Other…", which asks for an application and
// opens only the cursor row's file with it. Main thread only.
#include <QMenu>
#include <functional>

namespace pf {

class CommandWindow;

class OpenWithMenu : public QMenu {
    Q_OBJECT
public:
    explicit OpenWithMenu(CommandWindow *window, QWidget *parent = nullptr);

    // Asks the user for an application (a desktop file or an executable);
    // empty when cancelled. Tests replace it.
    using Chooser = std::function<QString(QWidget *parent)>;
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    // Rebuilds the application items (what opening the menu does).
    void menuNeedsUpdate();
    // An application item's action: all selected files with that application.
    void OpenWith(const QString &desktopId);
    // The fixed item: the cursor row's file with a chosen application.
    void chooseApplication();

private:
    CommandWindow *m_window;
    Chooser m_chooser;
    QAction *m_separator;
};

} // namespace pf

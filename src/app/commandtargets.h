#pragma once
// What the application controller's commands work on: the main window's
// panels and the window itself. The ui layer wraps the file panels
// (MyTableView) and the main window (PfWindow) in these; tests use
// recording doubles. Main thread only.
#include "panels/panelinterface.h"
#include "panels/textpaths.h"

#include <QFile>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

class QObject;

namespace pf {

// One file panel as the commands see it. It is a PanelInterface, and
// operationPanel() is the object operations and dialogs get (the panel
// itself; a wrapper answers the panel it wraps).
class CommandPanel : public PanelInterface {
public:
    // The panel that operations subscribe and unsubscribe.
    virtual PanelInterface *operationPanel() { return this; }
    // Identity (the panel widget); two wrappers of one panel answer the same.
    virtual QObject *identity() = 0;

    virtual QStringList getSelectedNames() const = 0;
    virtual int selectedRow() const = 0; // the cursor row, -1 when none
    // The cursor row's record keys the commands read.
    struct Row {
        QString path;        // "Fpath" as text (to show, and for pinned folders)
        QString type;        // "Ftype" ("FileSystem" for a mounted session)
        QString displayName; // "Fdisplayname"
        QByteArray rawPath;  // "Fpath" as its exact bytes
    };
    virtual bool cursorRow(Row *row) const = 0;
    virtual bool hasBacks() const = 0;
    virtual bool hasForwards() const = 0;
    // Cursor-row activation (ignoreApp: enter packages as folders).
    virtual void activateItem(int row, bool ignoreApp) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0; // update: re-reads the folder or file-system location
    virtual void showDrives() = 0;
    virtual void displayLocation(const QString &path, const QString &chooseThis) = 0;
    // A local folder given as its exact bytes.
    virtual void displayLocation(const QByteArray &path, const QByteArray &chooseThis)
    {
        // Only where text names exactly these bytes; panels override this.
        if (const QString text = textPaths::exactText(path); !text.isNull())
            displayLocation(text, textPaths::exactText(chooseThis));
    }
    // The file system shown (shared), or nothing; and showing a folder of one.
    virtual std::shared_ptr<KSFileSystemProtocol> currentFileSystemRef() const = 0;
    virtual void displayArchiveLocation(const std::shared_ptr<KSFileSystemProtocol> &fs, const QString &path) = 0;
    virtual void resetFlags() = 0;
    virtual void selectRow(int row, bool extend) = 0;
    // Transfers out of and into mounted file systems (the panel works out
    // the other side itself).
    virtual void startArchiveDownload() = 0;
    virtual void startArchiveUpload() = 0;
    virtual void getArchiveInfo() = 0;
    // Viewing, editing and deleting the selected items of a mounted file
    // system inside it (the panel checks writability and busyness).
    virtual void startArchiveView() = 0;
    virtual void startFSEdit() = 0;
    virtual void deleteFS() = 0;
    // The current tab's list mode; false when the tab is not a file tab.
    virtual bool setListMode(int mode) = 0;
    virtual bool isNativeReflection() const = 0; // the file system answers YES (none: NO)
};

// The main window as the commands see it.
class CommandWindow {
public:
    virtual ~CommandWindow() = default;
    virtual CommandPanel *currentPanel() = 0;
    // The other side's file panel while one side has the focus; nothing
    // when the other side shows a view tab.
    virtual CommandPanel *inactivePanel() = 0;
    // The other side's file panel of a panel, or nothing.
    virtual CommandPanel *oppositePanel(CommandPanel *panel) = 0;
    virtual QRect frame() const = 0;
    virtual void fireWarning(const QString &text) = 0;
    virtual void showAlert(const QString &title, const QString &message, const QString &button) = 0;
    virtual void beep() = 0;
    // Gives the panel the keyboard focus, which makes it the current panel.
    virtual void makeFirstResponder(CommandPanel *panel) = 0;
    virtual void displayLocation(const QString &path) = 0; // the focused side
    virtual bool isKeyWindow() const = 0;
    virtual bool modalRunning() const = 0;
    virtual bool clipboardHasFiles() const = 0;
    // The general clipboard: file names plus the names as text.
    virtual void writeClipboard(const QList<QByteArray> &paths, const QString &text) = 0;
    // The local files on the clipboard as their exact bytes.
    virtual QList<QByteArray> clipboardRawFiles() const = 0;
};

} // namespace pf

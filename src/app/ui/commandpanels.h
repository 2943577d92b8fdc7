#pragma once
// The commands' view of the real widgets: TablePanel wraps a file panel
// (one wrapper per panel, a child of it, made on first use) and
// MainCommandWindow wraps the main window. Main thread only.
#include "app/commandtargets.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace pf {

class MyTableView;
class PfWindow;

class TablePanel : public QObject, public CommandPanel {
    Q_OBJECT
public:
    // The wrapper of a panel (nothing for nothing).
    static TablePanel *of(MyTableView *panel);
    static TablePanel *of(QObject *panel); // nothing unless it is a file panel

    MyTableView *table() const { return m_table; }

    PanelInterface *operationPanel() override;
    QObject *identity() override;
    QString getDisplayPath() const override;
    QStringList getSelectedDisplayPaths() const override;
    QList<QByteArray> getSelectedRawPaths() const override;
    bool hasSelectedPaths() const override;
    QByteArray getRawPath() const override;
    int panelMode() const override;
    KSFileSystemProtocol *currentFileSystem() const override;
    void deselect() override;
    void unSubscribe() override;
    void SubscribeToPath(const QByteArray &path) override;

    QStringList getSelectedNames() const override;
    int selectedRow() const override;
    bool cursorRow(Row *row) const override;
    bool hasBacks() const override;
    bool hasForwards() const override;
    void activateItem(int row, bool ignoreApp) override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void showDrives() override;
    void displayLocation(const QString &path, const QString &chooseThis) override;
    void displayLocation(const QByteArray &path, const QByteArray &chooseThis) override;
    std::shared_ptr<KSFileSystemProtocol> currentFileSystemRef() const override;
    void displayArchiveLocation(const std::shared_ptr<KSFileSystemProtocol> &fs, const QString &path) override;
    void resetFlags() override;
    // While a listing is on its way the row is selected once it is shown.
    void selectRow(int row, bool extend) override;
    void startArchiveDownload() override;
    void startArchiveUpload() override;
    void getArchiveInfo() override;
    void startArchiveView() override;
    void startFSEdit() override;
    void deleteFS() override;
    bool setListMode(int mode) override;
    bool isNativeReflection() const override;

private:
    explicit TablePanel(MyTableView *table);
    MyTableView *m_table; // the parent
};

class MainCommandWindow : public CommandWindow {
public:
    explicit MainCommandWindow(PfWindow *window);
    ~MainCommandWindow() override;

    CommandPanel *currentPanel() override;
    CommandPanel *inactivePanel() override;
    CommandPanel *oppositePanel(CommandPanel *panel) override;
    QRect frame() const override;
    void fireWarning(const QString &text) override;
    void showAlert(const QString &title, const QString &message, const QString &button) override;
    void beep() override;
    void makeFirstResponder(CommandPanel *panel) override;
    void displayLocation(const QString &path) override;
    bool isKeyWindow() const override;
    bool modalRunning() const override;
    bool clipboardHasFiles() const override;
    void writeClipboard(const QList<QByteArray> &paths, const QString &text) override;
    QList<QByteArray> clipboardRawFiles() const override;

private:
    QPointer<PfWindow> m_window;
    // Whether the clipboard holds files, asked once per change of the
    // clipboard: the menus are validated at every change of selection, and
    // each question reaches the program that owns the clipboard through
    // the display server and waits for its answer.
    mutable std::optional<bool> m_clipboardHasFiles;
    QMetaObject::Connection m_clipboardChanged;
};

} // namespace pf

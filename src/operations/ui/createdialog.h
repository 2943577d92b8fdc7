#pragma once
// The Create dialog: a name and two buttons that make an empty file or a
// folder in the current panel's folder (in a mounted file system only a
// folder, through the file system). BulkRename is its mask rename variant:
// the same window asks for one mask and starts the mask rename operation
// on the panel's selection.
//
// At most one of them is open: opening one posts "PanefluxShouldCloseCreate",
// which closes the other. Each deletes itself when its window closes.
// Main thread only.
#include "panels/panelservices.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class QDialog;
class QRect;

namespace Ui {
class Static;
}

namespace pf {

class MyTableView;
class PanelInterface;

class Create : public QObject {
    Q_OBJECT
public:
    ~Create() override;

    // Opens the dialog for the current panel's folder; fs: the mounted file
    // system the panel shows, or nothing. Answers the dialog (owned by its
    // window) or nothing when there is no current panel.
    static Create *doSupposedOperation(MyTableView *current, PanelInterface *inactive, const FileSystemRef &fs);

    virtual void makeFile();   // FileButton
    virtual void makeFolder(); // FolderButton
    // The caution icon and the text on the error line; the dialog stays open.
    void generateError(const QString &text);
    void close();

    QDialog *window() const { return m_window; }
    Ui::Static &ui() const { return *m_ui; }
    QString filePath() const { return m_filePath; }

    // "PanefluxLastCreated"
    static const QString LastCreatedKey;
    static const QString ShouldCloseNotice; // "PanefluxShouldCloseCreate"

    // Selects path in the panel now, or as soon as a refresh shows it.
    static void selectWhenShown(MyTableView *panel, const QByteArray &path);

protected:
    Create();
    // Builds the window centred 50 px above the centre of the main window.
    void loadUI();
    void show(const QString &title);

    QPointer<MyTableView> m_sndr;
    PanelInterface *m_rcvr = nullptr; // valid while the dialog is open
    QPointer<QObject> m_rcvrGuard;
    QString m_filePath; // the panel's path as a file system names it (getFileSystemPath)
    QByteArray m_folder; // a local folder's exact bytes
    FileSystemRef m_fileSystem;
    QDialog *m_window = nullptr;
    std::unique_ptr<Ui::Static> m_ui;
};

class BulkRename : public Create {
    Q_OBJECT
public:
    static BulkRename *doSupposedOperation(MyTableView *current, PanelInterface *inactive);

    void makeFolder() override; // "OK": starts the rename
    void makeFile() override;   // "Cancel"
    // The chosen items' exact paths.
    QList<QByteArray> pathsToProcess() const { return m_paths; }

private:
    BulkRename() = default;
    QList<QByteArray> m_paths;
};

} // namespace pf

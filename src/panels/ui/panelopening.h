#pragma once
// Opening rows of a file panel, and what the panel does in a mounted file
// system (archives, server sessions, search results, plug-in file systems).
// A local folder row shows that folder (here, in a new tab or through the
// window); a file opens in its application, an archive as a file system,
// read on a worker while the panel shows its busy state. Inside a file
// system, rows open through it; its items are viewed, edited, fetched,
// uploaded and deleted by transfers of the operations subsystem.
// Main thread only.
#include "panels/panelinterface.h"
#include "panels/panelservices.h"

#include <QObject>
#include <optional>

namespace pf {

class ArchiveOpener;
class MyTableView;

class PanelOpening : public QObject {
    Q_OBJECT
public:
    explicit PanelOpening(MyTableView &panel);

    void activateItem(int row, bool ignoreApp);
    void goLevelUp();
    bool isOpeningArchive() const;
    void cancelArchiveOpening();
    // The folder was left: an archive being opened from it is abandoned.
    void abandonArchiveOpening();

    void enterArchive(const QString &archivePath, const QString &location, const FileSystemRef &fs);
    void displayArchiveLocation(const FileSystemRef &fs, const QString &path);
    void activateArchiveItem(int row);
    void readOnlyAlert(const FileSystemRef &fs, const QString &title, const QString &message);
    // The file system is busy with something else: said, and true.
    bool busyAlert();
    void getFileSystemInfoForPath(const QString &path, const FileSystemRef &fs);
    void getArchiveInfo();
    void startArchiveView();
    void startArchiveDownload();
    void startArchiveUpload();
    void deleteFS();
    void startFSEdit();
    void showFTPLog();
    std::optional<QString> viewFolder(const QString &prefix);

private:
    bool opensInNewTab() const;
    void openArchive(const QString &path, PanelPluginHost::ArchiveOpen open, bool newTab);
    void archiveOpened(const QString &path, const FileSystemRef &fs);
    // The item's bytes to the desktop's application for it; a refusal is
    // said, naming the item as the panel shows it.
    void openWithDesktop(const QByteArray &path);

    MyTableView &m_p;
    // The archive being opened from this folder, and where it goes.
    ArchiveOpener *m_archiveOpener = nullptr;
    QByteArray m_openingFrom; // the folder it was opened in
    bool m_openingInNewTab = false;
};

} // namespace pf

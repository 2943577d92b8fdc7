#pragma once
// What other subsystems (operations, the host object, dialogs) ask of a file
// panel. The panel (MyTableView) implements it; tests use small recording
// panels. Every call is made on the main thread.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace pf {

class KSFileSystemProtocol;

class PanelInterface {
public:
    // Values of panelMode().
    enum Mode { LocalFolder = 0, DrivesList = 1, MountedFileSystem = 4 };

    virtual ~PanelInterface() = default;

    // ":DRIVES" in the drives list, else the folder shown (inside a mounted
    // file system, the path within it).
    virtual QString getPath() const = 0;
    // The selected rows' paths in row order, without ".." and without rows
    // of the kind "FTP Session"; empty when nothing is selected.
    // As text: to show, and for file systems whose paths are text.
    virtual QStringList getSelectedPaths() const = 0;
    // The same paths as their exact bytes: what acts on local files. A
    // mounted file system's paths are their text's UTF-8.
    virtual QList<QByteArray> getSelectedRawPaths() const
    {
        QList<QByteArray> out;
        for (const QString &p : getSelectedPaths())
            out << QFile::encodeName(p);
        return out;
    }
    // Whether a path is selected, without gathering the paths.
    virtual bool hasSelectedPaths() const { return !getSelectedRawPaths().isEmpty(); }
    // The folder shown as its exact bytes (getPath() is its text).
    virtual QByteArray getRawPath() const { return QFile::encodeName(getPath()); }
    virtual int panelMode() const = 0;
    // The file system shown, or nothing for a local folder or the drives list.
    virtual KSFileSystemProtocol *currentFileSystem() const = 0;
    // Clears the selection and every row's mark, refreshes the status line.
    virtual void deselect() = 0;
    // Drops the subscription to change notices for the shown folder; nothing
    // when there is none.
    virtual void unSubscribe() = 0;
    // Subscribes to change notices for the folder; a notice refreshes the panel.
    virtual void SubscribeToPath(const QString &path) = 0;
    // Items the panel shows were renamed within their folder (old path, new
    // path, exact bytes): their rows take the new names, so that they keep
    // their selection. Renames the panel has no row for are passed over.
    virtual void followRenames(const QList<std::pair<QByteArray, QByteArray>> &renames) { Q_UNUSED(renames); }
};

// getPath() of a panel showing the drives list.
inline const QString kDrivesPath = QStringLiteral(":DRIVES");

} // namespace pf

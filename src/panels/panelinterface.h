#pragma once
// What other subsystems (operations, the host object, dialogs) ask of a file
// panel. The panel (MyTableView) implements it; tests use small recording
// panels. Every call is made on the main thread.
#include "base/filenames.h"

#include <QByteArray>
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

    // Paths come in two forms, and only one of them names items. The raw
    // accessors answer exact bytes: what every command, watcher, setting and
    // plug-in gets. The display accessors answer the text shown, which is
    // not unique ("lit\xFF.txt" is both a name with the byte 0xff and a
    // name of four plain characters) and is never turned back into a path.
    //
    // The folder shown as its exact bytes; ":DRIVES" in the drives list;
    // inside a mounted file system, the UTF-8 of its own path text (see
    // getFileSystemPath()).
    virtual QByteArray getRawPath() const = 0;
    // The selected rows' paths as bytes, in row order, without ".." and
    // without rows of the kind "FTP Session"; empty when nothing is selected.
    virtual QList<QByteArray> getSelectedRawPaths() const = 0;
    // Whether a path is selected, without gathering the paths.
    virtual bool hasSelectedPaths() const { return !getSelectedRawPaths().isEmpty(); }
    // The same as text, for showing only.
    virtual QString getDisplayPath() const = 0;
    virtual QStringList getSelectedDisplayPaths() const = 0;
    // Inside a mounted file system, its own path texts (they turn back into
    // the raw bytes exactly); what a file system's calls take.
    QString getFileSystemPath() const { return fileNames::editableText(getRawPath()); }
    QStringList getSelectedFileSystemPaths() const
    {
        QStringList out;
        for (const QByteArray &p : getSelectedRawPaths())
            out << fileNames::editableText(p);
        return out;
    }
    virtual int panelMode() const = 0;
    // The file system shown, or nothing for a local folder or the drives list.
    virtual KSFileSystemProtocol *currentFileSystem() const = 0;
    // Clears the selection and every row's mark, refreshes the status line.
    virtual void deselect() = 0;
    // Drops the subscription to change notices for the shown folder; nothing
    // when there is none.
    virtual void unSubscribe() = 0;
    // Subscribes to change notices for the folder; a notice refreshes the panel.
    // The folder as its exact bytes.
    virtual void SubscribeToPath(const QByteArray &path) = 0;
    // Items the panel shows were renamed within their folder (old path, new
    // path, exact bytes): their rows take the new names, so that they keep
    // their selection. Renames the panel has no row for are passed over.
    virtual void followRenames(const QList<std::pair<QByteArray, QByteArray>> &renames) { Q_UNUSED(renames); }
};

// getDisplayPath() of a panel showing the drives list (getRawPath() is its UTF-8).
inline const QString kDrivesPath = QStringLiteral(":DRIVES");

} // namespace pf

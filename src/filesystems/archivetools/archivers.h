#pragma once
// Creating and unpacking whole archives with the system's archivers, per
// format: the tool, its options, the progress texts and what is left on
// disk. Paths are exact file-name bytes.
//
// A new archive, and what Decompress unpacks, is written in a hidden work
// folder beside its final path (see workfolder.h) and gets its final name
// only once the tool has succeeded: an item that was at that path survives
// a failure or a Stop, a stopped or failed run leaves nothing behind, and a
// run cut short by the program's end (its tools end with it) leaves only the
// hidden folder, which the next run in that folder removes. A folder at the
// archive path is never touched.
// Main thread only (each call waits for its tool, serving the windows).
#include "toolrun.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace pf {

enum class ArchiveFormat { Zip, Tar, Gz, Bz2, Tgz, Tbz };

struct ArchiverClass {
    ArchiveFormat format;
    QString name;             // "ZIPArchive"
    QString defaultExtension; // "zip"
};

// The six built-in classes in the Compress dialog's order: ZIP, tar, gzip,
// bzip2, tar.gz, tar.bz2.
const std::vector<ArchiverClass> &builtInArchivers();
const ArchiverClass &archiverFor(ArchiveFormat format);
// A class by its name; nothing for names that are not built-in archivers.
std::optional<ArchiveFormat> archiverNamed(const QString &className);

// createArchiveWith:at: — the sources lie in one folder (the tool runs
// there and gets their names). Nothing is made for an empty list.
RunStatus createArchiveWith(ArchiveFormat format, const std::vector<QByteArray> &sources, const QByteArray &archive,
                            ToolFeedback *feedback);
// unpackArchive:to: — into an existing folder, as the tool goes. shownName
// is the folder's name in the progress window (its own when empty).
RunStatus unpackArchive(ArchiveFormat format, const QByteArray &archive, const QByteArray &destination,
                        ToolFeedback *feedback, const QByteArray &shownName = {});

// The class that unpacks an archive: a built-in archiver by its name, or
// a class of its own (an archive plug-in's unpackArchive:to:, which returns
// when done: Finished only when everything arrived; Failed with the reason
// in error when the caller is to tell it, with error empty when the class
// has told it; Stopped after the user's Stop).
struct UnpackClass {
    using Unpack = std::function<RunStatus(const QByteArray &archive, const QByteArray &destination, QString *error)>;
    UnpackClass(const QString &className = {}, Unpack own = {}) : name(className), unpack(std::move(own)) {}
    QString name; // empty: no class
    Unpack unpack;
};

// Batch decompress: the first path only, into a new folder beside it named
// after the archive without its last extension ("name", else "name 1",
// "name 2" …), whole or not at all. classFor answers the class that the
// plug-in host chooses for a file (no name: none, which is said). The
// new folder's path is written to destination when one was made.
RunStatus decompressArchives(const std::vector<QByteArray> &paths,
                             const std::function<UnpackClass(const QByteArray &)> &classFor, ToolFeedback *feedback,
                             QByteArray *destination = nullptr);

// The Compress dialog's proposal for an empty path field: with one source
// its own path; with several, their folder, "/" and that folder's own name,
// or "/Archive" when they lie in "/". The same for text and for the
// sources' exact bytes.
QString defaultArchivePath(const QStringList &sources);
QByteArray defaultArchivePath(const QList<QByteArray> &sources);
// The path with its last extension (if any) replaced by ext.
QString replaceExtension(const QString &path, const QString &ext);
QByteArray replaceExtension(const QByteArray &path, const QByteArray &ext);

// The first free name among "stem", "stem 1", "stem 2" … in a folder.
QByteArray freeFolderName(int dirFd, const QByteArray &stem);

} // namespace pf

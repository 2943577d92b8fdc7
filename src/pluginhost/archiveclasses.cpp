/*
 * Keeps the table of built-in archive classes and turns a path into an opened archive. The plug-in
 * finder picks the class first; the opener made from it does the reading later, when it is called.
 * Errors from a reader end in the log here, so callers see only a null file system.
 */
#include "archiveclasses.h"

#include "pluginfinder.h"

#include "filesystems/archive/bz2archive.h"
#include "filesystems/archive/ksarchive.h"
#include "filesystems/archive/gzarchive.h"
#include "filesystems/archive/tararchive.h"
#include "filesystems/archive/ziparchive.h"

#include <QFileInfo>

namespace pf {

namespace {
template <typename Reader>
ArchiveClass makeClass(const char *name, QStringList extensions)
{
    // Reader is used only through its static functions and its type, so the captureless open
    // function carries the reader's type with it. unpack stays empty and
    // supportsFileSystemProtocol keeps its default of true.
    ArchiveClass c;
    c.name = QString::fromLatin1(name);
    c.extensions = std::move(extensions);
    c.formats = Reader::formats();
    c.defaultExtension = Reader::defaultExtension();
    c.open = [](const QString &path) -> Result<std::shared_ptr<KSFileSystemProtocol>> {
        auto r = KSArchive::initWithArchiveAtPath<Reader>(path);
        if (!r)
            return r.error();
        return std::shared_ptr<KSFileSystemProtocol>(std::move(r.value()));
    };
    return c;
}
} // namespace

const std::vector<ArchiveClass> &builtInArchiveClasses()
{
    // Built once, on the first call, and const afterwards, so pointers to its elements stay valid
    // until the process ends.
    static const std::vector<ArchiveClass> classes{
        makeClass<TARArchive>("TARArchive", {QStringLiteral("tar")}),
        makeClass<GZArchive>("GZArchive", {QStringLiteral("gz"), QStringLiteral("tgz")}),
        makeClass<ZIPArchive>("ZIPArchive", {QStringLiteral("zip")}),
        makeClass<BZ2Archive>("BZ2Archive",
                              {QStringLiteral("bz2"), QStringLiteral("bz"), QStringLiteral("tbz"),
                               QStringLiteral("tbz2"), QStringLiteral("bzip2"), QStringLiteral("bzip")}),
    };
    return classes;
}

const ArchiveClass *findArchivePluginForFile(const QString &path)
{
    return PluginFinder::sharedInstance().findArchivePluginForFile(path);
}

std::shared_ptr<KSFileSystemProtocol> openArchiveForFile(const QString &path)
{
    auto open = archiveOpenerForFile(path);
    // Calling an empty std::function would throw, so a path without a class is answered with null
    // first.
    return open ? open() : nullptr;
}

std::function<std::shared_ptr<KSFileSystemProtocol>()> archiveOpenerForFile(const QString &path)
{
    const ArchiveClass *c = findArchivePluginForFile(path);
    if (!c || !c->supportsFileSystemProtocol)
        return {};
    // A copy: the class table may grow while the file is opened.
    return [open = c->open, path]() -> std::shared_ptr<KSFileSystemProtocol> {
        auto opened = open(path);
        if (!opened) {
            // The null below has no room for the reason; this log line is where it is kept.
            qCInfo(lcArchive).noquote() << path << opened.error().message;
            return nullptr;
        }
        return opened.value();
    };
}

} // namespace pf

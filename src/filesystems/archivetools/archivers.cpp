#include "archivers.h"

#include "workfolder.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/posix.h"
#include "base/sizetexts.h"
#include "panels/fmextensions.h"
#include "filesystems/archive/bz2archive.h"
#include "filesystems/archive/gzarchive.h"
#include "filesystems/archive/tararchive.h"
#include "filesystems/archive/ziparchive.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace pf {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ArchiveTools", text);
}

// The folder a path lies in ("." for a bare name).
QByteArray parentOf(const QByteArray &path)
{
    const QByteArray p = paths::parent(path);
    return p.isEmpty() ? QByteArray(".") : p;
}

using paths::lastComponent;

// The name without its last extension ("a.tar.gz" → "a.tar"); a name whose
// only dot leads it keeps itself.
QByteArray withoutExtension(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

QString lowerExtension(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? QString::fromUtf8(name.mid(dot + 1)).toLower() : QString();
}

QString shown(const QByteArray &bytes)
{
    return fileNames::displayText(bytes);
}

Fd openDir(const QByteArray &path)
{
    return Fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool existsAt(int dirFd, const QByteArray &name, struct stat *st = nullptr)
{
    struct stat s {};
    const bool ok = ::fstatat(dirFd, name.constData(), &s, AT_SYMLINK_NOFOLLOW) == 0;
    if (st)
        *st = s;
    return ok;
}

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

const char *const kZip = "/usr/bin/zip";
const char *const kBsdtar = "/usr/bin/bsdtar";
const char *const kTar = "/usr/bin/tar";
const char *const kGzip = "/usr/bin/gzip";
const char *const kGunzip = "/usr/bin/gunzip";
const char *const kBzip2 = "/usr/bin/bzip2";
const char *const kBunzip2 = "/usr/bin/bunzip2";

struct Destination {
    Fd dir;
    QByteArray name;
    QByteArray path;
    // Where the work folder lies: the archive's folder, or the sources'
    // folder when the archive's lies inside a source (see openDestination).
    Fd workDir;
    // Every file the tools write (zip's own temporary file too) lies here
    // until the archive is whole; it goes with the object.
    std::unique_ptr<WorkFolder> work;
};

// Whether the open folder dir lies inside (or is) one of the folders named
// by names in the open folder sourceDir: walked up by "..", never further
// than sourceDir or the root.
bool liesInsideSources(int dir, int sourceDir, const std::vector<QByteArray> &names)
{
    struct stat top {};
    if (::fstat(sourceDir, &top) != 0)
        return false;
    std::vector<std::pair<dev_t, ino_t>> folders;
    for (const QByteArray &n : names) {
        struct stat st {};
        if (::fstatat(sourceDir, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            folders.emplace_back(st.st_dev, st.st_ino);
    }
    if (folders.empty())
        return false;
    Fd at(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    for (int depth = 0; at.valid() && depth < 4096; ++depth) {
        struct stat st {};
        if (::fstat(at.get(), &st) != 0)
            return false;
        for (const auto &[dev, ino] : folders)
            if (st.st_dev == dev && st.st_ino == ino)
                return true;
        if (st.st_dev == top.st_dev && st.st_ino == top.st_ino)
            return false;
        Fd up(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat ust {};
        if (!up.valid() || ::fstat(up.get(), &ust) != 0 || (ust.st_dev == st.st_dev && ust.st_ino == st.st_ino))
            return false; // the root
        at = std::move(up);
    }
    return false;
}

// Opens the archive's folder and makes the run's work folder there (after
// removing the work folders that notes of runs cut short name there). A folder already at the archive's
// path is refused here, before anything is written. An archive made inside
// a folder it packs gets its work folder in the sources' folder instead,
// beside the sources rather than in them, so the tool never packs the work
// folder: sourceDir and names say where the sources are.
std::optional<Destination> openDestination(ToolRun &run, const QByteArray &archive, int sourceDir = -1,
                                           const std::vector<QByteArray> &names = {})
{
    Destination d;
    d.path = archive;
    d.name = lastComponent(archive);
    d.dir = openDir(parentOf(archive));
    struct stat st {};
    if (!d.dir.valid() || d.name.isEmpty() || d.name == "." || d.name == ".."
        || (existsAt(d.dir.get(), d.name, &st) && S_ISDIR(st.st_mode))) {
        run.displayError(tr("Cannot create archive file at this location"));
        return std::nullopt;
    }
    d.workDir = Fd(::fcntl(d.dir.get(), F_DUPFD_CLOEXEC, 0));
    if (sourceDir >= 0 && liesInsideSources(d.dir.get(), sourceDir, names)) {
        // The finished archive is renamed into place: the sources' folder
        // must lie on the archive's file system.
        struct stat a {}, s {};
        if (::fstat(d.dir.get(), &a) != 0 || ::fstat(sourceDir, &s) != 0 || a.st_dev != s.st_dev) {
            run.displayError(tr("Cannot create archive file at this location") + QLatin1Char('\n')
                             + tr("The archive would lie inside a folder it holds, on another file system."));
            return std::nullopt;
        }
        d.workDir = Fd(::fcntl(sourceDir, F_DUPFD_CLOEXEC, 0));
    }
    if (!d.workDir.valid()) {
        run.displayError(tr("Cannot create archive file at this location") + QLatin1Char('\n') + systemText(errno));
        return std::nullopt;
    }
    WorkFolder::removeLeftovers(d.workDir.get());
    d.work = WorkFolder::create(d.workDir.get());
    if (!d.work) {
        run.displayError(tr("Cannot create archive file at this location") + QLatin1Char('\n') + systemText(errno));
        return std::nullopt;
    }
    return d;
}

// Puts a finished temporary file in place of the archive (replacing a file
// there in one step); the work folder goes either way.
RunStatus settle(ToolRun &run, RunStatus status, Destination &d, const QByteArray &temp)
{
    if (status == RunStatus::Finished) {
        const int err = d.work->moveOut(temp, d.dir.get(), d.name, true);
        if (err == 0) {
            d.work.reset();
            return status;
        }
        // zip with nothing to do makes no file: its failure was shown already.
        if (err != ENOENT)
            run.displayError(tr("Cannot create archive file at this location") + QLatin1Char('\n') + systemText(err));
        status = RunStatus::Failed;
    }
    d.work.reset();
    return status;
}

void openProgress(ToolRun &run, const QString &title)
{
    run.feedback()->openProgress(title, [&run] { run.abortAction(); });
}

// Phase 1 of every multi-file format: zip or tar of the names into a
// temporary file in the destination's folder.
RunStatus archiveNames(ToolRun &run, ArchiveFormat format, int sourceDir, const std::vector<QByteArray> &names,
                       const Destination &d, const QByteArray &temp)
{
    ToolCommand c;
    c.workingDirFd = sourceDir;
    c.passFds = {d.work->fd()};
    // zip goes back over the headers it wrote, which FAT through FUSE
    // refuses: there it writes its own temporary file in a private folder
    // of the system's and copies the finished archive over in one pass.
    std::optional<QTemporaryDir> zipScratch;
    if (format == ArchiveFormat::Zip && posix::isFuseFat(d.work->fd()))
        zipScratch.emplace();
    if (format == ArchiveFormat::Zip) {
        // zip reads names one a line from its standard input, where "-"
        // means the input itself, and a carriage return anywhere ends a
        // name as a line feed does; its own wildcards would match other
        // items. So every name goes after "./", with -nw; one holding a
        // carriage return or a line feed goes on the command line instead,
        // which takes only names that are text. (A name that is not text
        // cannot go there: the arguments are text.)
        c.program = QLatin1String(kZip);
        c.arguments = {QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-nw"), fdPath(d.work->fd(), temp),
                       QStringLiteral("-@")};
        if (zipScratch && zipScratch->isValid())
            c.arguments = QStringList{QStringLiteral("-b"), zipScratch->path()} + c.arguments;
        QStringList onCommandLine;
        for (const QByteArray &n : names) {
            if (!n.contains('\n') && !n.contains('\r')) {
                c.stdinData += "./" + n + '\n';
                continue;
            }
            const QString text = QFile::decodeName(n);
            if (QFile::encodeName(text) != n) {
                run.displayError(tr("Cannot compress \"%1\": its name cannot be given to zip.").arg(shown(n)));
                return RunStatus::Failed;
            }
            onCommandLine << QStringLiteral("./") + text;
        }
        if (!onCommandLine.isEmpty())
            c.arguments << QStringLiteral("--") << onCommandLine;
    } else {
        // tar reads the names NUL-separated, each taken as a name even when
        // it looks like an option.
        c.program = QLatin1String(kTar);
        c.arguments = {QStringLiteral("-cvf"), fdPath(d.work->fd(), temp), QStringLiteral("--null"),
                       QStringLiteral("--verbatim-files-from"), QStringLiteral("-T"), QStringLiteral("-")};
        c.tarErrors = true;
        for (const QByteArray &n : names)
            c.stdinData += n + '\0';
    }
    run.startCounting(sourceDir, names);
    return run.run(c, ToolRun::Progress::Lines);
}

// What a ZIP archive should hold for the names in sourceDir, as zip -r -y
// stores them: each item by its path below sourceDir, a file with its size,
// a link with its target's length, a folder with what it holds. Items of
// other kinds (a pipe, a socket, a device) may be stored or not.
struct ExpectedEntry {
    quint64 size = 0;
    bool folder = false;
    bool link = false;
    bool optional = false;
    bool seen = false;
};

bool expectEntries(int dirFd, const QByteArray &prefix, const QByteArray &name,
                   QHash<QByteArray, ExpectedEntry> &out, QString *why, int depth = 0)
{
    const QByteArray path = prefix + name;
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *why = QStringLiteral("\"%1\": %2").arg(shown(path), systemText(errno));
        return false;
    }
    ExpectedEntry e;
    if (S_ISREG(st.st_mode)) {
        e.size = quint64(st.st_size);
    } else if (S_ISLNK(st.st_mode)) {
        e.link = true;
        e.size = quint64(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        e.folder = true;
    } else {
        e.optional = true;
    }
    out[path] = e;
    if (!e.folder)
        return true;
    if (depth > 4096) {
        *why = QStringLiteral("\"%1\": %2").arg(shown(path), systemText(ELOOP));
        return false;
    }
    Fd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DIR *dir = sub.valid() ? ::fdopendir(sub.get()) : nullptr;
    if (!dir) {
        *why = QStringLiteral("\"%1\": %2").arg(shown(path), systemText(errno));
        return false;
    }
    [[maybe_unused]] const int owned = sub.release(); // the folder stream closes it
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent *ent = ::readdir(dir);
        if (!ent) {
            if (errno != 0) {
                *why = QStringLiteral("\"%1\": %2").arg(shown(path), systemText(errno));
                ok = false;
            }
            break;
        }
        const QByteArray child(ent->d_name);
        if (child == "." || child == "..")
            continue;
        ok = expectEntries(::dirfd(dir), path + '/', child, out, why, depth + 1);
    }
    ::closedir(dir);
    return ok;
}

// Empty when the ZIP file temp in workFd holds exactly the items named by
// names in sourceDir (see ExpectedEntry); else what differs, as a line for
// the user.
QString storedDiffers(int sourceDir, const std::vector<QByteArray> &names, int workFd, const QByteArray &temp)
{
    QHash<QByteArray, ExpectedEntry> expected;
    QString why;
    for (const QByteArray &n : names)
        if (!expectEntries(sourceDir, QByteArray(), n, expected, &why))
            return why;
    // The reader takes a path as text: the open file stands for the exact
    // bytes of ours.
    const Fd file(::openat(workFd, temp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid())
        return systemText(errno);
    const auto stored = KSArchive::storedEntriesIn<ZIPArchive>(QStringLiteral("/proc/self/fd/%1").arg(file.get()));
    if (!stored)
        return stored.error().message;
    for (const KSArchive::StoredEntry &s : *stored) {
        const auto it = expected.find(s.name);
        if (it == expected.end() || it->seen)
            return tr("\"%1\" is in it, but was not chosen.").arg(shown(s.name));
        ExpectedEntry &e = *it;
        e.seen = true;
        if (e.optional)
            continue;
        if (e.folder != s.folder || e.link != s.link || (!e.folder && e.size != s.size))
            return tr("\"%1\" is in it, but not as it is on disk.").arg(shown(s.name));
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (!it->seen && !it->optional)
            return tr("\"%1\" is not in it.").arg(shown(it.key()));
    return {};
}

// gzip or bzip2 of one open file into an open output file; the output
// starts at the output descriptor's current offset.
RunStatus compressStream(ToolRun &run, ArchiveFormat format, int input, int output)
{
    ToolCommand c;
    if (format == ArchiveFormat::Gz || format == ArchiveFormat::Tgz) {
        c.program = QLatin1String(kGzip);
        // -n: gzip's own header is exactly 10 bytes (no name, no time).
        c.arguments = {QStringLiteral("-c"), QStringLiteral("-n")};
    } else {
        c.program = QLatin1String(kBzip2);
        c.arguments = {QStringLiteral("-ck")};
    }
    c.stdinFd = input;
    c.stdoutFd = output;
    struct stat st {};
    if (::fstat(input, &st) == 0)
        run.setInputTotal(quint64(st.st_size));
    return run.run(c, ToolRun::Progress::InputBytes);
}

QString createTitle(ArchiveFormat format)
{
    switch (format) {
    case ArchiveFormat::Zip: return tr("Compress ZIP");
    case ArchiveFormat::Tar:
    case ArchiveFormat::Tgz:
    case ArchiveFormat::Tbz: return tr("Compress TAR");
    case ArchiveFormat::Gz: return tr("Compress GZ");
    case ArchiveFormat::Bz2: return tr("Compress BZ2");
    }
    return {};
}

RunStatus createMany(ToolRun &run, ArchiveFormat format, const std::vector<QByteArray> &sources,
                     const QByteArray &archive)
{
    std::vector<QByteArray> names;
    for (const QByteArray &s : sources)
        names.push_back(lastComponent(s));
    Fd sourceDir = openDir(parentOf(sources.front()));
    if (!sourceDir.valid()) {
        run.displayError(tr("Cannot open the folder \"%1\": %2").arg(shown(parentOf(sources.front())), systemText(errno)));
        return RunStatus::Failed;
    }
    auto d = openDestination(run, archive, sourceDir.get(), names);
    if (!d)
        return RunStatus::Failed;
    openProgress(run, createTitle(format));
    run.feedback()->setCurrentString(tr("Compressing to \"%1\"").arg(shown(d->name)));

    const ArchiveFormat phase1 = format == ArchiveFormat::Zip ? ArchiveFormat::Zip : ArchiveFormat::Tar;
    // zip adds ".zip" to a name without an extension.
    const QByteArray tarTemp = phase1 == ArchiveFormat::Zip ? "archive.zip" : "archive.tar";
    RunStatus status = archiveNames(run, phase1, sourceDir.get(), names, *d, tarTemp);
    if (format == ArchiveFormat::Zip && status == RunStatus::Finished) {
        // zip says no more than a warning about a name it did not find, and
        // ends well: what it stored is checked before the archive counts.
        if (const QString wrong = storedDiffers(sourceDir.get(), names, d->work->fd(), tarTemp); !wrong.isEmpty()) {
            run.displayError(tr("The archive was not made: it does not hold what was chosen.") + QLatin1Char('\n')
                             + wrong);
            status = RunStatus::Failed;
        }
    }
    if (format == ArchiveFormat::Zip || format == ArchiveFormat::Tar || status != RunStatus::Finished)
        return settle(run, status, *d, tarTemp);

    // Phase 2: the tar file through gzip or bzip2 into a second temporary file.
    Fd tarFile(::openat(d->work->fd(), tarTemp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const QByteArray temp = format == ArchiveFormat::Tgz ? "archive.tgz" : "archive.tbz";
    Fd out(::openat(d->work->fd(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!tarFile.valid() || !out.valid()) {
        run.displayError(tr("Cannot create archive file at this location") + QLatin1Char('\n') + systemText(errno));
        tarFile = Fd();
        out = Fd();
        return settle(run, RunStatus::Failed, *d, temp);
    }
    openProgress(run, format == ArchiveFormat::Tgz ? tr("Compress GZ") : tr("Compress BZ2"));
    run.feedback()->setComplimentString(QString());
    run.feedback()->setCurrentString(tr("Compressing to \"%1\"").arg(shown(d->name)));
    status = compressStream(run, format, tarFile.get(), out.get());
    // Closed before anything is removed or renamed: a FUSE file system
    // keeps a removed file that is still open under a hidden name, which
    // then keeps its folder from being removed.
    tarFile = Fd();
    out = Fd();
    ::unlinkat(d->work->fd(), tarTemp.constData(), 0);
    return settle(run, status, *d, temp);
}

RunStatus createSingle(ToolRun &run, ArchiveFormat format, const std::vector<QByteArray> &sources,
                       const QByteArray &archive)
{
    const bool gz = format == ArchiveFormat::Gz;
    struct stat st {};
    if (sources.size() != 1 || (::stat(sources.front().constData(), &st) == 0 && S_ISDIR(st.st_mode))) {
        run.feedback()->alert(tr("Can't compress selected items"),
                              gz ? tr("GZ format does not support many files or directories. It can contain only "
                                      "a single file!")
                                 : tr("BZ2 format does not support many files or directories. It can contain only "
                                      "a single file!"));
        return RunStatus::Failed;
    }
    Fd source(::open(sources.front().constData(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) {
        run.displayError(tr("Cannot open \"%1\": %2").arg(shown(sources.front()), systemText(errno)));
        return RunStatus::Failed;
    }
    auto d = openDestination(run, archive);
    if (!d)
        return RunStatus::Failed;
    const QByteArray temp = gz ? "archive.gz" : "archive.bz2";
    Fd out(::openat(d->work->fd(), temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) {
        run.displayError(tr("Cannot create archive file at this location") + QLatin1Char('\n') + systemText(errno));
        return settle(run, RunStatus::Failed, *d, temp);
    }
    // The gzip file carries the source's name: gzip writes its stream after
    // the room for our header and name, and once it has ended our header
    // (deflate, a stored name, time 0) and the name overwrite its own
    // 10-byte header, which ends exactly where its data starts.
    const QByteArray name = lastComponent(sources.front());
    QByteArray header = QByteArray::fromHex("1f8b0808000000000000") + name + '\0';
    if (gz)
        ::lseek(out.get(), name.size() + 1, SEEK_SET);

    openProgress(run, createTitle(format));
    run.feedback()->setCurrentString(tr("Compressing to \"%1\"").arg(shown(d->name)));
    RunStatus status = compressStream(run, format, source.get(), out.get());
    if (gz && status == RunStatus::Finished) {
        char own[4] = {};
        const bool ownHeader = ::pread(out.get(), own, 4, name.size() + 1) == 4 && own[0] == '\x1f'
                               && own[1] == '\x8b' && own[2] == 8 && own[3] == 0;
        if (!ownHeader || ::pwrite(out.get(), header.constData(), size_t(header.size()), 0) != header.size()) {
            run.displayError(tr("Cannot create archive file at this location") + QLatin1Char('\n')
                             + (ownHeader ? systemText(errno) : tr("gzip wrote an unexpected header.")));
            status = RunStatus::Failed;
        }
    }
    out = Fd(); // see createMany
    return settle(run, status, *d, temp);
}

// Whether the archive holds a file larger than the file system of the
// folder dirFd keeps; then the user is told which, and why. Asked before
// anything is written, so a file the target cannot hold is refused at once,
// not after gigabytes have been written in vain. The sizes come from the
// archive's own index (ZIP) or headers (tar) without extracting anything.
// A gzip or bzip2 stream states no size that can be trusted (a trailer
// holds its member's size modulo 4 GiB), so nothing compressed that way is
// checked; nor is anything where no limit is known, which costs nothing.
bool refusedAsTooLarge(ArchiveFormat format, const QByteArray &archive, int dirFd, ToolFeedback *feedback)
{
    if (format != ArchiveFormat::Zip && format != ArchiveFormat::Tar)
        return false;
    const quint64 limit = posix::largestFileSize(dirFd);
    if (limit == ~quint64(0))
        return false;
    // The readers take a path as text: the open file stands for the exact
    // bytes of ours.
    const Fd file(::open(archive.constData(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return false;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(file.get());
    // An archive its reader cannot list goes to the tool, which says what
    // is wrong with it.
    const auto largest = format == ArchiveFormat::Zip ? KSArchive::largestFileIn<ZIPArchive>(path)
                                                      : KSArchive::largestFileIn<TARArchive>(path);
    if (!largest || largest->size <= limit)
        return false;
    feedback->alert(tr("Decompression error"),
                    QStringLiteral("\"%1\", %2\n").arg(largest->name, sizeTexts::sizeText(qint64(largest->size)))
                        + sizeTexts::tooLargeText(limit));
    return true;
}

// Waits until done, serving the windows meanwhile.
void waitServing(const std::atomic<bool> &done)
{
    if (done)
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
}

// ZIPArchive::checkBeforeUnpacking on the open file fd, the windows served.
Result<void> zipCheck(int fd, const QString &archiveName)
{
    Result<void> checked = success();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        checked = ZIPArchive::checkBeforeUnpacking(QStringLiteral("/proc/self/fd/%1").arg(fd), archiveName);
        done = true;
    });
    waitServing(done);
    worker.join();
    return checked;
}

// Why the tar in the open file fd is not whole (see TARArchive::damageIn),
// read by the program's own readers; a tar inside gzip or bzip2 is
// decompressed by them on a helper thread and walked as it arrives. The
// windows are served meanwhile. Nothing when it is whole, or when the
// readers cannot read it (the tool has judged it then).
std::optional<QString> tarDamage(int fd, bool compressed, bool bz, const QString &archiveName, bool strict)
{
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    std::optional<QString> damage;
    std::atomic<bool> done{false};
    // Strict: the tool called the archive damaged, and only a reading of
    // it to its end by the panel's reader overrules that.
    const QString unread = QCoreApplication::translate("ArchiveTools", "\"%1\" cannot be read to its end.").arg(archiveName);
    std::thread worker([&] {
        if (!compressed) {
            if (strict && !KSArchive::openQuietly<TARArchive>(path))
                damage = unread;
            else
                damage = TARArchive::damageIn(path, archiveName);
            done = true;
            return;
        }
        std::shared_ptr<KSArchive> a;
        if (bz) {
            if (auto opened = KSArchive::openQuietly<BZ2Archive>(path))
                a = *opened;
        } else if (auto opened = KSArchive::openQuietly<GZArchive>(path)) {
            a = *opened;
        }
        const auto rows = a ? a->directoryContentsAtPath(QStringLiteral("/")) : std::nullopt;
        int pipeFds[2];
        if (!rows || rows->size() != 1 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
            if (strict)
                damage = unread;
            done = true;
            return;
        }
        int extracted = TransferResult::Failed;
        std::thread writer([&, item = rows->front().fsPath()] {
            extracted = a->extractToDescriptor(item, pipeFds[1], nullptr);
            ::close(pipeFds[1]);
        });
        TarStreamCheck check;
        std::vector<uchar> buffer(256 * 1024);
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            check.feed(buffer.data(), size_t(n));
        }
        ::close(pipeFds[0]);
        writer.join();
        if (extracted == TransferResult::Done)
            damage = check.damage(archiveName);
        else if (strict)
            damage = unread;
        done = true;
    });
    waitServing(done);
    worker.join();
    return damage;
}

// Items below the sources (they included) that carry a comment or a label,
// which no archive format made here keeps: the first one's path and how
// many. Links are not followed.
struct Unkept {
    QByteArray first;
    quint64 count = 0;
};
void findShownAttributes(const QByteArray &path, int depth, Unkept &found)
{
    char value[1];
    bool has = false;
    for (const char *name : {kCommentAttribute, kLabelAttribute})
        has = has || ::lgetxattr(path.constData(), name, value, 0) >= 0;
    if (has) {
        if (found.count == 0)
            found.first = path;
        ++found.count;
    }
    struct stat st {};
    if (depth >= 1000 || ::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return;
    const std::vector<std::string> names = posix::readEntryNames(dir);
    ::closedir(dir);
    for (const std::string &n : names)
        findShownAttributes(path + '/' + QByteArray::fromStdString(n), depth + 1, found);
}

// Says once that the archive kept no comments and labels, as a copy to a
// place that cannot keep them says.
void tellUnkeptAttributes(ToolFeedback *feedback, const std::vector<QByteArray> &sources)
{
    Unkept found;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (const QByteArray &s : sources)
            findShownAttributes(s, 0, found);
        done = true;
    });
    waitServing(done);
    worker.join();
    if (found.count == 0)
        return;
    QString line = QStringLiteral("\"%1\"").arg(shown(lastComponent(found.first)));
    if (found.count == 2)
        line += tr(" and 1 other item");
    else if (found.count > 2)
        line += tr(" and %1 other items").arg(found.count - 1);
    feedback->alert(tr("Compressed without comments and labels"),
                    line + QLatin1Char('\n') + tr("The archive cannot keep them."));
}

} // namespace

const std::vector<ArchiverClass> &builtInArchivers()
{
    static const std::vector<ArchiverClass> classes{
        {ArchiveFormat::Zip, QStringLiteral("ZIPArchive"), QStringLiteral("zip")},
        {ArchiveFormat::Tar, QStringLiteral("TARArchive"), QStringLiteral("tar")},
        {ArchiveFormat::Gz, QStringLiteral("GZArchive"), QStringLiteral("gz")},
        {ArchiveFormat::Bz2, QStringLiteral("BZ2Archive"), QStringLiteral("bz2")},
        {ArchiveFormat::Tgz, QStringLiteral("KSTGZArchive"), QStringLiteral("tgz")},
        {ArchiveFormat::Tbz, QStringLiteral("KSTBZArchive"), QStringLiteral("tbz")},
    };
    return classes;
}

const ArchiverClass &archiverFor(ArchiveFormat format)
{
    for (const ArchiverClass &c : builtInArchivers()) {
        if (c.format == format)
            return c;
    }
    return builtInArchivers().front();
}

std::optional<ArchiveFormat> archiverNamed(const QString &className)
{
    for (const ArchiverClass &c : builtInArchivers()) {
        if (c.name == className)
            return c.format;
    }
    return std::nullopt;
}

RunStatus createArchiveWith(ArchiveFormat format, const std::vector<QByteArray> &sources, const QByteArray &archive,
                            ToolFeedback *feedback)
{
    if (sources.empty() || archive.isEmpty())
        return RunStatus::Failed;
    ToolRun run(feedback);
    RunStatus status = (format == ArchiveFormat::Gz || format == ArchiveFormat::Bz2)
                           ? createSingle(run, format, sources, archive)
                           : createMany(run, format, sources, archive);
    feedback->closeProgress();
    if (status == RunStatus::Finished)
        tellUnkeptAttributes(feedback, sources);
    return status;
}

RunStatus unpackArchive(ArchiveFormat format, const QByteArray &archive, const QByteArray &destination,
                        ToolFeedback *feedback, const QByteArray &shownName)
{
    ToolRun run(feedback);
    const QString ext = lowerExtension(lastComponent(archive));
    Fd source(::open(archive.constData(), O_RDONLY | O_CLOEXEC));
    Fd dest = openDir(destination);
    if (!source.valid() || !dest.valid()) {
        run.displayError(tr("Cannot open \"%1\": %2").arg(shown(source.valid() ? destination : archive),
                                                         systemText(errno)));
        return RunStatus::Failed;
    }
    QString title;
    switch (format) {
    case ArchiveFormat::Zip: title = tr("Decompress ZIP"); break;
    case ArchiveFormat::Gz: title = tr("Decompress GZ"); break;
    case ArchiveFormat::Bz2: title = tr("Decompress BZ2"); break;
    default: title = tr("Decompress TAR"); break;
    }

    ToolCommand c;
    c.workingDirFd = dest.get();
    Fd out;
    ToolRun::Progress progress = ToolRun::Progress::InputBytes;
    struct stat st {};
    ::fstat(source.get(), &st);
    // The checks below read the archive again: a pipe is read once, by the tool.
    const bool regular = S_ISREG(st.st_mode);
    const bool tarOfGz = format == ArchiveFormat::Gz && ext == QLatin1String("tgz");
    const bool tarOfBz = format == ArchiveFormat::Bz2 && (ext == QLatin1String("tbz") || ext == QLatin1String("tbz2"));
    if (format == ArchiveFormat::Zip || format == ArchiveFormat::Tar || format == ArchiveFormat::Tgz
        || format == ArchiveFormat::Tbz || tarOfGz || tarOfBz) {
        // One tool for every format it reads (it finds the compression
        // itself): it writes each name's exact bytes, refuses names that
        // climb out or lead through a link, and names every item it cannot
        // write. The folder is new and empty, so nothing of the user's is
        // there to replace. Its standard input is the archive file itself,
        // so it can seek in a ZIP and the progress follows its reading.
        c.program = QLatin1String(kBsdtar);
        c.arguments = {QStringLiteral("-x"), QStringLiteral("--no-same-owner"), QStringLiteral("-f"),
                       QStringLiteral("-")};
        // A tar that holds another after its end marker (two tars joined
        // end to end): the panel lists and copies the items of both, and
        // Decompress makes what the panel shows.
        if (format != ArchiveFormat::Zip)
            c.arguments.insert(1, QStringLiteral("--ignore-zeros"));
        // Reading on past the end marker, the tool takes whatever bytes
        // follow the last tar (padding, a trailer some tools add) for a
        // damaged one. Whether the archive ends well is checked below as the
        // panel checks it, which accepts such bytes; a file read once (a
        // pipe) cannot be checked, and the tool's word stands.
        if (format != ArchiveFormat::Zip && S_ISREG(st.st_mode))
            c.endLines = {QStringLiteral("Damaged tar archive"), QStringLiteral("Retrying..."),
                          QStringLiteral("Truncated tar archive")};
        c.stdinFd = source.get();
        c.tarErrors = true;
        c.errorsAtEnd = true;
        // A pax name that is not UTF-8 although the header says it is: the
        // item is written under its stored bytes all the same.
        c.warningLines = {QStringLiteral("Pathname can't be converted from UTF-8 to current locale.")};
        c.linkTimesAreNotes = true;
        // The tool would say "(null)" for some cut ZIPs, ask for a password
        // it cannot be given a hundred times, and not notice a directory
        // cut short: the program's own reader tells those first.
        if (format == ArchiveFormat::Zip && regular) {
            if (auto checked = zipCheck(source.get(), shown(lastComponent(archive))); !checked) {
                feedback->alert(tr("Decompression error"), checked.error().message);
                return RunStatus::Failed;
            }
        }
    } else {
        // One file: the archive's name without its last extension.
        QByteArray name = withoutExtension(lastComponent(archive));
        out = Fd(::openat(dest.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.valid()) {
            run.displayError(tr("Cannot create \"%1\": %2").arg(shown(name), systemText(errno)));
            return RunStatus::Failed;
        }
        c.program = QLatin1String(format == ArchiveFormat::Gz ? kGunzip : kBunzip2);
        c.arguments = {QStringLiteral("-c")};
        c.stdinFd = source.get();
        c.stdoutFd = out.get();
    }
    openProgress(run, title);
    run.feedback()->setCurrentString(
        tr("Decompressing to \"%1\"").arg(shown(shownName.isEmpty() ? lastComponent(destination) : shownName)));
    if (progress == ToolRun::Progress::InputBytes)
        run.setInputTotal(quint64(st.st_size));
    RunStatus status = run.run(c, progress);
    // bsdtar ends well on a tar cut at a block's edge (it takes the end of
    // the file for the end of the archive): the end is checked as the panel
    // checks it, and a tar cut short is refused as the panel says it. (A
    // failure the tool told, which the user let pass, is not asked again.)
    const bool tar = format == ArchiveFormat::Tar || format == ArchiveFormat::Tgz || format == ArchiveFormat::Tbz
                     || tarOfGz || tarOfBz;
    if (status == RunStatus::Finished && tar && regular && run.errorRet() == 0) {
        const bool bz = format == ArchiveFormat::Tbz || tarOfBz;
        const bool compressed = bz || format == ArchiveFormat::Tgz || tarOfGz;
        if (const auto damage = tarDamage(source.get(), compressed, bz, shown(lastComponent(archive)), run.endLeftToCaller())) {
            feedback->closeProgress();
            feedback->alert(tr("Decompression error"), archivetext::damaged() + QLatin1Char('\n') + *damage);
            return RunStatus::Failed;
        }
    }
    feedback->closeProgress();
    if (status == RunStatus::Finished && !run.linkTimesNotKept().isEmpty()) {
        // Every item was written: the links only have the time of their
        // making. Said, and the result kept.
        QStringList names;
        for (const QByteArray &n : run.linkTimesNotKept())
            names << shown(n);
        feedback->alert(tr("Link times not kept"),
                        tr("This file system cannot set the time of a symbolic link: these links have the time they "
                           "were made, not the archive's. Everything else was written as stored.\n%1")
                            .arg(names.join(QLatin1Char('\n'))));
    }
    return status;
}

namespace {

// One proposal for text and for bytes alike.
template <typename Path>
Path proposedArchivePath(const QList<Path> &sources)
{
    if (sources.isEmpty())
        return {};
    if (sources.size() == 1)
        return sources.front();
    const Path folder = paths::parent(sources.front());
    if (folder == Path("/"))
        return Path("/Archive");
    return paths::join(folder, paths::lastComponent(folder));
}

template <typename Path>
Path withExtension(const Path &path, const Path &ext)
{
    Path p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    const qsizetype dot = p.lastIndexOf('.');
    if (dot > slash + 1)
        p.truncate(dot);
    return p + Path(".") + ext;
}

} // namespace

QString defaultArchivePath(const QStringList &sources)
{
    return proposedArchivePath<QString>(sources);
}

QByteArray defaultArchivePath(const QList<QByteArray> &sources)
{
    return proposedArchivePath<QByteArray>(sources);
}

QString replaceExtension(const QString &path, const QString &ext)
{
    return withExtension<QString>(path, ext);
}

QByteArray replaceExtension(const QByteArray &path, const QByteArray &ext)
{
    return withExtension<QByteArray>(path, ext);
}

QByteArray freeFolderName(int dirFd, const QByteArray &stem)
{
    if (!existsAt(dirFd, stem))
        return stem;
    for (int i = 1;; ++i) {
        const QByteArray name = stem + ' ' + QByteArray::number(i);
        if (!existsAt(dirFd, name))
            return name;
    }
}

RunStatus decompressArchives(const std::vector<QByteArray> &paths,
                             const std::function<UnpackClass(const QByteArray &)> &classFor, ToolFeedback *feedback,
                             QByteArray *destination)
{
    if (paths.empty() || paths.front().isEmpty())
        return RunStatus::Failed;
    const QByteArray &archive = paths.front();
    const UnpackClass cls = classFor(archive);
    const auto format = archiverNamed(cls.name);
    if (!format && !cls.unpack) {
        // Said, not left to look as if the command was never given.
        feedback->alert(tr("Decompression error"),
                        tr("\u201c%1\u201d cannot be decompressed: Paneflux unpacks ZIP, tar, gzip and bzip2 files and "
                           "the archives its plug-ins read, and this is none of them.")
                            .arg(fileNames::displayText(lastComponent(archive))));
        return RunStatus::Failed;
    }
    // Everything is unpacked into a hidden work folder beside the archive
    // and gets its final name only when the unpacking has ended well: a
    // Stop or an error leaves nothing, and a run cut short leaves only the
    // hidden folder, which the next run here removes.
    const QByteArray parent = parentOf(archive);
    const QByteArray stem = withoutExtension(lastComponent(archive));
    Fd dir = openDir(parent);
    // The folder in the work folder carries the name it is to get, so a
    // class that shows its destination shows that name.
    const QByteArray inner = dir.valid() ? freeFolderName(dir.get(), stem) : stem;
    if (dir.valid() && !cls.unpack && refusedAsTooLarge(*format, archive, dir.get(), feedback))
        return RunStatus::Failed;
    std::unique_ptr<WorkFolder> work;
    if (dir.valid()) {
        WorkFolder::removeLeftovers(dir.get());
        work = WorkFolder::create(dir.get());
    }
    if (!work || ::mkdirat(work->fd(), inner.constData(), 0777) != 0) {
        feedback->alert(tr("Decompression error"), tr("Failed to create directory at the destination"));
        return RunStatus::Failed;
    }
    const QByteArray workDest = paths::join(paths::join(parent, work->name()), inner);
    RunStatus status = RunStatus::Finished;
    QString error;
    if (!cls.unpack)
        status = unpackArchive(*format, archive, workDest, feedback, inner);
    else
        status = cls.unpack(archive, workDest, &error);
    if (cls.unpack && status == RunStatus::Failed && !error.isEmpty())
        feedback->alert(tr("Decompression error"), error);
    // A failed or stopped run leaves nothing: the work folder goes with
    // what was unpacked so far. What could not be removed is named.
    if (status != RunStatus::Finished) {
        const QByteArray left = paths::join(parent, work->name());
        if (!work->removeNow()) {
            const int why = errno;
            feedback->alert(tr("Decompression error"),
                            tr("Some of what was unpacked could not be removed. It is left in the hidden folder "
                               "\u201c%1\u201d.").arg(fileNames::displayText(left))
                                + QLatin1Char('\n') + systemText(why));
        }
        return status;
    }

    // "name", else "name 1", "name 2" …; another program may take a name
    // meanwhile: then the next one.
    QByteArray name;
    int err = EEXIST;
    for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
        name = freeFolderName(dir.get(), stem);
        err = work->moveOut(inner, name, false);
    }
    if (err != 0) {
        feedback->alert(tr("Decompression error"),
                        tr("Failed to create directory at the destination") + QLatin1Char('\n') + systemText(err));
        return RunStatus::Failed;
    }
    if (destination)
        *destination = paths::join(parent, name);
    return status;
}

} // namespace pf

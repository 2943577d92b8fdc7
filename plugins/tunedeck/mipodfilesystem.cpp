/*
 * Turns a player's database into virtual folders and copies tracks out of them. Creation fills the
 * track trees once, first with all tracks and then playlist by playlist; listings, attributes and
 * the info window are answered from those trees alone. Only a download goes back to the player,
 * looking up the track in the trees and streaming its file in chunks to a local file. The trees
 * hold pointers to tracks owned by the database object, so both must live equally long. Changing
 * operations fail with a shared message left in the last error.
 */
#include "mipodfilesystem.h"

#include "base/filenames.h"
#include "panels/extensions.h"
#include "panels/keys.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTunedeckFS, "pf.tunedeck.fs")

namespace pf::tunedeck {

namespace {

// One shower serves all file systems in the process. As a local static it is built on first use,
// so it can be set at any point during start-up; it is empty until then.
MIPodFileSystem::InfoWindowShower &infoWindowShower()
{
    static MIPodFileSystem::InfoWindowShower shower;
    return shower;
}

const QString &notSupported()
{
    static const QString text = QStringLiteral("Operation not supported");
    return text;
}

constexpr qint64 kChunk = 65536;

// Loops because write may take only part of the data: if 40000 of 65536 bytes go out, the next
// call starts at 40000 with 25536 left. An interrupted call is repeated, while a result of 0
// counts as failure so the loop cannot spin.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void MIPodFileSystem::setInfoWindowShower(InfoWindowShower shower)
{
    infoWindowShower() = std::move(shower);
}

std::shared_ptr<MIPodFileSystem> MIPodFileSystem::initWithIpod(std::unique_ptr<TheiPod> ipod)
{
    if (!ipod)
        return nullptr;
    // Uses new directly because the constructor is private and std::make_shared could not reach
    // it.
    std::shared_ptr<MIPodFileSystem> fs(new MIPodFileSystem);
    // The name is read before the move on the next line, which leaves ipod null.
    fs->m_ident.set(ipod->name());
    fs->m_ipod = std::move(ipod);
    fs->m_db = MusicDB::initWithiPod(*fs->m_ipod);
    if (!fs->m_db)
        return fs; // the root and its empty folders
    for (Mhit *track : fs->m_db->tracksArray())
        fs->m_trees.addTrack(track);
    const MhypHash &table = fs->m_db->MhypTable();
    for (quint32 id : fs->m_db->playlistsIDs()) {
        // A playlist only in the further playlist list is shown from there.
        const MhypNode *mhyp = table.mhypOfPlistID(id);
        if (!mhyp)
            mhyp = table.mhyp1OfPlistID(id);
        // The master playlist is left out; the loop over tracksArray has already added every track
        // without a playlist id.
        if (!mhyp || mhyp->master)
            continue;
        // The playlist is added before its items, so one with no items is still added; one without
        // a title gets an empty name.
        fs->m_trees.addPlaylist(fs->m_db->nameOfMhyp(mhyp).value_or(QString()), id);
        for (const MhipNode &item : mhyp->items)
            if (Mhit *track = fs->m_db->trackWithId(item.track_id))
                fs->m_trees.addTrack(track, id);
    }
    return fs;
}

MIPodFileSystem::~MIPodFileSystem()
{
    qCInfo(lcTunedeckFS, "dellocing iPod file system!");
}

std::optional<std::vector<RowRecord>> MIPodFileSystem::directoryContentsAtPath(const QString &path)
{
    std::vector<RowRecord> rows;
    const auto items = m_trees.itemsForPath(path);
    // An unknown path gives an empty listing, not nullopt, and sets no error.
    if (!items)
        return rows;
    // Taken once, so all rows of a listing carry the same time; it is the time of listing, not a
    // date of the track.
    const QDateTime now = QDateTime::currentDateTime();
    const QString folderIcon = getSmallIconRef(QStringLiteral("fldr"));
    QHash<QString, QString> icons; // extension -> icon name, for this listing
    rows.reserve(size_t(items->size()));
    for (const auto &[name, entry] : *items) {
        RowRecord row;
        row.setFsPath(listingPath(path, name));
        row.setName(name);
        row.setDisplayName(name);
        row.setDate(now);
        if (entry.folder) {
            row.setRealSize(0);
            row.setSize(QStringLiteral("--"));
            row.setType(keys::TypeArchiveFolder);
            row.setKind(QStringLiteral("Folder"));
            row.setIcon(folderIcon);
        } else {
            row.setRealSize(entry.track->trackSize());
            row.setSizeFromRealSize();
            row.setType(keys::TypeArchiveFile);
            row.setKind(QStringLiteral("Song"));
            const QString ext = entry.track->fileExt();
            // The icon is looked up once per extension: a folder of 500 "mp3" tracks makes one
            // getIconForType call.
            auto it = icons.find(ext);
            if (it == icons.end())
                it = icons.insert(ext, getIconForType(ext));
            row.setIcon(*it);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<RowRecord> MIPodFileSystem::getAttributesForItemAtPath(const QString &path)
{
    auto row = m_trees.infoForPath(path);
    if (!row)
        setLastError(QStringLiteral("No such item"));
    return row;
}

bool MIPodFileSystem::renamePath(const QString &, const QString &)
{
    setLastError(notSupported());
    return false;
}

bool MIPodFileSystem::deletePath(const QString &)
{
    setLastError(notSupported());
    return false;
}

bool MIPodFileSystem::createDirectory(const QString &)
{
    setLastError(notSupported());
    return false;
}

int MIPodFileSystem::uploadFileTo(const QString &, const QString &, TransferCounter *)
{
    setLastError(notSupported());
    return TransferResult::Failed;
}

int MIPodFileSystem::downloadFileFrom(const QString &path, const QString &local, TransferCounter *callBack)
{
    // The caller names its local file as editable text: the exact bytes of
    // a name that is not UTF-8 come back from it.
    auto done = download(path, fileNames::bytesOfEditableText(local), callBack);
    if (!done) {
        setLastError(done.error().message);
        return TransferResult::Failed;
    }
    return TransferResult::Done;
}

// Copies one track and reports the first thing that went wrong. The abort flag is only read here,
// so it must be reset before a new download or an earlier stop would end this one at once.
Result<void> MIPodFileSystem::download(const QString &path, const QByteArray &local, TransferCounter *counter)
{
    const Mhit *track = m_trees.trackAtPath(path);
    if (!track)
        return makeError(ENOENT, QStringLiteral("No track at \"%1\"").arg(path));
    // The calling operation made the local file; write exactly there.
    const int fd = ::open(local.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    // Without O_CREAT a missing local file fails here, and O_NOFOLLOW refuses a symbolic link as
    // the last path component.
    if (fd < 0)
        return errnoError(errno, QStringLiteral("Cannot create file"));
    const QString playerPath = track->filesystemPath();
    auto opened = m_ipod->openFileAtPath(playerPath);
    if (!opened) {
        ::close(fd);
        return opened.error();
    }
    const quint64 size = m_ipod->getSizeOfFile(playerPath);
    if (size == 0 && track->trackSize() > 0) {
        // No size to be had for a track the database says has bytes: an
        // empty copy would pass for the track.
        m_ipod->closeFile(std::move(*opened));
        ::close(fd);
        return makeError(EIO, QStringLiteral("The track's file on the player is empty"));
    }
    // The size read above fixes how much is copied. For 150000 bytes the requests are 65536, 65536
    // and 18928; a short read just leaves more for later rounds.
    quint64 remaining = size;
    Result<void> result = success();
    while (remaining > 0) {
        // Tested before each chunk, so a stop waits for no more than the chunk in progress.
        if (m_abort.isSet())
            break;
        auto data = m_ipod->readFile(**opened, qint64(std::min<quint64>(kChunk, remaining)));
        if (!data) {
            result = data.error();
            break;
        }
        if (data->isEmpty())
            break;
        // Remaining is unsigned, so subtracting more than it holds would wrap to a huge count and
        // keep the loop running.
        if (quint64(data->size()) > remaining)
            data->truncate(qsizetype(remaining));
        if (!writeAll(fd, *data)) {
            result = errnoError(errno, QStringLiteral("Cannot write file"));
            break;
        }
        remaining -= quint64(data->size());
        if (counter)
            *counter += quint64(data->size());
    }
    m_ipod->closeFile(std::move(*opened));
    // The result of close is kept because some file systems report a failed write only then.
    const bool closed = ::close(fd) == 0;
    // A read or write error comes first, then a stop, then a short file, then the close. A stop
    // that arrives after the last byte still gives ECANCELED.
    if (!result)
        return result;
    if (m_abort.isSet())
        return makeError(ECANCELED, QStringLiteral("Stopped"));
    // Reached when the player returned an empty read too early: two full chunks of a 150000-byte
    // file give "131072 of 150000".
    if (remaining > 0)
        return makeError(EIO, QStringLiteral("The track's file ended after %1 of %2 bytes").arg(size - remaining).arg(size));
    if (!closed)
        return errnoError(errno, QStringLiteral("Cannot write file"));
    return success();
}

void MIPodFileSystem::closeFileSystem()
{
    qCInfo(lcTunedeckFS, "Closing iPod file system");
    // Only the player is closed; the trees and database stay in memory, so listings still work
    // afterwards.
    m_ipod->closeIpod();
}

void MIPodFileSystem::displayInfoWindowForPath(const QString &path)
{
    const TreeEntry item = m_trees.itemAtPath(path);
    if (item.isNull() || !infoWindowShower())
        return;
    infoWindowShower()(item, path);
}

bool MIPodFileSystem::activateItemAtPath(const QString &path)
{
    qCInfo(lcTunedeckFS).noquote() << "Activating item" << path;
    return true;
}

} // namespace pf::tunedeck

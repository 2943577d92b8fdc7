#include "ziparchive.h"

#include "base/encodings.h"
#include "base/filenames.h"
#include "base/heap.h"
#include "base/posix.h"
#include "filesystems/passwordprompt.h"
#include "inflater.h"
#include "zipcipher.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {
constexpr quint32 EndSignature = 0x06054B50;
constexpr quint32 Zip64EndSignature = 0x06064B50;
constexpr quint32 Zip64LocatorSignature = 0x07064B50;
constexpr quint32 CentralSignature = 0x02014B50;
constexpr quint32 LocalSignature = 0x04034B50;
constexpr quint32 SignatureRecord = 0x05054B50; // the central directory's digital signature
constexpr size_t EndSize = 22;
constexpr size_t CentralSize = 46;
constexpr size_t LocalSize = 30;
constexpr size_t MaxComment = 65535;

enum Host : quint8 { HostDos = 0, HostUnix = 3, HostNtfs = 10, HostVfat = 14, HostOsx = 19 };

} // namespace

ZIPArchive::~ZIPArchive()
{
    wipe(m_password);
}

bool ZIPArchive::isDirectory(quint16 versionMadeBy, quint32 attributes, const QString &name)
{
    if (name.endsWith(QLatin1Char('/')))
        return true;
    const quint8 host = quint8(versionMadeBy >> 8);
    const quint32 mode = attributes >> 16;
    if ((host == HostUnix || host == HostOsx) && (mode & S_IFMT))
        return S_ISDIR(mode);
    return (attributes & 0x10) != 0;
}

Result<ZIPArchive::EndRecord> ZIPArchive::loadCentralEnd() const
{
    const ArchiveFile &file = archiveFile();
    const quint64 size = file.size();
    if (size < EndSize)
        return makeError(-1, QStringLiteral("Not a ZIP archive: the file is too short"));
    const size_t tailLen = size_t(std::min<quint64>(size, EndSize + MaxComment));
    const quint64 tailStart = size - tailLen;
    std::vector<uchar> tail(tailLen);
    if (!file.readExact(tailStart, tail.data(), tailLen))
        return makeError(-1, QStringLiteral("Cannot read the ZIP archive"));

    for (size_t i = tailLen - EndSize + 1; i-- > 0;) {
        const uchar *e = tail.data() + i;
        if (le32(e) != EndSignature)
            continue;
        EndRecord end;
        end.position = tailStart + i;
        end.centralRecords = le16(e + 8);
        end.centralSize = le32(e + 12);
        end.centralStart = le32(e + 16);
        // The ZIP64 locator sits right before the end record.
        uchar loc[20];
        if (end.position >= 20 && file.readExact(end.position - 20, loc, 20) && le32(loc) == Zip64LocatorSignature) {
            const quint64 z64 = le64(loc + 8);
            uchar rec[56];
            if (z64 < end.position && file.readExact(z64, rec, sizeof rec) && le32(rec) == Zip64EndSignature) {
                end.centralRecords = le64(rec + 32);
                end.centralSize = le64(rec + 40);
                end.centralStart = le64(rec + 48);
                end.position = z64; // the central directory ends where the ZIP64 record starts
                end.zip64 = true;
                if (end.centralStart <= end.position)
                    return end;
            }
        }
        // A stray signature inside a comment points nowhere sensible.
        if (end.centralStart <= end.position && end.centralSize <= end.position - end.centralStart)
            return end;
    }
    return makeError(-1, QStringLiteral("Not a ZIP archive: no end of central directory record"));
}

Result<void> ZIPArchive::loadDirectoryTree()
{
    {
        std::lock_guard lock(m_passwordMutex);
        wipe(m_password);
        m_hasPassword = false;
    }
    auto end = loadCentralEnd();
    if (!end) {
        qCInfo(lcArchive).noquote() << end.error().message;
        return end.error();
    }
    const ArchiveFile &file = archiveFile();
    ReadAhead reader(file);
    // The count is a hint only (and untrusted): an entry takes at least 46
    // bytes of central directory.
    const quint64 expected = std::min<quint64>(end->centralRecords, end->centralSize / 46 + 1);
    reserveEntries(qsizetype(expected));
    // Each entry makes its path text and its place in the tree on this thread.
    if (expected >= 4096)
        heap::prepareThreadHeap(size_t(expected) * (EntryFeed::NameBytesPerEntry + EntryFeed::PlacedBytesPerEntry));

    // Data put in front of the archive (self-extractors) shifts every
    // offset by the same amount; the end record tells how much.
    quint64 bias = 0;
    quint64 pos = end->centralStart;
    const uchar *h = reader.get(pos, 4);
    if (!(h && le32(h) == CentralSignature)) {
        const quint64 expectedEnd = end->centralStart + end->centralSize;
        if (expectedEnd < end->position) {
            const quint64 shift = end->position - expectedEnd;
            const uchar *s = reader.get(pos + shift, 4);
            if (s && le32(s) == CentralSignature) {
                bias = shift;
                pos += shift;
            }
        }
    }

    QString nameBuffer; // reused: most names need no allocation of their own
    quint64 found = 0;
    bool endedEarly = false;
    // Follow the signatures rather than the count: writers that pass
    // 65,535 entries without ZIP64 records store the count modulo 65,536.
    for (;;) {
        // The end record is shorter than a central header: look at the
        // signature alone first.
        const uchar *sigBytes = reader.get(pos, 4);
        if (!sigBytes) {
            qCDebug(lcArchive) << "central directory ends early at" << pos;
            endedEarly = true;
            break;
        }
        const quint32 sig = le32(sigBytes);
        if (sig != CentralSignature) {
            if (sig != EndSignature && sig != Zip64EndSignature && sig != SignatureRecord) {
                qCInfo(lcArchive) << "unexpected signature in the central directory" << Qt::hex << sig;
                endedEarly = true;
            }
            break;
        }
        const uchar *c = reader.get(pos, CentralSize);
        if (!c) {
            qCDebug(lcArchive) << "central directory ends early at" << pos;
            endedEarly = true;
            break;
        }
        const size_t nameLen = le16(c + 28);
        const size_t extraLen = le16(c + 30);
        const size_t commentLen = le16(c + 32);
        const size_t total = CentralSize + nameLen + extraLen + commentLen;
        c = reader.get(pos, total);
        if (!c) {
            endedEarly = true;
            break;
        }
        ++found;

        ArchiveItem item;
        item.format = ArchiveItem::Format::Zip;
        const quint16 madeBy = le16(c + 4);
        item.flags = le16(c + 8);
        item.method = le16(c + 10);
        item.dosTime = le16(c + 12);
        item.dosDate = le16(c + 14);
        item.checksum = le32(c + 16);
        item.packedSize = le32(c + 20);
        item.size = le32(c + 24);
        const quint32 attributes = le32(c + 38);
        item.offset = le32(c + 42);

        const uchar *x = c + CentralSize + nameLen;
        const uchar *xEnd = x + extraLen;
        while (xEnd - x >= 4) {
            const quint16 id = le16(x);
            const size_t len = le16(x + 2);
            const uchar *data = x + 4;
            if (size_t(xEnd - data) < len)
                break;
            if (id == 0x0001) { // ZIP64: only the fields whose 32-bit value overflowed, in this order
                const uchar *q = data;
                const uchar *qEnd = data + len;
                auto take = [&](quint64 &field) {
                    if (field == 0xFFFFFFFFu && qEnd - q >= 8) {
                        field = le64(q);
                        q += 8;
                    }
                };
                take(item.size);
                take(item.packedSize);
                take(item.offset);
            } else if (id == 0x5455 && len >= 5 && (data[0] & 1)) {
                // Extended timestamp: flags, then the modification time as
                // signed seconds since the epoch (the central copy holds
                // that one only).
                item.mtime = qint32(le32(data + 1));
                item.exactTime = true;
            }
            x = data + len;
        }
        item.offset += bias;

        const QString &name = decodeName(nameBuffer, reinterpret_cast<const char *>(c + CentralSize),
                                         qsizetype(nameLen));
        item.folder = isDirectory(madeBy, attributes, name);
        const quint8 host = quint8(madeBy >> 8);
        // Some writers store permission bits without a file type (0600 for
        // a private file): they are the entry's mode all the same.
        if ((host == HostUnix || host == HostOsx) && (attributes >> 16))
            item.unixMode = attributes >> 16;
        addArchiveItem(name, std::move(item));
        pos += total;
    }
    // Without ZIP64 records the count is stored modulo 65,536.
    const bool countDisagrees = end->zip64 ? found != end->centralRecords
                                           : (found & 0xFFFF) != (end->centralRecords & 0xFFFF);
    if (endedEarly || countDisagrees) {
        const QString name = QFileInfo(archivePath()).fileName();
        alert(archivetext::damaged(),
              QStringLiteral("\"%1\" is damaged: its directory lists %2 item(s), of which %3 could be read. Only those are shown.")
                  .arg(name)
                  .arg(end->centralRecords)
                  .arg(found));
    }
    return success();
}

Result<void> ZIPArchive::checkBeforeUnpacking(const QString &path, const QString &archiveName)
{
    const auto a = KSArchive::openQuietly<ZIPArchive>(path);
    if (!a)
        return makeError(EINVAL, QStringLiteral("\"%1\" cannot be read: %2").arg(archiveName, a.error().message));
    // Damage the reader found while opening (a directory cut short).
    if (!(*a)->quietDamage().isEmpty())
        return makeError(EINVAL, (*a)->quietDamage());
    for (int i = 0; i < (*a)->itemCount(); ++i) {
        if ((*a)->item(i).isEncrypted())
            return makeError(EACCES, QStringLiteral("\"%1\" is protected with a password, which Decompress cannot ask "
                                                    "for. Open the archive in a panel and copy its items out: the panel "
                                                    "asks for the password.")
                                         .arg(archiveName));
    }
    return success();
}

QString ZIPArchive::displayTextFor(const QString &name, const ArchiveItem *record) const
{
    // A name that is not UTF-8 and not marked as such (flag bit 11) is in
    // the DOS code page ZIP names default to.
    const QString shown = KSArchive::displayTextFor(name, record);
    if (record && (record->flags & 0x800))
        return shown;
    if (fileNames::holdsKeptBytes(name))
        return decodeTextLenient(fileNames::bytesOfEditableText(name), 0x80000400u); // DOS Latin US (CP437)
    return shown;
}

int ZIPArchive::getFileFromArchive(const ArchiveItem &item, const QString &local, TransferCounter *callBack)
{
    if (!S_ISLNK(item.unixMode))
        return KSArchive::getFileFromArchive(item, local, callBack);
    // A symbolic link: its data is the target. The link is made fresh in
    // place of the empty file the copy made, never written through
    // whatever is there.
    QByteArray target;
    Sink out(&target);
    out.setLimit(PATH_MAX);
    const int result = writeContents(item, out, callBack);
    if (result != TransferResult::Done)
        return result;
    if (target.isEmpty() || target.contains('\0'))
        return fail(archivetext::corrupted());
    const QByteArray path = fileNames::bytesOfEditableText(local);
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return fail(archivetext::cantOpenOutput());
    if (::symlink(target.constData(), path.constData()) != 0)
        return fail(archivetext::cantOpenOutput());
    return TransferResult::Done;
}

Result<QByteArray> ZIPArchive::passwordFor(const ArchiveItem &item, const uchar header[12])
{
    std::lock_guard lock(m_passwordMutex);
    if (!m_hasPassword) {
        auto answer = PaswDilog::requestPassword();
        if (!answer)
            return makeError(TransferResult::Fatal, QStringLiteral("Operation aborted."));
        m_password = answer->toUtf8();
        wipe(*answer);
        m_hasPassword = true;
    }
    ZipCipher cipher(m_password);
    if (!cipher.checkHeader(header, item.flags, item.checksum, item.dosTime)) {
        qCInfo(lcArchive) << "Wrong password";
        wipe(m_password);
        m_hasPassword = false;
        // This entry only: the next one asks again, so a copy of several
        // entries goes on after this one.
        return makeError(TransferResult::Failed, QStringLiteral("Wrong password."));
    }
    return QByteArray(m_password.constData(), m_password.size());
}

int ZIPArchive::wrongPassword()
{
    // The header's check byte lets one wrong password in 256 through; its
    // data then fails to inflate or to match its CRC. The password is
    // forgotten, so the next entry asks again instead of failing the same way.
    qCInfo(lcArchive) << "Wrong password (the data does not decrypt)";
    {
        std::lock_guard lock(m_passwordMutex);
        wipe(m_password);
        m_hasPassword = false;
    }
    setLastError(QStringLiteral("Wrong password."));
    return TransferResult::Failed;
}

mode_t ZIPArchive::extractedMode(const ArchiveItem &item) const
{
    // Entries made on Unix keep their own permissions (a private file
    // stays private), also when no file type is stored with them; others
    // get rwxr-xr-x. Either is masked by the umask, as unzip and bsdtar do.
    // Set-id bits are never applied. A stored mode of another type (a
    // link's 0777) never reaches a file.
    const mode_t type = mode_t(item.unixMode) & S_IFMT;
    mode_t mode = 0644;
    if (!(item.unixMode & 0777) && !type)
        mode = 0755;
    else if (!type || type == S_IFREG)
        mode = mode_t(item.unixMode & 0777);
    return mode & ~posix::processUmask();
}

int ZIPArchive::writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack)
{
    const ArchiveFile &file = archiveFile();
    uchar local[LocalSize];
    if (!file.readExact(item.offset, local, LocalSize)) {
        qCInfo(lcArchive) << "Error reading data from archive";
        return fail(archivetext::corrupted());
    }
    if (le32(local) != LocalSignature) {
        qCInfo(lcArchive) << "It's not a local header";
        return fail(archivetext::corrupted());
    }
    quint64 data = item.offset + LocalSize + le16(local + 26) + le16(local + 28);
    quint64 packed = item.packedSize;
    if (data > file.size())
        return fail(archivetext::corrupted());
    if (item.method != 0 && item.method != 8) {
        qCInfo(lcArchive) << "Unsupported compression method" << item.method;
        return fail(archivetext::unsupportedMethod());
    }

    std::optional<ZipCipher> cipher;
    if (item.isEncrypted()) {
        if (item.flags & 0x40) { // strong encryption: not the traditional scheme
            qCInfo(lcArchive) << "Unsupported compression method" << item.method;
            return fail(archivetext::unsupportedMethod());
        }
        uchar header[12];
        if (packed < 12 || !file.readExact(data, header, sizeof header))
            return fail(archivetext::corrupted());
        auto password = passwordFor(item, header);
        if (!password) {
            setLastError(password.error().message);
            return password.error().code;
        }
        cipher.emplace(*password);
        wipe(*password);
        cipher->checkHeader(header, item.flags, item.checksum, item.dosTime);
        data += 12;
        packed -= 12;
    }

    if (!out.open())
        return fail(archivetext::cantOpenOutput());

    std::vector<uchar> in(item.method == 0 ? OutputBlock : InputBlock);
    quint32 crc = 0;
    bool complete = false;

    // The output is bounded by the declared size: more, or fewer, means the
    // archive does not hold what its directory says.
    if (item.method == 0 && packed != item.size)
        return fail(archivetext::corrupted());
    if (item.method == 0) {
        quint64 remaining = item.size;
        quint64 pos = data;
        while (remaining > 0) {
            if (isAborted())
                break;
            const size_t want = size_t(std::min<quint64>(remaining, in.size()));
            const qint64 got = file.readAt(pos, in.data(), want);
            if (got <= 0)
                return fail(archivetext::corrupted());
            if (cipher)
                cipher->decrypt(in.data(), size_t(got));
            crc = crc32Of(crc, in.data(), size_t(got));
            remaining -= quint64(got);
            pos += quint64(got);
            if (!out.write(in.data(), size_t(got)))
                return fail(out.error());
            if (callBack)
                *callBack += quint64(got);
        }
        complete = remaining == 0;
    } else {
        std::vector<uchar> outBuf(OutputBlock);
        Inflater inflater;
        quint64 pos = data;
        quint64 remaining = packed;
        quint64 written = 0;
        bool failed = false;
        for (;;) {
            bool inputEnded = false;
            if (inflater.inputLeft() == 0) {
                const size_t want = size_t(std::min<quint64>(remaining, in.size()));
                const qint64 got = want ? file.readAt(pos, in.data(), want) : 0;
                if (got <= 0) {
                    remaining = 0; // the archive ends inside the entry
                    inputEnded = true;
                    inflater.setInput(in.data(), 0);
                } else {
                    if (cipher)
                        cipher->decrypt(in.data(), size_t(got));
                    pos += quint64(got);
                    remaining -= quint64(got);
                    inflater.setInput(in.data(), size_t(got));
                }
            }
            size_t produced = 0;
            const Inflater::Status status = inflater.inflate(outBuf.data(), outBuf.size(), produced);
            if (produced > item.size - written) {
                qCInfo(lcArchive) << "the entry inflates past its declared size" << item.size;
                return cipher ? wrongPassword() : fail(archivetext::corrupted());
            }
            written += produced;
            if (produced) {
                if (!out.write(outBuf.data(), produced))
                    return fail(out.error());
                if (callBack)
                    *callBack += produced;
            }
            if (status == Inflater::Status::End) {
                crc = inflater.crc();
                complete = true;
                failed = written != item.size;
                break;
            }
            if (status == Inflater::Status::Corrupt) {
                qCInfo(lcArchive) << "error -> the deflated data is damaged";
                failed = true;
                break;
            }
            if (inputEnded && produced == 0) {
                qCInfo(lcArchive) << "error -> the deflated data ends early";
                failed = true;
                break;
            }
            if (isAborted())
                break;
        }
        if (failed)
            return cipher ? wrongPassword() : fail(archivetext::corrupted());
    }

    if (isAborted() || !complete)
        return TransferResult::Failed;
    if (crc != item.checksum)
        return cipher ? wrongPassword() : fail(archivetext::crcError());
    return TransferResult::Done;
}

} // namespace pf

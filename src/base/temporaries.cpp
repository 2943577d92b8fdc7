#include "temporaries.h"

#include "posix.h"
#include "privatedir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcTemporaries, "pf.temporaries")

namespace pf::temporaries {

namespace {

// The notes' folder in an instance folder.
constexpr char kNotesFolder[] = "temporaries";
// A note is four short lines; anything longer is not one of ours.
constexpr off_t kMaxNoteBytes = 64 * 1024;

std::mutex g_mutex;
QHash<QByteArray, Cleaner> g_cleaners; // guarded by g_mutex
std::atomic<quint64> g_counter{0};

QByteArray encodeNote(const Note &n)
{
    QByteArray out;
    for (const QByteArray *field : {&n.kind, &n.folder, &n.name, &n.finalName})
        out += field->toBase64() + '\n';
    return out;
}

bool decodeNote(const QByteArray &text, Note *n)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() != 5 || !lines[4].isEmpty())
        return false;
    QByteArray *fields[] = {&n->kind, &n->folder, &n->name, &n->finalName};
    for (int i = 0; i < 4; ++i) {
        const auto decoded = QByteArray::fromBase64Encoding(lines[i], QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        *fields[i] = *decoded;
    }
    // A folder is a whole path; a name has no slash and no NUL.
    return !n->kind.isEmpty() && n->folder.startsWith('/') && !n->folder.contains('\0') && !n->name.isEmpty()
        && !n->name.contains('/') && !n->name.contains('\0') && !n->finalName.contains('/')
        && !n->finalName.contains('\0');
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

QByteArray base36(quint64 n, int digits)
{
    QByteArray text = QByteArray::number(n, 36);
    return QByteArray(qMax(0, digits - int(text.size())), '0') + text;
}

QByteArray markDigits(QByteArrayView random, QByteArrayView kind, int digits)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("paneflux "));
    hash.addData(kind);
    hash.addData(QByteArrayView("\n"));
    hash.addData(random);
    const QByteArray h = hash.result();
    // 40 bits: 8 digits; fewer digits take the rest of a division.
    quint64 n = 0;
    for (int i = 0; i < 5; ++i)
        n = (n << 8) | quint8(h[i]);
    if (digits < 8) {
        quint64 range = 1;
        for (int i = 0; i < digits; ++i)
            range *= 36;
        n %= range;
    }
    return base36(n, digits);
}

Noted &Noted::operator=(Noted &&other) noexcept
{
    if (this != &other) {
        forget();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

void Noted::forget()
{
    if (m_path.isEmpty())
        return;
    ::unlink(m_path.constData());
    m_path.clear();
}

Noted note(const Note &what)
{
    Noted noted;
    const auto instance = instanceTempDir();
    if (!instance) {
        qCWarning(lcTemporaries) << "cannot note a temporary:" << instance.error().message;
        return noted;
    }
    const QByteArray folder = QFile::encodeName(instance.value()) + '/' + kNotesFolder;
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcTemporaries) << "cannot note a temporary:" << folder << std::strerror(errno);
        return noted;
    }
    // Complete before it takes its name: a note is never read half written.
    const QByteArray number = QByteArray::number(::getpid()) + '-' + QByteArray::number(++g_counter);
    const QByteArray writing = folder + "/.new-" + number;
    const QByteArray path = folder + '/' + number;
    const int fd = ::open(writing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcTemporaries) << "cannot note a temporary:" << writing << std::strerror(errno);
        return noted;
    }
    const bool written = writeAll(fd, encodeNote(what));
    ::close(fd);
    if (!written || ::rename(writing.constData(), path.constData()) != 0) {
        qCWarning(lcTemporaries) << "cannot note a temporary:" << path << std::strerror(errno);
        ::unlink(writing.constData());
        return noted;
    }
    noted.m_path = path;
    return noted;
}

void setCleaner(const QByteArray &kind, Cleaner cleaner)
{
    std::lock_guard lock(g_mutex);
    g_cleaners.insert(kind, std::move(cleaner));
}

int cleanUpAfter(const QByteArray &instanceFolder)
{
    const QByteArray folder = instanceFolder + '/' + kNotesFolder;
    std::vector<std::string> names;
    const int dirFd = posix::openFolderWithNames(folder, names, O_NOFOLLOW);
    if (dirFd < 0)
        return 0;
    std::erase_if(names, [](const std::string &n) { return n.front() == '.'; });
    int handed = 0;
    for (const std::string &name : names) {
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        QByteArray text;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxNoteBytes) {
            text.resize(qsizetype(st.st_size));
            if (::pread(fd, text.data(), size_t(text.size()), 0) != text.size())
                text.clear();
        }
        ::close(fd);
        Note n;
        if (!decodeNote(text, &n)) {
            qCWarning(lcTemporaries) << "an unreadable note of a temporary:" << folder + '/' + name.c_str();
            continue;
        }
        Cleaner cleaner;
        {
            std::lock_guard lock(g_mutex);
            cleaner = g_cleaners.value(n.kind);
        }
        if (!cleaner) {
            qCWarning(lcTemporaries) << "no clean-up for a temporary of kind" << n.kind << "in" << n.folder;
            continue;
        }
        cleaner(n);
        ++handed;
    }
    ::close(dirFd);
    return handed;
}

} // namespace pf::temporaries

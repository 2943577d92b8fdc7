#include "userdefaults.h"

#include "notificationcenter.h"
#include "posix.h"
#include "result.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace pf {

Q_LOGGING_CATEGORY(lcDefaults, "pf.defaults")

namespace {

// Types that JSON cannot tell apart travel as one-key tagged objects.
const QString kDateTag = QStringLiteral("$date");
const QString kBytesTag = QStringLiteral("$bytes");
const QString kDoubleTag = QStringLiteral("$double");

QJsonValue encode(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QJsonValue(v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        quint64 u = v.toULongLong();
        if (u <= quint64(std::numeric_limits<qint64>::max()))
            return QJsonValue(qint64(u));
        return QJsonObject{{kDoubleTag, double(u)}};
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = v.toDouble();
        // An integral double would read back as an integer: tag it.
        if (std::isfinite(d) && d == std::floor(d))
            return QJsonObject{{kDoubleTag, d}};
        return d;
    }
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{kBytesTag, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{kDateTag, v.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QDate:
        return QJsonObject{{kDateTag, v.toDate().startOfDay(Qt::UTC).toString(Qt::ISODateWithMs)}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant &e : v.toList())
            a.append(encode(e));
        return a;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), encode(it.value()));
        return o;
    }
    default:
        if (v.canConvert<QString>())
            return v.toString();
        return QJsonValue(QJsonValue::Null);
    }
}

QVariant decode(const QJsonValue &j)
{
    switch (j.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return j.toBool();
    case QJsonValue::Double: {
        // Integers parse as integers; a tagged double keeps its type.
        QVariant v = j.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return v;
        double d = j.toDouble();
        if (d == std::floor(d) && std::fabs(d) < 9.0e15)
            return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return j.toString();
    case QJsonValue::Array: {
        QVariantList l;
        const QJsonArray a = j.toArray();
        l.reserve(a.size());
        for (const auto &e : a)
            l.append(decode(e));
        return l;
    }
    case QJsonValue::Object: {
        const QJsonObject o = j.toObject();
        if (o.size() == 1) {
            if (o.contains(kDateTag))
                return QDateTime::fromString(o.value(kDateTag).toString(), Qt::ISODateWithMs);
            if (o.contains(kBytesTag)) {
                // Text that is not base64 would decode to other bytes (a
                // stored path would name another item): such a record stays
                // the map it is, for its reader to refuse by name, and is
                // written back unchanged.
                const QJsonValue text = o.value(kBytesTag);
                if (text.isString()) {
                    auto bytes = QByteArray::fromBase64Encoding(text.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
                    if (bytes)
                        return *bytes;
                }
            }
            if (o.contains(kDoubleTag))
                return o.value(kDoubleTag).toDouble();
        }
        QVariantMap m;
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), decode(it.value()));
        return m;
    }
    }
    return {};
}

QString defaultPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/paneflux/Paneflux.json");
}

} // namespace

QByteArray UserDefaults::toJson(const QVariantMap &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), encode(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool UserDefaults::fromJson(const QByteArray &json, QVariantMap &out)
{
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    out = decode(doc.object()).toMap();
    return true;
}

namespace {

// What the file looked like when it was last read or written: another
// process's write shows as a different stamp.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QString &path)
{
    FileStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// Keys are grouped with '/' ("Group/Key"): no leading, trailing or doubled
// slashes, as the file has always stored them.
QString normalisedKey(const QString &key)
{
    // Most keys are already in that form ("Group/Key" too): read as they are.
    const QChar slash = QLatin1Char('/');
    if (!key.startsWith(slash) && !key.endsWith(slash) && !key.contains(QLatin1String("//")))
        return key;
    return key.split(slash, Qt::SkipEmptyParts).join(slash);
}

void removeTree(QVariantMap &map, const QString &key)
{
    map.remove(key);
    const QString prefix = key + QLatin1Char('/');
    for (auto it = map.lowerBound(prefix); it != map.end() && it.key().startsWith(prefix);)
        it = map.erase(it);
}

// The file's values; empty when it is missing, empty or unreadable. An
// unreadable file (one that is there but cannot be opened or read, or holds
// no JSON object) is logged, and *why says what is wrong with it: the next
// write keeps it (setAside) before it replaces it.
QVariantMap readFile(const QString &path, QString *why)
{
    why->clear();
    QVariantMap m;
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return m; // missing, or no file a write could replace either
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("it cannot be read (%1)").arg(f.errorString());
    } else {
        const QByteArray data = f.readAll();
        if (f.error() != QFileDevice::NoError) {
            *why = QStringLiteral("it cannot be read (%1)").arg(f.errorString());
        } else if (!data.trimmed().isEmpty()) {
            QJsonParseError err;
            const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
            if (err.error != QJsonParseError::NoError)
                *why = QStringLiteral("it is not valid JSON (%1 at byte %2)").arg(err.errorString()).arg(err.offset);
            else if (!doc.isObject())
                *why = QStringLiteral("it holds no JSON object");
            else
                UserDefaults::fromJson(data, m);
        }
    }
    if (!why->isEmpty()) {
        qCWarning(lcDefaults).noquote() << QStringLiteral("the settings file %1 is left out: %2; it is kept under "
                                                          "another name before it is written again")
                                               .arg(path, *why);
        m.clear();
    }
    return m;
}

// Why path cannot hold the settings when something other than a file is
// there (never set aside: it is not a settings file); empty otherwise.
QString notAFile(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    return S_ISDIR(st.st_mode) ? QStringLiteral("a folder is in its place")
                               : QStringLiteral("something other than a file is in its place");
}

// Keeps an unreadable settings file under a new name beside it, never over
// another file: the path it has now, or an error.
Result<QString> setAside(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.completeBaseName() + QStringLiteral("-unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 100; ++n) {
        const QString kept = info.absolutePath() + QLatin1Char('/') + stem
            + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + suffix;
        const Result<void> moved = posix::renameNoReplace(from, QFile::encodeName(kept));
        if (moved)
            return kept;
        if (moved.error().code != EEXIST)
            return errnoError(moved.error().code, QStringLiteral("cannot keep the unreadable %1").arg(path));
    }
    return makeError(EEXIST, QStringLiteral("cannot keep the unreadable %1: every new name is taken").arg(path));
}

// One change not yet on disk: a value, a removal, or the removal of a key
// with every key under it.
struct Change {
    QVariant value; // invalid: removed
    bool tree = false;
};

// The changes over the values: removed trees first, then single keys.
void applyChanges(QVariantMap &values, const QHash<QString, Change> &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        if (it->tree)
            removeTree(values, it.key());
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it->value.isValid())
            values.insert(it.key(), it->value);
        else if (!it->tree)
            values.remove(it.key());
    }
}

} // namespace

// How long the writer gathers changes before it writes them: a start or a
// window's set-up changes dozens of keys, and each write replaces the whole
// file and flushes it to disk.
constexpr std::chrono::milliseconds kGatherTime{100};

struct UserDefaults::Private {
    QString path;

    std::mutex mutex;
    std::condition_variable wake; // the writer waits for work
    std::condition_variable done; // synchronize() waits for the writer
    QVariantMap values;           // guarded by mutex
    QHash<QString, Change> dirty; // guarded by mutex: changed since the writer last took them
    quint64 requests = 0;         // guarded by mutex: changes and synchronize() calls so far
    quint64 served = 0;           // guarded by mutex: requests the writer has finished
    QString error;                // guarded by mutex: why the last write failed
    bool stopping = false;        // guarded by mutex
    bool urgent = false;          // guarded by mutex: synchronize() waits; no gathering
    bool finished = false;        // guarded by mutex: no writer thread; changes are written at once
    std::thread writer;
    FileStamp stamp; // the writer's (or, once finished, guarded by mutex)
    // Why the file as stamped could not be read (empty: it was read or
    // missing); the writer's, like stamp. A write keeps that file first.
    QString unreadable;
    QString readError;             // guarded by mutex: unreadable, for readers
    // Whether the values in memory are not the file's (it was unreadable
    // when first read) and no write has replaced it since; the writer's.
    bool valuesLeftOut = false;
    QList<SetAside> setAsideFiles; // guarded by mutex: not yet taken

    void request(std::unique_lock<std::mutex> &lock);
    void run();
    void pass(std::unique_lock<std::mutex> &lock, bool unlockForIo);
};

void UserDefaults::Private::request(std::unique_lock<std::mutex> &lock)
{
    ++requests;
    if (finished) {
        pass(lock, false);
        return;
    }
    if (!writer.joinable())
        writer = std::thread([this] { run(); });
    wake.notify_one();
}

void UserDefaults::Private::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || requests != served; });
        if (requests != served) {
            // Changes come in bursts: one write for the burst, not one for
            // each key. Neither synchronize() nor the process's end waits.
            wake.wait_for(lock, kGatherTime, [this] { return stopping || urgent; });
            urgent = false;
            pass(lock, true);
        }
        else if (stopping)
            return;
    }
}

// One write: takes the changes made so far, merges them into the file when
// another process changed it, writes the whole file atomically, and takes in
// the other process's keys. Changes made meanwhile wait for the next pass.
void UserDefaults::Private::pass(std::unique_lock<std::mutex> &lock, bool unlockForIo)
{
    const quint64 upTo = requests;
    const QHash<QString, Change> changes = std::exchange(dirty, {});
    const QVariantMap snapshot = values;
    if (unlockForIo)
        lock.unlock();

    QString failure;
    FileStamp now;
    bool reread = false;
    std::optional<SetAside> keptNow;
    QVariantMap merged;
    {
        std::unique_ptr<QLockFile> fileLock;
        if (!changes.isEmpty()) {
            // Other processes that write this file take the same lock.
            QDir().mkpath(QFileInfo(path).absolutePath());
            fileLock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
            if (!fileLock->lock())
                failure = QStringLiteral("cannot lock %1.lock").arg(path);
        }
        QString unreadableNow = unreadable;
        if (failure.isEmpty()) {
            now = stampOf(path);
            // A file gone, or a folder in its place, holds nothing another
            // process wrote: this process's values stay whole and are
            // written again, not only the changes.
            if (!(now == stamp) && (!now.exists || !notAFile(path).isEmpty())) {
                merged = snapshot;
            } else if (!(now == stamp)) {
                QString why;
                merged = readFile(path, &why);
                unreadableNow = why;
                if (why.isEmpty()) {
                    reread = true;
                    applyChanges(merged, changes);
                } else {
                    // Nothing to take in: this process's values stay whole.
                    merged = snapshot;
                }
            } else {
                merged = snapshot;
            }
        }
        if (failure.isEmpty() && !changes.isEmpty() && !unreadableNow.isEmpty()) {
            // The unreadable file is kept before anything takes its name.
            const Result<QString> kept = setAside(path);
            if (!kept) {
                failure = kept.error().message;
            } else {
                keptNow = SetAside{path, kept.value(), unreadableNow, valuesLeftOut};
                unreadableNow.clear();
            }
        }
        if (failure.isEmpty() && !changes.isEmpty()) {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(toJson(merged)) < 0 || !file.commit())
                failure = file.errorString();
            else {
                now = stampOf(path);
                valuesLeftOut = false;
            }
        }
        if (failure.isEmpty() && reread)
            valuesLeftOut = false;
        // Only a pass that took the file in (or wrote it) knows what it holds.
        if (failure.isEmpty()) {
            stamp = now;
            unreadable = unreadableNow;
        }
    }

    if (unlockForIo)
        lock.lock();
    readError = unreadable.isEmpty() ? notAFile(path) : unreadable;
    if (keptNow) {
        qCWarning(lcDefaults).noquote() << QStringLiteral("the unreadable settings file %1 is kept as %2")
                                               .arg(keptNow->file, keptNow->keptAs);
        setAsideFiles << *keptNow;
        // Queued to the main thread, whose observers may take the list. (A
        // write at the process's end, on the main thread, tells no one.)
        if (unlockForIo)
            NotificationCenter::defaultCenter().post(DidSetAsideFile, keptNow->keptAs);
    }
    if (!failure.isEmpty()) {
        // Kept for the next try, behind anything changed since.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            if (!dirty.contains(it.key()))
                dirty.insert(it.key(), *it);
        if (failure != error) {
            qCWarning(lcDefaults).noquote() << QStringLiteral("cannot write the settings file %1: %2").arg(path, failure);
            // Told once per reason, not at every retry. (A write at the
            // process's end, on the main thread, tells no one.)
            if (unlockForIo)
                NotificationCenter::defaultCenter().post(DidFailToWriteFile, failure);
        }
        error = failure;
    } else {
        error.clear();
        if (reread) {
            // Another process's keys, under the changes made meanwhile.
            applyChanges(merged, dirty);
            values = merged;
        }
    }
    served = upTo;
    done.notify_all();
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *d = [] {
        (void)lcDefaults(); // outlives the exit hook below, which may log
        auto *u = new UserDefaults(defaultPath());
        // Changes made up to the end of the process reach the disk: the hook
        // waits for the writer, and anything changed later is written at once.
        // (A forked child that exits has no writer thread to wait for.)
        static const pid_t owner = ::getpid();
        std::atexit([] {
            if (::getpid() == owner)
                standard().finish();
        });
        return u;
    }();
    return *d;
}

UserDefaults::UserDefaults(const QString &filePath)
    : d(std::make_unique<Private>())
{
    d->path = QFileInfo(filePath).absoluteFilePath();
    QDir().mkpath(QFileInfo(d->path).absolutePath());
    d->stamp = stampOf(d->path);
    d->values = readFile(d->path, &d->unreadable);
    d->readError = d->unreadable;
    d->valuesLeftOut = !d->unreadable.isEmpty();
    if (d->readError.isEmpty())
        d->readError = notAFile(d->path);
}

UserDefaults::~UserDefaults()
{
    finish();
}

void UserDefaults::finish()
{
    std::unique_lock lock(d->mutex);
    if (d->finished)
        return;
    d->stopping = true;
    d->wake.notify_one();
    lock.unlock();
    if (d->writer.joinable())
        d->writer.join(); // it drains every request first
    lock.lock();
    d->finished = true;
    if (!d->dirty.isEmpty())
        d->request(lock);
}

QString UserDefaults::filePath() const
{
    return d->path;
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(d->mutex);
    return d->values.contains(normalisedKey(key));
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(d->mutex);
    return d->values.value(normalisedKey(key));
}

bool UserDefaults::boolForKey(const QString &key, bool fallback) const
{
    QVariant v = objectForKey(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().toLower();
        return s == QLatin1String("yes") || s == QLatin1String("true") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key, qint64 fallback) const
{
    QVariant v = objectForKey(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    qint64 n = v.toLongLong(&ok);
    if (!ok)
        n = qint64(v.toDouble(&ok));
    return ok ? n : fallback;
}

double UserDefaults::doubleForKey(const QString &key, double fallback) const
{
    QVariant v = objectForKey(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    double d = v.toDouble(&ok);
    return ok ? d : fallback;
}

QString UserDefaults::stringForKey(const QString &key, const QString &fallback) const
{
    QVariant v = objectForKey(key);
    return v.isValid() ? v.toString() : fallback;
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList{};
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray{};
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime{};
}

void UserDefaults::setObject(const QString &rawKey, const QVariant &value)
{
    if (!value.isValid()) {
        removeObject(rawKey);
        return;
    }
    const QString key = normalisedKey(rawKey);
    std::unique_lock lock(d->mutex);
    d->values.insert(key, value);
    d->dirty.insert(key, Change{value, false});
    d->request(lock);
}

void UserDefaults::removeObject(const QString &rawKey)
{
    const QString key = normalisedKey(rawKey);
    std::unique_lock lock(d->mutex);
    // The key and every "key/…" under it, here and in the file.
    const QString prefix = key + QLatin1Char('/');
    for (auto it = d->values.lowerBound(prefix); it != d->values.end() && it.key().startsWith(prefix); ++it)
        d->dirty.insert(it.key(), Change{});
    removeTree(d->values, key);
    d->dirty.insert(key, Change{QVariant(), true});
    d->request(lock);
}

bool UserDefaults::synchronize()
{
    std::unique_lock lock(d->mutex);
    d->urgent = true;
    d->request(lock);
    const quint64 upTo = d->requests;
    d->done.wait(lock, [&] { return d->served >= upTo; });
    return d->error.isEmpty();
}

QString UserDefaults::writeError() const
{
    std::lock_guard lock(d->mutex);
    return d->error;
}

QString UserDefaults::readError() const
{
    std::lock_guard lock(d->mutex);
    return d->readError;
}

QList<UserDefaults::SetAside> UserDefaults::takeSetAside()
{
    std::lock_guard lock(d->mutex);
    return std::exchange(d->setAsideFiles, {});
}

bool isNumberValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace pf

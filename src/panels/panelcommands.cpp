/*
 * Creates new files and folders under free names, takes server item identifiers apart, and
 * compares two directory listings. createNewItem and findSuitableName both draw candidates from
 * newItemName, counting attempts up from 0. compareDirectories fills a CompareDirsHash for each
 * side before it looks anything up, and the hash chains its entries by index through one vector.
 */
#include "panelcommands.h"

#include "base/filenames.h"
#include "base/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace PanelCommands {

QByteArray newItemName(const QByteArray &folder, bool isFile, int attempt)
{
    QString name = QCoreApplication::translate("PanelCommands", "Untitled");
    name += isFile ? QCoreApplication::translate("PanelCommands", " file")
                   : QCoreApplication::translate("PanelCommands", " Folder");
    if (attempt != 0)
        name += QString::number(attempt);
    return paths::join(folder, name.toUtf8());
}

namespace {

// lstat looks at a symbolic link itself, so a dangling link counts as a taken name, as it does for
// O_EXCL.
bool existsNoFollow(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Enough for any real folder; stops a hostile or broken folder from
// keeping us busy for ever.
constexpr int kMaxAttempts = 100000;

} // namespace

QByteArray findSuitableName(const QByteArray &folder, bool isFile)
{
    for (int i = 0; i < kMaxAttempts; ++i) {
        const QByteArray candidate = newItemName(folder, isFile, i);
        if (!existsNoFollow(candidate))
            return candidate;
    }
    return newItemName(folder, isFile, kMaxAttempts);
}

Result<QByteArray> createNewItem(const QByteArray &folder, bool isFile)
{
    for (int i = 0; i < kMaxAttempts; ++i) {
        const QByteArray candidate = newItemName(folder, isFile, i);
        const QByteArray &p = candidate;
        int rc;
        if (isFile) {
            // O_EXCL makes the test and the creation one step, so no other process can slip in
            // between; mkdir answers EEXIST for a taken name too.
            rc = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (rc >= 0)
                ::close(rc);
        } else {
            rc = ::mkdir(p.constData(), 0777);
        }
        if (rc >= 0)
            return candidate;
        // A taken name is the one failure another name can cure; an unwritable folder would refuse
        // each attempt alike.
        if (errno != EEXIST)
            return errnoError(errno, fileNames::displayText(candidate));
    }
    return makeError(EEXIST, QStringLiteral("No free name in %1").arg(fileNames::displayText(folder)));
}

std::optional<ServerItem> parseServerItem(const QString &identifier)
{
    // Splits at the first match and keeps the slash: "docs::/a/b" has sep 4, so share is "docs"
    // and mid(6) is "/a/b".
    const int sep = identifier.indexOf(QLatin1String("::/"));
    if (sep < 0)
        return std::nullopt;
    return ServerItem{identifier.left(sep), identifier.mid(sep + 2)};
}

QString serverItemFolder(const QString &mountPoint, const QString &rest)
{
    if (rest.size() < 2)
        return mountPoint;
    if (mountPoint.endsWith(QLatin1Char('/')))
        return mountPoint + rest.mid(1);
    return mountPoint + rest;
}

} // namespace PanelCommands

// ---- CompareDirsHash --------------------------------------------------------

CompareDirsHash::CompareDirsHash() : m_heads(kBuckets, -1) {}

// Unsigned arithmetic wraps on long names. "ab" gives 97 * 31 + 98 = 3105, which is below kBuckets
// and so is the bucket. The signed cast gives the same result where plain char is unsigned.
quint32 CompareDirsHash::bucketOf(const QString &name)
{
    quint32 h = 0;
    for (char b : name.toUtf8())
        h = h * 31u + quint32(qint32(static_cast<signed char>(b)));
    return h % kBuckets;
}

// The new entry becomes the head of its bucket and links to the old head. Equal entries are kept
// side by side.
void CompareDirsHash::add(const std::optional<QString> &name, const std::optional<QDateTime> &date, quint64 size,
                          int position)
{
    const quint32 b = bucketOf(name.value_or(QString()));
    m_entries.push_back(Entry{name, date, size, position, m_heads[b]});
    m_heads[b] = int(m_entries.size()) - 1;
}

// Size must match in any case. An entry stored without a name or date does not match a search that
// gives one.
int CompareDirsHash::containsName(const std::optional<QString> &name, const std::optional<QDateTime> &date,
                                  quint64 size) const
{
    for (int i = m_heads[bucketOf(name.value_or(QString()))]; i >= 0; i = m_entries[size_t(i)].next) {
        const Entry &e = m_entries[size_t(i)];
        const bool nameEqual = !name || (e.name && *e.name == *name);
        const bool dateEqual = !date || (e.date && *e.date == *date);
        if (nameEqual && dateEqual && e.size == size)
            return e.position;
    }
    return -1;
}

// Counts are not compared: two equal entries in a are both matched by a single one in b.
CompareResult compareDirectories(const QList<CompareEntry> &a, const QList<CompareEntry> &b)
{
    CompareDirsHash ha, hb;
    for (const CompareEntry &e : a)
        ha.add(e.name, e.date, e.size, e.row);
    for (const CompareEntry &e : b)
        hb.add(e.name, e.date, e.size, e.row);

    // An entry of one side is kept when no entry of the other side equals it.
    CompareResult r;
    for (const CompareEntry &e : a)
        if (hb.containsName(e.name, e.date, e.size) < 0)
            r.unmatchedA << e.row;
    for (const CompareEntry &e : b)
        if (ha.containsName(e.name, e.date, e.size) < 0)
            r.unmatchedB << e.row;
    std::sort(r.unmatchedA.begin(), r.unmatchedA.end());
    std::sort(r.unmatchedB.begin(), r.unmatchedB.end());
    return r;
}

} // namespace pf

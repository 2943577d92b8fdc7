/*
 * Turns a typed server address into a small XML file, and such files back into list records.
 * Saving strips the password first, then writes a hidden temporary file in the target folder and
 * renames it to a free name, so a half-written server does not show in the list. Going back,
 * listServerFiles finds the paths, and recordForServerFile reads one through serverFromXmlfile and
 * readPropertyList, with the file name standing in when that fails. No state is kept between
 * calls; the folder is the store.
 */
#include "connectserver.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/posix.h"
#include "panels/fmextensions.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pf::ConnectServer {

Q_LOGGING_CATEGORY(lcServers, "pf.app.servers")

namespace {
constexpr qint64 kMaxFile = 64 * 1024;
}

QString serversFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/paneflux/Favorites");
}

// Cuts from the colon after the user name up to the last "@" before the path, and keeps that "@".
// In "bob:p@ss@host/dir" the colon is at 3, the first "@" at 5 and the path at 13, so the search
// back from 12 finds the "@" at 8 and the result is "bob@host/dir".
QString withoutPassword(const QString &address)
{
    // Read by hand, not by a URL parser: an address typed with a space,
    // "%", "#", "[" or "^" in its password parses strictly as no URL at all,
    // and its password must go all the same. The rest is kept as typed.
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    // Starting after the scheme keeps its own colon from being taken for the one before a
    // password.
    const qsizetype start = schemeEnd >= 0 ? schemeEnd + 3 : 0;
    const qsizetype colon = address.indexOf(QLatin1Char(':'), start);
    if (colon < 0)
        return address;
    // The user name before the colon holds no "/" or "@"; otherwise the
    // colon belongs to a port or a path and there is no password.
    for (qsizetype i = start; i < colon; ++i)
        if (address[i] == QLatin1Char('/') || address[i] == QLatin1Char('@'))
            return address;
    const qsizetype firstAt = address.indexOf(QLatin1Char('@'), colon);
    if (firstAt < 0)
        return address;
    // host:port/path@... : digits up to a "/" are a port, not a password.
    qsizetype digits = colon + 1;
    while (digits < firstAt && address[digits].isDigit())
        ++digits;
    if (digits > colon + 1 && digits < firstAt && address[digits] == QLatin1Char('/'))
        return address;
    // The password may hold "@" itself: it ends at the last "@" before the
    // path that follows the host.
    const qsizetype pathStart = address.indexOf(QLatin1Char('/'), firstAt);
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), pathStart < 0 ? -1 : pathStart - 1);
    return address.left(colon) + address.mid(at);
}

// Walks the tokens with a depth counter: plist is 1, its dict 2, the keys and values 3. A key is
// held until the string after it claims it. A repeated key keeps its last value, and a malformed
// document gives an error even when some pairs were already read.
Result<QVariantMap> readPropertyList(const QByteArray &data)
{
    if (data.size() > kMaxFile)
        return makeError(EFBIG, QStringLiteral("property list too large"));
    QXmlStreamReader xml(data);
    // <plist><dict><key>…</key><string>…</string>…</dict></plist>
    QVariantMap out;
    bool inRootDict = false;
    int depth = 0;
    QString key;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = xml.name();
            if (depth == 1 && name != QLatin1String("plist"))
                return makeError(EINVAL, QStringLiteral("not a property list"));
            if (depth == 2) {
                if (name != QLatin1String("dict"))
                    return makeError(EINVAL, QStringLiteral("the root is not a dictionary"));
                inRootDict = true;
            } else if (depth == 3 && inRootDict) {
                if (name == QLatin1String("key")) {
                    key = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    // readElementText has consumed the end tag, so the loop will not see it.
                    // Without this step depth would stay at 3, and the next key would count as
                    // level 4 and be missed.
                    --depth;
                } else if (name == QLatin1String("string")) {
                    const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    --depth;
                    if (!key.isNull())
                        out.insert(key, value);
                    key = QString();
                } else {
                    xml.skipCurrentElement();
                    --depth;
                    // A value of another type uses up its key; otherwise the next string could be
                    // stored under the wrong name.
                    key = QString();
                }
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // atEnd() is also true after a parse error, so leaving the loop does not by itself mean that
    // the whole document was read.
    if (xml.hasError())
        return makeError(EINVAL, xml.errorString());
    if (!inRootDict)
        return makeError(EINVAL, QStringLiteral("the root is not a dictionary"));
    return out;
}

QByteArray xmlPropertyList(const QVariantMap &dictionary)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    // The map iterates in key order, so equal dictionaries give equal bytes. The writer escapes
    // characters such as "&".
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        xml.writeTextElement(QStringLiteral("key"), it.key());
        xml.writeTextElement(QStringLiteral("string"), it.value().toString());
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QString serverFromXmlfile(const QByteArray &path)
{
    const QString fallback = fileNames::displayText(paths::lastComponent(path));
    // Not blocking: a pipe that carries the extension reads as nothing.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fallback;
    QFile f;
    // Once this succeeds f closes fd; after a failure it is still ours to close.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fallback;
    }
    if (f.size() > kMaxFile)
        return fallback;
    // Asks for one byte more than allowed: a file that grew after the size check then fails the
    // size test in readPropertyList instead of being parsed cut short.
    const Result<QVariantMap> plist = readPropertyList(f.read(kMaxFile + 1));
    if (!plist)
        return fallback;
    const QString url = plist.value().value(QStringLiteral("URL")).toString();
    return url.isEmpty() ? fallback : url;
}

QString baseNameForAddress(const QString &typed)
{
    const QString address = withoutPassword(typed);
    const QUrl url(address, QUrl::StrictMode);
    QString name = url.isValid() && !url.host().isEmpty() ? url.host() : address;
    QString clean;
    for (const QChar c : std::as_const(name)) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            continue;
        clean += c;
    }
    // Done after the slashes are gone: "../.." has become "....", which ends up empty here and
    // gets the name "Server".
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    // Measured in UTF-8 bytes, not characters, which leaves room for the extension and a number
    // within the usual 255-byte limit.
    while (clean.toUtf8().size() > 200)
        clean.chop(1);
    return clean.isEmpty() ? QStringLiteral("Server") : clean;
}

Result<QString> saveServer(const QString &address, const QString &folder)
{
    if (address.isEmpty())
        return makeError(EINVAL, QStringLiteral("no address"));
    const QByteArray data = xmlPropertyList({{QStringLiteral("URL"), withoutPassword(address)}});
    QTemporaryFile temp(folder + QStringLiteral("/.inetloc-XXXXXX"));
    if (!temp.open())
        return makeError(EIO, QStringLiteral("cannot write in %1").arg(folder));
    // Flushed before the rename, so the final name appears with its whole content. On an early
    // return temp's destructor deletes the file.
    if (temp.write(data) != data.size() || !temp.flush())
        return makeError(EIO, temp.errorString());
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A free name, taken without ever replacing a file that appears meanwhile.
    const QByteArray base = QFile::encodeName(baseNameForAddress(address) + Extension);
    // Another process may take the name between the search and the rename. EEXIST then starts a
    // new search, up to 100 times; a different error ends the save at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray target = findSuitableName(base, QFile::encodeName(folder));
        const Result<void> r = posix::renameNoReplace(QFile::encodeName(temp.fileName()), target);
        if (r) {
            // The file has moved, so temp must no longer delete anything by its old name.
            temp.setAutoRemove(false);
            return QFile::decodeName(target);
        }
        if (r.error().code != EEXIST)
            return r.error();
    }
    return makeError(EEXIST, QStringLiteral("no free name"));
}

QList<QByteArray> listServerFiles(const QString &folder)
{
    // By their bytes: a file whose name is not text is read by that name,
    // never by a look-alike its shown text would name.
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray extension = Extension.toUtf8();
    QList<QByteArray> out;
    const Result<std::vector<posix::DirEntry>> entries = posix::listDirectory(dir);
    if (!entries)
        return out; // a missing folder lists nothing
    for (const posix::DirEntry &e : entries.value()) {
        if (!e.name.endsWith(extension) || e.name.startsWith('.') || e.isDir())
            continue;
        const QByteArray path = paths::join(dir, e.name);
        if (e.isLink()) {
            // A link to a folder is left out like a folder. A dangling link stays in the list and
            // shows under its file name.
            const Result<posix::DirEntry> target = posix::statPath(path, true);
            if (target && target.value().isDir())
                continue;
        }
        out << path;
    }
    std::sort(out.begin(), out.end());
    return out;
}

QVariantMap recordForServerFile(const QByteArray &path)
{
    return {{QStringLiteral("MountName"), serverFromXmlfile(path)},
            {QStringLiteral("HostName"), path},
            {QStringLiteral("User"), QString()},
            {QStringLiteral("ic"), QStringLiteral("network-server")}};
}

} // namespace pf::ConnectServer

/*
 * Keeps a list, in the user defaults, of upload part files still lying on servers, and removes
 * them once their folder is listed again. A part enters the list through keep, either directly or
 * from a note that the cleaner of installCleaner decodes. sweep then takes the parts matching the
 * connection and folder, checks each one's size and removes it, and forget drops the settled ones.
 * Every read or change of the list holds g_mutex, and each record read back has to pass the checks
 * of fromRecord.
 */
#include "serverparts.h"

#include "base/filesystempath.h"
#include "base/userdefaults.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace pf::serverParts {

namespace {

Q_LOGGING_CATEGORY(lcParts, "pf.ftp.parts")

// The part files kept, in the user defaults: they outlive the instance
// folders the notes were in, and a reboot.
const QString kKey = QStringLiteral("PanefluxServerPartFiles");

QMutex g_mutex; // one read-modify-write of the list at a time

// The keys here are the ones fromRecord reads, so both must change together. The size is stored as
// a signed 64-bit number and cast back on reading.
QVariantMap toRecord(const Part &p)
{
    return {{QStringLiteral("Protocol"), p.protocol}, {QStringLiteral("Host"), p.host},
            {QStringLiteral("Port"), p.port},         {QStringLiteral("User"), p.user},
            {QStringLiteral("Folder"), p.folder},     {QStringLiteral("Name"), p.name},
            {QStringLiteral("Size"), qint64(p.size)}};
}

// Gives nothing for a record that fails a check, so a damaged or foreign entry in the defaults can
// never become a path to remove.
std::optional<Part> fromRecord(const QVariant &v)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = v.toMap();
    Part p;
    p.protocol = m.value(QStringLiteral("Protocol")).toString();
    p.host = m.value(QStringLiteral("Host")).toString();
    p.port = m.value(QStringLiteral("Port")).toInt();
    p.user = m.value(QStringLiteral("User")).toString();
    p.folder = m.value(QStringLiteral("Folder")).toString();
    p.name = m.value(QStringLiteral("Name")).toString();
    p.size = quint64(m.value(QStringLiteral("Size")).toLongLong());
    // Only a part file's own name: nothing else in a folder is ever removed.
    if (p.host.isEmpty() || !p.folder.startsWith(QLatin1Char('/')) || !p.name.startsWith(QLatin1String(".paneflux-"))
        || !p.name.endsWith(QLatin1String(".part")) || p.name.contains(QLatin1Char('/')))
        return std::nullopt;
    return p;
}

// The caller holds g_mutex. Entries that fromRecord refuses are skipped here, and so vanish from
// the defaults at the next writeAll.
QList<Part> readAll()
{
    QList<Part> out;
    for (const QVariant &v : UserDefaults::standard().arrayForKey(kKey))
        if (const auto p = fromRecord(v))
            out << *p;
    return out;
}

void writeAll(const QList<Part> &parts)
{
    QVariantList list;
    for (const Part &p : parts)
        list << toRecord(p);
    // An empty list removes the key instead of storing an empty array, because sweep takes the
    // key's absence as its quick way out.
    if (list.isEmpty())
        UserDefaults::standard().removeObject(kKey);
    else
        UserDefaults::standard().setObject(kKey, list);
}

// A note's fields: the folder is the server folder; what tells the server
// and user is kept in finalName as a URL whose "/" are escaped (a note's
// final name holds no "/").
QByteArray serverText(const Part &p)
{
    QUrl url;
    url.setScheme(p.protocol);
    url.setHost(p.host);
    url.setPort(p.port);
    url.setUserName(p.user);
    url.setQuery(QStringLiteral("size=%1").arg(p.size));
    // "%" has to be escaped before "/": the other way round, the "%" of each new "%2F" would be
    // escaped again and one decoding would not bring the URL back.
    return url.toEncoded().replace('%', "%25").replace('/', "%2F");
}

std::optional<Part> fromNote(const temporaries::Note &n)
{
    // Undoes only the outer escaping of serverText; the URL's own escapes, such as %40 for "@" in
    // a user name, are left for QUrl to decode.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromPercentEncoding(n.finalName), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    Part p;
    p.protocol = url.scheme();
    p.host = url.host();
    p.port = url.port();
    p.user = url.userName();
    bool ok = false;
    // The query is "size=5", so the section after "=" is "5"; ok stays false when no number is
    // there.
    p.size = url.query().section(QLatin1Char('='), 1).toULongLong(&ok);
    p.folder = fileNames::fileSystemPath(n.folder);
    p.name = fileNames::fileSystemPath(n.name);
    // The trip through a record applies the host, folder and name checks of fromRecord to notes
    // too, so the rules stand in one place.
    QVariantMap check = toRecord(p);
    if (!ok || !fromRecord(check))
        return std::nullopt;
    return p;
}

} // namespace

// The kind kUpload ties the note to the cleaner set in installCleaner, which reads these fields
// back with fromNote.
temporaries::Noted note(const Part &part)
{
    // The folder as its bytes: a name that is not UTF-8 keeps each byte.
    return temporaries::note({kUpload, fileNames::bytesOfEditableText(part.folder), fileNames::bytesOfEditableText(part.name),
                              serverText(part)});
}

void keep(const Part &part)
{
    // Held from the read to the write: otherwise two threads could start from the same list and
    // the later write would lose the other's part.
    QMutexLocker lock(&g_mutex);
    QList<Part> parts = readAll();
    if (parts.contains(part))
        return;
    parts << part;
    writeAll(parts);
    qCInfo(lcParts).noquote() << QStringLiteral("kept for the next connection: %1 in %2 on %3").arg(part.name, part.folder, part.host);
}

// Matches by exact comparison, so the folder must be spelled as it was kept: "/up/" does not find
// parts kept for "/up".
QList<Part> keptIn(const QString &protocol, const QString &host, int port, const QString &user, const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    QList<Part> out;
    for (const Part &p : readAll())
        if (p.protocol == protocol && p.host == host && p.port == port && p.user == user && p.folder == folder)
            out << p;
    return out;
}

void forget(const Part &part)
{
    QMutexLocker lock(&g_mutex);
    QList<Part> parts = readAll();
    // The defaults are written only when something was taken out; forgetting an unknown part
    // changes nothing.
    if (parts.removeAll(part) > 0)
        writeAll(parts);
}

QStringList sweep(const QString &protocol, const QString &host, int port, const QString &user, const QString &folder,
                  const std::function<std::optional<quint64>(const QString &name)> &listed,
                  const std::function<LookedUp(const QString &path)> &lookUp,
                  const std::function<bool(const QString &path)> &remove,
                  const std::function<void(const QString &text)> &say)
{
    QStringList removed;
    // Most listings: nothing kept at all, one look-up in memory.
    if (!UserDefaults::standard().contains(kKey))
        return removed;
    // keptIn returns a copy and has released g_mutex by now. That lets forget lock it again inside
    // the loop, and no other thread waits for the lock while the server is asked.
    for (const Part &p : keptIn(protocol, host, port, user, folder)) {
        // The root already ends in "/", so it gets no second one: "/" gives "/.paneflux-x.part",
        // "/up" gives "/up/.paneflux-x.part".
        const QString path = folder.endsWith(QLatin1Char('/')) ? folder + p.name : folder + QLatin1Char('/') + p.name;
        std::optional<quint64> size = listed(p.name);
        if (!size) {
            // Not listed is not gone: many servers list no dot-files.
            const LookedUp found = lookUp ? lookUp(path) : LookedUp{LookedUp::Gone, 0};
            if (found.state == LookedUp::Gone) {
                forget(p);
                continue;
            }
            if (found.state == LookedUp::Unknown) {
                qCWarning(lcParts).noquote() << QStringLiteral("%1 could not be looked up; tried again next time").arg(path);
                if (say)
                    say(QStringLiteral("The hidden part file \u201c%1\u201d of an upload that did not end may still "
                                       "be in %2: the server could not be asked about it.")
                            .arg(p.name, folder));
                continue;
            }
            size = found.size;
        }
        // Larger than its upload could make it: not that part file.
        if (*size > p.size) {
            qCWarning(lcParts).noquote() << QStringLiteral("%1 in %2 on %3 is larger than the part file noted: left alone")
                                                .arg(p.name, folder, host);
            forget(p);
            continue;
        }
        // The entry is forgotten only after the removal succeeded; after a refusal it stays in the
        // list, and the next sweep of this folder tries again.
        if (remove(path)) {
            forget(p);
            removed << p.name;
            qCInfo(lcParts).noquote() << QStringLiteral("removed %1, the part file of an upload that did not end").arg(path);
        } else {
            qCWarning(lcParts).noquote() << QStringLiteral("the server would not remove %1, the part file of an "
                                                           "upload that did not end; tried again next time")
                                                .arg(path);
            if (say)
                say(QStringLiteral("The hidden part file \u201c%1\u201d of an upload that did not end is still in "
                                   "%2: the server would not remove it.")
                        .arg(p.name, folder));
        }
    }
    return removed;
}

void installCleaner()
{
    temporaries::setCleaner(kUpload, [](const temporaries::Note &n) {
        if (const auto p = fromNote(n))
            keep(*p);
        else
            qCWarning(lcParts) << "an unreadable note of an upload's part file in" << n.folder;
        // Done is returned for an unreadable note as well, after the warning; a readable one has
        // been put in the defaults by then.
        return temporaries::Cleaned::Done;
    });
}

} // namespace pf::serverParts

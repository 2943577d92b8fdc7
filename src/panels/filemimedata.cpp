/*
 * Turns lists of local paths into clipboard or drag data and reads such data back. Text paths are
 * encoded to bytes and take the same route as raw ones, so forRawPaths alone decides which formats
 * are written. Reading is split: rawLocalPaths recovers the paths, while isCut looks only at the
 * two marker formats.
 */
#include "filemimedata.h"

#include "base/filenames.h"
#include "base/paths.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace pf::FileMimeData {

QMimeData *forRawPaths(const QList<QByteArray> &paths, bool cut)
{
    auto *data = new QMimeData;
    QByteArray uris;
    QByteArray gnome = cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    QStringList shown;
    for (const QByteArray &p : paths) {
        const QByteArray uri = fileNames::fileUri(p);
        uris += uri + "\r\n";
        // The newline goes before each URI, so the verb stays alone on the first line and nothing
        // trails the last: two cut items give "cut", URI, URI.
        gnome += '\n' + uri;
        shown << fileNames::textNaming(p);
    }
    // Set as bytes: QUrl would turn a name that is not valid UTF-8 into
    // other bytes.
    data->setData(UriList, uris);
    data->setData(GnomeCopiedFiles, gnome);
    data->setData(KdeCutSelection, cut ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
    data->setText(shown.join(QLatin1Char('\n')));
    return data;
}

QString namesText(const QList<QByteArray> &items)
{
    QStringList names;
    for (const QByteArray &p : items)
        names << fileNames::textNaming(paths::lastComponent(p));
    return names.join(QLatin1Char('\n'));
}

QList<QByteArray> rawLocalPaths(const QMimeData *data)
{
    QList<QByteArray> out;
    if (!data)
        return out;
    // Once this format is present its result is final, even when no line yields a path; the URL
    // list below is not consulted then.
    if (data->hasFormat(UriList)) {
        for (QByteArray line : data->data(UriList).split('\n')) {
            // Splitting at "\n" leaves the "\r" of each CRLF ending, which would otherwise become
            // part of the path.
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QByteArray path = fileNames::pathFromFileUri(line);
            if (!path.isEmpty())
                out << path;
        }
        return out;
    }
    // The URL's own percent-encoded bytes: its decoded text would turn a
    // byte that is not UTF-8 into U+FFFD, which names another item.
    for (const QUrl &u : data->urls())
        if (u.isLocalFile())
            if (const QByteArray path = fileNames::pathFromFileUri(u.toEncoded()); !path.isEmpty())
                out << path;
    return out;
}

QMimeData *forPaths(const QStringList &paths, bool cut)
{
    QList<QByteArray> raw;
    raw.reserve(paths.size());
    for (const QString &p : paths)
        raw << QFile::encodeName(p);
    return forRawPaths(raw, cut);
}

bool isCut(const QMimeData *data)
{
    if (!data)
        return false;
    // A value of "0" does not settle it: the GNOME form is still asked.
    if (data->hasFormat(KdeCutSelection) && data->data(KdeCutSelection).startsWith('1'))
        return true;
    return data->hasFormat(GnomeCopiedFiles) && data->data(GnomeCopiedFiles).startsWith("cut");
}

} // namespace pf::FileMimeData

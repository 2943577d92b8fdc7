#include "htmlfile.h"

#include "textfile.h"
#include "viewerchoice.h"

#include "base/filenames.h"
#include "panels/textpaths.h"

#include <QFileInfo>
#include <QUrl>

#include <cstdlib>
#include <QStringDecoder>

namespace pf {

QString decodeHtml(const QByteArray &bytes)
{
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

std::optional<QByteArray> loadHtmlResource(const QString &documentPath, const QUrl &url)
{
    const QUrl base = QUrl::fromLocalFile(documentPath);
    const QUrl resolved = url.isRelative() ? base.resolved(url) : url;
    if (!resolved.isLocalFile() || !resolved.host().isEmpty())
        return std::nullopt; // http, ftp, a file on another host …
    const QString folder = QFileInfo(documentPath).absoluteDir().canonicalPath();
    // The link's own bytes (a name that is not UTF-8 arrives percent-encoded
    // and stays itself), links resolved; a target whose text would name
    // another file is refused, since the readers below take text.
    const QByteArray linked = fileNames::pathFromUrl(resolved);
    char *real = linked.isEmpty() ? nullptr : ::realpath(linked.constData(), nullptr);
    const QString target = real ? textPaths::exactText(QByteArray(real)) : QString();
    std::free(real);
    if (folder.isEmpty() || target.isEmpty())
        return std::nullopt;
    // Below the page's folder, links resolved: "../" or a link pointing out
    // is refused.
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    if (!target.startsWith(prefix) || !isRegularFile(target))
        return std::nullopt;
    Result<QByteArray> bytes = readRegularFile(target, kMaxHtmlResourceBytes);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

} // namespace pf

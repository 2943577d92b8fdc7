#include "filemimedata.h"

#include <QMimeData>
#include <QUrl>

namespace pf::FileMimeData {

QMimeData *forPaths(const QStringList &paths, bool cut)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    urls.reserve(paths.size());
    QByteArray gnome = cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    for (const QString &p : paths) {
        const QUrl u = QUrl::fromLocalFile(p);
        urls << u;
        gnome += '\n' + u.toEncoded();
    }
    data->setUrls(urls);
    data->setData(GnomeCopiedFiles, gnome);
    data->setData(KdeCutSelection, cut ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

QStringList localPaths(const QMimeData *data)
{
    QStringList out;
    if (!data)
        return out;
    for (const QUrl &u : data->urls())
        if (u.isLocalFile() && !u.toLocalFile().isEmpty())
            out << u.toLocalFile();
    return out;
}

bool isCut(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasFormat(KdeCutSelection) && data->data(KdeCutSelection).startsWith('1'))
        return true;
    return data->hasFormat(GnomeCopiedFiles) && data->data(GnomeCopiedFiles).startsWith("cut");
}

} // namespace pf::FileMimeData

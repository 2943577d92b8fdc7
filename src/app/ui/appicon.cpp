#include "appicon.h"

#include <QFile>

namespace pf {

// The images rendered from the icon theme's SVG at build time (data/), the
// same the desktop entry names.
QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/paneflux/icons/%1.png").arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

QPixmap applicationIconPixmap(int size, qreal dpr)
{
    return applicationIcon().pixmap(QSize(size, size), dpr);
}

} // namespace pf

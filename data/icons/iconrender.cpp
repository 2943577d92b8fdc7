// Renders the application icon's SVG into the PNG sizes of the icon theme:
//   pf_iconrender <icon.svg> <theme folder> <size>...
// writes <theme folder>/<size>x<size>/apps/<icon name>.png for each size.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Parses the SVG once and paints it anew for each size, so every PNG comes from the vector drawing
// and not from a scaled bitmap. Sizes are taken in order, and the first bad size or failed write
// ends the run, leaving the files already written.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: pf_iconrender <icon.svg> <theme folder> <size>...\n");
        return 2;
    }
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        std::fprintf(stderr, "pf_iconrender: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QString name = QFileInfo(args.at(1)).completeBaseName();
    for (const QString &arg : args.mid(3)) {
        bool ok = false;
        const int size = arg.toInt(&ok);
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "pf_iconrender: bad size %s\n", qPrintable(arg));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so without this the parts the drawing leaves
        // open would show garbage.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The picture is stretched to the whole square, whatever its own proportions.
        svg.render(&p, QRectF(0, 0, size, size));
        p.end();
        // %2 is used twice, so size 48 gives 48x48/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "pf_iconrender: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

// The picture and PDF viewers against the command-line tools, side by side
// in one run, rounds alternating which side goes first, medians printed:
//  1. A 40-megapixel JPEG opened fitted to a 1200 × 800 view (the header
//     read, the scaled decode and the viewer's widgets, as the window makes
//     them) against `convert big.jpg -resize 1200x800 null:` (its process
//     start counted: the user waits for it too).
//  2. A 500-page PDF: the viewer made, shown at 1200 × 800 and its first
//     page painted, against `pdftoppm -f 1 -l 1 -r 96` of the same file.
//     The module is loaded in a first, unmeasured round.
//
// PF_BENCH_DIR: where the files go (default: the temporary folder).
// PF_BENCH_ROUNDS: rounds (default 5).
#include "viewer/keys.h"
#include "viewer/ui/ksimageviewer.h"
#include "viewer/ui/viewerinterface.h"
#include "viewer/ui/viewerservice.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double runTool(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::printf("%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e6;
}

template <typename A, typename B>
void alternate(int rounds, A ours, B tool)
{
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            tool();
            ours();
        } else {
            ours();
            tool();
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("PF_BINARY_DIR"))
        qputenv("PF_BINARY_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + "/.."));
    pf::ViewerServiceImpl::install({});
    const QString base = qEnvironmentVariable("PF_BENCH_DIR", QDir::tempPath());
    const int rounds = qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") ?: 5;
    QTemporaryDir dir(base + "/pf-bench-rich-XXXXXX");
    // Every open is fitted.
    pf::viewerkeys::ImageViewZoomState.write(0);
    pf::viewerkeys::ViewerImageInfo.write(false);

    // 1. The 40-megapixel JPEG.
    const QString big = dir.filePath("big.jpg");
    QProcess::execute("convert", {"-size", "7744x5164", "plasma:", "-quality", "90", big});
    std::vector<double> ours, convert;
    QSize shown;
    alternate(
        rounds,
        [&] {
            QElapsedTimer t;
            t.start();
            auto v = pf::KSImageViewer::make(big, QSize(1200, 800));
            v->view()->resize(1200, 800);
            const QImage frame = v->view()->grab().toImage(); // painted once
            ours.push_back(t.nsecsElapsed() / 1e6);
            shown = v->shownSize();
        },
        [&] { convert.push_back(runTool("convert", {big, "-resize", "1200x800", "null:"})); });
    std::printf("40 MP JPEG fitted to 1200x800 (shown %dx%d): ours %.1f ms, convert %.1f ms, ratio %.2f\n",
                shown.width(), shown.height(), median(ours), median(convert), median(ours) / median(convert));

    // 2. The 500-page PDF: a black square in each page's corner tells when
    // the first page is painted.
    const QString pdf = dir.filePath("long.pdf");
    {
        QPdfWriter w(pdf);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setResolution(72);
        w.setPageMargins(QMarginsF());
        QPainter p(&w);
        for (int i = 0; i < 500; ++i) {
            if (i)
                w.newPage();
            p.fillRect(QRectF(0, 0, 150, 150), Qt::black);
            p.setFont(QFont("Sans", 12));
            for (int line = 0; line < 50; ++line)
                p.drawText(QPointF(170, 40 + line * 15), QStringLiteral("Page %1, line %2 of some text to lay out").arg(i + 1).arg(line + 1));
        }
    }
    auto maker = pf::ViewerClassTable::maker(pf::viewerclass::PDF);
    std::vector<double> pdfOurs, pdftoppm;
    auto openPdf = [&](bool measure) {
        QElapsedTimer t;
        t.start();
        std::unique_ptr<pf::ViewerInterface> v = maker(pdf, QSize(1200, 800));
        if (!v) {
            std::printf("the PDF viewer module did not load\n");
            return;
        }
        QWidget *w = v->view();
        w->resize(1200, 800);
        w->show();
        auto *area = w->findChild<QAbstractScrollArea *>("PdfView");
        for (int spins = 0; spins < 100000; ++spins) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const QImage img = area->viewport()->grab(QRect(20, 20, 8, 8)).toImage();
            if (!img.isNull() && qGray(img.pixel(4, 4)) < 40)
                break;
        }
        if (measure)
            pdfOurs.push_back(t.nsecsElapsed() / 1e6);
        w->hide();
    };
    openPdf(false); // the module's first load
    alternate(
        rounds, [&] { openPdf(true); },
        [&] { pdftoppm.push_back(runTool("pdftoppm", {"-f", "1", "-l", "1", "-r", "96", pdf, dir.filePath("page")})); });
    std::printf("500-page PDF, first page shown: ours %.1f ms, pdftoppm %.1f ms, ratio %.2f\n", median(pdfOurs),
                median(pdftoppm), median(pdfOurs) / median(pdftoppm));
    return 0;
}

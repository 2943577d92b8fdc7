// The picture viewer in the viewer window: fitting, the zoom commands, the
// information strip and its persistence, the keys and the hand, Copy,
// printing (pages counted by pdfinfo), and pictures that must fall back.
// Fixtures are made by ImageMagick's convert.
#include "pftest.h"

#include "base/userdefaults.h"
#include "viewer/keys.h"
#include "viewer/ui/ksimageviewer.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/ksviewerview.h"
#include "viewer/ui/viewerservice.h"

#include <QClipboard>
#include <QImageReader>
#include <QPrinter>
#include <QScrollBar>

using namespace pf;

// Runs the picture viewer inside real viewer windows, on pictures that convert writes into a
// temporary folder. A test makes a file, opens it, reaches the picture viewer through the window,
// then drives it by menu items, keys or mouse events and reads back factors, sizes, scroll
// positions or output. The zoom state and the information strip are kept in the user defaults,
// which outlive a window, so both keys are removed before each test and viewer windows are closed
// after it. Tests that need a stored state set it before opening the picture, because the viewer
// takes it up on opening.
class TestPictures : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // convert's arguments, the output file last (a name in the test folder).
    QString convert(QStringList args)
    {
        // The list came by value, so putting the full path in place of the bare name leaves the
        // caller's list as it was.
        args.last() = m_dir.filePath(args.last());
        QProcess p;
        p.start("convert", args);
        // A failed conversion only prints a warning. The path is still returned, and the failure
        // then shows in the checks of the test that opens it.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            qWarning() << "convert failed:" << args << p.readAllStandardError();
        return args.last();
    }
    // Null when another kind of viewer took the file. The fallback tests depend on this to tell a
    // picture from the binary or text view.
    static KSImageViewer *pictureOf(KSViewer *v) { return dynamic_cast<KSImageViewer *>(v->currentViewer()); }
    static KSViewer *open(const QString &path, QSize size = {800, 600})
    {
        KSViewer *v = KSViewer::initWithPaths({path});
        if (v)
            v->resize(size);
        // Delivers the pending resize and layout events, so that a test reading sizes straight
        // after opening sees the window at the size asked for.
        QCoreApplication::processEvents();
        return v;
    }
    // Finds a command by its visible title in the window's View menu, so a renamed item gives null
    // here.
    static QAction *item(KSViewer *v, const QString &title)
    {
        for (QAction *a : v->viewMenu()->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    // Removing the keys, rather than writing values, brings back the built-in defaults: fit to the
    // window, strip hidden.
    static void resetDefaults()
    {
        UserDefaults::standard().removeObject(viewerkeys::ImageViewZoomState.key());
        UserDefaults::standard().removeObject(viewerkeys::ViewerImageInfo.key());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed ahead of the skip below and before any window is opened. A skip in this
        // function skips the whole test class.
        ViewerServiceImpl::install({});
        if (QStandardPaths::findExecutable("convert").isEmpty())
            QSKIP("ImageMagick's convert is not installed");
    }
    void init() { resetDefaults(); }
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KSViewer *>(w))
                w->close();
        // A plain round of event processing can leave deferred deletions waiting, so they are sent
        // by name. A closed window that deletes itself later is then gone before the next test
        // starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void fitsLargeKeepsSmall()
    {
        // Larger than the viewer: fitted, proportions kept, decoded at the
        // size shown (not at its own size).
        KSViewer *v = open(convert({"-size", "3000x1500", "gradient:red-blue", "wide.jpg"}));
        KSImageViewer *p = pictureOf(v);
        QVERIFY(p);
        QVERIFY(p->num() < 1.0);
        const QSize area = p->scrollView()->size();
        const QSize shown = p->shownSize();
        // A fitted picture leaves 17 pixels free on each axis, the room for a scroller.
        QVERIFY2(shown.width() <= area.width() - 17 && shown.height() <= area.height() - 17,
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(shown.width()).arg(shown.height()).arg(area.width()).arg(area.height())));
        // Together with the check above this pins the width to 17 or 18 pixels under the area; the
        // spare pixel allows for cutting the scaled width down to a whole number.
        QVERIFY(shown.width() >= area.width() - 18); // the width decides for a wide picture
        // The picture is twice as wide as tall, and halves are cut off on both sides: a width of
        // 783 needs a height of 391.
        QCOMPARE(shown.width() * 1500 / 3000, shown.height());
        // (A window that grew after the picture opened decodes it again, sharper.)
        QTRY_VERIFY(p->decodedSize().width() >= p->shownSize().width());
        QVERIFY(p->decodedSize().width() < 3000);

        // Smaller: one pixel per point at the top-left, whatever the zoom state.
        KSViewer *s = open(convert({"-size", "120x80", "xc:green", "small.png"}));
        KSImageViewer *q = pictureOf(s);
        QVERIFY(q);
        QCOMPARE(q->num(), 1.0);
        QCOMPARE(q->shownSize(), QSize(120, 80));
        QCOMPARE(q->pictureView()->pos(), QPoint(0, 0));
        const QImage grabbed = q->pictureView()->grab().toImage();
        QCOMPARE(QColor(grabbed.pixel(1, 1)), QColor(0, 128, 0));
        // This point lies 5 pixels past the right and bottom edges of the 120x80 picture, so the
        // picture view must reach beyond the picture and paint white there.
        QCOMPARE(QColor(grabbed.pixel(125, 85)), QColor(Qt::white));
    }

    void zoom_data()
    {
        QTest::addColumn<QString>("steps"); // f fit, a actual size, + in, - out
        // A factor of 0 stands for the fitted factor, which depends on the window and is measured
        // when the test runs. State 0 is fitting, 1 a fixed factor.
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("state");
        QTest::newRow("fit a large picture") << "f" << 0.0 << 0;
        QTest::newRow("actual size") << "fa" << 1.0 << 1;
        QTest::newRow("in twice: 16/9") << "a++" << 16.0 / 9 << 1;
        QTest::newRow("in twice, out: 4/3") << "a++-" << 4.0 / 3 << 1;
        // Actual size drops whatever zoom came before it, so only the last step in counts: 1 times
        // 4/3.
        QTest::newRow("actual size then in") << "f+a+" << 4.0 / 3 << 1;
        QTest::newRow("out from actual") << "a-" << 0.75 << 1;
        QTest::newRow("fit again") << "a++f" << 0.0 << 0;
    }
    void zoom()
    {
        QFETCH(QString, steps);
        QFETCH(double, factor);
        QFETCH(int, state);
        const QString path = m_dir.filePath("zoom.png");
        // One picture serves all the rows; the first row to run makes it.
        if (!QFile::exists(path))
            convert({"-size", "1600x1200", "plasma:", "zoom.png"});
        KSViewer *v = open(path);
        KSImageViewer *p = pictureOf(v);
        QVERIFY(p);
        // Read before any step, while the state is still the default fit, since later steps change
        // it.
        const double fitted = p->num();
        QVERIFY(fitted < 1.0);
        for (QChar c : steps) {
            const QString title = c == 'f' ? "Zoom To Fit" : c == 'a' ? "Actual Size" : c == '+' ? "Zoom In" : "Zoom Out";
            QAction *a = item(v, title);
            QVERIFY2(a, qPrintable(title));
            a->trigger();
        }
        const double expected = factor == 0.0 ? fitted : factor;
        QVERIFY2(qAbs(p->num() - expected) < 1e-9, qPrintable(QString::number(p->num())));
        QCOMPARE(p->zoomState(), state);
        // Scaled sizes are cut, not rounded: at 4/3 the width is 2133.33, so 2133. The tiny
        // addition keeps a product that should be whole, such as 1200 times 4/3, from falling to
        // 1599 through floating-point error.
        QCOMPARE(p->shownSize(), QSize(int(1600 * expected + 1e-9), int(1200 * expected + 1e-9)));
        // Never decoded larger than the picture itself.
        QVERIFY(p->decodedSize().width() <= 1600 && p->decodedSize().height() <= 1200);
        // Taking the larger of the two sizes on each axis must change nothing, which means the
        // picture view covers the whole viewport even when the picture is smaller.
        QCOMPARE(p->pictureView()->size().expandedTo(p->scrollView()->viewport()->size()), p->pictureView()->size());
    }

    void zoomStateIsKept()
    {
        const QString path = convert({"-size", "1600x1200", "xc:navy", "kept.png"});
        KSViewer *v = open(path);
        item(v, "Actual Size")->trigger();
        QCOMPARE(viewerkeys::ImageViewZoomState.value(), qint64(1));
        // The next picture opens at a fixed factor of 1.
        KSViewer *w = open(path);
        // Fitting would give less than 1 for a picture this large in an 800x600 window, so exactly
        // 1 shows that the stored state was used.
        QCOMPARE(pictureOf(w)->num(), 1.0);
        QCOMPARE(pictureOf(w)->zoomState(), 1);
    }

    void infoStrip()
    {
        // A 300-dpi JPEG: type, size, width, height, DPI and colour model.
        const QString jpeg = convert({"-size", "640x480", "gradient:white-orange", "-units", "PixelsPerInch", "-density", "300", "photo.jpg"});
        KSViewer *v = open(jpeg);
        KSImageViewer *p = pictureOf(v);
        QVERIFY(p);
        QVERIFY(!p->infoShown());
        QAction *info = item(v, "Image Info");
        QVERIFY(info && !info->isChecked());
        QCOMPARE(info->shortcut(), QKeySequence("Ctrl+I"));
        info->trigger();
        QVERIFY(p->infoShown() && info->isChecked());
        // The first index is the row and the second the column. Labels sit in even columns with
        // their values just to the right, so the checks below read columns 1, 3 and 5.
        QCOMPARE(p->infoText(0, 0), QString("Type:"));
        QCOMPARE(p->infoText(0, 1), QString("JPG"));
        // Kilobytes of 1024 bytes, rounded to the nearest: 10752 bytes is 10.5 and reads as 11 kb.
        QCOMPARE(p->infoText(1, 1), QString::number(qRound(QFileInfo(jpeg).size() / 1024.0)) + " kb");
        QCOMPARE(p->infoText(0, 3), QString("640"));
        QCOMPARE(p->infoText(1, 3), QString("480"));
        QCOMPARE(p->infoText(0, 5), QString("300"));
        // The depth is for the whole pixel: three channels of 8 bits make 24, while the grey
        // picture below has one channel and reads 8.
        QCOMPARE(p->infoText(1, 5), QString("RGB,24bit"));
        // The strip takes room from the scroll view.
        QTRY_VERIFY(p->scrollView()->height() <= v->viewerView()->height() - 45);

        // Kept for the next picture, whose colour model is grey.
        v->close();
        const QString gray = convert({"-size", "64x64", "gradient:", "-colorspace", "Gray", "-depth", "8", "gray.png"});
        KSViewer *w = open(gray);
        KSImageViewer *q = pictureOf(w);
        QVERIFY(q->infoShown());
        QVERIFY(item(w, "Image Info")->isChecked());
        QCOMPARE(q->infoText(1, 5), QString("Gray,8bit"));
        QCOMPARE(q->infoText(0, 1), QString("PNG"));
        item(w, "Image Info")->trigger();
        QVERIFY(!q->infoShown());
        // Hiding the strip stores false, so the choice is kept in both directions.
        QCOMPARE(viewerkeys::ViewerImageInfo.value(), false);
    }

    void formats_data()
    {
        // The size must stay second in the list, because the test reads the expected width and
        // height from there.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("picture");
        QTest::newRow("tiff") << QStringList{"-size", "50x40", "xc:red", "p.tiff"} << true;
        QTest::newRow("gif") << QStringList{"-size", "50x40", "xc:red", "p.gif"} << true;
        QTest::newRow("ico") << QStringList{"-size", "32x32", "xc:red", "p.ico"} << true;
        QTest::newRow("bmp") << QStringList{"-size", "50x40", "xc:red", "p.bmp"} << true;
        // No Qt reader: the content look decides (binary data: the binary view).
        QTest::newRow("psd") << QStringList{"-size", "50x40", "xc:red", "p.psd"} << false;
    }
    void formats()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, picture);
        KSViewer *v = open(convert(args));
        QVERIFY(v && v->currentViewer());
        QCOMPARE(pictureOf(v) != nullptr, picture);
        // Splits the size argument at the x, so 50x40 gives 50 and 40.
        if (picture)
            QCOMPARE(pictureOf(v)->pixelSize(), QSize(args[1].section('x', 0, 0).toInt(), args[1].section('x', 1).toInt()));
    }

    void brokenPicturesFallBack()
    {
        // Text named .png: the plain-text viewer.
        const QString text = pftest::writeFixture(m_dir, "notes.png", "just some text\n");
        KSViewer *v = open(text);
        QVERIFY(v->currentViewer());
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::PlainText));
        // A PNG cut short, and a JPEG cut short: shown or handed on, never a crash.
        const QByteArray png = pftest::readFixture(convert({"-size", "400x300", "plasma:", "whole.png"}));
        // 8 bytes hold just the PNG signature, 40 end shortly after the 33 bytes of signature and
        // header chunk, and half the file breaks off within the picture data.
        for (int cut : {8, 40, int(png.size() / 2)}) {
            KSViewer *w = open(pftest::writeFixture(m_dir, QStringLiteral("cut%1.png").arg(cut), png.left(cut)));
            QVERIFY(w && w->currentViewer());
        }
        const QByteArray jpg = pftest::readFixture(convert({"-size", "400x300", "plasma:", "whole.jpg"}));
        KSViewer *j = open(pftest::writeFixture(m_dir, "cut.jpg", jpg.left(jpg.size() / 2)));
        QVERIFY(j && j->currentViewer());
        // Larger than the allocation limit: refused, the binary view shows it.
        const int limit = QImageReader::allocationLimit();
        // The limit is in megabytes. At four bytes a pixel, 1000x1000 needs nearly 4, so the
        // reader refuses it.
        QImageReader::setAllocationLimit(1);
        KSViewer *big = open(convert({"-size", "1000x1000", "xc:blue", "big.png"}));
        // The limit holds for the whole process, so it is put back before the checks: a failing
        // check leaves the function at once and would pass the low limit on to later tests.
        QImageReader::setAllocationLimit(limit);
        QVERIFY(big->currentViewer());
        QVERIFY(!pictureOf(big));
    }

    void keysAndHand()
    {
        KSViewer *v = open(convert({"-size", "1200x3000", "gradient:", "tall.png"}));
        // A fitted picture would leave nothing to scroll. At its own size, 1200x3000 overflows the
        // window both ways, which the Right key below needs too.
        item(v, "Actual Size")->trigger();
        KSImageViewer *p = pictureOf(v);
        QScrollBar *bar = p->scrollView()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        PFPictureView *pic = p->pictureView();
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(pic, Qt::Key_PageDown);
        QCOMPARE(bar->value(), p->scrollView()->viewport()->height());
        QTest::keyClick(pic, Qt::Key_Down);
        // The arrow adds one step to the page already scrolled; the positions build up until End
        // and Home.
        QCOMPARE(bar->value(), p->scrollView()->viewport()->height() + bar->singleStep());
        QTest::keyClick(pic, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(pic, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(pic, Qt::Key_Right);
        QCOMPARE(p->scrollView()->horizontalScrollBar()->value(), p->scrollView()->horizontalScrollBar()->singleStep());
        // The hand: dragging up by 100 moves the picture down the view by 100.
        QTest::mousePress(pic, Qt::LeftButton, {}, QPoint(200, 300));
        // A move event names no button of its own; the held left button is given in the buttons
        // state, which marks the move as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 200), pic->mapToGlobal(QPointF(200, 200)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(pic, &move);
        QTest::mouseRelease(pic, Qt::LeftButton, {}, QPoint(200, 200));
        // Home left the bar at 0, so the drag from 300 to 200 must give exactly 100.
        QCOMPARE(bar->value(), 100);
        QVERIFY(pic->draggedFar());
    }

    void copyIsFullSize()
    {
        KSViewer *v = open(convert({"-size", "2400x1800", "xc:purple", "copy.png"}));
        KSImageViewer *p = pictureOf(v);
        QVERIFY(p->num() < 1.0);
        // Emptied first, so the image found afterwards can come only from this copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(p->pictureView(), Qt::Key_C, Qt::ControlModifier);
        // The window shows the picture reduced, yet the copy must have all of its own pixels.
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(2400, 1800));
    }

    void printing_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("pages");
        // Pages of 300 points: a picture 2.5 pages tall prints on 3, one of
        // exactly 2 pages on 2.
        QTest::newRow("2.5 pages") << 750 << 3;
        QTest::newRow("exactly 2") << 600 << 2;
        QTest::newRow("under one") << 120 << 1;
    }
    void printing()
    {
        QFETCH(int, height);
        QFETCH(int, pages);
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            QSKIP("pdfinfo (poppler-utils) is not installed");
        // Fitting would shrink the tall pictures and so change the page count. A stored state of 1
        // opens them at one pixel per point, which makes 750 pixels 750 points.
        UserDefaults::standard().setObject(viewerkeys::ImageViewZoomState.key(), 1);
        KSViewer *v = open(convert({"-size", QStringLiteral("100x%1").arg(height), "gradient:", QStringLiteral("print%1.png").arg(height)}));
        KSImageViewer *p = pictureOf(v);
        QVERIFY(p);
        QCOMPARE(p->num(), 1.0);
        QVERIFY(v->printItem()->isEnabled());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = m_dir.filePath(QStringLiteral("print%1.pdf").arg(height));
        printer.setOutputFileName(pdf);
        // Without margins the full 300 points of height are printable, and the 100-point width
        // fits across the page.
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(200, 300), QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
        // The count is asked of the viewer first, then compared with what the finished PDF holds,
        // so the promised and the printed pages must agree.
        QCOMPARE(p->printPageCount(printer), pages);
        QVERIFY(p->printTo(printer));
        QProcess info;
        info.start("pdfinfo", {pdf});
        QVERIFY(info.waitForFinished());
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        QCOMPARE(m.captured(1).toInt(), pages);
    }
};

PF_TEST_MAIN_WIDGETS(TestPictures)
#include "tst_pictures.moc"

// The arithmetic of the rich viewers: the full-screen movie box, fitting
// and zoom sizes, and how many pages a picture prints on.
#include "pftest.h"

#include "viewer/viewergeometry.h"

using namespace pf;

class TestGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void movieBox_data()
    {
        QTest::addColumn<QSize>("movie");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("box"); // left, top, right, bottom as a rectangle
        // A wide movie fills the width and runs over the top and bottom.
        QTest::newRow("640x480 on 1280x800") << QSize(640, 480) << QSize(1280, 800) << QRect(QPoint(0, -80), QPoint(1280, 880));
        // A tall one fills the height, centred across.
        QTest::newRow("300x400 on 1280x800") << QSize(300, 400) << QSize(1280, 800) << QRect(QPoint(340, 0), QPoint(940, 800));
        QTest::newRow("16:9 on 16:9") << QSize(1920, 1080) << QSize(1280, 720) << QRect(QPoint(0, 0), QPoint(1280, 720));
        QTest::newRow("square is centred") << QSize(400, 400) << QSize(1280, 800) << QRect(QPoint(240, 0), QPoint(1040, 800));
        QTest::newRow("no size: the screen") << QSize(0, 0) << QSize(1280, 800) << QRect(QPoint(0, 0), QPoint(1280, 800));
    }
    void movieBox()
    {
        QFETCH(QSize, movie);
        QFETCH(QSize, screen);
        QFETCH(QRect, box);
        const MovieBox b = fullScreenMovieBox(movie, screen);
        // QRect(QPoint, QPoint) ends one short; compare the edges themselves.
        QCOMPARE(QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)), box);
    }

    void pages_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("page");
        QTest::addColumn<int>("pages");
        QTest::newRow("2.5 pages") << 1875.0 << 750.0 << 3;
        QTest::newRow("exactly 2") << 1500.0 << 750.0 << 2;
        QTest::newRow("a hair over 2") << 1500.5 << 750.0 << 3;
        QTest::newRow("less than one") << 10.0 << 750.0 << 1;
        QTest::newRow("empty") << 0.0 << 750.0 << 1;
        QTest::newRow("fractional page exactly 3") << 3 * 697.8897637795276 << 697.8897637795276 << 3;
    }
    void pages()
    {
        QFETCH(double, height);
        QFETCH(double, page);
        QFETCH(int, pages);
        QCOMPARE(printPageCount(height, page), pages);
    }

    void fitting()
    {
        // Larger than the box less the scroller room: fitted, proportions kept.
        const double f = fitFactor({2000, 1000}, {1017, 817});
        QCOMPARE(f, 0.5);
        QCOMPARE(scaledPictureSize({2000, 1000}, f), QSize(1000, 500));
        // Taller than wide: the height decides.
        QCOMPARE(scaledPictureSize({1000, 4000}, fitFactor({1000, 4000}, {1017, 817})), QSize(200, 800));
        // Smaller: one pixel per point.
        QCOMPARE(fitFactor({100, 80}, {1017, 817}), 1.0);
        // Zoom steps from the pixel size: 16/9, then back to 4/3.
        QCOMPARE(scaledPictureSize({300, 200}, kZoomStep * kZoomStep), QSize(533, 355));
        QCOMPARE(scaledPictureSize({300, 200}, kZoomStep * kZoomStep / kZoomStep), QSize(400, 266));
        QCOMPARE(scaledPictureSize({300, 200}, kZoomStep / kZoomStep), QSize(300, 200));
    }
};

PF_TEST_MAIN_CORE(TestGeometry)
#include "tst_geometry.moc"

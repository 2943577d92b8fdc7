/*
 * Checks the scroll view on its own, with no terminal behind it. The tests set a line geometry,
 * then move the scroll bar and send mouse and wheel events, or paint the background into an image
 * and read a pixel back. The scroller counts in lines while the view draws in pixels, and the
 * userScroll flag tells whether the user has left the end.
 */
#include "pftest.h"

#include "terminal/ui/ptyscroller.h"
#include "terminal/ui/ptyscrollview.h"

using namespace pf;

class TestScrollView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scrollerTracksTheUser()
    {
        PTYScrollView view;
        view.resize(240, 300);
        view.setLineGeometry(20, 150); // 3000 pixels of lines
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        PTYScroller *s = view.verticalScroller();
        QCOMPARE(view.verticalScrollBar(), s);
        QVERIFY(!s->userScroll());
        QCOMPARE(s->maximum(), 150 - view.visibleLines());
        // Lines, not pixels: a million lines fit.
        view.setLineGeometry(20, 1000000);
        QCOMPARE(s->maximum(), 1000000 - view.visibleLines());
        view.scrollToLine(999990);
        QCOMPARE(view.visibleRect().top(), s->value() * 20);
        view.setLineGeometry(20, 150);
        // A drag released at the very end, then one line higher.
        s->setValue(s->maximum());
        // setValue() only moves the bar; the release ends the drag, and the flag then follows from
        // the position.
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!s->userScroll());
        s->setValue(s->maximum() - s->singleStep());
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(s->userScroll());
        // A wheel scroll that reaches the end clears the flag; one up sets it.
        auto wheel = [&](int dy) {
            QWheelEvent e(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view.viewport(), &e);
        };
        // One wheel notch is 120 units, so this turns twenty notches down from one line above the
        // end.
        wheel(-120 * 20);
        QCOMPARE(s->value(), s->maximum());
        QVERIFY(!s->userScroll());
        wheel(120);
        QVERIFY(s->value() < s->maximum());
        QVERIFY(s->userScroll());
        s->setUserScroll(false);
        // The view is still above the end, so the flag cleared by hand comes back.
        view.detectUserScroll();
        QVERIFY(s->userScroll());
    }

    void backgroundImage()
    {
        PTYScrollView view;
        view.resize(140, 200);
        view.setLineGeometry(20, 50);
        QImage red(10, 10, QImage::Format_ARGB32);
        red.fill(Qt::red);
        view.setBackgroundImage(red);
        // Paints over white and samples inside the painted square, so the white showing through
        // reveals the opacity.
        auto drawn = [&]() {
            QImage canvas(100, 1000, QImage::Format_ARGB32);
            canvas.fill(Qt::white);
            QPainter p(&canvas);
            view.drawBackgroundImageRect(p, QRect(0, 0, 20, 20));
            p.end();
            return canvas.pixelColor(5, 5);
        };
        QCOMPARE(drawn(), QColor(Qt::red));
        view.setTransparency(1.5f);
        view.setTransparency(-0.1f);
        QCOMPARE(view.transparency(), 0.0f);
        view.setTransparency(1.0f);
        QCOMPARE(drawn(), QColor(Qt::white)); // opacity 0
        view.setTransparency(0.5f);
        const QColor half = drawn();
        // Red at half opacity over white keeps red at 255 and brings green to about 128; the range
        // leaves room for rounding.
        QVERIFY(half.red() == 255 && half.green() > 100 && half.green() < 160);
    }
};

PF_TEST_MAIN_WIDGETS(TestScrollView)
#include "tst_scrollview.moc"

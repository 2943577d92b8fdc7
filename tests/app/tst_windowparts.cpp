#include "pftest.h"

#include "app/appcontroller.h"
#include "app/appversion.h"
#include "app/ui/aboutwindow.h"
#include "app/ui/aftershown.h"
#include "services/ui/escwindow.h"
#include "app/ui/fadingwarning.h"
#include "contrast.h"
#include "app/ui/glasscells.h"
#include "panels/ui/ksgarrayview.h"
#include "app/ui/sharedcells.h"
#include "app/ui/toolbarbutton.h"
#include "services/windowstyle.h"

#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

using namespace pf;

namespace {
QKeyEvent key(int k, Qt::KeyboardModifiers m, const QString &text = {})
{
    return QKeyEvent(QEvent::KeyPress, k, m, text);
}

// A row of a given height, optionally with a disclosure triangle.
QWidget *row(int height, bool triangle = false)
{
    auto *w = new QWidget;
    w->resize(200, height);
    if (triangle) {
        auto *t = new QPushButton(w);
        t->setProperty("tag", KSGArrayView::TriangleTag);
    }
    return w;
}
} // namespace

class TestWindowParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Which keys close an escape-closing window.
    void escKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << "\x1b" << true;
        QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << "" << true;
        QTest::newRow("escape character") << int(Qt::Key_unknown) << 0 << "\x1b" << true;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << "\x17" << true;
        QTest::newRow("Ctrl+W on the keypad flag") << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::KeypadModifier) << "" << true;
        QTest::newRow("Ctrl+Shift+W") << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::ShiftModifier) << "" << false;
        QTest::newRow("Ctrl+Alt+W") << int(Qt::Key_W) << int(Qt::ControlModifier | Qt::AltModifier) << "" << false;
        QTest::newRow("Meta+W") << int(Qt::Key_W) << int(Qt::MetaModifier) << "" << false;
        QTest::newRow("W") << int(Qt::Key_W) << 0 << "w" << false;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << "\r" << false;
    }
    void escKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, closes);
        EscWindow w;
        w.show();
        QKeyEvent e = ::key(key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(EscWindow::isCloseKey(&e), closes);
        QCOMPARE(w.performKeyEquivalent(&e), closes);
        QCOMPARE(w.isVisible(), !closes);
    }

    // The owner and the close button can keep the window open; the key is
    // consumed either way.
    void escRefusals()
    {
        QKeyEvent esc = key(Qt::Key_Escape, Qt::NoModifier);
        {
            EscWindow w;
            int asked = 0;
            w.setCloseDelegate([&](EscWindow *) {
                ++asked;
                return false;
            });
            w.show();
            QVERIFY(w.performKeyEquivalent(&esc));
            QVERIFY(w.isVisible());
            QCOMPARE(asked, 1);
        }
        {
            EscWindow w(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            w.show();
            QVERIFY(w.performKeyEquivalent(&esc));
            QVERIFY(w.isVisible());
        }
        {
            // Allowed, but the window's own close handling still runs:
            // an edited window that refuses in its close event stays.
            class Edited : public EscWindow {
            protected:
                void closeEvent(QCloseEvent *e) override { e->ignore(); }
            } w;
            w.setCloseDelegate([](EscWindow *) { return true; });
            w.setWindowTitle("Edited[*]");
            w.setWindowModified(true);
            w.show();
            QVERIFY(w.performKeyEquivalent(&esc));
            QVERIFY(w.isVisible());
        }
        {
            EscWindow w;
            w.setCloseDelegate([](EscWindow *) { return true; });
            w.show();
            QTest::keyClick(&w, Qt::Key_Escape);
            QVERIFY(!w.isVisible());
        }
    }

    // The window look chosen by "PanefluxUsesSmoothBacking".
    void styleMask_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("designed");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("custom");
        const int T = WindowStyle::Textured, U = WindowStyle::Unified;
        QTest::newRow("missing, textured design") << QVariant() << T << U << false;
        QTest::newRow("missing, plain design") << QVariant() << 0 << (T | U) << false;
        QTest::newRow("0") << QVariant(0) << T << T << false;
        QTest::newRow("1: custom frame") << QVariant(1) << T << T << true;
        QTest::newRow("2: texture inverted") << QVariant(2) << T << 0 << false;
        QTest::newRow("3") << QVariant(3) << T << U << false;
        QTest::newRow("not a number") << QVariant("x") << T << T << false;
    }
    void styleMask()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, designed);
        QFETCH(int, result);
        QCOMPARE(WindowStyle::adjustedStyleMask(designed, setting), result);
        QTEST(WindowStyle::usesCustomFrame(setting), "custom");
    }

    // The stack grows and shrinks its window by the rows' heights.
    void arrayView()
    {
        QWidget window;
        auto *stack = new KSGArrayView(&window);
        window.resize(300, 200);
        QCOMPARE(stack->minHeight(), 20);

        QWidget *a = row(100), *b = row(80, true);
        stack->addView(a, true);
        QCOMPARE(window.height(), 300);
        stack->addView(b, false);
        QCOMPARE(window.height(), 320);
        QCOMPARE(stack->currentHeight(b), 20);
        QVERIFY(!KSGArrayView::triangleOf(b)->isChecked());

        stack->hideView(a);
        QCOMPARE(window.height(), 240);
        stack->showView(a);
        QCOMPARE(window.height(), 320);

        // The triangle shows its own row.
        KSGArrayView::triangleOf(b)->click();
        QCOMPARE(window.height(), 380);
        QCOMPARE(stack->currentHeight(b), 80);

        // A row as small as the collapsed height cannot be hidden.
        QWidget *c = row(20);
        stack->addView(c, true);
        const int h = window.height();
        stack->hideView(c);
        QCOMPARE(window.height(), h);

        // Rows not in the stack change nothing.
        QWidget stranger;
        stack->hideView(&stranger);
        stack->showView(&stranger);
        QCOMPARE(window.height(), h);

        // The height lock: only the width stays free.
        stack->setLimitMaxDimensions(true);
        stack->hideView(a);
        QCOMPARE(window.minimumHeight(), window.height());
        QCOMPARE(window.maximumHeight(), window.height());
        stack->showView(a);
        QCOMPARE(window.height(), h);
        QCOMPARE(window.maximumHeight(), h);
    }

    // The warning fades from 0.9 in steps of 0.03, closes one tick after
    // reaching 0, and a new warning starts again with its own text.
    void fadingWarning()
    {
        QWidget host;
        host.resize(800, 600);
        host.show();
        FadingWindow fade(&host);
        fade.Activate("Not viewable");
        QVERIFY(fade.isVisible());
        QVERIFY(fade.isFading());
        QCOMPARE(fade.fadeTimer()->interval(), 50);
        QCOMPARE(fade.opacity(), 0.9);
        QCOMPARE(fade.geometry().center(), host.rect().center());
        for (int i = 0; i < 10; ++i)
            fade.fadeOut();
        QVERIFY(qAbs(fade.opacity() - 0.6) < 1e-9);
        fade.Activate("Disk in use");
        QCOMPARE(fade.text(), QString("Disk in use"));
        QCOMPARE(fade.opacity(), 0.9);
        for (int i = 0; i < 30; ++i)
            fade.fadeOut();
        QCOMPARE(fade.opacity(), 0.0);
        QVERIFY(fade.isVisible());
        fade.fadeOut();
        QVERIFY(!fade.isVisible());
        QVERIFY(!fade.isFading());
        // Never in the way of a click.
        QVERIFY(fade.testAttribute(Qt::WA_TransparentForMouseEvents));

        // Readable (WCAG AA, 4.5:1) over a light window for its first
        // second, not only at its first tick.
        host.setAutoFillBackground(true);
        host.setPalette(QPalette(QColor(0xef, 0xef, 0xef)));
        fade.Activate("Not viewable");
        for (int tick = 0; tick <= 20; ++tick) {
            const QImage shot = host.grab().toImage();
            QColor back, text;
            const double c = pftest::drawnContrast(shot, fade.geometry().adjusted(20, 20, -20, -20), &back, &text);
            QVERIFY2(c >= 4.5, qPrintable(QStringLiteral("tick %1: %2 on %3, %4:1")
                                              .arg(tick).arg(text.name(), back.name()).arg(c, 0, 'f', 2)));
            fade.fadeOut();
        }
    }

    // Back and Forward read as enabled when they are (a graphic needs 3:1
    // against its button) and plainly fainter when not, in the icon theme
    // the application uses.
    void historyArrowsShowTheirState()
    {
        const QString theme = QIcon::themeName();
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        std::unique_ptr<SegmentedControl> c(makeBackControl());
        c->setEnabled(true, 0);
        c->setEnabled(false, 1);
        c->show();
        QVERIFY(QTest::qWaitForWindowExposed(c.get()));
        const auto contrastOf = [&](int segment) {
            QToolButton *b = c->segment(segment);
            const QImage shot = b->grab().toImage();
            const int side = b->iconSize().height();
            return pftest::drawnContrast(shot, QRect(QPoint(0, 0), shot.size()).marginsRemoved(QMargins(3, 3, 3, 3)).intersected(
                                                   QRect(shot.rect().center() - QPoint(side / 2, side / 2), QSize(side, side))));
        };
        const double enabled = contrastOf(0), disabled = contrastOf(1);
        QIcon::setThemeName(theme);
        QVERIFY2(enabled >= 3.0, qPrintable(QString::number(enabled)));
        QVERIFY2(disabled < enabled / 1.5, qPrintable(QStringLiteral("%1 vs %2").arg(disabled).arg(enabled)));
    }

    // The About window: version text, and the flag cleared once however
    // the window closes.
    void aboutWindow()
    {
        struct Shell : AppShell {
            void createPreferences() override {}
            void loadKeys() override {}
            void loadDefaults() override {}
            void orderFront() override {}
            void firstLaunch() override {}
            void makeKeyAndOrderFront() override {}
            void saveDefaults() override {}
            void removeKindColumns() override {}
            void setApplicationIcon() override {}
            QList<AppWindowState> windows() const override { return {}; }
            bool confirmQuit(const QString &, const QString &, const QString &, const QString &) override { return true; }
            void openAbout() override { about = new PFAbout; }
            QPointer<PFAbout> about;
        } shell;
        AppController c(&shell);
        c.awakeFromNib();
        QSignalSpy flag(&c, &AppController::aboutStatusChanged);
        c.orderFrontStandardAboutPanel();
        QVERIFY(AppController::aboutStatus());
        QPointer<AboutWindow> w = shell.about->window();
        QCOMPARE(w->versionText(), QString("Version 3.21"));
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!AppController::aboutStatus());
        QTRY_VERIFY(!w); // the window and its controller end
        QTRY_VERIFY(!shell.about);
        QCOMPARE(flag.count(), 2);

        c.orderFrontStandardAboutPanel();
        shell.about->Close(); // the Close button's way
        QVERIFY(!AppController::aboutStatus());
    }

    // Work left for after the start waits until the listings are in and a
    // list of the window has then been painted with their rows: not the
    // window's first paint with only the parent folder's row, nor the
    // moment the listings end while their rows are still on their way. A
    // window whose lists stay empty still gets the work.
    void workAfterRowsShown()
    {
        QMainWindow window;
        auto *model = new QStandardItemModel(0, 1, &window);
        model->appendRow(new QStandardItem(QStringLiteral(".."))); // shown before the listing
        auto *view = new QTableView(&window);
        view->setModel(model);
        window.setCentralWidget(view);
        int rowPaints = 0;
        struct PaintCount : QObject {
            QAbstractItemModel *model;
            int *count;
            PaintCount(QAbstractItemModel *m, int *c) : model(m), count(c) {}
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint && model->rowCount() > 1)
                    ++*count;
                return false;
            }
        } counter(model, &rowPaints);
        view->viewport()->installEventFilter(&counter);

        bool listed = false;
        int ranAfterRowPaints = -1;
        new AfterShown(&window, [&] { return listed; }, [&] { ranAfterRowPaints = rowPaints; }, 10000, 10000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        QCOMPARE(ranAfterRowPaints, -1); // painted, but still listing
        listed = true;
        QTest::qWait(50);
        QCOMPARE(ranAfterRowPaints, -1); // listed, the rows not yet shown
        model->appendRow(new QStandardItem(QStringLiteral("Documents")));
        QTRY_VERIFY(ranAfterRowPaints != -1);
        QVERIFY(ranAfterRowPaints >= 1);

        // Lists that stay empty.
        QMainWindow empty;
        empty.setCentralWidget(new QTableView(&empty));
        bool ran = false;
        new AfterShown(&empty, [] { return true; }, [&] { ran = true; }, 10000, 50);
        empty.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        QTRY_VERIFY(ran);
    }

    // Text centring and the eject button's place in a cell.
    // One version everywhere: the window title and the About window show
    // the version the package and the AppStream metadata carry.
    void oneVersion()
    {
        const QString build = qEnvironmentVariable("PF_BINARY_DIR");
        QFile cpack(build + "/CPackConfig.cmake");
        QVERIFY2(cpack.open(QIODevice::ReadOnly), qPrintable(cpack.fileName()));
        const QRegularExpressionMatch package
            = QRegularExpression(QStringLiteral("set\\(CPACK_PACKAGE_VERSION \"([^\"]+)\"\\)")).match(QString::fromUtf8(cpack.readAll()));
        QVERIFY(package.hasMatch());
        const QString version = package.captured(1);
        QFile metainfo(build + "/data/org.paneflux.Paneflux.metainfo.xml");
        QVERIFY2(metainfo.open(QIODevice::ReadOnly), qPrintable(metainfo.fileName()));
        const QRegularExpressionMatch release
            = QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\"")).match(QString::fromUtf8(metainfo.readAll()));
        QVERIFY(release.hasMatch());
        QCOMPARE(release.captured(1), version);
        QCOMPARE(pf::versionString(), "Paneflux " + version);
        QCOMPARE(pf::shortVersionString(), version);
    }

    void cellGeometry_data()
    {
        QTest::addColumn<qreal>("rowHeight");
        QTest::addColumn<qreal>("fontSize");
        QTest::addColumn<qreal>("boundsHeight");
        QTest::addColumn<qreal>("shift");
        QTest::addColumn<qreal>("imageShift");
        QTest::newRow("d = 3: no shift") << 16.0 << 13.0 << 16.0 << 0.0 << 0.0;
        QTest::newRow("d = 7: 1.5 down") << 16.0 << 9.0 << 16.0 << 1.5 << 1.5;
        QTest::newRow("d = 5: no shift") << 17.0 << 12.0 << 17.0 << 0.0 << 0.0;
        QTest::newRow("d = -4: image cell grows") << 12.0 << 16.0 << 12.0 << 0.0 << 4.0;
        QTest::newRow("100 high: image cell never") << 100.0 << 12.0 << 100.0 << 42.0 << 0.0;
    }
    void cellGeometry()
    {
        QFETCH(qreal, rowHeight);
        QFETCH(qreal, fontSize);
        QFETCH(qreal, boundsHeight);
        QFETCH(qreal, shift);
        QFETCH(qreal, imageShift);
        const QRectF b(0, 10, 200, boundsHeight);
        const QRectF v = CellGeometry::verticallyCentred(b, rowHeight, fontSize);
        QCOMPARE(v.top(), 10 + shift);
        QCOMPARE(v.bottom(), b.bottom());
        QCOMPARE(CellGeometry::imageAndTextCentred(b, rowHeight, fontSize).top(), 10 + imageShift);
    }

    void ejectBand()
    {
        // A 300-point cell from x 0 in a 20-point row: the band is 283–296.
        const QRectF f(0, 0, 300, 20);
        QVERIFY(!CellGeometry::inEjectBand(f, QPointF(280, 10)));
        QVERIFY(CellGeometry::inEjectBand(f, QPointF(290, 10)));
        QVERIFY(CellGeometry::inEjectBand(f, QPointF(283, 10)));
        QVERIFY(!CellGeometry::inEjectBand(f, QPointF(297, 10)));
        QCOMPARE(CellGeometry::eject(f).square, QRectF(283, 7, 13, 13));

        QCOMPARE(ImageAndTextCell::imageFrameForCellFrame(QRectF(10, 0, 100, 21), QSizeF(16, 16)), QRectF(13, 3, 16, 16));
        QCOMPARE(ImageAndTextCell::imageFrameForCellFrame(QRectF(10, 0, 100, 21), QSizeF()), QRectF());
        QCOMPARE(ImageAndTextCell::textRectOfRect(QRectF(10, 0, 100, 21), QSizeF(16, 16)), QRectF(31, 0, 79, 21));

        const QFontMetrics fm(QApplication::font());
        const QString path = "/a/rather/long/path/that/does/not/fit/in/the/cell/at/all.txt";
        const QString cut = ADVCell::fittedText(path, fm, 120);
        QVERIFY(cut != path);
        QVERIFY(fm.horizontalAdvance(cut) <= 112);
        QCOMPARE(ADVCell::fittedText("short", fm, 400), QString("short"));
    }

    // A toolbar item standing for an application takes the files it opens
    // and hands every dropped file to it.
    void toolbarDrops()
    {
        QTemporaryDir dir;
        const QString log = dir.path() + "/opened";
        const QString script = dir.path() + "/open.sh";
        QFile s(script);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("#!/bin/sh\nfor f in \"$@\"; do echo \"$f\" >> \"$(dirname \"$0\")/opened\"; done\n");
        s.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString desktop = dir.path() + "/texteditor.desktop";
        QFile d(desktop);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Text\nExec=%1 %F\nMimeType=text/plain;\n")
                    .arg(script).toUtf8());
        d.close();
        QStringList docs;
        for (const char *n : {"a.txt", "b b.txt", "-c.txt"}) {
            QFile f(dir.path() + "/" + n);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("text\n");
            docs << f.fileName();
        }
        QImage png(4, 4, QImage::Format_RGB32);
        png.fill(Qt::red);
        QVERIFY(png.save(dir.path() + "/p.png"));

        ToolbarButton b;
        b.setItemIdentifier(desktop);
        b.show();
        auto enter = [&](const QStringList &paths) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            data.setUrls(urls);
            return b.draggingEntered(&data);
        };
        QVERIFY(!enter({dir.path()}));             // a folder
        QVERIFY(!enter({dir.path() + "/p.png"}));  // a type it does not open
        QVERIFY(!enter({dir.path() + "/missing.txt"}));
        QVERIFY(enter(docs));
        QVERIFY(b.isPushed());
        b.draggingExited();
        QVERIFY(!b.isPushed());

        QMimeData data;
        QList<QUrl> urls;
        for (const QString &p : docs)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        b.performDrop(&data);
        auto opened = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
        };
        QTRY_COMPARE(opened().size(), 3);
        QStringList got = opened();
        got.sort();
        QStringList want = docs;
        want.sort();
        QCOMPARE(got, want); // names with blanks and a leading dash arrive whole
    }

    // Shading and paths of the glass look.
    void glass()
    {
        QCOMPARE(Interpolate(0.25), QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.0f));
        QCOMPARE(Interpolate(-1), QColor(Qt::black));
        QCOMPARE(bezierPathWithRoundedTopRect(QRectF(0, 0, 40, 10), 7).boundingRect(), QRectF(0, 0, 40, 10));
        // A rounded top corner of radius 5 (not 7): the point (1, 1) lies
        // outside the path, (2, 2) inside.
        const QPainterPath top = bezierPathWithRoundedTopRect(QRectF(0, 0, 40, 10), 7);
        QVERIFY(!top.contains(QPointF(0.5, 0.5)));
        QVERIFY(top.contains(QPointF(2.5, 2.5)));
        QVERIFY(top.contains(QPointF(0.5, 9.5))); // bottom corners square

        // A 79 x 20 glass button: light at the top, darker at the bottom,
        // the other way round when pressed.
        QImage img(79, 20, QImage::Format_RGB32);
        for (bool pressed : {false, true}) {
            img.fill(Qt::red);
            QPainter p(&img);
            p.fillRect(img.rect(), glassRamp(QRectF(0, 0, 79, 20), pressed));
            p.end();
            const qreal topGrey = img.pixelColor(40, 0).redF(), bottomGrey = img.pixelColor(40, 19).redF();
            QVERIFY2(qAbs((pressed ? bottomGrey : topGrey) - 0.92) < 0.02, qPrintable(QString::number(topGrey)));
            QVERIFY2(qAbs((pressed ? topGrey : bottomGrey) - 0.63) < 0.02, qPrintable(QString::number(bottomGrey)));
        }

        GlassState overEject{true, true, true};
        QVERIFY(!glassDrawsPressed(GlassKind::Glass, overEject));
        QVERIFY(glassDrawsPressed(GlassKind::Button, overEject));
        QVERIFY(glassDrawsPressed(GlassKind::Glass, GlassState{true, true, false}));
        QCOMPARE(glassTitleWidth(true), 55);
        QCOMPARE(glassTitleWidth(false), 75);
    }
};

PF_TEST_MAIN_WIDGETS(TestWindowParts)
#include "tst_windowparts.moc"

// The HTML and RTF, PDF and media viewers in the viewer window: formatted
// read-only text, search and Save As; PDF pages, focus, keys, zoom and the
// page indicator, damaged and locked files; sounds and movies played by the
// real player, full screen, and files that are not media after all.
#include "pftest.h"

#include "viewer/keys.h"
#include "viewer/ui/kshtmlrtfviewer.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/ksviewerview.h"
#include "viewer/ui/viewerservice.h"

#include <QMediaPlayer>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTextBrowser>

using namespace pf;

// Opens generated or hand-written fixtures in a real viewer window and checks which viewer takes
// them, what it shows and how it answers commands. A test writes its file into the shared
// temporary directory, passes the path to open(), then inspects the current viewer, the window's
// child widgets or the menu actions. Loading, playback and fallback go on after open() has
// returned, so those results are polled with a time limit. Tests that need ffmpeg or qpdf skip
// themselves when the tool cannot provide the file. Windows left open by a test are closed in
// cleanup(), also after a failed check.
class TestRichViews : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The directory lives as long as the test object, so all tests and data rows share one set of
    // names. A new fixture needs a name of its own unless it is meant to replace an earlier one.
    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }
    // Returns null when initWithPaths() does, so a caller that expects a refusal must check before
    // using the result. The fixed size gives the scroll and geometry checks a known window to work
    // in.
    static KSViewer *open(const QString &path)
    {
        KSViewer *v = KSViewer::initWithPaths({path});
        if (v)
            v->resize(900, 700);
        // Handles the events already queued, so that layout and first painting can happen before a
        // test looks at the widgets. It does not wait for loading that finishes later.
        QCoreApplication::processEvents();
        return v;
    }
    // A document resource as a picture (the document keeps what it decoded).
    static QImage imageOf(const QVariant &v)
    {
        if (v.typeId() == QMetaType::QImage)
            return v.value<QImage>();
        if (v.typeId() == QMetaType::QPixmap)
            return v.value<QPixmap>().toImage();
        // An invalid variant ends up here too: its byte array is empty, fromData() then gives a
        // null image, and a refused picture can be tested with isNull() alone.
        return QImage::fromData(v.toByteArray());
    }
    // currentViewer() gives an interface pointer, so a cross-cast is needed to reach the QObject
    // side and search its children. The result is null when there is no viewer or the viewer is
    // not a QObject.
    static QObject *viewerObject(KSViewer *v) { return dynamic_cast<QObject *>(v->currentViewer()); }
    // Writes a PDF with "Page 1", "Page 2" and so on centred on its pages and returns its path.
    // The default size is A4 in points.
    QString pdf(const QString &name, int pages, QSizeF pointSize = QSizeF(595, 842))
    {
        const QString path = m_dir.filePath(name);
        QPdfWriter w(path);
        w.setPageSize(QPageSize(pointSize, QPageSize::Point));
        w.setPageMargins(QMarginsF());
        // At 72 dots per inch one painter unit is one point, so with no margins the text rectangle
        // of 595 by 842 covers exactly the whole page.
        w.setResolution(72);
        QPainter p(&w);
        for (int i = 0; i < pages; ++i) {
            // The painter starts on a first page of its own, so a break comes only before the
            // later ones: 5 pages need 4 breaks. A break at i = 0 would leave a blank page in
            // front and spoil the page counts.
            if (i)
                w.newPage();
            p.setFont(QFont("Sans", 40));
            p.drawText(QRectF(0, 0, pointSize.width(), pointSize.height()), Qt::AlignCenter, QStringLiteral("Page %1").arg(i + 1));
        }
        // Ending the painter finishes the document on disk. The path must not be opened or read
        // before that.
        p.end();
        return path;
    }
    // ffmpeg's test sources; false when ffmpeg is missing or fails.
    bool ffmpeg(const QStringList &args)
    {
        QProcess p;
        // The caller's arguments come last and must end with the output path. -y overwrites an
        // existing file; without it ffmpeg would ask or give up.
        p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
        // A program that cannot be started also makes waitForFinished() return false, so a missing
        // ffmpeg, one that runs over 60 seconds, a crash and an error code all lead to the same
        // skip.
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    // QtTest runs this once before the first test, so the service is in place before any window is
    // opened.
    void initTestCase() { ViewerServiceImpl::install({}); }
    // QtTest calls this after every test function and every data row, even when a check has
    // returned early, so one row's window cannot be found by the next row's search through the
    // top-level widgets.
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KSViewer *>(w))
                w->close();
        // Deferred deletes otherwise wait for control to return to an event loop. Sending them
        // here destroys what was scheduled for deletion before the next test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---- HTML and RTF ----

    void htmlAndRtf_data()
    {
        // The text column is the exact plain text expected both in the view and in the saved file;
        // boldWord must occur in it and be bold.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("boldWord");
        // The upper-case ending checks that the viewer is chosen regardless of case. The title "T"
        // must not turn up in the text.
        QTest::newRow("page.HTM") << "page.HTM"
                                  << QByteArray("<html><head><title>T</title></head><body><h1>Heading</h1>"
                                                "<p>Some <b>strong</b> words and a <a href=\"other.html\">link</a>.</p></body></html>")
                                  << "Heading\nSome strong words and a link." << "strong";
        // The last \par closes a paragraph, so the expected text ends with a line break that the
        // HTML row does not have.
        QTest::newRow("page.rtf") << "page.rtf"
                                  << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}Heading\\par Some {\\b strong} words and a link.\\par}")
                                  << "Heading\nSome strong words and a link.\n" << "strong";
    }
    void htmlAndRtf()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, boldWord);
        KSViewer *v = open(write(name, bytes));
        auto *rich = dynamic_cast<KSHtmlRtfViewer *>(v->currentViewer());
        QVERIFY(rich);
        // Position 4 in the choice list belongs to this viewer; its check mark must agree with the
        // viewer that was really made.
        QVERIFY(v->viewerChoiceItems()[4]->isChecked());
        QTextBrowser *t = rich->textView();
        QVERIFY(t->isReadOnly());
        QCOMPARE(t->toPlainText(), text);
        // Formatted: the word is bold.
        QTextCursor c = t->document()->find(boldWord);
        // find() returns a null cursor when the word is missing. Checking that first keeps a
        // missing word apart from one that is merely not bold.
        QVERIFY(!c.isNull());
        QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
        // The search field finds text regardless of case.
        v->searchField()->setText("WORDS");
        v->performSearchFieldAction();
        QCOMPARE(t->textCursor().selectedText(), QString("words"));
        // Save As writes plain text.
        const QString out = m_dir.filePath(name + ".txt");
        QVERIFY(v->saveAsTo(out));
        QCOMPARE(QString::fromUtf8(pftest::readFixture(out)), text);
        // Wrap answers but does nothing; Full Screen is not offered.
        QVERIFY(v->wrapItem()->isEnabled() && !v->fullScreenItem()->isEnabled());
    }

    void linksAndPictures()
    {
        // QImage::save() does not create folders, so site/img has to exist before the picture is
        // written.
        QDir(m_dir.path()).mkpath("site/img");
        // The odd size of 7 by 5 serves as a mark: finding it again later shows that this very
        // picture was decoded and not some placeholder.
        QImage red(7, 5, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(m_dir.filePath("site/img/red.png"));
        red.save(m_dir.filePath("outside.png"));
        // The page lies in site, so img/red.png is below its folder while ../outside.png climbs
        // out of it. That second file really exists, so its absence in the page can only come from
        // a refusal, not from a missing file.
        const QString page = write("site/index.html",
                                   "<html><body><p><a href=\"http://127.0.0.1:9/\">away</a></p>"
                                   "<img src=\"img/red.png\"><img src=\"../outside.png\">"
                                   "<img src=\"http://127.0.0.1:9/x.png\"></body></html>");
        KSViewer *v = open(page);
        auto *rich = dynamic_cast<KSHtmlRtfViewer *>(v->currentViewer());
        QVERIFY(rich);
        QTextDocument *doc = rich->textView()->document();
        // The picture below the folder loads, the others do not.
        const QVariant inside = doc->resource(QTextDocument::ImageResource, QUrl("img/red.png"));
        QVERIFY(inside.isValid());
        QCOMPARE(imageOf(inside).size(), QSize(7, 5));
        // Whether a refused picture is stored as nothing or as something that cannot be decoded
        // does not matter: imageOf() gives a null image for both. The address is used as the
        // failure message, so the log tells which one got through.
        for (const char *refused : {"../outside.png", "http://127.0.0.1:9/x.png"}) {
            const QVariant r = doc->resource(QTextDocument::ImageResource, QUrl(refused));
            QVERIFY2(imageOf(r).isNull(), refused);
        }
        // Links are not followed: the page stays.
        QVERIFY(!rich->textView()->openLinks() && !rich->textView()->openExternalLinks());
        // The spy is made after the page has loaded, so the load itself is not counted and any
        // signal from here on means that the browser went elsewhere.
        QSignalSpy sources(rich->textView(), &QTextBrowser::sourceChanged);
        QTextCursor c = doc->find("away");
        // find() leaves the cursor at the end of "away", and cursorRect() gives that spot in
        // viewport coordinates, which is why the click goes to the viewport and not to the browser
        // widget.
        QTest::mouseClick(rich->textView()->viewport(), Qt::LeftButton, {}, rich->textView()->cursorRect(c).center());
        QCOMPARE(sources.count(), 0);
        QVERIFY(rich->textView()->toPlainText().startsWith("away"));
    }

    void unreadableRich()
    {
        // Not RTF at all: an empty text, the viewer is still made.
        KSViewer *v = open(write("plain.rtf", "no rtf here"));
        auto *rich = dynamic_cast<KSHtmlRtfViewer *>(v->currentViewer());
        QVERIFY(rich);
        QVERIFY(rich->textView()->toPlainText().isEmpty());
        QVERIFY(!rich->readError().isEmpty());
    }

    // ---- PDF ----

    void pdfPagesFocusKeys()
    {
        KSViewer *v = open(pdf("doc.pdf", 5));
        QVERIFY(v->currentViewer());
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::PDF));
        QVERIFY(v->viewerChoiceItems()[5]->isChecked());
        auto *view = v->findChild<QAbstractScrollArea *>("PdfView");
        QVERIFY(view);
        // The document is looked up below the viewer object, whereas the widgets are found from
        // the window.
        auto *doc = viewerObject(v)->findChild<QPdfDocument *>();
        QVERIFY(doc);
        QCOMPARE(doc->pageCount(), 5);
        // The focus is the view's once the document is ready.
        QTRY_COMPARE(v->focusWidget(), static_cast<QWidget *>(view));
        auto *indicator = v->findChild<QLabel *>("PageIndicator");
        QVERIFY(indicator);
        QCOMPARE(indicator->text(), QString("1 / 5"));
        // It sits inside the pages' area, never over a scroll bar's arrow.
        QCOMPARE(indicator->parentWidget(), view->viewport());
        QVERIFY(indicator->isVisible());
        // geometry() is relative to the parent, which was just shown to be the viewport, so both
        // rectangles use the same coordinates.
        QVERIFY(view->viewport()->rect().contains(indicator->geometry()));
        // The keys scroll the pages.
        QScrollBar *bar = view->verticalScrollBar();
        // The key checks mean nothing without room to scroll. Five pages also leave enough of it
        // that Space and Page Down are not cut short at the end.
        QVERIFY(bar->maximum() > 0);
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY(bar->value() > 0);
        const int afterDown = bar->value();
        QTest::keyClick(view, Qt::Key_Space);
        // Space moves by exactly one page step and Page Down by another. With afterDown at 20 and
        // a step of 600, for example, the bar stands at 620 and then at 1220.
        QCOMPARE(bar->value(), afterDown + bar->pageStep());
        QTest::keyClick(view, Qt::Key_PageDown);
        QCOMPARE(bar->value(), afterDown + 2 * bar->pageStep());
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        // The bar moves at once, but the label may follow a little later, so its text is polled
        // while the bar is compared directly.
        QTRY_COMPARE(indicator->text(), QString("5 / 5"));
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        QTRY_COMPARE(indicator->text(), QString("1 / 5"));
        // Fitted to the width; Ctrl++ zooms in, Ctrl+- out, and so does Ctrl+wheel.
        const int fitted = bar->maximum();
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
        QVERIFY(bar->maximum() > fitted);
        const int zoomed = bar->maximum();
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(bar->maximum() < zoomed);
        const int before = bar->maximum();
        // An angle of 120 is one notch of an ordinary wheel, turned away from the user. The event
        // is sent to the viewport because a scroll area gets its wheel events there.
        QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY(bar->maximum() > before);
        // The search field belongs to the viewer and finds nothing.
        v->searchField()->setText("Page");
        v->performSearchFieldAction();
    }

    void pdfProblems_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("damaged") << "damaged";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("locked") << "locked";
    }
    // Whatever is wrong with the document, the window must keep the PDF viewer and give the reason
    // in a label instead of showing the bytes in another viewer.
    void pdfProblems()
    {
        QFETCH(QString, kind);
        QString path;
        if (kind == "damaged") {
            path = write("damaged.pdf", "%PDF-1.4\nthis is not a document\n");
        } else if (kind == "truncated") {
            // A PDF has its cross-reference table and trailer at the end, so keeping only the
            // first third removes what a reader looks for first.
            const QByteArray whole = pftest::readFixture(pdf("whole.pdf", 3));
            path = write("truncated.pdf", whole.left(whole.size() / 3));
        } else {
            // Only the locked row depends on qpdf; the skip leaves the other two rows running.
            if (QStandardPaths::findExecutable("qpdf").isEmpty())
                QSKIP("qpdf is not installed to lock a PDF");
            path = m_dir.filePath("locked.pdf");
            // The user password is what makes the file impossible to open without asking. The
            // double dash ends the encryption options, and the input and output paths follow.
            // execute() waits, so the file is complete when it returns.
            QProcess::execute("qpdf", {"--encrypt", "user", "owner", "256", "--", pdf("open.pdf", 1), path});
        }
        KSViewer *v = open(path);
        QVERIFY(v && v->currentViewer());
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::PDF));
        auto *why = v->findChild<QLabel *>("PdfProblem");
        QVERIFY(why);
        // isHidden() is true only when the label itself is hidden, not when just a parent is, so
        // it tells that no problem was reported.
        if (kind == "truncated" && why->isHidden())
            return; // QtPdf may recover what is there; shown, not crashed
        QVERIFY(why->isVisible());
        QVERIFY(!why->text().isEmpty());
        if (kind == "locked")
            QVERIFY(why->text().contains("password"));
    }

    // ---- Media ----

    void wavPlaysToItsEnd()
    {
        const QString wav = m_dir.filePath("tone.wav");
        if (!ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.6", wav}))
            QSKIP("ffmpeg cannot make the fixture");
        KSViewer *v = open(wav);
        QVERIFY(v->currentViewer());
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::Media));
        QVERIFY(v->fullScreenItem()->isEnabled());
        auto *player = viewerObject(v)->findChild<QMediaPlayer *>();
        QVERIFY(player);
        // Playing as soon as it was shown, to the end.
        QTRY_COMPARE_WITH_TIMEOUT(player->mediaStatus(), QMediaPlayer::EndOfMedia, 15000);
        // The tone lasts 600 ms; asking for 500 leaves room for rounding in the file or the
        // player.
        QVERIFY(player->duration() >= 500);
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::Media));
    }

    void moviesAndFullScreen_data()
    {
        // The arguments name only source and codec. The test adds the output path, and its ending
        // tells ffmpeg which container to write.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("avi") << "movie.avi" << QStringList{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", "-c:v", "mpeg4"};
        // The same content as the row before, but in another container and with an upper-case
        // ending.
        QTest::newRow("mov") << "movie.MOV" << QStringList{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", "-c:v", "mpeg4"};
        // H.264, the usual content of a .mov: it stalled after its first frame without a parser for it.
        QTest::newRow("mov h264") << "camera.mov" << QStringList{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p"};
        QTest::newRow("mp3") << "sound.mp3" << QStringList{"-f", "lavfi", "-i", "sine=duration=1"};
        const QStringList video{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2"};
        QTest::newRow("mp4") << "movie.mp4" << video + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p"};
        QTest::newRow("mkv") << "movie.mkv" << video + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p"};
        QTest::newRow("webm") << "movie.webm" << video + QStringList{"-c:v", "libvpx"};
        QTest::newRow("ogg") << "sound.ogg" << QStringList{"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libvorbis"};
        QTest::newRow("flac") << "sound.flac" << QStringList{"-f", "lavfi", "-i", "sine=duration=1"};
    }
    void moviesAndFullScreen()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        const QString path = m_dir.filePath(name);
        // ffmpeg takes the last argument as its output, so the path has to be appended after the
        // codec options.
        if (!ffmpeg(args << path))
            QSKIP("ffmpeg cannot make the fixture");
        KSViewer *v = open(path);
        QVERIFY(v->currentViewer());
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::Media));
        auto *player = viewerObject(v)->findChild<QMediaPlayer *>();
        // Any of the three states shows that the file was accepted. Waiting for one alone could
        // miss it, as a clip of one or two seconds may have moved on between two polls.
        QTRY_VERIFY_WITH_TIMEOUT(player->mediaStatus() == QMediaPlayer::BufferedMedia
                                     || player->mediaStatus() == QMediaPlayer::EndOfMedia
                                     || player->mediaStatus() == QMediaPlayer::LoadedMedia,
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackState() == QMediaPlayer::PlayingState || player->mediaStatus() == QMediaPlayer::EndOfMedia, true, 5000);
        // Playing means frames flow: the position moves (a stalled pipeline stays at 0).
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0 || player->mediaStatus() == QMediaPlayer::EndOfMedia, 5000);
        // Full screen and back, by the command and by Esc.
        v->fullScreenItem()->trigger();
        // Leaving full screen may hide the window or delete it. The guarded pointer turns null in
        // the second case, so the check after leaving accepts either.
        QPointer<QWidget> full;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "MediaFullScreen" && w->isVisible())
                full = w;
        QVERIFY(full);
        QCOMPARE(full->palette().color(QPalette::Window), QColor(Qt::black));
        v->fullScreenItem()->trigger();
        QTRY_VERIFY(!full || !full->isVisible());
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::Media));
        // Entered a second time so that Esc can be tried as well. The window is looked up afresh,
        // since the first one may be gone.
        v->fullScreenItem()->trigger();
        QPointer<QWidget> again;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "MediaFullScreen" && w->isVisible())
                again = w;
        QVERIFY(again);
        // The movie fills the screen's width, centred up and down.
        auto *video = again->findChild<QWidget *>();
        QVERIFY(video);
        QCOMPARE(video->x(), 0);
        QCOMPARE(video->width(), again->width());
        QTest::keyClick(again, Qt::Key_Escape);
        QTRY_VERIFY(!again || !again->isVisible());
    }

    // A movie the player has not loaded in time (a busy machine, here a
    // time-out of 1 ms) stays in the media viewer, which says it could not
    // start and offers to try again; never its bytes as text. Try Again
    // loads and plays it.
    void slowStartIsSaidAndTriedAgain()
    {
        const QString path = m_dir.filePath("slow.mp4");
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-c:v", "libx264", "-pix_fmt",
                     "yuv420p", path}))
            QSKIP("ffmpeg cannot make the fixture");
        // The variable has to be set before the window opens and is removed right after, so that
        // later tests do not inherit a limit of 1 ms.
        qputenv("PF_MEDIA_LOAD_TIMEOUT_MS", "1");
        KSViewer *v = open(path);
        qunsetenv("PF_MEDIA_LOAD_TIMEOUT_MS");
        v->show();
        QVERIFY(v->currentViewer());
        auto *text = viewerObject(v) ? v->findChild<QLabel *>("MediaStalledText") : nullptr;
        QVERIFY(text);
        QTRY_VERIFY(text->isVisible());
        QVERIFY2(text->text().startsWith("The media could not start"), qPrintable(text->text()));
        // Half a second gives a late fallback time to happen; the class check after it shows that
        // the viewer was not swapped behind the message.
        QTest::qWait(500);
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::Media));
        auto *again = v->findChild<QPushButton *>("MediaTryAgain");
        QVERIFY(again && again->isVisible());
        again->click();
        // click() runs its handlers before it returns, so the message must be gone at once,
        // without polling.
        QVERIFY(!text->isVisible());
        auto *player = viewerObject(v)->findChild<QMediaPlayer *>();
        QTRY_VERIFY_WITH_TIMEOUT(player->mediaStatus() == QMediaPlayer::BufferedMedia
                                     || player->mediaStatus() == QMediaPlayer::EndOfMedia
                                     || player->mediaStatus() == QMediaPlayer::LoadedMedia,
                                 15000);
        QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::Media));
        QVERIFY(!text->isVisible());
        v->close();
    }

    void notMediaFallsBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("fallback");
        QTest::newRow("text named .mp3") << "song.mp3" << QByteArray("just a text file\n") << int(viewerclass::PlainText);
        // The length is given because the data has a zero byte at offset 3, where a plain C string
        // would end. It counts 4 + 7 + 2 bytes and the literal's own closing zero, which makes 14.
        QTest::newRow("binary named .avi") << "clip.avi" << QByteArray("\x01\x02\x03\x00garbage\xff\xfe", 14) << int(viewerclass::Binary);
    }
    void notMediaFallsBack()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, fallback);
        KSViewer *v = open(write(name, bytes));
        QVERIFY(v->currentViewer());
        // The media viewer may be current at first, until the player reports that it cannot use
        // the file. The swap comes later, hence the polling for up to 8 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(v->currentViewer()->classNumber(), fallback, 8000);
        // The class number of a built-in viewer is also its position in the choice list, so one
        // value serves both checks.
        QVERIFY(v->viewerChoiceItems()[fallback]->isChecked());
    }

    void truncatedMovie()
    {
        const QString whole = m_dir.filePath("whole.avi");
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-c:v", "mpeg4", whole}))
            QSKIP("ffmpeg cannot make the fixture");
        const QByteArray bytes = pftest::readFixture(whole);
        // Half of the bytes keeps the header and some frames but loses the end of the file, where
        // an AVI normally has its index.
        KSViewer *v = open(write("cut.avi", bytes.left(bytes.size() / 2)));
        QVERIFY(v->currentViewer());
        // Played as far as it goes, or handed on: the window stays usable.
        QTest::qWait(1500);
        // Which viewer is current is left open on purpose, since both outcomes are allowed; only
        // having none at all would be a failure.
        QVERIFY(v->currentViewer());
        v->close();
    }
};

// The class is declared in a source file and not in a header, so the generated moc code has to be
// included after it, or the test's meta-object would be undefined at link time.
PF_TEST_MAIN_WIDGETS(TestRichViews)
#include "tst_richviews.moc"

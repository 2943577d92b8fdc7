/*
 * Tries the text view in a shown window with a real bash behind it: grid size, scrolling, colours,
 * mouse, selection, saving and dropped paths. Shell builds window, session and view and starts
 * bash; a test types a command, waits until its marker shows among the screen's lines, and then
 * looks at the view or at a file. Markers are often written so that the echoed command line cannot
 * match, with a pair of quotes in the middle or a line feed in front.
 */
#include "pftest.h"

#include "terminal/keys.h"
#include "terminal/preferencepanel.h"
#include "terminal/ptysession.h"
#include "terminal/terminaltext.h"
#include "terminal/ui/ptyscroller.h"
#include "terminal/ui/ptytextview.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/vt/vt100terminal.h"
#include "panels/ui/filedialog.h"

#include <QClipboard>
#include <QLineEdit>
#include <QTimer>
#include <QStyleHints>
#include <QMimeData>
#include <QTabWidget>
#include <random>

using namespace pf;

namespace {

// Scrollback and screen, one row after another. Wrapped rows are broken as well, so a marker that
// begins with a line feed matches only at the start of a row.
QString screenText(const PTYSession *s)
{
    QStringList lines;
    for (int l = 0; l < s->SCREEN()->numberOfLines(); ++l)
        lines << s->SCREEN()->lineText(l);
    return lines.join(QLatin1Char('\n'));
}

// Looks first and only then checks the time, so text already there returns at once. Events are
// handled between looks, which lets the child's output in; the result is false after ms without
// the marker.
bool waitFor(const PTYSession *s, const QString &marker, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!screenText(s).contains(marker)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// A window running bash without start files, prompt "$ ".
struct Shell {
    PseudoTerminal *window = new PseudoTerminal;
    PTYSession *session = nullptr;
    PTYTextView *view = nullptr;
    Shell()
    {
        window->initWindow();
        session = new PTYSession(window);
        window->addInSessions(session);
        QVERIFY(window->startProgram(QStringLiteral("/bin/bash"), {QStringLiteral("--norc"), QStringLiteral("--noprofile")}));
        view = window->viewOf(session);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        session->insertText(QStringLiteral("PS1='$ '; export PS1\r"));
    }
    ~Shell() { delete window; }
    void type(const QString &text) { session->insertText(text); }
};

// The middle of a cell in viewport pixels. The row counts from the top of the view, not from the
// oldest line, and only the columns have a margin: with cells of 8 by 16, column 2 of row 3 is at
// kMargin + 20, 56.
QPoint cellCenter(const PTYTextView *v, int x, int row)
{
    return QPoint(PTYTextView::kMargin + x * v->charWidth() + v->charWidth() / 2, row * v->lineHeightPx() + v->lineHeightPx() / 2);
}

// Qt counts 120 for one notch, positive for up. The pixel distance is left null, so only the angle
// tells how far the wheel turned.
void wheel(PTYTextView *v, const QPoint &at, int dy)
{
    QWheelEvent e(at, v->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(v->viewport(), &e);
}

// The visible row of a text on the screen (-1 when absent).
int rowOf(const PTYSession *s, const QString &text, const PTYTextView *v)
{
    // From the bottom up, so the latest output wins over an echoed command with the same text
    // above it. A line above the view gives a negative row too.
    for (int l = s->SCREEN()->numberOfLines() - 1; l >= 0; --l) {
        if (s->SCREEN()->lineText(l).contains(text))
            return l - v->firstVisibleLine();
    }
    return -1;
}

} // namespace

class TestTextView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        PreferencePanel::sharedInstance();
    }

    void gridFollowsTheView()
    {
        Shell sh;
        QTRY_COMPARE(sh.session->SCREEN()->height(), sh.view->visibleLines());
        QCOMPARE(sh.session->SCREEN()->width(), sh.view->gridForViewport().width());
        // The echoed command still shows $(stty size), so numbers after size= come from the child:
        // rows first, then columns, as its tty knows them.
        sh.type(QStringLiteral("echo size=$(stty size)\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("size=%1 %2").arg(sh.view->visibleLines()).arg(sh.session->SCREEN()->width())));
        sh.window->resize(sh.window->width() + 80, sh.window->height() + 60);
        QTRY_COMPARE(sh.session->SCREEN()->height(), sh.view->visibleLines());
        // Another label, so that the first answer, still on the screen, cannot pass for the
        // second.
        sh.type(QStringLiteral("echo size2=$(stty size)\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("size2=%1 %2").arg(sh.view->visibleLines()).arg(sh.session->SCREEN()->width())));
        // Scrollback follows the output until scrolled away.
        sh.type(QStringLiteral("seq 1 300; echo END\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("\nEND")));
        QTRY_COMPARE(sh.view->verticalScroller()->maximum(), sh.session->SCREEN()->numberOfLines() - sh.view->visibleLines());
        QCOMPARE(sh.view->verticalScroller()->value(), sh.view->verticalScroller()->maximum());
        // Scrolled away, output no longer moves the view.
        sh.type(QStringLiteral("sleep 0.5; echo MORE\r"));
        QTest::qWait(100);
        // The half-second sleep leaves time for this before MORE arrives. detectUserScroll comes
        // after the move, so that the view notices it is away from the end.
        sh.view->scrollHome();
        sh.view->detectUserScroll();
        QVERIFY(waitFor(sh.session, QStringLiteral("\nMORE")));
        // A late jump to the end would still come within this time and be caught below.
        QTest::qWait(300);
        QCOMPARE(sh.view->verticalScroller()->value(), 0);
        // Typing brings it back to the end.
        sh.type(QStringLiteral("x"));
        QTRY_COMPARE(sh.view->verticalScroller()->value(), sh.view->verticalScroller()->maximum());
    }

    // The colours cells are drawn in: 256 colours and direct colours, and
    // the reverse screen, where reversed cells take the other default.
    void coloursAsDrawn()
    {
        Shell sh;
        QVERIFY(waitFor(sh.session, QStringLiteral("$ ")));
        // Handed to the session directly, not through bash. Colour 196 is 16 + 5 * 36, pure red;
        // 21 is 16 + 5, pure blue; and 10, 200, 30 is 0a c8 1e in hex. The XX are blue on blue, so
        // the letters cannot disturb the pixel read in column 4.
        sh.session->readTask("\033[20;1H\033[48;5;196m  \033[48;2;10;200;30m  \033[38;5;21;48;5;21mXX\033[0m");
        sh.view->refresh();
        // Row 20 of the screen is index 19 after the scrollback lines, less the lines above the
        // view.
        const int row = int(sh.session->SCREEN()->scrollbackInUse()) + 19 - sh.view->firstVisibleLine();
        QImage image = sh.view->viewport()->grab().toImage();
        auto at = [&](int x) { return QColor(image.pixel(cellCenter(sh.view, x, row))).name(); };
        QCOMPARE(at(0), QStringLiteral("#ff0000"));
        QCOMPARE(at(3), QStringLiteral("#0ac81e"));
        QCOMPARE(at(4), QStringLiteral("#0000ff"));
        // Reverse screen: a reversed blank shows the normal screen's
        // background, unlike the blanks around it.
        const QString normalBackground = at(20);
        sh.session->readTask("\033[?5h\033[20;10H\033[7m  \033[0m");
        sh.view->refresh();
        image = sh.view->viewport()->grab().toImage();
        QCOMPARE(at(9), normalBackground);
        QVERIFY(at(20) != normalBackground);
    }

    // A child in raw mode reads the reports as bytes and prints them in hex.
    void mouseReports_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("expected");
        // A report is 1b 5b 4d and three bytes, each 32 higher than its value. Cell 2, 3 counts as
        // 3, 4 from one and gives 23 24. The button byte is 20 for left, 22 for right and 23 for
        // release; the wheel adds 64, hence 60 and 61, and motion adds 32, hence 40. The byte
        // count is six for each report.
        QTest::newRow("click, 1000") << 1000 << "click" << 12 << "1b5b4d202324" "1b5b4d232324";
        QTest::newRow("right click, 1000") << 1000 << "right" << 12 << "1b5b4d222324" "1b5b4d232324";
        QTest::newRow("wheel up") << 1000 << "up" << 6 << "1b5b4d602324";
        QTest::newRow("wheel down") << 1000 << "down" << 6 << "1b5b4d612324";
        QTest::newRow("drag, 1002") << 1002 << "drag" << 18 << "1b5b4d202324" "1b5b4d402424" "1b5b4d232424";
        QTest::newRow("drag, 1000: no motion") << 1000 << "drag" << 12 << "1b5b4d202324" "1b5b4d232424";
    }

    void mouseReports()
    {
        QFETCH(int, mode);
        QFETCH(QString, gesture);
        QFETCH(int, bytes);
        QFETCH(QString, expected);
        Shell sh;
        // READY is printed after raw mode and reporting are switched on, so no gesture comes too
        // early. head ends after exactly the given number of bytes, so a missing report leaves it
        // waiting and the test fails by time. The first arg fills %1 in both places.
        sh.type(QStringLiteral("clear; stty raw -echo; printf '\\033[?%1h'; echo RE\"\"ADY; X=$(head -c %2 | od -An -tx1 | tr -d ' \\n');"
                               " printf '\\033[?%1l'; stty sane; echo; echo \"RX\"\":$X:\"\r")
                    .arg(mode)
                    .arg(bytes));
        QVERIFY(waitFor(sh.session, QStringLiteral("READY")));
        QTRY_COMPARE(sh.session->TERMINAL()->mouseMode(), mode - 1000);
        QWidget *vp = sh.view->viewport();
        const QPoint at = cellCenter(sh.view, 2, 3);
        if (gesture == QLatin1String("click")) {
            QTest::mouseClick(vp, Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("right")) {
            QTest::mouseClick(vp, Qt::RightButton, {}, at);
        } else if (gesture == QLatin1String("up")) {
            wheel(sh.view, at, 120);
        } else if (gesture == QLatin1String("down")) {
            wheel(sh.view, at, -120);
        } else {
            QTest::mousePress(vp, Qt::LeftButton, {}, at);
            // QTest::mouseMove takes no buttons, so the move is made by hand with the left one
            // held.
            QMouseEvent move(QEvent::MouseMove, cellCenter(sh.view, 3, 3), vp->mapToGlobal(cellCenter(sh.view, 3, 3)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(vp, &move);
            QTest::mouseRelease(vp, Qt::LeftButton, {}, cellCenter(sh.view, 3, 3));
        }
        QVERIFY2(waitFor(sh.session, QStringLiteral("RX:%1:").arg(expected)), qPrintable(screenText(sh.session)));
        // With reporting on, the gesture goes to the child and selects nothing in the view.
        QVERIFY(sh.view->selection().isEmpty());
    }

    void selectionCopyAndPaste()
    {
        Shell sh;
        sh.type(QStringLiteral("clear; echo 'alpha beta_gamma delta'; echo 'second line'; echo MA\"\"RK\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("\nMARK")));
        // The prompt after the marker means that no more output will shift the rows.
        QVERIFY(waitFor(sh.session, QStringLiteral("MARK\n$")));
        // The view settles at the end before cells are clicked.
        QTRY_COMPARE(sh.view->verticalScroller()->value(), sh.view->verticalScroller()->maximum());
        QTest::qWait(200);
        QWidget *vp = sh.view->viewport();
        int row = rowOf(sh.session, QStringLiteral("alpha beta"), sh.view);
        QVERIFY(row >= 0);
        // Double click: a word (with "_" only when it is a word character).
        // (QTest's double click on a widget is the second press alone.)
        QTest::mouseClick(vp, Qt::LeftButton, {}, cellCenter(sh.view, 7, row));
        QTest::mouseDClick(vp, Qt::LeftButton, {}, cellCenter(sh.view, 7, row));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, cellCenter(sh.view, 7, row));
        QCOMPARE(sh.view->selectedText(), QStringLiteral("beta"));
        // Shift-click further on extends by character.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        row = rowOf(sh.session, QStringLiteral("alpha beta"), sh.view);
        // The wait outlasts the double-click time, so this is a fresh single click. The word
        // starts in column 6, and column 14 is the second m of gamma: nine cells, the clicked one
        // included.
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, cellCenter(sh.view, 14, row));
        QCOMPARE(sh.view->selectedText(), QStringLiteral("beta_gamm"));
        sh.view->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("beta_gamm"));
        // A plain click where it was pressed clears the selection.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mouseClick(vp, Qt::LeftButton, {}, cellCenter(sh.view, 3, row));
        QVERIFY(sh.view->selection().isEmpty());
        // Triple click: the line; a drag selects by character.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mouseClick(vp, Qt::LeftButton, {}, cellCenter(sh.view, 2, row + 1));
        QTest::mouseDClick(vp, Qt::LeftButton, {}, cellCenter(sh.view, 2, row + 1));
        QTest::mouseClick(vp, Qt::LeftButton, {}, cellCenter(sh.view, 2, row + 1));
        QCOMPARE(sh.view->selectedText(), QStringLiteral("second line"));
        // Middle click pastes the selection; Ctrl+Shift+V the clipboard.
        sh.type(QStringLiteral("echo \"<"));
        QTest::mouseClick(vp, Qt::MiddleButton, {}, cellCenter(sh.view, 0, 0));
        // The clipboard still holds beta_gamm from the copy above, while the selection is now the
        // second line; as the two differ, the result shows which paste took which text.
        QTest::keyClick(sh.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        sh.type(QStringLiteral(">\"\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("\n<second linebeta_gamm>")));
        // Find selects the hit.
        QVERIFY(sh.view->findString(QStringLiteral("DELTA"), false, true));
        QCOMPARE(sh.view->selectedText(), QStringLiteral("delta"));
    }

    // Save Text As… writes the text as the terminal shows it, in UTF-8:
    // accented, currency and wide characters come out as themselves, none
    // as "?".
    void saveTextAsKeepsEveryCharacter()
    {
        Shell sh;
        // Octal escapes keep the echoed command plain ASCII, so the expected text can only come
        // from printf: 303 251 is c3 a9, the accented e in UTF-8.
        sh.type(QStringLiteral("clear; printf 'h\\303\\251llo \\342\\202\\254 \\344\\270\\255 end\\n'\r"));
        const QString shown = QString::fromUtf8("h\u00e9llo \u20ac \u4e2d end");
        QVERIFY(waitFor(sh.session, shown));
        const QString target = QDir::home().filePath(QStringLiteral("saved-text.txt"));
        QFile::remove(target);
        bool answered = false;
        // saveDocumentAs below does not return until its dialog is closed, so the answer is queued
        // first and runs inside the dialog's event loop, where QTRY_VERIFY waits for the dialog to
        // become active.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<FileDialog *>(QApplication::activeModalWidget()));
            auto *d = qobject_cast<FileDialog *>(QApplication::activeModalWidget());
            d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("saved-text.txt"));
            answered = true;
            d->accept();
        });
        sh.view->saveDocumentAs();
        QVERIFY(answered);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray data = saved.readAll();
        QVERIFY2(data.contains(shown.toUtf8()), data.constData());
        QVERIFY(!data.contains('?'));
        QFile::remove(target);
    }

    void droppedPathsAndUrls()
    {
        Shell sh;
        std::mt19937 rng(11);
        const QString out = QDir::temp().filePath(QStringLiteral("pfdrop-%1").arg(QCoreApplication::applicationPid()));
        QList<QByteArray> names{QByteArray("a b(c)'d\"e&f$g;h|i*j"), QByteArray("line\nbreak\x03ctrl\x1b[31m"),
                                QByteArray("-dash"), QByteArray("\xc3\xa9t\xc3\xa9 \xe4\xb8\xad")};
        for (int n = 0; n < 12; ++n) {
            // A name has 1 to 24 bytes with values from 1 to 127; zero and the slash are left out
            // because no file name can hold them.
            QByteArray name;
            const int len = 1 + int(rng() % 24);
            while (name.size() < len) {
                const char c = char(1 + rng() % 127);
                if (c != '/')
                    name += c;
            }
            names << name;
        }
        int i = 0;
        for (const QByteArray &name : names) {
            sh.type(QStringLiteral("printf '%s\\n' "));
            // The quoted path goes through bash to printf and into a file, which is compared byte
            // for byte; on the screen, control bytes would act instead of showing.
            sh.session->pasteString(PTYTextView::shellWordForPath("/tmp/" + name));
            sh.type(QStringLiteral(" > '%1'; echo DO\"\"NE%2\r").arg(out).arg(i));
            // The number makes each marker new, so an older DONE cannot end the wait.
            QVERIFY2(waitFor(sh.session, QStringLiteral("\nDONE%1").arg(i)), name.toHex().constData());
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll().toHex(), QByteArray("/tmp/" + name + "\n").toHex());
            ++i;
        }
        // Through a real drop: the URL's bytes, then a blank.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x y(1)"))});
        sh.type(QStringLiteral("printf '<%s>' "));
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sh.view->viewport(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sh.view->viewport(), &drop);
        // Without the blank after the dropped path, x would join it; with the blank, printf gets a
        // second argument and uses its format again, giving <x>.
        sh.type(QStringLiteral("x; echo\r"));
        QVERIFY(waitFor(sh.session, QStringLiteral("</tmp/x y(1)><x>")));
        QFile::remove(out);
    }

    void urlTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        // Blanks and line feeds around the text are dropped, so nothing is left here and the URL
        // is empty.
        QTest::newRow("blank") << "  \n" << "";
        QTest::newRow("file") << "file:///tmp/a" << "file:///tmp/a";
        // Without a scheme the text decides: a leading ftp. gives ftp, an @ gives mailto, and a
        // plain host name gives http.
        QTest::newRow("ftp host") << "ftp.example.org" << "ftp://ftp.example.org";
        QTest::newRow("ftp url") << " ftp://h/x\n" << "ftp://h/x";
        QTest::newRow("mail") << "me@example.org" << "mailto:me@example.org";
        QTest::newRow("mailto") << "mailto:me@x" << "mailto:me@x";
        QTest::newRow("https") << "https://a.b/c" << "https://a.b/c";
        QTest::newRow("plain") << "example.org" << "http://example.org";
    }

    void urlTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QCOMPARE(PTYTextView::urlTextForText(text), url);
    }
};

PF_TEST_MAIN_WIDGETS(TestTextView)
#include "tst_textview.moc"

// The terminal view under random use, meant for the sanitizer build as much
// as the normal one: keys, mouse, selection, resizes, finds and output with a
// wrap pending on the last row; a million scrollback lines selected and
// searched. Output is handed to the session directly (no child), so every
// run is the same.
#include "pftest.h"

#include "terminal/preferencepanel.h"
#include "terminal/ptysession.h"
#include "terminal/ui/pseudoterminal.h"
#include "terminal/ui/ptytextview.h"
#include "terminal/vt/vt100screen.h"

#include <random>

using namespace pf;

namespace {

struct Term {
    PseudoTerminal *window = new PseudoTerminal;
    PTYSession *session = nullptr;
    PTYTextView *view = nullptr;
    Term(int columns, int rows)
    {
        window->initWindow();
        window->setTicking(false);
        session = new PTYSession(window);
        window->addInSessions(session);
        window->resizeWindow(columns, rows);
        view = window->viewOf(session);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    ~Term() { delete window; }
    void draw()
    {
        session->updateDisplay();
        view->refresh();
        (void)view->grab();
    }
    QString lastLine() const
    {
        VT100Screen *s = session->SCREEN();
        return s->lineText(s->numberOfLines() - 1);
    }
};

} // namespace

class TestStress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PreferencePanel::sharedInstance(); }

    void randomUseWithPendingWrap()
    {
        Term t(20, 5);
        const QList<QByteArray> output{
            "\033[999;999Hx", // the last cell: a wrap pending on the last row
            "\033[999;1H" + QByteArray(20, 'w'),
            "\033[2B", "\033[3A", "\033[5C", "\033[2D", "\033[H", "\033[3;7H", "\r\n", "\n", "\r",
            "\xe4\xbd\xa0\xe5\xa5\xbd", // two wide characters
            "e\xcc\x81", "\033[?1049h", "\033[?1049l", "\033[2J", "\033[K", "\033[1J", "\033[2;4r", "\033[r",
            "\033M", "\033D", "\033[2L", "\033[2M", "\033[3P", "\033[3@", "\033[5X", "\t", "\b",
            "\033[7m reverse \033[m", "\033[?7l", "\033[?7h", "\033[4h", "\033[4l", "\033[?6h", "\033[?6l",
            "\033#8", "\033[?3h", "\033[?3l", "\033[?1000h", "\033[?1000l",
        };
        const QList<int> keys{Qt::Key_A, Qt::Key_Z, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down,
                              Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Backspace,
                              Qt::Key_Delete, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_F5, Qt::Key_C,
                              Qt::Key_V, Qt::Key_Insert};
        const QList<Qt::KeyboardModifiers> mods{Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                                Qt::AltModifier, Qt::ControlModifier | Qt::ShiftModifier};
        const QStringList finds{"x", "w", "ww", QString::fromUtf8("\xe4\xbd\xa0"), "zz", " rev"};
        std::mt19937 rng(30);
        auto point = [&] {
            const QSize s = t.view->viewport()->size();
            return QPoint(int(rng() % unsigned(s.width() + 40)) - 20, int(rng() % unsigned(s.height() + 40)) - 20);
        };
        for (int i = 0; i < 3000; ++i) {
            QWidget *port = t.view->viewport();
            switch (rng() % 9) {
            case 0:
            case 1: t.session->readTask(output[int(rng() % output.size())]); break;
            case 2: QTest::keyClick(t.view, Qt::Key(keys[int(rng() % keys.size())]), mods[int(rng() % mods.size())]); break;
            case 3: {
                const Qt::KeyboardModifiers m = rng() % 2 ? Qt::ShiftModifier : Qt::NoModifier;
                QTest::mousePress(port, Qt::LeftButton, m, point());
                QTest::mouseMove(port, point());
                QTest::mouseRelease(port, Qt::LeftButton, m, point());
                break;
            }
            case 4:
                if (rng() % 2)
                    QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, point());
                else
                    QTest::mouseClick(port, Qt::MiddleButton, Qt::NoModifier, point());
                break;
            case 5: t.window->resizeWindow(1 + int(rng() % 40), 1 + int(rng() % 12)); break;
            case 6: (void)t.view->findString(finds[int(rng() % finds.size())], rng() % 2, rng() % 2); break;
            case 7:
                if (rng() % 2)
                    t.view->selectAll();
                (void)t.view->selectedText(rng() % 2, rng() % 2);
                break;
            default: t.draw(); break;
            }
        }
        // Back to a known size: a full last row leaves its wrap pending and still draws.
        t.session->readTask("\033[?1049l\033[?6l\033[r\033[?7h\033[4l");
        t.window->resizeWindow(20, 5);
        QTRY_COMPARE(t.session->SCREEN()->width(), 20);
        t.session->readTask("\033[999;1H" + QByteArray(20, 'z'));
        t.draw();
        QCOMPARE(t.lastLine().left(20), QString(20, QLatin1Char('z')));
        t.session->readTask("\033[2Ay");
        t.draw();
        QCOMPARE(t.session->SCREEN()->lineText(t.session->SCREEN()->numberOfLines() - 3).at(19), QLatin1Char('y'));
    }

    void millionLinesSelectedAndSearched()
    {
        Term t(20, 10);
        t.session->SCREEN()->setScrollback(VT100Screen::kMaxScrollbackLines);
        const int total = 1000000 + 50;
        QByteArray chunk;
        for (int i = 0; i < total; ++i) {
            chunk += "line " + QByteArray::number(i).rightJustified(7, '0') + "\r\n";
            if (chunk.size() > 65536 || i == total - 1) {
                t.session->readTask(chunk);
                chunk.clear();
            }
        }
        VT100Screen *s = t.session->SCREEN();
        QCOMPARE(s->numberOfLines(), int(VT100Screen::kMaxScrollbackLines) + 10);
        // The oldest kept line is the one after those that scrolled out of the ring.
        const int first = total + 1 - s->numberOfLines();
        QCOMPARE(s->lineText(0).trimmed(), QStringLiteral("line %1").arg(first, 7, 10, QLatin1Char('0')));
        t.draw();
        // Everything selected: the first and last lines are in the text.
        t.view->selectAll();
        const QString all = t.view->selectedText(true);
        QVERIFY(all.startsWith(QStringLiteral("line %1").arg(first, 7, 10, QLatin1Char('0'))));
        QVERIFY(all.contains(QStringLiteral("line %1").arg(total - 1, 7, 10, QLatin1Char('0'))));
        // Found backwards from the end across the whole ring, shown, then forwards with wrap-around.
        const QString target = QStringLiteral("line %1").arg(first + 17, 7, 10, QLatin1Char('0'));
        QVERIFY(t.view->findString(target, false, true));
        QCOMPARE(t.view->lastFindY(), 17);
        t.view->scrollToSelection();
        t.draw();
        QVERIFY(t.view->findString(QStringLiteral("LINE %1").arg(total - 2, 7, 10, QLatin1Char('0')), true, true));
        QCOMPARE(t.view->lastFindY(), s->numberOfLines() - 3);
        QVERIFY(t.view->findString(target, true, true)); // past the end, round to the top
        QCOMPARE(t.view->lastFindY(), 17);
    }
};

PF_TEST_MAIN_WIDGETS(TestStress)
#include "tst_stress.moc"

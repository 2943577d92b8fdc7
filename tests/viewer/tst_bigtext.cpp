// A big text in the viewer window: held once with its line starts (no
// document record per line), scrolled with the keys, selected with the
// mouse and Ctrl+A, copied, searched with the window's search field,
// wrapped or not, re-read in another encoding, every break kept, and made
// a document when it becomes editable.
#include "pftest.h"

#include "base/userdefaults.h"
#include "services/commandservices.h"
#include "viewer/keys.h"
#include "viewer/textfile.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/textlinesview.h"
#include "viewer/ui/viewerservice.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>

using namespace pf;

namespace {

// A text above the size that is read on a worker: a few lines with every
// kind of break, a long line, filler, and a match near the end.
QByteArray bigText(const QByteArray &head)
{
    QByteArray out = head;
    for (int i = 0; out.size() < 1200 * 1024; ++i)
        out += "filler line " + QByteArray::number(i) + " with a few more words\n";
    return out + "The Needle near the end\nlast";
}

const QByteArray kHead = "First line caf\xC3\xA9\r\n"
                         "second word\n"
                         "third\r" +
                         QByteArray("long ").repeated(400) + "\n";

} // namespace

class TestBigText : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }
    // Chooses an item of the Encoding submenu the viewer gives the window.
    static void chooseEncoding(KSPlainTextViewer *t, const QString &title)
    {
        const QList<QAction *> items = t->menuItems().value(0)->menu()->actions();
        const auto it = std::find_if(items.begin(), items.end(), [&](QAction *a) { return a->text() == title; });
        QVERIFY(it != items.end());
        (*it)->trigger();
    }
    // The window on a file, its text in.
    static KSPlainTextViewer *open(const QString &path, KSViewer **window = nullptr)
    {
        KSViewer *v = KSViewer::initWithPaths({path});
        if (!v)
            return nullptr;
        v->resize(800, 600);
        v->show();
        auto *t = dynamic_cast<KSPlainTextViewer *>(v->currentViewer());
        if (!t || !QTest::qWaitFor([t] { return t->isLoaded(); }, 30000))
            return nullptr;
        if (window)
            *window = v;
        QCoreApplication::processEvents();
        return t;
    }

private Q_SLOTS:
    void initTestCase() { ViewerServiceImpl::install({}); }
    void init() { UserDefaults::standard().removeObject(viewerkeys::PlainTextWrapStrings.key()); }
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KSViewer *>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void heldOnceAndEditedAsADocument()
    {
        const QByteArray bytes = bigText(kHead);
        const QString p = write("held.txt", bytes);
        KSPlainTextViewer *t = open(p);
        QVERIFY(t);
        // No document record per line while it is viewed.
        QCOMPARE(t->textView()->document()->blockCount(), 1);
        QVERIFY(t->showsLines());
        QCOMPARE(t->currentText(), decodeDefault(bytes).text);
        QCOMPARE(t->linesView()->lines().lineText(2).toString(), QString("third"));
        QCOMPARE(t->bytesToSave().value(), bytes); // CRLF and the lone CR kept
        // Editable: the text becomes a document, every break still its own.
        const int lines = int(t->linesView()->lines().lineCount());
        t->setEditable(true);
        QVERIFY(!t->showsLines());
        QVERIFY(QTest::qWaitFor([t] { return t->isLoaded(); }, 30000));
        QVERIFY(!t->textView()->isReadOnly());
        QCOMPARE(t->textView()->document()->blockCount(), lines);
        QVERIFY(t->linesView()->lines().text().isEmpty()); // given back
        QCOMPARE(t->bytesToSave().value(), bytes);
    }

    // A file above the editor's limit is refused before any window opens,
    // with the reason; one at the limit is opened (on a worker). Sparse
    // files: the sizes cost no disk.
    void editorLimitSaid()
    {
        ViewerService *service = CommandServices::viewer();
        QVERIFY(service);
        const QString over = write(QStringLiteral("over.txt"), "text\n");
        QVERIFY(QFile::resize(over, kMaxTextBytes + 1));
        const QString why = service->whyNotEditable(over);
        QVERIFY2(why.contains(QStringLiteral("\u201cover.txt\u201d is too large to edit")) && why.contains(QStringLiteral("64 MiB")),
                 qPrintable(why));
        const QString at = write(QStringLiteral("at.txt"), "text\n");
        QVERIFY(QFile::resize(at, kMaxTextBytes));
        QCOMPARE(service->whyNotEditable(at), QString());
        QCOMPARE(service->whyNotEditable(write(QStringLiteral("small.txt"), "text\n")), QString());
    }

    void keys_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("top"); // "0", "1", "2", "page" (below the first page), "end"
        QTest::newRow("Down twice") << QList<QKeyCombination>{Qt::Key_Down, Qt::Key_Down} << "2";
        QTest::newRow("Down, Up") << QList<QKeyCombination>{Qt::Key_Down, Qt::Key_Up} << "0";
        QTest::newRow("Up at the start") << QList<QKeyCombination>{Qt::Key_Up} << "0";
        QTest::newRow("Page Down") << QList<QKeyCombination>{Qt::Key_PageDown} << "page";
        QTest::newRow("Page Down, Page Up") << QList<QKeyCombination>{Qt::Key_PageDown, Qt::Key_PageUp} << "0";
        QTest::newRow("Ctrl+End") << QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_End} << "end";
        QTest::newRow("End") << QList<QKeyCombination>{Qt::Key_End} << "end";
        QTest::newRow("End, Down") << QList<QKeyCombination>{Qt::Key_End, Qt::Key_Down} << "end";
        QTest::newRow("Ctrl+End, Ctrl+Home")
            << QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_End, Qt::ControlModifier | Qt::Key_Home} << "0";
        QTest::newRow("Ctrl+End, Home") << QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_End, Qt::Key_Home} << "0";
        QTest::newRow("Ctrl+Down") << QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_Down} << "end";
        QTest::newRow("Ctrl+Down, Ctrl+Up")
            << QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_Down, Qt::ControlModifier | Qt::Key_Up} << "0";
    }
    void keys()
    {
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, top);
        // Unwrapped, so a row is a line.
        viewerkeys::PlainTextWrapStrings.write(false);
        KSPlainTextViewer *t = open(write("keys.txt", bigText("one\ntwo\nthree\n")));
        QVERIFY(t);
        TextLinesView *view = t->linesView();
        const qsizetype firstPage = view->lastShownLine();
        QVERIFY(firstPage > 5);
        for (QKeyCombination k : keys)
            QTest::keyClick(view, k.key(), k.keyboardModifiers());
        const qsizetype last = view->lines().lineCount() - 1;
        if (top == "page") {
            QVERIFY(view->topLine() > firstPage - 3);
            QVERIFY(view->topLine() <= firstPage);
        } else if (top == "end") {
            QCOMPARE(view->lastShownLine(), last);
            QCOMPARE(view->topLine(), qsizetype(view->verticalScrollBar()->maximum()));
            QVERIFY(view->topLine() > last - firstPage - 2);
        } else {
            QCOMPARE(view->topLine(), top.toLongLong());
        }
        QCOMPARE(view->verticalScrollBar()->value(), int(view->topLine()));
    }

    // A minified file: one line of megabytes is laid out a piece at a time.
    void oneHugeLine()
    {
        viewerkeys::PlainTextWrapStrings.write(false);
        QByteArray line;
        for (int i = 0; line.size() < 2 * 1024 * 1024; ++i)
            line += "{\"key" + QByteArray::number(i) + "\":[1,2,3]},";
        KSViewer *v = nullptr;
        KSPlainTextViewer *t = open(write("min.json", line + "END"), &v);
        QVERIFY(t);
        TextLinesView *view = t->linesView();
        QVERIFY(view->lines().lineCount() > 400);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(view, Qt::Key_End);
        view->repaint();
        QVERIFY(view->lastShownLine() == view->lines().lineCount() - 1);
        v->searchField()->setText("key1000\"");
        v->performSearchFieldAction();
        QCOMPARE(view->selectedText(), QString("key1000\""));
        QCOMPARE(t->bytesToSave().value(), line + "END");
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void selectAndCopy()
    {
        KSPlainTextViewer *t = open(write("select.txt", bigText(kHead)));
        QVERIFY(t);
        TextLinesView *view = t->linesView();
        QWidget *port = view->viewport();
        const int row = view->fontMetrics().height();
        // From the start of the first line to the start of the second.
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(4, row / 2 + 4));
        QTest::mouseMove(port, QPoint(4, row + row / 2 + 4));
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(4, row + row / 2 + 4));
        QCOMPARE(view->selectedText(), QString::fromUtf8("First line caf\xC3\xA9\n"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("First line caf\xC3\xA9\n"));
        // Shift+click extends it; a double click takes a word.
        QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, QPoint(4, 2 * row + row / 2 + 4));
        QCOMPARE(view->selectedText(), QString::fromUtf8("First line caf\xC3\xA9\nsecond word\n"));
        QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(4 + view->fontMetrics().horizontalAdvance("sec"), row + row / 2 + 4));
        QCOMPARE(view->selectedText(), QString("second"));
        // Ctrl+A and a copy of all of it: every break as a line feed.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->selectionStart(), 0);
        QCOMPARE(view->selectionEnd(), view->lines().size());
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        const QString all = QGuiApplication::clipboard()->text();
        QVERIFY(all.startsWith(QString::fromUtf8("First line caf\xC3\xA9\nsecond word\nthird\nlong ")));
        QVERIFY(!all.contains(QLatin1Char('\r')));
        QVERIFY(all.endsWith("The Needle near the end\nlast"));
    }

    void searchField()
    {
        KSViewer *v = nullptr;
        KSPlainTextViewer *t = open(write("search.txt", bigText(kHead)), &v);
        QVERIFY(t);
        TextLinesView *view = t->linesView();
        v->searchField()->setText("needle");
        v->performSearchFieldAction();
        QCOMPARE(view->selectedText(), QString("Needle"));
        const qsizetype line = view->lines().lineOf(view->selectionStart());
        QVERIFY(line >= view->topLine() && line <= view->lastShownLine());
        // From the end of the selection on, no wrap-around: it stays.
        const qsizetype at = view->selectionStart();
        v->performSearchFieldAction();
        QCOMPARE(view->selectionStart(), at);
        QCOMPARE(view->selectedText(), QString("Needle"));
        // From a selection at the start: the first match after it.
        view->select(0, 0);
        v->searchField()->setText(QString::fromUtf8("CAF\xC3\x89"));
        v->performSearchFieldAction();
        QCOMPARE(view->selectionStart(), 11);
        QCOMPARE(view->topLine(), 0);
    }

    void wrapping()
    {
        KSViewer *v = nullptr;
        KSPlainTextViewer *t = open(write("wrap.txt", bigText(kHead)), &v);
        QVERIFY(t);
        TextLinesView *view = t->linesView();
        QVERIFY(view->wraps());
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        // The scroll bar counts lines, wrapped or not.
        const qsizetype lines = view->lines().lineCount();
        QVERIFY(view->verticalScrollBar()->maximum() > lines - 60);
        // The long fourth line takes rows: its second row is still line 3.
        const int row = view->fontMetrics().height();
        QCOMPARE(view->lines().lineOf(view->positionAt(QPoint(10, 4 + 3 * row + row / 2))), 3);
        QCOMPARE(view->lines().lineOf(view->positionAt(QPoint(10, 4 + 4 * row + row / 2))), 3);
        QTest::keyClick(view, Qt::Key_Down);
        v->wrapItem()->trigger();
        QVERIFY(!view->wraps());
        QCOMPARE(view->topLine(), 1); // the line at the top stays
        QVERIFY(view->verticalScrollBar()->maximum() > lines - 60);
        QCOMPARE(view->lines().lineOf(view->positionAt(QPoint(10, 4 + 2 * row + row / 2))), 3);
        QCOMPARE(view->lines().lineOf(view->positionAt(QPoint(10, 4 + 3 * row + row / 2))), 4);
        // Unwrapped, the long line scrolls sideways.
        QTRY_VERIFY(view->horizontalScrollBar()->maximum() > 1000);
        QTest::keyClick(view, Qt::Key_Right);
        QVERIFY(view->horizontalScrollBar()->value() > 0);
        v->wrapItem()->trigger();
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(UserDefaults::standard().integerForKey(viewerkeys::PlainTextWrapStrings.key(), -1), 1);
    }

    void encodings()
    {
        // Latin-1 bytes, not UTF-8: shown as the default reading shows them.
        const QByteArray bytes = bigText("caf\xE9 \x80\x81 na\xEFve\n");
        KSViewer *v = nullptr;
        KSPlainTextViewer *t = open(write("latin.txt", bytes), &v);
        QVERIFY(t);
        QVERIFY(t->showsLines());
        QCOMPARE(t->linesView()->lines().text(), decodeDefault(bytes).text);
        // The re-reading leaves the focus where the user put it.
        v->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(v));
        v->searchField()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), v->searchField());
        chooseEncoding(t, "Western (ISO Latin 1)");
        QTRY_COMPARE_WITH_TIMEOUT(t->linesView()->lines().lineText(0).toString(),
                                  QString::fromLatin1("caf\xE9 \x80\x81 na\xEFve"), 30000);
        QVERIFY(t->showsLines());
        QCOMPARE(QApplication::focusWidget(), v->searchField());
        QCOMPARE(t->bytesToSave().value(), bytes);
        // Invalid in UTF-8: the text stays.
        chooseEncoding(t, "Unicode (UTF-8)");
        QVERIFY(QTest::qWaitFor([t] { return t->isLoaded(); }, 30000));
        QCOMPARE(t->linesView()->lines().lineText(0).toString(), QString::fromLatin1("caf\xE9 \x80\x81 na\xEFve"));
        // Little-endian UTF-16 with its mark.
        QByteArray utf16("\xFF\xFE", 2);
        const QString text = QString::fromUtf8(bigText("caf\xC3\xA9\r\n"));
        utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        KSPlainTextViewer *u = open(write("utf16.txt", utf16));
        QVERIFY(u);
        QCOMPARE(u->linesView()->lines().lineText(0).toString(), QString::fromUtf8("caf\xC3\xA9"));
        QCOMPARE(u->bytesToSave().value(), utf16);
    }
};

PF_TEST_MAIN_WIDGETS(TestBigText)
#include "tst_bigtext.moc"

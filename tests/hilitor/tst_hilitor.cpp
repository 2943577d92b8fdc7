// Hilitor in the real composition and plug-in host, with the bundle as
// built: source files open in "Source Code", coloured, read-only and
// unwrapped; a user's definition loses an extension to the bundle's but is
// the first listed; a file above 512 KB asks first; the Syntax submenu
// recolours; search, Save As, Wrap and Full Screen behave as the viewer
// window asks; a name that is not text reaches the right file; a big file
// is shown a screen at a time and coloured in the background, with progress
// and Stop; edits colour what they change.
#include "pftest.h"

#include "app/ui/composition.h"
#include "paneflux/plugininterfaces.h"
#include "panels/textpaths.h"
#include "pluginhost/pluginfinder.h"
#include "viewer/keys.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/pluginviewer.h"
#include "viewer/ui/textlinesview.h"

#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {
constexpr int kMark = QTextFormat::UserProperty + 1;

QPlainTextEdit *textOf(KSViewer *v)
{
    return v->findChild<QPlainTextEdit *>("HilitorText");
}

// The mark and colour a block on screen is drawn with at a position (its
// layout's formats: the colouring never changes the document itself).
QTextLayout::FormatRange formatAt(QPlainTextEdit *t, int pos)
{
    const QTextBlock b = t->document()->findBlock(pos);
    if (!b.isValid() || !b.layout())
        return {};
    for (const QTextLayout::FormatRange &r : b.layout()->formats())
        if (pos - b.position() >= r.start && pos - b.position() < r.start + r.length)
            return r;
    return {};
}
QString markAt(QPlainTextEdit *t, int pos)
{
    return formatAt(t, pos).format.property(kMark).toString();
}
QColor colourAt(QPlainTextEdit *t, int pos)
{
    return formatAt(t, pos).format.foreground().color();
}
// A big text read-only is shown by the lines view.
TextLinesView *linesOf(KSViewer *v)
{
    return v->findChild<TextLinesView *>("HilitorLines");
}
// Hilitor's colouring engine of the viewer's text.
QObject *engineOf(KSViewer *v)
{
    for (QObject *o : textOf(v)->document()->findChildren<QObject *>())
        if (QLatin1String(o->metaObject()->className()) == QLatin1String("hilitor::KSColoredTextViewer"))
            return o;
    return nullptr;
}
// The mark a shown line of the lines view is drawn with at a position.
QString shownMarkAt(TextLinesView *view, qsizetype pos)
{
    const qsizetype line = view->lines().lineOf(pos);
    const QTextLayout *layout = view->shownLayout(line);
    if (!layout)
        return QStringLiteral("(not shown)");
    const qsizetype at = pos - view->lines().lineStart(line);
    for (const QTextLayout::FormatRange &r : layout->formats())
        if (at >= r.start && at < r.start + r.length)
            return r.format.property(kMark).toString();
    return {};
}
// The text is in and coloured: the progress row is gone.
bool idle(KSViewer *v)
{
    QWidget *row = v->findChild<QWidget *>("HilitorProgress");
    return row && row->isHidden();
}
// OK to the size question a big file gets, once the event loop runs.
void answerSizeWarningSoon()
{
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->objectName() == "HilitorSizeWarning")
                box->defaultButton()->click();
    });
}
// A viewer window shown on a big file, the size question answered; null
// when it did not open or show.
KSViewer *showBig(const QString &path)
{
    answerSizeWarningSoon();
    KSViewer *v = KSViewer::initWithPaths({path});
    if (!v)
        return nullptr;
    v->resize(900, 600);
    v->show();
    return QTest::qWaitForWindowExposed(v) ? v : nullptr;
}
} // namespace

// Calls a function on a signal.
class OnSignal : public QObject {
    Q_OBJECT
public:
    explicit OnSignal(std::function<void()> fn) : m_fn(std::move(fn)) {}
    bool fired = false;
public Q_SLOTS:
    void fire()
    {
        fired = true;
        m_fn();
    }

private:
    std::function<void()> m_fn;
};

class TestHilitor : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }

private Q_SLOTS:
    void initTestCase()
    {
        // A user's definitions: listed first, but the bundle's own claim "m".
        const QString user = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/paneflux/Hilitor/Syntax Dictionaries";
        QVERIFY(QDir().mkpath(user));
        QFile f(user + "/Alpha.plist");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<plist><dict><key>Title</key><string>Alpha</string><key>FileNameSuffixes</key><array>"
                "<string>m</string></array><key>Components</key><array><dict><key>Type</key><string>Keywords</string>"
                "<key>Name</key><string>AlphaWord</string><key>Keywords</key><array><string>main</string></array>"
                "<key>Color</key><array><real>1</real><real>0</real><real>1</real></array></dict></array></dict></plist>");
        f.close();
        Composition::installServices();
        PluginFinder::sharedInstance().connectAvailablePlugins();
        bool found = false;
        for (const QVariant &r : PluginFinder::sharedInstance().viewerPlugins())
            found |= r.toMap().value("UniqueIdentifier") == "org.paneflux.Hilitor";
        QVERIFY(found);
    }
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KSViewer *>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void sourceCodeColoured()
    {
        const QByteArray source = "#include <stdio.h>\n/* entry */\nint main(void) { return puts(\"hi\\\"\"); } // done\n";
        KSViewer *v = KSViewer::initWithPaths({write("main.c", source)});
        QVERIFY(v);
        auto *viewer = dynamic_cast<PluginViewer *>(v->currentViewer());
        QVERIFY(viewer);
        QCOMPARE(viewer->pluginIdentifier(), QString("org.paneflux.Hilitor"));
        QCOMPARE(v->viewerChoiceItems().last()->text(), QString("Source Code"));
        QVERIFY(v->viewerChoiceItems().last()->isChecked());
        QPlainTextEdit *t = textOf(v);
        QVERIFY(t);
        QTRY_VERIFY(idle(v));
        QVERIFY(t->isReadOnly());
        QCOMPARE(t->lineWrapMode(), QPlainTextEdit::NoWrap);
        const QString text = t->toPlainText();
        QCOMPARE(text, QString::fromUtf8(source));
        QCOMPARE(markAt(t, 0), QString("Preprocessor"));
        QCOMPARE(markAt(t, text.indexOf("entry")), QString("Comments"));
        QCOMPARE(markAt(t, text.indexOf("int")), QString("Keywords"));
        QCOMPARE(markAt(t, text.indexOf("main")), QString()); // no definition claims it here
        QCOMPARE(markAt(t, text.indexOf("hi")), QString("Strings"));
        QCOMPARE(markAt(t, text.indexOf("done")), QString("Comments"));
        QVERIFY(colourAt(t, text.indexOf("int")) != colourAt(t, text.indexOf("main")));

        // The Syntax submenu lists every definition and recolours at once.
        QAction *syntax = nullptr;
        for (QAction *a : v->viewMenu()->actions())
            if (a->text() == "Syntax")
                syntax = a;
        QVERIFY(syntax && syntax->menu());
        QStringList titles;
        for (QAction *a : syntax->menu()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"Alpha", "C", "C++", "C#", "Objective-C", "Pascal", "XML"}));
        syntax->menu()->actions().first()->trigger();
        QTRY_COMPARE(markAt(t, text.indexOf("main")), QString("AlphaWord"));
        QCOMPARE(markAt(t, text.indexOf("int")), QString());

        // Search, Wrap, Full Screen, Save As.
        v->searchField()->setText("RETURN");
        v->performSearchFieldAction();
        QCOMPARE(t->textCursor().selectedText(), QString("return"));
        v->performSearchFieldAction(); // no wrap-around
        QCOMPARE(t->textCursor().selectedText(), QString("return"));
        v->performWrapStrings();
        QCOMPARE(t->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(!v->wrapItem()->isChecked());
        v->performFullScreen(); // answers NO: a beep
        QVERIFY(!t->window()->isFullScreen());
        QVERIFY(v->saveAsTo(m_dir.filePath("copy.c")));
        QCOMPARE(pftest::readFixture(m_dir.filePath("copy.c")), source);
    }

    // A read-only text has no caret for Ctrl+End and Ctrl+Home to move: they
    // show its end and its start (Ctrl+Down and Ctrl+Up too), in Source Code
    // and in the plain view of a small text alike.
    void readOnlyTextShowsItsEnds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("source code") << "long.c";
        QTest::newRow("plain text") << "long.txt";
    }
    void readOnlyTextShowsItsEnds()
    {
        QFETCH(QString, name);
        QByteArray lines;
        for (int i = 0; i < 2000; ++i)
            lines += "int line" + QByteArray::number(i) + ";\n";
        KSViewer *v = KSViewer::initWithPaths({write(name, lines)});
        QVERIFY(v);
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QPlainTextEdit *t = textOf(v);
        if (!t)
            t = v->findChild<QPlainTextEdit *>();
        QVERIFY(t);
        QTRY_VERIFY(t->document()->blockCount() > 1000 && t->isVisible());
        QVERIFY(t->isReadOnly());
        QScrollBar *bar = t->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const struct {
            Qt::Key key;
            bool end;
        } presses[] = {{Qt::Key_End, true}, {Qt::Key_Home, false}, {Qt::Key_Down, true}, {Qt::Key_Up, false}};
        for (const auto &p : presses) {
            QTest::keyClick(t, p.key, Qt::ControlModifier);
            QCOMPARE(bar->value(), p.end ? bar->maximum() : bar->minimum());
        }
    }

    // Strings as C++ reads them: a plain one ends at its line's end (one
    // left open in "#if 0" colours nothing after its line), a raw one runs
    // to its own )delimiter" whatever quotes it holds.
    void stringsEndWhereTheCompilerEndsThem()
    {
        const QByteArray source = "#if 0\n"
                                  "don't\n"
                                  "\"unterminated\n"
                                  "#endif\n"
                                  "int a;\n"
                                  "auto r = R\"(say \"q\" then)\";\n"
                                  "auto d = u8R\"xy(a )\" b)xy\"; int c;\n"
                                  "auto s = \"ok\\\"\", e = \"a\\\n"
                                  "b\"; int f;\n"
                                  "int BAR\"x\";\n";
        KSViewer *v = KSViewer::initWithPaths({write("strings.cpp", source)});
        QVERIFY(v);
        QPlainTextEdit *t = textOf(v);
        QVERIFY(t);
        QTRY_VERIFY(idle(v));
        const QString text = t->toPlainText();
        auto span = [&](const QString &from, const QString &to) {
            const int a = int(text.indexOf(from)), b = int(text.indexOf(to, a)) + int(to.size());
            QStringList marks;
            for (int i = a; i < b; ++i)
                if (text[i] != '\n')
                    marks << markAt(t, i);
            marks.removeDuplicates();
            return marks;
        };
        QCOMPARE(span("'t", "'t"), QStringList("Characters"));
        QCOMPARE(span("\"unterminated", "unterminated"), QStringList("Strings"));
        QCOMPARE(markAt(t, text.indexOf("#endif")), QString("Preprocessor"));
        QCOMPARE(markAt(t, text.indexOf("int a")), QString("Keywords"));
        QCOMPARE(span("R\"(say", "then)\""), QStringList("Strings"));
        QCOMPARE(markAt(t, text.indexOf("then)\"") + 6), QString()); // the ";"
        QCOMPARE(span("R\"xy(", "b)xy\""), QStringList("Strings"));
        QCOMPARE(markAt(t, text.indexOf("int c")), QString("Keywords"));
        QCOMPARE(span("\"ok", "\\\"\""), QStringList("Strings"));
        QCOMPARE(span("\"a\\", "b\""), QStringList("Strings")); // an escaped line break goes on
        QCOMPARE(markAt(t, text.indexOf("int f")), QString("Keywords"));
        QCOMPARE(span("\"x\"", "\"x\""), QStringList("Strings")); // BAR"x" is no raw string
    }

    void routingAndDefinitions()
    {
        // MAIN.C reaches Hilitor (the table compares in lower case) but no
        // definition claims "C": the first listed colours it.
        KSViewer *v = KSViewer::initWithPaths({write("MAIN.C", "int main;"), write("app.m", "@interface main\n")});
        QVERIFY(v);
        QVERIFY(dynamic_cast<PluginViewer *>(v->currentViewer()));
        QTRY_COMPARE(markAt(textOf(v), 4), QString("AlphaWord"));
        QCOMPARE(markAt(textOf(v), 0), QString());
        // The bundle's Objective-C beats the user's Alpha for "m".
        QVERIFY(v->switchToFileAtIndex(1));
        QTRY_COMPARE(markAt(textOf(v), 0), QString("Keywords"));
        QCOMPARE(markAt(textOf(v), 11), QString());
    }

    void macRomanAndSaveBack()
    {
        // Not UTF-8: read as Mac OS Roman, written back byte for byte.
        const QByteArray bytes = "char *s = \"caf\x8e\"; /* \xa5 */\n";
        const QString p = write("roman.c", bytes);
        KSViewer *v = KSViewer::initWithPaths({p});
        QVERIFY(v);
        QTRY_VERIFY(idle(v));
        QVERIFY(textOf(v)->toPlainText().contains(QString::fromUtf8("caf\xc3\xa9")));
        QVERIFY(v->saveAsTo(m_dir.filePath("roman-copy.c")));
        QCOMPARE(pftest::readFixture(m_dir.filePath("roman-copy.c")), bytes);
    }

    // What the user did not touch is written back byte for byte: CRLF, a
    // lone CR, LF, no-break spaces; after an edit typed into the view, the
    // other lines keep their own breaks and characters, the edited line its
    // own, and a new line gets the file's usual break.
    void untouchedBytesSaveBack()
    {
        const QByteArray bytes = "int a;\r\nchar *s = \"nbsp\xc2\xa0here \xe2\x80\xa0\";\r\n/* cr */\rint b;\nint c;\r\n";
        const QString p = write("breaks.c", bytes);
        KSViewer *v = KSViewer::initWithPaths({p});
        QVERIFY(v);
        QTRY_VERIFY(idle(v));
        QVERIFY(v->saveAsTo(m_dir.filePath("breaks-copy.c")));
        QCOMPARE(pftest::readFixture(m_dir.filePath("breaks-copy.c")), bytes);
        auto *viewer = dynamic_cast<PluginViewer *>(v->currentViewer());
        QVERIFY(viewer);
        viewer->setEditable(true);
        QPlainTextEdit *t = textOf(v);
        QTextCursor c(t->document()->findBlockByNumber(2));
        c.movePosition(QTextCursor::EndOfBlock);
        t->setTextCursor(c);
        QTest::keyClicks(t->viewport(), "X");
        QTest::keyClick(t->viewport(), Qt::Key_Return);
        QTest::keyClicks(t->viewport(), "Y");
        QVERIFY(v->saveAsTo(m_dir.filePath("breaks-edited.c")));
        QCOMPARE(pftest::readFixture(m_dir.filePath("breaks-edited.c")),
                 QByteArray("int a;\r\nchar *s = \"nbsp\xc2\xa0here \xe2\x80\xa0\";\r\n/* cr */X\rY\r\nint b;\nint c;\r\n"));
    }

    // A big file with mixed breaks and a Mac OS Roman byte: Save As writes
    // it back byte for byte from the lines view; made editable, it goes into
    // a text document, each line keeping its own break across the slices.
    void mixedBreaksInABigFile()
    {
        for (const QByteArray &odd : {QByteArray("/* utf-8 \xc3\xa9 */\n"), QByteArray("/* roman \x8e */\n")}) {
            QByteArray big = odd;
            while (big.size() < 3 * 1024 * 1024)
                big += "int a;\r\n/* cr */\rint b;\nint c;\r\n";
            const QString p = write("mixed.c", big);
            answerSizeWarningSoon();
            KSViewer *v = KSViewer::initWithPaths({p});
            QVERIFY(v);
            QTRY_VERIFY_WITH_TIMEOUT(idle(v), 30000);
            QVERIFY(linesOf(v) && !linesOf(v)->isHidden());
            QVERIFY(v->saveAsTo(m_dir.filePath("mixed-copy.c")));
            QVERIFY(pftest::readFixture(m_dir.filePath("mixed-copy.c")) == big);
            auto *viewer = dynamic_cast<PluginViewer *>(v->currentViewer());
            QVERIFY(viewer);
            viewer->setEditable(true);
            QVERIFY(linesOf(v)->isHidden());
            QPlainTextEdit *t = textOf(v);
            QTRY_VERIFY_WITH_TIMEOUT(idle(v) && !t->isReadOnly(), 30000);
            QVERIFY(v->saveAsTo(m_dir.filePath("mixed-copy2.c")));
            QVERIFY(pftest::readFixture(m_dir.filePath("mixed-copy2.c")) == big);
            t->moveCursor(QTextCursor::End);
            QTest::keyClicks(t->viewport(), "X");
            QVERIFY(v->saveAsTo(m_dir.filePath("mixed-edited.c")));
            QVERIFY(pftest::readFixture(m_dir.filePath("mixed-edited.c")) == big + "X");
            v->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A file whose name is not text reaches Hilitor by its bytes (through
    // the host's alias), beside a look-alike that shows the same: the
    // chosen file's text is shown, coloured by its extension, and Save As
    // writes it back whole.
    void namesAsBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("lookAlike");
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9.c") << QByteArray();
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9.c") << QByteArray("caf\xEF\xBF\xBD.c");
        QTest::newRow("lone 0xff") << QByteArray("\xFF.c") << QByteArray("\\xFF.c");
    }
    void namesAsBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, lookAlike);
        const QByteArray folder = QFile::encodeName(m_dir.path()) + "/bytes-" + QByteArray::number(QTest::currentDataTag()[0]);
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        auto writeRaw = [](const QByteArray &path, const QByteArray &body) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const bool ok = fd >= 0 && ::write(fd, body.constData(), size_t(body.size())) == body.size();
            ::close(fd);
            return ok;
        };
        QVERIFY(writeRaw(folder + "/" + name, "int chosen; /* the chosen file */\n"));
        if (!lookAlike.isEmpty())
            QVERIFY(writeRaw(folder + "/" + lookAlike, "char lookAlike;\n"));
        const QString text = textPaths::forOpening(folder + "/" + name);
        QVERIFY(!text.isEmpty());
        KSViewer *v = KSViewer::initWithPaths({text});
        QVERIFY(v);
        QVERIFY(dynamic_cast<PluginViewer *>(v->currentViewer()));
        QTRY_VERIFY(idle(v));
        QCOMPARE(textOf(v)->toPlainText(), QString("int chosen; /* the chosen file */\n"));
        QCOMPARE(markAt(textOf(v), 0), QString("Keywords"));
        QCOMPARE(markAt(textOf(v), 14), QString("Comments"));
        QVERIFY(v->saveAsTo(m_dir.filePath("bytes-copy.c")));
        QCOMPARE(pftest::readFixture(m_dir.filePath("bytes-copy.c")), QByteArray("int chosen; /* the chosen file */\n"));
    }

    // A big file opens at once: read on a worker, shown a screen at a time
    // (no text document), and coloured in the background, the lines shown
    // first, with a row that shows how far it is and Stop. Stop ends the
    // colouring (what is coloured stays). The keys, the search field, the
    // Syntax submenu and Save As work on it as on a small one.
    void bigFileInTheBackground()
    {
        QByteArray big;
        for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) {
            big += "static int value" + QByteArray::number(i) + " = 1; /* a line of a big source file */ char *s = \"x\";\n";
            if (i == 20000)
                big += "int needle_here; /* found */\n";
        }
        big += "int main; /* the end */";
        const QString p = write("huge.c", big);
        for (const bool stop : {false, true}) {
            KSViewer *v = showBig(p);
            QVERIFY(v);
            QWidget *row = v->findChild<QWidget *>("HilitorProgress");
            QVERIFY(row && !row->isHidden()); // still reading or colouring
            TextLinesView *view = linesOf(v);
            QVERIFY(view);
            const QByteArray endText = "int main; /* the end */";
            if (stop) {
                // Stop as the first slice (the one on screen) comes in.
                QObject *engine = engineOf(v);
                QVERIFY(engine);
                auto *button = v->findChild<QPushButton *>("HilitorStop");
                OnSignal clicker([button] {
                    if (!button->isHidden())
                        button->click();
                });
                QVERIFY(QObject::connect(engine, SIGNAL(progressed()), &clicker, SLOT(fire())));
                QTRY_VERIFY_WITH_TIMEOUT(row->isHidden(), 30000);
                QVERIFY(clicker.fired);
                QCOMPARE(view->lines().size(), qsizetype(big.size())); // the text came in whole
                QTRY_COMPARE(shownMarkAt(view, 0), QString("Keywords")); // what was coloured stays
                QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
                QTest::qWait(200);
                QCOMPARE(shownMarkAt(view, big.size() - 3), QString()); // the rest is not
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(row->isHidden(), 30000);
                QVERIFY(view->isVisible());
                QVERIFY(!textOf(v)->isVisible());
                QCOMPARE(textOf(v)->document()->characterCount(), 1); // the text is held once, by the view
                QCOMPARE(view->lines().text().toUtf8(), big);
                QTRY_COMPARE(shownMarkAt(view, 0), QString("Keywords"));
                // The search field selects the match and shows its line, coloured.
                v->searchField()->setText("NEEDLE_HERE");
                v->performSearchFieldAction();
                QCOMPARE(view->selectedText(), QString("needle_here"));
                const qsizetype needle = big.indexOf("needle_here");
                QTRY_COMPARE(shownMarkAt(view, needle + 14), QString("Comments"));
                QCOMPARE(shownMarkAt(view, needle - 4), QString("Keywords"));
                // Ctrl+End shows the end, coloured; Ctrl+Home the start.
                QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
                QCOMPARE(view->lastShownLine(), view->lines().lineCount() - 1);
                const qsizetype endAt = big.size() - endText.size();
                QTRY_COMPARE(shownMarkAt(view, endAt + 13), QString("Comments"));
                QCOMPARE(shownMarkAt(view, endAt), QString("Keywords"));
                // Another definition colours the lines shown again.
                QAction *syntax = nullptr;
                for (QAction *a : v->viewMenu()->actions())
                    if (a->text() == "Syntax")
                        syntax = a;
                QVERIFY(syntax && syntax->menu());
                syntax->menu()->actions().first()->trigger(); // Alpha: "main" only
                QTRY_COMPARE(shownMarkAt(view, endAt + 4), QString("AlphaWord"));
                QCOMPARE(shownMarkAt(view, endAt), QString());
                QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
                QCOMPARE(view->topLine(), 0);
                QVERIFY(v->saveAsTo(m_dir.filePath("huge-copy.c")));
                QVERIFY(pftest::readFixture(m_dir.filePath("huge-copy.c")) == big);
                // The viewer reads the file again as it is now.
                write("huge.c", big + "\nint reloaded;");
                auto *viewer = dynamic_cast<PluginViewer *>(v->currentViewer());
                QVERIFY(viewer);
                viewer->plugin()->reload();
                QTRY_VERIFY_WITH_TIMEOUT(idle(v) && view->lines().text().endsWith("int reloaded;"), 30000);
                QVERIFY(view->isVisible());
                QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
                QTRY_COMPARE(shownMarkAt(view, view->lines().size() - 13), QString("Keywords"));
                write("huge.c", big);
            }
            v->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A big text whose lines end in lone CRs, or with no break at all (a
    // minified file), is coloured a piece at a time as any other: the first
    // screen's colours come before the rest, the end is coloured right, and
    // Save As writes the bytes back.
    void textsWithoutLineFeedsColouredInPieces_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::newRow("lone CR") << QByteArray("int x; /* c */\r");
        QTest::newRow("no break") << QByteArray("int x; /* c */ ");
    }
    void textsWithoutLineFeedsColouredInPieces()
    {
        QFETCH(QByteArray, unit);
        QByteArray big;
        while (big.size() < 3 * 1024 * 1024)
            big += unit;
        const QString p = write("nolf.c", big);
        KSViewer *v = showBig(p);
        QVERIFY(v);
        QObject *engine = engineOf(v);
        QVERIFY(engine);
        QSignalSpy pieces(engine, SIGNAL(progressed()));
        QTRY_VERIFY_WITH_TIMEOUT(idle(v), 30000);
        QVERIFY(pieces.count() > 1);
        TextLinesView *view = linesOf(v);
        QVERIFY(view && view->isVisible());
        QTRY_COMPARE(shownMarkAt(view, 0), QString("Keywords"));
        QCOMPARE(shownMarkAt(view, 9), QString("Comments"));
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        const qsizetype last = big.size() - unit.size();
        QTRY_COMPARE(shownMarkAt(view, last), QString("Keywords"));
        QCOMPARE(shownMarkAt(view, last + 9), QString("Comments"));
        QVERIFY(v->saveAsTo(m_dir.filePath("nolf-copy.c")));
        QVERIFY(pftest::readFixture(m_dir.filePath("nolf-copy.c")) == big);
    }

    // Editing (the editor's window): what is typed is coloured, and so is
    // everything it changes further on (a comment opened runs on).
    void editsRecolour()
    {
        KSViewer *v = KSViewer::initWithPaths({write("edit.c", "int a;\nint b; /* end */\n")});
        QVERIFY(v);
        auto *viewer = dynamic_cast<PluginViewer *>(v->currentViewer());
        QVERIFY(viewer);
        QPlainTextEdit *t = textOf(v);
        QTRY_VERIFY(idle(v));
        viewer->setEditable(true);
        QVERIFY(!t->isReadOnly());
        QCOMPARE(markAt(t, 7), QString("Keywords"));
        QTextCursor c(t->document());
        c.insertText("/* ");
        QTRY_COMPARE(markAt(t, 10), QString("Comments")); // the second line's "int"
        QCOMPARE(markAt(t, 3), QString("Comments"));
        c.setPosition(0);
        c.setPosition(3, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        QTRY_COMPARE(markAt(t, 7), QString("Keywords"));
    }

    void largeFileAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("inHilitor");
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("OK") << "OK" << true;
    }
    void largeFileAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, inHilitor);
        QByteArray big;
        while (big.size() < 600 * 1024)
            big += "int value = 1; /* a line of a large source file */\n";
        const QString p = write("big.c", big);
        bool asked = false;
        QTimer::singleShot(0, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->objectName() == "HilitorSizeWarning") {
                    asked = box->text().startsWith("The size of the file is more than 512 Kb.");
                    for (QAbstractButton *b : box->buttons())
                        if (b->text() == answer)
                            b->click();
                }
        });
        KSViewer *v = KSViewer::initWithPaths({p});
        QVERIFY(v);
        QVERIFY(asked);
        QCOMPARE(dynamic_cast<PluginViewer *>(v->currentViewer()) != nullptr, inHilitor);
        if (!inHilitor)
            QCOMPARE(v->currentViewer()->classNumber(), int(viewerclass::PlainText));
    }
};

PF_TEST_MAIN_WIDGETS(TestHilitor)
#include "tst_hilitor.moc"

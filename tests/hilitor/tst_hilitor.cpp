// Hilitor in the real composition and plug-in host, with the bundle as
// built: source files open in "Source Code", coloured, read-only and
// unwrapped; a user's definition loses an extension to the bundle's but is
// the first listed; a file above 512 KB asks first; the Syntax submenu
// recolours; search, Save As, Wrap and Full Screen behave as the viewer
// window asks.
#include "pftest.h"

#include "app/ui/composition.h"
#include "pluginhost/pluginfinder.h"
#include "viewer/keys.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/pluginviewer.h"

using namespace pf;

namespace {
constexpr int kMark = QTextFormat::UserProperty + 1;

QPlainTextEdit *textOf(KSViewer *v)
{
    return v->findChild<QPlainTextEdit *>("HilitorText");
}

// The mark and colour the document holds at a position.
QString markAt(QPlainTextEdit *t, int pos)
{
    QTextCursor c(t->document());
    c.setPosition(pos + 1);
    return c.charFormat().property(kMark).toString();
}
QColor colourAt(QPlainTextEdit *t, int pos)
{
    QTextCursor c(t->document());
    c.setPosition(pos + 1);
    return c.charFormat().foreground().color();
}
} // namespace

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
        QCOMPARE(markAt(t, text.indexOf("main")), QString("AlphaWord"));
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

    void routingAndDefinitions()
    {
        // MAIN.C reaches Hilitor (the table compares in lower case) but no
        // definition claims "C": the first listed colours it.
        KSViewer *v = KSViewer::initWithPaths({write("MAIN.C", "int main;"), write("app.m", "@interface main\n")});
        QVERIFY(v);
        QVERIFY(dynamic_cast<PluginViewer *>(v->currentViewer()));
        QCOMPARE(markAt(textOf(v), 4), QString("AlphaWord"));
        QCOMPARE(markAt(textOf(v), 0), QString());
        // The bundle's Objective-C beats the user's Alpha for "m".
        QVERIFY(v->switchToFileAtIndex(1));
        QCOMPARE(markAt(textOf(v), 0), QString("Keywords"));
        QCOMPARE(markAt(textOf(v), 11), QString());
    }

    void macRomanAndSaveBack()
    {
        // Not UTF-8: read as Mac OS Roman, written back byte for byte.
        const QByteArray bytes = "char *s = \"caf\x8e\"; /* \xa5 */\n";
        const QString p = write("roman.c", bytes);
        KSViewer *v = KSViewer::initWithPaths({p});
        QVERIFY(v);
        QVERIFY(textOf(v)->toPlainText().contains(QString::fromUtf8("caf\xc3\xa9")));
        QVERIFY(v->saveAsTo(m_dir.filePath("roman-copy.c")));
        QCOMPARE(pftest::readFixture(m_dir.filePath("roman-copy.c")), bytes);
        // CRLF, a lone CR and a no-break space survive a Save As too.
        const QByteArray crlf = "int a;\r\nint\xc2\xa0" "b;\rint c;\r\n";
        KSViewer *w = KSViewer::initWithPaths({write("crlf.c", crlf)});
        QVERIFY(w->saveAsTo(m_dir.filePath("crlf-copy.c")));
        QCOMPARE(pftest::readFixture(m_dir.filePath("crlf-copy.c")), crlf);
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

// The editor: saving (the panels told), Save As, the sheets before closing
// and after a failed write, the file-size limit, and the save back through
// a file system (a refused upload, its retry, a close while it runs). Text
// typed through the real text view: untouched bytes and line ends written
// back exactly (compared with cmp), the encoding question, the questions
// before a reload, over a read-only file and over a file changed on disk.
#include "bytefiles.h"
#include "pftest.h"

#include "services/commandservices.h"
#include "filesystems/ftp/ftpsession.h"
#include "ftpservers.h"
#include "base/editrecovery.h"
#include "base/encodings.h"
#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "lockedfolder.h"
#include "memoryfilesystem.h"
#include "panels/keys.h"
#include "panels/textpaths.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/pfedit.h"
#include "viewer/ui/viewerservice.h"

#include <QLabel>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace pf;
using pftest::MemoryFileSystem;

// A pyftpdlib server on loopback whose "/site/notes.txt" holds "remote
// text", with a session logged in to it.
struct FtpSite {
    QTemporaryDir root;
    std::unique_ptr<ftptest::PyServer> server;
    std::shared_ptr<FTPSession> session = std::make_shared<FTPSession>();

    bool start(const QStringList &options = {})
    {
        if (!QDir(root.path()).mkpath("site"))
            return false;
        QFile f(root.filePath("site/notes.txt"));
        if (!f.open(QIODevice::WriteOnly) || f.write("remote text") != 11)
            return false;
        f.close();
        server = std::make_unique<ftptest::PyServer>(QStringList{"--root", root.path()} + options);
        if (server->port() <= 0)
            return false;
        session->setTimeout(10000);
        return session->loginToHost("127.0.0.1", server->port(), QString(), "tester", "secret", FTPSession::Passive) == 0;
    }
};

class TestEditor : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }
    static QByteArray read(const QString &p) { return pftest::readFixture(p); }
    static void type(PF_Edit *e, const QString &text)
    {
        QPlainTextEdit *t = e->textViewer()->textView();
        t->moveCursor(QTextCursor::End);
        QTest::keyClicks(t, text);
    }
    // Keys as the window system delivers them: any character, Return for "\n".
    static void typeKeys(QWidget *w, const QString &text)
    {
        for (QChar c : text) {
            const bool ret = c == QLatin1Char('\n');
            QKeyEvent press(QEvent::KeyPress, ret ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                            ret ? QString("\r") : QString(c));
            QKeyEvent release(QEvent::KeyRelease, ret ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                              ret ? QString("\r") : QString(c));
            QApplication::sendEvent(w, &press);
            QApplication::sendEvent(w, &release);
        }
    }
    static void typeAtEnd(PF_Edit *e, const QString &text)
    {
        QPlainTextEdit *t = e->textViewer()->textView();
        QTest::keyClick(t, Qt::Key_End, Qt::ControlModifier);
        typeKeys(t, text);
    }
    // cmp's verdict on the file against the expected bytes.
    bool sameBytes(const QString &path, const QByteArray &expected)
    {
        const QString want = write("expected.bin", expected);
        QProcess cmp;
        cmp.start("cmp", {path, want});
        cmp.waitForFinished();
        if (cmp.exitCode() != 0)
            qWarning().noquote() << cmp.readAllStandardOutput() << read(path).toHex(' ');
        return cmp.exitStatus() == QProcess::NormalExit && cmp.exitCode() == 0;
    }
    static QMessageBox *sheet(QWidget *w, const QString &name)
    {
        QMessageBox *box = nullptr;
        (void)QTest::qWaitFor([&] { return (box = w->findChild<QMessageBox *>(name)) != nullptr; }, 2000);
        return box;
    }
    static void press(QMessageBox *box, const QString &title)
    {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == title) {
                b->click();
                return;
            }
        QFAIL(qPrintable("no button " + title));
    }

private Q_SLOTS:
    void initTestCase() { ViewerServiceImpl::install({}); }

    void opens()
    {
        // One viewer choice, Plain Text with Ctrl+1; no Previous/Next.
        PF_Edit *e = PF_Edit::initWithFile(write("one.txt", "x"));
        QVERIFY(e);
        QCOMPARE(e->viewerChoiceItems().size(), 1);
        QCOMPARE(e->viewerChoiceItems()[0]->text(), QString("Plain Text"));
        QCOMPARE(e->viewerChoiceItems()[0]->shortcut(), QKeySequence("Ctrl+1"));
        QCOMPARE(e->windowTitle().remove("[*]"), QString("one.txt - Editor"));
        QVERIFY(!e->isEdited());
        QVERIFY(!e->textViewer()->textView()->isReadOnly());
        e->close();
        // Binary bytes open as text too; nothing past the size limit, no folder.
        PF_Edit *binary = PF_Edit::initWithFile(write("bin", QByteArray("\0\1\2", 3)));
        QVERIFY(binary->textViewer());
        binary->close();
        const QString big = m_dir.filePath("big.txt");
        QCOMPARE(QProcess::execute("truncate", {"-s", "65M", big}), 0);
        QVERIFY(!PF_Edit::initWithFile(big));
        QVERIFY(!PF_Edit::initWithFile(m_dir.path()));
        QVERIFY(!CommandServices::viewer()->edit(big, {}, nullptr, nullptr, -1));
    }

    // Saving tells the panels the item and its folder by their bytes. A name
    // that is not text ("x\377") is edited through an alias; the panels are
    // told of the item in its own folder, beside its look-alikes (the four
    // characters it shows, and U+FFFD in its place), not of the alias.
    void saveTellsThePanels_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("text") << QByteArray("notes.txt");
        QTest::newRow("not text") << QByteArray("x\377");
    }
    void saveTellsThePanels()
    {
        QFETCH(QByteArray, name);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path()), p = folder + "/" + name;
        const QList<QByteArray> names{name, "x\\xFF", "x\357\277\275"};
        // QTemporaryDir removes by text, which misses a name that is not text.
        auto remove = qScopeGuard([&] {
            for (const QByteArray &n : names)
                ::unlink((folder + "/" + n).constData());
        });
        for (const QByteArray &n : names)
            QVERIFY(pftest::writeBytes(folder + "/" + n, "abc"));
        const QString opened = textPaths::forOpening(p);
        QVERIFY(!opened.isEmpty());
        PF_Edit *e = PF_Edit::initWithFile(opened);
        QVERIFY(e);
        QList<QByteArray> told;
        NotificationCenter &nc = NotificationCenter::defaultCenter();
        nc.addObserver(this, keys::PanefluxUpdatedLocation,
                       [&](const Notification &n) { told << "folder " + fileNames::pathOf(n.object); });
        nc.addObserver(this, keys::PanefluxReloadItem,
                       [&](const Notification &n) { told << "row " + fileNames::pathOf(n.object); });
        auto unobserve = qScopeGuard([&] { nc.removeObserver(this); });
        type(e, "def");
        QVERIFY(e->isEdited());
        QCOMPARE(e->saveItem()->shortcut(), QKeySequence("Ctrl+S"));
        e->saveItem()->trigger();
        QCOMPARE(pftest::readBytes(p), QByteArray("abcdef"));
        QVERIFY(!e->isEdited());
        QCOMPARE(told, QList<QByteArray>({"row " + p, "folder " + folder}));
        e->close();
    }

    void saveAsKeepsTheFile()
    {
        const QString p = write("orig.txt", "abc");
        PF_Edit *e = PF_Edit::initWithFile(p);
        type(e, "!");
        QVERIFY(e->saveAsTo(m_dir.filePath("elsewhere.txt")));
        QCOMPARE(read(m_dir.filePath("elsewhere.txt")), QByteArray("abc!"));
        QCOMPARE(read(p), QByteArray("abc"));
        QVERIFY(e->isEdited());
        QCOMPARE(e->windowTitle().remove("[*]"), QString("orig.txt - Editor"));
        e->setWindowModified(false);
        e->close();
    }

    // The issue's repro: Ctrl+End, X, Ctrl+S changes nothing but the X.
    void untouchedBytesStay()
    {
        const QByteArray original = "caf\xc3\xa9 voil\xc3\xa0 \xe2\x80\xa0 \xd0\xa0\xd1\x83\xd1\x81\r\nsecond "
                                    "line\r\nnbsp\xc2\xa0here\n";
        const QString p = write("a.txt", original);
        PF_Edit *e = PF_Edit::initWithFile(p);
        QCOMPARE(e->textViewer()->encoding().encoding, quint32(Encoding::UTF8));
        QVERIFY(e->textViewer()->textView()->toPlainText().startsWith(QString::fromUtf8("caf\xc3\xa9")));
        typeAtEnd(e, "X");
        e->saveItem()->trigger(); // Ctrl+S
        QVERIFY(!e->isEdited());
        QVERIFY(sameBytes(p, original + "X"));
        e->close();
        // The viewer's Save As of a file it did not change writes it as it is.
        for (const QByteArray &bytes : {original, QByteArray("caf\xe9\rold\x85mac\r"),
                                        QByteArray("\xFF\xFE" "a\0\0\xD8\r\0", 8)}) {
            KSViewer *v = KSViewer::initWithPaths({write("view.txt", bytes)});
            QCOMPARE(v->currentViewer()->classNumber(), 0);
            QFile::remove(m_dir.filePath("copy.txt"));
            QVERIFY(v->saveAsTo(m_dir.filePath("copy.txt")));
            QVERIFY(sameBytes(m_dir.filePath("copy.txt"), bytes));
            v->close();
        }
    }

    // A big file is read on a worker and its text goes in in slices:
    // read-only, unedited and refusing to save until it is all in, and
    // every line keeps its own break across the slices' edges. Another
    // encoding is read the same way.
    void bigTextGoesInInSlices()
    {
        QByteArray original;
        const char *ends[] = {"\r\n", "\n", "\r\n", "\r"};
        for (int i = 0; original.size() < 3 * 1024 * 1024; ++i)
            original += "line " + QByteArray::number(i) + " caf\xc3\xa9 \xe2\x82\xac" + ends[i % 4];
        const QString p = write("big.txt", original);
        PF_Edit *e = PF_Edit::initWithFile(p);
        QVERIFY(e);
        KSPlainTextViewer *t = e->textViewer();
        QVERIFY(!t->isLoaded());
        QVERIFY(t->textView()->isReadOnly());
        QVERIFY(!t->bytesToSave());
        QVERIFY(!e->performSave());
        QVERIFY(sameBytes(p, original));
        QTRY_VERIFY(!t->textView()->document()->isEmpty());
        QVERIFY(t->textView()->toPlainText().startsWith(QString::fromUtf8("line 0 caf\xc3\xa9")));
        QTRY_VERIFY_WITH_TIMEOUT(t->isLoaded(), 30000);
        QCOMPARE(t->textView()->document()->characterCount() - 1,
                 QString::fromUtf8(original).size() - original.count("\r\n"));
        QVERIFY(!t->textView()->isReadOnly());
        QVERIFY(!e->isEdited());
        QVERIFY(!e->isWindowModified());
        // Unedited, a save writes the bytes read (made again from the text:
        // a big text's bytes are not kept beside it).
        const QString copy = m_dir.filePath("big-copy.txt");
        QVERIFY(t->saveToPath(copy));
        QVERIFY(sameBytes(copy, original));
        typeAtEnd(e, "X");
        QVERIFY(e->performSave());
        QVERIFY(sameBytes(p, original + "X"));
        QVERIFY(t->getEncoding(Encoding::ISOLatin1));
        QTRY_VERIFY_WITH_TIMEOUT(t->isLoaded(), 30000);
        QCOMPARE(t->encoding().encoding, quint32(Encoding::ISOLatin1));
        QVERIFY(t->textView()->toPlainText().startsWith(QString::fromUtf8("line 0 caf\xc3\x83\xc2\xa9")));
        QCOMPARE(KSPlainTextViewer::rememberedEncoding(p), quint32(Encoding::ISOLatin1));
        e->close();
    }

    // Keys pressed while a big file is still going in are kept and act,
    // in order, once it is all in (Ctrl+End then typing writes at the end,
    // not at the start of line 1); meanwhile a note says the file is
    // loading and counts them.
    void keysWhileLoadingActOnceLoaded()
    {
        QByteArray original;
        for (int i = 0; original.size() < 6 * 1024 * 1024; ++i)
            original += "line " + QByteArray::number(i).rightJustified(8, '0') + "\n";
        const QString p = write("loading.txt", original);
        PF_Edit *e = PF_Edit::initWithFile(p);
        QVERIFY(e);
        e->show();
        KSPlainTextViewer *t = e->textViewer();
        QVERIFY(!t->isLoaded());
        QTest::keyClick(t->textView(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(t->textView(), "TAIL");
        QTest::keyClick(t->textView(), Qt::Key_Return);
        if (!t->isLoaded()) {
            QVERIFY(t->loadingNote()->isVisible());
            QVERIFY2(qobject_cast<QLabel *>(t->loadingNote())->text().startsWith(QString::fromUtf8("Loading \u201cloading.txt\u201d")),
                     qPrintable(qobject_cast<QLabel *>(t->loadingNote())->text()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(t->isLoaded(), 60000);
        QVERIFY(!t->loadingNote()->isVisible());
        QCOMPARE(t->keptKeyCount(), 0);
        const QString text = t->textView()->toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("line 00000000\n")), qPrintable(text.left(40)));
        QVERIFY2(text.endsWith(QStringLiteral("\nTAIL\n")), qPrintable(text.right(40)));
        QVERIFY(e->performSave());
        QVERIFY(sameBytes(p, original + "TAIL\n"));
        e->close();
    }

    // A command that puts a whole new text into the view (as Replace All
    // or a plug-in would, leaving the document unmodified and without an
    // undo step) is an edit: the window shows it, and Save writes the new
    // text, not the bytes read.
    void replacedTextIsSaved()
    {
        const QString p = write("replaced.txt", "one\r\ntwo\xc2\xa0three\r\n");
        PF_Edit *e = PF_Edit::initWithFile(p);
        QPlainTextEdit *t = e->textViewer()->textView();
        t->setPlainText(QString::fromUtf8("uno\ndos\xc2\xa0tres\n"));
        QTRY_VERIFY(e->isEdited());
        e->saveItem()->trigger();
        QVERIFY(!e->isEdited());
        QVERIFY(sameBytes(p, "uno\r\ndos\xc2\xa0tres\r\n"));
        // Typing and undoing it leaves nothing to save.
        typeAtEnd(e, "X");
        QVERIFY(e->isEdited());
        QTest::keyClick(t, Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(!e->isEdited());
        QVERIFY(e->performSave());
        QVERIFY(sameBytes(p, "uno\r\ndos\xc2\xa0tres\r\n"));
        e->close();
    }

    // Typing (Return included) into files of each kind of line end and
    // encoding: the lines typed get the file's usual break and encoding;
    // the rest stays byte for byte.
    void typingKeepsTheFile_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("expected");
        const QString euro = QString::fromUtf8("\xc3\xa9\xe2\x82\xac");
        QTest::newRow("CRLF, UTF-8 typed into ASCII")
            << QByteArray("a\r\nb\r\n") << euro + "\nz" << QByteArray("a\r\nb\r\n\xc3\xa9\xe2\x82\xac\r\nz");
        QTest::newRow("lone CR") << QByteArray("a\rb") << QString("\nc") << QByteArray("a\rb\rc");
        QTest::newRow("mixed: the most frequent")
            << QByteArray("1\n2\r\n3\r4\r\n5") << QString("\n6") << QByteArray("1\n2\r\n3\r4\r\n5\r\n6");
        QTest::newRow("Latin-1 stays Latin-1")
            << QByteArray("caf\xe9\xa0\r\n") << QString::fromUtf8("\xc3\xbc") << QByteArray("caf\xe9\xa0\r\n\xfc");
        QTest::newRow("UTF-8 with its mark")
            << QByteArray("\xef\xbb\xbfx\n") << euro << QByteArray("\xef\xbb\xbfx\n\xc3\xa9\xe2\x82\xac");
        QTest::newRow("UTF-16LE with CRLF")
            << QByteArray("\xFF\xFE" "a\0\r\0\n\0", 8) << QString("\nb")
            << QByteArray("\xFF\xFE" "a\0\r\0\n\0\r\0\n\0b\0", 14);
        // Characters the text view treats specially: separators, frame
        // marks, no-break space, NUL, tab, form feed.
        const QByteArray odd = QByteArray("p\xe2\x80\xa8q\xe2\x80\xa9r\xef\xb7\x90s\xef\xb7\x91t\xc2\xa0u")
                               + QByteArray(1, '\0') + "v\tw\fx";
        QTest::newRow("special characters") << odd << QString("!") << odd + "!";
    }
    void typingKeepsTheFile()
    {
        QFETCH(QByteArray, original);
        QFETCH(QString, typed);
        QFETCH(QByteArray, expected);
        const QString p = write("typed.txt", original);
        PF_Edit *e = PF_Edit::initWithFile(p);
        typeAtEnd(e, typed);
        QVERIFY(e->performSave());
        QVERIFY(sameBytes(p, expected));
        e->close();
    }

    // A character the file's encoding cannot hold: a question, never a
    // silent conversion; the answer is remembered for the file.
    void encodingQuestion()
    {
        const QString p = write("latin.txt", "caf\xe9\r\n");
        PF_Edit *e = PF_Edit::initWithFile(p);
        QCOMPARE(e->textViewer()->encoding().encoding, quint32(Encoding::ISOLatin1));
        typeAtEnd(e, QString(QChar(0x20AC)));
        QVERIFY(!e->performSave());
        QMessageBox *box = sheet(e, "EncodingSheet");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("The text cannot be saved in Western (ISO Latin 1)."));
        press(box, "Cancel");
        QVERIFY(e->isEdited());
        QVERIFY(sameBytes(p, "caf\xe9\r\n"));
        e->saveItem()->trigger();
        press(sheet(e, "EncodingSheet"), "Save as UTF-8");
        QTRY_VERIFY(!e->isEdited());
        QVERIFY(sameBytes(p, "caf\xc3\xa9\r\n\xe2\x82\xac"));
        e->close();
        // An encoding chosen in the Encoding submenu: the next editor on the
        // file reads it so, and the item is checked.
        const QByteArray koi8 = "\xf0\xd2\xc9\xd7\xc5\xd4"; // "Привет"
        const QString k = write("koi8.txt", koi8);
        e = PF_Edit::initWithFile(k);
        QCOMPARE(e->textViewer()->encoding().encoding, quint32(Encoding::ISOLatin1));
        QAction *item = nullptr;
        for (QAction *a : e->textViewer()->menuItems().first()->menu()->actions())
            if (a->text() == "Cyrillic (KOI8-R)")
                item = a;
        QVERIFY(item);
        item->trigger();
        QCOMPARE(e->textViewer()->textView()->toPlainText(), QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"));
        e->close();
        e = PF_Edit::initWithFile(k);
        QCOMPARE(e->textViewer()->encoding().encoding, 0x80000A02u);
        QCOMPARE(e->textViewer()->textView()->toPlainText(), QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"));
        for (QAction *a : e->textViewer()->menuItems().first()->menu()->actions())
            QCOMPARE(a->isChecked(), a->text() == "Cyrillic (KOI8-R)");
        typeAtEnd(e, "!");
        QVERIFY(e->performSave());
        QVERIFY(sameBytes(k, koi8 + "!"));
        e->close();
    }

    // Reload and another encoding drop unsaved edits only after a question.
    void discardQuestions()
    {
        const QString p = write("reload.txt", "disk");
        PF_Edit *e = PF_Edit::initWithFile(p);
        typeAtEnd(e, " edit");
        QCOMPARE(e->reloadItem()->shortcut(), QKeySequence("Ctrl+R"));
        e->reloadItem()->trigger();
        QMessageBox *box = sheet(e, "DiscardSheet");
        QVERIFY(box);
        press(box, "Cancel");
        QCOMPARE(e->textViewer()->textView()->toPlainText(), QString("disk edit"));
        QVERIFY(e->isEdited());
        QAction *utf16 = e->textViewer()->menuItems().first()->menu()->actions().at(1);
        utf16->trigger();
        press(sheet(e, "DiscardSheet"), "Cancel");
        QCOMPARE(e->textViewer()->textView()->toPlainText(), QString("disk edit"));
        QCOMPARE(e->textViewer()->encoding().encoding, quint32(Encoding::UTF8));
        e->reloadItem()->trigger();
        press(sheet(e, "DiscardSheet"), "Reload");
        QTRY_COMPARE(e->textViewer()->textView()->toPlainText(), QString("disk"));
        QVERIFY(!e->isEdited());
        e->close();
    }

    // Saving over a read-only file, or one another program changed since
    // it was read, asks first.
    void overwriteQuestions()
    {
        const QString p = write("locked.txt", "locked");
        ::chmod(QFile::encodeName(p).constData(), 0444);
        PF_Edit *e = PF_Edit::initWithFile(p);
        typeAtEnd(e, "!");
        QVERIFY(!e->performSave());
        QMessageBox *box = sheet(e, "ReadOnlySheet");
        QVERIFY(box);
        press(box, "Cancel");
        QVERIFY(sameBytes(p, "locked"));
        QVERIFY(e->isEdited());
        e->performSave();
        press(sheet(e, "ReadOnlySheet"), "Overwrite");
        QTRY_VERIFY(!e->isEdited());
        QVERIFY(sameBytes(p, "locked!"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(p).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0444); // still read-only
        e->close();

        const QString c = write("changed.txt", "mine");
        e = PF_Edit::initWithFile(c);
        write("changed.txt", "theirs, longer");
        typeAtEnd(e, "!");
        QVERIFY(!e->performSave());
        box = sheet(e, "ChangedOnDiskSheet");
        QVERIFY(box);
        press(box, "Cancel");
        QVERIFY(sameBytes(c, "theirs, longer"));
        e->performSave();
        press(sheet(e, "ChangedOnDiskSheet"), "Overwrite");
        QTRY_VERIFY(!e->isEdited());
        QVERIFY(sameBytes(c, "mine!"));
        // Its own save is no change by another program.
        typeAtEnd(e, "?");
        QVERIFY(e->performSave());
        QVERIFY(sameBytes(c, "mine!?"));
        e->close();
    }

    // A file another program moved away since it was read: Ctrl+S asks
    // first, as for a change on disk, and the new file made at the old
    // place has no wider mode than the file read had (0640 stays 0640
    // under a 022 umask); the moved file keeps its text.
    void movedAwayAsks()
    {
        const QString p = write("moved.txt", "mine");
        QCOMPARE(::chmod(QFile::encodeName(p).constData(), 0640), 0);
        const mode_t oldMask = ::umask(022);
        auto restore = qScopeGuard([oldMask] { ::umask(oldMask); });
        PF_Edit *e = PF_Edit::initWithFile(p);
        const QString elsewhere = m_dir.filePath("moved-elsewhere.txt");
        QVERIFY(QFile::rename(p, elsewhere));
        typeAtEnd(e, "!");
        QVERIFY(!e->performSave());
        QMessageBox *box = sheet(e, "ChangedOnDiskSheet");
        QVERIFY(box);
        QCOMPARE(box->text(), QString::fromUtf8("The file \u201cmoved.txt\u201d is no longer there."));
        press(box, "Cancel");
        QVERIFY(!QFileInfo::exists(p));
        QVERIFY(e->isEdited());
        e->performSave();
        press(sheet(e, "ChangedOnDiskSheet"), "Save");
        QTRY_VERIFY(!e->isEdited());
        QVERIFY(sameBytes(p, "mine!"));
        QVERIFY(sameBytes(elsewhere, "mine"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(p).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        e->close();
    }

    // Saving keeps what names the file: a second hard link shows the new
    // text, a symbolic link stays a link to the written file, and a file in
    // a folder the user may not write is saved (in place) without a sheet.
    void saveKeepsNames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("hard link") << "hard";
        QTest::newRow("symbolic link") << "symbolic";
        QTest::newRow("folder not writable") << "folder";
    }
    void saveKeepsNames()
    {
        QFETCH(QString, kind);
        QString path, other;
        if (kind == "folder") {
            path = pftest::fileInLockedFolder(m_dir, "locked-" + kind, "notes.txt", "abc");
            other = path;
        } else {
            other = write(kind + "-target.txt", "abc");
            path = m_dir.filePath(kind + "-name.txt");
            QFile::remove(path);
            const QByteArray from = QFile::encodeName(other), to = QFile::encodeName(path);
            QCOMPARE(kind == "hard" ? ::link(from.constData(), to.constData()) : ::symlink(from.constData(), to.constData()), 0);
        }
        auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(m_dir.filePath("locked-" + kind)).constData(), 0755); });
        struct stat before, after;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);
        PF_Edit *e = PF_Edit::initWithFile(path);
        QVERIFY(e);
        typeAtEnd(e, "def");
        {
            std::optional<pftest::UsersDataHome> data;
            std::optional<pftest::WithoutRoot> asUser;
            if (kind == "folder") {
                data.emplace(m_dir);
                asUser.emplace();
            }
            QVERIFY(e->performSave());
        }
        QVERIFY(!e->findChild<QMessageBox *>());
        QVERIFY(!e->isEdited());
        QVERIFY(sameBytes(path, "abcdef"));
        QVERIFY(sameBytes(other, "abcdef"));
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(bool(S_ISLNK(after.st_mode)), kind == "symbolic");
        e->close();
    }

    // Saving keeps what the file had: its extended attributes (a comment,
    // the label), its ACL, set-id bits, mode, owner and group, as getfattr
    // and stat read them. A user who may not give a new file the old one's
    // owner, or may not replace it in a sticky folder, saves it in place.
    void saveKeepsWhatTheFileHad_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<bool>("asUser");
        QTest::newRow("attributes and ACL") << 0755 << 02750 << 1234u << false;
        QTest::newRow("root's file, saved by a user") << 0777 << 0666 << 0u << true;
        QTest::newRow("root's file in a sticky folder") << 01777 << 0666 << 0u << true;
    }
    void saveKeepsWhatTheFileHad()
    {
        if (::geteuid() != 0)
            QSKIP("Giving files another owner takes root.");
        if (QStandardPaths::findExecutable("setfacl").isEmpty() || QStandardPaths::findExecutable("getfattr").isEmpty())
            QSKIP("setfacl and getfattr (acl, attr) are not installed.");
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(uint, owner);
        QFETCH(bool, asUser);
        auto run = [](const QString &program, const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(program, args);
            p.waitForFinished();
            return p.readAll();
        };
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        const QString folder = m_dir.filePath(QStringLiteral("kept-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
        const QString path = write(QStringLiteral("kept-%1/notes.txt").arg(QTest::currentDataTag()), "abc");
        const QByteArray p = QFile::encodeName(path);
        QCOMPARE(::chown(p.constData(), owner, owner), 0);
        QCOMPARE(::chmod(p.constData(), mode_t(fileMode)), 0);
        QCOMPARE(::setxattr(p.constData(), "user.xdg.comment", "a comment", 9, 0), 0);
        QCOMPARE(::setxattr(p.constData(), "user.paneflux.label", "3", 1, 0), 0);
        run("setfacl", {"-m", "u:nobody:rw", path});
        auto metadata = [&] {
            return run("getfattr", {"-d", "-m", "-", "-e", "hex", "--absolute-names", path}) +
                   run("stat", {"-c", "%u %g %A", path});
        };
        const QByteArray before = metadata();
        QVERIFY2(before.contains("user.paneflux.label") && before.contains("system.posix_acl_access"), before.constData());

        PF_Edit *e = PF_Edit::initWithFile(path);
        QVERIFY(e);
        typeAtEnd(e, "def");
        {
            std::optional<pftest::UsersDataHome> data;
            std::optional<pftest::WithoutRoot> user;
            if (asUser) {
                data.emplace(m_dir);
                user.emplace();
            }
            QVERIFY(e->performSave());
        }
        QVERIFY(!e->findChild<QMessageBox *>());
        QVERIFY(sameBytes(path, "abcdef"));
        QCOMPARE(metadata(), before);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"notes.txt"});
        e->close();
    }

    void closeSheet_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::newRow("Cancel") << "Cancel" << false << QByteArray("abc");
        QTest::newRow("Don't Save") << "Don't Save" << true << QByteArray("abc");
        QTest::newRow("Save") << "Save" << true << QByteArray("abcX");
    }
    void closeSheet()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        QFETCH(QByteArray, onDisk);
        const QString p = write("close.txt", "abc");
        QPointer<PF_Edit> e = PF_Edit::initWithFile(p);
        type(e, "X");
        QVERIFY(!e->close());
        QMessageBox *box = sheet(e, "CloseSheet");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("File is not saved."));
        press(box, answer);
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(e.isNull(), closed);
        QCOMPARE(read(p), onDisk);
        if (e) {
            QCOMPARE(e->textViewer()->textView()->toPlainText(), QString("abcX"));
            e->setWindowModified(false);
            e->close();
        }
    }

    void failedSave()
    {
        // A folder without write permission (or, for root, one that went away).
        QDir(m_dir.path()).mkdir("ro");
        const QString p = write("ro/a.txt", "a");
        ::chmod(QFile::encodeName(m_dir.filePath("ro")).constData(), 0555);
        PF_Edit *e = PF_Edit::initWithFile(p);
        if (::geteuid() == 0) {
            ::chmod(QFile::encodeName(m_dir.filePath("ro")).constData(), 0755);
            QVERIFY(QDir(m_dir.path()).rename("ro", "gone"));
        }
        type(e, "b");
        QVERIFY(!e->performSave());
        // A file whose folder went away is no longer there: asked first.
        if (::geteuid() == 0)
            press(sheet(e, "ChangedOnDiskSheet"), "Save");
        QMessageBox *box = sheet(e, "CannotSaveSheet");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Cannot save to this location."));
        QVERIFY(box->informativeText().startsWith("There happened some kind of writing error.\n"));
        // And the step that failed, with the system's reason.
        QVERIFY2(box->informativeText().contains("\n\nCannot save file: "), qPrintable(box->informativeText()));
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Cancel", "Save as..."}));
        press(box, "Cancel");
        QVERIFY(e->isEdited());
        if (::geteuid() != 0)
            QCOMPARE(read(p), QByteArray("a"));
        ::chmod(QFile::encodeName(m_dir.filePath("ro")).constData(), 0755);
        e->setWindowModified(false);
        e->close();
    }

    void remoteSave()
    {
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->addFile("/site/index.txt", "old");
        fs->failingUploads.insert("/site/index.txt", "553 Permission denied.");
        const QString local = write("index.txt", "old");
        QVERIFY(editrecovery::noteFetched(QFile::encodeName(local), "mem:/site/index.txt"));
        PF_Edit *e = PF_Edit::initWithFile(local, fs, "/site/index.txt");
        type(e, " new");
        QSignalSpy done(e, &PF_Edit::uploadFinished);
        QVERIFY(e->performSave());
        QVERIFY(done.wait(5000));
        QCOMPARE(done.last().at(0).toBool(), false);
        QMessageBox *box = sheet(e, "RemoteSaveFailed");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Couldn't save file to remote server.\nReason: 553 Permission denied."));
        // It says where the text is now, and offers to save it elsewhere.
        QVERIFY2(box->informativeText().contains(local), qPrintable(box->informativeText()));
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        buttons.sort();
        QCOMPARE(buttons, QStringList({"OK", "Save As..."}));
        box->accept();
        QVERIFY(e->isEdited());
        QCOMPARE(read(local), QByteArray("old new")); // the local copy is saved
        QVERIFY(editrecovery::isUnsent(QFile::encodeName(local))); // kept by a start after a kill
        // Saving again retries.
        fs->failingUploads.clear();
        QVERIFY(e->performSave());
        QVERIFY(done.wait(5000));
        QCOMPARE(done.last().at(0).toBool(), true);
        QCOMPARE(fs->contents("/site/index.txt"), QByteArray("old new"));
        QVERIFY(!e->isEdited());
        QVERIFY(!editrecovery::isUnsent(QFile::encodeName(local)));
        e->close();
    }

    // A file of an FTP server, edited and saved: the server's file changes
    // (read back with curl), through a real session against pyftpdlib.
    void remoteSaveOverFtp()
    {
        FtpSite site;
        QVERIFY(site.start());
        const QTemporaryDir &root = site.root;
        const auto &session = site.session;
        const QString local = write("notes.txt", "remote text");
        PF_Edit *e = PF_Edit::initWithFile(local, session, "/site/notes.txt");
        QVERIFY(e);
        type(e, ", edited");
        QSignalSpy done(e, &PF_Edit::uploadFinished);
        QVERIFY(e->performSave());
        QVERIFY(done.wait(20000));
        QCOMPARE(done.last().at(0).toBool(), true);
        QVERIFY(!e->isEdited());
        QCOMPARE(read(root.filePath("site/notes.txt")), QByteArray("remote text, edited"));
        QProcess curl;
        curl.start("curl", {"-s", "--user", "tester:secret",
                            QString("ftp://127.0.0.1:%1/site/notes.txt").arg(site.server->port())});
        QVERIFY(curl.waitForFinished(20000));
        QCOMPARE(curl.readAllStandardOutput(), QByteArray("remote text, edited"));
        e->close();
    }

    // A save that the server cuts short (it resets the data connection,
    // then answers 226): the save fails and the server's file is as it was.
    void cutRemoteSaveKeepsServerFile()
    {
        FtpSite site;
        QVERIFY(site.start({"--cut-stor", "100000"}));
        const QTemporaryDir &root = site.root;
        const auto &session = site.session;
        QByteArray text;
        while (text.size() < 12 * 1024 * 1024)
            text += "a line of the edited text\n";
        const QString local = write("notes.txt", text);
        PF_Edit *e = PF_Edit::initWithFile(local, session, "/site/notes.txt");
        QVERIFY(e);
        QTRY_VERIFY_WITH_TIMEOUT(e->textViewer()->isLoaded(), 30000);
        type(e, "!");
        QSignalSpy done(e, &PF_Edit::uploadFinished);
        QVERIFY(e->performSave());
        QVERIFY(done.wait(20000));
        QCOMPARE(done.last().at(0).toBool(), false);
        QVERIFY(e->isEdited());
        QCOMPARE(read(root.filePath("site/notes.txt")), QByteArray("remote text"));
        QTRY_COMPARE(QDir(root.filePath("site")).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});
        if (QMessageBox *box = sheet(e, "RemoteSaveFailed"))
            box->close();
        e->setWindowModified(false);
        e->close();
    }

    void closeDuringUploadWaits()
    {
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->slowFrom = 1;
        const QString local = write("slow.txt", "data");
        QPointer<PF_Edit> e = PF_Edit::initWithFile(local, fs, "/slow.txt");
        type(e, "!");
        QSignalSpy done(e.data(), &PF_Edit::uploadFinished);
        QVERIFY(e->performSave());
        QTRY_COMPARE(fs->transfersWaiting.load(), 1);
        QVERIFY(!e->close()); // waits for the upload
        QVERIFY(e->isUploading());
        QVERIFY(!e->performSave()); // a second save does nothing meanwhile
        fs->abortAction();          // Stop: the upload fails
        QVERIFY(done.wait(5000));
        QVERIFY(e);
        QVERIFY(e->isEdited());
        e->setWindowModified(false);
        e->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(e.isNull());
    }
};

PF_TEST_MAIN_WIDGETS(TestEditor)
#include "tst_editor.moc"

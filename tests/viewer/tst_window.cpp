// The viewer window through the installed service: which paths open, the
// files list and Previous/Next, the View menu, the plain-text viewer's
// encodings, wrapping and search, Save As, previews and closing.
#include "pftest.h"
#include "sanitizers.h"

#include "services/commandservices.h"
#include "base/userdefaults.h"
#include "viewer/keys.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/ksviewerview.h"
#include "viewer/ui/viewerservice.h"

#include <QDirIterator>
#include <sys/stat.h>

using namespace pf;

namespace {
// Linux keeps one directory per thread under /proc/self/task, so the size of this list is the
// number of threads alive at the moment of the call.
QStringList tasks()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}
// System is asked for as well because many descriptors lead to sockets, pipes or devices, which
// Files alone leaves out. Reading the directory needs a descriptor of its own, so the number is
// good for comparing two calls, not as an exact count.
int openDescriptors()
{
    return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
}
} // namespace

// The tests write their files into m_dir, open windows on them with initWithPaths() and drive
// those through the same actions, buttons and fields a user has. m_dir lives as long as the test
// object, so files of earlier tests are still there and new tests should pick fresh names. Tests
// need not close their windows: cleanup() does that after each one.
class TestWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }
    static QByteArray read(const QString &p) { return pftest::readFixture(p); }
    // Null when the current viewer is not the plain-text one. Callers use the result unchecked, so
    // call it for windows that show a text file.
    static QPlainTextEdit *textOf(KSViewer *v)
    {
        auto *t = dynamic_cast<KSPlainTextViewer *>(v->currentViewer());
        return t ? t->textView() : nullptr;
    }
    // Compares the whole title exactly and returns the first match, or null when the menu has no
    // such item. It does not look into submenus, so items of the Encoding menu are found by
    // passing that submenu.
    static QAction *item(QMenu *menu, const QString &title)
    {
        for (QAction *a : menu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    // The search covers all descendants of the window and takes the last box found. Callers look
    // for it after the call that raised it has returned, so this works just for alerts that are
    // children of the window and do not block.
    static QMessageBox *alertOf(QWidget *w)
    {
        const auto boxes = w->findChildren<QMessageBox *>();
        return boxes.isEmpty() ? nullptr : boxes.last();
    }

private Q_SLOTS:
    // Runs once, before the other tests, because pathSets() reaches the viewer through
    // CommandServices::viewer().
    void initTestCase() { ViewerServiceImpl::install({}); }
    void cleanup()
    {
        // topLevelWidgets() returns a list of its own, so closing windows does not disturb the
        // loop.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KSViewer *>(w))
                w->close();
        // Deferred deletions wait for an event loop to pick them up. Sending them here lets
        // windows go before the next test starts, so nothing of them is left to be counted there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void pathSets()
    {
        QDir(m_dir.path()).mkdir("folder");
        // A FIFO is neither a regular file nor a folder. Mode 0600 makes it readable, so it is
        // turned down for its kind and not for its permissions; opening one to read with no writer
        // could also block.
        const QString fifo = m_dir.filePath("fifo");
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        // With no path left that can be shown, no window is made and the result is null.
        QVERIFY(!KSViewer::initWithPaths({m_dir.filePath("folder")}));
        QVERIFY(!KSViewer::initWithPaths({fifo, m_dir.filePath("missing")}));
        const QString a = write("a.txt", "a"), b = write("b.txt", "b");
        // In a mixed list the unusable entries are dropped and the rest keep their order: a,
        // folder, fifo, b becomes a, b.
        KSViewer *v = KSViewer::initWithPaths({a, m_dir.filePath("folder"), fifo, b});
        QVERIFY(v);
        QCOMPARE(v->providedPaths(), QStringList({a, b}));
        // Through the service, as the View command hands it on.
        CommandServices::viewer()->view({a}, false);
        // Expected are the window made above and the one the service opened. The service opens its
        // own although a.txt is already among the files of the first.
        int windows = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows += qobject_cast<KSViewer *>(w) && w->isVisible();
        QCOMPARE(windows, 2);
    }

    void previousNext()
    {
        const QString a = write("one.txt", "1"), b = write("two.txt", "2"), c = write("three.txt", "3");
        // A single file is first and last at once, so both directions are disabled and the files
        // list stays hidden.
        KSViewer *single = KSViewer::initWithPaths({a});
        QVERIFY(!single->filesList()->isVisible());
        QVERIFY(!single->previousFileItem()->isEnabled() && !single->nextFileItem()->isEnabled());
        QVERIFY(!single->previousButton()->isEnabled() && !single->nextButton()->isEnabled());
        // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it as it was set,
        // so it is taken out before comparing.
        QCOMPARE(single->windowTitle().remove("[*]"), QString("one.txt - Viewer"));

        KSViewer *v = KSViewer::initWithPaths({a, b, c});
        QVERIFY(v->filesList()->isVisible());
        QVERIFY(!v->previousFileItem()->isEnabled() && v->nextFileItem()->isEnabled());
        // One step by the button and one by the menu item lead from index 0 to 2, which shows that
        // both move the same position.
        v->nextButton()->click();
        v->nextFileItem()->trigger();
        QCOMPARE(v->currentFileIndex(), 2);
        QCOMPARE(textOf(v)->toPlainText(), QString("3"));
        QVERIFY(v->previousFileItem()->isEnabled() && !v->nextFileItem()->isEnabled());
        QVERIFY(v->previousButton()->isEnabled() && !v->nextButton()->isEnabled());
        // The selection in the files list has to follow moves made elsewhere, just as choosing a
        // row moves the window.
        QCOMPARE(v->filesList()->currentIndex().row(), 2);
        QCOMPARE(v->windowTitle().remove("[*]"), QString("three.txt - Viewer"));
        // Choosing a row of the files list shows that file.
        v->filesList()->setCurrentIndex(v->filesList()->model()->index(0, 0));
        QCOMPARE(v->currentFileIndex(), 0);
        QCOMPARE(textOf(v)->toPlainText(), QString("1"));
    }

    void viewMenu()
    {
        KSViewer *v = KSViewer::initWithPaths({write("notes.txt", "text")});
        const QList<QAction *> choices = v->viewerChoiceItems();
        QCOMPARE(choices.size(), 7);
        QCOMPARE(choices[0]->text(), QString("Plain Text"));
        // The digit is the index plus one: index 2 has Ctrl+3 and index 6 has Ctrl+7.
        QCOMPARE(choices[2]->shortcut(), QKeySequence("Ctrl+3"));
        QCOMPARE(choices[6]->shortcut(), QKeySequence("Ctrl+7"));
        QVERIFY(choices[0]->isChecked());
        // The plain-text viewer: Wrap on, Full Screen off, its Encoding submenu.
        QVERIFY(v->wrapItem()->isEnabled() && !v->fullScreenItem()->isEnabled());
        QAction *encoding = item(v->viewMenu(), "Encoding");
        QVERIFY(encoding && encoding->menu());
        QCOMPARE(encoding->menu()->actions().first()->text(), QString("Unicode (UTF-8)"));
        // Ctrl+1 again then Reload: still the plain-text viewer, chosen anew.
        choices[0]->trigger();
        v->reloadItem()->trigger();
        QVERIFY(choices[0]->isChecked());
        QCOMPARE(textOf(v)->toPlainText(), QString("text"));
    }

    void encodings()
    {
        // Valid UTF-8 opens as UTF-8 (its item checked); Latin-1 on request.
        KSViewer *v = KSViewer::initWithPaths({write("u8.txt", "caf\xC3\xA9")});
        QCOMPARE(textOf(v)->toPlainText(), QString::fromUtf8("caf\xC3\xA9"));
        QMenu *menu = item(v->viewMenu(), "Encoding")->menu();
        QVERIFY(item(menu, "Unicode (UTF-8)")->isChecked());
        // The same five bytes are now read one character each, so C3 A9 gives two characters where
        // UTF-8 gave one, and the text grows from four characters to five.
        item(menu, "Western (ISO Latin 1)")->trigger();
        QCOMPARE(textOf(v)->toPlainText(), QString::fromLatin1("caf\xC3\xA9"));
        QVERIFY(item(menu, "Western (ISO Latin 1)")->isChecked());
        // Bytes invalid in the encoding: the text stays.
        KSViewer *w = KSViewer::initWithPaths({write("l1.txt", "caf\xE9")});
        // E9 opens a three-byte sequence in UTF-8, but the file ends there, so decoding fails and
        // the text read as Latin-1 must remain.
        item(item(w->viewMenu(), "Encoding")->menu(), "Unicode (UTF-8)")->trigger();
        QCOMPARE(textOf(w)->toPlainText(), QString::fromLatin1("caf\xE9"));
        // A UTF-16 byte-order mark needs no choice.
        KSViewer *u = KSViewer::initWithPaths({write("u16.txt", QByteArray("\xFF\xFEh\0i\0", 6))});
        QCOMPARE(textOf(u)->toPlainText(), QString("hi"));
    }

    void wrapIsShared()
    {
        // Starts from an unset key, whatever earlier runs stored; unset counts as wrapping on.
        UserDefaults::standard().removeObject(viewerkeys::PlainTextWrapStrings.key());
        KSViewer *v = KSViewer::initWithPaths({write("w.txt", "w")});
        QVERIFY(v->wrapItem()->isChecked());
        v->wrapItem()->trigger();
        QCOMPARE(textOf(v)->lineWrapMode(), QPlainTextEdit::NoWrap);
        // Opened after the toggle, so it shows that a new window takes its wrapping from the
        // stored setting.
        KSViewer *next = KSViewer::initWithPaths({write("w2.txt", "w")});
        QCOMPARE(textOf(next)->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(!next->wrapItem()->isChecked());
        next->wrapItem()->trigger();
        // The fallback -1 tells a missing key from a stored value. Ending on 1 also leaves
        // wrapping on for the tests that follow.
        QCOMPARE(UserDefaults::standard().integerForKey(viewerkeys::PlainTextWrapStrings.key(), -1), 1);
    }

    void search()
    {
        // Without regard to case, "ab" occurs at 1 and at 4. The first search selects 1 to 3, the
        // next goes on from there to 4, and a third finds nothing and leaves the selection alone.
        KSViewer *v = KSViewer::initWithPaths({write("s.txt", "xAbyab")});
        QPlainTextEdit *t = textOf(v);
        v->searchField()->clear();
        v->performSearchFieldAction(); // empty: nothing
        QCOMPARE(t->textCursor().hasSelection(), false);
        v->searchField()->setText("ab");
        v->performSearchFieldAction();
        QCOMPARE(t->textCursor().selectedText(), QString("Ab"));
        QTest::keyClick(v->searchField(), Qt::Key_Return);
        QCOMPARE(t->textCursor().selectionStart(), 4);
        v->performSearchFieldAction();
        QCOMPARE(t->textCursor().selectionStart(), 4); // no wrap-around
    }

    void saveAs()
    {
        const QString src = write("orig.txt", "plain");
        KSViewer *v = KSViewer::initWithPaths({src});
        QVERIFY(v->saveAsTo(m_dir.filePath("copy.txt")));
        QCOMPARE(read(m_dir.filePath("copy.txt")), QByteArray("plain"));
        // Saving a copy does not switch the window to it.
        QCOMPARE(v->currentFileIndex(), 0);
        // A folder in the way: the alert, nothing changes.
        QDir(m_dir.path()).mkdir("taken");
        QVERIFY(!v->saveAsTo(m_dir.filePath("taken")));
        QMessageBox *box = alertOf(v);
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Error saving file"));
        // The message names the target by its last path component, not its full path.
        QCOMPARE(box->informativeText(), QString("Could not save taken to the destionation."));
    }

    void unreadableFileAlerts()
    {
        // Permission bits do not stop root from reading, so the failure could not be brought
        // about.
        if (::geteuid() == 0)
            QSKIP("root reads everything");
        const QString a = write("r1.txt", "one"), b = write("r2.txt", "two");
        // The window is made while both files are readable, and the permission is taken away
        // afterwards. Otherwise the file could be turned down on opening and the step to it would
        // never be tried.
        KSViewer *v = KSViewer::initWithPaths({a, b});
        ::chmod(QFile::encodeName(b).constData(), 0);
        v->performNextMenu();
        QMessageBox *box = alertOf(v);
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Cannot open file"));
        QCOMPARE(box->informativeText(), QString("The file \"r2.txt\" is not readable. Cannot display its contents."));
        // A failed step must leave everything on the old file: index, title and text together.
        QCOMPARE(v->currentFileIndex(), 0);
        QCOMPARE(v->windowTitle().remove("[*]"), QString("r1.txt - Viewer"));
        QCOMPARE(textOf(v)->toPlainText(), QString("one"));
    }

    void previewsAndClosing()
    {
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(Qt::red);
        QStringList pics;
        for (int i = 0; i < 3; ++i) {
            pics << m_dir.filePath(QString("p%1.png").arg(i));
            QVERIFY(img.save(pics.last()));
        }
        KSViewer *v = KSViewer::initWithPaths(pics);
        v->filesList()->repaint();
        // The first thumbnail loads the image plug-ins.
        QTRY_COMPARE_WITH_TIMEOUT(v->previewCount(), 3, pftest::scaledTimeout(5000));
        // Threads the toolkit keeps for itself are started by now.
        const QStringList before = tasks();
        const int fds = openDescriptors();
        // Many windows opened and closed leave no thread or descriptor behind.
        for (int i = 0; i < 50; ++i) {
            // Each window is closed right after painting, without waiting for its previews, so
            // closing has to cope with work still under way. Fifty rounds make even one leaked
            // descriptor per window far exceed the slack of two allowed below.
            KSViewer *w = KSViewer::initWithPaths(pics);
            w->filesList()->repaint();
            w->close();
        }
        v->close();
        // The counts are taken after this, since windows waiting for deletion may still hold
        // threads and descriptors.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(tasks().size() <= before.size()); // the first window's thread is gone too
        QVERIFY(openDescriptors() <= fds + 2);
    }
};

PF_TEST_MAIN_WIDGETS(TestWindow)
#include "tst_window.moc"

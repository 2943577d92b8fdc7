// Discwright as a user meets it in the application as main() composes it:
// the bundle found by the real plug-in host, started from the Extras menu on
// the current panel's selection, the sizing window, the burn setup with its
// media check, the progress window and the quit lock. The "drive" is a
// stdio: pseudo-drive, so a burn really writes a disc image, which bsdtar
// reads back.
#include "pftest.h"
#include "bytenames.h"

#include "app/ui/applicationshell.h"
#include "app/ui/commandmenus.h"
#include "app/ui/composition.h"
#include "app/ui/extrasmenu.h"
#include "app/ui/mainmenubar.h"
#include "app/ui/browsepanel.h"
#include "app/ui/pfwindow.h"
#include "app/quitlock.h"
#include "base/notificationcenter.h"
#include "operations/ui/ksprogresswindow.h"
#include "panels/ui/mytableview.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <fcntl.h>
#include <unistd.h>

using namespace pf;
using dwtest::namesIn;

namespace {

QByteArray raw(const QString &p) { return QFile::encodeName(p); }

void writeBytes(const QByteArray &path, qint64 size, char fill = 'x') { QVERIFY(dwtest::writeBytes(path, size, fill)); }

template <typename T>
T *visible(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible() && t->objectName() == objectName)
            return t;
    return nullptr;
}

// Counts the quit-lock notifications and whether Quit was enabled when the
// lock was taken.
struct LockWatch {
    int denies = 0;
    int allows = 0;
    bool quitEnabledWhileBurning = true;
    LockWatch(QAction *quit)
    {
        auto &c = NotificationCenter::defaultCenter();
        c.addObserver(&owner, QStringLiteral("PanefluxPlugInDeniesQuitting"), [this, quit](const Notification &) {
            ++denies;
            quitEnabledWhileBurning = quit->isEnabled();
        });
        c.addObserver(&owner, QStringLiteral("PanefluxPlugInAllowsQuitting"), [this](const Notification &) { ++allows; });
    }
    ~LockWatch() { NotificationCenter::defaultCenter().removeObserver(&owner); }
    QObject owner;
};

} // namespace

class TestDiscwrightApp : public QObject {
    Q_OBJECT
    dwtest::RawTempDir m_tmp;
    std::unique_ptr<ApplicationShell> m_shell;

    MyTableView *panel() const { return m_shell->window()->left()->panel(); }
    QAction *quitItem() const { return m_shell->menu()->action(QStringLiteral("terminate:")); }
    QString image() const { return m_tmp.filePath(QStringLiteral("drive/disc.iso")); }

    // Shows the folder in the left panel and selects the named items.
    void select(const QString &folder, const QStringList &names)
    {
        MyTableView *p = panel();
        p->setFocus();
        p->displayLocation(folder);
        QTRY_COMPARE(p->getDisplayPath(), folder);
        p->deselect();
        for (const QString &n : names) {
            const QString path = folder + QLatin1Char('/') + n;
            QTRY_VERIFY2(p->indexOfPath(path) >= 0, qPrintable(path));
            p->selectRow(p->indexOfPath(path), true);
        }
        p->setFocus();
        QCOMPARE(m_shell->window()->currentPanel(), p);
    }

    // Extras > Discwright, as the menu offers it (once the application has
    // connected its plug-ins, which it does after its window is up).
    void launch()
    {
        ExtasMenu *extras = m_shell->commands()->extrasMenu();
        QAction *item = nullptr;
        auto find = [&] {
            extras->setUpMenu();
            for (QAction *a : extras->actions())
                if (a->text() == QLatin1String("Discwright"))
                    item = a;
            return item != nullptr;
        };
        QTRY_VERIFY2(find(), "Discwright is not in the Extras menu");
        item->trigger();
    }

    QDialog *setupPanel()
    {
        QDialog *d = nullptr;
        [&] { QTRY_VERIFY((d = visible<QDialog>(QStringLiteral("DiscwrightSetupPanel")))); }();
        return d;
    }

    // The prompt once the chosen drive's disc has been examined.
    QString examinedPrompt(QDialog *setup)
    {
        QString text;
        [&] {
            QTRY_VERIFY(!(text = promptOf(setup)).isEmpty());
        }();
        return text;
    }
    static QString promptOf(QDialog *setup)
    {
        for (QLabel *l : setup->findChildren<QLabel *>())
            if (l->font().bold())
                return l->text();
        return {};
    }
    static QPushButton *button(QWidget *w, const QString &title)
    {
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == title)
                return b;
        return nullptr;
    }

    // Closes the alert that is up and answers "title | message".
    QString takeAlert()
    {
        QMessageBox *box = nullptr;
        [&] { QTRY_VERIFY((box = visible<QMessageBox>(QStringLiteral("DiscwrightAlert")))); }();
        if (!box)
            return {};
        const QString seen = box->text() + QStringLiteral(" | ") + box->informativeText();
        button(box, QStringLiteral("Close"))->click();
        return seen;
    }

    // No instance of the plug-in is left working.
    static bool settled()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !visible<QWidget>(QStringLiteral("DiscwrightSizingWindow")) &&
               !visible<QDialog>(QStringLiteral("DiscwrightSetupPanel")) &&
               !visible<KSProgressWindow>(QStringLiteral("DiscwrightProgress"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("drive"))));
        qputenv("PANEFLUX_DISCWRIGHT_TEST_DRIVE", "stdio:" + raw(image()));
        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QTRY_VERIFY(m_shell->window()->isVisible());
        QApplication::setActiveWindow(m_shell->window());
        QTRY_VERIFY(panel()->width() > 100);
    }

    void cleanupTestCase() { m_shell.reset(); }

    void init()
    {
        qunsetenv("PANEFLUX_DISCWRIGHT_TEST_FREE_BLOCKS");
        QFile::remove(image());
    }

    // Discwright and the other older-interface bundle, Shellport, are both
    // offered: registering one does not drop the other.
    void extrasOffersEveryOlderPlugin()
    {
        ExtasMenu *extras = m_shell->commands()->extrasMenu();
        auto titles = [&] {
            extras->setUpMenu();
            QStringList out;
            for (QAction *a : extras->actions())
                out << a->text();
            return out;
        };
        QTRY_VERIFY(titles().contains(QStringLiteral("Discwright")));
        QVERIFY2(titles().contains(QStringLiteral("Shellport")), qPrintable(titles().join(QLatin1Char(','))));
    }

    // One folder with a name that is not UTF-8 inside: the disc is named
    // after the folder and holds it; Quit is disabled while the burn runs.
    void burnsTheSelection()
    {
        const QByteArray src = raw(m_tmp.filePath(QStringLiteral("src1")));
        QVERIFY(QDir().mkpath(QFile::decodeName(src + "/Photos/inner")));
        const QByteArray odd = "m\xfcnchen.jpg"; // Latin-1
        writeBytes(src + "/Photos/" + odd, 4000, 'p');
        writeBytes(src + "/Photos/inner/note.txt", 5, 'n');
        select(QFile::decodeName(src), {QStringLiteral("Photos")});
        LockWatch lock(quitItem());
        launch();
        QDialog *setup = setupPanel();
        QVERIFY(setup);
        QCOMPARE(examinedPrompt(setup), QStringLiteral("Click Burn to start the process"));
        auto *drives = setup->findChild<QComboBox *>();
        QCOMPARE(drives->currentData().toByteArray(), "stdio:" + raw(image()));
        QPushButton *burn = button(setup, QStringLiteral("Burn"));
        QTRY_VERIFY(burn->isEnabled());
        burn->click();
        QTRY_COMPARE(lock.allows, 1);
        QCOMPARE(lock.denies, 1);
        QVERIFY(!lock.quitEnabledWhileBurning);
        QTRY_VERIFY(quitItem()->isEnabled());
        QCOMPARE(QuitLock::shared().count(), 0);
        QTRY_VERIFY(settled());
        QVERIFY(!visible<QMessageBox>(QStringLiteral("DiscwrightAlert")));

        dwtest::RawTempDir out;
        QVERIFY(dwtest::extract(image(), out.path()));
        QCOMPARE(namesIn(raw(out.path())), QList<QByteArray>{"Photos"});
        QCOMPARE(namesIn(raw(out.path()) + "/Photos"), (QList<QByteArray>{"inner", odd}));
        QCOMPARE(dwtest::readRaw(raw(out.path()) + "/Photos/" + odd), QByteArray(4000, 'p'));
        QCOMPARE(dwtest::readRaw(raw(out.path()) + "/Photos/inner/note.txt"), QByteArray("nnnnn"));
    }

    // The media check in the setup panel: a selection of exactly F x 1.9 KB
    // fits F free blocks; a disc with one block less (looked at again) does
    // not, and Burn stays disabled.
    // Cancel ends the plug-in without taking the quit lock.
    void mediaCheckInTheSetupPanel()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("src2"));
        QVERIFY(QDir().mkpath(dir));
        writeBytes(raw(dir + "/a.bin"), 1900 * 1024 - 1024);
        writeBytes(raw(dir + "/b.bin"), 1024);
        select(dir, {QStringLiteral("a.bin"), QStringLiteral("b.bin")});
        qputenv("PANEFLUX_DISCWRIGHT_TEST_FREE_BLOCKS", "1000");
        LockWatch lock(quitItem());
        launch();
        QDialog *setup = setupPanel();
        QVERIFY(setup);
        QCOMPARE(examinedPrompt(setup), QStringLiteral("Click Burn to start the process"));
        QTRY_VERIFY(button(setup, QStringLiteral("Burn"))->isEnabled());

        qputenv("PANEFLUX_DISCWRIGHT_TEST_FREE_BLOCKS", "999"); // 1898.1 KB
        button(setup, QStringLiteral("Check Again"))->click();
        QTRY_COMPARE(promptOf(setup), QStringLiteral("This CD cannot fit so much data. Burn may not be performed"));
        QVERIFY(!button(setup, QStringLiteral("Burn"))->isEnabled());

        button(setup, QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(settled());
        QCOMPARE(lock.denies, 0);
        QCOMPARE(lock.allows, 0);
        QVERIFY(!QFileInfo::exists(image()));
    }

    // Stop while a large folder is scanned closes the sizing window and
    // shows no setup panel.
    void stopDuringTheScan()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("src3"));
        for (int i = 0; i < 200; ++i) {
            const QString d = dir + QStringLiteral("/big/d%1").arg(i);
            QVERIFY(QDir().mkpath(d));
            for (int j = 0; j < 20; ++j)
                writeBytes(raw(d + QStringLiteral("/f%1").arg(j)), 1);
        }
        select(dir, {QStringLiteral("big")});
        LockWatch lock(quitItem());
        launch();
        QWidget *sizing = visible<QWidget>(QStringLiteral("DiscwrightSizingWindow"));
        QVERIFY(sizing);
        QPointer<QWidget> guard(sizing);
        button(sizing, QStringLiteral("Stop"))->click();
        QTRY_VERIFY(!guard);
        QVERIFY(!visible<QDialog>(QStringLiteral("DiscwrightSetupPanel")));
        QTest::qWait(100);
        QVERIFY(!visible<QDialog>(QStringLiteral("DiscwrightSetupPanel")));
        QCOMPARE(lock.denies, 0);
    }

    // Stop in the progress window: the burn ends and the quit lock is given
    // back exactly once, with no failure alert.
    void cancelledBurnReleasesTheLock()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("src4"));
        QVERIFY(QDir().mkpath(dir));
        const int fd = ::open(raw(dir + "/large.bin").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::ftruncate(fd, 300 * 1024 * 1024) == 0);
        ::close(fd);
        select(dir, {QStringLiteral("large.bin")});
        LockWatch lock(quitItem());
        launch();
        QDialog *setup = setupPanel();
        QVERIFY(setup);
        QTRY_VERIFY(button(setup, QStringLiteral("Burn"))->isEnabled());
        button(setup, QStringLiteral("Burn"))->click();
        KSProgressWindow *progress = nullptr;
        QTRY_VERIFY((progress = visible<KSProgressWindow>(QStringLiteral("DiscwrightProgress"))));
        QCOMPARE(lock.denies, 1);
        QVERIFY(!quitItem()->isEnabled());
        progress->cancelButton()->click();
        QTRY_COMPARE(lock.allows, 1);
        QTRY_VERIFY(settled());
        QTest::qWait(100);
        QCOMPARE(lock.allows, 1);
        QCOMPARE(lock.denies, 1);
        QVERIFY(quitItem()->isEnabled());
        QVERIFY(!visible<QMessageBox>(QStringLiteral("DiscwrightAlert")));
    }

    // A burn that fails says why in "Burn failed" and gives the lock back.
    void failedBurn()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("src5"));
        QVERIFY(QDir().mkpath(dir));
        writeBytes(raw(dir + "/f.txt"), 10);
        select(dir, {QStringLiteral("f.txt")});
        const QString gone = m_tmp.filePath(QStringLiteral("gone"));
        QVERIFY(QDir().mkpath(gone));
        qputenv("PANEFLUX_DISCWRIGHT_TEST_DRIVE", "stdio:" + raw(gone + "/disc.iso"));
        LockWatch lock(quitItem());
        launch();
        QDialog *setup = setupPanel();
        QVERIFY(setup);
        QTRY_VERIFY(button(setup, QStringLiteral("Burn"))->isEnabled());
        QVERIFY(QDir(gone).removeRecursively()); // the drive goes away before the burn
        button(setup, QStringLiteral("Burn"))->click();
        const QString alert = takeAlert();
        QVERIFY2(alert.startsWith(QStringLiteral("Burn failed | ")) && alert.size() > 14, qPrintable(alert));
        QTRY_VERIFY(settled());
        QCOMPARE(lock.denies, 1);
        QCOMPARE(lock.allows, 1);
        qputenv("PANEFLUX_DISCWRIGHT_TEST_DRIVE", "stdio:" + raw(image()));
    }

    // Nothing selected: the sizing window closes at once and nothing follows.
    void emptySelection()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("src7"));
        QVERIFY(QDir().mkpath(dir));
        select(dir, {});
        QVERIFY(panel()->getSelectedDisplayPaths().isEmpty());
        launch();
        QTRY_VERIFY(settled());
        QTest::qWait(100);
        QVERIFY(!visible<QDialog>(QStringLiteral("DiscwrightSetupPanel")));
    }

    // An item that went away after it was selected: no layout, no setup.
    void nothingToLayOut()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("src6"));
        QVERIFY(QDir().mkpath(dir));
        writeBytes(raw(dir + "/vanishing.txt"), 10);
        select(dir, {QStringLiteral("vanishing.txt")});
        panel()->unSubscribe(); // the row stays though the file goes
        QVERIFY(QFile::remove(dir + "/vanishing.txt"));
        launch();
        QCOMPARE(takeAlert(), QStringLiteral("Cannot burn items | Impossible to create the layout for burning."));
        QTRY_VERIFY(settled());
        QVERIFY(!visible<QDialog>(QStringLiteral("DiscwrightSetupPanel")));
    }
};

PF_TEST_MAIN_WIDGETS(TestDiscwrightApp)
#include "tst_discwrightapp.moc"

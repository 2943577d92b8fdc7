// The three Send To targets loaded from their bundles by the real plug-in
// host inside the application's composition: Postrel hands a new message to
// the real xdg-email, whose mailto handler (a private XDG configuration) is
// a recorder; Apportal opens items with a recorder application (.desktop)
// or executable; Binward copies through the host object. Their sheets,
// alerts and choosers are answered by a script.
#include "bytefiles.h"
#include "pftest.h"

#include "app/ui/applicationshell.h"
#include "app/ui/composition.h"
#include "app/ui/pfwindow.h"
#include "paneflux/plugininterfaces.h"
#include "pluginhost/pluginfinder.h"
#include "panels/textpaths.h"
#include "pluginhost/ui/paneflux.h"
#include "postrelmail.h"
#include "sendtosheet.h"

#include <QProcess>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace pf;

namespace {

// Acts on the application's windows as they appear, in order: each step
// waits for a visible window of that object name. Message boxes' texts are
// kept.
class UiScript : public QObject {
public:
    using Action = std::function<void(QWidget *)>;
    QStringList alerts;
    UiScript &then(const QString &objectName, Action action)
    {
        m_steps.push_back({objectName, std::move(action)});
        return *this;
    }
    UiScript()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_steps.empty())
                return;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || w->objectName() != m_steps.front().first)
                    continue;
                if (auto *box = qobject_cast<QMessageBox *>(w))
                    alerts << box->text() + QStringLiteral(" | ") + box->informativeText();
                Action a = std::move(m_steps.front().second);
                m_steps.erase(m_steps.begin());
                a(w);
                return;
            }
        });
        m_timer.start(20);
    }
    bool done() const { return m_steps.empty(); }

private:
    std::vector<std::pair<QString, Action>> m_steps;
    QTimer m_timer;
};

void closeBox(QWidget *w)
{
    static_cast<QMessageBox *>(w)->accept();
}

UiScript::Action choose(const QString &path)
{
    return [path](QWidget *w) {
        auto *d = static_cast<QFileDialog *>(w);
        if (d->fileMode() == QFileDialog::Directory) {
            d->setDirectory(path); // nothing selected: the dialog answers the folder it shows
        } else {
            // Typed into the name field, as a user does: selectFile leaves
            // the field alone while it has the focus.
            d->setDirectory(QFileInfo(path).absolutePath());
            auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QFileInfo(path).fileName());
        }
        static_cast<QDialog *>(d)->accept();
    };
}

void cancel(QWidget *w)
{
    static_cast<QDialog *>(w)->reject();
}

bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// The arguments of every start of the recorder: each argument ends with a
// NUL, each start with an RS byte (0x1e).
QList<QByteArrayList> recorded(const QString &file)
{
    QList<QByteArrayList> runs;
    for (const QByteArray &line : pftest::readFixture(file).split('\x1e')) {
        if (line.isEmpty())
            continue;
        QByteArrayList args = line.split('\0');
        args.removeLast();
        runs << args;
    }
    return runs;
}

using pftest::readBytes;

} // namespace

class TestSendToTargets : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    std::unique_ptr<ApplicationShell> m_shell;
    QString m_recorder, m_log, m_desktop;
    QStringList m_hostile;
    QByteArray m_latin1; // the item whose name is not UTF-8

    // What a path the plug-ins were handed or gave out finally names.
    static QByteArray resolved(const QByteArray &path)
    {
        char *r = ::realpath(path.constData(), nullptr);
        const QByteArray out = r ? QByteArray(r) : QByteArray();
        ::free(r);
        return out;
    }
    // Every item reached is the item itself.
    void reachesTheItems(const QSet<QByteArray> &reached)
    {
        QSet<QByteArray> items;
        for (const QString &p : m_hostile)
            items << resolved(textPaths::bytesOf(p));
        QSet<QByteArray> got;
        for (const QByteArray &p : reached)
            got << resolved(p);
        QCOMPARE(got, items);
        QVERIFY(items.contains(resolved(m_latin1)));
    }

    std::unique_ptr<QObject> work(const QString &bundle)
    {
        auto *cls = dynamic_cast<KSGeneralPluginClass *>(PluginFinder::sharedInstance().classOfPlugin(bundle));
        return std::unique_ptr<QObject>(cls ? cls->create() : nullptr);
    }
    // Runs a Send To item as the menu does, with the host object; the work
    // object deletes itself afterwards.
    void run(const QString &bundle, const QStringList &paths, const QVariant &paramObj)
    {
        auto w = work(bundle);
        QVERIFY(w);
        auto *s = qobject_cast<KSSendToPanefluxPlugin *>(w.get());
        QVERIFY(s);
        s->startOperationWithPaths(paths, Paneflux::sharedInstance(), paramObj);
        w.release(); // deleted later by itself
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The recorder: every argument followed by NUL, every start by RS.
        m_log = m_tmp.filePath("recorded");
        m_recorder = m_tmp.filePath("recorder.sh");
        QVERIFY(writeFile(m_recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + m_log.toUtf8()
                                          + "'\nprintf '\\036' >> '" + m_log.toUtf8() + "'\n",
                          true));
        // A private desktop whose mailto handler is the recorder; xdg-email
        // takes the generic road (no desktop session, a display named).
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY(QDir().mkpath(data + "/applications"));
        QVERIFY(writeFile(config + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=recorder.desktop\n"));
        QVERIFY(writeFile(data + "/applications/recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec="
                                                                       + m_recorder.toUtf8() + " %u\nMimeType=x-scheme-handler/mailto;\n"));
        // Apportal's application: the recorder again, taking one file.
        m_desktop = m_tmp.filePath("opener.desktop");
        QVERIFY(writeFile(m_desktop, "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + m_recorder.toUtf8() + " %f\n"));
        for (const char *v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "MAILER"})
            qunsetenv(v);
        qputenv("DISPLAY", ":99");
        qputenv("BROWSER", "/bin/false");

        // Items whose names a shell or a careless quoting would take apart.
        QVERIFY(QDir().mkpath(m_tmp.filePath("items")));
        for (const QString &name : {QStringLiteral("it's \"quoted\".txt"), QStringLiteral("$HOME;echo x.txt"),
                                    QStringLiteral("-x"), QStringLiteral(" two  blanks .txt"),
                                    QStringLiteral("new\nline.txt")}) {
            m_hostile << m_tmp.filePath("items/" + name);
            QVERIFY(writeFile(m_hostile.last(), name.toUtf8()));
        }
        // A name that is not UTF-8, with its look-alike (the bytes of U+FFFD
        // in place of the Latin-1 byte) beside it: the plug-ins get it as the
        // host hands out every selected path, a text that names the item
        // itself, and must reach that item, never the look-alike.
        m_latin1 = QFile::encodeName(m_tmp.filePath("items")) + "/caf\xE9.txt";
        for (const QByteArray &p : {m_latin1, QFile::encodeName(QFile::decodeName(m_latin1))}) {
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QVERIFY(::write(fd, p.constData(), size_t(p.size())) == p.size());
            ::close(fd);
        }
        m_hostile << textPaths::forOpening(m_latin1);
        QVERIFY(!m_hostile.last().isEmpty());

        Composition::installServices();
        m_shell = std::make_unique<ApplicationShell>();
        m_shell->start();
        QTRY_VERIFY(PluginFinder::sharedInstance().pluginWithIdentifier("com.Kestrum.Paneflux.Plugin.Binward"));
    }
    void cleanupTestCase()
    {
        m_shell.reset();
        QProcess::execute("rm", {"-rf", "--", m_tmp.path()}); // names that are not UTF-8 too
    }
    void init() { QFile::remove(m_log); }

    void mailCarriesEveryPathAsOneAttachment()
    {
        run("Postrel.bundle", m_hostile, QStringLiteral("Jo Doe <jo@example.org>"));
        QTRY_COMPARE_WITH_TIMEOUT(recorded(m_log).size(), 1, 15000);
        const QByteArrayList args = recorded(m_log).first();
        QCOMPARE(args.size(), 1);
        const QByteArray uri = args.first();
        QVERIFY2(uri.startsWith("mailto:"), uri.constData());
        const qsizetype q = uri.indexOf('?');
        QCOMPARE(QByteArray::fromPercentEncoding(uri.mid(7, q - 7)), QByteArray("Jo Doe <jo@example.org>"));
        QList<QByteArray> attached;
        for (const QByteArray &param : uri.mid(q + 1).split('&')) {
            QVERIFY2(param.startsWith("attach="), param.constData());
            attached << QByteArray::fromPercentEncoding(param.mid(7));
        }
        QList<QByteArray> expected;
        for (const QString &p : m_hostile)
            expected << QFile::encodeName(p);
        QCOMPARE(attached, expected);
        reachesTheItems(QSet<QByteArray>(attached.begin(), attached.end()));
    }

    void mailWithoutItemsSendsNothing()
    {
        run("Postrel.bundle", {}, QStringLiteral("jo@example.org"));
        QTest::qWait(1500);
        QVERIFY(!QFile::exists(m_log));
    }

    void addressList_data()
    {
        QTest::addColumn<QByteArray>("vcards");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("two addresses, two entries")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\nFN:Jo Doe\r\nEMAIL;TYPE=work:jo@work.org\r\n"
                          "EMAIL:jo@home.org\r\nEND:VCARD\r\n")
            << QStringList{"JoDoe <jo@work.org>", "JoDoe <jo@home.org>"};
        QTest::newRow("no names: the bare address")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nEMAIL:anon@example.org\nEND:VCARD\n")
            << QStringList{"anon@example.org"};
        QTest::newRow("folded lines, escapes, a group, FN only")
            << QByteArray("BEGIN:VCARD\nFN:Ann\\, the\n  Second\nitem1.EMAIL:ann@\n example.org\nEND:VCARD\n")
            << QStringList{"Ann, the Second <ann@example.org>"};
        QTest::newRow("no address, no entry") << QByteArray("BEGIN:VCARD\nN:Doe;Jo\nEND:VCARD\n") << QStringList{};
    }
    void addressList()
    {
        QFETCH(QByteArray, vcards);
        QFETCH(QStringList, entries);
        QCOMPARE(postrel::addressEntries(postrel::parseVCards(vcards)), entries);
    }

    // A card whose name is not text ("x\377.vcf") is read by its own bytes
    // beside its look-alikes: the card named with the four characters it
    // shows, and the one whose name holds U+FFFD (what a lossy decoder makes
    // of it). Each card gives its own address once.
    void contactsReadByTheirBytes()
    {
        QTemporaryDir folder;
        const QByteArray d = QFile::encodeName(folder.path());
        // QTemporaryDir removes by text, which misses a name that is not text.
        auto remove = qScopeGuard([&] {
            for (const char *n : {"x\377.vcf", "x\\xFF.vcf", "x\357\277\275.vcf"})
                ::unlink((d + "/" + n).constData());
        });
        for (const auto &[name, who] : {std::pair<QByteArray, QByteArray>{"x\377.vcf", "byte"},
                                        {"x\\xFF.vcf", "characters"},
                                        {"x\357\277\275.vcf", "replacement"}})
            QVERIFY(pftest::writeBytes(d + "/" + name, "BEGIN:VCARD\nEMAIL:" + who + "@example.org\nEND:VCARD\n"));
        QStringList entries = postrel::addressEntries(postrel::readContacts(folder.path()));
        entries.sort();
        QCOMPARE(entries, QStringList({"byte@example.org", "characters@example.org", "replacement@example.org"}));
    }

    void addressTitles_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::newRow("a name: the blank before \"<\" stays") << "Jo Doe <jo@example.org>" << "Jo Doe ";
        QTest::newRow("an address alone") << "jo@example.org" << "jo@example.org";
    }
    void addressTitles()
    {
        QFETCH(QString, entry);
        QFETCH(QString, title);
        QCOMPARE(sendto::titleForAddressEntry(entry), title);
    }

    // The add sheet lists the contacts; picking one titles the item.
    void mailSheet()
    {
        const QString contacts = postrel::contactsFolder();
        QVERIFY(QDir().mkpath(contacts));
        QVERIFY(writeFile(contacts + "/people.vcf", "BEGIN:VCARD\nN:Doe;Jo\nEMAIL:jo@example.org\nEND:VCARD\n"));
        auto w = work("Postrel.bundle");
        auto *s = qobject_cast<KSSendToPanefluxPlugin *>(w.get());
        QVERIFY(s);
        UiScript ui;
        ui.then("KSAddAddress", [](QWidget *d) {
            auto *combo = d->findChild<QComboBox *>("SendToField");
            QCOMPARE(combo->count(), 1);
            combo->setCurrentIndex(0);
            Q_EMIT combo->textActivated(combo->itemText(0));
            static_cast<QDialog *>(d)->accept();
        });
        const auto item = s->getNewItemAttributes(m_shell->window());
        QVERIFY(item);
        QCOMPARE(item->value("Name").toString(), QString("JoDoe "));
        QCOMPARE(item->value("ParamObj").toString(), QString("JoDoe <jo@example.org>"));
        ui.then("KSAddAddress", cancel);
        QVERIFY(!s->getNewItemAttributes(m_shell->window())); // Cancel adds nothing
    }

    void applicationOpensEachItem_data()
    {
        QTest::addColumn<bool>("desktopFile");
        QTest::newRow("a .desktop application") << true;
        QTest::newRow("an executable") << false;
    }
    void applicationOpensEachItem()
    {
        QFETCH(bool, desktopFile);
        run("Apportal.bundle", m_hostile, desktopFile ? m_desktop : m_recorder);
        QTRY_COMPARE_WITH_TIMEOUT(recorded(m_log).size(), m_hostile.size(), 15000);
        QSet<QByteArray> opened;
        for (const QByteArrayList &args : recorded(m_log)) {
            QCOMPARE(args.size(), 1);
            opened << args.first();
        }
        // Each item by its own bytes, never by an alias of it.
        QSet<QByteArray> expected;
        for (const QString &p : m_hostile)
            expected << textPaths::bytesOf(p);
        QCOMPARE(opened, expected);
        QVERIFY(opened.contains(m_latin1));
        reachesTheItems(opened);
    }

    // A moved application: the alert, then the chooser; the chosen one
    // opens the items; cancelling the chooser does nothing.
    void missingApplication()
    {
        const QString gone = m_tmp.filePath("moved-away.desktop");
        UiScript ui;
        ui.then("SendToAlert", closeBox).then("SendToChooser", choose(m_recorder));
        run("Apportal.bundle", {m_hostile.first()}, gone);
        QVERIFY(ui.done());
        QCOMPARE(ui.alerts, QStringList{"Application or Script not found | Sorry but the application/script is not found "
                                        "at the path \"" + gone + "\"."});
        QTRY_COMPARE_WITH_TIMEOUT(recorded(m_log).size(), 1, 15000);
        QCOMPARE(recorded(m_log).first(), QByteArrayList{QFile::encodeName(m_hostile.first())});

        QFile::remove(m_log);
        ui.then("SendToAlert", closeBox).then("SendToChooser", cancel);
        run("Apportal.bundle", {m_hostile.first()}, gone);
        QVERIFY(ui.done());
        QTest::qWait(500);
        QVERIFY(!QFile::exists(m_log));
    }

    void folderCopiesWithoutAsking()
    {
        const QString folder = m_tmp.filePath("target");
        QVERIFY(QDir().mkpath(folder));
        run("Binward.bundle", m_hostile, folder);
        // Each copy under its item's own name, the bytes of the item itself.
        for (const QString &p : m_hostile) {
            const QByteArray item = textPaths::bytesOf(p);
            const QByteArray copy = QFile::encodeName(folder) + "/" + item.mid(item.lastIndexOf('/') + 1);
            QTRY_COMPARE_WITH_TIMEOUT(readBytes(copy), readBytes(item), 15000);
        }
        QCOMPARE(readBytes(QFile::encodeName(folder) + "/caf\xE9.txt"), m_latin1);
    }

    // A deleted folder: "Folder not found", then the folder chooser; the
    // chosen folder gets the copy; cancelling copies nothing.
    void missingFolder()
    {
        const QString gone = m_tmp.filePath("deleted");
        const QString chosen = m_tmp.filePath("chosen");
        QVERIFY(QDir().mkpath(chosen));
        UiScript ui;
        ui.then("SendToAlert", closeBox).then("SendToChooser", choose(chosen));
        run("Binward.bundle", {m_hostile.first()}, gone);
        QVERIFY(ui.done());
        QCOMPARE(ui.alerts.size(), 1);
        QVERIFY2(ui.alerts.first().startsWith("Folder not found | Sorry, but the specified folder \"" + gone + "\""),
                 qPrintable(ui.alerts.first()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(chosen + "/" + QFileInfo(m_hostile.first()).fileName()), 15000);

        const QString other = m_tmp.filePath("other");
        QVERIFY(QDir().mkpath(other));
        ui.then("SendToAlert", closeBox).then("SendToChooser", cancel);
        run("Binward.bundle", {m_hostile.first()}, gone);
        QVERIFY(ui.done());
        QTest::qWait(300);
        QVERIFY(QDir(other).isEmpty());
    }

    // The folder sheet: "Choose..." fills the title and the path; Cancel and
    // an emptied title add nothing.
    void folderSheet()
    {
        const QString folder = m_tmp.filePath("target");
        QVERIFY(QDir().mkpath(folder));
        auto w = work("Binward.bundle");
        auto *s = qobject_cast<KSSendToPanefluxPlugin *>(w.get());
        QVERIFY(s);
        UiScript ui;
        ui.then("KSFolderSelect",
                [](QWidget *d) {
                    for (QPushButton *b : d->findChildren<QPushButton *>())
                        if (b->text() == "Choose...")
                            QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
                })
            .then("SendToChooser", choose(folder))
            .then("KSFolderSelect", [](QWidget *d) { static_cast<QDialog *>(d)->accept(); });
        const auto item = s->getNewItemAttributes(m_shell->window());
        QVERIFY(item);
        QCOMPARE(item->value("Name").toString(), QString("target"));
        QCOMPARE(item->value("ParamObj").toByteArray(), QFile::encodeName(folder)); // kept as bytes
        QCOMPARE(item->value("ParamString").toString(), sendto::displayPath(QFile::encodeName(folder)));

        ui.then("KSFolderSelect", cancel);
        QVERIFY(!s->getNewItemAttributes(m_shell->window()));
        ui.then("KSFolderSelect", [](QWidget *d) {
            d->findChild<QLineEdit *>("TitleField")->clear();
            static_cast<QDialog *>(d)->accept();
        });
        QVERIFY(!s->changeAttributesForItemWithTitle("target", folder, folder, m_shell->window()));
    }
};

PF_TEST_MAIN_WIDGETS(TestSendToTargets)
#include "tst_sendtotargets.moc"

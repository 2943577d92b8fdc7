/*
 * Runs the plug-in pane of the preferences window against real bundle folders in a temporary
 * directory, with scripted answers and a host that records what it is asked. init() rebuilds the
 * folders, the host and the window before each case; the cases then select, install, replace or
 * remove bundles. They check what lies on disk, which alerts were raised, which paths reached the
 * host and what the table and labels show. Widgets are looked up by object name, so those names
 * must match the window's.
 */
#include "pftest.h"

#include "services/keys.h"
#include "pluginhost/pluginlisthost.h"
#include "folderpluginhost.h"
#include "app/ui/perferences.h"
#include "app/ui/pinsource.h"
#include "app/ui/pintableview.h"
#include "app/ui/preferencesprompts.h"
#include "app/ui/preferenceswindow.h"
#include "base/notificationcenter.h"

#include <sys/stat.h>

using namespace pf;

namespace {

// Answers the window's questions from a script and records them.
struct ScriptedPrompts : PreferencesPrompts {
    QStringList bundles;   // what the chooser answers, in turn
    // A button is given by its index. The cases push 1 to cancel; an empty list yields 0, which
    // the replace and remove cases count on to go ahead.
    QList<int> answers;    // buttons pressed, in turn (0 when none is left)
    QStringList alerts;    // "title | message"
    int alert(QWidget *, const QString &title, const QString &message, const QStringList &, const QString &) override
    {
        // Title and message are joined so that one string comparison covers both, and the order of
        // the list is the order of the questions.
        alerts << title + " | " + message;
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    QByteArray chooseBundle(QWidget *) override { return bundles.isEmpty() ? QByteArray() : QFile::encodeName(bundles.takeFirst()); }
    QString chooseEditor(QWidget *, const QString &) override { return {}; }
};

// The plug-in host is a later subsystem: record what the pane asks of it.
struct RecordingHost : pftest::FolderPluginHost {
    using pftest::FolderPluginHost::FolderPluginHost;
    // connected is filled before the call is passed on to the base class. removed is only filled,
    // so a bundle that disappears from disk in a test was not deleted by removePlugin().
    QStringList connected, removed;
    std::optional<QString> connectNewPlugin(const QString &path) override
    {
        connected << path;
        return pftest::FolderPluginHost::connectNewPlugin(path);
    }
    void removePlugin(const QString &path) override { removed << path; }
};

// The marker ends up in lib.so, so that two bundles of the same name can be told apart after a
// copy. With valid false the JSON is still well formed but lacks interfaceVersion, kind and
// executable.
void makeBundle(const QString &path, const QByteArray &marker, bool valid = true)
{
    // Creates the bundle folder along with Resources; the files below need the first, and
    // replaceWithFailedCopy() puts its pipe in the second.
    QDir().mkpath(path + "/Resources");
    // For ".../Fresh.bundle" this is "Fresh", which gives the identifier org.example.Fresh, the
    // name "Fresh Tool" and the menu item "Fresh".
    const QString name = QFileInfo(path).completeBaseName();
    QFile f(path + "/Info.json");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral(R"({"identifier": "org.example.%1", "plugInName": "%1 Tool", "authorName": "Ann Author",
        "pluginDescription": "Does %1 things.", "menuItemString": "%1")").arg(name).toUtf8()
            + (valid ? ", \"interfaceVersion\": 1, \"kind\": \"general\", \"executable\": \"lib.so\"}" : "}"));
    QFile lib(path + "/lib.so");
    QVERIFY(lib.open(QIODevice::WriteOnly));
    lib.write(marker);
}

QByteArray marker(const QString &bundle)
{
    QFile f(bundle + "/lib.so");
    // The fallback text keeps an unreadable lib.so distinct from an empty one and makes a failed
    // comparison readable.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestPluginPane : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    std::unique_ptr<RecordingHost> m_host;
    ScriptedPrompts m_prompts;
    // Declared last and so destroyed first: it was handed plain pointers to m_host and m_prompts,
    // which must outlive it.
    std::unique_ptr<Perferences> m_prefs;

    QString installDir() const { return m_tmp.path() + "/user"; }
    QString sourceDir() const { return m_tmp.path() + "/downloads"; }
    PINTableView *table() const { return m_prefs->window()->findChild<PINTableView *>("PINTable"); }
    QString label(const char *name) const { return m_prefs->window()->findChild<QLabel *>(name)->text(); }
    // Names come in row order and are read afresh from the model, so comparing the result checks
    // the sorting as well as the contents.
    QStringList listed() const
    {
        QStringList names;
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            names << table()->model()->index(r, 0).data().toString();
        return names;
    }
    // Replaces the current selection by the whole row of that name. The cases read the labels
    // straight afterwards without running the event loop, so the pane has to update them during
    // this call.
    void select(const QString &name)
    {
        const int row = int(listed().indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        table()->selectionModel()->select(table()->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

private Q_SLOTS:
    void init()
    {
        // This deletes the temporary directory itself too; the mkpath() below brings it back.
        QDir(m_tmp.path()).removeRecursively();
        QDir().mkpath(m_tmp.path() + "/system");
        makeBundle(m_tmp.path() + "/system/Builtin.bundle", "builtin");
        makeBundle(installDir() + "/Installed.bundle", "old");
        makeBundle(installDir() + "/Broken.bundle", "x", false);
        QFile script(installDir() + "/Tidy.script");
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Neither a bundle nor a script: the list expected in listAndDetails() leaves it out.
        QFile notes(installDir() + "/notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly));
        // The folders must be filled before the pane is shown at the end of init(). The first
        // argument gives the folders to list, in order; the second is where installed bundles are
        // expected to land.
        m_host = std::make_unique<RecordingHost>(QStringList{m_tmp.path() + "/system", installDir()}, installDir());
        m_prompts = {};
        m_prefs = std::make_unique<Perferences>();
        m_prefs->setPluginHost(m_host.get());
        m_prefs->setPrompts(&m_prompts);
        m_prefs->window()->performPreference(PreferencePane::Extras);
    }
    // The window goes while the host it points to still exists, so init() can then replace the
    // host freely.
    void cleanup() { m_prefs.reset(); }

    void listAndDetails()
    {
        // Builtin stands before Broken although it sorts after it: the system folder was given
        // first, and the user folder's entries follow as a group.
        QCOMPARE(listed(), (QStringList{"Builtin", "Broken", "Installed", "Tidy"}));
        select("Installed");
        QCOMPARE(label("PINName"), QString("Installed Tool"));
        QCOMPARE(label("PINAuthor"), QString("Ann Author"));
        QCOMPARE(label("PINDescr"), QString("Does Installed things."));
        QCOMPARE(label("Error"), QString());
        select("Broken");
        // Broken's Info.json does hold a name and a description, yet an invalid bundle shows
        // dashes instead of them.
        QCOMPARE(label("PINName"), QString("-"));
        QCOMPARE(label("PINDescr"), QString("-"));
        QCOMPARE(label("Error"), QString("Invalid plug-in"));
        select("Tidy"); // a script is valid without anything to read
        QCOMPARE(label("Error"), QString());
        QCOMPARE(label("PINName"), QString("Tidy"));

        int posts = 0;
        // The lambda refers to the local counter, so the observer has to be removed before this
        // function returns.
        NotificationCenter::defaultCenter().addObserver(this, appkeys::PF_getPlugInStatus, [&](const Notification &) { ++posts; });
        table()->clearSelection();
        NotificationCenter::defaultCenter().removeObserver(this);
        QCOMPARE(posts, 0);
    }

    void emptyFolder()
    {
        // The assignment destroys the host the window was using, so the new one must be set before
        // the pane is shown again.
        m_host = std::make_unique<RecordingHost>(QStringList{m_tmp.path() + "/missing"}, m_tmp.path() + "/missing");
        m_prefs->setPluginHost(m_host.get());
        m_prefs->window()->performPreference(PreferencePane::Extras);
        QVERIFY(listed().isEmpty());
        // With no rows there can be no selection, and removal ends before any question.
        m_prefs->uninstallPlugin();
        QVERIFY(m_prompts.alerts.isEmpty());
    }

    void installNew()
    {
        makeBundle(sourceDir() + "/Fresh.bundle", "fresh");
        m_prompts.bundles << sourceDir() + "/Fresh.bundle";
        m_prefs->installNewPlugin();
        QCOMPARE(marker(installDir() + "/Fresh.bundle"), QByteArray("fresh"));
        // The host is given the installed copy's path, not the one in downloads that was chosen.
        QCOMPARE(m_host->connected, QStringList{installDir() + "/Fresh.bundle"});
        QCOMPARE(m_prompts.alerts, QStringList{"The plugin is installed | \"Fresh\" plugin is successfully installed."});
        QVERIFY(listed().contains("Fresh"));
    }

    // A bundle that lacks one of the five values is copied and listed, but
    // not announced, and shows as invalid.
    void installInvalid()
    {
        makeBundle(sourceDir() + "/Half.bundle", "half", false);
        m_prompts.bundles << sourceDir() + "/Half.bundle";
        m_prefs->installNewPlugin();
        QVERIFY(QFile::exists(installDir() + "/Half.bundle/Info.json"));
        // Every alert would be recorded here, so an empty list means that neither success nor
        // failure was announced.
        QVERIFY(m_prompts.alerts.isEmpty());
        select("Half");
        QCOMPARE(label("Error"), QString("Invalid plug-in"));
    }

    void replaceCancelled()
    {
        // Same bundle name as the installed one, which leads to the question; "old" and "new" then
        // tell which copy is on disk.
        makeBundle(sourceDir() + "/Installed.bundle", "new");
        m_prompts.bundles << sourceDir() + "/Installed.bundle";
        m_prompts.answers << 1; // Cancel
        m_prefs->installNewPlugin();
        QCOMPARE(m_prompts.alerts, QStringList{"The plugin already exists | The \"Installed\" plugin is already installed. "
                                               "Do you want to replace it to this one?"});
        QCOMPARE(marker(installDir() + "/Installed.bundle"), QByteArray("old"));
        QVERIFY(m_host->removed.isEmpty());
    }

    void replace()
    {
        makeBundle(sourceDir() + "/Installed.bundle", "new");
        m_prompts.bundles << sourceDir() + "/Installed.bundle";
        // No answer is scripted, so the replace question gets 0 and the copy goes ahead. That
        // question is the first alert, which is why the closing message is checked with last().
        m_prefs->installNewPlugin();
        QCOMPARE(marker(installDir() + "/Installed.bundle"), QByteArray("new"));
        QCOMPARE(m_host->removed, QStringList{installDir() + "/Installed.bundle"});
        QVERIFY(m_host->connected.isEmpty()); // found again at the next start
        QCOMPARE(m_prompts.alerts.last(), QString("Please restart Paneflux | \"Installed\" plugin is successfully installed. "
                                                  "Please restart Paneflux for changes to take effect."));
    }

    void replaceWithFailedCopy()
    {
        makeBundle(sourceDir() + "/Installed.bundle", "new");
        // A named pipe is not a regular file, and it is the one item here that the copy is
        // expected to fail on.
        QCOMPARE(::mkfifo(QFile::encodeName(sourceDir() + "/Installed.bundle/Resources/pipe").constData(), 0600), 0);
        m_prompts.bundles << sourceDir() + "/Installed.bundle";
        m_prefs->installNewPlugin();
        QCOMPARE(marker(installDir() + "/Installed.bundle"), QByteArray("old"));
        QVERIFY(m_prompts.alerts.last().startsWith("Could not install plugin | For some reason the plugin could not be copied"));
        QVERIFY(m_host->removed.isEmpty());
        // The same four names as at the start: the old bundle is still listed and the failed copy
        // left no entry of its own.
        QCOMPARE(listed(), (QStringList{"Builtin", "Broken", "Installed", "Tidy"}));
    }

    void remove()
    {
        select("Installed");
        m_prompts.answers << 1; // Cancel
        m_prefs->uninstallPlugin();
        QVERIFY(QFile::exists(installDir() + "/Installed.bundle"));
        QCOMPARE(m_prompts.alerts.first(), QString("Are you sure want to remove \"Installed\"? | You are about to remove the "
                                                   "plugin from Paneflux. Do you really want to do so?"));
        select("Installed");
        // The answer 1 was used up by the first call, so this one gets 0.
        m_prefs->uninstallPlugin(); // OK
        QVERIFY(!QFile::exists(installDir() + "/Installed.bundle"));
        QCOMPARE(m_host->removed, QStringList{installDir() + "/Installed.bundle"});
        QCOMPARE(listed(), (QStringList{"Builtin", "Broken", "Tidy"}));
        // Nothing selected after the list was rebuilt: nothing asked.
        const auto asked = m_prompts.alerts.size();
        m_prefs->uninstallPlugin();
        QCOMPARE(m_prompts.alerts.size(), asked);
    }

    void removeFailure()
    {
        select("Builtin");
        // The folder beside the program is read-only once installed; here
        // the bundle vanishes behind the list's back instead.
        QDir(m_tmp.path() + "/system").removeRecursively();
        m_prefs->uninstallPlugin();
        // The confirmation comes first and is answered with 0; the failure is the alert after it.
        // The host must not be told of a removal that did not happen.
        QVERIFY(m_prompts.alerts.last().startsWith("Could not remove plugin | For some reason the plugin could not be removed"));
        QVERIFY(m_host->removed.isEmpty());
    }
};

PF_TEST_MAIN_WIDGETS(TestPluginPane)
#include "tst_pluginpane.moc"

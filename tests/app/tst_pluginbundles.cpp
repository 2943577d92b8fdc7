/*
 * Checks listing, metadata reading, installing, replacing and removing of plug-in bundles against
 * small bundles built on disk. The helpers write each bundle with its version inside the library
 * text, so a test can tell from "code old" or "code new" which copy is in place. The tests share
 * one temporary directory, and init() clears the install and source folders in it, so no test
 * depends on another. Results are checked on the file system as well as through the returned
 * values.
 */
#include "pftest.h"

#include "services/keys.h"
#include "app/pluginbundles.h"
#include "pluginhost/pluginlisthost.h"
#include "folderpluginhost.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

using namespace pf;

namespace {

// Creates the parent folders first, so callers can name a file deep inside a bundle that does not
// exist yet. QVERIFY leaves the enclosing function with a plain return, so this helper has to
// return void.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The "<missing>" marker keeps a file that cannot be opened from comparing equal to an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Builds metadata that readPluginBundleInfo() accepts. The rows of metadata_data() break it by
// replacing exact pieces of this text, spaces and quotes included. If the layout changes here, a
// replacement finds nothing, the record stays valid and the row fails.
QByteArray info(const QString &name, const QString &version = "1")
{
    return QStringLiteral(R"({"identifier": "org.example.%1", "principalClass": "%1", "version": "%2",
        "plugInName": "%1", "authorName": "Someone", "pluginDescription": "Does things",
        "menuItemString": "%1…", "interfaceVersion": 1, "kind": "general", "executable": "%1.so"})").arg(name, version).toUtf8();
}

// A bundle with metadata, a library, an executable helper and a link.
void makeBundle(const QString &path, const QString &version)
{
    // Only the last suffix is cut: ".../Same.bundle" gives "Same", hence libSame.so.
    const QString name = QFileInfo(path).completeBaseName();
    writeFile(path + "/Info.json", info(name, version));
    writeFile(path + "/lib" + name + ".so", "code " + version.toUtf8());
    writeFile(path + "/Resources/helper", "#!/bin/sh\n");
    // A newly written file has no execute permission, so it is set here for installNew() to find
    // again on the copy.
    QFile::setPermissions(path + "/Resources/helper", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup);
    // The link target is relative, so in a copied bundle it leads to that copy's own helper and
    // not back to the source.
    QFile::link("helper", path + "/Resources/tool");
}

// Names starting with a dot in the folder, used to show that an install left no temporary entries.
// Without QDir::Hidden such names would not be listed and the checks would pass whatever was
// there.
QStringList hiddenLeftovers(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
}

} // namespace

class TestPluginBundles : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

    QString installDir() const { return m_tmp.path() + "/Plug-Ins"; }

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row. Both folders are gone
    // afterwards, so a test that needs one has to create it or rely on install() doing so.
    void init()
    {
        QDir(installDir()).removeRecursively();
        QDir(m_tmp.path() + "/src").removeRecursively();
    }

    void listing()
    {
        // A folder that does not exist gives an empty list.
        QCOMPARE(PluginBundles::listPlugins({m_tmp.path() + "/missing"}).size(), 0);
        const QString a = m_tmp.path() + "/sys", b = installDir();
        makeBundle(a + "/Zeta.bundle", "1");
        makeBundle(b + "/alpha.bundle", "1");
        makeBundle(b + "/Beta.bundle", "1");
        writeFile(b + "/Run Me.script", "#!/bin/sh\n");
        writeFile(b + "/notes.txt", "x");
        makeBundle(b + "/Upper.BUNDLE", "1");
        const QList<QVariantMap> records = PluginBundles::listPlugins({a, b});
        QStringList names;
        for (const QVariantMap &r : records)
            names << r.value(appkeys::PINName).toString();
        // Folders keep the order they were passed in, so Zeta comes first. Inside a folder case is
        // ignored in sorting, or Beta would come before alpha. The text file and the upper-case
        // suffix are left out.
        QCOMPARE(names, (QStringList{"Zeta", "alpha", "Beta", "Run Me"}));
        QCOMPARE(records[1].value(appkeys::PINPath).toString(), b + "/alpha.bundle");
        QCOMPARE(records[1].value(appkeys::BoolStatus).toBool(), true);
        QCOMPARE(records[1].value(appkeys::PINStatus).toString(), QString("Active"));
        // init() does not clear this folder.
        QDir(a).removeRecursively();
    }

    void metadata_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("complete") << info("Good") << true;
        // Empty data makes metadata() write no file at all.
        QTest::newRow("no Info.json") << QByteArray() << false;
        QTest::newRow("not json") << QByteArray("{ plugInName: ") << false;
        QTest::newRow("an array") << QByteArray("[1, 2]") << false;
        QTest::newRow("name missing") << QByteArray(info("X")).replace("\"plugInName\"", "\"name\"") << false;
        QTest::newRow("author not text") << QByteArray(info("X")).replace("\"Someone\"", "7") << false;
        QTest::newRow("menu item missing") << QByteArray(info("X")).replace("menuItemString", "menu") << false;
        QTest::newRow("interface version not a number") << QByteArray(info("X")).replace("\"interfaceVersion\": 1", "\"interfaceVersion\": \"1\"") << false;
        QTest::newRow("another interface version") << QByteArray(info("X")).replace("\"interfaceVersion\": 1", "\"interfaceVersion\": 2") << false;
        QTest::newRow("library outside the bundle") << QByteArray(info("X")).replace("\"X.so\"", "\"../X.so\"") << false;
        QTest::newRow("unknown kind") << QByteArray(info("X")).replace("\"general\"", "\"gadget\"") << false;
        QTest::newRow("empty identifier") << QByteArray(info("X")).replace("org.example.X", "") << false;
        // 2 << 20 is 2097152, so the description alone takes 2 MiB; the JSON is otherwise well
        // formed and only its size can refuse it.
        QTest::newRow("too large") << QByteArray(info("X")).replace("Does things", QByteArray(2 << 20, 'x')) << false;
    }
    void metadata()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const QString path = m_tmp.path() + "/meta/Test.bundle";
        // All rows use the same path. Without this the "no Info.json" row would read the valid
        // file left by "complete".
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        if (!json.isEmpty())
            writeFile(path + "/Info.json", json);
        const PluginBundleInfo i = readPluginBundleInfo(path);
        QCOMPARE(i.valid, valid);
        if (valid) {
            QCOMPARE(i.plugInName, QString("Good"));
            QCOMPARE(i.authorName, QString("Someone"));
            QCOMPARE(i.pluginDescription, QString("Does things"));
            QCOMPARE(i.identifier, QString("org.example.Good"));
        } else {
            // A refused bundle must also say why.
            QVERIFY(!i.problem.isEmpty());
        }
        // A script counts as valid without anything to read.
        QVERIFY(readPluginBundleInfo(m_tmp.path() + "/meta/Tool.script").valid);
    }

    void installNew()
    {
        const QString src = m_tmp.path() + "/src/Fresh.bundle";
        makeBundle(src, "1");
        auto r = PluginBundles::install(QFile::encodeName(src), installDir(), false);
        // The conditional keeps error() from being called on a result that holds a path.
        QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error().message));
        QCOMPARE(*r, installDir() + "/Fresh.bundle");
        QCOMPARE(readFile(*r + "/libFresh.so"), QByteArray("code 1"));
        QVERIFY(QFileInfo(*r + "/Resources/helper").isExecutable());
        // symLinkTarget() gives an absolute path, so this shows the link resolving inside the
        // installed bundle.
        QCOMPARE(QFileInfo(*r + "/Resources/tool").symLinkTarget(), *r + "/Resources/helper");
        QVERIFY(hiddenLeftovers(installDir()).isEmpty());
        // Registering reads the metadata only.
        pftest::FolderPluginHost host({installDir()}, installDir());
        // The library is just the text "code 1", which could not be loaded, yet the identifier is
        // returned.
        QCOMPARE(host.connectNewPlugin(*r), std::optional<QString>("org.example.Fresh"));
    }

    void existingIsNotReplacedUnasked()
    {
        makeBundle(installDir() + "/Same.bundle", "old");
        const QString src = m_tmp.path() + "/src/Same.bundle";
        makeBundle(src, "new");
        auto r = PluginBundles::install(QFile::encodeName(src), installDir(), false);
        QVERIFY(!r.ok());
        QCOMPARE(r.error().code, EEXIST);
        QCOMPARE(readFile(installDir() + "/Same.bundle/libSame.so"), QByteArray("code old"));
    }

    void replace()
    {
        makeBundle(installDir() + "/Same.bundle", "old");
        // A file only the old bundle has tells a full replacement from a merge, which would leave
        // it behind.
        writeFile(installDir() + "/Same.bundle/only-in-old", "x");
        const QString src = m_tmp.path() + "/src/Same.bundle";
        makeBundle(src, "new");
        auto r = PluginBundles::install(QFile::encodeName(src), installDir(), true);
        QVERIFY(r.ok());
        QCOMPARE(readFile(installDir() + "/Same.bundle/libSame.so"), QByteArray("code new"));
        QVERIFY(!QFile::exists(installDir() + "/Same.bundle/only-in-old"));
        QVERIFY(hiddenLeftovers(installDir()).isEmpty());
        QVERIFY(QFile::exists(src + "/libSame.so")); // the source stays
    }

    // A copy that fails part-way (a FIFO cannot be copied, whoever runs the
    // test) keeps the installed bundle and leaves nothing behind.
    void failedCopyKeepsOld_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("replacing") << true;
        QTest::newRow("new") << false;
    }
    void failedCopyKeepsOld()
    {
        QFETCH(bool, installed);
        if (installed)
            makeBundle(installDir() + "/Same.bundle", "old");
        else
            QDir().mkpath(installDir());
        const QString src = m_tmp.path() + "/src/Same.bundle";
        makeBundle(src, "new");
        QCOMPARE(::mkfifo(QFile::encodeName(src + "/Resources/zz-pipe").constData(), 0600), 0);
        // Replacing is allowed in both rows, so an existing bundle cannot be the cause of the
        // failure.
        auto r = PluginBundles::install(QFile::encodeName(src), installDir(), true);
        QVERIFY(!r.ok());
        // The message has to name the entry that could not be copied.
        QVERIFY(r.error().message.contains("zz-pipe"));
        if (installed)
            QCOMPARE(readFile(installDir() + "/Same.bundle/libSame.so"), QByteArray("code old"));
        else
            QVERIFY(!QFile::exists(installDir() + "/Same.bundle"));
        QVERIFY(hiddenLeftovers(installDir()).isEmpty());
    }

    void removeBundle()
    {
        makeBundle(installDir() + "/Gone.bundle", "1");
        writeFile(installDir() + "/Tool.script", "#!/bin/sh\n");
        QVERIFY(PluginBundles::remove(QFile::encodeName(installDir() + "/Gone.bundle")).ok());
        QVERIFY(PluginBundles::remove(QFile::encodeName(installDir() + "/Tool.script")).ok());
        QVERIFY(QDir(installDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        // Removing what is already gone is an error, not a silent success.
        QVERIFY(!PluginBundles::remove(QFile::encodeName(installDir() + "/Gone.bundle")).ok());
    }

    // A bundle whose name holds the byte 0xff beside the one whose name holds
    // U+FFFD in its place (what decoding makes of that byte): each is listed
    // by its own bytes, the byte one marked invalid (the host never loads
    // it), and removing it leaves the look-alike. Installing such a bundle
    // is refused, and nothing is installed in its place.
    void bundleNamedWithoutText()
    {
        const QByteArray dir = QFile::encodeName(installDir());
        // The bytes ef bf bd are U+FFFD in UTF-8. Once decoded to a QString the two names look the
        // same, so paths are kept as bytes here.
        const QByteArray odd = dir + "/Odd\xff.bundle", lookalike = dir + "/Odd\xef\xbf\xbd.bundle";
        QVERIFY(QDir().mkpath(installDir()));
        // Made with the system call because QDir takes a QString, which cannot carry the byte
        // 0xff.
        QCOMPARE(::mkdir(odd.constData(), 0755), 0);
        makeBundle(QFile::decodeName(lookalike), "1");
        const QList<QVariantMap> records = PluginBundles::listPlugins({installDir()});
        QCOMPARE(records.size(), 2);
        QList<QByteArray> listed;
        for (const QVariantMap &r : records)
            listed << r.value(appkeys::PINPath).toByteArray();
        QVERIFY(listed.contains(odd) && listed.contains(lookalike));
        QCOMPARE(records[listed.indexOf(odd)].value(appkeys::BoolStatus).toBool(), false);
        QVERIFY(PluginBundles::remove(odd).ok());
        QVERIFY(::access(odd.constData(), F_OK) != 0);
        QVERIFY(::access((lookalike + "/Info.json").constData(), F_OK) == 0);

        const QByteArray from = QFile::encodeName(m_tmp.path()) + "/src";
        QVERIFY(QDir().mkpath(m_tmp.path() + "/src"));
        QCOMPARE(::mkdir((from + "/New\xff.bundle").constData(), 0755), 0);
        // The look-alike is a complete bundle, so an install that decoded the path would find it
        // and succeed. The checks below would then catch the wrong bundle in the install folder.
        makeBundle(m_tmp.path() + "/src/New\uFFFD.bundle", "1");
        const auto installed = PluginBundles::install(from + "/New\xff.bundle", installDir(), false);
        QVERIFY(!installed.ok());
        QCOMPARE(installed.error().code, EILSEQ);
        QVERIFY(::access((dir + "/New\xef\xbf\xbd.bundle").constData(), F_OK) != 0);
        // Removed by its bytes, as a QString path cannot name it. rmdir() takes only an empty
        // directory, so it also shows that the refused install wrote nothing there.
        QVERIFY(::rmdir((from + "/New\xff.bundle").constData()) == 0);
    }
};

PF_TEST_MAIN_CORE(TestPluginBundles)
#include "tst_pluginbundles.moc"

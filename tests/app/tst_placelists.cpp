// The lists behind the drives menu, the drive-buttons bar, the favourites
// and the saved servers.
#include "bytefiles.h"
#include "pftest.h"
#include "base/posix.h"

#include "app/connectserver.h"
#include "app/drivebarlayout.h"
#include "app/drivesplaces.h"
#include "app/pinnedfolders.h"
#include "services/ejection.h"
#include "services/favourites.h"
#include "base/places.h"
#include "base/userdefaults.h"
#include "panels/keys.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <sys/stat.h>

using namespace pf;

namespace {
class Volumes : public VolumeService {
public:
    QStringList ejectable;
    bool isEjectable(const QByteArray &p) override { return ejectable.contains(QString::fromUtf8(p)); }
    bool isServerVolume(const QByteArray &) override { return false; }
    Result<void> eject(const QByteArray &) override { return {}; }
};

class Session : public KSFileSystemProtocol, public KSTransferModeProvider {
public:
    explicit Session(QString id) : m_id(std::move(id)) {}
    int transferMode() const override { return 1; }
    QString identifier() const override { return m_id; }
    void setIdentifier(const QString &i) override { m_id = i; }
    QString description() const override { return QStringLiteral("FTP"); }
    QString realPathToFileSystem() const override { return {}; }
    QString fileSystemIcon() const override { return {}; }
    bool allowsSharedAccess() const override { return false; }
    bool shouldHaveMountpoint() const override { return true; }
    void setCurrentDirectory(const QString &) override {}
    QString currentDirectory() const override { return QStringLiteral("/"); }
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &) override { return std::nullopt; }
    std::optional<RowRecord> getAttributesForItemAtPath(const QString &) override { return std::nullopt; }
    bool isReadablePath(const QString &) override { return true; }
    bool isWritablePath(const QString &) override { return true; }
    bool renamePath(const QString &, const QString &) override { return false; }
    bool deletePath(const QString &) override { return false; }
    bool createDirectory(const QString &) override { return false; }
    int downloadFileFrom(const QString &, const QString &, TransferCounter *) override { return -1; }
    int uploadFileTo(const QString &, const QString &, TransferCounter *) override { return -1; }
    void resetAbortFlag() override {}
    void abortAction() override {}
    bool isAborted() const override { return false; }
    QString lastError() const override { return {}; }
    bool isBusy() const override { return false; }
    void closeFileSystem() override {}

private:
    QString m_id;
};

QStringList titles(const FavoritesSource &s)
{
    QStringList out;
    for (const QVariantMap &r : s.records())
        out << r.value(listkeys::MountName).toString();
    return out;
}
} // namespace

class TestPlaceLists : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // ---- Drive-buttons bar -------------------------------------------------

    void barLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("height");
        QTest::addColumn<QPoint>("goUp");
        QTest::newRow("300 wide, 5 entries") << 300 << 5 << 3 << 47 << QPoint(171, 27);
        QTest::newRow("no entries") << 300 << 0 << 3 << 27 << QPoint(11, 7);
        QTest::newRow("narrower than a column") << 60 << 2 << 1 << 67 << QPoint(11, 47);
        QTest::newRow("row exactly full") << 248 << 2 << 3 << 27 << QPoint(171, 7);
    }

    void barLayout()
    {
        QFETCH(int, width);
        QFETCH(int, entries);
        QFETCH(int, columns);
        QFETCH(int, height);
        QFETCH(QPoint, goUp);
        const DriveBarLayout l = DriveBarLayout::compute(width, entries, true);
        QCOMPARE(l.columns, columns);
        QCOMPARE(l.height, height);
        QCOMPARE(l.goUp, QRect(goUp, QSize(25, 20)));
        QCOMPARE(l.favorites, QRect(goUp + QPoint(26, 0), QSize(25, 20)));
        QCOMPARE(l.items.size(), entries);
        if (entries > 3)
            QCOMPARE(l.items[3], QRect(9, 27, 79, 20));
        QCOMPARE(DriveBarLayout::compute(width, entries, false).height, 0);
    }

    // ---- Drive places ----------------------------------------------------------

    void places()
    {
        const QString vol = m_dir.filePath(QStringLiteral("vol"));
        const QString pin = m_dir.filePath(QStringLiteral("pinned"));
        QVERIFY(QDir().mkpath(vol));
        QVERIFY(QDir().mkpath(pin));
        Volumes volumes;
        volumes.ejectable = {QStringLiteral("/"), vol};
        auto fs = std::make_shared<Session>(QStringLiteral("ftp.example.org"));
        const QList<PanelMountRegistry::Session> sessions{{QStringLiteral("ftp.example.org"), fs, QDateTime()}};
        const QList<DrivePlace> p = drivePlaces({QByteArrayLiteral("/"), QFile::encodeName(vol), QFile::encodeName(m_dir.filePath(QStringLiteral("nothing")))},
                                                sessions, {QFile::encodeName(pin), QFile::encodeName(vol)}, volumes);
        // Volumes, then the session after the last volume, then the pins; a
        // pin that is already listed is not listed twice.
        QCOMPARE(p.size(), 4);
        QCOMPARE(p[0].key, QStringLiteral("/"));
        QCOMPARE(p[1].key, vol);
        QCOMPARE(p[2].key, QStringLiteral("ftp.example.org"));
        QCOMPARE(p[3].key, pin);
        QVERIFY(!p[0].record.canEject()); // "/" never
        QVERIFY(p[1].record.canEject());
        QVERIFY(p[1].record.sizeText().endsWith(QLatin1String(" free")));
        QCOMPARE(p[2].record.type, keys::TypeFileSystem);
        QCOMPARE(p[2].record.kind, QStringLiteral("FTP Session"));
        QCOMPARE(p[2].record.sizeText(), QStringLiteral("BIN"));
        QCOMPARE(p[2].record.fileSystem(), std::shared_ptr<KSFileSystemProtocol>(fs));
        QCOMPARE(p[3].title, QStringLiteral("pinned"));
        QCOMPARE(p[3].record.pathText(), pin);
    }

    // ---- Favourites --------------------------------------------------------------

    void sourceMoves()
    {
        FavoritesSource s;
        s.setFromArray({{{"MountName", "a"}}, {{"MountName", "b"}}, {{"MountName", "c"}}});
        QVERIFY(!s.moveUpRecordAtIndex(0));
        QVERIFY(!s.moveDownRecordAtIndex(2));
        QVERIFY(!s.moveDownRecordAtIndex(-1));
        QVERIFY(s.moveUpRecordAtIndex(2));
        QCOMPARE(titles(s), QStringList({"a", "c", "b"}));
        QVERIFY(s.moveDownRecordAtIndex(0));
        QCOMPARE(titles(s), QStringList({"c", "a", "b"}));
        s.addRecord({{"MountName", "top"}});
        QCOMPARE(titles(s).first(), QStringLiteral("top"));
        QCOMPARE(s.cellText(9, listkeys::MountName), QStringLiteral("X"));
    }

    void firstRunDefaults()
    {
        UserDefaults &d = UserDefaults::standard();
        d.removeObject(Favourites::FavoriteItems);
        // Of the standard folders only those that exist are offered: here
        // Desktop and Pictures, not Documents, Videos or Music.
        const QString home = QDir::homePath();
        for (const char *gone : {"Documents", "Videos", "Movies", "Music"})
            QDir(home + QLatin1Char('/') + QLatin1String(gone)).removeRecursively();
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Desktop")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Pictures")));
        FavoritesSource list;
        Favourites::load(list, d);
        QStringList expected{home + QStringLiteral("/Desktop"), home};
        if (QFileInfo(Favourites::applicationsFolder()).isDir())
            expected << Favourites::applicationsFolder();
        expected << home + QStringLiteral("/Pictures");
        QStringList offered;
        for (int i = 0; i < list.count(); ++i)
            offered << list.recordAtIndex(i).value(listkeys::HostName).toString();
        QCOMPARE(offered, expected);
        const QVariantList stored = d.arrayForKey(Favourites::FavoriteItems);
        QCOMPARE(stored.size(), expected.size());
        for (const QVariant &v : stored) {
            QVERIFY(v.toMap().contains(listkeys::Title));
            QVERIFY(v.toMap().contains(listkeys::Description));
        }
        QCOMPARE(stored[0].toMap().value(listkeys::Title).toString(), QStringLiteral("Desktop"));
    }

    // Entries another program wrote (only "Description" and "Name") and a
    // session record with a password: stored order kept, saved back with
    // titles, without "Name" and without the password.
    void storedEntriesAndSessions()
    {
        UserDefaults &d = UserDefaults::standard();
        const QVariantMap session{{"HostName", "ftp.example.org"}, {"CurrentDir", "/pub/docs"}, {"Pass", "secret"},
                                  {"User", "me"}};
        d.setObject(Favourites::FavoriteItems,
                    QVariantList{QVariantMap{{"Description", "/tmp"}, {"Name", "tmp"}},
                                 QVariantMap{{"Description", session}, {"Name", "docs"}},
                                 QVariantMap{{"Description", "smb://host/share::/dir"}}});
        FavoritesSource list;
        Favourites::load(list, d);
        QCOMPARE(titles(list), QStringList({"tmp", "docs", "dir"}));
        QCOMPARE(list.cellText(1, listkeys::HostName), QStringLiteral("ftp://ftp.example.org/pub/docs"));
        QCOMPARE(list.recordAtIndex(1).value(listkeys::Icon).toString(), QStringLiteral("folder-remote"));
        QCOMPARE(list.recordAtIndex(2).value(listkeys::Icon).toString(), QStringLiteral("folder-remote"));
        const QVariantList stored = d.arrayForKey(Favourites::FavoriteItems);
        QCOMPARE(stored.size(), 3);
        QVERIFY(!stored[0].toMap().contains(listkeys::Name));
        QCOMPARE(stored[0].toMap().value(listkeys::Title).toString(), QStringLiteral("tmp"));
        const QVariantMap saved = stored[1].toMap().value(listkeys::Description).toMap();
        QVERIFY(!saved.contains(listkeys::Pass));
        QCOMPARE(saved.value("CurrentDir").toString(), QStringLiteral("/pub/docs"));
        d.synchronize();
        QFile file(d.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("secret"));

        // Adding twice gives two entries, the newer on top.
        Favourites::add(list, QStringLiteral("/usr"), d);
        Favourites::add(list, QStringLiteral("/usr"), d);
        QCOMPARE(titles(list).mid(0, 2), QStringList({"usr", "usr"}));
        QCOMPARE(d.arrayForKey(Favourites::FavoriteItems).size(), 5);
    }

    // A favourite whose folder is no absolute path is left out and named;
    // the byte folder and its text look-alike beside it stay themselves.
    void badFavouritesLeftOut_data()
    {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("reason");
        const auto bytes = [](const QByteArray &b) { return "{\"$bytes\": \"" + b.toBase64() + "\"}"; };
        QTest::newRow("NUL inside $bytes") << bytes(QByteArray("/fav/dir\0tail", 13)) << QStringLiteral("holds a NUL byte");
        QTest::newRow("bad base64") << QByteArray("{\"$bytes\": \"L2V0Yw*=!\"}") << QStringLiteral("is not valid base64");
        QTest::newRow("number") << QByteArray("7") << QStringLiteral("is a number, not a path");
        QTest::newRow("empty") << QByteArray("null") << QStringLiteral("is empty");
        QTest::newRow("relative") << QByteArray("\"fav/dir\"") << QStringLiteral("is relative");
        QTest::newRow("longer than PATH_MAX") << bytes("/" + QByteArray(5000, 'a')) << QStringLiteral("PATH_MAX");
        QTest::newRow("40 MB share") << "\"smb://host/s::/" + QByteArray(40 << 20, 'a') + "\"" << QStringLiteral("PATH_MAX");
    }
    void badFavouritesLeftOut()
    {
        QFETCH(QByteArray, description);
        QFETCH(QString, reason);
        const QByteArray byteDir("/fav/dir\xff");
        const QString file = m_dir.filePath(QStringLiteral("favs.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"FavoriteItems\": [{\"Description\": \"/fav/one\"}, {\"Description\": " + description
                + "}, {\"Description\": {\"$bytes\": \"" + byteDir.toBase64()
                + "\"}}, {\"Description\": \"/fav/dir\\\\xFF\"}]}");
        f.close();
        UserDefaults d(file);
        FavoritesSource list;
        QStringList refused;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Favourite 2 of")));
        Favourites::load(list, d, &refused);
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.first().contains(reason), qPrintable(refused.first()));
        QVERIFY2(refused.first().size() < 300, qPrintable(refused.first().left(300)));
        QCOMPARE(list.count(), 3);
        QList<QByteArray> folders;
        for (int i = 0; i < list.count(); ++i)
            folders << Favourites::folderOfLocation(list.recordAtIndex(i).value(listkeys::HostName));
        QCOMPARE(folders, (QList<QByteArray>{"/fav/one", byteDir, "/fav/dir\\xFF"}));
        QCOMPARE(titles(list), (QStringList{"one", "dir\\xFF", "dir\\xFF"}));
        // The refused record stays stored, after the list, through the
        // load's write and the writes of later changes (Ctrl+D's add); the
        // window's notice names it as the log does.
        QVariantMap parsed;
        QVERIFY(UserDefaults::fromJson("{\"x\": " + description + "}", parsed));
        QCOMPARE(Favourites::refusedTexts(d).size(), 1);
        QVERIFY(Favourites::refusedTexts(d).first().contains(reason));
        Favourites::add(list, QStringLiteral("/fav/new"), d);
        QVERIFY(d.synchronize());
        UserDefaults again(file);
        const QVariantList stored = again.arrayForKey(Favourites::FavoriteItems);
        QCOMPARE(stored.size(), 5);
        QCOMPARE(stored.last().toMap().value(listkeys::Description), parsed.value("x"));
        QCOMPARE(Favourites::refusedTexts(again).size(), 1);
        QVERIFY(Favourites::refusedTexts(again).first().startsWith("Favourite 5 of"));
    }

    // Pins refused when read (a NUL, not base64, relative, too long) stay
    // stored after the pins when the list is written.
    void refusedPinsKept()
    {
        const QString file = m_dir.filePath(QStringLiteral("pins.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"PanefluxFavourites\": [\"/pin/one\", \"relative\", {\"$bytes\": \"L2V0Yw*=!\"}, {\"$bytes\": \""
                + QByteArray("/pin/a\0b", 8).toBase64() + "\"}]}");
        f.close();
        UserDefaults d(file);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Item [234] of")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Item [234] of")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Item [234] of")));
        QStringList refused;
        QCOMPARE(readPins(d, &refused), QList<QByteArray>{"/pin/one"});
        QCOMPARE(refused.size(), 3);
        const QVariantList before = d.arrayForKey(prefs::Favourites);
        PinnedFolders pins;
        pins.load(d);
        QCOMPARE(pins.add({"/pin/two"}, {}, d), 1);
        QVERIFY(pins.remove("/pin/one", d));
        QVERIFY(d.synchronize());
        QCOMPARE(UserDefaults(file).arrayForKey(prefs::Favourites), QVariantList{"/pin/two"} + before.mid(1));
    }

    void currentLocationOnAShare()
    {
        const auto server = [](const QString &root) {
            return root == QLatin1String("/") ? QString() : QStringLiteral("smb://host/share");
        };
        QCOMPARE(Favourites::locationOfFolder(QStringLiteral("/home/u"), server), QStringLiteral("/home/u"));
        const QList<QByteArray> mounts{QByteArrayLiteral("/media/u/share")};
        Places::setMountListOverrideForTesting(&mounts);
        QCOMPARE(Favourites::locationOfFolder(QStringLiteral("/media/u/share/reports/2024"), server),
                 QStringLiteral("smb://host/share::/reports/2024"));
        QCOMPARE(Favourites::locationOfFolder(QStringLiteral("/media/u/share"), server),
                 QStringLiteral("smb://host/share::/"));
        Places::setMountListOverrideForTesting(nullptr);
        QCOMPARE(Favourites::recordFor(QStringLiteral("smb://host/share::/")).value(listkeys::MountName).toString(),
                 QStringLiteral("share"));
    }

    // ---- Saved servers -------------------------------------------------------------

    void serverNames_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("base");
        QTest::newRow("url with host") << "smb://files.example.org/share" << "files.example.org";
        QTest::newRow("no host") << "just-a-name" << "just-a-name";
        QTest::newRow("slashes") << "a/b/c" << "abc";
        QTest::newRow("dot dot") << "../../.config/x" << "config" "x";
        QTest::newRow("only dots") << ".." << "Server";
        QTest::newRow("control characters") << QString("a\nb\tc") << "abc";
    }

    void serverNames()
    {
        QFETCH(QString, address);
        QFETCH(QString, base);
        QCOMPARE(ConnectServer::baseNameForAddress(address), base);
    }

    // The password goes, however the address is written; the rest stays as typed.
    void passwordsNeverKept_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("kept");
        QTest::newRow("strict") << "smb://me:hunter2@nas/share" << "smb://me@nas/share";
        QTest::newRow("space") << "ftp://me:hunter 2@nas/pub" << "ftp://me@nas/pub";
        QTest::newRow("percent") << "ftp://me:50%off@nas/" << "ftp://me@nas/";
        QTest::newRow("hash") << "sftp://me:pa#ss@nas:2222/home" << "sftp://me@nas:2222/home";
        QTest::newRow("bracket") << "ftp://me:pa[ss@nas" << "ftp://me@nas";
        QTest::newRow("caret and at") << "smb://me:p^w@d@nas/a@b" << "smb://me@nas/a@b";
        QTest::newRow("no password") << "ftp://me@nas:21/a:b" << "ftp://me@nas:21/a:b";
        QTest::newRow("port only") << "ftp://nas:21/x@y" << "ftp://nas:21/x@y";
    }
    void passwordsNeverKept()
    {
        QFETCH(QString, address);
        QFETCH(QString, kept);
        QCOMPARE(ConnectServer::withoutPassword(address), kept);
        const QString folder = m_dir.filePath(QStringLiteral("Passwords"));
        QVERIFY(QDir().mkpath(folder));
        const Result<QString> saved = ConnectServer::saveServer(address, folder);
        QVERIFY(saved);
        QFile f(saved.value());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        for (const char *secret : {"hunter", "50%off", "pa#ss", "pa[ss", "p^w"}) {
            QVERIFY2(!data.contains(secret), data.constData());
            QVERIFY2(!saved.value().contains(QLatin1String(secret)), qPrintable(saved.value()));
        }
        QCOMPARE(ConnectServer::serverFromXmlfile(QFile::encodeName(saved.value())), kept);
        QVERIFY(QFile::remove(saved.value()));
    }

    void savingServers()
    {
        const QString folder = m_dir.filePath(QStringLiteral("Favorites"));
        QVERIFY(QDir().mkpath(folder));
        const QString address = QStringLiteral("smb://me:hunter2@files.example.org/share");
        const Result<QString> first = ConnectServer::saveServer(address, folder);
        const Result<QString> second = ConnectServer::saveServer(address, folder);
        QVERIFY(first && second);
        QCOMPARE(QFileInfo(first.value()).fileName(), QStringLiteral("files.example.org.inetloc"));
        QCOMPARE(QFileInfo(second.value()).fileName(), QStringLiteral("files.example.org 1.inetloc"));
        QFile f(first.value());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        QVERIFY(!data.contains("hunter2"));
        QCOMPARE(ConnectServer::serverFromXmlfile(QFile::encodeName(first.value())), QStringLiteral("smb://me@files.example.org/share"));

        // Names that could leave the folder stay inside it.
        const Result<QString> odd = ConnectServer::saveServer(QStringLiteral("../../escape"), folder);
        QVERIFY(odd);
        QCOMPARE(QFileInfo(odd.value()).path(), folder);
        QCOMPARE(QFileInfo(odd.value()).fileName(), QStringLiteral("escape.inetloc"));

        // Listing in name order; other files are left out.
        QFile other(folder + QStringLiteral("/notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        const QByteArray bytes = QFile::encodeName(folder);
        QCOMPARE(ConnectServer::listServerFiles(folder),
                 QList<QByteArray>({bytes + "/escape.inetloc", bytes + "/files.example.org 1.inetloc",
                                    bytes + "/files.example.org.inetloc"}));

        // A missing folder: nothing written, an error.
        QVERIFY(!ConnectServer::saveServer(address, m_dir.filePath(QStringLiteral("missing"))));
        QVERIFY(ConnectServer::listServerFiles(m_dir.filePath(QStringLiteral("missing"))).isEmpty());
    }

    void readingServerFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        QTest::newRow("xml") << ConnectServer::xmlPropertyList({{"URL", "afp://x.example"}}) << "afp://x.example";
        QTest::newRow("no URL") << ConnectServer::xmlPropertyList({{"Other", "y"}}) << "s.inetloc";
        QTest::newRow("array root") << QByteArray("<plist><array><string>u</string></array></plist>") << "s.inetloc";
        QTest::newRow("not xml") << QByteArray("\x00\x01 junk", 7) << "s.inetloc";
        QTest::newRow("nested values") << QByteArray("<plist><dict><key>URL</key><dict><key>a</key></dict>"
                                                     "<key>URL</key><string>ftp://z</string></dict></plist>")
                                       << "ftp://z";
        QTest::newRow("too large") << QByteArray(70000, ' ') << "s.inetloc";
    }

    void readingServerFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        const QString path = m_dir.filePath(QStringLiteral("s.inetloc"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        QCOMPARE(ConnectServer::serverFromXmlfile(QFile::encodeName(path)), shown);
    }

    // A server file whose name is not text ("x\377") is listed and read by
    // its own bytes beside its look-alikes: the file named with the four
    // characters it shows, and the one whose name holds U+FFFD (what a lossy
    // decoder makes of it).
    void serverFilesByTheirBytes()
    {
        const QByteArray folder = QFile::encodeName(m_dir.filePath(QStringLiteral("Lookalikes")));
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        // The temporary folder is removed by text, which misses a name that is not text.
        auto remove = qScopeGuard([&] { posix::removeTreeAt(AT_FDCWD, folder.constData()); });
        const QList<QPair<QByteArray, QString>> files{{folder + "/x\377.inetloc", "afp://byte"},
                                                      {folder + "/x\\xFF.inetloc", "afp://characters"},
                                                      {folder + "/x\357\277\275.inetloc", "afp://replacement"}};
        for (const auto &f : files)
            QVERIFY(pftest::writeBytes(f.first, ConnectServer::xmlPropertyList({{"URL", f.second}})));
        QList<QPair<QByteArray, QString>> found;
        for (const QByteArray &p : ConnectServer::listServerFiles(QFile::decodeName(folder)))
            found.append({p, ConnectServer::serverFromXmlfile(p)});
        QList<QPair<QByteArray, QString>> expected = files;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(found, expected);
    }
};

PF_TEST_MAIN_CORE(TestPlaceLists)
#include "tst_placelists.moc"

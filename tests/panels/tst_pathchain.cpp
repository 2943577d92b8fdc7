// Path sources and the path bar's rules: chains for local folders,
// volumes, archives in folders and remote sessions, button widths, the
// layout and the more-items menu.
#include "pftest.h"

#include "base/places.h"
#include "memoryfilesystem.h"
#include "panels/pathchain.h"

using namespace pf;

namespace {

// Flattens a chain to its display names, root first, so a whole chain or its tail can be compared
// in one step.
QStringList names(const QList<PathSourceRef> &chain)
{
    QStringList out;
    for (const PathSourceRef &s : chain)
        out << s->name();
    return out;
}

} // namespace

class PathChainTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Handed to Places by address. As a member the list outlives initTestCase, where a local would
    // not.
    QList<QByteArray> m_mounts;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // An ordinary folder serves as the volume: nothing is mounted, it only appears in the
        // mount list below.
        QDir(m_dir.path()).mkpath(QStringLiteral("vol/Backup/a"));
        QFile f(m_dir.path() + QStringLiteral("/x/a.zip"));
        // The folder has to exist before the open below, since QFile creates the file but no
        // missing folders.
        QDir().mkpath(m_dir.path() + QStringLiteral("/x"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Mount points are given as encoded bytes, like the local paths elsewhere. "/" is listed
        // too, so paths outside vol/Backup still have a root.
        m_mounts = {QByteArrayLiteral("/"), QFile::encodeName(m_dir.path() + QStringLiteral("/vol/Backup"))};
        Places::setMountListOverrideForTesting(&m_mounts);
    }
    // Takes the pointer back before m_mounts is destroyed with the test object.
    void cleanupTestCase() { Places::setMountListOverrideForTesting(nullptr); }

    void localFolder()
    {
        const auto chain = PathBarRules::chain(std::make_shared<KSFilePathSource>(QStringLiteral("/usr/share/doc")));
        QCOMPARE(chain.size(), 4);
        QCOMPARE(chain.at(0)->path(), QStringLiteral("/"));
        QCOMPARE(chain.at(0)->name(), Places::volumeDisplayName("/"));
        // The root is left out here because its name is the volume's display name, which differs
        // between machines; the line above compares it with Places.
        QCOMPARE(names(chain).mid(1), (QStringList{"usr", "share", "doc"}));
        QVERIFY(!chain.at(1)->fs());
        // A trailing slash names the same folder.
        QCOMPARE(PathBarRules::chain(std::make_shared<KSFilePathSource>(QStringLiteral("/usr/"))).size(), 2);
    }

    void volumeIsARoot()
    {
        const QString vol = m_dir.path() + QStringLiteral("/vol/Backup");
        // The chain stops at the nearest mount point above the folder. Without the override it
        // would run on through the temporary folder up to "/"; with it only Backup and "a" are
        // left.
        const auto chain = PathBarRules::chain(std::make_shared<KSFilePathSource>(vol + QStringLiteral("/a")));
        QCOMPARE(chain.size(), 2);
        QCOMPARE(chain.at(0)->path(), vol);
        QCOMPARE(chain.at(1)->name(), QStringLiteral("a"));
    }

    void archiveInFolder()
    {
        auto fs = std::make_shared<pftest::MemoryFileSystem>();
        // The real path ties the file system to the disk: above the archive's own root the chain
        // goes on with the local folder that holds a.zip.
        fs->realPath = m_dir.path() + QStringLiteral("/x/a.zip");
        fs->addFolder(QStringLiteral("/sub"));
        const auto chain = PathBarRules::chain(std::make_shared<KSFileSystemSource>(fs, QStringLiteral("/sub")));
        // How many folders lie above "x" depends on where the temporary folder is, so just a lower
        // bound and the last three components are checked.
        QVERIFY(chain.size() >= 4);
        const QStringList n = names(chain);
        QCOMPARE(n.mid(n.size() - 3), (QStringList{"x", "a.zip", "sub"}));
        const PathSourceRef x = chain.at(chain.size() - 3);
        const PathSourceRef root = chain.at(chain.size() - 2);
        QVERIFY(!x->fs());
        QCOMPARE(x->path(), m_dir.path() + QStringLiteral("/x"));
        // The archive's root takes its name from the real path, a.zip, but its path is "/" inside
        // the file system.
        QCOMPARE(root->fs(), FileSystemRef(fs));
        QCOMPARE(root->path(), QStringLiteral("/"));
        QCOMPARE(chain.last()->path(), QStringLiteral("/sub"));
        // The folder is shown once however the file system spells its path.
        for (const QString &spelling : {QStringLiteral("/sub/"), QStringLiteral("sub"), QStringLiteral("sub/")}) {
            const QStringList m = names(PathBarRules::chain(std::make_shared<KSFileSystemSource>(fs, spelling)));
            QCOMPARE(m.mid(m.size() - 3), (QStringList{"x", "a.zip", "sub"}));
        }
    }

    void remoteWithoutRealPath()
    {
        auto fs = std::make_shared<pftest::MemoryFileSystem>();
        // This real path is no local path, so the whole string becomes the root's name and no
        // local folders come before it.
        fs->realPath = QStringLiteral("ftp://host.example");
        auto chain = PathBarRules::chain(std::make_shared<KSFileSystemSource>(fs, QStringLiteral("/pub/x")));
        QCOMPARE(names(chain), (QStringList{"ftp://host.example", "pub", "x"}));
        // No real path at all: the description names the root.
        fs->realPath.clear();
        fs->descriptionText = QStringLiteral("Search Results");
        chain = PathBarRules::chain(std::make_shared<KSFileSystemSource>(fs, QStringLiteral("/")));
        QCOMPARE(names(chain), QStringList{"Search Results"});
    }

    void compareAndOthers()
    {
        auto fs = std::make_shared<pftest::MemoryFileSystem>();
        auto other = std::make_shared<pftest::MemoryFileSystem>();
        const KSFilePathSource a(QStringLiteral("/a")), a2(QStringLiteral("/a")), b(QStringLiteral("/b"));
        const KSFileSystemSource fa(fs, QStringLiteral("/a")), fa2(fs, QStringLiteral("/a")), oa(other, QStringLiteral("/a"));
        QCOMPARE(a.compare(a2), 0);
        QVERIFY(a.compare(b) != 0);
        // Equal path texts are not enough: a local "/a" and an "/a" inside a file system differ,
        // as do the same paths in two file systems.
        QVERIFY(a.compare(fa) != 0);
        QCOMPARE(fa.compare(fa2), 0);
        QVERIFY(fa.compare(oa) != 0);
        const KSDrivesSource d;
        // A drives source does not even compare equal to itself, so code must not rely on 0 to
        // recognise it.
        QVERIFY(d.compare(d) != 0);
        QVERIFY(!d.getParent());
        QVERIFY(!d.name().isEmpty());
        const KSStringSource s(QStringLiteral("Preview"));
        QCOMPARE(PathBarRules::chain(std::make_shared<KSStringSource>(s)).size(), 1);
        QVERIFY(s.path().isNull());

        // A folder that cannot be listed gives no list at all, which callers have to tell apart
        // from a list they can walk.
        QVERIFY(!KSFilePathSource(m_dir.path() + QStringLiteral("/nothing")).getChildren());
        const auto kids = KSFilePathSource(m_dir.path() + QStringLiteral("/x")).getChildren();
        QVERIFY(kids);
        QCOMPARE(kids->size(), 1);
        QCOMPARE(kids->first()->localPath(), QFile::encodeName(m_dir.path() + QStringLiteral("/x/a.zip")));
    }

    // The rows fit title plus 20, rounded up to an even number and kept within 26 and 100: 7 gives
    // 27 and so 28, 79 gives 99 and so 100, 90 is cut to 100.
    void buttonWidths_data()
    {
        QTest::addColumn<int>("title");
        QTest::addColumn<int>("width");
        QTest::newRow("40") << 40 << 60;
        QTest::newRow("empty") << 0 << 26;
        QTest::newRow("4") << 4 << 26;
        QTest::newRow("5") << 5 << 26;
        QTest::newRow("6") << 6 << 26;
        QTest::newRow("7") << 7 << 28;
        QTest::newRow("79") << 79 << 100;
        QTest::newRow("90") << 90 << 100;
    }
    void buttonWidths()
    {
        QFETCH(int, title);
        QTEST(PathBarRules::buttonWidth(title), "width");
    }

    void layout()
    {
        const QList<int> widths{50, 60, 70, 80}; // 260 in all
        // Everything fits: 2 + 260 <= 300 - 3.
        auto l = PathBarRules::layout(widths, 300, false);
        QCOMPARE(l.visible, (QList<int>{0, 1, 2, 3}));
        QCOMPARE(l.x, (QList<int>{2, 52, 112, 182}));
        QVERIFY(!l.moreShown);
        // Narrower: the components nearest the root go first.
        l = PathBarRules::layout(widths, 220, false);
        // The limit is 220 - 3 = 217. All four need 262, but without the 50 the rest need 2 + 210
        // = 212, so dropping one is enough.
        QCOMPARE(l.visible, (QList<int>{1, 2, 3}));
        QCOMPARE(l.hidden, QList<int>{0});
        QVERIFY(l.moreShown);
        QCOMPARE(l.x.first(), 20);
        l = PathBarRules::layout(widths, 120, false);
        QCOMPARE(l.visible, (QList<int>{3}));
        // The menu runs from the hidden component nearest the visible ones back to the root, the
        // reverse of the chain.
        QCOMPARE(PathBarRules::dropDownOrder(l), (QList<int>{2, 1, 0}));
        // The limit shrinks by 17 while the more-items button is shown.
        QCOMPARE(PathBarRules::layout(widths, 265, false).visible.size(), 4);
        // Same width, other state: 262 just fits 265 - 3 = 262, but not 262 - 17 = 245, so the
        // first component goes.
        QCOMPARE(PathBarRules::layout(widths, 265, true).visible.size(), 3);
        // Widening brings them back.
        QCOMPARE(PathBarRules::layout(widths, 400, true).visible.size(), 4);
        // Even the current component may not fit.
        QVERIFY(PathBarRules::layout({150}, 100, false).visible.isEmpty());
    }
};

PF_TEST_MAIN_CORE(PathChainTest)
#include "tst_pathchain.moc"

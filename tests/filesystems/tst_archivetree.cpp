// The archive tree and the record texts, without archive files.
#include "pftest.h"

#include "filesystems/archive/archiveitem.h"
#include "filesystems/archive/archivetree.h"

using namespace pf;

namespace {
// The tree as text: each node "path" (entry) or "path*" (implied folder),
// children indented under their folder, in placement order.
QString dump(const ArchiveTree &tree, int node = ArchiveTree::Root, int depth = 0)
{
    // Starts from the children of the given node, so Root itself is not printed and an empty tree
    // gives an empty string. Siblings keep the order of the children list, which lets a row detect
    // a wrong order as well as a wrong parent.
    QString out;
    for (qint32 child : tree.node(node).children) {
        const auto &n = tree.node(child);
        // Path and name are both printed because they can differ: "/docs/" has the name "docs",
        // and the middle folder of "a//b" has an empty name, shown as "[]".
        out += QString(depth * 2, QLatin1Char(' ')) + n.path() + (n.isEntry() ? QString() : QStringLiteral("*"))
             + QLatin1Char('[') + n.name().toString() + QStringLiteral("]\n");
        out += dump(tree, child, depth + 1);
    }
    return out;
}
} // namespace

class TestArchiveTree : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("tree");
        QTest::newRow("implied folder") << QStringList{"docs/a.txt", "docs/b.txt"}
                                        << "/docs/*[docs]\n  /docs/a.txt[a.txt]\n  /docs/b.txt[b.txt]\n";
        QTest::newRow("folder entry first") << QStringList{"docs/", "docs/a.txt"}
                                            << "/docs/[docs]\n  /docs/a.txt[a.txt]\n";
        // The implied folder already holds the place when "docs/" arrives. The star in the
        // expected text shows that it stays implied and is not turned into an entry.
        QTest::newRow("folder entry after its files is dropped") << QStringList{"docs/a.txt", "docs/"}
                                                                 << "/docs/*[docs]\n  /docs/a.txt[a.txt]\n";
        // The name after the duplicate matters here: "b/y" must still get its own folder and not
        // be hung under "a", which the dropped name used last.
        QTest::newRow("duplicate dropped, next placed right") << QStringList{"a/x", "a/x", "b/y"}
                                                              << "/a/*[a]\n  /a/x[x]\n/b/*[b]\n  /b/y[y]\n";
        QTest::newRow("one-letter last component") << QStringList{"ab/c"} << "/ab/*[ab]\n  /ab/c[c]\n";
        QTest::newRow("leading slash same as none") << QStringList{"/a.txt", "a.txt"} << "/a.txt[a.txt]\n";
        QTest::newRow("deep implied") << QStringList{"a/b/c/d.txt", "a/e.txt"}
                                      << "/a/*[a]\n  /a/b/*[b]\n    /a/b/c/*[c]\n      /a/b/c/d.txt[d.txt]\n  /a/e.txt[e.txt]\n";
        // Without a trailing slash the first "docs" looks like a file. It must still accept
        // "docs/a" as a child, and its path stays "/docs".
        QTest::newRow("tar folder without slash") << QStringList{"docs", "docs/a"} << "/docs[docs]\n  /docs/a[a]\n";
        // Names with no component left after their slashes are removed add no node at all.
        QTest::newRow("empty and slash-only names") << QStringList{"", "/", "//", "x"} << "/x[x]\n";
        QTest::newRow("double slash keeps an empty component") << QStringList{"a//b"}
                                                               << "/a/*[a]\n  /a//*[]\n    /a//b[b]\n";
        // Returning to "a" after "b" must find the first folder again. A remembered last folder
        // used without checking would put "a/2" under "/b/".
        QTest::newRow("cache does not misplace") << QStringList{"a/1", "b/1", "a/2"}
                                                 << "/a/*[a]\n  /a/1[1]\n  /a/2[2]\n/b/*[b]\n  /b/1[1]\n";
    }
    void placement()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, tree);
        ArchiveTree t;
        // The list position is passed along with the name but does not appear in the dump, so the
        // rows check shape, order and kind, not the stored number.
        for (int i = 0; i < names.size(); ++i)
            t.add(names[i], i);
        QCOMPARE(dump(t), tree);
    }

    void lookup()
    {
        ArchiveTree t;
        t.add(QStringLiteral("docs/img/p.png"), 0);
        t.add(QStringLiteral("tarfolder"), 1);
        t.add(QStringLiteral("tarfolder/f"), 2);
        QCOMPARE(t.find(QStringLiteral("/")), int(ArchiveTree::Root));
        // An implied folder can be found although no archive entry names it; -1 is the answer for
        // an unknown path, as checked last.
        QVERIFY(t.find(QStringLiteral("/docs/")) > 0);
        // The trailing slash is optional in both directions: "docs" is stored with one and
        // "tarfolder" without, and both spellings must give the same node.
        QCOMPARE(t.find(QStringLiteral("/docs")), t.find(QStringLiteral("/docs/")));
        QCOMPARE(t.find(QStringLiteral("/tarfolder/")), t.find(QStringLiteral("/tarfolder")));
        QCOMPARE(t.find(QStringLiteral("docs/img/p.png")), t.find(QStringLiteral("/docs/img/p.png")));
        QCOMPARE(t.find(QStringLiteral("/nothing")), -1);
    }

    void largeFlatFolder()
    {
        // Far past the point where a folder gets its name index; the first
        // node of a name still wins.
        ArchiveTree t;
        for (int i = 0; i < 5000; ++i)
            t.add(QStringLiteral("f%1/x").arg(i), i);
        // Must join the existing f17 among 5000 siblings. A second f17 would make Root's count
        // 5001 and leave one child here instead of two.
        t.add(QStringLiteral("f17/y"), 5000);
        QCOMPARE(t.node(ArchiveTree::Root).children.size(), size_t(5000));
        const auto &f17 = t.node(t.find(QStringLiteral("/f17/")));
        QCOMPARE(f17.children.size(), size_t(2));
    }

    // A deep name costs its own length once: the folders it implies share
    // its text. Names no file system could hold are refused.
    void deepAndOverlongNames()
    {
        ArchiveTree t;
        // 2000 times two characters plus "ok" makes 4002, just inside the 4096 accepted below.
        const QString deep = QStringLiteral("d/").repeated(2000) + QStringLiteral("ok");
        const int entry = t.add(deep, 0);
        QVERIFY(entry > 0);
        // Root, 2000 implied folders and the entry itself: 1 + 2000 + 1.
        QCOMPARE(t.nodeCount(), 2002);
        const auto &first = t.node(t.find(QStringLiteral("/d/")));
        const auto &last = t.node(t.find(QLatin1Char('/') + QStringLiteral("d/").repeated(2000)));
        QCOMPARE(last.path(), QLatin1Char('/') + QStringLiteral("d/").repeated(2000));
        QCOMPARE(last.name(), QStringLiteral("d"));
        // Compares addresses, not characters, because separate copies with equal text would pass a
        // text comparison. The shallowest and the deepest folder must point into one buffer.
        QVERIFY(first.text.constData() == last.text.constData());
        QCOMPARE(t.node(entry).path(), QLatin1Char('/') + deep);

        // One character past the longest accepted name; 4096 is taken further down.
        QCOMPARE(t.add(QString(4097, QLatin1Char('x')), 1), int(ArchiveTree::Refused));
        // Only 2050 characters long, so length is not the reason for refusal. It would need 2049
        // components, most of them empty, against the 2001 accepted above.
        QCOMPARE(t.add(QStringLiteral("a") + QString(2048, QLatin1Char('/')) + QStringLiteral("b"), 2), int(ArchiveTree::Refused));
        QCOMPARE(t.add(QString(1400, QChar(0x20AC)), 3), int(ArchiveTree::Refused)); // 4,200 bytes in UTF-8
        QVERIFY(t.add(QString(4096, QLatin1Char('y')), 4) > 0);
        // Just the 4096-character name adds a node to the earlier 2002. The refused names must
        // leave no partial folders behind.
        QCOMPARE(t.nodeCount(), 2003);
    }

    void pathComponents_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("components");
        QTest::addColumn<QString>("parent");
        QTest::newRow("plain") << "a/b/c" << QStringList{"a", "b", "c"} << "a/b";
        QTest::newRow("slashes around") << "/a/b/" << QStringList{"a", "b"} << "/a";
        QTest::newRow("two leading") << "//a" << QStringList{"a"} << "/";
        // The parent is cut at the last slash, so the first of the two remains in "a/".
        QTest::newRow("inner double") << "a//b" << QStringList{"a", "", "b"} << "a/";
        QTest::newRow("folder") << "docs/" << QStringList{"docs"} << "";
        QTest::newRow("top file") << "a.txt" << QStringList{"a.txt"} << "";
        // The parent of a top-level name keeps the difference between absolute and relative: "/x"
        // gives "/", while "a.txt" gives an empty string.
        QTest::newRow("absolute top") << "/x" << QStringList{"x"} << "/";
    }
    void pathComponents()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, components);
        QFETCH(QString, parent);
        QCOMPARE(ArchiveTree::pathComponents(name), components);
        QCOMPARE(ArchiveTree::parentPath(name), parent);
    }

    void dosDates_data()
    {
        QTest::addColumn<int>("date");
        QTest::addColumn<int>("time");
        QTest::addColumn<QDateTime>("expected");
        // Day in the low five bits, month in the next four, years since 1980 above them.
        // 2007-03-14 packs to 27 * 512 + 3 * 32 + 14 = 13934.
        auto dos = [](int y, int mo, int d) { return ((y - 1980) << 9) | (mo << 5) | d; };
        // Seconds are stored in steps of two, so the rows use even seconds; an odd one would come
        // back one lower.
        auto tm = [](int h, int mi, int s) { return (h << 11) | (mi << 5) | (s / 2); };
        QTest::newRow("2007-03-14 17:45:30") << dos(2007, 3, 14) << tm(17, 45, 30)
                                             << QDateTime(QDate(2007, 3, 14), QTime(17, 45, 30), Qt::LocalTime);
        QTest::newRow("epoch of DOS") << dos(1980, 1, 1) << 0 << QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime);
        // Month 0 of 1980 counts as December 1979, and day 0 of that month as 30 November.
        QTest::newRow("zero date rolls back") << 0 << 0 << QDateTime(QDate(1979, 11, 30), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("last day of 2107") << dos(2107, 12, 31) << tm(23, 59, 58)
                                          << QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58), Qt::LocalTime);
        // Five bits can hold hour 25. It carries into the next day, which is 29 February because
        // 2000 is a leap year.
        QTest::newRow("hour 25 rolls over") << dos(2000, 2, 28) << tm(25, 0, 0)
                                            << QDateTime(QDate(2000, 2, 29), QTime(1, 0), Qt::LocalTime);
    }
    void dosDates()
    {
        QFETCH(int, date);
        QFETCH(int, time);
        QFETCH(QDateTime, expected);
        QCOMPARE(dosDateToDateTime(quint16(date), quint16(time)), expected);
    }

    void permissionText_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("644") << 0644 << "rw-r--r--";
        QTest::newRow("755") << 0755 << "rwxr-xr-x";
        // The 01000 bit puts an extra "s" in front, making ten characters. The 04000 bit in the
        // last row changes nothing.
        QTest::newRow("1777") << 01777 << "srwxrwxrwx";
        QTest::newRow("0") << 0 << "---------";
        QTest::newRow("4755 shows no s") << 04755 << "rwxr-xr-x";
    }
    void permissionText()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QCOMPARE(stringFromRWX(quint64(mode)), text);
    }

    void recordTexts()
    {
        ArchiveItem zip;
        zip.format = ArchiveItem::Format::Zip;
        zip.method = 8;
        QCOMPARE(zip.methodText(), QStringLiteral("Deflated"));
        QCOMPARE(zip.packer(), QStringLiteral("ZIP Archiver"));
        QCOMPARE(zip.attributesText(), QStringLiteral("--"));
        zip.method = 0;
        QCOMPARE(zip.methodText(), QStringLiteral("Stored"));
        ArchiveItem tar;
        tar.format = ArchiveItem::Format::Tar;
        tar.permissions = 0755;
        // The method field is not set here, so the text has to come from the format.
        QCOMPARE(tar.methodText(), QStringLiteral("No Compression"));
        QCOMPARE(tar.attributesText(), QStringLiteral("rwxr-xr-x"));
        ArchiveItem gz;
        gz.format = ArchiveItem::Format::Gzip;
        QCOMPARE(gz.packer(), QStringLiteral("GZ Archiver"));
        ArchiveItem bz;
        bz.format = ArchiveItem::Format::Bzip2;
        QCOMPARE(bz.methodText(), QStringLiteral("BZ Alg."));
        QCOMPARE(bz.packer(), QStringLiteral("BZip Archiver"));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
PF_TEST_MAIN_CORE(TestArchiveTree)
#include "tst_archivetree.moc"

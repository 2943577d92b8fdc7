/*
 * Pins down the path helpers with tables of byte paths and their expected answers, then checks
 * sharedTail by comparing data pointers as well as text. The component and join tables hold bytes
 * only; the tests decode both input and expected answer to cover the QString overloads with the
 * same rows. Expected values therefore have to be right as bytes first. Several rows hold bytes
 * that are not UTF-8, because a file name may be any bytes and must come through unchanged.
 */
#include "pftest.h"

#include "base/paths.h"
#include "base/sharedtext.h"

// Every helper answers the same for the bytes of a path and for its text.
class TestPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives one path and its four answers. Trailing slashes go before the path is split,
    // so "/a/b//" splits like "/a/b" into "b" and "/a".
    void components_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("stripped");
        QTest::addColumn<QByteArray>("slashed");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QByteArray>("parent");
        QTest::newRow("root") << QByteArray("/") << QByteArray("/") << QByteArray("/") << QByteArray("/") << QByteArray("/");
        // Nothing but slashes still means the root: stripping stops at one slash instead of
        // leaving an empty path.
        QTest::newRow("root twice") << QByteArray("//") << QByteArray("/") << QByteArray("/") << QByteArray("/") << QByteArray("/");
        // Empty stays empty even when a slash is asked for; adding one would turn no path into the
        // root.
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("top") << QByteArray("/a") << QByteArray("/a") << QByteArray("/a/") << QByteArray("a") << QByteArray("/");
        QTest::newRow("nested") << QByteArray("/a/b") << QByteArray("/a/b") << QByteArray("/a/b/") << QByteArray("b") << QByteArray("/a");
        QTest::newRow("trailing") << QByteArray("/a/b//") << QByteArray("/a/b") << QByteArray("/a/b/") << QByteArray("b") << QByteArray("/a");
        // Only slashes at the end are stripped, so the inner pair stays in the path. The parent
        // loses both: cutting off "b" leaves "/a//", which ends as "/a".
        QTest::newRow("inner double") << QByteArray("/a//b") << QByteArray("/a//b") << QByteArray("/a//b/") << QByteArray("b") << QByteArray("/a");
        // Cutting off "a" leaves "//", which becomes the root and not an empty parent.
        QTest::newRow("leading double") << QByteArray("//a") << QByteArray("//a") << QByteArray("//a/") << QByteArray("a") << QByteArray("/");
        // A bare name has an empty parent, not "."; join() with an empty folder gives the name
        // back.
        QTest::newRow("relative name") << QByteArray("a") << QByteArray("a") << QByteArray("a/") << QByteArray("a") << QByteArray();
        QTest::newRow("relative folder") << QByteArray("a/") << QByteArray("a") << QByteArray("a/") << QByteArray("a") << QByteArray();
        QTest::newRow("relative nested") << QByteArray("a/b") << QByteArray("a/b") << QByteArray("a/b/") << QByteArray("b") << QByteArray("a");
        // Purely textual: ".." is a name like any other, so the parent is "/a" and nothing is
        // resolved.
        QTest::newRow("dots kept") << QByteArray("/a/..") << QByteArray("/a/..") << QByteArray("/a/../") << QByteArray("..") << QByteArray("/a");
        QTest::newRow("non-UTF-8 name") << QByteArray("/d/caf\xe9/") << QByteArray("/d/caf\xe9") << QByteArray("/d/caf\xe9/")
                                        << QByteArray("caf\xe9") << QByteArray("/d");
        // The final "e" is written \x65 because e is a hex digit: "\x9fe" would be read as one
        // escape too large for a char.
        QTest::newRow("UTF-8 name") << QByteArray("/d/Gr\xc3\xbc\xc3\x9f\x65") << QByteArray("/d/Gr\xc3\xbc\xc3\x9f\x65")
                                    << QByteArray("/d/Gr\xc3\xbc\xc3\x9f\x65/") << QByteArray("Gr\xc3\xbc\xc3\x9f\x65") << QByteArray("/d");
    }
    void components()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, stripped);
        QFETCH(QByteArray, slashed);
        QFETCH(QByteArray, last);
        QFETCH(QByteArray, parent);
        QCOMPARE(pf::paths::withoutTrailingSlashes(path), stripped);
        QCOMPARE(pf::paths::withTrailingSlash(path), slashed);
        QCOMPARE(pf::paths::lastComponent(path), last);
        QCOMPARE(pf::paths::parent(path), parent);

        // The text of a path gives the text of the same answers.
        const QString text = QFile::decodeName(path);
        // Decoding the expected bytes makes the two overloads agree: cutting the text must give
        // the same as cutting the bytes and decoding afterwards.
        QCOMPARE(pf::paths::withoutTrailingSlashes(text), QFile::decodeName(stripped));
        QCOMPARE(pf::paths::withTrailingSlash(text), QFile::decodeName(slashed));
        QCOMPARE(pf::paths::lastComponent(text), QFile::decodeName(last));
        QCOMPARE(pf::paths::parent(text), QFile::decodeName(parent));
    }

    // Only an absolute folder is whole: a relative one would be read
    // against the process's current folder, which follows the panels.
    void wholeFolder_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("whole");
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
        QTest::newRow("trailing") << QByteArray("/a/caf\xe9//") << QByteArray("/a/caf\xe9");
        QTest::newRow("plain") << QByteArray("/a") << QByteArray("/a");
        // A refusal is an empty answer, the same as for empty input, so a caller has one case to
        // test. Even "." is refused, though it names a folder that exists.
        QTest::newRow("relative") << QByteArray("a/b") << QByteArray();
        QTest::newRow("dot") << QByteArray(".") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void wholeFolder()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, whole);
        QCOMPARE(pf::paths::wholeFolder(folder), whole);
    }

    void join_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("joined");
        QTest::newRow("plain") << QByteArray("/a") << QByteArray("b") << QByteArray("/a/b");
        // The slash is added only where the folder lacks one, which also keeps the root from
        // giving "//b".
        QTest::newRow("folder slash") << QByteArray("/a/") << QByteArray("b") << QByteArray("/a/b");
        QTest::newRow("root") << QByteArray("/") << QByteArray("b") << QByteArray("/b");
        // With no folder the name stays relative; a slash in front would move it to the root.
        QTest::newRow("no folder") << QByteArray() << QByteArray("b") << QByteArray("b");
        QTest::newRow("relative") << QByteArray("a") << QByteArray("b") << QByteArray("a/b");
        QTest::newRow("bytes") << QByteArray("/d\xff") << QByteArray("\xfe") << QByteArray("/d\xff/\xfe");
    }
    void join()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, joined);
        QCOMPARE(pf::paths::join(folder, name), joined);
        QCOMPARE(pf::paths::join(QFile::decodeName(folder), QFile::decodeName(name)), QFile::decodeName(joined));
    }

    // A row's name taken from the end of its path text, without a copy: it
    // reads like any string, ends in a zero, outlives the path and copies
    // itself before it is written to.
    void sharedTail()
    {
        // Joining two literals gives the path a heap block that a tail can share; a lone literal
        // has none. The name is 21 of the 27 characters, so it starts at offset 6.
        QString path = QStringLiteral("/docs/") + QStringLiteral("report_final_2024.txt");
        QString name = pf::sharedTail(path, 21);
        QCOMPARE(name, QStringLiteral("report_final_2024.txt"));
        QCOMPARE(name.constData(), path.constData() + 6); // no copy
        // Only a tail can be shared this way: it ends where the path ends, so the path's own
        // closing zero serves both.
        QCOMPARE(name.utf16()[name.size()], u'\0');
        QCOMPARE(name.toUtf8(), QByteArray("report_final_2024.txt"));
        path = QString(); // the path goes; the name keeps the text alive
        QCOMPARE(name, QStringLiteral("report_final_2024.txt"));
        // A tail of a tail shares the same block. Appending in place would put '!' over the zero
        // that also ends name, so other must copy first.
        QString other = pf::sharedTail(name, 3);
        other += QLatin1Char('!');
        QCOMPARE(name, QStringLiteral("report_final_2024.txt"));
        QCOMPARE(other, QStringLiteral("txt!"));
        name.append(QStringLiteral(".bak")); // the last user writes in place or copies: either way it reads right
        QCOMPARE(name, QStringLiteral("report_final_2024.txt.bak"));
        // Text with no block of its own (a literal, raw data), all and nothing.
        QCOMPARE(pf::sharedTail(QStringLiteral("/a/b.txt"), 5), QStringLiteral("b.txt"));
        // Three characters with no zero after them, and fromRawData neither copies nor owns them;
        // static keeps them alive for as long as a string might point there.
        static const QChar raw[] = {u'x', u'/', u'y'};
        QCOMPARE(pf::sharedTail(QString::fromRawData(raw, 3), 1), QStringLiteral("y"));
        // A count beyond the length, 9 of 3, gives the whole text instead of reading before its
        // start.
        QCOMPARE(pf::sharedTail(QStringLiteral("abc"), 9), QStringLiteral("abc"));
        // The append gives this string a block of its own, so a count of zero is tried on
        // shareable text as well.
        QVERIFY(pf::sharedTail(QString(QStringLiteral("abc")) + QLatin1Char('d'), 0).isEmpty());

        // The byte overload keeps the same promises: no copy, a tail that outlives its path, and a
        // closing zero. The name is 5 bytes, \xff being one, so it too starts at offset 6.
        QByteArray bytes = QByteArray("/docs/") + QByteArray("na\xffme");
        QByteArray leaf = pf::sharedTail(bytes, 5);
        QCOMPARE(leaf.constData(), bytes.constData() + 6);
        bytes = QByteArray();
        QCOMPARE(leaf, QByteArray("na\xffme"));
        QCOMPARE(leaf.constData()[leaf.size()], '\0');
    }
};

PF_TEST_MAIN_CORE(TestPaths)
#include "tst_paths.moc"

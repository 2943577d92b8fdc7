/*
 * Checks the helpers that turn file facts into what a panel shows: sizes, name order, display
 * paths, 1904-based dates, MIME answers and icon names. Table-driven slots get their rows from the
 * matching _data slot, the others build their own files in a temporary folder or compare fixed
 * values. Some slots change process-wide state, namely the user defaults, the default locale and
 * the name collation, and put it back before they end, since later slots in the same process would
 * see it.
 */
#include "pftest.h"

#include "base/places.h"
#include "base/userdefaults.h"
#include "panels/extensions.h"
#include "panels/mimecache.h"

#include <QMimeDatabase>
#include <random>

using namespace pf;

class TestExtensions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizeText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        const QString c = QStringLiteral("C"), de = QStringLiteral("de_DE");
        QTest::newRow("negative") << c << -1.0 << "0";
        QTest::newRow("zero") << c << 0.0 << "0";
        QTest::newRow("bytes, fraction cut") << c << 1023.9 << "1023";
        QTest::newRow("1 kb") << c << 1024.0 << "1 kb";
        // Kilobytes have no decimals: 1048575 / 1024 is 1023.999, which rounds to 1024 although
        // the value is still below the Mb limit.
        QTest::newRow("just under 1 Mb") << c << 1048575.0 << "1024 kb";
        QTest::newRow("1 Mb") << c << 1048576.0 << "1.00 Mb";
        QTest::newRow("binary GB is still Mb") << c << 1073741824.0 << "1024.00 Mb";
        // GB starts at 1073926144, slightly above 2^30, and divides by that same number. The next
        // row shows it: 2048 times the limit gives exactly 2048.00, where dividing by 2^30 would
        // give 2048.35.
        QTest::newRow("GB threshold") << c << 1073926144.0 << "1.00 GB";
        QTest::newRow("big, no grouping") << c << 1073926144.0 * 2048 << "2048.00 GB";
        QTest::newRow("comma decimal Mb") << de << 1572864.0 << "1,50 Mb";
        QTest::newRow("comma decimal GB") << de << 1073926144.0 * 2.25 << "2,25 GB";
        // The locale changes the decimal sign only; thousands are not grouped, so this is not
        // "1.000".
        QTest::newRow("comma locale bytes") << de << 1000.0 << "1000";
    }
    void sizeText()
    {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(convertedSize(value, QLocale(locale)), text);
    }

    void groupedSize_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        // Groups are counted from the right, so the first one may be shorter than three digits.
        QTest::newRow("seven digits") << quint64(1234567) << "," << "1,234,567";
        QTest::newRow("three digits") << quint64(123) << "," << "123";
        QTest::newRow("four digits, dot") << quint64(1000) << "." << "1.000";
        QTest::newRow("no separator") << quint64(1234567) << "" << "1234567";
        QTest::newRow("zero") << quint64(0) << "," << "0";
    }
    void groupedSize()
    {
        QFETCH(quint64, value);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(formattedSize(value, separator), text);
    }

    void groupedSizeUsesUserSeparator()
    {
        // The overload without a separator reads it from the defaults. The key is removed again so
        // that other slots don't inherit the apostrophe.
        UserDefaults::standard().setObject(QStringLiteral("NSThousandsSeparator"), QStringLiteral("'"));
        QCOMPARE(formattedSize(9876543), QStringLiteral("9'876'543"));
        UserDefaults::standard().removeObject(QStringLiteral("NSThousandsSeparator"));
    }

    void nameComparison()
    {
        QCOMPARE(compareNames(QStringLiteral("Readme.TXT"), QStringLiteral("readme.txt")), 0);
        QVERIFY(compareNames(QStringLiteral("apple"), QStringLiteral("Banana")) < 0);
        QVERIFY(compareNames(QStringLiteral("Banana"), QStringLiteral("apple")) > 0);
        // Accents count, letter case does not.
        QVERIFY(compareNames(QStringLiteral("apfel"), QStringLiteral("Äpfel")) != 0);
        QCOMPARE(compareNames(QStringLiteral("äpfel"), QStringLiteral("Äpfel")), 0);
        // Sort keys order exactly like the comparison.
        const QStringList words{"b", "A", "a", "Äb", "ab", "", "z9", "Z10"};
        // Keys are addressed by the order in which they were added, so index i has to match
        // words[i]. The list includes an empty name and pairs differing only in case or accent.
        NameSortKeys keys;
        for (const QString &w : words)
            keys.add(w);
        for (int i = 0; i < words.size(); ++i)
            for (int j = 0; j < words.size(); ++j)
                QCOMPARE(keys.compare(i, j), compareNames(words[i], words[j]));
    }

    // Names of printable ASCII get cheap keys; they must order exactly like
    // the collator, alone and mixed with other names.
    void asciiKeysFollowTheCollator()
    {
        // A fixed seed yields the same 300 names on every run, so a failure can be repeated.
        std::mt19937 rng(11);
        const QString alphabet = QStringLiteral(" !#$%&'()+,-.0123456789;=@ABCXYZ[]^_`abcxyz{}~");
        QStringList words;
        for (int i = 0; i < 300; ++i) {
            QString w;
            // The loop runs from 0..5 down to 0 inclusive, which makes names of one to six
            // characters and no empty one.
            for (int n = int(rng() % 6); n >= 0; --n)
                w += alphabet.at(int(rng() % alphabet.size()));
            words << w;
        }
        // Danish sorts "aa" after "z": a collation with rules of its own.
        QLocale::setDefault(QLocale(QStringLiteral("da_DK")));
        // The collation has to be reset after each change of the default locale, otherwise
        // comparisons could go on with the former rules.
        resetNameCollation();
        QVERIFY(compareNames(QStringLiteral("aa"), QStringLiteral("z")) > 0);
        NameSortKeys danish;
        danish.add(QStringLiteral("aa"));
        danish.add(QStringLiteral("z"));
        QCOMPARE(danish.compare(0, 1), 1);
        QLocale::setDefault(QLocale::c());
        resetNameCollation();
        // The first pass has ASCII names alone; the second adds one accented name last, so cheap
        // and full keys must agree within one set.
        for (bool mixed : {false, true}) {
            NameSortKeys keys;
            for (const QString &w : words)
                keys.add(w);
            if (mixed) {
                words << QStringLiteral("Éclair");
                keys.add(words.last());
            }
            // Steps of 7 check about a seventh of the pairs, which keeps the run short while still
            // reaching every name as i. Each row starts with the name against itself.
            for (int i = 0; i < words.size(); ++i)
                for (int j = i; j < words.size(); j += 7)
                    QCOMPARE(keys.compare(i, j), compareNames(words[i], words[j]));
        }
    }

    void correctPathOfExistingFolder()
    {
        QTemporaryDir dir;
        // An existing folder is shown with the display name of its volume in front and a slash at
        // the end, while a path that doesn't exist comes back unchanged.
        const QString shown = correctPath(dir.path());
        const QByteArray root = Places::volumeRootOf(QFile::encodeName(dir.path()));
        QVERIFY2(shown.startsWith(Places::volumeDisplayName(root) + QLatin1Char('/')), qPrintable(shown));
        QVERIFY(shown.endsWith(QDir(dir.path()).dirName() + QLatin1Char('/')));
        QCOMPARE(correctPath(QStringLiteral("/no/such/place")), QStringLiteral("/no/such/place"));
    }

    void dates1904()
    {
        // All zeros stand for "no date" in both directions: they convert to an empty optional, and
        // an invalid QDateTime converts back to them.
        QVERIFY(!UTCToNSDate(UTCDateTime{}).has_value());
        QCOMPARE(dateForJan1904().toString(Qt::ISODate), QStringLiteral("1904-01-01T00:00:00Z"));
        // The fraction counts 1/65536 of a second: 0x8000 is 32768, half a second, so with one
        // whole second the result is 1500 ms.
        const auto oneAndHalf = UTCToNSDate(UTCDateTime{0, 1, 0x8000});
        QVERIFY(oneAndHalf.has_value());
        QCOMPARE(dateForJan1904().msecsTo(*oneAndHalf), qint64(1500));
        // 2^32 seconds go into the high part.
        const QDateTime far = dateForJan1904().addSecs(qint64(1) << 32).addMSecs(250);
        const UTCDateTime utc = NSDateToUTC(far);
        QCOMPARE(utc.highSeconds, quint16(1));
        QCOMPARE(utc.lowSeconds, quint32(0));
        // 250 ms is a quarter of 65536, that is 16384 or 0x4000, so the way back is exact.
        QCOMPARE(utc.fraction, quint16(0x4000));
        QCOMPARE(*UTCToNSDate(utc), far);
        QCOMPARE(NSDateToUTC(QDateTime()), UTCDateTime{});
    }

    // The MIME answers kept per extension equal the database's own.
    void mimeCacheMatchesDatabase_data()
    {
        QTest::addColumn<QString>("name");
        // Chosen for the cases a cache by extension can get wrong: double extensions, names
        // without one, a leading dot, a trailing tilde, and foo.C beside foo.c, where case can
        // decide the type.
        for (const char *n : {"a.txt", "b.TXT", "x.tar.gz", "photo.2023.jpg", "Makefile", "CMakeLists.txt",
                              "README.md", "foo.C", "foo.c", "notes.txt~", "noext", ".bashrc", "archive.zip"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void mimeCacheMatchesDatabase()
    {
        QFETCH(QString, name);
        // MatchExtension judges by name alone, so none of these files needs to exist.
        const QMimeType expected = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        // Twice: the second answer comes from the cache.
        QCOMPARE(MimeCache::forFileName(name).name, expected.name());
        QCOMPARE(MimeCache::forFileName(name).comment, expected.comment());
        QCOMPARE(MimeCache::forFileName(name).iconName, expected.iconName());
    }

    void iconNames()
    {
        QCOMPARE(getSmallIconRef(QStringLiteral("fldr")), QStringLiteral("folder"));
        QCOMPARE(getSmallIconRef(QStringLiteral("abdg")), QStringLiteral("emblem-symbolic-link"));
        QCOMPARE(getSmallIconRef(QStringLiteral("????")), QStringLiteral("unknown"));
        // Takes the extension without its dot, and a double one such as tar.gz is recognised as a
        // whole.
        QCOMPARE(getIconForType(QStringLiteral("txt")), QStringLiteral("text-plain"));
        QCOMPARE(getIconForType(QStringLiteral("tar.gz")), QStringLiteral("application-x-compressed-tar"));

        QTemporaryDir dir;
        // The file stays empty, so the audio icon expected below can come only from its name.
        QFile f(dir.filePath("song.mp3"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QDir(dir.path()).mkdir("sub");
        // The link targets are relative and resolve against the folder holding the link, not the
        // working directory.
        QFile::link("sub", dir.filePath("link-to-sub"));
        QFile::link("missing.png", dir.filePath("dangling.png"));
        // Starts at -1 so that the 0 checked below proves the call wrote it.
        int color = -1;
        QCOMPARE(getIconForPath(QFile::encodeName(dir.filePath("sub")), &color), QStringLiteral("folder"));
        QCOMPARE(color, 0);
        QCOMPARE(getIconForPath(QFile::encodeName(dir.filePath("song.mp3"))), QStringLiteral("audio-mpeg"));
        QCOMPARE(getIconForPath(QFile::encodeName(dir.filePath("link-to-sub"))), QStringLiteral("folder"));
        // A link to a folder shows the folder's icon, but with its target missing the extension
        // has to decide. A path with nothing there at all gets the CLIP icon instead.
        QCOMPARE(getIconForPath(QFile::encodeName(dir.filePath("dangling.png"))), QStringLiteral("image-png"));
        QCOMPARE(getIconForPath(QFile::encodeName(dir.filePath("gone"))), getSmallIconRef(QStringLiteral("CLIP")));
        QCOMPARE(getIconForPath(QFile::encodeName(QDir::homePath())), QStringLiteral("user-home"));
    }
};

PF_TEST_MAIN_CORE(TestExtensions)
#include "tst_extensions.moc"

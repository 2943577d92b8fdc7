// Which paths a viewer window keeps, the content look, the automatic viewer
// choice and the stored viewer order.
#include "pftest.h"

#include "base/userdefaults.h"
#include "viewer/keys.h"
#include "viewer/viewerchoice.h"
#include "viewer/viewertable.h"

#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pf;

// Each slot writes its fixtures into m_dir, puts tables into the standard UserDefaults where it
// needs them, and then builds a KSViewerTableSource, which takes its records from those defaults
// when constructed. A table must therefore be stored before the source is created. The folder and
// the defaults are shared by all slots; only the defaults are reset between them.
class TestChoice : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        // An existing file of the same name is truncated, so data rows can reuse one name. The
        // QFile destructor closes and flushes the file on return, before a caller looks at the
        // path.
        const QString p = m_dir.filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    }
    static UserDefaults &defaults() { return UserDefaults::standard(); }
    // Builds a record in the form the defaults hold. Without an id the UniqueIdentifier key is
    // left out altogether, which is how the built-in records are stored here.
    static QVariantMap stored(const QString &name, int number, const QStringList &types, const QString &id = {})
    {
        QVariantMap r{{"MountName", name}, {"ClassNumber", number}, {"FileTypes", types}};
        if (!id.isEmpty())
            r.insert("UniqueIdentifier", id);
        return r;
    }
    // The built-in records in their default order, class numbers 0 to 6, so an index into the
    // fresh list is also the class number. The tests below rely on that when they move, replace or
    // insert records.
    static QVariantList builtInStored()
    {
        QVariantList l;
        for (const BuiltInViewer &v : builtInViewers())
            l.append(stored(QString::fromLatin1(v.name), v.number, v.extensions));
        return l;
    }
    // Reduces a table to its class numbers in table order. Both plug-ins in these tests show up as
    // 255, so telling them apart takes the UniqueIdentifier.
    static QList<int> classes(const KSViewerTableSource &t)
    {
        QList<int> out;
        for (const QVariantMap &r : t.records())
            out.append(r.value("ClassNumber").toInt());
        return out;
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so a table stored by one
    // test cannot change the viewer chosen in the next.
    void init()
    {
        defaults().removeObject(viewerkeys::ViewerClasses);
        defaults().removeObject(viewerkeys::PanefluxViewerPlugIns);
        defaults().removeObject(viewerkeys::PanefluxPlugIns);
    }

    void pathSets()
    {
        const QString file = write("a.txt", "a");
        const QString other = write("b.txt", "b");
        QDir(m_dir.path()).mkdir("folder");
        const QString folder = m_dir.filePath("folder");
        const QString fifo = m_dir.filePath("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString link = m_dir.filePath("link.txt");
        QVERIFY(QFile::link(file, link));
        const QString dangling = m_dir.filePath("dangling");
        QVERIFY(QFile::link(m_dir.filePath("nothing"), dangling));
        const QString sock = m_dir.filePath("sock");
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(sock).constData(), sizeof addr.sun_path);
        // Binding is what creates the socket's entry in the folder; nothing has to listen on it.
        QCOMPARE(::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

        // Files keep the order they were given in, and the folder between them is dropped.
        QCOMPARE(viewablePaths({file, folder, other}), QStringList({file, other}));
        // Whatever is not a regular file in the end is dropped: a folder, a pipe, a socket, a
        // device, a link to nothing and a missing path.
        QCOMPARE(viewablePaths({folder, fifo, sock, "/dev/zero", dangling, m_dir.filePath("missing")}), QStringList());
        // A link to a regular file counts as a file, and the link's own path is returned, not its
        // target's.
        QCOMPARE(viewablePaths({link}), QStringList({link}));
        ::close(s);
    }

    void sniff_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("text");
        QTest::newRow("abc") << QByteArray("abc") << true;
        // The explicit length is needed: built from the bare literal, the array would end at the
        // first NUL and this row would test empty content.
        QTest::newRow("starts with NUL") << QByteArray("\0abc", 4) << false;
        QTest::newRow("two NULs") << QByteArray("\0\0", 2) << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("UTF-16 mark") << QByteArray("\xFF\xFEh\0i\0", 6) << true;
        QTest::newRow("tabs and line ends") << QByteArray("a\tb\r\nc\n") << true;
        QTest::newRow("a Latin-1 letter") << QByteArray("caf\xE9") << false;
        // The x bytes fill offsets 0 to 65535, so the first control byte sits at 65536, just past
        // the part that is looked at.
        QTest::newRow("binary after 64 KiB") << QByteArray(65536, 'x') + QByteArray(34464, '\x01') << true;
        // One x fewer puts a control byte at offset 65535, the last one looked at, and that single
        // byte is enough to make the file binary.
        QTest::newRow("binary at 64 KiB - 1") << QByteArray(65535, 'x') + QByteArray(10, '\x01') << false;
    }
    void sniff()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, text);
        QCOMPARE(sniffIsText(write("data.xyz", bytes)), text);
    }

    void sniffNeverOpensAFifo()
    {
        const QString fifo = m_dir.filePath("pipe.xyz");
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        // Opening a pipe for reading blocks until a writer appears, and there is none here, so a
        // look that opened it would hang the test.
        QVERIFY(sniffIsText(fifo)); // answered at once, nothing read
    }

    void choice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("mode");
        QTest::addColumn<int>("expected");
        QTest::newRow("no extension") << "notes" << QVariant() << viewerclass::PlainText;
        QTest::newRow("txt") << "a.txt" << QVariant() << viewerclass::PlainText;
        QTest::newRow("upper-case MOV") << "movie.MOV" << QVariant() << viewerclass::Media;
        QTest::newRow("page.HTM") << "page.HTM" << QVariant() << viewerclass::HtmlRtf;
        // No built-in record claims xyz, so -1 is expected instead of a class, even though the
        // file's content is plain text.
        QTest::newRow("unclaimed: the content decides") << "data.xyz" << QVariant() << -1;
        // The leading dot starts a hidden name and not an extension, so this goes the same way as
        // "notes".
        QTest::newRow("hidden name has no extension") << ".profile" << QVariant() << viewerclass::PlainText;
        QTest::newRow("mode 3: hex") << "a.png" << QVariant(3) << viewerclass::Hex;
        QTest::newRow("mode 2: binary") << "a.txt" << QVariant(2) << viewerclass::Binary;
        QTest::newRow("mode 1: text") << "a.pdf" << QVariant(1) << viewerclass::PlainText;
        QTest::newRow("mode 0: automatic") << "a.pdf" << QVariant(0) << viewerclass::PDF;
        // The string "3" is not converted to mode 3: the extension still decides and gives PDF,
        // not hex.
        QTest::newRow("mode not a number") << "a.pdf" << QVariant("3") << viewerclass::PDF;
    }
    void choice()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, mode);
        QFETCH(int, expected);
        KSViewerTableSource table;
        QCOMPARE(chooseViewer(write(name, "x"), table.records(), mode).classNumber, expected);
    }

    void folderGetsTheFolderViewerInEveryMode()
    {
        KSViewerTableSource table;
        // Mode 3 sends a file to hex whatever its extension, but a folder is settled before the
        // mode counts.
        QCOMPARE(chooseViewer(m_dir.path(), table.records(), QVariant(3)).classNumber, viewerclass::Folder);
    }

    void tableOrderDecides()
    {
        // Binary moved above plain text: a file without extension goes to binary.
        QVariantList l = builtInStored();
        l.swapItemsAt(0, 1);
        defaults().setObject(viewerkeys::ViewerClasses, l);
        KSViewerTableSource table;
        QCOMPARE(chooseViewer(write("notes", "\xF0\xF1"), table.records(), {}).classNumber, viewerclass::Binary);
    }

    void storedTables()
    {
        // Seven records with hex first: kept in that order, names as stored.
        QVariantList l = builtInStored();
        // Moving index 2 to the front turns 0, 1, 2, 3 into 2, 0, 1, 3; the next line then
        // replaces that hex record with a renamed one.
        l.move(2, 0);
        l[0] = stored("My Hex", 2, {"bin"});
        defaults().setObject(viewerkeys::ViewerClasses, l);
        {
            KSViewerTableSource t;
            QCOMPARE(classes(t), QList<int>({2, 0, 1, 3, 4, 5, 6}));
            QCOMPARE(t.recordAtIndex(0).value("MountName").toString(), QString("My Hex"));
            // HostName was never stored; the table derives it from FileTypes.
            QCOMPARE(t.recordAtIndex(0).value("HostName").toString(), QString("bin"));
        }
        // Six records (or not an array): the default order, stored.
        l.removeLast();
        defaults().setObject(viewerkeys::ViewerClasses, l);
        {
            KSViewerTableSource t;
            QCOMPARE(classes(t), QList<int>({0, 1, 2, 3, 4, 5, 6}));
            // Building the source also writes the repaired table back, so the defaults hold seven
            // records again.
            QCOMPARE(defaults().arrayForKey(viewerkeys::ViewerClasses).size(), 7);
        }
        defaults().setObject(viewerkeys::ViewerClasses, QString("junk"));
        QCOMPARE(classes(KSViewerTableSource()), QList<int>({0, 1, 2, 3, 4, 5, 6}));
        // A media record stored with an earlier release's defaults learns
        // mp4 and the others; one the user edited stays as it is.
        const QStringList earlier{"mov", "swf", "avi", "mpg", "mpeg", "aiff", "aif", "midi", "wav", "mp3", "wma", "m4a"};
        // The first pass stores exactly the earlier default list, the second a shorter list
        // standing for a user's edit. Comparing with types == earlier checks both: only the first
        // gains mkv and sends clip.webm to Media.
        for (const QStringList &types : {earlier, QStringList{"mov", "avi"}}) {
            l = builtInStored();
            l[6] = stored("Media (Audio/Video)", 6, types);
            defaults().setObject(viewerkeys::ViewerClasses, l);
            KSViewerTableSource t;
            const QStringList now = t.recordAtIndex(6).value("FileTypes").toStringList();
            QCOMPARE(now.contains("mkv"), types == earlier);
            QCOMPARE(chooseViewer(write("clip.webm", "x"), t.records(), {}).classNumber == viewerclass::Media,
                     types == earlier);
        }
    }

    void pluginRecords()
    {
        // A stale plug-in (no bundle registered) is dropped; a registered one
        // is kept where it was; a new one is appended after everything.
        QVariantList l = builtInStored();
        l.insert(1, stored("Gone", 255, {"src"}, "org.example.gone"));
        // After both insertions the order is 0, Gone, Kept, 1 to 6. Dropping Gone moves Kept to
        // index 1, and New lands at index 8.
        l.insert(2, stored("Kept", 255, {"c"}, "org.example.kept"));
        defaults().setObject(viewerkeys::ViewerClasses, l);
        defaults().setObject(viewerkeys::PanefluxPlugIns,
                             QVariantMap{{"Kept.bundle", "org.example.kept"}, {"New.bundle", "org.example.new"}});
        defaults().setObject(viewerkeys::PanefluxViewerPlugIns,
                             QVariantList{QVariantMap{{"Name", "Kept"}, {"Formats", QStringList{"c"}},
                                                      {"BundlePath", "Kept.bundle"}, {"UniqueIdentifier", "org.example.kept"}},
                                          QVariantMap{{"Name", "New"}, {"Formats", QStringList{"h", "hpp"}},
                                                      {"BundlePath", "New.bundle"}, {"UniqueIdentifier", "org.example.new"}}});
        KSViewerTableSource t;
        QCOMPARE(classes(t), QList<int>({0, 255, 1, 2, 3, 4, 5, 6, 255}));
        QCOMPARE(t.recordAtIndex(1).value("UniqueIdentifier").toString(), QString("org.example.kept"));
        // Several extensions are joined with a comma and a space for HostName.
        QCOMPARE(t.recordAtIndex(8).value("HostName").toString(), QString("h, hpp"));
        QCOMPARE(t.pluginRecords().size(), 2);
        const QVariantList saved = defaults().arrayForKey(viewerkeys::ViewerClasses);
        QCOMPARE(saved.size(), 9);
        QVERIFY(!saved[8].toMap().contains("BundleName"));
        // Only the new plug-in lists hpp, so an appended record takes part in the choice at once.
        QCOMPARE(chooseViewer(write("x.hpp", "x"), t.records(), {}).classNumber, 255);
    }

    void moves()
    {
        KSViewerTableSource t;
        // Moves past either end are refused and leave the order alone, so the one accepted move
        // below starts from 0 to 6.
        QVERIFY(!t.moveUpRecordAtIndex(0));
        QVERIFY(!t.moveDownRecordAtIndex(6));
        QVERIFY(t.moveDownRecordAtIndex(0));
        t.saveWithKey(viewerkeys::ViewerClasses);
        // A second source reads the order back from the defaults, which shows that the move was
        // stored and not just held in t.
        QCOMPARE(classes(KSViewerTableSource()), QList<int>({1, 0, 2, 3, 4, 5, 6}));
    }
};

PF_TEST_MAIN_CORE(TestChoice)
#include "tst_choice.moc"

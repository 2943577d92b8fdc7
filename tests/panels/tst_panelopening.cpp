// What opening a panel's row does, decided from the row and real files.
#include "pftest.h"

#include "panels/keys.h"
#include "panels/rowopening.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

// Each case builds a row item in memory, passes it to rowOpeningFor and compares the action and
// path with what is on disk. The folder is set up once and shared, and no case changes it; the
// type comes from the test data, so it can disagree with the disk.
class TestPanelOpening : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // The folder's path as raw bytes. Names are appended to it as bytes because one of them is not
    // valid UTF-8 and might not survive a detour through QString.
    QByteArray m_root;

    // An empty name gives an item with an empty path. Joining it as usual would give the folder
    // itself, which exists, and the "no path" row would test something else.
    FSItemPtr row(const QByteArray &name, const QString &type = keys::TypeRegular) const
    {
        auto r = std::make_shared<FSItem>();
        r->dictionary().setRawPath(name.isEmpty() ? QByteArray() : m_root + "/" + name);
        r->dictionary().setType(type);
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = QFile::encodeName(m_dir.path());
        QVERIFY(QDir().mkpath(m_dir.filePath("folder")));
        QVERIFY(QDir().mkpath(m_dir.filePath("shut")));
        QFile(m_dir.filePath("file.txt")).open(QIODevice::WriteOnly);
        QCOMPARE(::mkdir((m_root + "/caf\xe9").constData(), 0755), 0); // not UTF-8
        // Link targets are relative, so they resolve against the folder that holds the link.
        QCOMPARE(::symlink("file.txt", (m_root + "/to-file").constData()), 0);
        QCOMPARE(::symlink("folder", (m_root + "/to-folder").constData()), 0);
        QCOMPARE(::chmod((m_root + "/shut").constData(), 0), 0);
    }
    // Gives the folder its permissions back before m_dir is destroyed and deletes everything below
    // it.
    void cleanupTestCase() { ::chmod((m_root + "/shut").constData(), 0755); }

    void rows_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("path"); // relative to the folder; "" for none
        // False when the path cannot be shown as text without loss, as with the lone byte \xe9.
        QTest::addColumn<bool>("textExact");
        const QString file = keys::TypeRegular, dir = keys::TypeDirectory, link = keys::TypeSymbolicLink;
        QTest::newRow("file") << QByteArray("file.txt") << file << int(RowOpening::OpenFile) << QByteArray("file.txt") << true;
        QTest::newRow("folder") << QByteArray("folder") << dir << int(RowOpening::ShowFolder) << QByteArray("folder") << true;
        QTest::newRow("folder not UTF-8") << QByteArray("caf\xe9") << dir << int(RowOpening::ShowFolder)
                                          << QByteArray("caf\xe9") << false;
        QTest::newRow("unreadable folder") << QByteArray("shut") << dir << int(RowOpening::AccessDenied)
                                           << QByteArray("shut") << true;
        // A link to a file opens its target; one to a folder is entered as itself.
        QTest::newRow("link to file") << QByteArray("to-file") << link << int(RowOpening::OpenLinkTarget)
                                      << QByteArray("file.txt") << true;
        QTest::newRow("link to folder") << QByteArray("to-folder") << link << int(RowOpening::ShowFolder)
                                        << QByteArray("to-folder") << true;
        QTest::newRow("gone") << QByteArray("gone") << file << int(RowOpening::NotFound) << QByteArray("gone") << true;
        QTest::newRow("no path") << QByteArray() << file << int(RowOpening::NotFound) << QByteArray() << true;
        // Decided by the type alone: the same empty path with a regular file's type is NotFound in
        // the row above.
        QTest::newRow("file system") << QByteArray() << keys::TypeFileSystem << int(RowOpening::ShowFileSystem)
                                     << QByteArray() << true;
    }
    void rows()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, type);
        QFETCH(int, action);
        QFETCH(QByteArray, path);
        QFETCH(bool, textExact);
        // Permission bits do not stop root, so AccessDenied could not come up.
        if (name == "shut" && ::geteuid() == 0)
            QSKIP("root enters any folder");
        const RowOpening o = rowOpeningFor(*row(name, type));
        QCOMPARE(int(o.action), action);
        if (action != RowOpening::ShowFileSystem) {
            QByteArray expected = path.isEmpty() ? QByteArray() : m_root + "/" + path;
            // Both sides are resolved first, so a link target may be spelled differently as long
            // as it leads to the same file.
            QCOMPARE(QFileInfo(QFile::decodeName(o.path)).canonicalFilePath(),
                     QFileInfo(QFile::decodeName(expected)).canonicalFilePath());
            // A path that does not exist resolves to an empty string, so for "gone" the comparison
            // above proves little and this one checks the path. Link targets are left out, as
            // their spelling may differ.
            if (!path.isEmpty() && action != RowOpening::OpenLinkTarget)
                QCOMPARE(o.path, expected); // the row's own bytes
            QCOMPARE(o.textExact, textExact);
        }
    }

    // One item is changed step by step, and each check builds on the state before it.
    void levelUp()
    {
        // ".." at a volume's root leads to the drives list; elsewhere to
        // the parent folder, as long as it is there.
        auto up = std::make_shared<FSUpItem>();
        up->dictionary().setRawPath(m_root);
        up->setLevelUp(true);
        RowOpening o = rowOpeningFor(*up);
        QCOMPARE(int(o.action), int(RowOpening::ShowParent));
        QCOMPARE(o.path, m_root);
        up->dictionary().setSelector(keys::SelectorShowDrives);
        QCOMPARE(int(rowOpeningFor(*up).action), int(RowOpening::ShowDrives));
        // The drives selector is still set here, so a missing path takes precedence over it.
        up->dictionary().setRawPath(m_root + "/gone");
        QCOMPARE(int(rowOpeningFor(*up).action), int(RowOpening::NotFound));
    }
};

PF_TEST_MAIN_CORE(TestPanelOpening)
#include "tst_panelopening.moc"

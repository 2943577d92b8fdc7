// The rules behind a panel's in-place rename, over real files: which items
// may be edited, and where a mounted file system's item goes.
#include "pftest.h"

#include "panels/inlinerename.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

class TestPanelNames : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void mayRenameInPlace_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("may");
        QTest::newRow("file") << "open/file" << true;
        QTest::newRow("folder") << "open/folder" << true;
        QTest::newRow("dangling link") << "open/dangling" << true; // renamed as itself
        QTest::newRow("gone") << "open/gone" << false;
        QTest::newRow("folder refuses") << "shut/file" << false;
        QTest::newRow("no path") << QString() << false;
    }
    void mayRenameInPlace()
    {
        QFETCH(QString, item);
        QFETCH(bool, may);
        if (item.startsWith(QLatin1String("shut")) && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        const QString open = m_dir.filePath("open"), shut = m_dir.filePath("shut");
        QDir().mkpath(open + "/folder");
        QDir().mkpath(shut);
        QFile(open + "/file").open(QIODevice::WriteOnly);
        QFile(shut + "/file").open(QIODevice::WriteOnly);
        ::symlink("nowhere", QFile::encodeName(open + "/dangling").constData());
        ::chmod(QFile::encodeName(shut).constData(), 0555);
        const QByteArray path = item.isEmpty() ? QByteArray() : QFile::encodeName(m_dir.filePath(item));
        const bool answer = pf::mayRenameInPlace(path);
        ::chmod(QFile::encodeName(shut).constData(), 0755);
        QCOMPARE(answer, may);
    }

    void fileSystemRenameTarget_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("to");
        QTest::newRow("plain") << "/docs/a.txt" << "b.txt" << "/docs/b.txt";
        QTest::newRow("at the root") << "/a.txt" << "b.txt" << "/b.txt";
        QTest::newRow("folder") << "/docs/sub/" << "other" << "/docs/other";
        QTest::newRow("unchanged") << "/docs/a.txt" << "a.txt" << QString();
        QTest::newRow("slash") << "/docs/a.txt" << "x/y" << QString();
        QTest::newRow("empty") << "/docs/a.txt" << QString() << QString();
        // A server's name that is not UTF-8: its path holds the byte as a kept
        // surrogate and the field shows it as "\xFF"; an edit that leaves the
        // "\xFF" whole keeps the byte, a typed "\xFF" stays four characters.
        const QString ff = QStringLiteral("/pub/caf") + QChar(0xDCFF) + QStringLiteral(".txt");
        QTest::newRow("byte kept") << ff << "caf\\xFF_r.txt"
                                   << QStringLiteral("/pub/caf") + QChar(0xDCFF) + QStringLiteral("_r.txt");
        QTest::newRow("byte field unchanged") << ff << "caf\\xFF.txt" << QString();
        QTest::newRow("typed escape is text") << "/pub/a.txt" << "a\\xFF.txt" << "/pub/a\\xFF.txt";
    }
    void fileSystemRenameTarget()
    {
        QFETCH(QString, from);
        QFETCH(QString, typed);
        QFETCH(QString, to);
        QCOMPARE(pf::fileSystemRenameTarget(from, typed), to);
    }
};

PF_TEST_MAIN_CORE(TestPanelNames)
#include "tst_panelnames.moc"

// A panel's status line and its folder sizes, over real folders.
#include "pftest.h"

#include "panels/fsitem.h"
#include "panels/panelstatus.h"

using namespace pf;

namespace {

void writeFile(const QString &path, int bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

FSItemPtr rowFor(const QString &path, const QString &sizeText)
{
    auto row = std::make_shared<FSItem>();
    row->dictionary().setRawPath(QFile::encodeName(path));
    row->dictionary().setSize(sizeText);
    return row;
}

FSItemPtr upRow()
{
    auto row = std::make_shared<FSUpItem>();
    row->dictionary().setRawPath("/");
    row->setLevelUp(true);
    return row;
}

} // namespace

class TestPanelStatus : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeFile(m_dir.filePath("one/a"), 1000);
        writeFile(m_dir.filePath("one/sub/b"), 2000);
        writeFile(m_dir.filePath("two/c"), 300);
        writeFile(m_dir.filePath("file"), 42);
    }

    void lineFor_data()
    {
        QTest::addColumn<bool>("marks");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("upSelected");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("approximate");
        const QString free = QStringLiteral("9 Mb free");
        // Five rows, the first "..": four items. The view's own selection
        // always holds the cursor row, so one selected row is the cursor.
        QTest::newRow("view, cursor only") << false << 1 << false << QStringLiteral("notes.txt  9 Mb free") << false;
        QTest::newRow("view, two rows") << false << 2 << false
                                        << QStringLiteral("2 of 4 items selected, 2 kb (2,048 bytes).  9 Mb free") << false;
        QTest::newRow("view, '..' left out") << false << 3 << true
                                            << QStringLiteral("2 of 4 items selected, 2 kb (2,048 bytes).  9 Mb free") << false;
        QTest::newRow("one mark") << true << 1 << false
                                  << QStringLiteral("1 of 4 items selected, 2 kb (2,048 bytes).  9 Mb free") << false;
        QTest::newRow("no marks") << true << 0 << false << QStringLiteral("notes.txt  9 Mb free") << false;
        // Sizes a listing rounds ("11.3k"): no byte count is made of them.
        QTest::newRow("view, two rows of rounded sizes")
            << false << 2 << false << QStringLiteral("2 of 4 items selected, about 2 kb.  9 Mb free") << true;
    }
    void lineFor()
    {
        QFETCH(bool, marks);
        QFETCH(int, selected);
        QFETCH(bool, upSelected);
        QFETCH(QString, line);
        QFETCH(bool, approximate);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        PanelStatus::Selection s;
        s.approximate = approximate;
        s.marks = marks;
        s.selected = selected;
        s.bytes = 2048;
        s.rows = 5;
        s.upRow = true;
        s.upSelected = upSelected;
        s.hasCursor = true;
        s.cursorName = QStringLiteral("notes.txt");
        QCOMPARE(PanelStatus::lineFor(s, QStringLiteral("9 Mb free")), line);
        s.hasCursor = false;
        if (selected <= (marks ? 0 : 1))
            QCOMPARE(PanelStatus::lineFor(s, QString()), QStringLiteral("No items selected"));
    }

    void listingErrorWinsUntilCleared()
    {
        PanelStatus status;
        QStringList said;
        connect(&status, &PanelStatus::textChanged, [&](const QString &t) { said << t; });
        PanelStatus::Selection s;
        s.hasCursor = true;
        s.cursorName = QStringLiteral("a");
        const QByteArray folder = QFile::encodeName(m_dir.path());
        status.update(s, folder);
        QVERIFY(status.text().startsWith(QLatin1String("a  ")));
        QVERIFY(status.text().endsWith(QLatin1String(" free")));
        status.setListingError(QStringLiteral("Permission denied"));
        status.update(s, folder); // the selection moves: the reason stays
        QCOMPARE(status.text(), QStringLiteral("Permission denied"));
        status.clearListingError();
        status.update(s, QByteArray()); // no local folder: no free space
        QCOMPARE(status.text(), QStringLiteral("a  "));
        QCOMPARE(said.size(), 3); // told only when the text changes
    }

    void sizes()
    {
        PanelStatus status;
        const FSItemPtr one = rowFor(m_dir.filePath("one"), QStringLiteral("--"));
        const FSItemPtr file = rowFor(m_dir.filePath("file"), QStringLiteral("42"));
        int finished = 0;
        connect(&status, &PanelStatus::sizesFinished, [&] { ++finished; });
        // ".." and rows naming nothing are no items to size.
        QVERIFY(!status.computeSizes({upRow(), rowFor(QString(), QStringLiteral("x"))}));
        QVERIFY(!status.isComputingSizes());
        QVERIFY(status.computeSizes({upRow(), one, file}));
        QVERIFY(status.isComputingSizes());
        QTRY_COMPARE(finished, 1);
        QVERIFY(!status.isComputingSizes());
        QCOMPARE(one->dictionary().realSize, quint64(3000));
        QCOMPARE(one->dictionary().sizeText(), QStringLiteral("3 kb"));
        QCOMPARE(file->dictionary().realSize, quint64(42));
    }

    void cancelGivesBackOldTexts()
    {
        // A file is sized without entering a folder, so it is done before
        // the folder after it reports its first total: cancelling then
        // keeps the file's size and gives the folder its old text back.
        PanelStatus status;
        const FSItemPtr file = rowFor(m_dir.filePath("file"), QStringLiteral("old file"));
        const FSItemPtr two = rowFor(m_dir.filePath("two"), QStringLiteral("old folder"));
        QList<FSItem *> changed;
        bool cancelled = false;
        int finished = 0;
        connect(&status, &PanelStatus::sizesFinished, [&] { ++finished; });
        connect(&status, &PanelStatus::rowChanged, [&](FSItem *row) {
            changed << row;
            if (row == two.get() && !cancelled) {
                cancelled = true;
                QVERIFY(status.cancelSizes());
            }
        });
        QVERIFY(status.computeSizes({file, two}));
        QTRY_VERIFY(cancelled);
        QVERIFY(!status.isComputingSizes());
        QVERIFY(!status.cancelSizes());
        QCOMPARE(file->dictionary().sizeText(), QStringLiteral("42"));
        QCOMPARE(two->dictionary().sizeText(), QStringLiteral("old folder"));
        QCOMPARE(changed.last(), two.get()); // its old text was shown again
        // Nothing the cancelled walk still reports reaches the rows; a new
        // request runs to its end.
        QVERIFY(status.computeSizes({two}));
        QTRY_COMPARE(finished, 1);
        QCOMPARE(two->dictionary().realSize, quint64(300));
        QCOMPARE(two->dictionary().sizeText(), QStringLiteral("300"));
    }
};

PF_TEST_MAIN_CORE(TestPanelStatus)
#include "tst_panelstatus.moc"

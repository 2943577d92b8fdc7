// The file dialog takes its start folder and proposed name as bytes and
// gives the choice back as bytes: a folder whose name is not text opens
// through its alias and a name chosen there lands in the folder itself,
// beside look-alikes whose names show the same text ("dir\\xFF") or decode
// the same (U+FFFD); a proposed name that is not text keeps its bytes, also
// when it is edited; a choice in the private folder is refused and the
// dialog stays open.
#include "bytefiles.h"
#include "pftest.h"

#include "base/privatedir.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

const QByteArray kByteDir("dir\xff");
const QByteArray kLookalikeDir("dir\\xFF");
const QByteArray kReplacedDir("dir\xef\xbf\xbd");

QLineEdit *nameField(QFileDialog *d)
{
    return d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Answers the next message box named name with button (polling, since the
// box runs its own loop inside the dialog's accept).
void answerBox(const QString &name, QMessageBox::StandardButton button, bool *seen)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, button, seen] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->objectName() == name) {
                *seen = true;
                box->button(button)->click();
                timer->deleteLater();
                return;
            }
    });
    timer->start(20);
}

} // namespace

class TestFileDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + "/filedialog-XXXXXX");
        QVERIFY(m_dir->isValid());
        m_root = QFile::encodeName(m_dir->path());
        for (const QByteArray &d : {kByteDir, kLookalikeDir, kReplacedDir, QByteArray("plain")})
            QCOMPARE(::mkdir(m_root + "/" + d, 0755), 0);
        QVERIFY(pftest::writeBytes(m_root + "/" + kByteDir + "/lit\xff.txt", "the byte item\n"));
    }
    void cleanup()
    {
        // QTemporaryDir removes by text: names that are not text go first.
        if (m_dir)
            QCOMPARE(QProcess::execute("rm", {"-rf", "--", m_dir->path()}), 0);
        m_dir.reset();
    }

    void choiceComesBackAsBytes_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");     // proposed
        QTest::addColumn<QString>("typed");       // into the name field; null: the proposal kept
        QTest::addColumn<QString>("prefix");      // put before the proposal (an edit of it)
        QTest::addColumn<QByteArray>("expected"); // below the root
        QTest::newRow("byte folder, typed name") << kByteDir << QByteArray("lit\xff.txt") << "copy.txt" << QString()
                                                 << kByteDir + "/copy.txt";
        QTest::newRow("byte folder, byte name kept")
            << kByteDir << QByteArray("new\xff.txt") << QString() << QString() << kByteDir + "/new\xff.txt";
        QTest::newRow("byte name edited") << kByteDir << QByteArray("new\xff.txt") << QString() << "old-"
                                          << kByteDir + "/old-new\xff.txt";
        QTest::newRow("text folder, byte name kept")
            << QByteArray("plain") << QByteArray("new\xff.txt") << QString() << QString()
            << QByteArray("plain/new\xff.txt");
        QTest::newRow("look-alike folder") << kLookalikeDir << QByteArray("x") << "copy.txt" << QString()
                                           << kLookalikeDir + "/copy.txt";
        QTest::newRow("replaced folder") << kReplacedDir << QByteArray("x") << "copy.txt" << QString()
                                         << kReplacedDir + "/copy.txt";
    }
    void choiceComesBackAsBytes()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(QString, typed);
        QFETCH(QString, prefix);
        QFETCH(QByteArray, expected);
        FileDialog d(nullptr, FileDialog::SaveFile, QStringLiteral("Save"), m_root + "/" + folder, name);
        d.show();
        QVERIFY(nameField(&d));
        // The dialog shows the folder itself, or its alias.
        QCOMPARE(textPaths::itemOf(textPaths::bytesOf(d.directory().absolutePath())), m_root + "/" + folder);
        if (!typed.isNull())
            nameField(&d)->setText(typed);
        if (!prefix.isEmpty())
            nameField(&d)->setText(prefix + nameField(&d)->text());
        d.accept();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.chosenPath(), m_root + "/" + expected);
    }

    // A choice in the private folder (here: up out of the alias) is refused
    // with a message and the dialog stays open; nothing is chosen.
    void privateChoiceIsRefused()
    {
        FileDialog d(nullptr, FileDialog::SaveFile, QStringLiteral("Save"), m_root + "/" + kByteDir, "lit\xff.txt");
        d.show();
        const QString alias = d.directory().absolutePath();
        QVERIFY(FileDialog::isPrivate(QFile::encodeName(alias)));
        d.setDirectory(alias.left(alias.lastIndexOf(QLatin1Char('/'))));
        nameField(&d)->setText(QStringLiteral("lost.txt"));
        bool told = false;
        answerBox(QStringLiteral("PrivateFolderAlert"), QMessageBox::Ok, &told);
        d.accept();
        QVERIFY(told);
        QVERIFY(d.isVisible());
        QVERIFY(d.chosenPath().isEmpty());
        d.reject();
        QVERIFY(d.chosenPath().isEmpty());
    }

    // An existing name is asked about by its bytes: No keeps the dialog
    // open, Yes chooses it.
    void replacingIsAsked()
    {
        FileDialog d(nullptr, FileDialog::SaveFile, QStringLiteral("Save"), m_root + "/" + kByteDir, "lit\xff.txt");
        d.show();
        bool asked = false;
        answerBox(QStringLiteral("ReplaceAlert"), QMessageBox::No, &asked);
        d.accept();
        QVERIFY(asked);
        QVERIFY(d.isVisible() && d.chosenPath().isEmpty());
        asked = false;
        answerBox(QStringLiteral("ReplaceAlert"), QMessageBox::Yes, &asked);
        d.accept();
        QVERIFY(asked);
        QCOMPARE(d.chosenPath(), m_root + "/" + kByteDir + "/lit\xff.txt");
    }

    // Save As beside a look-alike (a name whose bytes are U+FFFD's own,
    // listed as the proposed name is): once the listing has selected the
    // look-alike's row, the proposed name still keeps its bytes, kept as it
    // is or edited by typing, and replacing names the proposed file.
    void proposedNameBesideALookAlike_data()
    {
        QTest::addColumn<QString>("typed"); // before the proposal, by keys
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("kept") << QString() << QByteArray("lit\xff.txt");
        QTest::newRow("edited") << "old-" << QByteArray("old-lit\xff.txt");
    }
    void proposedNameBesideALookAlike()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, expected);
        const QByteArray folder = m_root + "/" + kByteDir;
        QVERIFY(pftest::writeBytes(folder + "/lit\xef\xbf\xbd.txt", "the look-alike\n"));
        FileDialog d(nullptr, FileDialog::SaveFile, QStringLiteral("Save"), folder, "lit\xff.txt");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto *list = d.findChild<QAbstractItemView *>(QStringLiteral("listView"));
        QVERIFY(list);
        // Both names show the same text: the listing has one row for them.
        QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) >= 1);
        QTest::qWait(200); // the dialog selects by the proposal once the listing is in
        // The dialog's own selection of the row its listing shows for the
        // proposal (as when the folder's listing was at hand): that row is
        // the look-alike's as much as the proposed file's.
        nameField(&d)->clearFocus();
        list->selectionModel()->select(list->model()->index(0, 0, list->rootIndex()),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (!typed.isEmpty()) {
            nameField(&d)->setFocus();
            nameField(&d)->setCursorPosition(0);
            QTest::keyClicks(nameField(&d), typed);
        }
        // The proposed file exists: replacing it is asked (by its bytes).
        bool asked = false;
        if (typed.isEmpty())
            answerBox(QStringLiteral("ReplaceAlert"), QMessageBox::Yes, &asked);
        d.accept();
        QCOMPARE(asked, typed.isEmpty());
        QCOMPARE(d.chosenPath(), folder + "/" + expected);
    }

    // A row picked in the listing gives back the text the listing shows,
    // U+FFFD in place of a byte that is not UTF-8: it names the entry shown
    // so, unless an entry's own name is that text.
    void pickedRowNamesTheEntryShown()
    {
        const QByteArray folder = m_root + "/" + kByteDir;
        const QString picked = QStringLiteral("lit\uFFFD.txt");
        for (const QByteArray &expected : {folder + "/lit\xff.txt", folder + "/lit\xef\xbf\xbd.txt"}) {
            if (expected.endsWith("\xbd.txt"))
                QVERIFY(pftest::writeBytes(expected, "the replaced look-alike\n"));
            FileDialog d(nullptr, FileDialog::ExistingFile, QStringLiteral("Open"), folder);
            d.show();
            nameField(&d)->setText(picked);
            d.accept();
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(d.chosenPath(), expected);
        }
    }

    // Every dialog opens in an absolute folder: one given as a name alone,
    // one that is gone and the private folder open the home folder.
    void startFolderIsAbsolute()
    {
        const Result<QString> priv = privateTempDir();
        QVERIFY(priv);
        const QByteArray home = qgetenv("HOME");
        for (const QByteArray &given : {QByteArray(), QByteArray("dir"), m_root + "/gone", QFile::encodeName(*priv)})
            QCOMPARE(FileDialog::startFolder(given), home);
        QCOMPARE(FileDialog::startFolder(m_root + "/" + kByteDir), m_root + "/" + kByteDir);
        // Whatever the process's current folder is.
        QVERIFY(::chdir((m_root + "/" + kByteDir).constData()) == 0);
        FileDialog d(nullptr, FileDialog::SaveFile, QStringLiteral("Save"), QByteArray(), "Unknown");
        QVERIFY(::chdir("/") == 0);
        QCOMPARE(d.directory().absolutePath(), QFile::decodeName(home));
    }
};

PF_TEST_MAIN_WIDGETS(TestFileDialog)
#include "tst_filedialog.moc"

// The Get Info panel on real items: opening, renaming and the comment,
// following the item in the background, the permission boxes, the label,
// the size worker and the preview.
#include "pftest.h"

#include "panels/mainwindowinterface.h"
#include "operations/iteminfo.h"
#include "operations/ui/infoform.h"
#include "operations/ui/rename.h"
#include "panels/fmextensions.h"
#include "panels/ui/colormenu.h"
#include "panels/ui/ksgarrayview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

class MainWindow : public MainWindowInterface {
public:
    QStringList warnings;
    QRect frame() const override { return QRect(100, 400, 800, 600); }
    PanelInterface *activePanel() const override { return nullptr; }
    void fireWarning(const QString &text) override { warnings << text; }
    QWidget *window() const override { return nullptr; }
};

// lstat looks at a link itself, not its target. The mask 07777 keeps the set-user-ID, set-group-ID
// and sticky bits, so a test sees them being dropped. A failed lstat gives mode_t(-1), which no
// masked mode can equal, so the comparison fails.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// An existing file is truncated. A failing QVERIFY returns from this helper only; the calling test
// is marked failed but runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

// The tests share one temporary directory and one main window, and init() resets both before every
// test and every data row, so no row sees another's files or warnings.
class TestGetInfo : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    MainWindow m_main;

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Opens a panel; the test owns it until its window closes.
    QPointer<Rename> open(const QString &p)
    {
        auto *r = new Rename;
        // The QPointer turns null once the panel is destroyed, which is how the tests see that it
        // has gone. A refused panel is not deleted here, since it deletes itself, as notFound()
        // checks.
        if (!r->doSupposedOperation({QFile::encodeName(p)}, nullptr, nullptr))
            return nullptr;
        return r;
    }

private Q_SLOTS:
    void initTestCase() { MainWindowInterface::setShared(&m_main); }
    // m_main dies with this object, so the shared pointer must be cleared first.
    void cleanupTestCase() { MainWindowInterface::setShared(nullptr); }
    void init()
    {
        // This removes the directory itself too, so it is made again under the same path.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        m_main.warnings.clear();
    }

    void notFound()
    {
        QPointer<Rename> r = new Rename;
        QVERIFY(!r->doSupposedOperation({QFile::encodeName(path("nothing"))}, nullptr, nullptr));
        QCOMPARE(m_main.warnings, QStringList{"Not found"});
        // The refused panel is destroyed later, from the event loop, so the check has to poll.
        QTRY_VERIFY(r.isNull());
    }

    void showsTheItem()
    {
        writeFile(path("notes.txt"), "hello");
        // The comment is stored before the panel opens, so the field can only show it by reading
        // it from the item.
        QVERIFY(setFinderCommentForPath(QFile::encodeName(path("notes.txt")), "a comment"));
        auto r = open(path("notes.txt"));
        QVERIFY(r);
        InfoForm *f = r->form();
        QCOMPARE(r->Window()->windowTitle(), QStringLiteral("Info for \"notes.txt\""));
        QCOMPARE(f->NameField->text(), QStringLiteral("notes.txt"));
        QCOMPARE(f->FilePath->text(), path("notes.txt"));
        QCOMPARE(f->SpotlightField->text(), QStringLiteral("a comment"));
        QCOMPARE(f->permissions->OWNER->currentText(), userName(::geteuid()));
        QCOMPARE(f->permissions->OWNER->itemText(0), QStringLiteral("Owner"));
        QCOMPARE(f->permissions->GROUP->itemText(0), QStringLiteral("Group"));
        // Nothing is enclosed in a plain file; folderSizeAndClosing() checks that a folder enables
        // this button.
        QVERIFY(!f->permissions->ApplyToEnclosedButton->isEnabled());
        QVERIFY(f->permissions->boxes()[0]->isEnabled()); // we own it
        QVERIFY(f->Change->isEnabled());
        r->Window()->close();
        QTRY_VERIFY(r.isNull());
    }

    void emptyNameWritesOnlyTheComment()
    {
        writeFile(path("keep"), "k");
        auto r = open(path("keep"));
        // An empty name means no rename: Change still writes the comment and leaves the window
        // open, whereas a valid name closes it, even an unchanged one.
        r->form()->NameField->setText(QString());
        r->form()->SpotlightField->setText("remember this");
        r->form()->Change->click();
        QCOMPARE(getFinderCommentForPath(QFile::encodeName(path("keep"))), QStringLiteral("remember this"));
        QVERIFY(QFile::exists(path("keep")));
        QVERIFY(r->Window()->isVisible());
        r->Window()->close();
    }

    // A comment typed and the window closed without Change is written, not
    // dropped; one that cannot be written keeps the window open to say why,
    // and a second close, once told, closes it.
    void commentWrittenWhenTheWindowCloses()
    {
        writeFile(path("keep"), "k");
        auto r = open(path("keep"));
        r->form()->SpotlightField->setText("typed, then closed");
        r->Window()->close();
        QTRY_VERIFY(r.isNull());
        QCOMPARE(getFinderCommentForPath(QFile::encodeName(path("keep"))), QStringLiteral("typed, then closed"));

        r = open(path("keep"));
        // One character over the limit, so writing the comment has to fail.
        const QString tooLong(kMaxCommentLength + 1, QLatin1Char('c'));
        r->form()->SpotlightField->setText(tooLong);
        // close() returns false when the window refuses to close.
        QVERIFY(!r->Window()->close());
        QVERIFY(r->Window()->isVisible());
        QVERIFY2(r->form()->ErrorText->text().startsWith("Couldn't change this item."),
                 qPrintable(r->form()->ErrorText->text()));
        // The text is still too long, but the error has been shown, so this close goes through and
        // the comment stored earlier stays.
        QVERIFY(r->Window()->close());
        QTRY_VERIFY(r.isNull());
        QCOMPARE(getFinderCommentForPath(QFile::encodeName(path("keep"))), QStringLiteral("typed, then closed"));
    }

    void renameFromThePanel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("renamed") << "new:name" << "";
        QTest::newRow("unchanged") << "item" << "";
        QTest::newRow("slash") << "../escaped" << "Invalid name. Choose another one.";
        QTest::newRow("exists") << "taken" << "Can't rename. Such item already exists.";
    }
    void renameFromThePanel()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        writeFile(path("item"), "mine");
        // Both files exist in every row. Their contents differ, so an overwritten "taken" would
        // show in the "exists" row.
        writeFile(path("taken"), "theirs");
        auto r = open(path("item"));
        r->form()->NameField->setText(name);
        r->form()->Change->click();
        if (error.isEmpty()) {
            QTRY_VERIFY(r.isNull()); // closes
            // In the "unchanged" row this is the original file, still in place.
            QVERIFY(QFile::exists(path(name)));
        } else {
            QCOMPARE(r->form()->errorText(), error);
            QVERIFY(QFile::exists(path("item")));
            QFile t(path("taken"));
            QVERIFY(t.open(QIODevice::ReadOnly));
            QCOMPARE(t.readAll(), QByteArray("theirs"));
            // Had the slash been accepted, "../escaped" would have landed beside the temporary
            // directory.
            QVERIFY(!QFile::exists(m_dir.path() + "/../escaped"));
            r->Window()->close();
        }
    }

    void followsTheItemInTheBackground()
    {
        writeFile(path("doc"), "d");
        auto r = open(path("doc"));
        QVERIFY(QDir().mkpath(path("moved")));
        // Both folder and name change, so the panel cannot find the item again by its old path
        // alone.
        QVERIFY(QFile::rename(path("doc"), path("moved/paper")));
        // Called directly, so the test need not wait for the panel to refresh by itself.
        r->update();
        QCOMPARE(r->form()->NameField->text(), QStringLiteral("paper"));
        QCOMPARE(r->form()->FilePath->text(), path("moved/paper"));
        QCOMPARE(r->Window()->windowTitle(), QStringLiteral("Info for \"paper\""));
        QVERIFY(QFile::remove(path("moved/paper")));
        r->update();
        QCOMPARE(r->form()->errorText(), QStringLiteral("Item is not available anymore"));
        QVERIFY(!r->form()->Change->isEnabled());
        QVERIFY(!r->form()->NameField->isEnabled());
        QVERIFY(!r->form()->permissions->boxes()[0]->isEnabled());
        r->Window()->close();
        QTRY_VERIFY(r.isNull());
    }

    void permissionBoxes()
    {
        writeFile(path("p"), "p");
        QVERIFY(::chmod(QFile::encodeName(path("p")).constData(), 04644) == 0);
        auto r = open(path("p"));
        const auto &boxes = r->form()->permissions->boxes();
        // The boxes cover only the nine rwx bits, so 04644 reads as 0644.
        QCOMPARE(r->form()->permissions->mode(), mode_t(0644));
        // Each click is written to the file at once. Adding group write, 0020, turns 0644 into
        // 0664.
        boxes[4]->click(); // wg
        QCOMPARE(modeOf(path("p")), mode_t(0664)); // the set-user-ID bit is dropped
        // Clearing owner read, 0400, turns 0664 into 0264.
        boxes[0]->click(); // ro off
        QCOMPARE(modeOf(path("p")), mode_t(0264));
        // A decimal 264 whose digits read like the octal mode, not the value of 0264, which is
        // 180.
        QCOMPARE(r->form()->permissions->permissionNumber(), 264);
        // The leading type character is skipped; rwx, r-x and --x give 7, 5 and 1.
        r->form()->permissions->setFromRightsText("-rwxr-x--x");
        QCOMPARE(r->form()->permissions->mode(), mode_t(0751));
        // Short text is aligned to the right: a lone "x" is execute for others, and the remaining
        // bits are cleared.
        r->form()->permissions->setFromRightsText("x");
        QCOMPARE(r->form()->permissions->mode(), mode_t(01));
        r->Window()->close();
    }

    void labelMenu()
    {
        writeFile(path("l"), "l");
        auto r = open(path("l"));
        r->form()->colorMenu->actions().at(3)->trigger(); // Red
        QCOMPARE(colorOfPath(QFile::encodeName(path("l"))), 13);
        QCOMPARE(r->form()->ColorPopUp->text(), QStringLiteral("Red"));
        r->Window()->close();
    }

    void folderSizeAndClosing()
    {
        QVERIFY(QDir().mkpath(path("tree/a")));
        // One file lies a level deeper, so the walk must descend to reach 1000 + 234 = 1234 bytes.
        // The folders' own sizes are not counted.
        writeFile(path("tree/a/one"), QByteArray(1000, 'x'));
        writeFile(path("tree/two"), QByteArray(234, 'y'));
        auto r = open(path("tree"));
        // The placeholder must be checked before size.wait() runs the event loop and lets the
        // result arrive.
        QCOMPARE(r->form()->SizeField->text(), QStringLiteral("Calculating..."));
        QVERIFY(r->form()->permissions->ApplyToEnclosedButton->isEnabled());
        QVERIFY(!r->form()->Locked->isEnabled());
        QSignalSpy size(r.data(), &Rename::sizeShown);
        QVERIFY(size.wait(5000));
        QCOMPARE(size.first().first().toULongLong(), quint64(1234));
        QCOMPARE(r->form()->SizeField->text(), sizeText(1234));
        // Closing stops the walk (the flag is read before every entry).
        auto again = open(path("tree"));
        QCOMPARE(again->cancelFlag().load(), 0);
        again->Window()->close();
        // The flag is set within close() itself. The panel can still be read here because it is
        // destroyed later, from the event loop.
        QCOMPARE(again->cancelFlag().load(), 1);
        QTRY_VERIFY(again.isNull());
        r->Window()->close();
    }

    void previews_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("cpp") << "main.cpp" << "textPreview";
        // This file and a.zip get the same source text as main.cpp, yet expect an icon, so the
        // preview is chosen by name and not by content.
        QTest::newRow("TXT") << "README.TXT" << "iconPreview";
        QTest::newRow("picture") << "pic.png" << "picturePreview";
        QTest::newRow("archive") << "a.zip" << "iconPreview";
        QTest::newRow("sound") << "tone.wav" << "mediaPreview";
    }
    void previews()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        if (name.endsWith(".wav")) {
            // The media preview is a separate library in the build directory; without it this row
            // is skipped, not failed.
            if (!QFile::exists(qEnvironmentVariable("PF_BINARY_DIR") + "/paneflux_mediapreview.so"))
                QSKIP("built without the media preview");
            QByteArray wav("RIFF");
            const quint32 samples = 8000;
            auto le32 = [&](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
            auto le16 = [&](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
            // The RIFF size leaves out the first 8 bytes: 44 header bytes plus 8000 samples, less
            // 8, is 36 + 8000 = 8036.
            le32(36 + samples);
            wav += "WAVEfmt ";
            // A 16-byte format block: PCM, one channel, 8000 samples and 8000 bytes a second, 1
            // byte a frame, 8 bits a sample. The 8000 samples therefore last one second.
            le32(16); le16(1); le16(1); le32(8000); le32(8000); le16(1); le16(8);
            wav += "data";
            le32(samples);
            // 128 is the midpoint of unsigned 8-bit samples, so the sound is silence.
            wav += QByteArray(int(samples), char(128));
            writeFile(path(name), wav);
        } else if (name.endsWith(".png")) {
            // Twice as wide as high, so fitting it into 128 by 128 gives 128 by 64 and shows that
            // the proportions are kept.
            QImage img(400, 200, QImage::Format_RGB32);
            img.fill(Qt::red);
            QVERIFY(img.save(path(name)));
        } else {
            writeFile(path(name), "int main() { return 0; }\n");
        }
        auto r = open(path(name));
        // Section visibility carries over between panels, so it is set here and not assumed.
        r->form()->ArrayView->setVisible(true, r->form()->PreviewView);
        QSignalSpy shown(r.data(), &Rename::previewShown);
        QVERIFY(shown.wait(5000));
        QWidget *p = r->form()->preview();
        QVERIFY(p);
        QCOMPARE(p->objectName(), kind);
        if (kind == "textPreview")
            QCOMPARE(p->property("previewText").toString(), QStringLiteral("int main() { return 0; }\n"));
        // The square is 128 high and the bar 16, so its top is at (128 - 16) / 2 = 56. The
        // geometry is polled because it may settle only after the preview is reported.
        if (kind == "mediaPreview") // a sound: the 16-point bar in the middle of the square
            QTRY_COMPARE(p->findChild<QWidget *>("play")->parentWidget()->geometry(), QRect(0, 56, 128, 16));
        if (kind == "picturePreview")
            QCOMPARE(qobject_cast<QLabel *>(p)->pixmap().size(), QSize(128, 64)); // scaled while decoding
        r->Window()->close();
    }

    void sectionsRemembered()
    {
        writeFile(path("s"), "s");
        auto r = open(path("s"));
        QVERIFY(r->form()->isSectionShown(InfoForm::General));
        // This expects Owner to be hidden still, so a test that shows it must not run before this
        // one.
        QVERIFY(!r->form()->isSectionShown(InfoForm::Owner));
        // One section is shown and another hidden, so both directions must be remembered.
        r->form()->ArrayView->setVisible(true, r->form()->OwnerView);
        r->form()->ArrayView->setVisible(false, r->form()->ColorView);
        r->Window()->close();
        QTRY_VERIFY(r.isNull());
        // A new panel, opened after the first is destroyed, so the state cannot come from the old
        // form.
        auto again = open(path("s"));
        QVERIFY(again->form()->isSectionShown(InfoForm::Owner));
        QVERIFY(!again->form()->isSectionShown(InfoForm::Color));
        again->Window()->close();
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its moc output has to be included below,
// after the class.
PF_TEST_MAIN_WIDGETS(TestGetInfo)
#include "tst_getinfo.moc"

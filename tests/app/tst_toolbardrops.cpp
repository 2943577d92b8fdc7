// Drops onto the toolbar take the dragged items' bytes, through the real
// window. Each byte item ("dir\377", "lit\377.txt") lies beside two
// look-alikes: the text it shows as four characters ("dir\\xFF") and the
// name a lossy decoder makes of it, U+FFFD where its byte is
// ("dir\357\277\275"). A drop read through the URL's decoded text reaches
// the U+FFFD look-alike, or nothing when there is none; each one here must
// reach the byte item.
#include "appdriver.h"
#include "bytefiles.h"
#include "pftest.h"

#include "app/ui/applicationshell.h"
#include "app/ui/browsepanel.h"
#include "app/ui/composition.h"
#include "app/ui/pftoolbar.h"
#include "app/ui/pfwindow.h"
#include "app/ui/toolbarbutton.h"
#include "base/filenames.h"
#include "base/userdefaults.h"
#include "panels/filemimedata.h"
#include "panels/ui/mytableview.h"
#include "services/toolbaridentifiers.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

namespace {

const QByteArray kByteFile("lit\xff.txt");
const QByteArray kShownFile("lit\\xFF.txt");             // the text kByteFile shows
const QByteArray kReplacedFile("lit\xef\xbf\xbd.txt");  // U+FFFD where its byte is
const QByteArray kByteDir("dir\xff");
const QByteArray kShownDir("dir\\xFF");
const QByteArray kReplacedDir("dir\xef\xbf\xbd");

using pftest::readBytes;
using pftest::writeBytes;

QByteArray home()
{
    return qgetenv("HOME");
}

// The file the recorder writes: its first argument, then that file's content.
QByteArray recordLog()
{
    return home() + "/recorded.log";
}

} // namespace

class TestToolbarDrops : public QObject {
    Q_OBJECT
    std::unique_ptr<ApplicationShell> m_shell;
    QByteArray m_root;
    QByteArray m_desktopFile;

    PfWindow *window() const { return m_shell->window(); }

    // Drags the paths over the widget and drops them; answers whether the
    // drop was taken.
    static bool dropOn(QWidget *w, const QList<QByteArray> &paths)
    {
        std::unique_ptr<QMimeData> data(FileMimeData::forRawPaths(paths, false));
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &drop);
        return drop.isAccepted();
    }

    // The first line and the rest of what the recorder wrote.
    static QList<QByteArray> recorded()
    {
        const QByteArray all = readBytes(recordLog());
        const qsizetype nl = all.indexOf('\n');
        return {all.left(nl), all.mid(nl + 1)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A real program as the desktop's default for plain text: it writes
        // its first argument and that file's content to recordLog().
        const QByteArray script = home() + "/recorder.sh";
        QVERIFY(writeBytes(script, "#!/bin/sh\n{ printf '%s\\n' \"$1\"; cat \"$1\"; } > '" + recordLog()
                                       + ".part' && mv '" + recordLog() + ".part' '" + recordLog() + "'\n",
                           0755));
        const QByteArray apps = home() + "/.local/share/applications";
        QVERIFY(QDir().mkpath(QFile::decodeName(apps)));
        m_desktopFile = apps + "/pf-recorder.desktop";
        QVERIFY(writeBytes(m_desktopFile, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script
                                              + " %f\nMimeType=text/plain;\nTerminal=false\n"));
        QVERIFY(QDir().mkpath(QFile::decodeName(home() + "/.config")));
        QVERIFY(writeBytes(home() + "/.config/mimeapps.list",
                           "[Default Applications]\ntext/plain=pf-recorder.desktop\n"));

        m_root = home() + "/drops";
        QCOMPARE(::mkdir(m_root.constData(), 0755), 0);
        for (const QByteArray &d : {kByteDir, kShownDir, kReplacedDir}) {
            QCOMPARE(::mkdir(m_root + "/" + d, 0755), 0);
            QVERIFY(writeBytes(m_root + "/" + d + "/only-in-" + d.toHex() + ".txt", d));
        }
        QVERIFY(writeBytes(m_root + "/" + kByteFile, "the byte item\n"));
        QVERIFY(writeBytes(m_root + "/" + kShownFile, "the shown look-alike\n"));
        QVERIFY(writeBytes(m_root + "/" + kReplacedFile, "the U+FFFD look-alike\n"));

        UserDefaults::standard().removeObject(toolbarids::PanefluxToolbarIdentifier);
        pftest::startApplication(m_shell);
    }
    void cleanupTestCase() { m_shell.reset(); }
    void init() { ::unlink(recordLog().constData()); }

    // A folder dropped onto the toolbar becomes an item that shows that
    // folder in the focused side, and is saved so that it names the folder
    // again after a restart.
    void droppedFolderShowsTheByteFolder()
    {
        const QByteArray folder = m_root + "/" + kByteDir;
        PfToolbar *t = window()->toolbar();
        MyTableView *p = window()->left()->panel();
        p->setFocus();
        window()->setCurrentPanel(p);
        QVERIFY(dropOn(t, {folder}));
        const QString id = ToolbarIdentifiers::identifierForPath(folder);
        QAction *item = t->actionForIdentifier(id);
        QVERIFY(item);
        QCOMPARE(item->toolTip(), fileNames::displayText(folder));
        item->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(p->getRawPath(), folder, 10000);
        const QStringList saved = UserDefaults::standard().objectForKey(toolbarids::PanefluxToolbarIdentifier).toStringList();
        QVERIFY(saved.contains(id));
        QCOMPARE(ToolbarIdentifiers::pathOfIdentifier(id), folder);
        QCOMPARE(ToolbarIdentifiers::classify(id, ToolbarPluginHost::current()), ToolbarIdentifiers::Kind::Folder);
    }

    // A file dropped onto the toolbar becomes an item that starts the
    // default program on that file.
    void droppedFileOpensTheByteFile()
    {
        const QByteArray file = m_root + "/" + kByteFile;
        PfToolbar *t = window()->toolbar();
        QVERIFY(dropOn(t, {file}));
        QAction *item = t->actionForIdentifier(ToolbarIdentifiers::identifierForPath(file));
        QVERIFY(item);
        item->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(::access(recordLog().constData(), F_OK) == 0, 20000);
        QCOMPARE(recorded(), (QList<QByteArray>{file, "the byte item\n"}));
    }

    // A file dropped onto an application's button is opened by that
    // application.
    void applicationButtonOpensTheByteFile()
    {
        const QByteArray file = m_root + "/" + kByteFile;
        ToolbarButton button;
        button.setItemIdentifier(QFile::decodeName(m_desktopFile));
        std::unique_ptr<QMimeData> data(FileMimeData::forRawPaths({file}, false));
        QVERIFY(button.draggingEntered(data.get()));
        button.performDrop(data.get());
        QTRY_VERIFY_WITH_TIMEOUT(::access(recordLog().constData(), F_OK) == 0, 20000);
        QCOMPARE(recorded(), (QList<QByteArray>{file, "the byte item\n"}));
    }
};

PF_TEST_MAIN_WIDGETS(TestToolbarDrops)
#include "tst_toolbardrops.moc"

// Drops onto real panels (synthetic drags), the data a drag and the
// clipboard carry, new items renamed at once, compare directories, the
// go-to-folder sheet and the label pills.
#include "pftest.h"

#include "base/filenames.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "memoryfilesystem.h"
#include "panels/dragdecision.h"
#include "panels/filemimedata.h"
#include "panels/panelmodel.h"
#include "panels/ui/gofolderwindow.h"
#include "panels/ui/labelpill.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/panelcommandsui.h"
#include "panels/ui/paneldragdrop.h"
#include "listed.h"
#include "support/recordingservices.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QScopeGuard>
#include <QTimer>
#include <QLineEdit>
#include <QMimeData>

#include <sys/stat.h>
#include <unistd.h>
#include <QPainter>

using namespace pf;
using namespace pftest;

namespace {

// The application controller's drop hand-offs, recorded.
class DropWindow : public RecordingWindow {
public:
    // Returned by addFavourites as the number of folders pinned; a test sets it to 0 to play the
    // case where nothing was added.
    int pinned = 1;
    QList<QByteArray> lastPaths; // the last hand-off's, exact
    // The four FromOutside methods log one line such as "move b.txt -> /dir", each with its own
    // verb, so a test can tell from the log which operation a drop chose. The two QObject
    // arguments are not recorded.
    void moveFromOutside(const QList<QByteArray> &paths, QObject *, QObject *, const QByteArray &d) override
    {
        lastPaths = paths;
        rec(QStringLiteral("move ") + names(paths) + QStringLiteral(" -> ") + QFile::decodeName(d));
    }
    void linkFromOutside(const QList<QByteArray> &paths, QObject *, QObject *, const QByteArray &d) override
    {
        lastPaths = paths;
        rec(QStringLiteral("link ") + names(paths) + QStringLiteral(" -> ") + QFile::decodeName(d));
    }
    void duplicateFromOutside(const QList<QByteArray> &paths, QObject *, QObject *, const QByteArray &d) override
    {
        lastPaths = paths;
        rec(QStringLiteral("duplicate ") + names(paths) + QStringLiteral(" -> ") + QFile::decodeName(d));
    }
    void copyFromOutside(const QList<QByteArray> &paths, QObject *, QObject *, const QByteArray &d) override
    {
        lastPaths = paths;
        rec(QStringLiteral("copy ") + names(paths) + QStringLiteral(" -> ") + QFile::decodeName(d));
    }
    int addFavourites(const QList<QByteArray> &paths, QObject *) override
    {
        lastPaths = paths;
        rec(QStringLiteral("pin ") + names(paths));
        return pinned;
    }
    static QString names(const QList<QByteArray> &raw)
    {
        QStringList paths;
        for (const QByteArray &p : raw)
            paths << QFile::decodeName(p);
        return names(paths);
    }
    // Keeps the last part of each path, so "/o/b.txt" and "/o/c" become "b.txt,c". The folder they
    // come from does not show in the log.
    static QString names(const QStringList &paths)
    {
        QStringList n;
        for (const QString &p : paths)
            n << QFileInfo(p).fileName();
        return n.join(QLatin1Char(','));
    }
};

struct Services : RecordingServices {
    DropWindow drops;
    // The member is built before this body runs, so drops is ready when it is registered. From
    // then on, what the panels ask of the window lands in drops.calls.
    Services() { PanelServices::setWindow(&drops); }
};

// Creates missing parent folders too, which is how init makes W, O and sub. An existing file is
// emptied first. A failing QVERIFY leaves only this helper: the test is marked as failed, but the
// caller goes on.
void touch(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QPoint centerOfName(MyTableView &p, const QString &path)
{
    const int row = p.indexOfPath(path);
    return p.visualRect(p.itemModel()->index(row, 0)).center();
}

// Viewport coordinates near the lower left corner. The point is free of rows only while the
// listing is too short to reach the bottom of the panel.
QPoint emptyArea(MyTableView &p)
{
    return {5, p.viewport()->height() - 5};
}

} // namespace

class PanelDropsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString W, O; // a working folder and another one
    std::unique_ptr<Services> m_services;
    std::unique_ptr<MyTableView> m_panel, m_other;

    // Finds the handler that init attached to the current panel. The panel is replaced for every
    // test, so the pointer must not be kept across tests.
    PanelDragDrop *dd() { return PanelDragDrop::of(m_panel.get()); }

private Q_SLOTS:
    void init()
    {
        W = m_dir.filePath(QStringLiteral("w"));
        O = m_dir.filePath(QStringLiteral("o"));
        // The temporary folder lives as long as the test object, so what an earlier test left in W
        // and O has to go before the files are made anew.
        QDir(W).removeRecursively();
        QDir(O).removeRecursively();
        touch(W + QStringLiteral("/a.txt"));
        touch(W + QStringLiteral("/sub/inner.txt"));
        touch(O + QStringLiteral("/b.txt"));
        m_services = std::make_unique<Services>();
        m_panel = std::make_unique<MyTableView>();
        m_other = std::make_unique<MyTableView>();
        m_panel->resize(500, 300);
        m_panel->show();
        PanelDragDrop::attach(m_panel.get());
        PanelDragDrop::attach(m_other.get());
        QVERIFY(shown(*m_panel, W));
        QVERIFY(shown(*m_other, O));
    }
    void cleanup()
    {
        // The panels go before the services, so the recording window is still there while they are
        // being destroyed.
        m_panel.reset();
        m_other.reset();
        m_services.reset();
    }

    void dropsFromOutsideAndOtherPanels()
    {
        // The second argument chooses between cut and copy; false means copy. The caller owns the
        // returned data and DragInfo only points to it, so one object serves several drops until
        // the delete at the end.
        QMimeData *data = FileMimeData::forPaths({O + QStringLiteral("/b.txt")}, false);
        // A null source stands for a drag from another program. The steps below reuse this object
        // and change its source, keys or position between drops.
        PanelDragDrop::DragInfo d{data, nullptr, emptyArea(*m_panel)};
        // Another program's drag that allows copying and moving: a move.
        QVERIFY(dd()->dragEnter(d) != DragOp::None);
        QVERIFY(dd()->highlight());
        QVERIFY(dd()->drop(d));
        QVERIFY(!dd()->highlight());
        QCOMPARE(m_services->drops.calls.last(), QStringLiteral("move b.txt -> ") + W);
        // From the other panel with Alt: a copy.
        d.source = m_other.get();
        d.modifiers = Qt::AltModifier;
        QVERIFY(dd()->drop(d));
        QCOMPARE(m_services->drops.calls.last(), QStringLiteral("copy b.txt -> ") + W);
        // Meta links.
        d.modifiers = Qt::MetaModifier;
        QVERIFY(dd()->drop(d));
        QCOMPARE(m_services->drops.calls.last(), QStringLiteral("link b.txt -> ") + W);
        // Onto a folder row: into that folder.
        d.modifiers = Qt::NoModifier;
        d.pos = centerOfName(*m_panel, W + QStringLiteral("/sub"));
        // While the pointer is over a folder row, rowToCopy gives that row and dragPath its path.
        // Over the file row further down they are -1 and empty, which stands for the panel's own
        // folder.
        dd()->dragMove(d);
        QCOMPARE(dd()->dragPath(), W + QStringLiteral("/sub"));
        QCOMPARE(dd()->rowToCopy(), m_panel->indexOfPath(W + QStringLiteral("/sub")));
        QVERIFY(dd()->drop(d));
        QCOMPARE(m_services->drops.calls.last(), QStringLiteral("move b.txt -> ") + W + QStringLiteral("/sub"));
        // A file row at the top level drops into the panel's folder.
        d.pos = centerOfName(*m_panel, W + QStringLiteral("/a.txt"));
        dd()->dragMove(d);
        QCOMPARE(dd()->rowToCopy(), -1);
        QVERIFY(dd()->dragPath().isEmpty());
        // Text without files is no drop.
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QCOMPARE(dd()->dragEnter({&text, nullptr, emptyArea(*m_panel)}), unsigned(DragOp::None));
        QVERIFY(!dd()->drop({&text, nullptr, emptyArea(*m_panel)}));
        delete data;
    }

    void ownSelectionIsNoTarget()
    {
        const QString sub = W + QStringLiteral("/sub");
        m_panel->selectPath(sub);
        QMimeData *data = FileMimeData::forPaths({sub}, false);
        PanelDragDrop::DragInfo d{data, m_panel.get(), centerOfName(*m_panel, sub)};
        dd()->dragEnter(d);
        dd()->dragMove(d);
        // The pointer is over a folder row, but that row is itself being dragged, so it must not
        // be offered as the target.
        QCOMPARE(dd()->rowToCopy(), -1);
        // Dropped back onto its own folder without a key: refused.
        m_services->drops.calls.clear();
        QVERIFY(!dd()->drop(d));
        QVERIFY(m_services->drops.calls.isEmpty());
        // With Alt it is duplicated.
        d.modifiers = Qt::AltModifier;
        QVERIFY(dd()->drop(d));
        // The target is W, the folder that holds sub, and not sub itself. As the item already lies
        // in that folder, the drop asks for a duplicate instead of a copy.
        QCOMPARE(m_services->drops.calls.last(), QStringLiteral("duplicate sub -> ") + W);
        delete data;
    }

    void drivesListPins()
    {
        QSignalSpy done(m_panel.get(), &MyTableView::listingFinished);
        m_panel->showDrives();
        done.wait(2000);
        QMimeData *data = FileMimeData::forPaths({O}, false);
        PanelDragDrop::DragInfo d{data, m_other.get(), emptyArea(*m_panel)};
        QVERIFY(dd()->drop(d));
        QCOMPARE(m_services->drops.calls.last(), QStringLiteral("pin o"));
        // A folder whose name is not UTF-8 is pinned as its own bytes.
        const QByteArray byteDir = QFile::encodeName(m_dir.path()) + "/dir\xff";
        // The byte 0xFF cannot occur in UTF-8, so a trip through QString could change the name.
        // The folder is never created; what counts is the bytes that arrive in lastPaths.
        std::unique_ptr<QMimeData> bytes(FileMimeData::forRawPaths({byteDir}, false));
        QVERIFY(dd()->drop({bytes.get(), m_other.get(), emptyArea(*m_panel)}));
        QCOMPARE(m_services->drops.lastPaths, QList<QByteArray>{byteDir});
        // Nothing pinned: refused.
        m_services->drops.pinned = 0;
        QVERIFY(!dd()->drop(d));
        // From the drives list itself: refused.
        m_services->drops.calls.clear();
        d.source = m_panel.get();
        QVERIFY(!dd()->drop(d));
        // pinned is still 0, so the false result alone would not tell this case from the one
        // before. The empty log shows that addFavourites was not even called.
        QVERIFY(m_services->drops.calls.isEmpty());
        delete data;
    }

    void mountedFileSystems()
    {
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->addFile(QStringLiteral("/in/x.bin"), "data");
        fs->addFolder(QStringLiteral("/in/deeper"));
        QVERIFY(listed(*m_panel, [&] { m_panel->displayArchiveLocation(fs, QStringLiteral("/in")); }));
        QCOMPARE(m_panel->panelMode(), int(MyTableView::MountedFileSystem));
        QMimeData *data = FileMimeData::forPaths({O + QStringLiteral("/b.txt")}, false);
        // The source allows only copying and Meta is held, the key that makes a link in a local
        // panel. Both the answer to the drag and the drop itself must still be a copy.
        PanelDragDrop::DragInfo d{data, m_other.get(), emptyArea(*m_panel), Qt::CopyAction, Qt::MetaModifier};
        // Always a copy into it, whatever the keys.
        QCOMPARE(dd()->dragEnter(d), unsigned(DragOp::Copy));
        QVERIFY(dd()->drop(d));
        QCOMPARE(m_services->operations.calls.last(), QStringLiteral("Upload %1/b.txt -> /in").arg(O));
        fs->writable = false;
        // The drop returns true even though the file system is now read-only: it counts as
        // handled, and an alert says why nothing was added.
        QVERIFY(dd()->drop(d));
        QVERIFY(m_services->drops.calls.last().startsWith(QStringLiteral("alert Cannot add items to archive")));

        // Its own items travel as promised files that a local panel asks for.
        m_panel->selectPath(QStringLiteral("/in/x.bin"));
        // The item exists only inside the mounted file system and has no local path, so the data
        // carries no URLs but a format of its own. The test owns the object and uses it for three
        // drops.
        QMimeData *promised = dd()->mimeDataForSelection();
        QVERIFY(promised);
        QVERIFY(promised->hasFormat(PanelDragDrop::promisedFilesType()));
        QVERIFY(promised->urls().isEmpty());
        PanelDragDrop *target = PanelDragDrop::of(m_other.get());
        QVERIFY(target->drop({promised, m_panel.get(), QPoint(5, 5)}));
        QCOMPARE(m_services->operations.calls.last(), QStringLiteral("Unpack /in/x.bin -> %1").arg(O));
        // Into a folder whose name is not UTF-8: the text that stands for its
        // exact bytes, as F5 gives it.
        const QByteArray odd = QFile::encodeName(m_dir.path()) + "/odd\xE9";
        // The system call takes the raw bytes, as a lone 0xE9 at the end of a name is not valid
        // UTF-8 and might not survive a conversion to text.
        QVERIFY(::mkdir(odd.constData(), 0700) == 0);
        // A failing check returns from the function at once, and the guard removes the folder on
        // that path as well. rmdir is enough because the unpacking is only recorded, so the folder
        // stays empty.
        const auto removeOdd = qScopeGuard([&] { ::rmdir(odd.constData()); });
        QVERIFY(listed(*m_other, [&] { m_other->displayLocation(odd); }));
        QVERIFY(target->drop({promised, m_panel.get(), QPoint(5, 5)}));
        QCOMPARE(m_services->operations.calls.last(),
                 QStringLiteral("Unpack /in/x.bin -> ") + fileNames::editableText(odd));
        // Dropped back on itself: refused.
        QVERIFY(!dd()->drop({promised, m_panel.get(), QPoint(5, 5)}));
        delete promised;
        delete data;
    }

    void dragAndClipboardData()
    {
        m_panel->selectPath(W + QStringLiteral("/a.txt"));
        QMimeData *data = dd()->mimeDataForSelection();
        QCOMPARE(FileMimeData::rawLocalPaths(data), QList<QByteArray>{QFile::encodeName(W + QStringLiteral("/a.txt"))});
        QCOMPARE(data->data(FileMimeData::GnomeCopiedFiles),
                 QByteArray("copy\n") + QUrl::fromLocalFile(W + QStringLiteral("/a.txt")).toEncoded());
        QCOMPARE(data->data(FileMimeData::KdeCutSelection), QByteArray("0"));
        QVERIFY(!FileMimeData::isCut(data));
        delete data;
        m_panel->copy();
        // This data belongs to the clipboard and must not be deleted, unlike the objects from
        // mimeDataForSelection and forPaths.
        const QMimeData *clip = QApplication::clipboard()->mimeData();
        QVERIFY(clip->hasFormat(FileMimeData::GnomeCopiedFiles));
        QCOMPARE(FileMimeData::rawLocalPaths(clip), QList<QByteArray>{QFile::encodeName(W + QStringLiteral("/a.txt"))});
        QMimeData *cut = FileMimeData::forPaths({W}, true);
        QVERIFY(FileMimeData::isCut(cut));
        QVERIFY(cut->data(FileMimeData::GnomeCopiedFiles).startsWith("cut\n"));
        delete cut;
    }

    // Pressing on a row and moving starts a drag of the selection as file URLs.
    void dragStartsFromARow()
    {
        const QPoint at = centerOfName(*m_panel, W + QStringLiteral("/a.txt"));
        // Filled by the timer or after the move event, depending on whether the drag blocks. The
        // timer has to be started before the mouse moves: a drag that runs an event loop of its
        // own would otherwise leave nobody to look at it and cancel it.
        QList<QByteArray> carried;
        // Where a drag waits for the pointer, it is looked at and called off;
        // where it returns at once, it is looked at before it goes.
        QTimer::singleShot(200, this, [&] {
            if (auto *drag = m_panel->findChild<QDrag *>()) {
                carried = FileMimeData::rawLocalPaths(drag->mimeData());
                QDrag::cancel();
            }
        });
        QTest::mousePress(m_panel->viewport(), Qt::LeftButton, {}, at);
        const QPointF to = at + QPoint(40, 0);
        // Built by hand so that the event reports the left button as held. The 40 pixels to the
        // right are well past Qt's usual start distance of 10.
        QMouseEvent move(QEvent::MouseMove, to, m_panel->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(m_panel->viewport(), &move);
        if (auto *drag = m_panel->findChild<QDrag *>(); drag && carried.isEmpty())
            carried = FileMimeData::rawLocalPaths(drag->mimeData());
        QCOMPARE(carried, QList<QByteArray>{QFile::encodeName(W + QStringLiteral("/a.txt"))});
        QTest::mouseRelease(m_panel->viewport(), Qt::LeftButton, {}, at);
        // The drag object is a child of the panel. It is deleted so that the search after the
        // second movement can find only a new one; deleting a null pointer does nothing.
        delete m_panel->findChild<QDrag *>();

        // In the marked selection an up-or-down movement marks rows instead.
        m_panel->setNativeSelection(false);
        QTest::mousePress(m_panel->viewport(), Qt::LeftButton, {}, at);
        // This movement is as long as the first but nearly vertical, 40 down and 2 across, so a
        // missing drag cannot be put down to too short a distance.
        const QPointF down = at + QPoint(2, 40);
        QMouseEvent vertical(QEvent::MouseMove, down, m_panel->viewport()->mapToGlobal(down), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_panel->viewport(), &vertical);
        QVERIFY(!m_panel->findChild<QDrag *>());
        QTest::mouseRelease(m_panel->viewport(), Qt::LeftButton, {}, down.toPoint());
    }

    void newItemsAreRenamedAtOnce()
    {
        m_panel->activateNotifications();
        touch(W + QStringLiteral("/Untitled Folder"));
        QCOMPARE(PanelCommandsUi::makeNewFolder(*m_panel), 0);
        QVERIFY(QFileInfo(W + QStringLiteral("/Untitled Folder1")).isDir());
        // The editor may open only after the command has returned, so this polls while events are
        // handled.
        QTRY_VERIFY(m_panel->isEditingName());
        QCOMPARE(m_panel->itemAtRow(m_panel->selectedRow())->pathText(), W + QStringLiteral("/Untitled Folder1"));
        QCOMPARE(m_panel->nameEditor()->text(), QStringLiteral("Untitled Folder1"));
        // Renaming it at once.
        m_panel->nameEditor()->setText(QStringLiteral("Fresh"));
        QTest::keyClick(m_panel->nameEditor(), Qt::Key_Return);
        QTRY_VERIFY(QFileInfo(W + QStringLiteral("/Fresh")).isDir());

        QCOMPARE(PanelCommandsUi::makeNewFile(*m_panel), 0);
        QVERIFY(QFileInfo(W + QStringLiteral("/Untitled file")).isFile());
        m_panel->disableNotifications();

        // A folder that refuses new items (read-only; for root, which may
        // write anywhere, one removed while shown): the command stays on
        // offer, and says why nothing was made.
        const QString locked = W + QStringLiteral("/locked");
        QVERIFY(QDir().mkdir(locked));
        m_panel->displayLocation(locked);
        // The listing must be complete before the folder is locked or removed, or the listing
        // itself could fail instead of the command.
        QTRY_VERIFY(m_panel->getDisplayPath() == locked && !m_panel->isListing());
        const bool root = ::geteuid() == 0;
        if (root)
            QVERIFY(QDir().rmdir(locked));
        else
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(m_panel->validateAction(QStringLiteral("makeNewFolder:")));
        m_services->drops.calls.clear();
        QCOMPARE(PanelCommandsUi::makeNewFolder(*m_panel), -1);
        QCOMPARE(m_services->drops.calls.size(), 1);
        // The recorded alert holds the headline, a bar and the system's reason. The reason depends
        // on the branch taken above: a removed folder for root, a read-only one for other users.
        QVERIFY2(m_services->drops.calls.front().startsWith(QStringLiteral("alert The folder could not be created. | "))
                     && m_services->drops.calls.front().contains(root ? QStringLiteral("No such file") : QStringLiteral("Permission denied")),
                 qPrintable(m_services->drops.calls.front()));
        if (!root)
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // Inside a mounted file system: a beep and nothing else.
        auto fs = std::make_shared<MemoryFileSystem>();
        QVERIFY(listed(*m_panel, [&] { m_panel->displayArchiveLocation(fs, QStringLiteral("/")); }));
        QCOMPARE(m_panel->panelMode(), int(MyTableView::MountedFileSystem));
        m_services->drops.calls.clear();
        QCOMPARE(PanelCommandsUi::makeNewFolder(*m_panel), -1);
        QCOMPARE(m_services->drops.calls, QStringList{"beep"});
    }

    void compareDirectories()
    {
        // Same name, date and size on both sides; a name differing only in
        // letter case; a file of another size; one file on each side only.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1600000000);
        // touch has closed the file before the time is set, so no later write can move it.
        // ReadWrite opens the file without emptying it, which keeps the sizes that are compared.
        const auto make = [&](const QString &path, const QByteArray &data) {
            touch(path, data);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(t, QFileDevice::FileModificationTime));
        };
        make(W + QStringLiteral("/same"), "1");
        make(O + QStringLiteral("/same"), "1");
        make(W + QStringLiteral("/Case"), "1");
        make(O + QStringLiteral("/case"), "1");
        make(W + QStringLiteral("/size"), "1");
        make(O + QStringLiteral("/size"), "22");
        // init listed both folders before these files existed, so they are shown again.
        QVERIFY(shown(*m_panel, W));
        QVERIFY(shown(*m_other, O));
        PanelCommandsUi::compareDirectories(*m_panel, *m_other);
        QStringList left = m_panel->getSelectedNames(), right = m_other->getSelectedNames();
        left.sort();
        right.sort();
        // a.txt, sub and b.txt come from init and exist on one side only. "size" is in both lists
        // because 1 byte does not equal 2, and "same" is in neither.
        QCOMPARE(left, (QStringList{"Case", "a.txt", "size", "sub"}));
        QCOMPARE(right, (QStringList{"b.txt", "case", "size"}));

        // The same folder on both sides, in the marked selection: nothing left marked.
        m_panel->setNativeSelection(false);
        m_other->setNativeSelection(false);
        QVERIFY(shown(*m_other, W));
        PanelCommandsUi::compareDirectories(*m_panel, *m_other);
        QVERIFY(m_panel->getSelectedDisplayPaths().isEmpty());
        QVERIFY(m_other->getSelectedDisplayPaths().isEmpty());
    }

    void goToFolderSheet()
    {
        // Next to the sub folder from init, this gives two names that start with "sub".
        touch(W + QStringLiteral("/subway/x"));
        GoFolderWindow sheet;
        sheet.setPanel(m_panel.get());
        sheet.show();
        QApplication::setActiveWindow(&sheet);
        QLineEdit *edit = sheet.comboBox()->lineEdit();
        // The keys go where the sheet's focus really is (the combo box,
        // whose line edit is only its inner part).
        sheet.comboBox()->setFocus();
        QTRY_VERIFY(QApplication::focusWidget());
        QWidget *field = QApplication::focusWidget();
        QVERIFY(field == sheet.comboBox() || field == edit);
        // Tab completes relative to the panel's folder; several drop down.
        edit->setText(QStringLiteral("sub"));
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(sheet.comboBox()->count(), 2);
        QVERIFY(sheet.fieldEditor()->isPopped());
        // The two matches share nothing beyond "sub", so Tab cannot add a letter and only drops
        // down the list.
        QCOMPARE(edit->text(), QStringLiteral("sub"));
        sheet.comboBox()->hidePopup();
        // Typing closes the list.
        QTest::keyClick(field, Qt::Key_W);
        QCOMPARE(edit->text(), QStringLiteral("subw"));
        QCOMPARE(sheet.comboBox()->count(), 0);
        QTest::keyClick(field, Qt::Key_Tab);
        // "subw" fits one folder, which is completed in full with a slash, so that typing can go
        // on inside it.
        QCOMPARE(edit->text(), QStringLiteral("subway/"));
        QCOMPARE(QApplication::focusWidget(), field);

        // A path that matches nothing beeps and keeps the field.
        m_services->drops.calls.clear();
        // The last part names a real folder in W, but the one before it does not exist; the sheet
        // must not fall back to W/sub.
        edit->setText(W + QStringLiteral("/nope/sub"));
        sheet.accept();
        QCOMPARE(m_services->drops.calls, QStringList{"beep"});
        QVERIFY(sheet.isVisible());
        QCOMPARE(edit->text(), W + QStringLiteral("/nope/sub"));
        QCOMPARE(m_panel->getDisplayPath(), W);

        edit->setText(QStringLiteral("subway"));
        QSignalSpy done(m_panel.get(), &MyTableView::listingFinished);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(!sheet.isVisible());
        // wait sees only signals sent after it starts. If the listing finished earlier, it returns
        // false and the non-empty spy decides.
        QVERIFY(done.wait(pftest::scaledTimeout(5000)) || !done.isEmpty());
        QCOMPARE(m_panel->getDisplayPath(), W + QStringLiteral("/subway"));
    }

    void labelPills()
    {
        QImage img(200, 40, QImage::Format_ARGB32);
        const auto paint = [&](int colorKey, bool selected, bool drop) {
            img.fill(Qt::white);
            QPainter p(&img);
            LabelPill::RowLook look;
            look.row = QRect(0, 10, 200, 20);
            look.name = QRect(0, 10, 150, 20);
            look.colorKey = colorKey;
            look.selected = selected;
            look.dropTarget = drop;
            bool cells = false;
            // paintRow has to call the callback it is given, here one that only sets a flag, and
            // the check below demands this for each look that is tried.
            LabelPill::paintRow(&p, look, QApplication::palette(), [&] { cells = true; });
            QVERIFY(cells);
        };
        // Both points lie at y 20, the middle of the row from 10 to 30. The dot's x is counted
        // from the right end of the name: 150 - 19 + 6 = 137.
        const QPoint pillMiddle(70, 20), dot(150 - 19 + 6, 20);
        paint(12, false, false); // red
        QColor c = img.pixelColor(pillMiddle);
        // White has a red value of 255 too, so the limit on green is what tells the pill from the
        // background.
        QVERIFY2(c.red() == 255 && c.green() < 200, qPrintable(c.name()));
        paint(12, true, false); // selected: only the dot
        QCOMPARE(img.pixelColor(pillMiddle), QColor(Qt::white));
        QVERIFY(img.pixelColor(dot) != QColor(Qt::white));
        paint(16, false, false); // no label
        QCOMPARE(img.pixelColor(pillMiddle), QColor(Qt::white));
        paint(0, false, true); // drop target: a gray pill
        c = img.pixelColor(pillMiddle);
        QVERIFY(c != QColor(Qt::white));
        QVERIFY(qAbs(c.red() - c.green()) < 8 && qAbs(c.green() - c.blue()) < 8);
    }

    // In a real panel, on striped and plain rows alike (the stripe must not
    // cover the pill).
    void labelPillsOnStripes()
    {
        m_panel->setAlternatingRowColors(true);
        m_panel->clearSelection();
        // labelPills expects only a dot on selected rows, so selection and current row are cleared
        // before the full pill is looked for.
        m_panel->setCurrentIndex({});
        // Neighbouring rows, so that one is striped and the other plain.
        for (int row : {1, 2}) {
            m_panel->itemAtRow(row)->dictionary().setColorKey(13); // red
        }
        const QImage shot = m_panel->viewport()->grab().toImage();
        for (int row : {1, 2}) {
            const QRect r = m_panel->visualRect(m_panel->itemModel()->index(row, 0));
            // The point is in widget coordinates while the grabbed image is in device pixels: at a
            // ratio of 2, (100, 50) becomes (200, 100).
            const QColor c = shot.pixelColor(QPoint(r.left() + r.width() / 2, r.center().y() - 3)
                                             * shot.devicePixelRatio());
            QVERIFY2(c.red() > 200 && c.green() < 190, qPrintable(QStringLiteral("row %1: %2").arg(row).arg(c.name())));
        }
    }
};

PF_TEST_MAIN_WIDGETS(PanelDropsTest)
#include "tst_paneldrops.moc"

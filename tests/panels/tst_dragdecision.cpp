// The drop tables as pure functions: drop rows, the operation shown while
// dragging, the operation chosen on accepting, and the action a drop ends
// in, including the full modifier table from drag to action.
#include "pftest.h"

#include "panels/dragdecision.h"

// Lets the data tables hold these structs as columns, which QFETCH later reads back by type. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(pf::DragDecision::PointerRow)
Q_DECLARE_METATYPE(pf::DragDecision::DropContext)

using namespace pf;
using namespace pf::DragDecision;

namespace {

// A drag of local files from the other panel onto this panel's own folder.
DropContext panelToPanel()
{
    // Base case of most rows below: each copies it and changes the field it is about, and whatever
    // is not set here keeps the default of DropContext.
    DropContext c;
    c.hasFileNames = true;
    c.sourceIsPanel = true;
    c.sameVolume = true;
    return c;
}

// The whole road of a drop: modifiers narrow the mask, accepting chooses
// the operation, performing gives the action.
QString road(const DropContext &c, Qt::KeyboardModifiers mods)
{
    // Starts from a source that allows everything, so differences within one table row come from
    // the modifier alone. If no operation is chosen the drop ends here, and performAction is not
    // asked.
    const unsigned mask = maskForModifiers(DragOp::Every, mods);
    const std::optional<unsigned> op = prepareOperation(c, mask);
    if (!op)
        return QStringLiteral("refuse");
    return nameOf(performAction(c, *op));
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls the slot of the same name once for each
// row, so column names and types must agree between the two.
class DragDecisionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modifiers()
    {
        QCOMPARE(maskForModifiers(DragOp::Every, Qt::NoModifier), unsigned(DragOp::Every));
        QCOMPARE(maskForModifiers(DragOp::Every, Qt::AltModifier), unsigned(DragOp::Copy));
        QCOMPARE(maskForModifiers(DragOp::Every, Qt::ControlModifier), unsigned(DragOp::Generic));
        QCOMPARE(maskForModifiers(DragOp::Every, Qt::MetaModifier), unsigned(DragOp::Link));
        // A source that cannot link gives nothing for Meta.
        QCOMPARE(maskForModifiers(DragOp::Copy | DragOp::Move, Qt::MetaModifier), unsigned(DragOp::None));
        // Qt has no generic action, yet Copy with Move comes back with Generic added. Ctrl narrows
        // a mask to Generic, so without it a Ctrl drag would be left with nothing.
        QCOMPARE(fromQtActions(Qt::CopyAction | Qt::MoveAction), unsigned(DragOp::Copy | DragOp::Move | DragOp::Generic));
        // Qt wants a single action, so a mask holding several operations has to settle on one: the
        // full mask becomes a move.
        QCOMPARE(toQtAction(DragOp::Every), Qt::MoveAction);
        QCOMPARE(toQtAction(DragOp::Link), Qt::LinkAction);
        QCOMPARE(toQtAction(DragOp::None), Qt::IgnoreAction);
    }

    void dropRows_data()
    {
        QTest::addColumn<PointerRow>("pointer");
        QTest::addColumn<bool>("fromThis");
        QTest::addColumn<int>("dropRow");
        QTest::addColumn<QByteArray>("dragPath");

        // The values are positional. The third is true for the folder and false for the files; the
        // fifth and sixth give row and path of the enclosing folder, or -1 and empty at the top
        // level.
        PointerRow folder{3, true, true, "/w/F", -1, {}, false};
        QTest::newRow("folder row") << folder << false << 3 << QByteArray("/w/F");
        // The pointer is on row 5, but the target is row 3, the expanded folder holding the file,
        // with that folder's path.
        PointerRow inFolder{5, true, false, "/w/F/x.txt", 3, "/w/F", false};
        QTest::newRow("file in an expanded folder lands in that folder") << inFolder << false << 3 << QByteArray("/w/F");
        PointerRow topFile{6, true, false, "/w/y.txt", -1, {}, false};
        QTest::newRow("top-level file: the panel's folder") << topFile << false << -1 << QByteArray();
        // Differs from the accepted folder row in one field only: a folder takes the drop just
        // over its name, and elsewhere on the row the drop means the panel's folder.
        PointerRow otherColumn = folder;
        otherColumn.overNameColumn = false;
        QTest::newRow("size column: the panel's folder") << otherColumn << false << -1 << QByteArray();
        // The same row is tried twice with fromThis changed. A drag from this panel carries its
        // selection, so a selected folder would otherwise be dropped into itself.
        PointerRow selected = folder;
        selected.selected = true;
        QTest::newRow("own selection refused") << selected << true << -1 << QByteArray();
        QTest::newRow("selected in another panel is fine") << selected << false << 3 << QByteArray("/w/F");
        QTest::newRow("no row") << PointerRow{} << false << -1 << QByteArray();
    }
    void dropRows()
    {
        QFETCH(PointerRow, pointer);
        QFETCH(bool, fromThis);
        // QTEST compares each result with the column of that name in the current row.
        const DropTarget t = dropTargetFor(pointer, fromThis);
        QTEST(t.dropRow, "dropRow");
        QTEST(t.dragPath, "dragPath");
    }

    void modifierTable_data()
    {
        QTest::addColumn<DropContext>("context");
        QTest::addColumn<QStringList>("actions"); // no key, Alt, Ctrl, Meta

        QTest::newRow("panel to panel, same volume") << panelToPanel() << QStringList{"move", "copy", "move", "link"};
        // Traced without a key: the full mask is cut to Copy because the volumes differ. Ctrl
        // leaves only Generic, which contains no Copy to prefer, so it still ends as a move.
        DropContext other = panelToPanel();
        other.sameVolume = false;
        QTest::newRow("panel to panel, other volume") << other << QStringList{"copy", "copy", "move", "link"};
        DropContext folderRow = panelToPanel();
        folderRow.hasDragPath = true;
        QTest::newRow("onto a folder row") << folderRow << QStringList{"move", "copy", "move", "link"};
        // Only the explicit copy makes sense here and becomes a duplicate; the items already lie
        // in this folder, so the other three are refused.
        DropContext own = panelToPanel();
        own.sourceIsThisPanel = true;
        QTest::newRow("onto the panel's own folder") << own << QStringList{"refuse", "duplicate", "refuse", "refuse"};
        // One fixed item limits the whole drag to copying, and even Meta ends in a copy instead of
        // a link.
        DropContext locked = panelToPanel();
        locked.firstDeletable = false;
        QTest::newRow("items that cannot move") << locked << QStringList{"copy", "copy", "copy", "copy"};
        DropContext outside;
        outside.hasFileNames = true;
        QTest::newRow("from another application") << outside << QStringList{"move", "copy", "move", "link"};
        // Mode 1 is the drives list, where the modifier has no influence: a drop pins the items.
        DropContext drives = panelToPanel();
        drives.panelMode = 1;
        QTest::newRow("onto the drives list: pins") << drives << QStringList{"pin", "pin", "pin", "pin"};
        DropContext drivesOwn = drives;
        drivesOwn.sourceIsThisPanel = true;
        QTest::newRow("drives list onto itself") << drivesOwn << QStringList{"refuse", "refuse", "refuse", "refuse"};
        DropContext promised;
        promised.hasPromisedFiles = true;
        QTest::newRow("promised files") << promised << QStringList{"promised", "promised", "promised", "promised"};
        // The two read-only cases end differently: the panel's own folder gives "nothing", a
        // folder row under the pointer gives "refuse".
        DropContext readOnly = panelToPanel();
        readOnly.currentFolderWritable = false;
        QTest::newRow("read-only folder does nothing") << readOnly << QStringList{"nothing", "nothing", "nothing", "nothing"};
        DropContext readOnlyRow = folderRow;
        readOnlyRow.dragPathWritable = false;
        QTest::newRow("read-only folder row refuses") << readOnlyRow << QStringList{"refuse", "refuse", "refuse", "refuse"};
        // Mode 4 is a mounted file system. It has a writable flag of its own, destinationWritable,
        // and the drop uploads whatever the modifier or volume.
        DropContext archive = panelToPanel();
        archive.panelMode = 4;
        QTest::newRow("into a mounted file system always uploads") << archive << QStringList{"upload", "upload", "upload", "upload"};
        DropContext archiveRO = archive;
        archiveRO.destinationWritable = false;
        QTest::newRow("mounted file system not writable") << archiveRO
                                                          << QStringList{"not writable", "not writable", "not writable", "not writable"};
        DropContext archiveOwn = archive;
        archiveOwn.sourceIsThisPanel = true;
        QTest::newRow("mounted file system onto itself") << archiveOwn << QStringList{"refuse", "refuse", "refuse", "refuse"};
        DropContext noNames;
        noNames.sourceIsPanel = true;
        QTest::newRow("no file names") << noNames << QStringList{"refuse", "refuse", "refuse", "refuse"};
    }
    void modifierTable()
    {
        QFETCH(DropContext, context);
        QFETCH(QStringList, actions);
        // Must keep the order of the four words in each row: no key, Alt, Ctrl, Meta.
        const Qt::KeyboardModifiers keys[] = {Qt::NoModifier, Qt::AltModifier, Qt::ControlModifier, Qt::MetaModifier};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(road(context, keys[i]), actions.at(i));
    }

    void shownWhileDragging()
    {
        // The context is changed step by step, so each check builds on the fields set before it:
        // from here c keeps its other volume when the read-only folder row is added.
        bool deny = false;
        DropContext c = panelToPanel();
        QCOMPARE(updateOperation(c, DragOp::Every), unsigned(DragOp::Every));
        c.sameVolume = false;
        QCOMPARE(updateOperation(c, DragOp::Every), unsigned(DragOp::Copy));
        QCOMPARE(updateOperation(c, DragOp::Link), unsigned(DragOp::Link)); // copy-if keeps a mask without Copy
        c.hasDragPath = true;
        c.dragPathWritable = false;
        QCOMPARE(updateOperation(c, DragOp::Every, &deny), unsigned(DragOp::None));
        QVERIFY(deny);
        DropContext d = panelToPanel();
        d.panelMode = 1;
        // deny is still true from the check above, so the next line also proves that the call
        // resets it.
        QCOMPARE(updateOperation(d, DragOp::Every, &deny), unsigned(DragOp::Copy));
        QVERIFY(!deny);
        d.sourceIsThisPanel = true;
        QCOMPARE(updateOperation(d, DragOp::Every), unsigned(DragOp::None));
        DropContext locked = panelToPanel();
        locked.firstDeletable = false;
        QCOMPARE(updateOperation(locked, DragOp::Every), unsigned(DragOp::Copy));
        // The limit to Copy applies to drags from elsewhere. Within the same panel the full mask
        // is shown, although the items still can't be moved.
        locked.sourceIsThisPanel = true;
        QCOMPARE(updateOperation(locked, DragOp::Every), unsigned(DragOp::Every));

        // A context with neither file names nor promised files is turned away on entering;
        // otherwise the offered mask passes through, here just Copy.
        DropContext text;
        QCOMPARE(enterOperation(text, DragOp::Every), unsigned(DragOp::None));
        QCOMPARE(enterOperation(panelToPanel(), DragOp::Copy), unsigned(DragOp::Copy));
    }
};

PF_TEST_MAIN_CORE(DragDecisionTest)
#include "tst_dragdecision.moc"

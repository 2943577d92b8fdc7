/*
 * Checks the rows of a file panel: how a row's record answers by key, how local folders and file
 * system listings become rows, and how rows follow later changes. The listing tests start a
 * filesSource, let the shared hDelegate fill it, and read the result from folders() and files(),
 * or by path through itemForPath(). Real folders are temporary ones, while mounted listings come
 * from a table of records. Tests that post to the default NotificationCenter look at the rows
 * straight after the post, so they need the handlers to have run by then. Models and folders are
 * local to a test; the delegate and the notification center are shared by all of them.
 */
#include "pftest.h"

#include "base/notificationcenter.h"
#include "base/posix.h"
#include "panels/extensions.h"
#include "panels/filessource.h"
#include "panels/hdelegate.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/mimecache.h"

#include <utime.h>

using namespace pf;

namespace {

// Truncates, so a second call for the same path replaces the content and changes the size. The
// file is closed when the helper returns, so the data is on disk before a test lists or reloads
// it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(data);
}

// Keeps the order of the rows, so comparing the result checks sorting as well as content. Names
// are the displayed ones, not the last part of the path.
QStringList namesOf(const std::vector<FSItemPtr> &rows)
{
    QStringList out;
    for (const FSItemPtr &r : rows)
        out << r->displayName();
    return out;
}

// Plays the view for a row's child list. It supplies the sort flag the children are ordered by and
// counts the calls made around a refresh.
struct Host : ChildListHost {
    // Changed by a test to ask for another order: 1 sorts names up, 2 sorts them down.
    int flag = 1;
    int remembered = 0, restored = 0, changed = 0;
    int sortFlag() const override { return flag; }
    void rememberSelection() override { ++remembered; }
    void restoreSelection() override { ++restored; }
    void childrenChanged(FSItem *) override { ++changed; }
};

// A file system that lists one folder from a table of records.
class TableFileSystem : public KSFileSystemProtocol {
public:
    // Without a value the listing counts as failed, which is the state a new object starts in.
    std::optional<std::vector<RowRecord>> listing;
    QString identifier() const override { return {}; }
    void setIdentifier(const QString &) override {}
    QString description() const override { return QStringLiteral("table"); }
    QString realPathToFileSystem() const override { return QStringLiteral("/tmp/table.zip"); }
    QString fileSystemIcon() const override { return {}; }
    bool allowsSharedAccess() const override { return false; }
    bool shouldHaveMountpoint() const override { return false; }
    void setCurrentDirectory(const QString &) override {}
    QString currentDirectory() const override { return QStringLiteral("/"); }
    // The path is ignored: whatever folder is asked for, the same table comes back.
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &) override { return listing; }
    std::optional<RowRecord> getAttributesForItemAtPath(const QString &) override { return std::nullopt; }
    bool isReadablePath(const QString &) override { return true; }
    bool isWritablePath(const QString &) override { return false; }
    bool renamePath(const QString &, const QString &) override { return false; }
    bool deletePath(const QString &) override { return false; }
    bool createDirectory(const QString &) override { return false; }
    // Transfers fail and changes are refused, so a test can get nothing from this class but its
    // listing.
    int downloadFileFrom(const QString &, const QString &, TransferCounter *) override { return TransferResult::Failed; }
    int uploadFileTo(const QString &, const QString &, TransferCounter *) override { return TransferResult::Failed; }
    void resetAbortFlag() override {}
    void abortAction() override {}
    bool isAborted() const override { return false; }
    QString lastError() const override { return QStringLiteral("no listing"); }
    bool isBusy() const override { return false; }
    void closeFileSystem() override {}
};

} // namespace

class TestRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordDates()
    {
        FSItem row;
        const QDateTime d1(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC);
        const QDateTime d2(QDate(2021, 5, 6), QTime(7, 8), Qt::UTC);
        // Setting the date resets the display date as well, while setting the display date leaves
        // the date alone. The order of the two calls therefore matters: the display date has to be
        // set last to differ.
        row.setObject(d1, keys::Fdate);
        QCOMPARE(row.objectForKey(keys::Fdisplaydate).toDateTime(), d1);
        row.setObject(d2, keys::Fdisplaydate);
        QCOMPARE(row.objectForKey(keys::Fdate).toDateTime(), d1);
        QCOMPARE(row.objectForKey(keys::Fdisplaydate).toDateTime(), d2);
        row.setObject(d1, keys::Fdate); // "Fdate" wins again
        QCOMPARE(row.objectForKey(keys::Fdisplaydate).toDateTime(), d1);
        // A known key without a value gives an invalid QVariant, not an empty string.
        QVERIFY(!row.objectForKey(keys::Flink).isValid());
        // Keys of other subsystems are kept as they are.
        row.setObject(QStringLiteral("x"), QStringLiteral("FileNameColumn"));
        QCOMPARE(row.objectForKey(QStringLiteral("FileNameColumn")).toString(), QStringLiteral("x"));
        QCOMPARE(row.dictionary().toMap().value(QStringLiteral("FileNameColumn")).toString(), QStringLiteral("x"));
    }

    void sizeTextFollowsRealSize()
    {
        RowRecord r;
        r.setRealSize(2048);
        // From here the text is worked out from the real size instead of being stored: setting 5
        // below changes the text to "5" without another call.
        r.setSizeFromRealSize();
        QCOMPARE(r.value(keys::Fsize).toString(), convertedSize(2048));
        r.setRealSize(5);
        QCOMPARE(r.sizeText(), QStringLiteral("5"));
        // A text set by hand wins over the number, so the folder marker shows although the real
        // size is still 5.
        r.setSize(keys::SizeFolder);
        QCOMPARE(r.sizeText(), QStringLiteral("--"));
        // A copy keeps its own rare fields.
        r.setLink(QStringLiteral("a"));
        // The link is one of these fields. Records are copied by value, so a change to the copy
        // must not show up in the original.
        RowRecord copy = r;
        copy.setLink(QStringLiteral("b"));
        QCOMPARE(r.link(), QStringLiteral("a"));
        // Texts other than the common ones are kept, and give way again.
        r.setSize(QStringLiteral("12 GB free"));
        QCOMPARE(r.sizeText(), QStringLiteral("12 GB free"));
        r.setSize(keys::SizeLink);
        QCOMPARE(r.sizeText(), QStringLiteral("lnk"));
        // Removing the size leaves no value at all. The text must not fall back to the real size
        // of 5, which is still set.
        r.removeValue(keys::Fsize);
        QVERIFY(!r.value(keys::Fsize).isValid());
    }

    // The display name and date follow the name and date until set apart,
    // and a display name keeps what it showed when the name changes.
    void displayValuesKeptApart()
    {
        RowRecord r;
        QVERIFY(r.displayName().isEmpty());
        r.setName(QStringLiteral("a.txt"));
        r.setDisplayName(QStringLiteral("a.txt"));
        // The display name was set to the very text of the name, yet it counts as set: renaming to
        // b.txt must leave a.txt on show.
        r.setName(QStringLiteral("b.txt"));
        QCOMPARE(r.displayName(), QStringLiteral("a.txt"));
        r.setDisplayName(QStringLiteral("B"));
        QCOMPARE(r.displayName(), QStringLiteral("B"));
        // Makes both names equal again, this time after they had differed. The next rename must
        // still leave b.txt displayed.
        r.setDisplayName(r.name);
        r.setName(QStringLiteral("c.txt"));
        QCOMPARE(r.displayName(), QStringLiteral("b.txt"));
        QCOMPARE(r.name, QStringLiteral("c.txt"));

        const QDateTime d1(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC);
        const QDateTime d2 = d1.addSecs(60);
        r.setDate(d1);
        QCOMPARE(r.displayDate(), d1);
        r.setDisplayDate(d2);
        QCOMPARE(r.displayDate(), d2);
        QCOMPARE(r.date, d1);
        RowRecord copy = r;
        // Setting the date drops the display date that was set apart, but in the copy alone: the
        // copy shows 3:06, the original keeps 3:05.
        copy.setDate(d2.addSecs(60));
        QCOMPARE(r.displayDate(), d2);
        QCOMPARE(copy.displayDate(), d2.addSecs(60));
    }

    // Each case pairs a partial record with the keys to look at afterwards. Keys not named in
    // "expected" are not checked, so a case lists just what it is about.
    void listingFillIn_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<bool>("expandable");
        // From the path alone come the name, the archive file type, a size of 0 with its text "0",
        // and an icon chosen by the file name.
        QTest::newRow("only Fpath")
            << QVariantMap{{keys::Fpath, "/dir/b.txt"}}
            << QVariantMap{{keys::Fname, "b.txt"}, {keys::Fdisplayname, "b.txt"}, {keys::Frealsize, 0},
                           {keys::Fsize, "0"}, {keys::Ftype, keys::TypeArchiveFile}, {keys::Fkind, "--"},
                           {keys::Icon, MimeCache::forFileName("b.txt").iconName}}
            << false;
        // For a folder the missing size becomes "--" instead of "0", and the type makes the row
        // expandable.
        QTest::newRow("folder without size")
            << QVariantMap{{keys::Fpath, "/dir/sub"}, {keys::Ftype, keys::TypeArchiveFolder}}
            << QVariantMap{{keys::Fsize, "--"}, {keys::Icon, "folder"}, {keys::Fname, "sub"}}
            << true;
        // Values the listing brings are kept, but the display name still comes from the path: "Y"
        // is the name, "y.bin" is shown. The foreign key is dropped on this way in, unlike one set
        // directly on a row; its expected invalid value reads as an empty string.
        QTest::newRow("own values and foreign keys")
            << QVariantMap{{keys::Fpath, "/x/y.bin"}, {keys::Fname, "Y"}, {keys::Frealsize, 2048},
                           {keys::Fkind, "Data"}, {QStringLiteral("FTPOwner"), "root"}}
            << QVariantMap{{keys::Fname, "Y"}, {keys::Fdisplayname, "y.bin"}, {keys::Fsize, convertedSize(2048)},
                           {keys::Fkind, "Data"}, {QStringLiteral("FTPOwner"), QVariant()}}
            << false;
    }
    void listingFillIn()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QVariantMap, expected);
        QFETCH(bool, expandable);
        filesSource model;
        model.start();
        // The records carry no date, so the row must be given the current time. One second is
        // taken off to allow for rounding.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        FSItemPtr row = hDelegate::sharedInstance().addArchivePath(RowRecord::fromMap(record), false, model);
        // Both sides are compared as strings, so a number in the record and its text in the table
        // count as equal.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(row->objectForKey(it.key()).toString(), it.value().toString());
        QVERIFY(row->dictionary().date >= before);
        QCOMPARE(row->expandable(), expandable);
        // The row must land in exactly one of the two lists, whichever its type calls for.
        QCOMPARE(model.folders().size() + model.files().size(), size_t(1));
        // Rows from a listing get their icon at once, whereas rows from a local folder start with
        // a lazy one.
        QVERIFY(!row->containsLazyIcon());
    }

    void mountedListing()
    {
        TableFileSystem fs;
        filesSource model;
        model.start();
        // No table has been set yet, so the listing fails: the call returns false and adds no
        // files to the model.
        QVERIFY(!hDelegate::sharedInstance().collectArchiveItemsForPath("/", model, &fs));
        QCOMPARE(model.files().size(), size_t(0));
        fs.listing = std::vector<RowRecord>{RowRecord::fromMap({{keys::Fpath, "/a"}, {keys::Ftype, keys::TypeArchiveFolder}}),
                                            RowRecord::fromMap({{keys::Fpath, "/b.txt"}})};
        QVERIFY(hDelegate::sharedInstance().collectArchiveItemsForPath("/", model, &fs));
        QCOMPARE(namesOf(model.folders()), QStringList{"a"});
        QCOMPARE(namesOf(model.files()), QStringList{"b.txt"});
    }

    void localListing()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "hello");
        writeFile(dir.filePath(".hidden"), "x");
        QDir(dir.path()).mkdir("sub");
        // The target is written relative, as it stands, and the row must give back "a.txt" rather
        // than a resolved path.
        QFile::link("a.txt", dir.filePath("l"));
        filesSource model;
        model.start();
        QVERIFY(hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(dir.path()), model));
        QCOMPARE(namesOf(model.folders()), QStringList{"sub"});
        QStringList files = namesOf(model.files());
        // The rows have not been sorted yet and the order a folder is read in is not fixed, so the
        // names are sorted before comparing.
        files.sort();
        // .hidden is missing because this model does not show hidden items. The link counts as a
        // file.
        QCOMPARE(files, (QStringList{"a.txt", "l"}));

        FSItem *file = model.itemForPath(QFile::encodeName(dir.filePath("a.txt")));
        QVERIFY(file);
        QCOMPARE(file->type(), keys::TypeRegular);
        QCOMPARE(file->size(), quint64(5));
        QCOMPARE(file->objectForKey(keys::Fsize).toString(), QStringLiteral("5"));
        QCOMPARE(file->kind(), MimeCache::forFileName("a.txt").comment);
        QVERIFY(file->containsLazyIcon());
        // Drop acceptance is stored as the text "YES" or "NO", so it has to be compared as a
        // string and not as a bool.
        QCOMPARE(file->objectForKey(keys::AcceptDrop).toString(), QStringLiteral("NO"));

        FSItem *folder = model.itemForPath(QFile::encodeName(dir.filePath("sub")));
        QCOMPARE(folder->objectForKey(keys::Fsize).toString(), QStringLiteral("--"));
        QCOMPARE(folder->objectForKey(keys::AcceptDrop).toString(), QStringLiteral("YES"));
        QVERIFY(folder->expandable());

        // The row describes the link itself and not a.txt: its type, size text and kind are those
        // of a link, though the target is a readable file.
        FSItem *link = model.itemForPath(QFile::encodeName(dir.filePath("l")));
        QCOMPARE(link->type(), keys::TypeSymbolicLink);
        QCOMPARE(link->objectForKey(keys::Fsize).toString(), QStringLiteral("lnk"));
        QCOMPARE(link->kind(), QStringLiteral("Alias"));
        QCOMPARE(link->dictionary().link(), QStringLiteral("a.txt"));
        QVERIFY(!link->expandable());

        filesSource shown;
        // The one difference from the model above: with this set, names starting with a dot are
        // listed too.
        shown.setVisu(true);
        shown.start();
        QVERIFY(hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(dir.path()), shown));
        QVERIFY(shown.itemForPath(QFile::encodeName(dir.filePath(".hidden"))));

        // A folder that does not exist is reported through the return value.
        QVERIFY(!hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(dir.filePath("nothing")), model));
    }

    void pinnedFolderAndReload()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(".pinned");
        writeFile(dir.filePath("f.bin"), "12");
        filesSource model;
        model.start();
        FSItemPtr pinned = hDelegate::sharedInstance().forceAddPath(QFile::encodeName(dir.filePath(".pinned")), model);
        QVERIFY(pinned); // no hidden-item rule for pinned folders
        // A pinned folder has its icon loaded right away, unlike the rows of a listing.
        QVERIFY(pinned->isIconLoaded());
        // A path that does not exist gives a null pointer, so callers have to test the result
        // before using the row.
        QVERIFY(!hDelegate::sharedInstance().forceAddPath(QFile::encodeName(dir.filePath("gone")), model));

        FSItemPtr file = hDelegate::sharedInstance().forceAddPath(QFile::encodeName(dir.filePath("f.bin")), model);
        QCOMPARE(file->size(), quint64(2));
        writeFile(dir.filePath("f.bin"), "123456");
        // The notice carries the path as a QString, while the model's own calls take encoded
        // bytes.
        NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, dir.filePath("f.bin"));
        // The pointer was taken before the change, so this also shows that the row is updated in
        // place, from 2 bytes to 6, and not replaced by a new one.
        QCOMPARE(file->size(), quint64(6));
        QCOMPARE(file->objectForKey(keys::Fsize).toString(), QStringLiteral("6"));
    }

    void resolveLink_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("resolved"); // relative to the test folder
        // Targets count from the folder that holds the link, a/b/c, not from the link's own path:
        // two steps up from there is "a", hence a/y.
        QTest::newRow("two up") << "../../y" << "a/y";
        QTest::newRow("dot slash") << "./y" << "a/b/c/y";
        QTest::newRow("plain name") << "y" << "a/b/c/y";
        // The dot belongs to the name here. Treating it like the "./" of the case above would lose
        // it.
        QTest::newRow("dot name") << ".y" << "a/b/c/.y";
        QTest::newRow("absolute") << "/etc/hosts" << "/etc/hosts";
    }
    void resolveLink()
    {
        QFETCH(QString, target);
        QFETCH(QString, resolved);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("a/b/c"));
        const QString link = dir.filePath("a/b/c/link");
        // The relative targets are never created, so the path has to be worked out even for a link
        // that leads nowhere.
        QVERIFY(QFile::link(target, link));
        const QString expected = resolved.startsWith('/') ? resolved : dir.filePath(resolved);
        QCOMPARE(filesSource::resolveLink(QFile::encodeName(link)), expected);
        // A folder that is no link gives an empty string, not its own path.
        QCOMPARE(filesSource::resolveLink(QFile::encodeName(dir.filePath("a/b/c"))), QString());
    }

    void sortFlags()
    {
        // With false as the last argument a column starts at its own flag: name 1, size 4, date 6,
        // kind 7. With true the size column flips between 4 and 3. A column that cannot be sorted
        // by leaves the flag as it was, here 5.
        QCOMPARE(hDelegate::nextSortFlag(1, keys::Fsize, false), 4);
        QCOMPARE(hDelegate::nextSortFlag(4, keys::Fsize, true), 3);
        QCOMPARE(hDelegate::nextSortFlag(3, keys::Fsize, true), 4);
        QCOMPARE(hDelegate::nextSortFlag(4, keys::Fdisplayname, false), 1);
        QCOMPARE(hDelegate::nextSortFlag(2, keys::Fdisplaydate, false), 6);
        QCOMPARE(hDelegate::nextSortFlag(2, keys::Fkind, false), 7);
        QCOMPARE(hDelegate::nextSortFlag(5, QStringLiteral("Other"), false), 5);

        filesSource model;
        model.start();
        // Added in an order that is neither up nor down, so any sorting by name would show.
        for (const char *n : {"b", "c", "a"}) {
            auto r = std::make_shared<FSItem>();
            r->dictionary().setDisplayName(QString::fromLatin1(n));
            model.addFile(r);
        }
        // Flags outside the known ones must leave the rows exactly as they were added.
        for (int flag : {0, 9, -1}) {
            FSItem::sortWithFlag(flag, &model);
            QCOMPARE(namesOf(model.files()), (QStringList{"b", "c", "a"}));
        }
        FSItem::sortWithFlag(2, &model);
        QCOMPARE(namesOf(model.files()), (QStringList{"c", "b", "a"}));
    }

    // An expanded row refreshes its children when its folder is reported
    // changed; a collapsed one forgets them and lists afresh later.
    void childListFollowsNotifications()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("top/inner");
        writeFile(dir.filePath("top/one"), "1");
        filesSource model;
        model.start();
        QVERIFY(hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(dir.path()), model));
        model.compile(nullptr);
        FSItem *top = model.itemForPath(QFile::encodeName(dir.filePath("top")));
        QVERIFY(top);
        auto host = std::make_shared<Host>();
        // The first request lists the folder and builds the child list, with the folder ahead of
        // the file.
        QCOMPARE(namesOf(top->childrenForTable(host)), (QStringList{"inner", "one"}));
        QCOMPARE(top->childAtIndex(0, host)->parent(), top);
        top->setExpanded(true);
        // A row that comes drops the rows' path index; the notices below
        // still find the expanded row.
        auto extra = std::make_shared<FSItem>();
        extra->dictionary().setDisplayName(QStringLiteral("extra"));
        model.addFile(extra);

        writeFile(dir.filePath("top/two"), "22");
        QFile::remove(dir.filePath("top/one"));
        // Kept to compare the address after the refresh: a row whose item still exists must stay
        // the same object.
        FSItem *inner = top->dataSource()->itemForPath(QFile::encodeName(dir.filePath("top/inner")));
        // The disk has changed already, but a notice about another folder must not cause a
        // refresh, so the deleted "one" is still listed.
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, dir.filePath("elsewhere"));
        QCOMPARE(namesOf(top->dataSource()->rec()), (QStringList{"inner", "one"}));
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, dir.filePath("top"));
        QCOMPARE(namesOf(top->dataSource()->rec()), (QStringList{"inner", "two"}));
        QCOMPARE(top->dataSource()->itemForPath(QFile::encodeName(dir.filePath("top/inner"))), inner); // kept, not rebuilt
        // One refresh asks for the selection to be saved and put back exactly once. The notice
        // about the other folder must not add to the counts.
        QCOMPARE(host->remembered, 1);
        QCOMPARE(host->restored, 1);

        top->setExpanded(false);
        // While collapsed, the row does not read the folder again; the notice only makes it drop
        // its child list.
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, dir.filePath("top"));
        QVERIFY(!top->hasChildList());
        host->flag = 2;
        QCOMPARE(namesOf(top->childrenForTable(host)), (QStringList{"inner", "two"}));
        // Sort flag changed since: sorted again (name down; the folder stays first).
        writeFile(dir.filePath("top/three"), "3");
        // Without this the existing list could be returned and "three" missed. The fresh list is
        // sorted with flag 2, where "two" comes before "three" because w sorts after h.
        top->dropChildList();
        QCOMPARE(namesOf(top->childrenForTable(host)), (QStringList{"inner", "two", "three"}));
    }

    void levelUpRowIsLeftAlone()
    {
        auto up = std::make_shared<FSUpItem>();
        // The path names a real folder, so the calls below would have something to load if the row
        // were an ordinary one.
        up->dictionary().setFsPath(QStringLiteral("/"));
        up->dictionary().setDisplayName(keys::LevelUpName);
        QVERIFY(up->isLevelUp());
        QVERIFY(!up->containsLazyIcon());
        up->reloadIcon(0);
        up->reloadIcon(1);
        up->reload();
        // After both icon reloads and the full reload the record still holds no icon: for this row
        // these calls must do nothing.
        QVERIFY(!up->dictionary().has(RowRecord::HasIcon));
        QVERIFY(!up->isPreviewLoaded());
    }
};

PF_TEST_MAIN_CORE(TestRows)
#include "tst_rows.moc"

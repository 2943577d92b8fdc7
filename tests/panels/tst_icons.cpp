/*
 * Checks how rows of a listing get their icons, labels and thumbnails. The lower layers come
 * first: the queue that hands out rows, then the function that makes one thumbnail from a file.
 * After them come the two loaders, one given a list of rows to fill in batches and one that is
 * woken to walk a shared queue. Rows are held by shared pointers in the tests, and the queue
 * refers to them weakly, so a row has to be kept alive by its test while a loader works on it.
 */
#include "pftest.h"

#include "base/posix.h"
#include "panels/filessource.h"
#include "panels/fmextensions.h"
#include "panels/hdelegate.h"
#include "panels/iconloader.h"
#include "panels/iconpreviewhash.h"
#include "panels/thumbnails.h"

#include <QProcess>

#include <QImage>
#include <QtEndian>

using namespace pf;

namespace {

// Only the path and type are set by hand; nothing is read from disk, so the path need not exist.
FSItemPtr rowFor(const QString &path, const QString &type = keys::TypeRegular)
{
    auto r = std::make_shared<FSItem>();
    r->dictionary().setFsPath(path);
    r->dictionary().setType(type);
    return r;
}

// A PNG file whose header claims a picture of width × height pixels and
// whose data is cut off right after the header.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // Lengths are passed along with the literals in this function because some contain zero bytes,
    // at which a plain C string would end.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    char wh[8];
    qToBigEndian(width, wh);
    qToBigEndian(height, wh + 4);
    ihdr.append(wh, 8);
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    char len[4];
    // The length covers the data only, 8 bytes of width and height plus 5 more, and not the four
    // letters of the chunk's name.
    qToBigEndian(quint32(13), len);
    png.append(len, 4);
    png.append(ihdr);
    png.append("\0\0\0\0", 4); // wrong checksum, no image data
    return png;
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void queueKeepsRowsOnceInAddingOrder()
    {
        IconPreviewHash q;
        auto a = rowFor("/a"), b = rowFor("/b"), c = rowFor("/c");
        q.addItem(a);
        q.addItem(b);
        // Adding a row again neither makes a second entry nor moves it: the count stays 2 and /a
        // still comes first.
        q.addItem(a);
        QCOMPARE(q.count(), 2);
        QCOMPARE(q.nextItem()->path, QStringLiteral("/a"));
        QCOMPARE(q.nextItem()->path, QStringLiteral("/b"));
        QVERIFY(!q.nextItem());
        // The walk stays at its end until it is reset, also after adding.
        q.addItem(c);
        QVERIFY(!q.nextItem());
        q.resetToTop();
        // A row marked as done drops out of the walk, so after the reset /b is first although /a
        // was added before it.
        q.markDone(a.get());
        QCOMPARE(q.nextItem()->path, QStringLiteral("/b"));
        QCOMPARE(q.nextItem()->path, QStringLiteral("/c"));
        q.clear();
        QCOMPARE(q.count(), 0);
        QVERIFY(!q.nextItem());
        // After clearing, the first new row starts the walk.
        q.addItem(b);
        QCOMPARE(q.nextItem()->path, QStringLiteral("/b"));
        // A queued row that went away is skipped by the loaders (weak reference).
        auto gone = rowFor("/gone");
        // The walk has handed out /b but has not yet run into its end, so a row added now is still
        // reached without a reset.
        q.addItem(gone);
        gone.reset();
        // The entry outlives its row. Whoever takes it must try the weak reference before using
        // it.
        auto e = q.nextItem();
        QVERIFY(e && e->row.expired());
    }

    // Palette and low-depth pictures (as ImageMagick writes a one-colour
    // picture) keep their colours in the thumbnail.
    void lowDepthThumbnails_data()
    {
        QTest::addColumn<QStringList>("convertArgs");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("1-bit palette") << QStringList{"-size", "640x480", "xc:blue"} << QColor(Qt::blue);
        // The last argument is only a format prefix. The file name has to be joined onto it, as
        // "PNG8:" followed by the path, which the test does when it sees the colon.
        QTest::newRow("8-bit palette") << QStringList{"-size", "640x480", "xc:#ff8000", "-colors", "200", "-type", "Palette", "PNG8:"}
                                       << QColor(0xff, 0x80, 0x00);
        QTest::newRow("1-bit grey") << QStringList{"-size", "300x500", "xc:white", "-colorspace", "Gray", "-depth", "1"}
                                    << QColor(Qt::white);
    }
    void lowDepthThumbnails()
    {
        QFETCH(QStringList, convertArgs);
        QFETCH(QColor, colour);
        QTemporaryDir dir;
        const QString file = dir.filePath("picture.png");
        QStringList args = convertArgs;
        if (args.last().endsWith(QLatin1Char(':')))
            args.last() += file;
        else
            args << file;
        // The convert program has to be installed; if it cannot be started, execute returns a
        // negative code and the test fails here.
        QCOMPARE(QProcess::execute("convert", args), 0);
        const QImage t = makeThumbnail(QFile::encodeName(file));
        QVERIFY(!t.isNull());
        // The longer side is scaled to the limit and the shape kept, whichever side that is: two
        // rows are wide and one is tall.
        QCOMPARE(qMax(t.width(), t.height()), kThumbnailSide);
        // Every third pixel in each direction is enough for a picture of one colour, and the
        // colour has to match exactly.
        for (int y = 0; y < t.height(); y += 3)
            for (int x = 0; x < t.width(); x += 3)
                QCOMPARE(QColor(t.pixel(x, y)), colour);
    }

    void thumbnails()
    {
        QTemporaryDir dir;
        QImage wide(400, 200, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QVERIFY(wide.save(dir.filePath("wide.png")));
        QImage small(10, 12, QImage::Format_RGB32);
        small.fill(Qt::blue);
        QVERIFY(small.save(dir.filePath("small.jpg")));

        const QImage t = makeThumbnail(QFile::encodeName(dir.filePath("wide.png")));
        // 400 by 200 shrinks by the same factor on both sides: 400 becomes 48, so 200 becomes 24.
        QCOMPARE(t.size(), QSize(48, 24));
        QCOMPARE(QColor(t.pixel(10, 10)), QColor(Qt::red));
        // A picture already smaller than the limit keeps its size and is not blown up.
        QCOMPARE(makeThumbnail(QFile::encodeName(dir.filePath("small.jpg"))).size(), QSize(10, 12));

        // Not pictures, broken pictures and pictures above the limits give none.
        QFile text(dir.filePath("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        QVERIFY(makeThumbnail(QFile::encodeName(dir.filePath("notes.txt"))).isNull());
        // The same text under a picture's extension, so the name alone is not enough to get a
        // thumbnail.
        QVERIFY(QFile::copy(dir.filePath("notes.txt"), dir.filePath("fake.png")));
        QVERIFY(makeThumbnail(QFile::encodeName(dir.filePath("fake.png"))).isNull());
        QFile huge(dir.filePath("huge.png"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // The header claims 10,000,000,000 pixels in a file of a few dozen bytes, so a limit on
        // the file's size would not catch it.
        huge.write(pngHeaderOnly(100000, 100000));
        huge.close();
        QVERIFY(makeThumbnail(QFile::encodeName(dir.filePath("huge.png"))).isNull());
        QFile cut(dir.filePath("cut.png"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Here the claimed size is modest, so it is the absent picture data that has to make this
        // one fail.
        cut.write(pngHeaderOnly(64, 64));
        cut.close();
        QVERIFY(makeThumbnail(QFile::encodeName(dir.filePath("cut.png"))).isNull());
        QFile big(dir.filePath("big.jpg"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte over the file size limit.
        QVERIFY(big.resize(kThumbnailMaxFileBytes + 1)); // sparse: costs no disk
        big.close();
        QVERIFY(makeThumbnail(QFile::encodeName(dir.filePath("big.jpg"))).isNull());
        QVERIFY(makeThumbnail(QFile::encodeName(dir.path())).isNull());
        QVERIFY(makeThumbnail(QFile::encodeName(dir.filePath("missing.png"))).isNull());

        // A folder row gets no thumbnail and counts as loaded.
        auto folder = rowFor(dir.path(), keys::TypeDirectory);
        // The result is checked straight after the call, so the row has to load at once and not in
        // the background.
        folder->reloadIcon(1);
        QVERIFY(folder->isPreviewLoaded());
        // Being loaded means that the attempt was made, not that there is a picture. Without this
        // a folder would be tried over and over.
        QVERIFY(!folder->dictionary().has(RowRecord::HasPreview));
        auto picture = rowFor(dir.filePath("wide.png"));
        picture->reloadIcon(1);
        QCOMPARE(picture->dictionary().preview().size(), QSize(48, 24));
    }

    // The loader fills icons and labels of a listing; the rows change only
    // on the main thread, and a cancelled load applies nothing.
    void iconLoaderAppliesOnMainThread()
    {
        QTemporaryDir dir;
        // Enough files that the loader has to report in more than one batch, as checked below.
        for (int i = 0; i < 600; ++i) {
            QFile f(dir.filePath(QStringLiteral("f%1.txt").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QDir(dir.path()).mkdir("sub");
        QVERIFY(setColor(5, QFile::encodeName(dir.filePath("f7.txt"))).ok());
        // The source is filled in this order: start, collect the entries, compile. The rows are
        // taken from it only after that.
        filesSource m;
        m.start();
        QVERIFY(hDelegate::sharedInstance().collectItemsForPath(QFile::encodeName(dir.path()), m));
        m.compile(nullptr);
        auto up = std::make_shared<FSUpItem>();
        std::vector<FSItemPtr> rows = m.rec();
        rows.push_back(up);

        // This loader gets the same rows and is cancelled at once. The second one must still be
        // able to fill them all.
        IconLoader cancelled;
        cancelled.start(rows);
        cancelled.cancel();
        IconLoader loader;
        int batches = 0;
        connect(&loader, &IconLoader::iconsApplied, this, [&] { ++batches; });
        loader.start(rows);
        // By the time this returns, the batches have been applied, so the rows and the counter can
        // be read directly.
        QVERIFY(loader.waitForFinished());
        QVERIFY(batches >= 2);
        for (const FSItemPtr &r : m.rec())
            QVERIFY2(r->isIconLoaded(), qPrintable(r->pathText()));
        // The label set on disk above arrives in the row along with the icon.
        QCOMPARE(m.itemForPath(QFile::encodeName(dir.filePath("f7.txt")))->dictionary().colorKey, quint8(5));
        QCOMPARE(m.itemForPath(QFile::encodeName(dir.filePath("sub")))->dictionary().icon, QStringLiteral("folder"));
        QVERIFY(!up->isIconLoaded());
    }

    void previewLoaderWalksTheQueue()
    {
        QTemporaryDir dir;
        QImage img(100, 50, QImage::Format_RGB32);
        img.fill(Qt::green);
        QVERIFY(img.save(dir.filePath("p.png")));
        auto picture = rowFor(dir.filePath("p.png"));
        auto folder = rowFor(dir.path(), keys::TypeDirectory);
        auto up = std::make_shared<FSUpItem>();
        // The row for the parent folder gets a real path, so that it is passed over for its kind
        // and not for lack of a path.
        up->dictionary().setFsPath(dir.path());
        auto queue = std::make_shared<IconPreviewHash>();
        queue->addItem(picture);
        queue->addItem(folder);
        queue->addItem(up);

        PreviewLoader loader;
        QList<FSItem *> loaded;
        connect(&loader, &PreviewLoader::rowLoaded, this, [&](FSItem *r) { loaded << r; });
        loader.setQueue(queue, 0);
        loader.wake();
        // Three rows are queued but two are reported: the folder counts although it has no
        // thumbnail, and the parent row does not.
        QTRY_COMPARE(loaded.size(), 2);
        QCOMPARE(picture->dictionary().preview().size(), QSize(48, 24));
        QVERIFY(folder->isPreviewLoaded());
        QVERIFY(!up->isPreviewLoaded());
        // Loaded rows are not made again.
        loader.wake();
        // A signal that should not come cannot be waited for, so give the loader some time and
        // then see that the count is still 2.
        QTest::qWait(200);
        QCOMPARE(loaded.size(), 2);
        // Other list modes load icons and labels instead.
        auto other = rowFor(dir.filePath("p.png"));
        auto icons = std::make_shared<IconPreviewHash>();
        icons->addItem(other);
        loader.setQueue(icons, 1);
        loader.wake();
        QTRY_VERIFY(other->isIconLoaded());
        QCOMPARE(other->dictionary().icon, QStringLiteral("image-png"));
    }
};

PF_TEST_MAIN_CORE(TestIcons)
#include "tst_icons.moc"

/*
 * Checks what the name column's cell draws for a row and where it puts it. The choice and the
 * rectangles are asked of the cell directly; the painting is checked by passing rows through a
 * filesSource and a PanelModel into a real tree view and reading a pixel back. While it paints,
 * the cell reports rows that still lack a thumbnail through a callback, which the test collects.
 */
#include "pftest.h"

#include "panels/extensions.h"
#include "panels/filessource.h"
#include "panels/panelmodel.h"
#include "panels/ui/iconrefandtextcell.h"

#include <QTreeView>

using namespace pf;

namespace {
// Sets the path and names only, with no icon, image or preview, so each test adds just the
// pictures it is about.
FSItemPtr row(const QString &name)
{
    auto r = std::make_shared<FSItem>();
    r->dictionary().setFsPath("/x/" + name);
    r->dictionary().setName(name);
    r->dictionary().setDisplayName(name);
    return r;
}
} // namespace

class TestNameCell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawingChoice()
    {
        IconRefAndTextCell cell;
        auto plain = row("plain");
        auto icon = row("icon");
        icon->dictionary().setIcon("text-plain");
        auto image = row("image");
        image->dictionary().setImage(keys::ImageBackArrow);
        auto both = row("both");
        both->dictionary().setIcon("image-png");
        both->dictionary().setPreview(QImage(8, 8, QImage::Format_RGB32));
        cell.setListMode(1);
        QCOMPARE(cell.drawingFor(*plain), IconRefAndTextCell::Drawing::Void);
        QCOMPARE(cell.drawingFor(*icon), IconRefAndTextCell::Drawing::IconRef);
        QCOMPARE(cell.drawingFor(*image), IconRefAndTextCell::Drawing::Image);
        // The row has a preview too, but list mode 1 passes it over for the icon. The same row
        // asked again in mode 0 answers Preview, so the mode alone makes the difference.
        QCOMPARE(cell.drawingFor(*both), IconRefAndTextCell::Drawing::IconRef);
        cell.setListMode(0);
        QCOMPARE(cell.drawingFor(*both), IconRefAndTextCell::Drawing::Preview);

        const QRect frame(10, 20, 200, 17);
        // The icon takes 16 pixels and the gap 5, so the text starts 21 further right, at 31, and
        // is 179 wide.
        QCOMPARE(cell.textRectOfRect(frame), QRect(10 + 16 + 5, 20, 200 - 21, 17));
        QCOMPARE(cell.imageFrameForCellFrame(frame), QRect(13, 21, 16, 16));
    }

    // Drawn in a real view: the thumbnail lands in the icon area, rows with
    // an icon but no thumbnail yet are asked for, and the name is shortened
    // in the middle.
    void drawsInAView()
    {
        filesSource source;
        auto picture = row("picture.png");
        QImage red(16, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        picture->dictionary().setIcon("image-png");
        picture->dictionary().setPreview(red);
        picture->setPreviewLoaded(true);
        auto waiting = row("waiting.png");
        waiting->dictionary().setIcon("image-png");
        source.addFile(picture);
        source.addFile(waiting);
        source.compile(nullptr);
        // Source, model and view are destroyed in reverse order of declaration, so the view goes
        // before the model it reads, and the model before its source.
        PanelModel model;
        model.setSource(&source);
        QTreeView view;
        view.setModel(&model);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        // A view does not take ownership of its delegate, so the cell gets the view as its parent
        // to be deleted with it.
        auto *cell = new IconRefAndTextCell(&view);
        cell->setListMode(0);
        QList<FSItem *> requested;
        cell->setPreviewRequest([&](const QModelIndex &i) { requested << PanelModel::itemOf(i); });
        view.setItemDelegateForColumn(0, cell);
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // grab() paints the viewport on the spot, so by the checks below both rows have been drawn
        // and the missing thumbnail has been asked for.
        const QImage shot = view.viewport()->grab().toImage();
        const QRect first = view.visualRect(model.index(0, 0));
        const QRect icon = cell->imageFrameForCellFrame(first);
        const QPoint centre(icon.x() + first.height() / 2, first.y() + first.height() / 2);
        QCOMPARE(QColor(shot.pixel(centre)), QColor(Qt::red));
        QVERIFY(requested.contains(waiting.get()));
        QVERIFY(!requested.contains(picture.get()));

        QFont font;
        const QString name = QStringLiteral("a-very-long-file-name-that-does-not-fit-anywhere.txt");
        // The cut falls in the middle, so both the start of the name and its extension survive
        // around the ellipsis (U+2026).
        const QString shortened = truncatedToWidth(name, font, 120);
        QVERIFY(shortened.size() < name.size());
        QVERIFY(shortened.contains(QChar(0x2026)));
        QVERIFY(shortened.startsWith(QLatin1String("a-")));
        QVERIFY(shortened.endsWith(QLatin1String(".txt")));
    }
};

PF_TEST_MAIN_WIDGETS(TestNameCell)
#include "tst_namecell.moc"

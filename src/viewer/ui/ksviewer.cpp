/*
 * Runs the viewer window: it opens a list of files, shows one at a time through a viewer chosen by
 * the viewer view, and keeps menus, toolbar and file list in step with it. It works as a window of
 * its own through openPaths, or embedded through init and openFiles, where no window is shown and
 * the focus is left alone. Each change of viewer goes through switchToViewer, and updateCommands
 * then sets what can be used. Thumbnails for the list are made on a worker thread that shares just
 * a queue and a stop flag with the main thread, and must be joined before the window goes.
 */
#include "ksviewer.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/privatedir.h"
#include "base/userdefaults.h"
#include "ksviewerview.h"
#include "operations/multirenamesource.h"
#include "panels/textpaths.h"
#include "panels/thumbnails.h"
#include "panels/ui/filedialog.h"
#include "viewer/keys.h"
#include "viewer/textfile.h"
#include "viewer/viewerchoice.h"
#include "viewerinterface.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>

#include <cerrno>
#include <cstring>

namespace pf {

namespace {

// One opener for all viewer windows, made at first use. It is empty until setPreferencesOpener is
// called, so the Preferences item tests it before calling it.
std::function<void()> &preferencesOpener()
{
    static std::function<void()> f;
    return f;
}

QString viewerText(const char *s)
{
    return QCoreApplication::translate("Viewer", s);
}

// The two sizes fit the offsets in paint: from the cell's top, the icon takes rows 3 to 50, its
// selection frame reaches 52, and the name starts at 53 (71 - 18). A larger icon needs a taller
// row, or the name is drawn over it.
constexpr int kRowHeight = 72;
constexpr int kIconSide = 48;

// Icon or preview above, the name centred below it.
class FileCellDelegate : public QStyledItemDelegate {
public:
    using ImageFor = std::function<QImage(int row)>;
    using IconFor = std::function<QIcon(int row)>;
    // Both callbacks run during painting, once for a cell that needs them, so they must be quick
    // and must not wait for a thumbnail.
    FileCellDelegate(ImageFor image, IconFor icon, QObject *parent)
        : QStyledItemDelegate(parent), m_image(std::move(image)), m_icon(std::move(icon))
    {
    }

    // The width follows the space the view offers, so the icon and name are centred in the list;
    // 120 stands in while the view has given no width.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width() > 0 ? option.rect.width() : 120, kRowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Saved and restored around the whole cell, because the view uses one painter for its
        // cells and the pen, brush and antialiasing set here would carry over to the next.
        p->save();
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QRect iconRect(r.center().x() - kIconSide / 2, r.top() + 3, kIconSide, kIconSide);
        if (selected) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(Qt::gray, 0.5));
            p->setBrush((option.state & QStyle::State_HasFocus) ? QColor(220, 220, 220) : Qt::NoBrush);
            p->drawRoundedRect(QRectF(iconRect.adjusted(-3, -2, 3, 2)), 4, 4);
        }
        const QImage image = m_image(index.row());
        if (!image.isNull()) {
            // Fits the image into the icon square without distorting it, and enlarges small ones
            // too: 64 x 32 becomes 48 x 24, and 16 x 16 becomes 48 x 48.
            QSize s = image.size().scaled(iconRect.size(), Qt::KeepAspectRatio);
            const QRect target(iconRect.center().x() - s.width() / 2, iconRect.center().y() - s.height() / 2,
                               s.width(), s.height());
            p->drawImage(target, image);
        } else {
            m_icon(index.row()).paint(p, iconRect);
        }
        const QString name = index.data().toString();
        if (!name.isEmpty()) {
            const QFontMetrics fm(option.font);
            // Cut in the middle, so that a long name keeps both its beginning and its extension.
            const QString shown = fm.elidedText(name, Qt::ElideMiddle, r.width() - 8);
            const int w = fm.horizontalAdvance(shown) + 10;
            const QRect textRect(r.center().x() - w / 2, r.bottom() - 18, w, 16);
            if (selected) {
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(Qt::NoPen);
                p->setBrush(option.palette.highlight());
                p->drawRoundedRect(QRectF(textRect), 2.5, 2.5);
                p->setPen(option.palette.highlightedText().color());
            } else {
                p->setPen(option.palette.text().color());
            }
            p->drawText(textRect, Qt::AlignCenter, shown);
        }
        p->restore();
    }

private:
    ImageFor m_image;
    IconFor m_icon;
};

} // namespace

void KSViewer::setPreferencesOpener(std::function<void()> opener)
{
    preferencesOpener() = std::move(opener);
}

KSViewer *KSViewer::initWithPaths(const QStringList &paths)
{
    return initWithPathsForceBinary(paths, false);
}

KSViewer *KSViewer::initWithDataFile(const QStringList &paths)
{
    return initWithPathsForceBinary(paths, true);
}

// The window returned deletes itself when it is closed, so the caller must not delete it. Null
// comes back when none of the paths can be viewed, and the first test finds that out before a
// window is built.
KSViewer *KSViewer::initWithPathsForceBinary(const QStringList &paths, bool forceBinary)
{
    if (viewablePaths(paths).isEmpty())
        return nullptr;
    auto *v = new KSViewer(false);
    if (!v->openPaths(paths, forceBinary)) {
        delete v;
        return nullptr;
    }
    return v;
}

std::unique_ptr<KSViewer> KSViewer::init()
{
    std::unique_ptr<KSViewer> v(new KSViewer(false));
    // The caller's unique_ptr owns this window; deleting it on close as well would free it twice.
    v->setAttribute(Qt::WA_DeleteOnClose, false);
    v->m_view->setPreview(true); // it follows a selection: it never asks
    v->m_files->setEnabled(false);
    v->m_files->hide();
    v->updateCommands();
    return v;
}

// Shows the first path in the embedded view. With a file system given, or with no paths, it
// returns at once and what was shown stays as it was.
void KSViewer::openFiles(const QStringList &paths, const std::shared_ptr<KSFileSystemProtocol> &fileSystem)
{
    if (fileSystem || paths.isEmpty())
        return;
    m_paths = paths;
    m_index = 0;
    if (ViewerInterface *viewer = m_view->viewOpenFile(m_paths.first(), false))
        switchToViewer(viewer);
    updateCommands();
}

KSViewer::KSViewer(bool editor) : m_editor(editor)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(editor ? viewerkeys::EditorFrame : viewerkeys::ViewerFrame);
    m_view = new KSViewerView;
    connect(m_view, &KSViewerView::alert, this, &KSViewer::showAlert);
    // The view can replace its viewer by itself, without a call from this window; the menu
    // section, check marks and commands still have to follow.
    connect(m_view, &KSViewerView::viewerReplaced, this, [this](ViewerInterface *viewer) {
        switchToViewer(viewer);
        updateCommands();
    });
    // The classes must be registered before loadUI, because buildViewMenu makes one item for each
    // choice the view has at that moment.
    if (editor) {
        m_view->addEditorClasses();
        m_view->setBinaryClass(viewerclass::PlainText);
    } else {
        m_view->addViewerClasses();
    }
    loadUI();
}

KSViewer::~KSViewer()
{
    // The worker uses this object's queue and posts results to it, so it is joined before anything
    // else is taken down.
    stopIconThread();
    if (m_view) {
        m_view->clear();
        // Embedded, the viewer view lives in the caller's view: it goes
        // with its controller.
        if (!isAncestorOf(m_view))
            delete m_view;
    }
}

KSViewerView *KSViewer::viewerView() const
{
    return m_view;
}

ViewerInterface *KSViewer::currentViewer() const
{
    return m_view->currentViewer();
}

QString KSViewer::title() const
{
    return viewerText("Viewer");
}

QString KSViewer::frameName() const
{
    return viewerkeys::ViewerFrame;
}

void KSViewer::loadUI()
{
    // File menu.
    m_fileMenu = menuBar()->addMenu(viewerText("File"));
    m_saveItem = m_fileMenu->addAction(viewerText("Save"));
    m_saveItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_saveItem->setEnabled(false);
    m_saveAsItem = m_fileMenu->addAction(viewerText("Save As..."), this, &KSViewer::performSaveAs);
    m_saveAsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_fileMenu->addSeparator();
    m_printItem = m_fileMenu->addAction(viewerText("Print..."), this, &KSViewer::performPrint);
    m_printItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_fileMenu->addSeparator();
    // The opener is looked up when the item is picked, not when the menu is built, so one set
    // later still works. Without one the item does nothing.
    m_fileMenu->addAction(viewerText("Preferences..."), this, [] {
        if (preferencesOpener())
            preferencesOpener()();
    });
    m_fileMenu->addSeparator();
    QAction *close = m_fileMenu->addAction(viewerText("Close"), this, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    // Edit menu: the text view handles the keys; Find reaches the search field.
    QMenu *edit = menuBar()->addMenu(viewerText("Edit"));
    // The viewer gets the first chance to show a find panel of its own. If it has none or
    // declines, the toolbar's search field takes the focus with its text selected, ready to be
    // typed over.
    QAction *find = edit->addAction(viewerText("Find..."), this, [this] {
        ViewerInterface *v = currentViewer();
        if (v && v->performFindPanelAction(1))
            return;
        m_search->setFocus();
        m_search->selectAll();
    });
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // A viewer that declines is searched with the text of the search field, as if Return had been
    // pressed there.
    QAction *findNext = edit->addAction(viewerText("Find Next"), this, [this] {
        ViewerInterface *v = currentViewer();
        if (!v || !v->performFindPanelAction(2))
            performSearchFieldAction();
    });
    findNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    // There is no fallback here as for Find Next, since the search field's action goes forward; a
    // viewer that declines gives a beep.
    QAction *findPrevious = edit->addAction(viewerText("Find Previous"), this, [this] {
        ViewerInterface *v = currentViewer();
        if (!v || !v->performFindPanelAction(3))
            QApplication::beep();
    });
    findPrevious->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));

    m_viewMenu = menuBar()->addMenu(viewerText("View"));
    buildViewMenu();

    m_filesMenu = menuBar()->addMenu(viewerText("Files"));
    m_prevItem = m_filesMenu->addAction(viewerText("Previous File"), this, &KSViewer::performPrevMenu);
    m_prevItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    m_nextItem = m_filesMenu->addAction(viewerText("Next File"), this, &KSViewer::performNextMenu);
    m_nextItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    m_filesMenu->addSeparator();

    // Toolbar: previous/next and the search field.
    auto *toolbar = new QToolBar(viewerText("Toolbar"), this);
    // saveState and restoreState recognise a toolbar by its object name, so the name has to stay
    // the same from one run to the next.
    toolbar->setObjectName(viewerkeys::ViewerToolbar);
    toolbar->setMovable(false);
    auto *segments = new QWidget;
    segments->setToolTip(viewerText("Previous/Next File"));
    auto *row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_prevButton = new QToolButton;
    m_prevButton->setArrowType(Qt::LeftArrow);
    m_prevButton->setFixedSize(28, 25);
    m_prevButton->setToolTip(viewerText("Previous File"));
    m_nextButton = new QToolButton;
    m_nextButton->setArrowType(Qt::RightArrow);
    m_nextButton->setFixedSize(28, 25);
    m_nextButton->setToolTip(viewerText("Next File"));
    row->addWidget(m_prevButton);
    row->addWidget(m_nextButton);
    connect(m_prevButton, &QToolButton::clicked, this, &KSViewer::performPrevMenu);
    connect(m_nextButton, &QToolButton::clicked, this, &KSViewer::performNextMenu);
    m_segments = toolbar->addWidget(segments);
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("SearchFieldIdentifier"));
    m_search->setPlaceholderText(viewerText("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(100);
    m_search->setMaximumWidth(280);
    m_search->setFixedWidth(200);
    connect(m_search, &QLineEdit::returnPressed, this, &KSViewer::performSearchFieldAction);
    toolbar->addWidget(m_search);
    addToolBar(toolbar);

    // Files list beside the content.
    m_split = new QSplitter(Qt::Horizontal);
    m_files = new QListView;
    m_files->setObjectName(viewerkeys::FileNameColumn);
    m_source = new MultiRenameSource(this);
    m_source->setColumns({viewerkeys::FileNameColumn});
    m_files->setModel(m_source);
    m_files->setSelectionMode(QAbstractItemView::SingleSelection);
    m_files->setUniformItemSizes(true);
    // The image callback looks for a finished thumbnail and also queues the row, so thumbnails are
    // asked for as cells are painted, not for the whole list at once. Until one arrives it returns
    // a null image, and the delegate draws the file icon from the second callback.
    m_files->setItemDelegate(new FileCellDelegate(
        [this](int r) {
            auto it = m_previews.find(r);
            const_cast<KSViewer *>(this)->addIconItem(r);
            return it == m_previews.end() ? QImage() : it->second;
        },
        [this](int r) {
            static QFileIconProvider provider;
            return provider.icon(QFileInfo(m_source->recordAtIndex(r).value(viewerkeys::Fpath).toString()));
        },
        m_files));
    connect(m_files->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // While m_selecting is set, the row is being changed by switchToFileAtIndex
                // itself; reacting to that would open the same file a second time.
                if (!m_selecting && current.isValid())
                    switchToFileAtIndex(current.row());
            });
    m_split->addWidget(m_files);
    m_split->addWidget(m_view);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({150, 650});
    setCentralWidget(m_split);
    // A viewer's state, such as its wrapping, can change without the window being told, so the
    // commands are brought up to date each time a menu opens.
    connect(m_viewMenu, &QMenu::aboutToShow, this, &KSViewer::updateCommands);
    connect(m_fileMenu, &QMenu::aboutToShow, this, &KSViewer::updateCommands);
    connect(m_filesMenu, &QMenu::aboutToShow, this, &KSViewer::updateCommands);
    resize(800, 600);
}

// The item at position i stands for choice i of the view. checkChoiceOf, updateCommands and
// switchToClass rely on the two lists having the same order and length.
void KSViewer::buildViewMenu()
{
    const auto &choices = m_view->viewers();
    for (int i = 0; i < choices.size(); ++i) {
        QAction *a = m_viewMenu->addAction(choices[i].title);
        a->setCheckable(true);
        // The shortcut follows the position in the list: choice 0 gets Ctrl+1 and choice 8 gets
        // Ctrl+9. Later ones have none, and plug-ins have none but still use up their position.
        if (choices[i].classNumber != viewerclass::Plugin && i < 9)
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        connect(a, &QAction::triggered, this, [this, i] { switchToClass(i); });
        m_choiceItems.append(a);
    }
    // The two separators enclose the items of the current viewer, which setUpMenuItems inserts
    // before the second one.
    m_sectionStart = m_viewMenu->addSeparator();
    m_sectionEnd = m_viewMenu->addSeparator();
    m_wrapItem = m_viewMenu->addAction(viewerText("Wrap Lines"), this, &KSViewer::performWrapStrings);
    m_wrapItem->setCheckable(true);
    m_fullScreenItem = m_viewMenu->addAction(viewerText("Full Screen"), this, &KSViewer::performFullScreen);
    m_fullScreenItem->setShortcut(QKeySequence(Qt::Key_F11));
    m_viewMenu->addSeparator();
    m_reloadItem = m_viewMenu->addAction(viewerText("Reload"), this, &KSViewer::performReload);
    m_reloadItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
}

// False means that no path was viewable and nothing was shown. Once the window is up the result is
// true, even when no viewer could open the first file.
bool KSViewer::openPaths(const QStringList &paths, bool forceBinary)
{
    m_paths = viewablePaths(paths);
    if (m_paths.isEmpty())
        return false;
    // Fetched copies (in private temporary folders) stay while the window
    // shows them and go when it is gone: the copy's own folder, also when
    // the window knows the copy by an alias (a name that is not UTF-8).
    for (const QString &path : std::as_const(m_paths)) {
        holdPrivateSubdirWhile(privateSubdirOf(QFile::encodeName(path)), this);
        holdPrivateSubdirWhile(privateSubdirOf(textPaths::bytesOf(path)), this);
    }
    // Set before the first file is opened, because switchToViewer gives the viewer the focus, and
    // showAlert uses this window as parent, only in a separate window.
    m_separateWindow = true;
    m_forceBinary = forceBinary;
    buildFilesMenu();
    buildFilesList();
    const UserDefaults &d = UserDefaults::standard();
    // restoreGeometry fails when nothing usable is stored under the key, which must be spelled as
    // in saveFrame.
    if (!restoreGeometry(d.dataForKey(QStringLiteral("NSWindow Frame ") + frameName()))) {
        // First time: centred on the screen of the window the command came from.
        QWidget *from = QApplication::activeWindow();
        QScreen *screen = from ? from->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Leaves a margin on small screens: an available area of 1920 x 1040 gives 800 x 600,
            // one of 640 x 480 gives 600 x 400.
            resize(std::min(800, area.width() - 40), std::min(600, area.height() - 80));
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    if (!m_editor)
        restoreState(d.dataForKey(viewerkeys::ViewerToolbar));
    show();
    raise();
    activateWindow();
    // switchToFileAtIndex sets the title when it succeeds; after a failure the window still needs
    // the file's name.
    if (!switchToFileAtIndex(0))
        setWindowTitle(QStringLiteral("%1[*] - %2").arg(QFileInfo(m_paths.first()).fileName(), title()));
    // A single file has no visible list, so there is nothing to make thumbnails for. Cells painted
    // before the thread runs are not marked as queued and are asked for again at their next
    // painting.
    if (m_paths.size() > 1)
        startIconThread();
    updateCommands();
    return true;
}

void KSViewer::buildFilesMenu()
{
    for (int i = 0; i < m_paths.size(); ++i) {
        // The item carries its index in m_paths, and m_fileItems is indexed the same way when the
        // check mark moves.
        QAction *a = m_filesMenu->addAction(QFileInfo(m_paths[i]).fileName(), this, [this, i] { switchToFileAtIndex(i); });
        a->setCheckable(true);
        m_fileItems.append(a);
    }
}

void KSViewer::buildFilesList()
{
    if (m_paths.size() == 1) {
        m_files->setEnabled(false);
        m_files->hide();
        return;
    }
    QList<QVariantMap> rows;
    for (const QString &p : m_paths)
        rows.append({{viewerkeys::Fpath, p}, {viewerkeys::FileNameColumn, QFileInfo(p).fileName()}});
    m_source->addFiles(rows);
}

// Opens the file at this index and makes it the current one. The index, title and check mark
// change after the viewer has been opened, so on failure they still name the file before.
bool KSViewer::switchToFileAtIndex(int index)
{
    if (index < 0 || index >= m_paths.size())
        return false;
    if (m_files->isVisible() || m_paths.size() > 1) {
        // Keeps the list's row signal from calling this method again.
        m_selecting = true;
        m_files->setCurrentIndex(m_source->index(index, 0));
        m_selecting = false;
    }
    const QString path = m_paths[index];
    ViewerInterface *viewer = m_view->viewOpenFile(path, m_forceBinary);
    if (!viewer) {
        updateCommands();
        return false;
    }
    switchToViewer(viewer);
    // Qt turns [*] into a mark when the window is set as modified. Both texts go into one arg
    // call, so a file name that contains %2 is not itself filled in.
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(QFileInfo(path).fileName(), title()));
    setWindowFilePath(path);
    // Unchecked first and checked afterwards, so that picking the file already shown, which
    // toggles its item, ends with the mark on. The bounds test covers the embedded view, which has
    // no file items.
    if (m_index < m_fileItems.size())
        m_fileItems[m_index]->setChecked(false);
    m_index = index;
    if (m_index < m_fileItems.size())
        m_fileItems[m_index]->setChecked(true);
    updateCommands();
    return true;
}

void KSViewer::setUpMenuItems(ViewerInterface *viewer)
{
    // The previous viewer's items went with it when it was released; only
    // those still alive are taken out.
    for (const QPointer<QAction> &a : std::as_const(m_viewerItems))
        if (a)
            m_viewMenu->removeAction(a);
    // The list holds the items of one viewer at a time; left uncleared, it would grow with each
    // switch.
    m_viewerItems.clear();
    const QList<QAction *> items = viewer ? viewer->menuItems() : QList<QAction *>();
    for (QAction *a : items)
        m_viewerItems.append(a);
    // With no items the closing separator is hidden as well, so two separators do not stand next
    // to each other.
    m_viewMenu->insertActions(m_sectionEnd, items);
    m_sectionEnd->setVisible(!items.isEmpty());
}

// Brings the window in line with a viewer that the view already shows; it must not be null. The
// viewer's viewPlacedHandler runs after its menu items, focus and check mark are set.
void KSViewer::switchToViewer(ViewerInterface *viewer)
{
    setUpMenuItems(viewer);
    // Embedded, the focus stays where the user is (the preview follows a
    // panel's selection).
    if (QWidget *v = viewer->view(); v && m_separateWindow && !m_files->hasFocus()) {
        v->setFocus();
        viewer->makeFirstResponder();
    }
    checkChoiceOf(viewer);
    viewer->viewPlacedHandler();
    viewerPlaced(viewer);
}

void KSViewer::checkChoiceOf(ViewerInterface *viewer)
{
    for (int i = 0; i < m_choiceItems.size(); ++i) {
        const auto &c = m_view->viewers()[i];
        // Plug-ins share one class number, so for them the identifier decides which item gets the
        // check mark.
        const bool mine = c.classNumber == viewer->classNumber() &&
                          (c.classNumber != viewerclass::Plugin ||
                           c.record.value(viewerkeys::UniqueIdentifier).toString() == viewer->pluginIdentifier());
        m_choiceItems[i]->setChecked(mine);
    }
}

// Called last in switchToViewer, when the viewer has been told that it is placed; nothing more is
// needed here.
void KSViewer::viewerPlaced(ViewerInterface *) {}

// Shows the current file with the viewer the user picked. The new viewer is made first, so the one
// on the screen stays if that fails.
void KSViewer::switchToClass(int choiceIndex)
{
    const auto &choices = m_view->viewers();
    // The index test also catches a window without files, where index 0 is not below a size of 0.
    if (choiceIndex < 0 || choiceIndex >= choices.size() || m_index >= m_paths.size()) {
        QApplication::beep();
        return;
    }
    const QString path = m_paths[m_index];
    std::unique_ptr<ViewerInterface> viewer;
    if (isReadableRegularFile(path))
        viewer = m_view->makeViewer(choices[choiceIndex].classNumber, choices[choiceIndex].record, path);
    if (!viewer) {
        QApplication::beep();
        // Picking the item has already toggled its mark, so checkChoiceOf puts the marks back to
        // the viewer still shown.
        updateCommands(); // the check marks stay on the viewer shown
        if (ViewerInterface *v = currentViewer())
            checkChoiceOf(v);
        return;
    }
    switchToViewer(m_view->switchToViewer(std::move(viewer)));
    updateCommands();
}

// Sets each command from the current file and viewer, and can be called at any time, also with no
// viewer. With three files at index 0, Next is on and Previous off; with no files, 0 < -1 is false
// and both are off.
void KSViewer::updateCommands()
{
    const int count = int(m_paths.size());
    const bool prev = m_index > 0;
    const bool next = m_index < count - 1;
    m_prevItem->setEnabled(prev);
    m_nextItem->setEnabled(next);
    m_prevButton->setEnabled(prev);
    m_nextButton->setEnabled(next);
    ViewerInterface *v = currentViewer();
    m_wrapItem->setEnabled(v && v->answersWrap());
    m_wrapItem->setChecked(v && v->answersWrap() && v->wrapsString());
    m_fullScreenItem->setEnabled(v && v->answersFullScreen());
    m_printItem->setEnabled(v && v->answersPrint());
    // A folder shown by the folder viewer cannot be given to another one, so all choices are
    // disabled while it is up.
    const bool folder = v && v->classNumber() == viewerclass::Folder;
    const auto &choices = m_view->viewers();
    for (int i = 0; i < m_choiceItems.size(); ++i) {
        // A built-in viewer that this build does not have cannot be picked.
        const int number = choices[i].classNumber;
        const bool present = number == viewerclass::Plugin ? bool(ViewerClassTable::pluginMaker())
                                                           : ViewerClassTable::hasClass(number);
        m_choiceItems[i]->setEnabled(!folder && present);
    }
}

void KSViewer::performPrevMenu()
{
    if (m_index > 0)
        switchToFileAtIndex(m_index - 1);
}

void KSViewer::performNextMenu()
{
    if (m_index < m_paths.size() - 1)
        switchToFileAtIndex(m_index + 1);
}

void KSViewer::performReload()
{
    // Reloading is a switch to the index already shown, so it takes the same path as opening, and
    // does nothing when there are no files.
    switchToFileAtIndex(m_index);
}

void KSViewer::performWrapStrings()
{
    ViewerInterface *v = currentViewer();
    if (!v || !v->answersWrap()) {
        QApplication::beep();
        return;
    }
    // The check mark is then set from what the viewer reports, not from what was asked of it.
    v->setWrapStrings(!v->wrapsString());
    updateCommands();
}

void KSViewer::performFullScreen()
{
    ViewerInterface *v = currentViewer();
    // Also beeps when the viewer has a full-screen mode but could not enter it.
    if (!v || !v->answersFullScreen() || !v->switchToFullScreen())
        QApplication::beep();
}

void KSViewer::performPrint()
{
    ViewerInterface *v = currentViewer();
    if (!v || !v->answersPrint()) {
        QApplication::beep();
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    // Cancelling is not an error, so no alert is shown.
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!v->printTo(printer))
        showAlert(viewerText("Cannot print"), viewerText("The picture could not be printed."));
}

void KSViewer::performSearchFieldAction()
{
    ViewerInterface *v = currentViewer();
    const QString text = m_search->text();
    // An empty field or a viewer that does not use the field is passed over without a beep.
    if (!v || !v->usesSearchField() || text.isEmpty())
        return;
    v->performNextSearchActionForString(text);
    // The search may move the focus into the viewer; back in the field, Return finds the next
    // match.
    m_search->setFocus();
}

void KSViewer::performSaveAs()
{
    if (m_index >= m_paths.size())
        return;
    // The file's own folder and name by their bytes: the path shown is an
    // alias for a file whose path is not text, and a copy saved beside the
    // alias would go with the private folder when the application quits.
    const QByteArray item = textPaths::bytesOf(m_paths[m_index]);
    auto *dialog = new FileDialog(this, FileDialog::SaveFile, viewerText("Save As"), paths::parent(item),
                                  paths::lastComponent(item));
    dialog->setObjectName(QStringLiteral("SaveAsSheet"));
    // The dialog asked before it gave back an existing name.
    dialog->openWith([this](const QByteArray &path) { saveAsReplacing(path); });
}

// The flag holds for this one call, made after the user agreed in the dialog. A direct call of
// saveAsTo leaves it off, so a plain copy then refuses to overwrite.
bool KSViewer::saveAsReplacing(const QByteArray &path)
{
    m_replaceChosen = true;
    const bool ok = saveAsTo(path);
    m_replaceChosen = false;
    return ok;
}

namespace {

// Why a copy of the viewed file could not be saved at path, in words.
QString copyRefusedText(int err, const QByteArray &path)
{
    // Names are bytes that need not be valid text, so they are converted for display before they
    // go into a message.
    const QString name = fileNames::displayText(paths::lastComponent(path));
    const QString folder = fileNames::displayText(paths::lastComponent(paths::parent(path)));
    switch (err) {
    case EEXIST:
        return viewerText("An item named \u201c%1\u201d is already there.").arg(name);
    case EISDIR:
        return viewerText("A folder named \u201c%1\u201d is in the way; a file cannot take its place.").arg(name);
    // Names the folder, not the file, since creating an entry depends on the rights of the folder.
    case EACCES:
    case EPERM:
        return viewerText("You do not have permission to write in the folder \u201c%1\u201d.").arg(folder);
    case EROFS:
        return viewerText("The destination is on a read-only file system.");
    case ENOSPC:
    case EDQUOT:
        return viewerText("There's not enough free space to fit this file.");
    case ENOENT:
        return viewerText("The folder \u201c%1\u201d is no longer there.").arg(folder);
    default:
        return qt_error_string(err);
    }
}

} // namespace

bool KSViewer::saveAsTo(const QString &path)
{
    return saveAsTo(textPaths::bytesOf(path));
}

bool KSViewer::saveAsTo(const QByteArray &path)
{
    ViewerInterface *v = currentViewer();
    bool ok = false;
    QString why;
    // Saving by bytes is preferred, since it can name any file; a text path comes second, and
    // copying the file is the last resort. Just the copy yields a reason for the alert; when a
    // viewer's own save fails, the general message stands alone.
    if (v && v->answersSaveToBytes()) {
        ok = v->saveToBytes(path);
    } else if (v && v->answersSaveToPath()) {
        // A plug-in takes a text: the path's own, or its folder's alias
        // and the name (what it writes there lands in the folder itself).
        const QString text = textPaths::forWriting(path);
        // A null text means the path could not be expressed as one, and counts as a failed save.
        ok = !text.isNull() && v->saveToPath(text);
    } else if (m_index < m_paths.size()) {
        // A viewer without its own save is saved as a copy of its file,
        // which replaces an existing file only where the user chose to, and
        // then only once it is whole.
        const QByteArray from = textPaths::bytesOf(m_paths[m_index]);
        Result<void> r = m_replaceChosen ? copyFileReplacing(from, path) : copyFileExclusive(from, path);
        ok = r.ok();
        if (!ok)
            why = copyRefusedText(r.error().code, path);
    }
    if (!ok) {
        QString message = viewerText("Could not save %1 to the destionation.")
                              .arg(fileNames::displayText(paths::lastComponent(path)));
        if (!why.isEmpty())
            message += QLatin1Char(' ') + why;
        showAlert(viewerText("Error saving file"), message);
    }
    return ok;
}

// Shows a warning without waiting for the answer: open returns at once and the box deletes itself
// when closed. Embedded, it belongs to the window around the view, as this one is not on the
// screen. An empty button text gives OK.
void KSViewer::showAlert(const QString &title, const QString &message, const QString &button)
{
    QWidget *over = m_separateWindow ? this : m_view->window();
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, over);
    box->setInformativeText(message);
    box->addButton(button.isEmpty() ? viewerText("OK") : button, QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void KSViewer::saveFrame()
{
    UserDefaults &d = UserDefaults::standard();
    // The key must match the one openPaths reads. The toolbar state is left out for the editor,
    // which does not restore it either.
    d.setObject(QStringLiteral("NSWindow Frame ") + frameName(), saveGeometry());
    if (!m_editor)
        d.setObject(viewerkeys::ViewerToolbar, saveState());
}

void KSViewer::closeEvent(QCloseEvent *event)
{
    // Closing may delete the window, so the frame is stored here while it still exists. The
    // destructor stops the thread again, which does nothing once it has been joined.
    stopIconThread();
    saveFrame();
    event->accept();
}

// Previews.

void KSViewer::addIconItem(int row)
{
    // Painting calls this again and again, so a row is queued once; one whose thumbnail failed is
    // not tried again. m_queued is used on the main thread alone and needs no lock.
    if (!m_previewThread.joinable() || m_queued.count(row))
        return;
    m_queued.insert(row);
    // The viewer's paths are texts that name the item (its own text or an
    // alias); the thumbnail reads the item by its bytes.
    const QByteArray path = textPaths::bytesOf(m_source->recordAtIndex(row).value(viewerkeys::Fpath).toString());
    {
        // Held just for the insertion: the path is worked out before, and the worker is woken
        // after the lock is released, so it does not wake into a held lock.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.emplace_back(row, path);
    }
    m_queueWake.notify_one();
}

void KSViewer::startIconThread()
{
    // Cleared before the thread starts, or the worker could see an old stop request and end at
    // once.
    m_stopPreviews = false;
    m_previewThread = std::thread([this] { iconThread(); });
}

void KSViewer::stopIconThread()
{
    if (!m_previewThread.joinable())
        return;
    {
        // The flag is changed under the lock, or the worker could test it, miss the wake-up and
        // sleep on, and the join below would wait for ever. Clearing the queue drops rows not yet
        // started; a thumbnail in progress is waited for.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopPreviews = true;
        m_queue.clear();
    }
    m_queueWake.notify_one();
    m_previewThread.join();
}

void KSViewer::iconThread()
{
    for (;;) {
        std::pair<int, QByteArray> item;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            // The condition is tested before sleeping and after each wake, so rows queued while a
            // thumbnail was being made are found without a new signal.
            m_queueWake.wait(lock, [this] { return m_stopPreviews || !m_queue.empty(); });
            if (m_stopPreviews)
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Made outside the lock, so that painting can go on queuing rows during a slow read.
        QImage image = makeThumbnail(item.second, 64);
        // Nothing is reported for a failure; the row keeps its file icon.
        if (image.isNull())
            continue;
        // Queued to this window: dropped when the window is gone first
        // (the window joins this thread before it goes).
        QMetaObject::invokeMethod(this, [this, row = item.first, image] { previewMade(row, image); },
                                  Qt::QueuedConnection);
    }
}

// Runs on the main thread through the queued call, so m_previews needs no lock. The update
// repaints the row, and the delegate then finds the image.
void KSViewer::previewMade(int row, const QImage &image)
{
    m_previews[row] = image;
    m_files->update(m_source->index(row, 0));
}

} // namespace pf

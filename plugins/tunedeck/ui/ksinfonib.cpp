/*
 * Fills and shows a single info window that holds two hidden child views, one for a track and one
 * for a folder. sharedInstance creates the object and runs loadNib, which builds the window, both
 * views and a close watcher. showForItem closes any earlier showing, fills the view that fits the
 * item, sizes and centres the window, and raises it. Each close event leads to windowClosing,
 * which clears and hides the current view, so the next request starts with both hidden. The window
 * owns the views, and showForItem does nothing once the window is gone.
 */
#include "ksinfonib.h"

#include "panels/extensions.h"

#include <QEvent>
#include <QFileIconProvider>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcTunedeckFS)

namespace pf::tunedeck {

namespace {

QLabel *field(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // Names and tags come from the player, so a title such as "<b>x</b>" has to appear as typed
    // and not as markup.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QPixmap iconPixmap(const QIcon &image)
{
    return image.pixmap(32, 32);
}

// Closing the window hands it back to the info object.
class CloseWatcher final : public QObject {
public:
    CloseWatcher(QObject *parent, std::function<void()> onClose) : QObject(parent), m_onClose(std::move(onClose)) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Close)
            m_onClose();
        // The event is only observed; the window still handles it itself.
        return false;
    }

private:
    std::function<void()> m_onClose;
};

} // namespace

KSSongInfoView::KSSongInfoView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("songView"));
    m_icon = field(this, "Icon");
    // The fixed size keeps the name in place when stop clears the picture.
    m_icon->setFixedSize(32, 32);
    m_name = field(this, "NameField");
    m_kind = field(this, "KindField");
    m_path = field(this, "PathField");
    m_size = field(this, "SizeField");
    m_artist = field(this, "ArtistField");
    m_album = field(this, "AlbumField");
    m_genre = field(this, "GenreField");
    m_composer = field(this, "ComposerField");
    auto *top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addWidget(m_name, 1);
    auto *form = new QFormLayout;
    form->addRow(tr("Kind:"), m_kind);
    form->addRow(tr("Size:"), m_size);
    form->addRow(tr("Artist:"), m_artist);
    form->addRow(tr("Album:"), m_album);
    form->addRow(tr("Genre:"), m_genre);
    form->addRow(tr("Composer:"), m_composer);
    form->addRow(tr("Path:"), m_path);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(form);
    v->addStretch(1);
    resize(360, 240);
}

void KSSongInfoView::setImage(const QIcon &image)
{
    m_icon->setPixmap(iconPixmap(image));
}

KSFolderInfoView::KSFolderInfoView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("folderView"));
    m_icon = field(this, "Icon");
    m_icon->setFixedSize(32, 32);
    m_name = field(this, "NameField");
    m_kind = field(this, "KindField");
    m_size = field(this, "SizeField");
    auto *top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addWidget(m_name, 1);
    auto *form = new QFormLayout;
    form->addRow(tr("Kind:"), m_kind);
    form->addRow(tr("Size:"), m_size);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(form);
    v->addStretch(1);
    resize(300, 110);
}

void KSFolderInfoView::setImage(const QIcon &image)
{
    m_icon->setPixmap(iconPixmap(image));
}

// The pointer is stored only after loadNib succeeds, so a failed load is deleted and the next call
// tries again.
KSInfoNib *KSInfoNib::sharedInstance()
{
    static KSInfoNib *shared = nullptr;
    if (!shared) {
        auto *made = new KSInfoNib;
        if (!made->loadNib()) {
            delete made;
            return nullptr;
        }
        shared = made; // kept for the rest of the process
    }
    return shared;
}

bool KSInfoNib::loadNib()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("InfoWindow"));
    window->setWindowTitle(tr("Info"));
    // An info window left open must not keep the application running after its last main window
    // closes.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    m_songView = new KSSongInfoView(window);
    m_folderView = new KSFolderInfoView(window);
    // Children that are not hidden explicitly would appear together with the window.
    m_songView->hide();
    m_folderView->hide();
    // The sizes set by the constructors are kept here because showForItem later stretches the
    // views to the window.
    m_songViewSize = m_songView->size();
    m_folderViewSize = m_folderView->size();
    window->installEventFilter(new CloseWatcher(window, [this] { windowClosing(); }));
    m_window = window;
    return true;
}

void KSInfoNib::showForItem(const TreeEntry &item)
{
    if (item.isNull() || !m_window)
        return;
    // This comes before the filling: windowClosing clears the icon and hides the view, which would
    // undo the new content if it ran later.
    m_window->close();
    QWidget *view = nullptr;
    if (item.track) {
        const Mhit *t = item.track;
        m_window->resize(m_songViewSize);
        view = m_songView;
        m_songView->setName(t->name());
        m_songView->setKind(QStringLiteral("Song"));
        m_songView->setImage(QIcon::fromTheme(getIconForType(t->fileExt()), QIcon::fromTheme(QStringLiteral("audio-x-generic"))));
        m_songView->setsize(convertedSize(double(t->trackSize())));
        m_songView->setArtist(t->artist());
        m_songView->setAlbum(t->album());
        m_songView->setGenre(t->genre());
        m_songView->setComposer(t->composer());
        m_songView->setPath(t->path());
    } else {
        const MFolder *f = item.folder;
        m_window->resize(m_folderViewSize);
        view = m_folderView;
        m_folderView->setName(f->name());
        m_folderView->setKind(f->kind());
        m_folderView->setsize(tr("%1 item(s)").arg(f->entries().size()));
        m_folderView->setImage(QFileIconProvider().icon(QFileInfo(QStringLiteral("/usr"))));
    }
    // The window has no layout, so the view is sized by hand to cover it.
    view->setGeometry(QRect(QPoint(0, 0), m_window->size()));
    view->show();
    // With an available area of 1920 by 1040 at the origin, the centre is (959, 519) and a 360 by
    // 240 window goes to (780, 400).
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), m_window->size());
        r.moveCenter(screen->availableGeometry().center());
        m_window->move(r.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KSInfoNib::windowClosing()
{
    // The content view stops and leaves the window.
    for (QWidget *view : {static_cast<QWidget *>(m_songView), static_cast<QWidget *>(m_folderView)})
        if (view->isVisibleTo(m_window)) {
            // isVisibleTo asks whether the view itself was hidden, so it works whether or not the
            // window is on screen. The cast goes sideways from QWidget to the protocol, which both
            // views implement.
            dynamic_cast<KSInfoViewProtocol *>(view)->stop();
            view->hide();
        }
}

} // namespace pf::tunedeck

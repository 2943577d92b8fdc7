/*
 * Runs the info panel of one item, where its name, comment, label, lock, mode, owner and group can
 * be seen and changed. doSupposedOperation opens the item, fills the form and starts detached
 * workers for the size and the preview, which hand their results to the main thread. Most controls
 * write their change at once, while the name waits for Change and the comment for Change or
 * closing. The item can move while the panel is open, so update() and the writing methods take its
 * current path into m_file first. Closing the window leads to close(), which cancels the workers
 * and schedules the object's deletion.
 */
#include "rename.h"

#include "base/filenames.h"
#include "base/mainthread.h"
#include "base/paths.h"
#include "base/notificationcenter.h"
#include "base/programfolders.h"
#include "operations/ui/infoform.h"
#include "panels/extensions.h"
#include "panels/fmextensions.h"
#include "panels/keys.h"
#include "panels/mainwindowinterface.h"
#include "panels/ui/ksgarrayview.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileIconProvider>
#include <QCoreApplication>
#include <QImageReader>
#include <QLibrary>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QUrl>
#include <QPainter>
#include <QPushButton>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <cstring>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace pf {

namespace {

constexpr int kPreviewSide = 128;

// Display text only: never a path to act on.
QString decoded(const QByteArray &path) { return fileNames::displayText(path); }

QByteArray folderOf(const QByteArray &path)
{
    // The placeholder name is cut off, then the slash: "/a/b" goes through "/a/x" and "/a/" to
    // "/a". For "/b" the first cut leaves "/", which is one character long and is kept as the
    // root.
    QByteArray f = siblingPath(path, "x");
    f.chop(1);
    if (f.size() > 1)
        f.chop(1); // the slash before the name
    return f;
}

QString dateText(const QDateTime &dt)
{
    return dt.isValid() ? QLocale().toString(dt.toLocalTime(), QLocale::LongFormat) : QStringLiteral("--");
}

// The item at path opened for reading, read only when it is a regular file
// (a pipe or a device is never read); nothing otherwise.
std::unique_ptr<QFile> openRegularFile(const QByteArray &path)
{
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open of a
    // pipe from waiting for a writer. The type is checked afterwards on the open descriptor, so
    // what was checked is also what gets read.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    auto file = std::make_unique<QFile>();
    // The descriptor belongs to this function until QFile::open succeeds; after that the QFile
    // closes it. Each failure therefore has to close it by hand.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// The item's type, from its name and (for a regular file) its first bytes.
QMimeType mimeTypeOf(const QByteArray &path, bool isFolder)
{
    QMimeDatabase mimes;
    if (isFolder)
        return mimes.mimeTypeForName(QStringLiteral("inode/directory"));
    const QString name = fileNames::displayText(paths::lastComponent(path));
    if (const auto file = openRegularFile(path))
        return mimes.mimeTypeForFileNameAndData(name, file.get());
    // Links, pipes and unreadable files end here and are judged by their extension alone, without
    // reading from the disk.
    return mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

// Decodes the start of a picture scaled to fit the preview square (worker).
QImage scaledPicture(const QByteArray &path)
{
    const auto file = openRegularFile(path);
    if (!file)
        return QImage();
    QImageReader reader(file.get());
    if (!reader.canRead())
        return QImage();
    const QSize full = reader.size();
    // Lets the decoder reduce the picture while reading, so a large one need not be held in full
    // where the format supports that. A picture of 4000 by 3000 is read as 128 by 96; one that
    // already fits keeps its size.
    if (full.isValid() && (full.width() > kPreviewSide || full.height() > kPreviewSide))
        reader.setScaledSize(full.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio));
    QImage img = reader.read();
    // Catches formats that could not tell their size beforehand and were therefore read in full.
    if (!img.isNull() && (img.width() > kPreviewSide || img.height() > kPreviewSide))
        img = img.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return img;
}

// The movie and sound preview lives in a module of its own, loaded on first
// use; nothing when it is not there. It plays the file: URL it is given.
using MediaFactory = QWidget *(*)(const QUrl &source, bool video);
MediaFactory mediaFactory()
{
    // Searched once per process, and a failed search is remembered too. The first module that
    // loads ends the search, even if it lacks the function and the result is null. The library
    // stays loaded after the QLibrary object is gone.
    static const MediaFactory factory = [] {
        QStringList dirs = programfolders::helperFolders();
        if (qEnvironmentVariableIsSet("PF_BINARY_DIR"))
            dirs << qEnvironmentVariable("PF_BINARY_DIR");
        for (const QString &dir : std::as_const(dirs)) {
            QLibrary lib(dir + QStringLiteral("/paneflux_mediapreview"));
            if (lib.load())
                return reinterpret_cast<MediaFactory>(lib.resolve("pf_createMediaPreview"));
        }
        return MediaFactory(nullptr);
    }();
    return factory;
}

} // namespace

// ---- RenamePanel ------------------------------------------------------------------

// A tool window: with the main window as parent it stays above it (a
// normal window would not be marked transient for it).
RenamePanel::RenamePanel(QWidget *parent) : QWidget(parent, Qt::Tool), m_form(new InfoForm(this))
{
    setObjectName(QStringLiteral("RenamePanel"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_form);
    // The window follows the form's size hint, so it grows and shrinks with its contents and
    // cannot be resized by hand.
    l->setSizeConstraint(QLayout::SetFixedSize);
}

namespace {
bool isCloseKey(const QKeyEvent *e)
{
    // Other modifiers, such as the keypad flag, are masked out; Ctrl+Shift+W does not match,
    // because Shift is among those compared.
    const Qt::KeyboardModifiers relevant =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return relevant == Qt::ControlModifier && e->key() == Qt::Key_W;
}
} // namespace

bool RenamePanel::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        Q_EMIT becameKey();
    // Ctrl+W closes this window. A tool window shares its owner's
    // shortcuts, so without this the key would close the main window's tab.
    if (e->type() == QEvent::ShortcutOverride && isCloseKey(static_cast<QKeyEvent *>(e))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press to this window,
        // where the next branch closes it.
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress && isCloseKey(static_cast<QKeyEvent *>(e))) {
        close();
        return true;
    }
    return QWidget::event(e);
}

void RenamePanel::closeEvent(QCloseEvent *e)
{
    // willClose is emitted only for a close that really happens. A refusal from mayClose leaves
    // the window open and its owner untouched.
    if (mayClose && !mayClose()) {
        e->ignore();
        return;
    }
    Q_EMIT willClose();
    QWidget::closeEvent(e);
}

// ---- Rename ---------------------------------------------------------------------------

Rename::Rename() : m_shared(std::make_shared<Shared>()) {}

Rename::~Rename()
{
    // The flag lives in the shared block the workers also hold, so they can still read it after
    // this object is gone.
    m_shared->cancel = 1;
    delete m_window;
}

InfoForm *Rename::form() const { return m_window ? m_window->form() : nullptr; }

bool Rename::doSupposedOperation(const QList<QByteArray> &paths, PanelInterface *, PanelInterface *)
{
    // Only the first path is used; an empty list gives an empty path and ends in the "Not found"
    // branch.
    m_file = paths.value(0);
    m_openingPath = fileNames::displayText(m_file);
    struct stat st;
    auto item = m_file.isEmpty() || ::stat(m_file.constData(), &st) != 0 ? Result<InfoItem>(makeError(ENOENT, {}))
                                                                          : InfoItem::open(m_file);
    if (!item) {
        if (auto *main = MainWindowInterface::shared())
            main->fireWarning(tr("Not found"));
        // The object disposes of itself, here as in close(), so a caller must not delete it after
        // a false result.
        deleteLater();
        return false;
    }
    m_item = std::move(item).value();
    const auto status = m_item.status();

    // A window of its own that stays above the main window.
    m_window = new RenamePanel(MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr);
    InfoForm *f = m_window->form();
    f->addSections({InfoForm::General, InfoForm::Color, InfoForm::Preview, InfoForm::Owner, InfoForm::Spotlight});
    f->NameField->setText(displayName());
    m_window->adjustSize();
    if (auto *main = MainWindowInterface::shared())
        InfoForm::placeOver(m_window, main->frame());
    m_window->setWindowTitle(tr("Info for \"%1\"").arg(displayName()));

    // Both sources have to agree, because stat() follows links and reports a folder for a link
    // that leads to one.
    m_isFolder = S_ISDIR(st.st_mode) && status && status.value().isFolder();
    m_isLink = status && status.value().isLink();
    f->permissions->ApplyToEnclosedButton->setEnabled(m_isFolder);
    const QString where = decoded(m_file);
    f->FilePath->setText(where);
    f->FilePath->setToolTip(where);
    f->FileIcon->setPixmap(themeIcon(getIconForPath(m_file)).pixmap(48, 48));
    f->NameField->setFocus();
    f->selectLabelIndex(labelMenuIndex(colorOfPath(m_file)));
    f->KindField->setText(m_isLink ? QMimeDatabase().mimeTypeForName(QStringLiteral("inode/symlink")).comment()
                                   : mimeTypeOf(m_file, m_isFolder).comment());
    f->SizeField->setText(QStringLiteral("Calculating..."));

    // The clicked and activated signals of the Qt controls come only from the user, so filling the
    // form below by setChecked and setCurrentIndex does not run the handlers that write to the
    // item.
    connect(f, &InfoForm::labelChosen, this, &Rename::ColorChange);
    connect(f->Change, &QPushButton::clicked, this, &Rename::applyChanges);
    connect(f->NameField, &QLineEdit::returnPressed, this, &Rename::applyChanges);
    connect(f->Locked, &QCheckBox::clicked, this, &Rename::LockedChange);
    connect(f->permissions, &PermissionBoxes::modeClicked, this, &Rename::ModeChange);
    connect(f->permissions->OWNER, &QComboBox::activated, this, &Rename::OwnerChange);
    connect(f->permissions->GROUP, &QComboBox::activated, this, &Rename::GroupChange);
    connect(f->permissions->ApplyToEnclosedButton, &QPushButton::clicked, this, &Rename::ApplyToEnclosed);

    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Needs m_isFolder, which the preview worker gets as a copy.
    startWorkers();

    if (status) {
        const InfoItem::Status &s = status.value();
        fillOwnerMenu();
        fillModeFlags();
        // The names last known to be in force. The handlers compare the menus with them and go
        // back to them when a change is refused.
        m_realOwner = userName(s.uid);
        m_realGroup = groupName(s.gid);
        f->CreatedField->setText(dateText(s.created));
        f->ModifiedField->setText(dateText(s.modified));
        f->permissions->OWNER->setCurrentIndex(f->permissions->OWNER->findText(m_realOwner));
        f->permissions->GROUP->setCurrentIndex(f->permissions->GROUP->findText(m_realGroup));
        checkPermissions();
        fillSpotlightField();
        // Comes after checkPermissions, which may have enabled the name field; a locked item must
        // end with it disabled.
        if (const auto locked = m_item.isLocked(); locked && locked.value()) {
            f->Locked->setChecked(true);
            f->NameField->setEnabled(false);
        }
    }
    // Connected only now, so that update() cannot run on a form that is still being filled.
    connect(m_window, &RenamePanel::becameKey, this, &Rename::update);
    connect(m_window, &RenamePanel::willClose, this, &Rename::close);
    m_window->mayClose = [this] { return writeCommentBeforeClosing(); };
    return true;
}

QString Rename::displayName() const { return decoded(paths::lastComponent(m_file)); }

void Rename::startWorkers()
{
    // The workers get copies and the shared block, never this object directly. The guarded pointer
    // is looked at only on the main thread, where the object is also deleted.
    const QByteArray path = m_file;
    const std::shared_ptr<Shared> shared = m_shared;
    QPointer<Rename> self(this);
    std::thread([path, shared, self] {
        const quint64 total = calculateSizeForPath(path, &shared->cancel);
        if (shared->cancel.load() != 0)
            return;
        runOnMain([self, total] {
            // The panel may have closed between the worker's last look at the flag and this call.
            if (!self || !self->m_window)
                return;
            self->m_sizeOfItem = total;
            self->form()->SizeField->setText(sizeText(total));
            Q_EMIT self->sizeShown(total);
        });
    }).detach();

    const bool isFolder = m_isFolder;
    std::thread([path, shared, self, isFolder] {
        const QString name = decoded(paths::lastComponent(path));
        // The extension is what follows the last dot: "a.tar.gz" gives "gz", ".txt" gives "txt",
        // and a name without a dot gives an empty one.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
        // The worker only prepares data and packs it with the step that shows it; widgets and
        // pixmaps are then made on the main thread.
        std::function<void()> install;
        if (isTextPreviewExtension(ext)) {
            const QString text = textPreview(path);
            install = [self, text] {
                if (self)
                    self->installTextPreview(text);
            };
        } else {
            QImage picture;
            QString media; // "audio" or "video"
            struct stat st;
            // A link to a regular file passes this test, yet openRegularFile refuses links. Its
            // type then comes from its name: a link named "a.mp4" gets the media preview, a link
            // to a picture the icon.
            if (!isFolder && ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
                picture = scaledPicture(path);
                if (picture.isNull()) {
                    const QString type = mimeTypeOf(path, false).name();
                    if (type.startsWith(QLatin1String("audio/")) || type.startsWith(QLatin1String("video/")))
                        media = type.section(QLatin1Char('/'), 0, 0);
                }
            }
            install = [self, picture, media] {
                if (!self)
                    return;
                if (!picture.isNull())
                    self->installPicturePreview(picture);
                else if (!media.isEmpty())
                    self->installMediaPreview(media == QLatin1String("video"));
                else
                    self->installIconPreview();
            };
        }
        // Saves the call when the panel has already closed. Closing can still happen later, so
        // each closure checks its pointer as well.
        if (shared->cancel.load() == 0)
            runOnMain(std::move(install));
    }).detach();
}

void Rename::installTextPreview(const QString &text)
{
    if (!m_window)
        return;
    // A small page of 120 by 120, which leaves 4 pixels on each side of the preview square for the
    // label's frame.
    QImage img(120, 120, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is turned into a pixmap.
        QPainter p(&img);
        QFont font = m_window->font();
        font.setPointSizeF(7);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(2, 2, 116, 116), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, text);
    }
    auto *view = new QLabel;
    view->setObjectName(QStringLiteral("textPreview"));
    view->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    view->setFixedSize(kPreviewSide, kPreviewSide);
    view->setAlignment(Qt::AlignCenter);
    view->setPixmap(QPixmap::fromImage(img));
    // The drawn page shows just the part of the text that fits; the property keeps all that was
    // passed in.
    view->setProperty("previewText", text);
    form()->setPreview(view);
    Q_EMIT previewShown();
}

void Rename::installPicturePreview(const QImage &image)
{
    if (!m_window)
        return;
    auto *view = new QLabel;
    view->setObjectName(QStringLiteral("picturePreview"));
    view->setFixedSize(kPreviewSide, kPreviewSide);
    view->setAlignment(Qt::AlignCenter);
    view->setPixmap(QPixmap::fromImage(image));
    form()->setPreview(view);
    Q_EMIT previewShown();
}

void Rename::installMediaPreview(bool video)
{
    if (!m_window)
        return;
    const MediaFactory make = mediaFactory();
    // Without the module, or without its function, a movie or sound falls back to its icon.
    if (!make) {
        installIconPreview();
        return;
    }
    // The URL is built from the bytes of the path and not from its display text, which is not
    // meant to lead back to a file.
    form()->setPreview(make(QUrl::fromEncoded(fileNames::fileUri(m_file)), video));
    Q_EMIT previewShown();
}

void Rename::installIconPreview()
{
    if (!m_window)
        return;
    auto *view = new QLabel;
    view->setObjectName(QStringLiteral("iconPreview"));
    view->setFixedSize(kPreviewSide, kPreviewSide);
    view->setAlignment(Qt::AlignCenter);
    view->setPixmap(themeIcon(getIconForPath(m_file)).pixmap(kPreviewSide, kPreviewSide));
    form()->setPreview(view);
    Q_EMIT previewShown();
}

void Rename::update()
{
    // Runs each time the window becomes active and after ApplyToEnclosed has finished. An
    // activation that arrives once closing has begun is ignored.
    if (!m_window || m_closed)
        return;
    InfoForm *f = form();
    const auto status = m_item.status();
    const auto path = status ? m_item.currentPath() : std::nullopt;
    if (!status || !path) {
        disableForMissingItem();
        return;
    }
    // Must be read before m_file changes, because displayName() derives the name from it.
    const QString oldName = displayName();
    const bool moved = *path != m_file;
    if (moved) {
        m_file = *path;
        // Follow the item; what the user typed is kept unless the item's
        // name itself changed.
        if (f->NameField->text() == oldName || displayName() != oldName)
            f->NameField->setText(displayName());
        f->FilePath->setText(decoded(m_file));
        f->FilePath->setToolTip(decoded(m_file));
        NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folderOf(m_file));
    }
    NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, m_file);
    m_window->setWindowTitle(tr("Info for \"%1\"").arg(displayName()));
    // A first setting only: checkPermissions below replaces it whenever its rules cover the other
    // controls.
    f->Locked->setEnabled(!status.value().isFolder() && !status.value().isLink());
    f->Change->setEnabled(true);
    generateError(QString());
    // Refilling clears both menus and their selection, so the current owner and group are selected
    // again afterwards. A name that is not listed gives index -1, which selects nothing.
    fillOwnerMenu();
    m_realOwner = userName(status.value().uid);
    m_realGroup = groupName(status.value().gid);
    f->permissions->OWNER->setCurrentIndex(f->permissions->OWNER->findText(m_realOwner));
    f->permissions->GROUP->setCurrentIndex(f->permissions->GROUP->findText(m_realGroup));
    checkPermissions();
    // Has to stay last, since checkPermissions sets the name field without regard to the Locked
    // box.
    if (f->Locked->isChecked())
        f->NameField->setEnabled(false);
}

void Rename::disableForMissingItem()
{
    InfoForm *f = form();
    f->NameField->setEnabled(false);
    generateError(tr("Item is not available anymore"));
    f->permissions->OWNER->setEnabled(false);
    f->permissions->GROUP->setEnabled(false);
    // The disabled Change button also serves as the mark for a missing item: applyChanges,
    // writeCommentBeforeClosing and close look at it before they write or notify.
    f->Change->setEnabled(false);
    f->Locked->setEnabled(false);
    f->permissions->setBoxesEnabled(false);
    f->permissions->ApplyToEnclosedButton->setEnabled(false);
}

void Rename::generateError(const QString &text)
{
    if (InfoForm *f = form())
        f->generateError(text);
}

void Rename::postFolderChanged() const
{
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, folderOf(m_file));
}

void Rename::applyChanges()
{
    if (!m_window || !form()->Change->isEnabled())
        return;
    // A comment that was not written keeps the panel open to say so.
    if (!applySpotlightField())
        return;
    // The comment has been written by now, while m_file still names the item; a successful rename
    // moves the path and closes the window.
    renaming(form()->NameField->text());
    // Still valid after renaming has closed the window, because close() only schedules the
    // deletion. The message goes out after a failed rename too.
    postFolderChanged();
}

void Rename::renaming(const QString &newName)
{
    // The item may have moved since the last activation.
    if (const auto now = m_item.currentPath())
        m_file = *now;
    if (newName.isEmpty())
        return; // nothing to rename; the panel stays open
    // An unchanged name skips the rename and simply closes the panel.
    if (!isSameName(newName, displayName())) {
        const auto renamed = renameItem(m_file, newName);
        if (!renamed) {
            generateError(m_isLink ? renameErrorText(renamed.error().code, true) : renamed.error().message);
            return;
        }
        // Taken over before the window closes, so that the messages sent by close() name the item
        // by its new path.
        m_file = renamed.value();
    }
    m_window->close();
}

void Rename::fillSpotlightField()
{
    const QString comment = getFinderCommentForPath(m_file);
    if (!comment.isEmpty())
        form()->SpotlightField->setText(comment);
}

bool Rename::applySpotlightField()
{
    // The item may have moved since the last activation.
    if (const auto now = m_item.currentPath())
        m_file = *now;
    const Result<void> written = setFinderCommentForPath(m_file, form()->SpotlightField->text());
    // Returns false along with this message; applyChanges then stops before the rename, and the
    // closing check keeps the window open the first time.
    if (!written)
        generateError(tr("Couldn't change this item.") + QLatin1Char('\n') + written.error().message);
    return written.ok();
}

bool Rename::writeCommentBeforeClosing()
{
    // Nothing to write once the item is gone (its error line says so) or
    // the panel closed by Change, which wrote it.
    if (m_closed || !m_window || !form()->Change->isEnabled())
        return true;
    if (const auto now = m_item.currentPath())
        m_file = *now;
    const QString typed = form()->SpotlightField->text();
    // An unchanged comment is not written again, so merely looking at an item leaves it untouched.
    if (typed == getFinderCommentForPath(m_file))
        return true;
    // Closed again after it was told the comment could not be written:
    // the user has read why, and the window goes.
    if (m_commentRefused == typed)
        return true;
    if (applySpotlightField()) {
        NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, m_file);
        return true;
    }
    // Remembers the text and not just the failure: closing again with the same text lets the
    // window go, while an edited text gets a new attempt.
    m_commentRefused = typed;
    return false;
}

void Rename::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // For an item that has vanished there is nothing to reload, so the messages are left out.
    if (form()->Change->isEnabled()) {
        NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, m_file);
        postFolderChanged();
    }
    m_shared->cancel = 1;
    form()->setPreview(nullptr);
    form()->saveSections();
    // This runs inside the window's own closeEvent, and the destructor deletes that window;
    // deleting at once would pull it away under the running event.
    deleteLater();
}

// ---- Owner, group and permissions ------------------------------------------------------

void Rename::fillOwnerMenu()
{
    InfoForm *f = form();
    QComboBox *owner = f->permissions->OWNER;
    QComboBox *group = f->permissions->GROUP;
    owner->clear();
    // The first entry is a heading and not a choice, which is why the handlers treat index 0 like
    // no selection.
    owner->addItem(tr("Owner"));
    owner->addItems(getUsers());
    group->clear();
    group->addItem(tr("Group"));
    group->addItems(getGroups());
}

void Rename::fillModeFlags()
{
    const auto s = m_item.status();
    // A status that cannot be read is shown as mode 0.
    form()->permissions->setMode(s ? s.value().mode : 0);
}

void Rename::checkPermissions()
{
    InfoForm *f = form();
    const auto s = m_item.status();
    EditingFacts facts;
    const QByteArray folder = folderOf(m_file);
    // Renaming changes the folder and not the item, so it is the folder's write permission that is
    // tested, with the effective user's rights.
    facts.folderWritable = ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) == 0;
    struct statvfs vfs;
    // Only a volume known to be read-only counts as such; if statvfs fails, the volume is taken as
    // writable.
    facts.volumeWritable = ::statvfs(folder.constData(), &vfs) != 0 || (vfs.f_flag & ST_RDONLY) == 0;
    facts.exists = bool(s);
    facts.isFolder = s && s.value().isFolder();
    facts.isLink = s && s.value().isLink();
    // Taken from the stored name, so m_realOwner has to be up to date before this method is
    // called.
    facts.owner = m_realOwner;
    facts.login = loginName();
    const EditingRules rules = editingRules(facts);
    f->NameField->setEnabled(rules.nameEnabled);
    // Without this part of the rules only the name field is set, and the other controls keep their
    // state.
    if (!rules.others)
        return;
    f->permissions->Lock->setVisible(rules.others->padlock);
    f->Locked->setEnabled(rules.others->lockEnabled);
    f->permissions->setBoxesEnabled(rules.others->modesEnabled);
    f->permissions->OWNER->setEnabled(rules.others->ownerGroupEnabled);
    f->permissions->GROUP->setEnabled(rules.others->ownerGroupEnabled);
}

void Rename::ModeChange()
{
    // A refused change is said on the error line, and the boxes show the
    // mode the item still has.
    const Result<void> set = m_item.setMode(form()->permissions->mode());
    if (!set) {
        // Some errors carry only a code; the system's text for it then stands in for the missing
        // message.
        const QString why = set.error().message.isEmpty() ? QString::fromLocal8Bit(std::strerror(set.error().code))
                                                           : set.error().message;
        generateError(tr("Couldn't change this item.") + QLatin1Char('\n') + why);
        fillModeFlags();
    } else {
        generateError(QString());
    }
    NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, m_file);
}

void Rename::OwnerChange()
{
    QComboBox *menu = form()->permissions->OWNER;
    const QString title = menu->currentText();
    // Choosing the heading or the present owner changes nothing and puts the menu back on the
    // owner in force.
    if (menu->currentIndex() <= 0 || title == m_realOwner) {
        menu->setCurrentIndex(menu->findText(m_realOwner));
        return;
    }
    if (const auto now = m_item.currentPath())
        m_file = *now;
    if (!changeOwnership(m_file, title, QString(), false)) {
        menu->setCurrentIndex(menu->findText(m_realOwner));
        return;
    }
    m_realOwner = title;
    // The owner is one of the facts behind the editing rules, so giving the item to someone else
    // can disable controls at once.
    checkPermissions();
}

void Rename::GroupChange()
{
    QComboBox *menu = form()->permissions->GROUP;
    const QString title = menu->currentText();
    if (menu->currentIndex() <= 0 || title == m_realGroup) {
        menu->setCurrentIndex(menu->findText(m_realGroup));
        return;
    }
    if (const auto now = m_item.currentPath())
        m_file = *now;
    if (!changeOwnership(m_file, QString(), title, false)) {
        menu->setCurrentIndex(menu->findText(m_realGroup));
        return;
    }
    // No new check of the rules is needed here, because the group is not among the facts they are
    // built from.
    m_realGroup = title;
}

void Rename::ApplyToEnclosed()
{
    InfoForm *f = form();
    const auto now = m_item.currentPath();
    if (!now || !m_isFolder)
        return;
    m_file = *now;
    QComboBox *o = f->permissions->OWNER;
    QComboBox *g = f->permissions->GROUP;
    // A menu on its heading, or with nothing selected, stands for the value in force, so the
    // enclosed items get a definite owner and group.
    const QString owner = o->currentIndex() > 0 ? o->currentText() : m_realOwner;
    const QString group = g->currentIndex() > 0 ? g->currentText() : m_realGroup;
    const mode_t mode = f->permissions->mode();
    // The walk runs off the main thread; the panel waits without freezing.
    f->setEnabled(false);
    const QByteArray path = m_file;
    const std::shared_ptr<Shared> shared = m_shared;
    QPointer<Rename> self(this);
    std::thread([=] {
        applyToEnclosed(path, mode, owner, group, &shared->cancel);
        runOnMain([self, path] {
            // Sent even when the panel has closed meanwhile, since items may already have changed
            // on disk and the panels showing that folder need to know.
            NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, path);
            if (self && self->m_window) {
                self->form()->setEnabled(true);
                // Reads the item again, so that the form matches the state after the walk.
                self->update();
            }
        });
    }).detach();
}

void Rename::ColorChange(int index)
{
    const int value = labelValueAt(index);
    // An index without a label value writes nothing.
    if (value < 0)
        return;
    if (const auto now = m_item.currentPath())
        m_file = *now;
    const Result<void> written = setColor(value, m_file);
    if (!written)
        generateError(tr("Couldn't change this item.") + QLatin1Char('\n') + written.error().message);
    // Sent after a failure as well.
    NotificationCenter::defaultCenter().post(keys::PanefluxReloadItem, m_file);
}

void Rename::LockedChange()
{
    QCheckBox *box = form()->Locked;
    const bool lock = box->isChecked();
    const auto r = m_item.setLocked(lock);
    if (!r) {
        // Most often only an administrator may change the flag: say why.
        generateError((lock ? tr("Couldn't lock item.") : tr("Couldn't unlock item.")) + QLatin1Char('\n') +
                      QString::fromLocal8Bit(::strerror(r.error().code)));
        // setChecked does not emit clicked, so putting the box back does not start another
        // attempt.
        box->setChecked(!lock);
        return;
    }
    // Locking always bars the name field. Unlocking does not simply free it, because the folder or
    // the volume may still forbid a rename, so the rules decide.
    if (lock)
        form()->NameField->setEnabled(false);
    else
        checkPermissions();
}

} // namespace pf

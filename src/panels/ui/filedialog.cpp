#include "filedialog.h"

#include "panels/textpaths.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/posix.h"
#include "base/privatedir.h"

#include <QAbstractItemView>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

QByteArray resolved(const QByteArray &path)
{
    char *r = ::realpath(path.constData(), nullptr);
    const QByteArray out = r ? QByteArray(r) : QByteArray();
    std::free(r);
    return out;
}

bool within(const QByteArray &path, const QByteArray &root)
{
    return !root.isEmpty() && (path == root || path.startsWith(root.endsWith('/') ? root : root + '/'));
}

// Whether the listing shows a name of these bytes as text: its own
// decoding, U+FFFD in place of each byte that is not UTF-8.
bool listedAs(const QByteArray &bytes, const QString &text)
{
    return QFile::decodeName(bytes) == text;
}

// The bytes of the entry of folder that name (the dialog's text) stands
// for: see the header.
QByteArray entryShownAs(const QByteArray &folder, const QString &name)
{
    const QByteArray exact = fileNames::bytesOfEditableText(name);
    if (!name.contains(QChar(0xFFFD)))
        return exact;
    QByteArray shown;
    int count = 0;
    bool exists = false;
    const Result<void> r = posix::scanDirectory(folder, [&](const char *entry, size_t length, const posix::DirEntry &) {
        const QByteArray bytes(entry, qsizetype(length));
        if (bytes == exact)
            exists = true;
        else if (listedAs(bytes, name) && ++count == 1)
            shown = bytes;
    });
    return r && !exists && count == 1 ? shown : exact;
}

// The bytes a path the dialog gives back names. Its text is the dialog's:
// folders as the listing decoded them or as an alias names them, the name
// as typed or as proposed (editable text, see the header).
QByteArray bytesOfChoice(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray whole = fileNames::bytesOfEditableText(text);
    // An alias (or a path below an aliased folder) answers its item.
    const QByteArray mapped = textPaths::itemOf(whole);
    if (mapped != whole && !text.contains(QChar(0xFFFD)))
        return mapped;
    // A name that is not text makes the whole path no text, which no alias
    // names: the folder is mapped alone.
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return whole;
    const QByteArray folder = textPaths::itemOf(fileNames::bytesOfEditableText(text.left(slash)));
    return paths::join(folder, entryShownAs(folder, text.mid(slash + 1)));
}

} // namespace

QByteArray FileDialog::homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? home : QByteArray("/");
}

bool FileDialog::isPrivate(const QByteArray &path)
{
    const Result<QString> dir = privateTempDir();
    if (!dir || !path.startsWith('/'))
        return false;
    // Made by the program as text (privatedir.h): its bytes are its text's.
    const QByteArray root = QFile::encodeName(*dir);
    if (within(path, root))
        return true;
    // A link elsewhere may lead into it: the nearest part that exists is
    // compared by what it resolves to.
    QByteArray existing = path;
    struct stat st;
    while (existing.size() > 1 && ::lstat(existing.constData(), &st) != 0)
        existing = paths::parent(existing);
    return within(resolved(existing), resolved(root));
}

QByteArray FileDialog::startFolder(const QByteArray &folder)
{
    // A path that comes back as an alias's text opens as its item.
    QByteArray f = folder.startsWith('/') ? textPaths::itemOf(folder) : QByteArray();
    struct stat st;
    if (f.isEmpty() || ::stat(f.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || isPrivate(f))
        f = homeFolder();
    return f;
}

FileDialog::FileDialog(QWidget *parent, Kind kind, const QString &title, const QByteArray &folder,
                       const QByteArray &name)
    : QFileDialog(parent, title), m_kind(kind)
{
    setObjectName(QStringLiteral("FileDialog"));
    // The widget dialog in every session: its folder is set by a text we
    // make (an alias for a folder that is not text), and its name field
    // keeps the bytes of a proposed name.
    setOption(QFileDialog::DontUseNativeDialog);
    // Replacing is asked by the name's bytes (done()).
    setOption(QFileDialog::DontConfirmOverwrite);
    switch (kind) {
    case SaveFile:
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        break;
    case ExistingFile:
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
        break;
    case Folder:
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    const QByteArray start = startFolder(folder);
    QString text = textPaths::forOpening(start);
    if (text.isEmpty()) // no alias could be made (logged)
        text = QStringLiteral("/");
    setDirectory(text);
    if (kind == SaveFile && !name.isEmpty()) {
        m_proposed = fileNames::editableText(name);
        selectFile(m_proposed);
        if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            // A name the user types, or a row the user picks, is the
            // user's choice from then on.
            connect(edit, &QLineEdit::textEdited, this, [this] { m_proposed.clear(); });
            connect(edit, &QLineEdit::textChanged, this, &FileDialog::keepProposedName);
            for (const char *view : {"listView", "treeView"})
                if (auto *v = findChild<QAbstractItemView *>(QLatin1String(view))) {
                    connect(v, &QAbstractItemView::pressed, this, [this] { m_proposed.clear(); });
                    connect(v, &QAbstractItemView::activated, this, [this] { m_proposed.clear(); });
                }
            keepProposedName();
        }
    }
}

void FileDialog::keepProposedName()
{
    if (m_proposed.isEmpty())
        return;
    auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit || edit->text() == m_proposed)
        return;
    // Only the listing's text of the proposed name is undone: what the
    // dialog selected by it may be a look-alike.
    if (edit->text() != QFile::decodeName(fileNames::bytesOfEditableText(m_proposed)))
        return;
    {
        const QSignalBlocker quiet(edit);
        edit->setText(m_proposed);
    }
    for (const char *view : {"listView", "treeView"})
        if (auto *v = findChild<QAbstractItemView *>(QLatin1String(view)); v && v->selectionModel()) {
            const QSignalBlocker quiet(v->selectionModel());
            v->selectionModel()->clearSelection();
            v->viewport()->update();
        }
}

void FileDialog::accept()
{
    // The dialog looks for a file by its text, which does not name a file
    // whose name is not text: such a file is found by its bytes here.
    if (m_kind == ExistingFile) {
        const QByteArray chosen = selectionPath();
        struct stat st;
        if (!chosen.isEmpty() && ::stat(chosen.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            done(QDialog::Accepted);
            return;
        }
    }
    QFileDialog::accept();
}

QByteArray FileDialog::selectionPath() const
{
    // A name typed into the name field is the choice. The list's selection
    // would win over it in selectedFiles(), and a listing that ends after
    // the user typed selects the proposed name there again: Save would then
    // ask to replace the proposed file instead of making the typed one.
    if (m_kind == SaveFile) {
        const auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text() : QString();
        if (!typed.isEmpty() && !typed.contains(QLatin1Char('/')) && typed != QLatin1String(".")
            && typed != QLatin1String(".."))
            return bytesOfChoice(directory().absolutePath() + QLatin1Char('/') + typed);
    }
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QByteArray() : bytesOfChoice(files.first());
}

void FileDialog::done(int result)
{
    if (result != QDialog::Accepted) {
        QFileDialog::done(result);
        return;
    }
    const QByteArray chosen = selectionPath();
    if (chosen.isEmpty())
        return;
    if (isPrivate(chosen)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        tr("This is Paneflux's own temporary folder: what is put there is removed when "
                           "Paneflux quits. Choose another place."),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("PrivateFolderAlert"));
        box.exec();
        return;
    }
    struct stat st;
    if (m_kind == SaveFile && m_confirmReplace && ::lstat(chosen.constData(), &st) == 0) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        tr("%1 already exists.\nDo you want to replace it?")
                            .arg(fileNames::displayText(paths::lastComponent(chosen))),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ReplaceAlert"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    m_chosen = chosen;
    QFileDialog::done(result);
}

QByteArray FileDialog::run()
{
    return exec() == QDialog::Accepted ? m_chosen : QByteArray();
}

void FileDialog::openWith(std::function<void(const QByteArray &)> done)
{
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::accepted, this, [this, done = std::move(done)] {
        if (!m_chosen.isEmpty())
            done(m_chosen);
    });
    open();
}

} // namespace pf

/*
 * Describes locations as sources that each know their parent, and works out how a chain of them
 * fits in the path bar. chain() follows getParent() up to a root; the widths of the resulting
 * buttons go to layout(), and what it hides is put in menu order by dropDownOrder(). The root of a
 * file system kept in a local file leads on to that file's folder, so one chain can cross from an
 * archive to the disk. Local sources are compared and walked by their bytes, with the text kept
 * for display.
 */
#include "pathchain.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/places.h"
#include "panels/extensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMimeDatabase>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace pf {

namespace {

// Works on the text alone, without asking the disk: "/a//b/../c/" becomes "/a/c". An empty text
// comes back unchanged.
QString cleanLocal(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(path);
}

} // namespace

// ---- KSFilePathSource -------------------------------------------------------

KSFilePathSource::KSFilePathSource(const QString &path)
    : m_raw(path.isEmpty() ? QByteArray() : paths::cleanPath(QFile::encodeName(path))), m_path(cleanLocal(path))
{
}

// m_path is made from m_raw, so m_raw has to stay declared before it in the class.
KSFilePathSource::KSFilePathSource(const QByteArray &path)
    : m_raw(path.isEmpty() ? QByteArray() : paths::cleanPath(path)), m_path(fileNames::displayText(m_raw))
{
}

PathSourceRef KSFilePathSource::getParent() const
{
    // A mounted volume is a root of its own, like "/".
    if (m_raw.isEmpty() || Places::isVolumeRoot(m_raw))
        return nullptr;
    // The parent is cut from the bytes, so folder names that are not valid text survive the climb.
    // A path that is its own parent ends the chain.
    const QByteArray parent = paths::parent(m_raw);
    if (parent.isEmpty() || parent == m_raw)
        return nullptr;
    return std::make_shared<KSFilePathSource>(parent);
}

// An empty folder answers nothing, just like one that cannot be opened. Names starting with a dot
// are included, apart from "." and "..".
std::optional<QList<PathSourceRef>> KSFilePathSource::getChildren() const
{
    if (m_raw.isEmpty())
        return std::nullopt;
    DIR *dir = ::opendir(m_raw.constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    while (const dirent *e = ::readdir(dir)) {
        // Copied at once, since the next readdir may overwrite the entry.
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    if (names.isEmpty())
        return std::nullopt;
    // Plain byte order, whatever the locale: "B" comes before "a".
    std::sort(names.begin(), names.end());
    // Only "/" already ends in a slash; this keeps its children from becoming "//etc".
    const QByteArray prefix = m_raw.endsWith('/') ? m_raw : m_raw + '/';
    QList<PathSourceRef> out;
    out.reserve(names.size());
    for (const QByteArray &n : std::as_const(names))
        out << std::make_shared<KSFilePathSource>(prefix + n);
    return out;
}

QString KSFilePathSource::name() const
{
    if (m_raw == "/" || Places::isVolumeRoot(m_raw))
        return Places::volumeDisplayName(m_raw);
    return paths::lastComponent(m_path);
}

QString KSFilePathSource::icon() const
{
    if (m_icon.isEmpty()) {
        struct stat st;
        // stat follows links, so a link to a folder gets the folder icon. The answer is kept, and
        // a later change on disk is not noticed.
        if (::stat(m_raw.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            m_icon = QStringLiteral("folder");
        else
            m_icon = getIconForPath(m_raw); // the item itself, by its bytes
    }
    return m_icon;
}

// The text is taken as a whole path; it is not joined to this folder.
PathSourceRef KSFilePathSource::createFromString(const QString &text) const
{
    return std::make_shared<KSFilePathSource>(text);
}

// Tells only same from different, so it cannot be used for sorting.
int KSFilePathSource::compare(const KSPathControlSource &other) const
{
    if (other.fs() != fs())
        return 1;
    return m_raw == other.localPath() ? 0 : 1;
}

// ---- KSDrivesSource ---------------------------------------------------------

KSDrivesSource::KSDrivesSource() : m_machineName(machineName()) {}

QString KSDrivesSource::machineName()
{
    const QString host = QHostInfo::localHostName();
    return host.isEmpty() ? QStringLiteral("My Computer") : host;
}

PathSourceRef KSDrivesSource::createFromString(const QString &) const
{
    return std::make_shared<KSDrivesSource>(*this);
}

// ---- KSFileSystemSource -----------------------------------------------------

KSFileSystemSource::KSFileSystemSource(const FileSystemRef &fs, const QString &path)
    : m_fs(fs), m_path(path.isEmpty() ? QStringLiteral("/") : path)
{
    if (m_fs) {
        m_pathToFileSystem = m_fs->realPathToFileSystem();
        if (m_pathToFileSystem.isEmpty())
            m_pathToFileSystem = m_fs->description();
    }
    // Requiring a leading slash keeps a description from being looked up as a file relative to the
    // working directory.
    m_locatedInFile = !m_pathToFileSystem.isEmpty() && m_pathToFileSystem.startsWith(QLatin1Char('/'))
        && QFileInfo::exists(m_pathToFileSystem);
}

PathSourceRef KSFileSystemSource::getParent() const
{
    // File systems answer "/arch/" or "arch" as well as "/arch": each names
    // one component, whose parent is the root.
    QString path = paths::withoutTrailingSlashes(m_path);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    const QString parent = paths::parent(path);
    // Inside the file system "/a/b" leads to "/a", then to "/". From there, a file system in
    // "/home/u/x.zip" goes on to the local folder "/home/u".
    if (path != QLatin1String("/") && parent != path)
        return std::make_shared<KSFileSystemSource>(m_fs, parent);
    if (m_locatedInFile)
        return std::make_shared<KSFilePathSource>(paths::parent(QDir::cleanPath(m_pathToFileSystem)));
    return nullptr;
}

QString KSFileSystemSource::name() const
{
    // The root has no name of its own, so it shows the file's name, or the whole real path or
    // description when no such file exists on disk.
    if (m_path == QLatin1String("/"))
        return m_locatedInFile ? paths::lastComponent(m_pathToFileSystem) : m_pathToFileSystem;
    // The path text stands for the item's bytes (an archive's stored name):
    // shown with bytes that are not UTF-8 as escapes.
    return fileNames::displayText(fileNames::bytesOfEditableText(paths::lastComponent(m_path)));
}

int KSFileSystemSource::compare(const KSPathControlSource &other) const
{
    // Compares the mounted objects themselves: the same archive mounted twice counts as two
    // places.
    if (other.fs() != fs())
        return 1;
    return m_path == other.path() ? 0 : 1;
}

// ---- Rules of the bar -------------------------------------------------------

namespace PathBarRules {

// Nothing in gives an empty list. If the depth limit is reached, the locations nearest the root
// are the ones left out.
QList<PathSourceRef> chain(const PathSourceRef &s)
{
    QList<PathSourceRef> out;
    // A source whose parents never end would hang the bar; no real path is
    // this deep.
    constexpr int kMaxDepth = 4096;
    for (PathSourceRef e = s; e && out.size() < kMaxDepth; e = e->getParent())
        out.prepend(e);
    return out;
}

// Shrinks from 100 in steps of 2 until the width is at most the title's plus 21: a title of 50
// gets 70. Titles of 79 or more get 100, and very short ones 26.
int buttonWidth(int titleWidth)
{
    int w = 100;
    while (w - 21 > titleWidth)
        w -= 2;
    return w <= 25 ? 26 : w;
}

// With three widths of 60 and a bar of 150, the limit is 147: the sums 62 and 122 fit, 182 does
// not. Component 0 is hidden, and 1 and 2 are placed at 20 and 80.
Layout layout(const QList<int> &widths, int barWidth, bool moreWasShown)
{
    Layout l;
    const int limit = moreWasShown ? barWidth - 20 : barWidth - 3;
    int x = 2;
    bool hiding = false;
    QList<int> hiddenReversed;
    for (int i = int(widths.size()) - 1; i >= 0; --i) {
        x += widths.at(i);
        // Once one component does not fit, all those nearer the root are hidden too, however
        // narrow, so the visible ones are an unbroken run. If even the current one is too wide,
        // none is visible.
        if (hiding || x > limit) {
            hiding = true;
            hiddenReversed << i;
        } else {
            l.visible.prepend(i);
        }
    }
    for (auto it = hiddenReversed.crbegin(); it != hiddenReversed.crend(); ++it)
        l.hidden << *it;
    l.moreShown = l.visible.size() < widths.size();
    // Starting at 20 leaves room for the more-items button, which is 18 wide.
    x = l.moreShown ? 20 : 2;
    for (int i : l.visible) {
        l.x << x;
        x += widths.at(i);
    }
    return l;
}

QList<int> dropDownOrder(const Layout &l)
{
    // Hidden components 0, 1, 2 come out as 2, 1, 0.
    QList<int> out;
    for (auto it = l.hidden.crbegin(); it != l.hidden.crend(); ++it)
        out << *it;
    return out;
}

} // namespace PathBarRules

} // namespace pf

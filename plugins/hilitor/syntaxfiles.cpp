/*
 * Collects candidate files from a list of folders and answers which syntax definition belongs to a
 * file name extension. syntaxFolders() gives the search order, buildSyntaxTables() walks those
 * folders and tries to read each entry as a property list, and the two lookups work on the
 * finished tables alone. The suffix table holds positions in the file list, so that list must not
 * be reordered or shortened once the tables are built.
 */
#include "syntaxfiles.h"

#include "plistreader.h"

#include <QFile>
#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hilitor {

namespace {
const QByteArray kSub = QByteArrayLiteral("paneflux/Hilitor/Syntax Dictionaries/");
// Deeper folders are not walked: a definition lies a level or two down.
constexpr int kMaxDepth = 16;

// The entries below the folder open at dirFd, as paths relative to the
// walked folder (prefix), by their bytes. Links are not followed into
// folders: a loop never walks for ever.
void walk(int dirFd, const QByteArray &prefix, int depth, QList<QByteArray> &out)
{
    // Takes over dirFd: on success the closedir() at the end closes it, on failure it is still
    // ours to close.
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray rel = prefix + name;
        // Tests the whole relative path, so only names at the top are skipped: ".git" goes,
        // "C/.old" stays.
        if (rel.startsWith('.'))
            continue;
        out.append(rel);
        struct stat st;
        if (depth < kMaxDepth && ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW repeats the check made by fstatat(), because the name may have become a
            // link in between.
            const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                walk(sub, rel + '/', depth + 1, out);
        }
    }
    ::closedir(dir);
}

void addFolder(const QByteArray &folder, QList<QByteArray> &out)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    QList<QByteArray> relative;
    walk(fd, QByteArray(), 0, relative);
    // readdir() promises no order, and the order decides which definition wins. Whole paths are
    // compared by bytes: "C.plist" comes before "C/x.plist", as "." (0x2E) is below "/" (0x2F).
    std::sort(relative.begin(), relative.end());
    const QByteArray base = folder.endsWith('/') ? folder : folder + '/';
    for (const QByteArray &rel : std::as_const(relative))
        out.append(base + rel);
}

// The file name without its folder and its last extension.
QString baseNameOf(const QByteArray &path)
{
    QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    // A dot in front starts no extension: ".plist" stays whole, while "a.b.plist" becomes "a.b".
    if (dot > 0)
        name.truncate(dot);
    return QString::fromUtf8(name);
}
} // namespace

QList<QByteArray> syntaxFolders(const QString &bundlePath)
{
    QList<QByteArray> folders;
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Set but empty counts as unset, here and for XDG_DATA_DIRS.
    if (dataHome.isEmpty())
        dataHome = qgetenv("HOME") + "/.local/share";
    folders.append(dataHome + '/' + kSub);
    QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = "/usr/local/share:/usr/share";
    for (const QByteArray &d : dataDirs.split(':'))
        if (!d.isEmpty())
            folders.append(d + '/' + kSub);
    // The host's path of the bundle, its own text.
    if (!bundlePath.isEmpty())
        folders.append(QFile::encodeName(bundlePath) + "/Resources/Syntax Dictionaries/");
    return folders;
}

SyntaxTables buildSyntaxTables(const QList<QByteArray> &folders)
{
    SyntaxTables t;
    for (const QByteArray &f : folders)
        addFolder(f, t.files);
    for (int i = 0; i < t.files.size(); ++i) {
        const PlistResult r = readPlistFile(t.files[i]);
        // Entries that give no dictionary stay in t.files, so i is still the right index for those
        // after them.
        if (!r.ok())
            continue;
        const QVariant title = r.dictionary.value(QStringLiteral("Title"));
        t.titles.append({t.files[i], title.typeId() == QMetaType::QString ? title.toString() : baseNameOf(t.files[i])});
        const QVariant suffixes = r.dictionary.value(QStringLiteral("FileNameSuffixes"));
        if (suffixes.typeId() == QMetaType::QVariantList)
            for (const QVariant &s : suffixes.toList())
                if (s.typeId() == QMetaType::QString)
                    t.suffixes.insert(s.toString(), i);
    }
    return t;
}

QByteArray firstDefinition(const SyntaxTables &tables)
{
    return tables.titles.isEmpty() ? QByteArray() : tables.titles.first().first;
}

QByteArray definitionForExtension(const SyntaxTables &tables, const QString &extension)
{
    const auto it = tables.suffixes.constFind(extension);
    return it == tables.suffixes.cend() ? QByteArray() : tables.files.value(*it);
}

} // namespace hilitor

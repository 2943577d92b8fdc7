#include "gotofolder.h"

#include "base/filenames.h"
#include "base/paths.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace pf::GoToFolder {

QString systemDisplayName(const QByteArray &, const QByteArray &entry)
{
    return fileNames::displayText(entry);
}

QList<QByteArray> listFolder(const QByteArray &folder)
{
    QList<QByteArray> out;
    DIR *d = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!d)
        return out;
    while (const dirent *e = ::readdir(d))
        if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
            out << QByteArray(e->d_name);
    ::closedir(d);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, QByteArray>> keyed;
    keyed.reserve(size_t(out.size()));
    for (const QByteArray &e : std::as_const(out))
        keyed.emplace_back(fileNames::displayText(e), e);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    out.clear();
    for (auto &k : keyed)
        out << std::move(k.second);
    return out;
}

QString expandTilde(const QString &text)
{
    if (text == QLatin1String("~"))
        return QDir::homePath();
    if (text.startsWith(QLatin1String("~/")))
        return QDir::homePath() + text.mid(1);
    return text;
}

namespace {

// The text without its last component, as typed ("/App" -> "/", "a/b" -> "a").
QString withoutLastComponent(const QString &text)
{
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return text.left(slash);
}

bool isFolder(const QByteArray &path)
{
    struct stat st; // follows links: links to folders count
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QFile::encodeName(QDir::homePath()) : home;
}

QString shownName(const DisplayNameFn &displayName, const QByteArray &folder, const QByteArray &entry)
{
    QString shown = displayName ? displayName(folder, entry) : QString();
    return shown.isEmpty() ? fileNames::displayText(entry) : shown;
}

QByteArray withSlash(QByteArray folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

// Walks typed components from a folder on disk, each matched to the entry
// that shows it; with dots, "." stays and ".." goes up. The folder reached,
// ending in "/", or nothing when a component matches no entry.
std::optional<QByteArray> walk(QByteArray folder, const QStringList &components, bool dots,
                               const DisplayNameFn &displayName)
{
    folder = withSlash(folder);
    for (const QString &c : components) {
        if (dots && c == QLatin1String("."))
            continue;
        if (dots && c == QLatin1String("..")) {
            folder = withSlash(paths::parent(paths::withoutTrailingSlashes(folder)));
            continue;
        }
        bool matched = false;
        const QList<QByteArray> entries = listFolder(folder);
        // An entry named by the typed text itself comes first: another may
        // show the same text (a byte shown as "\xFF" and a name that is
        // those four characters).
        const QByteArray literal = QFile::encodeName(c);
        if (entries.contains(literal) && shownName(displayName, folder, literal) == c) {
            folder += literal + '/';
            matched = true;
        }
        for (qsizetype i = 0; !matched && i < entries.size(); ++i) {
            if (shownName(displayName, folder, entries[i]) == c) {
                folder += entries[i] + '/';
                matched = true;
            }
        }
        // A component nothing shows would otherwise leave us in the wrong folder.
        if (!matched)
            return std::nullopt;
    }
    return folder;
}

// The bytes of a $'...' word at the start of text (the form a candidate
// takes when its name is not text and another entry shows the same text:
// fileNames::shellWord), and in *used how many characters it took. Nothing
// when text does not start with a whole one.
std::optional<QByteArray> leadingShellWord(const QString &text, qsizetype *used)
{
    if (!text.startsWith(QLatin1String("$'")))
        return std::nullopt;
    QByteArray out;
    for (qsizetype i = 2; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\'')) {
            *used = i + 1;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            const qsizetype n = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            out += QStringView(text).mid(i, n).toUtf8();
            i += n - 1;
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        const char e = text.at(i).toLatin1();
        const auto digits = [&](int base, int most) {
            int value = 0, n = 0;
            for (; n < most && i + 1 < text.size(); ++n) {
                const char16_t d = text.at(i + 1).unicode();
                const int v = d >= '0' && d <= '9' ? d - '0'
                              : d >= 'a' && d <= 'f' ? d - 'a' + 10
                              : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                     : base;
                if (v >= base)
                    break;
                value = value * base + v;
                ++i;
            }
            return n == 0 ? -1 : value;
        };
        int byte = -1;
        switch (e) {
        case 'a': byte = '\a'; break;
        case 'b': byte = '\b'; break;
        case 'e': case 'E': byte = 0x1b; break;
        case 'f': byte = '\f'; break;
        case 'n': byte = '\n'; break;
        case 'r': byte = '\r'; break;
        case 't': byte = '\t'; break;
        case 'v': byte = '\v'; break;
        case '\\': case '\'': case '"': case '?': byte = e; break;
        case 'x': byte = digits(16, 2); break;
        default:
            if (e >= '0' && e <= '7') {
                --i;
                byte = digits(8, 3);
            }
        }
        if (byte < 0 || byte > 0xff)
            return std::nullopt;
        out += char(byte);
    }
    return std::nullopt;
}

// Where typed text starts: the home folder for "~", "/" for an absolute
// path, a $'...' word's bytes, else the panel's folder; the components
// after that start.
QByteArray startOf(const QString &text, const QByteArray &panelPath, QStringList *components)
{
    QString rest = text;
    QByteArray start;
    qsizetype used = 0;
    if (const std::optional<QByteArray> word = leadingShellWord(text, &used);
        word && !word->isEmpty() && (used == text.size() || text.at(used) == QLatin1Char('/'))) {
        start = word->startsWith('/') ? *word : withSlash(panelPath.isEmpty() ? QByteArray("/") : panelPath) + *word;
        rest = text.mid(used);
    } else if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        start = homeFolder();
        rest = text.mid(1);
    } else if (text.startsWith(QLatin1Char('/'))) {
        start = "/";
    } else {
        start = panelPath.isEmpty() ? QByteArray("/") : panelPath;
    }
    *components = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return start;
}

} // namespace

std::optional<QByteArray> getPathFromDisplayPath(const QString &displayPath, bool skipLastComponent,
                                                 const DisplayNameFn &displayName)
{
    QStringList components;
    const QByteArray start = startOf(displayPath, QByteArray("/"), &components);
    if (skipLastComponent && !components.isEmpty() && !displayPath.endsWith(QLatin1Char('/')))
        components.removeLast();
    if (!skipLastComponent && components.isEmpty() && start == "/")
        return std::nullopt;
    return walk(start, components, false, displayName);
}

Completion complete(const QString &text, const QByteArray &panelPath, const DisplayNameFn &displayName)
{
    Completion c;
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    const QString last = text.mid(slash + 1);
    if (last.isEmpty())
        return c;
    c.attempted = true;

    QStringList components;
    const QByteArray start = startOf(text, panelPath, &components);
    if (components.isEmpty()) {
        // A whole $'...' word, its last component inside it: the folder it
        // names, with its slash.
        if (isFolder(start))
            c.candidates << text + QLatin1Char('/');
        return c;
    }
    components.removeLast(); // the component being completed
    // Typed absolute paths are taken as they show; a relative one may climb.
    const bool relative = !text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1Char('~'));
    const std::optional<QByteArray> base = walk(start, components, relative, displayName);
    if (!base)
        return c;

    QString head = withoutLastComponent(text);
    if (!head.isEmpty() && !head.endsWith(QLatin1Char('/')))
        head += QLatin1Char('/');

    const QList<QByteArray> entries = listFolder(*base);
    // Two entries may show the same text (a byte shown as "\xFF" and a name
    // that is those four characters): typed, that text names the one whose
    // name it is, so the other is offered as the shell word of its path,
    // which names it exactly (as the search window's history shows it).
    QHash<QString, int> showing;
    for (const QByteArray &e : entries)
        ++showing[shownName(displayName, *base, e)];
    const auto candidate = [&](const QByteArray &e, const QString &shown) {
        if (showing.value(shown) > 1 && QFile::encodeName(shown) != e)
            return fileNames::shellWord(*base + e) + QLatin1Char('/');
        return head + shown + QLatin1Char('/');
    };
    for (const QByteArray &e : entries) {
        const QString shown = shownName(displayName, *base, e);
        const QString own = fileNames::displayText(e);
        if ((own.startsWith(last) || shown.startsWith(last)) && isFolder(*base + e))
            c.candidates << candidate(e, shown);
    }
    if (c.candidates.isEmpty()) {
        const QString lower = last.toLower();
        for (const QByteArray &e : entries) {
            const QString own = fileNames::displayText(e);
            if (own.toLower().startsWith(lower) && isFolder(*base + e))
                c.candidates << candidate(e, own);
        }
    }
    return c;
}

std::optional<QByteArray> resolveTypedFolder(const QString &text, const QByteArray &panelPath,
                                             const DisplayNameFn &displayName)
{
    if (text.isEmpty())
        return std::nullopt;
    QStringList components;
    const QByteArray start = startOf(text, panelPath, &components);
    const std::optional<QByteArray> r = walk(start, components, true, displayName);
    if (!r)
        return std::nullopt;
    const QByteArray path = r->size() > 1 ? r->left(r->size() - 1) : *r;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return std::nullopt;
    return path;
}

} // namespace pf::GoToFolder

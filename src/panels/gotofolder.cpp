#include "gotofolder.h"

#include "base/paths.h"

#include <QDir>
#include <QFileInfo>

namespace pf::GoToFolder {

QString systemDisplayName(const QString &, const QString &entry)
{
    return entry;
}

QStringList listFolder(const QString &folder)
{
    QDir dir(folder);
    if (!dir.isReadable())
        return {};
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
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

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir(); // follows links: links to folders count
}

} // namespace

std::optional<QString> getPathFromDisplayPath(const QString &displayPath, bool skipLastComponent,
                                              const DisplayNameFn &displayName)
{
    QStringList components = displayPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (skipLastComponent && !components.isEmpty() && !displayPath.endsWith(QLatin1Char('/')))
        components.removeLast();
    QString r = QStringLiteral("/");
    for (const QString &c : components) {
        bool matched = false;
        for (const QString &e : listFolder(r)) {
            QString shown = displayName(r, e);
            if (shown.isEmpty())
                shown = e;
            if (shown == c) {
                r += e + QLatin1Char('/');
                matched = true;
                break;
            }
        }
        // A component nothing shows would otherwise leave us in the wrong folder.
        if (!matched)
            return std::nullopt;
    }
    if (!skipLastComponent && components.isEmpty())
        return std::nullopt;
    return r;
}

Completion complete(const QString &text, const QString &panelPath, const DisplayNameFn &displayName)
{
    Completion c;
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    const QString last = text.mid(slash + 1);
    if (last.isEmpty())
        return c;
    c.attempted = true;

    QString base;
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('~'))) {
        const std::optional<QString> b = getPathFromDisplayPath(expandTilde(text), true, displayName);
        if (!b)
            return c;
        base = *b;
    } else {
        base = withoutLastComponent(paths::join(panelPath, text));
    }

    QString head = withoutLastComponent(text);
    if (!head.isEmpty() && !head.endsWith(QLatin1Char('/')))
        head += QLatin1Char('/');

    const QStringList entries = listFolder(base);
    for (const QString &e : entries) {
        const QString shown = displayName(base, e);
        if ((e.startsWith(last) || shown.startsWith(last)) && isFolder(paths::join(base, e)))
            c.candidates << head + (shown.isEmpty() ? e : shown) + QLatin1Char('/');
    }
    if (c.candidates.isEmpty()) {
        const QString lower = last.toLower();
        for (const QString &e : entries)
            if (e.toLower().startsWith(lower) && isFolder(paths::join(base, e)))
                c.candidates << head + e + QLatin1Char('/');
    }
    return c;
}

std::optional<QString> resolveTypedFolder(const QString &text, const QString &panelPath,
                                          const DisplayNameFn &displayName)
{
    if (text.isEmpty())
        return std::nullopt;
    QString t;
    if (text.startsWith(QLatin1Char('~')))
        t = QDir::cleanPath(expandTilde(text));
    else if (text.startsWith(QLatin1Char('/')))
        t = QDir::cleanPath(text);
    else
        t = QDir::cleanPath(paths::join(panelPath, text));
    // The root names no component, yet it is plainly a folder to go to.
    if (t == QLatin1String("/"))
        return t;
    const std::optional<QString> r = getPathFromDisplayPath(t, false, displayName);
    if (!r || !QFileInfo::exists(*r))
        return std::nullopt;
    return QDir::cleanPath(*r);
}

} // namespace pf::GoToFolder

/*
 * Splits, joins and cleans paths by their text alone. One set of templates serves QString and
 * QByteArray. The splitting helpers start from endWithoutSlashes, so they agree on "/" and on
 * trailing slashes. cleanPath works apart from them, rebuilding the path from its parts as bytes.
 */
#include "paths.h"

#include <QList>

namespace pf::paths {

namespace {

// QString and QByteArray share the members used here; C is their character.
template <typename S>
constexpr typename S::value_type kSlash = typename S::value_type('/');

template <typename S>
qsizetype endWithoutSlashes(const S &path)
{
    // Stops at 1, so that "/" and "//" keep one slash; an empty path gives 0.
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == kSlash<S>)
        --end;
    return end;
}

template <typename S>
S stripped(const S &path)
{
    const qsizetype end = endWithoutSlashes(path);
    return end == path.size() ? path : path.left(end);
}

template <typename S>
S withSlash(const S &path)
{
    if (path.isEmpty())
        return path;
    S p = stripped(path);
    if (p.size() == 1 && p.at(0) == kSlash<S>)
        return p;
    p += kSlash<S>;
    return p;
}

template <typename S>
S last(const S &path)
{
    const qsizetype end = endWithoutSlashes(path);
    if (end == 1 && path.at(0) == kSlash<S>)
        return S(1, kSlash<S>);
    // For "/a/b/" end is 4 and slash is 2, so one character is taken from 3, "b". With no slash
    // the index is -1 and the name starts at 0.
    const qsizetype slash = path.lastIndexOf(kSlash<S>, end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

template <typename S>
S parentOf(const S &path)
{
    qsizetype end = endWithoutSlashes(path);
    if (end == 0)
        return S();
    if (end == 1 && path.at(0) == kSlash<S>)
        return S(1, kSlash<S>);
    const qsizetype slash = path.lastIndexOf(kSlash<S>, end - 1);
    if (slash < 0)
        return S();
    // Slashes before the name go too: "/a//b" is cut at 3, then at 2, giving "/a". For "/a" end
    // falls to 0 and the root's slash is kept.
    end = slash;
    while (end > 1 && path.at(end - 1) == kSlash<S>)
        --end;
    return path.left(end == 0 ? 1 : end);
}

template <typename S>
S joined(const S &folder, const S &name)
{
    // A slash added here would make a relative name absolute.
    if (folder.isEmpty())
        return name;
    const bool slash = folder.endsWith(kSlash<S>);
    S p;
    p.reserve(folder.size() + (slash ? 0 : 1) + name.size());
    p += folder;
    if (!slash)
        p += kSlash<S>;
    p += name;
    return p;
}

} // namespace

QString withoutTrailingSlashes(const QString &path) { return stripped(path); }
QByteArray withoutTrailingSlashes(const QByteArray &path) { return stripped(path); }
QString withTrailingSlash(const QString &path) { return withSlash(path); }
QByteArray withTrailingSlash(const QByteArray &path) { return withSlash(path); }
QString lastComponent(const QString &path) { return last(path); }
QByteArray lastComponent(const QByteArray &path) { return last(path); }
QString parent(const QString &path) { return parentOf(path); }
QByteArray parent(const QByteArray &path) { return parentOf(path); }
QString join(const QString &folder, const QString &name) { return joined(folder, name); }
QByteArray join(const QByteArray &folder, const QByteArray &name) { return joined(folder, name); }

QByteArray wholeFolder(const QByteArray &folder)
{
    // parentOf cuts the added "/x" off again with the slashes before it: "/a/" becomes "/a//x",
    // then "/a".
    return folder.startsWith('/') ? parentOf(folder + "/x") : QByteArray();
}

QByteArray cleanPath(const QByteArray &path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith('/');
    QList<QByteArray> kept;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." cancels the name before it. With none left, an absolute path drops it and a
            // relative one keeps it: "a/../../b" gives "../b".
            if (!kept.isEmpty() && kept.last() != "..")
                kept.removeLast();
            else if (!absolute)
                kept.append(part);
            continue;
        }
        kept.append(part);
    }
    QByteArray out = kept.join('/');
    if (absolute)
        return '/' + out;
    return out.isEmpty() ? QByteArray(".") : out;
}

QString cleanPath(const QString &path) { return QString::fromUtf8(cleanPath(path.toUtf8())); }

} // namespace pf::paths

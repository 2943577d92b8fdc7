/*
 * Works on text alone: splits the name at slashes, filters the parts and joins what is left to
 * root.
 */
#include "safejoin.h"

#include "paths.h"

#include <QStringList>

namespace pf {

Result<QString> safeJoin(const QString &root, const QString &name)
{
    auto refuse = [&name] {
        return makeError(-1, QStringLiteral("The name “%1” cannot be used as a local file name").arg(name));
    };
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return refuse();
    QStringList parts;
    for (const QString &c : name.split(QLatin1Char('/'))) {
        if (c.isEmpty() || c == QLatin1String("."))
            continue;
        // Refused even where it would stay below root: "a/../b" fails rather than becoming "b".
        if (c == QLatin1String(".."))
            return refuse();
        parts << c;
    }
    // A name like "./." leaves no parts and would otherwise give root itself.
    if (parts.isEmpty())
        return refuse();
    QString base = paths::withoutTrailingSlashes(root);
    // With root "/", "a" must join as "/a", not "//a".
    if (base == QLatin1String("/"))
        base.clear();
    return base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool isSafeFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace pf

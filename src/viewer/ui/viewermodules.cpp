#include "viewermodules.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QLoggingCategory>

#include <memory>
#include <optional>

namespace pf {

namespace {

Q_LOGGING_CATEGORY(lcModules, "pf.viewer")

using Entry = ViewerInterface *(*)(const QString &path, const QSize &viewSize);

Entry loadEntry(const QString &module, const char *symbol)
{
    QStringList dirs{QCoreApplication::applicationDirPath()};
    if (qEnvironmentVariableIsSet("PF_BINARY_DIR"))
        dirs << qEnvironmentVariable("PF_BINARY_DIR");
    for (const QString &dir : std::as_const(dirs)) {
        QLibrary lib(dir + QLatin1Char('/') + module);
        if (!lib.load())
            continue;
        if (auto entry = reinterpret_cast<Entry>(lib.resolve(symbol)))
            return entry; // the module stays loaded
        qCWarning(lcModules) << "no" << symbol << "in" << lib.fileName();
    }
    qCWarning(lcModules) << "viewer module not found:" << module;
    return nullptr;
}

} // namespace

ViewerMaker moduleViewerMaker(const char *module, const char *symbol)
{
    // Looked up once, on first use.
    auto entry = std::make_shared<std::optional<Entry>>();
    const QString name = QString::fromLatin1(module);
    return [entry, name, symbol](const QString &path, const QSize &viewSize) -> std::unique_ptr<ViewerInterface> {
        if (!entry->has_value())
            *entry = loadEntry(name, symbol);
        if (!**entry)
            return nullptr;
        return std::unique_ptr<ViewerInterface>((**entry)(path, viewSize));
    };
}

} // namespace pf

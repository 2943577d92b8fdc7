/*
 * Turns plug-in bundles on disk into loaded libraries, registry records in the user defaults and
 * running work objects. connectAvailablePlugins scans the folders and passes each new bundle to
 * connectNewPlugin, which loads it through loadBundle, questions it and only then writes records.
 * Launching and archive lookups go from a stored record to a bundle path and back through
 * loadBundle, which keeps one result per path. General records are also cached in m_general, so
 * reloadPlugins must follow a change to their stored array. Calls into plug-in objects run inside
 * guarded, and loaded libraries stay in memory because objects and class pointers from them are
 * kept.
 */
#include "pluginfinder.h"

#include "keys.h"
#include "guardedfilesystem.h"
#include "pluginrecords.h"

#include "pluginhost/pluginlisthost.h"
#include "base/notificationcenter.h"
#include "base/posix.h"
#include "base/programfolders.h"
#include "base/safejoin.h"
#include "base/userdefaults.h"
#include "panels/textpaths.h"
#include "paneflux/plugininterfaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QPointer>
#include <QStandardPaths>

#include <exception>
#include <vector>

namespace pf {

namespace {
Q_LOGGING_CATEGORY(lcPlugins, "pf.pluginhost")

namespace K = pluginkeys;
using PluginRecords::lastComponent;
using PluginRecords::truthValue;

// Loaders of finders that are gone: objects their libraries made may still
// be in use, so they stay loaded, held here for the life of the process.
std::vector<QPluginLoader *> &keptLoaders()
{
    // The vector itself is allocated and never freed, so no destructor at process exit touches the
    // loaders while plug-in objects may still exist.
    static auto *const kept = new std::vector<QPluginLoader *>;
    return *kept;
}

// Runs plug-in code; an exception thrown there is logged with what was asked
// and answers false, so one plug-in never takes the host down.
template <typename F>
bool guarded(const QString &what, QString *error, F &&f)
{
    // Only C++ exceptions are caught here; a crash in the plug-in still ends the process. On
    // success *error is left as it was, so callers may read it only after a false answer.
    QString message;
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        // Both texts go in with one arg call on purpose: a "%2" inside a plug-in's path or name
        // would be replaced by a second, chained call.
        message = QStringLiteral("%1 failed: %2").arg(what, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        message = QStringLiteral("%1 failed with an exception").arg(what);
    }
    qCWarning(lcPlugins).noquote() << message;
    if (error)
        *error = message;
    return false;
}

// Gives the one spelling under which m_bundles and m_errors file a bundle: "/a/b/../c.bundle/"
// becomes "/a/c.bundle". Symbolic links are not resolved, so a bundle reached through two links
// counts as two.
QString cleaned(const QString &path)
{
    return QDir::cleanPath(path);
}

// QFileInfo::exists follows links and answers false for one whose target is gone. The second test
// counts such a link as present, so a dangling bundle link does not make connectAvailablePlugins
// remove its records.
bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// A name a bundle gives for one of its own files: a bare file name.
bool staysInBundle(const QString &name)
{
    // "icon.png" passes; "", "..", "../icon.png" and "sub/icon.png" do not. A NUL is refused
    // because a C path would end there and name another file than the text shows.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// The override replaces both folders: with it set, plug-ins are searched and installed in that
// single directory and the built-in ones are not seen. Without it the built-in folder comes first,
// and that order decides which of two bundles with the same name wins.
PluginFolders PluginFolders::standard()
{
    PluginFolders f;
    f.executablePath = QCoreApplication::applicationFilePath();
    const QString overridden = qEnvironmentVariable("PANEFLUX_PLUGINS_DIR");
    if (!overridden.isEmpty()) {
        f.directories = {cleaned(overridden)};
        f.installDirectory = cleaned(overridden);
        return f;
    }
    f.installDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/paneflux/Plug-Ins");
    f.directories = {programfolders::builtInPlugins(QCoreApplication::applicationDirPath()), f.installDirectory};
    return f;
}

// Created on first use and never destroyed, so the destructor does not run for this instance. The
// first call must come after the QCoreApplication exists, because the standard folders are worked
// out from the application's path.
PluginFinder &PluginFinder::sharedInstance()
{
    static PluginFinder *finder = new PluginFinder(PluginFolders::standard(), UserDefaults::standard());
    return *finder;
}

// Nothing is scanned or read here; the general table is filled on first use by ensureLoaded. The
// defaults are used again by later calls and must outlive the finder.
PluginFinder::PluginFinder(PluginFolders folders, UserDefaults &defaults)
    : m_folders(std::move(folders)), m_defaults(defaults)
{
}

PluginFinder::~PluginFinder()
{
    // m_running holds guarded pointers, so an object the plug-in has already deleted reads as null
    // here and the delete does nothing.
    for (auto &[id, obj] : m_running)
        delete obj.data();
    // The loaders stay loaded: objects of the libraries may outlive us.
    for (auto &[path, b] : m_bundles)
        if (b->loader) {
            // Each loader was created as a child of the finder; without clearing the parent,
            // QObject's destructor would delete it right after this.
            b->loader->setParent(nullptr);
            keptLoaders().push_back(b->loader);
        }
}

// Both functions are kept and called anew at each start, so a plug-in gets the selection of that
// moment. Until they are set, plug-ins start with an empty path list and a null host.
void PluginFinder::setLaunchContext(std::function<QStringList()> selectedPaths,
                                    std::function<PanefluxProtocol *()> host)
{
    m_selectedPaths = std::move(selectedPaths);
    m_host = std::move(host);
}

void PluginFinder::setAlert(std::function<void(const QString &, const QString &)> alert)
{
    m_alert = std::move(alert);
}

QStringList PluginFinder::selectedPaths() const
{
    return m_selectedPaths ? m_selectedPaths() : QStringList();
}

PanefluxProtocol *PluginFinder::host() const
{
    return m_host ? m_host() : nullptr;
}

// The first search folder, which is the built-in one unless the environment overrides it;
// installDirectory is a separate field. An empty folder list gives an empty string.
QString PluginFinder::pluginsDirectory() const
{
    return m_folders.directories.value(0);
}

// Looks for the last path component in each folder in order, so the directory part of the argument
// is ignored. When nothing is found the answer is still a path, in the first folder, and callers
// have to check that it exists.
QString PluginFinder::bundlePathForName(const QString &fileName) const
{
    const QString name = lastComponent(fileName);
    for (const QString &dir : m_folders.directories) {
        const Result<QString> p = safeJoin(dir, name);
        if (p && exists(p.value()))
            return p.value();
    }
    return pluginsDirectory() + QLatin1Char('/') + name;
}

// ---------------------------------------------------------------- loading

const PluginFinder::Loaded &PluginFinder::loadBundle(const QString &bundlePath)
{
    const QString path = cleaned(bundlePath);
    auto &slot = m_bundles[path];
    // Failures are kept as well: a bundle that did not load once answers the same error for the
    // life of this finder, without another attempt. Callers must therefore look at the error field
    // before using the result.
    if (slot)
        return *slot;
    // The result sits on the heap, so references handed out stay valid while other bundles are
    // added to the map. It is entered before any plug-in code runs, so a nested call for the same
    // path gets this object instead of loading twice.
    slot = std::make_unique<Loaded>();
    Loaded &b = *slot;
    b.path = path;
    // Every failure goes to three places: the kept result, the error table behind bundleError, and
    // the log.
    auto fail = [&](const QString &error) -> const Loaded & {
        b.error = error;
        setError(path, error);
        qCWarning(lcPlugins).noquote() << "cannot load plug-in" << path << ":" << error;
        return b;
    };

    // 1. Info.json.
    const PluginBundleInfo info = readPluginBundleInfo(path);
    if (!info.valid)
        return fail(info.problem);
    if (info.isScript)
        return fail(QStringLiteral("a script plug-in has no library"));
    // Set as soon as Info.json is accepted, so it can be filled even when a later step fails; it
    // is no sign of success.
    b.identifier = info.identifier;

    // 2. The library named there, inside the bundle.
    const Result<QString> library = safeJoin(path, info.executable);
    // safeJoin turns down an executable name it cannot join to the bundle, and isFile turns down a
    // directory of that name; both end with the same message.
    if (!library || !QFileInfo(library.value()).isFile())
        return fail(QStringLiteral("the library \"%1\" is missing").arg(info.executable));
    auto *loader = new QPluginLoader(library.value(), this);
    // Keeps the library mapped even if the loader is closed. The class pointers held in
    // m_archiveClassFor and the work objects depend on code that stays where it is.
    loader->setLoadHints(QLibrary::PreventUnloadHint);
    b.loader = loader;

    // 3. Its metadata, read without loading the code.
    const QString iid = loader->metaData().value(QStringLiteral("IID")).toString();
    // The kind from Info.json picks the interface id the library has to carry: a bundle marked
    // "legacy" whose library has the current id is refused, and so is the reverse.
    const bool legacyKind = info.kind == QLatin1String("legacy");
    if (iid.isEmpty())
        return fail(QStringLiteral("\"%1\" is not a Paneflux plug-in library: %2").arg(info.executable, loader->errorString()));
    // The comparison is exact, so a library built for another interface id is refused before its
    // code is loaded. The foreign id is cut to 100 characters to keep the message short.
    if (iid != QLatin1String(legacyKind ? PANEFLUX_LEGACY_PLUGIN_IID : PANEFLUX_PLUGIN_IID))
        return fail(QStringLiteral("the library implements \"%1\", not the interface this Paneflux loads (%2)")
                        .arg(iid.left(100), QLatin1String(legacyKind ? PANEFLUX_LEGACY_PLUGIN_IID : PANEFLUX_PLUGIN_IID)));

    // 4. The code, and the root object's interface.
    if (!loader->load())
        return fail(QStringLiteral("the library does not load: %1").arg(loader->errorString()));
    // The root object belongs to the loader, which hands out the same one on every call; nobody
    // here may delete it.
    QObject *root = nullptr;
    QString error;
    if (!guarded(QStringLiteral("creating the plug-in object of %1").arg(path), &error,
                 [&] { root = loader->instance(); }))
        return fail(error);
    if (!root)
        return fail(QStringLiteral("the library made no plug-in object: %1").arg(loader->errorString()));
    // At most one of the two pointers is set, and the current interface wins if the object has
    // both. The rest of the code tells a legacy plug-in by a null plugin pointer.
    b.plugin = qobject_cast<KSPanefluxPlugin *>(root);
    b.legacy = b.plugin ? nullptr : qobject_cast<KSLegacyPanefluxPlugin *>(root);
    if (!b.plugin && !b.legacy)
        return fail(QStringLiteral("the plug-in object does not implement the plug-in interface"));
    return b;
}

// An empty text clears the entry, so bundleError answers an empty string both for a bundle that
// registered and for one never tried.
void PluginFinder::setError(const QString &bundlePath, const QString &error)
{
    if (error.isEmpty())
        m_errors.remove(cleaned(bundlePath));
    else
        m_errors.insert(cleaned(bundlePath), error);
}

QString PluginFinder::bundleError(const QString &bundlePath) const
{
    return m_errors.value(cleaned(bundlePath));
}

// ---------------------------------------------------------------- registry

std::optional<QString> PluginFinder::pluginWithIdentifier(const QString &identifier) const
{
    // The dictionary runs from bundle file name to identifier, so this is a reverse search through
    // all values. It is sorted by key: if "A.bundle" and "B.bundle" both carry the identifier,
    // "A.bundle" is answered.
    const QVariantMap map = PluginRecords::pluginsDictionary(m_defaults.objectForKey(K::PanefluxPlugIns));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value().toString() == identifier)
            return it.key();
    return std::nullopt;
}

bool PluginFinder::findIdentifier(const QString &identifier, const QList<QVariantMap> &records)
{
    for (const QVariantMap &r : records)
        if (PluginRecords::text(r.value(K::UniqueIdentifier)) == identifier)
            return true;
    return false;
}

// Replaces the whole stored array, including elements that are not dictionaries; appendUnique is
// the way to add one record and keep those.
void PluginFinder::writeArray(const QString &key, const QList<QVariantMap> &records)
{
    QVariantList list;
    for (const QVariantMap &r : records)
        list.append(r);
    m_defaults.setObject(key, list);
}

namespace {
// Appends the record unless one with its identifier is there. Elements that
// are not dictionaries are kept as they are (never trusted, never lost).
bool appendUnique(UserDefaults &defaults, const QString &key, const QVariantMap &record)
{
    // A stored value of another type counts as an empty list, and the next write replaces it. The
    // warning names its type, since the old value is lost then.
    const QVariant stored = defaults.objectForKey(key);
    QVariantList list = stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
    if (stored.isValid() && stored.typeId() != QMetaType::QVariantList)
        qCWarning(lcPlugins) << "replacing" << key << "of type" << stored.typeName();
    // The identifier alone decides. A record already stored stays as it is even if the new one has
    // another name or other formats; to refresh it, removePlugin has to come first. True is
    // answered in both cases.
    const QString id = PluginRecords::text(record.value(K::UniqueIdentifier));
    for (const QVariant &v : std::as_const(list))
        if (v.typeId() == QMetaType::QVariantMap && PluginRecords::text(v.toMap().value(K::UniqueIdentifier)) == id)
            return true;
    list.append(record);
    defaults.setObject(key, list);
    return true;
}
} // namespace

// No reload is needed here or for archive records: both kinds are read from the defaults at each
// use, and only general records have a cached table.
bool PluginFinder::connectViewerPlugin(const QVariantMap &record)
{
    return appendUnique(m_defaults, K::PanefluxViewerPlugIns, record);
}

bool PluginFinder::connectArchivePlugin(const QVariantMap &record)
{
    return appendUnique(m_defaults, K::PanefluxPackerPlugIns, record);
}

// The reload brings the new record into m_general; without it a launch right after registering
// would not find the plug-in.
bool PluginFinder::connectGeneralPlugin(const QVariantMap &record)
{
    appendUnique(m_defaults, K::PanefluxGeneralPlugIns, record);
    reloadPlugins();
    return true;
}

bool PluginFinder::connectSendToPlugin(const QVariantMap &record)
{
    const QVariant stored = m_defaults.objectForKey(K::PanefluxSendToPlugIns);
    QVariantList list = stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
    const QString id = PluginRecords::text(record.value(K::UniqueIdentifier));
    // The index moves on only when the element stays. If element 1 of three is dropped, the old
    // element 2 becomes 1 and is looked at next, so none is skipped.
    for (int i = 0; i < list.size();) {
        if (list.at(i).typeId() != QMetaType::QVariantMap) {
            ++i;
            continue;
        }
        const QVariantMap entry = list.at(i).toMap();
        if (!PluginRecords::isValidSendToEntry(entry)) {
            qCInfo(lcPlugins) << "dropping an incomplete Send To entry";
            list.removeAt(i);
            continue;
        }
        // The plug-in has its entry already: nothing is written (not even
        // the removals).
        if (entry.value(K::Identifier).toString() == id)
            return true;
        ++i;
    }
    // The Title comes from the copy that connectNewPlugin makes for this call; a record without
    // one falls back to the plug-in's Name.
    QString title = PluginRecords::text(record.value(K::Title));
    if (title.isEmpty())
        title = PluginRecords::text(record.value(K::Name));
    // Send To entries keep the identifier under a different key than the other arrays and carry no
    // bundle path. That is why removePlugin has to match them by identifier.
    list.append(QVariantMap{{K::Identifier, id}, {K::Name, title}, {K::ParamString, QStringLiteral("--")}});
    m_defaults.setObject(K::PanefluxSendToPlugIns, list);
    reloadPlugins();
    return true;
}

// Answers the identifier, or nothing with the reason left in bundleError. The order matters: load,
// ask all questions, check the answers, write the records, clear the error, and only then show or
// start the plug-in.
std::optional<QString> PluginFinder::connectNewPlugin(const QString &bundlePath)
{
    const QString path = cleaned(bundlePath);
    const QString fileName = lastComponent(path);
    qCInfo(lcPlugins).noquote() << "connecting plugin" << path;
    const Loaded &b = loadBundle(path);
    // loadBundle logged and noted the reason when the load failed, so nothing is added here.
    if (!b.error.isEmpty())
        return std::nullopt;
    QString error;
    // For a library that loaded but gave unusable answers. It notes the reason for the path but
    // leaves the kept load result without error, so a later attempt asks the same loaded plug-in
    // again.
    auto failed = [&](const QString &why) -> std::optional<QString> {
        setError(path, why);
        qCWarning(lcPlugins).noquote() << "cannot register" << path << ":" << why;
        return std::nullopt;
    };

    // The five descriptive answers.
    KSPluginDescription *d = b.plugin ? static_cast<KSPluginDescription *>(b.plugin) : b.legacy;
    QString name;
    if (!guarded(QStringLiteral("asking %1 about itself").arg(fileName), &error, [&] {
            name = d->plugInName();
            // Asked only so that a plug-in that fails to answer is found
            // now, guarded; the answers are asked again where shown.
            (void)d->authorName();
            (void)d->pluginDescription();
            (void)d->menuItemString();
            (void)d->interfaceVersion();
        }))
        return failed(error);
    // Trimmed only for the test: a name of blanks is refused, but surrounding blanks in a real
    // name are stored as answered.
    if (name.trimmed().isEmpty())
        return failed(QStringLiteral("the plug-in answers no name"));

    // Adds to the dictionary only if one is stored. After checkPluginsExistance has removed it
    // nothing is written here, and connectAvailablePlugins stores the full dictionary at the end
    // of its scan from the identifiers returned to it.
    auto recordName = [&] {
        QVariantMap plugIns = PluginRecords::pluginsDictionary(m_defaults.objectForKey(K::PanefluxPlugIns));
        if (m_defaults.objectForKey(K::PanefluxPlugIns).typeId() == QMetaType::QVariantMap) {
            plugIns.insert(fileName, b.identifier);
            m_defaults.setObject(K::PanefluxPlugIns, plugIns);
        }
    };

    // Legacy plug-ins have no kind or work class to ask for. They are listed by file name and get
    // no general, archive or viewer record, so startGeneral finds nothing to launch for them.
    if (b.legacy) {
        recordName();
        QStringList legacy = PluginRecords::texts(m_defaults.objectForKey(K::PanefluxLegacyPlugIns), K::PanefluxLegacyPlugIns);
        if (!legacy.contains(fileName)) {
            legacy.append(fileName);
            m_defaults.setObject(K::PanefluxLegacyPlugIns, legacy);
        }
        setError(path, {});
        return b.identifier;
    }

    int type = 0;
    KSPluginClass *cls = nullptr;
    if (!guarded(QStringLiteral("asking %1 for its kind").arg(fileName), &error, [&] {
            type = b.plugin->pluginType();
            cls = b.plugin->pluginClass();
        }))
        return failed(error);

    // Everything is asked and checked before anything is written, so a
    // plug-in that fails half-way leaves no trace in the registry.
    if (type == GeneralPluginKind) {
        // The cast answers null both for a null class and for a class of another kind, so one test
        // covers a plug-in whose type and class disagree.
        auto *general = dynamic_cast<KSGeneralPluginClass *>(cls);
        if (!general)
            return failed(QStringLiteral("the plug-in answers no general work class"));
        // A trial object: the questions below can be answered only by an instance, not by the
        // class. It is never started.
        QObject *work = nullptr;
        if (!guarded(QStringLiteral("creating a work object of %1").arg(fileName), &error, [&] { work = general->create(); }))
            return failed(error);
        // Takes ownership at once, so each failing return below frees the trial object.
        std::unique_ptr<QObject> owned(work);
        auto *g = qobject_cast<KSGeneralPanefluxPlugin *>(work);
        if (!g)
            return failed(QStringLiteral("the work object is no general plug-in"));
        // Optional second interface on the same object. Null is fine and just means that no Send
        // To entry is made.
        auto *sendTo = qobject_cast<KSSendToPanefluxPlugin *>(work);
        QVariantMap record;
        QString title;
        bool toolbar = false, autostart = false;
        if (!guarded(QStringLiteral("asking %1's work object").arg(fileName), &error, [&] {
                autostart = g->shouldAutostart();
                toolbar = g->shouldAppeaarInToolbar();
                QString icon = g->toolBarIconName();
                // A bad icon name costs the plug-in only its icon: the name is emptied and
                // registration goes on.
                if (!icon.isEmpty() && !staysInBundle(icon)) {
                    qCWarning(lcPlugins).noquote() << "ignoring the toolbar icon" << icon.left(100) << "of" << fileName
                                                   << ": it is not a file of the bundle's Resources";
                    icon.clear();
                }
                record.insert(K::ShouldAutoStart, autostart);
                record.insert(K::UniqueIdentifier, b.identifier);
                record.insert(K::ToolBarIconName, icon);
                // Stored as the number 1 or 0, because toolbarPlugins compares the value with 1.
                record.insert(K::ShouldAppearInToolbar, toolbar ? 1 : 0);
                record.insert(K::AllowsManyInstances, g->allowsManyInstances());
                record.insert(K::ShouldAppearInExtrasMenu, g->shouldAppearInExtrasMenu());
                record.insert(K::Name, name);
                record.insert(K::BundlePath, fileName);
                if (sendTo)
                    title = sendTo->itemTitle();
            }))
            return failed(error);
        // Still before the first write, so a send-to plug-in without a title is refused as a whole
        // and not registered as a plain general one.
        if (sendTo && title.trimmed().isEmpty())
            return failed(QStringLiteral("the send-to plug-in answers no item title"));
        owned.reset(); // the work object is freed; a start makes its own

        recordName();
        connectGeneralPlugin(record);
        if (sendTo) {
            // The title goes into a copy, so the general record already stored does not carry it.
            QVariantMap withTitle = record;
            withTitle.insert(K::Title, title);
            connectSendToPlugin(withTitle);
        }
        setError(path, {});
        // Announced after the record is stored and the table reloaded, so whoever handles the
        // notification can look the plug-in up by its identifier.
        if (toolbar)
            registerToolbarPluginWithIdentifier(b.identifier);
        // Passing false means an instance that is already kept is started again rather than
        // returned.
        if (autostart)
            launchPlugInWithIdentifier(b.identifier, false);
        return b.identifier;
    }
    if (type == ArchivePluginKind) {
        auto *archive = dynamic_cast<KSArchivePluginClass *>(cls);
        if (!archive)
            return failed(QStringLiteral("the plug-in answers no archive class"));
        QVariantMap record;
        if (!guarded(QStringLiteral("asking %1's archive class").arg(fileName), &error, [&] {
                QVariantList formats;
                // Lower-cased here because findArchivePluginForFile looks up the lower-cased
                // suffix: an answer of "LZH" is stored as "lzh" and then matches "A.LZH". Empty
                // answers are dropped.
                for (const QString &f : archive->formats())
                    if (!f.isEmpty())
                        formats.append(f.toLower());
                record.insert(K::Formats, formats);
                record.insert(K::SupportsFileSystem, archive->supportsFileSystemProtocol());
            }))
            return failed(error);
        record.insert(K::Name, name);
        record.insert(K::BundlePath, fileName);
        record.insert(K::UniqueIdentifier, b.identifier);
        recordName();
        connectArchivePlugin(record);
        setError(path, {});
        return b.identifier;
    }
    // Differs from the archive branch in two ways: extensions are stored in the case the viewer
    // gives them, and the record's name is the viewer class's own name, not the plug-in's.
    if (type == ViewerPluginKind) {
        auto *viewer = dynamic_cast<KSViewerPluginClass *>(cls);
        if (!viewer)
            return failed(QStringLiteral("the plug-in answers no viewer class"));
        QVariantMap record;
        QString viewerName;
        if (!guarded(QStringLiteral("asking %1's viewer class").arg(fileName), &error, [&] {
                QVariantList formats;
                for (const QString &f : viewer->fileExtensions())
                    if (!f.isEmpty())
                        formats.append(f);
                record.insert(K::Formats, formats);
                viewerName = viewer->name();
            }))
            return failed(error);
        if (viewerName.trimmed().isEmpty())
            return failed(QStringLiteral("the viewer class answers no name"));
        record.insert(K::Name, viewerName);
        record.insert(K::BundlePath, fileName);
        record.insert(K::UniqueIdentifier, b.identifier);
        recordName();
        connectViewerPlugin(record);
        setError(path, {});
        return b.identifier;
    }
    // Any other kind: known by name only, never offered anywhere.
    recordName();
    setError(path, {});
    return b.identifier;
}

// Takes the bundle out of the registry by its file name alone; the directory part matters only for
// clearing the error. The library stays loaded and its kept result stays in m_bundles, so
// connecting the same path again does not load it anew.
void PluginFinder::removePlugin(const QString &bundlePath)
{
    const QString name = lastComponent(bundlePath);
    const QVariant plugInsStored = m_defaults.objectForKey(K::PanefluxPlugIns);
    const QVariant legacyStored = m_defaults.objectForKey(K::PanefluxLegacyPlugIns);
    // Each value is changed only if it has the expected type; a value of another type is left as
    // it is.
    if (plugInsStored.typeId() == QMetaType::QVariantMap) {
        QVariantMap plugIns = plugInsStored.toMap();
        plugIns.remove(name);
        m_defaults.setObject(K::PanefluxPlugIns, plugIns);
    }
    if (legacyStored.typeId() == QMetaType::QVariantList) {
        QVariantList legacy = legacyStored.toList();
        legacy.removeIf([&](const QVariant &v) { return v.typeId() == QMetaType::QString && v.toString() == name; });
        m_defaults.setObject(K::PanefluxLegacyPlugIns, legacy);
    }
    // Removes the first dictionary of the stored array that `match` accepts;
    // answers it (empty when none).
    auto removeFirst = [&](const QString &key, const std::function<bool(const QVariantMap &)> &match) {
        const QVariant stored = m_defaults.objectForKey(key);
        if (stored.typeId() != QMetaType::QVariantList)
            return QVariantMap();
        QVariantList list = stored.toList();
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).typeId() == QMetaType::QVariantMap && match(list.at(i).toMap())) {
                // The search stops at the first match, so the list is never walked on with a
                // shifted index, and a key without a match is not written at all.
                const QVariantMap found = list.takeAt(i).toMap();
                m_defaults.setObject(key, list);
                return found;
            }
        }
        return QVariantMap();
    };
    auto byBundle = [&](const QVariantMap &r) { return lastComponent(PluginRecords::text(r.value(K::BundlePath))) == name; };
    // General records go first because the found one yields the identifier, the only link to the
    // toolbar item, the running object and the Send To entry.
    const QVariantMap general = removeFirst(K::PanefluxGeneralPlugIns, byBundle);
    if (!general.isEmpty()) {
        const QString id = PluginRecords::text(general.value(K::UniqueIdentifier));
        // The cached table is refreshed before the toolbar is told, so a handler that asks for the
        // plug-in finds it gone already.
        reloadPlugins();
        unregisterToolbarPluginWithIdentifier(id);
        removeFirst(K::PanefluxSendToPlugIns,
                    [&](const QVariantMap &e) { return PluginRecords::text(e.value(K::Identifier)) == id; });
    }
    removeFirst(K::PanefluxPackerPlugIns, byBundle);
    removeFirst(K::PanefluxViewerPlugIns, byBundle);
    setError(bundlePath, {});
    reloadPlugins();
}

// Compares the stored executable path with the current one. If they are equal the registry is kept
// and only the legacy list is tidied; if not, the records listed below are dropped so that the
// scan after it registers those plug-ins again.
void PluginFinder::checkPluginsExistance()
{
    const QVariant stored = m_defaults.objectForKey(K::ExecutablePath);
    if (stored.typeId() == QMetaType::QString && stored.toString() == m_folders.executablePath) {
        const QVariant legacy = m_defaults.objectForKey(K::PanefluxLegacyPlugIns);
        if (!legacy.isValid())
            return;
        QStringList kept;
        // Keeps bare file names only: "Old.bundle" stays, "/some/dir/Old.bundle" and "" go,
        // because bundles are looked up by name in the plug-in folders.
        for (const QString &e : PluginRecords::texts(legacy, K::PanefluxLegacyPlugIns))
            if (e == lastComponent(e) && !e.isEmpty())
                kept.append(e);
        m_defaults.setObject(K::PanefluxLegacyPlugIns, kept);
        return;
    }
    // First start, or the application moved: general plug-ins register
    // again; archive, viewer and send-to records (with the user's Send To
    // items) are kept and found again.
    m_defaults.removeObject(K::PanefluxPlugIns);
    m_defaults.removeObject(K::PanefluxLegacyPlugIns);
    m_defaults.removeObject(K::PanefluxGeneralPlugIns);
    m_defaults.setObject(K::ExecutablePath, m_folders.executablePath);
}

// Brings the registry in line with the folders: the move check first, then removal of vanished
// bundles, then registration of new ones. Removing before adding frees records whose identifier a
// renamed bundle may bring back; appendUnique would otherwise keep the old record.
void PluginFinder::connectAvailablePlugins()
{
    checkPluginsExistance();
    // Read only after the check above, which may have removed the dictionary; a copy taken earlier
    // would bring the dropped entries back at the final write.
    QVariantMap plugIns = PluginRecords::pluginsDictionary(m_defaults.objectForKey(K::PanefluxPlugIns));

    // Bundles gone since the last run leave no trace.
    for (const QString &name : plugIns.keys()) {
        // keys() answers a separate list, so entries can be removed from the map inside the loop.
        // The local copy and the stored dictionary must both lose the name, since the copy is
        // written back at the end.
        const QString full = bundlePathForName(name);
        if (!exists(full)) {
            plugIns.remove(name);
            qCInfo(lcPlugins).noquote() << "removing non-existing plugin" << full;
            removePlugin(full);
        }
    }

    // Every folder in turn, entries in the order the file system gives
    // them; a name already seen in an earlier folder is hidden.
    QSet<QString> seen;
    for (const QString &dir : m_folders.directories) {
        auto listing = posix::listDirectory(QFile::encodeName(dir));
        // A folder that cannot be listed, such as a user folder not created yet, is passed over
        // and the others are still scanned.
        if (!listing)
            continue;
        for (const posix::DirEntry &e : *listing) {
            // A bundle whose name text cannot carry exactly is not loaded:
            // its decoded name would load a look-alike.
            const QString name = textPaths::exactText(e.name);
            if (name.isNull() || name == QLatin1String(".") || name == QLatin1String("..") || seen.contains(name))
                continue;
            // Marked before anything else is checked, so a bundle in an earlier folder hides its
            // namesake even if it then fails to load.
            seen.insert(name);
            const QString standardised = cleaned(dir + QLatin1Char('/') + name);
            if (!standardised.toLower().endsWith(QLatin1String(".bundle")))
                continue;
            // Already registered bundles are neither loaded nor asked again, which keeps later
            // starts quick. The entry may be keyed by file name or by full path.
            if (plugIns.contains(name) || plugIns.contains(standardised))
                continue;
            // A failure adds nothing to the map, so the bundle counts as new and is tried again at
            // the next scan by another finder.
            if (const std::optional<QString> id = connectNewPlugin(standardised))
                plugIns.insert(name, *id);
        }
    }
    // Writes the complete dictionary, which also creates it after a first start, when recordName
    // had nothing to add to.
    m_defaults.setObject(K::PanefluxPlugIns, plugIns);
    reloadPlugins();
}

// Rebuilds m_general from the stored array, dropping what was there. It has to run after each
// change of that array, or launches and menus go on using the old records.
void PluginFinder::reloadPlugins()
{
    m_tableLoaded = true;
    m_general.clear();
    for (const QVariantMap &r : PluginRecords::records(m_defaults.objectForKey(K::PanefluxGeneralPlugIns),
                                                      K::PanefluxGeneralPlugIns)) {
        const QString id = PluginRecords::text(r.value(K::UniqueIdentifier));
        if (id.isEmpty()) {
            qCWarning(lcPlugins) << "skipping a general plug-in record without identifier";
            continue;
        }
        // Identifiers are unique in the table. For stored records a, b, a the table is a, b, with
        // a in its first position but holding the content of its last record.
        auto same = std::find_if(m_general.begin(), m_general.end(), [&](const GeneralRecord &g) { return g.identifier == id; });
        if (same != m_general.end())
            same->record = r;
        else
            m_general.push_back({id, r});
    }
}

void PluginFinder::ensureLoaded()
{
    if (!m_tableLoaded)
        reloadPlugins();
}

QList<QVariantMap> PluginFinder::generalTypePlugins()
{
    ensureLoaded();
    QList<QVariantMap> out;
    for (const GeneralRecord &g : m_general)
        out.append(g.record);
    return out;
}

// The value must be true and equal to 1 as a number; a stored 2 does not put a plug-in in the
// toolbar.
QList<QVariantMap> PluginFinder::toolbarPlugins()
{
    ensureLoaded();
    QList<QVariantMap> out;
    for (const GeneralRecord &g : m_general) {
        const QVariant v = g.record.value(K::ShouldAppearInToolbar);
        if (v.isValid() && truthValue(v, false) && v.toDouble() == 1.0)
            out.append(g.record);
    }
    return out;
}

QStringList PluginFinder::extrasMenuPlugins()
{
    ensureLoaded();
    QStringList out;
    for (const GeneralRecord &g : m_general)
        if (truthValue(g.record.value(K::ShouldAppearInExtrasMenu), false))
            out.append(g.identifier);
    return out;
}

// Searches all general records and does not look at the toolbar flag, so startGeneral can use it
// for plug-ins that never appear there.
std::optional<QVariantMap> PluginFinder::toolbarPluinWithIdentifier(const QString &identifier)
{
    ensureLoaded();
    for (const GeneralRecord &g : m_general)
        if (g.identifier == identifier)
            return g.record;
    return std::nullopt;
}

// This and the two getters below answer the stored array as it is, including elements that are no
// dictionaries. Callers have to check each element; packers() is the filtered view for archive
// plug-ins.
QVariantList PluginFinder::packerPlugins() const
{
    const QVariant v = m_defaults.objectForKey(K::PanefluxPackerPlugIns);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantList PluginFinder::sendToPlugins() const
{
    const QVariant v = m_defaults.objectForKey(K::PanefluxSendToPlugIns);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantList PluginFinder::viewerPlugins() const
{
    const QVariant v = m_defaults.objectForKey(K::PanefluxViewerPlugIns);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

void PluginFinder::registerToolbarPlugins()
{
    for (const QVariantMap &r : toolbarPlugins()) {
        // One guard per item: an exception while one item is added is logged and the remaining
        // items are still announced.
        guarded(QStringLiteral("adding a toolbar item"), nullptr, [&] {
            NotificationCenter::defaultCenter().post(K::PanefluxAddToolbaritem, r.value(K::UniqueIdentifier));
        });
    }
}

void PluginFinder::registerToolbarPluginWithIdentifier(const QString &identifier)
{
    NotificationCenter::defaultCenter().post(K::PanefluxForceAddToolbaritem, identifier);
}

// The toolbar item goes first, then the running object is told to unload, then it is released. An
// exception from unload is logged and the release still happens.
void PluginFinder::unregisterToolbarPluginWithIdentifier(const QString &identifier)
{
    NotificationCenter::defaultCenter().post(K::PanefluxRemoveToolbaritem, identifier);
    auto it = m_running.find(identifier);
    if (it != m_running.end()) {
        if (auto *g = qobject_cast<KSGeneralPanefluxPlugin *>(it->second.data()))
            guarded(QStringLiteral("unloading %1").arg(identifier), nullptr, [&] { g->unload(); });
        // Looks the identifier up afresh rather than using the iterator, because unload ran
        // plug-in code that may have changed m_running.
        unloadPluginWithIdentifier(identifier);
    }
}

void PluginFinder::unloadPluginWithIdentifier(const QString &identifier)
{
    auto it = m_running.find(identifier);
    if (it == m_running.end())
        return;
    // Copied out before the erase, which destroys the map's own pointer. The entry goes at once,
    // so a new launch makes a new object even while this one waits for deletion.
    QPointer<QObject> obj = it->second;
    m_running.erase(it);
    // Deferred to the event loop, because the plug-in itself may be what led to this call and its
    // methods may still be on the stack.
    if (obj)
        obj->deleteLater();
}

QObject *PluginFinder::runningInstance(const QString &identifier) const
{
    auto it = m_running.find(identifier);
    return it == m_running.end() ? nullptr : it->second.data();
}

// ---------------------------------------------------------------- launching

QObject *PluginFinder::startGeneral(const QString &identifier, bool ignoreAlreadyLaunched, bool sendTo,
                                    const QVariant &paramObj)
{
    // Answers an object only when ignoreAlreadyLaunched is set and one is already kept. In all
    // other cases, a successful start included, the answer is null, so null must not be read as a
    // failure.
    const std::optional<QVariantMap> record = toolbarPluinWithIdentifier(identifier);
    const QString bundle = bundlePathForName(record ? PluginRecords::text(record->value(K::BundlePath)) : QString());
    const bool many = record && truthValue(record->value(K::AllowsManyInstances), false);
    // An entry whose object is gone is cleared first; otherwise the tests below would take it for
    // a running instance and call a start on null.
    auto kept = m_running.find(identifier);
    if (kept != m_running.end() && !kept->second)
        m_running.erase(kept), kept = m_running.end(); // the plug-in deleted it
    if (ignoreAlreadyLaunched && kept != m_running.end())
        return kept->second.data();

    auto start = [&](QObject *work) {
        // The selection is read outside the guard, before plug-in code runs. An object that lacks
        // the wanted interface is not started, yet the lambda answers true, since only an
        // exception counts as failure.
        const QStringList paths = selectedPaths();
        return guarded(QStringLiteral("starting %1").arg(identifier), nullptr, [&] {
            if (sendTo) {
                if (auto *s = qobject_cast<KSSendToPanefluxPlugin *>(work))
                    s->startOperationWithPaths(paths, host(), paramObj);
            } else if (auto *g = qobject_cast<KSGeneralPanefluxPlugin *>(work)) {
                g->startOperationWithPaths(paths, host());
            }
        });
    };
    // A single-instance plug-in that is running gets a further start with the current selection
    // instead of a second object. This comes before the record test, so it works even if the
    // record has been removed meanwhile.
    if (!many && kept != m_running.end()) {
        start(kept->second.data());
        return nullptr;
    }
    if (!record)
        return nullptr;
    const Loaded &b = loadBundle(bundle);
    if (!b.error.isEmpty() || !b.plugin)
        return nullptr;
    int type = 0;
    KSGeneralPluginClass *cls = nullptr;
    if (!guarded(QStringLiteral("asking %1 for its kind").arg(identifier), nullptr, [&] {
            type = b.plugin->pluginType();
            cls = dynamic_cast<KSGeneralPluginClass *>(b.plugin->pluginClass());
        }))
        return nullptr;
    // Tests the lowest bit only, so a kind of 3 passes here and 2 does not, while connectNewPlugin
    // compares the whole value.
    if (!(type & 1) || !cls)
        return nullptr;
    QObject *work = nullptr;
    if (!guarded(QStringLiteral("creating a work object of %1").arg(identifier), nullptr, [&] { work = cls->create(); })
        || !work)
        return nullptr;
    // Until this test passes the object belongs to this function, so it is deleted on refusal.
    if (!qobject_cast<KSGeneralPanefluxPlugin *>(work)) {
        qCWarning(lcPlugins) << "the work object of" << identifier << "is no general plug-in";
        delete work;
        return nullptr;
    }
    // Kept before it starts, so a start that calls back finds it.
    const bool ours = !many && m_running.find(identifier) == m_running.end();
    // m_running is searched again just above because creating the object ran plug-in code, which
    // may have launched the same identifier. In that case the earlier entry stays and this object
    // is treated as not kept.
    if (ours)
        m_running[identifier] = work;
    // One of many instances owns itself once started; one whose start
    // failed is nobody's: it goes.
    const QPointer<QObject> alive(work);
    // The guarded pointer is needed because the plug-in may delete its object during the start. A
    // kept object whose start threw stays in m_running, and the next launch tries it again.
    if (!start(work) && !ours && alive)
        delete alive.data();
    return nullptr;
}

QObject *PluginFinder::launchPlugInWithIdentifier(const QString &identifier, bool ignoreAlreadyLaunched)
{
    return startGeneral(identifier, ignoreAlreadyLaunched, false, {});
}

// Unlike a plain launch it hands the Send To entry's parameter on and uses the send-to interface.
// An instance already kept is started again with the new parameter.
void PluginFinder::launchSendToPlugInWithIdentifier(const QString &identifier, const QVariant &paramObj)
{
    startGeneral(identifier, false, true, paramObj);
}

void PluginFinder::autostartPlugins()
{
    // Walks the toolbar records only, so the auto-start flag has an effect here just together with
    // the toolbar flag. Passing true leaves plug-ins alone that registration has already started.
    for (const QVariantMap &r : toolbarPlugins()) {
        if (truthValue(r.value(K::ShouldAutoStart), false))
            launchPlugInWithIdentifier(PluginRecords::text(r.value(K::UniqueIdentifier)), true);
    }
}

// Answers the library's root object, not a work object: it may be loaded here but nothing is
// started, and the loader keeps ownership. For the running work object use runningInstance.
KSPanefluxPlugin *PluginFinder::getInstanceOfToolbarPluginWithIdentifier(const QString &identifier)
{
    const std::optional<QVariantMap> record = toolbarPluinWithIdentifier(identifier);
    if (!record)
        return nullptr;
    const Loaded &b = loadBundle(bundlePathForName(PluginRecords::text(record->value(K::BundlePath))));
    return b.error.isEmpty() ? b.plugin : nullptr;
}

KSPluginClass *PluginFinder::classOfPlugin(const QString &bundlePathOrName)
{
    // Only the file name is used, so a path outside the plug-in folders is never loaded from here;
    // its namesake in one of the folders is taken instead.
    const QString path = bundlePathForName(lastComponent(bundlePathOrName));
    const Loaded &b = loadBundle(path);
    KSPluginClass *cls = nullptr;
    if (b.error.isEmpty() && b.plugin)
        guarded(QStringLiteral("asking %1 for its class").arg(path), nullptr, [&] { cls = b.plugin->pluginClass(); });
    // One null covers a bundle that does not load, a legacy plug-in, an exception and a null
    // class. The details are in the log or in bundleError; the user sees this general message.
    if (!cls) {
        const QString title = QStringLiteral("Failded to load plugin!");
        const QString message = QStringLiteral("For some reason cannot load plugin at %1").arg(path);
        if (m_alert)
            m_alert(title, message);
        else
            qCWarning(lcPlugins).noquote() << title << message;
    }
    return cls;
}

QList<PluginFinder::Packer> PluginFinder::packers() const
{
    QList<Packer> out;
    for (const QVariantMap &r : PluginRecords::records(m_defaults.objectForKey(K::PanefluxPackerPlugIns),
                                                      K::PanefluxPackerPlugIns)) {
        const QString bundle = PluginRecords::text(r.value(K::BundlePath));
        // Drops records with an empty bundle path or one ending in "..", which could not name a
        // bundle in the plug-in folders.
        if (!staysInBundle(lastComponent(bundle)))
            continue;
        QString name = PluginRecords::text(r.value(K::Name));
        if (name.isEmpty())
            name = lastComponent(bundle);
        out.append({name, bundle});
    }
    return out;
}

KSArchivePluginClass *PluginFinder::archiveClassOfPlugin(const QString &bundlePath)
{
    KSPluginClass *cls = classOfPlugin(bundlePath);
    auto *archive = dynamic_cast<KSArchivePluginClass *>(cls);
    // Logged only when a class was there but of another kind; for a null class classOfPlugin has
    // already raised its alert.
    if (cls && !archive)
        qCWarning(lcPlugins).noquote() << bundlePath << "is no archive plug-in";
    return archive;
}

// Nothing is answered for a null class or an exception; an empty string is a real answer meaning
// that the plug-in gave none.
std::optional<QString> PluginFinder::defaultExtensionOf(KSArchivePluginClass *cls)
{
    QString ext;
    if (!cls || !guarded(QStringLiteral("asking an archive plug-in's default extension"), nullptr,
                         [&] { ext = cls->defaultExtension(); }))
        return std::nullopt;
    return ext;
}

bool PluginFinder::createArchiveWith(KSArchivePluginClass *cls, const QStringList &paths, const QString &archivePath,
                                     QString *error)
{
    // Done here means only that the call returned without an exception. With a null class the
    // answer is false and *error is not filled, so a caller needs its own text for that case.
    return cls && guarded(QStringLiteral("creating %1 with an archive plug-in").arg(archivePath), error,
                          [&] { cls->createArchiveWith(paths, archivePath); });
}

int PluginFinder::unpackArchive(KSArchivePluginClass *cls, const QString &archivePath, const QString &destination,
                                QString *error)
{
    if (!cls)
        return UnpackResult::Failed;
    // Starts as Failed so that no path can report success by default. When the plug-in itself
    // answers Failed, *error stays untouched, because there is no text to pass on.
    int answer = UnpackResult::Failed;
    if (!guarded(QStringLiteral("unpacking %1 with an archive plug-in").arg(archivePath), error,
                 [&] { answer = cls->unpackArchive(archivePath, destination); }))
        return UnpackResult::Failed;
    // Anything else is no answer the interface knows: not taken as done.
    if (answer != UnpackResult::Done && answer != UnpackResult::Stopped && answer != UnpackResult::Failed) {
        qCWarning(lcPlugins).noquote() << "an archive plug-in answered" << answer << "for" << archivePath;
        if (error)
            *error = QStringLiteral("The archive plug-in gave no valid answer (%1).").arg(answer);
        return UnpackResult::Failed;
    }
    return answer;
}

const ArchiveClass *PluginFinder::findArchivePluginForFile(const QString &path)
{
    // Only the part after the last dot counts: "a.tar.gz" is looked up as "gz". A file without a
    // suffix is not taken for an archive.
    const QString ext = QFileInfo(path).suffix();
    if (ext.isEmpty())
        return nullptr;
    // Built-in classes come before plug-ins and are compared case-sensitively, so a "ZIP" not
    // listed in that spelling passes on to the plug-ins, which are asked for "zip".
    for (const ArchiveClass &c : builtInArchiveClasses())
        if (c.extensions.contains(ext, Qt::CaseSensitive))
            return &c;
    const QString lower = ext.toLower();
    for (const QVariantMap &r : PluginRecords::records(m_defaults.objectForKey(K::PanefluxPackerPlugIns),
                                                      K::PanefluxPackerPlugIns)) {
        // The stored formats are compared before anything is loaded, so only plug-ins that claim
        // the suffix have their library opened. Any failure from here on moves to the next record,
        // so a second plug-in for the same format still gets its chance.
        if (!PluginRecords::formats(r.value(K::Formats)).contains(lower))
            continue;
        const QString name = lastComponent(PluginRecords::text(r.value(K::BundlePath)));
        if (!staysInBundle(name))
            continue;
        const QString bundle = bundlePathForName(name);
        if (!exists(bundle))
            continue;
        qCInfo(lcPlugins).noquote() << "archive plug-in" << bundle;
        const Loaded &b = loadBundle(bundle);
        if (!b.error.isEmpty() || !b.plugin)
            continue;
        KSArchivePluginClass *cls = nullptr;
        bool browses = false;
        // Asked of the class itself; the SupportsFileSystem value in the record is not used. A
        // class that cannot present an archive as a file system is passed over, since the result
        // is meant for browsing.
        if (!guarded(QStringLiteral("asking %1's archive class").arg(bundle), nullptr, [&] {
                cls = dynamic_cast<KSArchivePluginClass *>(b.plugin->pluginClass());
                browses = cls && cls->supportsFileSystemProtocol();
            }))
            continue;
        if (!cls || !browses)
            continue;
        // One ArchiveClass per plug-in class, so repeated lookups answer the same pointer. Its
        // name and formats are those of the record that was current when it was built.
        if (auto known = m_archiveClassFor.find(cls); known != m_archiveClassFor.end())
            return known->second;
        ArchiveClass c;
        c.name = PluginRecords::text(r.value(K::Name));
        c.formats = PluginRecords::formats(r.value(K::Formats));
        c.extensions = c.formats;
        // The guard's answer is ignored on purpose: a plug-in that throws here can still open
        // archives and just has an empty default extension.
        guarded(QStringLiteral("asking %1's default extension").arg(bundle), nullptr,
                [&] { c.defaultExtension = cls->defaultExtension(); });
        c.supportsFileSystemProtocol = true;
        // Runs later, for each archive opened, and holds the class by raw pointer; this relies on
        // the library staying loaded. An exception becomes EIO with its text, and a null result
        // becomes EINVAL.
        c.open = [cls, bundle](const QString &file) -> Result<std::shared_ptr<KSFileSystemProtocol>> {
            std::shared_ptr<KSArchivePanefluxPlugin> fs;
            QString error;
            if (!guarded(QStringLiteral("opening %1 with %2").arg(file, bundle), &error,
                         [&] { fs = cls->initWithArchiveAtPath(file); }))
                return Error{EIO, error};
            if (!fs)
                return Error{EINVAL, QStringLiteral("The archive plug-in cannot open %1").arg(file)};
            // The plug-in's file system is wrapped before it leaves, so callers do not get the
            // bare object.
            return guardedFileSystem(std::move(fs));
        };
        // Goes through the finder's own unpackArchive, so exceptions and unknown answers are
        // treated alike on both routes. It holds this, so the class must not be used after its
        // finder is gone.
        c.unpack = [this, cls](const QString &archive, const QString &destination, QString *error) {
            return unpackArchive(cls, archive, destination, error);
        };
        m_pluginArchiveClasses.push_back(std::move(c));
        // Callers and this map keep the element's address, so m_pluginArchiveClasses has to be a
        // container that does not move its elements when it grows, and entries must not be removed
        // while in use.
        m_archiveClassFor[cls] = &m_pluginArchiveClasses.back();
        return &m_pluginArchiveClasses.back();
    }
    return nullptr;
}

} // namespace pf

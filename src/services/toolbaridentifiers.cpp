/*
 * Maps toolbar identifier strings to the kind of item they stand for, and keeps the identifiers a
 * toolbar may use beside those it shows. classify() tries plug-ins, the built-in table, standard
 * items and server forms before it looks on disk. identifierForPath() and pathOfIdentifier()
 * convert between exact path bytes and the stored text. ToolbarConfiguration saves only the shown
 * items; restore() filters them through the caller's callback and makes the paths and servers
 * among them allowed again.
 */
#include "toolbaridentifiers.h"

#include "base/filenames.h"
#include "base/localpath.h"
#include "base/paths.h"
#include "services/favourites.h"
#include "base/userdefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <sys/stat.h>

namespace pf {

namespace {

// Spares callers of current() a null test; its empty answer lets classify() go on to the built-in
// table.
class NoToolbarPlugins final : public ToolbarPluginHost {
public:
    std::optional<QVariantMap> toolbarPluinWithIdentifier(const QString &) override { return std::nullopt; }
    QString pluginsDirectory() const override { return {}; }
    void launchPlugInWithIdentifier(const QString &, bool) override {}
};

NoToolbarPlugins g_noPlugins;

bool isFileUri(const QString &identifier)
{
    return identifier.startsWith(QLatin1String("file:"));
}
// Null selects g_noPlugins; an installed host is borrowed and must stay alive until setCurrent()
// replaces it.
ToolbarPluginHost *g_host = nullptr;

// Follows symbolic links, as stat() does: a link to a folder counts as a folder, a dangling link
// as missing. isDir is written only when the answer is true.
bool exists(const QByteArray &path, bool *isDir)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return false;
    *isDir = S_ISDIR(st.st_mode);
    return true;
}

} // namespace

ToolbarPluginHost &ToolbarPluginHost::current()
{
    return g_host ? *g_host : static_cast<ToolbarPluginHost &>(g_noPlugins);
}

void ToolbarPluginHost::setCurrent(ToolbarPluginHost *host)
{
    g_host = host;
}

using namespace toolbarids;

// The texts are only marked for translation; whoever shows them has to translate them in the
// "PfToolbar" context. Back, ListMode and Search name no theme icon.
const QList<ToolbarBuiltin> &ToolbarIdentifiers::builtins()
{
    using T = ToolbarBuiltin;
    // Built on the first call and never changed, so pointers from builtin() stay valid. Actions
    // don't follow the identifiers: Eject sends "Delete:", GetInfo sends "Rename:".
    static const QList<ToolbarBuiltin> list = {
        {Comp, QT_TRANSLATE_NOOP("PfToolbar", "Computer"), QT_TRANSLATE_NOOP("PfToolbar", "Computer"),
         QT_TRANSLATE_NOOP("PfToolbar", "Computer"), QStringLiteral("computer"), QStringLiteral("GoComp:"), T::Controller},
        {Reload, QT_TRANSLATE_NOOP("PfToolbar", "Reload"), QT_TRANSLATE_NOOP("PfToolbar", "Reload Panel"),
         QT_TRANSLATE_NOOP("PfToolbar", "Reload Panel"), QStringLiteral("view-refresh"), QStringLiteral("Reload:"),
         T::Controller},
        {Edit, QT_TRANSLATE_NOOP("PfToolbar", "Edit"), QT_TRANSLATE_NOOP("PfToolbar", "Edit File"),
         QT_TRANSLATE_NOOP("PfToolbar", "Edit File"), QStringLiteral("document-edit"), QStringLiteral("edit:"),
         T::ResponderChain},
        {View, QT_TRANSLATE_NOOP("PfToolbar", "View"), QT_TRANSLATE_NOOP("PfToolbar", "View File(s)"),
         QT_TRANSLATE_NOOP("PfToolbar", "View File(s)"), QStringLiteral("document-preview"), QStringLiteral("view:"),
         T::ResponderChain},
        {Connect, QT_TRANSLATE_NOOP("PfToolbar", "Connect"), QT_TRANSLATE_NOOP("PfToolbar", "Connect to Server"),
         QT_TRANSLATE_NOOP("PfToolbar", "Connect to Server"), QStringLiteral("network-workgroup"),
         QStringLiteral("Connect:"), T::Controller},
        {Delete, QT_TRANSLATE_NOOP("PfToolbar", "Delete"), QT_TRANSLATE_NOOP("PfToolbar", "Move to Trash"),
         QT_TRANSLATE_NOOP("PfToolbar", "Move to Trash"), QStringLiteral("user-trash"), QStringLiteral("moveToTrash:"),
         T::ResponderChain},
        {Home, QT_TRANSLATE_NOOP("PfToolbar", "Home"), QT_TRANSLATE_NOOP("PfToolbar", "Home"),
         QT_TRANSLATE_NOOP("PfToolbar", "My Home"), QStringLiteral("user-home"), QStringLiteral("GoHome:"), T::Controller},
        {Applications, QT_TRANSLATE_NOOP("PfToolbar", "Applications"), QT_TRANSLATE_NOOP("PfToolbar", "Applications"),
         QT_TRANSLATE_NOOP("PfToolbar", "My Applications"), QStringLiteral("applications-other"),
         QStringLiteral("GoApps:"), T::Controller},
        {Eject, QT_TRANSLATE_NOOP("PfToolbar", "Eject"), QT_TRANSLATE_NOOP("PfToolbar", "Eject"),
         QT_TRANSLATE_NOOP("PfToolbar", "Eject Disk"), QStringLiteral("media-eject"), QStringLiteral("Delete:"),
         T::Controller},
        {Favs, QT_TRANSLATE_NOOP("PfToolbar", "Favorites"), QT_TRANSLATE_NOOP("PfToolbar", "Favorites"),
         QT_TRANSLATE_NOOP("PfToolbar", "My Favorites"), QStringLiteral("bookmarks"), QStringLiteral("GoFavs:"),
         T::Controller},
        {Back, QT_TRANSLATE_NOOP("PfToolbar", "Back"), QT_TRANSLATE_NOOP("PfToolbar", "Back"),
         QT_TRANSLATE_NOOP("PfToolbar", "Go Back"), QString(), QStringLiteral("GoBack:"), T::View},
        {ListMode, QT_TRANSLATE_NOOP("PfToolbar", "View"), QT_TRANSLATE_NOOP("PfToolbar", "View"),
         QT_TRANSLATE_NOOP("PfToolbar", "View"), QString(), QStringLiteral("SwitchListMode:"), T::View},
        {Search, QT_TRANSLATE_NOOP("PfToolbar", "Search"), QT_TRANSLATE_NOOP("PfToolbar", "Search"),
         QT_TRANSLATE_NOOP("PfToolbar", "Search"), QString(), QStringLiteral("startSearchWindow:"), T::View},
        {FTPQuickConnect, QT_TRANSLATE_NOOP("PfToolbar", "FTP Connect"), QT_TRANSLATE_NOOP("PfToolbar", "FTP Connect"),
         QT_TRANSLATE_NOOP("PfToolbar", "Quick FTP Connect"), QStringLiteral("network-connect"),
         QStringLiteral("quickFTPConnect:"), T::Window},
        {FTPServers, QT_TRANSLATE_NOOP("PfToolbar", "FTP Sites"), QT_TRANSLATE_NOOP("PfToolbar", "FTP Sites"),
         QT_TRANSLATE_NOOP("PfToolbar", "List of FTP Servers"), QStringLiteral("network-server"),
         QStringLiteral("openServersWindow:"), T::Window},
        {Compress, QT_TRANSLATE_NOOP("PfToolbar", "Compress..."), QT_TRANSLATE_NOOP("PfToolbar", "Compress..."),
         QT_TRANSLATE_NOOP("PfToolbar", "Compress Items"), QStringLiteral("package-x-generic"),
         QStringLiteral("Compress:"), T::Controller},
        {Decompress, QT_TRANSLATE_NOOP("PfToolbar", "Decompress..."), QT_TRANSLATE_NOOP("PfToolbar", "Decompress..."),
         QT_TRANSLATE_NOOP("PfToolbar", "Decompress Archive"), QStringLiteral("archive-extract"),
         QStringLiteral("Decompress:"), T::Controller},
        {GetInfo, QT_TRANSLATE_NOOP("PfToolbar", "Get Info"), QT_TRANSLATE_NOOP("PfToolbar", "Get Info"),
         QT_TRANSLATE_NOOP("PfToolbar", "Get Info"), QStringLiteral("document-properties"), QStringLiteral("Rename:"),
         T::Controller},
        {Create, QT_TRANSLATE_NOOP("PfToolbar", "Create"), QT_TRANSLATE_NOOP("PfToolbar", "Create File or Folder"),
         QT_TRANSLATE_NOOP("PfToolbar", "Create File or Folder"), QStringLiteral("document-new"),
         QStringLiteral("Create:"), T::Controller},
    };
    return list;
}

const ToolbarBuiltin *ToolbarIdentifiers::builtin(const QString &identifier)
{
    for (const ToolbarBuiltin &b : builtins())
        if (b.identifier == identifier)
            return &b;
    return nullptr;
}

bool ToolbarIdentifiers::isStandard(const QString &identifier)
{
    return identifier == Separator || identifier == Space || identifier == FlexibleSpace || identifier == Customize;
}

// The separator occurs three times, so the shown items may hold duplicates, unlike the entries
// addNew() makes.
QStringList ToolbarIdentifiers::defaultIdentifiers()
{
    return {Back,     ListMode,   Reload,    Separator,  Create,          View,    Delete,        GetInfo, Separator,
            Compress, Decompress, Separator, FTPServers, FTPQuickConnect, Connect, FlexibleSpace, Search};
}

// homePath must have no trailing slash: "/home/u/" would give "/home/u//Desktop", which no longer
// equals "/home/u/Desktop" when identifiers are compared.
QStringList ToolbarIdentifiers::allowedAtStart(const QString &homePath)
{
    // Applications is left out on purpose: it is made when asked for, but
    // not offered.
    return {Back,
            Delete,
            ListMode,
            Eject,
            Separator,
            Space,
            Home,
            Comp,
            Favourites::applicationsFolder(),
            homePath + QStringLiteral("/Desktop"),
            homePath + QStringLiteral("/Documents"),
            Favs,
            Connect,
            FlexibleSpace,
            Create,
            View,
            Edit,
            Reload,
            FTPServers,
            FTPQuickConnect,
            Compress,
            Decompress,
            GetInfo,
            Customize,
            Search};
}

// The order decides when several rules fit: a plug-in claiming a built-in's identifier wins, and a
// server form is settled without touching the disk.
ToolbarIdentifiers::Kind ToolbarIdentifiers::classify(const QString &identifier, ToolbarPluginHost &host)
{
    if (identifier.isEmpty())
        return Kind::None;
    if (host.toolbarPluinWithIdentifier(identifier))
        return Kind::Plugin;
    if (builtin(identifier))
        return Kind::Builtin;
    if (isStandard(identifier))
        return Kind::Standard;
    if (identifier.contains(QLatin1String("://")) && !isFileUri(identifier))
        return Kind::Server;
    // Only absolute paths: a relative one would depend on the process's
    // current folder, which every panel refresh changes.
    bool isDir = false;
    // Unknown identifiers end here too: pathOfIdentifier() gives them an empty path, which
    // exists() refuses.
    if (!exists(pathOfIdentifier(identifier), &isDir))
        return Kind::None;
    return isDir ? Kind::Folder : Kind::File;
}

// A path that LocalPath refuses gives an empty identifier, which classify() answers with None and
// addNew() ignores.
QString ToolbarIdentifiers::identifierForPath(const QByteArray &path)
{
    const Result<LocalPath> local = LocalPath::fromBytes(path);
    if (!local)
        return {};
    const QVariant stored = local->toStored();
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    return QString::fromLatin1(fileNames::fileUri(local->bytes()));
}

QByteArray ToolbarIdentifiers::pathOfIdentifier(const QString &identifier)
{
    // The check must precede toLatin1(), which can't represent characters above 0xff, so a changed
    // URI could name another file. Only 0x21 to 0x7e pass: one blank or "é" makes the result
    // empty.
    if (isFileUri(identifier)) {
        // A URI made here is ASCII; anything else in it is no URI of ours.
        for (QChar c : identifier)
            if (c.unicode() > 0x7e || c.unicode() < 0x21)
                return {};
        return fileNames::pathFromFileUri(identifier.toLatin1());
    }
    if (!identifier.startsWith(QLatin1Char('/')))
        return {};
    // A saved text path, as LocalPath reads stored paths (length checked
    // before it is encoded).
    const Result<LocalPath> local = LocalPath::fromStored(identifier);
    return local ? local->bytes() : QByteArray();
}

QString ToolbarIdentifiers::shownText(const QString &identifier)
{
    return isFileUri(identifier) ? fileNames::displayText(pathOfIdentifier(identifier)) : identifier;
}

// "/home/u/notes.tar.gz" gives "notes.tar.gz" and then "notes.tar", since only the last extension
// goes.
QString ToolbarIdentifiers::itemName(const QString &identifier)
{
    QString path = shownText(identifier);
    if (path.endsWith(QLatin1String("::/")))
        path.chop(3);
    path = paths::withoutTrailingSlashes(path);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Without its extension; a leading dot is part of the name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // ".bashrc" has its dot at 0 and stays whole.
    if (dot > 0)
        name.truncate(dot);
    if (name.isEmpty())
        name = path;
    // A name of 13 characters stays whole; one of 14 keeps its first 13 and is 16 long with the
    // dots.
    if (name.size() > 13)
        name = name.left(13) + QStringLiteral("...");
    return name;
}

// Takes only the last component of BundlePath, so the result lies below pluginsDirectory wherever
// the record places the bundle. A missing key reads as an empty string and gives an empty result.
QString ToolbarIdentifiers::pluginIconPath(const QString &pluginsDirectory, const QVariantMap &record)
{
    const QString bundle = QFileInfo(record.value(QStringLiteral("BundlePath")).toString()).fileName();
    const QString icon = record.value(QStringLiteral("ToolBarIconName")).toString();
    // Neither part may climb out of the plug-ins folder.
    if (bundle.isEmpty() || icon.isEmpty() || bundle == QLatin1String("..") || bundle == QLatin1String(".")
        || icon.contains(QLatin1Char('/')) || icon == QLatin1String("..") || icon == QLatin1String("."))
        return {};
    return QStringLiteral("%1/%2/Resources/%3").arg(pluginsDirectory, bundle, icon);
}

// ---- ToolbarConfiguration ----------------------------------------------------

ToolbarConfiguration::ToolbarConfiguration(std::function<bool(const QString &)> canMake)
    : m_canMake(std::move(canMake))
{
}

void ToolbarConfiguration::addNew(const QString &identifier)
{
    if (!identifier.isEmpty() && !m_allowed.contains(identifier))
        m_allowed << identifier;
}

// Looks at the allowed list only: an identifier that is allowed but not shown isn't inserted, and
// a repeated notification adds no second item.
bool ToolbarConfiguration::forceAdd(const QString &identifier)
{
    if (identifier.isEmpty() || m_allowed.contains(identifier))
        return false;
    m_allowed << identifier;
    m_items.prepend(identifier);
    return true;
}

// removeOne() takes the first match: of three separators shown, two stay, though the identifier
// still leaves the allowed list.
void ToolbarConfiguration::remove(const QString &identifier)
{
    m_items.removeOne(identifier);
    m_allowed.removeOne(identifier);
}

void ToolbarConfiguration::insertItem(const QString &identifier, int index)
{
    // QList::insert() needs an index from 0 to the size. With 5 items, 5 appends as it is, and -1
    // or 9 become 5.
    if (index < 0 || index > m_items.size())
        index = int(m_items.size());
    m_items.insert(index, identifier);
}

// Replaces the shown items but only adds to the allowed list, so setAllowed() has to come first;
// called afterwards, it would drop the entries added here.
void ToolbarConfiguration::restore()
{
    const QVariant saved = UserDefaults::standard().objectForKey(toolbarids::PanefluxToolbarIdentifier);
    QStringList wanted;
    // An empty saved list is still a valid value and gives an empty toolbar; the defaults serve
    // for a missing value or an unsuitable type.
    if (saved.isValid() && saved.canConvert<QStringList>())
        wanted = saved.toStringList();
    else
        wanted = ToolbarIdentifiers::defaultIdentifiers();
    m_items.clear();
    for (const QString &id : std::as_const(wanted)) {
        // canMake is called untested, so it must hold a function. A skipped item is absent from
        // m_items, and the next save() drops it from the stored list too.
        if (!m_canMake(id))
            continue;
        m_items << id;
        if (id.startsWith(QLatin1Char('/')) || id.contains(QLatin1String("://")))
            addNew(id);
    }
}

void ToolbarConfiguration::save() const
{
    UserDefaults::standard().setObject(toolbarids::PanefluxToolbarIdentifier, m_items);
}

} // namespace pf

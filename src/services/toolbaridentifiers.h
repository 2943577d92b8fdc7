#pragma once
// The main window toolbar's item identifiers and the two lists made of
// them: the allowed identifiers (what the customise dialog offers) and the
// items shown, kept under "Paneflux Toolbar Identifier".
//
// An identifier is a built-in one, a standard one (separator, space,
// flexible space, customise), a toolbar plug-in's unique identifier, a file
// or folder (its absolute path as text when that text names exactly its
// bytes, else its "file://" URI with every other byte percent-encoded), or a
// server form ("<url>::/<path below the mount point>"). Everything here is widget-free; the toolbar
// widget (ui/pftoolbar.*) turns identifiers into items. Main thread only.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace pf {

namespace toolbarids {
inline const QString PanefluxToolbarIdentifier = QStringLiteral("Paneflux Toolbar Identifier");

inline const QString Back = QStringLiteral("Back Paneflux Item Identifier");
inline const QString Delete = QStringLiteral("Delete Paneflux Item Identifier");
inline const QString ListMode = QStringLiteral("List Mode Item Identifier");
inline const QString Eject = QStringLiteral("Eject Paneflux Item Identifier");
inline const QString Home = QStringLiteral("Home Paneflux Item Identifier");
inline const QString Comp = QStringLiteral("Computer Paneflux Item Identifier");
inline const QString Favs = QStringLiteral("Favorites Paneflux Item Identifier");
inline const QString Connect = QStringLiteral("Connect Paneflux Item Identifier");
inline const QString Create = QStringLiteral("Create Paneflux Item Identifier");
inline const QString View = QStringLiteral("View Paneflux Item Identifier");
inline const QString Edit = QStringLiteral("Edit Paneflux Item Identifier");
inline const QString Reload = QStringLiteral("Reload Paneflux Item Identifier");
inline const QString FTPServers = QStringLiteral("FTP Servers Paneflux Item Identifier");
inline const QString FTPQuickConnect = QStringLiteral("FTP Quick Connect Paneflux Item Identifier");
inline const QString Compress = QStringLiteral("Compress Item Identifier");
inline const QString Decompress = QStringLiteral("Decompress Item Identifier");
inline const QString GetInfo = QStringLiteral("Get Info Item Identifier");
inline const QString Search = QStringLiteral("Search Paneflux Item Identifier");
inline const QString Applications = QStringLiteral("Applications Paneflux Item Identifier");

// The standard items every toolbar offers.
inline const QString Separator = QStringLiteral("Paneflux Separator Item");
inline const QString Space = QStringLiteral("Paneflux Space Item");
inline const QString FlexibleSpace = QStringLiteral("Paneflux Flexible Space Item");
inline const QString Customize = QStringLiteral("Paneflux Customize Item");

// Notifications (default centre, object: the identifier).
inline const QString PanefluxForceAddToolbaritem = QStringLiteral("PanefluxForceAddToolbaritem");
inline const QString PanefluxRemoveToolbaritem = QStringLiteral("PanefluxRemoveToolbaritem");
} // namespace toolbarids

// What the toolbar needs of the plug-in host. Until the plug-in host installs
// its own, there are no toolbar plug-ins.
class ToolbarPluginHost {
public:
    virtual ~ToolbarPluginHost() = default;
    // The general plug-in record ("Name", "BundlePath", "ToolBarIconName",
    // …) of a toolbar plug-in, or nothing.
    virtual std::optional<QVariantMap> toolbarPluinWithIdentifier(const QString &identifier) = 0;
    virtual QString pluginsDirectory() const = 0;
    // The plug-ins folder that holds the bundle (there may be several).
    virtual QString folderOfBundle(const QString &bundleName) const { return pluginsDirectory(); }
    virtual void launchPlugInWithIdentifier(const QString &identifier, bool ignoreAlreadyLaunched) = 0;
    // Posts "PanefluxAddToolbaritem" once for every toolbar plug-in.
    virtual void registerToolbarPlugins() {}

    static ToolbarPluginHost &current();
    static void setCurrent(ToolbarPluginHost *host); // not owned; nullptr restores "none". Main thread
};

// One built-in item: its texts, icon and command.
struct ToolbarBuiltin {
    QString identifier;
    const char *label;
    const char *paletteLabel;
    const char *toolTip;
    QString iconName; // a theme icon name
    // The command it sends: a main-menu command ("Reload:") or, for the
    // items the window handles itself, the window's action.
    QString action;
    enum Target { Controller, ResponderChain, Window, View } target;
};

class ToolbarIdentifiers {
public:
    enum class Kind {
        None,      // no item can be made: unknown, or a path that is gone
        Standard,  // separator, space, flexible space, customise
        Builtin,
        Plugin,
        Server,    // contains "://"
        Folder,    // shows the folder in the focused side
        File,      // opened with its application
    };

    static QStringList defaultIdentifiers();
    // The allowed identifiers at start, with the home folder's own items.
    static QStringList allowedAtStart(const QString &homePath);
    static const QList<ToolbarBuiltin> &builtins();
    static const ToolbarBuiltin *builtin(const QString &identifier);
    static bool isStandard(const QString &identifier);

    // The first rule that fits: plug-in, built-in, standard, server, path.
    static Kind classify(const QString &identifier, ToolbarPluginHost &host);
    // The label of a server, file or folder item: the last path component
    // (of the part before "::/" for a server volume) without its extension,
    // cut to 13 characters and "..." when longer.
    static QString itemName(const QString &identifier);
    // The identifier of a file or folder at path (exact bytes): the path's
    // text when it names exactly these bytes (the form saved toolbars
    // hold), else its "file://" URI, so a name that is not UTF-8 keeps its
    // bytes through the saved toolbar.
    static QString identifierForPath(const QByteArray &path);
    // The exact path of a file or folder identifier (either form); empty for
    // any other identifier.
    static QByteArray pathOfIdentifier(const QString &identifier);
    // The text a file or folder identifier shows as its tool tip.
    static QString shownText(const QString &identifier);
    // The plug-in's icon file: <plug-ins folder>/<bundle name>/Resources/<icon>.
    static QString pluginIconPath(const QString &pluginsDirectory, const QVariantMap &record);
};

// The allowed identifiers and the items shown, with the rules of the three
// toolbar notifications and of the saved configuration.
class ToolbarConfiguration {
public:
    // canMake: whether an item can be made for an identifier now (a deleted
    // folder cannot); items that cannot are left out when restoring.
    explicit ToolbarConfiguration(std::function<bool(const QString &)> canMake);

    const QStringList &allowed() const { return m_allowed; }
    const QStringList &items() const { return m_items; }
    void setAllowed(const QStringList &allowed) { m_allowed = allowed; }
    void setItems(const QStringList &items) { m_items = items; }

    // "PanefluxAddToolbaritem": allowed from now on; the toolbar is unchanged.
    void addNew(const QString &identifier);
    // "PanefluxForceAddToolbaritem": when not yet allowed, allowed and
    // inserted at index 0 (answers true); otherwise nothing happens.
    bool forceAdd(const QString &identifier);
    // "PanefluxRemoveToolbaritem": the first item with the identifier leaves
    // the toolbar, then the identifier leaves the allowed list.
    void remove(const QString &identifier);
    // An item dropped on the toolbar at `index` (appended when out of range).
    void insertItem(const QString &identifier, int index);

    // Reads the saved items (the defaults when nothing is saved), leaving out
    // those that cannot be made. Server, file and folder items found there
    // become allowed too, so the customise dialog can put them back.
    void restore();
    void save() const;

private:
    std::function<bool(const QString &)> m_canMake;
    QStringList m_allowed;
    QStringList m_items;
};

} // namespace pf

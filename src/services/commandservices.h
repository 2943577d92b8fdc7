#pragma once
// What the application controller's commands hand work on to: the local
// file operations, the tool dialogs, the viewer and editor, the archive
// dialogs and the plug-in host. Each subsystem installs its implementation
// here; until one is installed the command logs that it is not available
// (pf.app.commands). The local operations have a built-in implementation
// (CopyOperation and its siblings). Tests install recording doubles.
// Main thread only.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

class QObject;

namespace pf {

class KSFileSystemProtocol;
class PanelInterface;

// The operation hand-off: create the operation, loadUI over the main
// window's frame, doSupposedOperation; the operation then owns itself.
class LocalOperations {
public:
    enum class Kind { Copy, Move, Link, Duplicate, Delete };
    virtual ~LocalOperations() = default;
    // Paths and destination as their exact bytes.
    virtual void start(Kind kind, const QList<QByteArray> &paths, const QByteArray &destination,
                       PanelInterface *active, PanelInterface *other, bool prompt, const QRect &frame) = 0;
};

// The naming tools of the file operations: the create dialog, selecting and
// deselecting by name, the mask rename dialog and the multi-rename tool.
class NamingTools {
public:
    virtual ~NamingTools() = default;
    // The new file and new folder dialog for the current panel's folder.
    virtual void create(PanelInterface *current, PanelInterface *inactive,
                        const std::shared_ptr<KSFileSystemProtocol> &fs) = 0;
    virtual void select(PanelInterface *current) = 0;
    virtual void deselect(PanelInterface *current) = 0;
    // The mask rename dialog for the current panel's selection.
    virtual void bulkRename(PanelInterface *current, PanelInterface *inactive) = 0;
    // The multi-rename tool on the current panel's selected rows.
    virtual void multiRename(PanelInterface *current) = 0;
};

// The Get Info panel of local items.
class InfoPanels {
public:
    virtual ~InfoPanels() = default;
    // Opens the Get Info panel for the first path; answers its controller (a
    // QObject that is destroyed when the panel closes), or nothing when it
    // did not open.
    virtual QObject *getInfo(const QList<QByteArray> &selection, PanelInterface *current, PanelInterface *inactive,
                             int cursorRow) = 0;
    // Brings an open Get Info panel to the front as the key window.
    virtual void bringToFront(QObject *controller) = 0;
};

// The viewer and the editor.
class ViewerService {
public:
    virtual ~ViewerService() = default;
    // A viewer window on the paths (asData: the binary view forced).
    virtual void view(const QStringList &paths, bool asData) = 0;
    // The built-in editor on a local file; false when it opened nothing (not
    // readable as text).
    virtual bool edit(const QString &path, const QRect &frame, PanelInterface *current, PanelInterface *inactive,
                      int cursorRow) = 0;
    // Why the editor would refuse the file, asked before it opens (a file
    // too large to be read as text); empty when nothing stands in the way.
    virtual QString whyNotEditable(const QString &path) { Q_UNUSED(path); return {}; }
};

// The compress dialog and extraction.
class ArchiveDialogs {
public:
    virtual ~ArchiveDialogs() = default;
    // The selection as its exact bytes.
    virtual void compress(const QList<QByteArray> &paths) = 0;
    virtual void decompress(const QList<QByteArray> &paths) = 0;
    // Paths given as text (typed, or from a plug-in), encoded the way the
    // locale's file names are.
    void compress(const QStringList &paths) { compress(encoded(paths)); }
    void decompress(const QStringList &paths) { decompress(encoded(paths)); }

private:
    static QList<QByteArray> encoded(const QStringList &paths)
    {
        QList<QByteArray> out;
        for (const QString &p : paths)
            out << QFile::encodeName(p);
        return out;
    }
};

// The plug-in host, as the Extras menu and the plug-in commands use it.
class PluginLauncher {
public:
    virtual ~PluginLauncher() = default;
    // A general plug-in with that identifier is registered.
    virtual bool hasGeneralPlugin(const QString &identifier) = 0;
    // Launches it (a second instance only when it allows many).
    virtual void launchPlugIn(const QString &identifier) = 0;
    // General plug-ins that ask to appear in the Extras menu, in order.
    virtual QStringList extrasMenuPlugins() = 0;
    virtual QString pluginName(const QString &identifier) = 0; // its record's "Name"
    // An older-interface bundle: load it, make its principal object and
    // start it with the selection and both panels.
    enum class LegacyResult { Started, NotLoaded, NotStarted };
    virtual LegacyResult launchLegacyBundle(const QString &bundlePath, const QStringList &selection,
                                            PanelInterface *current, PanelInterface *inactive) = 0;
};

struct CommandServices {
    static LocalOperations *localOperations(); // the built-in one unless replaced
    static NamingTools *namingTools();
    static InfoPanels *infoPanels();
    static ViewerService *viewer();
    static ArchiveDialogs *archiveDialogs();
    static PluginLauncher *pluginLauncher();

    // Not owned; nullptr uninstalls (the local operations: back to the built-in one).
    // Main thread, before use (the composition installs them); commands read
    // them on the main thread.
    static void setLocalOperations(LocalOperations *p);
    static void setNamingTools(NamingTools *p);
    static void setInfoPanels(InfoPanels *p);
    static void setViewer(ViewerService *p);
    static void setArchiveDialogs(ArchiveDialogs *p);
    static void setPluginLauncher(PluginLauncher *p);
};

} // namespace pf

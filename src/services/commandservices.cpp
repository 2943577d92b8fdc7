/*
 * Holds the services that commands use, one global pointer for each, behind static getters and
 * setters. Local file operations have a built-in implementation that creates the operation object
 * for the requested kind, loads its interface and starts it; the other services are null until one
 * is set.
 */
#include "commandservices.h"

#include "operations/copyoperation.h"
#include "operations/deleteoperation.h"
#include "operations/duplicateoperation.h"
#include "operations/linkoperation.h"
#include "operations/moveoperation.h"

namespace pf {

namespace {
// The local operations of the file operations subsystem.
class BuiltInOperations final : public LocalOperations {
public:
    void start(Kind kind, const QList<QByteArray> &paths, const QByteArray &destination, PanelInterface *active,
               PanelInterface *other, bool prompt, const QRect &frame) override
    {
        // Each Kind needs a case in the switch: op starts as null and is dereferenced right after
        // it.
        DynamicOperation *op = nullptr;
        switch (kind) {
        case Kind::Copy: op = new CopyOperation; break;
        case Kind::Move: op = new MoveOperation; break;
        case Kind::Link: op = new LinkOperation; break;
        case Kind::Duplicate: op = new DuplicateOperation; break;
        case Kind::Delete: op = new DeleteOperation; break;
        }
        // From here on the operation owns itself.
        op->loadUI(frame);
        // Nothing here may touch op after this call, since its lifetime is no longer controlled
        // from this side.
        op->doSupposedOperation(paths, destination, active, other, prompt);
    }
};

LocalOperations *g_local = nullptr;
NamingTools *g_naming = nullptr;
InfoPanels *g_info = nullptr;
ViewerService *g_viewer = nullptr;
ArchiveDialogs *g_archives = nullptr;
PluginLauncher *g_plugins = nullptr;
} // namespace

LocalOperations *CommandServices::localOperations()
{
    static BuiltInOperations builtIn;
    return g_local ? g_local : &builtIn;
}
// This getter and those below have no fallback, so a caller must be ready for null.
NamingTools *CommandServices::namingTools() { return g_naming; }
InfoPanels *CommandServices::infoPanels() { return g_info; }
ViewerService *CommandServices::viewer() { return g_viewer; }
ArchiveDialogs *CommandServices::archiveDialogs() { return g_archives; }
PluginLauncher *CommandServices::pluginLauncher() { return g_plugins; }

// The setters keep the bare pointer and delete nothing, so the object must stay alive while it is
// set. Null here brings back the built-in operations.
void CommandServices::setLocalOperations(LocalOperations *p) { g_local = p; }
void CommandServices::setNamingTools(NamingTools *p) { g_naming = p; }
void CommandServices::setInfoPanels(InfoPanels *p) { g_info = p; }
void CommandServices::setViewer(ViewerService *p) { g_viewer = p; }
void CommandServices::setArchiveDialogs(ArchiveDialogs *p) { g_archives = p; }
void CommandServices::setPluginLauncher(PluginLauncher *p) { g_plugins = p; }

} // namespace pf

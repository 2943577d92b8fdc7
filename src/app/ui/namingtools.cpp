#include "namingtools.h"

#include "operations/ui/createdialog.h"
#include "operations/ui/multirenamecontroller.h"
#include "operations/ui/selectdialog.h"

#include "operations/unixfsproxy.h"
#include "panels/ui/mytableview.h"

namespace pf {

namespace {
MyTableView *tableOf(PanelInterface *p)
{
    return dynamic_cast<MyTableView *>(p);
}
} // namespace

NamingToolsService *NamingToolsService::instance()
{
    static NamingToolsService service;
    return &service;
}

void NamingToolsService::install()
{
    CommandServices::setNamingTools(instance());
}

void NamingToolsService::create(PanelInterface *current, PanelInterface *inactive,
                                const std::shared_ptr<KSFileSystemProtocol> &fs)
{
    Create::doSupposedOperation(tableOf(current), inactive, fs);
}

void NamingToolsService::select(PanelInterface *current)
{
    Select::doSupposedOperation(tableOf(current));
}

void NamingToolsService::deselect(PanelInterface *current)
{
    Deselect::doSupposedOperation(tableOf(current));
}

void NamingToolsService::bulkRename(PanelInterface *current, PanelInterface *inactive)
{
    BulkRename::doSupposedOperation(tableOf(current), inactive);
}

void NamingToolsService::multiRename(PanelInterface *current)
{
    MyTableView *panel = tableOf(current);
    if (!panel)
        return;
    // A mounted file system renames through its own rename operation; a
    // local folder through the shared local agent.
    std::shared_ptr<RenameAgent> agent;
    if (panel->panelMode() == PanelInterface::MountedFileSystem)
        agent = std::make_shared<FileSystemRenameAgent>(panel->currentFileSystemRef());
    else
        agent = std::shared_ptr<RenameAgent>(std::shared_ptr<RenameAgent>(), UnixFSProxy::sharedInstance());
    // Every item the panel shows beside them, so the preview can mark a new
    // name another item already has.
    QList<QByteArray> shown;
    shown.reserve(panel->rowCount());
    for (int row = 0; row < panel->rowCount(); ++row)
        if (const FSItemPtr item = panel->itemAtRow(row); item && !item->isLevelUp())
            shown << item->rawPath();
    MultiRenameController::sharedInstance()->makeKeyWithPaths(panel->getSelectedRows(), agent, shown);
}

} // namespace pf

#pragma once
// The naming tools as the application's commands reach them: the Create
// dialog, Select and Deselect, the mask rename dialog and the multi-rename
// tool. install() puts them behind the commands. Main thread only.
#include "services/commandservices.h"

namespace pf {

class NamingToolsService final : public NamingTools {
public:
    static NamingToolsService *instance();
    static void install(); // CommandServices::setNamingTools

    void create(PanelInterface *current, PanelInterface *inactive,
                const std::shared_ptr<KSFileSystemProtocol> &fs) override;
    void select(PanelInterface *current) override;
    void deselect(PanelInterface *current) override;
    void bulkRename(PanelInterface *current, PanelInterface *inactive) override;
    void multiRename(PanelInterface *current) override;
};

} // namespace pf

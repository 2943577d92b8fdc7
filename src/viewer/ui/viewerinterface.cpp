/*
 * Keeps one process-wide table from class numbers to viewer makers, and a single separate maker
 * for plug-in records.
 */
#include "viewerinterface.h"

#include <map>

namespace pf {

ViewerInterface::~ViewerInterface() = default;

namespace {
std::map<int, ViewerMaker> &makers()
{
    static std::map<int, ViewerMaker> m;
    return m;
}
ViewerClassTable::PluginMaker &plugin()
{
    static ViewerClassTable::PluginMaker m;
    return m;
}
} // namespace

void ViewerClassTable::registerClass(int classNumber, ViewerMaker maker)
{
    makers()[classNumber] = std::move(maker);
}

ViewerMaker ViewerClassTable::maker(int classNumber)
{
    auto it = makers().find(classNumber);
    // A lookup by find adds no empty entry for an unknown number, which hasClass would then count
    // as registered.
    return it == makers().end() ? ViewerMaker() : it->second;
}

bool ViewerClassTable::hasClass(int classNumber)
{
    return makers().count(classNumber) != 0;
}

void ViewerClassTable::setPluginMaker(PluginMaker maker)
{
    plugin() = std::move(maker);
}

ViewerClassTable::PluginMaker ViewerClassTable::pluginMaker()
{
    return plugin();
}

} // namespace pf

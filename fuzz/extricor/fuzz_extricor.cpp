// The RAR block walk on arbitrary bytes, then the item tree over what it
// found: every node listed and asked for the name bsdtar would be given.
#include "rarblockwalk.h"
#include "rartree.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pf::extricor::RarMemoryInput input(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    auto items = pf::extricor::walkRarBlocks(input);
    if (!items)
        return 0;
    const pf::extricor::RarTree tree(std::move(*items));
    for (int i = 0; i < tree.nodeCount(); ++i) {
        const QByteArray tool = tree.toolPath(i);
        (void)pf::extricor::RarTree::stripCount(tool);
        (void)tree.find(tree.node(i).path);
        (void)tree.isFolder(i);
    }
    return 0;
}

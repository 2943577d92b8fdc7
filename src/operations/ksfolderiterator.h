#pragma once
// Reports every folder of a tree, before its subfolders (iteratePath) or
// after them (deiteratePath). Same rules as KSPathIterator: no link is
// followed, the cancel flag is read before every child.
#include "kspathiterator.h"

namespace pf {

class KSFolderIterator : public KSPathIterator {
public:
    // The starting folder first, each folder before its subfolders.
    void iteratePath(const QByteArray &path, const std::atomic<int> *cancel) override;
    // Each folder after its subfolders, the starting folder last.
    void deiteratePath(const QByteArray &path, const std::atomic<int> *cancel);

private:
    void walk(const QByteArray &path, const std::atomic<int> *cancel, bool foldersFirst);
};

} // namespace pf

#pragma once
// The descriptor-based folder walk shared by the walkers (private).
#include "kspathiterator.h"

#include <atomic>
#include <functional>

namespace pf::detail {

struct WalkVisitor {
    // Called for a folder before its children; false skips the children.
    std::function<bool(const WalkRecord &)> enterFolder;
    std::function<void(const WalkRecord &)> leaveFolder;
    std::function<void(const WalkRecord &)> file;
};

// Walks the tree at path. Answers false when the walk was cancelled.
bool walkTree(const QByteArray &path, const std::atomic<int> *cancel, const WalkVisitor &visitor);

} // namespace pf::detail

#pragma once
// Extended attributes (ACLs among them) of open files: read whole, and
// copied from one file to another. Shared by the copy engine and the
// editor's save, which both give a new file what the old one had.
#include <QByteArray>

#include <map>
#include <optional>

namespace pf::xattrs {

// Names with their values. Nothing when they cannot be read whole; an
// empty map on a file system without them.
std::optional<std::map<QByteArray, QByteArray>> read(int fd);

// From one open file to another. Attributes the target's file system or
// our rights do not allow are passed over.
void copy(int srcFd, int dstFd);

} // namespace pf::xattrs

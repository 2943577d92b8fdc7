#pragma once
// Extended attributes (ACLs among them) of open files: read whole, and
// copied from one file to another. Shared by the copy engine and the
// editor's save, which both give a new file what the old one had.
#include <QByteArray>

#include <map>
#include <optional>
#include <vector>

namespace pf::xattrs {

// Names with their values. Nothing when they cannot be read whole; an
// empty map on a file system without them.
std::optional<std::map<QByteArray, QByteArray>> read(int fd);

// An attribute the target did not take, with the errno of the refusal.
struct Refused {
    QByteArray name;
    int err = 0;
};

// From one open file to another (only the attributes only() accepts, when
// given). Attributes the target's file system or our rights do not allow
// are passed over and answered: what to say about them is the caller's.
std::vector<Refused> copy(int srcFd, int dstFd, bool (*only)(const char *name) = nullptr);

} // namespace pf::xattrs

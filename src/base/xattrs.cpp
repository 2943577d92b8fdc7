/*
 * Reads the extended attributes of an open descriptor into a map, or copies them to a second one.
 * Both functions fetch the NUL-separated name list first, then each value by name, and sizes can
 * change between those calls. read() answers nothing at all when that happens, while copy() asks
 * again with a larger buffer and carries on past single attributes it cannot move.
 */
#include "xattrs.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <vector>
#include <sys/xattr.h>

namespace pf::xattrs {

namespace {
Q_LOGGING_CATEGORY(lcXattrs, "pf.xattrs")
}

std::optional<std::map<QByteArray, QByteArray>> read(int fd)
{
    std::map<QByteArray, QByteArray> out;
    const ssize_t need = ::flistxattr(fd, nullptr, 0);
    if (need < 0 && errno == ENOTSUP)
        return out;
    if (need < 0)
        return std::nullopt;
    QByteArray names(qsizetype(need), Qt::Uninitialized);
    // A size of 0 would make the call another size query instead of a read, so an empty list skips
    // it; the same holds for empty values below.
    const ssize_t n = need ? ::flistxattr(fd, names.data(), size_t(need)) : 0;
    if (n < 0)
        return std::nullopt; // grew meanwhile
    for (qsizetype at = 0; at < n;) {
        const char *name = names.constData() + at;
        // Steps over the name and its NUL: in "user.a\0user.b\0" the second name starts at 7.
        at += qsizetype(std::strlen(name)) + 1;
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = size ? ::fgetxattr(fd, name, value.data(), size_t(size)) : 0;
        if (got != size)
            return std::nullopt;
        out.emplace(QByteArray(name), std::move(value));
    }
    return out;
}

std::vector<Refused> copy(int srcFd, int dstFd, bool (*only)(const char *name))
{
    std::vector<Refused> refused;
    // Most files have no attributes: no allocation for them.
    char small[512];
    std::vector<char> large;
    char *names = small;
    ssize_t n = ::flistxattr(srcFd, small, sizeof small);
    // The list can grow between the size query and the fetch, so this repeats until it fits, up to
    // 16 MiB.
    while (n < 0 && errno == ERANGE) {
        const ssize_t need = ::flistxattr(srcFd, nullptr, 0);
        if (need < 0 || need > (1 << 24))
            return refused;
        // The extra byte keeps the size above 0 even if the list has just become empty.
        large.resize(size_t(need) + 1);
        names = large.data();
        n = ::flistxattr(srcFd, names, large.size());
    }
    if (n <= 0)
        return refused; // none, or ENOTSUP: nothing to copy
    char smallValue[512];
    std::vector<char> largeValue;
    for (ssize_t i = 0; i < n;) {
        const char *name = names + i;
        i += ssize_t(std::strlen(name)) + 1;
        if (only && !only(name))
            continue;
        char *value = smallValue;
        size_t capacity = sizeof smallValue;
        ssize_t v = ::fgetxattr(srcFd, name, value, capacity);
        while (v < 0 && errno == ERANGE) {
            const ssize_t need = ::fgetxattr(srcFd, name, nullptr, 0);
            if (need < 0 || need > (1 << 26))
                break;
            largeValue.resize(size_t(need));
            value = largeValue.data();
            capacity = largeValue.size();
            v = ::fgetxattr(srcFd, name, value, capacity);
        }
        // An attribute that vanished, cannot be read or exceeds 64 MiB is skipped without an entry
        // in the answer, which holds only what the target refused.
        if (v < 0)
            continue;
        if (::fsetxattr(dstFd, name, value, size_t(v), 0) != 0) {
            // Saved at once, since logging may change errno.
            const int err = errno;
            // Other file systems and security attributes we may not set are
            // expected; say so only for the unexpected.
            if (err != ENOTSUP && err != EPERM && err != EACCES)
                qCWarning(lcXattrs) << "cannot copy attribute" << name << std::strerror(err);
            refused.push_back(Refused{QByteArray(name), err});
        }
    }
    return refused;
}

} // namespace pf::xattrs

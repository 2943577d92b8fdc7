// The bare listing loop a panel is measured against: readdir + statx of
// every entry, keeping what a row shows (name, type and mode, size, date)
// in the cheapest honest form: one compact record per entry and the names
// packed one after another. A whole `struct statx` and a string per entry
// would time mostly the reference's own fresh memory (288 bytes an entry
// against 32 here). Prints the number of entries (without "." and "..")
// and the sum of their sizes, so the harness can check the window showed
// the same folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Row {
    std::uint64_t size;
    std::int64_t mtime;      // seconds
    std::uint32_t nameAt;    // offset into the packed names
    std::uint16_t nameLength;
    std::uint16_t mode;
};
static_assert(sizeof(Row) == 24);

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    DIR *d = ::opendir(argv[1]);
    if (!d) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<Row> rows;
    std::string names;
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
    while (struct dirent *e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        struct statx sx;
        if (::statx(::dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) != 0)
            continue;
        const std::size_t length = std::strlen(e->d_name);
        rows.push_back(Row{sx.stx_size, sx.stx_mtime.tv_sec, std::uint32_t(names.size()), std::uint16_t(length),
                           sx.stx_mode});
        names.append(e->d_name, length);
    }
    ::closedir(d);
    unsigned long long bytes = 0;
    for (const Row &r : rows)
        bytes += r.size;
    std::printf("%zu %llu\n", rows.size(), bytes);
    return 0;
}

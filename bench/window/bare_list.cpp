// The bare listing loop a panel is measured against: readdir + statx of
// every entry with the fields a row shows, names and records kept in
// memory as any lister would. Prints the number of entries (without "."
// and "..") and the sum of their sizes, so the harness can check the
// window showed the same folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    struct Entry {
        std::string name;
        struct statx sx;
    };
    std::vector<Entry> out;
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_NLINK | STATX_UID
        | STATX_GID | STATX_BTIME;
    while (struct dirent *e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        Entry entry{e->d_name, {}};
        if (::statx(::dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &entry.sx) == 0)
            out.push_back(std::move(entry));
    }
    ::closedir(d);
    unsigned long long bytes = 0;
    for (const Entry &e : out)
        bytes += e.sx.stx_size;
    std::printf("%zu %llu\n", out.size(), bytes);
    return 0;
}

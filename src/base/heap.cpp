// How the C library's heap treats big blocks, for every program built on
// this library (the application, its tests and benchmarks alike).
//
// By default glibc raises its threshold for giving a block pages of its own
// (mmap) each time such a block is freed, up to 32 MiB. After that, every
// array that grows by doubling below 32 MiB lives on the heap and is copied
// at each growth into fresh pages: a text document's tables growing while a
// 50 MiB file goes into a view copied tens of MiB at a time on the main
// thread, a stall of hundreds of milliseconds. With a fixed threshold a
// block above 4 MiB has pages of its own and grows by remapping them, without
// a copy. The trim threshold is set to what the default would have raised it
// to (twice the largest mmap threshold), so the heap is not given back and
// faulted in again between two listings of a big folder.
#include "heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

const bool heapSetUp = [] {
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    return true;
}();

} // namespace

namespace pf::heap {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels answer EINVAL
#endif
constexpr std::size_t Huge = 2 * 1024 * 1024;

std::size_t roundUpHuge(std::size_t n) { return (n + Huge - 1) & ~(Huge - 1); }

void adviseBigPages(std::uintptr_t from, std::uintptr_t to, bool present)
{
    if (to <= from)
        return;
    void *const start = reinterpret_cast<void *>(from);
    // Hints: a kernel that refuses them (no big pages, an older kernel
    // without MADV_POPULATE_WRITE) only faults the pages in later.
    (void)madvise(start, to - from, MADV_HUGEPAGE);
    if (present)
        (void)madvise(start, to - from, MADV_POPULATE_WRITE);
}

} // namespace

void *allocateBig(std::size_t bytes)
{
    const std::size_t size = roundUpHuge(bytes);
    // One big page more than needed, so an aligned start lies inside; the
    // rest is given back at once.
    const std::size_t mapped = size + Huge;
    void *const m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t base = std::uintptr_t(m);
    const std::uintptr_t start = (base + Huge - 1) & ~(Huge - 1);
    if (start > base)
        munmap(m, start - base);
    if (base + mapped > start + size)
        munmap(reinterpret_cast<void *>(start + size), base + mapped - (start + size));
    // Present on first touch, a big page at a time: an array's room past
    // its end costs no memory until it is used.
    adviseBigPages(start, start + size, false);
    return reinterpret_cast<void *>(start);
}

void freeBig(void *p, std::size_t bytes) noexcept
{
    if (p)
        munmap(p, roundUpHuge(bytes));
}

void prepareThreadHeap(std::size_t bytes)
{
#ifndef __SANITIZE_ADDRESS__
    // Blocks just under the mmap threshold come from this thread's heap;
    // freed again they join its free top, present, for what follows. The
    // total stays well below the trim threshold, so none of it is trimmed.
    constexpr std::size_t Piece = BigBlock - 64 * 1024;
    constexpr std::size_t Most = 48 * 1024 * 1024;
    bytes = std::min(bytes, Most);
    // Only as much as asked for: every page made present here is a page
    // cleared, and a thread that makes 1 MiB of names has no use for 4.
    std::vector<void *> pieces;
    for (std::size_t have = 0; have < bytes;) {
        const std::size_t piece = std::min(Piece, bytes - have);
        void *p = std::malloc(piece);
        if (!p)
            break;
        pieces.push_back(p);
        prepareForWriting(p, piece);
        have += piece;
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        std::free(*it);
#else
    (void)bytes; // no heap to tune in this build: nothing to do
#endif
}

void prepareForWriting(void *p, std::size_t bytes)
{
    constexpr std::size_t Worth = 256 * 1024;
    if (!p || bytes < Worth)
        return;
    // Big pages where the range holds whole ones; small pages at its edges
    // are made present too (cheap where faults are cheap, and never wrong).
    const std::uintptr_t begin = std::uintptr_t(p);
    const std::uintptr_t end = begin + bytes;
    adviseBigPages((begin + Huge - 1) & ~(Huge - 1), end & ~(Huge - 1), true);
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = end & ~(page - 1);
    if (to > from) // a hint, as above
        (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
}

void giveBackSoon()
{
#ifndef __SANITIZE_ADDRESS__
    static std::atomic<bool> pending{false};
    if (pending.exchange(true))
        return;
    std::thread([] {
        // The closed work's last blocks are freed meanwhile (objects deleted
        // later from the event loop, a reader thread ending).
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        pending = false;
        // Worth a trim only when the heaps hold much that is free.
        constexpr std::size_t Worth = 8 * 1024 * 1024;
        if (mallinfo2().fordblks >= Worth)
            malloc_trim(0);
    }).detach();
#endif
}

} // namespace pf::heap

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
#include <malloc.h>

namespace {

const bool heapSetUp = [] {
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    return true;
}();

} // namespace

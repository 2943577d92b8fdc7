#pragma once
// Work over many independent items, side by side: fn(from, to) runs over
// slices of [0, n), one a core (at most maxThreads threads, the calling
// thread among them), each slice at least minSlice items long. Returns when
// every slice is done, with the number of slices: slice p of parts is
// [n * p / parts, n * (p + 1) / parts). Fewer items than two slices run on
// the calling thread.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace pf {

template <typename Fn>
size_t inSlices(size_t n, size_t minSlice, size_t maxThreads, Fn fn)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = std::max<size_t>(1, std::min({cores, maxThreads, n / std::max<size_t>(1, minSlice)}));
    if (parts < 2) {
        fn(size_t(0), n);
        return 1;
    }
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (size_t p = 1; p < parts; ++p)
        threads.emplace_back([&fn, n, p, parts] { fn(n * p / parts, n * (p + 1) / parts); });
    fn(size_t(0), n / parts);
    for (std::thread &t : threads)
        t.join();
    return parts;
}

} // namespace pf

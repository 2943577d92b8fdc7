#pragma once
// Big arrays in big pages.
//
// The first write to each fresh page costs a fault. Where faults are dear
// (on some virtual machines each first write to a 4 KiB page traps to the
// host, 30–50 µs, so filling 20 MiB takes a quarter of a second whether or
// not the kernel was asked to make the pages present), only big pages help:
// one 2 MiB page is one trap where 512 small ones were 512. Arrays that grow
// to many MiB while a big archive or folder opens live in such pages.
#include <cstddef>
#include <new>
#include <vector>

namespace pf::heap {

// From this size on, a block is worth pages of its own.
constexpr std::size_t BigBlock = 4 * 1024 * 1024;
#ifdef __SANITIZE_ADDRESS__
constexpr bool Sanitized = true; // every block from the sanitizer's heap, where it checks them
#else
constexpr bool Sanitized = false;
#endif

// A block of at least `bytes` (rounded up to whole 2 MiB pages), aligned to
// 2 MiB, in big pages where the kernel has them, each made present on its
// first touch. Throws std::bad_alloc. Only for blocks from BigBlock up.
void *allocateBig(std::size_t bytes);
void freeBig(void *p, std::size_t bytes) noexcept;

// For std::vector: blocks from BigBlock up come from allocateBig, smaller
// ones from the heap as usual.
template <typename T>
struct BigArrayAllocator {
    using value_type = T;
    BigArrayAllocator() = default;
    template <typename U>
    BigArrayAllocator(const BigArrayAllocator<U> &) noexcept {}
    T *allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (!Sanitized && bytes >= BigBlock)
            return static_cast<T *>(allocateBig(bytes));
        return static_cast<T *>(::operator new(bytes, std::align_val_t(alignof(T))));
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (!Sanitized && bytes >= BigBlock)
            freeBig(p, bytes);
        else
            ::operator delete(p, bytes, std::align_val_t(alignof(T)));
    }
    template <typename U>
    bool operator==(const BigArrayAllocator<U> &) const noexcept { return true; }
};

template <typename T>
using BigVector = std::vector<T, BigArrayAllocator<T>>;

// Before a thread makes many small blocks (an entry's name each, say): the
// heap it allocates from gets about this much room in big pages, present,
// which its next blocks are carved from. Bounded; does nothing under the
// sanitizers, whose heap is their own.
void prepareThreadHeap(std::size_t bytes);

// The pages wholly inside [p, p + bytes) of a block from the heap, made
// present with big pages where the range holds whole ones (e.g. a vector's
// room just reserved, before it is filled). Contents do not change.
void prepareForWriting(void *p, std::size_t bytes);

// After a big piece of work let go of its memory (a viewer of a big file
// closed): the free pages of every heap are given back to the system a
// moment later, on a thread of its own. The heap keeps freed blocks between
// live ones (and below the trim threshold at its top) for reuse, so without
// this a closed viewer's hundreds of MiB stay with the process. Any thread;
// requests within that moment make one trim. Nothing under the sanitizers.
void giveBackSoon();

// Room for n elements in v, made present as above, before v is filled.
template <typename Vector>
void reserveForWriting(Vector &v, std::size_t n)
{
    v.reserve(n);
    prepareForWriting(v.data(), n * sizeof(typename Vector::value_type));
}

} // namespace pf::heap

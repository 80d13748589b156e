// Storage for the encoder's large working buffers (megabytes each, one window
// at a time). Two costs of a plain vector are left out: it clears its values
// on the calling thread before the parallel tasks overwrite them, and it
// touches fresh memory 4 KB at a time, one page fault each. Here new values
// stay unwritten (every user writes each value before it reads it) and
// buffers of 2 MB or more ask the kernel for large pages.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace whisper {

template <class T, bool LargePages = true>
struct LargeBufferAllocator {
    using value_type = T;
    static constexpr std::size_t kLargePage = std::size_t(2) << 20;

    LargeBufferAllocator() = default;
    template <class U>
    LargeBufferAllocator(const LargeBufferAllocator<U, LargePages>&) {}
    template <class U>
    struct rebind {
        using other = LargeBufferAllocator<U, LargePages>;
    };

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (!LargePages || bytes < kLargePage) return std::allocator<T>().allocate(n);
        const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
        void* p = std::aligned_alloc(kLargePage, rounded);
        if (!p) throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE);  // a hint only: without it, small pages
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        if (!LargePages || n * sizeof(T) < kLargePage) std::allocator<T>().deallocate(p, n);
        else std::free(p);
    }
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U>
    bool operator==(const LargeBufferAllocator<U, LargePages>&) const { return true; }
};

template <class T>
using LargeBuffer = std::vector<T, LargeBufferAllocator<T>>;
// Uncleared, in ordinary pages: for storage that many tasks fill at once (a
// large page is cleared by the one thread that touches it first while the
// others wait).
template <class T>
using UnclearedBuffer = std::vector<T, LargeBufferAllocator<T, false>>;

}  // namespace whisper

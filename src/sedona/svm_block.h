// Page-aligned vectors for the VM's hot memory.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Storage for the memory the interpreter touches on every step (the arena,
// the stack, the dispatch code), each block starting a page. Where these
// blocks fall within a page, relative to each other and to the
// interpreter's code, moved a benchmark loop's speed by a quarter; page
// aligned, the speed no longer depends on what the heap held before.
constexpr std::size_t kSvmBlockAlignment = 4096;
template <class T>
struct SvmBlockAllocator {
    using value_type = T;
    SvmBlockAllocator() = default;
    template <class U>
    SvmBlockAllocator(const SvmBlockAllocator<U>&) {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kSvmBlockAlignment)));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(kSvmBlockAlignment)); }
    template <class U>
    bool operator==(const SvmBlockAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const SvmBlockAllocator<U>&) const {
        return false;
    }
};
template <class T>
using SvmBlock = std::vector<T, SvmBlockAllocator<T>>;

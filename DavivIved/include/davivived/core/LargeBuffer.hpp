#pragma once
// One large block of memory straight from the kernel, advised to be backed by huge
// pages. A large vault's body, its parse tree and its copies are tens of megabytes that
// are written once and dropped together; on some virtual machines each fresh 4 KiB page
// costs 10-30 us at its first touch, so a block of 2 MiB pages costs a few hundred times
// fewer faults. Holds no secrets (only encrypted text): it is never wiped.

#include <cstddef>

namespace davivived {

class LargeBuffer {
public:
    /// At least `size` bytes, rounded up to whole 2 MiB pages; nothing is touched yet.
    /// Throws std::bad_alloc when the kernel refuses.
    explicit LargeBuffer(std::size_t size);
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    /// The same as a bare mapping of at least `size` bytes (rounded up to 2 MiB); throws
    /// std::bad_alloc. Released with `unmap` and the same size.
    static void* map(std::size_t size);
    static void unmap(void* data, std::size_t size) noexcept;

    /// Advises the kernel to back the whole 2 MiB pages inside [data, data + size) with
    /// huge pages: for a large block from the heap, before its pages are first touched.
    /// Only advice (the memory stays as it is); nothing happens for a block smaller than
    /// a huge page.
    static void adviseHugePages(void* data, std::size_t size) noexcept;

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace davivived

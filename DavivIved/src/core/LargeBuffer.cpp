#include "davivived/core/LargeBuffer.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace davivived {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundedUp(std::size_t size) noexcept {
    return size == 0 ? kHugePage : (size + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* LargeBuffer::map(std::size_t size) {
    size = roundedUp(size);
    // Mapped with one huge page to spare, then trimmed to a 2 MiB boundary: only aligned
    // ranges can be backed by huge pages.
    void* memory = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<char*>(memory);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
    if (head > 0) munmap(start, head);
    if (kHugePage - head > 0) munmap(start + head + size, kHugePage - head);
    // Only advice: where the kernel has no huge page at hand it gives ordinary ones.
    (void)madvise(start + head, size, MADV_HUGEPAGE);
    return start + head;
}

void LargeBuffer::unmap(void* data, std::size_t size) noexcept {
    if (data != nullptr) munmap(data, roundedUp(size));
}

void LargeBuffer::adviseHugePages(void* data, std::size_t size) noexcept {
    if (data == nullptr) return;
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
    if (size < head + kHugePage) return;
    // Only the huge pages that lie wholly inside the block: the pages at its ends may
    // hold other blocks of the heap.
    (void)madvise(static_cast<char*>(data) + head, (size - head) / kHugePage * kHugePage, MADV_HUGEPAGE);
}

LargeBuffer::LargeBuffer(std::size_t size) : data_(static_cast<char*>(map(size))), size_(roundedUp(size)) {}

LargeBuffer::~LargeBuffer() {
    unmap(data_, size_);
}

}  // namespace davivived

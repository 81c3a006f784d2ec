/*
 * Allocates with the requested alignment and wipes each block before it is freed.
 */
#include "WipingMemoryResource.hpp"

#include "davivived/core/Bytes.hpp"

#include <new>

namespace krvhost {

void* WipingMemoryResource::do_allocate(std::size_t bytes, std::size_t alignment) {
    return ::operator new(bytes, std::align_val_t(alignment));
}

void WipingMemoryResource::do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) {
    // The block is cleared before it returns to the heap.
    davivived::secureWipe(pointer, bytes);
    ::operator delete(pointer, std::align_val_t(alignment));
}

}  // namespace krvhost

#include "messaging/WipingMemoryResource.hpp"

#include "davivived/core/Bytes.hpp"

#include <new>

namespace krvhost {
namespace {

// The plain forms serve every alignment they guarantee; the two sides must always match.
bool needsAlignedForm(std::size_t alignment) {
    return alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
}

}  // namespace

void* WipingMemoryResource::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (needsAlignedForm(alignment)) return ::operator new(bytes, std::align_val_t(alignment));
    return ::operator new(bytes);
}

void WipingMemoryResource::do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) {
    davivived::secureWipe(pointer, bytes);
    // The unsized forms: every compiler declares them, sized deallocation being optional.
    if (needsAlignedForm(alignment)) {
        ::operator delete(pointer, std::align_val_t(alignment));
    } else {
        ::operator delete(pointer);
    }
}

}  // namespace krvhost

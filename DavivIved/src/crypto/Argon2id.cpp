#include "crypto/Argon2id.hpp"

#include <argon2.h>
#include <sys/mman.h>

#include <atomic>

namespace davivived::crypto {
namespace {

std::atomic<Argon2MappingObserver> mappingObserver{nullptr};

void report(const void* address, std::size_t size, bool mapped) noexcept {
    if (const auto observer = mappingObserver.load(std::memory_order_acquire)) observer(address, size, mapped);
}

// The mapping of the derivation running on this thread. libargon2 asks for its memory and
// gives it back on the calling thread, but not when the derivation fails after the
// allocation, so the wrapper does.
struct Mapping {
    void* address = nullptr;
    std::size_t size = 0;
};
thread_local Mapping* currentMapping = nullptr;

void unmap(Mapping& mapping) noexcept {
    if (mapping.address == nullptr) return;
    munmap(mapping.address, mapping.size);
    report(mapping.address, mapping.size, false);
    mapping = {};
}

int allocateBlocks(std::uint8_t** memory, std::size_t size) {
    *memory = nullptr;
    Mapping* mapping = currentMapping;
    if (mapping == nullptr || mapping->address != nullptr) return ARGON2_MEMORY_ALLOCATION_ERROR;
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    // The blocks are derived from the password: never in a core dump.
    madvise(address, size, MADV_DONTDUMP);
    *mapping = Mapping{address, size};
    report(address, size, true);
    *memory = static_cast<std::uint8_t*>(address);
    return ARGON2_OK;
}

void freeBlocks(std::uint8_t* memory, std::size_t /*size*/) {
    Mapping* mapping = currentMapping;
    if (mapping != nullptr && mapping->address == memory) unmap(*mapping);
}

}  // namespace

Argon2Status argon2id(std::span<std::uint8_t> output, ByteView password, ByteView salt, std::uint32_t passes,
                      std::uint32_t memoryKiB, std::uint32_t lanes) {
    Mapping mapping;
    currentMapping = &mapping;
    // libargon2 reads the inputs through non-const pointers but writes them only when asked
    // to clear them, which it never is here: the password still makes the server hash.
    argon2_context context{};
    context.out = output.data();
    context.outlen = static_cast<std::uint32_t>(output.size());
    context.pwd = const_cast<std::uint8_t*>(password.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.t_cost = passes;
    context.m_cost = memoryKiB;
    context.lanes = lanes;
    context.threads = lanes;
    context.version = ARGON2_VERSION_13;
    context.allocate_cbk = allocateBlocks;
    context.free_cbk = freeBlocks;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int code = argon2_ctx(&context, Argon2_id);
    if (code == ARGON2_THREAD_FAIL) {
        // libargon2 returns without joining the lanes it had started, which still write
        // into the blocks: unmapping them now would crash the program. They stay mapped.
        mapping = {};
    }
    unmap(mapping);
    currentMapping = nullptr;
    return Argon2Status{code, code == ARGON2_MEMORY_ALLOCATION_ERROR};
}

void setArgon2MappingObserver(Argon2MappingObserver observer) noexcept {
    mappingObserver.store(observer, std::memory_order_release);
}

}  // namespace davivived::crypto

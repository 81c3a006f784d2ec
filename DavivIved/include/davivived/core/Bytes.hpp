#pragma once
// Byte strings: plain bytes for public data, and a wiping form for key material.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace davivived {

/// Overwrites memory in a way the optimiser cannot drop.
void secureWipe(void* data, std::size_t size) noexcept;

/// An allocator that wipes every block before giving it back, so that key
/// material does not linger in freed memory, also across reallocations.
template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        secureWipe(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

using Bytes = std::vector<std::uint8_t>;
/// Bytes of a key, a password or a decrypted secret: wiped when released.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
using SecureStringBase = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

/// Text that holds a secret (a password): wiped when released. The allocator wipes heap
/// buffers; the destructor also wipes the short-string buffer inside the object, where
/// texts of up to fifteen bytes live without any heap allocation.
class SecureString : public SecureStringBase {
public:
    using SecureStringBase::SecureStringBase;
    SecureString() noexcept = default;
    SecureString(const SecureStringBase& other) : SecureStringBase(other) {}
    SecureString(SecureStringBase&& other) noexcept : SecureStringBase(std::move(other)) {}
    SecureString(const SecureString&) = default;
    SecureString(SecureString&&) noexcept = default;
    SecureString& operator=(const SecureString&) = default;
    SecureString& operator=(SecureString&&) noexcept = default;
    ~SecureString() { secureWipe(data(), capacity()); }
};

using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(ByteView bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline Bytes toBytes(std::string_view text) {
    const auto view = asBytes(text);
    return Bytes(view.begin(), view.end());
}
inline SecureBytes toSecureBytes(ByteView bytes) {
    return SecureBytes(bytes.begin(), bytes.end());
}
inline Bytes toBytes(ByteView bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace davivived

#pragma once
// Byte strings: plain bytes for public data, and a wiping form for key material.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace davivived {

/// Overwrites memory in a way the optimiser cannot drop.
void secureWipe(void* data, std::size_t size) noexcept;

/// An allocator that wipes every block before giving it back, so that key
/// material does not linger in freed memory, also across reallocations.
/// Only for elements that are plain values (integers, characters, enumerations):
/// wiping the bytes of an object that owns memory elsewhere would leave that memory
/// unwiped and suggest otherwise.
template <typename T>
requires(std::is_integral_v<T> || std::is_enum_v<T>) struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <typename U>
    requires(std::is_integral_v<U> || std::is_enum_v<U>) WipingAllocator(const WipingAllocator<U>&)
    noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        secureWipe(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <typename U>
    requires(std::is_integral_v<U> || std::is_enum_v<U>) bool operator==(const WipingAllocator<U>&) const noexcept {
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
///
/// Read it through std::string_view; it compares equal to any text with the same bytes.
/// Making one from a std::string is explicit: it copies a secret out of plain memory.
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

    friend bool operator==(const SecureString& a, const SecureString& b) noexcept {
        return std::string_view(a) == std::string_view(b);
    }
    friend bool operator==(const SecureString& a, std::string_view b) noexcept { return std::string_view(a) == b; }
    friend bool operator==(const SecureString& a, const char* b) noexcept { return std::string_view(a) == b; }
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

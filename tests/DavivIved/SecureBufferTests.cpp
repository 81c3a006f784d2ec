#include "davivived/core/Bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace davivived;

namespace {

// True when the secret's bytes no longer appear anywhere in the storage.
bool storageHolds(const unsigned char* storage, std::size_t size, std::string_view secret) {
    return std::search(storage, storage + size, secret.begin(), secret.end()) != storage + size;
}

template <typename T>
concept WipeableElement = requires {
    typename WipingAllocator<T>::value_type;
};

enum class Marker : unsigned char { a, b };

}  // namespace

// Wiping the bytes of an element that owns memory elsewhere would leave that memory as it
// was: such element types are refused when the program is compiled.
static_assert(WipeableElement<char> && WipeableElement<std::uint8_t> && WipeableElement<Marker>);
static_assert(!WipeableElement<std::string> && !WipeableElement<std::vector<char>> && !WipeableElement<double>);

TEST(SecureString, ShortTextsAreWipedInsideTheObjectWhenReleased) {
    // Short texts live inside the object itself, where no allocator sees them.
    for (std::string_view secret : {std::string_view("hunter2"), std::string_view("fifteen-bytes!!")}) {
        alignas(SecureString) unsigned char storage[sizeof(SecureString)];
        auto* text = new (storage) SecureString(secret.begin(), secret.end());
        ASSERT_TRUE(storageHolds(storage, sizeof storage, secret));
        text->~SecureString();
        EXPECT_FALSE(storageHolds(storage, sizeof storage, secret)) << secret;
    }
}

TEST(SecureString, AMovedFromShortTextLeavesNothingBehind) {
    const std::string_view secret = "pin:4321";
    alignas(SecureString) unsigned char storage[sizeof(SecureString)];
    auto* source = new (storage) SecureString(secret.begin(), secret.end());
    SecureString target(std::move(*source));
    source->~SecureString();
    EXPECT_FALSE(storageHolds(storage, sizeof storage, secret));
    EXPECT_EQ(std::string_view(target), secret);
}

TEST(SecureString, BehavesAsText) {
    SecureString a = "abc";
    SecureString b = a + "def";
    EXPECT_EQ(std::string_view(b), "abcdef");
    b.append(40, 'x');
    EXPECT_EQ(b.size(), 46u);
    EXPECT_EQ(SecureString(b.substr(0, 3)), a);
}

TEST(SecureString, ComparesWithAnyTextOfTheSameBytes) {
    const SecureString secret = "s3cret";
    EXPECT_TRUE(secret == std::string("s3cret"));
    EXPECT_TRUE(std::string_view("s3cret") == secret);
    EXPECT_TRUE(secret == "s3cret");
    EXPECT_TRUE(secret != SecureString("s3cre"));
    EXPECT_FALSE(secret == std::string("s3cret", 5));
    EXPECT_TRUE(std::optional<SecureString>(secret) == std::string("s3cret"));
}

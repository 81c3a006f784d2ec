#include "davivived/core/Bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

using namespace davivived;

namespace {

// True when the secret's bytes no longer appear anywhere in the storage.
bool storageHolds(const unsigned char* storage, std::size_t size, std::string_view secret) {
    return std::search(storage, storage + size, secret.begin(), secret.end()) != storage + size;
}

}  // namespace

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

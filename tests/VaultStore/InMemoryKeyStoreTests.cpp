#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "platform/auth/AuthContext.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using davivived::SecureBytes;
using vaultstore::InMemoryKeyStore;
using vaultstore::KeyStore;

namespace {
SecureBytes bytesOf(std::initializer_list<std::uint8_t> values) {
    return SecureBytes(values);
}
}  // namespace

TEST(InMemoryKeyStore, StartsEmptyAndKeepsTheLastStoredBytes) {
    InMemoryKeyStore store;
    EXPECT_FALSE(store.hasKey());
    EXPECT_EQ(store.retrieve(), std::nullopt);
    store.store(davivived::asBytes("first"));
    store.store(davivived::asBytes("second"));
    EXPECT_TRUE(store.hasKey());
    EXPECT_EQ(store.retrieve(), davivived::toSecureBytes(davivived::asBytes("second")));
}

TEST(InMemoryKeyStore, KeepsEveryByteValueAndEmptyBytes) {
    InMemoryKeyStore store;
    SecureBytes key(64, 0x00);
    for (std::size_t i = 32; i < 64; ++i) key[i] = 0xff;
    store.store(key);
    EXPECT_EQ(store.retrieve(), key);
    store.store(davivived::ByteView());
    EXPECT_TRUE(store.hasKey());
    EXPECT_EQ(store.retrieve(), SecureBytes());
}

TEST(InMemoryKeyStore, RemoveTwiceSucceedsAndLeavesNothing) {
    InMemoryKeyStore store;
    store.store(bytesOf({1, 2, 3}));
    store.remove();
    store.remove();
    EXPECT_FALSE(store.hasKey());
    EXPECT_EQ(store.retrieve(nullptr), std::nullopt);
}

TEST(InMemoryKeyStore, IgnoresTheContextThroughTheInterface) {
    auto owned = std::make_unique<InMemoryKeyStore>();
    KeyStore& store = *owned;
    store.store(bytesOf({7, 8}));
    platform::AuthContext fresh;
    platform::AuthContext silent;
    silent.setInteractionAllowed(false);
    EXPECT_EQ(store.retrieve(nullptr), bytesOf({7, 8}));
    EXPECT_EQ(store.retrieve(&fresh), bytesOf({7, 8}));
    EXPECT_EQ(store.retrieve(&silent), bytesOf({7, 8}));
    EXPECT_FALSE(fresh.isEvaluated());
}

TEST(InMemoryKeyStore, ConcurrentUseSeesWholeValuesOnly) {
    InMemoryKeyStore store;
    const SecureBytes a(64, 0xaa);
    const SecureBytes b(64, 0xbb);
    std::vector<std::thread> threads;
    std::atomic<bool> torn{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 3 == 0) {
                    store.store((i % 2) ? a : b);
                } else if ((i + t) % 7 == 0) {
                    store.remove();
                } else if (auto value = store.retrieve(); value && *value != a && *value != b) {
                    torn = true;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(torn);
}

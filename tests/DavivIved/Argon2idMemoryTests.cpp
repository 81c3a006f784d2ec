// The Argon2id work memory is mapped for each derivation and unmapped when it ends, also
// when it fails for want of memory: a derivation leaves nothing behind in the heap or in
// the address space.

#include "ErrorCapture.hpp"
#include "crypto/Argon2id.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/MasterKey.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace davivived;
using corvanta::testing::cryptoErrorOf;

namespace {

struct Event {
    const void* address;
    std::size_t size;
    bool mapped;
};

std::mutex eventsMutex;
std::vector<Event> events;

void record(const void* address, std::size_t size, bool mapped) {
    const std::lock_guard lock(eventsMutex);
    events.push_back({address, size, mapped});
}

// Watches the mappings made while it lives.
class MappingWatch {
public:
    MappingWatch() {
        const std::lock_guard lock(eventsMutex);
        events.clear();
        crypto::setArgon2MappingObserver(record);
    }
    ~MappingWatch() { crypto::setArgon2MappingObserver(nullptr); }
    MappingWatch(const MappingWatch&) = delete;
    MappingWatch& operator=(const MappingWatch&) = delete;

    std::vector<Event> taken() const {
        const std::lock_guard lock(eventsMutex);
        return events;
    }
};

// Whether any page of the range is still mapped in this process: msync fails with ENOMEM
// exactly when part of the range is not mapped.
bool isMapped(const void* address, std::size_t size) {
    return msync(const_cast<void*>(address), size, MS_ASYNC) == 0;  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

// Every mapping reported was given back, with the size it was made with, and is gone.
void expectAllUnmapped(const std::vector<Event>& seen, std::size_t expectedMappings) {
    std::vector<Event> made;
    for (const Event& event : seen) {
        if (event.mapped) made.push_back(event);
    }
    EXPECT_EQ(made.size(), expectedMappings);
    for (const Event& mapping : made) {
        bool released = false;
        for (const Event& event : seen) {
            released |= !event.mapped && event.address == mapping.address && event.size == mapping.size;
        }
        EXPECT_TRUE(released) << "mapping of " << mapping.size << " bytes not given back";
        EXPECT_FALSE(isMapped(mapping.address, mapping.size)) << "mapping of " << mapping.size << " bytes still there";
    }
}

std::size_t virtualSize() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Lowers the address-space limit to what the process uses now plus `headroom` bytes, and
// puts the old limit back.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::size_t headroom) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = virtualSize() + headroom;
        applied_ = setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool applied() const { return applied_; }

private:
    rlimit saved_{};
    bool applied_ = false;
};

constexpr std::size_t kMiB = 1024 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

TEST(Argon2idMemory, EveryDerivationGivesItsMappingBack) {
    const MappingWatch watch;
    const MasterKey small = MasterKey::derive("pw", "a@b.c", KdfConfig::argon2(2, 16, 1));
    const MasterKey large = MasterKey::derive("pw", "a@b.c", KdfConfig::argon2(2, 64, 4));
    EXPECT_FALSE(small == large);
    const auto seen = watch.taken();
    expectAllUnmapped(seen, 2);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_GE(seen[0].size, 16 * kMiB);
    EXPECT_GE(seen[2].size, 64 * kMiB);
}

TEST(Argon2idMemory, AFailedDerivationGivesItsMappingBackToo) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
    // Warm up: the allocator's arenas exist before the limit.
    static_cast<void>(MasterKey::derive("pw", "a@b.c", KdfConfig::argon2(2, 16, 1)));
    {
        // Not even the blocks fit: no mapping, and the sentence names the size.
        const MappingWatch watch;
        const AddressSpaceLimit limit(32 * kMiB);
        ASSERT_TRUE(limit.applied());
        const CryptoError error = cryptoErrorOf([] { MasterKey::derive("pw", "a@b.c", KdfConfig::argon2(2, 64, 1)); });
        EXPECT_EQ(error, CryptoError::kdfOutOfMemory(64));
        EXPECT_EQ(error.userSentence(), "Not enough memory to open this account (64 MiB).");
        expectAllUnmapped(watch.taken(), 0);
    }
    // With the limit gone the same settings derive again.
    EXPECT_EQ(MasterKey::derive("pw", "a@b.c", KdfConfig::argon2(2, 64, 1)).data().size(), 32u);
}

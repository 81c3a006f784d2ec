// The Argon2id work memory is mapped for each derivation and unmapped when it ends, also
// when it fails for want of memory: a derivation leaves nothing behind in the heap or in
// the address space.

#include "ErrorCapture.hpp"
#include "ProcessMemoryScan.hpp"
#include "crypto/Argon2id.hpp"
#include "crypto/PrivateStackThread.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/MasterKey.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <functional>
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

// Runs `work` in a child process (forked: this test program has no other thread then) and
// returns what it returned, or how the child died.
std::string inChild(const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const std::string said = work();
        const ssize_t written = write(pipeEnds[1], said.data(), said.size());
        _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
    return said;
}

// How a derivation of `kdf` ended, in words, and what it left: "key", or the error's
// sentence (its case when it has none), then every mapping and stack it did not give back.
std::string deriveAndTell(const KdfConfig& kdf) {
    const MappingWatch watch;
    std::string outcome;
    try {
        static_cast<void>(MasterKey::derive("pw", "a@b.c", kdf));
        outcome = "key";
    } catch (const CryptoError& error) {
        outcome = error.userSentence().value_or(std::string(error.caseName()));
    }
    std::size_t mapped = 0;
    for (const Event& event : watch.taken()) {
        if (event.mapped && isMapped(event.address, event.size)) ++mapped;
    }
    if (mapped > 0) outcome += " + blocks still mapped";
    if (crypto::livePrivateStacks() > 0) outcome += " + stacks still mapped";
    return outcome;
}

// The "VmFlags:" line of the mapping that starts at `address`, from /proc/self/smaps.
std::string mappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    bool inMapping = false;
    for (std::string line; std::getline(smaps, line);) {
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && line.find(' ') > dash &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            inMapping = std::stoull(line.substr(0, dash), nullptr, 16) == reinterpret_cast<std::uintptr_t>(address);
        } else if (inMapping && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}

std::mutex flagsMutex;
std::vector<std::string> flagsSeen;

// Reads the flags of each block mapping as it is made, while the derivation runs.
void readFlagsWhenMapped(const void* address, std::size_t /*size*/, bool mapped) {
    if (!mapped) return;
    const std::lock_guard lock(flagsMutex);
    flagsSeen.push_back(mappingFlags(address));
}

constexpr const char* kNotStarted =
    "Corvanta could not start the work to open this account. Close other programs and try again.";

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

TEST(Argon2idMemory, TheBlocksAreKeptOutOfCoreDumpsWhileTheDerivationRuns) {
    // The kernel leaves a mapping flagged "dd" (MADV_DONTDUMP) out of every core dump.
    crypto::setArgon2MappingObserver(readFlagsWhenMapped);
    static_cast<void>(MasterKey::derive("pw", "a@b.c", KdfConfig::argon2(2, 16, 2)));
    crypto::setArgon2MappingObserver(nullptr);
    const std::lock_guard lock(flagsMutex);
    ASSERT_EQ(flagsSeen.size(), 1u);
    EXPECT_NE((flagsSeen[0] + " ").find(" dd "), std::string::npos) << flagsSeen[0];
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

TEST(Argon2idMemory, AThreadThatCannotStartEndsTheDerivationWithItsSentenceAndLeavesNothing) {
    // The derivation's own thread is the first start, then the lanes' threads: whichever
    // cannot start, every thread that did is joined, the blocks are given back, and the
    // person reads why.
    struct Case {
        const char* name;
        int allowed;
        crypto::ThreadStartFailure cause;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"the derivation's thread", 0, crypto::ThreadStartFailure::threads, kNotStarted},
        {"the derivation's thread, for want of memory", 0, crypto::ThreadStartFailure::memory, kNotStarted},
        {"the second lane's thread", 1, crypto::ThreadStartFailure::threads, kNotStarted},
        {"the last lane's thread, for want of memory", 3, crypto::ThreadStartFailure::memory,
         "Not enough memory to open this account (64 MiB)."},
    };
    const std::size_t threadsBefore = corvanta::testing::threadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        crypto::refuseThreadStartsAfter(c.allowed, c.cause);
        EXPECT_EQ(deriveAndTell(KdfConfig::argon2(2, 64, 4)), c.outcome);
        crypto::refuseThreadStartsAfter(-1, c.cause);
        EXPECT_EQ(corvanta::testing::threadCount(), threadsBefore);
    }
    // Threads to be had again: the same settings derive.
    EXPECT_EQ(deriveAndTell(KdfConfig::argon2(2, 64, 4)), "key");
}

TEST(Argon2idMemory, UnderAThreadLimitTheDerivationEndsWithItsSentenceAndLeavesNothing) {
    // A thread limit binds no root: the child becomes a user of its own first. Room for the
    // child and the derivation's own thread, none for a lane's.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user with no other process";
    const std::string outcome = inChild([] {
        // A user id of this run's own, so that a run beside it counts under another.
        const auto user = static_cast<uid_t>(60'000 + getpid() % 5'000);
        if (setgid(user) != 0 || setuid(user) != 0) return std::string("cannot change user");
        const rlimit limit{2, 2};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) return std::string("cannot set the limit");
        return deriveAndTell(KdfConfig::argon2(2, 64, 4));
    });
    EXPECT_EQ(outcome, kNotStarted);
}

TEST(Argon2idMemory, UnderAnAddressSpaceLimitTheDerivationEndsCleanlyWhereverTheLimitFalls) {
    // Limits from below the blocks to a little above them, where the blocks fit and a lane's
    // stack may not: each derivation gives its key or says why not, and leaves nothing mapped.
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
    static_cast<void>(MasterKey::derive("pw", "a@b.c", KdfConfig::argon2(2, 16, 1)));
    std::vector<std::string> outcomes;
    for (const std::size_t headroomKiB : {32u << 10, 63u << 10, 64u << 10, (64u << 10) + 256, (64u << 10) + 600,
                                          (64u << 10) + 1100, (64u << 10) + 1700, 66u << 10, 70u << 10}) {
        SCOPED_TRACE(headroomKiB);
        const std::string outcome = inChild([headroomKiB] {
            rlimit lowered{};
            getrlimit(RLIMIT_AS, &lowered);
            lowered.rlim_cur = virtualSize() + headroomKiB * 1024;
            if (setrlimit(RLIMIT_AS, &lowered) != 0) return std::string("cannot set the limit");
            return deriveAndTell(KdfConfig::argon2(2, 64, 4));
        });
        EXPECT_TRUE(outcome == "key" || outcome == kNotStarted ||
                    outcome == "Not enough memory to open this account (64 MiB).")
            << outcome;
        outcomes.push_back(outcome);
    }
    // The limit bound somewhere, or the test proves nothing.
    EXPECT_NE(std::count(outcomes.begin(), outcomes.end(), "key"), static_cast<std::ptrdiff_t>(outcomes.size()));
}

// Master-key derivations behind a gate: the same keys and errors as on the calling thread,
// a wait that ends as soon as the gate closes (long before the derivation could), and a
// derivation left running that still gives back its work memory when it ends.

#include "davivived/crypto/DerivationGate.hpp"

#include "DerivationTiming.hpp"
#include "ErrorCapture.hpp"
#include "ProcessMemoryScan.hpp"
#include "crypto/Argon2id.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace davivived;
using corvanta::testing::cryptoErrorOf;
using corvanta::testing::MaskedSecret;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kPassword = "correct horse battery staple";
constexpr std::string_view kEmail = " Someone@Example.COM\n";

// What an Argon2id derivation mapped and gave back, from the derivation's own reports.
std::mutex mappingsMutex;
std::ptrdiff_t liveMappings = 0;
std::size_t mappingsMade = 0;

void countMapping(const void* /*address*/, std::size_t /*size*/, bool mapped) {
    const std::lock_guard lock(mappingsMutex);
    liveMappings += mapped ? 1 : -1;
    mappingsMade += mapped ? 1U : 0U;
}

// Derives on a thread of the test's own that holds `gate`, as a session's worker does;
// the future holds the key or the error.
std::future<MasterKey> deriveBehind(const std::shared_ptr<DerivationGate>& gate, const KdfConfig& kdf) {
    return std::async(std::launch::async, [gate, kdf] {
        const DerivationGate::Scope scope(gate);
        return MasterKey::deriveWithEmail(kPassword, kEmail, kdf);
    });
}

}  // namespace

TEST(DerivationGate, GivesTheSameKeysAndErrorsAsTheCallingThread) {
    struct Case {
        const char* name;
        KdfConfig kdf;
    };
    const std::vector<Case> cases = {
        {"PBKDF2", KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5000}},
        {"Argon2id", KdfConfig::argon2(2, 15, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MasterKey here = MasterKey::deriveWithEmail(kPassword, kEmail, c.kdf);
        EXPECT_EQ(deriveBehind(std::make_shared<DerivationGate>(), c.kdf).get(), here);
    }

    // Settings refused before anything is derived, and a failure on the derivation's thread.
    EXPECT_EQ(
        cryptoErrorOf([] { deriveBehind(std::make_shared<DerivationGate>(), KdfConfig::argon2(2, 4096, 1)).get(); }),
        CryptoError::unsupportedKdfSetting("memory", 4096, 15, 1024));
    const DerivationGate::Scope scope(std::make_shared<DerivationGate>());
    EXPECT_EQ(
        cryptoErrorOf([] { DerivationGate::run([]() -> SecureBytes { throw CryptoError::kdfOutOfMemory(64); }); }),
        CryptoError::kdfOutOfMemory(64));
}

TEST(DerivationGate, ClosingItEndsTheWaitLongBeforeTheDerivationEndsAndItsMemoryIsGivenBack) {
    // Long enough to tell apart from the wait's end on a loaded machine; measured here.
    const KdfConfig kdf = KdfConfig::argon2(10, 128, 1);
    auto start = Clock::now();
    static_cast<void>(MasterKey::deriveWithEmail(kPassword, kEmail, kdf));
    const auto derivation = Clock::now() - start;

    {
        const std::lock_guard lock(mappingsMutex);
        liveMappings = 0;
        mappingsMade = 0;
    }
    crypto::setArgon2MappingObserver(countMapping);
    const auto gate = std::make_shared<DerivationGate>();
    auto key = deriveBehind(gate, kdf);
    // Well into the derivation: its memory is mapped.
    std::this_thread::sleep_for(derivation / 5);
    start = Clock::now();
    gate->close();
    EXPECT_THROW(key.get(), DerivationAbandoned);
    const auto waited = Clock::now() - start;
    EXPECT_LT(waited, derivation / 2) << corvanta::testing::tookAgainstDerivation("waiting", waited, derivation);

    // Behind a closed gate nothing is derived.
    start = Clock::now();
    EXPECT_THROW(deriveBehind(gate, kdf).get(), DerivationAbandoned);
    const auto refused = Clock::now() - start;
    EXPECT_LT(refused, derivation / 2) << corvanta::testing::tookAgainstDerivation("refusing", refused, derivation);

    // The abandoned derivation ends on its own and unmaps what it mapped.
    const auto deadline = Clock::now() + derivation * 10;
    std::optional<std::ptrdiff_t> live;
    while (Clock::now() < deadline) {
        {
            const std::lock_guard lock(mappingsMutex);
            if (mappingsMade > 0 && liveMappings == 0) live = liveMappings;
        }
        if (live) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    crypto::setArgon2MappingObserver(nullptr);
    EXPECT_EQ(live, 0) << "the abandoned derivation's blocks are still mapped";
    const std::lock_guard lock(mappingsMutex);
    EXPECT_EQ(mappingsMade, 1u);
}

TEST(DerivationGate, LeavesNoCopyOfAKeyInTheProcessOnceItsThreadsEnded) {
    // A session's worker derives behind a gate and makes what an unlock makes from the
    // master key; once the worker and the derivation's threads have ended and the values
    // are released, no copy of any of them is left anywhere in the process: not on a stack
    // the C library keeps for the next thread, nor on one of a thread that still runs.
    struct Case {
        const char* name;
        KdfConfig kdf;
        bool gated;
    };
    const std::vector<Case> cases = {
        {"PBKDF2 behind a gate", KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5000}, true},
        {"Argon2id behind a gate", KdfConfig::argon2(2, 16, 2), true},
        {"PBKDF2 on the asking thread", KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5000}, false},
        {"Argon2id on the asking thread", KdfConfig::argon2(2, 16, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t threadsBefore = corvanta::testing::threadCount();
        std::vector<MaskedSecret> secrets;
        std::async(std::launch::async, [&] {
            const auto gate = c.gated ? std::make_shared<DerivationGate>() : nullptr;
            const DerivationGate::Scope scope(gate);
            const MasterKey key = MasterKey::deriveWithEmail(kPassword, kEmail, c.kdf);
            const SecureString hash = key.serverAuthHash(kPassword);
            const SymmetricCryptoKey stretched = key.stretched();
            secrets.emplace_back("the master key", key.data());
            secrets.emplace_back("the server hash", std::string_view(hash));
            auto rawHash = base64::decode(hash);
            ASSERT_TRUE(rawHash);
            secrets.emplace_back("the server hash's bytes", *rawHash);
            ::explicit_bzero(rawHash->data(), rawHash->size());  // the test's own copy
            secrets.emplace_back("the stretched encryption key", stretched.encKey());
            secrets.emplace_back("the stretched MAC key", stretched.macKey());
        }).get();
        ASSERT_EQ(secrets.size(), 5u);
        // Every thread the derivation started has ended.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (corvanta::testing::threadCount() > threadsBefore && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_LE(corvanta::testing::threadCount(), threadsBefore);
        EXPECT_EQ(corvanta::testing::copiesInProcessMemory(secrets), std::vector<std::string>{});
    }
}

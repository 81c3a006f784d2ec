#pragma once
// Whether the session's Secret Service answers, for tests of what lives in it. The test
// command runs them inside scripts/with-secret-service.sh and says so through
// CORVANTA_SECRET_SERVICE=1: then a missing service is a failure; outside it they skip.

#include "storage/SecretServiceConnection.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Use in SetUp (or a test): fails or skips the test when the Secret Service does not answer.
#define CORVANTA_REQUIRE_SECRET_SERVICE()                                                                            \
    do {                                                                                                             \
        try {                                                                                                        \
            vaultstore::detail::SecretServiceConnection probe;                                                       \
            probe.search({std::string(vaultstore::SharedContainer::keychainService), {{"account", "probe"}}}, false, \
                         false);                                                                                     \
        } catch (const vaultstore::KeyStoreError& error) {                                                           \
            const char* promised = std::getenv("CORVANTA_SECRET_SERVICE");                                           \
            if (promised != nullptr && std::string(promised) == "1")                                                 \
                FAIL() << "the test command promised a Secret Service, but it does not answer: " << error.what();    \
            GTEST_SKIP() << "no Secret Service on the session bus (" << error.what()                                 \
                         << "); run through scripts/with-secret-service.sh";                                         \
        }                                                                                                            \
    } while (false)

namespace corvanta::testing {

/// Whether `store` finds its item, asked up to five times: a presence check gives up after
/// a quarter of a second by design, which a loaded machine (or a sanitizer build) can take
/// for the service's answer alone. An absent item is absent at every try.
template <typename Store>
bool isPresent(const Store& store) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (store.hasKey()) return true;
    }
    return false;
}

}  // namespace corvanta::testing

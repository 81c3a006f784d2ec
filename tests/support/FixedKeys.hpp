#pragma once
// The keys the committed test data was made with, as constants, for the fuzz targets (which
// read no data files) and the tests. The seed corpora in fuzz/corpus/ hold strings encrypted
// under them, so a fuzz target decrypts under exactly these; a test checks that they still
// equal the keys in tests/data.

#include "Hex.hpp"

#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/text/Base64.hpp"

#include <stdexcept>

namespace corvanta::testing {

/// The "symmetricKey" of tests/data/crypto-vectors.json.
inline const davivived::SymmetricCryptoKey& cryptoVectorKey() {
    static const davivived::SymmetricCryptoKey key = davivived::SymmetricCryptoKey::fromData(
        fromHex("030a11181f262d343b424950575e656c737a81888f969da4abb2b9c0c7ced5dc"  // encryption key
                "e3eaf1f8ff060d141b222930373e454c535a61686f767d848b9299a0a7aeb5bc"  // MAC key
                ));
    return key;
}

/// The "userKey" of tests/data/vault-fixture/account.json: the key of the fixture's sync body.
inline const davivived::SymmetricCryptoKey& vaultFixtureUserKey() {
    static const davivived::SymmetricCryptoKey key = [] {
        const auto data = davivived::base64::decode(
            "w8mZFSaoOG8lMRgqjYigBI2b/NqcWoCjQBwBhjZzStBtmiKke6TBsm3qxY00BS44m+O4O6xXFUPDZNAt6swaIg==");
        if (!data) throw std::logic_error("the fixture's user key is not base64");
        return davivived::SymmetricCryptoKey::fromData(*data);
    }();
    return key;
}

}  // namespace corvanta::testing

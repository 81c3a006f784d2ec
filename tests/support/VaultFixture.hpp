#pragma once
// The vault fixture made by scripts/vectors/vault_fixture.py (an independent Python
// implementation): the account, the sync body and the decrypted vault it must give,
// and the conversion of our decrypted items into the script's JSON form, so that a
// test can compare every member.

#include "TestVaultServer.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/model/DecryptedVault.hpp"
#include "davivived/model/VaultItem.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace corvanta::testing {

struct VaultFixture {
    boost::json::object account;   // account.json
    std::string syncBody;          // sync.json, byte for byte
    boost::json::object expected;  // expected.json: {"items": [...], "folders": [...]}

    static const VaultFixture& load();

    std::string text(const char* member) const;  // a text member of the account
    davivived::SymmetricCryptoKey userKey() const;
    /// The fixture's account as the test vault server stores it (e-mail, iterations,
    /// server hash, protected user key), for tests that log in or grant tokens.
    TestVaultServer::Account serverAccount() const;
    /// The same account with other key-derivation settings (Argon2id ones, say): the same
    /// user key and vault, its protected user key and server hash made for those settings.
    TestVaultServer::Account serverAccount(const davivived::KdfConfig& kdf) const;
    davivived::SymmetricCryptoKey stretchedKey() const;
    /// The sync body as a JSON tree, to be changed by a test and serialised again.
    boost::json::value syncTree() const;
};

/// The cipher object with this id in a sync tree's "ciphers" list; throws when there is none.
boost::json::object& cipherIn(boost::json::value& syncTree, std::string_view id);

/// An item in the fixture script's format (dates as milliseconds since 1970).
boost::json::object itemToJson(const davivived::VaultItem& item);
boost::json::array itemsToJson(const std::vector<davivived::VaultItem>& items);
boost::json::array foldersToJson(const std::vector<davivived::Folder>& folders);

/// Compares items member by member with gtest expectations, naming item and member on
/// each difference.
void expectItemsEqual(const boost::json::array& actual, const boost::json::array& expected);

}  // namespace corvanta::testing

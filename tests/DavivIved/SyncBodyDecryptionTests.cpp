// Decrypting a raw sync body reads one cipher record at a time. That must give exactly
// what reading the whole answer first and then decrypting it gives: the same vault, and
// the same error when the body is damaged, a decoding error anywhere taking precedence
// over a decryption error that comes earlier in the body.

#include "TestData.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace davivived;
using corvanta::testing::readDataFile;
namespace bj = boost::json;

namespace {

struct Outcome {
    std::optional<DecryptedVault> vault;
    std::string error;  // the exception's type and text
};

template <typename Read>
Outcome outcomeOf(Read read) {
    try {
        return Outcome{read(), {}};
    } catch (const DecodingError& e) {
        return Outcome{std::nullopt, std::string("DecodingError: ") + e.what()};
    } catch (const CryptoError& e) {
        return Outcome{std::nullopt, std::string("CryptoError: ") + e.what()};
    } catch (const std::exception& e) {
        return Outcome{std::nullopt, std::string("other: ") + e.what()};
    }
}

class SyncBodyDecryption : public ::testing::Test {
protected:
    SymmetricCryptoKey userKey() const {
        const bj::value account = bj::parse(readDataFile("vault-fixture/account.json"));
        const auto bytes = base64::decode(std::string(account.at("userKey").as_string()));
        return SymmetricCryptoKey::fromData(*bytes);
    }
    bj::value fixture() const { return bj::parse(readDataFile("vault-fixture/sync.json")); }

    // The raw-body path against the two-step path on the same text.
    void expectSameOutcome(const std::string& body) const {
        const SymmetricCryptoKey key = userKey();
        const Outcome streamed = outcomeOf([&] { return VaultSession::decryptVault(asBytes(body), key); });
        const Outcome whole =
            outcomeOf([&] { return VaultSession::decryptVault(json::decodeBody<SyncResponse>(body), key); });
        ASSERT_EQ(streamed.error, whole.error);
        ASSERT_EQ(streamed.vault.has_value(), whole.vault.has_value());
        if (!whole.vault) return;
        EXPECT_EQ(streamed.vault->items, whole.vault->items);
        EXPECT_EQ(streamed.vault->folders, whole.vault->folders);
    }

    // A copy of the fixture changed by `edit`, as text.
    std::string edited(const std::function<void(bj::object&)>& edit) const {
        bj::value body = fixture();
        edit(body.as_object());
        return bj::serialize(body);
    }
};

// One character of an encrypted string's MAC changed: the MAC no longer verifies.
void breakMac(bj::value& text) {
    std::string value(text.as_string());
    char& last = value[value.size() - 2];
    last = last == 'A' ? 'B' : 'A';
    text = value;
}

TEST_F(SyncBodyDecryption, IntactBodyGivesTheSameVault) {
    const std::string body = readDataFile("vault-fixture/sync.json");
    expectSameOutcome(body);
    const SymmetricCryptoKey key = userKey();
    EXPECT_FALSE(VaultSession::decryptVault(asBytes(body), key).items.empty());
}

TEST_F(SyncBodyDecryption, DamagedBodiesGiveTheSameError) {
    struct Case {
        const char* what;
        std::function<void(bj::object&)> edit;
    };
    const Case cases[] = {
        {"a decryption error alone", [](bj::object& b) { breakMac(b["ciphers"].as_array()[1].as_object()["name"]); }},
        {"decryption error first, decoding error in a later cipher",
         [](bj::object& b) {
             auto& ciphers = b["ciphers"].as_array();
             breakMac(ciphers[0].as_object()["name"]);
             ciphers[ciphers.size() - 1].as_object().erase("id");
         }},
        {"damaged folder name and a cipher of the wrong kind of type",
         [](bj::object& b) {
             breakMac(b["folders"].as_array()[0].as_object()["name"]);
             b["ciphers"].as_array()[2].as_object()["type"] = "login";
         }},
        {"a profile that is not an object", [](bj::object& b) { b["profile"] = 5; }},
        {"folders that are not a list", [](bj::object& b) { b["folders"] = "none"; }},
        {"ciphers that are not a list", [](bj::object& b) { b["ciphers"] = bj::object(); }},
        {"a cipher that is not an object, after a damaged one",
         [](bj::object& b) {
             auto& ciphers = b["ciphers"].as_array();
             breakMac(ciphers[0].as_object()["name"]);
             ciphers.push_back(nullptr);
         }},
        {"a folder without an id after a damaged cipher",
         [](bj::object& b) {
             breakMac(b["ciphers"].as_array()[0].as_object()["notes"]);
             b["folders"].as_array()[1].as_object().erase("id");
         }},
        {"the list under its capitalised spelling, the other null",
         [](bj::object& b) {
             b["Ciphers"] = b["ciphers"];
             b["ciphers"] = nullptr;
         }},
        {"no ciphers at all", [](bj::object& b) { b.erase("ciphers"); }},
        {"a cipher key that does not open",
         [](bj::object& b) {
             for (auto& c : b["ciphers"].as_array()) {
                 if (auto* key = c.as_object().if_contains("key"); key && key->is_string()) {
                     breakMac(*key);
                     return;
                 }
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameOutcome(edited(c.edit));
    }
    for (const std::string text : {"[]", "\"sync\"", "{}", "null"}) {
        SCOPED_TRACE(text);
        expectSameOutcome(text);
    }
}

}  // namespace

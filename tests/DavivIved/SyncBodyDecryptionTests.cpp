// Decrypting a raw sync body cuts it into its cipher records, each parsed and decrypted
// on its own, on several threads. That must give exactly what reading the whole answer
// first and then decrypting it gives, whatever the number of threads: the same vault, and
// the same error when the body is damaged, a decoding error anywhere taking precedence
// over a decryption error that comes earlier in the body, and of several failing records
// the first in server order. An unlock that reads the body while the key is derived must
// give what deriving first and decrypting after gives.

#include "TestData.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"
#include "vault/VaultDecryption.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

    // The fixture account's unlock over the body `read` gives, with `password`.
    static VaultSession::UnlockedVault unlock(const std::function<ByteView()>& read, unsigned threads,
                                              std::optional<std::string> password = std::nullopt) {
        const bj::value account = bj::parse(readDataFile("vault-fixture/account.json"));
        const auto text = [&account](const char* member) { return std::string(account.at(member).as_string()); };
        const KdfConfig kdf{KdfConfig::Algorithm::pbkdf2Sha256, account.at("kdfIterations").to_number<std::int64_t>()};
        return VaultSession::unlockVault(password.value_or(text("password")), text("typedEmail"), kdf,
                                         text("protectedUserKey"), read, threads);
    }
    static VaultSession::UnlockedVault unlock(const std::string& body, unsigned threads,
                                              std::optional<std::string> password = std::nullopt) {
        return unlock([&body] { return asBytes(body); }, threads, std::move(password));
    }

    // The raw-body path, on one thread and on several, against the two-step path on the
    // same text. Returns the outcome's error text.
    std::string expectSameOutcome(const std::string& body) const {
        const SymmetricCryptoKey key = userKey();
        const Outcome whole =
            outcomeOf([&] { return VaultSession::decryptVault(json::decodeBody<SyncResponse>(body), key); });
        for (const unsigned threads : {1U, 2U, 7U, 0U}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            const Outcome streamed = outcomeOf([&] { return VaultSession::decryptVault(asBytes(body), key, threads); });
            const Outcome unlocked = outcomeOf([&] {
                VaultSession::UnlockedVault opened = unlock(body, threads);
                EXPECT_TRUE(opened.userKey == key);
                return std::move(opened.vault);
            });
            std::vector<RecordDigest> digests;
            const Outcome withDigests =
                outcomeOf([&] { return decryptSyncText(body, key, threads, nullptr, &digests); });
            // A key that takes its time (the body is read through, the records' digests
            // worked out, before decryption starts) and one that is there at once.
            const auto openedAfter = [&](std::chrono::milliseconds wait, std::vector<RecordDigest>& prepared) {
                return outcomeOf([&] {
                    return decryptSyncTextOnceOpened([&body] { return std::string_view(body); },
                                                     [&key, wait]() -> const SymmetricCryptoKey& {
                                                         std::this_thread::sleep_for(wait);
                                                         return key;
                                                     },
                                                     threads, &prepared);
                });
            };
            std::vector<RecordDigest> slowDigests;
            std::vector<RecordDigest> fastDigests;
            const Outcome slow = openedAfter(std::chrono::milliseconds(10), slowDigests);
            const Outcome fast = openedAfter(std::chrono::milliseconds(0), fastDigests);
            for (const Outcome* outcome : {&streamed, &unlocked, &withDigests, &slow, &fast}) {
                EXPECT_EQ(outcome->error, whole.error);
                EXPECT_EQ(outcome->vault.has_value(), whole.vault.has_value());
                if (!whole.vault || !outcome->vault) continue;
                EXPECT_EQ(outcome->vault->items, whole.vault->items);
                EXPECT_EQ(outcome->vault->folders, whole.vault->folders);
            }
            EXPECT_EQ(slowDigests, digests);
            EXPECT_EQ(fastDigests, digests);
        }
        return whole.error;
    }

    // The fixture's ciphers repeated until there are at least `count` (the workers then
    // share the records in many chunks), changed by `edit`, as text.
    std::string manyCiphers(std::size_t count, const std::function<void(bj::array&)>& edit) const {
        return edited([&](bj::object& b) {
            const bj::array original = b["ciphers"].as_array();
            bj::array& ciphers = b["ciphers"].as_array();
            while (ciphers.size() < count) {
                for (const bj::value& c : original) ciphers.push_back(c);
            }
            edit(ciphers);
        });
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

// A wrong password fails the unlock as deriving first fails it, whatever the body holds
// and however many threads read it meanwhile: the body is never judged.
TEST_F(SyncBodyDecryption, AWrongPasswordFailsTheUnlockWhateverTheBody) {
    const std::string bodies[] = {
        readDataFile("vault-fixture/sync.json"),
        manyCiphers(400, [](bj::array& ciphers) { ciphers.back().as_object()["type"] = "login"; }),
        "{\"ciphers\":[",
        "null",
    };
    for (const std::string& body : bodies) {
        for (const unsigned threads : {1U, 2U, 0U}) {
            SCOPED_TRACE(::testing::Message() << body.substr(0, 40) << ", " << threads << " threads");
            const Outcome outcome = outcomeOf([&] { return unlock(body, threads, "not the password").vault; });
            EXPECT_EQ(outcome.error, std::string("CryptoError: ") + CryptoError::macMismatch().what());
        }
    }
}

// The unlock that fills the digests and texts of the items' records fills them as the
// decryption that fills them does, also for bodies that cannot be cut into records.
TEST_F(SyncBodyDecryption, TheUnlockGivesTheRecordsOfItsItems) {
    const std::string intact = readDataFile("vault-fixture/sync.json");
    const std::string bodies[] = {
        intact,
        manyCiphers(400, [](bj::array&) {}),
        "{\"ci\\u0070hers\":" + bj::serialize(fixture().at("ciphers")) + "}",
    };
    const bj::value account = bj::parse(readDataFile("vault-fixture/account.json"));
    const auto text = [&account](const char* member) { return std::string(account.at(member).as_string()); };
    const KdfConfig kdf{KdfConfig::Algorithm::pbkdf2Sha256, account.at("kdfIterations").to_number<std::int64_t>()};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 40));
        std::vector<RecordDigest> expectedDigests;
        std::vector<std::string_view> expectedRecords;
        const DecryptedVault expected =
            VaultSession::decryptVault(asBytes(body), userKey(), nullptr, expectedDigests, &expectedRecords);
        std::vector<RecordDigest> digests{RecordDigest{}};
        std::vector<std::string_view> records{"left over"};
        std::optional<SymmetricCryptoKey> key;
        const DecryptedVault unlocked = VaultSession::decryptVaultOnceOpened(
            [&body] { return asBytes(body); },
            [&]() -> const SymmetricCryptoKey& {
                return key.emplace(
                    VaultSession::unlockUserKey(text("password"), text("typedEmail"), kdf, text("protectedUserKey")));
            },
            digests, &records);
        EXPECT_EQ(unlocked.items, expected.items);
        EXPECT_EQ(digests, expectedDigests);
        EXPECT_EQ(records, expectedRecords);
        EXPECT_EQ(digests.size(), body == bodies[2] ? 0U : expected.items.size());
    }
}

// A body that cannot be read fails the unlock with the reader's error, once the key has
// opened; a wrong password still comes first.
TEST_F(SyncBodyDecryption, AnUnreadableBodyFailsTheUnlockAfterTheKey) {
    const auto unreadable = []() -> ByteView { throw std::runtime_error("no vault.json"); };
    for (const unsigned threads : {1U, 2U, 0U}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        EXPECT_EQ(outcomeOf([&] { return unlock(unreadable, threads).vault; }).error, "other: no vault.json");
        EXPECT_EQ(outcomeOf([&] { return unlock(unreadable, threads, "not the password").vault; }).error,
                  std::string("CryptoError: ") + CryptoError::macMismatch().what());
    }
}

// The names of the live ciphers (a live cipher is decrypted, so its failure counts), in
// server order.
std::vector<bj::value*> liveNames(bj::array& ciphers) {
    std::vector<bj::value*> names;
    for (bj::value& value : ciphers) {
        auto& cipher = value.as_object();
        const auto* deleted = cipher.if_contains("deletedDate");
        const auto* organisation = cipher.if_contains("organizationId");
        auto* name = cipher.if_contains("name");
        if ((deleted == nullptr || deleted->is_null()) && (organisation == nullptr || organisation->is_null()) &&
            name != nullptr && name->is_string()) {
            names.push_back(name);
        }
    }
    return names;
}

TEST_F(SyncBodyDecryption, TheFirstFailingRecordWinsWhateverTheThreads) {
    const std::string intact = manyCiphers(400, [](bj::array&) {});
    expectSameOutcome(intact);
    EXPECT_GE(VaultSession::decryptVault(asBytes(intact), userKey(), 4).items.size(), 250U);

    // A string without a MAC is refused with one error, a changed MAC with another: the
    // error of the earlier record must come out, wherever the workers meet them.
    const auto unauthenticated = [](bj::value& text) {
        const std::string value(text.as_string());
        text = "0." + value.substr(2, value.rfind('|') - 2);
    };
    struct Case {
        std::size_t unauthenticatedAt;
        std::size_t macAt;
    };
    // Positions among the live ciphers.
    for (const Case c : {Case{5, 250}, Case{250, 5}, Case{150, 151}, Case{33, 31}}) {
        SCOPED_TRACE(::testing::Message() << "no MAC at " << c.unauthenticatedAt << ", wrong MAC at " << c.macAt);
        const std::string body = manyCiphers(400, [&](bj::array& ciphers) {
            const std::vector<bj::value*> names = liveNames(ciphers);
            ASSERT_GT(names.size(), 250U);
            unauthenticated(*names[c.unauthenticatedAt]);
            breakMac(*names[c.macAt]);
        });
        const std::string error = expectSameOutcome(body);
        EXPECT_NE(error.find(c.unauthenticatedAt < c.macAt ? "unsupportedEncType(0)" : "macMismatch"),
                  std::string::npos)
            << error;
    }
    // A decoding error at the end still takes precedence over every decryption error.
    expectSameOutcome(manyCiphers(400, [](bj::array& ciphers) {
        breakMac(*liveNames(ciphers).at(3));
        ciphers.back().as_object()["type"] = "login";
    }));
}

// Bodies whose text the record cutting must read as the parser does: escaped keys,
// repeated members (the later one counts), white space everywhere, strings holding
// brackets, quotes and backslashes, and nesting at and just past the limit.
TEST_F(SyncBodyDecryption, BodiesOfEveryShapeGiveTheSameOutcome) {
    const std::string body = readDataFile("vault-fixture/sync.json");
    const bj::value tree = fixture();
    const std::string ciphers = bj::serialize(tree.at("ciphers"));
    const std::string folders = bj::serialize(tree.at("folders"));
    const auto nested = [](std::size_t depth) {
        std::string value = "1";
        for (std::size_t i = 0; i < depth; ++i) value = "[" + value + "]";
        return value;
    };
    // The first cipher with an unknown member nested so that the whole body nests `depth` deep.
    const auto deepCipher = [&](std::size_t depth) {
        std::string text = ciphers;
        text.insert(2, "\"deep\":" + nested(depth - 3) + ",");
        return "{\"ciphers\":" + text + "}";
    };
    const std::string cases[] = {
        "{\"ci\\u0070hers\":" + ciphers + ",\"folders\":" + folders + "}",
        "{\"ciphers\":[],\"folders\":" + folders + ",\"ciphers\":" + ciphers + "}",
        "{\"ciphers\":" + ciphers + ",\"ciphers\":[]}",
        "{\"ciphers\":" + ciphers + ",\"ciphers\":null}",
        "{\"Ciphers\":" + ciphers + ",\"ciphers\":null}",
        "{\"ciphers\":null,\"Ciphers\":[1]}",
        "{\"x\":\"]}\\\"[{\\\\\",\"ciphers\":" + ciphers + ",\"y\":[\"\\\\\",{}]}",
        " \r\n{ \"ciphers\" :\t" + ciphers + " ,\n\"folders\" : " + folders + " } \n",
        "{\"ciphers\":" + ciphers + ",}",
        "{\"ciphers\":[" + ciphers.substr(1, ciphers.size() - 2) + ",]}",
        "{\"ciphers\":" + ciphers + "} x",
        "{\"ciphers\":" + ciphers.substr(0, ciphers.size() - 1) + "}",
        "{\"ciphers\":" + ciphers + "",
        "{\"ciphers\":[{\"id\":\"\\ud800\"}]}",
        "{\"ciphers\":[1e400]}",
        deepCipher(json::maxNestingDepth),
        deepCipher(json::maxNestingDepth + 1),
        body,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 120));
        expectSameOutcome(text);
    }
}

}  // namespace

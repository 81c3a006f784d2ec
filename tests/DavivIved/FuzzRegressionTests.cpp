// Inputs that broke a property of a fuzz target (fuzz/), kept so that the fault stays fixed.
// Each case names the target whose property it broke.
#include "FixedKeys.hpp"
#include "TestData.hpp"
#include "VaultFixture.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/vault/CipherWriter.hpp"
#include "vault/VaultDecryption.hpp"

#include <gtest/gtest.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

using namespace davivived;
using namespace std::chrono;

namespace {

Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return Instant{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// Every target that decrypts does so under a key written into tests/support/FixedKeys.hpp;
// the seed corpora hold strings made under the keys of the committed test data. Were the two
// to drift apart, the targets would only ever see decryption failures.
TEST(FuzzRegression, FixedKeysAreTheKeysOfTheCommittedTestData) {
    const auto vectors = boost::json::parse(corvanta::testing::readDataFile("crypto-vectors.json"));
    EXPECT_EQ(corvanta::testing::cryptoVectorKey(),
              SymmetricCryptoKey::fromData(corvanta::testing::fromHex(vectors.at("symmetricKey").as_string())));
    EXPECT_EQ(corvanta::testing::vaultFixtureUserKey(), corvanta::testing::VaultFixture::load().userKey());
}

// ServerDateFuzzer: a zone offset carried year 0000 back into year -1 (and 9999 into 10000).
// The date was accepted but written as "-001-12-31T23:59:00.000Z" (or a five-digit year),
// which no reader takes back: an exported or re-stored date was lost.
TEST(FuzzRegression, ServerDateOutsideFourDigitYearsIsRefused) {
    EXPECT_EQ(parseServerDate("0000-01-01T00:00:00+00:01"), std::nullopt);
    EXPECT_EQ(parseServerDate("0000-01-01T00:00:00.5+23:59"), std::nullopt);
    EXPECT_EQ(parseServerDate("9999-12-31T23:59:59-00:01"), std::nullopt);
    EXPECT_EQ(parseServerDate("9999-12-31T23:30:00.1234567-01:00"), std::nullopt);
}

TEST(FuzzRegression, ServerDateAtTheEndsOfFourDigitYearsStillReadsAndWritesBack) {
    const struct {
        const char* text;
        Instant expected;
    } cases[] = {
        {"0000-01-01T00:00:00Z", utc(0, 1, 1, 0, 0, 0)},
        {"0000-01-01T00:00:00-00:01", utc(0, 1, 1, 0, 1, 0)},
        {"9999-12-31T23:59:59.999Z", utc(9999, 12, 31, 23, 59, 59, 999)},
        {"9999-12-31T23:59:59+00:01", utc(9999, 12, 31, 23, 58, 59)},
    };
    for (const auto& c : cases) {
        const auto date = parseServerDate(c.text);
        ASSERT_EQ(date, c.expected) << c.text;
        EXPECT_EQ(parseServerDate(formatServerDateFractional(*date)), date) << c.text;
    }
}

// JsonFuzzer, RawCipherFuzzer: a number beyond every double was read as infinity, which the
// writer refuses, so a cipher carrying such a member in a field the system does not model
// could never be written back. It is now refused as the JSON is read.
TEST(FuzzRegression, NumberBeyondEveryDoubleIsRefused) {
    for (const char* text : {"[1e400]", "{\"a\": -1e400}", "{\"a\": [0, {\"b\": 2e308}]}"}) {
        try {
            (void)JSONValue::parse(text);
            ADD_FAILURE() << text << " was read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Case::dataCorrupted) << text;
        }
    }
    // Numbers at the ends of the double range still read and write back.
    const JSONValue largest = JSONValue::parse("[1.7976931348623157e308, -1.7976931348623157e308, 5e-324]");
    EXPECT_EQ(JSONValue::parse(json::write(largest)), largest);
}

TEST(FuzzRegression, RawCipherWithInfiniteNumberNeverYieldsADocument) {
    // Refused as the body is read or as the cipher's document is built, never handed on.
    const std::string body = R"({"ciphers": [{"id": "a", "type": 1, "x": -1e400}]})";
    try {
        const auto index = RawCipher::index(body);
        (void)index.at("a").document();
        ADD_FAILURE() << "a document holding an infinite number was built";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Case::dataCorrupted);
    }
}

// CipherWriterFuzzer: a cipher member that is null under its camel-case name and holds its
// value under the capitalised name. The server records skip the null and read the
// capitalised value; the raw document used to stop at the null, so the writer started
// "fields" or "login" from nothing, or encrypted under the user key instead of the item
// key "Key", and the written cipher lost data or no longer decrypted.
TEST(FuzzRegression, WriteKeepsWhatTheCapitalisedSpellingHolds) {
    const auto& fixture = corvanta::testing::VaultFixture::load();
    const SymmetricCryptoKey userKey = fixture.userKey();
    const Passkey passkey = Passkey::create("example.com", "Example", std::nullopt, "alice", std::nullopt);
    using Write = std::function<CipherWriteBody(const VaultItem&, const RawCipher&)>;
    const Write update = [&](const VaultItem& item, const RawCipher& raw) {
        return CipherWriter::update(ItemDraft::fromItem(item), raw, userKey, Instant{});
    };
    const Write addPasskey = [&](const VaultItem&, const RawCipher& raw) {
        return CipherWriter::addPasskey(passkey, raw, userKey);
    };
    const struct {
        const char* member;
        Write write;
    } cases[] = {{"key", update}, {"fields", update}, {"login", addPasskey}};
    for (const auto& c : cases) {
        boost::json::value tree = fixture.syncTree();
        boost::json::object* cipher = nullptr;
        for (auto& element : tree.as_object()["ciphers"].as_array()) {
            auto& object = element.as_object();
            if (object.contains(c.member) && !object.at(c.member).is_null()) {
                cipher = &object;
                break;
            }
        }
        ASSERT_NE(cipher, nullptr) << c.member;
        std::string capitalised = c.member;
        capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
        (*cipher)[capitalised] = cipher->at(c.member);
        (*cipher)[c.member] = nullptr;
        const std::string body =
            json::write(boost::json::value(boost::json::object{{"ciphers", boost::json::array{*cipher}}}));

        const auto sync = json::decodeBody<SyncResponse>(body);
        const VaultItem item = decryptCipher(sync.ciphers.at(0), userKey, {});
        const auto index = RawCipher::index(body);
        const CipherWriteBody written = c.write(item, index.at(item.id));
        try {
            VaultItem reread = decryptCipher(json::decodeBody<CipherResponse>(written.encoded()), userKey, {});
            if (std::string(c.member) == "login") std::get<VaultItem::Login>(reread.content).passkeys.pop_back();
            EXPECT_EQ(reread, item) << c.member;
        } catch (const CryptoError& error) {
            ADD_FAILURE() << c.member << ": the written cipher does not decrypt: " << error.what();
        }
    }
}

}  // namespace

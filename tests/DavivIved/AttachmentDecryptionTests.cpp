// An item's files as the sync lists them: names and keys under the item's key, sizes as
// text or numbers, and the entries that must not make the vault unreadable.

#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <optional>
#include <string>

using namespace davivived;
namespace bj = boost::json;

namespace {

// Encrypts the text under the key and returns the serialized EncString, the form the sync body
// carries.
std::string under(const SymmetricCryptoKey& key, std::string_view plaintext) {
    return EncString::encrypt(toBytes(plaintext), key).serialized();
}

// Wraps one key under another: the wrapped key's totalData is encrypted as bytes, the way item and
// file keys appear on the wire.
std::string keyUnder(const SymmetricCryptoKey& key, const SymmetricCryptoKey& wrapped) {
    const SecureBytes data = wrapped.totalData();
    return EncString::encrypt(ByteView(data.data(), data.size()), key).serialized();
}

// Three fresh random keys per test: the user key wraps the item key, and the item key encrypts
// names and wraps file keys.
struct Keys {
    SymmetricCryptoKey user = SymmetricCryptoKey::random();
    SymmetricCryptoKey item = SymmetricCryptoKey::random();
    SymmetricCryptoKey file = SymmetricCryptoKey::random();
};

// A secure note with its own item key and the given attachments.
bj::object noteWith(const Keys& keys, bj::value attachments) {
    // The attachments value is put in as given, so callers can pass null, arrays of broken
    // entries, or erase the member afterwards.
    return bj::object{{"id", "note-1"},
                      {"type", 2},
                      {"key", keyUnder(keys.user, keys.item)},
                      {"name", under(keys.item, "Passport")},
                      {"attachments", std::move(attachments)}};
}

// Decrypted both ways the library reads a sync body: as a whole record and record by record.
std::vector<VaultItem> decryptBoth(const bj::object& cipher, const SymmetricCryptoKey& userKey) {
    // A minimal sync body: this one cipher and an empty folders array.
    const std::string body = bj::serialize(bj::object{{"ciphers", bj::array{cipher}}, {"folders", bj::array{}}});
    const ByteView data(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    // The raw bytes go through one decryptVault overload and the decoded SyncResponse through the
    // other; EXPECT_EQ makes every test also check that both paths agree.
    auto streamed = VaultSession::decryptVault(data, userKey, 1).items;
    auto whole = VaultSession::decryptVault(SyncResponse::decode(bj::parse(body)), userKey).items;
    EXPECT_EQ(streamed, whole);
    return streamed;
}

// The second entry uses capitalised member names, a numeric size and no key of its own. The first
// has a text size and a wrapped file key.
TEST(AttachmentDecryption, NamesAndKeysComeFromTheItemKeyWithOrWithoutAKeyOfTheirOwn) {
    const Keys keys;
    const auto items =
        decryptBoth(noteWith(keys,
                             bj::array{
                                 bj::object{{"id", "a1"},
                                            {"url", "https://files.example/a1?t=x"},
                                            {"fileName", under(keys.item, "passport.pdf")},
                                            {"key", keyUnder(keys.item, keys.file)},
                                            {"size", "123456"},
                                            {"sizeName", "120.56 KB"}},
                                 bj::object{{"Id", "a2"}, {"FileName", under(keys.item, "old.txt")}, {"Size", 42}},
                             }),
                    keys.user);
    ASSERT_EQ(items.size(), 1U);
    const auto& attachments = items[0].attachments;
    ASSERT_EQ(attachments.size(), 2U);
    EXPECT_EQ(attachments[0].id, "a1");
    EXPECT_EQ(attachments[0].fileName, "passport.pdf");
    EXPECT_EQ(attachments[0].size, 123456);
    EXPECT_EQ(attachments[0].sizeName, "120.56 KB");
    // The file key is the key unwrapped with the item key.
    EXPECT_EQ(attachments[0].fileKey, keys.file);
    EXPECT_EQ(attachments[1].id, "a2");
    EXPECT_EQ(attachments[1].fileName, "old.txt");
    EXPECT_EQ(attachments[1].size, 42);
    // A missing sizeName stays absent rather than empty.
    EXPECT_EQ(attachments[1].sizeName, std::nullopt);
    // An old attachment is encrypted under the item's key itself.
    EXPECT_EQ(attachments[1].fileKey, keys.item);
}

// Erasing the cipher's key and encrypting under the user key shows the user key standing in for
// the item key, both for names and as an attachment's file key.
TEST(AttachmentDecryption, WithoutAnItemKeyTheUserKeyIsTheItemsKey) {
    const Keys keys;
    bj::object cipher = noteWith(keys, bj::array{bj::object{{"id", "a1"}, {"fileName", under(keys.user, "a.txt")}}});
    cipher.erase("key");
    cipher["name"] = under(keys.user, "Note");
    const auto items = decryptBoth(cipher, keys.user);
    ASSERT_EQ(items.at(0).attachments.size(), 1U);
    EXPECT_EQ(items[0].attachments[0].fileName, "a.txt");
    EXPECT_EQ(items[0].attachments[0].fileKey, keys.user);
}

// Failures stay inside each entry. An unreadable name clears only fileName, a text size that is no
// number clears only size, and an unopenable or wrong-length key clears only fileKey. The entry
// without an id is dropped, so four entries give three attachments and the item keeps its name.
TEST(AttachmentDecryption, AnEntryThatDoesNotOpenLeavesTheItemReadable) {
    const Keys keys;
    const SymmetricCryptoKey stranger = SymmetricCryptoKey::random();
    const auto items = decryptBoth(
        noteWith(
            keys,
            bj::array{
                // A name under another key: no name, the file still has its key.
                bj::object{{"id", "bad-name"}, {"fileName", under(stranger, "x")}, {"size", "12 bytes"}},
                // A key under another key: the file cannot be opened.
                bj::object{
                    {"id", "bad-key"}, {"fileName", under(keys.item, "k.bin")}, {"key", keyUnder(stranger, keys.file)}},
                // A key of the wrong length.
                bj::object{{"id", "short-key"}, {"key", under(keys.item, "32 bytes are not a key....")}},
                // No id: it could never be fetched.
                bj::object{{"fileName", under(keys.item, "lost")}},
            }),
        keys.user);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].name, "Passport");
    const auto& attachments = items[0].attachments;
    ASSERT_EQ(attachments.size(), 3U);
    EXPECT_EQ(attachments[0].id, "bad-name");
    EXPECT_EQ(attachments[0].fileName, std::nullopt);
    EXPECT_EQ(attachments[0].size, std::nullopt);  // text that is no byte count
    EXPECT_EQ(attachments[0].fileKey, keys.item);
    EXPECT_EQ(attachments[1].fileName, "k.bin");
    EXPECT_EQ(attachments[1].fileKey, std::nullopt);
    EXPECT_EQ(attachments[2].fileKey, std::nullopt);
}

// A null attachments member and an absent one both give an empty list.
TEST(AttachmentDecryption, NullOrAbsentAttachmentsAreNone) {
    const Keys keys;
    EXPECT_TRUE(decryptBoth(noteWith(keys, nullptr), keys.user).at(0).attachments.empty());
    bj::object cipher = noteWith(keys, nullptr);
    cipher.erase("attachments");
    EXPECT_TRUE(decryptBoth(cipher, keys.user).at(0).attachments.empty());
}

// A text size becomes bytes only as plain non-negative digits; "-5", "" and " 5" keep a size with
// no byte count. A numeric size is kept exactly even above 2^53, while a boolean or a fractional
// number throws DecodingError.
TEST(AttachmentDecryption, ASizeOfAnotherKindFailsAsAnyMemberOfTheWrongKind) {
    const auto decode = [](bj::value size) {
        return AttachmentData::decode(bj::object{{"id", "a"}, {"size", std::move(size)}});
    };
    EXPECT_EQ(decode("0").size->bytes, 0);
    EXPECT_EQ(decode("-5").size->bytes, std::nullopt);
    EXPECT_EQ(decode("").size->bytes, std::nullopt);
    EXPECT_EQ(decode(" 5").size->bytes, std::nullopt);
    EXPECT_EQ(decode(9007199254740993LL).size->bytes, 9007199254740993LL);
    EXPECT_THROW(decode(true), DecodingError);
    EXPECT_THROW(decode(1.5), DecodingError);
}

// Equality and the hash both take in the attachments, down to each file key, and a copy is equal
// and hashes alike.
TEST(AttachmentDecryption, ItemsDifferingOnlyInTheirFilesAreNotEqual) {
    const Keys keys;
    const VaultItem plain{.id = "i", .name = "n"};
    VaultItem withFile = plain;
    withFile.attachments.push_back(Attachment{.id = "a", .fileName = "f", .fileKey = keys.file});
    EXPECT_NE(plain, withFile);
    VaultItem otherKey = withFile;
    otherKey.attachments[0].fileKey = keys.item;
    EXPECT_NE(withFile, otherKey);
    EXPECT_EQ(withFile, VaultItem(withFile));
    EXPECT_EQ(std::hash<VaultItem>{}(withFile), std::hash<VaultItem>{}(VaultItem(withFile)));
}

}  // namespace

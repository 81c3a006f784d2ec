// The bodies of an item's files, checked against the vectors that
// scripts/vectors/attachment_vectors.py made with Python's cryptography package.

#include "Hex.hpp"
#include "TestData.hpp"
#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/FileBodyDecryptor.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <string>

using namespace davivived;
using corvanta::testing::fromHex;
using corvanta::testing::readDataFile;
using corvanta::testing::toHex;
namespace bj = boost::json;

namespace {

// Parses the vector file once and keeps it for the whole test run, so every test reads the same
// document.
const bj::object& vectors() {
    static const bj::value document = bj::parse(readDataFile("attachment-vectors.json"));
    return document.as_object();
}

// Throws std::logic_error rather than CryptoError when a body is not base64, so a broken vector
// shows up as the wrong exception instead of passing as a refusal.
Bytes bodyOf(const bj::value& entry) {
    const auto decoded = base64::decode(std::string_view(entry.at("body").as_string()));
    if (!decoded) throw std::logic_error("a vector's body is not base64");
    return *decoded;
}

// Hex form of the SHA-256 digest, the same form as the vectors' plaintextSha256 field.
std::string sha256Hex(ByteView bytes) {
    const auto digest = crypto::sha256(bytes);
    return toHex(ByteView(digest.data(), digest.size()));
}

// Both passes in chunks of `chunk` bytes, as a download reads them; the plaintext's digest.
std::string decryptInChunks(ByteView body, const SymmetricCryptoKey& key, std::size_t chunk) {
    // The first pass absorbs the whole body, header included, and verify() runs before any decrypt
    // call. Tests below show that decrypt and finish refuse until the MAC has matched, so this
    // order is required.
    FileBodyDecryptor decryptor(key);
    // The last chunk is shortened by the min: a 100-byte body in chunks of 49 is fed as 49, 49 and
    // 2 bytes.
    for (std::size_t at = 0; at < body.size(); at += chunk)
        decryptor.absorb(body.subspan(at, std::min(chunk, body.size() - at)));
    // Throws CryptoError on a bad body, so the decrypting pass never runs for one.
    decryptor.verify();
    Bytes plaintext;
    // The second pass gets only the bytes after the kHeaderSize-byte header.
    const ByteView ciphertext = body.subspan(FileBodyDecryptor::kHeaderSize);
    for (std::size_t at = 0; at < ciphertext.size(); at += chunk) {
        const ByteView part = decryptor.decrypt(ciphertext.subspan(at, std::min(chunk, ciphertext.size() - at)));
        plaintext.insert(plaintext.end(), part.begin(), part.end());
    }
    // finish() returns whatever plaintext the decrypt calls have not yet handed out, so it must be
    // appended for the digest to match.
    const ByteView tail = decryptor.finish();
    plaintext.insert(plaintext.end(), tail.begin(), tail.end());
    return sha256Hex(plaintext);
}

TEST(FileBodyDecryptor, DecryptsTheIndependentVectorsWholeAndInChunksOfAnySize) {
    for (const auto& entry : vectors().at("files").as_array()) {
        const auto key = SymmetricCryptoKey::fromData(fromHex(entry.at("fileKey").as_string()));
        const Bytes body = bodyOf(entry);
        const std::string expected(entry.at("plaintextSha256").as_string());
        SCOPED_TRACE(std::string(entry.at("plainName").as_string()));
        const SecureBytes whole = FileBodyDecryptor::decryptBody(body, key);
        // The length is cast to int64 to match how the JSON vector stores it.
        EXPECT_EQ(static_cast<std::int64_t>(whole.size()), entry.at("plaintextLength").as_int64());
        EXPECT_EQ(sha256Hex(whole), expected);
        // Chunk sizes run from one byte to 65536, so a chunk can end inside the header or inside a
        // block, or hold the whole body at once.
        for (const std::size_t chunk : {1U, 7U, 16U, 49U, 50U, 4096U, 65536U})
            EXPECT_EQ(decryptInChunks(body, key, chunk), expected) << "chunks of " << chunk;
    }
}

// The file names and keys of the vectors, read through the vault decryption as a sync lists
// them: each file key opens from its encrypted string, an entry without one takes the item key.
TEST(FileBodyDecryptor, TheVectorsFileNamesAndKeysOpenUnderTheItemKey) {
    // Builds a minimal sync body with one type-2 cipher and one attachment per vector, with ids
    // a0, a1 and so on, in vector order. A vector's key is copied only when it has one, so the
    // other entries fall back to the item key.
    const auto itemKey = SymmetricCryptoKey::fromData(fromHex(vectors().at("itemKey").as_string()));
    bj::array attachments;
    int number = 0;
    for (const auto& entry : vectors().at("files").as_array()) {
        bj::object attachment{{"id", "a" + std::to_string(number++)}, {"fileName", entry.at("fileName")}};
        if (const auto* key = entry.as_object().if_contains("key")) attachment["key"] = *key;
        attachments.push_back(std::move(attachment));
    }
    const std::string body = bj::serialize(bj::object{
        {"ciphers", bj::array{bj::object{{"id", "c"}, {"type", 2}, {"attachments", std::move(attachments)}}}}});
    // The serialized string is viewed as raw bytes for decryptVault.
    const auto items =
        VaultSession::decryptVault(ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), itemKey)
            .items;
    ASSERT_EQ(items.size(), 1U);
    const auto& files = vectors().at("files").as_array();
    ASSERT_EQ(items[0].attachments.size(), files.size());
    // Attachments keep the vector order, so index i pairs each decrypted attachment with its
    // vector.
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(items[0].attachments[i].fileName, std::string(files[i].at("plainName").as_string()));
        EXPECT_EQ(items[0].attachments[i].fileKey,
                  SymmetricCryptoKey::fromData(fromHex(files[i].at("fileKey").as_string())));
    }
}

TEST(FileBodyDecryptor, RefusesEveryDamagedBodyAndGivesNoPlaintextBeforeTheMacMatched) {
    const auto key = SymmetricCryptoKey::fromData(fromHex(vectors().at("refusalKey").as_string()));
    for (const auto& entry : vectors().at("refusals").as_array()) {
        SCOPED_TRACE(std::string(entry.at("why").as_string()));
        const Bytes body = bodyOf(entry);
        // Each damaged body must be refused both whole and in 16-byte chunks.
        EXPECT_THROW(FileBodyDecryptor::decryptBody(body, key), CryptoError);
        EXPECT_THROW(decryptInChunks(body, key, 16), CryptoError);
    }
    // This decryptor has absorbed nothing, so decrypt and finish must both throw: no plaintext is
    // released before verification.
    FileBodyDecryptor early(key);
    EXPECT_THROW(early.decrypt(Bytes(32, 0)), CryptoError);
    EXPECT_THROW(early.finish(), CryptoError);
}

TEST(FileBodyDecryptor, NamesEachRefusal) {
    const auto key = SymmetricCryptoKey::fromData(fromHex(vectors().at("refusalKey").as_string()));
    // Returns the error kind of the first vector whose why field matches. A vector that is not
    // refused is recorded as a failure and the search goes on. An unknown name throws
    // std::logic_error.
    const auto refusalOf = [&](std::string_view why) -> CryptoError::Case {
        for (const auto& entry : vectors().at("refusals").as_array()) {
            if (entry.at("why").as_string() != why) continue;
            try {
                FileBodyDecryptor::decryptBody(bodyOf(entry), key);
            } catch (const CryptoError& error) {
                return error.kind();
            }
            ADD_FAILURE() << why << " was not refused";
        }
        throw std::logic_error("no such vector");
    };
    EXPECT_EQ(refusalOf("a changed MAC"), CryptoError::Case::macMismatch);
    EXPECT_EQ(refusalOf("a changed ciphertext"), CryptoError::Case::macMismatch);
    EXPECT_EQ(refusalOf("another key"), CryptoError::Case::macMismatch);
    EXPECT_EQ(refusalOf("type byte 0"), CryptoError::Case::unsupportedEncType);
    EXPECT_EQ(refusalOf("a header only"), CryptoError::Case::invalidEncString);
    EXPECT_EQ(refusalOf("nothing"), CryptoError::Case::invalidEncString);
    // A cut inside a block is expected to be refused as malformed, while dropping a whole block is
    // expected to fail at the MAC check.
    EXPECT_EQ(refusalOf("a ciphertext cut inside a block"), CryptoError::Case::invalidEncString);
    EXPECT_EQ(refusalOf("a ciphertext one block short"), CryptoError::Case::macMismatch);
    // Bad padding is expected as aesFailed rather than macMismatch, so this refusal comes from
    // decryption and not from the MAC check.
    EXPECT_EQ(refusalOf("padding that is not PKCS#7"), CryptoError::Case::aesFailed);
}

TEST(FileBodyDecryptor, AWrongTypeByteStopsTheFirstChunk) {
    // Any key will do, because the single type byte 0 is refused in absorb itself, before the
    // header is complete.
    const auto key = SymmetricCryptoKey::random();
    FileBodyDecryptor decryptor(key);
    EXPECT_THROW(decryptor.absorb(Bytes{0}), CryptoError);
}

}  // namespace

// A key's reused OpenSSL contexts must give exactly what the one-shot primitives give,
// recover from failed calls, follow the key through copies and assignment, serve
// several threads at once, and stay apart from the contexts of every other key made
// from the same process-wide starting point.

#include "crypto/CryptoPrimitives.hpp"
#include "crypto/KeyContextPool.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/text/Base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace davivived;

namespace {

std::string plaintextNumber(int i) {
    std::string text = "member ";
    text += std::to_string(i);
    text.append(static_cast<std::size_t>(i % 37), '*');
    return text;
}

Bytes joined(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The text of an unauthenticated value (read, never written by this system).
std::string typeZeroText(const Bytes& iv, const Bytes& ciphertext) {
    std::string text = "0.";
    text += base64::encode(iv);
    text += '|';
    text += base64::encode(ciphertext);
    return text;
}

TEST(KeyContextPoolTests, ReusedContextsAgreeWithOneShotPrimitives) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    // Many values through the same contexts, encryption and decryption interleaved, of
    // lengths on and off the block size.
    for (int i = 0; i < 200; ++i) {
        const std::string plain = plaintextNumber(i);
        const EncString value = EncString::encrypt(asBytes(plain), key);
        const auto expectedMac = crypto::hmacSha256(key.macKey(), joined(value.iv(), value.ciphertext()));
        ASSERT_EQ(*value.mac(), Bytes(expectedMac.begin(), expectedMac.end())) << i;
        const SecureBytes oneShot =
            crypto::aesCbcCrypt(crypto::AesOperation::decrypt, value.ciphertext(), key.encKey(), value.iv());
        ASSERT_EQ(asText(oneShot), plain) << i;
        ASSERT_EQ(asText(value.decrypt(key)), plain) << i;
    }
}

// What a decryption gives: its bytes or its error.
using Outcome = std::variant<Bytes, CryptoError>;

template <typename Decrypt>
Outcome outcomeOf(const Decrypt& decrypt) {
    try {
        const auto bytes = decrypt();
        return Bytes(bytes.begin(), bytes.end());
    } catch (const CryptoError& error) {
        return error;
    }
}

// A ciphertext whose decryption ends in exactly `blocks` (whole blocks, so no padding of
// its own): the padded encryption of whole blocks ends in one block of padding alone,
// and a CBC ciphertext cut short is the encryption of the plaintext cut short.
Bytes ciphertextEndingIn(const SymmetricCryptoKey& key, const Bytes& iv, const Bytes& blocks) {
    SecureBytes full = crypto::aesCbcCrypt(crypto::AesOperation::encrypt, blocks, key.encKey(), iv);
    return Bytes(full.begin(), full.end() - static_cast<std::ptrdiff_t>(crypto::kAesBlockSize));
}

// 16 bytes of text, then a last block of printable text followed by `tail`.
Bytes blocksEndingWith(const Bytes& tail) {
    Bytes blocks(2 * crypto::kAesBlockSize - tail.size(), 'q');
    blocks.insert(blocks.end(), tail.begin(), tail.end());
    return blocks;
}

// Decryption with a key's reused contexts must accept and refuse exactly what OpenSSL's
// own one-shot decryption does, whatever the key decrypted before: every PKCS#7 padding
// length, paddings that are wrong in each way, and inputs that are not whole blocks,
// one after the other through the same contexts, forwards and then backwards.
TEST(KeyContextPoolTests, DecryptionAcceptsAndRefusesAsOneShotDecryption) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    crypto::KeyContextPool pool;
    struct Case {
        std::string name;
        Bytes iv;
        Bytes ciphertext;
    };
    std::vector<Case> cases;
    for (std::size_t length = 0; length <= 40; ++length) {
        const Bytes iv = crypto::randomBytes(crypto::kAesBlockSize);
        const SecureBytes ciphertext =
            crypto::aesCbcCrypt(crypto::AesOperation::encrypt, Bytes(length, 'a'), key.encKey(), iv);
        cases.push_back({"padded " + std::to_string(length), iv, Bytes(ciphertext.begin(), ciphertext.end())});
    }
    const std::vector<std::pair<std::string, Bytes>> tails = {
        {"padding byte 0", {0x00}},
        {"padding byte 17", {0x11}},
        {"padding byte 255", {0xff}},
        {"one 2", {0x01, 0x02}},
        {"3 3 with a 4 before", {0x04, 0x03, 0x03}},
        {"five 5 with a 6 inside", {0x05, 0x05, 0x06, 0x05, 0x05}},
        {"sixteen 16 with a 15 first",
         {0x0f, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}},
        {"sixteen 16", Bytes(16, 0x10)},
        {"one 1 after a 2", {0x02, 0x01}},
        {"two 2 after a 2", {0x02, 0x02, 0x02}},
    };
    for (const auto& [name, tail] : tails) {
        const Bytes iv = crypto::randomBytes(crypto::kAesBlockSize);
        cases.push_back({name, iv, ciphertextEndingIn(key, iv, blocksEndingWith(tail))});
    }
    for (const std::size_t length : {0U, 1U, 15U, 17U, 31U}) {
        cases.push_back({"input of " + std::to_string(length) + " bytes", crypto::randomBytes(crypto::kAesBlockSize),
                         crypto::randomBytes(length)});
    }

    std::size_t refused = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            const Outcome expected = outcomeOf(
                [&] { return crypto::aesCbcCrypt(crypto::AesOperation::decrypt, c.ciphertext, key.encKey(), c.iv); });
            if (std::holds_alternative<CryptoError>(expected)) ++refused;
            EXPECT_EQ(
                outcomeOf([&] { return pool.crypt(crypto::AesOperation::decrypt, key.encKey(), c.ciphertext, c.iv); }),
                expected)
                << c.name;
            // Authenticated, as a vault's values are: the decryption that follows the check.
            const auto code = crypto::hmacSha256(key.macKey(), joined(c.iv, c.ciphertext));
            EXPECT_EQ(outcomeOf([&] {
                          Bytes output(c.ciphertext.size() + crypto::kAesBlockSize);
                          const auto written =
                              pool.openInto(key.macKey(), code, key.encKey(), c.ciphertext, c.iv, output.data());
                          output.resize(written.value());
                          return output;
                      }),
                      expected)
                << c.name;
        }
        std::reverse(cases.begin(), cases.end());
    }
    // Every wrong padding and every broken length was refused, each on both passes.
    EXPECT_EQ(refused, 2 * (7 + 5));
}

TEST(KeyContextPoolTests, FailedCallsLeaveTheKeyUsable) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    const SymmetricCryptoKey other = SymmetricCryptoKey::random();
    const EncString good = EncString::encrypt(asBytes("still readable"), key);
    // Unauthenticated (type 0) under the wrong key: the padding check fails inside AES.
    const EncString wrongKeyType0 =
        EncString::parse(typeZeroText(good.iv(), EncString::encrypt(asBytes("x"), other).ciphertext()));
    const EncString shortIv = EncString::parse(typeZeroText(Bytes{0, 0, 0}, good.ciphertext()));
    std::string tamperedText = good.serialized();
    tamperedText[3] = tamperedText[3] == 'A' ? 'B' : 'A';  // one IV character
    const EncString tampered = EncString::parse(tamperedText);

    for (int round = 0; round < 3; ++round) {
        try {
            (void)wrongKeyType0.decrypt(key);  // fails at the padding, but for a 1-in-256 chance
        } catch (const CryptoError&) {
        }
        EXPECT_THROW((void)shortIv.decrypt(key), CryptoError);
        EXPECT_THROW((void)tampered.decrypt(key), CryptoError);
        EXPECT_EQ(asText(good.decrypt(key)), "still readable") << round;
        EXPECT_EQ(asText(EncString::encrypt(asBytes("after"), key).decrypt(key)), "after") << round;
    }
}

TEST(KeyContextPoolTests, CopiesAndAssignmentFollowTheKeyBytes) {
    const SymmetricCryptoKey first = SymmetricCryptoKey::random();
    const SymmetricCryptoKey second = SymmetricCryptoKey::random();
    const EncString underFirst = EncString::encrypt(asBytes("first"), first);
    const EncString underSecond = EncString::encrypt(asBytes("second"), second);

    SymmetricCryptoKey key = first;  // shares the contexts keyed with the first key
    EXPECT_EQ(asText(underFirst.decrypt(key)), "first");
    key = second;  // must now use contexts keyed with the second key
    EXPECT_EQ(asText(underSecond.decrypt(key)), "second");
    EXPECT_THROW((void)underFirst.decrypt(key), CryptoError);
    // The original is unaffected by what happened to its copy.
    EXPECT_EQ(asText(underFirst.decrypt(first)), "first");
    // A key rebuilt from the same bytes reads what the first one wrote.
    EXPECT_EQ(asText(underFirst.decrypt(SymmetricCryptoKey::fromData(first.totalData()))), "first");
}

TEST(KeyContextPoolTests, OneKeyServesManyThreadsAtOnce) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    std::vector<std::string> texts;
    for (int i = 0; i < 64; ++i) texts.push_back(EncString::encrypt(asBytes(plaintextNumber(i)), key).serialized());

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const SymmetricCryptoKey copy = key;  // copies share the same pool
            for (int n = 0; n < 1500; ++n) {
                const int i = (n * 7 + t) % 64;
                const SymmetricCryptoKey& use = n % 2 == 0 ? key : copy;
                try {
                    if (asText(EncString::parse(texts[static_cast<std::size_t>(i)]).decrypt(use)) !=
                        plaintextNumber(i)) {
                        ++wrong;
                    }
                    const EncString fresh = EncString::encrypt(asBytes(plaintextNumber(i)), use);
                    if (asText(fresh.decrypt(use)) != plaintextNumber(i)) ++wrong;
                } catch (...) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Keys made, used for a few strings and dropped on several threads at once, as for the
// items of a vault: every new MAC context starts from one shared unkeyed context, so each
// key must still get the MAC of its own bytes, and a key made right after another was
// dropped must not read what the dropped one wrote.
TEST(KeyContextPoolTests, ShortLivedKeysOnManyThreadsKeepTheirOwnKeys) {
    const std::string plain = "the same message under every key";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            std::optional<SecureBytes> previousBytes;
            std::optional<std::string> previousText;
            for (int n = 0; n < 300; ++n) {
                try {
                    const SecureBytes bytes = crypto::randomKeyBytes(SymmetricCryptoKey::kStoredSize);
                    const SymmetricCryptoKey key = SymmetricCryptoKey::fromData(bytes);
                    const EncString value = EncString::encrypt(asBytes(plain), key);
                    const auto expected =
                        crypto::hmacSha256(ByteView(bytes).last(32), joined(value.iv(), value.ciphertext()));
                    if (*value.mac() != Bytes(expected.begin(), expected.end())) ++wrong;
                    if (asText(value.decrypt(key)) != plain) ++wrong;
                    if (previousText) {
                        // Written under the key dropped just before this one was made.
                        try {
                            (void)EncString::parse(*previousText).decrypt(key);
                            ++wrong;
                        } catch (const CryptoError&) {
                        }
                        const SymmetricCryptoKey previous = SymmetricCryptoKey::fromData(*previousBytes);
                        if (asText(EncString::parse(*previousText).decrypt(previous)) != plain) ++wrong;
                    }
                    previousBytes = bytes;
                    previousText = value.serialized();
                } catch (...) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Under a ContextReuse, the contexts of a dropped key serve the next key keyed anew: each
// key reads what was written under it (every padding length) and refuses what was written
// under the key dropped before it, and what it writes is what OpenSSL's one-shot
// primitives make and read. Many strings, so that a stream still keyed for the old key
// could not pass unseen behind OpenSSL's own decryption, which it falls back on.
TEST(KeyContextPoolTests, ReusedContextsOfDroppedKeysAreKeyedAnew) {
    struct Written {
        SecureBytes keyBytes;
        std::vector<std::pair<std::string, std::string>> values;  // plaintext, text
    };
    std::vector<Written> all;
    for (int n = 0; n < 120; ++n) {
        Written written{crypto::randomKeyBytes(SymmetricCryptoKey::kStoredSize), {}};
        const SymmetricCryptoKey key = SymmetricCryptoKey::fromData(written.keyBytes);
        for (std::size_t length = 0; length < 40; ++length) {
            const std::string plain(length, static_cast<char>('a' + n % 26));
            written.values.emplace_back(plain, EncString::encrypt(asBytes(plain), key).serialized());
        }
        all.push_back(std::move(written));
    }

    const crypto::ContextReuse reuse;
    for (std::size_t n = 0; n < all.size(); ++n) {
        SCOPED_TRACE(n);
        const SymmetricCryptoKey key = SymmetricCryptoKey::fromData(all[n].keyBytes);
        for (const auto& [plain, text] : all[n].values) {
            ASSERT_EQ(asText(EncString::parse(text).decrypt(key)), plain);
        }
        if (n > 0) {
            for (const auto& [plain, text] : all[n - 1].values) {
                EXPECT_THROW((void)EncString::parse(text).decrypt(key), CryptoError);
            }
        }
        const std::string& plain = all[n].values.back().first;
        const EncString value = EncString::encrypt(asBytes(plain), key);
        const ByteView keyBytes(all[n].keyBytes);
        const auto expectedMac = crypto::hmacSha256(keyBytes.last(32), joined(value.iv(), value.ciphertext()));
        EXPECT_EQ(*value.mac(), Bytes(expectedMac.begin(), expectedMac.end()));
        EXPECT_EQ(asText(crypto::aesCbcCrypt(crypto::AesOperation::decrypt, value.ciphertext(), keyBytes.first(32),
                                             value.iv())),
                  plain);
        // A second key alive at the same time takes no contexts of the first.
        const Written& next = all[(n + 1) % all.size()];
        const SymmetricCryptoKey other = SymmetricCryptoKey::fromData(next.keyBytes);
        EXPECT_EQ(asText(EncString::parse(next.values.back().second).decrypt(other)), next.values.back().first);
    }
}

}  // namespace

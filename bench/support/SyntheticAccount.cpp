/*
 * Builds a large, reproducible synthetic vault sync body, plus the key material needed to open it,
 * from a single seed. A Builder owns one seeded Stream and an Encryptor that draws its IVs from
 * that same stream, so every value, including each ciphertext, depends on the exact order of
 * draws. Reordering, adding or removing a draw anywhere changes everything generated after it.
 * generate creates the user key, protects it under the stretched master key, then emits the
 * profile, the folders and the ciphers in that order. shared keeps one generated account per item
 * count for the life of the process.
 */
#include "SyntheticAccount.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/text/Base64.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>

namespace corvanta::bench {
namespace {

using davivived::Bytes;
using davivived::ByteView;
using davivived::SymmetricCryptoKey;
namespace json = boost::json;
namespace crypto = davivived::crypto;

// A pool of lowercase ASCII words used for site names, user names, folder names, sentences and
// field names, always picked by a uniform index below its size.
constexpr std::array<std::string_view, 48> kWords = {
    "amber",  "harbor", "cobalt", "meadow", "falcon",  "granite", "willow",  "summit", "orchid", "lantern",
    "quartz", "ember",  "tundra", "violet", "canyon",  "pepper",  "saffron", "timber", "marble", "cedar",
    "delta",  "ginger", "hazel",  "indigo", "jasper",  "kestrel", "lagoon",  "mosaic", "nectar", "olive",
    "pixel",  "quill",  "raven",  "sierra", "thistle", "umber",   "vertex",  "walnut", "yonder", "zephyr",
    "bank",   "mail",   "shop",   "cloud",  "forum",   "travel",  "music",   "news"};

constexpr std::array<std::string_view, 8> kTopLevel = {"com", "net", "org", "io", "de", "co.uk", "fr", "example"};

// The alphabet leaves out the look-alikes I, O, l, 0 and 1.
constexpr std::string_view kPasswordAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%^&*-_=+";

// The seed's own random stream. std::mt19937_64 is specified to the bit; the standard
// distributions are not, so every draw below is derived from raw 64-bit outputs.
class Stream {
public:
    // The same seed always yields the same sequence of 64-bit outputs, on any standard library.
    explicit Stream(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t next() { return engine_(); }
    /// 0 ... bound-1 (bound > 0); the modulo bias is irrelevant here.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    // Both ends are inclusive and high must not be below low: between(12, 28) is 12 + below(17),
    // so 12 through 28.
    std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
    /// True with the given percentage.
    bool percent(unsigned chance) { return below(100) < chance; }
    // Each 64-bit draw yields up to eight bytes, least significant first. Sixteen bytes use two
    // draws; five bytes use one, and its top three bytes are dropped.
    Bytes bytes(std::size_t count) {
        Bytes out(count);
        for (std::size_t i = 0; i < count; i += 8) {
            std::uint64_t word = next();
            for (std::size_t j = i; j < count && j < i + 8; ++j, word >>= 8) out[j] = static_cast<std::uint8_t>(word);
        }
        return out;
    }
    std::string_view word() { return kWords[below(kWords.size())]; }

private:
    std::mt19937_64 engine_;
};

std::string uuidText(Stream& stream) {
    Bytes b = stream.bytes(16);
    // Forces the version nibble to 4 and the top variant bits to 10, as a random (version 4) UUID
    // requires; the other 122 bits come from the stream.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    // 37 characters hold the 32 hex digits, four hyphens and the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// Encrypts one member as a type-2 encrypted string: AES-256-CBC under the key's
// encryption key, HMAC-SHA256 over IV and ciphertext, written in the text form. The IV
// comes from the seeded stream so that the body is the same from run to run.
class Encryptor {
public:
    // Only references are held. The Stream and the counts must outlive the Encryptor, and both are
    // owned by the Builder or generate.
    explicit Encryptor(Stream& stream, SyntheticCounts& counts) : stream_(stream), counts_(counts) {}

    std::string operator()(std::string_view plaintext, const SymmetricCryptoKey& key) {
        return bytes(davivived::asBytes(plaintext), key);
    }
    std::string bytes(ByteView plaintext, const SymmetricCryptoKey& key) {
        // Counts every string encrypted, including the protected user key, which generate later
        // subtracts by resetting the count.
        ++counts_.encryptedStrings;
        // Taking the IV from the seeded stream costs 16 bytes, so two draws, per encryption, which
        // is why even unchanged plaintexts shift every later draw.
        const Bytes iv = stream_.bytes(crypto::kAesBlockSize);
        const auto ciphertext = crypto::aesCbcCrypt(crypto::AesOperation::encrypt, plaintext, key.encKey(), iv);
        Bytes message = iv;
        message.insert(message.end(), ciphertext.begin(), ciphertext.end());
        // The MAC covers the IV and the ciphertext together, so the result is encrypt-then-MAC.
        const auto mac = crypto::hmacSha256(key.macKey(), message);
        std::string text = "2.";
        text += davivived::base64::encode(iv);
        text += '|';
        text += davivived::base64::encode(ByteView(ciphertext));
        text += '|';
        text += davivived::base64::encode(mac);
        return text;
    }

private:
    Stream& stream_;
    SyntheticCounts& counts_;
};

// Server timestamps between 2019 and 2025 with millisecond fractions.
std::string serverDate(Stream& stream) {
    using namespace std::chrono;
    constexpr std::int64_t start = 1'546'300'800'000;  // 2019-01-01
    // Six years of 365 days in milliseconds, 189,216,000,000, with leap days not counted.
    constexpr std::int64_t span = 6LL * 365 * 24 * 3600 * 1000;
    const davivived::Instant instant{milliseconds(start + static_cast<std::int64_t>(stream.below(span)))};
    return davivived::formatServerDateFractional(instant);
}

std::string randomPassword(Stream& stream) {
    // Lengths run from 12 to 28 characters, each character drawn independently from the alphabet.
    std::string out(stream.between(12, 28), ' ');
    for (char& c : out) c = kPasswordAlphabet[stream.below(kPasswordAlphabet.size())];
    return out;
}

std::string sentence(Stream& stream, std::size_t words) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        // About one word gap in ten becomes a full stop and a line break, so the notes span
        // several lines.
        if (i > 0) out += stream.percent(10) ? ".\n" : " ";
        out += stream.word();
    }
    return out;
}

std::string siteName(Stream& stream) {
    std::string out(stream.word());
    out += stream.word();
    return out;
}

std::string websiteFor(Stream& stream, const std::string& site) {
    std::string url = stream.percent(95) ? "https://" : "http://";
    if (stream.percent(50))
        url += "www.";
    else if (stream.percent(30))
        url += "login.";
    url += site;
    url += '.';
    url += kTopLevel[stream.below(kTopLevel.size())];
    // 40% of the URLs get a path word, and half of those, 20% overall, also get the sign-in query.
    if (stream.percent(40)) {
        url += '/';
        url += stream.word();
        if (stream.percent(50)) url += "/sign-in?next=%2Faccount";
    }
    return url;
}

// Base32 one-time-code seeds, bare or as an otpauth link.
std::string totpSeed(Stream& stream, const std::string& site) {
    constexpr std::string_view base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // Thirty-two base32 characters carry 160 bits of secret.
    std::string secret(32, 'A');
    for (char& c : secret) c = base32[stream.below(base32.size())];
    if (stream.percent(50)) return secret;
    return "otpauth://totp/" + site + ":user?secret=" + secret + "&issuer=" + site + "&period=30&digits=6";
}

// A P-256 private key as PKCS#8 DER (without the optional public key, which a reader
// derives), its scalar drawn from the stream. The top byte stays below the group order's.
std::string passkeyKeyValue(Stream& stream) {
    // The fixed 35-byte header goes ahead of the 32-byte scalar, so the key is 67 bytes before
    // encoding.
    static constexpr std::array<std::uint8_t, 35> prefix = {
        0x30, 0x41, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08,
        0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x04, 0x27, 0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20};
    Bytes der(prefix.begin(), prefix.end());
    Bytes scalar = stream.bytes(32);
    // Maps any byte to 0x01 through 0x7F, so the scalar is never zero. For example, 0xFF % 0x7F is
    // 1, which gives 0x02.
    scalar[0] = static_cast<std::uint8_t>(0x01 + scalar[0] % 0x7F);
    der.insert(der.end(), scalar.begin(), scalar.end());
    // URL-safe base64, as the key is stored in the credential.
    return davivived::base64::encodeUrl(der);
}

class Builder {
public:
    // stream_ is declared before encrypt_, so it is constructed first and the Encryptor binds to a
    // live Stream; swapping the two declarations would break this.
    Builder(std::uint64_t seed, SyntheticCounts& counts, std::vector<std::string>& loginIds)
        : stream_(seed), encrypt_(stream_, counts), counts_(counts), loginIds_(loginIds) {}

    Stream& stream() { return stream_; }
    Encryptor& encrypt() { return encrypt_; }

    // Every folder id is recorded in folderIds_, so folders must be built before the ciphers that
    // may be filed in them.
    json::array folders(const SymmetricCryptoKey& userKey, std::size_t count) {
        json::array out;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = uuidText(stream_);
            folderIds_.push_back(id);
            std::string name(stream_.word());
            // The words are lowercase ASCII, so subtracting 'a' and adding 'A' capitalises the
            // first letter.
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
            // 40% of the folders get their index as a suffix, as in "Cedar 7", which makes
            // repeated words distinct.
            if (stream_.percent(40)) {
                name += ' ';
                name += std::to_string(i);
            }
            json::object folder;
            folder["id"] = id;
            folder["name"] = encrypt_(name, userKey);
            folder["revisionDate"] = serverDate(stream_);
            folder["object"] = "folder";
            out.push_back(std::move(folder));
            ++counts_.folders;
        }
        return out;
    }

    json::object cipher(const SymmetricCryptoKey& userKey) {
        // Kinds in the proportions of a typical personal vault.
        const std::size_t roll = stream_.below(100);
        // A roll of 0 to 99 gives 78% logins (1), 10% secure notes (2), 6% cards (3) and 6%
        // identities (4). For example, a roll of 85 is a secure note.
        const std::int64_t type = roll < 78 ? 1 : roll < 88 ? 2 : roll < 94 ? 3 : 4;
        const std::string id = uuidText(stream_);
        // Whether the cipher has its own key and whether it is deleted are drawn up front, so
        // these two draws happen for every cipher whatever its type.
        const bool ownKey = stream_.percent(33);
        const bool deleted = stream_.percent(2);
        // Saved so that passkeys generated for a cipher that turns out deleted can be uncounted.
        const std::size_t passkeysBefore = counts_.passkeys;

        json::object c;
        c["object"] = "cipherDetails";
        c["id"] = id;
        c["organizationId"] = nullptr;
        // Draws are made one per statement: the order in which function arguments are
        // evaluated is unspecified, and the body must not depend on the compiler.
        const bool inFolder = !folderIds_.empty() && stream_.percent(70);
        // With no folders the percent draw is skipped by short-circuiting. Otherwise 70% of the
        // ciphers pick a folder, which costs one more draw.
        c["folderId"] = inFolder ? json::value(folderIds_[stream_.below(folderIds_.size())]) : json::value();
        c["type"] = type;
        c["reprompt"] = stream_.percent(3) ? 1 : 0;

        // An item key is encrypted under the user key; the members then under the item key.
        std::optional<SymmetricCryptoKey> itemKey;
        json::value wrappedKey;
        if (ownKey) {
            // The raw key bytes are drawn, copied into the item key, wrapped under the user key
            // and then wiped; itemKey keeps its own copy for the members.
            Bytes keyBytes = stream_.bytes(SymmetricCryptoKey::kStoredSize);
            itemKey.emplace(SymmetricCryptoKey::fromData(keyBytes));
            wrappedKey = encrypt_.bytes(keyBytes, userKey);
            davivived::secureWipe(keyBytes.data(), keyBytes.size());
            ++counts_.withItemKey;
        }
        // Every member below is encrypted under the item key when there is one, otherwise under
        // the user key.
        const SymmetricCryptoKey& key = itemKey ? *itemKey : userKey;

        const std::string site = siteName(stream_);
        std::string name = site;
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        if (type == 3) name += " card";
        if (type == 4) name += " identity";
        c["name"] = encrypt_(name, key);
        const unsigned notesChance = type == 2 ? 100 : 20;
        // Secure notes always have notes and other kinds have them 20% of the time, with 5 to 60
        // words.
        c["notes"] = stream_.percent(notesChance)
                         ? json::value(encrypt_(sentence(stream_, stream_.between(5, 60)), key))
                         : json::value();
        c["favorite"] = stream_.percent(8);
        c["key"] = wrappedKey;
        // Only the branch for the cipher's own type runs, so each kind draws only for its own
        // sub-object, in the fixed order login, card, identity.
        c["login"] = type == 1 ? json::value(login(key, site)) : json::value();
        c["card"] = type == 3 ? json::value(card(key)) : json::value();
        c["identity"] = type == 4 ? json::value(identity(key)) : json::value();
        c["secureNote"] = type == 2 ? json::value(json::object{{"type", 0}}) : json::value();
        c["fields"] = stream_.percent(type == 4 ? 30 : 15) ? json::value(fields(key)) : json::value();
        // The && skips the percent draw for non-logins, so only logins spend a draw on password
        // history.
        c["passwordHistory"] = type == 1 && stream_.percent(25) ? json::value(passwordHistory(key)) : json::value();
        c["attachments"] = nullptr;
        c["collectionIds"] = json::array();
        c["edit"] = true;
        c["viewPassword"] = true;
        c["organizationUseTotp"] = false;
        // A new item's creation and revision dates are the same single draw.
        const std::string created = serverDate(stream_);
        c["creationDate"] = created;
        c["revisionDate"] = created;
        c["deletedDate"] = deleted ? json::value(serverDate(stream_)) : json::value();

        switch (type) {
            case 1:
                ++counts_.logins;
                break;
            case 2:
                ++counts_.secureNotes;
                break;
            case 3:
                ++counts_.cards;
                break;
            default:
                ++counts_.identities;
                break;
        }
        // A deleted cipher still counts under its type. Its passkeys are uncounted and its id is
        // left out of loginIds.
        if (deleted) {
            ++counts_.deleted;
            counts_.passkeys = passkeysBefore;
        } else if (type == 1)
            loginIds_.push_back(id);
        return c;
    }

private:
    json::object login(const SymmetricCryptoKey& key, const std::string& site) {
        json::object l;
        std::string user(stream_.word());
        user += std::to_string(stream_.below(1000));
        // User names are a word plus 0 to 999, and 60% of them also get "@example.com".
        if (stream_.percent(60)) user += "@example.com";
        l["username"] = encrypt_(user, key);
        l["password"] = stream_.percent(95) ? json::value(encrypt_(randomPassword(stream_), key)) : json::value();
        l["totp"] = stream_.percent(12) ? json::value(encrypt_(totpSeed(stream_, site), key)) : json::value();
        l["passwordRevisionDate"] = stream_.percent(30) ? json::value(serverDate(stream_)) : json::value();
        json::array uris;
        // 92% of the logins have 1 to 3 URIs, and the rest have none, written as null.
        const std::size_t count = stream_.percent(92) ? stream_.between(1, 3) : 0;
        for (std::size_t i = 0; i < count; ++i) {
            json::object uri;
            uri["uri"] = encrypt_(
                i == 0 || stream_.percent(50) ? websiteFor(stream_, site) : "androidapp://com." + site + ".app", key);
            uri["match"] =
                stream_.percent(85) ? json::value() : json::value(static_cast<std::int64_t>(stream_.below(6)));
            uris.push_back(std::move(uri));
        }
        l["uris"] = count > 0 ? json::value(std::move(uris)) : json::value();
        // Only 3% of the logins carry passkeys.
        l["fido2Credentials"] = stream_.percent(3) ? json::value(passkeys(key, site)) : json::value();
        l["autofillOnPageLoad"] = nullptr;
        return l;
    }

    // The array always holds exactly one credential, and every member except creationDate is
    // encrypted.
    json::array passkeys(const SymmetricCryptoKey& key, const std::string& site) {
        json::array out;
        json::object p;
        std::string domain = site + ".example";
        p["credentialId"] = encrypt_(uuidText(stream_), key);
        p["keyType"] = encrypt_("public-key", key);
        p["keyAlgorithm"] = encrypt_("ECDSA", key);
        p["keyCurve"] = encrypt_("P-256", key);
        p["keyValue"] = encrypt_(passkeyKeyValue(stream_), key);
        p["rpId"] = encrypt_(domain, key);
        p["rpName"] = encrypt_(site, key);
        p["userHandle"] = encrypt_(davivived::base64::encodeUrl(stream_.bytes(32)), key);
        p["userName"] = encrypt_("user@" + domain, key);
        p["userDisplayName"] = encrypt_("Bench User", key);
        p["counter"] = encrypt_(std::to_string(stream_.below(50)), key);
        p["discoverable"] = encrypt_("true", key);
        p["creationDate"] = serverDate(stream_);
        out.push_back(std::move(p));
        ++counts_.passkeys;
        return out;
    }

    json::object card(const SymmetricCryptoKey& key) {
        static constexpr std::array<std::string_view, 4> brands = {"Visa", "Mastercard", "Amex", "Discover"};
        std::string number;
        // Sixteen independent random digits.
        for (int i = 0; i < 16; ++i) number += static_cast<char>('0' + stream_.below(10));
        json::object c;
        c["cardholderName"] = encrypt_("Bench " + std::string(stream_.word()), key);
        c["brand"] = encrypt_(brands[stream_.below(brands.size())], key);
        c["number"] = encrypt_(number, key);
        c["expMonth"] = encrypt_(std::to_string(stream_.between(1, 12)), key);
        c["expYear"] = encrypt_(std::to_string(stream_.between(2025, 2032)), key);
        c["code"] = encrypt_(std::to_string(stream_.between(100, 999)), key);
        return c;
    }

    json::object identity(const SymmetricCryptoKey& key) {
        // Each of the 18 identity members is filled 55% of the time and null otherwise; half of
        // the filled ones also get a number from 0 to 9999.
        static constexpr std::array<std::string_view, 18> members = {
            "title",    "firstName", "middleName", "lastName",   "address1",       "address2",
            "address3", "city",      "state",      "postalCode", "country",        "company",
            "email",    "phone",     "ssn",        "username",   "passportNumber", "licenseNumber"};
        json::object i;
        for (std::string_view member : members) {
            if (stream_.percent(55)) {
                std::string value(stream_.word());
                if (stream_.percent(50)) {
                    value += ' ';
                    value += std::to_string(stream_.below(10000));
                }
                i[member] = encrypt_(value, key);
            } else {
                i[member] = nullptr;
            }
        }
        return i;
    }

    json::array fields(const SymmetricCryptoKey& key) {
        json::array out;
        // One to four custom fields per cipher.
        const std::size_t count = stream_.between(1, 4);
        for (std::size_t n = 0; n < count; ++n) {
            const std::int64_t type = static_cast<std::int64_t>(stream_.below(3));  // text, hidden, boolean
            json::object f;
            std::string fieldName(stream_.word());
            fieldName += ' ';
            fieldName += stream_.word();
            f["name"] = encrypt_(fieldName, key);
            // Boolean fields (type 2) hold "true" or "false"; text and hidden fields hold a random
            // password.
            f["value"] = encrypt_(type == 2 ? (stream_.percent(50) ? "true" : "false") : randomPassword(stream_), key);
            f["type"] = type;
            f["linkedId"] = nullptr;
            out.push_back(std::move(f));
        }
        return out;
    }

    json::array passwordHistory(const SymmetricCryptoKey& key) {
        json::array out;
        // One to five past passwords, each with its own date.
        const std::size_t count = stream_.between(1, 5);
        for (std::size_t n = 0; n < count; ++n) {
            json::object h;
            h["lastUsedDate"] = serverDate(stream_);
            h["password"] = encrypt_(randomPassword(stream_), key);
            out.push_back(std::move(h));
        }
        return out;
    }

    Stream stream_;
    Encryptor encrypt_;
    SyntheticCounts& counts_;
    std::vector<std::string>& loginIds_;
    // Filled by folders and read by cipher, so ciphers only reference ids that exist in the same
    // body.
    std::vector<std::string> folderIds_;
};

}  // namespace

// The draw order is fixed: the user key first, then the protected key's IV, the two profile ids,
// the folders and finally the ciphers. Changing this order changes every later byte of the body
// for the same seed.
SyntheticAccount SyntheticAccount::generate(std::size_t items, std::uint64_t seed) {
    SyntheticCounts counts;
    std::vector<std::string> loginIds;
    Builder builder(seed, counts, loginIds);

    Bytes userKeyBytes = builder.stream().bytes(SymmetricCryptoKey::kStoredSize);
    const SymmetricCryptoKey userKey = SymmetricCryptoKey::fromData(userKeyBytes);
    const auto kdf = davivived::KdfConfig::defaultPbkdf2();
    // The password is stretched once per generate call; the result only serves to protect the user
    // key below.
    const SymmetricCryptoKey stretched = davivived::MasterKey::deriveWithEmail(kPassword, kEmail, kdf).stretched();
    // The user key is protected under the stretched master key. Its IV still comes from the
    // stream, so it shifts the draws that follow even though the key is not part of the body's
    // counts.
    std::string protectedUserKey = builder.encrypt().bytes(userKeyBytes, stretched);
    davivived::secureWipe(userKeyBytes.data(), userKeyBytes.size());
    counts.encryptedStrings = 0;  // the protected key is not part of the body

    json::object body;
    body["object"] = "sync";
    json::object profile;
    profile["id"] = uuidText(builder.stream());
    profile["name"] = "Bench User";
    profile["email"] = kEmail;
    profile["emailVerified"] = true;
    profile["premium"] = false;
    profile["key"] = protectedUserKey;
    profile["privateKey"] = nullptr;
    profile["securityStamp"] = uuidText(builder.stream());
    profile["organizations"] = json::array();
    profile["object"] = "profile";
    body["profile"] = std::move(profile);
    // About one folder per hundred items, never fewer than five.
    body["folders"] = builder.folders(userKey, 5 + items / 100);
    body["collections"] = json::array();
    json::array ciphers;
    ciphers.reserve(items);
    for (std::size_t i = 0; i < items; ++i) ciphers.push_back(builder.cipher(userKey));
    body["ciphers"] = std::move(ciphers);
    body["domains"] = nullptr;
    body["sends"] = json::array();

    return SyntheticAccount{
        .email = kEmail,
        .password = kPassword,
        .kdf = kdf,
        .userKey = userKey,
        .protectedUserKey = std::move(protectedUserKey),
        .syncBody = json::serialize(body),
        .loginIds = std::move(loginIds),
        .counts = counts,
    };
}

// Holds one account per item count for the life of the process. The lock is held during
// generation, so concurrent callers wait for the first one. Map nodes and unique_ptr targets stay
// where they are, so returned references remain valid as more sizes are added.
const SyntheticAccount& SyntheticAccount::shared(std::size_t items) {
    static std::mutex mutex;
    static std::map<std::size_t, std::unique_ptr<SyntheticAccount>> accounts;
    const std::lock_guard lock(mutex);
    auto& slot = accounts[items];
    if (!slot) {
        // Progress goes to standard error, so it does not mix into the benchmark tables on
        // standard output.
        std::fprintf(stderr, "generating a synthetic vault of %zu items...\n", items);
        // Generated with the default seed, so every program asking for the same size gets the same
        // body.
        slot = std::make_unique<SyntheticAccount>(generate(items));
        std::fprintf(stderr, "  %zu ciphers, %zu folders, %zu encrypted strings, body %.1f MiB\n",
                     slot->counts.ciphers(), slot->counts.folders, slot->counts.encryptedStrings,
                     static_cast<double>(slot->syncBody.size()) / (1024.0 * 1024.0));
    }
    return *slot;
}

}  // namespace corvanta::bench

/*
 * Converts a passkey to and from the text fields a vault stores for it, and hashes it for use in
 * unordered containers. storedFields requires a 16-byte credential ID and writes it as lowercase
 * UUID text. It writes the private key as URL-safe base64 and adds a fixed key type, algorithm and
 * curve, stamping the current time when no creation date is set. fromStored reverses this and
 * returns nullopt when the relying party ID, the credential ID or the key is missing or
 * unreadable. An unreadable counter or discoverable flag instead reads as 0 or false. The hash
 * combines the same ten fields that storedFields writes.
 */
#include "davivived/auth/Passkey.hpp"

#include "crypto/EcdsaP256.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/Base64.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace davivived {
namespace {

// Sixteen bytes is the size of a UUID, which is the form in which the credential ID is stored.
constexpr std::size_t kCredentialIdSize = 16;

SecureString secureText(std::string_view text) {
    return SecureString(text.begin(), text.end());
}

// An unsigned 32-bit decimal with an optional sign; "-" only for zero. Anything
// else reads as 0, as an unreadable counter must not make the passkey unusable.
std::uint32_t parseCounter(std::optional<std::string_view> text) {
    if (!text) return 0;
    std::string_view digits = *text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit also stops a long digit string from overflowing the 64-bit
        // accumulator. For example, "4294967295" returns 4294967295, while "4294967296" trips the
        // bound and returns 0.
        if (value > 0xFFFFFFFFull) return 0;
    }
    if (negative && value != 0) return 0;
    return static_cast<std::uint32_t>(value);
}

bool parseDiscoverable(std::optional<std::string_view> text) {
    // Any capitalization of "true" is accepted, such as "True" or "TRUE". Anything else, including
    // "1" or " true", reads as false.
    if (!text || text->size() != 4) return false;
    constexpr std::string_view expected = "true";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = (*text)[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != expected[i]) return false;
    }
    return true;
}

std::optional<std::string> copy(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

void combine(std::size_t& seed, std::size_t value) noexcept {
    // The shifts spread the earlier bits of seed, so combining the same values in a different
    // order gives a different result.
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

std::size_t hashBytes(ByteView bytes) noexcept {
    // Views the bytes as text so the standard string hash can be reused.
    return std::hash<std::string_view>{}(asText(bytes));
}

template <typename T, typename Hash>
std::size_t hashOptional(const std::optional<T>& value, Hash hash) noexcept {
    // An absent value hashes to 0 and a present one to hash*31+1. A present value whose own hash
    // is 0 therefore gives 1, so it differs from nullopt.
    return value ? hash(*value) * 31 + 1 : 0;
}

}  // namespace

Passkey::StoredFields Passkey::storedFields() const {
    const Fields& f = fields_;
    // An ID of any other length, such as 32 bytes, is rejected before any field is written.
    if (f.credentialID.size() != kCredentialIdSize) {
        throw std::invalid_argument("a passkey's credential ID must be 16 bytes to be stored as UUID text");
    }
    Uuid uuid;
    std::copy(f.credentialID.begin(), f.credentialID.end(), uuid.bytes.begin());

    StoredFields fields;
    fields.emplace("credentialId", secureText(uuid.lowercaseString()));
    fields.emplace("keyType", secureText("public-key"));
    fields.emplace("keyAlgorithm", secureText("ECDSA"));
    fields.emplace("keyCurve", secureText("P-256"));
    // The DER bytes go in as URL-safe base64, which fromStored decodes and checks as a P-256 key.
    fields.emplace("keyValue", base64::encodeUrlSecret(f.privateKeyDER));
    fields.emplace("rpId", secureText(f.rpID));
    fields.emplace("counter", secureText(std::to_string(f.counter)));
    fields.emplace("discoverable", secureText(f.discoverable ? "true" : "false"));
    if (f.rpName) fields.emplace("rpName", secureText(*f.rpName));
    if (f.userName) fields.emplace("userName", secureText(*f.userName));
    if (f.userDisplayName) fields.emplace("userDisplayName", secureText(*f.userDisplayName));
    if (f.userHandle) fields.emplace("userHandle", secureText(base64::encodeUrl(*f.userHandle)));
    // A passkey with no creation date gets the current time cut to milliseconds, so repeated calls
    // can produce different creationDate texts.
    const Instant created =
        f.creationDate ? *f.creationDate
                       : std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    fields.emplace("creationDate", secureText(formatServerDateFractional(created)));
    return fields;
}

std::optional<Passkey> Passkey::fromStored(const StoredTexts& texts) noexcept {
    try {
        // An empty relying party ID counts as missing.
        if (!texts.rpID || texts.rpID->empty()) return std::nullopt;

        if (!texts.credentialID) return std::nullopt;
        const std::optional<Uuid> uuid = Uuid::parse(*texts.credentialID);
        if (!uuid) return std::nullopt;

        if (!texts.keyValue) return std::nullopt;
        std::optional<SecureBytes> decodedKey = base64::decodeUrlSecret(*texts.keyValue);
        if (!decodedKey) return std::nullopt;
        SecureBytes key = std::move(*decodedKey);
        // Rejects bytes that decode as base64 but are not a valid P-256 private key, so a returned
        // passkey holds a key that passed this check.
        if (!crypto::p256::isValidPrivateKeyDer(key)) return std::nullopt;

        Fields passkey;
        passkey.credentialID = Bytes(uuid->bytes.begin(), uuid->bytes.end());
        passkey.privateKeyDER = std::move(key);
        passkey.rpID = std::string(*texts.rpID);
        passkey.rpName = copy(texts.rpName);
        if (texts.userHandle) passkey.userHandle = base64::decodeUrl(*texts.userHandle);
        passkey.userName = copy(texts.userName);
        passkey.userDisplayName = copy(texts.userDisplayName);
        // An unreadable counter or discoverable flag falls back to 0 or false instead of rejecting
        // the entry.
        passkey.counter = parseCounter(texts.counter);
        passkey.discoverable = parseDiscoverable(texts.discoverable);
        if (texts.creationDate) passkey.creationDate = parseServerDate(texts.creationDate);
        return Passkey(std::move(passkey));
    } catch (...) {
        // Only an allocation failure can land here; the entry is reported as unusable.
        return std::nullopt;
    }
}

}  // namespace davivived

// Every field is mixed in, so two passkeys that differ only in their counter usually hash
// differently.
std::size_t std::hash<davivived::Passkey>::operator()(const davivived::Passkey& key) const noexcept {
    using namespace davivived;
    const Passkey::Fields& passkey = key.fields();
    const auto text = [](const std::string& s) noexcept { return std::hash<std::string>{}(s); };
    const auto bytes = [](const Bytes& b) noexcept { return hashBytes(b); };
    std::size_t seed = 0;
    combine(seed, hashBytes(passkey.credentialID));
    combine(seed, hashBytes(passkey.privateKeyDER));
    combine(seed, text(passkey.rpID));
    combine(seed, hashOptional(passkey.rpName, text));
    combine(seed, hashOptional(passkey.userHandle, bytes));
    combine(seed, hashOptional(passkey.userName, text));
    combine(seed, hashOptional(passkey.userDisplayName, text));
    combine(seed, std::hash<std::uint32_t>{}(passkey.counter));
    combine(seed, std::hash<bool>{}(passkey.discoverable));
    combine(seed, hashOptional(passkey.creationDate, [](Instant instant) noexcept {
                return std::hash<std::int64_t>{}(instant.time_since_epoch().count());
            }));
    return seed;
}

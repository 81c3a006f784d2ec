#include "davivived/crypto/EncString.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "crypto/KeyContextPool.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/text/Utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace davivived {
namespace {

constexpr char kMissingTypePrefix[] = "missing type prefix";

// A decimal integer in the signed 64-bit range: an optional "+" or "-", then digits
// only. Anything else (empty text, spaces, a sign alone) gives nothing.
std::optional<std::int64_t> parseTypeNumber(std::string_view text) noexcept {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes "-" but not "+", and reports values outside the range.
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<EncString::EncType> EncString::encTypeFromRawValue(std::int64_t rawValue) noexcept {
    switch (rawValue) {
        case 0:
            return EncType::aesCbc256B64;
        case 2:
            return EncType::aesCbc256HmacSha256B64;
        default:
            return std::nullopt;
    }
}

namespace {

// The text form taken apart (parsing steps 1 to 5): the type and the base64 pieces, not
// yet decoded. Throws the errors of those steps.
struct TextPieces {
    EncString::EncType type;
    std::string_view iv;
    std::string_view ciphertext;
    std::optional<std::string_view> mac;  // type 2 only
};

// The type before the first ".": "2." and "0." (all but a handful of the texts a vault
// holds) are read at sight; any other spelling goes through parseTypeNumber.
EncString::EncType typeOf(std::string_view text, std::size_t& dot) {
    if (text.size() >= 2 && text[1] == '.' && (text[0] == '2' || text[0] == '0')) {
        dot = 1;
        return text[0] == '2' ? EncString::EncType::aesCbc256HmacSha256B64 : EncString::EncType::aesCbc256B64;
    }
    dot = text.find('.');
    if (dot == std::string_view::npos) throw CryptoError::invalidEncString(kMissingTypePrefix);
    const auto number = parseTypeNumber(text.substr(0, dot));
    if (!number) throw CryptoError::invalidEncString(kMissingTypePrefix);
    const auto type = EncString::encTypeFromRawValue(*number);
    if (!type) throw CryptoError::unsupportedEncType(*number);
    return *type;
}

TextPieces splitText(std::string_view text) {
    std::size_t dot = 0;
    const EncString::EncType type = typeOf(text, dot);
    const bool authenticated = type == EncString::EncType::aesCbc256HmacSha256B64;

    // One pass over the rest: the one or two "|" the type calls for, then none after the
    // last of them. Pieces may be empty; an empty rest is one empty piece.
    const std::string_view rest = text.substr(dot + 1);
    const std::size_t first = rest.find('|');
    const std::size_t last = authenticated && first != std::string_view::npos ? rest.find('|', first + 1) : first;
    if (last == std::string_view::npos || rest.find('|', last + 1) != std::string_view::npos) {
        const std::size_t count = 1 + static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '|'));
        throw CryptoError::invalidEncString(fmt::format("expected {} parts, got {}", authenticated ? 3 : 2, count));
    }
    const std::size_t ciphertextEnd = authenticated ? last : rest.size();
    TextPieces out{type, rest.substr(0, first), rest.substr(first + 1, ciphertextEnd - first - 1), std::nullopt};
    if (authenticated) out.mac = rest.substr(last + 1);
    return out;
}

}  // namespace

EncString EncString::parse(std::string_view text) {
    const TextPieces pieces = splitText(text);
    auto iv = base64::decode(pieces.iv);
    auto ciphertext = base64::decode(pieces.ciphertext);
    std::optional<Bytes> mac;
    bool macDecoded = true;
    if (pieces.mac) {
        mac = base64::decode(*pieces.mac);
        macDecoded = mac.has_value();
    }
    if (!iv || !ciphertext) throw CryptoError::invalidEncString("invalid base64");
    if (!macDecoded) throw CryptoError::invalidEncString("invalid base64 mac");
    return EncString(pieces.type, std::move(*iv), std::move(*ciphertext), std::move(mac));
}

namespace {

// parse then decrypt without building an EncString: the checks of parse in its order, then
// `decrypt(contexts, ciphertext, iv, mac)` authenticates (type 2: `mac` is not null) and
// decrypts the pieces.
template <typename Decrypt>
auto decryptPieces(std::string_view text, crypto::KeyContextPool& contexts, bool authenticatedOnly,
                   const Decrypt& decrypt) {
    const TextPieces pieces = splitText(text);
    // The three pieces decode into one buffer: on the stack for the short values that
    // make up a vault, on the heap for long notes.
    const std::size_t ivSize = base64::decodedSize(pieces.iv);
    const std::size_t ciphertextSize = base64::decodedSize(pieces.ciphertext);
    const std::size_t macSize = pieces.mac ? base64::decodedSize(*pieces.mac) : 0;
    std::array<std::uint8_t, 512> small;
    Bytes large;
    std::uint8_t* buffer = small.data();
    if (ivSize + ciphertextSize + macSize > small.size()) {
        large.resize(ivSize + ciphertextSize + macSize);
        buffer = large.data();
    }
    const ByteView iv(buffer, ivSize);
    const ByteView ciphertext(buffer + ivSize, ciphertextSize);
    const ByteView mac(buffer + ivSize + ciphertextSize, macSize);
    // The checks of parse, in its order: a length that is not a multiple of four fails
    // like any other invalid base64.
    const bool ivDecoded = pieces.iv.size() % 4 == 0 && base64::decodeInto(pieces.iv, buffer);
    const bool ciphertextDecoded =
        pieces.ciphertext.size() % 4 == 0 && base64::decodeInto(pieces.ciphertext, buffer + ivSize);
    const bool macDecoded = !pieces.mac || (pieces.mac->size() % 4 == 0 &&
                                            base64::decodeInto(*pieces.mac, buffer + ivSize + ciphertextSize));
    if (!ivDecoded || !ciphertextDecoded) throw CryptoError::invalidEncString("invalid base64");
    if (!macDecoded) throw CryptoError::invalidEncString("invalid base64 mac");

    if (authenticatedOnly && pieces.type != EncString::EncType::aesCbc256HmacSha256B64) {
        throw CryptoError::unsupportedEncType(static_cast<std::int64_t>(pieces.type));
    }
    const bool authenticated = pieces.type == EncString::EncType::aesCbc256HmacSha256B64;
    return decrypt(contexts, ciphertext, iv, authenticated ? &mac : nullptr);
}

}  // namespace

SecureBytes EncString::decryptText(std::string_view text, const SymmetricCryptoKey& key, bool authenticatedOnly) {
    return decryptPieces(
        text, key.contexts(), authenticatedOnly,
        [&key](crypto::KeyContextPool& contexts, ByteView ciphertext, ByteView iv, const ByteView* mac) {
            // Authenticate first: damaged data must never reach the cipher.
            if (mac != nullptr && !contexts.isValidMac(key.macKey(), *mac, iv, ciphertext)) {
                throw CryptoError::macMismatch();
            }
            return contexts.crypt(crypto::AesOperation::decrypt, key.encKey(), ciphertext, iv);
        });
}

std::string_view EncString::Plaintext::decrypt(std::string_view text, const SymmetricCryptoKey& key,
                                               bool authenticatedOnly) {
    const std::size_t size = decryptPieces(
        text, key.contexts(), authenticatedOnly,
        [this, &key](crypto::KeyContextPool& contexts, ByteView ciphertext, ByteView iv, const ByteView* mac) {
            const std::size_t room = ciphertext.size() + crypto::kAesBlockSize;
            std::uint8_t* output = nullptr;
            if (room <= small_.size()) {
                used_ = room;  // wiped from here on, whatever happens
                output = small_.data();
            } else {
                large_.resize(room);
                output = large_.data();
            }
            if (mac == nullptr) {
                return contexts.cryptInto(crypto::AesOperation::decrypt, key.encKey(), ciphertext, iv, output);
            }
            // Authenticated first, in the same call: damaged data never reaches the cipher.
            const auto written = contexts.openInto(key.macKey(), *mac, key.encKey(), ciphertext, iv, output);
            if (!written) throw CryptoError::macMismatch();
            return *written;
        });
    return utf8Text(ByteView(large_.empty() ? small_.data() : large_.data(), size));
}

std::string EncString::serialized() const {
    std::string text = std::to_string(static_cast<int>(type_));
    text += '.';
    text += base64::encode(iv_);
    text += '|';
    text += base64::encode(ciphertext_);
    if (mac_) {
        text += '|';
        text += base64::encode(*mac_);
    }
    return text;
}

// The MAC covers the IV followed by the ciphertext (the type number is not
// authenticated); both go to the key's keyed HMAC context without being joined.
EncString EncString::encrypt(ByteView plaintext, const SymmetricCryptoKey& key) {
    Bytes iv = crypto::randomBytes(crypto::kAesBlockSize);
    crypto::KeyContextPool& contexts = key.contexts();
    const SecureBytes encrypted = contexts.crypt(crypto::AesOperation::encrypt, key.encKey(), plaintext, iv);
    Bytes ciphertext(encrypted.begin(), encrypted.end());
    const auto code = contexts.mac(key.macKey(), iv, ciphertext);
    return EncString(EncType::aesCbc256HmacSha256B64, std::move(iv), std::move(ciphertext),
                     Bytes(code.begin(), code.end()));
}

SecureBytes EncString::decrypt(const SymmetricCryptoKey& key) const {
    crypto::KeyContextPool& contexts = key.contexts();
    if (type_ == EncType::aesCbc256HmacSha256B64) {
        if (!mac_) throw CryptoError::invalidEncString("type 2 without mac");
        // Authenticate first: damaged data must never reach the cipher.
        if (!contexts.isValidMac(key.macKey(), *mac_, iv_, ciphertext_)) throw CryptoError::macMismatch();
    }
    return contexts.crypt(crypto::AesOperation::decrypt, key.encKey(), ciphertext_, iv_);
}

std::string_view EncString::utf8Text(ByteView plaintext) {
    const std::string_view text = asText(plaintext);
    if (!utf8::isValid(text)) throw CryptoError::invalidUtf8Plaintext();
    return text;
}

SecureString EncString::decryptString(const SymmetricCryptoKey& key) const {
    const SecureBytes plaintext = decrypt(key);
    const std::string_view text = utf8Text(plaintext);
    return SecureString(text.begin(), text.end());
}

}  // namespace davivived

#include "davivived/auth/Totp.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "text/Base32.hpp"

#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace davivived {
namespace {

constexpr std::int64_t kDefaultDigits = 6;
constexpr std::int64_t kDefaultPeriod = 30;
constexpr std::int64_t kMinDigits = 1;
constexpr std::int64_t kMaxDigits = 9;
constexpr std::string_view kLinkPrefix = "otpauth://";

/// Copies text into wiping storage and clears the source, which may hold a seed.
SecureString takeSecure(std::string&& text) {
    SecureString secure(text.begin(), text.end());
    // The source is wiped after the copy, so callers must not read it afterwards.
    secureWipe(text.data(), text.size());
    return secure;
}

bool isAsciiControl(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    // Tab, CR and LF are control bytes too, so a link holding any of them is refused whole. Bytes
    // from 0x80 upward pass.
    return byte < 0x20 || byte == 0x7F;
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view lowerPrefix) noexcept {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// Decodes "%XX" escapes; "+" stays "+". A malformed escape gives nothing.
std::optional<SecureString> percentDecoded(std::string_view text) {
    SecureString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after "%". In "a%2" the "%" at index 1 has only one, so
        // the text is refused, while "%41" decodes to "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Any byte value can result, including 0 and bytes that are not valid UTF-8.
        out += static_cast<char>((high << 4) | low);
        i += 2;
    }
    return out;
}

// A piece with no "=" has no value, which is kept apart from an empty value such as "x=".
struct QueryItem {
    SecureString name;
    std::optional<SecureString> value;
};

/// The query items of an "otpauth://" link, or nothing when the link does not parse
/// or has no query. The label and the host are not interpreted.
std::optional<std::vector<QueryItem>> linkQueryItems(std::string_view link) {
    for (const char c : link) {
        if (isAsciiControl(c)) return std::nullopt;
    }
    // The caller has already matched the scheme in any case, so its length is skipped without
    // comparing it again.
    std::string_view rest = link.substr(kLinkPrefix.size());
    // The fragment is cut first, so a "?" inside it cannot start a query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const auto question = rest.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = rest.substr(question + 1);

    std::vector<QueryItem> items;
    while (true) {
        const auto amp = query.find('&');
        // Each "&"-separated piece is split at its first "=", so "a=b=c" gives name "a" and value
        // "b=c". An empty piece, as in "a=1&&b=2", yields an item with an empty name. One bad
        // escape in any piece rejects the whole link.
        const std::string_view piece = query.substr(0, amp);
        QueryItem item;
        const auto equals = piece.find('=');
        auto name = percentDecoded(piece.substr(0, equals));
        if (!name) return std::nullopt;
        item.name = std::move(*name);
        if (equals != std::string_view::npos) {
            auto value = percentDecoded(piece.substr(equals + 1));
            if (!value) return std::nullopt;
            item.value = std::move(*value);
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return items;
}

/// The first item whose lower-cased name is `name`; later items of that name are ignored.
const QueryItem* findItem(const std::vector<QueryItem>& items, std::string_view name) {
    for (const auto& item : items) {
        // Only the name is lower-cased, so "Secret" and "SECRET" both match while the value keeps
        // its case.
        if (text::lowercased(std::string_view(item.name.data(), item.name.size())) == name) return &item;
    }
    return nullptr;
}

/// A signed decimal integer: optional "+" or "-", ASCII digits only, within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) noexcept {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // Empty text or a lone sign has no digits and is refused.
    if (i == text.size()) return std::nullopt;
    // A negative number may reach 2^63, one more than the positive limit. So
    // "-9223372036854775808" parses, while "9223372036854775808" is refused.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests magnitude * 10 + digit <= limit without overflowing. limit - digit cannot wrap,
        // because digit is at most 9.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // 2^63 has no positive int64 form to negate, so the minimum is returned directly.
    if (magnitude == (std::uint64_t{1} << 63)) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

std::int64_t integerParameter(const std::vector<QueryItem>& items, std::string_view name, std::int64_t fallback) {
    const QueryItem* item = findItem(items, name);
    // A missing item, one without "=", or an unparsable value all give the fallback: "digits=abc"
    // yields 6.
    if (item == nullptr || !item->value) return fallback;
    return parseInteger(std::string_view(item->value->data(), item->value->size())).value_or(fallback);
}

std::optional<Totp::Config> configFromLink(std::string_view link) {
    const auto items = linkQueryItems(link);
    if (!items) return std::nullopt;

    const QueryItem* secretItem = findItem(*items, "secret");
    // The secret is the one required parameter; without it, or with bad Base32, the link gives no
    // config.
    if (secretItem == nullptr || !secretItem->value) return std::nullopt;
    const auto secret = base32Decode(std::string_view(secretItem->value->data(), secretItem->value->size()));
    if (!secret) return std::nullopt;

    const std::int64_t digits = integerParameter(*items, "digits", kDefaultDigits);
    const std::int64_t period = integerParameter(*items, "period", kDefaultPeriod);

    Totp::Algorithm algorithm = Totp::Algorithm::sha1;
    if (const QueryItem* item = findItem(*items, "algorithm"); item != nullptr && item->value) {
        const std::string lowered = text::lowercased(std::string_view(item->value->data(), item->value->size()));
        // The value is lower-cased first, so "SHA256" is accepted. An unknown name falls back to
        // SHA-1 rather than failing.
        algorithm = Totp::algorithm(lowered).value_or(Totp::Algorithm::sha1);
    }
    // The link's type, label, issuer and other parameters do not change the codes.
    return Totp::Config(*secret, digits, period, algorithm);
}

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) noexcept {
    // Rounds toward negative infinity: -1500 / 1000 truncates to -1, leaves a remainder and has
    // mixed signs, so the result becomes -2. divisor must be nonzero.
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

// Any value not named below, including one outside the enum, maps to SHA-1.
crypto::HashAlgorithm hashOf(Totp::Algorithm algorithm) noexcept {
    switch (algorithm) {
        case Totp::Algorithm::sha256:
            return crypto::HashAlgorithm::sha256;
        case Totp::Algorithm::sha512:
            return crypto::HashAlgorithm::sha512;
        case Totp::Algorithm::sha1:
            break;
    }
    return crypto::HashAlgorithm::sha1;
}

}  // namespace

// Gives the lower-case names that Totp::algorithm accepts; that function matches case-sensitively.
std::string_view Totp::rawValue(Algorithm algorithm) noexcept {
    switch (algorithm) {
        case Algorithm::sha256:
            return "sha256";
        case Algorithm::sha512:
            return "sha512";
        case Algorithm::sha1:
            break;
    }
    return "sha1";
}

std::optional<Totp::Algorithm> Totp::algorithm(std::string_view rawValue) noexcept {
    if (rawValue == "sha1") return Algorithm::sha1;
    if (rawValue == "sha256") return Algorithm::sha256;
    if (rawValue == "sha512") return Algorithm::sha512;
    return std::nullopt;
}

// Digits are clamped, so 12 becomes 9 and 0 becomes 1. A period below 1, however, becomes the
// 30-second default rather than 1.
Totp::Config::Config(ByteView secret, std::int64_t digits, std::int64_t period, Totp::Algorithm algorithm)
    : secret_(secret.begin(), secret.end()),
      digits_(digits < kMinDigits ? kMinDigits : (digits > kMaxDigits ? kMaxDigits : digits)),
      period_(period < 1 ? kDefaultPeriod : period),
      algorithm_(algorithm) {}

std::size_t Totp::Config::hashValue() const noexcept {
    std::size_t seed = std::hash<std::string_view>{}(asText(secret_));
    // Folds each field into the secret's hash in turn, so the order of the mix calls changes the
    // value.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::int64_t>{}(digits_));
    mix(std::hash<std::int64_t>{}(period_));
    mix(static_cast<std::size_t>(algorithm_));
    return seed;
}

std::optional<Totp::Config> Totp::config(std::string_view from) {
    // Whitespace-only input trims to nothing and gives no config.
    const SecureString trimmed = takeSecure(text::trimmingWhitespaceAndNewlines(from));
    if (trimmed.empty()) return std::nullopt;
    const std::string_view seed(trimmed.data(), trimmed.size());
    // Only ASCII letters can lower-case to the scheme, so an ASCII comparison is the
    // same test as lower-casing the whole text first.
    if (startsWithIgnoringAsciiCase(seed, kLinkPrefix)) return configFromLink(seed);
    // Anything that is not a link is read as bare Base32 with 6 digits, 30 seconds and SHA-1.
    const auto secret = base32Decode(seed);
    if (!secret) return std::nullopt;
    return Config(*secret, kDefaultDigits, kDefaultPeriod, Algorithm::sha1);
}

std::string Totp::code(const Config& config, Instant at) {
    // Whole seconds are enough: floor(floor(ms / 1000) / period) equals floor(ms / (1000 * period)),
    // and this form cannot overflow for any period.
    const std::int64_t seconds = floorDivide(at.time_since_epoch().count(), 1000);
    // Every moment before the epoch uses counter 0. For example, 59,999 ms with period 30 gives 59
    // seconds and counter 1.
    const std::uint64_t counter = seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds / config.period());

    std::array<std::uint8_t, 8> message{};
    for (std::size_t i = 0; i < message.size(); ++i) {
        // The counter is written as 8 bytes, most significant first.
        message[i] = static_cast<std::uint8_t>(counter >> (8 * (message.size() - 1 - i)));
    }
    const Bytes mac = crypto::hmac(hashOf(config.algorithm()), config.secret(), message);
    // The low nibble of the last MAC byte picks a 4-byte window starting at 0..15, which fits
    // inside even the 20 bytes of SHA-1. Clearing the window's top bit gives a 31-bit value.
    const std::size_t offset = mac.back() & 0x0Fu;
    const std::uint32_t truncated =
        (static_cast<std::uint32_t>(mac[offset] & 0x7Fu) << 24) | (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
        (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | static_cast<std::uint32_t>(mac[offset + 3]);

    constexpr std::array<std::uint32_t, 10> kPowersOfTen = {1,      10,      100,      1000,      10000,
                                                            100000, 1000000, 10000000, 100000000, 1000000000};
    const auto digits = static_cast<std::size_t>(config.digits());
    // Config's clamp keeps digits in 1..9, so the index stays inside the table. For example,
    // 1234567 with 6 digits gives 234567.
    std::uint32_t value = truncated % kPowersOfTen[digits];
    std::string code(digits, '0');
    // Fills from the right and stops when value reaches zero, leaving leading zeros: 42 with 6
    // digits gives "000042".
    for (std::size_t i = digits; i > 0 && value != 0; --i) {
        code[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return code;
}

std::int64_t Totp::secondsRemaining(const Config& config, Instant at) noexcept {
    // For example, 65,500 ms with period 30 leaves remainder 5,500 and elapsed 5, so 25 seconds
    // remain. At an exact boundary elapsed is 0 and the full period is returned.
    const std::int64_t milliseconds = at.time_since_epoch().count();
    const std::int64_t period = config.period();
    // fmod(t, period) in milliseconds, keeping the sign of t. A period too long to express in
    // milliseconds exceeds every moment, so the remainder is the moment itself.
    std::int64_t remainder = milliseconds;
    if (period <= std::numeric_limits<std::int64_t>::max() / 1000) remainder = milliseconds % (period * 1000);
    // ceil(period - r / 1000) = period - floor(r / 1000) for a whole period.
    const std::int64_t elapsed = floorDivide(remainder, 1000);
    // With a negative elapsed, period - elapsed could pass the int64 maximum for very long
    // periods, so the result saturates there instead.
    if (elapsed < 0 && period > std::numeric_limits<std::int64_t>::max() + elapsed) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return period - elapsed;
}

}  // namespace davivived

/*
 * Generates random passwords and hyphen-joined passphrases. Every random choice, including the
 * shuffle, goes through uniformIndex drawing from a RandomNumberGenerator. The overloads without a
 * generator use crypto::randomUInt64, and the others let a caller supply its own sequence. Lengths
 * and word counts are clamped rather than refused, and passphrase words come from the embedded
 * list, which is parsed once on first use.
 */
#include "davivived/auth/PasswordGenerator.hpp"

#include "auth/WordList.hpp"
#include "crypto/CryptoPrimitives.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace davivived {
namespace {

__extension__ using UInt128 = unsigned __int128;

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!@#$%^&*";

constexpr std::int64_t kMinLength = 8;
constexpr std::int64_t kMaxLength = 64;
constexpr std::int64_t kMinWords = 3;
constexpr std::int64_t kMaxWords = 8;

// Pulls value into [low, high]: a requested length of 4 becomes 8, and 100 becomes 64.
std::int64_t clamped(std::int64_t value, std::int64_t low, std::int64_t high) noexcept {
    return value < low ? low : (value > high ? high : value);
}

/// A uniform index below n (n > 0) by Lemire's multiply-and-reject method: unbiased, and
/// usually one word per draw.
std::size_t uniformIndex(std::uint64_t n, PasswordGenerator::RandomNumberGenerator& generator) {
    // The high word of the 128-bit product x * n lies in [0, n), and a draw is redrawn only when
    // its low word falls below the threshold. For n = 3 the threshold is (2^64 - 3) mod 3 = 1, so
    // only a low word of 0 is rejected.
    UInt128 m = static_cast<UInt128>(generator()) * n;
    auto low = static_cast<std::uint64_t>(m);
    // The threshold is always below n, so its division is skipped unless low < n, the only case
    // where a rejection can happen.
    if (low < n) {
        const std::uint64_t threshold = (0 - n) % n;  // (2^64 - n) mod n
        while (low < threshold) {
            m = static_cast<UInt128>(generator()) * n;
            low = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::size_t>(m >> 64);
}

char pick(std::string_view characters, PasswordGenerator::RandomNumberGenerator& generator) {
    return characters[uniformIndex(characters.size(), generator)];
}

PasswordGenerator::RandomNumberGenerator systemGenerator() {
    return [] { return crypto::randomUInt64(); };
}

}  // namespace

SecureString PasswordGenerator::password(const PasswordOptions& options) {
    RandomNumberGenerator generator = systemGenerator();
    return password(options, generator);
}

SecureString PasswordGenerator::password(const PasswordOptions& options, RandomNumberGenerator& generator) {
    const auto length = static_cast<std::size_t>(clamped(options.length, kMinLength, kMaxLength));

    // Lower and upper case are always used, and digits and symbols are optional. That gives two to
    // four classes, which all fit in the minimum length of 8.
    std::array<std::string_view, 4> classes{};
    std::size_t classCount = 0;
    classes[classCount++] = kLower;
    classes[classCount++] = kUpper;
    if (options.includeDigits) classes[classCount++] = kDigits;
    if (options.includeSymbols) classes[classCount++] = kSymbols;

    // The classes share no characters, so each pool character is equally likely in the fill: with
    // all four classes, each of the 70 characters has chance 1/70.
    SecureString pool;
    for (std::size_t i = 0; i < classCount; ++i) pool.append(classes[i]);

    SecureString characters;
    characters.reserve(length);
    // One guaranteed character of each class first, then the rest from the whole pool.
    for (std::size_t i = 0; i < classCount; ++i) characters += pick(classes[i], generator);
    while (characters.size() < length) characters += pick(std::string_view(pool.data(), pool.size()), generator);

    // Fisher-Yates from the front, so the guaranteed characters can land anywhere.
    for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
        // r is uniform over the positions from i to the end that are not yet fixed; r == 0 leaves
        // characters[i] where it is.
        const std::size_t r = uniformIndex(characters.size() - i, generator);
        if (r != 0) std::swap(characters[i], characters[i + r]);
    }
    return characters;
}

SecureString PasswordGenerator::passphrase(const PassphraseOptions& options) {
    RandomNumberGenerator generator = systemGenerator();
    return passphrase(options, generator);
}

SecureString PasswordGenerator::passphrase(const PassphraseOptions& options, RandomNumberGenerator& generator) {
    return passphrase(options, words(), generator);
}

// The list is parsed on the first call and kept for the program's life. An invalid list parses to
// an empty vector, which makes every passphrase empty.
const std::vector<std::string>& PasswordGenerator::words() {
    static const std::vector<std::string> list = wordlist::parse(resources::embeddedWordList());
    return list;
}

SecureString PasswordGenerator::passphrase(const PassphraseOptions& options, const std::vector<std::string>& words,
                                           RandomNumberGenerator& generator) {
    // No words, no passphrase: callers show or send the empty text rather than fail.
    if (words.empty()) return {};
    // The word count is clamped to 3..8. Draws are independent, so a word may repeat.
    const auto count = static_cast<std::size_t>(clamped(options.wordCount, kMinWords, kMaxWords));

    std::vector<SecureString> chosen;
    chosen.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& word = words[uniformIndex(words.size(), generator)];
        if (options.capitalize) {
            const std::string capitalized = text::uppercasingFirst(word);
            chosen.emplace_back(capitalized.begin(), capitalized.end());
        } else {
            chosen.emplace_back(word.begin(), word.end());
        }
    }
    if (options.includeDigit) {
        // One digit 0-9 is appended to one randomly chosen word instead of being added as a word
        // of its own.
        const std::size_t position = uniformIndex(count, generator);
        const std::size_t digit = uniformIndex(10, generator);
        chosen[position] += static_cast<char>('0' + digit);
    }

    // Words are joined by hyphens: three capitalized words with a digit may read
    // "Apple-River7-Stone".
    SecureString phrase;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (i != 0) phrase += '-';
        phrase += chosen[i];
    }
    return phrase;
}

}  // namespace davivived

#pragma once
// Random passwords from character classes and random passphrases from the built-in
// word list. Every operation has two forms: one drawing from the system's secure random
// source, and one drawing 64-bit words from the caller's generator. Both run the same
// algorithm with the same draws in the same order, so equal words give equal results.

#include "davivived/core/Bytes.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace davivived {

class PasswordGenerator final {
public:
    PasswordGenerator() = delete;

    /// A source of uniformly random unsigned 64-bit words. It is passed by reference so that
    /// its state advances across calls.
    using RandomNumberGenerator = std::function<std::uint64_t()>;

    struct PasswordOptions {
        /// Used clamped to 8...64.
        std::int64_t length = 0;
        bool includeDigits = false;
        bool includeSymbols = false;
        friend bool operator==(const PasswordOptions&, const PasswordOptions&) = default;
    };

    struct PassphraseOptions {
        /// Used clamped to 3...8.
        std::int64_t wordCount = 0;
        /// Upper-case the first character of every word.
        bool capitalize = false;
        /// Append one random digit to one random word.
        bool includeDigit = false;
        friend bool operator==(const PassphraseOptions&, const PassphraseOptions&) = default;
    };

    /// Always at least one lower-case and one upper-case letter, and one character of each
    /// optional class that is switched on.
    static SecureString password(const PasswordOptions& options);
    static SecureString password(const PasswordOptions& options, RandomNumberGenerator& generator);

    /// Words joined with "-". With an empty word list the result is empty text (nothing is drawn).
    static SecureString passphrase(const PassphraseOptions& options);
    static SecureString passphrase(const PassphraseOptions& options, RandomNumberGenerator& generator);
    /// A passphrase from the given words (the two forms above pass the built-in list).
    /// An empty list gives empty text and draws nothing.
    static SecureString passphrase(const PassphraseOptions& options, const std::vector<std::string>& words,
                                   RandomNumberGenerator& generator);

    /// The built-in word list, read once per process.
    static const std::vector<std::string>& words();
};

}  // namespace davivived

#pragma once
// The generator's word list: the text compiled into the library and the reading of it.

#include "davivived/auth/PasswordGenerator.hpp"
#include "davivived/core/Bytes.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace davivived::resources {

/// The word-list resource, compiled in at build time.
std::string_view embeddedWordList();

}  // namespace davivived::resources

namespace davivived::wordlist {

/// One word per line: lines split at line feeds (a carriage return before the line feed is
/// part of the line end), trimmed of horizontal white space (spaces, tabs and other space separators); empty lines and
/// lines starting with "#" are skipped. Text that is not valid UTF-8 gives an empty list.
std::vector<std::string> parse(std::string_view text);

/// A passphrase from the given list with the given generator; the public operations call
/// this with the built-in list. An empty list gives empty text and draws nothing.
SecureString passphrase(const PasswordGenerator::PassphraseOptions& options, const std::vector<std::string>& words,
                        PasswordGenerator::RandomNumberGenerator& generator);

}  // namespace davivived::wordlist

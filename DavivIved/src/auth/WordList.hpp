#pragma once
// The generator's word list: the text compiled into the library and the reading of it.
// The generator takes the words it draws from; this reads them and knows nothing of it.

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

}  // namespace davivived::wordlist

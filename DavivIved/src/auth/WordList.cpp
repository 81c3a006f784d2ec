/*
 * Splits the word-list text at line feeds and keeps each trimmed line that is neither empty nor a
 * "#" comment, in file order and with duplicates kept.
 */
#include "auth/WordList.hpp"

#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"

#include <utility>

namespace davivived::wordlist {

std::vector<std::string> parse(std::string_view text) {
    std::vector<std::string> words;
    if (!utf8::isValid(text)) return words;
    while (!text.empty()) {
        const auto lineFeed = text.find('\n');
        std::string_view line = text.substr(0, lineFeed);
        // When no line feed is left the final line is taken whole, so a missing trailing newline
        // loses no word.
        text = lineFeed == std::string_view::npos ? std::string_view{} : text.substr(lineFeed + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string word = text::trimmingWhitespace(line);
        if (word.empty() || word.front() == '#') continue;
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace davivived::wordlist

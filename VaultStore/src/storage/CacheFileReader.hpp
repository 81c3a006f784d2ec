#pragma once
// Reading the text of "vault.json" in one strict pass without a copy of its bulk: the
// tree holds everything but the top-level "syncData" text (an empty text stands in its
// place), which is kept as a view into the file's text for the base64 decoding. The file's
// text is tens of megabytes for a large vault; a parse tree of it would copy all of it into
// fresh memory only to decode it once.

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vaultstore::detail {

class CacheFileReader {
public:
    /// Parses `text` with the library's JSON rules (strict, valid UTF-8, nesting limit).
    /// Throws davivived::DecodingError as davivived::json::parse does for text that is not
    /// JSON. `text` must outlive the reader.
    explicit CacheFileReader(std::string_view text);
    CacheFileReader(const CacheFileReader&) = delete;
    CacheFileReader& operator=(const CacheFileReader&) = delete;

    const boost::json::value& root() const noexcept { return *root_; }
    /// The text of the top-level "syncData" member when the root is an object whose last
    /// "syncData" member is a text (escapes resolved); empty otherwise.
    std::string_view syncText() const noexcept { return syncText_; }

private:
    boost::json::monotonic_resource arena_;   // declared first: outlives the tree
    std::optional<boost::json::value> root_;  // emplaced: an assignment would copy it out of the arena
    std::string syncCopy_;                    // only for a text that does not stand as it is in the file
    std::string_view syncText_;
};

}  // namespace vaultstore::detail

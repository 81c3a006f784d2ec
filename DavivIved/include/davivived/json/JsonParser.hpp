#pragma once
// Parsing JSON text into a Boost.JSON tree: UTF-8 validated, nesting limited, every
// number kept as the server wrote it. Reading values out of the tree is Decoding's job.

#include "davivived/core/Bytes.hpp"
#include "davivived/json/DecodingError.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

namespace davivived::json {

/// The deepest nesting of arrays and objects that the library reads or builds.
/// Real documents nest a handful of levels; the limit keeps hostile input from
/// exhausting the stack in any recursive walk of a tree.
inline constexpr std::size_t maxNestingDepth = 128;

/// Parses one complete JSON text (nothing but white space may follow it).
/// Throws DecodingError::dataCorrupted when the text is not JSON, holds invalid
/// UTF-8 or nests deeper than maxNestingDepth.
boost::json::value parse(std::string_view text);
inline boost::json::value parse(ByteView bytes) {
    return parse(asText(bytes));
}

/// A parsed document that owns the memory its tree lives in. Dropping it releases the
/// whole tree at once: a tree from `parse` shares its memory and so visits every value
/// when it is destroyed, which for the sync body of a large vault costs a good part of
/// what parsing it did. Movable, not assignable.
class ParsedDocument {
public:
    ParsedDocument(ParsedDocument&&) noexcept = default;
    ParsedDocument& operator=(ParsedDocument&&) = delete;
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;
    ~ParsedDocument() = default;

    const boost::json::value& root() const noexcept { return root_; }

private:
    friend ParsedDocument parseDocument(std::string_view text);
    friend ParsedDocument parseSecretDocument(std::string_view text);
    ParsedDocument(std::unique_ptr<boost::json::monotonic_resource> arena, boost::json::value root) noexcept
        : arena_(std::move(arena)), root_(std::move(root)) {}

    std::unique_ptr<boost::json::monotonic_resource> arena_;  // declared first: outlives the tree
    boost::json::value root_;
};

/// `parse` into a ParsedDocument; the same checks and errors.
ParsedDocument parseDocument(std::string_view text);

/// `parseDocument` for a text that holds secrets (an answer with tokens): the tree and the
/// parser's scratch space live in memory that is wiped when it is released.
ParsedDocument parseSecretDocument(std::string_view text);

}  // namespace davivived::json

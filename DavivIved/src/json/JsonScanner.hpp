#pragma once
// Finds where the members of an object and the elements of a list lie in a JSON text
// without building any value, so that a large body can be cut into pieces that are
// parsed one at a time (and on several threads). The scanner checks the structure it
// walks (colons, commas, brackets, white space) but not the values it skips: every
// piece it hands out must still go through the strict parser, which is what makes the
// pieces together as strict as a parse of the whole text. Internal to the library.

#include "davivived/json/JsonParser.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace davivived::json {

/// One member of an object as it stands in the text: the key between its quotes
/// (escapes not resolved) and the whole text of the value.
struct MemberSpan {
    std::string_view key;
    std::string_view value;
    /// True when the key holds a backslash: its text is then not the key itself.
    bool keyEscaped = false;
};

/// The members of the object whose text is `object` (exactly, from "{" to "}"), in
/// text order, duplicates included; nothing when the structure is broken.
std::optional<std::vector<MemberSpan>> scanObject(std::string_view object);

/// The elements of the list whose text is `list` (exactly, from "[" to "]"); nothing
/// when the structure is broken.
std::optional<std::vector<std::string_view>> scanArray(std::string_view list);

/// The one value of a whole document, without the white space around it; nothing when
/// the text holds no single value.
std::optional<std::string_view> scanDocument(std::string_view text);

/// True when `parse` would accept the text (the same options and limits); builds nothing.
bool isValidJson(std::string_view text);

/// `parse` into the given storage with a nesting limit of its own (a piece of a larger
/// document may nest only as deep as the rest of the limit allows).
boost::json::value parseTree(std::string_view text, boost::json::storage_ptr storage,
                             std::size_t maxDepth = maxNestingDepth);

/// Parses one piece at a time into the same memory, reused from piece to piece: the
/// records of a large list cost no fresh memory each. The value of the last `parse`
/// stays valid until the next one.
class PieceParser {
public:
    PieceParser();
    PieceParser(const PieceParser&) = delete;
    PieceParser& operator=(const PieceParser&) = delete;

    /// Throws DecodingError as `parse` does.
    const boost::json::value& parse(std::string_view text, std::size_t maxDepth);

private:
    // Enough for the largest record of an ordinary vault; a larger one spills over.
    static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
    std::unique_ptr<unsigned char[]> buffer_;
    boost::json::monotonic_resource arena_;
    std::optional<boost::json::value> value_;  // emplaced: an assignment would copy into its old storage
};

}  // namespace davivived::json

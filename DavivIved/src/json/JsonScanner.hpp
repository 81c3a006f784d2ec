#pragma once
// Finds where the members of an object and the elements of a list lie in a JSON text
// without building any value, so that a large body can be cut into pieces that are
// parsed one at a time (and on several threads). The scanner checks the structure it
// walks (colons, commas, brackets, white space) but not the values it skips: every
// piece it hands out must still go through the strict parser, which is what makes the
// pieces together as strict as a parse of the whole text. Internal to the library.

#include "davivived/json/FlatValue.hpp"
#include "davivived/json/JsonParser.hpp"

#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/string.hpp>
#include <boost/json/string_view.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

/// How many keys `scanRecords` looks for at most.
inline constexpr std::size_t kMaxRecordKeys = 4;

/// One element of a list as it stands in the text, with the values of the few keys its
/// reader asked for when the element is an object.
struct RecordSpan {
    /// The element's whole text.
    std::string_view text;
    /// The whole text of the value of each asked key, in the order asked (the last one
    /// when the key repeats, as in a parsed object); empty when the key is absent or the
    /// element is not an object.
    std::array<std::string_view, kMaxRecordKeys> values{};
    /// True when a key of the element holds a backslash: keys are compared as they stand
    /// in the text, so the element must then be parsed to know its members.
    bool keyEscaped = false;
};

/// Calls `onRecord` with each element of the list whose text is `list` (exactly, from "["
/// to "]"), in order, with the values of `keys` (at most kMaxRecordKeys, compared as they
/// stand in the text) among its members, in one walk over the text and without a list of
/// the elements. False when the structure is broken (the structure scanArray and
/// scanObject check), after the calls for the elements before the break.
bool scanRecords(std::string_view list, std::span<const std::string_view> keys,
                 const std::function<void(const RecordSpan&)>& onRecord);

/// The one value of a whole document, without the white space around it; nothing when
/// the text holds no single value.
std::optional<std::string_view> scanDocument(std::string_view text);

/// A whole document's one object: its members, and the elements of the lists among them
/// that the reader asked for.
struct RootObject {
    std::vector<MemberSpan> members;
    /// For each member, in the same order: its elements when its key is one of the keys
    /// asked for (as the key stands in the text) and its value is a list whose elements
    /// scanArray accepts; nothing otherwise.
    std::vector<std::optional<std::vector<std::string_view>>> lists;
};

/// How many threads may walk one long list that `scanRootObject` cuts, and the least text
/// each one takes (below it a thread costs more than it saves). The outcome is the same
/// with any number.
struct ListThreads {
    unsigned threads = 1;
    std::size_t bytesEach = std::size_t{512} << 10;
};

/// The members of a whole document's one value when it is an object, white space around it
/// allowed (what scanObject(*scanDocument(text)) gives), and the elements of the lists of
/// `listKeys` (what scanArray gives for each), in one walk over the text. Nothing when the
/// document is not a single object or its structure is broken. A long list of objects
/// asked for is walked on up to `threads` threads.
std::optional<RootObject> scanRootObject(std::string_view text, std::span<const std::string_view> listKeys = {},
                                         const ListThreads& threads = {});

/// True when `parse` would accept the text (the same options and limits); builds nothing.
bool isValidJson(std::string_view text);

/// `parse` into the given storage with a nesting limit of its own (a piece of a larger
/// document may nest only as deep as the rest of the limit allows); `scratch` is where the
/// parser keeps what it has not yet placed in the tree.
boost::json::value parseTree(std::string_view text, boost::json::storage_ptr storage,
                             std::size_t maxDepth = maxNestingDepth, boost::json::storage_ptr scratch = {});

/// The limits and names that boost's parser reads from each handler of a strict parse:
/// those of the tree it builds, whichever form a handler builds.
struct StrictHandlerLimits {
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    using string_view = boost::json::string_view;
    using error_code = boost::system::error_code;
};

/// The options of every strict parse: no comments, no trailing commas, valid UTF-8 only,
/// at most `maxDepth` levels deep.
boost::json::parse_options strictParseOptions(std::size_t maxDepth);

/// The error of a text a strict parse refused after `consumed` characters.
[[noreturn]] void throwInvalidJson(const boost::system::error_code& error, std::size_t consumed);

/// The double of a number's whole text (`number`, the parts that arrived before, then
/// `last`), correctly rounded where Boost's own reading `parsed` may be one unit in the
/// last place off; clears `number`. Not finite for a number beyond every double.
double exactDouble(std::string& number, std::string_view last, double parsed);

/// Parses one piece at a time into the same memory, reused from piece to piece: the
/// records of a large list cost no fresh memory each. The value is flat (FlatValue): no
/// key is hashed and no text copied but those holding escapes. It stays valid until the
/// next `parse`, and points into `text`, which must outlive it.
class PieceParser {
public:
    PieceParser();
    PieceParser(const PieceParser&) = delete;
    PieceParser& operator=(const PieceParser&) = delete;

    /// Accepts and refuses what `parse` does (the same options and limits, `maxDepth`
    /// levels at most); throws DecodingError as `parse` does.
    const FlatValue& parse(std::string_view text, std::size_t maxDepth);

private:
    // Enough for the escaped texts of the largest record of an ordinary vault; more spills over.
    static constexpr std::size_t kBufferSize = std::size_t{16} * 1024;
    std::unique_ptr<unsigned char[]> buffer_;
    boost::json::monotonic_resource arena_;  // the texts that hold escapes, unescaped
    std::vector<FlatValue> values_;
    std::vector<std::size_t> open_;  // the containers begun and not yet ended
    std::string parts_;              // a text, key or number arriving in parts
};

}  // namespace davivived::json

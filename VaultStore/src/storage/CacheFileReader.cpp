/*
 * Parses a whole JSON text in one pass through a custom handler and builds the tree in the
 * reader's arena. Every parser event is passed on to a value_stack, except the text of the root
 * object's "syncData" member. That text gets an empty string in its place in the tree and is kept
 * aside as a view. The handler counts depth so that it sees only the root's keys, and a flag
 * raised by the matching key is lowered by the next value that is not a text. After the parse, the
 * constructor keeps the text as a view into the input, or as an owned copy when the parser had to
 * assemble it.
 */
#include "storage/CacheFileReader.hpp"

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace vaultstore::detail {
namespace {

// Compared only against keys of the root object (depth 1), so a nested "syncData" is an ordinary
// member.
constexpr std::string_view kSyncMember = "syncData";

// Builds the tree as the library's JSON reader does (floating-point numbers converted again
// from their text, correctly rounded; no number beyond every double), except for the text of
// a "syncData" member of the root object, which goes aside.
struct Builder {
    // The parser takes its size limits from these constants; they are the library's own maxima, so
    // the handler adds no limit of its own.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    using string_view = boost::json::string_view;
    using error_code = boost::system::error_code;

    // Its storage is set to the reader's arena before parsing, so the released tree lives in that
    // arena.
    boost::json::value_stack stack;
    std::string number;  // the text of a number that arrives in parts

    // Set before parsing so `within` can tell a view into the caller's text from one into the
    // parser's own buffer.
    std::string_view input;
    // Is 1 while inside the root object; the root itself counts as 0.
    std::size_t depth = 0;
    std::string rootKey;  // the parts of a key of the root object
    bool atSync = false;  // the value now starting is the root's "syncData"
    bool syncInParts = false;
    std::string syncParts;  // a "syncData" text that arrives in parts
    std::string syncCopy;   // the last such text, when it is not a view into `input`
    std::string_view syncText;

    // Uses std::less_equal, which orders any two pointers, rather than raw <=. For example, with
    // 100 bytes of input at p, a view at p+10 of 5 bytes passes because p <= p+10 and p+15 <=
    // p+100.
    bool within(std::string_view s) const noexcept {
        const std::less_equal<const char*> notAfter;
        return notAfter(input.data(), s.data()) && notAfter(s.data() + s.size(), input.data() + input.size());
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    // A "syncData" whose value is an object or array is no text, so the strings inside it must go
    // into the tree.
    bool on_object_begin(error_code&) {
        atSync = false;
        ++depth;
        return true;
    }
    // Gathers the n key and value pairs already on the stack into one object.
    bool on_object_end(std::size_t n, error_code&) {
        --depth;
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(error_code&) {
        atSync = false;
        ++depth;
        return true;
    }
    bool on_array_end(std::size_t n, error_code&) {
        --depth;
        stack.push_array(n);
        return true;
    }
    // A key that arrives in pieces is gathered so it can be compared whole in on_key.
    bool on_key_part(string_view s, std::size_t, error_code&) {
        if (depth == 1) rootKey.append(s.data(), s.size());
        stack.push_chars(s);
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        if (depth == 1) {
            rootKey.append(s.data(), s.size());
            // Any other root key lowers the flag, so only the value right after the key "syncData"
            // is set aside.
            atSync = rootKey == kSyncMember;
            rootKey.clear();
        }
        stack.push_key(s);
        return true;
    }
    // The pieces of the sync text are kept out of the tree and gathered aside.
    bool on_string_part(string_view s, std::size_t, error_code&) {
        if (atSync) {
            syncInParts = true;
            syncParts.append(s.data(), s.size());
            return true;
        }
        stack.push_chars(s);
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        if (!atSync) {
            stack.push_string(s);
            return true;
        }
        // A later duplicate replaces an earlier one, as in the tree.
        const std::string_view text(s.data(), s.size());
        // A text that arrived whole and lies inside `input` costs no copy. Otherwise the pieces
        // and this last piece are moved into syncCopy, and the view points there.
        if (!syncInParts && within(text)) {
            syncText = text;
        } else {
            syncParts.append(text);
            syncCopy = std::move(syncParts);
            syncText = syncCopy;
        }
        // Reset so that a later duplicate "syncData" starts from nothing.
        syncParts.clear();
        syncInParts = false;
        atSync = false;
        // Keeps the key in the tree with an empty text as its value.
        stack.push_string({});
        return true;
    }
    // Kept for on_double, which needs the full text of the number.
    bool on_number_part(string_view s, error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    // Integers need no re-reading, so any gathered pieces are dropped.
    bool on_int64(std::int64_t i, string_view, error_code&) {
        atSync = false;
        number.clear();
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, string_view, error_code&) {
        atSync = false;
        number.clear();
        stack.push_uint64(u);
        return true;
    }
    // Reads the number's full text again with from_chars and keeps that result only when it parses
    // and uses every character; otherwise the parser's value stays. A result that is not finite
    // stops the parse with exponent_overflow.
    bool on_double(double d, string_view s, error_code& ec) {
        atSync = false;
        number.append(s.data(), s.size());
        double exact = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), exact);
        if (result.ec == std::errc() && result.ptr == number.data() + number.size()) d = exact;
        number.clear();
        if (!std::isfinite(d)) {
            ec = boost::json::error::exponent_overflow;
            return false;
        }
        stack.push_double(d);
        return true;
    }
    bool on_bool(bool b, error_code&) {
        atSync = false;
        stack.push_bool(b);
        return true;
    }
    bool on_null(error_code&) {
        atSync = false;
        stack.push_null();
        return true;
    }
    // The parse options refuse comments, so these exist only because the handler interface
    // requires them.
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

// The options turn off comments, trailing commas and invalid UTF-8, and limit nesting to the
// library's depth.
CacheFileReader::CacheFileReader(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = davivived::json::maxNestingDepth;
    options.allow_invalid_utf8 = false;
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    boost::json::basic_parser<Builder> parser(options);
    Builder& builder = parser.handler();
    builder.input = text;
    builder.stack.reset(boost::json::storage_ptr(&arena_));
    boost::system::error_code error;
    // Passing false for "more" marks the text as complete, so an unfinished document is an error.
    // Bytes left over after the root value become extra_data, and the offset in the message is
    // `consumed`.
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
    if (!error && consumed < text.size()) error = boost::json::error::extra_data;
    if (error) {
        throw davivived::DecodingError::dataCorrupted(
            {}, "The given data was not valid JSON: " + error.message() + " at offset " + std::to_string(consumed));
    }
    // The builder lives inside the parser and goes with it when the constructor ends. The tree is
    // released into root_ here, and any owned copy of the sync text is moved just below.
    root_.emplace(builder.stack.release());
    // An empty text, or a view into the caller's text, can be kept as it is. Any other view points
    // into the builder's copy, so that copy moves into syncCopy_ first.
    if (builder.syncText.empty() || builder.within(builder.syncText)) {
        syncText_ = builder.syncText;
    } else {
        syncCopy_ = std::move(builder.syncCopy);
        syncText_ = syncCopy_;
    }
}

}  // namespace vaultstore::detail

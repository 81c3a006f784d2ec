#include "davivived/json/JsonParser.hpp"

#include "core/LargeBuffer.hpp"
#include "json/JsonScanner.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace davivived::json {
namespace {

// Builds the tree as Boost's own parser does, except for floating-point numbers:
// Boost 1.81 converts some decimal texts to a neighbouring double (one unit in the
// last place off), so a number the server sent would not be written back as it came.
// Each such number is converted again from its text, correctly rounded.
struct TreeBuilder : StrictHandlerLimits {
    /// `scratch` holds the values and the texts in parts while they are built.
    explicit TreeBuilder(boost::json::storage_ptr scratch = {}) : stack(std::move(scratch)) {}

    boost::json::value_stack stack;
    std::string number;  // the text of a number that arrives in parts

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t n, error_code&) {
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t n, error_code&) {
        stack.push_array(n);
        return true;
    }
    bool on_key_part(string_view s, std::size_t, error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        stack.push_key(s);
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        stack.push_chars(s);
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        stack.push_string(s);
        return true;
    }
    bool on_number_part(string_view s, error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, string_view, error_code&) {
        number.clear();
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, string_view, error_code&) {
        number.clear();
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, string_view s, error_code& ec) {
        d = exactDouble(number, std::string_view(s.data(), s.size()), d);
        if (!std::isfinite(d)) {
            // A number beyond every double (1e400) has no value that could be written back.
            ec = boost::json::error::exponent_overflow;
            return false;
        }
        stack.push_double(d);
        return true;
    }
    bool on_bool(bool b, error_code&) {
        stack.push_bool(b);
        return true;
    }
    bool on_null(error_code&) {
        stack.push_null();
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

boost::json::parse_options strictParseOptions(std::size_t maxDepth) {
    boost::json::parse_options options;
    options.max_depth = maxDepth;
    options.allow_invalid_utf8 = false;  // text values must be valid UTF-8
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    return options;
}

void throwInvalidJson(const boost::system::error_code& error, std::size_t consumed) {
    throw DecodingError::dataCorrupted(
        {}, "The given data was not valid JSON: " + error.message() + " at offset " + std::to_string(consumed));
}

double exactDouble(std::string& number, std::string_view last, double parsed) {
    number.append(last.data(), last.size());
    double exact = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), exact);
    // Out of range: an underflow keeps Boost's reading (zero or the nearest subnormal).
    if (result.ec == std::errc() && result.ptr == number.data() + number.size()) parsed = exact;
    number.clear();
    return parsed;
}

boost::json::value parseTree(std::string_view text, boost::json::storage_ptr storage, std::size_t maxDepth,
                             boost::json::storage_ptr scratch) {
    boost::json::basic_parser<TreeBuilder> parser(strictParseOptions(maxDepth), std::move(scratch));
    parser.handler().stack.reset(std::move(storage));
    boost::system::error_code error;
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
    if (!error && consumed < text.size()) error = boost::json::error::extra_data;
    if (error) throwInvalidJson(error, consumed);
    return parser.handler().stack.release();
}

boost::json::value parse(std::string_view text) {
    // One arena for the whole tree: a sync body of a large vault has hundreds of
    // thousands of small values, all released together with the tree.
    return parseTree(text, boost::json::make_shared_resource<boost::json::monotonic_resource>());
}

namespace {

// Where the arena of a large document's tree gets its blocks: mappings of its own advised
// to huge pages. A tree takes about twice its text; its first block is sized for that.
class HugePageBlocks final : public boost::json::memory_resource {
private:
    void* do_allocate(std::size_t size, std::size_t) override { return LargeBuffer::map(size); }
    void do_deallocate(void* block, std::size_t size, std::size_t) override { LargeBuffer::unmap(block, size); }
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

constexpr std::size_t kLargeText = std::size_t{1} << 20;

std::unique_ptr<boost::json::monotonic_resource> arenaFor(std::string_view text) {
    // Small documents keep the arena's own small blocks from the heap.
    if (text.size() < kLargeText) return std::make_unique<boost::json::monotonic_resource>();
    return std::make_unique<boost::json::monotonic_resource>(text.size() * 5 / 2,
                                                             boost::json::make_shared_resource<HugePageBlocks>());
}

}  // namespace

ParsedDocument parseDocument(std::string_view text) {
    auto arena = arenaFor(text);
    // A plain (not shared) pointer to an arena that frees nothing one by one: the tree's
    // values then skip their destructors, and the arena releases its blocks at the end.
    boost::json::value root = parseTree(text, boost::json::storage_ptr(arena.get()));
    return ParsedDocument(std::move(arena), std::move(root));
}

namespace {

// Blocks from the heap that are wiped before they go back: the memory of a tree whose
// texts are secrets (tokens), and of the parser's scratch space while it builds one.
class WipedBlocks final : public boost::json::memory_resource {
private:
    void* do_allocate(std::size_t size, std::size_t) override { return ::operator new(size); }
    void do_deallocate(void* block, std::size_t size, std::size_t) override {
        secureWipe(block, size);
        ::operator delete(block);
    }
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

ParsedDocument parseSecretDocument(std::string_view text) {
    const auto wiped = boost::json::make_shared_resource<WipedBlocks>();
    auto arena = std::make_unique<boost::json::monotonic_resource>(1024, wiped);
    boost::json::value root = parseTree(text, boost::json::storage_ptr(arena.get()), maxNestingDepth, wiped);
    return ParsedDocument(std::move(arena), std::move(root));
}

}  // namespace davivived::json

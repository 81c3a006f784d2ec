#include "davivived/json/JsonReader.hpp"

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
struct TreeBuilder {
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    using string_view = boost::json::string_view;
    using error_code = boost::system::error_code;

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
        number.append(s.data(), s.size());
        double exact = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), exact);
        // Out of range: an underflow keeps Boost's reading (zero or the nearest subnormal).
        if (result.ec == std::errc() && result.ptr == number.data() + number.size()) d = exact;
        number.clear();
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

boost::json::value parseTree(std::string_view text, boost::json::storage_ptr storage, std::size_t maxDepth) {
    boost::json::parse_options options;
    options.max_depth = maxDepth;
    options.allow_invalid_utf8 = false;  // text values must be valid UTF-8
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    boost::json::basic_parser<TreeBuilder> parser(options);
    parser.handler().stack.reset(std::move(storage));
    boost::system::error_code error;
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
    if (!error && consumed < text.size()) error = boost::json::error::extra_data;
    if (error) {
        throw DecodingError::dataCorrupted(
            {}, "The given data was not valid JSON: " + error.message() + " at offset " + std::to_string(consumed));
    }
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

CodingPath DecodingPath::codingPath() const {
    std::size_t depth = 0;
    for (const DecodingPath* step = this; step != nullptr && step->parent_ != nullptr; step = step->parent_) ++depth;
    CodingPath path(depth);
    const DecodingPath* step = this;
    for (std::size_t i = depth; i > 0; --i, step = step->parent_) {
        path[i - 1] = step->isIndex_ ? CodingKey::index(step->index_) : CodingKey::member(std::string(step->key_));
    }
    return path;
}

std::string_view describeKind(const boost::json::value& value) noexcept {
    switch (value.kind()) {
        case boost::json::kind::null:
            return "null";
        case boost::json::kind::bool_:
            return "a boolean";
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
            return "an integer";
        case boost::json::kind::double_:
            return "a number with a fraction or exponent";
        case boost::json::kind::string:
            return "a string";
        case boost::json::kind::array:
            return "an array";
        case boost::json::kind::object:
            return "an object";
    }
    return "an unknown value";
}

namespace {

[[noreturn]] void throwWrongKind(const boost::json::value& value, const DecodingPath& path, std::string_view record,
                                 std::string_view expected, std::string_view expectedText) {
    std::string description = "expected ";
    description += expectedText;
    description += " but found ";
    description += describeKind(value);
    if (value.is_null()) {
        throw DecodingError::valueNotFound(std::string(expected), path.codingPath(), std::move(description),
                                           std::string(record));
    }
    throw DecodingError::typeMismatch(std::string(expected), path.codingPath(), std::move(description),
                                      std::string(record));
}

}  // namespace

std::string_view readString(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
    if (const auto* string = value.if_string()) return std::string_view(string->data(), string->size());
    throwWrongKind(value, path, record, "String", "a string");
}

std::int64_t readInt64(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
    if (const auto* integer = value.if_int64()) return *integer;
    if (const auto* unsignedInteger = value.if_uint64()) {
        if (*unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*unsignedInteger);
        }
        throw DecodingError::dataCorrupted(
            path.codingPath(),
            "number " + std::to_string(*unsignedInteger) + " does not fit in a signed 64-bit integer",
            std::string(record));
    }
    throwWrongKind(value, path, record, "Int64", "an integer");
}

bool readBool(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
    if (const auto* boolean = value.if_bool()) return *boolean;
    throwWrongKind(value, path, record, "Bool", "a boolean");
}

double readDouble(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
    if (const auto* number = value.if_double()) return *number;
    if (const auto* integer = value.if_int64()) return static_cast<double>(*integer);
    if (const auto* unsignedInteger = value.if_uint64()) return static_cast<double>(*unsignedInteger);
    throwWrongKind(value, path, record, "Double", "a number");
}

const boost::json::object& readObject(const boost::json::value& value, const DecodingPath& path,
                                      std::string_view record) {
    if (const auto* object = value.if_object()) return *object;
    throwWrongKind(value, path, record, "Object", "an object");
}

const boost::json::array& readArray(const boost::json::value& value, const DecodingPath& path,
                                    std::string_view record) {
    if (const auto* array = value.if_array()) return *array;
    throwWrongKind(value, path, record, "Array", "an array");
}

std::string noneOfPresentDescription(std::span<const std::string_view> candidateKeys) {
    std::string text = "none of [";
    bool first = true;
    for (const std::string_view key : candidateKeys) {
        if (!first) text += ", ";
        first = false;
        text += '"';
        text += key;
        text += '"';
    }
    text += "] present";
    return text;
}

MemberKeyIndex::MemberKeyIndex(std::vector<std::string_view> keys) : keys_(std::move(keys)) {
    if (keys_.size() > maxKeys) throw std::logic_error("a record reads at most 48 candidate keys");
    // At least four slots per key: most probes for a key the record does not read end
    // at an empty slot without comparing any text.
    std::size_t size = 8;
    while (size < keys_.size() * 4) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t number = 0; number < keys_.size(); ++number) {
        if (find(keys_[number]) != npos) throw std::logic_error("a record lists a candidate key twice");
        std::size_t slot = hash(keys_[number]) & mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask_;
        slots_[slot] = static_cast<std::uint8_t>(number + 1);
    }
}

std::size_t MemberKeyIndex::hash(std::string_view key) noexcept {
    // Length and three characters tell the keys of one record apart well enough
    // ("address1" and "address2" differ in the last); a collision costs one compare.
    std::size_t h = key.size();
    if (!key.empty()) {
        h = h * 131 + static_cast<unsigned char>(key.front());
        h = h * 131 + static_cast<unsigned char>(key[key.size() / 2]);
        h = h * 131 + static_cast<unsigned char>(key.back());
    }
    return static_cast<std::size_t>((static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ULL) >> 40);
}

std::size_t MemberKeyIndex::find(std::string_view key) const noexcept {
    for (std::size_t slot = hash(key) & mask_;; slot = (slot + 1) & mask_) {
        const std::uint8_t entry = slots_[slot];
        if (entry == 0) return npos;
        if (keys_[entry - 1u] == key) return entry - 1u;
    }
}

ObjectReader::ObjectReader(const boost::json::value& value, const DecodingPath& path, std::string_view record)
    : object_(&readObject(value, path, record)), path_(path), record_(record) {}

const boost::json::value* ObjectReader::lookup(std::string_view key) const noexcept {
    return object_->if_contains(boost::json::string_view(key.data(), key.size()));
}

void ObjectReader::throwKeyNotFound(std::initializer_list<std::string_view> anyOf) const {
    const std::string_view first = anyOf.size() > 0 ? *anyOf.begin() : std::string_view();
    throw DecodingError::keyNotFound(std::string(first), path_.codingPath(), noneOfPresentDescription(anyOf),
                                     std::string(record_));
}

}  // namespace davivived::json

/*
 * Turns JSON text into a Boost.JSON tree and reads typed values out of it, raising DecodingError
 * with a coding path and a record name whenever a value has the wrong shape. parse builds the
 * tree, and each read function checks one value's kind, returning it or throwing. ObjectReader
 * wraps one object together with the path and record name it was built with, so its lookups and
 * missing-key errors report where they happened. DecodingPath is a chain of steps linked by parent
 * pointers, and it is turned into a CodingPath only when an error is about to be thrown.
 */
#include "davivived/JsonReader.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <limits>

namespace davivived::json {

boost::json::value parse(std::string_view text) {
    boost::json::parse_options options;
    // Input nested deeper than maxNestingDepth makes the parse fail. That failure is reported
    // below as corrupted data, so the tree cannot grow without bound.
    options.max_depth = maxNestingDepth;
    options.allow_invalid_utf8 = false;  // text values must be valid UTF-8
    // One arena for the whole tree: a sync body of a large vault has hundreds of
    // thousands of small values, all released together with the tree.
    boost::json::storage_ptr storage = boost::json::make_shared_resource<boost::json::monotonic_resource>();
    boost::system::error_code error;
    // The parsed value keeps a shared reference to the arena, so moving storage in here keeps it
    // alive for as long as the tree uses it.
    boost::json::value value = boost::json::parse(text, error, std::move(storage), options);
    if (error) {
        // The empty path stands for the document root, because the error arises before any step
        // has been entered.
        throw DecodingError::dataCorrupted({}, "The given data was not valid JSON: " + error.message());
    }
    return value;
}

CodingPath DecodingPath::codingPath() const {
    std::size_t depth = 0;
    // Steps without a parent add no key. For example, root → "ciphers" → 3 counts a depth of 2.
    for (const DecodingPath* step = this; step != nullptr && step->parent_ != nullptr; step = step->parent_) ++depth;
    CodingPath path(depth);
    const DecodingPath* step = this;
    // Walks from this leaf toward the root and fills the slots from the end, so the finished path
    // reads root-first: ["ciphers", 3].
    for (std::size_t i = depth; i > 0; --i, step = step->parent_) {
        path[i - 1] = step->isIndex_ ? CodingKey::index(step->index_) : CodingKey::member(std::string(step->key_));
    }
    return path;
}

// Each phrase completes messages such as "expected a string but found an integer". Both integer
// kinds share one phrase, because Boost.JSON stores a non-negative integer as int64 when it fits
// and as uint64 only when it doesn't.
std::string_view describeKind(const boost::json::value& value) noexcept {
    switch (value.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "a boolean";
        case boost::json::kind::int64:
        case boost::json::kind::uint64: return "an integer";
        case boost::json::kind::double_: return "a number with a fraction or exponent";
        case boost::json::kind::string: return "a string";
        case boost::json::kind::array: return "an array";
        case boost::json::kind::object: return "an object";
    }
    return "an unknown value";
}

namespace {

// A null value becomes valueNotFound and any other wrong kind becomes typeMismatch, so an explicit
// null can be told apart from a wrongly typed value. expected is the short name carried in the
// error, and expectedText is the phrase used in the message.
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
    // The view points into the parsed tree and is valid only while that tree lives.
    if (const auto* string = value.if_string()) return std::string_view(string->data(), string->size());
    // throwWrongKind never returns, so no return statement is needed after it.
    throwWrongKind(value, path, record, "String", "a string");
}

std::int64_t readInt64(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
    if (const auto* integer = value.if_int64()) return *integer;
    if (const auto* unsignedInteger = value.if_uint64()) {
        // A uint64 value at or below the int64 maximum is converted. One above it, such as
        // 18446744073709551615, is still an integer but cannot be represented, so it counts as
        // corrupted data rather than a type mismatch.
        if (*unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*unsignedInteger);
        }
        throw DecodingError::dataCorrupted(path.codingPath(),
                                           "number " + std::to_string(*unsignedInteger) +
                                               " does not fit in a signed 64-bit integer",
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
    // Integers are widened, so a JSON 3 reads as 3.0. uint64 values above 2^53 may round in the
    // conversion.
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

// For example, {"kdf", "Kdf"} produces: none of ["kdf", "Kdf"] present.
std::string noneOfPresentDescription(std::initializer_list<std::string_view> candidateKeys) {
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

// readObject throws unless value is an object, so object_ is never null after construction. It
// points into value, which must outlive the reader.
ObjectReader::ObjectReader(const boost::json::value& value, const DecodingPath& path, std::string_view record)
    : object_(&readObject(value, path, record)), path_(path), record_(record) {}

const boost::json::value* ObjectReader::lookup(std::string_view key) const noexcept {
    // Returns null when the key is absent. The match is exact, so "Kdf" does not find "kdf".
    return object_->if_contains(boost::json::string_view(key.data(), key.size()));
}

void ObjectReader::throwKeyNotFound(std::initializer_list<std::string_view> anyOf) const {
    // The first candidate key names the missing key in the error. An empty list yields an empty
    // key name.
    const std::string_view first = anyOf.size() > 0 ? *anyOf.begin() : std::string_view();
    throw DecodingError::keyNotFound(std::string(first), path_.codingPath(), noneOfPresentDescription(anyOf),
                                     std::string(record_));
}

}  // namespace davivived::json

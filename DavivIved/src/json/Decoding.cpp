/*
 * Reads typed scalars, objects and arrays from both Boost JSON values and FlatValue values. When a
 * value has the wrong kind, it throws a DecodingError carrying the coding path and the record
 * name. A DecodingPath is a chain of steps linked through parent_, and it is turned into a
 * CodingPath only when an error is built. Both value types share throwWrongKind, which reports a
 * null as valueNotFound and any other wrong kind as typeMismatch.
 */
#include "davivived/json/Decoding.hpp"

#include <limits>
#include <string>
#include <utility>

namespace davivived::json {

CodingPath DecodingPath::codingPath() const {
    std::size_t depth = 0;
    // The root step has no parent and adds no key, so depth counts only the steps that have a
    // parent; the root alone gives an empty path.
    for (const DecodingPath* step = this; step != nullptr && step->parent_ != nullptr; step = step->parent_) ++depth;
    CodingPath path(depth);
    const DecodingPath* step = this;
    // Walking up from the deepest step fills the path from its end. For root, then member items,
    // then index 2, depth is 2 and the path becomes [items, 2].
    for (std::size_t i = depth; i > 0; --i, step = step->parent_) {
        path[i - 1] = step->isIndex_ ? CodingKey::index(step->index_) : CodingKey::member(std::string(step->key_));
    }
    return path;
}

// throwWrongKind compares the returned text with "null", so changing that text changes which error
// is thrown.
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

template <typename Value>
[[noreturn]] void throwWrongKind(const Value& value, const DecodingPath& path, std::string_view record,
                                 std::string_view expected, std::string_view expectedText) {
    // The description reads, for example, "expected a string but found an integer"; the expected
    // name ("String") becomes the error's key.
    std::string description = "expected ";
    description += expectedText;
    description += " but found ";
    description += describeKind(value);
    // A null where a value was required counts as a missing value rather than a mistyped one.
    if (describeKind(value) == "null") {
        throw DecodingError::valueNotFound(std::string(expected), path.codingPath(), std::move(description),
                                           std::string(record));
    }
    throw DecodingError::typeMismatch(std::string(expected), path.codingPath(), std::move(description),
                                      std::string(record));
}

}  // namespace

std::string_view readString(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
    // The view points into the Boost string, so it is valid only while that value lives.
    if (const auto* string = value.if_string()) return std::string_view(string->data(), string->size());
    throwWrongKind(value, path, record, "String", "a string");
}

std::int64_t readInt64(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
    if (const auto* integer = value.if_int64()) return *integer;
    // An unsigned value up to INT64_MAX is returned as signed. For 9223372036854775808 the check
    // fails and dataCorrupted is thrown rather than typeMismatch, because the kind was right and
    // only the range was wrong.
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
    // Integers are also accepted as doubles. Above 2^53 the conversion rounds, so 9007199254740993
    // becomes 9007199254740992.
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

// Mirrors the Boost overload, so a FlatValue gives the same error texts and the same null check in
// throwWrongKind.
std::string_view describeKind(const FlatValue& value) noexcept {
    switch (value.kind()) {
        case FlatValue::Kind::null:
            return "null";
        case FlatValue::Kind::boolean:
            return "a boolean";
        case FlatValue::Kind::int64:
        case FlatValue::Kind::uint64:
            return "an integer";
        case FlatValue::Kind::number:
            return "a number with a fraction or exponent";
        case FlatValue::Kind::string:
            return "a string";
        case FlatValue::Kind::array:
            return "an array";
        case FlatValue::Kind::object:
            return "an object";
    }
    return "an unknown value";
}

std::string_view readString(const FlatValue& value, const DecodingPath& path, std::string_view record) {
    // The returned view refers into value and must not outlive it.
    if (value.kind() == FlatValue::Kind::string) return value.string();
    throwWrongKind(value, path, record, "String", "a string");
}

std::int64_t readInt64(const FlatValue& value, const DecodingPath& path, std::string_view record) {
    if (value.kind() == FlatValue::Kind::int64) return value.int64();
    // Same range rule as the Boost overload: an unsigned value above INT64_MAX is reported as
    // dataCorrupted.
    if (value.kind() == FlatValue::Kind::uint64) {
        const std::uint64_t unsignedInteger = value.uint64();
        if (unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsignedInteger);
        }
        throw DecodingError::dataCorrupted(
            path.codingPath(), "number " + std::to_string(unsignedInteger) + " does not fit in a signed 64-bit integer",
            std::string(record));
    }
    throwWrongKind(value, path, record, "Int64", "an integer");
}

bool readBool(const FlatValue& value, const DecodingPath& path, std::string_view record) {
    if (value.kind() == FlatValue::Kind::boolean) return value.boolean();
    throwWrongKind(value, path, record, "Bool", "a boolean");
}

double readDouble(const FlatValue& value, const DecodingPath& path, std::string_view record) {
    switch (value.kind()) {
        case FlatValue::Kind::number:
            return value.number();
        case FlatValue::Kind::int64:
            return static_cast<double>(value.int64());
        case FlatValue::Kind::uint64:
            return static_cast<double>(value.uint64());
        default:
            // throwWrongKind never returns, so no value is needed after the switch.
            throwWrongKind(value, path, record, "Double", "a number");
    }
}

const FlatValue& readObject(const FlatValue& value, const DecodingPath& path, std::string_view record) {
    // A FlatValue holds an object or array as itself, so the checked value is returned unchanged.
    if (value.kind() == FlatValue::Kind::object) return value;
    throwWrongKind(value, path, record, "Object", "an object");
}

const FlatValue& readArray(const FlatValue& value, const DecodingPath& path, std::string_view record) {
    if (value.kind() == FlatValue::Kind::array) return value;
    throwWrongKind(value, path, record, "Array", "an array");
}

// Quotes each key and joins them with commas: keys name and Name give none of ["name", "Name"]
// present, and an empty span gives none of [] present.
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

}  // namespace davivived::json

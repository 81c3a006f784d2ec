#pragma once
// Strict, typed reading of values out of a parsed JSON tree. The typed readers refuse a
// value of the wrong kind instead of converting it: 1.9 is not an integer,
// 18446744073709551615 does not fit a signed 64-bit integer, true is not a number, a
// number is not text. Failures are DecodingError values that name the record and the
// path of members and list positions that led to the value.

#include "davivived/core/Bytes.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/FlatValue.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace davivived::json {

/// Where a value sits in the document being read. Each step lives on the stack of
/// the reader that takes it, so a path costs nothing until an error needs it.
class DecodingPath {
public:
    /// The top of the document.
    DecodingPath() noexcept = default;

    /// The value of member `key` of the object at this path. `key` must outlive the result.
    DecodingPath member(std::string_view key) const noexcept { return DecodingPath(this, key, 0, false); }
    /// The element at `position` of the list at this path.
    DecodingPath element(std::size_t position) const noexcept { return DecodingPath(this, {}, position, true); }

    /// The steps from the top of the document to here.
    CodingPath codingPath() const;

private:
    DecodingPath(const DecodingPath* parent, std::string_view key, std::size_t index, bool isIndex) noexcept
        : parent_(parent), key_(key), index_(index), isIndex_(isIndex) {}

    const DecodingPath* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

/// A name for a JSON value's kind in error texts ("a string", "null", "an integer", ...).
std::string_view describeKind(const boost::json::value& value) noexcept;

// Typed readers. `record` names the record being read, for the error.
std::string_view readString(const boost::json::value& value, const DecodingPath& path, std::string_view record = {});
std::int64_t readInt64(const boost::json::value& value, const DecodingPath& path, std::string_view record = {});
bool readBool(const boost::json::value& value, const DecodingPath& path, std::string_view record = {});
/// Any JSON number; an integer is widened to the nearest double.
double readDouble(const boost::json::value& value, const DecodingPath& path, std::string_view record = {});
const boost::json::object& readObject(const boost::json::value& value, const DecodingPath& path,
                                      std::string_view record = {});
const boost::json::array& readArray(const boost::json::value& value, const DecodingPath& path,
                                    std::string_view record = {});

// The same readers over a flat value (FlatValue): the same kinds accepted, the same errors.
std::string_view describeKind(const FlatValue& value) noexcept;
std::string_view readString(const FlatValue& value, const DecodingPath& path, std::string_view record = {});
std::int64_t readInt64(const FlatValue& value, const DecodingPath& path, std::string_view record = {});
bool readBool(const FlatValue& value, const DecodingPath& path, std::string_view record = {});
double readDouble(const FlatValue& value, const DecodingPath& path, std::string_view record = {});
/// `value` itself, once known to be an object (or a list).
const FlatValue& readObject(const FlatValue& value, const DecodingPath& path, std::string_view record = {});
const FlatValue& readArray(const FlatValue& value, const DecodingPath& path, std::string_view record = {});

/// How a value of type T is read from a JSON value (a parsed tree's or a flat one). Records are read by their static
/// `decode(value, path)`; lists element by element; texts, integers, booleans and
/// doubles by the typed readers above.
template <typename T>
struct Decoding;

template <typename T>
concept DecodableRecord = requires(const boost::json::value& value, const DecodingPath& path) {
    { T::decode(value, path) } -> std::same_as<T>;
};

/// A record that reads itself from a flat value too.
template <typename T>
concept FlatDecodableRecord = requires(const FlatValue& value, const DecodingPath& path) {
    { T::decode(value, path) } -> std::same_as<T>;
};

/// A T that Decoding<T> reads from a flat value.
template <typename T>
concept FlatDecodable = requires(const FlatValue& value, const DecodingPath& path, std::string_view record) {
    { Decoding<T>::read(value, path, record) } -> std::same_as<T>;
};

/// A T that Decoding<T> reads from a parsed tree.
template <typename T>
concept TreeDecodable = requires(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
    { Decoding<T>::read(value, path, record) } -> std::same_as<T>;
};

// A record, from whichever kind of value it reads: a record whose texts are views reads from
// a flat value only.
template <typename T>
requires DecodableRecord<T> || FlatDecodableRecord<T>
struct Decoding<T> {
    static T read(const boost::json::value& value, const DecodingPath& path,
                  std::string_view) requires DecodableRecord<T> {
        return T::decode(value, path);
    }
    static T read(const FlatValue& value, const DecodingPath& path, std::string_view) requires FlatDecodableRecord<T> {
        return T::decode(value, path);
    }
};
template <>
struct Decoding<std::string> {
    template <typename Value>
    static std::string read(const Value& value, const DecodingPath& path, std::string_view record) {
        return std::string(readString(value, path, record));
    }
};
template <>
struct Decoding<SecureString> {
    template <typename Value>
    static SecureString read(const Value& value, const DecodingPath& path, std::string_view record) {
        return SecureString(readString(value, path, record));
    }
};
/// A view of the text, from a flat value only: it lives as long as the parsed text and the
/// parser's memory it points into.
template <>
struct Decoding<std::string_view> {
    static std::string_view read(const FlatValue& value, const DecodingPath& path, std::string_view record) {
        return readString(value, path, record);
    }
};
template <>
struct Decoding<std::int64_t> {
    template <typename Value>
    static std::int64_t read(const Value& value, const DecodingPath& path, std::string_view record) {
        return readInt64(value, path, record);
    }
};
template <>
struct Decoding<bool> {
    template <typename Value>
    static bool read(const Value& value, const DecodingPath& path, std::string_view record) {
        return readBool(value, path, record);
    }
};
template <>
struct Decoding<double> {
    template <typename Value>
    static double read(const Value& value, const DecodingPath& path, std::string_view record) {
        return readDouble(value, path, record);
    }
};
template <typename T>
struct Decoding<std::vector<T>> {
    static std::vector<T> read(const boost::json::value& value, const DecodingPath& path,
                               std::string_view record) requires TreeDecodable<T> {
        const auto& array = readArray(value, path, record);
        std::vector<T> out;
        out.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            out.push_back(Decoding<T>::read(array[i], path.element(i), record));
        }
        return out;
    }
    static std::vector<T> read(const FlatValue& value, const DecodingPath& path,
                               std::string_view record) requires FlatDecodable<T> {
        const FlatValue& array = readArray(value, path, record);
        std::vector<T> out;
        out.reserve(array.size());
        std::size_t i = 0;
        for (const FlatValue& element : array.children()) {
            out.push_back(Decoding<T>::read(element, path.element(i), record));
            ++i;
        }
        return out;
    }
};

/// The description of a missing member: `none of ["kdf", "Kdf"] present`.
std::string noneOfPresentDescription(std::span<const std::string_view> candidateKeys);
inline std::string noneOfPresentDescription(std::initializer_list<std::string_view> candidateKeys) {
    return noneOfPresentDescription(std::span<const std::string_view>(candidateKeys.begin(), candidateKeys.size()));
}

}  // namespace davivived::json

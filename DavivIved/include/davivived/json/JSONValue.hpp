#pragma once
// A JSON tree that keeps every kind apart: booleans, integers, floating-point
// numbers, text, lists, objects and null. A value read from the server is written
// back in the same JSON kind, so a member that the system does not model survives
// a round trip unchanged ("type": 1 stays 1, never 1.0; true never becomes 1).
//
// Values are immutable: lists and objects are shared between copies and never
// changed in place. To edit a document, copy its map (a shallow copy), change the
// copy and wrap it again. Every value knows its nesting depth, and no value deeper
// than json::maxNestingDepth can be built, so every recursive walk is bounded.

#include "davivived/core/Bytes.hpp"
#include "davivived/json/Decoding.hpp"
#include "davivived/json/JsonParser.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace davivived {

class JSONValue;

/// Hash for maps keyed by text that can be searched with a string_view.
struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using JSONArray = std::vector<JSONValue>;
/// A document: the members of one JSON object. Member order is not kept.
using Document = std::unordered_map<std::string, JSONValue, TransparentStringHash, std::equal_to<>>;

class JSONValue {
public:
    /// The cases, in declaration order: bool, int, double, string, array, object, null.
    enum class Kind : std::uint8_t { boolean, integer, floatingPoint, string, array, object, null };

    /// JSON null.
    JSONValue() noexcept = default;

    static JSONValue boolean(bool value) noexcept;
    static JSONValue integer(std::int64_t value) noexcept;
    static JSONValue floatingPoint(double value) noexcept;
    static JSONValue string(std::string value);
    /// Throws std::length_error when the list would nest deeper than json::maxNestingDepth.
    static JSONValue array(JSONArray elements);
    /// Throws std::length_error when the object would nest deeper than json::maxNestingDepth.
    static JSONValue object(Document members);
    static JSONValue null() noexcept { return JSONValue(); }

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    /// The payload of `string`, else nothing.
    const std::string* stringValue() const noexcept;
    /// The payload of `object`, else nothing.
    const Document* objectValue() const noexcept;
    /// The payload of `array`, else nothing.
    const JSONArray* arrayValue() const noexcept;
    /// An `int` as a double, a `double` unchanged; nothing for every other case (booleans too).
    std::optional<double> numberValue() const noexcept;

    // Case matching (the payload when the value is that case).
    std::optional<bool> boolCase() const noexcept;
    std::optional<std::int64_t> intCase() const noexcept;
    std::optional<double> doubleCase() const noexcept;

    /// 0 for a scalar; 1 + the deepest element or member for a list or an object.
    std::size_t depth() const noexcept { return depth_; }

    /// Reads one JSON value: null, then boolean, then signed 64-bit integer, then
    /// double (a fraction, an exponent, or an integer beyond the signed 64-bit range),
    /// then text, list or object. Throws DecodingError::dataCorrupted
    /// ("unrepresentable JSON value") for a tree nested deeper than the limit.
    static JSONValue fromJson(const boost::json::value& value);
    /// Parses a JSON text and reads it (DecodingError when it is not JSON).
    static JSONValue parse(std::string_view text);

    /// The value as a Boost.JSON tree, every kind kept (the counterpart of a
    /// Foundation object tree).
    boost::json::value toJson() const;

    /// Record reading hook, so that records can hold JSONValue members.
    static JSONValue decode(const boost::json::value& value, const json::DecodingPath& path = {});

    /// Same case and equal payloads: texts as canonically equivalent Unicode, doubles
    /// numerically, lists in order, objects by member names and values. int 1 is not
    /// double 1.0, and bool true is not int 1.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    using Storage = std::variant<bool, std::int64_t, double, std::string, std::shared_ptr<const JSONArray>,
                                 std::shared_ptr<const Document>, std::monostate>;

    Storage storage_{std::monostate{}};
    std::uint32_t depth_ = 0;
};

/// Documents are equal when they hold the same member names with equal values.
bool documentsEqual(const Document& a, const Document& b);

/// A document as a Boost.JSON object.
boost::json::object documentToJson(const Document& document);
/// The members of a JSON object as a document (DecodingError for too deep a tree).
Document documentFromJson(const boost::json::object& object);

/// A member name with its first character upper-cased (full Unicode mapping):
/// "revisionDate" gives "RevisionDate"; a name without an upper-case form gives itself.
std::string capitalisedSpelling(std::string_view name);

/// The member `key`, else the member under its capitalised spelling, else nothing.
/// The exact spelling always wins, whatever kind its value has (null included).
const JSONValue* caseTolerantValue(const Document& document, std::string_view key);

/// Stores `value` under `key` when the document has that member, else under the
/// capitalised spelling when the document has that one, else under `key`. An absent
/// value removes the member so chosen. The other spelling is never touched.
void caseTolerantSet(Document& document, std::optional<JSONValue> value, std::string_view key);

}  // namespace davivived

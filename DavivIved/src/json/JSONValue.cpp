/*
 * Holds an immutable JSON tree in JSONValue, a variant whose arrays and objects sit behind shared
 * pointers to const, so copies share their subtrees. Each container records its depth and refuses
 * to go past json::maxNestingDepth, both when built directly and when converted from Boost JSON
 * through fromJsonAt. Equality treats strings and member names as equal when they are canonically
 * equivalent Unicode. The case-tolerant accessors let a lowercase name reach a member stored under
 * its capitalised spelling.
 */
#include "davivived/json/JSONValue.hpp"

#include "davivived/text/CanonicalText.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace davivived {
namespace {

// A container's depth is one more than its deepest child's. Going past maxNestingDepth throws
// std::length_error, not a DecodingError.
std::uint32_t checkedDepth(std::size_t childDepth) {
    const std::size_t depth = childDepth + 1;
    if (depth > json::maxNestingDepth) {
        throw std::length_error("JSON value nested deeper than " + std::to_string(json::maxNestingDepth) + " levels");
    }
    return static_cast<std::uint32_t>(depth);
}

// Used only to skip the costly canonical comparison: two plain ASCII names are equivalent only if
// their bytes match, and an exact lookup has already ruled that out.
bool isAscii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

[[noreturn]] void throwTooDeep() {
    throw DecodingError::dataCorrupted(
        {}, "unrepresentable JSON value: nested deeper than " + std::to_string(json::maxNestingDepth) + " levels");
}

JSONValue fromJsonAt(const boost::json::value& value, std::size_t level);

// level counts the containers that enclose this object. The check matches the one fromJsonAt makes
// for arrays, so objects and arrays share one limit.
Document documentFromJsonAt(const boost::json::object& object, std::size_t level) {
    if (level >= json::maxNestingDepth) throwTooDeep();
    Document document;
    document.reserve(object.size());
    for (const auto& member : object) {
        // A later duplicate key replaces an earlier one.
        document.insert_or_assign(std::string(member.key().data(), member.key().size()),
                                  fromJsonAt(member.value(), level + 1));
    }
    return document;
}

// level is 0 at the root and rises by one per enclosing container. Checking it before descending
// keeps the recursion at most maxNestingDepth containers deep.
JSONValue fromJsonAt(const boost::json::value& value, std::size_t level) {
    switch (value.kind()) {
        case boost::json::kind::null:
            return JSONValue::null();
        case boost::json::kind::bool_:
            return JSONValue::boolean(value.get_bool());
        case boost::json::kind::int64:
            return JSONValue::integer(value.get_int64());
        case boost::json::kind::uint64: {
            // Boost keeps an integer as unsigned only when it exceeds the signed range.
            const std::uint64_t number = value.get_uint64();
            // An unsigned value within signed range becomes an integer. Above that range,
            // 18446744073709551615 becomes the double 1.8446744073709552e19 and loses its exact
            // digits.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return JSONValue::integer(static_cast<std::int64_t>(number));
            }
            return JSONValue::floatingPoint(static_cast<double>(number));
        }
        case boost::json::kind::double_:
            // A number beyond every double (1e400) is read as infinity, which JSON cannot hold.
            if (!std::isfinite(value.get_double()))
                throw DecodingError::dataCorrupted({}, "unrepresentable JSON value");
            return JSONValue::floatingPoint(value.get_double());
        case boost::json::kind::string: {
            const auto& text = value.get_string();
            return JSONValue::string(std::string(text.data(), text.size()));
        }
        case boost::json::kind::array: {
            if (level >= json::maxNestingDepth) throwTooDeep();
            const auto& array = value.get_array();
            JSONArray elements;
            elements.reserve(array.size());
            for (const auto& element : array) elements.push_back(fromJsonAt(element, level + 1));
            return JSONValue::array(std::move(elements));
        }
        case boost::json::kind::object:
            return JSONValue::object(documentFromJsonAt(value.get_object(), level));
    }
    // Reached only for a kind outside the ones enumerated above.
    throw DecodingError::dataCorrupted({}, "unrepresentable JSON value");
}

}  // namespace

JSONValue JSONValue::boolean(bool value) noexcept {
    JSONValue result;
    // The alternative is chosen by index from Kind, so the order of Kind must match the order of
    // storage_'s alternatives.
    result.storage_.emplace<static_cast<std::size_t>(Kind::boolean)>(value);
    return result;
}

JSONValue JSONValue::integer(std::int64_t value) noexcept {
    JSONValue result;
    result.storage_.emplace<static_cast<std::size_t>(Kind::integer)>(value);
    return result;
}

JSONValue JSONValue::floatingPoint(double value) noexcept {
    JSONValue result;
    result.storage_.emplace<static_cast<std::size_t>(Kind::floatingPoint)>(value);
    return result;
}

JSONValue JSONValue::string(std::string value) {
    JSONValue result;
    result.storage_.emplace<static_cast<std::size_t>(Kind::string)>(std::move(value));
    return result;
}

JSONValue JSONValue::array(JSONArray elements) {
    // Uses each element's stored depth instead of walking the subtree again, so building a tree
    // bottom-up costs one pass per level.
    std::size_t deepest = 0;
    for (const auto& element : elements) deepest = std::max(deepest, element.depth());
    JSONValue result;
    result.depth_ = checkedDepth(deepest);
    result.storage_.emplace<static_cast<std::size_t>(Kind::array)>(
        std::make_shared<const JSONArray>(std::move(elements)));
    return result;
}

JSONValue JSONValue::object(Document members) {
    std::size_t deepest = 0;
    for (const auto& [key, member] : members) deepest = std::max(deepest, member.depth());
    JSONValue result;
    result.depth_ = checkedDepth(deepest);
    result.storage_.emplace<static_cast<std::size_t>(Kind::object)>(
        std::make_shared<const Document>(std::move(members)));
    return result;
}

const std::string* JSONValue::stringValue() const noexcept {
    return std::get_if<std::string>(&storage_);
}

const Document* JSONValue::objectValue() const noexcept {
    const auto* pointer = std::get_if<std::shared_ptr<const Document>>(&storage_);
    return pointer != nullptr ? pointer->get() : nullptr;
}

const JSONArray* JSONValue::arrayValue() const noexcept {
    const auto* pointer = std::get_if<std::shared_ptr<const JSONArray>>(&storage_);
    return pointer != nullptr ? pointer->get() : nullptr;
}

std::optional<double> JSONValue::numberValue() const noexcept {
    // Integers are widened to double, so both numeric kinds answer; integers above 2^53 lose
    // exactness here.
    if (const auto* integer = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*integer);
    if (const auto* floating = std::get_if<double>(&storage_)) return *floating;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolCase() const noexcept {
    // Unlike numberValue, each Case accessor answers only for its own alternative, so intCase of a
    // floating-point 1.0 is empty.
    if (const auto* value = std::get_if<bool>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intCase() const noexcept {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleCase() const noexcept {
    if (const auto* value = std::get_if<double>(&storage_)) return *value;
    return std::nullopt;
}

JSONValue JSONValue::fromJson(const boost::json::value& value) {
    return fromJsonAt(value, 0);
}

JSONValue JSONValue::parse(std::string_view text) {
    // The Boost tree lives only for this call; the JSONValue keeps its own copies of every string.
    return fromJson(json::parseDocument(text).root());
}

JSONValue JSONValue::decode(const boost::json::value& value, const json::DecodingPath& path) {
    // Conversion errors carry an empty path. Rewrapping them attaches the caller's path and keeps
    // the old text as the description.
    try {
        return fromJson(value);
    } catch (const DecodingError& error) {
        throw DecodingError::dataCorrupted(path.codingPath(), error.debugDescription());
    }
}

// Builds a fresh Boost tree on each call, so a subtree shared by several values is written out
// once for each place it appears.
boost::json::value JSONValue::toJson() const {
    switch (kind()) {
        case Kind::boolean:
            return boost::json::value(std::get<bool>(storage_));
        case Kind::integer:
            return boost::json::value(std::get<std::int64_t>(storage_));
        case Kind::floatingPoint:
            return boost::json::value(std::get<double>(storage_));
        case Kind::string:
            return boost::json::value(boost::json::string_view(std::get<std::string>(storage_)));
        case Kind::array: {
            const auto& elements = *std::get<std::shared_ptr<const JSONArray>>(storage_);
            boost::json::array array;
            array.reserve(elements.size());
            for (const auto& element : elements) array.push_back(element.toJson());
            return boost::json::value(std::move(array));
        }
        case Kind::object:
            return boost::json::value(documentToJson(*std::get<std::shared_ptr<const Document>>(storage_)));
        case Kind::null:
            return boost::json::value(nullptr);
    }
    return boost::json::value(nullptr);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Values of different kinds are never equal, so integer 1 and floating-point 1.0 differ.
    if (a.storage_.index() != b.storage_.index()) return false;
    using ArrayPointer = std::shared_ptr<const JSONArray>;
    using DocumentPointer = std::shared_ptr<const Document>;
    switch (a.kind()) {
        case JSONValue::Kind::boolean:
            return std::get<bool>(a.storage_) == std::get<bool>(b.storage_);
        case JSONValue::Kind::integer:
            return std::get<std::int64_t>(a.storage_) == std::get<std::int64_t>(b.storage_);
        case JSONValue::Kind::floatingPoint:
            // This is plain double comparison, so 0.0 equals -0.0.
            return std::get<double>(a.storage_) == std::get<double>(b.storage_);
        case JSONValue::Kind::string:
            // Compared by canonical equivalence, so a precomposed é equals e followed by a
            // combining acute accent.
            return text::canonicallyEquivalent(std::get<std::string>(a.storage_), std::get<std::string>(b.storage_));
        case JSONValue::Kind::array: {
            const auto& left = std::get<ArrayPointer>(a.storage_);
            const auto& right = std::get<ArrayPointer>(b.storage_);
            // Shared storage is equal without a walk; otherwise the elements are compared in order
            // using this same operator.
            if (left == right) return true;
            return left->size() == right->size() && std::equal(left->begin(), left->end(), right->begin());
        }
        case JSONValue::Kind::object: {
            const auto& left = std::get<DocumentPointer>(a.storage_);
            const auto& right = std::get<DocumentPointer>(b.storage_);
            return left == right || documentsEqual(*left, *right);
        }
        case JSONValue::Kind::null:
            return true;
    }
    return false;
}

bool documentsEqual(const Document& a, const Document& b) {
    // Sizes are compared first; then each member of a needs a member in b with an equal value,
    // found by exact name or else by a canonically equivalent one.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        auto match = b.find(key);
        if (match == b.end()) {
            // A member name may be spelled with another composition of the same characters.
            match = std::find_if(b.begin(), b.end(), [&, &name = key](const auto& member) {
                // When both names are ASCII and the exact lookup failed, they cannot be
                // equivalent, so the Unicode check is skipped.
                return (!isAscii(name) || !isAscii(member.first)) && text::canonicallyEquivalent(name, member.first);
            });
            if (match == b.end()) return false;
        }
        if (!(value == match->second)) return false;
    }
    return true;
}

boost::json::object documentToJson(const Document& document) {
    boost::json::object object;
    object.reserve(document.size());
    // The tree is rebuilt on each call, so every member is serialised afresh.
    for (const auto& [key, value] : document) object.emplace(key, value.toJson());
    return object;
}

Document documentFromJson(const boost::json::object& object) {
    return documentFromJsonAt(object, 0);
}

// An empty name gives an empty result. An ASCII first letter is uppercased in place, so name gives
// Name. Any other leading byte goes to text::uppercasingFirst, which handles letters such as é.
std::string capitalisedSpelling(std::string_view name) {
    if (name.empty()) return {};
    const auto first = static_cast<unsigned char>(name.front());
    if (first < 0x80) {
        std::string result(name);
        if (first >= 'a' && first <= 'z') result.front() = static_cast<char>(first - 'a' + 'A');
        return result;
    }
    return text::uppercasingFirst(name);
}

namespace {

// The member a name reads and writes: the exact spelling, unless it holds null while the
// capitalised spelling holds a value. Server records take the first non-null spelling, so
// documents must pick the same member; otherwise a write would encrypt under the wrong key
// or rebuild a member from nothing while the value the vault shows stays behind.
template <typename Map>
auto tolerantMember(Map& document, std::string_view key) -> decltype(document.begin()) {
    // With {"name": null, "Name": "x"}, the exact member holds null, so Name is returned. With
    // {"name": null} alone, the null exact member is returned. With neither spelling present,
    // end() is returned.
    const auto exact = document.find(key);
    if (exact != document.end() && exact->second.kind() != JSONValue::Kind::null) return exact;
    const std::string capitalised = capitalisedSpelling(key);
    // A name that capitalising leaves unchanged has only one spelling to try.
    if (capitalised != key) {
        const auto other = document.find(std::string_view(capitalised));
        if (other != document.end() && (exact == document.end() || other->second.kind() != JSONValue::Kind::null)) {
            return other;
        }
    }
    return exact;
}

}  // namespace

// A null pointer means neither spelling is present; a member that is present but null comes back
// as a JSONValue of kind null.
const JSONValue* caseTolerantValue(const Document& document, std::string_view key) {
    const auto member = tolerantMember(document, key);
    return member == document.end() ? nullptr : &member->second;
}

// An empty value removes the member a read would see, which may be the capitalised spelling. A new
// member is added under key as given only when neither spelling exists.
void caseTolerantSet(Document& document, std::optional<JSONValue> value, std::string_view key) {
    const auto target = tolerantMember(document, key);
    if (!value) {
        if (target != document.end()) document.erase(target);
        return;
    }
    if (target != document.end()) {
        target->second = std::move(*value);
    } else {
        document.emplace(std::string(key), std::move(*value));
    }
}

}  // namespace davivived

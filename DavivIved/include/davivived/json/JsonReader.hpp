#pragma once
// Strict reading of JSON over Boost.JSON.
//
// A body is parsed once into a boost::json::value (UTF-8 validated, nesting limited)
// and every record is read from that tree without copying the body. The typed readers
// refuse a value of the wrong kind instead of converting it: 1.9 is not an integer,
// 18446744073709551615 does not fit a signed 64-bit integer, true is not a number,
// a number is not text. Failures are DecodingError values that name the record and
// the path of members and list positions that led to the value.
//
// Records read their members leniently through ObjectReader: every member has an
// ordered list of candidate keys, the first key holding a non-null value supplies it,
// a value of the wrong kind fails at once (the other keys are not tried), and a
// required member that no key supplies fails with `none of ["kdf", "Kdf"] present`.

#include "davivived/core/Bytes.hpp"
#include "davivived/json/DecodingError.hpp"

#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace davivived::json {

/// The deepest nesting of arrays and objects that the library reads or builds.
/// Real documents nest a handful of levels; the limit keeps hostile input from
/// exhausting the stack in any recursive walk of a tree.
inline constexpr std::size_t maxNestingDepth = 128;

/// Parses one complete JSON text (nothing but white space may follow it).
/// Throws DecodingError::dataCorrupted when the text is not JSON, holds invalid
/// UTF-8 or nests deeper than maxNestingDepth.
boost::json::value parse(std::string_view text);
inline boost::json::value parse(ByteView bytes) {
    return parse(asText(bytes));
}

/// A parsed document that owns the memory its tree lives in. Dropping it releases the
/// whole tree at once: a tree from `parse` shares its memory and so visits every value
/// when it is destroyed, which for the sync body of a large vault costs a good part of
/// what parsing it did. Movable, not assignable.
class ParsedDocument {
public:
    ParsedDocument(ParsedDocument&&) noexcept = default;
    ParsedDocument& operator=(ParsedDocument&&) = delete;
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;
    ~ParsedDocument() = default;

    const boost::json::value& root() const noexcept { return root_; }

private:
    friend ParsedDocument parseDocument(std::string_view text);
    ParsedDocument(std::unique_ptr<boost::json::monotonic_resource> arena, boost::json::value root) noexcept
        : arena_(std::move(arena)), root_(std::move(root)) {}

    std::unique_ptr<boost::json::monotonic_resource> arena_;  // declared first: outlives the tree
    boost::json::value root_;
};

/// `parse` into a ParsedDocument; the same checks and errors.
ParsedDocument parseDocument(std::string_view text);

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

/// How a value of type T is read from a JSON value. Records are read by their static
/// `decode(value, path)`; lists element by element; texts, integers, booleans and
/// doubles by the typed readers above.
template <typename T>
struct Decoding;

template <typename T>
concept DecodableRecord = requires(const boost::json::value& value, const DecodingPath& path) {
    { T::decode(value, path) } -> std::same_as<T>;
};

template <DecodableRecord T>
struct Decoding<T> {
    static T read(const boost::json::value& value, const DecodingPath& path, std::string_view) {
        return T::decode(value, path);
    }
};
template <>
struct Decoding<std::string> {
    static std::string read(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
        return std::string(readString(value, path, record));
    }
};
template <>
struct Decoding<std::int64_t> {
    static std::int64_t read(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
        return readInt64(value, path, record);
    }
};
template <>
struct Decoding<bool> {
    static bool read(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
        return readBool(value, path, record);
    }
};
template <>
struct Decoding<double> {
    static double read(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
        return readDouble(value, path, record);
    }
};
template <typename T>
struct Decoding<std::vector<T>> {
    static std::vector<T> read(const boost::json::value& value, const DecodingPath& path, std::string_view record) {
        const auto& array = readArray(value, path, record);
        std::vector<T> out;
        out.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            out.push_back(Decoding<T>::read(array[i], path.element(i), record));
        }
        return out;
    }
};

/// The description of a missing member: `none of ["kdf", "Kdf"] present`.
std::string noneOfPresentDescription(std::span<const std::string_view> candidateKeys);
inline std::string noneOfPresentDescription(std::initializer_list<std::string_view> candidateKeys) {
    return noneOfPresentDescription(std::span<const std::string_view>(candidateKeys.begin(), candidateKeys.size()));
}

/// Reads the members of one JSON object under candidate keys.
class ObjectReader {
public:
    /// Fails with typeMismatch (valueNotFound for null) when `value` is not an object.
    ObjectReader(const boost::json::value& value, const DecodingPath& path, std::string_view record);

    /// The first candidate key whose value is present and not null supplies the
    /// member; its value must read as T or the reading fails (no further keys are
    /// tried). Absent when every key is missing or null.
    template <typename T>
    std::optional<T> decodeIfPresent(std::initializer_list<std::string_view> anyOf) const {
        for (const std::string_view key : anyOf) {
            const boost::json::value* value = lookup(key);
            if (value == nullptr || value->is_null()) continue;
            return Decoding<T>::read(*value, path_.member(key), record_);
        }
        return std::nullopt;
    }

    /// As decodeIfPresent, but a member that no key supplies fails with keyNotFound
    /// (key: the first candidate; path: this object's path).
    template <typename T>
    T decode(std::initializer_list<std::string_view> anyOf) const {
        if (auto value = decodeIfPresent<T>(anyOf)) return std::move(*value);
        throwKeyNotFound(anyOf);
    }

    const boost::json::object& object() const noexcept { return *object_; }
    const DecodingPath& path() const noexcept { return path_; }
    std::string_view record() const noexcept { return record_; }

private:
    const boost::json::value* lookup(std::string_view key) const noexcept;
    [[noreturn]] void throwKeyNotFound(std::initializer_list<std::string_view> anyOf) const;

    const boost::json::object* object_;
    DecodingPath path_;  // a copy: a reader never depends on the lifetime of the caller's path object
    std::string_view record_;
};

/// The candidate keys of a record's members, indexed for one pass over an object.
/// Every candidate key of every member gets a number (member by member, each
/// member's keys in their order); `find` gives the number of a key, or `npos` for a
/// key the record does not read.
class MemberKeyIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    /// The most candidate keys of one record: a reader keeps one pointer per key on the stack.
    static constexpr std::size_t maxKeys = 48;

    /// `keys` in their numbering order. Throws std::logic_error for more than maxKeys
    /// keys or a key listed twice (the record could not tell its members apart).
    explicit MemberKeyIndex(std::vector<std::string_view> keys);

    std::size_t size() const noexcept { return keys_.size(); }
    std::string_view key(std::size_t number) const noexcept { return keys_[number]; }
    std::size_t find(std::string_view key) const noexcept;

private:
    static std::size_t hash(std::string_view key) noexcept;

    std::vector<std::string_view> keys_;
    std::vector<std::uint8_t> slots_;  // open addressing: key number + 1, 0 for an empty slot
    std::size_t mask_ = 0;
};

/// Reads a record from one JSON object by a table of its members: each member names
/// its candidate keys and the field it fills. The object's members are visited once,
/// each matched to a candidate key through the table; the members are then read in
/// table order with ObjectReader's rules (the first candidate holding a non-null
/// value supplies the member and must read as the field's type; a required member
/// no key supplies fails with keyNotFound), so the first failure is the same one a
/// member-by-member reading meets, whatever order the object lists its members in.
/// Build one per record type, once (a function-local static), and share it.
template <typename Record>
class RecordReader {
public:
    /// One member of the record. Build it with `required` or `optional`.
    struct Member {
        static constexpr std::size_t maxCandidates = 4;
        std::array<std::string_view, maxCandidates> keys{};
        std::size_t keyCount = 0;
        bool required = false;
        void (*read)(Record& out, const boost::json::value& value, const DecodingPath& path,
                     std::string_view record) = nullptr;
    };

    /// A member that must be supplied: `required<&Record::id>({"id", "Id"})`.
    template <auto Field>
    static Member required(std::initializer_list<std::string_view> keys) {
        return member<Field>(keys, true);
    }
    /// A member that may be absent: an optional field stays empty, any other field
    /// keeps its default value (`favorite` stays false, a list stays empty).
    template <auto Field>
    static Member optional(std::initializer_list<std::string_view> keys) {
        return member<Field>(keys, false);
    }

    /// `record` names the record in errors. Throws std::logic_error for a member
    /// without keys or with too many.
    RecordReader(std::string_view record, std::initializer_list<Member> members)
        : record_(record), members_(members), index_(numberKeys(members_)) {}

    /// Fails with typeMismatch (valueNotFound for null) when `value` is not an object.
    Record decode(const boost::json::value& value, const DecodingPath& path) const {
        const boost::json::object& object = readObject(value, path, record_);
        std::array<const boost::json::value*, MemberKeyIndex::maxKeys> found{};
        for (const auto& entry : object) {
            const auto key = entry.key();
            const std::size_t number = index_.find(std::string_view(key.data(), key.size()));
            if (number != MemberKeyIndex::npos) found[number] = &entry.value();
        }
        Record out{};
        std::size_t first = 0;  // the number of the member's first key
        for (const Member& member : members_) {
            bool supplied = false;
            for (std::size_t i = 0; i < member.keyCount; ++i) {
                const boost::json::value* candidate = found[first + i];
                if (candidate == nullptr || candidate->is_null()) continue;
                member.read(out, *candidate, path.member(member.keys[i]), record_);
                supplied = true;
                break;
            }
            if (!supplied && member.required) throwMissing(member, path);
            first += member.keyCount;
        }
        return out;
    }

private:
    template <typename T>
    struct FieldValue {
        using type = T;
        static constexpr bool isOptional = false;
    };
    template <typename T>
    struct FieldValue<std::optional<T>> {
        using type = T;
        static constexpr bool isOptional = true;
    };
    template <typename M>
    struct FieldOf;
    template <typename M>
    struct FieldOf<M Record::*> {
        using type = M;
    };

    template <auto Field>
    static Member member(std::initializer_list<std::string_view> keys, bool required) {
        using Stored = typename FieldOf<decltype(Field)>::type;
        using Value = typename FieldValue<Stored>::type;
        if (keys.size() == 0 || keys.size() > Member::maxCandidates) {
            throw std::logic_error("a record member needs one to four candidate keys");
        }
        Member out;
        for (const std::string_view key : keys) out.keys[out.keyCount++] = key;
        out.required = required;
        out.read = [](Record& record, const boost::json::value& value, const DecodingPath& path,
                      std::string_view name) { record.*Field = Decoding<Value>::read(value, path, name); };
        return out;
    }

    static std::vector<std::string_view> numberKeys(const std::vector<Member>& members) {
        std::vector<std::string_view> keys;
        for (const Member& member : members) {
            keys.insert(keys.end(), member.keys.begin(),
                        member.keys.begin() + static_cast<std::ptrdiff_t>(member.keyCount));
        }
        return keys;
    }

    [[noreturn]] void throwMissing(const Member& member, const DecodingPath& path) const {
        const std::span<const std::string_view> keys(member.keys.data(), member.keyCount);
        throw DecodingError::keyNotFound(std::string(keys.front()), path.codingPath(), noneOfPresentDescription(keys),
                                         std::string(record_));
    }

    std::string_view record_;
    std::vector<Member> members_;
    MemberKeyIndex index_;
};

/// Parses a body and reads it as the record T (T::decode at the top of the document).
template <DecodableRecord T>
T decodeBody(std::string_view body) {
    const ParsedDocument document = parseDocument(body);
    return T::decode(document.root(), DecodingPath());
}
template <DecodableRecord T>
T decodeBody(ByteView body) {
    return decodeBody<T>(asText(body));
}

}  // namespace davivived::json

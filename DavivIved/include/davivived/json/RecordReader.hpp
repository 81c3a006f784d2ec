#pragma once
// The one way the library reads a record: a table of its members, each with an ordered
// list of candidate keys. The first key holding a non-null value supplies the member, a
// value of the wrong kind fails at once (the other keys are not tried), and a required
// member that no key supplies fails with `none of ["kdf", "Kdf"] present`.

#include "davivived/json/Decoding.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/FlatValue.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace davivived::json {

/// The candidate keys of a record's members, indexed for one pass over an object.
/// Every candidate key of every member gets a number (member by member, each
/// member's keys in their order); `find` gives the number of a key, or `npos` for a
/// key the record does not read.
class MemberKeyIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    /// The most candidate keys of one record: a reader keeps one pointer per key on the stack.
    static constexpr std::size_t maxKeys = 64;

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
/// table order (the first candidate holding a non-null value supplies the member and
/// must read as the field's type; a required member no key supplies fails with
/// keyNotFound), so the first failure is the same one a member-by-member reading meets, whatever order the object lists
/// its members in. Build one per record type, once (a function-local static), and share it.
template <typename Record>
class RecordReader {
public:
    /// One member of the record. Build it with `required` or `optional`.
    struct Member {
        static constexpr std::size_t maxCandidates = 4;
        std::array<std::string_view, maxCandidates> keys{};
        std::size_t keyCount = 0;
        bool required = false;
        // Null when the field's type does not read from a parsed tree (a view of a text).
        void (*read)(Record& out, const boost::json::value& value, const DecodingPath& path,
                     std::string_view record) = nullptr;
        // The same from a flat value; null when the field's type does not read from one.
        void (*readFlat)(Record& out, const FlatValue& value, const DecodingPath& path,
                         std::string_view record) = nullptr;
    };

    /// A member that must be supplied: `required<&Record::id>({"id", "Id"})`.
    template <auto Field>
    static Member required(std::initializer_list<std::string_view> keys) {
        return member<Field>(std::span(keys.begin(), keys.size()), true);
    }
    template <auto Field>
    static Member required(std::span<const std::string_view> keys) {
        return member<Field>(keys, true);
    }
    /// A member that may be absent: an optional field stays empty, any other field
    /// keeps its default value (`favorite` stays false, a list stays empty).
    template <auto Field>
    static Member optional(std::initializer_list<std::string_view> keys) {
        return member<Field>(std::span(keys.begin(), keys.size()), false);
    }
    template <auto Field>
    static Member optional(std::span<const std::string_view> keys) {
        return member<Field>(keys, false);
    }

    /// `record` names the record in errors. Throws std::logic_error for a member
    /// without keys or with too many.
    RecordReader(std::string_view record, std::initializer_list<Member> members)
        : record_(record), members_(members), index_(numberKeys(members_)) {}

    /// Fails with typeMismatch (valueNotFound for null) when `value` is not an object.
    /// Throws std::logic_error when a member's type does not read from a parsed tree.
    Record decode(const boost::json::value& value, const DecodingPath& path) const {
        const boost::json::object& object = readObject(value, path, record_);
        std::array<const boost::json::value*, MemberKeyIndex::maxKeys> found{};
        for (const auto& entry : object) {
            const auto key = entry.key();
            const std::size_t number = index_.find(std::string_view(key.data(), key.size()));
            if (number != MemberKeyIndex::npos) found[number] = &entry.value();
        }
        return readFound(found, path);
    }

    /// The same from a flat value, whose object may repeat a key: the last one counts, as
    /// in a boost::json::object parsed from the same text. Throws std::logic_error when a
    /// member's type does not read from a flat value.
    Record decode(const FlatValue& value, const DecodingPath& path) const {
        const FlatValue& object = readObject(value, path, record_);
        std::array<const FlatValue*, MemberKeyIndex::maxKeys> found{};
        for (const FlatValue& entry : object.children()) {
            const std::size_t number = index_.find(entry.key());
            if (number != MemberKeyIndex::npos) found[number] = &entry;
        }
        return readFound(found, path);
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
    static Member member(std::span<const std::string_view> keys, bool required) {
        using Stored = typename FieldOf<decltype(Field)>::type;
        using Value = typename FieldValue<Stored>::type;
        if (keys.empty() || keys.size() > Member::maxCandidates) {
            throw std::logic_error("a record member needs one to four candidate keys");
        }
        Member out;
        for (const std::string_view key : keys) out.keys[out.keyCount++] = key;
        out.required = required;
        if constexpr (TreeDecodable<Value>) {
            out.read = [](Record& record, const boost::json::value& value, const DecodingPath& path,
                          std::string_view name) { record.*Field = Decoding<Value>::read(value, path, name); };
        }
        if constexpr (FlatDecodable<Value>) {
            out.readFlat = [](Record& record, const FlatValue& value, const DecodingPath& path, std::string_view name) {
                record.*Field = Decoding<Value>::read(value, path, name);
            };
        }
        return out;
    }

    // The members in table order, from the value each candidate key found (null for none).
    template <typename Value>
    Record readFound(const std::array<const Value*, MemberKeyIndex::maxKeys>& found, const DecodingPath& path) const {
        Record out{};
        std::size_t first = 0;  // the number of the member's first key
        for (const Member& member : members_) {
            bool supplied = false;
            for (std::size_t i = 0; i < member.keyCount; ++i) {
                const Value* candidate = found[first + i];
                if (candidate == nullptr || isNull(*candidate)) continue;
                if constexpr (std::is_same_v<Value, FlatValue>) {
                    if (member.readFlat == nullptr)
                        throw std::logic_error("a record member does not read a flat value");
                    member.readFlat(out, *candidate, path.member(member.keys[i]), record_);
                } else {
                    if (member.read == nullptr) throw std::logic_error("a record member does not read a parsed tree");
                    member.read(out, *candidate, path.member(member.keys[i]), record_);
                }
                supplied = true;
                break;
            }
            if (!supplied && member.required) throwMissing(member, path);
            first += member.keyCount;
        }
        return out;
    }

    static bool isNull(const boost::json::value& value) noexcept { return value.is_null(); }
    static bool isNull(const FlatValue& value) noexcept { return value.isNull(); }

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

}  // namespace davivived::json

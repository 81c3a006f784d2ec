#pragma once
// A parsed JSON value laid out flat: the value and everything inside it stand in one run
// of FlatValues, each container followed by its members (or elements) in text order, each
// of them followed by what it holds in turn. Texts and keys point into the parsed text
// where it holds them as they are (no escapes), else into the parser's own memory; the
// parser's memory and the text must outlive the value.
//
// It is what the vault's records are read from, one record at a time: building it hashes
// no key and copies no text. An object keeps a repeated key as often as the text holds
// it, in order; the record readers take the last, as a boost::json::object keeps only the
// last. Its kinds, numbers and texts are the ones a boost::json::value parsed from the
// same text holds.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace davivived::json {

class FlatValue {
public:
    enum class Kind : std::uint8_t { null, boolean, int64, uint64, number, string, array, object };

    /// The members of an object or the elements of a list, in text order.
    class Children {
    public:
        class Iterator {
        public:
            explicit Iterator(const FlatValue* at) noexcept : at_(at) {}
            const FlatValue& operator*() const noexcept { return *at_; }
            const FlatValue* operator->() const noexcept { return at_; }
            Iterator& operator++() noexcept {
                at_ += at_->span_;
                return *this;
            }
            bool operator==(const Iterator&) const noexcept = default;

        private:
            const FlatValue* at_;
        };

        Iterator begin() const noexcept { return Iterator(first_); }
        Iterator end() const noexcept { return Iterator(end_); }

    private:
        friend class FlatValue;
        Children(const FlatValue* first, const FlatValue* end) noexcept : first_(first), end_(end) {}
        const FlatValue* first_;
        const FlatValue* end_;
    };

    Kind kind() const noexcept { return kind_; }
    bool isNull() const noexcept { return kind_ == Kind::null; }
    /// The key of this value in the object that holds it; empty for an element of a list
    /// or the value at the top.
    std::string_view key() const noexcept { return {key_, keySize_}; }

    // The value itself; each only for its kind.
    bool boolean() const noexcept { return payload_.boolean; }
    std::int64_t int64() const noexcept { return payload_.int64; }
    std::uint64_t uint64() const noexcept { return payload_.uint64; }
    double number() const noexcept { return payload_.number; }
    std::string_view string() const noexcept { return {payload_.text.data, payload_.text.size}; }
    /// How many members (object) or elements (list) it holds, repeated keys counted.
    std::size_t size() const noexcept { return payload_.count; }
    Children children() const noexcept { return Children(this + 1, this + span_); }

private:
    friend struct FlatTreeBuilder;

    struct Text {
        const char* data;
        std::size_t size;
    };
    union Payload {
        bool boolean;
        std::int64_t int64;
        std::uint64_t uint64;
        double number;
        Text text;
        std::size_t count;
    };

    Kind kind_ = Kind::null;
    std::size_t span_ = 1;  // the FlatValues from this one to the end of what it holds
    const char* key_ = nullptr;
    std::size_t keySize_ = 0;
    Payload payload_{.text = {nullptr, 0}};
};

}  // namespace davivived::json

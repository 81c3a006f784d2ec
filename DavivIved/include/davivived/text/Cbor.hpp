#pragma once
// A minimal CBOR (RFC 8949) encoder for the structures a passkey registration
// produces. Each operation returns the encoding of one data item; a map takes
// the already encoded bytes of its values. Heads always use the shortest form,
// lengths are never indefinite, and map entries keep the caller's order.

#include "davivived/core/Bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace davivived::Cbor {

/// A map key: an integer (major type 0 or 1) or a text (major type 3).
struct Key {
    std::variant<std::int64_t, std::string> value;

    static Key integer(std::int64_t n) { return Key{n}; }
    static Key text(std::string s) { return Key{std::move(s)}; }

    friend bool operator==(const Key&, const Key&) = default;
};

/// One map entry: the key and its value's encoded bytes.
using Entry = std::pair<Key, Bytes>;

/// Major type 0 with argument n.
Bytes unsignedInteger(std::uint64_t n);
/// Major type 1 with argument -1 - n, for n below zero. Throws
/// std::invalid_argument for n >= 0, which has no negative-integer encoding.
Bytes negative(std::int64_t n);
/// An integer of either sign: unsignedInteger when n >= 0, negative otherwise.
Bytes integer(std::int64_t n);
/// Major type 2: the byte count, then the bytes.
Bytes bytes(ByteView data);
/// Major type 3: the UTF-8 byte count, then the bytes (taken as given).
Bytes text(std::string_view utf8);
/// Major type 5: the pair count, then each key's encoding and its value bytes
/// copied unchanged, in the given order (no sorting, no duplicate check).
Bytes map(const std::vector<Entry>& entries);

}  // namespace davivived::Cbor

/*
 * Builds CBOR items as Bytes, each function returning one complete item. appendHead writes the
 * head, and the payload follows it. map() copies the keys and the pre-encoded values end to end,
 * so every value handed to it must already be a complete CBOR item. Integer keys go through
 * integer(), and string keys become text strings.
 */
#include "davivived/text/Cbor.hpp"

#include <stdexcept>

namespace davivived::Cbor {
namespace {

enum MajorType : std::uint8_t {
    kUnsigned = 0,
    kNegative = 1,
    kByteString = 2,
    kTextString = 3,
    kMap = 5,
};

// The head of an item: the major type in the top three bits and the argument in
// the shortest form, multi-byte arguments big-endian.
void appendHead(Bytes& out, MajorType major, std::uint64_t argument) {
    const auto initial = static_cast<std::uint8_t>(major << 5);
    int width = 0;
    // Example: 500 with major type 0 takes the two-byte form, giving 0x19 0x01 0xF4.
    if (argument < 24) {
        out.push_back(static_cast<std::uint8_t>(initial | argument));
        return;
    } else if (argument <= 0xFF) {
        out.push_back(initial | 24);
        width = 1;
    } else if (argument <= 0xFFFF) {
        out.push_back(initial | 25);
        width = 2;
    } else if (argument <= 0xFFFFFFFF) {
        out.push_back(initial | 26);
        width = 4;
    } else {
        out.push_back(initial | 27);
        width = 8;
    }
    // Most significant byte first: i counts down from width - 1 to 0.
    for (int i = width - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
    }
}

void appendKey(Bytes& out, const Key& key) {
    if (const auto* n = std::get_if<std::int64_t>(&key.value)) {
        const Bytes encoded = integer(*n);
        out.insert(out.end(), encoded.begin(), encoded.end());
    } else {
        const auto& s = std::get<std::string>(key.value);
        appendHead(out, kTextString, s.size());
        out.insert(out.end(), s.begin(), s.end());
    }
}

}  // namespace

Bytes unsignedInteger(std::uint64_t n) {
    Bytes out;
    appendHead(out, kUnsigned, n);
    return out;
}

Bytes negative(std::int64_t n) {
    // Zero and positive values are refused here; integer() sends them to unsignedInteger instead.
    // Example: -500 gets argument 499, giving 0x39 0x01 0xF3.
    if (n >= 0) throw std::invalid_argument("Cbor::negative takes a value below zero");
    Bytes out;
    // -1 - n is the bitwise complement of n, and never overflows.
    appendHead(out, kNegative, static_cast<std::uint64_t>(~n));
    return out;
}

Bytes integer(std::int64_t n) {
    return n >= 0 ? unsignedInteger(static_cast<std::uint64_t>(n)) : negative(n);
}

Bytes bytes(ByteView data) {
    Bytes out;
    // A head is at most nine bytes: one initial byte plus an eight-byte argument.
    out.reserve(data.size() + 9);
    appendHead(out, kByteString, data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes text(std::string_view utf8) {
    Bytes out;
    out.reserve(utf8.size() + 9);
    appendHead(out, kTextString, utf8.size());
    out.insert(out.end(), utf8.begin(), utf8.end());
    return out;
}

Bytes map(const std::vector<Entry>& entries) {
    Bytes out;
    // The head counts pairs, not items. Entries are written in the given order, and duplicate keys
    // are not checked.
    appendHead(out, kMap, entries.size());
    for (const auto& [key, value] : entries) {
        appendKey(out, key);
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

}  // namespace davivived::Cbor

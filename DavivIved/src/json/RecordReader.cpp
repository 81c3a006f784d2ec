#include "davivived/json/RecordReader.hpp"

#include <stdexcept>

namespace davivived::json {

MemberKeyIndex::MemberKeyIndex(std::vector<std::string_view> keys) : keys_(std::move(keys)) {
    if (keys_.size() > maxKeys) throw std::logic_error("a record reads at most 48 candidate keys");
    // At least four slots per key: most probes for a key the record does not read end
    // at an empty slot without comparing any text.
    std::size_t size = 8;
    while (size < keys_.size() * 4) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t number = 0; number < keys_.size(); ++number) {
        if (find(keys_[number]) != npos) throw std::logic_error("a record lists a candidate key twice");
        std::size_t slot = hash(keys_[number]) & mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask_;
        slots_[slot] = static_cast<std::uint8_t>(number + 1);
    }
}

std::size_t MemberKeyIndex::hash(std::string_view key) noexcept {
    // Length and three characters tell the keys of one record apart well enough
    // ("address1" and "address2" differ in the last); a collision costs one compare.
    std::size_t h = key.size();
    if (!key.empty()) {
        h = h * 131 + static_cast<unsigned char>(key.front());
        h = h * 131 + static_cast<unsigned char>(key[key.size() / 2]);
        h = h * 131 + static_cast<unsigned char>(key.back());
    }
    return static_cast<std::size_t>((static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ULL) >> 40);
}

std::size_t MemberKeyIndex::find(std::string_view key) const noexcept {
    for (std::size_t slot = hash(key) & mask_;; slot = (slot + 1) & mask_) {
        const std::uint8_t entry = slots_[slot];
        if (entry == 0) return npos;
        if (keys_[entry - 1u] == key) return entry - 1u;
    }
}

}  // namespace davivived::json

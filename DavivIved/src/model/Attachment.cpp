/*
 * Gives attachments value equality and a matching hash. File name and size name compare by
 * canonical text equivalence, while id, size and key compare exactly. The hash folds the same
 * members except the key, using canonical hashes so that equivalent names hash alike.
 */
#include "davivived/model/Attachment.hpp"

#include "davivived/text/CanonicalText.hpp"

namespace davivived {

bool operator==(const Attachment& a, const Attachment& b) {
    const auto sameText = [](const std::optional<std::string>& x, const std::optional<std::string>& y) {
        // Two absent texts match, and one absent with one present never do.
        return x.has_value() == y.has_value() && (!x || text::canonicallyEquivalent(*x, *y));
    };
    return a.id == b.id && sameText(a.fileName, b.fileName) && a.size == b.size && sameText(a.sizeName, b.sizeName) &&
           a.fileKey == b.fileKey;
}

std::size_t Attachment::hashValue() const {
    // The key takes no part: equal values still hash equally, and no key bytes feed a hash.
    std::size_t seed = std::hash<std::string>{}(id);
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    // A fixed constant takes the place of an absent text or size, so the field still holds its
    // place in the mix.
    combine(fileName ? text::canonicalHash(*fileName) : 0x5bd1e995);
    combine(size ? std::hash<std::int64_t>{}(*size) : 0x27d4eb2f);
    combine(sizeName ? text::canonicalHash(*sizeName) : 0x5bd1e995);
    return seed;
}

}  // namespace davivived

/*
 * Folders are equal when both id and name are canonically equivalent, and std::hash mixes the
 * canonical hashes of those same two fields, so equal folders hash equally.
 */
#include "davivived/model/Folder.hpp"

#include "davivived/text/CanonicalText.hpp"

namespace davivived {

bool operator==(const Folder& a, const Folder& b) {
    return text::canonicallyEquivalent(a.id, b.id) && text::canonicallyEquivalent(a.name, b.name);
}

}  // namespace davivived

std::size_t std::hash<davivived::Folder>::operator()(const davivived::Folder& folder) const {
    std::size_t seed = davivived::text::canonicalHash(folder.id);
    // This is the same mixing step that the model's other hashes use.
    seed ^= davivived::text::canonicalHash(folder.name) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

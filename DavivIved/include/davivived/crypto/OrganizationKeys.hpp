#pragma once
// The symmetric keys of the organisations a vault could open, by organisation id: what
// the writes of shared items encrypt under. Held with the user key and dropped with it
// at a lock; each key wipes itself.

#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace davivived {

class OrganizationKeys {
public:
    /// Adds a key; the first key of an id counts.
    void add(std::string organizationId, const SymmetricCryptoKey& key) {
        if (find(organizationId) == nullptr) keys_.emplace_back(std::move(organizationId), key);
    }
    /// The key of the organisation, or null.
    const SymmetricCryptoKey* find(std::string_view organizationId) const noexcept {
        for (const auto& [id, key] : keys_) {
            if (id == organizationId) return &key;
        }
        return nullptr;
    }
    bool empty() const noexcept { return keys_.empty(); }
    std::size_t size() const noexcept { return keys_.size(); }

private:
    std::vector<std::pair<std::string, SymmetricCryptoKey>> keys_;
};

}  // namespace davivived

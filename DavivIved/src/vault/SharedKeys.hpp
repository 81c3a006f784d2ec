#pragma once
// The keys that open a sync's shared items: the account's private key opened under the
// user key (once), and with it the key of each organisation the person is a confirmed
// member of. What cannot be opened costs only that organisation's items.
// Internal to the library.

#include "davivived/crypto/OrganizationKeys.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/model/VaultSharing.hpp"
#include "davivived/net/WireRecords.hpp"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace davivived {

class SharedKeys {
public:
    /// Opens the organisations of a sync's profile, their collections' names and the policies
    /// that apply. An organisation that cannot be opened is listed among the unavailable
    /// ones; the only thing of the sync it throws for is a profile of an account in a newer
    /// key format (CryptoError::newerAccountFormat, AccountFormat::check).
    static SharedKeys open(const std::optional<ProfileResponse>& profile,
                           const std::vector<CollectionResponse>& collections,
                           const std::vector<PolicyResponse>& policies, const SymmetricCryptoKey& userKey);

    SharedKeys() = default;
    SharedKeys(SharedKeys&& other) noexcept
        : keys_(std::move(other.keys_)),
          sharing_(std::move(other.sharing_)),
          unreadable_(other.unreadable_.load()),
          unshown_(other.unshown_.load()) {}
    SharedKeys& operator=(SharedKeys&&) = delete;
    SharedKeys(const SharedKeys&) = delete;
    SharedKeys& operator=(const SharedKeys&) = delete;

    /// The key of an organisation that opened, or null.
    const SymmetricCryptoKey* key(std::string_view organizationId) const noexcept;
    /// Whether the organisation is listed as unavailable (its items cost no count).
    bool isUnavailable(std::string_view organizationId) const noexcept;

    /// Sets a shared item's organisation name from this sync (an item taken over from an
    /// earlier decryption too); clears it for a personal item.
    void setOrganizationName(VaultItem& item) const;

    /// One shared item that failed, or whose organisation the sync does not name; safe from
    /// any thread.
    void countUnreadable(std::string_view organizationId) noexcept;
    /// Counts an item of any owner stored in a form this client cannot show.
    void countUnshown() noexcept;

    /// What the vault reports, the count of unreadable items included.
    VaultSharing sharing() const;
    /// The keys of the organisations that opened.
    const OrganizationKeys& keys() const noexcept { return keys_; }

private:
    OrganizationKeys keys_;
    VaultSharing sharing_;
    std::atomic<std::size_t> unreadable_{0};
    std::atomic<std::size_t> unshown_{0};
};

}  // namespace davivived

#pragma once
// What a sync says about the organisations the person shares items with: those that could
// be opened (with their collections and the policies that apply), those that could not
// (and why), and how many shared items could not be read. Part of a decrypted vault.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace davivived {

/// An organisation whose key opened.
struct Organization {
    std::string id;
    std::string name;

    friend bool operator==(const Organization&, const Organization&) = default;
};

/// A collection of an organisation that could be opened; its name decrypted.
struct Collection {
    std::string id;
    std::string organizationId;
    std::string name;
    /// 1: the organisation's default collection for one person (listed like the others).
    std::int64_t type = 0;
    bool readOnly = false;
    bool hidePasswords = false;
    bool manage = false;

    friend bool operator==(const Collection&, const Collection&) = default;
};

/// An enabled policy of an organisation that could be opened.
struct OrganizationPolicy {
    /// New items must be saved to the organisation.
    static constexpr std::int64_t personalOwnership = 5;
    /// The vault may not be exported.
    static constexpr std::int64_t disablePersonalVaultExport = 10;

    std::string organizationId;
    std::int64_t type = 0;

    friend bool operator==(const OrganizationPolicy&, const OrganizationPolicy&) = default;
};

/// An organisation whose items are passed over.
struct UnavailableOrganization {
    enum class Reason : std::uint8_t {
        /// The membership waits for an administrator's confirmation (no key yet).
        waiting,
        /// The organisation is disabled.
        suspended,
        /// Its key is absent, of another type or does not decrypt, or the account's private
        /// key could not be read.
        unreadable,
    };

    std::string id;
    std::string name;
    Reason reason = Reason::unreadable;

    friend bool operator==(const UnavailableOrganization&, const UnavailableOrganization&) = default;
};

/// An organisation a new item can be created in: its name and the collections the person may
/// write to (by id and name, in the sharing's order; never empty).
struct SaveTarget {
    std::string organizationId;
    std::string name;
    std::vector<std::pair<std::string, std::string>> collections;

    friend bool operator==(const SaveTarget&, const SaveTarget&) = default;
};

struct VaultSharing {
    /// Sorted by name for people.
    std::vector<Organization> organizations{};
    /// Of the organisations above: by organisation (in their order), then by name.
    std::vector<Collection> collections{};
    /// Enabled policies of the organisations above, in server order.
    std::vector<OrganizationPolicy> policies{};
    /// Sorted by name for people.
    std::vector<UnavailableOrganization> unavailable{};
    /// Items of organisations that could be opened (or that the sync does not name) that
    /// failed to decrypt; passed over.
    std::size_t unreadableItems = 0;
    /// Items of any owner stored in a form this client cannot show (a kind it does not know,
    /// a later kind without its data, a newer server's storage format); passed over and
    /// never written to.
    std::size_t unshownItems = 0;

    /// Whether an enabled policy of this type applies (of any organisation that opened).
    bool applies(std::int64_t policyType) const noexcept;
    /// The organisations a new item can go to, in their order: each one that opened with at
    /// least one collection whose "readOnly" is false (an item in no collection is never
    /// returned by a sync, so one where the person may write to none cannot take it).
    std::vector<SaveTarget> saveTargets() const;
    /// The organisation of this id among those that opened, or null.
    const Organization* organization(std::string_view id) const noexcept;
    /// The lines the vault browser shows under its list, one under another: the
    /// unavailable organisations' (in their order), the count of unreadable items, then the
    /// count of items that cannot be shown.
    std::vector<std::string> notices() const;
    /// The line of one unavailable organisation.
    static std::string notice(const UnavailableOrganization& organization);
};

}  // namespace davivived

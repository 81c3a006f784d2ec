/*
 * Opens the keys of a sync's shared items in one pass over the profile. The account's private key
 * is decrypted under the user key at most once, and only when some enabled organisation carries a
 * key; each organisation's key is then unwrapped with it. Every organisation that cannot be opened
 * is listed with a reason instead of failing the sync. The organisations that opened decide which
 * collections are named and which policies are kept. After open, decryption threads report failed
 * or unshowable items through the atomic counters, which sharing() folds into the copy it returns.
 */
#include "vault/SharedKeys.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/RsaPrivateKey.hpp"
#include "text/LocalizedCompare.hpp"
#include "vault/AccountFormat.hpp"

#include <algorithm>
#include <exception>
#include <new>

namespace davivived {
namespace {

using Reason = UnavailableOrganization::Reason;

// The private key's text: "privateKey" first, then a newer server's copy.
const std::string* privateKeyText(const ProfileResponse& profile) {
    // privateKey is preferred; the accountKeys copy is used only when it is absent.
    if (profile.privateKey) return &*profile.privateKey;
    if (profile.accountKeys && profile.accountKeys->wrappedPrivateKey) return &*profile.accountKeys->wrappedPrivateKey;
    return nullptr;
}

std::optional<RsaPrivateKey> openPrivateKey(const ProfileResponse& profile, const SymmetricCryptoKey& userKey) {
    const std::string* text = privateKeyText(profile);
    if (text == nullptr) return std::nullopt;
    try {
        // Only authenticated strings are accepted for the private key's text.
        const SecureBytes der = EncString::decryptText(*text, userKey, /*authenticatedOnly=*/true);
        return RsaPrivateKey::fromPkcs8Der(der);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;  // every organisation then reads as unreadable
    }
}

// The order is worked out in full before any value is moved out, because the name views point into
// the values themselves.
template <typename Value, typename Name>
std::vector<Value> sortedByName(std::vector<Value> values, Name name) {
    const text::LocalizedStandardComparator comparator;
    std::vector<std::string_view> names;
    names.reserve(values.size());
    for (const Value& value : values) names.emplace_back(name(value));
    std::vector<Value> sorted;
    sorted.reserve(values.size());
    for (const std::size_t position : text::localizedStandardOrder(names, comparator))
        sorted.push_back(std::move(values[position]));
    return sorted;
}

// Linear scan by id; the lists are as long as the account's memberships.
bool listed(const std::vector<UnavailableOrganization>& list, std::string_view id) {
    return std::any_of(list.begin(), list.end(), [id](const UnavailableOrganization& entry) { return entry.id == id; });
}

}  // namespace

SharedKeys SharedKeys::open(const std::optional<ProfileResponse>& profile,
                            const std::vector<CollectionResponse>& collections,
                            const std::vector<PolicyResponse>& policies, const SymmetricCryptoKey& userKey) {
    SharedKeys out;
    // Without a profile nothing opens, so every shared item later counts as unreadable, since no
    // organisation is listed as unavailable either.
    if (!profile) return out;
    // Read before any item: an account in a newer key format is refused whole.
    AccountFormat::check(*profile);
    std::optional<RsaPrivateKey> privateKey;
    bool privateKeyTried = false;
    std::vector<Organization> opened;
    std::vector<UnavailableOrganization> unavailable;
    // An id already opened or already listed unavailable is skipped in both loops, so a duplicate
    // id, or one present in both lists, appears once.
    const auto seen = [&](std::string_view id) {
        return listed(unavailable, id) ||
               std::any_of(opened.begin(), opened.end(), [id](const Organization& entry) { return entry.id == id; });
    };

    if (profile->organizations) {
        for (const OrganizationResponse& entry : *profile->organizations) {
            if (seen(entry.id)) continue;  // the first entry of an id counts
            std::string name = entry.name.value_or(entry.id);
            // Only an explicit false marks the organisation suspended; a missing value counts as
            // enabled.
            if (entry.enabled == false) {
                unavailable.push_back({entry.id, std::move(name), Reason::suspended});
                continue;
            }
            if (!entry.key) {
                // A membership without a key is read as waiting unless its status is confirmed or
                // absent; a confirmed one without a key is unreadable.
                const bool confirmed = entry.status.value_or(OrganizationResponse::statusConfirmed) ==
                                       OrganizationResponse::statusConfirmed;
                unavailable.push_back({entry.id, std::move(name), confirmed ? Reason::unreadable : Reason::waiting});
                continue;
            }
            // Opened lazily, so an account whose organisations all lack keys never decrypts its
            // private key; a failure is not retried for later entries.
            if (!privateKeyTried) {
                privateKey = openPrivateKey(*profile, userKey);  // read once, for every organisation
                privateKeyTried = true;
            }
            std::optional<SymmetricCryptoKey> key;
            if (privateKey) {
                try {
                    key.emplace(privateKey->decryptKey(*entry.key));
                } catch (const std::bad_alloc&) {
                    throw;
                } catch (const std::exception&) {
                    // Another type, a key that does not decrypt or is not 64 bytes.
                }
            }
            if (!key) {
                unavailable.push_back({entry.id, std::move(name), Reason::unreadable});
                continue;
            }
            out.keys_.add(entry.id, *key);
            opened.push_back({entry.id, std::move(name)});
        }
    }
    // Some servers list memberships that wait for a confirmation only here.
    if (profile->organizationsNew) {
        for (const OrganizationResponse& entry : *profile->organizationsNew) {
            // Only entries without a key count here, and a missing status reads as accepted, so
            // only an explicit confirmed status is passed over.
            if (seen(entry.id) || entry.key) continue;
            if (entry.status.value_or(OrganizationResponse::statusAccepted) == OrganizationResponse::statusConfirmed)
                continue;
            unavailable.push_back({entry.id, entry.name.value_or(entry.id), Reason::waiting});
        }
    }

    // Both lists are sorted by name with the localized comparator, independent of server order.
    out.sharing_.organizations =
        sortedByName(std::move(opened), [](const Organization& o) -> std::string_view { return o.name; });
    out.sharing_.unavailable = sortedByName(
        std::move(unavailable), [](const UnavailableOrganization& o) -> std::string_view { return o.name; });

    // Collections of the organisations that opened, by organisation, then by name.
    std::vector<Collection> named;
    for (const CollectionResponse& entry : collections) {
        // Collections lacking an organisation id or a name, or of an organisation that did not
        // open, are left out.
        if (!entry.organizationId || !entry.name) continue;
        const SymmetricCryptoKey* key = out.key(*entry.organizationId);
        if (key == nullptr) continue;
        try {
            named.push_back({entry.id, *entry.organizationId,
                             EncString::decryptTextToString<std::string>(*entry.name, *key, true),
                             entry.type.value_or(0), entry.readOnly.value_or(false),
                             entry.hidePasswords.value_or(false), entry.manage.value_or(false)});
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // A collection whose name does not open is not listed; its items still show.
        }
    }
    named = sortedByName(std::move(named), [](const Collection& c) -> std::string_view { return c.name; });
    // The nested walk gives organisation order first and name order within each; each opened id
    // appears once, so each collection is moved out at most once.
    for (const Organization& organization : out.sharing_.organizations) {
        for (Collection& collection : named) {
            if (collection.organizationId == organization.id) out.sharing_.collections.push_back(std::move(collection));
        }
    }

    for (const PolicyResponse& policy : policies) {
        // A policy is kept only when explicitly enabled, with an organisation id and a type, and
        // only for an organisation that opened.
        if (policy.enabled != true || !policy.organizationId || !policy.type) continue;
        if (out.key(*policy.organizationId) == nullptr) continue;
        out.sharing_.policies.push_back({*policy.organizationId, *policy.type});
    }
    return out;
}

const SymmetricCryptoKey* SharedKeys::key(std::string_view organizationId) const noexcept {
    return keys_.find(organizationId);
}

bool SharedKeys::isUnavailable(std::string_view organizationId) const noexcept {
    return listed(sharing_.unavailable, organizationId);
}

void SharedKeys::setOrganizationName(VaultItem& item) const {
    // Reset first, so an item taken over from an earlier decryption does not keep a name this sync
    // no longer gives.
    item.organizationName.reset();
    if (!item.organizationId) return;
    if (const Organization* organization = sharing_.organization(*item.organizationId))
        item.organizationName = organization->name;
}

// Items of an organisation already listed as unavailable are not counted, so they cost no count.
void SharedKeys::countUnreadable(std::string_view organizationId) noexcept {
    if (!isUnavailable(organizationId)) unreadable_.fetch_add(1, std::memory_order_relaxed);
}

void SharedKeys::countUnshown() noexcept {
    // Relaxed order is enough: only the total is read, and it orders no other memory.
    unshown_.fetch_add(1, std::memory_order_relaxed);
}

VaultSharing SharedKeys::sharing() const {
    // A copy with the counters as they stand when called; counts made after it are not in it.
    VaultSharing out = sharing_;
    out.unreadableItems = unreadable_.load(std::memory_order_relaxed);
    out.unshownItems = unshown_.load(std::memory_order_relaxed);
    return out;
}

}  // namespace davivived

#pragma once
// What a write of an organisation's item does beside a write of the person's own: its
// values go under the item's key wrapped under the organisation's key (never the user
// key), values the organisation hides from the person go back exactly as they came, and a
// new shared item gets a fresh item key and goes to the server with its collections.

#include "davivived/auth/Passkey.hpp"
#include "davivived/crypto/OrganizationKeys.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/CipherWriteBody.hpp"
#include "davivived/net/RawCipher.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace davivived {

namespace SharedItemWrites {

/// The organisation id of a cipher document ("organizationId", any spelling, non-empty
/// text), or nothing for the person's own.
std::optional<std::string> organizationId(const Document& document);

/// Whether the person may edit the cipher: its "edit" (any spelling) unless that is false;
/// absent = true, as the sync is read.
bool canEdit(const Document& document);

/// The key a cipher's own key is wrapped under (and its values are encrypted under when it
/// has none): its organisation's key for a shared cipher, else the user key. Throws
/// CryptoError::invalidEncString("organisation key not available") for a shared cipher
/// whose organisation is not among `keys`.
const SymmetricCryptoKey& wrappingKey(const Document& document, const SymmetricCryptoKey& userKey,
                                      const OrganizationKeys& keys);

/// Puts back, from the server's document, every value the person may not see: the login's
/// password, its revision date and history, the one-time-code secret, the card's number
/// and code, the identity's SSN, passport and licence numbers, and the value of each hidden
/// custom field whose name (decrypted under `itemKey`) matches one of the old document's
/// hidden fields. So none of them changes and no history entry is added.
void keepConcealedMembers(Document& body, const Document& raw, const SymmetricCryptoKey& itemKey);

/// A new cipher of `organizationId`: the draft encrypted under a fresh item key, which goes
/// in "key" wrapped under `organizationKey`.
CipherWriteBody create(const ItemDraft& draft, std::string_view organizationId,
                       const SymmetricCryptoKey& organizationKey);

/// A new login of `organizationId` named `name` holding only `passkey`, under a fresh item key
/// wrapped under `organizationKey` (CipherWriter::createWithPasskey otherwise).
CipherWriteBody createWithPasskey(const Passkey& passkey, std::string_view name, std::string_view organizationId,
                                  const SymmetricCryptoKey& organizationKey);

}  // namespace SharedItemWrites

}  // namespace davivived

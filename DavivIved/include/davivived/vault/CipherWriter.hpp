#pragma once
// The JSON documents the vault server receives when a cipher is created or updated.
//
// An update never rebuilds a cipher from the draft alone: it starts from the server's
// raw document and changes only the members the draft owns ("type", "name", "notes",
// "favorite", "folderId", "fields", the four kind objects, "reprompt" when the draft sets
// it and, for a login whose password changed, "passwordHistory"). Every other member
// ("organizationId", "collectionIds", "reprompt" the draft leaves alone, "key", stored
// passkeys, members the system does not know, custom fields of kinds it does not model) goes
// back exactly as it came, in the spelling the server used, except the item's whole text that
// some servers send beside the typed members ("data", "partialData", any letter case): such a
// server stores a written text in place of the typed members, so sending it back would undo
// the write. Members are read and written case-tolerantly: a member the server spelled with a
// leading capital keeps that spelling, a new one gets camel case.
//
// Values are encrypted under the cipher's item key: the "key" member decrypted under the
// user key when it is text (authenticated type 2 only, exactly 64 bytes; any failure is
// thrown, there is no fallback), else the user key. Every encryption draws a fresh IV.
// Absent optional values are written as JSON null, as the server expects. The only plain
// texts the writer puts into a body are folder ids and dates (UTC, three fraction
// digits, "Z").
//
// Password changes: when the draft's password differs from the old one (or the old one
// cannot be read), "passwordRevisionDate" becomes now and the old ciphertext goes, as it
// stood, to the front of the history with "lastUsedDate" now (not when the old password
// was missing or unreadable). History entries are never dropped.
//
// All operations are pure functions of their arguments and the clock, safe on any
// thread; they fail by throwing (CryptoError, std::invalid_argument for a passkey whose
// credential id cannot be stored) and never return a partial body.

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/net/CipherWriteBody.hpp"
#include "davivived/net/RawCipher.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace davivived {

class CipherWriter {
public:
    CipherWriter() = delete;

    /// A new cipher from a draft, every value under the user key; no "key" and no
    /// "lastKnownRevisionDate". A login with a password gets "passwordRevisionDate" now.
    static CipherWriteBody create(const ItemDraft& draft, const SymmetricCryptoKey& userKey);

    /// The draft merged onto a copy of the cipher's raw document under its item key, with
    /// "lastKnownRevisionDate" set to the raw revision date text exactly as the server
    /// sent it, or null when it has none. `now` dates a password change.
    static CipherWriteBody update(const ItemDraft& draft, const RawCipher& raw, const SymmetricCryptoKey& userKey,
                                  Instant now);

    /// The raw document with the passkey's stored entry (encrypted under the item key)
    /// appended to the login's "fido2Credentials"; nothing else changes but
    /// "lastKnownRevisionDate".
    static CipherWriteBody addPasskey(const Passkey& passkey, const RawCipher& raw, const SymmetricCryptoKey& userKey);

    /// A new login named `name` that holds only the passkey: no notes, folder, fields,
    /// user name, password, one-time-code secret or website; not a favourite.
    static CipherWriteBody createWithPasskey(const Passkey& passkey, std::string_view name,
                                             const SymmetricCryptoKey& userKey);

    /// The key a cipher's values are encrypted with: its "key" opened under the user key
    /// when that member is text, else the user key.
    static SymmetricCryptoKey itemKey(const RawCipher& raw, const SymmetricCryptoKey& userKey);

    /// Orders password-history entries newest "lastUsedDate" first; entries without a
    /// readable date (or that are not objects) last; ties keep their order.
    static void sortPasswordHistory(JSONArray& history);
};

/// An identity's members paired with their server names, in the fixed order: "title",
/// "firstName", "middleName", "lastName", "address1", "address2", "address3", "city",
/// "state", "postalCode", "country", "company", "email", "phone", "ssn", "username",
/// "passportNumber", "licenseNumber". The values are views into the identity (no copy of
/// its secrets): valid while it lives.
using IdentityEncodableFields = std::array<std::pair<std::string_view, std::optional<std::string_view>>, 18>;
IdentityEncodableFields encodableFields(const VaultItem::Identity& identity);

}  // namespace davivived

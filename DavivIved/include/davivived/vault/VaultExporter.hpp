#pragma once
// The vault backup file: the plain JSON export of the vault and the password-protected
// envelope around it.
//
// The export is made from the raw body of a sync answer (the server's records), not
// from the decrypted item model, so members the model does not carry (re-prompt,
// creation dates, URI match rules, linked custom fields) reach the file as the server
// holds them, and dates keep the server's exact text.
//
// Both documents are pretty-printed JSON objects with the keys of every object in
// ascending order. An absent value is left out of its object; no null is ever written.
// The plain export writes "/" as it is; the envelope writes every "/" as "\/".
//
// Everything here is a pure function of its arguments (apart from the system random
// source for salts, IVs and the validation UUID) and may run on any thread.

#include "davivived/core/Bytes.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/vault/ExportDocument.hpp"
#include "davivived/vault/ExportEnvelope.hpp"

namespace davivived::VaultExporter {

/// The plain export of a sync answer's body (`fromSyncData`), decrypted with the
/// unlocked user key: the UTF-8 JSON text of the Document, "/" not escaped.
///
/// Folders without a name are left out. Ciphers in the trash (any deletedDate), ciphers
/// of an organisation and ciphers of a type other than 1...4 are left out and never
/// decrypted. Every other member is decrypted as an authenticated (type 2) encrypted
/// string, with the cipher's own key when it has one. A password-history entry whose
/// password does not decrypt to text is left out and fails nothing, as in the vault view.
///
/// The first failure ends the export and is thrown unchanged; nothing partial is
/// returned: DecodingError for a body that does not decode; CryptoError invalidEncString
/// or unsupportedEncType for a member that does not parse, unsupportedEncType(0) for a
/// type-0 member, macMismatch / aesFailed / ... from decryption, invalidUtf8Plaintext
/// for text that is not UTF-8, invalidKeyLength(64, n) for a cipher key that is not 64
/// bytes. Folders are decrypted before ciphers; within a cipher the login comes first,
/// then card, identity, name, notes and fields.
SecureBytes exportJSON(ByteView fromSyncData, const SymmetricCryptoKey& userKey);

}  // namespace davivived::VaultExporter

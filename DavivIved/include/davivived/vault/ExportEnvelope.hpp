#pragma once
// The password-protected envelope around a plain export: the export encrypted under a
// key derived from a password of the user's choice, written as pretty-printed JSON with
// sorted keys and every "/" written as "\/".

#include "davivived/core/Bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace davivived::VaultExporter {

/// The root of the password-protected export.
struct Envelope {
    bool encrypted = true;
    bool passwordProtected = true;
    std::string salt;          // standard base64 of 16 random bytes (24 characters)
    std::int64_t kdfType = 0;  // PBKDF2-SHA256
    std::int64_t kdfIterations = 600'000;
    std::string encKeyValidation_DO_NOT_EDIT;  // encrypted upper-case UUID text
    std::string data;                          // the encrypted plain export
};

/// The password-protected envelope around `exportJSON` (any bytes are encrypted as
/// they are): a fresh 16-byte salt, PBKDF2-HMAC-SHA256 with 600,000 rounds over the
/// password with the salt's base64 text as the salt, stretched by HKDF-Expand into the
/// envelope key, which encrypts a new random UUID (the validation value) and the data.
/// Returns the UTF-8 JSON text of the Envelope, every "/" escaped.
/// Throws CryptoError::kdfFailed or aesFailed.
Bytes passwordProtected(ByteView exportJSON, std::string_view password);

/// `passwordProtected` in steps: build the envelope ...
Envelope makeEnvelope(ByteView exportJSON, std::string_view password);
/// ... and write it (pretty-printed, keys sorted, "/" written as "\/").
Bytes write(const Envelope& envelope);

}  // namespace davivived::VaultExporter

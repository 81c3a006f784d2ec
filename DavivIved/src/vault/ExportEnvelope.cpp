/*
 * Wraps an export's JSON in a password-protected envelope. makeEnvelope derives a stretched key
 * from the password, a fresh random salt and the default PBKDF2 settings, then encrypts a random
 * validation text and the export under that key. write turns the envelope into a sorted,
 * pretty-printed JSON object, and passwordProtected chains the two.
 */
#include "davivived/vault/ExportEnvelope.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/Base64.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <utility>

namespace davivived::VaultExporter {
namespace {

// Sixteen random bytes encode to a 24-character base64 text whose last two characters are padding.
constexpr std::size_t kSaltSize = 16;

}  // namespace

Envelope makeEnvelope(ByteView exportJSON, std::string_view password) {
    const KdfConfig kdf = KdfConfig::defaultPbkdf2();
    Envelope envelope;
    envelope.salt = base64::encode(crypto::randomBytes(kSaltSize));
    envelope.kdfType = static_cast<std::int64_t>(kdf.algorithm);
    envelope.kdfIterations = kdf.iterations;
    // The salt is the base64 text itself, not the bytes it encodes: readers of the
    // format derive the key from the text they find in the file.
    const SymmetricCryptoKey key = MasterKey::derive(password, envelope.salt, kdf).stretched();
    // Both ciphertexts are made with the same stretched key, so any key that opens this random
    // uppercase UUID text also opens the data.
    const std::string validation = Uuid::random().uppercaseString();
    envelope.encKeyValidation_DO_NOT_EDIT = EncString::encrypt(asBytes(validation), key).serialized();
    envelope.data = EncString::encrypt(exportJSON, key).serialized();
    return envelope;
}

Bytes write(const Envelope& envelope) {
    boost::json::object root;
    root.emplace("data", envelope.data);
    root.emplace("encKeyValidation_DO_NOT_EDIT", envelope.encKeyValidation_DO_NOT_EDIT);
    root.emplace("encrypted", envelope.encrypted);
    root.emplace("kdfIterations", envelope.kdfIterations);
    root.emplace("kdfType", envelope.kdfType);
    root.emplace("passwordProtected", envelope.passwordProtected);
    root.emplace("salt", envelope.salt);
    // sortedKeys makes the output alphabetical whatever the emplace order above, and escapeSlashes
    // applies to every string, base64 values included, since they may hold '/'.
    const std::string text =
        json::write(boost::json::value(std::move(root)),
                    json::WriteOptions{.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = true});
    return toBytes(text);
}

Bytes passwordProtected(ByteView exportJSON, std::string_view password) {
    return write(makeEnvelope(exportJSON, password));
}

}  // namespace davivived::VaultExporter

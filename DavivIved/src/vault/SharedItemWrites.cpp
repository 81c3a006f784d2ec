/*
 * Builds and adjusts the JSON bodies written for ciphers that may belong to an organisation.
 * canEdit, organizationId and wrappingKey read a cipher's document to decide whether it may be
 * edited and which key wraps it. keepConcealedMembers copies secret members from the server's raw
 * document into an edit body, so the body written carries the old values of those members. create
 * and createWithPasskey make a new cipher under a fresh random item key and give it to an
 * organisation.
 */
#include "davivived/vault/SharedItemWrites.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/vault/CipherWriter.hpp"

#include <array>
#include <vector>

namespace davivived::SharedItemWrites {
namespace {

// Null when the key is absent or its value is not an object.
const Document* objectMember(const Document& document, std::string_view key) {
    const JSONValue* value = caseTolerantValue(document, key);
    return value != nullptr ? value->objectValue() : nullptr;
}

// Copies `keys` of the object member `part` from `raw` into `body` (an absent old value
// stays absent); nothing when either has no such object.
void keepPartMembers(Document& body, const Document& raw, std::string_view part,
                     std::initializer_list<std::string_view> keys) {
    const Document* old = objectMember(raw, part);
    const Document* written = objectMember(body, part);
    if (old == nullptr || written == nullptr) return;
    // The written part is copied, patched and set back as a whole; setting nullopt is what removes
    // a member the old part lacked, for example an old login without totp clears any totp in the
    // body.
    Document kept = *written;
    for (const std::string_view key : keys) {
        const JSONValue* value = caseTolerantValue(*old, key);
        caseTolerantSet(kept, value != nullptr ? std::optional<JSONValue>(*value) : std::nullopt, key);
    }
    caseTolerantSet(body, JSONValue::object(std::move(kept)), part);
}

// Only a field whose type member is the integer 1 counts as hidden; a non-object or any other type
// does not.
bool isHiddenField(const JSONValue& field) {
    const Document* object = field.objectValue();
    if (object == nullptr) return false;
    const JSONValue* type = caseTolerantValue(*object, "type");
    return type != nullptr && type->intCase() == 1;
}

// Expects an object, which its callers ensure by checking isHiddenField first. A name that is
// missing, not a string or does not decrypt gives nullopt, and two such fields then compare equal
// by name.
std::optional<SecureString> fieldName(const JSONValue& field, const SymmetricCryptoKey& key) {
    const JSONValue* name = caseTolerantValue(*field.objectValue(), "name");
    const std::string* text = name != nullptr ? name->stringValue() : nullptr;
    if (text == nullptr) return std::nullopt;
    try {
        return EncString::decryptTextToString<SecureString>(*text, key, true);
    } catch (const CryptoError&) {
        return std::nullopt;
    }
}

void keepHiddenFieldValues(Document& body, const Document& raw, const SymmetricCryptoKey& itemKey) {
    const JSONValue* oldFields = caseTolerantValue(raw, "fields");
    const JSONValue* newFields = caseTolerantValue(body, "fields");
    if (oldFields == nullptr || newFields == nullptr || oldFields->arrayValue() == nullptr ||
        newFields->arrayValue() == nullptr)
        return;
    const JSONArray& old = *oldFields->arrayValue();
    // used marks old fields already paired, so two new hidden fields with the same name take two
    // different old ones in order: new A, A against old A, A pairs first with first and second
    // with second.
    std::vector<char> used(old.size(), 0);
    JSONArray fields = *newFields->arrayValue();
    for (JSONValue& field : fields) {
        if (!isHiddenField(field)) continue;
        const auto name = fieldName(field, itemKey);
        for (std::size_t i = 0; i < old.size(); ++i) {
            // A new hidden field takes the value of the first unused old hidden field with an
            // equal name; a new field with no match keeps its own value.
            if (used[i] != 0 || !isHiddenField(old[i]) || fieldName(old[i], itemKey) != name) continue;
            used[i] = 1;
            Document kept = *field.objectValue();
            const JSONValue* value = caseTolerantValue(*old[i].objectValue(), "value");
            // When the old hidden field has no value, null is written rather than the body's value
            // being kept.
            caseTolerantSet(kept, value != nullptr ? *value : JSONValue::null(), "value");
            field = JSONValue::object(std::move(kept));
            break;
        }
    }
    caseTolerantSet(body, JSONValue::array(std::move(fields)), "fields");
}

// A new cipher's document given to the organisation: its item key wrapped under the
// organisation's key, and the organisation's id.
CipherWriteBody ownedBy(Document document, const SymmetricCryptoKey& itemKey, std::string_view organizationId,
                        const SymmetricCryptoKey& organizationKey) {
    // The item key's full bytes are encrypted under the organisation key and stored as the
    // cipher's key, so the item key is opened with the organisation key from then on.
    const SecureBytes keyData = itemKey.totalData();
    caseTolerantSet(document, JSONValue::string(EncString::encrypt(keyData, organizationKey).serialized()), "key");
    caseTolerantSet(document, JSONValue::string(std::string(organizationId)), "organizationId");
    return CipherWriteBody(std::move(document));
}

}  // namespace

bool canEdit(const Document& document) {
    const JSONValue* value = caseTolerantValue(document, "edit");
    // Only an explicit false denies editing; a missing member or a non-boolean value counts as
    // editable.
    return value == nullptr || value->boolCase() != std::optional(false);
}

std::optional<std::string> organizationId(const Document& document) {
    const JSONValue* value = caseTolerantValue(document, "organizationId");
    const std::string* text = value != nullptr ? value->stringValue() : nullptr;
    // An empty id is treated the same as none, so the cipher counts as personal.
    if (text == nullptr || text->empty()) return std::nullopt;
    return *text;
}

// A personal cipher is wrapped with the user key; a shared cipher whose organisation key is not in
// keys throws instead of falling back to the user key.
const SymmetricCryptoKey& wrappingKey(const Document& document, const SymmetricCryptoKey& userKey,
                                      const OrganizationKeys& keys) {
    const auto organization = organizationId(document);
    if (!organization) return userKey;
    const SymmetricCryptoKey* key = keys.find(*organization);
    if (key == nullptr) throw CryptoError::invalidEncString("organisation key not available");
    return *key;
}

void keepConcealedMembers(Document& body, const Document& raw, const SymmetricCryptoKey& itemKey) {
    keepPartMembers(body, raw, "login", {"password", "passwordRevisionDate", "totp"});
    keepPartMembers(body, raw, "card", {"number", "code"});
    keepPartMembers(body, raw, "identity", {"ssn", "passportNumber", "licenseNumber"});
    const JSONValue* history = caseTolerantValue(raw, "passwordHistory");
    // The password history is taken whole from the raw document, and removed from the body when
    // the raw document has none.
    caseTolerantSet(body, history != nullptr ? std::optional<JSONValue>(*history) : std::nullopt, "passwordHistory");
    keepHiddenFieldValues(body, raw, itemKey);
}

CipherWriteBody create(const ItemDraft& draft, std::string_view organizationId,
                       const SymmetricCryptoKey& organizationKey) {
    // Each new cipher gets its own random item key, which ownedBy then wraps under the
    // organisation key.
    const SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    return ownedBy(CipherWriter::create(draft, itemKey).document(), itemKey, organizationId, organizationKey);
}

CipherWriteBody createWithPasskey(const Passkey& passkey, std::string_view name, std::string_view organizationId,
                                  const SymmetricCryptoKey& organizationKey) {
    const SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    return ownedBy(CipherWriter::createWithPasskey(passkey, name, itemKey).document(), itemKey, organizationId,
                   organizationKey);
}

}  // namespace davivived::SharedItemWrites

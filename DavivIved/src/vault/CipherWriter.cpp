/*
 * Builds the JSON bodies that write a vault item to the server: a new item, an edit of a fetched
 * one, a passkey added to one, or a new item holding a passkey. An edit starts from the server's
 * own document minus its one-text copy. It overwrites only the members the draft owns, encrypted
 * under the item's key, and sends every other member back as it came. Custom fields and URIs are
 * merged with the old ones by source index and by canonical text. A changed password moves its old
 * ciphertext into the history, and one WriteTime gives every date written the same text. Edits and
 * passkey additions also carry the fetched revision date as lastKnownRevisionDate.
 */
#include "davivived/vault/CipherWriter.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/text/CanonicalText.hpp"
#include "vault/VaultDecryption.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <variant>
#include <vector>

namespace davivived {
namespace {

// The moment of a write; formatted on first use only, so that every member that holds
// it (a changed password's revision date and its history entry) gets the same text.
class WriteTime {
public:
    explicit WriteTime(Instant now) : now_(now) {}
    // Formats on the first call and returns the same stored string afterwards; the reference lives
    // as long as this WriteTime.
    const std::string& text() {
        if (!text_) text_ = formatServerDateFractional(now_);
        return *text_;
    }

private:
    Instant now_;
    std::optional<std::string> text_;
};

// Floored to whole milliseconds, so the moment is never later than the clock reading.
Instant currentTime() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The text's bytes are encrypted under key and stored as the serialized EncString string.
JSONValue encryptedText(std::string_view text, const SymmetricCryptoKey& key) {
    return JSONValue::string(EncString::encrypt(asBytes(text), key).serialized());
}

// Absent is written as null (the member stays); present text, also empty, encrypted.
template <typename Text>
JSONValue optionalEncrypted(const std::optional<Text>& text, const SymmetricCryptoKey& key) {
    return text ? encryptedText(*text, key) : JSONValue::null();
}

// The plaintext of an old encrypted member, or nothing when it does not parse, decrypt
// (either type) or decode as UTF-8. Unreadable old values are not errors here.
std::optional<SecureString> readableText(std::string_view encrypted, const SymmetricCryptoKey& key) {
    // Only CryptoError is turned into nothing; any other exception still leaves this function.
    try {
        return EncString::parse(encrypted).decryptString(key);
    } catch (const CryptoError&) {
        return std::nullopt;
    }
}

// Comparison goes through text::canonicallyEquivalent rather than bytes, so text that function
// deems equivalent counts as unchanged.
bool sameText(std::string_view a, std::string_view b) {
    return text::canonicallyEquivalent(a, b);
}

// These three lookups find the member in any letter case. They give nullptr when it is missing or
// when objectValue, arrayValue or stringValue yields none.
const Document* objectMember(const Document& document, std::string_view key) {
    const JSONValue* value = caseTolerantValue(document, key);
    return value != nullptr ? value->objectValue() : nullptr;
}

const JSONArray* arrayMember(const Document& document, std::string_view key) {
    const JSONValue* value = caseTolerantValue(document, key);
    return value != nullptr ? value->arrayValue() : nullptr;
}

const std::string* stringMember(const Document& document, std::string_view key) {
    const JSONValue* value = caseTolerantValue(document, key);
    return value != nullptr ? value->stringValue() : nullptr;
}

// Shorthand for caseTolerantSet with the key last.
void set(Document& document, std::string_view key, JSONValue value) {
    caseTolerantSet(document, std::move(value), key);
}

// ----- custom fields -------------------------------------------------------------------------

JSONValue buildCustomFieldObject(const VaultItem::CustomField& field, const SymmetricCryptoKey& key) {
    // The kind goes as the server's integer; name and value are encrypted, or null when absent.
    Document object;
    object.emplace("type", JSONValue::integer(VaultItem::CustomField::serverType(field.kind)));
    object.emplace("name", optionalEncrypted(field.name, key));
    object.emplace("value", optionalEncrypted(field.value, key));
    return JSONValue::object(std::move(object));
}

// A field the vault decryption turns into a custom field: an object whose "type" is the
// integer 0, 1 or 2. Only these are counted by source indexes.
bool isTypedField(const JSONValue& element) {
    const Document* object = element.objectValue();
    if (object == nullptr) return false;
    const JSONValue* type = caseTolerantValue(*object, "type");
    if (type == nullptr) return false;
    // A type that is not an integer, or an integer with no matching kind, makes the element
    // untyped.
    const auto number = type->intCase();
    return number && VaultItem::CustomField::kindFromServerType(*number).has_value();
}

JSONValue buildCustomFieldArray(const std::vector<CustomFieldEdit>& edits, const Document& base,
                                const SymmetricCryptoKey& key) {
    // Maps an old typed field's position to the edit that replaces it.
    std::unordered_map<std::int64_t, const VaultItem::CustomField*> bySource;
    for (const auto& edit : edits) {
        if (edit.sourceIndex()) bySource.try_emplace(*edit.sourceIndex(), &edit.field);  // the first edit wins
    }
    JSONArray result;
    // A base without a fields array, as in a new item, yields only the new fields appended below.
    if (const JSONArray* old = arrayMember(base, "fields")) {
        result.reserve(old->size() + edits.size());
        // Counts typed fields only. For old fields [typed A, linked L, typed B], A is 0 and B is
        // 1. An edit with source 1 rewrites B in place and L is copied. A, which no edit names, is
        // dropped.
        std::int64_t typedPosition = 0;
        for (const JSONValue& element : *old) {
            if (!isTypedField(element)) {
                result.push_back(element);  // linked fields and other shapes stay where they are
                continue;
            }
            if (const auto found = bySource.find(typedPosition); found != bySource.end()) {
                result.push_back(buildCustomFieldObject(*found->second, key));
            }
            ++typedPosition;
        }
    }
    // Edits without a source are new fields, appended after the kept ones in draft order.
    for (const auto& edit : edits) {
        if (!edit.sourceIndex()) result.push_back(buildCustomFieldObject(edit.field, key));
    }
    return JSONValue::array(std::move(result));
}

// ----- login ------------------------------------------------------------------------------------

JSONValue newUriEntry(const std::string& uri, const SymmetricCryptoKey& key) {
    // The checksum is the base64 of the URI's SHA-256 digest, itself encrypted under the same key.
    const auto digest = crypto::sha256(asBytes(uri));
    Document entry;
    entry.emplace("uri", encryptedText(uri, key));
    entry.emplace("uriChecksum", encryptedText(base64::encode(ByteView(digest.data(), digest.size())), key));
    return JSONValue::object(std::move(entry));
}

JSONValue buildUriArray(const std::vector<std::string>& uris, const Document& login, const SymmetricCryptoKey& key) {
    // A login without a uris array is searched like an empty one.
    static const JSONArray empty;
    const JSONArray* oldList = arrayMember(login, "uris");
    if (oldList == nullptr) oldList = &empty;
    // Each old entry is decrypted at most once, and only when a search reaches it.
    std::vector<std::optional<std::optional<SecureString>>> plaintexts(oldList->size());
    auto oldPlaintext = [&](std::size_t position) -> const std::optional<SecureString>& {
        auto& slot = plaintexts[position];
        if (!slot) {
            const Document* object = (*oldList)[position].objectValue();
            const std::string* uri = object != nullptr ? stringMember(*object, "uri") : nullptr;
            slot = uri != nullptr ? readableText(*uri, key) : std::nullopt;
        }
        return *slot;
    };

    JSONArray result;
    result.reserve(uris.size());
    // The result follows the draft's order. Old entries that no URI matches are dropped, and two
    // equal draft URIs both reuse the first matching old entry.
    for (const std::string& uri : uris) {
        bool reused = false;
        for (std::size_t position = 0; position < oldList->size(); ++position) {
            const auto& plaintext = oldPlaintext(position);
            if (plaintext && sameText(*plaintext, uri)) {
                result.push_back((*oldList)[position]);  // old ciphertexts, "match" and all other members
                reused = true;
                break;
            }
        }
        if (!reused) result.push_back(newUriEntry(uri, key));
    }
    return JSONValue::array(std::move(result));
}

// object starts as the old login, so buildUriArray reads its old uris before the set call replaces
// them.
void buildLoginObject(const VaultItem::Login& login, Document& object, const SymmetricCryptoKey& key) {
    set(object, "username", optionalEncrypted(login.username, key));
    set(object, "totp", optionalEncrypted(login.totpSeed, key));
    set(object, "uris", buildUriArray(login.uris, object, key));
    set(object, "password", optionalEncrypted(login.password, key));
}

// Writes "login" (and "passwordHistory" when it has entries) into the document.
void writeLogin(const VaultItem::Login& login, const Document& base, const Document& oldLogin, Document& document,
                const SymmetricCryptoKey& key, WriteTime& now) {
    // Starting from the old login keeps the members this writer does not set, such as
    // fido2Credentials.
    Document object = oldLogin;
    buildLoginObject(login, object, key);

    // Did the password change? An unreadable old password counts as changed.
    const std::string* oldEncrypted = stringMember(oldLogin, "password");
    std::optional<SecureString> oldPlaintext;
    bool changed = false;
    // With no old password, adding one is a change and leaving it absent is not.
    if (oldEncrypted == nullptr) {
        changed = login.password.has_value();
    } else {
        oldPlaintext = readableText(*oldEncrypted, key);
        // Old "a" and new "a" is no change. A removed password, an unreadable old one or a
        // different text is a change.
        changed = !oldPlaintext || !login.password || !sameText(*login.password, *oldPlaintext);
    }

    JSONArray history;
    // History is kept at the document's top level. A copy nested inside login is merged into it
    // and removed from login, and only then is the whole list sorted newest first.
    if (const JSONArray* old = arrayMember(base, "passwordHistory")) history = *old;
    if (const JSONArray* nested = arrayMember(object, "passwordHistory"); nested != nullptr && !nested->empty()) {
        history.insert(history.end(), nested->begin(), nested->end());
        caseTolerantSet(object, std::nullopt, "passwordHistory");
        CipherWriter::sortPasswordHistory(history);
    }

    // The revision date is set for a removed password too.
    if (changed) {
        set(object, "passwordRevisionDate", JSONValue::string(now.text()));
        // The old entry keeps its original ciphertext and goes to the front. An unreadable or
        // absent old password gets no history entry.
        if (oldEncrypted != nullptr && oldPlaintext) {
            Document entry;
            entry.emplace("password", JSONValue::string(*oldEncrypted));
            entry.emplace("lastUsedDate", JSONValue::string(now.text()));
            history.insert(history.begin(), JSONValue::object(std::move(entry)));
        }
    }
    // An empty history is not written, so that member is left as the base had it.
    if (!history.empty()) set(document, "passwordHistory", JSONValue::array(std::move(history)));
    set(document, "login", JSONValue::object(std::move(object)));
}

// ----- the other kinds -----------------------------------------------------------------------

JSONValue buildCardObject(const VaultItem::Card& card, Document object, const SymmetricCryptoKey& key) {
    set(object, "cardholderName", optionalEncrypted(card.cardholderName, key));
    set(object, "brand", optionalEncrypted(card.brand, key));
    set(object, "number", optionalEncrypted(card.number, key));
    set(object, "expMonth", optionalEncrypted(card.expMonth, key));
    set(object, "expYear", optionalEncrypted(card.expYear, key));
    set(object, "code", optionalEncrypted(card.code, key));
    return JSONValue::object(std::move(object));
}

JSONValue buildIdentityObject(const VaultItem::Identity& identity, Document object, const SymmetricCryptoKey& key) {
    // Each identity member goes under its server name from encodableFields, encrypted or null.
    for (const auto& [serverName, value] : encodableFields(identity))
        set(object, serverName, optionalEncrypted(value, key));
    return JSONValue::object(std::move(object));
}

JSONValue buildSecureNoteObject(Document object) {
    // The note's own type is the server's; only a missing one is filled in.
    if (caseTolerantValue(object, "type") == nullptr) set(object, "type", JSONValue::integer(0));
    return JSONValue::object(std::move(object));
}

// A new item of a later kind: its members encrypted, under their wire names.
JSONValue buildKindObject(const VaultItem::SshKey& sshKey, const SymmetricCryptoKey& key) {
    // Used only when the base has no object for this kind.
    Document object;
    object.emplace("privateKey", optionalEncrypted(sshKey.privateKey, key));
    object.emplace("publicKey", optionalEncrypted(sshKey.publicKey, key));
    object.emplace("keyFingerprint", optionalEncrypted(sshKey.keyFingerprint, key));
    return JSONValue::object(std::move(object));
}

template <typename PersonalDocument>
JSONValue buildKindObject(const PersonalDocument& content, const SymmetricCryptoKey& key) {
    // The member table supplies each wire name and a pointer to the member, so every listed member
    // is written, absent ones as null.
    Document object;
    for (const auto& entry : PersonalDocument::members())
        object.emplace(std::string(entry.wireName), optionalEncrypted(content.*entry.member, key));
    return JSONValue::object(std::move(object));
}

// ----- the whole document -----------------------------------------------------------------------

Document buildCipherDocument(const ItemDraft& draft, const Document& base, const SymmetricCryptoKey& key,
                             WriteTime& now) {
    Document document = base;  // shallow: unchanged members share their trees with the base
    const ItemKind kind = draft.kind();
    set(document, "type", JSONValue::integer(serverCipherType(kind)));
    set(document, "name", encryptedText(draft.name, key));
    set(document, "notes", optionalEncrypted(draft.notes, key));
    set(document, "favorite", JSONValue::boolean(draft.favorite));
    set(document, "folderId", draft.folderId ? JSONValue::string(*draft.folderId) : JSONValue::null());
    set(document, "fields", buildCustomFieldArray(draft.customFields, base, key));
    // Only a choice the person made is written; any other value the server holds stays.
    if (draft.reprompt) set(document, "reprompt", JSONValue::integer(*draft.reprompt));
    // The other kinds' members go as null; a later kind's only where the document had it, so
    // that servers that never knew those kinds are not sent their members.
    for (const ItemKind other : ItemKind::allCases()) {
        // Editing a login, for example, nulls every original kind and any later kind the base
        // held. This includes the login member itself, which the visit below then rewrites.
        if (other == kind || other.isOriginal() || caseTolerantValue(base, other.rawValue()) != nullptr)
            set(document, other.rawValue(), JSONValue::null());
    }

    // A missing old object is read as empty, so a new item's kind object is built from nothing.
    static const Document emptyObject;
    const Document* oldObject = objectMember(base, kind.rawValue());
    const Document& old = oldObject != nullptr ? *oldObject : emptyObject;
    std::visit(
        [&](const auto& content) {
            using Content = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<Content, VaultItem::Login>) {
                writeLogin(content, base, old, document, key, now);
            } else if constexpr (std::is_same_v<Content, VaultItem::Card>) {
                set(document, "card", buildCardObject(content, old, key));
            } else if constexpr (std::is_same_v<Content, VaultItem::Identity>) {
                set(document, "identity", buildIdentityObject(content, old, key));
            } else if constexpr (std::is_same_v<Content, VaultItem::SecureNote>) {
                set(document, "secureNote", buildSecureNoteObject(old));
            } else if (oldObject != nullptr) {
                // The later kinds' own members are edited nowhere: they go back as they came.
                set(document, kind.rawValue(), JSONValue::object(*oldObject));
            } else {
                set(document, kind.rawValue(), buildKindObject(content, key));
            }
        },
        draft.content);
    return document;
}

JSONValue buildFido2CredentialObject(const Passkey& passkey, const SymmetricCryptoKey& key) {
    Document entry;
    // Every stored field is encrypted as text except creationDate, which goes in plain.
    for (const auto& [name, value] : passkey.storedFields()) {
        entry.emplace(name, name == "creationDate" ? JSONValue::string(std::string(value.begin(), value.end()))
                                                   : encryptedText(std::string_view(value.data(), value.size()), key));
    }
    return JSONValue::object(std::move(entry));
}

void appendFido2Credential(const Passkey& passkey, Document& document, const SymmetricCryptoKey& key) {
    // A login member is created when the document has none. Existing credentials are kept and the
    // new one is appended last.
    const Document* oldLogin = objectMember(document, "login");
    Document login = oldLogin != nullptr ? *oldLogin : Document{};
    JSONArray credentials;
    if (const JSONArray* old = arrayMember(login, "fido2Credentials")) credentials = *old;
    credentials.push_back(buildFido2CredentialObject(passkey, key));
    set(login, "fido2Credentials", JSONValue::array(std::move(credentials)));
    set(document, "login", JSONValue::object(std::move(login)));
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The four-iterator equal also requires equal lengths, so "Data" matches "data" but "data2"
    // does not.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The server's document as a write starts from it. A server that keeps each item as one
// JSON text sends that text beside the typed members ("data", or "partialData"), and when a
// write carries one it stores that text instead of the typed members: sent back, the text the
// edit started from would silently undo the edit. So it is left out, in any letter case;
// every other member goes back as it came.
Document writableDocument(const RawCipher& raw) {
    Document document = raw.document();
    // The erase works on the local copy, so raw's document is untouched.
    std::erase_if(document, [](const auto& member) {
        return equalIgnoringAsciiCase(member.first, "data") || equalIgnoringAsciiCase(member.first, "partialData");
    });
    return document;
}

// Null when the fetched cipher carries no revision date.
void setLastKnownRevisionDate(Document& document, const RawCipher& raw) {
    set(document, "lastKnownRevisionDate",
        raw.revisionDate() ? JSONValue::string(std::string(*raw.revisionDate())) : JSONValue::null());
}

}  // namespace

// The views point into identity and are valid only while it lives; absent members stay nullopt.
IdentityEncodableFields encodableFields(const VaultItem::Identity& identity) {
    const auto view = [](const auto& text) -> std::optional<std::string_view> {
        if (!text) return std::nullopt;
        return std::string_view(*text);
    };
    return {{
        {"title", view(identity.title)},
        {"firstName", view(identity.firstName)},
        {"middleName", view(identity.middleName)},
        {"lastName", view(identity.lastName)},
        {"address1", view(identity.address1)},
        {"address2", view(identity.address2)},
        {"address3", view(identity.address3)},
        {"city", view(identity.city)},
        {"state", view(identity.state)},
        {"postalCode", view(identity.postalCode)},
        {"country", view(identity.country)},
        {"company", view(identity.company)},
        {"email", view(identity.email)},
        {"phone", view(identity.phone)},
        {"ssn", view(identity.ssn)},
        {"username", view(identity.username)},
        {"passportNumber", view(identity.passportNumber)},
        {"licenseNumber", view(identity.licenseNumber)},
    }};
}

// Without a wrapped key, the item is encrypted under the user key itself. Otherwise the wrapped
// key is decrypted, accepting only authenticated ciphertext, and any failure is thrown to the
// caller.
SymmetricCryptoKey CipherWriter::itemKey(const RawCipher& raw, const SymmetricCryptoKey& userKey) {
    const std::optional<std::string> wrapped = raw.wrappedKey();
    if (!wrapped) return userKey;
    const SecureBytes keyData = EncString::decryptText(*wrapped, userKey, /*authenticatedOnly=*/true);
    return SymmetricCryptoKey::fromData(keyData);
}

void CipherWriter::sortPasswordHistory(JSONArray& history) {
    // Entries with a lastUsedDate string come first, newest first, and the others follow in their
    // old order because the sort is stable. For times t1 < t2, the list [t1, undated, t2] becomes
    // [t2, t1, undated].
    struct Keyed {
        std::optional<Instant> date;
        const JSONValue* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(history.size());
    for (const JSONValue& entry : history) {
        std::optional<Instant> date;
        if (const Document* object = entry.objectValue()) {
            if (const std::string* text = stringMember(*object, "lastUsedDate")) date = parseServerDate(*text);
        }
        keyed.push_back({date, &entry});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // A dated entry sorts before an undated one; two undated ones compare equal.
        if (a.date.has_value() != b.date.has_value()) return a.date.has_value();
        return a.date && *a.date > *b.date;
    });
    JSONArray sorted;
    sorted.reserve(history.size());
    // The pointers into history stay valid until it is replaced by the sorted copy.
    for (const Keyed& element : keyed) sorted.push_back(*element.entry);
    history = std::move(sorted);
}

// A new item: an empty base, members encrypted under the user key, and no lastKnownRevisionDate.
CipherWriteBody CipherWriter::create(const ItemDraft& draft, const SymmetricCryptoKey& userKey) {
    WriteTime now(currentTime());
    return CipherWriteBody(buildCipherDocument(draft, Document{}, userKey, now));
}

CipherWriteBody CipherWriter::update(const ItemDraft& draft, const RawCipher& raw, const SymmetricCryptoKey& userKey,
                                     Instant now) {
    // Encrypts under the item's own key when it has one. The caller passes the moment, so the
    // history and revision dates use it.
    const SymmetricCryptoKey key = itemKey(raw, userKey);
    WriteTime time(now);
    Document document = buildCipherDocument(draft, writableDocument(raw), key, time);
    setLastKnownRevisionDate(document, raw);
    return CipherWriteBody(std::move(document));
}

CipherWriteBody CipherWriter::addPasskey(const Passkey& passkey, const RawCipher& raw,
                                         const SymmetricCryptoKey& userKey) {
    const SymmetricCryptoKey key = itemKey(raw, userKey);
    // Only the passkey is added; every other member goes back as the server sent it, minus the
    // one-text copies.
    Document document = writableDocument(raw);
    appendFido2Credential(passkey, document, key);
    setLastKnownRevisionDate(document, raw);
    return CipherWriteBody(std::move(document));
}

CipherWriteBody CipherWriter::createWithPasskey(const Passkey& passkey, std::string_view name,
                                                const SymmetricCryptoKey& userKey) {
    // An empty login draft. The passkey is then appended under the user key, since the new item
    // has no key of its own.
    const ItemDraft draft{
        .name = std::string(name),
        .notes = std::nullopt,
        .favorite = false,
        .folderId = std::nullopt,
        .customFields = {},
        .content = VaultItem::Login{},
    };
    WriteTime now(currentTime());
    Document document = buildCipherDocument(draft, Document{}, userKey, now);
    appendFido2Credential(passkey, document, userKey);
    return CipherWriteBody(std::move(document));
}

}  // namespace davivived

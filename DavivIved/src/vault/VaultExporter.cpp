#include "davivived/vault/VaultExporter.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/text/Utf8.hpp"
#include "json/JsonEscaping.hpp"
#include "vault/VaultDecryption.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace davivived::VaultExporter {
namespace {

constexpr std::size_t kSaltSize = 16;

// ---------------------------------------------------------------------------------
// Decryption of the server's records. Vault data is only ever read as authenticated
// strings (decryptAuthenticatedString); texts are then kept in wiping buffers.

SecretText decryptText(std::string_view text, const SymmetricCryptoKey& key) {
    return EncString::decryptTextToString<SecretText>(text, key, /*authenticatedOnly=*/true);
}

std::optional<SecretText> decryptIfPresent(const std::optional<std::string>& text, const SymmetricCryptoKey& key) {
    if (!text) return std::nullopt;
    return decryptText(*text, key);
}

// Every decryption below runs in the order that decides which failure is reported
// first: login (URIs, user name, password, code seed, passkeys), card, identity,
// name, notes, fields, password history. Statements, not initialiser lists, keep that
// order visible.

ExportFido2Credential convertPasskey(Fido2CredentialData& passkey, const SymmetricCryptoKey& key) {
    ExportFido2Credential out;
    out.credentialId = decryptIfPresent(passkey.credentialId, key);
    out.keyType = decryptIfPresent(passkey.keyType, key);
    out.keyAlgorithm = decryptIfPresent(passkey.keyAlgorithm, key);
    out.keyCurve = decryptIfPresent(passkey.keyCurve, key);
    out.keyValue = decryptIfPresent(passkey.keyValue, key);
    out.rpId = decryptIfPresent(passkey.rpId, key);
    out.rpName = decryptIfPresent(passkey.rpName, key);
    out.userHandle = decryptIfPresent(passkey.userHandle, key);
    out.userName = decryptIfPresent(passkey.userName, key);
    out.userDisplayName = decryptIfPresent(passkey.userDisplayName, key);
    out.counter = decryptIfPresent(passkey.counter, key);
    out.discoverable = decryptIfPresent(passkey.discoverable, key);
    out.creationDate = std::move(passkey.creationDate);
    return out;
}

ExportLogin convertLogin(LoginData& login, const SymmetricCryptoKey& key) {
    ExportLogin out;
    if (login.uris) {
        out.uris.emplace();
        out.uris->reserve(login.uris->size());
        for (const UriData& uri : *login.uris) {
            out.uris->push_back(ExportUri{.match = uri.match, .uri = decryptIfPresent(uri.uri, key)});
        }
    }
    out.username = decryptIfPresent(login.username, key);
    out.password = decryptIfPresent(login.password, key);
    out.totp = decryptIfPresent(login.totp, key);
    if (login.fido2Credentials) {
        out.fido2Credentials.emplace();
        out.fido2Credentials->reserve(login.fido2Credentials->size());
        for (Fido2CredentialData& passkey : *login.fido2Credentials) {
            out.fido2Credentials->push_back(convertPasskey(passkey, key));
        }
    }
    return out;
}

ExportCard convertCard(const CardData& card, const SymmetricCryptoKey& key) {
    ExportCard out;
    out.cardholderName = decryptIfPresent(card.cardholderName, key);
    out.brand = decryptIfPresent(card.brand, key);
    out.number = decryptIfPresent(card.number, key);
    out.expMonth = decryptIfPresent(card.expMonth, key);
    out.expYear = decryptIfPresent(card.expYear, key);
    out.code = decryptIfPresent(card.code, key);
    return out;
}

ExportIdentity convertIdentity(const IdentityData& identity, const SymmetricCryptoKey& key) {
    ExportIdentity out;
    out.title = decryptIfPresent(identity.title, key);
    out.firstName = decryptIfPresent(identity.firstName, key);
    out.middleName = decryptIfPresent(identity.middleName, key);
    out.lastName = decryptIfPresent(identity.lastName, key);
    out.address1 = decryptIfPresent(identity.address1, key);
    out.address2 = decryptIfPresent(identity.address2, key);
    out.address3 = decryptIfPresent(identity.address3, key);
    out.city = decryptIfPresent(identity.city, key);
    out.state = decryptIfPresent(identity.state, key);
    out.postalCode = decryptIfPresent(identity.postalCode, key);
    out.country = decryptIfPresent(identity.country, key);
    out.company = decryptIfPresent(identity.company, key);
    out.email = decryptIfPresent(identity.email, key);
    out.phone = decryptIfPresent(identity.phone, key);
    out.ssn = decryptIfPresent(identity.ssn, key);
    out.username = decryptIfPresent(identity.username, key);
    out.passportNumber = decryptIfPresent(identity.passportNumber, key);
    out.licenseNumber = decryptIfPresent(identity.licenseNumber, key);
    return out;
}

ExportItem convertCipher(CipherResponse& cipher, const SymmetricCryptoKey& userKey) {
    // A cipher with its own key has every member encrypted under that key, which the
    // user key opens.
    std::optional<SymmetricCryptoKey> itemKey;
    if (cipher.key) itemKey.emplace(SymmetricCryptoKey::fromData(decryptAuthenticatedString(*cipher.key, userKey)));
    const SymmetricCryptoKey& key = itemKey ? *itemKey : userKey;

    ExportItem out;
    if (cipher.login) out.login = convertLogin(*cipher.login, key);
    if (cipher.card) out.card = convertCard(*cipher.card, key);
    if (cipher.identity) out.identity = convertIdentity(*cipher.identity, key);
    out.name = decryptIfPresent(cipher.name, key);
    out.notes = decryptIfPresent(cipher.notes, key);
    if (cipher.fields) {
        out.fields.emplace();
        out.fields->reserve(cipher.fields->size());
        for (const FieldData& field : *cipher.fields) {
            ExportField exported;
            exported.name = decryptIfPresent(field.name, key);
            exported.value = decryptIfPresent(field.value, key);
            exported.type = field.type;
            exported.linkedId = field.linkedId;
            out.fields->push_back(std::move(exported));
        }
    }
    if (cipher.passwordHistory) {
        out.passwordHistory.emplace();
        out.passwordHistory->reserve(cipher.passwordHistory->size());
        for (PasswordHistoryData& entry : *cipher.passwordHistory) {
            // An entry whose password the vault view cannot read (an obsolete type-0
            // string, damaged data) is passed over here too, so that an old password nobody
            // can read does not keep the user from a backup. An entry without a password
            // fails nothing and is written as the server holds it.
            ExportPasswordHistory exported;
            try {
                exported.password = decryptIfPresent(entry.password, key);
            } catch (const CryptoError&) {
                continue;
            }
            exported.lastUsedDate = std::move(entry.lastUsedDate);
            out.passwordHistory->push_back(std::move(exported));
        }
    }

    out.id = std::move(cipher.id);
    // Organisation items are not exported, so an own item never carries the member, even
    // when the server wrote it as "".
    out.folderId = std::move(cipher.folderId);
    out.type = cipher.type;
    out.reprompt = cipher.reprompt.value_or(0);
    out.favorite = cipher.favorite;
    // The server's secure-note record is not read: the export always says type 0.
    if (cipher.type == 2) out.secureNote = ExportSecureNote{};
    out.revisionDate = std::move(cipher.revisionDate);
    out.creationDate = std::move(cipher.creationDate);
    return out;
}

// Items in the trash, items of an organisation and kinds this system does not know
// stay out of the file, and are never decrypted, so damage in them cannot fail it.
bool isExported(const CipherResponse& cipher) noexcept {
    return !cipher.deletedDate && !belongsToOrganisation(cipher) && cipher.type >= 1 && cipher.type <= 4;
}

// ---------------------------------------------------------------------------------
// Writing the plain export
//
// The plain export holds every secret of the vault in the clear, so it is written
// straight into a wiping buffer: no intermediate tree and no growing std::string
// leaves copies behind in freed memory. The layout is that of json::write with
// pretty printing (two-space indentation, "key" : value), and the members of each
// record are written in ascending key order, which the writer checks.

class ExportWriter {
public:
    explicit ExportWriter(std::size_t capacityHint) { out_.reserve(capacityHint); }

    SecureBytes take() { return std::move(out_); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // Starts a member of the current object. Keys must come in ascending order.
    void key(std::string_view name) {
        Frame& frame = frames_.back();
        if (!frame.lastKey.empty() && !(frame.lastKey < name)) {
            throw std::logic_error("export keys out of order: " + std::string(name));
        }
        frame.lastKey = name;
        element();
        text(name);
        append(" : ");
    }
    // Starts an element of the current list.
    void element() {
        Frame& frame = frames_.back();
        if (frame.count++ > 0)
            append(",");
        else
            ++indent_;
        newline();
    }

    // "/" is deliberately written as it is in this form.
    void text(std::string_view value) {
        json::appendQuotedText(value, false, [this](std::string_view part) { append(part); });
    }

    void integer(std::int64_t value) {
        std::array<char, 24> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        append(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
    }

    void boolean(bool value) { append(value ? "true" : "false"); }

    // Members that are absent are left out entirely.
    template <typename Text>
    void member(std::string_view name, const std::optional<Text>& value) {
        if (!value) return;
        key(name);
        text(*value);
    }
    void member(std::string_view name, const std::optional<std::int64_t>& value) {
        if (!value) return;
        key(name);
        integer(*value);
    }
    void member(std::string_view name, std::string_view value) {
        key(name);
        text(value);
    }

private:
    struct Frame {
        std::size_t count = 0;
        std::string_view lastKey;  // keys are the literals below
    };

    void open(char bracket) {
        append(std::string_view(&bracket, 1));
        frames_.push_back(Frame{});
    }
    void close(char bracket) {
        if (frames_.back().count > 0) {
            --indent_;
            newline();
        }
        frames_.pop_back();
        append(std::string_view(&bracket, 1));
    }
    void newline() {
        out_.push_back('\n');
        out_.insert(out_.end(), indent_ * 2, ' ');
    }
    void append(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

    SecureBytes out_;
    std::vector<Frame> frames_;
    std::size_t indent_ = 0;
};

template <typename Record, typename WriteRecord>
void writeList(ExportWriter& w, const std::vector<Record>& records, WriteRecord&& writeRecord) {
    w.beginArray();
    for (const Record& record : records) {
        w.element();
        writeRecord(w, record);
    }
    w.endArray();
}

void writeFolder(ExportWriter& w, const ExportFolder& folder) {
    w.beginObject();
    w.member("id", folder.id);
    w.member("name", folder.name);
    w.endObject();
}

void writeUri(ExportWriter& w, const ExportUri& uri) {
    w.beginObject();
    w.member("match", uri.match);
    w.member("uri", uri.uri);
    w.endObject();
}

void writePasskey(ExportWriter& w, const ExportFido2Credential& passkey) {
    w.beginObject();
    w.member("counter", passkey.counter);
    w.member("creationDate", passkey.creationDate);
    w.member("credentialId", passkey.credentialId);
    w.member("discoverable", passkey.discoverable);
    w.member("keyAlgorithm", passkey.keyAlgorithm);
    w.member("keyCurve", passkey.keyCurve);
    w.member("keyType", passkey.keyType);
    w.member("keyValue", passkey.keyValue);
    w.member("rpId", passkey.rpId);
    w.member("rpName", passkey.rpName);
    w.member("userDisplayName", passkey.userDisplayName);
    w.member("userHandle", passkey.userHandle);
    w.member("userName", passkey.userName);
    w.endObject();
}

void writeLogin(ExportWriter& w, const ExportLogin& login) {
    w.beginObject();
    if (login.fido2Credentials) {
        w.key("fido2Credentials");
        writeList(w, *login.fido2Credentials, writePasskey);
    }
    w.member("password", login.password);
    w.member("totp", login.totp);
    if (login.uris) {
        w.key("uris");
        writeList(w, *login.uris, writeUri);
    }
    w.member("username", login.username);
    w.endObject();
}

void writeField(ExportWriter& w, const ExportField& field) {
    w.beginObject();
    w.member("linkedId", field.linkedId);
    w.member("name", field.name);
    w.member("type", field.type);
    w.member("value", field.value);
    w.endObject();
}

void writeCard(ExportWriter& w, const ExportCard& card) {
    w.beginObject();
    w.member("brand", card.brand);
    w.member("cardholderName", card.cardholderName);
    w.member("code", card.code);
    w.member("expMonth", card.expMonth);
    w.member("expYear", card.expYear);
    w.member("number", card.number);
    w.endObject();
}

void writeIdentity(ExportWriter& w, const ExportIdentity& identity) {
    w.beginObject();
    w.member("address1", identity.address1);
    w.member("address2", identity.address2);
    w.member("address3", identity.address3);
    w.member("city", identity.city);
    w.member("company", identity.company);
    w.member("country", identity.country);
    w.member("email", identity.email);
    w.member("firstName", identity.firstName);
    w.member("lastName", identity.lastName);
    w.member("licenseNumber", identity.licenseNumber);
    w.member("middleName", identity.middleName);
    w.member("passportNumber", identity.passportNumber);
    w.member("phone", identity.phone);
    w.member("postalCode", identity.postalCode);
    w.member("ssn", identity.ssn);
    w.member("state", identity.state);
    w.member("title", identity.title);
    w.member("username", identity.username);
    w.endObject();
}

void writeSecureNote(ExportWriter& w, const ExportSecureNote& note) {
    w.beginObject();
    w.key("type");
    w.integer(note.type);
    w.endObject();
}

void writeHistoryEntry(ExportWriter& w, const ExportPasswordHistory& entry) {
    w.beginObject();
    w.member("lastUsedDate", entry.lastUsedDate);
    w.member("password", entry.password);
    w.endObject();
}

void writeItem(ExportWriter& w, const ExportItem& item) {
    w.beginObject();
    if (item.card) {
        w.key("card");
        writeCard(w, *item.card);
    }
    if (item.collectionIds) {
        w.key("collectionIds");
        writeList(w, *item.collectionIds, [](ExportWriter& writer, const std::string& id) { writer.text(id); });
    }
    w.member("creationDate", item.creationDate);
    w.key("favorite");
    w.boolean(item.favorite);
    if (item.fields) {
        w.key("fields");
        writeList(w, *item.fields, writeField);
    }
    w.member("folderId", item.folderId);
    w.member("id", item.id);
    if (item.identity) {
        w.key("identity");
        writeIdentity(w, *item.identity);
    }
    if (item.login) {
        w.key("login");
        writeLogin(w, *item.login);
    }
    w.member("name", item.name);
    w.member("notes", item.notes);
    w.member("organizationId", item.organizationId);
    if (item.passwordHistory) {
        w.key("passwordHistory");
        writeList(w, *item.passwordHistory, writeHistoryEntry);
    }
    w.key("reprompt");
    w.integer(item.reprompt);
    w.member("revisionDate", item.revisionDate);
    if (item.secureNote) {
        w.key("secureNote");
        writeSecureNote(w, *item.secureNote);
    }
    w.key("type");
    w.integer(item.type);
    w.endObject();
}

SecureBytes writeDocument(const Document& document, std::size_t capacityHint) {
    ExportWriter w(capacityHint);
    w.beginObject();
    w.key("encrypted");
    w.boolean(document.encrypted);
    w.key("folders");
    writeList(w, document.folders, writeFolder);
    w.key("items");
    writeList(w, document.items, writeItem);
    w.endObject();
    return w.take();
}

}  // namespace

Document makeDocument(SyncResponse sync, const SymmetricCryptoKey& userKey) {
    Document document;
    // Every folder is decrypted before any item, so a bad folder name is the error
    // reported even when an item is damaged too.
    document.folders.reserve(sync.folders.size());
    for (FolderResponse& folder : sync.folders) {
        if (!folder.name) continue;  // a folder without a name is not exported
        SecretText name = decryptText(*folder.name, userKey);
        document.folders.push_back(ExportFolder{.id = std::move(folder.id), .name = std::move(name)});
    }
    document.items.reserve(sync.ciphers.size());
    for (CipherResponse& cipher : sync.ciphers) {
        if (isExported(cipher)) document.items.push_back(convertCipher(cipher, userKey));
    }
    return document;
}

SecureBytes write(const Document& document) {
    return writeDocument(document, 0);
}

SecureBytes exportJSON(ByteView fromSyncData, const SymmetricCryptoKey& userKey) {
    // The body is parsed once; the tree is released before decryption begins.
    SyncResponse sync = [&] {
        const boost::json::value body = json::parse(fromSyncData);
        return SyncResponse::decode(body, json::DecodingPath());
    }();
    const Document document = makeDocument(std::move(sync), userKey);
    // Each member is smaller in the clear than as IV, ciphertext and MAC in base64, so
    // half the body leaves room for the whole export in most vaults.
    return writeDocument(document, fromSyncData.size() / 2);
}

Envelope makeEnvelope(ByteView exportJSON, std::string_view password) {
    const KdfConfig kdf = KdfConfig::defaultPbkdf2();
    Envelope envelope;
    envelope.salt = base64::encode(crypto::randomBytes(kSaltSize));
    envelope.kdfType = static_cast<std::int64_t>(kdf.algorithm);
    envelope.kdfIterations = kdf.iterations;
    // The salt is the base64 text itself, not the bytes it encodes: readers of the
    // format derive the key from the text they find in the file.
    const SymmetricCryptoKey key = MasterKey::derive(password, envelope.salt, kdf).stretched();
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
    const std::string text =
        json::write(boost::json::value(std::move(root)),
                    json::WriteOptions{.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = true});
    return toBytes(text);
}

Bytes passwordProtected(ByteView exportJSON, std::string_view password) {
    return write(makeEnvelope(exportJSON, password));
}

}  // namespace davivived::VaultExporter

// The server's answers, read leniently into the wire records: any bytes as a sync body,
// a cipher, a folder, a prelogin or a token answer.
//
// Properties:
//  - decoding fails only with DecodingError, and the coding path of a failure leads to a
//    place that exists in the document (the value at fault, or the object lacking a key);
//  - every text member of a decoded record is valid UTF-8;
//  - a decoded record, written back under its first candidate keys, decodes to the same
//    record; written under the other candidate keys (PascalCase, "key" for "Key"), too;
//  - a cipher read from the flat value of the piece parser (as the vault decryption reads
//    its records, its texts as views) is the one read from the parsed tree, and a failure
//    is the same error; so with its texts copied;
//  - the cut of a body into its members and cipher records (as the vault decryption cuts
//    it) finds the same on several threads, in shares of a few bytes, as on one.
#include "FuzzSupport.hpp"

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/net/WireRecords.hpp"
#include "json/JsonScanner.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace davivived;

namespace {

// Writes a record back under one spelling of its keys: the first candidate key, or the
// other one ("Name" for "name"; the token answer's "key" and "privateKey").
class Writer {
public:
    explicit Writer(bool otherSpelling) : other_(otherSpelling) {}

    std::string key(std::string_view name) const {
        std::string spelled(name);
        if (other_ && !spelled.empty() && spelled[0] >= 'a' && spelled[0] <= 'z')
            spelled[0] = static_cast<char>(spelled[0] - 32);
        return spelled;
    }

    template <typename T>
    void put(boost::json::object& object, std::string_view name, const std::optional<T>& value) const {
        if (value) put(object, name, *value);
    }
    void put(boost::json::object& object, std::string_view name, std::string_view value) const {
        check(value);
        object[key(name)] = value;
    }
    void put(boost::json::object& object, std::string_view name, const std::string& value) const {
        put(object, name, std::string_view(value));
    }
    void put(boost::json::object& object, std::string_view name, std::int64_t value) const {
        object[key(name)] = value;
    }
    void put(boost::json::object& object, std::string_view name, bool value) const { object[key(name)] = value; }
    template <typename T>
    void put(boost::json::object& object, std::string_view name, const std::vector<T>& values) const {
        boost::json::array array;
        for (const auto& value : values) array.push_back(write(value));
        object[key(name)] = std::move(array);
    }
    // A nested record (the more specific overloads above take texts, numbers and lists).
    template <typename T>
    void put(boost::json::object& object, std::string_view name, const T& value) const {
        object[key(name)] = write(value);
    }

    static void check(std::string_view text) { FUZZ_CHECK(fuzzsupport::isUtf8(text)); }

    template <WireText Text>
    boost::json::object write(const BasicUriData<Text>& r) const {
        boost::json::object o;
        put(o, "uri", r.uri);
        put(o, "match", r.match);
        return o;
    }
    template <WireText Text>
    boost::json::object write(const BasicFido2CredentialData<Text>& r) const {
        boost::json::object o;
        put(o, "credentialId", r.credentialId);
        put(o, "keyType", r.keyType);
        put(o, "keyAlgorithm", r.keyAlgorithm);
        put(o, "keyCurve", r.keyCurve);
        put(o, "keyValue", r.keyValue);
        put(o, "rpId", r.rpId);
        put(o, "rpName", r.rpName);
        put(o, "counter", r.counter);
        put(o, "userHandle", r.userHandle);
        put(o, "userName", r.userName);
        put(o, "userDisplayName", r.userDisplayName);
        put(o, "discoverable", r.discoverable);
        put(o, "creationDate", r.creationDate);
        return o;
    }
    template <WireText Text>
    boost::json::object write(const BasicLoginData<Text>& r) const {
        boost::json::object o;
        put(o, "username", r.username);
        put(o, "password", r.password);
        put(o, "totp", r.totp);
        put(o, "uris", r.uris);
        put(o, "fido2Credentials", r.fido2Credentials);
        return o;
    }
    template <WireText Text>
    boost::json::object write(const BasicFieldData<Text>& r) const {
        boost::json::object o;
        put(o, "name", r.name);
        put(o, "value", r.value);
        put(o, "type", r.type);
        put(o, "linkedId", r.linkedId);
        return o;
    }
    template <WireText Text>
    boost::json::object write(const BasicCardData<Text>& r) const {
        boost::json::object o;
        put(o, "cardholderName", r.cardholderName);
        put(o, "brand", r.brand);
        put(o, "number", r.number);
        put(o, "expMonth", r.expMonth);
        put(o, "expYear", r.expYear);
        put(o, "code", r.code);
        return o;
    }
    template <WireText Text>
    boost::json::object write(const BasicIdentityData<Text>& r) const {
        boost::json::object o;
        put(o, "title", r.title);
        put(o, "firstName", r.firstName);
        put(o, "middleName", r.middleName);
        put(o, "lastName", r.lastName);
        put(o, "address1", r.address1);
        put(o, "address2", r.address2);
        put(o, "address3", r.address3);
        put(o, "city", r.city);
        put(o, "state", r.state);
        put(o, "postalCode", r.postalCode);
        put(o, "country", r.country);
        put(o, "company", r.company);
        put(o, "email", r.email);
        put(o, "phone", r.phone);
        put(o, "ssn", r.ssn);
        put(o, "username", r.username);
        put(o, "passportNumber", r.passportNumber);
        put(o, "licenseNumber", r.licenseNumber);
        return o;
    }
    boost::json::object write(const SecureNoteData& r) const {
        boost::json::object o;
        put(o, "type", r.type);
        return o;
    }
    template <WireText Text>
    boost::json::object write(const BasicPasswordHistoryData<Text>& r) const {
        boost::json::object o;
        put(o, "password", r.password);
        put(o, "lastUsedDate", r.lastUsedDate);
        return o;
    }
    template <WireText Text>
    boost::json::object write(const BasicCipherResponse<Text>& r) const {
        boost::json::object o;
        put(o, "id", r.id);
        put(o, "type", r.type);
        put(o, "name", r.name);
        put(o, "notes", r.notes);
        put(o, "key", r.key);
        put(o, "login", r.login);
        put(o, "favorite", r.favorite);
        put(o, "folderId", r.folderId);
        put(o, "revisionDate", r.revisionDate);
        put(o, "deletedDate", r.deletedDate);
        put(o, "fields", r.fields);
        put(o, "card", r.card);
        put(o, "identity", r.identity);
        put(o, "secureNote", r.secureNote);
        put(o, "passwordHistory", r.passwordHistory);
        put(o, "organizationId", r.organizationId);
        put(o, "creationDate", r.creationDate);
        put(o, "reprompt", r.reprompt);
        return o;
    }
    boost::json::object write(const FolderResponse& r) const {
        boost::json::object o;
        put(o, "id", r.id);
        put(o, "name", r.name);
        return o;
    }
    boost::json::object write(const ProfileResponse& r) const {
        boost::json::object o;
        put(o, "email", r.email);
        put(o, "key", r.key);
        return o;
    }
    boost::json::object write(const SyncResponse& r) const {
        boost::json::object o;
        put(o, "profile", r.profile);
        put(o, "ciphers", r.ciphers);
        put(o, "folders", r.folders);
        return o;
    }
    boost::json::object write(const PreloginResponse& r) const {
        boost::json::object o;
        put(o, "kdf", r.kdf);
        put(o, "kdfIterations", r.kdfIterations);
        return o;
    }
    // The token members have explicit candidate lists: snake_case only, or Key/key.
    boost::json::object write(const TokenResponse& r) const {
        boost::json::object o;
        check(r.accessToken);
        o["access_token"] = std::string_view(r.accessToken);
        check(r.key);
        o[other_ ? "key" : "Key"] = r.key;
        if (r.privateKey) {
            check(*r.privateKey);
            o[other_ ? "privateKey" : "PrivateKey"] = *r.privateKey;
        }
        if (r.refreshToken) {
            check(*r.refreshToken);
            o["refresh_token"] = std::string_view(*r.refreshToken);
        }
        return o;
    }
    boost::json::object write(const RefreshResponse& r) const {
        boost::json::object o;
        check(r.accessToken);
        o["access_token"] = std::string_view(r.accessToken);
        if (r.refreshToken) {
            check(*r.refreshToken);
            o["refresh_token"] = std::string_view(*r.refreshToken);
        }
        if (r.expiresIn) o["expires_in"] = *r.expiresIn;
        return o;
    }

private:
    bool other_;
};

// The value at the end of a coding path, or nothing when the path leaves the document.
const boost::json::value* follow(const boost::json::value& root, const CodingPath& path) {
    const boost::json::value* at = &root;
    for (const auto& step : path) {
        if (step.intValue) {
            const auto* array = at->if_array();
            if (array == nullptr || *step.intValue >= array->size()) return nullptr;
            at = &(*array)[*step.intValue];
        } else {
            const auto* object = at->if_object();
            if (object == nullptr) return nullptr;
            at = object->if_contains(step.stringValue);
            if (at == nullptr) return nullptr;
        }
    }
    return at;
}

template <typename Record>
void check(const boost::json::value& tree) {
    std::optional<Record> record;
    try {
        record = Record::decode(tree);
    } catch (const DecodingError& error) {
        FUZZ_CHECK(std::string_view(error.what()).size() > 0);
        const boost::json::value* at = follow(tree, error.codingPath());
        FUZZ_CHECK(at != nullptr);
        if (error.kind() == DecodingError::Case::keyNotFound) FUZZ_CHECK(at->is_object());
        if (error.kind() == DecodingError::Case::valueNotFound) FUZZ_CHECK(at->is_null());
        if (error.kind() == DecodingError::Case::typeMismatch) FUZZ_CHECK(!at->is_null());
        return;
    }
    const boost::json::value canonical = Writer(false).write(*record);
    const boost::json::value again = Writer(false).write(Record::decode(canonical));
    FUZZ_CHECK(again == canonical);
    const boost::json::value otherSpelling = Writer(true).write(*record);
    FUZZ_CHECK(Writer(false).write(Record::decode(otherSpelling)) == canonical);
}

// The outcome of reading a text as a cipher: the record written back, or the error.
template <typename Read>
std::variant<boost::json::value, DecodingError> cipherOutcome(const Read& read) {
    try {
        return boost::json::value(Writer(false).write(read()));
    } catch (const DecodingError& error) {
        return error;
    }
}

void checkFlatCipher(std::string_view text) {
    static json::PieceParser parser;  // reused, as the decryption's workers reuse theirs
    const auto fromTree = cipherOutcome([text] { return CipherResponse::decode(json::parse(text)); });
    const auto fromFlat =
        cipherOutcome([text] { return CipherResponse::decode(parser.parse(text, json::maxNestingDepth)); });
    FUZZ_CHECK(fromTree == fromFlat);
    const auto fromViews =
        cipherOutcome([text] { return CipherRecordView::decode(parser.parse(text, json::maxNestingDepth)); });
    FUZZ_CHECK(fromTree == fromViews);
}

// Members and lists compared by their place in the text, not only their contents.
bool sameRoot(const std::optional<json::RootObject>& a, const std::optional<json::RootObject>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->members.size() != b->members.size() || a->lists.size() != b->lists.size()) return false;
    const auto same = [](std::string_view x, std::string_view y) {
        return x.data() == y.data() && x.size() == y.size();
    };
    for (std::size_t i = 0; i < a->members.size(); ++i) {
        if (!same(a->members[i].key, b->members[i].key) || !same(a->members[i].value, b->members[i].value))
            return false;
        if (a->lists[i].has_value() != b->lists[i].has_value()) return false;
        if (!a->lists[i]) continue;
        if (a->lists[i]->size() != b->lists[i]->size()) return false;
        for (std::size_t e = 0; e < a->lists[i]->size(); ++e) {
            if (!same((*a->lists[i])[e], (*b->lists[i])[e])) return false;
        }
    }
    return true;
}

void checkCutInShares(std::string_view text) {
    const auto alone = json::scanRootObject(text, SyncResponse::cipherKeys);
    const json::ListThreads shares{.threads = 3, .bytesEach = std::max<std::size_t>(1, text.size() / 11)};
    FUZZ_CHECK(sameRoot(json::scanRootObject(text, SyncResponse::cipherKeys, shares), alone));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkFlatCipher(fuzzsupport::asText(data, size));
    checkCutInShares(fuzzsupport::asText(data, size));
    boost::json::value tree;
    try {
        tree = json::parse(fuzzsupport::asText(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    check<SyncResponse>(tree);
    check<CipherResponse>(tree);
    check<FolderResponse>(tree);
    check<PreloginResponse>(tree);
    check<TokenResponse>(tree);
    check<RefreshResponse>(tree);
    return 0;
}

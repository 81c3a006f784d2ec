/*
 * Tests VaultExporter, which turns a server sync body into a plain JSON backup decrypted under the
 * user key and can wrap such bytes in a password-protected envelope. The helpers build encrypted
 * members with EncString, pass the body through bj::serialize into exportJSON, and parse the
 * output back for comparison against hand-written plaintext, against a fixture decrypted
 * independently, against VaultSession's view of the same body, or against a Python checker run as
 * a child process. The SmallVault body and expected values are a matched pair, so each pair must
 * use the same instance's userKey. runExportCheck sets the secret in an environment variable only
 * for the length of one std::system call. That script's exit code is the verdict: 0 means
 * agreement, 1 means a mismatch and 77 means a missing library.
 */
#include "davivived/vault/VaultExporter.hpp"

#include "ErrorCapture.hpp"
#include "Files.hpp"
#include "TestData.hpp"
#include "crypto/CryptoPrimitives.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/KdfConfig.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace davivived;
namespace bj = boost::json;
using corvanta::testing::cryptoErrorOf;
using corvanta::testing::readDataFile;
using corvanta::testing::thrownBy;
using corvanta::testing::toHex;
using corvanta::testing::writeFile;

namespace {

// ---- helpers ------------------------------------------------------------------------

std::string enc(std::string_view plaintext, const SymmetricCryptoKey& key) {
    // Encrypts the text's bytes and returns the serialized string, which is the form every
    // encrypted member takes in a sync body.
    return EncString::encrypt(asBytes(plaintext), key).serialized();
}
// Byte overload, used to wrap raw key material such as an item key's totalData, which is not text.
std::string enc(ByteView plaintext, const SymmetricCryptoKey& key) {
    return EncString::encrypt(plaintext, key).serialized();
}
// A type-0 string (no MAC) that would decrypt under `key` if it were accepted.
std::string encType0(std::string_view plaintext, const SymmetricCryptoKey& key) {
    // Builds a type-0 string by hand: a fresh 16-byte IV and AES-CBC over the plaintext with the
    // key's encryption half only, so there is no MAC. The exporter must reject it with
    // unsupportedEncType(0). Inside items the export passes over, it also proves that they were
    // never decrypted.
    const Bytes iv = crypto::randomBytes(16);
    const SecureBytes ciphertext =
        crypto::aesCbcCrypt(crypto::AesOperation::encrypt, asBytes(plaintext), key.encKey(), iv);
    return "0." + base64::encode(iv) + "|" + base64::encode(ciphertext);
}

// Goes through serialized bytes as real sync input does, so decoding of the body is exercised as
// well as decryption.
SecureBytes exportBody(const bj::value& body, const SymmetricCryptoKey& key) {
    const std::string text = bj::serialize(body);
    return VaultExporter::exportJSON(asBytes(text), key);
}

// A failure to parse the export throws out of the test, which counts as a failure.
bj::value parse(ByteView bytes) {
    return bj::parse(asText(bytes));
}

// Every object's keys in ascending order, and no null anywhere.
void expectSortedWithoutNull(const bj::value& value, const std::string& path) {
    // An ASSERT inside this void helper returns only from the current level of the recursion, so
    // sibling members are still checked.
    ASSERT_FALSE(value.is_null()) << "null at " << path;
    if (value.is_object()) {
        // Holds the previous key in this object only; each nested object starts afresh in its own
        // call.
        std::string previous;
        bool first = true;
        for (const auto& member : value.get_object()) {
            const std::string key(member.key());
            // The comparison is strict and byte-wise, so a repeated key fails as well as a key out
            // of order.
            EXPECT_TRUE(first || previous < key) << "keys out of order at " << path << ": " << previous << ", " << key;
            previous = key;
            first = false;
            // Builds a readable path for failure messages, such as "<root>.items[0].login.uris".
            expectSortedWithoutNull(member.value(), path + "." + key);
        }
    } else if (value.is_array()) {
        std::size_t index = 0;
        for (const auto& element : value.get_array()) {
            expectSortedWithoutNull(element, path + "[" + std::to_string(index++) + "]");
        }
    }
}

std::filesystem::path temporaryFile(std::string_view stem) {
    // Eight random bytes give a 16-hex-character suffix, so runs in parallel do not share a file,
    // for example "export-sync-<hex>.json" in the temporary directory.
    return std::filesystem::temp_directory_path() / (std::string(stem) + "-" + toHex(crypto::randomBytes(8)) + ".json");
}

// Runs scripts/vectors/export_check.py with the given arguments and, when `variable` is
// given, that environment variable set for it (secrets never go on the command line);
// returns its exit status (77: python3-cryptography missing).
int runExportCheck(const std::vector<std::string>& arguments, const char* variable = nullptr,
                   const std::string& value = {}, bool quiet = false) {
    const std::filesystem::path script =
        std::filesystem::path(CORVANTA_SOURCE_DIR) / "scripts" / "vectors" / "export_check.py";
    // Uses the same absolute interpreter path that pythonAvailable checks. Each argument is
    // single-quoted so that a path with spaces stays one word.
    std::string command = "/usr/bin/python3 '" + script.string() + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    // Hides the script's error output in runs that are expected to fail, such as the altered file
    // or the wrong password.
    if (quiet) command += " 2>/dev/null";
    // Overwrites any earlier value, and is unset right after the call so the key or password does
    // not stay in this process's environment for later commands.
    if (variable != nullptr) ::setenv(variable, value.c_str(), 1);
    const int status = std::system(command.c_str());
    if (variable != nullptr) ::unsetenv(variable);
    // std::system returns a wait status. A child ended by a signal maps to -1, which matches none
    // of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Callers skip rather than fail when the interpreter is not at this path.
bool pythonAvailable() {
    return std::filesystem::exists("/usr/bin/python3");
}

// ---- a small vault made here --------------------------------------------------------

// The encrypted members of a stored passkey (its creation date is plain), and of an identity.
constexpr const char* kPasskeyTexts[] = {"credentialId", "keyType",  "keyAlgorithm",    "keyCurve",
                                         "keyValue",     "rpId",     "rpName",          "counter",
                                         "userHandle",   "userName", "userDisplayName", "discoverable"};
// In body() each member becomes enc("id-<name>") under the user key, and in expected() it becomes
// the plain "id-<name>".
constexpr const char* kIdentityMembers[] = {"title",    "firstName",      "middleName",   "lastName", "address1",
                                            "address2", "address3",       "city",         "state",    "postalCode",
                                            "country",  "company",        "email",        "phone",    "ssn",
                                            "username", "passportNumber", "licenseNumber"};

// Holds two fresh random keys per instance. body() encrypts under them, while expected() is static
// because it holds only plaintext. Exports of body() must therefore use this instance's userKey.
struct SmallVault {
    SymmetricCryptoKey userKey = SymmetricCryptoKey::random();
    // Wrapped under userKey in cipher N1's "key"; that item's name and notes are encrypted under
    // it rather than under the user key.
    SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();

    // Every text member is encrypted as "pk-<name>", so for example "rpId" carries "pk-rpId".
    // creationDate stays plain, as expected() requires.
    bj::object passkeyAll(const SymmetricCryptoKey& key) const {
        bj::object passkey;
        for (const char* name : kPasskeyTexts) {
            passkey[name] = enc(std::string("pk-") + name, key);
        }
        passkey["creationDate"] = "2024-05-06T07:08:09.1Z";
        return passkey;
    }

    bj::value body() const {
        // Short aliases so the large literal below stays readable: u is the user key, k is N1's
        // item key.
        const auto& u = userKey;
        const auto& k = itemKey;
        bj::object identity;
        for (const char* name : kIdentityMembers) {
            identity[name] = enc(std::string("id-") + name, u);
        }
        // The body covers several cases. F2's null name and the whole of X1 to X3 must vanish from
        // the output. F3 and P1 use capitalised member names. L1 carries null members, a URI with
        // only a match and an empty passkey. K1 is a card with a stray login object. I1 has a
        // login whose members are all null. N2 has neither a name nor a secureNote object.
        // "profile" and "collectionIds" also appear but are absent from expected().
        return bj::object{
            {"object", "sync"},
            {"profile", {{"email", "someone@example.com"}, {"key", "not read"}}},
            {"folders",
             bj::array{
                 {{"id", "F1"}, {"name", enc("Work/Projects", u)}},
                 {{"id", "F2"}, {"name", nullptr}},
                 {{"Id", "F3"}, {"Name", enc("Priv\xC3\xA9 \xF0\x9F\x94\x90", u)}},
             }},
            {"ciphers",
             bj::array{
                 // A login with every member.
                 {{"id", "L1"},
                  {"type", 1},
                  {"folderId", "F2"},
                  {"favorite", true},
                  {"reprompt", 1},
                  {"name", enc("Mail", u)},
                  {"notes", enc("line 1\nline \"2\" \\ \t end", u)},
                  {"revisionDate", "2024-03-01T10:20:30.1234567Z"},
                  {"creationDate", "2023-01-02T03:04:05+02:00"},
                  {"collectionIds", bj::array{"C1"}},
                  {"deletedDate", nullptr},
                  {"organizationId", nullptr},
                  {"login",
                   {{"uris", bj::array{{{"uri", enc("https://mail.example.com/a/b?c=d", u)}, {"match", nullptr}},
                                       {{"match", 3}}}},
                    {"username", enc("ann", u)},
                    {"password", enc("pa/ss", u)},
                    {"totp", enc("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV", u)},
                    {"passwordRevisionDate", nullptr},
                    {"fido2Credentials", bj::array{passkeyAll(u), bj::object{}}}}},
                  {"fields", bj::array{{{"name", enc("PIN", u)}, {"value", enc("1234", u)}, {"type", 1}},
                                       {{"name", enc("Linked", u)}, {"value", nullptr}, {"type", 3}, {"linkedId", 100}},
                                       {{"value", enc("untyped", u)}}}},
                  {"passwordHistory",
                   bj::array{{{"lastUsedDate", "2022-12-31T23:59:59.999+01:00"}, {"password", enc("old", u)}},
                             {{"lastUsedDate", nullptr}, {"password", nullptr}}}}},
                 // A secure note under its own item key; the server says note type 7.
                 {{"id", "N1"},
                  {"type", 2},
                  {"key", enc(ByteView(itemKey.totalData()), u)},
                  {"name", enc("Note", k)},
                  {"notes", enc("under the item key", k)},
                  {"secureNote", {{"type", 7}}},
                  {"fields", bj::array{}}},
                 // A card that also carries a login object.
                 {{"id", "K1"},
                  {"type", 3},
                  {"name", enc("Visa", u)},
                  {"card",
                   {{"cardholderName", enc("A. Holder", u)},
                    {"brand", enc("Visa", u)},
                    {"number", enc("4111", u)},
                    {"expMonth", enc("7", u)},
                    {"expYear", enc("2031", u)},
                    {"code", enc("123", u)}}},
                  {"login", {{"username", enc("card-login", u)}}}},
                 // An identity with every member, and a login whose members are all null.
                 {{"id", "I1"},
                  {"type", 4},
                  {"identity", identity},
                  {"login", {{"username", nullptr}, {"password", nullptr}, {"uris", nullptr}}}},
                 // Left out, and never decrypted: damage in them cannot fail the export.
                 {{"id", "X1"}, {"type", 1}, {"deletedDate", "2024-01-01T00:00:00Z"}, {"name", "garbage"}},
                 {{"id", "X2"}, {"type", 1}, {"organizationId", "O1"}, {"name", encType0("org", u)}},
                 {{"id", "X3"}, {"type", 5}, {"name", "0.garbage"}},
                 // Member names as some servers send them.
                 {{"Id", "P1"},
                  {"Type", 1},
                  {"Name", enc("Pascal", u)},
                  {"Favorite", true},
                  {"Login",
                   {{"Username", enc("pc", u)}, {"Uris", bj::array{{{"Uri", enc("ftp://x/y", u)}, {"Match", 0}}}}}}},
                 // A secure note without a secure-note object or a name.
                 {{"id", "N2"}, {"type", 2}},
             }},
        };
    }

    // The exact document exportJSON must produce from body(). Nulls are dropped, so L1 loses
    // deletedDate, organizationId, the null URI match, passwordRevisionDate, the linked field's
    // value and the empty history entry's members. favorite false and reprompt 0 are filled in
    // when missing. Every secure note's type becomes 0, and N2 gains one. I1's all-null login
    // becomes {}. Capitalised names come out lower-case. N1's "key", profile and collectionIds do
    // not appear.
    static bj::value expected() {
        bj::object passkey;
        for (const char* name : kPasskeyTexts) {
            passkey[name] = std::string("pk-") + name;
        }
        passkey["creationDate"] = "2024-05-06T07:08:09.1Z";
        bj::object identity;
        for (const char* name : kIdentityMembers) {
            identity[name] = std::string("id-") + name;
        }
        return bj::object{
            {"encrypted", false},
            {"folders", bj::array{{{"id", "F1"}, {"name", "Work/Projects"}},
                                  {{"id", "F3"}, {"name", "Priv\xC3\xA9 \xF0\x9F\x94\x90"}}}},
            {"items",
             bj::array{
                 {{"id", "L1"},
                  {"type", 1},
                  {"folderId", "F2"},
                  {"favorite", true},
                  {"reprompt", 1},
                  {"name", "Mail"},
                  {"notes", "line 1\nline \"2\" \\ \t end"},
                  {"revisionDate", "2024-03-01T10:20:30.1234567Z"},
                  {"creationDate", "2023-01-02T03:04:05+02:00"},
                  {"login",
                   {{"uris", bj::array{{{"uri", "https://mail.example.com/a/b?c=d"}}, {{"match", 3}}}},
                    {"username", "ann"},
                    {"password", "pa/ss"},
                    {"totp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"},
                    {"fido2Credentials", bj::array{passkey, bj::object{}}}}},
                  {"fields", bj::array{{{"name", "PIN"}, {"value", "1234"}, {"type", 1}},
                                       {{"name", "Linked"}, {"type", 3}, {"linkedId", 100}},
                                       {{"value", "untyped"}}}},
                  {"passwordHistory",
                   bj::array{{{"lastUsedDate", "2022-12-31T23:59:59.999+01:00"}, {"password", "old"}}, bj::object{}}}},
                 {{"id", "N1"},
                  {"type", 2},
                  {"favorite", false},
                  {"reprompt", 0},
                  {"name", "Note"},
                  {"notes", "under the item key"},
                  {"secureNote", {{"type", 0}}},
                  {"fields", bj::array{}}},
                 {{"id", "K1"},
                  {"type", 3},
                  {"favorite", false},
                  {"reprompt", 0},
                  {"name", "Visa"},
                  {"card",
                   {{"cardholderName", "A. Holder"},
                    {"brand", "Visa"},
                    {"number", "4111"},
                    {"expMonth", "7"},
                    {"expYear", "2031"},
                    {"code", "123"}}},
                  {"login", {{"username", "card-login"}}}},
                 {{"id", "I1"},
                  {"type", 4},
                  {"favorite", false},
                  {"reprompt", 0},
                  {"identity", identity},
                  {"login", bj::object{}}},
                 {{"id", "P1"},
                  {"type", 1},
                  {"favorite", true},
                  {"reprompt", 0},
                  {"name", "Pascal"},
                  {"login", {{"username", "pc"}, {"uris", bj::array{{{"uri", "ftp://x/y"}, {"match", 0}}}}}}},
                 {{"id", "N2"}, {"type", 2}, {"favorite", false}, {"reprompt", 0}, {"secureNote", {{"type", 0}}}},
             }},
        };
    }
};

}  // namespace

// ---- plain export -------------------------------------------------------------------

TEST(VaultExporterPlain, ExportsTheVaultAsTheServerHoldsIt) {
    // A fresh SmallVault, so its random keys differ on every run.
    const SmallVault vault;
    // Exported under the same instance's userKey, which decrypts everything except N1's members;
    // those are reached through N1's wrapped key.
    const SecureBytes output = exportBody(vault.body(), vault.userKey);
    const bj::value document = parse(output);

    // Members, values and JSON kinds (an integer is not a boolean, a list is not an object).
    EXPECT_EQ(document, SmallVault::expected()) << asText(output);
    // Key order and the absence of null are checked on the parsed value, because comparing values
    // alone would not show the order of the text.
    expectSortedWithoutNull(document, "<root>");

    // The solidus stays as it is in this form; the layout is the shared pretty printer's.
    const std::string_view text = asText(output);
    // The URI with slashes is present verbatim, and no escaped "\/" appears anywhere: the plain
    // form leaves the solidus alone.
    EXPECT_NE(text.find("https://mail.example.com/a/b?c=d"), std::string_view::npos);
    EXPECT_EQ(text.find("\\/"), std::string_view::npos);
    // The bytes must equal the shared writer's pretty, sorted output of the same document, without
    // escapeSlashes, so any change to that writer's layout shows up here.
    EXPECT_EQ(text, json::write(document, json::WriteOptions{.prettyPrinted = true, .sortedKeys = true}));
}

TEST(VaultExporterPlain, EmptyVaultGivesTwoEmptyLists) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    // Three forms of an empty vault: no lists, null lists, and empty lists under capitalised
    // names. Each must give "encrypted": false with two empty arrays.
    for (const std::string body :
         {"{}", R"({"ciphers": null, "folders": null})", R"({"Ciphers": [], "Folders": []})"}) {
        const SecureBytes output = VaultExporter::exportJSON(asBytes(body), key);
        EXPECT_EQ(parse(output), (bj::object{{"encrypted", false}, {"folders", bj::array{}}, {"items", bj::array{}}}))
            << body;
    }
}

// Each case builds a body in which decryption must fail, and compares the CryptoError the export
// throws. The later cases hold two bad members with different errors, so the error that comes out
// shows which member is decrypted first.
TEST(VaultExporterPlain, FirstFailureEndsTheExport) {
    struct Case {
        std::string what;
        std::function<bj::value(const SymmetricCryptoKey& u, const SymmetricCryptoKey& k)> body;
        CryptoError expected;
    };
    // Wraps a single cipher into a body, with an empty folder list unless one is given.
    const auto one = [](bj::object cipher, bj::array folders = {}) {
        return bj::value(bj::object{{"folders", std::move(folders)}, {"ciphers", bj::array{std::move(cipher)}}});
    };
    // Starts from a minimal login (id "C", type 1) and adds or overwrites the given members.
    const auto login = [](bj::object members) {
        bj::object cipher{{"id", "C"}, {"type", 1}};
        for (auto& member : members) cipher[member.key()] = member.value();
        return cipher;
    };
    // A third key. A string made under it fails the MAC check under the user key or item key,
    // giving macMismatch.
    const SymmetricCryptoKey other = SymmetricCryptoKey::random();
    const std::vector<Case> cases = {
        {"type-0 folder name",
         [&](auto& u, auto&) {
             // The cipher itself is clean, so the error can only come from the folder's name.
             return one(login({}), bj::array{{{"id", "F"}, {"name", encType0("f", u)}}});
         },
         CryptoError::unsupportedEncType(0)},
        {"type-0 item name",
         [&](auto& u, auto&) {
             return one(login({{"name", encType0("n", u)}}));
         },
         CryptoError::unsupportedEncType(0)},
        {"type-0 passkey member",
         [&](auto& u, auto&) {
             // The passkey member is checked as strictly as the top-level members.
             return one(login({{"login", {{"fido2Credentials", bj::array{{{"discoverable", encType0("true", u)}}}}}}}));
         },
         CryptoError::unsupportedEncType(0)},
        {"type-0 item key",
         [&](auto& u, auto& k) {
             // A type-0 wrapped item key fails before any member of the item is tried.
             return one(login({{"key", encType0(asText(k.totalData()), u)}}));
         },
         CryptoError::unsupportedEncType(0)},
        {"item key of 32 bytes",
         [&](auto& u, auto& k) {
             // Only the 32-byte encryption half is wrapped, while the item key's total data is 64
             // bytes, so unwrapping yields invalidKeyLength(64, 32).
             return one(login({{"key", enc(k.encKey(), u)}, {"name", enc("n", k)}}));
         },
         CryptoError::invalidKeyLength(64, 32)},
        {"member under the user key although the item has its own",
         [&](auto& u, auto& k) {
             // Once an item carries its own key, its members are decrypted under that key alone,
             // so a name under the user key fails its MAC.
             return one(login({{"key", enc(ByteView(k.totalData()), u)}, {"name", enc("n", u)}}));
         },
         CryptoError::macMismatch()},
        {"member under another key",
         [&](auto&, auto&) {
             return one(login({{"notes", enc("n", other)}}));
         },
         CryptoError::macMismatch()},
        {"text without a type",
         [&](auto&, auto&) {
             // "garbage" has no "<type>." prefix at all.
             return one(login({{"name", "garbage"}}));
         },
         CryptoError::invalidEncString("missing type prefix")},
        {"unknown type",
         [&](auto&, auto&) {
             // The prefix parses, but type 1 is not one the exporter accepts.
             return one(login({{"name", "1.AAAA|AAAA"}}));
         },
         CryptoError::unsupportedEncType(1)},
        {"type 2 without a MAC",
         [&](auto&, auto&) {
             // Type 2 needs three "|"-separated parts, the IV, ciphertext and MAC; only two are
             // given here.
             return one(login({{"name", "2.AAAA|AAAA"}}));
         },
         CryptoError::invalidEncString("expected 3 parts, got 2")},
        {"plaintext that is not UTF-8",
         [&](auto& u, auto&) {
             // Decryption succeeds, but the plaintext bytes are not valid UTF-8, which is its own
             // error.
             return one(login({{"fields", bj::array{{{"value", enc("\xFF\xFE", u)}}}}}));
         },
         CryptoError::invalidUtf8Plaintext()},

        // Which of two failures is reported: folders before items, then the login (URIs,
        // user name, password, code, passkeys), card, identity, name, notes, fields, history.
        {"folder before item",
         [&](auto& u, auto&) {
             // Both the folder name (type 0) and the item name (wrong key) are bad, and the
             // folder's error comes out.
             return one(login({{"name", enc("n", other)}}), bj::array{{{"id", "F"}, {"name", encType0("f", u)}}});
         },
         CryptoError::unsupportedEncType(0)},
        {"item key before its members",
         [&](auto& u, auto& k) {
             // The username "bad" would fail with a missing prefix, but the short item key is
             // reported first.
             return one(login({{"key", enc(k.encKey(), u)}, {"login", {{"username", "bad"}}}}));
         },
         CryptoError::invalidKeyLength(64, 32)},
        {"login before name",
         [&](auto& u, auto&) {
             // The login's totp error wins over the name's MAC mismatch, so the login is decrypted
             // before the name.
             return one(login({{"name", enc("n", other)}, {"login", {{"totp", encType0("t", u)}}}}));
         },
         CryptoError::unsupportedEncType(0)},
        {"URIs before user name",
         [&](auto& u, auto&) {
             // The URI's MAC mismatch wins over the username's type 0, so URIs come first inside
             // the login.
             return one(
                 login({{"login", {{"username", encType0("u", u)}, {"uris", bj::array{{{"uri", enc("x", other)}}}}}}}));
         },
         CryptoError::macMismatch()},
        {"passkey user display name before counter",
         [&](auto& u, auto&) {
             // Within one passkey, userDisplayName is decrypted before counter.
             return one(login({{"login",
                                {{"fido2Credentials", bj::array{{{"counter", encType0("0", u)},
                                                                 {"userDisplayName", enc("d", other)}}}}}}}));
         },
         CryptoError::macMismatch()},
        {"passkeys before card",
         [&](auto& u, auto&) {
             // The passkey's unprefixed rpId ("missing type prefix") wins over the card brand's
             // type 0.
             return one(login({{"card", {{"brand", encType0("b", u)}}},
                               {"login", {{"fido2Credentials", bj::array{{{"rpId", "bad"}}}}}}}));
         },
         CryptoError::invalidEncString("missing type prefix")},
        {"card before identity",
         [&](auto& u, auto&) {
             // The card code's MAC mismatch wins over the identity title's type 0.
             return one(login({{"identity", {{"title", encType0("t", u)}}}, {"card", {{"code", enc("c", other)}}}}));
         },
         CryptoError::macMismatch()},
        {"identity before name",
         [&](auto& u, auto&) {
             // The identity's error wins over the name's.
             return one(login({{"name", enc("n", other)}, {"identity", {{"licenseNumber", encType0("l", u)}}}}));
         },
         CryptoError::unsupportedEncType(0)},
        {"name before notes",
         [&](auto& u, auto&) {
             // The name's MAC mismatch wins over the notes' type 0.
             return one(login({{"notes", encType0("n", u)}, {"name", enc("n", other)}}));
         },
         CryptoError::macMismatch()},
        {"field name before its value",
         [&](auto& u, auto&) {
             // Within one field, the name is decrypted before the value.
             return one(login({{"fields", bj::array{{{"value", encType0("v", u)}, {"name", enc("n", other)}}}}}));
         },
         CryptoError::macMismatch()},
        {"fields before history",
         [&](auto& u, auto&) {
             // The field's error wins over the password history's.
             return one(login({{"passwordHistory", bj::array{{{"password", encType0("p", u)}}}},
                               {"fields", bj::array{{{"value", enc("v", other)}}}}}));
         },
         CryptoError::macMismatch()},
    };
    // One pair of keys serves every case. The lambdas take them as parameters, so each body is
    // built under the keys the export then uses.
    const SymmetricCryptoKey userKey = SymmetricCryptoKey::random();
    const SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bj::value body = c.body(userKey, itemKey);
        // cryptoErrorOf runs the callable and returns the CryptoError it throws, for equality with
        // the expected case.
        EXPECT_EQ(cryptoErrorOf([&] { exportBody(body, userKey); }), c.expected);
    }
}

// Errors that come from decoding the body as JSON, as opposed to decryption errors, are reported
// as a DecodingError with its case.
TEST(VaultExporterPlain, BodyThatDoesNotDecodeFails) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    struct Case {
        std::string body;
        DecodingError::Case expected;
    };
    // The cases are: text that is not JSON (dataCorrupted), a cipher without "id" (keyNotFound), a
    // "type" given as a string (typeMismatch), a deleted cipher whose favorite is a string (still
    // a typeMismatch), and a folder without an "id" (keyNotFound).
    const std::vector<Case> cases = {
        {"not json", DecodingError::Case::dataCorrupted},
        {R"({"ciphers": [{"type": 1}]})", DecodingError::Case::keyNotFound},
        {R"({"ciphers": [{"id": "A", "type": "1"}]})", DecodingError::Case::typeMismatch},
        // The whole body is decoded before anything is left out.
        {R"({"ciphers": [{"id": "A", "type": 1, "deletedDate": "x", "favorite": "yes"}]})",
         DecodingError::Case::typeMismatch},
        {R"({"folders": [{"name": "2.x"}]})", DecodingError::Case::keyNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // thrownBy returns the DecodingError the callable throws, and only its kind is compared.
        EXPECT_EQ(thrownBy<DecodingError>([&] { VaultExporter::exportJSON(asBytes(c.body), key); }).kind(), c.expected);
    }
}

// ---- the independent vault fixture --------------------------------------------------

namespace {

// A vault read from test data: the user key, a sync body, and the values decrypted by another
// implementation. The members are not const, so tests can edit sync before exporting it.
struct IndependentFixture {
    SymmetricCryptoKey userKey;
    bj::value sync;
    bj::value expected;

    // account.json holds the user key as base64 text. It is decoded and turned into a
    // SymmetricCryptoKey with fromData.
    static IndependentFixture load() {
        const bj::value account = bj::parse(readDataFile("vault-fixture/account.json"));
        const auto keyBytes = base64::decode(account.at("userKey").as_string().c_str());
        return IndependentFixture{SymmetricCryptoKey::fromData(*keyBytes),
                                  bj::parse(readDataFile("vault-fixture/sync.json")),
                                  bj::parse(readDataFile("vault-fixture/expected.json"))};
    }

    // Returns a reference into sync, so erasing entries changes what the next export reads.
    bj::array& historyOfFirstCipher() { return sync.at("ciphers").at(0).at("passwordHistory").as_array(); }
};

// Returns a pointer to the member's value, or nullptr when the key is absent, which lets optional
// members be tested without throwing.
const bj::value* find(const bj::object& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->value();
}

// The expected value of an optional text member: null when the export leaves it out.
void expectText(const bj::object& exported, std::string_view key, const bj::value& expected, const std::string& where) {
    // A null expected value means the export must leave the member out; anything else must be
    // present and equal.
    const bj::value* value = find(exported, key);
    if (expected.is_null()) {
        EXPECT_EQ(value, nullptr) << where << "." << key;
    } else {
        // The ASSERT returns from the helper before the null pointer could be dereferenced below.
        ASSERT_NE(value, nullptr) << where << "." << key;
        EXPECT_EQ(*value, expected) << where << "." << key;
    }
}

}  // namespace

// The fixture's first login keeps damaged password-history entries (a type-0 string, a
// wrong MAC, text that is not UTF-8) that the vault view passes over. The export passes
// over the same entries: the file is the one made without them.
TEST(VaultExporterFixture, DamagedHistoryEntriesAreLeftOutAsTheVaultViewLeavesThemOut) {
    // Exports the fixture as loaded, with its damaged history entries still in place.
    IndependentFixture fixture = IndependentFixture::load();
    const SecureBytes withDamage = exportBody(fixture.sync, fixture.userKey);
    auto& history = fixture.historyOfFirstCipher();
    // Removes indices 1, 2 and 3, that is begin()+1 up to but not including begin()+4.
    history.erase(history.begin() + 1, history.begin() + 4);  // the three damaged entries
    // The same text from both bodies means the damaged entries were skipped without error and left
    // no trace.
    EXPECT_EQ(asText(withDamage), asText(exportBody(fixture.sync, fixture.userKey)));
}

// The export and VaultSession agree on which broken history entries to drop, but the export also
// keeps an entry that has no password.
TEST(VaultExporterPlain, HistoryEntriesTheViewPassesOverFailNothing) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    const SymmetricCryptoKey other = SymmetricCryptoKey::random();
    // Four entries: a type-0 password, a password under another key, one with only a date, and a
    // good one.
    const bj::object body{
        {"ciphers", bj::array{{{"id", "C"},
                               {"type", 1},
                               {"passwordHistory", bj::array{{{"password", encType0("old", key)}},
                                                             {{"password", enc("other key", other)}},
                                                             {{"lastUsedDate", "2024-01-02T03:04:05.000Z"}},
                                                             {{"password", enc("kept", key)}}}}}}}};
    const bj::value document = parse(exportBody(bj::value(body), key));
    // The entry without a password fails nothing and stays as the server holds it.
    const auto& history = document.at("items").at(0).at("passwordHistory").as_array();
    // Two remain: the date-only entry, kept as sent, and "kept". The type-0 entry and the
    // wrong-key entry are gone.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0], bj::parse(R"({"lastUsedDate": "2024-01-02T03:04:05.000Z"})"));
    EXPECT_EQ(history[1].at("password"), "kept");
    // The vault view of the same bytes keeps only the entry with a readable password, so the
    // date-only entry is the one place the two outputs differ.
    const std::vector<VaultItem> items = VaultSession::decryptItems(asBytes(bj::serialize(body)), key);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].login()->passwordHistory.size(), 1u);
    EXPECT_EQ(items[0].login()->passwordHistory[0].password, "kept");
}

TEST(VaultExporterFixture, DecryptedValuesMatchTheIndependentVault) {
    IndependentFixture fixture = IndependentFixture::load();
    auto& history = fixture.historyOfFirstCipher();
    // The same three damaged entries are removed first, because the expected values were produced
    // without them.
    history.erase(history.begin() + 1, history.begin() + 4);  // the three damaged entries
    const SecureBytes output = exportBody(fixture.sync, fixture.userKey);
    const bj::value document = parse(output);
    expectSortedWithoutNull(document, "<root>");
    // Across the whole fixture, no solidus is escaped in the plain form.
    EXPECT_EQ(asText(output).find("\\/"), std::string_view::npos);

    // Folders: every named folder in server order (a repeated id appears twice), with
    // the names of the independent decryption.
    std::multimap<std::string, std::string> expectedFolders;
    // A multimap keeps both names when an id repeats, so duplicates in the fixture are counted
    // rather than merged.
    for (const auto& folder : fixture.expected.at("folders").as_array()) {
        expectedFolders.emplace(folder.at("id").as_string(), folder.at("name").as_string());
    }
    std::vector<std::string> serverNamedIds;
    // The server's ids, in server order, for folders carrying a "name" member.
    for (const auto& folder : fixture.sync.at("folders").as_array()) {
        if (folder.as_object().contains("name")) serverNamedIds.emplace_back(folder.at("id").as_string());
    }
    std::vector<std::string> exportedIds;
    std::multimap<std::string, std::string> exportedFolders;
    for (const auto& folder : document.at("folders").as_array()) {
        exportedIds.emplace_back(folder.at("id").as_string());
        exportedFolders.emplace(folder.at("id").as_string(), folder.at("name").as_string());
    }
    // The vector comparison checks order and repetition; the multimap comparison checks each id's
    // decrypted name.
    EXPECT_EQ(exportedIds, serverNamedIds);
    EXPECT_EQ(exportedFolders, expectedFolders);

    // Items: those the vault view shows, in server order (deleted, unknown-type and
    // organisation items are not there), with the same decrypted values.
    const auto& items = document.at("items").as_array();
    const auto& expectedItems = fixture.expected.at("items").as_array();
    // Items must match one to one in order, so sizes must agree before indexing.
    ASSERT_EQ(items.size(), expectedItems.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i].as_object();
        const auto& want = expectedItems[i].as_object();
        // Each failure message names the item by its fixture id.
        const std::string where = std::string(want.at("id").as_string());
        SCOPED_TRACE(where);
        EXPECT_EQ(item.at("id"), want.at("id"));
        EXPECT_EQ(item.at("favorite"), want.at("favorite"));
        // folderId is plain text; a null in the expected data means the export must omit it.
        expectText(item, "folderId", want.at("folderId"), where);
        // The vault view shows a missing name as "".
        expectText(item, "name", want.at("name") == "" ? bj::value() : want.at("name"), where);
        expectText(item, "notes", want.at("notes"), where);

        // The view keeps text, hidden and boolean fields; the export keeps every field.
        bj::array fields;
        // Rebuilds what the view would show. Only fields with a type of 0, 1 or 2 are kept, and a
        // field without a type is skipped; a missing name or value becomes null, matching the
        // layout of customFields.
        if (const auto* exported = find(item, "fields")) {
            for (const auto& field : exported->as_array()) {
                const auto* type = find(field.as_object(), "type");
                if (type == nullptr || type->as_int64() > 2) continue;
                const auto* name = find(field.as_object(), "name");
                const auto* value = find(field.as_object(), "value");
                fields.push_back(
                    bj::object{{"name", name ? *name : bj::value()}, {"value", value ? *value : bj::value()}});
            }
        }
        bj::array wantFields;
        // Reduces the expected fields to name and value, the same shape as the list built above.
        for (const auto& field : want.at("customFields").as_array()) {
            wantFields.push_back(bj::object{{"name", field.at("name")}, {"value", field.at("value")}});
        }
        EXPECT_EQ(fields, wantFields);

        // The expected data says which typed part to compare. The export's other parts are not
        // checked here.
        const std::string_view kind = want.at("kind").as_string();
        if (kind == "login") {
            const auto& wantLogin = want.at("login").as_object();
            const bj::object noLogin;
            const auto* exportedLogin = find(item, "login");
            const auto& login = exportedLogin ? exportedLogin->as_object() : noLogin;
            expectText(login, "username", wantLogin.at("username"), where);
            expectText(login, "password", wantLogin.at("password"), where);
            // The export's "totp" holds the same text as the view's "totpSeed".
            expectText(login, "totp", wantLogin.at("totpSeed"), where);
            bj::array uris;
            // URI entries without a "uri" member, such as one holding only a match, are skipped
            // because the view lists URI texts only.
            if (const auto* exported = find(login, "uris")) {
                for (const auto& uri : exported->as_array()) {
                    if (const auto* text = find(uri.as_object(), "uri")) uris.push_back(*text);
                }
            }
            EXPECT_EQ(uris, wantLogin.at("uris").as_array());
            bj::array passwords;
            // Only history entries with a password are compared; date-only entries are in the
            // export but not in the view.
            if (const auto* exported = find(item, "passwordHistory")) {
                for (const auto& entry : exported->as_array()) {
                    if (const auto* password = find(entry.as_object(), "password")) passwords.push_back(*password);
                }
            }
            bj::array wantPasswords;
            for (const auto& entry : wantLogin.at("passwordHistory").as_array())
                wantPasswords.push_back(entry.at("password"));
            EXPECT_EQ(passwords, wantPasswords);
            // Passkeys the view can use carry the same relying party and user texts.
            for (const auto& passkey : wantLogin.at("passkeys").as_array()) {
                bool found = false;
                for (const auto& exported : login.at("fido2Credentials").as_array()) {
                    const auto& e = exported.as_object();
                    // The presence check comes first because dereferencing find's result is
                    // undefined when the member is missing.
                    if (find(e, "rpId") == nullptr || *find(e, "rpId") != passkey.at("rpID")) continue;
                    found = true;
                    expectText(e, "rpName", passkey.at("rpName"), where);
                    expectText(e, "userName", passkey.at("userName"), where);
                    expectText(e, "userDisplayName", passkey.at("userDisplayName"), where);
                }
                EXPECT_TRUE(found) << passkey.at("rpID");
            }
        } else if (kind == "card" || kind == "identity") {
            // The expected object's member name is also the export's member name, so one loop
            // serves both cards and identities.
            const std::string member(kind);
            const bj::object none;
            const auto* exported = find(item, member);
            const auto& record = exported ? exported->as_object() : none;
            for (const auto& field : want.at(member).as_object()) {
                expectText(record, field.key(), field.value(), where + "." + member);
            }
        } else {
            EXPECT_EQ(kind, "secureNote");
            // Every secure note is exported with type 0, whatever the server held.
            EXPECT_EQ(item.at("secureNote"), (bj::object{{"type", 0}}));
        }
    }
}

// A second implementation of the export, in Python, reads the same sync bodies and must
// build exactly the document that was written here.
TEST(VaultExporterFixture, IndependentExportOfTheSameBodyAgrees) {
    // Skipped, not failed, when the interpreter is not there.
    if (!pythonAvailable()) GTEST_SKIP() << "no /usr/bin/python3";
    // The fixture as it is, damaged history entries included: both pass over them.
    IndependentFixture fixture = IndependentFixture::load();
    const SmallVault small;

    // The key is held by reference; fixture and small are declared above and outlive the vector.
    struct Body {
        const char* name;
        bj::value sync;
        const SymmetricCryptoKey& key;
    };
    const std::vector<Body> bodies = {{"fixture", fixture.sync, fixture.userKey},
                                      {"small", small.body(), small.userKey}};
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        // The body is serialized once, and those same bytes go to the exporter and to the file the
        // script reads.
        const std::string syncText = bj::serialize(body.sync);
        const SecureBytes plain = VaultExporter::exportJSON(asBytes(syncText), body.key);
        const auto syncPath = temporaryFile("export-sync");
        const auto plainPath = temporaryFile("export-plain");
        const auto alteredPath = temporaryFile("export-altered");
        writeFile(syncPath, asBytes(syncText));
        writeFile(plainPath, plain);
        // One changed value must be noticed, or agreement proves nothing.
        std::string altered(asText(plain));
        // Finds the pretty printer's "\"reprompt\" : 0", whose spacing is the writer's. Both
        // bodies need an item with reprompt 0, or the ASSERT stops the test.
        const std::size_t at = altered.find("\"reprompt\" : 0");
        ASSERT_NE(at, std::string::npos);
        // 14 is the length of "\"reprompt\" : 0" (10 + 3 + 1). The replacement has the same
        // length, so only that value changes.
        altered.replace(at, 14, "\"reprompt\" : 2");
        writeFile(alteredPath, asBytes(altered));

        // The script receives the whole key (totalData) as base64 in EXPORT_CHECK_USER_KEY, never
        // on the command line.
        const std::string keyText = base64::encode(body.key.totalData());
        const int status = runExportCheck({"plain-from-sync", syncPath.string(), plainPath.string()},
                                          "EXPORT_CHECK_USER_KEY", keyText);
        // This run is expected to fail, so its error output is silenced.
        const int alteredStatus = runExportCheck({"plain-from-sync", syncPath.string(), alteredPath.string()},
                                                 "EXPORT_CHECK_USER_KEY", keyText, true);
        // The files are removed before any skip or expectation, so they are gone whatever the
        // outcome.
        std::filesystem::remove(syncPath);
        std::filesystem::remove(plainPath);
        std::filesystem::remove(alteredPath);
        // Exit code 77 from the script means its cryptography library is missing, and the test is
        // skipped rather than failed.
        if (status == 77) GTEST_SKIP() << "python3-cryptography is not installed";
        EXPECT_EQ(status, 0);
        // The altered file must be rejected with 1, which shows that the script compares the
        // contents rather than accepting any file.
        EXPECT_EQ(alteredStatus, 1);
    }
}

// ---- password-protected envelope ----------------------------------------------------

namespace {

// Derives the key a reader of the envelope would use. The master key comes from the password and
// the salt text with the default PBKDF2 settings, then is stretched into a symmetric key.
SymmetricCryptoKey envelopeKey(std::string_view password, std::string_view salt) {
    return MasterKey::derive(password, salt, KdfConfig::defaultPbkdf2()).stretched();
}

}  // namespace

TEST(VaultExporterEnvelope, WrapsTheBytesUnderAKeyFromThePasswordAndTheSaltText) {
    const std::string password = "correct horse / battery \xE2\x9C\x93";
    // Any bytes are taken as they are, JSON or not, UTF-8 or not.
    Bytes payload = crypto::randomBytes(3000);
    payload[0] = 0xFF;
    const Bytes output = VaultExporter::passwordProtected(payload, password);
    const std::string_view text = asText(output);

    // Every solidus of the base64 texts is escaped, and there are some to escape.
    EXPECT_NE(text.find("\\/"), std::string_view::npos);
    // Every "/" in the envelope must be preceded by a backslash.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\\') << "unescaped '/' at " << i;
        }
    }

    const bj::value envelope = bj::parse(text);
    expectSortedWithoutNull(envelope, "<root>");
    const auto& root = envelope.as_object();
    // Seven members: the four checked next, plus salt, data and the validation value checked
    // below.
    ASSERT_EQ(root.size(), 7U);
    EXPECT_EQ(root.at("encrypted"), true);
    EXPECT_EQ(root.at("passwordProtected"), true);
    // The KDF type and iteration count a reader needs to repeat the derivation that envelopeKey
    // performs.
    EXPECT_EQ(root.at("kdfType"), 0);
    EXPECT_EQ(root.at("kdfIterations"), 600000);
    // The same shared writer as the plain export, but here with escapeSlashes turned on.
    EXPECT_EQ(text, json::write(envelope,
                                json::WriteOptions{.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = true}));

    const std::string salt(root.at("salt").as_string());
    // A 24-character base64 text ending in "==" encodes 16 bytes: 15 bytes fill 20 characters, and
    // the last byte takes 4 more with two padding characters.
    ASSERT_EQ(salt.size(), 24U);
    EXPECT_TRUE(salt.ends_with("=="));
    // value_or turns a decoding failure into a size of 0, so the assertion fails instead of the
    // test crashing.
    ASSERT_EQ(base64::decode(salt).value_or(Bytes{}).size(), 16U);

    // The key is derived from the salt text itself, not from the bytes it encodes.
    const SymmetricCryptoKey key = envelopeKey(password, salt);
    const EncString data = EncString::parse(root.at("data").as_string());
    EXPECT_EQ(data.type(), EncString::EncType::aesCbc256HmacSha256B64);
    // Decrypting the data gives back the payload exactly, 0xFF first byte included.
    EXPECT_EQ(toBytes(data.decrypt(key)), payload);

    // The validation member must decrypt under the same key to a UUID string.
    const SecureString validation =
        EncString::parse(root.at("encKeyValidation_DO_NOT_EDIT").as_string()).decryptString(key);
    const auto uuid = Uuid::parse(validation);
    ASSERT_TRUE(uuid.has_value()) << validation;
    // The decrypted text must equal the UUID's uppercase form, so lower-case text would fail.
    EXPECT_EQ(std::string_view(validation), uuid->uppercaseString());

    // The salt is the text: a key from the 16 bytes it encodes does not open the data,
    // and neither does a wrong password.
    const auto saltBytes = *base64::decode(salt);
    // A key derived from the decoded salt bytes fails the MAC check.
    EXPECT_EQ(cryptoErrorOf([&] { data.decrypt(envelopeKey(password, asText(saltBytes))); }),
              CryptoError::macMismatch());
    // The same password cut short also fails the MAC check, so the whole password enters the key.
    EXPECT_EQ(cryptoErrorOf([&] { data.decrypt(envelopeKey("correct horse / battery", salt)); }),
              CryptoError::macMismatch());
}

// Two envelopes of the same payload under the same password share no salt, validation value or
// data, yet each opens with its own salt.
TEST(VaultExporterEnvelope, EachEnvelopeIsFresh) {
    const Bytes payload = toBytes(R"({"encrypted": false})");
    const bj::value first = bj::parse(asText(VaultExporter::passwordProtected(payload, "pw")));
    const bj::value second = bj::parse(asText(VaultExporter::passwordProtected(payload, "pw")));
    for (const char* member : {"salt", "encKeyValidation_DO_NOT_EDIT", "data"}) {
        EXPECT_NE(first.at(member), second.at(member)) << member;
    }
    for (const bj::value* envelope : {&first, &second}) {
        // Each envelope is opened with the key derived from its own salt; the other envelope's
        // salt would not open it.
        const SymmetricCryptoKey key = envelopeKey("pw", envelope->at("salt").as_string());
        EXPECT_EQ(toBytes(EncString::parse(envelope->at("data").as_string()).decrypt(key)), payload);
    }
}

// The envelope read by a second implementation: key derivation, MAC, decryption back to
// exactly the plain export, and the validation value; a wrong password fails there too.
TEST(VaultExporterEnvelope, IndependentReaderOpensItWithThePasswordOnly) {
    if (!pythonAvailable()) GTEST_SKIP() << "no /usr/bin/python3";
    const SmallVault vault;
    // The plain export of the small vault, which the envelope wraps and the script must recover
    // byte for byte.
    const SecureBytes plain = exportBody(vault.body(), vault.userKey);
    const std::string password = "correct horse / battery \xE2\x9C\x93";
    const Bytes envelope = VaultExporter::passwordProtected(plain, password);

    const auto plainPath = temporaryFile("export-plain");
    const auto envelopePath = temporaryFile("export-envelope");
    writeFile(plainPath, plain);
    writeFile(envelopePath, envelope);
    // The "plain" mode checks the plain file on its own.
    const int plainStatus = runExportCheck({"plain", plainPath.string()});
    const int goodStatus =
        runExportCheck({"envelope", envelopePath.string(), plainPath.string()}, "EXPORT_CHECK_PASSWORD", password);
    const int wrongStatus = runExportCheck({"envelope", envelopePath.string(), plainPath.string()},
                                           "EXPORT_CHECK_PASSWORD", password + "!", true);
    std::filesystem::remove(plainPath);
    std::filesystem::remove(envelopePath);
    // Only the good run's status decides the skip, since the wrong-password run's 1 cannot show
    // whether the library is missing.
    if (goodStatus == 77) GTEST_SKIP() << "python3-cryptography is not installed";
    EXPECT_EQ(plainStatus, 0);
    EXPECT_EQ(goodStatus, 0);
    EXPECT_EQ(wrongStatus, 1);
}

TEST(VaultExporterPlain, EmptyOrganisationIdIsTheUsersOwnItem) {
    // The vault shows such an item, so the backup must hold it too.
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    // The organisation id is an empty string rather than null or absent.
    const bj::object body{
        {"ciphers", bj::array{{{"id", "E1"}, {"type", 2}, {"organizationId", ""}, {"name", enc("Mine", key)}}}}};
    const std::string text = bj::serialize(body);
    const bj::value document = parse(VaultExporter::exportJSON(asBytes(text), key));
    const auto& items = document.at("items").as_array();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("name"), "Mine");
    // The empty id is dropped from the item, like a null one.
    EXPECT_FALSE(items[0].as_object().contains("organizationId"));
    // VaultSession shows this item too, so the backup and the view agree on it.
    EXPECT_EQ(VaultSession::decryptItems(asBytes(text), key).size(), 1u);
}

// ---- the later kinds, archived items and items the vault cannot show ----------------

namespace {

// Each later kind: its type, the cipher's member for it and that member's wire names.
struct LaterKind {
    // The value of the cipher's "type" member for this kind.
    std::int64_t type;
    // The cipher member holding this kind's part, such as "sshKey".
    const char* member;
    // The part's member names, in the order the tests walk them. front() and back() pick the first
    // and last of them.
    std::vector<const char*> names;
};

// A function-local static is built once, so the references callers keep to its elements stay
// valid.
const std::vector<LaterKind>& laterKinds() {
    static const std::vector<LaterKind> kinds{
        {5, "sshKey", {"privateKey", "publicKey", "keyFingerprint"}},
        {6,
         "bankAccount",
         {"bankName", "nameOnAccount", "accountType", "accountNumber", "routingNumber", "branchNumber", "pin",
          "swiftCode", "iban", "bankContactPhone"}},
        {7,
         "driversLicense",
         {"firstName", "middleName", "lastName", "dateOfBirth", "licenseNumber", "issuingCountry", "issuingState",
          "issueDate", "issuingAuthority", "expirationDate", "licenseClass"}},
        {8,
         "passport",
         {"surname", "givenName", "dateOfBirth", "sex", "birthPlace", "nationality", "passportNumber", "passportType",
          "issuingCountry", "issuingAuthority", "issueDate", "expirationDate", "nationalIdentificationNumber"}},
    };
    return kinds;
}

// A cipher of a later kind with every member of its part, under `key`; and the item the
// export makes of it. Texts carry a solidus so that the plain form shows it unescaped.
bj::object laterKindCipher(const LaterKind& kind, const SymmetricCryptoKey& key) {
    bj::object part;
    // Each member's plaintext is "<member>/<name>", for example "sshKey/privateKey", so every
    // value holds a solidus.
    for (const char* name : kind.names) part[name] = enc(std::string(kind.member) + "/" + name, key);
    // The id is "K" followed by the type, from "K5" to "K8".
    return bj::object{{"id", std::string("K") + std::to_string(kind.type)},
                      {"type", kind.type},
                      {"name", enc(std::string("a ") + kind.member, key)},
                      {kind.member, part}};
}

// The plaintext twin of laterKindCipher, including favorite false and reprompt 0, which the export
// fills in.
bj::object laterKindItem(const LaterKind& kind) {
    bj::object part;
    for (const char* name : kind.names) part[name] = std::string(kind.member) + "/" + name;
    return bj::object{{"id", std::string("K") + std::to_string(kind.type)},
                      {"type", kind.type},
                      {"favorite", false},
                      {"reprompt", 0},
                      {"name", std::string("a ") + kind.member},
                      {kind.member, part}};
}

// Exports a body made only of ciphers, checks key order and the absence of null, and returns the
// items array.
bj::array exportedItems(const bj::array& ciphers, const SymmetricCryptoKey& key) {
    const SecureBytes output = exportBody(bj::object{{"ciphers", ciphers}}, key);
    const bj::value document = parse(output);
    expectSortedWithoutNull(document, "<root>");
    return document.at("items").as_array();
}

}  // namespace

TEST(VaultExporterLaterKinds, EachKindIsWrittenWithTheWireNamesDecrypted) {
    const SymmetricCryptoKey userKey = SymmetricCryptoKey::random();
    const SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    for (const LaterKind& kind : laterKinds()) {
        SCOPED_TRACE(kind.member);
        // Under the user key, and under an item key of its own.
        EXPECT_EQ(exportedItems(bj::array{laterKindCipher(kind, userKey)}, userKey), bj::array{laterKindItem(kind)});
        bj::object keyed = laterKindCipher(kind, itemKey);
        // Under a wrapped item key, the output is the same item; the "key" member itself never
        // appears in it.
        keyed["key"] = enc(ByteView(itemKey.totalData()), userKey);
        EXPECT_EQ(exportedItems(bj::array{keyed}, userKey), bj::array{laterKindItem(kind)});

        // An empty part (every member null) is an empty object, as the vault shows it empty.
        bj::object empty = laterKindCipher(kind, userKey);
        // Every member of the part is set to null, which leaves the part as an object of nulls.
        for (const char* name : kind.names) empty.at(kind.member).as_object()[name] = nullptr;
        bj::object expected = laterKindItem(kind);
        // An all-null part is exported as an empty object, not left out.
        expected[kind.member] = bj::object{};
        EXPECT_EQ(exportedItems(bj::array{empty}, userKey), bj::array{expected});

        // A damaged member ends the export, as in every other kind.
        bj::object damaged = laterKindCipher(kind, userKey);
        // Damages the last member of the part, so the earlier members decrypt before the failure.
        damaged.at(kind.member).as_object()[kind.names.back()] = encType0("x", userKey);
        EXPECT_EQ(cryptoErrorOf([&] { exportedItems(bj::array{damaged}, userKey); }),
                  CryptoError::unsupportedEncType(0));
    }
}

TEST(VaultExporterLaterKinds, ArchivedItemsAndRepromptKeepTheServersValues) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    // front() is the SSH key kind, type 5.
    const LaterKind& sshKey = laterKinds().front();
    struct Case {
        const char* what;
        bj::object cipher;
        bj::object expected;
    };
    bj::object archivedKey = laterKindCipher(sshKey, key);
    // An archive date with seven fractional digits must come out unchanged.
    archivedKey["archivedDate"] = "2025-02-03T04:05:06.7891234Z";
    archivedKey["reprompt"] = 1;
    bj::object archivedKeyItem = laterKindItem(sshKey);
    archivedKeyItem["archivedDate"] = "2025-02-03T04:05:06.7891234Z";
    // The expected item carries the same date and reprompt, overriding the defaults laterKindItem
    // sets.
    archivedKeyItem["reprompt"] = 1;
    // The cases are: an archived login keeps its date as sent, an archived SSH key keeps reprompt
    // 1, a null archive date is dropped while reprompt 2 is kept, and non-date text is copied
    // unchanged.
    const std::vector<Case> cases{
        {"an archived login, its date as sent (an offset, no fraction)",
         {{"id", "A1"},
          {"type", 1},
          {"archivedDate", "2025-02-03T05:05:06+01:00"},
          {"login", {{"password", enc("kept", key)}}}},
         {{"id", "A1"},
          {"type", 1},
          {"favorite", false},
          {"reprompt", 0},
          {"archivedDate", "2025-02-03T05:05:06+01:00"},
          {"login", {{"password", "kept"}}}}},
        {"an archived SSH key that asks for the master password", archivedKey, archivedKeyItem},
        {"a null archive date is no archive date",
         {{"id", "A2"}, {"type", 2}, {"archivedDate", nullptr}, {"reprompt", 2}},
         {{"id", "A2"}, {"type", 2}, {"favorite", false}, {"reprompt", 2}, {"secureNote", {{"type", 0}}}}},
        {"an archive date that is no date is still the server's text",
         {{"id", "A3"}, {"type", 2}, {"archivedDate", "yesterday"}},
         {{"id", "A3"},
          {"type", 2},
          {"favorite", false},
          {"reprompt", 0},
          {"archivedDate", "yesterday"},
          {"secureNote", {{"type", 0}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each cipher is exported alone and must give exactly its one expected item.
        EXPECT_EQ(exportedItems(bj::array{c.cipher}, key), bj::array{c.expected});
    }
}

namespace {

// Items the vault passes over as stored in a form it cannot show (U…, their names damaged so
// that decrypting them fails), and items it shows (S…, K…).
bj::array mixedCiphers(const SymmetricCryptoKey& key, const std::string& damaged) {
    // A "data" text with format_version 2. U8 and U9 carry it without a usable typed part, while
    // S2 carries it beside a login object and is still shown.
    const std::string newerForm = R"({"format_version": 2, "name": "x"})";
    // The passed-over ciphers are: an unknown type 9, no type, a null type, a null sshKey, type 6
    // with no part, type 7 and type 8 each carrying the other's part, a null login with newerForm
    // data, and newerForm data alone. S1 is a card whose part is null but whose data has no
    // format_version.
    bj::array ciphers{
        // Passed over by the vault.
        {{"id", "U1"}, {"type", 9}, {"name", damaged}},
        {{"id", "U2"}, {"name", damaged}},
        {{"id", "U3"}, {"type", nullptr}, {"name", damaged}},
        {{"id", "U4"}, {"type", 5}, {"sshKey", nullptr}, {"name", damaged}},
        {{"id", "U5"}, {"type", 6}, {"name", damaged}},
        {{"id", "U6"}, {"type", 7}, {"passport", {{"surname", enc("wrong part", key)}}}, {"name", damaged}},
        {{"id", "U7"}, {"type", 8}, {"driversLicense", bj::object{}}, {"name", damaged}},
        {{"id", "U8"}, {"type", 1}, {"login", nullptr}, {"data", newerForm}, {"name", damaged}},
        {{"id", "U9"}, {"type", 5}, {"data", newerForm}, {"name", damaged}},
        // Shown: a first kind with a null part and other data, a newer-form text beside a
        // typed member, and each later kind with its part.
        {{"id", "S1"}, {"type", 3}, {"card", nullptr}, {"data", R"({"name": "x"})"}},
        {{"id", "S2"}, {"type", 1}, {"login", bj::object{}}, {"data", newerForm}},
    };
    for (const LaterKind& kind : laterKinds()) {
        bj::object cipher = laterKindCipher(kind, key);
        // Types 6 and 8 also get an archive date, so archived items are part of the mix.
        if (kind.type % 2 == 0) cipher["archivedDate"] = "2025-02-03T04:05:06.789Z";
        ciphers.push_back(std::move(cipher));
    }
    return ciphers;
}

}  // namespace

// What the vault passes over as stored in a form it cannot show is not in the backup, and is
// never decrypted; what the vault shows is.
TEST(VaultExporterLaterKinds, HoldsExactlyThePersonalItemsTheVaultShows) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    // Every passed-over item's name is type 0. Any attempt to decrypt one would throw, so a
    // successful export proves none was touched.
    const std::string damaged = encType0("x", key);
    bj::array ciphers = mixedCiphers(key, damaged);

    std::vector<std::string> exported;
    for (const auto& item : exportedItems(ciphers, key)) exported.emplace_back(item.at("id").as_string());
    // The shown items, in server order: S1 and S2 first, then the four later kinds appended by
    // mixedCiphers.
    EXPECT_EQ(exported, (std::vector<std::string>{"S1", "S2", "K5", "K6", "K7", "K8"}));

    // The vault shows the same items (the damaged ones replaced, since it is the backup's
    // filter, not the damage, that is compared).
    for (auto& cipher : ciphers) {
        const bj::value* name = cipher.as_object().if_contains("name");
        // Replaces only the damaged names, so that the view cannot fail on them and only the two
        // filters are compared.
        if (name != nullptr && *name == bj::value(damaged)) cipher.as_object()["name"] = enc("readable", key);
    }
    const std::string body = bj::serialize(bj::object{{"ciphers", ciphers}});
    std::vector<std::string> shown;
    // decryptItems returns the items the view shows; their ids must equal the export's.
    for (const VaultItem& item : VaultSession::decryptItems(asBytes(body), key)) shown.push_back(item.id);
    EXPECT_EQ(shown, exported);
}

// A protected backup holds the later kinds as every other value: inside the encrypted data,
// never in the clear; opened with the password it is the plain backup, byte for byte.
TEST(VaultExporterLaterKinds, TheProtectedBackupHoldsThePlainOneEncrypted) {
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    bj::array ciphers;
    for (const LaterKind& kind : laterKinds()) {
        bj::object cipher = laterKindCipher(kind, key);
        cipher["archivedDate"] = "2025-02-03T04:05:06Z";
        // All four later kinds are archived and ask for reprompt.
        cipher["reprompt"] = 1;
        ciphers.push_back(std::move(cipher));
    }
    const SecureBytes plain = exportBody(bj::object{{"ciphers", ciphers}}, key);
    for (const LaterKind& kind : laterKinds()) {
        // The plain backup holds each kind's first value in the clear, for example
        // "sshKey/privateKey".
        EXPECT_NE(asText(plain).find(std::string(kind.member) + "/" + kind.names.front()), std::string_view::npos);
    }

    const Bytes protectedBackup = VaultExporter::passwordProtected(plain, "backup password");
    const std::string_view text = asText(protectedBackup);
    // No kind's member name and no "archivedDate" appear in the envelope text, so all of them are
    // inside the encrypted data.
    for (const std::string_view clear : {"sshKey", "bankAccount", "driversLicense", "passport", "archivedDate"}) {
        EXPECT_EQ(text.find(clear), std::string_view::npos) << clear;
    }
    const bj::value envelope = bj::parse(text);
    const SymmetricCryptoKey openingKey = envelopeKey("backup password", envelope.at("salt").as_string());
    // Decrypting "data" with the key from the password and this envelope's salt gives the plain
    // bytes.
    const SecureBytes opened = EncString::parse(envelope.at("data").as_string()).decrypt(openingKey);
    // The comparison is byte for byte, so the layout of the plain export is also preserved inside
    // the envelope.
    EXPECT_EQ(asText(opened), asText(plain));
}

// A second implementation (scripts/vectors) builds the same backup of the later kinds,
// archived items and items that cannot be shown.
TEST(VaultExporterLaterKinds, AnIndependentExportOfTheSameBodyAgrees) {
    if (!pythonAvailable()) GTEST_SKIP() << "no /usr/bin/python3";
    const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    // The same mix of passed-over and shown ciphers as above, with type-0 names on those the
    // script must also skip.
    const std::string syncText = bj::serialize(bj::object{{"ciphers", mixedCiphers(key, encType0("x", key))}});
    const SecureBytes plain = VaultExporter::exportJSON(asBytes(syncText), key);
    const auto syncPath = temporaryFile("export-sync");
    const auto plainPath = temporaryFile("export-plain");
    writeFile(syncPath, asBytes(syncText));
    writeFile(plainPath, plain);
    const int status = runExportCheck({"plain-from-sync", syncPath.string(), plainPath.string()},
                                      "EXPORT_CHECK_USER_KEY", base64::encode(key.totalData()));
    std::filesystem::remove(syncPath);
    std::filesystem::remove(plainPath);
    // Skipped when the script reports a missing library with 77; any other code but 0 fails.
    if (status == 77) GTEST_SKIP() << "python3-cryptography is not installed";
    EXPECT_EQ(status, 0);
}

// Cipher write documents: what a create, an update or a passkey write sends, and above
// all what an update keeps of the server's document.

#include "davivived/vault/CipherWriter.hpp"

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/Base64.hpp"

#include "CipherDocumentChecks.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <regex>
#include <set>

using namespace davivived;
using namespace corvanta::testing;
namespace bj = boost::json;

namespace {

using Field = VaultItem::CustomField;

// 2024-05-06T07:08:09.123Z
const Instant kNow{std::chrono::milliseconds(1'714'979'289'123)};
constexpr std::string_view kNowText = "2024-05-06T07:08:09.123Z";

class CipherWriterTest : public ::testing::Test {
protected:
    const SymmetricCryptoKey userKey = SymmetricCryptoKey::random();

    std::string enc(std::string_view text) const { return encryptedText(text, userKey); }
    std::optional<std::string> open(const JSONValue& value) const { return openedText(value, userKey); }

    static RawCipher rawOf(const bj::value& value) { return RawCipher::fromDocument(documentOf(value)); }

    static std::set<std::string> memberNames(const Document& document) {
        std::set<std::string> names;
        for (const auto& [name, value] : document) names.insert(name);
        return names;
    }

    // What every created login holds outside its login object: all the members a create
    // writes, the other kinds' objects null, no notes, and the name, flag and folder given.
    void expectCreatedLogin(const Document& document, std::string_view name, bool favorite,
                            const JSONValue& folderId) const {
        EXPECT_EQ(memberNames(document), (std::set<std::string>{"type", "name", "notes", "favorite", "folderId",
                                                                "fields", "login", "secureNote", "card", "identity"}));
        EXPECT_EQ(memberOf(document, "type"), JSONValue::integer(1));
        EXPECT_EQ(open(memberOf(document, "name")), name);
        EXPECT_TRUE(memberOf(document, "notes").isNull());
        EXPECT_EQ(memberOf(document, "favorite"), JSONValue::boolean(favorite));
        EXPECT_EQ(memberOf(document, "folderId"), folderId);  // plain, not encrypted
        for (const char* other : {"secureNote", "card", "identity"}) EXPECT_TRUE(memberOf(document, other).isNull());
    }

    static ItemDraft loginDraft(std::optional<SecureString> password, std::vector<std::string> uris = {}) {
        return ItemDraft{
            .name = "Mail",
            .content = VaultItem::Login{.username = "me", .password = std::move(password), .uris = std::move(uris)}};
    }

    // A login the server holds with password A, history and members the system does not model.
    bj::object serverLogin(const std::string& passwordCiphertext) const {
        return bj::object{
            {"id", "c1"},
            {"type", 1},
            {"name", enc("Mail")},
            {"revisionDate", "2024-01-02T03:04:05.6789012Z"},
            {"organizationId", nullptr},
            {"collectionIds", bj::array{"col-1", "col-2"}},
            {"reprompt", 1},
            {"unknownNumber", 1.5},
            {"unknownTree", {{"a", bj::array{1, true, nullptr, "x"}}}},
            {"passwordHistory", bj::array{{{"password", enc("H1")}, {"lastUsedDate", "2023-01-01T00:00:00.000Z"}},
                                          {{"password", enc("H2")}, {"lastUsedDate", "2022-01-01T00:00:00.000Z"}}}},
            {"login",
             {{"username", enc("me")},
              {"password", passwordCiphertext},
              {"passwordRevisionDate", "2020-01-01T00:00:00.000Z"},
              {"autofillOnPageLoad", false},
              {"fido2Credentials", bj::array{{{"credentialId", enc("stored")}}}}}},
        };
    }
};

// ----- create ------------------------------------------------------------------------------------

TEST_F(CipherWriterTest, CreateLoginWritesEveryOwnedMemberAndNothingElse) {
    ItemDraft draft{
        .name = "Mail",
        .notes = std::nullopt,
        .favorite = true,
        .folderId = "folder-1",
        .customFields = {CustomFieldEdit(Field{.name = "PIN", .value = "1234", .kind = Field::Kind::hidden}),
                         CustomFieldEdit(Field{.name = std::nullopt, .value = "", .kind = Field::Kind::boolean})},
        .content =
            VaultItem::Login{
                .username = std::nullopt, .password = "pw", .totpSeed = "JBSWY3DP", .uris = {"https://example.com"}},
    };
    const auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const CipherWriteBody body = CipherWriter::create(draft, userKey);
    const auto after = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const Document& document = body.document();

    expectCreatedLogin(document, "Mail", true, JSONValue::string("folder-1"));

    const auto& fields = arrayOf(memberOf(document, "fields"));
    ASSERT_EQ(fields.size(), 2U);
    EXPECT_EQ(memberOf(objectOf(fields[0]), "type"), JSONValue::integer(1));
    EXPECT_EQ(open(memberOf(objectOf(fields[0]), "name")), "PIN");
    EXPECT_EQ(open(memberOf(objectOf(fields[0]), "value")), "1234");
    EXPECT_EQ(memberOf(objectOf(fields[1]), "type"), JSONValue::integer(2));
    EXPECT_TRUE(memberOf(objectOf(fields[1]), "name").isNull());
    EXPECT_EQ(open(memberOf(objectOf(fields[1]), "value")), "");  // empty text is encrypted, not null

    const Document& login = objectOf(memberOf(document, "login"));
    EXPECT_TRUE(memberOf(login, "username").isNull());
    EXPECT_EQ(open(memberOf(login, "password")), "pw");
    EXPECT_EQ(open(memberOf(login, "totp")), "JBSWY3DP");
    const auto& uris = arrayOf(memberOf(login, "uris"));
    ASSERT_EQ(uris.size(), 1U);
    EXPECT_EQ(open(memberOf(objectOf(uris[0]), "uri")), "https://example.com");
    EXPECT_EQ(objectOf(uris[0]).count("match"), 0U);
    // The checksum is the base64 SHA-256 of the URI, as an independent tool computes it:
    // printf %s https://example.com | openssl dgst -sha256 -binary | base64
    EXPECT_EQ(open(memberOf(objectOf(uris[0]), "uriChecksum")), "EAaArVRs5qV39C9S3zO0z9ynVoWeZkuNfeMpsVDQnOk=");
    EXPECT_FALSE(login.contains("fido2Credentials"));
    EXPECT_FALSE(login.contains("passwordHistory"));

    // A new password is dated now, in UTC with three fraction digits.
    const std::string& revision = textOf(memberOf(login, "passwordRevisionDate"));
    EXPECT_TRUE(std::regex_match(revision, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << revision;
    const auto parsed = parseServerDate(revision);
    ASSERT_TRUE(parsed);
    EXPECT_GE(*parsed, before);
    EXPECT_LE(*parsed, after);
}

TEST_F(CipherWriterTest, CreateOfEachOtherKindFillsItsObjectWithNullForAbsentMembers) {
    const VaultItem::Identity identity{
        .title = "Dr", .firstName = "Ada", .email = "ada@example.com", .licenseNumber = "L-1"};
    const VaultItem::Card card{.cardholderName = "Ada", .number = "4111 1111 1111 1234", .expYear = "2030"};

    const CipherWriteBody identityBody = CipherWriter::create(ItemDraft{.name = "Me", .content = identity}, userKey);
    EXPECT_EQ(memberOf(identityBody.document(), "type"), JSONValue::integer(4));
    const Document& identityObject = objectOf(memberOf(identityBody.document(), "identity"));
    EXPECT_EQ(identityObject.size(), 18U);
    for (const auto& [serverName, value] : encodableFields(identity)) {
        EXPECT_EQ(open(memberOf(identityObject, serverName)), value) << serverName;
    }
    for (const char* other : {"login", "secureNote", "card"})
        EXPECT_TRUE(memberOf(identityBody.document(), other).isNull());

    const CipherWriteBody cardBody = CipherWriter::create(ItemDraft{.name = "Visa", .content = card}, userKey);
    EXPECT_EQ(memberOf(cardBody.document(), "type"), JSONValue::integer(3));
    const Document& cardObject = objectOf(memberOf(cardBody.document(), "card"));
    EXPECT_EQ(cardObject.size(), 6U);
    EXPECT_EQ(open(memberOf(cardObject, "cardholderName")), "Ada");
    EXPECT_EQ(open(memberOf(cardObject, "number")), "4111 1111 1111 1234");
    EXPECT_EQ(open(memberOf(cardObject, "expYear")), "2030");
    for (const char* absent : {"brand", "expMonth", "code"}) EXPECT_TRUE(memberOf(cardObject, absent).isNull());

    const CipherWriteBody noteBody =
        CipherWriter::create(ItemDraft{.name = "Note", .notes = "text", .content = VaultItem::SecureNote{}}, userKey);
    EXPECT_EQ(memberOf(noteBody.document(), "type"), JSONValue::integer(2));
    EXPECT_EQ(open(memberOf(noteBody.document(), "notes")), "text");
    EXPECT_EQ(memberOf(noteBody.document(), "secureNote"), JSONValue::parse(R"({"type":0})"));
    EXPECT_FALSE(noteBody.document().contains("passwordHistory"));
}

TEST_F(CipherWriterTest, ANewSshKeyIsWrittenUnderItsWireNamesWithoutTheLaterKindsOfOthers) {
    const VaultItem::SshKey key{.privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----",
                                .publicKey = "ssh-ed25519 AAAA",
                                .keyFingerprint = "SHA256:x"};
    const CipherWriteBody body = CipherWriter::create(ItemDraft{.name = "Deploy", .content = key}, userKey);
    const Document& document = body.document();
    EXPECT_EQ(memberOf(document, "type"), JSONValue::integer(5));
    const Document& object = objectOf(memberOf(document, "sshKey"));
    EXPECT_EQ(object.size(), 3U);
    EXPECT_EQ(open(memberOf(object, "privateKey")), "-----BEGIN OPENSSH PRIVATE KEY-----");
    EXPECT_EQ(open(memberOf(object, "publicKey")), "ssh-ed25519 AAAA");
    EXPECT_EQ(open(memberOf(object, "keyFingerprint")), "SHA256:x");
    for (const char* other : {"login", "secureNote", "card", "identity"})
        EXPECT_TRUE(memberOf(document, other).isNull()) << other;
    // A server that never knew the later kinds is not sent their members.
    for (const char* later : {"bankAccount", "driversLicense", "passport"}) EXPECT_FALSE(document.contains(later));
    EXPECT_FALSE(CipherWriter::create(loginDraft("A"), userKey).document().contains("sshKey"));
}

TEST_F(CipherWriterTest, AnEditOfALaterKindSendsItsOwnMembersBackAsTheServerHeldThem) {
    struct Case {
        const char* member;
        std::int64_t type;
        VaultItem::Content content;
    };
    const std::vector<Case> cases = {
        {"sshKey", 5, VaultItem::SshKey{.privateKey = "changed", .publicKey = "changed"}},
        {"bankAccount", 6, VaultItem::BankAccount{.accountNumber = "changed"}},
        {"driversLicense", 7, VaultItem::DriversLicense{}},
        {"passport", 8, VaultItem::Passport{.passportNumber = "changed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const bj::object own{{"first", enc("stored")}, {"second", nullptr}, {"unknownMember", 7}};
        const bj::object server{{"id", "c5"},
                                {"type", c.type},
                                {"name", enc("Old")},
                                {"revisionDate", "2024-01-02T03:04:05Z"},
                                {c.member, own}};
        const RawCipher raw = rawOf(server);
        const CipherWriteBody body =
            CipherWriter::update(ItemDraft{.name = "New", .notes = "note", .content = c.content}, raw, userKey, kNow);
        const Document& document = body.document();
        EXPECT_EQ(memberOf(document, "type"), JSONValue::integer(c.type));
        EXPECT_EQ(open(memberOf(document, "name")), "New");
        EXPECT_EQ(open(memberOf(document, "notes")), "note");
        EXPECT_EQ(memberOf(document, c.member), memberOf(raw.document(), c.member));
    }
}

TEST(CipherWriterIdentityTests, EncodableFieldsPairEveryMemberInTheFixedOrder) {
    const VaultItem::Identity identity{.title = "1",
                                       .firstName = "2",
                                       .middleName = "3",
                                       .lastName = "4",
                                       .address1 = "5",
                                       .address2 = "6",
                                       .address3 = "7",
                                       .city = "8",
                                       .state = "9",
                                       .postalCode = "10",
                                       .country = "11",
                                       .company = "12",
                                       .email = "13",
                                       .phone = "14",
                                       .ssn = "15",
                                       .username = "16",
                                       .passportNumber = "17",
                                       .licenseNumber = "18"};
    const char* names[] = {"title",    "firstName", "middleName", "lastName",   "address1",       "address2",
                           "address3", "city",      "state",      "postalCode", "country",        "company",
                           "email",    "phone",     "ssn",        "username",   "passportNumber", "licenseNumber"};
    const auto fields = encodableFields(identity);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].first, names[i]);
        EXPECT_EQ(fields[i].second, std::to_string(i + 1));
    }
}

// ----- update: what stays -----------------------------------------------------------------------

TEST_F(CipherWriterTest, UpdateKeepsEveryMemberItDoesNotOwnUnchanged) {
    const bj::object server = serverLogin(enc("A"));
    const RawCipher raw = rawOf(server);
    const RawCipher untouched = raw;
    const CipherWriteBody body = CipherWriter::update(loginDraft("A"), raw, userKey, kNow);
    const Document& document = body.document();

    for (const char* kept : {"id", "revisionDate", "organizationId", "collectionIds", "reprompt", "unknownNumber",
                             "unknownTree", "passwordHistory"}) {
        EXPECT_EQ(memberOf(document, kept), memberOf(raw.document(), kept)) << kept;
    }
    EXPECT_EQ(memberOf(document, "unknownNumber").kind(), JSONValue::Kind::floatingPoint);
    EXPECT_EQ(memberOf(document, "reprompt").kind(), JSONValue::Kind::integer);
    const Document& login = objectOf(memberOf(document, "login"));
    const Document& oldLogin = objectOf(memberOf(raw.document(), "login"));
    EXPECT_EQ(memberOf(login, "autofillOnPageLoad"), JSONValue::boolean(false));
    EXPECT_EQ(memberOf(login, "fido2Credentials"), memberOf(oldLogin, "fido2Credentials"));
    EXPECT_EQ(memberOf(document, "lastKnownRevisionDate"), JSONValue::string("2024-01-02T03:04:05.6789012Z"));
    EXPECT_EQ(raw, untouched);  // the caller's document is never changed
}

// "reprompt" is written only when the draft sets it: whatever number (or spelling) the server
// holds otherwise goes back as it came, a new item without a choice gets none.
TEST_F(CipherWriterTest, RepromptIsWrittenOnlyWhenTheDraftSetsIt) {
    struct Case {
        const char* name;
        std::optional<bj::value> stored;  // nothing: the server's document has no such member
        const char* spelling;
        std::optional<std::int64_t> drafted;
        std::optional<JSONValue> written;  // nothing: no such member goes back
    };
    // clang-format off
    const Case cases[] = {
        {"a 2 left alone",             bj::value(2), "reprompt",  std::nullopt, JSONValue::integer(2)},
        {"a 2 capitalised left alone", bj::value(2), "Reprompt",  std::nullopt, JSONValue::integer(2)},
        {"a 1 left alone",             bj::value(1), "reprompt",  std::nullopt, JSONValue::integer(1)},
        {"a null left alone",          bj::value(nullptr), "reprompt", std::nullopt, JSONValue::null()},
        {"none left alone",            std::nullopt, "reprompt",  std::nullopt, std::nullopt},
        {"a 2 ticked",                 bj::value(2), "reprompt",  1,            JSONValue::integer(1)},
        {"a 1 unticked",               bj::value(1), "Reprompt",  0,            JSONValue::integer(0)},
        {"none ticked",                std::nullopt, "reprompt",  1,            JSONValue::integer(1)},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bj::object server = serverLogin(enc("A"));
        server.erase("reprompt");
        if (c.stored) server[c.spelling] = *c.stored;
        ItemDraft draft = loginDraft("A");
        draft.reprompt = c.drafted;
        const Document document = CipherWriter::update(draft, rawOf(server), userKey, kNow).document();
        const auto found = document.find(c.spelling);
        if (!c.written) {
            EXPECT_EQ(found, document.end());
        } else {
            ASSERT_NE(found, document.end());
            EXPECT_EQ(found->second, *c.written);
        }
        // One spelling only: the server's.
        const std::string other = std::string(c.spelling) == "reprompt" ? "Reprompt" : "reprompt";
        EXPECT_EQ(document.find(other), document.end());
    }

    const auto created = [this](std::optional<std::int64_t> reprompt) {
        ItemDraft draft = loginDraft("A");
        draft.reprompt = reprompt;
        return CipherWriter::create(draft, userKey).document();
    };
    const Document withoutChoice = created(std::nullopt);
    EXPECT_EQ(withoutChoice.find("reprompt"), withoutChoice.end());
    EXPECT_EQ(memberOf(created(1), "reprompt"), JSONValue::integer(1));
}

// A server that keeps an item as one JSON text sends it as "data" (or "partialData") and,
// when a write carries it, stores that text instead of the typed members: sent back, it
// would undo the edit. It is left out in any letter case; names that only resemble it stay.
TEST_F(CipherWriterTest, WritesFromTheServersDocumentLeaveOutItsItemText) {
    const Passkey passkey = Passkey::create("example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const std::vector<std::pair<std::string, bj::value>> dropped{{"data", R"({"name":"old"})"},
                                                                 {"Data", R"({"Name":"old"})"},
                                                                 {"DATA", nullptr},
                                                                 {"dAtA", bj::object{{"name", "old"}}},
                                                                 {"partialData", "{}"},
                                                                 {"PartialData", 1},
                                                                 {"PARTIALDATA", "{}"},
                                                                 {"partialdata", "{}"}};
    const std::vector<std::string> kept{"database", "metadata", "dataPartial", "partialDatas", "partial", "dat"};
    for (const auto& [name, value] : dropped) {
        bj::object server = serverLogin(enc("A"));
        server[name] = value;
        for (const auto& other : kept) server[other] = "kept " + other;
        const RawCipher raw = rawOf(server);
        const CipherWriteBody updated = CipherWriter::update(loginDraft("B"), raw, userKey, kNow);
        const CipherWriteBody withPasskey = CipherWriter::addPasskey(passkey, raw, userKey);
        for (const CipherWriteBody* body : {&updated, &withPasskey}) {
            const Document& document = body->document();
            EXPECT_FALSE(document.contains(name)) << name;
            for (const auto& other : kept) {
                EXPECT_EQ(memberOf(document, other), JSONValue::string("kept " + other)) << name << " " << other;
            }
            EXPECT_EQ(memberOf(document, "collectionIds"), memberOf(raw.document(), "collectionIds")) << name;
        }
        EXPECT_EQ(withPasskey.document().size(), raw.document().size());  // one member out, the revision in
        EXPECT_TRUE(raw.document().contains(name));                       // the caller's document is unchanged
    }
}

TEST_F(CipherWriterTest, LastKnownRevisionDateIsTheServerTextOrNull) {
    bj::object server = serverLogin(enc("A"));
    server.erase("revisionDate");
    const CipherWriteBody withoutDate = CipherWriter::update(loginDraft("A"), rawOf(server), userKey, kNow);
    EXPECT_TRUE(memberOf(withoutDate.document(), "lastKnownRevisionDate").isNull());

    server["revisionDate"] = 5;  // not text: no revision date
    const CipherWriteBody numberDate = CipherWriter::update(loginDraft("A"), rawOf(server), userKey, kNow);
    EXPECT_TRUE(memberOf(numberDate.document(), "lastKnownRevisionDate").isNull());

    server["revisionDate"] = "2024-05-06T07:08:09+02:00";
    const CipherWriteBody offsetDate = CipherWriter::update(loginDraft("A"), rawOf(server), userKey, kNow);
    EXPECT_EQ(memberOf(offsetDate.document(), "lastKnownRevisionDate"), JSONValue::string("2024-05-06T07:08:09+02:00"));
}

TEST_F(CipherWriterTest, ServerSpellingWithCapitalsIsKeptWithoutCamelCaseDuplicates) {
    const bj::object server{
        {"Id", "c1"},
        {"Type", 1},
        {"Name", enc("Old")},
        {"Notes", nullptr},
        {"FolderId", nullptr},
        {"Favorite", false},
        {"RevisionDate", "2024-01-01T00:00:00Z"},
        {"Login", {{"Username", enc("me")}, {"Password", enc("A")}, {"Uris", nullptr}}},
        {"Fields", bj::array{{{"Type", 0}, {"Name", enc("f")}, {"Value", enc("v")}}}},
    };
    ItemDraft draft = loginDraft("B");
    draft.notes = "new notes";
    draft.customFields.emplace_back(Field{.name = "f", .value = "w"}, 0);
    const CipherWriteBody body = CipherWriter::update(draft, rawOf(server), userKey, kNow);
    const Document& document = body.document();

    for (const char* camel :
         {"id", "type", "name", "notes", "folderId", "favorite", "login", "fields", "revisionDate"}) {
        EXPECT_FALSE(document.contains(camel)) << camel;
    }
    EXPECT_EQ(open(memberOf(document, "Name")), "Mail");
    EXPECT_EQ(open(memberOf(document, "Notes")), "new notes");
    EXPECT_EQ(memberOf(document, "Type"), JSONValue::integer(1));
    const Document& login = objectOf(memberOf(document, "Login"));
    EXPECT_FALSE(login.contains("password"));
    EXPECT_EQ(open(memberOf(login, "Password")), "B");
    EXPECT_EQ(arrayOf(memberOf(login, "Uris")).size(), 0U);
    EXPECT_EQ(memberOf(login, "passwordRevisionDate"), JSONValue::string(std::string(kNowText)));
    // The server had no history, so the new list takes the camel-case name.
    EXPECT_FALSE(document.contains("PasswordHistory"));
    EXPECT_EQ(arrayOf(memberOf(document, "passwordHistory")).size(), 1U);
    const auto& fields = arrayOf(memberOf(document, "Fields"));
    ASSERT_EQ(fields.size(), 1U);
    EXPECT_EQ(open(memberOf(objectOf(fields[0]), "value")), "w");
    // The new members the writer adds get the camel-case names.
    EXPECT_EQ(memberOf(document, "lastKnownRevisionDate"), JSONValue::string("2024-01-01T00:00:00Z"));
    EXPECT_TRUE(memberOf(document, "secureNote").isNull());
}

// ----- update: passwords and history ---------------------------------------------------------------

TEST_F(CipherWriterTest, UnchangedPasswordAddsNoHistoryAndKeepsItsRevisionDate) {
    // The old password decrypts to a canonically equivalent text: not a change.
    const RawCipher raw = rawOf(serverLogin(enc("Caf\xC3\xA9")));
    const CipherWriteBody body = CipherWriter::update(loginDraft("Cafe\xCC\x81"), raw, userKey, kNow);
    const Document& login = objectOf(memberOf(body.document(), "login"));
    EXPECT_EQ(memberOf(login, "passwordRevisionDate"), JSONValue::string("2020-01-01T00:00:00.000Z"));
    EXPECT_EQ(memberOf(body.document(), "passwordHistory"), memberOf(raw.document(), "passwordHistory"));
    EXPECT_EQ(open(memberOf(login, "password")), "Cafe\xCC\x81");  // re-encrypted as the draft has it
}

TEST_F(CipherWriterTest, ChangedOrRemovedPasswordMovesTheOldCiphertextToTheFrontOfTheHistory) {
    struct Case {
        const char* what;
        std::optional<SecureString> newPassword;
    };
    for (const Case& c : {Case{"changed", "B"}, Case{"removed", std::nullopt}}) {
        SCOPED_TRACE(c.what);
        const std::string oldCiphertext = enc("A");
        const RawCipher raw = rawOf(serverLogin(oldCiphertext));
        const CipherWriteBody body = CipherWriter::update(loginDraft(c.newPassword), raw, userKey, kNow);
        const Document& login = objectOf(memberOf(body.document(), "login"));
        EXPECT_EQ(open(memberOf(login, "password")), c.newPassword);
        EXPECT_EQ(memberOf(login, "passwordRevisionDate"), JSONValue::string(std::string(kNowText)));

        const auto& history = arrayOf(memberOf(body.document(), "passwordHistory"));
        const auto& oldHistory = arrayOf(memberOf(raw.document(), "passwordHistory"));
        ASSERT_EQ(history.size(), 3U);
        EXPECT_EQ(history[0], JSONValue::parse("{\"password\":\"" + oldCiphertext + "\",\"lastUsedDate\":\"" +
                                               std::string(kNowText) + "\"}"));
        EXPECT_EQ(history[1], oldHistory[0]);  // the server's entries follow, in the server's order
        EXPECT_EQ(history[2], oldHistory[1]);
    }
}

TEST_F(CipherWriterTest, PasswordWithoutReadableOldValueIsDatedButAddsNoHistoryEntry) {
    const SymmetricCryptoKey otherKey = SymmetricCryptoKey::random();
    struct Case {
        const char* what;
        bj::value oldPassword;  // null: the login has no password member
        std::optional<SecureString> draftPassword;
        bool dated;
    };
    const Case cases[] = {
        {"under another key, same text", bj::value(encryptedText("A", otherKey)), "A", true},
        {"not an encrypted string", bj::value("garbage"), "A", true},
        {"not text", bj::value(17), "A", true},
        {"missing, draft sets one", bj::value(nullptr), "A", true},
        {"missing, draft has none", bj::value(nullptr), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bj::object server = serverLogin("");
        server.erase("passwordHistory");
        auto& login = server["login"].as_object();
        login.erase("passwordRevisionDate");
        if (c.oldPassword.is_null())
            login.erase("password");
        else
            login["password"] = c.oldPassword;
        const CipherWriteBody body = CipherWriter::update(loginDraft(c.draftPassword), rawOf(server), userKey, kNow);
        const Document& written = objectOf(memberOf(body.document(), "login"));
        EXPECT_EQ(written.contains("passwordRevisionDate"), c.dated);
        if (c.dated) {
            EXPECT_EQ(memberOf(written, "passwordRevisionDate"), JSONValue::string(std::string(kNowText)));
        }
        EXPECT_FALSE(body.document().contains("passwordHistory"));
    }
}

TEST_F(CipherWriterTest, HistoryInsideTheLoginJoinsTheTopLevelListNewestFirst) {
    bj::object server = serverLogin(enc("A"));
    server["passwordHistory"] = bj::array{
        {{"password", "t1"}, {"lastUsedDate", "2021-01-01T00:00:00Z"}},
        {{"password", "t2"}},  // undated
        {{"password", "t3"}, {"lastUsedDate", "2023-06-01T00:00:00.5+02:00"}},
    };
    server["login"].as_object()["passwordHistory"] = bj::array{
        {{"password", "n1"}, {"lastUsedDate", "not a date"}},
        {{"password", "n2"}, {"lastUsedDate", "2021-01-01T00:00:00.000Z"}},  // ties t1: keeps its later place
        "not an object",
        {{"password", "n3"}, {"lastUsedDate", "2024-01-01T00:00:00Z"}},
    };
    const CipherWriteBody body = CipherWriter::update(loginDraft("A"), rawOf(server), userKey, kNow);
    EXPECT_FALSE(objectOf(memberOf(body.document(), "login")).contains("passwordHistory"));
    std::vector<std::string> order;
    for (const auto& entry : arrayOf(memberOf(body.document(), "passwordHistory"))) {
        order.push_back(entry.objectValue() ? textOf(memberOf(*entry.objectValue(), "password")) : "-");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"n3", "t3", "t1", "n2", "t2", "n1", "-"}));

    // A changed password still goes in front of the sorted list.
    const CipherWriteBody changed = CipherWriter::update(loginDraft("B"), rawOf(server), userKey, kNow);
    const auto& history = arrayOf(memberOf(changed.document(), "passwordHistory"));
    ASSERT_EQ(history.size(), 8U);
    EXPECT_EQ(open(memberOf(objectOf(history[0]), "password")), "A");
    EXPECT_EQ(textOf(memberOf(objectOf(history[1]), "password")), "n3");
}

TEST_F(CipherWriterTest, ServerHistoryThatIsEmptyOrNotAListIsLeftAsItIs) {
    for (const bj::value& history : {bj::value(bj::array{}), bj::value("odd"), bj::value(nullptr)}) {
        bj::object server = serverLogin(enc("A"));
        server["passwordHistory"] = history;
        const RawCipher raw = rawOf(server);
        const CipherWriteBody same = CipherWriter::update(loginDraft("A"), raw, userKey, kNow);
        EXPECT_EQ(memberOf(same.document(), "passwordHistory"), memberOf(raw.document(), "passwordHistory"));
        const CipherWriteBody changed = CipherWriter::update(loginDraft("B"), raw, userKey, kNow);
        EXPECT_EQ(arrayOf(memberOf(changed.document(), "passwordHistory")).size(), 1U);
    }
}

TEST(CipherWriterHistoryTests, SortPutsDatedEntriesNewestFirstAndKeepsTiesInOrder) {
    JSONArray history{
        JSONValue::parse(R"({"id":1})"),
        JSONValue::parse(R"({"id":2,"lastUsedDate":"2020-01-01T00:00:00Z"})"),
        JSONValue::parse(R"({"id":3,"lastUsedDate":"2020-01-01T01:00:00+01:00"})"),  // same instant as 2
        JSONValue::parse(R"({"id":4,"lastUsedDate":7})"),
        JSONValue::integer(5),
        JSONValue::parse(R"({"id":6,"LastUsedDate":"2022-01-01T00:00:00.123456Z"})"),
        JSONValue::parse(R"({"id":7,"lastUsedDate":"2021-01-01T00:00:00"})"),  // no zone: undated
    };
    CipherWriter::sortPasswordHistory(history);
    std::vector<std::int64_t> ids;
    for (const auto& entry : history) {
        ids.push_back(entry.objectValue() ? *memberOf(*entry.objectValue(), "id").intCase() : *entry.intCase());
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{6, 2, 3, 1, 4, 5, 7}));
}

// ----- update: custom fields ----------------------------------------------------------------------

TEST_F(CipherWriterTest, EditsReplaceTypedFieldsInPlaceAndKeepOtherFieldsWhereTheyAre) {
    const bj::value linked{{"type", 3}, {"name", enc("linked")}, {"linkedId", 100}};
    bj::object server = serverLogin(enc("A"));
    server["fields"] = bj::array{
        {{"type", 0}, {"name", enc("text")}, {"value", enc("t")}},
        linked,
        {{"type", 1}, {"name", enc("hidden")}, {"value", enc("h")}, {"extra", true}},
    };
    ItemDraft draft = loginDraft("A");
    draft.customFields = {CustomFieldEdit(Field{.name = "new", .value = "n", .kind = Field::Kind::boolean}),
                          CustomFieldEdit(Field{.name = "hidden", .value = "h2", .kind = Field::Kind::hidden}, 1)};
    const CipherWriteBody body = CipherWriter::update(draft, rawOf(server), userKey, kNow);
    const auto& fields = arrayOf(memberOf(body.document(), "fields"));
    ASSERT_EQ(fields.size(), 3U);
    EXPECT_EQ(fields[0], JSONValue::fromJson(linked));
    const Document& rebuilt = objectOf(fields[1]);
    EXPECT_EQ(rebuilt.size(), 3U);  // replaced whole: "extra" is gone
    EXPECT_EQ(memberOf(rebuilt, "type"), JSONValue::integer(1));
    EXPECT_EQ(open(memberOf(rebuilt, "value")), "h2");
    EXPECT_EQ(memberOf(objectOf(fields[2]), "type"), JSONValue::integer(2));
    EXPECT_EQ(open(memberOf(objectOf(fields[2]), "name")), "new");
}

TEST_F(CipherWriterTest, SourceIndexesCountOnlyTypedFields) {
    bj::object server = serverLogin(enc("A"));
    server["fields"] = bj::array{
        {{"type", 0}, {"name", enc("zero")}},
        {{"type", 1.0}, {"name", "double type: untyped"}},
        "not an object",
        {{"name", "no type"}},
        {{"type", 7}},
        {{"type", 2}, {"name", enc("one")}},
    };
    struct Case {
        const char* what;
        std::vector<CustomFieldEdit> edits;
        std::vector<std::string> expected;  // "#k": the field written from edit value k; "=k": old element k
    };
    auto edit = [](std::string value, std::optional<std::int64_t> index) {
        return CustomFieldEdit(Field{.name = std::nullopt, .value = SecureString(value)}, index);
    };
    const Case cases[] = {
        {"both kept", {edit("a", 0), edit("b", 1)}, {"#a", "=1", "=2", "=3", "=4", "#b"}},
        {"reordered edits do not reorder", {edit("b", 1), edit("a", 0)}, {"#a", "=1", "=2", "=3", "=4", "#b"}},
        {"duplicate index: first wins", {edit("a", 0), edit("x", 0)}, {"#a", "=1", "=2", "=3", "=4"}},
        {"out of range and negative", {edit("a", 2), edit("b", -1)}, {"=1", "=2", "=3", "=4"}},
        {"none", {}, {"=1", "=2", "=3", "=4"}},
        {"added after everything", {edit("n", std::nullopt), edit("a", 1)}, {"=1", "=2", "=3", "=4", "#a", "#n"}},
    };
    const RawCipher raw = rawOf(server);
    const auto& old = arrayOf(memberOf(raw.document(), "fields"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemDraft draft = loginDraft("A");
        draft.customFields = c.edits;
        const CipherWriteBody body = CipherWriter::update(draft, raw, userKey, kNow);
        const auto& fields = arrayOf(memberOf(body.document(), "fields"));
        ASSERT_EQ(fields.size(), c.expected.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (c.expected[i][0] == '=') {
                EXPECT_EQ(fields[i], old[static_cast<std::size_t>(c.expected[i][1] - '0')]) << i;
            } else {
                EXPECT_EQ(open(memberOf(objectOf(fields[i]), "value")), c.expected[i].substr(1)) << i;
            }
        }
    }
}

TEST_F(CipherWriterTest, FieldsThatAreNotAListGiveTheDraftsNewFieldsOnly) {
    bj::object server = serverLogin(enc("A"));
    server["fields"] = nullptr;
    ItemDraft draft = loginDraft("A");
    draft.customFields = {CustomFieldEdit(Field{.value = "x"}, 0)};
    const CipherWriteBody body = CipherWriter::update(draft, rawOf(server), userKey, kNow);
    EXPECT_EQ(memberOf(body.document(), "fields"), JSONValue::array({}));
}

// ----- update: URIs --------------------------------------------------------------------------------

TEST_F(CipherWriterTest, UrisEqualToAnOldEntryReuseItWhole) {
    const SymmetricCryptoKey otherKey = SymmetricCryptoKey::random();
    const bj::value kept{{"uri", enc("https://a.example")}, {"uriChecksum", enc("old checksum")}, {"match", 3}};
    bj::object server = serverLogin(enc("A"));
    server["login"].as_object()["uris"] = bj::array{
        {{"uri", encryptedText("https://b.example", otherKey)}, {"match", 1}},  // unreadable: passed over
        {{"uri", nullptr}},
        "junk",
        kept,
        {{"uri", enc("https://dropped.example")}},
    };
    const std::vector<std::string> uris{"https://b.example", "https://a.example", "https://a.example",
                                        "https://new.example"};
    const CipherWriteBody body = CipherWriter::update(loginDraft("A", uris), rawOf(server), userKey, kNow);
    const auto& written = arrayOf(memberOf(objectOf(memberOf(body.document(), "login")), "uris"));
    ASSERT_EQ(written.size(), 4U);
    // An unreadable old entry is not reused: the URI gets a new entry.
    EXPECT_EQ(objectOf(written[0]).count("match"), 0U);
    EXPECT_EQ(open(memberOf(objectOf(written[0]), "uri")), "https://b.example");
    // Equal URIs both reuse the same old entry, ciphertexts and "match" included.
    EXPECT_EQ(written[1], JSONValue::fromJson(kept));
    EXPECT_EQ(written[2], JSONValue::fromJson(kept));
    const Document& fresh = objectOf(written[3]);
    EXPECT_EQ(fresh.size(), 2U);
    EXPECT_EQ(open(memberOf(fresh, "uri")), "https://new.example");
    const auto digest = crypto::sha256(asBytes("https://new.example"));
    EXPECT_EQ(open(memberOf(fresh, "uriChecksum")), base64::encode(ByteView(digest.data(), digest.size())));
}

TEST_F(CipherWriterTest, UriMatchingComparesCanonicalTextAndAcceptsOldTypeZeroEntries) {
    // A type-0 old entry (no MAC) that decrypts is still recognised as the same address.
    const EncString typed = EncString::encrypt(asBytes("https://caf\xC3\xA9.example"), userKey);
    const std::string typeZero = "0." + base64::encode(typed.iv()) + "|" + base64::encode(typed.ciphertext());
    bj::object server = serverLogin(enc("A"));
    server["login"].as_object()["uris"] = bj::array{{{"uri", typeZero}, {"match", 0}}};
    const CipherWriteBody body =
        CipherWriter::update(loginDraft("A", {"https://cafe\xCC\x81.example"}), rawOf(server), userKey, kNow);
    const auto& written = arrayOf(memberOf(objectOf(memberOf(body.document(), "login")), "uris"));
    ASSERT_EQ(written.size(), 1U);
    EXPECT_EQ(memberOf(objectOf(written[0]), "uri"), JSONValue::string(typeZero));
}

// ----- update: kinds ----------------------------------------------------------------------------------

TEST_F(CipherWriterTest, ChangingTheKindNullsTheFormerObjectAndStartsFromTheBaseMember) {
    bj::object server = serverLogin(enc("A"));
    server["card"] = bj::object{{"brand", enc("old brand")}, {"serverOnly", "kept"}};
    const VaultItem::Card card{.cardholderName = "Ada"};
    const CipherWriteBody body =
        CipherWriter::update(ItemDraft{.name = "Card", .content = card}, rawOf(server), userKey, kNow);
    const Document& document = body.document();
    EXPECT_EQ(memberOf(document, "type"), JSONValue::integer(3));
    EXPECT_TRUE(memberOf(document, "login").isNull());
    EXPECT_TRUE(memberOf(document, "secureNote").isNull());
    EXPECT_TRUE(memberOf(document, "identity").isNull());
    const Document& written = objectOf(memberOf(document, "card"));
    EXPECT_EQ(memberOf(written, "serverOnly"), JSONValue::string("kept"));
    EXPECT_EQ(open(memberOf(written, "cardholderName")), "Ada");
    EXPECT_TRUE(memberOf(written, "brand").isNull());
    // The history of the former login is not the card's business: it stays untouched.
    EXPECT_EQ(memberOf(document, "passwordHistory"), memberOf(rawOf(server).document(), "passwordHistory"));

    server.erase("card");
    const CipherWriteBody fromNothing =
        CipherWriter::update(ItemDraft{.name = "Card", .content = card}, rawOf(server), userKey, kNow);
    EXPECT_EQ(objectOf(memberOf(fromNothing.document(), "card")).size(), 6U);
}

TEST_F(CipherWriterTest, SecureNoteKeepsItsServerTypeOrGetsZero) {
    struct Case {
        const char* what;
        bj::value secureNote;
        JSONValue expected;
    };
    const Case cases[] = {
        {"kept", bj::object{{"type", 0}}, JSONValue::parse(R"({"type":0})")},
        {"kept of any kind", bj::object{{"type", "x"}, {"other", 1}}, JSONValue::parse(R"({"type":"x","other":1})")},
        {"missing object", bj::value(nullptr), JSONValue::parse(R"({"type":0})")},
        {"object without type", bj::object{{"other", 1}}, JSONValue::parse(R"({"type":0,"other":1})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bj::object server{{"id", "n1"}, {"type", 2}, {"secureNote", c.secureNote}};
        const CipherWriteBody body = CipherWriter::update(ItemDraft{.name = "Note", .content = VaultItem::SecureNote{}},
                                                          rawOf(server), userKey, kNow);
        EXPECT_EQ(memberOf(body.document(), "secureNote"), c.expected);
    }
}

// ----- the item key -------------------------------------------------------------------------------

TEST_F(CipherWriterTest, ACipherWithItsOwnKeyIsWrittenUnderThatKey) {
    const SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    const auto itemKeyData = itemKey.totalData();
    bj::object server{{"id", "c1"},
                      {"type", 1},
                      {"key", encryptedText(asText(itemKeyData), userKey)},
                      {"login", {{"password", encryptedText("A", itemKey)}}}};
    const RawCipher raw = rawOf(server);
    EXPECT_EQ(CipherWriter::itemKey(raw, userKey), itemKey);

    ItemDraft draft = loginDraft("B");
    draft.customFields.emplace_back(Field{.name = "f", .value = "v"});
    const CipherWriteBody body = CipherWriter::update(draft, raw, userKey, kNow);
    EXPECT_EQ(memberOf(body.document(), "key"), memberOf(raw.document(), "key"));
    EXPECT_EQ(openedText(memberOf(body.document(), "name"), itemKey), "Mail");
    EXPECT_THROW(open(memberOf(body.document(), "name")), CryptoError);
    const Document& login = objectOf(memberOf(body.document(), "login"));
    EXPECT_EQ(openedText(memberOf(login, "password"), itemKey), "B");
    // The old password was read under the item key, so it went to the history.
    const auto& history = arrayOf(memberOf(body.document(), "passwordHistory"));
    ASSERT_EQ(history.size(), 1U);
    EXPECT_EQ(openedText(memberOf(objectOf(history[0]), "password"), itemKey), "A");
    const auto& fields = arrayOf(memberOf(body.document(), "fields"));
    EXPECT_EQ(openedText(memberOf(objectOf(fields[0]), "value"), itemKey), "v");
}

TEST_F(CipherWriterTest, ItemKeyThatIsNotTextMeansTheUserKeyAndABadOneFailsBeforeAnythingIsBuilt) {
    for (const bj::value& key : {bj::value(nullptr), bj::value(12)}) {
        const bj::object server{{"id", "c1"}, {"type", 2}, {"key", key}};
        const CipherWriteBody body = CipherWriter::update(ItemDraft{.name = "N", .content = VaultItem::SecureNote{}},
                                                          rawOf(server), userKey, kNow);
        EXPECT_EQ(open(memberOf(body.document(), "name")), "N");
        EXPECT_EQ(memberOf(body.document(), "key"), JSONValue::fromJson(key));
    }

    const EncString typed = EncString::encrypt(SymmetricCryptoKey::random().totalData(), userKey);
    const std::string typeZero = "0." + base64::encode(typed.iv()) + "|" + base64::encode(typed.ciphertext());
    struct Case {
        const char* what;
        std::string key;
        CryptoError expected;
    };
    const Case cases[] = {
        {"type 0", typeZero, CryptoError::unsupportedEncType(0)},
        {"32 bytes", encryptedText(std::string(32, 'k'), userKey), CryptoError::invalidKeyLength(64, 32)},
        {"other key", encryptedText(std::string(64, 'k'), SymmetricCryptoKey::random()), CryptoError::macMismatch()},
    };
    const Passkey passkey = Passkey::create("example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawCipher raw = rawOf(bj::object{{"id", "c1"}, {"type", 1}, {"key", c.key}});
        try {
            (void)CipherWriter::update(loginDraft("A"), raw, userKey, kNow);
            ADD_FAILURE() << "update did not fail";
        } catch (const CryptoError& error) {
            EXPECT_EQ(error, c.expected);
        }
        try {
            (void)CipherWriter::addPasskey(passkey, raw, userKey);
            ADD_FAILURE() << "addPasskey did not fail";
        } catch (const CryptoError& error) {
            EXPECT_EQ(error, c.expected);
        }
    }
}

// ----- passkeys --------------------------------------------------------------------------------------

TEST_F(CipherWriterTest, AddPasskeyAppendsOneEntryAndChangesNothingElse) {
    const SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    const auto itemKeyData = itemKey.totalData();
    bj::object server = serverLogin(encryptedText("A", itemKey));
    server["key"] = encryptedText(asText(itemKeyData), userKey);
    server["login"].as_object()["fido2Credentials"] =
        bj::array{{{"credentialId", "first"}, {"counter", 1}}, {{"credentialId", "second"}}};
    const RawCipher raw = rawOf(server);

    Passkey::Fields fields = Passkey::create("example.com", "Example", Bytes{1, 2, 3}, "ada", "Ada L.").fields();
    fields.creationDate = Instant(std::chrono::milliseconds(1'714'979'289'123));
    const Passkey passkey(std::move(fields));
    const CipherWriteBody body = CipherWriter::addPasskey(passkey, raw, userKey);
    const Document& document = body.document();

    for (const auto& [name, value] : raw.document()) {
        if (name == "login") continue;
        EXPECT_EQ(memberOf(document, name), value) << name;
    }
    EXPECT_EQ(memberOf(document, "lastKnownRevisionDate"), JSONValue::string("2024-01-02T03:04:05.6789012Z"));
    EXPECT_EQ(document.size(), raw.document().size() + 1);

    const Document& login = objectOf(memberOf(document, "login"));
    const Document& oldLogin = objectOf(memberOf(raw.document(), "login"));
    for (const auto& [name, value] : oldLogin) {
        if (name != "fido2Credentials") {
            EXPECT_EQ(memberOf(login, name), value) << name;
        }
    }
    const auto& credentials = arrayOf(memberOf(login, "fido2Credentials"));
    const auto& oldCredentials = arrayOf(memberOf(oldLogin, "fido2Credentials"));
    ASSERT_EQ(credentials.size(), 3U);
    EXPECT_EQ(credentials[0], oldCredentials[0]);
    EXPECT_EQ(credentials[1], oldCredentials[1]);
    // The old entries are written back byte for byte.
    EXPECT_EQ(json::write(credentials[0]), json::write(oldCredentials[0]));

    const Document& entry = objectOf(credentials[2]);
    const auto stored = passkey.storedFields();
    EXPECT_EQ(entry.size(), stored.size());
    for (const auto& [name, value] : stored) {
        const JSONValue& written = memberOf(entry, name);
        if (name == "creationDate") {
            EXPECT_EQ(written, JSONValue::string("2024-05-06T07:08:09.123Z"));
        } else {
            EXPECT_TRUE(textOf(written).starts_with("2.")) << name;
            EXPECT_EQ(openedText(written, itemKey), std::string(value.begin(), value.end())) << name;
        }
    }
}

TEST_F(CipherWriterTest, AddPasskeyToACipherWithoutALoginObjectMakesOne) {
    const Passkey passkey = Passkey::create("example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    for (const bj::value& login : {bj::value(nullptr), bj::value("text")}) {
        const bj::object server{{"id", "c1"}, {"type", 1}, {"login", login}};
        const CipherWriteBody body = CipherWriter::addPasskey(passkey, rawOf(server), userKey);
        const Document& written = objectOf(memberOf(body.document(), "login"));
        EXPECT_EQ(written.size(), 1U);
        EXPECT_EQ(arrayOf(memberOf(written, "fido2Credentials")).size(), 1U);
        EXPECT_EQ(memberOf(body.document(), "type"), JSONValue::integer(1));
        EXPECT_TRUE(memberOf(body.document(), "lastKnownRevisionDate").isNull());
    }
}

TEST_F(CipherWriterTest, CreateWithPasskeyMakesABareLoginHoldingThePasskey) {
    const Passkey passkey = Passkey::create("example.com", "Example", std::nullopt, "ada", std::nullopt);
    const CipherWriteBody body = CipherWriter::createWithPasskey(passkey, "example.com", userKey);
    const Document& document = body.document();
    expectCreatedLogin(document, "example.com", false, JSONValue::null());
    EXPECT_EQ(memberOf(document, "fields"), JSONValue::array({}));
    const Document& login = objectOf(memberOf(document, "login"));
    EXPECT_EQ(memberNames(login), (std::set<std::string>{"username", "totp", "password", "uris", "fido2Credentials"}));
    for (const char* absent : {"username", "totp", "password"}) EXPECT_TRUE(memberOf(login, absent).isNull());
    EXPECT_EQ(memberOf(login, "uris"), JSONValue::array({}));
    const auto& credentials = arrayOf(memberOf(login, "fido2Credentials"));
    ASSERT_EQ(credentials.size(), 1U);
    EXPECT_EQ(open(memberOf(objectOf(credentials[0]), "rpId")), "example.com");
    EXPECT_EQ(open(memberOf(objectOf(credentials[0]), "keyType")), "public-key");
}

// ----- an independent reader ------------------------------------------------------------------------

TEST_F(CipherWriterTest, AnIndependentReaderDecryptsWhatTheWriterBuilt) {
    const SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    const auto itemKeyData = itemKey.totalData();
    bj::object server = serverLogin(encryptedText("A", itemKey));
    server["key"] = encryptedText(asText(itemKeyData), userKey);
    server["passwordHistory"] =
        bj::array{{{"password", encryptedText("H1", itemKey)}, {"lastUsedDate", "2023-01-01T00:00:00.000Z"}}};
    server["login"].as_object().erase("fido2Credentials");
    server["fields"] = bj::array{{{"type", 3}, {"name", encryptedText("linked", itemKey)}, {"linkedId", 100}},
                                 {{"type", 0}, {"name", encryptedText("old", itemKey)}, {"value", nullptr}}};
    ItemDraft draft{
        .name = "Mail \xE2\x9C\x89",
        .notes = "n",
        .favorite = true,
        .folderId = "f1",
        .customFields = {CustomFieldEdit(Field{.name = "old", .value = "now set"}, 0),
                         CustomFieldEdit(Field{.name = "flag", .value = "true", .kind = Field::Kind::boolean})},
        .content = VaultItem::Login{
            .username = "ada", .password = "B", .totpSeed = "JBSWY3DP", .uris = {"https://a.example"}}};
    const CipherWriteBody body = CipherWriter::update(draft, rawOf(server), userKey, kNow);

    const FixtureReading reading = readWithFixture(body.encoded(), userKey);
    if (reading.status == 77) GTEST_SKIP() << "python3-cryptography is not installed";
    ASSERT_EQ(reading.status, 0);
    const bj::value expected = bj::parse(R"({
        "id": "c1", "name": "Mail \u2709", "notes": "n", "favorite": true, "folderName": null, "folderId": "f1",
        "revisionDate": 1704164645678,
        "customFields": [{"name": "old", "value": "now set", "kind": "text"},
                         {"name": "flag", "value": "true", "kind": "boolean"}],
        "kind": "login",
        "login": {"username": "ada", "password": "B", "totpSeed": "JBSWY3DP", "uris": ["https://a.example"],
                  "passkeys": [],
                  "passwordHistory": [{"password": "A", "lastUsedDate": 1714979289123},
                                      {"password": "H1", "lastUsedDate": 1672531200000}]}
    })");
    EXPECT_TRUE(sameJsonTree(reading.item, expected)) << bj::serialize(reading.item);
}

}  // namespace

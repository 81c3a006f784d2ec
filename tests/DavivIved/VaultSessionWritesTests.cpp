// The writes of a session against the loopback test vault server, seeded with the
// vault that scripts/vectors/vault_fixture.py made independently; what the server then
// stores is read back by the same independent script.

#include "davivived/vault/VaultSession.hpp"

#include "CipherDocumentChecks.hpp"
#include "ErrorCapture.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "davivived/core/ServerDate.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <regex>
#include <set>
#include <string>

using namespace davivived;
using namespace corvanta::testing;
namespace bj = boost::json;

namespace {

using Field = VaultItem::CustomField;

// Exercises each write of VaultSession (create, createWithPasskey, update, addPasskey, softDelete,
// setArchived) against a TestVaultServer that every test gets fresh, seeded with the fixture's
// account and ciphers and an access token. A typical test reads the raw cipher or decrypted item
// first, clears the recorded requests, performs one write on a newly resumed session, and then
// checks four things: the write and sync requests, the body that was sent, what the server stored,
// and the decrypted item in the answer. Where python3-cryptography is available, the stored JSON
// is also handed to readWithFixture, and exit status 77 skips the rest of the test.
constexpr const char* kRichLogin = "c0000000-0000-4000-8000-000000000001";   // user key, many unmodelled members
constexpr const char* kKeyedLogin = "c0000000-0000-4000-8000-000000000002";  // own item key, two passkeys
constexpr const char* kSecureNote = "c0000000-0000-4000-8000-000000000003";
// The folder the create draft files its item into; the answer must keep this id but cannot name
// the folder.
constexpr const char* kFolderId = "f0000000-0000-4000-8000-000000000002";

// Every helper reaches the fixture through this reference, so all tests share one loaded
// VaultFixture.
const VaultFixture& fixture() {
    return VaultFixture::load();
}

// Searches a sync tree built on the first call and kept in a static for the whole run, so the
// returned reference stays valid. It skips entries that are not objects or have no string id, and
// throws out_of_range when nothing matches. It gives the cipher as the fixture made it, without
// the members the test constructor adds to kRichLogin.
const bj::object& fixtureCipher(std::string_view id) {
    static const bj::value tree = fixture().syncTree();
    for (const auto& cipher : tree.at("ciphers").as_array()) {
        const bj::value* found = cipher.is_object() ? cipher.as_object().if_contains("id") : nullptr;
        if (found != nullptr && found->is_string() && found->as_string() == id) return cipher.as_object();
    }
    throw std::out_of_range("no fixture cipher " + std::string(id));
}

// Returned by value so that a test can edit the fixture's expected decrypted item into the shape
// it now expects; throws out_of_range for an unknown id.
bj::object expectedItem(std::string_view id) {
    for (const auto& item : fixture().expected.at("items").as_array()) {
        if (item.at("id").as_string() == id) return item.as_object();
    }
    throw std::out_of_range("no expected item " + std::string(id));
}

// Floors the clock to whole milliseconds, the precision of the dates the session writes (three
// fraction digits). With that floor, a date written at 12:00:00.1239 as .123 is never earlier than
// a bound taken just before the write.
Instant nowMs() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The tick count since the epoch, which the expected-item JSON uses as its numeric date form.
std::int64_t millisecondsOf(Instant instant) {
    return instant.time_since_epoch().count();
}

class VaultSessionWrites : public ::testing::Test {
protected:
    // The account must exist before issueAccessToken, and the token is issued only after every
    // cipher is seeded, so the tests can only see the seeded state.
    VaultSessionWrites() {
        TestVaultServer::Account account;
        account.email = fixture().text("email");
        account.kdfIterations = fixture().account.at("kdfIterations").as_int64();
        account.masterPasswordHash = fixture().text("masterPasswordHash");
        account.key = fixture().text("protectedUserKey");
        server.addAccount(account);
        const bj::value tree = fixture().syncTree();
        for (const auto& cipher : tree.at("ciphers").as_array()) {
            if (!cipher.is_object()) continue;
            bj::object stored = cipher.as_object();
            const bj::value* id = stored.if_contains("id");
            // Skipping these keeps fixture entries that have no usable id off the server, so they
            // never show up in any sync.
            if (id == nullptr || !id->is_string()) continue;  // the fixture's malformed entries
            // These extras are rebuilt by hand in the update round-trip test; both places must
            // change together.
            if (id->as_string() == kRichLogin) {
                // More members the system does not model, of every JSON kind.
                stored["collectionIds"] = bj::array{"col-1", "col-2"};
                stored["reprompt"] = 1;
                stored["unknownMember"] = {{"nested", bj::array{1, 2.5, true, nullptr, "x"}}};
                // as_object throws unless the fixture's rich login has an object "login" member.
                stored["login"].as_object()["autofillOnPageLoad"] = true;
            }
            server.addCipher(std::move(stored));
        }
        token = server.issueAccessToken();
    }

    // Each call builds a new session resumed from stored credentials, so it sends no login request
    // and the recorded requests are only the writes and syncs. The KDF config is fixed at PBKDF2
    // with 5000 iterations instead of reading the account's kdfIterations.
    VaultSession session() const {
        return VaultSession::resumed(
            server.url(), fixture().text("email"), KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5000},
            fixture().text("protectedUserKey"), fixture().userKey(), token, std::nullopt, UrlSession::shared());
    }

    // Costs a full GET /api/sync, so tests call it before clearRequests; otherwise
    // expectWriteThenSync would count an extra request.
    RawCipher rawCipher(const std::string& id) const {
        const RawCipherIndex index = RawCipher::index(session().fetchRawSync());
        return index.at(id);
    }

    // Also performs a sync and decrypts every item with the user key, returning the one whose id
    // matches; throws out_of_range when none does.
    VaultItem decryptedItem(const std::string& id) const {
        for (auto& item : VaultSession::decryptItems(session().fetchRawSync(), fixture().userKey())) {
            if (item.id == id) return item;
        }
        throw std::out_of_range("no item " + id);
    }

    // Dereferences the stored cipher without checking, so the id must exist on the server.
    std::string storedCipherJson(const std::string& id) const { return bj::serialize(*server.cipher(id)); }

    // The two requests of a write: the write itself, then the sync, both with the token.
    void expectWriteThenSync(const std::string& method, const std::string& path) const {
        // Only meaningful when clearRequests ran right before the write, because it demands
        // exactly two recorded requests.
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2U);
        EXPECT_EQ(requests[0].method, method);
        EXPECT_EQ(requests[0].path, path);
        EXPECT_EQ(requests[1].method, "GET");
        EXPECT_EQ(requests[1].path, "/api/sync");
        EXPECT_EQ(requests[1].query, "excludeDomains=true");
        for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    }

    static bj::value sentBody(const RecordedRequest& request) { return bj::parse(request.body); }

    // A fresh server per test, so writes never leak between tests.
    TestVaultServer server;
    std::string token;
};

// ----- create ---------------------------------------------------------------------------------------

TEST_F(VaultSessionWrites, CreateSendsThePostThenTheSyncAndReturnsTheItemAndTheSyncBytes) {
    // The draft carries a hidden custom field and a login with one URI, so the answer has several
    // encrypted parts to decrypt.
    const ItemDraft draft{
        .name = "New login",
        .notes = "n",
        .favorite = true,
        .folderId = kFolderId,
        .customFields = {CustomFieldEdit(Field{.name = "PIN", .value = "1", .kind = Field::Kind::hidden})},
        .content = VaultItem::Login{.username = "u", .password = "p", .uris = {"https://new.example"}},
    };
    // The draft is built locally, so after this clear only the POST and its sync are recorded.
    server.clearRequests();
    const auto result = session().create(draft);
    expectWriteThenSync("POST", "/api/ciphers");

    // The item is the server's answer decrypted: its id and dates, no folder name.
    EXPECT_FALSE(result.item.id.empty());
    EXPECT_EQ(result.item.name, "New login");
    EXPECT_EQ(result.item.folderId, std::optional<std::string>(kFolderId));
    EXPECT_EQ(result.item.folderName, std::nullopt);
    EXPECT_EQ(result.item.customFields, std::vector<Field>{draft.customFields.front().field});
    ASSERT_NE(result.item.login(), nullptr);
    EXPECT_EQ(result.item.login()->password, std::optional<std::string>("p"));
    const auto stored = server.cipher(result.item.id);
    ASSERT_TRUE(stored);
    // The item's revision date comes from the server's answer, not from the client clock.
    EXPECT_EQ(parseServerDate(std::string_view(stored->at("revisionDate").as_string())), result.item.revisionDate);
    // A new item is written under the user key alone, with no item key of its own.
    EXPECT_FALSE(stored->contains("key"));
    // A create has no prior revision, so no lastKnownRevisionDate is sent.
    EXPECT_FALSE(bj::parse(server.requests()[0].body).as_object().contains("lastKnownRevisionDate"));

    // The sync bytes are the server's whole answer, the new item included.
    EXPECT_EQ(result.syncData, session().fetchRawSync());
    EXPECT_EQ(RawCipher::index(result.syncData).count(result.item.id), 1U);

    // The independent reader sees the same item in what the server stored.
    const FixtureReading reading = readWithFixture(storedCipherJson(result.item.id), fixture().userKey());
    // Status 77 is the reader's signal that its crypto library is absent.
    if (reading.status == 77) GTEST_SKIP() << "python3-cryptography is not installed";
    ASSERT_EQ(reading.status, 0);
    bj::object expected = itemToJson(result.item);
    EXPECT_TRUE(sameJsonTree(reading.item, expected)) << bj::serialize(reading.item);
}

TEST_F(VaultSessionWrites, CreateWithPasskeyMakesALoginWhoseOnlyPasskeyIsTheGivenOne) {
    const Passkey passkey = Passkey::create("example.com", "Example", Bytes{1, 2, 3}, "ada", "Ada");
    server.clearRequests();
    // The second argument becomes the item's name; the login gets no username, password or URIs.
    const auto result = session().createWithPasskey(passkey, "example.com");
    expectWriteThenSync("POST", "/api/ciphers");
    EXPECT_EQ(result.item.name, "example.com");
    EXPECT_EQ(result.item.kind(), ItemKind::login);
    ASSERT_NE(result.item.login(), nullptr);
    EXPECT_EQ(result.item.login()->passkeys, std::vector<Passkey>{passkey});
    EXPECT_EQ(result.item.login()->username, std::nullopt);
    EXPECT_EQ(result.item.login()->password, std::nullopt);
    EXPECT_TRUE(result.item.login()->uris.empty());
    EXPECT_EQ(result.syncData, session().fetchRawSync());
}

// ----- update: the round trip -------------------------------------------------------------------------

TEST_F(VaultSessionWrites, UpdatedItemReadsBackWithTheNewValuesTheHistoryAndEveryUnmodelledMember) {
    // The raw cipher is taken before editing, so its revision is the one the update is made
    // against.
    const RawCipher raw = rawCipher(kRichLogin);
    ItemDraft draft = ItemDraft::fromItem(decryptedItem(kRichLogin));
    // std::get throws bad_variant_access unless the fixture item is a login.
    auto& login = std::get<VaultItem::Login>(draft.content);
    // Kept in plaintext so the expected history can show the password that was replaced.
    const SecureString oldPassword = *login.password;
    login.password = "a new password";
    login.username = "bob";
    // Keeps the first URI unchanged so the test can check it is sent back exactly as stored.
    login.uris = {login.uris.at(0), "https://new.example"};
    draft.name = "Renamed";
    draft.customFields.at(0).field.value = "4321";
    draft.customFields.erase(draft.customFields.begin() + 2);  // the boolean field goes
    draft.customFields.emplace_back(Field{.name = "added", .value = "yes", .kind = Field::Kind::text});

    server.clearRequests();
    // before and after bracket the write, bounding the passwordRevisionDate the session stamps.
    const Instant before = nowMs();
    const auto result = session().update(draft, raw);
    const Instant after = nowMs();
    expectWriteThenSync("PUT", std::string("/api/ciphers/") + kRichLogin);

    // What was sent: every member the draft does not own exactly as the server had it,
    // JSON kinds included, and the revision it was made against, verbatim.
    const bj::object sent = sentBody(server.requests()[0]).as_object();
    const bj::object& original = fixtureCipher(kRichLogin);
    // Rebuilds what the server held: the fixture cipher plus the constructor's extras, plus an
    // "object" member that the session is expected to echo back as well.
    const bj::value originalStored = [&] {
        bj::object withExtras = original;
        withExtras["collectionIds"] = bj::array{"col-1", "col-2"};
        withExtras["reprompt"] = 1;
        withExtras["unknownMember"] = {{"nested", bj::array{1, 2.5, true, nullptr, "x"}}};
        withExtras["login"].as_object()["autofillOnPageLoad"] = true;
        withExtras["object"] = "cipherDetails";
        return bj::value(std::move(withExtras));
    }();
    // Members the draft rebuilds; every other member must be sent back as the server had it.
    const std::set<std::string> owned{"type",  "name",       "notes", "favorite", "folderId",       "fields",
                                      "login", "secureNote", "card",  "identity", "passwordHistory"};
    for (const auto& member : originalStored.as_object()) {
        if (owned.count(std::string(member.key()))) continue;
        ASSERT_TRUE(sent.contains(member.key())) << member.key();
        EXPECT_TRUE(sameJsonTree(sent.at(member.key()), member.value(), std::string(member.key())));
    }
    // Sent exactly as the server gave it, all seven fraction digits included, not reformatted.
    EXPECT_EQ(sent.at("lastKnownRevisionDate"), bj::value("2024-05-06T07:08:09.1234567Z"));
    // Nothing else is added: the owned members the server had not sent, and the revision.
    std::size_t ownedAdded = 0;
    for (const auto& name : owned) {
        if (!originalStored.as_object().contains(name)) ++ownedAdded;
    }
    EXPECT_EQ(sent.size(), originalStored.as_object().size() + ownedAdded + 1);

    const bj::object& sentLogin = sent.at("login").as_object();
    const bj::object& originalLogin = originalStored.at("login").as_object();
    // Unmodelled members inside login are echoed too, not just the top-level ones.
    for (const char* kept : {"fido2Credentials", "autofillOnPageLoad"}) {
        EXPECT_TRUE(sameJsonTree(sentLogin.at(kept), originalLogin.at(kept), kept));
    }
    EXPECT_TRUE(sameJsonTree(sentLogin.at("uris").at(0), originalLogin.at("uris").at(0), "reused uri"));
    // Fields the system does not model keep their place among the rebuilt ones.
    const bj::array& sentFields = sent.at("fields").as_array();
    const bj::array& originalFields = original.at("fields").as_array();
    ASSERT_EQ(sentFields.size(), 7U);
    EXPECT_TRUE(sameJsonTree(sentFields[1], originalFields[1], "linked field"));
    EXPECT_TRUE(sameJsonTree(sentFields[3], originalFields[3], "field without type"));
    EXPECT_TRUE(sameJsonTree(sentFields[5], originalFields[6], "field of type 7"));

    // The change is dated once, in UTC with three fraction digits, within the write.
    const std::string changedAt(sentLogin.at("passwordRevisionDate").as_string());
    // UTC with exactly three fraction digits, matching the millisecond floor used for the bounds.
    EXPECT_TRUE(std::regex_match(changedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << changedAt;
    const auto changedInstant = parseServerDate(changedAt);
    ASSERT_TRUE(changedInstant);
    EXPECT_GE(*changedInstant, before);
    EXPECT_LE(*changedInstant, after);
    const bj::array& history = sent.at("passwordHistory").as_array();
    const bj::array& originalHistory = original.at("passwordHistory").as_array();
    // One entry is prepended and the older entries follow unchanged, each shifted one place.
    ASSERT_EQ(history.size(), originalHistory.size() + 1);
    // The history entry reuses the old password ciphertext from the server instead of encrypting
    // the plaintext again.
    EXPECT_EQ(history[0].at("password"), originalLogin.at("password"));  // the old ciphertext, not re-encrypted
    EXPECT_EQ(history[0].at("lastUsedDate"), bj::value(changedAt));
    for (std::size_t i = 0; i < originalHistory.size(); ++i) {
        EXPECT_TRUE(sameJsonTree(history[i + 1], originalHistory[i], "history " + std::to_string(i)));
    }

    // What the server now holds, read by the independent script, is the item as edited.
    bj::object expected = expectedItem(kRichLogin);
    expected["name"] = "Renamed";
    // A decrypted write answer never carries folder names, so the expected item must not have one.
    expected["folderName"] = nullptr;
    const auto storedRevision =
        parseServerDate(std::string_view(server.cipher(kRichLogin)->at("revisionDate").as_string()));
    ASSERT_TRUE(storedRevision);
    // The revision date is whatever the server stamped, read back from its store.
    expected["revisionDate"] = millisecondsOf(*storedRevision);
    bj::array& fields = expected["customFields"].as_array();
    fields.at(0).as_object()["value"] = "4321";
    fields.erase(fields.begin() + 2);
    fields.push_back(bj::object{{"name", "added"}, {"value", "yes"}, {"kind", "text"}});
    bj::object& expectedLogin = expected["login"].as_object();
    expectedLogin["username"] = "bob";
    expectedLogin["password"] = "a new password";
    expectedLogin["uris"] = bj::array{expectedLogin["uris"].as_array().at(0), "https://new.example"};
    bj::array& expectedHistory = expectedLogin["passwordHistory"].as_array();
    // Plaintext old password and the same change instant as passwordRevisionDate, in milliseconds.
    expectedHistory.insert(expectedHistory.begin(),
                           bj::object{{"password", oldPassword}, {"lastUsedDate", millisecondsOf(*changedInstant)}});

    EXPECT_TRUE(sameJsonTree(itemToJson(result.item), expected)) << bj::serialize(itemToJson(result.item));
    EXPECT_EQ(result.syncData, session().fetchRawSync());
    const FixtureReading reading = readWithFixture(storedCipherJson(kRichLogin), fixture().userKey());
    if (reading.status == 77) GTEST_SKIP() << "python3-cryptography is not installed";
    ASSERT_EQ(reading.status, 0);
    EXPECT_TRUE(sameJsonTree(reading.item, expected)) << bj::serialize(reading.item);
}

// The first update moves the server's revision on, so the second, sent with the same raw and thus
// the old lastKnownRevisionDate, is rejected.
TEST_F(VaultSessionWrites, AStaleUpdateFailsAsAStaleRevisionWithoutASync) {
    const RawCipher raw = rawCipher(kSecureNote);
    ItemDraft draft = ItemDraft::fromItem(decryptedItem(kSecureNote));
    draft.notes = "first edit";
    (void)session().update(draft, raw);  // the server's revision moves on

    draft.notes = "second edit, made against the old revision";
    server.clearRequests();
    const auto error = thrownBy<ApiError>([&] { (void)session().update(draft, raw); });
    EXPECT_TRUE(error.isStaleRevision());
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.endpoint(), std::string("/api/ciphers/") + kSecureNote);
    // Only the refused PUT is recorded: no sync follows a failed write.
    EXPECT_EQ(server.requestCount(), 1U);
    // The first edit is what the server keeps.
    EXPECT_EQ(VaultSession::decryptItems(session().fetchRawSync(), fixture().userKey()).at(2).notes, "first edit");
}

TEST_F(VaultSessionWrites, UpdateOfACipherWithoutARevisionDateSendsNull) {
    // With revisionDate removed, the update has no revision to send back.
    Document document = rawCipher(kSecureNote).document();
    document.erase("revisionDate");
    const RawCipher raw = RawCipher::fromDocument(document);
    const auto result = session().update(ItemDraft{.name = "No revision", .content = VaultItem::SecureNote{}}, raw);
    // No clearRequests here, so the write is the second-to-last request, just before its sync.
    const bj::object sent = sentBody(server.requests().at(server.requests().size() - 2)).as_object();
    EXPECT_TRUE(sent.at("lastKnownRevisionDate").is_null());
    EXPECT_EQ(result.item.name, "No revision");
}

TEST_F(VaultSessionWrites, AnItemKeyThatIsNotSixtyFourBytesFailsBeforeAnythingIsSent) {
    Document document = rawCipher(kSecureNote).document();
    // A 32-byte key wrapped under the user key; unwrapping yields 32 bytes where 64 are required.
    document["key"] = JSONValue::string(encryptedText(std::string(32, 'k'), fixture().userKey()));
    const RawCipher raw = RawCipher::fromDocument(document);
    server.clearRequests();
    const auto error =
        cryptoErrorOf([&] { (void)session().update(ItemDraft{.name = "x", .content = VaultItem::SecureNote{}}, raw); });
    // The error carries the required length first and the actual length second.
    EXPECT_EQ(error, CryptoError::invalidKeyLength(64, 32));
    const Passkey passkey = Passkey::create("example.com", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(cryptoErrorOf([&] { (void)session().addPasskey(passkey, raw); }), CryptoError::invalidKeyLength(64, 32));
    // Both writes fail while preparing the body, so the server sees no request at all.
    EXPECT_EQ(server.requestCount(), 0U);
}

// ----- passkeys ------------------------------------------------------------------------------------------

TEST_F(VaultSessionWrites, APasskeyAddedToALoginKeepsTheOldPasskeysByteForByte) {
    // A login under its own item key that already holds two passkeys.
    const RawCipher raw = rawCipher(kKeyedLogin);
    Passkey passkey = Passkey::create("new.example", "New", Bytes{9, 8, 7}, "ann", "Ann");
    server.clearRequests();
    const auto result = session().addPasskey(passkey, raw);
    expectWriteThenSync("PUT", std::string("/api/ciphers/") + kKeyedLogin);

    const bj::array& before = fixtureCipher(kKeyedLogin).at("login").at("fido2Credentials").as_array();
    const auto stored = server.cipher(kKeyedLogin);
    const bj::array& after = stored->at("login").at("fido2Credentials").as_array();
    // Two fixture passkeys plus the new one; the old ones must be byte-identical and in order.
    ASSERT_EQ(after.size(), 3U);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(sameJsonTree(after[i], before[i], "passkey " + std::to_string(i)));
    }
    // The item key is sent back as stored, not wrapped anew.
    EXPECT_EQ(stored->at("key"), fixtureCipher(kKeyedLogin).at("key"));
    // This revision has no fraction digits and is still sent verbatim.
    EXPECT_EQ(sentBody(server.requests()[0]).at("lastKnownRevisionDate"), bj::value("2024-05-06T07:08:10Z"));

    // The item comes back with the old passkeys and the new one last, as the script reads them too.
    bj::object expected = expectedItem(kKeyedLogin);
    expected["folderName"] = nullptr;
    expected["revisionDate"] =
        millisecondsOf(*parseServerDate(std::string_view(stored->at("revisionDate").as_string())));
    // Renders a login that has only the new passkey and takes its passkey JSON, so the expected
    // form comes from itemToJson itself.
    const bj::object added =
        itemToJson(VaultItem{.id = {}, .name = {}, .content = VaultItem::Login{.passkeys = {passkey}}})
            .at("login")
            .at("passkeys")
            .at(0)
            .as_object();
    expected["login"].as_object()["passkeys"].as_array().push_back(added);
    EXPECT_TRUE(sameJsonTree(itemToJson(result.item), expected)) << bj::serialize(itemToJson(result.item));
    ASSERT_NE(result.item.login(), nullptr);
    EXPECT_EQ(result.item.login()->passkeys.back(), passkey);

    const FixtureReading reading = readWithFixture(storedCipherJson(kKeyedLogin), fixture().userKey());
    if (reading.status == 77) GTEST_SKIP() << "python3-cryptography is not installed";
    ASSERT_EQ(reading.status, 0);
    EXPECT_TRUE(sameJsonTree(reading.item, expected)) << bj::serialize(reading.item);
}

// ----- a server that keeps each item as one text ------------------------------------------------------------

// Such a server sends the item's members also as one text, "data", and stores a written
// "data" in place of the typed members: an edit or a passkey that carried the text it was
// made from back to it would be silently undone.
TEST_F(VaultSessionWrites, EditsAndPasskeysReachAServerThatKeepsEachItemAsOneText) {
    // From here on the server stores a written "data" text in place of the typed members.
    server.setKeepsItemsAsOneText(true);
    const RawCipher raw = rawCipher(kRichLogin);
    // The raw cipher fetched in this mode carries "data", the text that would undo the edit if
    // sent back.
    ASSERT_NE(caseTolerantValue(raw.document(), "data"), nullptr);
    ItemDraft draft = ItemDraft::fromItem(decryptedItem(kRichLogin));
    draft.name = "Renamed";
    draft.notes = "a new note";
    std::get<VaultItem::Login>(draft.content).password = "a new password";
    draft.customFields.at(0).field.value = "4321";
    const auto edited = session().update(draft, raw);
    EXPECT_EQ(edited.item.name, "Renamed");

    const std::size_t passkeysBefore = decryptedItem(kKeyedLogin).login()->passkeys.size();
    const Passkey passkey = Passkey::create("new.example", "New", Bytes{9, 8, 7}, "ann", "Ann");
    // The keyed login is read after the first write, against the revision the server now holds.
    const auto withPasskey = session().addPasskey(passkey, rawCipher(kKeyedLogin));
    ASSERT_NE(withPasskey.item.login(), nullptr);
    EXPECT_EQ(withPasskey.item.login()->passkeys.size(), passkeysBefore + 1);

    // The next sync shows every change.
    const VaultItem syncedEdit = decryptedItem(kRichLogin);
    EXPECT_EQ(syncedEdit.name, "Renamed");
    EXPECT_EQ(syncedEdit.notes, "a new note");
    ASSERT_NE(syncedEdit.login(), nullptr);
    EXPECT_EQ(syncedEdit.login()->password, std::optional<std::string>("a new password"));
    EXPECT_EQ(syncedEdit.customFields.at(0).value, std::optional<std::string>("4321"));
    const VaultItem syncedPasskey = decryptedItem(kKeyedLogin);
    ASSERT_NE(syncedPasskey.login(), nullptr);
    ASSERT_EQ(syncedPasskey.login()->passkeys.size(), passkeysBefore + 1);
    EXPECT_EQ(syncedPasskey.login()->passkeys.back(), passkey);
}

// ----- move to the trash ----------------------------------------------------------------------------------

TEST_F(VaultSessionWrites, SoftDeleteSetsTheDeletedDateAndReturnsTheFreshSync) {
    server.clearRequests();
    const Bytes syncData = session().softDelete(kSecureNote);
    // The delete has its own route; the sync follows it just as for other writes.
    expectWriteThenSync("PUT", std::string("/api/ciphers/") + kSecureNote + "/delete");
    EXPECT_TRUE(server.cipher(kSecureNote)->at("deletedDate").is_string());
    EXPECT_EQ(syncData, session().fetchRawSync());
    const RawCipherIndex index = RawCipher::index(syncData);
    // The raw sync's cipher also carries the deleted date as a string.
    EXPECT_TRUE(caseTolerantValue(index.at(kSecureNote).document(), "deletedDate")->stringValue() != nullptr);

    // An item in the trash can still be written; the answer carries its deleted date and
    // still gives the item.
    ItemDraft draft = ItemDraft::fromItem(decryptedItem(kRichLogin));
    draft.content = VaultItem::SecureNote{};
    draft.customFields.clear();
    // Uses the raw from the post-delete sync, so its revision is current and the update is not
    // stale.
    const auto result = session().update(draft, index.at(kSecureNote));
    EXPECT_EQ(result.item.id, kSecureNote);
    EXPECT_TRUE(server.cipher(kSecureNote)->at("deletedDate").is_string());
}

TEST_F(VaultSessionWrites, SoftDeleteDoesNotReadTheAnswerAndStopsAtAFailedDelete) {
    // The delete route answers 200 with text that is not JSON.
    server.overrideRoute("PUT", std::string("/api/ciphers/") + kSecureNote + "/delete",
                         ServerReply::text(200, "not json at all"), 1);
    server.clearRequests();
    // softDelete does not parse the delete answer, so it neither throws nor skips the sync.
    EXPECT_NO_THROW((void)session().softDelete(kSecureNote));
    EXPECT_EQ(server.requestCount(), 2U);

    server.clearRequests();
    const auto error = thrownBy<ApiError>([&] { (void)session().softDelete("no-such-item"); });
    EXPECT_TRUE(error.isHttp());
    EXPECT_EQ(error.status(), 404);
    // A 404 from the delete stops softDelete before its sync.
    EXPECT_EQ(server.requestCount(), 1U);  // no sync after a failed delete
}

// ----- archive and unarchive ------------------------------------------------------------------------------

TEST_F(VaultSessionWrites, ArchiveAndUnarchiveSendNoBodyAndAnswerTheItemAsNowStored) {
    // An item under its own key: the answer must open the way a sync opens it.
    const VaultItem before = decryptedItem(kKeyedLogin);
    ASSERT_FALSE(before.isArchived());
    const RawCipher raw = rawCipher(kKeyedLogin);
    // Archive then unarchive, both from the same raw cipher taken before either write.
    const struct {
        bool archive;
        const char* route;
    } steps[] = {{true, "/archive"}, {false, "/unarchive"}};
    // Each step must move the revision date strictly forward from the one before.
    Instant revision = before.revisionDate;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.route);
        server.clearRequests();
        const auto result = session().setArchived(raw, step.archive, OrganizationKeys{});
        expectWriteThenSync("PUT", std::string("/api/ciphers/") + kKeyedLogin + step.route);
        EXPECT_TRUE(server.requests().front().body.empty());
        EXPECT_EQ(result.item.isArchived(), step.archive);
        EXPECT_EQ(result.item.name, before.name);
        EXPECT_EQ(result.item.login()->passkeys, before.login()->passkeys);
        EXPECT_GT(result.item.revisionDate, revision);
        revision = result.item.revisionDate;
        EXPECT_EQ(server.cipher(kKeyedLogin)->at("archivedDate").is_string(), step.archive);
        EXPECT_EQ(decryptedItem(kKeyedLogin).isArchived(), step.archive);
        // The sync in the answer shows the same cipher as a separate fresh sync.
        EXPECT_EQ(RawCipher::index(result.syncData).at(kKeyedLogin).document(), rawCipher(kKeyedLogin).document());
    }
}

TEST_F(VaultSessionWrites, ARefusedArchiveLeavesTheItemAsItWasAndSendsNoSync) {
    (void)session().softDelete(kSecureNote);
    const std::string trashedBefore = storedCipherJson(kSecureNote);
    // A raw cipher the server has never stored, built from a minimal sync text.
    const RawCipherIndex unknown = RawCipher::index(R"({"ciphers":[{"id":"no-such-item","type":2}]})");
    const struct {
        const char* what;
        RawCipher raw;
        int status;
        const char* message;
    } cases[] = {
        {"unknown", unknown.at("no-such-item"), 404, "Resource not found."},
        {"trashed", rawCipher(kSecureNote), 400, "Cannot archive or unarchive an item in the trash."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Archiving and unarchiving are refused alike, each with the status and server message of
        // its case.
        for (const bool archive : {true, false}) {
            server.clearRequests();
            const auto error = thrownBy<ApiError>([&] { (void)session().setArchived(c.raw, archive, {}); });
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.serverMessage().value_or(""), c.message);
            EXPECT_EQ(server.requestCount(), 1U);
        }
    }
    // The trashed note's stored JSON is byte-identical after all four refusals.
    EXPECT_EQ(storedCipherJson(kSecureNote), trashedBefore);
}

// ----- failures after the server took the change -----------------------------------------------------------

TEST_F(VaultSessionWrites, AnAnswerOfAnUnsupportedTypeFailsAfterTheServerStoredIt) {
    std::string storedId;
    // Only POST /api/ciphers is taken over: it stores the sent cipher with type 9 and answers with
    // it; every other request falls through to the normal routes.
    server.overrideAll([&](const RecordedRequest& request) -> std::optional<ServerReply> {
        if (request.method != "POST" || request.path != "/api/ciphers") return std::nullopt;
        bj::object cipher = bj::parse(request.body).as_object();
        cipher["type"] = 9;
        storedId = server.addCipher(cipher);
        return ServerReply::json(200, bj::serialize(*server.cipher(storedId)));
    });
    server.clearRequests();
    const auto error =
        thrownBy<ApiError>([&] { (void)session().create(ItemDraft{.name = "x", .content = VaultItem::SecureNote{}}); });
    // The answer is rejected only after the server has stored the item, which is still there.
    EXPECT_TRUE(error.isInvalidResponse());
    EXPECT_EQ(error.text(), "unsupported cipher type 9");
    EXPECT_TRUE(server.cipher(storedId).has_value());
    // The unreadable answer stops the write before its sync.
    EXPECT_EQ(server.requestCount(), 1U);
}

TEST_F(VaultSessionWrites, AFailedSyncAfterAWriteFailsTheWriteWithTheSyncError) {
    // Only the sync fails; the create itself goes through as usual.
    server.overrideRoute("GET", "/api/sync", ServerReply::json(500, R"({"message":"down"})"), 1);
    const std::size_t storedBefore = server.ciphers().size();
    server.clearRequests();
    const auto error =
        thrownBy<ApiError>([&] { (void)session().create(ItemDraft{.name = "x", .content = VaultItem::SecureNote{}}); });
    EXPECT_EQ(error.status(), 500);
    EXPECT_EQ(error.endpoint(), "/api/sync");
    // The write is reported as failed with the sync's error even though the server stored the new
    // item.
    EXPECT_EQ(server.ciphers().size(), storedBefore + 1);  // the change is on the server nonetheless
    EXPECT_EQ(server.requestCount(), 2U);
}

}  // namespace

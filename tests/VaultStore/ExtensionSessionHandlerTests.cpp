// The browser message protocol driven through handle(): a table of requests and the
// replies they must get, over a real cache file of the fixture vault.

#include "vaultstore/browser/ExtensionSessionHandler.hpp"

#include "ExternalCommand.hpp"
#include "FixtureCache.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/items/BrowserDraftStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/net/UrlSession.hpp"

#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <sys/time.h>
#include <filesystem>
#include <string>
#include <vector>

using namespace vaultstore;
using namespace std::chrono_literals;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::VaultFixture;
namespace bj = boost::json;

namespace {

// Every helper takes the password, user key and sync body from this one loaded fixture, so all
// tests open the same vault.
const VaultFixture& fixture() {
    return VaultFixture::load();
}

// A fixed "now" handed to every handle() call; the status ages and the idle gaps below are
// measured from it, so results do not depend on the wall clock.
const davivived::Instant kStart = davivived::Instant(std::chrono::milliseconds(1'800'000'000'000));

// Throws if the text is not valid JSON or not an object, so a typo in a table entry fails the test
// loudly instead of sending a different request.
bj::object request(std::string_view json) {
    return bj::parse(json).as_object();
}

// Each test gets a fresh temporary folder holding the cache, the usage log and an in-memory key
// store, so no state is shared between tests.
struct HandlerTest : ::testing::Test {
    TemporaryFolder folder;
    // Members are built in declaration order, so folder exists before the cache is built on its
    // path; reordering these two fields would break that.
    VaultCache cache{folder.path()};
    std::shared_ptr<InMemoryKeyStore> userKeys = std::make_shared<InMemoryKeyStore>();
    // Each text given to the copier is kept here, and copierSucceeds decides what the copier
    // returns, so a test can flip it to reach the clipboard error reply.
    std::vector<std::string> copied;
    bool copierSucceeds = true;

    // Tests that want a vault call this before unlocking; without it the cache file is absent and
    // status answers "hasVault":false.
    void writeCache() { corvanta::testing::saveFixtureCache(cache, "https://vault.example"); }

    // Builds a fresh handler over this fixture's cache and keys with a 300 s idle timeout, the
    // figure the idle test's 300'000 ms gap is set against; no drafts store, no authenticator and
    // default reply storage unless a test passes them.
    ExtensionSessionHandler handler(std::shared_ptr<BrowserDraftStore> drafts = nullptr,
                                    std::shared_ptr<platform::Authenticator> authenticator = nullptr,
                                    bj::storage_ptr replyStorage = {}) {
        // The usage log sits in the same folder that FillAndRecordFillFindItemsById reads back
        // after a recordFill.
        ExtensionVaultUnlocker unlocker(cache, userKeys, UsageLog(folder.path()), std::nullopt,
                                        davivived::UrlSession::shared(),
                                        std::make_shared<NoOpCredentialIdentityPublisher>());
        return ExtensionSessionHandler(
            std::move(unlocker), 300s, std::move(drafts),
            [this](std::string_view text) {
                // Copies the view into a std::string, so the record stays valid after the
                // handler's buffer is gone.
                copied.emplace_back(text);
                return copierSucceeds;
            },
            std::move(authenticator), std::move(replyStorage));
    }

    // Writes the standard cache and sends the correct password, returning the reply so callers can
    // check for {"ok":true}.
    bj::object unlocked(ExtensionSessionHandler& subject) {
        writeCache();
        // The password goes through bj::value and serialize so any quote or backslash in it still
        // makes a valid JSON string.
        const std::string unlock = R"({"v":1,"type":"unlockPassword","password":)" +
                                   bj::serialize(bj::value(fixture().text("password"))) + "}";
        return subject.handle(request(unlock), kStart);
    }
};

// The browser's unlock of an Argon2id account derives with the cached settings; settings
// it cannot derive with are named in the reply.
TEST_F(HandlerTest, AnArgon2idAccountUnlocksAndUnusableSettingsAreNamed) {
    // Each case pairs the key-derivation settings stored in the cache with the exact reply the
    // unlock must give.
    struct Case {
        davivived::KdfConfig kdf;
        const char* reply;
    };
    // Cases: supported settings unlock; 4096 MiB of memory is named against the 15 to 1024 range;
    // Argon2id with no parallelism is named as not given.
    const std::vector<Case> cases = {
        {davivived::KdfConfig::argon2(2, 15, 1), R"({"v":1,"ok":true})"},
        {davivived::KdfConfig::argon2(2, 4096, 1),
         R"({"v":1,"error":"This account's key settings are not supported here: memory 4096 MiB (15 to 1024)."})"},
        {davivived::KdfConfig{davivived::KdfConfig::Algorithm::argon2id, 2, 15, std::nullopt},
         R"({"v":1,"error":"This account's key settings are not supported here: parallelism not given."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Metadata is built from good settings and then overwritten, so only the kdf member
        // differs between cases.
        auto metadata =
            corvanta::testing::fixtureMetadata("https://vault.example", davivived::KdfConfig::argon2(2, 15, 1));
        metadata.kdf = c.kdf;  // as a changed file would hold them
        // Each save replaces the cache file, and a fresh handler per case keeps an earlier unlock
        // from carrying over.
        cache.save(CachedVault{metadata, davivived::toBytes(std::string_view(fixture().syncBody))});
        auto subject = handler();
        const std::string unlock = R"({"v":1,"type":"unlockPassword","password":)" +
                                   bj::serialize(bj::value(fixture().text("password"))) + "}";
        EXPECT_EQ(subject.handle(request(unlock), kStart), request(c.reply));
    }
}

// A cached account in a newer key format: either unlock answers with its sentence.
TEST_F(HandlerTest, ACachedAccountInANewerKeyFormatIsRefusedWithItsSentence) {
    corvanta::testing::saveNewerFormatFixtureCache(cache, "https://vault.example");
    // With a key stored and an accepting authenticator, neither unlock can fail for lack of a key
    // or a refused check, so both refusals must come from the key format.
    userKeys->store(fixture().userKey().totalData());
    const auto refusal = request(
        R"({"v":1,"error":"This account uses a newer encryption format that Corvanta cannot open yet. Nothing was changed."})");
    auto subject = handler(nullptr, std::make_shared<platform::ScriptedAuthenticator>());
    const std::string unlock =
        R"({"v":1,"type":"unlockPassword","password":)" + bj::serialize(bj::value(fixture().text("password"))) + "}";
    EXPECT_EQ(subject.handle(request(unlock), kStart), refusal);
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"unlockBiometric"})"), kStart), refusal);
    // After both refusals the handler is still locked.
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"status"})"), kStart).at("state"), "locked");
}

// v must be the integer 1 and type an exact, case-sensitive known name: a version 2, a string or
// double 1, a missing member, "Status", a numeric type and an unknown type all get the same
// unsupported reply.
TEST_F(HandlerTest, BadEnvelopesAndUnknownTypesAreUnsupported) {
    auto subject = handler();
    for (const char* text : {R"({"v":2,"type":"status"})", R"({"v":"1","type":"status"})", R"({"type":"status"})",
                             R"({"v":1})", R"({"v":1,"type":"Status"})", R"({"v":1.0,"type":"status"})",
                             R"({"v":1,"type":7})", R"({"v":1,"type":"teleport"})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(subject.handle(request(text), kStart), request(R"({"v":1,"error":"unsupported"})"));
    }
}

// The requests carry no kind or itemId, yet the answer is "locked" rather than "unsupported", so
// the lock check runs before any member is read.
TEST_F(HandlerTest, ALockedHandlerAnswersLockedBeforeReadingMembers) {
    auto subject = handler();
    for (const char* type : {"list", "fill", "recordFill"}) {
        SCOPED_TRACE(type);
        const auto answer = subject.handle(request(std::string(R"({"v":1,"type":")") + type + "\"}"), kStart);
        EXPECT_EQ(answer, request(R"({"v":1,"error":"locked"})"));
    }
    // No cache was written, so hasVault is false; lock on an already locked handler still answers
    // ok.
    const auto status = subject.handle(request(R"({"v":1,"type":"status"})"), kStart);
    EXPECT_EQ(status, request(R"({"v":1,"state":"locked","hasVault":false,"biometrics":false})"));
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"lock"})"), kStart), request(R"({"v":1,"ok":true})"));
}

// The cache file's modification time is set to kStart minus the age; whole days are truncated, so
// 36 h gives 1 and 71 h gives 2, while a file 5 h in the future gives 0 rather than a negative
// age.
TEST_F(HandlerTest, StatusReportsTheCacheAgeInWholeDays) {
    writeCache();
    auto subject = handler();
    struct Case {
        std::chrono::hours age;
        std::int64_t days;
    };
    for (const Case& c : {Case{36h, 1}, Case{-5h, 0}, Case{0h, 0}, Case{71h, 2}}) {
        SCOPED_TRACE(c.age.count());
        const auto modified = std::chrono::system_clock::time_point(kStart.time_since_epoch()) - c.age;
        // The system-clock time is converted to the filesystem clock with from_sys before being
        // written.
        std::filesystem::last_write_time(cache.fileURL(), std::filesystem::file_time_type::clock::from_sys(modified));
        const auto answer = subject.handle(request(R"({"v":1,"type":"status"})"), kStart);
        EXPECT_EQ(answer.at("hasVault"), true);
        EXPECT_EQ(answer.at("cacheAgeDays"), c.days);
    }
}

// With no cache written, any password gets the generic failure, and a request without a password
// member is unsupported.
TEST_F(HandlerTest, PasswordUnlockAnswersAndAWrongPasswordKeepsTheVaultOpen) {
    auto subject = handler();
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"unlockPassword","password":"x"})"), kStart),
              request(R"({"v":1,"error":"Could not unlock the vault."})"));
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"unlockPassword"})"), kStart),
              request(R"({"v":1,"error":"unsupported"})"));

    EXPECT_EQ(unlocked(subject), request(R"({"v":1,"ok":true})"));
    // Once unlocked, a wrong password gets its own sentence and does not lock the vault that is
    // already open.
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"unlockPassword","password":"wrong"})"), kStart),
              request(R"({"v":1,"error":"Incorrect master password."})"));
    EXPECT_TRUE(subject.isUnlocked());
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"status"})"), kStart).at("state"), "unlocked");
}

// The unpaged list gives the total; each paged request must report the same total while only the
// number of items changes.
TEST_F(HandlerTest, ListPagesClampThePeersNumbers) {
    auto subject = handler();
    unlocked(subject);
    const auto all = subject.handle(request(R"({"v":1,"type":"list","kind":"login"})"), kStart);
    const auto total = all.at("total").as_int64();
    ASSERT_GT(total, 1);
    ASSERT_EQ(static_cast<std::int64_t>(all.at("items").as_array().size()), total);

    struct Case {
        const char* paging;
        std::int64_t expectedItems;
    };
    const std::string big = "9223372036854775807";
    // Offsets past the end give nothing; a negative limit gives nothing; a negative offset counts
    // as 0; int64 maximums for both offset and limit give nothing rather than overflowing; a limit
    // past int64 parses as unsigned and takes everything; a double limit of 1.0 is not taken as a
    // limit, so every item is listed.
    const Case cases[] = {
        {R"("offset":1000)", 0},
        {R"("limit":-1)", 0},
        {R"("offset":-4,"limit":1)", 1},
        {R"("offset":1)", total - 1},
        {R"("offset":9223372036854775807,"limit":9223372036854775807)", 0},
        {R"("offset":1,"limit":9223372036854775807)", total - 1},
        {R"("limit":18446744073709551615)", total},
        {R"("limit":1.0)", total},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paging);
        const auto answer =
            subject.handle(request(std::string(R"({"v":1,"type":"list","kind":"login",)") + c.paging + "}"), kStart);
        EXPECT_EQ(answer.at("total"), total);
        EXPECT_EQ(static_cast<std::int64_t>(answer.at("items").as_array().size()), c.expectedItems);
    }
    // A list needs a kind, and secureNote is not one the handler lists.
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"list"})"), kStart), request(R"({"v":1,"error":"unsupported"})"));
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"list","kind":"secureNote"})"), kStart),
              request(R"({"v":1,"error":"unsupported"})"));
}

namespace {

// Keeps the ids in reply order, so comparisons against it also check ordering.
std::vector<std::string> listedIds(const bj::object& answer) {
    std::vector<std::string> ids;
    for (const auto& entry : answer.at("items").as_array()) ids.emplace_back(entry.at("id").as_string());
    return ids;
}

}  // namespace

TEST_F(HandlerTest, ListWithAQueryMatchesNamesAndUserNamesWhateverTheHost) {
    auto subject = handler();
    unlocked(subject);
    // The ids come from the fixture vault; the trailing comments give each item's name and user
    // name.
    const std::string cafe = "c0000000-0000-4000-8000-000000000001";     // "Caf\u00e9 ...", alice@example.com
    const std::string passkey = "c0000000-0000-4000-8000-000000000002";  // "Passkey site", bob
    const std::string unnamed = "c0000000-0000-4000-8000-000000000009";  // no name, no user name
    // The card and identity cases expect every card and identity although the query matches none,
    // so for those kinds neither query nor host narrows the list.
    struct Case {
        const char* kind;
        const char* host;
        const char* query;
        std::vector<std::string> ids;
    };
    // clang-format off
    const Case cases[] = {
        {"login", "",                 "  ALICE \n\t",  {cafe}},          // trimmed, user name, any case
        {"login", "passkeys.example", "alice",        {cafe}},          // the host plays no part
        {"login", "",                 "PASSKEY",      {passkey}},       // the name
        {"login", "",                 "BoB",          {passkey}},
        {"login", "",                 "example",      {cafe}},          // websites are not searched
        {"login", "",                 "CAF\u00c9",    {cafe}},
        {"login", "",                 "cafe",         {}},              // accents must match
        {"login", "",                 "Visa",         {}},              // a card is no login
        {"login", "",                 "alice bob",    {}},
        {"login", "example.com",      " \t\n ",       {cafe}},          // a blank query: by host
        {"login", "EXAMPLE.COM.",     "",             {cafe}},
        {"login", "",                 "",             {cafe, passkey, unnamed}},
        {"card",  "",                 "no such card", {"c0000000-0000-4000-8000-000000000004",
                                                       "c0000000-0000-4000-8000-000000000010"}},
        {"identity", "example.com",   "no such one",  {"c0000000-0000-4000-8000-000000000005",
                                                       "c0000000-0000-4000-8000-000000000011"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " / " + c.host + " / " + c.query);
        bj::object list{{"v", 1}, {"type", "list"}, {"kind", c.kind}, {"query", c.query}};
        // The host member is sent only when the case gives one, so "" means no host at all rather
        // than an empty host.
        if (*c.host != '\0') list["host"] = c.host;
        const auto answer = subject.handle(list, kStart);
        // Stops on an error reply, since listedIds would throw reading a missing items member.
        ASSERT_TRUE(answer.contains("items")) << bj::serialize(answer);
        EXPECT_EQ(listedIds(answer), c.ids);
        // total counts matches, not just the items on the page.
        EXPECT_EQ(answer.at("total"), static_cast<std::int64_t>(c.ids.size()));
    }
}

TEST_F(HandlerTest, AnAnswerOverTheBrowsersLimitIsRefusedToTheByte) {
    auto subject = handler();
    // Unlocks the fixture vault with one login more at its end, a copy of the first login
    // under a name of `nameLength` letters; "offset" 3 then lists that login alone.
    const auto unlockWithLastLoginNamed = [&](std::size_t nameLength) {
        // A copy of the sync tree, so the fixture itself is left unchanged between calls.
        bj::value tree = fixture().syncTree();
        bj::object cipher = corvanta::testing::cipherIn(tree, "c0000000-0000-4000-8000-000000000001");
        // A new id makes the copy a separate item that lists after the fixture's logins.
        cipher["id"] = "d0000000-0000-4000-8000-000000000001";
        const std::string name(nameLength, 'n');
        // The name is encrypted with the user key, so the handler decrypts it back to nameLength
        // 'n' letters; each letter serializes to one byte, so the reply grows exactly one byte per
        // letter.
        cipher["name"] =
            davivived::EncString::encrypt(davivived::toBytes(std::string_view(name)), fixture().userKey()).serialized();
        tree.as_object().at("ciphers").as_array().push_back(std::move(cipher));
        // Each call replaces the cache and unlocks again, so the handler reads the rewritten
        // vault.
        cache.save(CachedVault{corvanta::testing::fixtureMetadata("https://vault.example"),
                               davivived::toBytes(std::string_view(bj::serialize(tree)))});
        const std::string unlock = R"({"v":1,"type":"unlockPassword","password":)" +
                                   bj::serialize(bj::value(fixture().text("password"))) + "}";
        ASSERT_EQ(subject.handle(request(unlock), kStart), request(R"({"v":1,"ok":true})"));
    };
    const bj::object lastLogin = request(R"({"v":1,"type":"list","kind":"login","offset":3})");
    const bj::object everyLogin = request(R"({"v":1,"type":"list","kind":"login"})");
    const bj::object tooLarge{{"v", 1}, {"error", ExtensionSessionHandler::tooLargeError}};

    unlockWithLastLoginNamed(0);
    const auto unnamed = subject.handle(lastLogin, kStart);
    ASSERT_EQ(listedIds(unnamed), std::vector<std::string>{"d0000000-0000-4000-8000-000000000001"});
    // The room left for the name: if the limit were 1000 bytes and the empty-name reply 150,
    // fitting would be 850, and an 850-letter name would make a reply of exactly 1000 bytes.
    const std::size_t fitting = ExtensionSessionHandler::maximumReplySize - bj::serialize(unnamed).size();

    // Exactly the limit: served.
    unlockWithLastLoginNamed(fitting);
    const auto largest = subject.handle(lastLogin, kStart);
    ASSERT_TRUE(largest.contains("items")) << largest;
    EXPECT_EQ(largest.at("items").as_array().at(0).at("name").as_string().size(), fitting);
    EXPECT_EQ(bj::serialize(largest).size(), ExtensionSessionHandler::maximumReplySize);

    // One byte over: refused, whatever the page holds besides; the vault stays open.
    unlockWithLastLoginNamed(fitting + 1);
    EXPECT_EQ(subject.handle(lastLogin, kStart), tooLarge);
    // The unpaged list also holds the long name, so it is refused as well.
    EXPECT_EQ(subject.handle(everyLogin, kStart), tooLarge);
    EXPECT_TRUE(subject.isUnlocked());
    // A one-item page that leaves out the long login is still served after the refusals.
    EXPECT_EQ(listedIds(subject.handle(request(R"({"v":1,"type":"list","kind":"login","limit":1})"), kStart)),
              std::vector<std::string>{"c0000000-0000-4000-8000-000000000001"});
}

TEST_F(HandlerTest, ListEntriesCarryIdNameKindAndSubtitle) {
    auto subject = handler();
    unlocked(subject);
    for (const char* kind : {"login", "card", "identity"}) {
        SCOPED_TRACE(kind);
        const auto answer =
            subject.handle(request(std::string(R"({"v":1,"type":"list","kind":")") + kind + "\"}"), kStart);
        for (const auto& entry : answer.at("items").as_array()) {
            const auto& object = entry.as_object();
            // Exactly four members per entry, so no extra field can carry item content.
            EXPECT_EQ(object.size(), 4u);
            EXPECT_EQ(object.at("kind"), kind);
            EXPECT_TRUE(object.at("subtitle").is_string());
            if (std::string_view(kind) == "card" && !object.at("subtitle").as_string().empty()) {
                // Each bullet U+2022 is three bytes in UTF-8, so four bullets and a space take 4 ×
                // 3 + 1 = 13 bytes.
                EXPECT_EQ(std::string_view(object.at("subtitle").as_string()).substr(0, 13),
                          "\u2022\u2022\u2022\u2022 ");
            }
        }
    }
}

TEST_F(HandlerTest, FillAndRecordFillFindItemsById) {
    auto subject = handler();
    unlocked(subject);
    const auto logins = subject.handle(request(R"({"v":1,"type":"list","kind":"login"})"), kStart);
    // Uses the first listed login as the item to fill and record.
    const std::string id(logins.at("items").as_array().at(0).as_object().at("id").as_string());

    const auto fill = subject.handle(request(R"({"v":1,"type":"fill","itemId":")" + id + "\"}"), kStart);
    ASSERT_TRUE(fill.contains("fields")) << bj::serialize(fill);
    for (const auto& field : fill.at("fields").as_array()) {
        // Each returned field says whether it is secret as a bool.
        EXPECT_TRUE(field.as_object().at("secret").is_bool());
    }
    // A missing itemId gets the same reply as an id not in the vault.
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"fill"})"), kStart),
              request(R"({"v":1,"error":"That item is no longer in the vault."})"));
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"fill","itemId":"gone"})"), kStart),
              request(R"({"v":1,"error":"That item is no longer in the vault."})"));

    // recordFill with an unknown id answers unsupported, not the fill's sentence.
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"recordFill","itemId":"gone"})"), kStart),
              request(R"({"v":1,"error":"unsupported"})"));
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"recordFill","itemId":")" + id + "\"}"), kStart),
              request(R"({"v":1,"ok":true})"));
    // A successful recordFill leaves exactly one entry for the id in the usage log the handler was
    // given.
    EXPECT_EQ(UsageLog(folder.path()).load().count(id), 1u);
}

// An item that asks for the master password is listed, but the browser, which cannot ask,
// never gets its secrets.
TEST_F(HandlerTest, AnItemThatAsksForTheMasterPasswordIsListedButNotFilled) {
    constexpr std::string_view kAsking = "c0000000-0000-4000-8000-000000000001";
    // Writes the cache with this one login set to ask for the master password.
    corvanta::testing::saveFixtureCacheAskingForPassword(cache, "https://vault.example", kAsking);
    auto subject = handler();
    const std::string unlock =
        R"({"v":1,"type":"unlockPassword","password":)" + bj::serialize(bj::value(fixture().text("password"))) + "}";
    // Only the absence of an error is checked here; the exact unlock reply is tested elsewhere.
    ASSERT_FALSE(subject.handle(request(unlock), kStart).contains("error"));

    const auto logins = subject.handle(request(R"({"v":1,"type":"list","kind":"login"})"), kStart);
    ASSERT_TRUE(logins.contains("items")) << bj::serialize(logins);
    bool listed = false;
    for (const auto& entry : logins.at("items").as_array()) listed = listed || entry.at("id").as_string() == kAsking;
    EXPECT_TRUE(listed) << bj::serialize(logins);
    // The fill is refused with a sentence sending the user to the app, though the item is listed.
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"fill","itemId":")" + std::string(kAsking) + "\"}"), kStart),
              request(R"({"v":1,"error":"Open Corvanta to use this item."})"));
}

// Nor does its list entry carry any of a card's number: not even the last digits.
TEST_F(HandlerTest, ACardThatAsksForTheMasterPasswordIsListedWithoutItsDigits) {
    constexpr std::string_view kCard = "c0000000-0000-4000-8000-000000000004";
    // The same marking applied to a card, which would otherwise get a digit subtitle.
    corvanta::testing::saveFixtureCacheAskingForPassword(cache, "https://vault.example", kCard);
    auto subject = handler();
    const std::string unlock =
        R"({"v":1,"type":"unlockPassword","password":)" + bj::serialize(bj::value(fixture().text("password"))) + "}";
    ASSERT_FALSE(subject.handle(request(unlock), kStart).contains("error"));

    const auto cards = subject.handle(request(R"({"v":1,"type":"list","kind":"card"})"), kStart);
    ASSERT_TRUE(cards.contains("items")) << bj::serialize(cards);
    bool listed = false;
    for (const auto& entry : cards.at("items").as_array()) {
        if (entry.at("id").as_string() != kCard) continue;
        listed = true;
        // The subtitle is empty, so not even the last digits show.
        EXPECT_EQ(entry.at("subtitle").as_string(), "") << bj::serialize(entry);
    }
    EXPECT_TRUE(listed) << bj::serialize(cards);
}

TEST_F(HandlerTest, ArchivedItemsAreNeitherListedNorFilled) {
    auto subject = handler();
    unlocked(subject);
    // Keeps an id that was fillable before archiving, to try filling it afterwards.
    const auto before = subject.handle(request(R"({"v":1,"type":"list","kind":"login"})"), kStart);
    ASSERT_FALSE(before.at("items").as_array().empty());
    const std::string id(before.at("items").as_array().at(0).as_object().at("id").as_string());

    // The same vault with every item archived.
    bj::value sync = bj::parse(VaultFixture::load().syncBody);
    // Sets an archivedDate on each cipher of the sync body.
    for (auto& cipher : sync.as_object().at("ciphers").as_array())
        cipher.as_object()["archivedDate"] = "2024-01-01T00:00:00Z";
    cache.save(CachedVault{corvanta::testing::fixtureMetadata("https://vault.example"),
                           davivived::toBytes(std::string_view(bj::serialize(sync)))});
    // A new handler over the rewritten cache; its unlock reply is not checked, but the list
    // replies below must carry a total.
    auto archived = handler();
    const std::string unlock = R"({"v":1,"type":"unlockPassword","password":)" +
                               bj::serialize(bj::value(VaultFixture::load().text("password"))) + "}";
    archived.handle(request(unlock), kStart);
    for (const char* kind : {"login", "card", "identity"}) {
        const auto list =
            archived.handle(request(std::string(R"({"v":1,"type":"list","kind":")") + kind + "\"}"), kStart);
        EXPECT_EQ(list.at("total"), 0) << kind << bj::serialize(list);
    }
    // A query does not bring archived items back.
    const auto query = archived.handle(request(R"({"v":1,"type":"list","kind":"login","query":"a"})"), kStart);
    EXPECT_EQ(query.at("total"), 0);
    // The archived item is answered as if it were gone.
    EXPECT_EQ(archived.handle(request(R"({"v":1,"type":"fill","itemId":")" + id + "\"}"), kStart),
              request(R"({"v":1,"error":"That item is no longer in the vault."})"));
}

TEST_F(HandlerTest, TheIdleRuleLocksAtTheFirstRequestAfterTheTimeout) {
    struct Case {
        std::chrono::milliseconds gap;
        bool staysUnlocked;
    };
    // With the 300 s timeout, a gap of exactly 300'000 ms locks, 299'900 ms does not, and a
    // negative gap, as from a clock moved back, keeps the vault unlocked.
    for (const Case& c : {Case{300'000ms, false}, Case{299'900ms, true}, Case{-60'000ms, true}}) {
        SCOPED_TRACE(c.gap.count());
        // A fresh handler per case, since a locking case would leave the next one locked.
        auto subject = handler();
        unlocked(subject);
        const auto answer = subject.handle(request(R"({"v":1,"type":"status"})"), kStart + c.gap);
        EXPECT_EQ(answer.at("state"), c.staysUnlocked ? "unlocked" : "locked");
    }
}

TEST_F(HandlerTest, GenerateAnswersInEitherState) {
    auto subject = handler();
    struct Case {
        const char* members;
        std::size_t length;
    };
    // No unlock is done: the default length is 20; 4 is raised to 8; 4294967306 (2^32 + 10) gives
    // 64, not the 10 a 32-bit wrap would give; 100 gives 64 also without digits.
    for (const Case& c : {Case{"", 20}, Case{R"(,"length":4)", 8}, Case{R"(,"length":4294967306)", 64},
                          Case{R"(,"length":100,"digits":false)", 64}}) {
        SCOPED_TRACE(c.members);
        const auto answer =
            subject.handle(request(std::string(R"({"v":1,"type":"generate")") + c.members + "}"), kStart);
        EXPECT_EQ(answer.at("value").as_string().size(), c.length);
    }
    const auto phrase = subject.handle(request(R"({"v":1,"type":"generate","mode":"passphrase"})"), kStart);
    const std::string_view text = phrase.at("value").as_string();
    // The default passphrase holds exactly three hyphens.
    EXPECT_EQ(std::count(text.begin(), text.end(), '-'), 3);
}

TEST_F(HandlerTest, CopyAndStashNeedTheirPartsAndValues) {
    auto subject = handler();
    // An empty value is not copied and gets unsupported.
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"copy","value":""})"), kStart),
              request(R"({"v":1,"error":"unsupported"})"));
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"copy","value":"s3cret"})"), kStart),
              request(R"({"v":1,"ok":true})"));
    // Only the successful copy reached the copier before it was set to fail.
    EXPECT_EQ(copied, std::vector<std::string>{"s3cret"});
    copierSucceeds = false;
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"copy","value":"s3cret"})"), kStart),
              request(R"({"v":1,"error":"Could not copy to the clipboard."})"));

    // Without a drafts store, stash is unsupported even with a password.
    EXPECT_EQ(subject.handle(request(R"({"v":1,"type":"stash","password":"pw"})"), kStart),
              request(R"({"v":1,"error":"unsupported"})"));
    // The drafts get their own key store, separate from the user keys.
    auto drafts = std::make_shared<BrowserDraftStore>(std::make_shared<InMemoryKeyStore>());
    auto withDrafts = handler(drafts);
    // An empty password is refused even with a drafts store.
    EXPECT_EQ(withDrafts.handle(request(R"({"v":1,"type":"stash","password":""})"), kStart),
              request(R"({"v":1,"error":"unsupported"})"));
    EXPECT_EQ(withDrafts.handle(request(R"({"v":1,"type":"stash","password":"pw","name":"N","uri":"a.com"})"), kStart),
              request(R"({"v":1,"ok":true})"));
    // The stashed draft can be taken back from the same store, with the name sent.
    const auto draft = drafts->take();
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->name, "N");
}

TEST_F(HandlerTest, TheStoredKeyIsReadOnlyAfterTheDeviceOwnerCheck) {
    writeCache();
    // A key is stored, so only the authenticator decides between the replies below.
    userKeys->store(fixture().userKey().totalData());
    const std::string unavailable = R"({"v":1,"error":"Biometric unlock is not available. Use your master password."})";

    auto withoutAuthenticator = handler();
    // Without an authenticator the biometric unlock gets the unavailable sentence.
    EXPECT_EQ(withoutAuthenticator.handle(request(R"({"v":1,"type":"unlockBiometric"})"), kStart),
              request(unavailable));

    auto refusing = std::make_shared<platform::ScriptedAuthenticator>();
    // A scripted authenticator that refuses gives the same sentence and leaves the handler locked.
    refusing->setAcceptByDefault(false);
    auto refused = handler(nullptr, refusing);
    EXPECT_EQ(refused.handle(request(R"({"v":1,"type":"unlockBiometric"})"), kStart), request(unavailable));
    EXPECT_FALSE(refused.isUnlocked());

    // A scripted authenticator with its default settings accepts, and the stored key unlocks the
    // vault.
    auto accepted = handler(nullptr, std::make_shared<platform::ScriptedAuthenticator>());
    EXPECT_EQ(accepted.handle(request(R"({"v":1,"type":"unlockBiometric"})"), kStart), request(R"({"v":1,"ok":true})"));
    EXPECT_TRUE(accepted.isUnlocked());
}

// Memory that remembers what the blocks it gave out held when they came back.
class RecordingMemory final : public bj::memory_resource {
public:
    // Holds a reference, so the string must outlive the resource and every block it handed out.
    explicit RecordingMemory(std::string& returned) : returned_(returned) {}

private:
    // Plain aligned allocation; only freeing is recorded.
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        return ::operator new(bytes, std::align_val_t(alignment));
    }
    void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override {
        // Appends the block's bytes before freeing them, so the test can search what a reply held
        // after it is gone.
        returned_.append(static_cast<const char*>(pointer), bytes);
        ::operator delete(pointer, bytes, std::align_val_t(alignment));
    }
    // Equal only to itself, so Boost.JSON never treats two instances as interchangeable.
    bool do_is_equal(const bj::memory_resource& other) const noexcept override { return this == &other; }

    std::string& returned_;
};

TEST_F(HandlerTest, AnswersWithVaultContentLiveInTheOwnersMemory) {
    std::string returned;
    const auto memory = bj::make_shared_resource<RecordingMemory>(returned);
    // The resource is passed as the reply storage, the third handler argument.
    auto subject = handler(nullptr, nullptr, memory);
    unlocked(subject);
    {
        const auto fill =
            subject.handle(request(R"({"v":1,"type":"fill","itemId":"c0000000-0000-4000-8000-000000000004"})"), kStart);
        ASSERT_TRUE(fill.contains("fields"));
        // The reply's storage is the resource passed in, not the default one.
        EXPECT_EQ(fill.storage().get(), memory.get());
    }
    // The card number and the code came back through the owner's memory, which a host wipes.
    EXPECT_NE(returned.find("4111 1111 1111 1234"), std::string::npos);
    EXPECT_NE(returned.find("123"), std::string::npos);

    // Cleared so the next search sees only blocks freed by the generate reply.
    returned.clear();
    std::string generated;
    {
        const auto answer = subject.handle(request(R"({"v":1,"type":"generate","length":40})"), kStart);
        // The value is copied out before the reply is freed, so it can be searched for afterwards.
        generated = std::string(answer.at("value").as_string());
    }
    // The generated password also passed through the given memory, though the handler was locked
    // for no request here.
    EXPECT_NE(returned.find(generated), std::string::npos);
}

}  // namespace

// The headers a person sets for a server: names in the settings file, values in the session's
// real Secret Service (the test command runs inside scripts/with-secret-service.sh and says so
// through CORVANTA_SECRET_SERVICE=1; run outside it, the Secret Service tests are skipped), and
// the rules each row must meet.

#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/settings/SettingsStore.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"
#include "vaultstore/storage/SecretServiceKeyStore.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include "FailingKeyStore.hpp"
#include "SecretServiceCheck.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using corvanta::testing::FailingKeyStore;
using davivived::HttpHeader;
using davivived::SecureString;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using vaultstore::KeyStoreError;
using vaultstore::SecretServiceKeyStore;
using vaultstore::ServerHeader;
using vaultstore::ServerHeaderProblem;
using vaultstore::ServerHeaderStore;
using vaultstore::SharedContainer;

namespace {

// A folder of its own for each test, removed with it.
struct TemporaryDirectory {
    // QTemporaryDir deletes the folder and everything in it when the struct is destroyed, so each
    // test's files vanish with it.
    QTemporaryDir dir;
    std::filesystem::path path() const { return dir.path().toStdString(); }
};

// Reads the whole file into one string so a test can search it for names and values.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Formats each header as "name: value", so {"A", "1"} becomes "A: 1", which is the form
// ElementsAre compares against.
std::vector<std::string> headerText(const std::vector<HttpHeader>& headers) {
    std::vector<std::string> out;
    for (const auto& header : headers) out.push_back(header.name + ": " + std::string(std::string_view(header.value)));
    return out;
}

// --- the rules of a row --------------------------------------------------------------------------

TEST(ServerHeaderRules, EachWrongRowHasItsProblemAndAGoodRowNone) {
    using P = ServerHeaderProblem;
    // The one name a row above already uses. The client-version case expects duplicateName, so
    // names compare without regard to case.
    const std::vector<std::string> above{"Client-Version"};
    const struct {
        std::string name;
        std::string value;
        std::optional<P> problem;
    } cases[] = {
        {"CF-Access-Client-Id", "abc.def-123", std::nullopt},
        {"X-Token", "a value with spaces, \"quotes\" and ~!@#$%^&*()", std::nullopt},
        {"x_odd!#$%&'*+-.^_`|~", "v", std::nullopt},
        {"", "", std::nullopt},  // an empty row is dropped, not refused
        {"", "value", P::noName},
        {"Client Version", "1", P::nameNotToken},
        {"Client:Version", "1", P::nameNotToken},
        {"Clïent", "1", P::nameNotToken},
        {"(comment)", "1", P::nameNotToken},
        {"Authorization", "Bearer x", P::nameSetByClient},
        {"content-type", "text/plain", P::nameSetByClient},
        {"CONTENT-LENGTH", "1", P::nameSetByClient},
        {"host", "example.com", P::nameSetByClient},
        {"Auth-EMAIL", "x", P::nameSetByClient},
        {"Transfer-Encoding", "chunked", P::nameSetByClient},
        {"client-version", "2", P::duplicateName},
        {"X-Token", "", P::noValue},
        {"X-Token", "first\r\nInjected: yes", P::valueNotOneLine},
        {"X-Token", "line\nbreak", P::valueNotOneLine},
        {"X-Token", std::string("nul\0byte", 8), P::valueNotOneLine},
        {"X-Token", "bell\x07", P::valueNotOneLine},
        {"X-Token", "escape\x1b[0m", P::valueNotOneLine},
        {"X-Token", "delete\x7f", P::valueNotOneLine},
        {"X-Token", "\xE2\x80\x9Csmart quotes\xE2\x80\x9D", P::valueNotAscii},
        {"X-Token", " leading", P::valueSpacesAround},
        {"X-Token", "trailing\t", P::valueSpacesAround},
        {"X-Token", "inner\ttab", std::nullopt},
        {"X-Token", std::string(ServerHeaderStore::kMaxValueLength, 'a'), std::nullopt},
        {"X-Token", std::string(ServerHeaderStore::kMaxValueLength + 1, 'a'), P::valueTooLong},
    };
    // Checks each row on its own against the rows above it. The cases cover token characters in
    // names, names the client sets itself in any case, control bytes including NUL and DEL, spaces
    // and tabs at either end (a tab inside is allowed), non-ASCII values, and the length limit:
    // exactly kMaxValueLength passes and one more fails.
    for (const auto& c : cases) {
        EXPECT_EQ(ServerHeaderStore::problem(c.name, c.value, above), c.problem) << "[" << c.name << "]";
    }
}

// Two sentences are pinned word for word; the rest need only be non-empty and end with a full
// stop. Only the name is passed in, so no sentence can contain the value.
TEST(ServerHeaderRules, EverySentenceNamesTheFaultAndNeverTheValue) {
    EXPECT_EQ(ServerHeaderStore::sentence(ServerHeaderProblem::nameSetByClient, "Host"),
              "Corvanta sets Host itself; it cannot be set here.");
    EXPECT_EQ(ServerHeaderStore::sentence(ServerHeaderProblem::duplicateName, "X-Token"),
              "X-Token is already set in a row above.");
    for (const auto problem :
         {ServerHeaderProblem::noName, ServerHeaderProblem::nameNotToken, ServerHeaderProblem::noValue,
          ServerHeaderProblem::valueNotOneLine, ServerHeaderProblem::valueNotAscii,
          ServerHeaderProblem::valueSpacesAround, ServerHeaderProblem::valueTooLong}) {
        const std::string sentence = ServerHeaderStore::sentence(problem, "X-Token");
        EXPECT_FALSE(sentence.empty());
        EXPECT_EQ(sentence.back(), '.') << sentence;
    }
}

// Scheme and host are lowercased and trailing slashes are dropped, so "Base//" becomes "Base".
// Path case is kept, and an explicit port stays part of the key.
TEST(ServerHeaderRules, TheServerKeyIsTheAddressInOneSpelling) {
    EXPECT_EQ(ServerHeaderStore::serverKey("https://vault.example.com"), "https://vault.example.com");
    EXPECT_EQ(ServerHeaderStore::serverKey("HTTPS://Vault.Example.COM/"), "https://vault.example.com");
    EXPECT_EQ(ServerHeaderStore::serverKey("https://vault.example.com:8443/Base//"),
              "https://vault.example.com:8443/Base");
    // Another port or another path is another server.
    EXPECT_NE(ServerHeaderStore::serverKey("https://vault.example.com:8443"),
              ServerHeaderStore::serverKey("https://vault.example.com"));
    EXPECT_NE(ServerHeaderStore::serverKey("https://example.com/a"),
              ServerHeaderStore::serverKey("https://example.com/b"));
}

// --- names in the settings, values in a key store ------------------------------------------------

class ServerHeaderStoreTest : public ::testing::Test {
protected:
    // Members initialise in declaration order: folder, then settingsFile, then items, then store.
    // The store needs both the path and items to exist when it is built.
    TemporaryDirectory folder;
    std::filesystem::path settingsFile = folder.path() / "settings.ini";
    // Key stores made on demand, one per account, and kept here so tests can inspect the item a
    // server's values went to.
    std::map<std::string, std::shared_ptr<vaultstore::InMemoryKeyStore>> items;
    // The factory creates an InMemoryKeyStore the first time an account is asked for and returns
    // that same one every later time.
    ServerHeaderStore store{settingsFile.string(), [this](const std::string& account) {
                                auto& item = items[account];
                                if (!item) item = std::make_shared<vaultstore::InMemoryKeyStore>();
                                return item;
                            }};
};

TEST_F(ServerHeaderStoreTest, RowsAreFiledUnderTheirServerNamesInTheSettingsValuesInTheKeyStore) {
    // Three rows are saved under a mixed-case address with a trailing slash. The empty row is
    // dropped, so two come back in order when read under another spelling of the address, and the
    // colons inside the secret survive.
    store.save("https://Vault.example.com/", {{"Client-Version", SecureString("2026.1.0")},
                                              {"", SecureString("")},
                                              {"CF-Access-Client-Secret", SecureString("s3cr3t:with:colons")}});
    store.save("https://other.example.com", {{"X-Other", SecureString("o")}});

    EXPECT_THAT(headerText(store.headers("https://vault.example.com")),
                ElementsAre("Client-Version: 2026.1.0", "CF-Access-Client-Secret: s3cr3t:with:colons"));
    EXPECT_THAT(headerText(store.headers("https://other.example.com/")), ElementsAre("X-Other: o"));
    EXPECT_TRUE(store.headers("https://third.example.com").empty());

    // The settings file holds the names and no value; the values sit in the server's item.
    const std::string settings = fileText(settingsFile);
    EXPECT_THAT(settings, HasSubstr("CF-Access-Client-Secret"));
    EXPECT_THAT(settings, Not(HasSubstr("s3cr3t")));
    EXPECT_THAT(settings, Not(HasSubstr("2026.1.0")));
    EXPECT_THAT(store.names("https://vault.example.com"), ElementsAre("Client-Version", "CF-Access-Client-Secret"));
    // Exactly one item exists for the server, keyed by valueAccount of its address.
    EXPECT_EQ(items.count(ServerHeaderStore::valueAccount("https://vault.example.com")), 1u);

    // Saving no rows forgets the server: its names and its item.
    store.save("https://vault.example.com", {});
    EXPECT_TRUE(store.names("https://vault.example.com").empty());
    // items[] would create a fresh, empty store for a missing account, but the count above already
    // showed this one exists, so this checks the real item.
    EXPECT_FALSE(items[ServerHeaderStore::valueAccount("https://vault.example.com")]->hasKey());
    EXPECT_THAT(headerText(store.headers("https://other.example.com")), ElementsAre("X-Other: o"));
}

// The second save holds one good row and one forbidden row. The whole save throws invalid_argument
// and the first value remains, so rows are checked before anything is written.
TEST_F(ServerHeaderStoreTest, AWrongRowIsRefusedAndNothingChanges) {
    store.save("https://vault.example.com", {{"Client-Version", SecureString("1")}});
    EXPECT_THROW(store.save("https://vault.example.com",
                            {{"Client-Version", SecureString("2")}, {"Host", SecureString("evil.example.com")}}),
                 std::invalid_argument);
    EXPECT_THAT(headerText(store.headers("https://vault.example.com")), ElementsAre("Client-Version: 1"));
}

TEST_F(ServerHeaderStoreTest, AServerWithoutNamesReadsNoValueAndANameWithoutValueIsNotSent) {
    // This factory counts its calls. With no names saved, headers must not ask for a key store at
    // all.
    int reads = 0;
    auto value = std::make_shared<vaultstore::InMemoryKeyStore>();
    ServerHeaderStore counting(settingsFile.string(), [&](const std::string&) {
        ++reads;
        return value;
    });
    EXPECT_TRUE(counting.headers("https://vault.example.com").empty());
    EXPECT_EQ(reads, 0);

    counting.save("https://vault.example.com", {{"A", SecureString("1")}, {"B", SecureString("2")}});
    // The item lost B's value (another tool, an older keyring): B is shown empty, never sent.
    value->store(davivived::asBytes(std::string_view("A:1")));
    EXPECT_THAT(headerText(counting.headers("https://vault.example.com")), ElementsAre("A: 1"));
    // rows still lists B, with an empty value, even though headers leaves B out.
    const auto rows = counting.rows("https://vault.example.com");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "B");
    EXPECT_TRUE(rows[1].value.empty());
}

TEST_F(ServerHeaderStoreTest, NamesAHandEditedSettingsFileCouldNotSendAreLeftOut) {
    {
        // The braces close this QSettings before the store reads, so the write has reached the
        // file by then.
        QSettings settings(QString::fromStdString(settingsFile.string()), QSettings::IniFormat);
        settings.setValue(ServerHeaderStore::kSettingsKey,
                          R"({"https://vault.example.com":["Good","Authorization","bad name",""]})");
    }
    // Of the four names written, only "Good" survives: a client-set name, a name containing a
    // space and an empty name are all dropped.
    EXPECT_THAT(store.names("https://vault.example.com"), ElementsAre("Good"));
}

// The application's SettingsStore and the header store share one file. A save must not wipe
// vaultSort, and a later vaultSort write must not wipe the header names.
TEST_F(ServerHeaderStoreTest, TheApplicationsSettingsKeepTheirOtherValues) {
    vaultstore::SettingsStore settings(QString::fromStdString(settingsFile.string()));
    settings.setVaultSort("dateDescending");
    store.save("https://vault.example.com", {{"Client-Version", SecureString("1")}});
    EXPECT_EQ(settings.vaultSort(), "dateDescending");
    settings.setVaultSort("nameAscending");
    EXPECT_THAT(store.names("https://vault.example.com"), ElementsAre("Client-Version"));
}

TEST_F(ServerHeaderStoreTest, AKeyStoreFailureIsAServerHeaderErrorWithItsCode) {
    // This save goes through the fixture's store, so the shared settings file holds a name and
    // failing.headers has something to read.
    store.save("https://vault.example.com", {{"Client-Version", SecureString("1")}});
    // Storing fails with notAvailable and retrieving with interactionNotAllowed, so each error
    // below shows which key store call it came from.
    const auto keys = std::make_shared<FailingKeyStore>();
    keys->failStore = FailingKeyStore::status(KeyStoreError::notAvailable);
    keys->failRetrieve = FailingKeyStore::status(KeyStoreError::interactionNotAllowed);
    ServerHeaderStore failing(settingsFile.string(), [keys](const std::string&) { return keys; });
    // headers reads, so it surfaces the retrieve code; save writes, so it surfaces the store code.
    // Both arrive as ServerHeaderError.
    try {
        failing.headers("https://vault.example.com");
        FAIL() << "no error";
    } catch (const vaultstore::ServerHeaderError& error) {
        EXPECT_EQ(error.status(), KeyStoreError::interactionNotAllowed);
    }
    try {
        failing.save("https://vault.example.com", {{"Client-Version", SecureString("2")}});
        FAIL() << "no error";
    } catch (const vaultstore::ServerHeaderError& error) {
        EXPECT_EQ(error.status(), KeyStoreError::notAvailable);
    }
}

// --- the live store over the Secret Service ------------------------------------------------------

class LiveServerHeaderStoreTest : public ::testing::Test {
protected:
    // answered is set only after the check passes. A skipped test still runs TearDown, and this
    // keeps that TearDown away from the Secret Service.
    void SetUp() override {
        CORVANTA_REQUIRE_SECRET_SERVICE();
        answered = true;
    }
    void TearDown() override {
        // Where no Secret Service answered there is nothing to clear.
        if (answered) store->save(server, {});
    }

    bool answered = false;

    TemporaryDirectory folder;
    // Each run names its own server, so tests running side by side never meet.
    std::string server = "https://headers-" + std::to_string(::getpid()) + ".example.com";
    // live builds a store backed by the real Secret Service, with its settings file inside the
    // temporary folder. folder is declared first, so it exists by the time this runs.
    std::shared_ptr<const ServerHeaderStore> store = ServerHeaderStore::live((folder.path() / "s.ini").string());
};

TEST_F(LiveServerHeaderStoreTest, ValuesLiveInTheSecretServiceReadWithoutTheDeviceOwnersCheck) {
    store->save(server, {{"Client-Version", SecureString("2026.1.0")}, {"X-Proxy-Key", SecureString("p r o x y")}});

    // The item the programs share, with no gate: a store without an authenticator reads it.
    SecretServiceKeyStore item(std::string(SharedContainer::keychainService),
                               std::string(SharedContainer::keychainAccessGroup), false,
                               ServerHeaderStore::valueAccount(server), true, nullptr);
    const auto stored = item.retrieve();
    ASSERT_TRUE(stored.has_value());
    // Values are kept as name:value lines joined by newlines, in row order, and the settings file
    // holds none of them.
    EXPECT_EQ(davivived::asText(*stored), "Client-Version:2026.1.0\nX-Proxy-Key:p r o x y");
    EXPECT_THAT(fileText(folder.path() / "s.ini"), Not(HasSubstr("p r o x y")));

    // A second store (another program) finds the same rows.
    const auto other = ServerHeaderStore::live((folder.path() / "s.ini").string());
    EXPECT_THAT(headerText(other->headers(server + "/")),
                ElementsAre("Client-Version: 2026.1.0", "X-Proxy-Key: p r o x y"));

    // Saving no rows removes the item itself, not just its contents.
    store->save(server, {});
    EXPECT_FALSE(item.hasKey());
}

}  // namespace

/*
 * Tests two things: how credential and passkey descriptors become a versioned JSON list of
 * identities and are parsed back, and how a store publishes that list as a file in a vault folder.
 * The store only writes while an "autofill-enabled" marker file sits in that folder. Its work runs
 * later in queued jobs, so each test calls waitUntilIdle before it looks at the disk. Copies of a
 * store share one queue, a failed write leaves the old file as it was, and a guarded publication
 * waits on a caller's guard before it puts the file in place.
 */
#include "vaultstore/fill/LiveCredentialIdentityStore.hpp"
#include "vaultstore/fill/PublishedIdentities.hpp"
#include "vaultstore/storage/StorageError.hpp"

#include "EnvironmentOverride.hpp"
#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

using corvanta::testing::EnvironmentOverride;
using corvanta::testing::TemporaryFolder;
using vaultstore::CredentialDescriptor;
using vaultstore::LiveCredentialIdentityStore;
using vaultstore::PasskeyDescriptor;
using vaultstore::PublishedIdentities;
using vaultstore::StorageError;

namespace {

// The test expects two one-time codes from these three entries, which matches the two entries
// whose last field is true, with the third entry second.
const std::vector<CredentialDescriptor> kCredentials = {
    {"example.com", "jane", "A|example.com", true},
    {"mail.example.com", "jane", "A|mail.example.com", false},
    {"\u00e9cole.fr", "Jos\u00e9", "B|\u00e9cole.fr", true},
};
// The bytes show the file form: {0xfb,0xff,0x01} splits into the 6-bit groups 62,63,60,1 and is
// written as "-_8B", and {0x00} is written as "AA", with no padding. The mixed-case relying party
// stays as it is.
const std::vector<PasskeyDescriptor> kPasskeys = {
    {"Example.COM", "jane", {0xfb, 0xff, 0x01}, {0x00}, "A|Example.COM"},
};

// Reads the raw bytes, so a check can show that a job left the file byte for byte unchanged.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Masks to the permission bits, setuid, setgid and sticky included, so the result can be compared
// with 0600. A failed stat is recorded as a test failure, and then the zeroed struct gives 0.
mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

struct VaultFolder {
    TemporaryFolder folder;
    std::filesystem::path identities() const { return folder / PublishedIdentities::fileName; }
    // An empty marker file is enough to turn publishing on for this folder.
    void enableAutoFill() const { corvanta::testing::writeFile(folder / "autofill-enabled", {}); }
};

}  // namespace

TEST(PublishedIdentities, PasswordsThenOneTimeCodesThenPasskeysInTheFileForm) {
    const auto identities = PublishedIdentities::from(kCredentials, kPasskeys);
    EXPECT_EQ(identities.passwords.size(), 3u);
    ASSERT_EQ(identities.oneTimeCodes.size(), 2u);
    EXPECT_EQ(identities.oneTimeCodes[1].recordIdentifier, "B|\u00e9cole.fr");
    EXPECT_EQ(identities.oneTimeCodes[1].label, "Jos\u00e9");

    // With one credential and one passkey, the exact text shows the key order and the password,
    // one-time code, passkey order.
    const auto single = PublishedIdentities::from({kCredentials[0]}, kPasskeys).json();
    EXPECT_EQ(single, R"({"version":1,"identities":[)"
                      R"({"type":"password","serviceIdentifier":{"identifier":"example.com","type":"domain"},)"
                      R"("user":"jane","recordIdentifier":"A|example.com"},)"
                      R"({"type":"oneTimeCode","serviceIdentifier":{"identifier":"example.com","type":"domain"},)"
                      R"("label":"jane","recordIdentifier":"A|example.com"},)"
                      R"({"type":"passkey","relyingPartyIdentifier":"Example.COM","userName":"jane",)"
                      R"("credentialID":"-_8B","userHandle":"AA","recordIdentifier":"A|Example.COM"}]})");
    // A round trip must give back an equal value, and the empty default must too.
    EXPECT_EQ(PublishedIdentities::parse(identities.json()), identities);
    EXPECT_EQ(PublishedIdentities::parse(PublishedIdentities{}.json()), PublishedIdentities{});
}

TEST(PublishedIdentities, AnythingElseIsInvalidContent) {
    const char* bad[] = {
        "",
        "[]",
        R"({"version":2,"identities":[]})",
        R"({"version":1})",
        R"({"version":1,"identities":[1]})",
        R"({"version":1,"identities":[{"type":"card"}]})",
        R"({"version":1,"identities":[{"type":"password","user":"u","recordIdentifier":"r"}]})",
        R"({"version":1,"identities":[{"type":"password","serviceIdentifier":{"identifier":"h","type":"url"},)"
        R"("user":"u","recordIdentifier":"r"}]})",
        R"({"version":1,"identities":[{"type":"passkey","relyingPartyIdentifier":"r","userName":"u",)"
        R"("credentialID":"!!","userHandle":"AA","recordIdentifier":"r"}]})",
    };
    // Each text must throw StorageError of kind invalidContent, carrying the path given as parse's
    // second argument. The cases are: no text, an array, a wrong version, no identities, a
    // non-object entry, an unknown type, no serviceIdentifier, a non-domain service type and a
    // credentialID that is not base64url.
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            PublishedIdentities::parse(text, "identities.json");
            ADD_FAILURE() << "accepted";
        } catch (const StorageError& error) {
            EXPECT_EQ(error.kind(), StorageError::Case::invalidContent);
            EXPECT_EQ(error.path(), "identities.json");
        }
    }
}

TEST(LiveCredentialIdentityStore, PublishesOnlyWhileAutoFillIsOn) {
    VaultFolder vault;
    LiveCredentialIdentityStore store(vault.folder.path());
    // AutoFill is still off here, so this job writes nothing.
    store.replaceAll(kCredentials, kPasskeys);
    store.waitUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(vault.identities()));

    vault.enableAutoFill();
    store.replaceAll(kCredentials, kPasskeys);
    store.waitUntilIdle();
    EXPECT_EQ(PublishedIdentities::read(vault.identities()), PublishedIdentities::from(kCredentials, kPasskeys));
    EXPECT_EQ(permissionsOf(vault.identities()), 0600u);

    // Turned off again: what was published stays until it is removed.
    std::filesystem::remove(vault.folder / "autofill-enabled");
    // The content is kept so the next check can show that replaceAll with AutoFill off leaves it
    // alone.
    const std::string before = contentOf(vault.identities());
    store.replaceAll({}, {});
    store.waitUntilIdle();
    EXPECT_EQ(contentOf(vault.identities()), before);

    // Removal does not ask whether AutoFill is on; no file means no identities.
    store.removeAll();
    store.waitUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(vault.identities()));
    EXPECT_EQ(PublishedIdentities::read(vault.identities()), PublishedIdentities{});
}

TEST(LiveCredentialIdentityStore, JobsRunInCallOrderAndCopiesShareThem) {
    VaultFolder vault;
    vault.enableAutoFill();
    {
        LiveCredentialIdentityStore store(vault.folder.path());
        // The copy shares the store's queue, so waiting on the copy also waits for jobs queued
        // through the store.
        const LiveCredentialIdentityStore copy = store;
        for (int round = 0; round < 20; ++round) store.replaceAll(kCredentials, kPasskeys);
        store.removeAll();
        // The queue keeps call order: after twenty replaces and a removal, only this last one is
        // left in the file.
        store.replaceAll({kCredentials[1]}, {});
        copy.waitUntilIdle();
        EXPECT_EQ(PublishedIdentities::read(vault.identities()), PublishedIdentities::from({kCredentials[1]}, {}));
        store.replaceAll({}, {});
        store.removeAll();
        // The last copy to go runs what is still queued before it is gone.
    }
    // Destroying the last copy ran the queued replace and removal, so the file is gone.
    EXPECT_FALSE(std::filesystem::exists(vault.identities()));
}

TEST(LiveCredentialIdentityStore, AFailedWriteChangesNothingAndTheNextJobStillRuns) {
    VaultFolder vault;
    vault.enableAutoFill();
    // A folder where the file should be: the rename fails, and nobody hears of it.
    std::filesystem::create_directories(vault.identities() / "inside");
    // The directory in the file's place makes the job's final rename fail without any error
    // reaching the caller.
    LiveCredentialIdentityStore store(vault.folder.path());
    store.replaceAll(kCredentials, kPasskeys);
    store.waitUntilIdle();
    EXPECT_TRUE(std::filesystem::is_directory(vault.identities()));

    // Once the obstacle is gone, the next job still runs and publishes.
    std::filesystem::remove_all(vault.identities());
    store.replaceAll(kCredentials, {});
    store.waitUntilIdle();
    EXPECT_EQ(PublishedIdentities::read(vault.identities()).passwords.size(), 3u);
}

TEST(LiveCredentialIdentityStore, TheDefaultStoreUsesTheVaultFolder) {
    TemporaryFolder data;
    // The store built with no arguments uses XDG_DATA_HOME/corvanta as its folder.
    EnvironmentOverride dataHome("XDG_DATA_HOME", data.path().string());
    const auto folder = data / "corvanta";
    std::filesystem::create_directory(folder);
    corvanta::testing::writeFile(folder / "autofill-enabled", {});
    LiveCredentialIdentityStore store;
    store.replaceAll({kCredentials[0]}, {});
    store.waitUntilIdle();
    EXPECT_EQ(PublishedIdentities::read(folder / "identities.json").passwords.size(), 1u);
}

TEST(LiveCredentialIdentityStore, AGuardedPublicationLandsOnlyWhenTheGuardRunsIt) {
    VaultFolder vault;
    vault.enableAutoFill();
    LiveCredentialIdentityStore store(vault.folder.path());
    store.replaceAll({kCredentials[0]}, {});
    store.waitUntilIdle();
    const std::string before = contentOf(vault.identities());

    // Refused (the session it belongs to is over): nothing changes, nothing is left.
    store.replaceAllWhile(kCredentials, kPasskeys, [](const std::function<void()>&) { return false; });
    store.waitUntilIdle();
    EXPECT_EQ(contentOf(vault.identities()), before);
    for (const auto& entry : std::filesystem::directory_iterator(vault.folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

    bool ran = false;
    // The guard is handed a publish function; calling it puts the fully written file in place.
    store.replaceAllWhile(kCredentials, kPasskeys, [&](const std::function<void()>& publish) {
        // The file is already written in full; the guard puts it in place.
        publish();
        ran = true;
        return true;
    });
    store.waitUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(PublishedIdentities::read(vault.identities()), PublishedIdentities::from(kCredentials, kPasskeys));
}

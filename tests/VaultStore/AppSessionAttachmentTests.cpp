// The session saving an item's files against the loopback test vault server: off the
// interface thread with progress, a cancel, and a lock that stops a download in flight.

#include "CoreTestMain.hpp"

#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/session/AttachmentDownload.hpp"

#include "EventLoopWait.hpp"
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "TestAttachmentFiles.hpp"
#include "TestVaultServer.hpp"
#include "VaultFixture.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <filesystem>
#include <set>
#include <string>

using namespace vaultstore;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::TestAttachmentFiles;
using corvanta::testing::TestVaultServer;
using corvanta::testing::VaultFixture;
using corvanta::testing::waitUntil;
using State = AppSession::State;
namespace bj = boost::json;

namespace {

const VaultFixture& fixture() {
    return VaultFixture::load();
}

// Deterministic filler bytes. For example, i = 10 gives 310 + 2 = 312, masked to 56.
std::string sampleBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 5) & 0xFF);
    return bytes;
}

// Members are built in declaration order: files needs server and cache needs folder, so those come
// first. folder holds the cache and downloads receives saved files, so a look into downloads sees
// only what a save left there.
struct AttachmentSaveTest : ::testing::Test {
    TemporaryFolder folder;
    TemporaryFolder downloads;
    TestVaultServer server;
    TestAttachmentFiles files{server};
    VaultCache cache{folder.path()};
    std::unique_ptr<AppSession> session;
    const std::string small = sampleBytes(300000);
    // 20 << 20 is 20971520 bytes. The cancel and lock tests act on its first progress report while
    // this file is still downloading.
    const std::string large = sampleBytes(std::size_t{20} << 20);

    void SetUp() override {
        server.addAccount(fixture().serverAccount());
        const auto userKey = fixture().userKey();
        bj::array attachments;
        // Three attachments go on one item: small, large and damaged. Damaged reuses the small
        // content but flips the lowest bit of one byte of its encrypted body. Each record's url
        // becomes a stale link, which the first test checks is never requested.
        for (const auto& [id, content, corrupt] :
             {std::tuple{"small", &small, false}, std::tuple{"large", &large, false},
              std::tuple{"damaged", &small, true}}) {
            auto made = TestAttachmentFiles::make(id, std::string(id) + ".bin", *content, userKey);
            if (corrupt) made.body[60] ^= 0x01;
            made.record["url"] = files.staleLink(id);
            attachments.push_back(made.record);
            files.add({.cipherId = "note-with-files", .attachmentId = id, .body = std::move(made.body)});
        }
        server.addCipher(bj::object{
            {"id", "note-with-files"},
            {"type", 2},
            {"name",
             davivived::EncString::encrypt(davivived::toBytes(std::string_view("Files")), userKey).serialized()},
            {"attachments", std::move(attachments)}});
        // The session signs in against the loopback server. SetUp waits for the callback and
        // requires the unlocked state, showing the session's error message if that fails.
        session = std::make_unique<AppSession>(
            cache, std::make_shared<InMemoryKeyStore>(),
            std::make_shared<LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
            std::make_shared<corvanta::testing::RecordingIdentityPublisher>(), UsageLog(folder.path()),
            RefreshTokenStore(std::make_shared<InMemoryKeyStore>()), davivived::UrlSession::shared());
        bool done = false;
        session->login(server.url(), fixture().text("typedEmail"), fixture().text("password"), [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(session->state(), State::unlocked) << session->errorMessage().value_or("");
    }

    // Lists the file names directly inside a folder. An empty set shows that a failed or stopped
    // save left neither the target nor any partial file.
    std::set<std::string> namesIn(const std::filesystem::path& path) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) names.insert(entry.path().filename());
        return names;
    }

    // Starts a save to downloads/saved.bin and optionally hands back the number saveAttachment
    // returns. It then waits up to 60 seconds for the finishing callback. On timeout the failed
    // expectation is recorded and a default result is returned.
    AppSession::AttachmentSaveResult save(const std::string& id, const std::function<void(std::uint64_t)>& onProgress,
                                          std::uint64_t* number = nullptr) {
        std::optional<AppSession::AttachmentSaveResult> result;
        const auto started =
            session->saveAttachment("note-with-files", id, downloads.path() / "saved.bin", onProgress,
                                    [&](const AppSession::AttachmentSaveResult& ended) { result = ended; });
        if (number) *number = started;
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        return result.value_or(AppSession::AttachmentSaveResult{});
    }
};

// The sync lists all three files in the server's order. Saving the small one writes its exact
// bytes with at least one progress report. The session stays unlocked and writable afterwards.
TEST_F(AttachmentSaveTest, TheSyncListsTheFilesAndASaveWritesOneWholeWithProgress) {
    const auto& items = session->items();
    const auto item = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.id == "note-with-files"; });
    ASSERT_NE(item, items.end());
    ASSERT_EQ(item->attachments.size(), 3U);
    EXPECT_EQ(item->attachments[0].fileName, "small.bin");

    std::vector<std::uint64_t> reports;
    const auto result = save("small", [&](std::uint64_t received) { reports.push_back(received); });
    EXPECT_TRUE(result.saved) << result.message.value_or("");
    EXPECT_EQ(corvanta::testing::readFile(downloads.path() / "saved.bin"), small);
    EXPECT_FALSE(reports.empty());
    // The sync's own link is never used: it may have expired.
    for (const auto& request : server.requests()) EXPECT_FALSE(request.path.starts_with("/stale/"));
    EXPECT_EQ(session->state(), State::unlocked);
    EXPECT_TRUE(session->canWrite());
}

// A single flipped bit in the encrypted body must fail the save with the damaged sentence and
// leave nothing in downloads.
TEST_F(AttachmentSaveTest, ADamagedFileSaysSoAndLeavesNothing) {
    const auto result = save("damaged", {});
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.message, std::string(AttachmentDownload::kDamagedSentence));
    EXPECT_TRUE(namesIn(downloads.path()).empty());
}

// The progress callback cancels using the number the save returned. The result must be cancelled
// with no message and no files left, and the session stays unlocked.
TEST_F(AttachmentSaveTest, ACancelStopsTheDownloadAndRemovesItsFiles) {
    std::uint64_t number = 0;
    const auto result = save(
        "large", [&](std::uint64_t) { session->cancelAttachmentSave(number); }, &number);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.saved);
    EXPECT_FALSE(result.message.has_value());
    EXPECT_TRUE(namesIn(downloads.path()).empty());
    EXPECT_EQ(session->state(), State::unlocked);
}

// The state check lets only the first progress report lock the session. The save must end
// cancelled with its files removed, and the session stays locked.
TEST_F(AttachmentSaveTest, ALockStopsTheDownloadAndRemovesItsFiles) {
    const auto result = save("large", [&](std::uint64_t) {
        if (session->state() == State::unlocked) session->lock(AppSession::LockReason::userRequested);
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.saved);
    EXPECT_TRUE(namesIn(downloads.path()).empty());
    EXPECT_EQ(session->state(), State::locked);
}

}  // namespace

// The built KRVHost driven as a browser drives it: a framed client on its standard streams,
// over a vault cache of the independent fixture in a temporary data folder.

#include "ChildProcess.hpp"
#include "DerivationTiming.hpp"
#include "ExternalCommand.hpp"
#include "FixtureCache.hpp"
#include "HostClient.hpp"
#include "ListeningSocket.hpp"
#include "VaultFixture.hpp"
#include "messaging/FrameReader.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "vaultstore/lock/LockEpoch.hpp"
#include "vaultstore/storage/LogoutMark.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using corvanta::testing::ChildProcess;
using corvanta::testing::VaultFixture;
using corvanta::testing::hostclient::ask;
using corvanta::testing::hostclient::reply;
namespace bj = boost::json;
namespace hostclient = corvanta::testing::hostclient;

const std::string origin = "chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna/";

std::string frame(std::string_view body) {
    return krvhost::frameReply(body);
}

std::string lengthOnly(std::uint32_t length) {
    std::string bytes(4, '\0');
    for (unsigned i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFFU);
    return bytes;
}

class KRVHostTests : public ::testing::Test {
protected:
    void SetUp() override {
        // A vault folder of its own, and no desktop unless a test gives one.
        environment_ = hostclient::environment(vault_.path());
    }
    void setEnvironment(const std::string& name, const std::string& value) {
        std::erase_if(environment_, [&](const std::string& entry) { return entry.starts_with(name + "="); });
        environment_.push_back(name + "=" + value);
    }
    std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), KRVHOST_PATH);
        return std::make_unique<ChildProcess>(arguments, environment_);
    }

    // The application's cache of the fixture account in the host's vault folder.
    std::filesystem::path writeVault(std::string_view syncBody = VaultFixture::load().syncBody) {
        const VaultFixture& fixture = VaultFixture::load();
        return writeVault(
            vaultstore::VaultMetadata{.serverURL = "https://vault.example",
                                      .email = fixture.text("typedEmail"),
                                      .kdf = davivived::KdfConfig{davivived::KdfConfig::Algorithm::pbkdf2Sha256,
                                                                  fixture.account.at("kdfIterations").as_int64()},
                                      .protectedUserKey = fixture.text("protectedUserKey")},
            syncBody);
    }
    std::filesystem::path writeVault(const vaultstore::VaultMetadata& metadata,
                                     std::string_view syncBody = VaultFixture::load().syncBody) {
        const auto folder = vault_ / "corvanta";
        std::filesystem::create_directories(folder);
        vaultstore::VaultCache(folder).save(vaultstore::CachedVault{metadata, davivived::toBytes(syncBody)});
        return folder;
    }
    static std::string unlockRequest(std::string_view password) {
        return R"({"v":1,"type":"unlockPassword","password":)" + bj::serialize(bj::value(password)) + "}";
    }
    static std::string rightPassword() { return VaultFixture::load().text("password"); }

    corvanta::testing::TemporaryFolder vault_;
    std::vector<std::string> environment_;
};

bj::object json(std::string_view text) {
    return bj::parse(text).as_object();
}

TEST_F(KRVHostTests, OnlyTheProductsExtensionIsAnswered) {
    // clang-format off
    const struct { std::vector<std::string> arguments; bool accepted; } callers[] = {
        {{}, false},
        {{"chrome-extension://HJMCAEKLPBDFGNOIAHCEJBKMDPLOFGNA/"}, false},
        {{"chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna"}, false},
        {{"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, false},
        {{" " + origin}, false},
        {{origin}, true},
        {{origin + "popup.html"}, true},
        {{"--parent-window=0", origin + "x"}, true},
        {{origin, "--corvanta-clipboard-owner"}, true},
    };
    // clang-format on
    for (const auto& caller : callers) {
        SCOPED_TRACE(caller.arguments.empty() ? "(none)" : caller.arguments.back());
        auto host = start(caller.arguments);
        host->closeInput();
        ASSERT_EQ(host->wait(), caller.accepted ? 0 : 1);
        EXPECT_EQ(host->remainingOutput(), "");
        EXPECT_EQ(host->remainingError(), caller.accepted ? "" : "krv-host: unknown caller\n");
    }
}

TEST_F(KRVHostTests, AnswersEachFrameAndEndsWithZeroAtTheEndOfInput) {
    auto host = start({origin});
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"lock"})") + frame("{}")));
    EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");
    EXPECT_EQ(reply(*host), R"({"v":1,"error":"unsupported"})");
    // A frame cut in the middle waits for the rest.
    const std::string split = frame(R"({"v":1,"type":"status"})");
    ASSERT_TRUE(host->write(split.substr(0, 2)));
    ASSERT_TRUE(host->write(split.substr(2, 9)));
    ASSERT_TRUE(host->write(split.substr(11)));
    EXPECT_EQ(reply(*host), R"({"v":1,"state":"locked","hasVault":false,"biometrics":false})");
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(host->remainingOutput(), "");
    EXPECT_EQ(host->remainingError(), "");
}

TEST_F(KRVHostTests, FrameOfExactlyOneMebibyteIsAnsweredAndOneByteMoreEndsTheHostAtOnce) {
    auto host = start({origin});
    std::string body = R"({"v":1,"type":"lock","pad":")";
    body += std::string(krvhost::FrameReader::maxFrameLength - body.size() - 2, 'p') + "\"}";
    ASSERT_EQ(body.size(), 1048576U);
    ASSERT_TRUE(host->write(frame(body)));
    EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");

    // Only the length, with the input still open: the host does not wait for the body.
    ASSERT_TRUE(host->write(lengthOnly(1048577)));
    EXPECT_EQ(host->wait(10s), 1);
    EXPECT_EQ(host->remainingOutput(), "");
    EXPECT_EQ(host->remainingError(), "");
}

TEST_F(KRVHostTests, BadFrameAfterAGoodOneGetsNoReplyAndEndsWithOne) {
    // clang-format off
    const std::string_view badBodies[] = {"[1]", "{\"v\":1,", "42", "{\"a\":\"\xc3\x28\"}"};
    // clang-format on
    for (const auto bad : badBodies) {
        SCOPED_TRACE(std::string(bad));
        auto host = start({origin});
        ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"lock"})") + frame(bad)));
        EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");
        EXPECT_EQ(host->wait(10s), 1);
        EXPECT_EQ(host->remainingOutput(), "");
        EXPECT_EQ(host->remainingError(), "");
    }
}

TEST_F(KRVHostTests, BrowserThatStopsReadingEndsTheHostWithZero) {
    auto host = start({origin});
    host->closeOutput();
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"lock"})")));
    EXPECT_EQ(host->wait(10s), 0);
    EXPECT_EQ(host->remainingError(), "");
}

TEST_F(KRVHostTests, ServesTheApplicationsVaultFromUnlockToFill) {
    const auto folder = writeVault();
    auto host = start({origin});
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"status"})"),
              json(R"({"v":1,"state":"locked","hasVault":true,"biometrics":false,"cacheAgeDays":0})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"login"})"), json(R"({"v":1,"error":"locked"})"));
    EXPECT_EQ(ask(*host, unlockRequest("not the password")), json(R"({"v":1,"error":"Incorrect master password."})"));
    EXPECT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"status"})").at("state"), "unlocked");
    // A wrong password later leaves the vault open.
    EXPECT_EQ(ask(*host, unlockRequest("")), json(R"({"v":1,"error":"Incorrect master password."})"));

    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"login","host":"WWW.Example.com"})"),
              json(R"({"v":1,"total":1,"items":[{"id":"c0000000-0000-4000-8000-000000000001",)"
                   R"("name":"Café ☕ 日本","kind":"login","subtitle":"alice@example.com"}]})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"card"})"),
              json(R"({"v":1,"total":2,"items":[{"id":"c0000000-0000-4000-8000-000000000004","name":"Visa",)"
                   R"("kind":"card","subtitle":"•••• 1234"},{"id":"c0000000-0000-4000-8000-000000000010",)"
                   R"("name":"Empty card","kind":"card","subtitle":""}]})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"fill","itemId":"c0000000-0000-4000-8000-000000000004"})"),
              json(R"({"v":1,"fields":[{"key":"ccName","value":"Alice Example","secret":false},)"
                   R"({"key":"ccNumber","value":"4111 1111 1111 1234","secret":true},)"
                   R"({"key":"ccExpMonth","value":"07","secret":false},)"
                   R"({"key":"ccExpYear","value":"2031","secret":false},)"
                   R"({"key":"ccExp","value":"07/2031","secret":false},)"
                   R"({"key":"ccCsc","value":"123","secret":true}]})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"fill","itemId":"gone"})"),
              json(R"({"v":1,"error":"That item is no longer in the vault."})"));

    // The host writes the usage log (and its lock file) and nothing else into the vault folder.
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"recordFill","itemId":"c0000000-0000-4000-8000-000000000004"})"),
              json(R"({"v":1,"ok":true})"));
    EXPECT_TRUE(vaultstore::UsageLog(folder).load().contains("c0000000-0000-4000-8000-000000000004"));
    // No device-owner check can run here (no bus): the stored key is never read.
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"unlockBiometric"})"),
              json(R"({"v":1,"error":"Biometric unlock is not available. Use your master password."})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"stash","password":"p"})"), json(R"({"v":1,"error":"unsupported"})"));
    const auto generated = ask(*host, R"({"v":1,"type":"generate"})");
    ASSERT_TRUE(generated.contains("value"));
    EXPECT_EQ(generated.at("value").as_string().size(), 20U);

    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(host->remainingOutput(), "");
    EXPECT_EQ(host->remainingError(), "");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        written.push_back(entry.path().filename().string());
    }
    std::sort(written.begin(), written.end());
    // The fill's use, and the lock files of the usage log and of the vault folder's commits.
    EXPECT_EQ(written, (std::vector<std::string>{".vault.lock", "usage.json", "usage.json.lock", "vault.json"}));
}

// An Argon2id account opens in the host as in the application; settings the host cannot
// derive with are named in the reply, and the vault stays locked.
TEST_F(KRVHostTests, UnlocksAnArgon2idAccountAndNamesSettingsItCannotUse) {
    const auto argon = davivived::KdfConfig::argon2(2, 15, 1);
    auto metadata = corvanta::testing::fixtureMetadata("https://vault.example", argon);
    writeVault(metadata);
    auto host = start({origin});
    EXPECT_EQ(ask(*host, unlockRequest("not the password")), json(R"({"v":1,"error":"Incorrect master password."})"));
    EXPECT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"card"})").at("total"), 2);
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);

    metadata.kdf.parallelism = 32;
    writeVault(metadata);
    host = start({origin});
    EXPECT_EQ(
        ask(*host, unlockRequest(rightPassword())),
        json(R"({"v":1,"error":"This account's key settings are not supported here: parallelism 32 (1 to 16)."})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"status"})").at("state"), "locked");
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
}

// The browser goes while an unlock derives: the host ends without waiting for the derivation
// (of the most PBKDF2 rounds an account may have, measured here since machines differ).
TEST_F(KRVHostTests, TheEndOfInputDuringAnUnlockEndsTheHostWithoutWaitingForTheDerivation) {
    const davivived::KdfConfig kdf{davivived::KdfConfig::Algorithm::pbkdf2Sha256, 5'000'000};
    auto began = std::chrono::steady_clock::now();
    static_cast<void>(
        davivived::MasterKey::deriveWithEmail(rightPassword(), VaultFixture::load().text("typedEmail"), kdf));
    const auto derivation = std::chrono::steady_clock::now() - began;
    writeVault(corvanta::testing::fixtureMetadata("https://vault.example", kdf));

    auto host = start({origin});
    ASSERT_TRUE(host->write(frame(unlockRequest(rightPassword()))));
    std::this_thread::sleep_for(derivation / 3);  // well into the derivation
    began = std::chrono::steady_clock::now();
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    const auto ending = std::chrono::steady_clock::now() - began;
    EXPECT_LT(ending, derivation / 2) << corvanta::testing::tookAgainstDerivation("ending", ending, derivation);
}

TEST_F(KRVHostTests, AFillThatCouldNotBeRecordedInTimeIsWrittenAsTheHostEnds) {
    const auto folder = writeVault();
    const std::string item = "c0000000-0000-4000-8000-000000000004";
    auto host = start({origin});
    ASSERT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    // The application holds the usage log's lock while the fill is recorded; the browser
    // closes the host right after.
    const auto lockFile = folder / "usage.json.lock";
    const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"recordFill","itemId":")" + item + R"("})"), json(R"({"v":1,"ok":true})"));
    EXPECT_FALSE(vaultstore::UsageLog(folder).load().contains(item));
    ::close(holder);  // lets go

    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_TRUE(vaultstore::UsageLog(folder).load().contains(item));
}

// The application logged out while another program held the vault folder: "vault.json" is
// still there, under the log-out's mark. The host does not open it.
TEST_F(KRVHostTests, AfterALogOutWhoseRemovalsArePendingTheVaultDoesNotOpen) {
    const auto folder = writeVault();
    vaultstore::LogoutMark(folder).place();
    auto host = start({origin});
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"status"})").at("hasVault"), false);
    EXPECT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"error":"Could not unlock the vault."})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"status"})").at("state"), "locked");
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
}

// A fill recorded while the application's log-out holds the vault folder waits for the
// host's end; by then the account is logged out, and the use is dropped instead of bringing
// the usage log back.
TEST_F(KRVHostTests, AFillKeptForTheEndIsDroppedAfterALogOut) {
    const auto folder = writeVault();
    const std::string item = "c0000000-0000-4000-8000-000000000004";
    auto host = start({origin});
    ASSERT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    const auto lockFile = folder / ".vault.lock";
    const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"recordFill","itemId":")" + item + R"("})"), json(R"({"v":1,"ok":true})"));
    EXPECT_FALSE(std::filesystem::exists(folder / "usage.json"));
    // The application's log-out: its mark, then (under the lock it holds) the file.
    vaultstore::LogoutMark(folder).place();
    std::filesystem::remove(folder / "vault.json");
    ::close(holder);  // lets go

    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "usage.json")) << "the host's end brought the usage log back";
}

TEST_F(KRVHostTests, AnswerTooLargeForTheBrowserIsReplacedAndSmallerPagesStillWork) {
    // One login whose name alone is longer than a browser accepts in one message.
    bj::value sync = VaultFixture::load().syncTree();
    auto& login = sync.at("ciphers").as_array().at(0).as_object();
    ASSERT_EQ(login.at("key"), nullptr);  // encrypted under the user key itself
    const std::string longName(1100 * 1024, 'n');
    login["name"] =
        davivived::EncString::encrypt(davivived::asBytes(longName), VaultFixture::load().userKey()).serialized();
    writeVault(bj::serialize(sync));

    auto host = start({origin});
    ASSERT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"login"})"),
              json(R"({"v":1,"error":"The answer is too large for the browser."})"));
    const auto page = ask(*host, R"({"v":1,"type":"list","kind":"login","offset":1})");
    EXPECT_EQ(page.at("total"), 3);
    EXPECT_EQ(page.at("items").as_array().size(), 2U);
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
}

TEST_F(KRVHostTests, ApplicationLockThroughTheCounterLocksBeforeTheNextRequest) {
    const auto folder = writeVault();
    const vaultstore::LockEpoch epoch(folder / "lockEpoch");
    epoch.advance();
    auto host = start({origin});
    ASSERT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"card"})").at("total"), 2);

    epoch.advance();  // the application locked its session
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"card"})"), json(R"({"v":1,"error":"locked"})"));
    ASSERT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"card"})").at("total"), 2);
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(epoch.read(), 2);  // the host only reads the counter
}

// The folder stops holding an account while the host has it open, and the counter stays
// where it was: a log-out's mark, or "vault.json" gone. Whatever the next request asks, the
// host is locked by then: no item goes out, and its status never calls unlocked a vault
// that is not there.
TEST_F(KRVHostTests, AHostWhoseFolderNoLongerHoldsAnAccountLocksBeforeTheNextRequest) {
    const auto markPlaced = [](const std::filesystem::path& folder) { vaultstore::LogoutMark(folder).place(); };
    const auto cacheRemoved = [](const std::filesystem::path& folder) {
        std::filesystem::remove(folder / "vault.json");
    };
    const std::string list = R"({"v":1,"type":"list","kind":"card"})";
    const std::string fill = R"({"v":1,"type":"fill","itemId":"c0000000-0000-4000-8000-000000000004"})";
    const std::string status = R"({"v":1,"type":"status"})";
    const bj::object locked = json(R"({"v":1,"error":"locked"})");
    const bj::object lockedStatus = json(R"({"v":1,"state":"locked","hasVault":false,"biometrics":false})");
    // clang-format off
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> leave;
        std::string request;
        bj::object answer;
    } cases[] = {
        {"mark, then list", markPlaced, list, locked},
        {"mark, then fill", markPlaced, fill, locked},
        {"mark, then status", markPlaced, status, lockedStatus},
        {"vault.json removed, then list", cacheRemoved, list, locked},
        {"vault.json removed, then fill", cacheRemoved, fill, locked},
        {"vault.json removed, then status", cacheRemoved, status, lockedStatus},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = writeVault();
        std::filesystem::remove(folder / vaultstore::LogoutMark::fileName);
        auto host = start({origin});
        ASSERT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
        ASSERT_EQ(ask(*host, list).at("total"), 2);

        c.leave(folder);
        auto answer = ask(*host, c.request);
        answer.erase("cacheAgeDays");  // "vault.json" may still be there under the mark
        EXPECT_EQ(answer, c.answer);
        host->closeInput();
        EXPECT_EQ(host->wait(), 0);
        EXPECT_FALSE(std::filesystem::exists(folder / "lockEpoch"));
    }
}

TEST_F(KRVHostTests, ScreenLockOnTheSessionBusLocksWhileTheHostKeepsRunning) {
    writeVault();
    const corvanta::testing::PrivateBus bus;
    setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus.address());
    auto host = start({origin});
    ASSERT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    ASSERT_EQ(ask(*host, R"({"v":1,"type":"status"})").at("state"), "unlocked");

    // The host subscribes before it reads its input, but the bus may deliver the match
    // rule late: emit until the lock shows, and fail if it never does.
    const std::string emit = "dbus-send --bus=" + bus.address() +
                             " --type=signal /org/freedesktop/ScreenSaver org.freedesktop.ScreenSaver.ActiveChanged "
                             "boolean:true";
    std::string state = "unlocked";
    for (int attempt = 0; attempt < 100 && state == "unlocked"; ++attempt) {
        ASSERT_EQ(corvanta::testing::runCommand(emit), 0);
        std::this_thread::sleep_for(50ms);
        state = std::string(ask(*host, R"({"v":1,"type":"status"})").at("state").as_string());
    }
    EXPECT_EQ(state, "locked");
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"card"})"), json(R"({"v":1,"error":"locked"})"));

    // Still running: it unlocks again, and the screen turning off its saver does not lock.
    ASSERT_EQ(ask(*host, unlockRequest(rightPassword())), json(R"({"v":1,"ok":true})"));
    const std::string deactivate = "dbus-send --bus=" + bus.address() +
                                   " --type=signal /org/freedesktop/ScreenSaver "
                                   "org.freedesktop.ScreenSaver.ActiveChanged boolean:false";
    ASSERT_EQ(corvanta::testing::runCommand(deactivate), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ask(*host, R"({"v":1,"type":"list","kind":"card"})").at("total"), 2);
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(host->remainingError(), "");
}

// The host starts for every page that talks to the extension: it loads neither the
// graphical libraries (the clipboard has a helper program of its own) nor the network
// library (the browser protocol never writes to the server).
TEST_F(KRVHostTests, RunsWithoutTheGraphicalAndNetworkLibraries) {
    auto host = start({origin});
    // Answered, so start-up is over and everything it loads is mapped.
    ASSERT_EQ(ask(*host, R"({"v":1,"type":"status"})").at("state"), "locked");
    std::ifstream maps("/proc/" + std::to_string(host->pid()) + "/maps");
    ASSERT_TRUE(maps.is_open());
    std::set<std::string> unwanted;
    for (std::string line; std::getline(maps, line);) {
        for (const std::string_view library : {"libQt6Gui", "libQt6Widgets", "libcurl", "libGL", "libxcb"}) {
            if (line.find(library) != std::string::npos) unwanted.insert(line.substr(line.rfind(' ') + 1));
        }
    }
    EXPECT_EQ(unwanted, std::set<std::string>{});
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
}

TEST_F(KRVHostTests, CopyWithoutADisplaySaysSo) {
    auto host = start({origin});
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"copy","value":"hunter2"})")));
    EXPECT_EQ(reply(*host), R"({"v":1,"error":"Could not copy to the clipboard."})");
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(host->remainingError(), "");
}

TEST_F(KRVHostTests, CopyToAnXServerThatNeverAnswersGivesUpInTimeAndLeavesNothingBehind) {
    // The owner asks the display before it takes the value, within the same bound as every
    // program that opens a display, and nothing of it stays connected (and holding the value)
    // to a server that accepted and went silent.
    const corvanta::testing::SilentXServer silent;
    ASSERT_TRUE(silent.listening());
    for (const char* platform : {"", "xcb"}) {
        SCOPED_TRACE(std::string("QT_QPA_PLATFORM=") + platform);
        setEnvironment("DISPLAY", silent.name());
        setEnvironment("QT_QPA_PLATFORM", platform);
        auto host = start({origin});
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"copy","value":"hunter2"})")));
        EXPECT_EQ(reply(*host), R"({"v":1,"error":"Could not copy to the clipboard."})");
        // The bound is 5 s; the host itself would give up waiting for the owner after 10 s.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
        EXPECT_TRUE(silent.socket().everyClientLeft(3s));
        host->closeInput();
        EXPECT_EQ(host->wait(), 0);
    }
}

TEST_F(KRVHostTests, CopiedValueOutlivesTheHostAsASecretOnTheClipboard) {
    const corvanta::testing::PrivateDisplay display;
    setEnvironment("DISPLAY", display.name());
    setEnvironment("QT_QPA_PLATFORM", "xcb");
    const std::string xclip = "DISPLAY=" + display.name() + " xclip -selection clipboard ";

    auto host = start({origin});
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"copy","value":"first secret"})")));
    EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");
    ASSERT_TRUE(host->write(frame(R"({"v":1,"type":"copy","value":"pässwörd 🔑"})")));
    EXPECT_EQ(reply(*host), R"({"v":1,"ok":true})");
    host->closeInput();
    ASSERT_EQ(host->wait(), 0);
    EXPECT_EQ(host->remainingError(), "");

    // The browser has ended the host; the detached owner still serves the newest value,
    // marked so that clipboard history tools skip it.
    const corvanta::testing::TemporaryFolder out;
    ASSERT_EQ(corvanta::testing::runCommand(xclip + "-o > " + (out / "value").string()), 0);
    ASSERT_EQ(corvanta::testing::runCommand(xclip + "-t TARGETS -o > " + (out / "targets").string()), 0);
    const auto read = [&](const char* name) {
        std::ifstream in(out / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(read("value"), "pässwörd 🔑");
    EXPECT_NE(read("targets").find("x-kde-passwordManagerHint"), std::string::npos) << read("targets");
}

}  // namespace

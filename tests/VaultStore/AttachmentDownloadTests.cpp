// Saving an item's file: the fresh-link route, where the bearer token and the server's
// headers may go, redirects and expired links, the MAC before any plaintext, cancel, and
// what is left on disk after each way a download ends.

#include "Files.hpp"
#include "TestAttachmentFiles.hpp"
#include "TestVaultServer.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/model/Attachment.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/AttachmentFetcher.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/net/VaultApiClient.hpp"
#include "vaultstore/session/AttachmentDownload.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

using namespace davivived;
using corvanta::testing::readFile;
using corvanta::testing::RecordedHeader;
using corvanta::testing::RecordedRequest;
using corvanta::testing::TestAttachmentFiles;
using corvanta::testing::TestVaultServer;
using vaultstore::AttachmentDownload;
using Failure = AttachmentDownload::Failure;
namespace fs = std::filesystem;

namespace {

// The header the client is set to send with its own API requests. The tests check that it reaches
// the server's host only, and in tests that set requiredHeader, a same-host link refuses any
// request that lacks it.
const RecordedHeader kProxyHeader{"CF-Access-Client-Id", "proxy-credential"};

// Each test gets its own temporary folder, a TestVaultServer whose file links TestAttachmentFiles
// serves, and a random item key. The callbacks that download passes in write renewals and
// lastProgress, so a test can read them after the download returns or throws.
class AttachmentDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so after the call pattern holds the name of the
        // folder it created.
        char pattern[] = "/tmp/corvanta-attachment-XXXXXX";
        // If mkdtemp fails, ASSERT ends SetUp here and folder stays empty.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    // Removes the folder and everything left in it, including any temporary file a failed download
    // left behind.
    void TearDown() override { fs::remove_all(folder); }

    // One file of cipher "c1" as attachment "a1", with what `adjust` changes.
    Attachment add(std::string_view plaintext, TestAttachmentFiles::LinkHost host, bool ownKey = true,
                   const std::function<void(TestAttachmentFiles::File&)>& adjust = {}) {
        // The file is encrypted for attachment a1 under itemKey. With ownKey it gets a key of its
        // own, which made.record carries encrypted under itemKey.
        const auto made = TestAttachmentFiles::make("a1", "f.bin", plaintext, itemKey, ownKey);
        TestAttachmentFiles::File file{.cipherId = "c1", .attachmentId = "a1", .body = made.body, .host = host};
        // Runs before the file is registered, so a test can set requiredHeader or redirects, or
        // damage the body the host will serve.
        if (adjust) adjust(file);
        files.add(std::move(file));
        // The attachment carries the key the download must decrypt with: the file's own key
        // recovered from the record, or itemKey itself for a file made without one.
        return Attachment{.id = "a1", .fileName = "f.bin", .fileKey = ownKey ? keyOf(made) : itemKey};
    }

    SymmetricCryptoKey keyOf(const TestAttachmentFiles::Made& made) const {
        // Decrypts the record's "key" string with itemKey and builds the symmetric key from the
        // resulting bytes.
        return SymmetricCryptoKey::fromData(
            EncString::decryptText(std::string_view(made.record.at("key").as_string()), itemKey, true));
    }

    // A new client is built on each call, so each test can choose the headers sent to the server:
    // kProxyHeader by default, none when it passes an empty list.
    void download(const Attachment& attachment, const AttachmentDownload::StopCheck& stop = {},
                  std::vector<HttpHeader> headers = {{kProxyHeader.name, SecureString(kProxyHeader.value)}}) {
        const VaultApiClient client(server.url(), UrlSession::shared(), std::move(headers));
        const AttachmentFetcher fetcher(client, [this](bool renew) {
            if (renew) ++renewals;
            // With staleToken set, the first request (renew false) gets "expired". Once that is
            // refused the fetcher must call again with renew true, which returns a real token and
            // counts one renewal.
            return SecureString(renew || !staleToken ? server.issueAccessToken() : std::string("expired"));
        });
        AttachmentDownload::run(fetcher, "c1", attachment, destination(), stop,
                                [this](std::uint64_t received) { lastProgress = received; });
    }

    // Always the same target, so a test can seed an old file there and check that it survives a
    // failed download.
    fs::path destination() const { return folder / "saved.bin"; }

    std::set<std::string> namesInFolder() const {
        std::set<std::string> names;
        // Lists only the folder's own entries, by file name, so any temporary file left beside
        // saved.bin shows up in the set.
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
        return names;
    }

    // The link requests of the server's own host (the attachment route excepted).
    std::vector<RecordedRequest> serverLinkRequests() const {
        std::vector<RecordedRequest> out;
        // Every recorded request outside /api/ on the server's own host is a link fetch or a
        // redirect hop.
        for (const auto& request : server.requests())
            if (!request.path.starts_with("/api/")) out.push_back(request);
        return out;
    }

    TestVaultServer server;
    TestAttachmentFiles files{server};
    SymmetricCryptoKey itemKey = SymmetricCryptoKey::random();
    fs::path folder;
    int renewals = 0;
    bool staleToken = false;
    std::uint64_t lastProgress = 0;
};

std::string sampleBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The value mixes i with i/7, so the bytes do not repeat every 256 positions and a misplaced
    // chunk changes the content. For example, i = 7 gives (917 + 1) & 0xFF = 150.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

mode_t modeOf(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    // Keeps the setuid, setgid and sticky bits as well as the permissions, so a comparison with
    // 0600 also proves that none of them is set.
    return info.st_mode & 07777;
}

TEST_F(AttachmentDownloadTest, AStorageHostLinkGetsNeitherTheBearerTokenNorTheServersHeaders) {
    const std::string plaintext = sampleBytes(100000);
    download(add(plaintext, TestAttachmentFiles::LinkHost::other));

    EXPECT_EQ(readFile(destination()), plaintext);
    // The saved file is readable and writable by its owner only.
    EXPECT_EQ(modeOf(destination()), 0600U);
    EXPECT_EQ(namesInFolder(), std::set<std::string>{"saved.bin"});
    // Progress counts the encrypted bytes received, so its last value equals the encrypted body's
    // length, not the plaintext's.
    EXPECT_EQ(lastProgress, TestAttachmentFiles::encryptedBody(plaintext, itemKey).size());
    // The link request is an API request: bearer token and the server's headers.
    const auto api = server.lastRequest();
    EXPECT_EQ(api.path, "/api/ciphers/c1/attachment/a1");
    EXPECT_TRUE(api.header("Authorization").has_value());
    EXPECT_EQ(api.header(kProxyHeader.name), kProxyHeader.value);
    // The storage host sees neither.
    const auto other = files.otherHostRequests();
    // A single request to the storage host means the body was fetched once, without a retry.
    ASSERT_EQ(other.size(), 1U);
    EXPECT_FALSE(other[0].header("Authorization").has_value());
    EXPECT_FALSE(other[0].header(kProxyHeader.name).has_value());
}

TEST_F(AttachmentDownloadTest, ASameHostLinkGetsTheServersHeadersButNotTheBearerToken) {
    const std::string plaintext = sampleBytes(5000);
    // An old file without a key of its own, behind an access proxy that wants its header.
    download(add(plaintext, TestAttachmentFiles::LinkHost::server, /*ownKey=*/false,
                 [](auto& file) { file.requiredHeader = kProxyHeader; }));
    // The proxy refuses the link without its header, so a saved file already shows that the header
    // went along on this same-host request.
    EXPECT_EQ(readFile(destination()), plaintext);
    const auto links = serverLinkRequests();
    ASSERT_EQ(links.size(), 1U);
    EXPECT_EQ(links[0].header(kProxyHeader.name), kProxyHeader.value);
    EXPECT_FALSE(links[0].header("Authorization").has_value());
}

TEST_F(AttachmentDownloadTest, ARefusedLinkIsAskedForAfreshOnceThenTheDownloadFailsLeavingTheOldFile) {
    fs::path existing = destination();
    // An earlier file at the target, which a failed download must leave as it is.
    corvanta::testing::writeFile(existing, toBytes(std::string_view("keep me")));
    // Without the proxy's header the same-host link answers 403 each time.
    const auto attachment = add("secret", TestAttachmentFiles::LinkHost::server, true,
                                [](auto& file) { file.requiredHeader = kProxyHeader; });
    try {
        // No server headers are sent, so every same-host link answers 403.
        download(attachment, {}, {});
        FAIL() << "a refused link was saved";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.status(), 403);
    }
    // Two links issued: the first was refused, one fresh link was asked for and refused too, and
    // then the ApiError reached the caller.
    EXPECT_EQ(files.linksIssued(), 2);
    EXPECT_EQ(readFile(existing), "keep me");
    EXPECT_EQ(namesInFolder(), std::set<std::string>{"saved.bin"});
}

TEST_F(AttachmentDownloadTest, AnExpiredLinkIsReplacedByAFreshOne) {
    const std::string plaintext = sampleBytes(40000);
    const auto attachment = add(plaintext, TestAttachmentFiles::LinkHost::other);
    // The first link the host issues answers as expired, so a second one is needed.
    files.expireNextLinks(1);
    download(attachment);
    EXPECT_EQ(readFile(destination()), plaintext);
    EXPECT_EQ(files.linksIssued(), 2);
}

TEST_F(AttachmentDownloadTest, ARedirectToAnotherHostDropsTheServersHeaders) {
    const std::string plaintext = sampleBytes(70000);
    // The same-host link answers with a redirect to the storage host, which then serves the body.
    download(add(plaintext, TestAttachmentFiles::LinkHost::server, true, [](auto& file) { file.redirects = true; }));
    EXPECT_EQ(readFile(destination()), plaintext);
    const auto links = serverLinkRequests();
    ASSERT_EQ(links.size(), 1U);
    EXPECT_EQ(links[0].header(kProxyHeader.name), kProxyHeader.value);  // the first hop is the server's own
    const auto other = files.otherHostRequests();
    ASSERT_EQ(other.size(), 1U);
    EXPECT_FALSE(other[0].header(kProxyHeader.name).has_value());
    EXPECT_FALSE(other[0].header("Authorization").has_value());
}

TEST_F(AttachmentDownloadTest, RedirectsThatMayNotBeFollowedAreRefusedBeforeAnythingIsAsked) {
    struct Case {
        std::string location;
        std::function<void(const std::exception_ptr&)> check;
    };
    // Builds a check that rethrows the caught exception and requires a TransportError with the
    // given code. Any other exception fails the case and prints its message.
    const auto expectTransport = [](TransportError::Code code) {
        return [code](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const TransportError& transport) {
                EXPECT_EQ(transport.code(), code) << transport.what();
            } catch (const std::exception& other) {
                ADD_FAILURE() << other.what();
            }
        };
    };
    const std::vector<Case> cases{
        {"http://10.1.2.3/file", expectTransport(TransportError::Code::insecureHttp)},
        {"ftp://127.0.0.1/file", expectTransport(TransportError::Code::unsupportedUrl)},
        // A redirect to itself, without end.
        {"",
         [](const std::exception_ptr& error) {
             try {
                 std::rethrow_exception(error);
             } catch (const ApiError& api) {
                 // The error's text must name the limit that was passed.
                 EXPECT_NE(std::string(api.what()).find("more than 5"), std::string::npos) << api.what();
             } catch (const std::exception& other) {
                 ADD_FAILURE() << other.what();
             }
         }},
    };
    // Each case has its own server and file host, so the request records of one case do not mix
    // into the next. The destination folder is shared and must stay empty after each case.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.location);
        TestVaultServer own;
        TestAttachmentFiles ownFiles(own);
        const auto made = TestAttachmentFiles::make("a1", "f", "x", itemKey);
        // An empty location selects "/redirect/t1" on the server's own host, which answers with a
        // redirect to itself.
        ownFiles.add({.cipherId = "c1",
                      .attachmentId = "a1",
                      .body = made.body,
                      .host = TestAttachmentFiles::LinkHost::server,
                      .redirectLocation = testCase.location.empty() ? std::optional<std::string>("/redirect/t1")
                                                                    : std::optional(testCase.location)});
        // No extra headers are configured for this client.
        const VaultApiClient client(own.url(), UrlSession::shared());
        // The token callback ignores renew and always issues a fresh token.
        const AttachmentFetcher fetcher(client, [&](bool) { return SecureString(own.issueAccessToken()); });
        std::exception_ptr error;
        try {
            AttachmentDownload::run(fetcher, "c1", Attachment{.id = "a1", .fileKey = keyOf(made)}, destination(), {},
                                    {});
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        testCase.check(error);
        // Neither the final file nor a temporary one exists after the refusal.
        EXPECT_EQ(namesInFolder(), std::set<std::string>{});
        if (testCase.location.empty()) {
            // The first answer and five redirects followed.
            std::size_t hops = 0;
            // Counts the requests made under /redirect/: the first one, plus one for each redirect
            // followed until the limit stops the loop.
            for (const auto& request : own.requests()) hops += request.path.starts_with("/redirect/") ? 1U : 0U;
            EXPECT_EQ(hops, 1U + AttachmentFetcher::kMaxRedirects);
        }
    }
}

TEST_F(AttachmentDownloadTest, AnExpiredAccessTokenIsRenewedOnce) {
    // The first token the fetcher gets is "expired", so the attachment route refuses it once.
    staleToken = true;
    const std::string plaintext = sampleBytes(100);
    download(add(plaintext, TestAttachmentFiles::LinkHost::other));
    EXPECT_EQ(readFile(destination()), plaintext);
    // Exactly one renewal: the renewed token was accepted and not asked for again.
    EXPECT_EQ(renewals, 1);
}

TEST_F(AttachmentDownloadTest, ADamagedBodyIsRefusedAndNothingIsWritten) {
    corvanta::testing::writeFile(destination(), toBytes(std::string_view("keep me")));
    const auto attachment = add(sampleBytes(3000), TestAttachmentFiles::LinkHost::other, true,
                                [](auto& file) { file.body[file.body.size() / 2] ^= 0x01; });
    try {
        download(attachment);
        FAIL() << "a damaged body was saved";
    } catch (const Failure& failure) {
        // The failure is reported as damaged, with the fixed sentence as its message, rather than
        // as a transport or API error.
        EXPECT_EQ(failure.kind(), Failure::Kind::damaged);
        EXPECT_EQ(std::string(failure.what()), AttachmentDownload::kDamagedSentence);
    }
    // The old file is still in place, so no plaintext reached the destination before the check.
    EXPECT_EQ(readFile(destination()), "keep me");
    EXPECT_EQ(namesInFolder(), std::set<std::string>{"saved.bin"});
}

TEST_F(AttachmentDownloadTest, AFileWhoseKeyDidNotOpenIsRefusedWithoutAsking) {
    add("x", TestAttachmentFiles::LinkHost::other);
    // The attachment has no fileKey, so the download must throw Failure before asking for a link.
    EXPECT_THROW(download(Attachment{.id = "a1"}), Failure);
    // No link was ever issued.
    EXPECT_EQ(files.linksIssued(), 0);
}

TEST_F(AttachmentDownloadTest, ALargeFileStreamsAndACancelLeavesNothing) {
    // 20 MiB of plaintext.
    const std::string plaintext = sampleBytes(std::size_t{20} << 20);
    const auto attachment = add(plaintext, TestAttachmentFiles::LinkHost::other);
    // Cancelled once a few megabytes have arrived.
    try {
        // The stop check returns true once more than 3 MiB have been reported, so the cancel
        // happens partway through the stream.
        download(attachment, [this] { return lastProgress > (std::uint64_t{3} << 20); });
        FAIL() << "a cancelled download was saved";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::cancelled);
    }
    // Progress stayed below the full size, so the body was still streaming and had not been read
    // whole before the stop check ran.
    EXPECT_LT(lastProgress, std::uint64_t{20} << 20);
    // The cancelled download leaves no temporary file and no final file.
    EXPECT_EQ(namesInFolder(), std::set<std::string>{});

    // After the cancel, the same attachment downloads in full.
    download(attachment);
    // On a mismatch EXPECT_TRUE reports only false, instead of printing both 20 MiB strings.
    EXPECT_TRUE(readFile(destination()) == plaintext);
    EXPECT_EQ(namesInFolder(), std::set<std::string>{"saved.bin"});
}

TEST_F(AttachmentDownloadTest, TheSweepRemovesOnlyLeftoversNobodyHolds) {
    const auto make = [&](const std::string& name) {
        corvanta::testing::writeFile(folder / name, toBytes(std::string_view("x")));
    };
    // Among these four, only the first name is removed: it has the leading dot and a six-character
    // suffix, and no process holds it.
    make(".corvanta-download-ab12CD");  // left by a killed program
    make(".corvanta-download-mine");    // a person's file that merely looks alike
    make("corvanta-download-ab12CD");   // no leading dot
    make(".corvanta-download-held01");  // a running download's
    // An exclusive lock on this file, taken without blocking, plays the part of a download that is
    // still running; the sweep must leave the file alone.
    const int held = ::open((folder / ".corvanta-download-held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Returns the number of files removed: one here.
    EXPECT_EQ(AttachmentDownload::sweepLeftovers(folder), 1U);
    ::close(held);
    EXPECT_EQ(namesInFolder(), (std::set<std::string>{".corvanta-download-mine", "corvanta-download-ab12CD",
                                                      ".corvanta-download-held01"}));
    // A folder that does not exist removes nothing and throws nothing.
    EXPECT_EQ(AttachmentDownload::sweepLeftovers(folder / "missing"), 0U);
}

TEST(AttachmentFetcher, SameOriginComparesSchemeHostAndPort) {
    struct Case {
        const char* url;
        const char* server;
        bool same;
    };
    // Hosts are compared case-insensitively and port 443 counts as the https default. The server's
    // path prefix is ignored. A different port, scheme or host makes the origin differ, as does a
    // host that only begins with the server's host, and text that does not parse is never the same
    // origin.
    const Case cases[] = {
        {"https://vault.example.com/files/x", "https://vault.example.com", true},
        {"https://VAULT.example.com:443/files/x", "https://vault.example.com/prefix/", true},
        {"https://vault.example.com:8443/x", "https://vault.example.com", false},
        {"http://vault.example.com/x", "https://vault.example.com", false},
        {"https://files.example.com/x", "https://vault.example.com", false},
        {"https://vault.example.com.evil.test/x", "https://vault.example.com", false},
        {"not a url", "https://vault.example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AttachmentFetcher::sameOrigin(c.url, c.server), c.same) << c.url;
    // A relative location that starts with a slash replaces both the path and the query. An
    // absolute location replaces the whole URL.
    EXPECT_EQ(AttachmentFetcher::resolved("https://a.example/x/y?t=1", "/z"), "https://a.example/z");
    EXPECT_EQ(AttachmentFetcher::resolved("https://a.example/x/y", "https://b.example/q"), "https://b.example/q");
}

}  // namespace

#pragma once
// Files of items on the test vault server, stored and served as real servers serve them:
// GET <prefix>/api/ciphers/{id}/attachment/{attachmentId} (Bearer token) answers the
// attachment's record with a fresh short-lived link; the link serves the encrypted body,
// from the server's own host or from a second loopback port that stands for a storage host
// elsewhere. Links expire after a set time (403), a same-host link may demand a header the
// server's "Server Headers…" give (403 without it), and a link may redirect to the other
// host first. Installs itself as an override of the server; the server must outlive it.
//
//   TestAttachmentFiles files(server);
//   auto made = TestAttachmentFiles::make("a1", "passport.pdf", bytes, itemKey);
//   files.add({.cipherId = id, .attachmentId = "a1", .body = made.body});

#include "LoopbackHttpServer.hpp"
#include "TestVaultServer.hpp"

#include "davivived/crypto/SymmetricCryptoKey.hpp"

#include <boost/json/object.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::testing {

class TestAttachmentFiles {
public:
    enum class LinkHost { server, other };

    struct File {
        std::string cipherId;
        std::string attachmentId;
        /// The stored (encrypted) body.
        std::string body;
        LinkHost host = LinkHost::other;
        /// A same-host link answers 403 unless this header arrives with this value.
        std::optional<RecordedHeader> requiredHeader{};
        /// The link first redirects (302) to the body's link on the other host.
        bool redirects = false;
        /// The link answers a redirect (302) to this Location instead (absolute or relative).
        std::optional<std::string> redirectLocation{};
    };

    /// An attachment made as a client makes one: its record for a cipher's "attachments"
    /// (name and key encrypted under the item key; `ownKey` false leaves the key out and
    /// encrypts the body under the item key itself) and its encrypted body.
    struct Made {
        boost::json::object record;
        std::string body;
    };
    static Made make(std::string id, std::string_view fileName, std::string_view plaintext,
                     const davivived::SymmetricCryptoKey& itemKey, bool ownKey = true);
    /// The encrypted body of `plaintext` under `key`: type byte, IV, MAC, ciphertext.
    static std::string encryptedBody(std::string_view plaintext, const davivived::SymmetricCryptoKey& key);

    explicit TestAttachmentFiles(TestVaultServer& server);
    ~TestAttachmentFiles();
    TestAttachmentFiles(const TestAttachmentFiles&) = delete;
    TestAttachmentFiles& operator=(const TestAttachmentFiles&) = delete;

    void add(File file);
    /// How long a link is honoured after it was handed out (one minute unless set).
    void setLinkLifetime(std::chrono::milliseconds lifetime);
    /// The next `count` links handed out have expired by the time they are used.
    void expireNextLinks(int count);
    /// A link address on the server's host that must never be fetched: for the "url" a sync
    /// lists (it may have expired). Answers 410 and is recorded with the server's requests.
    std::string staleLink(std::string_view attachmentId) const;

    /// The second host's requests, in order.
    std::vector<RecordedRequest> otherHostRequests() const;
    /// How many fresh links the server handed out.
    int linksIssued() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<LoopbackHttpServer> other_;
};

}  // namespace corvanta::testing

/*
 * Serves attachment records and bodies for the test vault server through one shared State that
 * both request handlers reach by weak pointer. The constructor installs an override on the server,
 * which tries the attachment API first and then link paths, and starts a second loopback server
 * that answers links only. An API call mints a token mapped to a file index and its issue time; a
 * later link request looks the token up, checks its age against the lifetime, and answers the
 * body, a redirect or 403.
 */
#include "TestAttachmentFiles.hpp"

#include "davivived/crypto/EncString.hpp"
#include "davivived/text/Base64.hpp"

#include <boost/json/serialize.hpp>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace corvanta::testing {
namespace json = boost::json;

// The mutex guards files, links, lifetime and the two counters, which both handlers and the test's
// setters touch.
struct TestAttachmentFiles::State {
    TestVaultServer* server = nullptr;
    std::string serverBase;  // "http://127.0.0.1:<port>"
    std::string prefix;      // the API's path prefix
    std::string otherBase;
    mutable std::mutex mutex;
    std::vector<File> files;
    struct Link {
        std::size_t file;
        std::chrono::steady_clock::time_point issued;
    };
    // Maps each token to the file it serves and when it was issued; entries are never removed, so
    // a token is refused only once its age exceeds lifetime.
    std::map<std::string, Link> links;
    std::chrono::milliseconds lifetime{std::chrono::minutes(1)};
    int issued = 0;
    // How many of the next issued links are stamped as already expired; decremented once per link
    // until it reaches zero.
    int expireNext = 0;

    // The attachment route on the server's own host; nothing for any other request.
    std::optional<ServerReply> api(const RecordedRequest& request) {
        const std::string start = prefix + "/api/ciphers/";
        if (request.method != "GET" || !request.path.starts_with(start)) return std::nullopt;
        const std::string rest = request.path.substr(start.size());
        const auto slash = rest.find("/attachment/");
        if (slash == std::string::npos) return std::nullopt;
        const std::string cipherId = rest.substr(0, slash);
        // Skips the 12 characters of "/attachment/": for a rest of "c9/attachment/a1", cipherId is
        // c9 and attachmentId is a1.
        const std::string attachmentId = rest.substr(slash + 12);
        const auto authorization = request.header("Authorization");
        // substr(7) drops "Bearer "; the token check runs before the lock is taken, and a bad or
        // missing token gets 401 whatever the ids.
        if (!authorization || !authorization->starts_with("Bearer ") ||
            !server->honoursAccessToken(authorization->substr(7)))
            return ServerReply::json(401, R"({"error":"invalid_token"})");
        const std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].cipherId != cipherId || files[i].attachmentId != attachmentId) continue;
            // Every matching request mints a new token, t1, t2 and so on, so two fetches of one
            // attachment get different links.
            const std::string token = "t" + std::to_string(++issued);
            const bool expired = expireNext > 0;
            if (expired) --expireNext;
            // A forced-expired link is stamped with the steady clock's epoch instead of now, so
            // the age check in link sees it as older than the lifetime.
            links[token] =
                Link{i, expired ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now()};
            const File& file = files[i];
            std::string url;
            // Any file that redirects gets its link on the server's host whatever its host field,
            // because only the server host answers /redirect/.
            if (file.redirects || file.redirectLocation)
                url = serverBase + "/redirect/" + token;
            else
                url = (file.host == LinkHost::server ? serverBase : otherBase) + "/files/" + token;
            return ServerReply::json(200, json::serialize(json::object{{"id", attachmentId},
                                                                       {"url", url},
                                                                       {"size", std::to_string(file.body.size())},
                                                                       {"object", "attachment"}}));
        }
        // Reached when no added file matches both ids.
        return ServerReply::json(404, R"({"message":"Resource not found.","object":"error"})");
    }

    // A link on either host.
    std::optional<ServerReply> link(const RecordedRequest& request, LinkHost host) {
        // Checked before any token lookup, so a /stale/ path on either host answers 410 and never
        // touches links.
        if (request.path.starts_with("/stale/")) return ServerReply::text(410, "gone");
        const bool redirect = host == LinkHost::server && request.path.starts_with("/redirect/");
        if (!redirect && !request.path.starts_with("/files/")) return std::nullopt;
        // The token follows the second slash: /files/t3 and /redirect/t3 both give t3.
        const std::string token = request.path.substr(request.path.find('/', 1) + 1);
        const std::lock_guard lock(mutex);
        const auto found = links.find(token);
        if (found == links.end() || std::chrono::steady_clock::now() - found->second.issued > lifetime)
            return ServerReply::text(403, "<Error><Code>AuthenticationFailed</Code></Error>");
        const File& file = files[found->second.file];
        // The redirect target reuses the same token on the other host, so it shares the original
        // link's issue time and lifetime.
        if (redirect) return ServerReply::redirect(302, file.redirectLocation.value_or(otherBase + "/files/" + token));
        // The required header is enforced only on the server host; the other host serves the body
        // without it.
        if (host == LinkHost::server && file.requiredHeader) {
            const auto value = request.header(file.requiredHeader->name);
            if (!value || *value != file.requiredHeader->value) return ServerReply::text(403, "no access");
        }
        ServerReply reply = ServerReply::text(200, file.body);
        reply.headers.push_back({"Content-Type", "application/octet-stream"});
        return reply;
    }
};

TestAttachmentFiles::TestAttachmentFiles(TestVaultServer& server) : state_(std::make_shared<State>()) {
    state_->server = &server;
    const std::string url = server.url();
    const auto pathStart = url.find('/', url.find("://") + 3);
    state_->serverBase = pathStart == std::string::npos ? url : url.substr(0, pathStart);
    state_->prefix = pathStart == std::string::npos ? std::string() : url.substr(pathStart);
    // Handlers hold only a weak pointer, so once this object is gone the other host answers 404
    // and the server override returns nothing.
    std::weak_ptr<State> weak = state_;
    other_ = std::make_unique<LoopbackHttpServer>([weak](const RecordedRequest& request) {
        if (const auto state = weak.lock())
            if (auto reply = state->link(request, LinkHost::other)) return std::move(*reply);
        return ServerReply::text(404, "not found");
    });
    state_->otherBase = other_->baseUrl();
    server.overrideAll([weak](const RecordedRequest& request) -> std::optional<ServerReply> {
        const auto state = weak.lock();
        if (!state) return std::nullopt;
        if (auto reply = state->api(request)) return reply;
        return state->link(request, LinkHost::server);
    });
}

TestAttachmentFiles::~TestAttachmentFiles() = default;

void TestAttachmentFiles::add(File file) {
    const std::lock_guard lock(state_->mutex);
    state_->files.push_back(std::move(file));
}

void TestAttachmentFiles::setLinkLifetime(std::chrono::milliseconds lifetime) {
    const std::lock_guard lock(state_->mutex);
    state_->lifetime = lifetime;
}

std::string TestAttachmentFiles::staleLink(std::string_view attachmentId) const {
    return state_->serverBase + "/stale/" + std::string(attachmentId);
}

std::vector<RecordedRequest> TestAttachmentFiles::otherHostRequests() const {
    return other_->requests();
}

void TestAttachmentFiles::expireNextLinks(int count) {
    const std::lock_guard lock(state_->mutex);
    state_->expireNext = count;
}

int TestAttachmentFiles::linksIssued() const {
    const std::lock_guard lock(state_->mutex);
    return state_->issued;
}

std::string TestAttachmentFiles::encryptedBody(std::string_view plaintext, const davivived::SymmetricCryptoKey& key) {
    // An encrypted string carries the same IV, ciphertext and MAC; the body lays them out
    // as one buffer.
    const std::string text = davivived::EncString::encrypt(davivived::toBytes(plaintext), key).serialized();
    const auto bar = text.find('|');
    const auto secondBar = text.find('|', bar + 1);
    // The serialized text is read as two leading characters, then IV, ciphertext and MAC in base64
    // separated by bars; e.g. in "X.AAA|BBB|CCC" the first bar is at 5, so the IV is the 3
    // characters from index 2.
    const auto iv = davivived::base64::decode(std::string_view(text).substr(2, bar - 2));
    const auto ciphertext = davivived::base64::decode(std::string_view(text).substr(bar + 1, secondBar - bar - 1));
    const auto mac = davivived::base64::decode(std::string_view(text).substr(secondBar + 1));
    if (!iv || !ciphertext || !mac) throw std::logic_error("an encrypted string that does not read back");
    // The stored layout puts the MAC before the ciphertext, the reverse of the serialized order.
    std::string body(1, '\x02');
    body.append(iv->begin(), iv->end());
    body.append(mac->begin(), mac->end());
    body.append(ciphertext->begin(), ciphertext->end());
    return body;
}

TestAttachmentFiles::Made TestAttachmentFiles::make(std::string id, std::string_view fileName,
                                                    std::string_view plaintext,
                                                    const davivived::SymmetricCryptoKey& itemKey, bool ownKey) {
    const auto fileKey = ownKey ? davivived::SymmetricCryptoKey::random() : itemKey;
    Made made;
    made.body = encryptedBody(plaintext, fileKey);
    // Both sizes count the encrypted body, type byte, IV and MAC included, not the plaintext.
    made.record = json::object{
        {"id", std::move(id)},
        {"fileName", davivived::EncString::encrypt(davivived::toBytes(fileName), itemKey).serialized()},
        {"size", std::to_string(made.body.size())},
        {"sizeName", std::to_string(made.body.size()) + " Bytes"},
    };
    // The file key's full bytes go into the record encrypted under the item key, so a reader opens
    // the item key, then the file key, then the body.
    if (ownKey) {
        const auto data = fileKey.totalData();
        made.record["key"] =
            davivived::EncString::encrypt(davivived::ByteView(data.data(), data.size()), itemKey).serialized();
    }
    return made;
}

}  // namespace corvanta::testing

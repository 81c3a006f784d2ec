// The browser protocol handler on any request the browser side could send, over the
// independent vault fixture (tests/data/vault-fixture), cached in a temporary folder and kept
// unlocked: whatever a request locks is unlocked again before the next one.
//
// Properties:
//  - handle never throws and never crashes;
//  - every reply is an object with "v": 1 and, when it fails, exactly one other member,
//    "error", a word or a sentence;
//  - every reply can be written as JSON (valid UTF-8) and is at most 1 MiB long written so.
#include "ExternalCommand.hpp"
#include "Files.hpp"
#include "FuzzSupport.hpp"

#include "vaultstore/browser/ExtensionSessionHandler.hpp"
#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/text/Base64.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"

#include <boost/json/parse.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;

std::string fixtureFile(const char* name) {
    try {
        return corvanta::testing::readFile(std::filesystem::path(CORVANTA_TEST_DATA_DIR) / "vault-fixture" / name);
    } catch (const std::exception&) {
        fuzzsupport::fail("the vault fixture cannot be read");
    }
}

// One date for every request: the idle rule never fires, so the vault stays open unless a
// request locks it.
const davivived::Instant now{std::chrono::milliseconds(1'800'000'000'000)};

struct Subject {
    corvanta::testing::TemporaryFolder folder;
    std::unique_ptr<vaultstore::ExtensionSessionHandler> handler;

    Subject() {
        const bj::object account = bj::parse(fixtureFile("account.json")).as_object();
        const auto text = [&](const char* key) { return std::string(account.at(key).as_string()); };
        const vaultstore::VaultCache cache(folder.path());
        const vaultstore::VaultMetadata metadata{
            .serverURL = "https://vault.example",
            .email = text("typedEmail"),
            .kdf = davivived::KdfConfig{davivived::KdfConfig::Algorithm::pbkdf2Sha256,
                                        account.at("kdfIterations").as_int64()},
            .protectedUserKey = text("protectedUserKey")};
        cache.save(vaultstore::CachedVault{metadata, davivived::toBytes(std::string_view(fixtureFile("sync.json")))});

        // The stored key behind an authenticator that always accepts: re-opening the vault
        // costs no key derivation.
        auto keys = std::make_shared<vaultstore::InMemoryKeyStore>();
        const auto userKey = davivived::base64::decode(text("userKey"));
        if (!userKey) fuzzsupport::fail("the fixture's user key is not base64");
        keys->store(*userKey);
        vaultstore::ExtensionVaultUnlocker unlocker(cache, keys, vaultstore::UsageLog(folder.path()), std::nullopt,
                                                    davivived::UrlSession::shared(),
                                                    std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>());
        handler = std::make_unique<vaultstore::ExtensionSessionHandler>(
            std::move(unlocker), 300s, nullptr, [](std::string_view value) { return value.size() % 2 == 0; },
            std::make_shared<platform::ScriptedAuthenticator>());
    }

    void keepUnlocked() {
        if (handler->isUnlocked()) return;
        const auto reply = handler->handle(bj::object{{"v", 1}, {"type", "unlockBiometric"}}, now);
        if (!handler->isUnlocked()) fuzzsupport::fail("the fixture vault does not open with its stored key");
        FUZZ_CHECK(reply.at("ok") == true);
    }
};

void checkReply(const bj::object& reply) {
    const auto* version = reply.if_contains("v");
    FUZZ_CHECK(version != nullptr && version->is_int64() && version->get_int64() == 1);
    if (const auto* error = reply.if_contains("error")) {
        FUZZ_CHECK(reply.size() == 2);
        FUZZ_CHECK(error->is_string());
        const std::string_view text = error->get_string();
        FUZZ_CHECK(text == "unsupported" || text == "locked" || (text.size() > 1 && text.back() == '.'));
    }
    std::string written;
    try {
        written = davivived::json::write(bj::value(reply));
    } catch (const davivived::json::EncodingError&) {
        fuzzsupport::fail("a reply cannot be written as JSON");
    }
    FUZZ_CHECK(written.size() <= vaultstore::ExtensionSessionHandler::maximumReplySize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Subject subject;
    // As the host reads a frame: strict UTF-8, nesting limited; only objects reach the handler.
    bj::parse_options options;
    options.max_depth = davivived::json::maxNestingDepth;
    boost::system::error_code error;
    const bj::value parsed = bj::parse(fuzzsupport::asText(data, size), error, {}, options);
    if (error || !parsed.is_object()) return 0;

    subject.keepUnlocked();
    bj::object reply;
    try {
        reply = subject.handler->handle(parsed.get_object(), now);
    } catch (...) {
        fuzzsupport::fail("handle threw");
    }
    checkReply(reply);
    return 0;
}

// Writes built on a hostile sync body: every cipher that decrypts is edited with an
// unchanged draft and given a new passkey, the way the session writes do it.
//
// Input: a raw sync body. The values decrypt under the user key of the independent vault
// fixture (tests/data/vault-fixture/account.json), so the seeds from that fixture reach
// every kind of item.
//
// Properties, for each cipher whose id is unique and that decrypts:
//  - the update of its unchanged draft succeeds, encodes to JSON, and the written cipher
//    decodes and decrypts to the same item (password history aside: entries kept inside
//    the login object join the cipher's list), with no history entry added;
//  - every member the draft does not own goes back exactly as the server sent it, in the
//    server's spelling, and no camel-case twin of a capitalised member appears;
//  - "lastKnownRevisionDate" is the raw revision date text, or null;
//  - adding a passkey changes only the login's "fido2Credentials" (one entry more) and
//    "lastKnownRevisionDate", and the written login decrypts with that passkey last.
#include "FixedKeys.hpp"
#include "FuzzSupport.hpp"
#include "JsonSupport.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/net/WireRecords.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/CipherWriter.hpp"
#include "vault/VaultDecryption.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace davivived;

namespace {

// The seed corpus holds the vault fixture's sync body, encrypted under its user key.
const SymmetricCryptoKey& userKey() {
    return corvanta::testing::vaultFixtureUserKey();
}

const Passkey& newPasskey() {
    static const Passkey passkey = *Passkey::fromStored({
        .credentialID = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
        .keyValue = "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgkG7qAuRT6qO3IUUObVi5kxa-rvItVQFyml3drNXXykuh"
                    "RANCAATr1FVNqobCPbbU515oeBsS5kk61pIpGuOnR-ixJhgQGrvrTFK6D0hOr1XbD91vrvcbCqnMAEt-dOT_fHVLxhVA",
        .rpID = "example.com",
        .rpName = "Example",
        .userHandle = "AQIDBA",
        .userName = "alice@example.com",
        .counter = "5",
        .discoverable = "true",
        .creationDate = "2024-05-06T07:08:09.123Z",
    });
    return passkey;
}

const Instant kNow{std::chrono::milliseconds{1'717'200'000'000}};

// The top-level members an update writes (camel case; a capitalised twin counts as the same).
constexpr std::array<std::string_view, 12> kOwned = {
    "type",  "name",       "notes", "favorite", "folderId",        "fields",
    "login", "secureNote", "card",  "identity", "passwordHistory", "lastKnownRevisionDate"};

bool owned(std::string_view name) {
    return std::any_of(kOwned.begin(), kOwned.end(),
                       [&](std::string_view key) { return name == key || name == capitalisedSpelling(key); });
}

std::optional<VaultItem> decrypt(const CipherResponse& cipher) {
    try {
        return decryptCipher(cipher, userKey(), {});
    } catch (const CryptoError&) {
    } catch (const ApiError&) {
    }
    return std::nullopt;
}

// Decodes and decrypts a written body as the next sync would.
VaultItem reread(const CipherWriteBody& body) {
    std::string encoded;
    try {
        encoded = body.encoded();
    } catch (const json::EncodingError&) {
        fuzzsupport::fail("a write body could not be encoded");
    }
    FUZZ_CHECK(fuzzsupport::sameDocument(documentFromJson(json::parse(encoded).as_object()), body.document()));
    try {
        return decryptCipher(json::decodeBody<CipherResponse>(encoded), userKey(), {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "written cipher does not read back: %s\n", error.what());
        fuzzsupport::fail("a written cipher does not decrypt");
    }
}

std::vector<VaultItem::PasswordHistoryEntry> takeHistory(VaultItem& item) {
    auto* login = std::get_if<VaultItem::Login>(&item.content);
    if (login == nullptr) return {};
    return std::exchange(login->passwordHistory, {});
}

void checkUnownedMembers(const Document& before, const Document& after) {
    for (const auto& [name, value] : before) {
        if (owned(name)) continue;
        const auto found = after.find(name);
        FUZZ_CHECK(found != after.end() && fuzzsupport::sameJson(found->second, value));
    }
    for (const auto& [name, value] : after) {
        if (before.contains(name)) continue;
        // A new member: one the writer owns, in camel case, with no capitalised twin before.
        FUZZ_CHECK(owned(name) && !before.contains(capitalisedSpelling(name)));
    }
}

void checkRevision(const CipherWriteBody& body, const RawCipher& raw) {
    const JSONValue* revision = body["lastKnownRevisionDate"];
    FUZZ_CHECK(revision != nullptr);
    if (raw.revisionDate()) {
        FUZZ_CHECK(revision->stringValue() && *revision->stringValue() == *raw.revisionDate());
    } else {
        FUZZ_CHECK(revision->isNull());
    }
}

void checkUpdate(const VaultItem& item, const RawCipher& raw) {
    const ItemDraft draft = ItemDraft::fromItem(item);
    std::optional<CipherWriteBody> body;
    try {
        body = CipherWriter::update(draft, raw, userKey(), kNow);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "update failed: %s\n", error.what());
        fuzzsupport::fail("the update of a readable cipher failed");
    }
    checkUnownedMembers(raw.document(), body->document());
    checkRevision(*body, raw);

    VaultItem written = reread(*body);
    VaultItem expected = item;
    const auto writtenHistory = takeHistory(written);
    const auto expectedHistory = takeHistory(expected);
    FUZZ_CHECK(written == expected);
    // The server's entries all stay; only entries from inside the login object may join.
    for (const auto& entry : expectedHistory) {
        FUZZ_CHECK(std::find(writtenHistory.begin(), writtenHistory.end(), entry) != writtenHistory.end());
    }
    FUZZ_CHECK(writtenHistory.size() >= expectedHistory.size());
    const Document* loginBefore = nullptr;
    if (const JSONValue* login = caseTolerantValue(raw.document(), "login")) loginBefore = login->objectValue();
    const JSONValue* inner = loginBefore ? caseTolerantValue(*loginBefore, "passwordHistory") : nullptr;
    if (inner == nullptr || inner->arrayValue() == nullptr || inner->arrayValue()->empty()) {
        FUZZ_CHECK(writtenHistory.size() == expectedHistory.size());
    }
}

void checkAddPasskey(const VaultItem& item, const RawCipher& raw) {
    std::optional<CipherWriteBody> body;
    try {
        body = CipherWriter::addPasskey(newPasskey(), raw, userKey());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "addPasskey failed: %s\n", error.what());
        fuzzsupport::fail("adding a passkey to a readable cipher failed");
    }
    checkUnownedMembers(raw.document(), body->document());
    checkRevision(*body, raw);
    for (const std::string_view name : kOwned) {
        if (name == "login" || name == "lastKnownRevisionDate") continue;
        const JSONValue* before = caseTolerantValue(raw.document(), name);
        const JSONValue* after = (*body)[name];
        FUZZ_CHECK((before == nullptr) == (after == nullptr));
        if (before) FUZZ_CHECK(fuzzsupport::sameJson(*before, *after));
    }
    const JSONValue* login = (*body)["login"];
    FUZZ_CHECK(login && login->objectValue());
    const JSONValue* credentials = caseTolerantValue(*login->objectValue(), "fido2Credentials");
    FUZZ_CHECK(credentials && credentials->arrayValue() && !credentials->arrayValue()->empty());

    if (item.kind() != ItemKind::login) return;
    VaultItem written = reread(*body);
    const auto& passkeys = std::get<VaultItem::Login>(written.content).passkeys;
    FUZZ_CHECK(!passkeys.empty() && passkeys.back() == newPasskey());
    auto& writtenLogin = std::get<VaultItem::Login>(written.content);
    writtenLogin.passkeys.pop_back();
    FUZZ_CHECK(written == item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzzsupport::asText(data, size);
    std::optional<SyncResponse> sync;
    RawCipherIndex index;
    try {
        sync = json::decodeBody<SyncResponse>(body);
        index = RawCipher::index(body);
    } catch (const DecodingError&) {
        return 0;
    }
    std::map<std::string, int> idCount;
    for (const auto& cipher : sync->ciphers) ++idCount[cipher.id];

    std::size_t checked = 0;
    for (const auto& cipher : sync->ciphers) {
        if (checked == 16) break;
        if (idCount[cipher.id] != 1) continue;
        const auto item = decrypt(cipher);
        if (!item) continue;
        const auto raw = index.find(cipher.id);
        FUZZ_CHECK(raw != index.end());
        ++checked;
        try {
            (void)raw->second.document();
        } catch (const DecodingError&) {
            continue;
        }
        checkUpdate(*item, raw->second);
        checkAddPasskey(*item, raw->second);
    }
    return 0;
}

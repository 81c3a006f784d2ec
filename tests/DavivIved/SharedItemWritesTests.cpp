// The writes of shared items against the loopback server with organisations built as real
// servers build them: under the item's key wrapped under the organisation's key, hidden
// values going back unchanged, /partial for items the person may not edit, and new items
// created in collections.

#include "davivived/vault/VaultSession.hpp"

#include "ErrorCapture.hpp"
#include "SharedVaultSetup.hpp"
#include "TestVaultServer.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <stdexcept>
#include <string>

using namespace davivived;
using namespace corvanta::testing;
namespace bj = boost::json;

namespace {

// Each test gets a new random user key, a `SharedVaultSetup` built from that key, and a loopback
// server seeded with one account, the setup's organisations and its ciphers. It also gets an
// access token for that account. `userKey` is declared before `setup`, so it is already
// initialised when the constructor's initialiser list passes it to `SharedVaultSetup::make`.
// Moving the declaration below `setup` would hand `make` an unconstructed key.
class SharedItemWrites : public ::testing::Test {
protected:
    SharedItemWrites() : setup(SharedVaultSetup::make(userKey)) {
        // Only the encrypted private key matters to these tests. The sessions resume with the user
        // key and a token, so the account's other members are filler.
        TestVaultServer::Account account;
        account.email = "owner@example.com";
        account.masterPasswordHash = "unused";
        account.key = "unused";
        account.privateKey = setup.encryptedPrivateKey;
        server.addAccount(account);
        server.setOrganizations(setup.organizations);
        for (const auto& cipher : setup.ciphers) server.addCipher(cipher);
        // The token is issued only after the account and its data are on the server.
        token = server.issueAccessToken();
    }

    // Every call builds a new resumed session from the fixture's key and token. Tests therefore
    // share nothing between calls except the server's state.
    VaultSession session() const {
        return VaultSession::resumed(server.url(), "owner@example.com",
                                     KdfConfig{KdfConfig::Algorithm::pbkdf2Sha256, 5000}, "unused", userKey, token,
                                     std::nullopt, UrlSession::shared());
    }
    // Decrypts a fresh sync with the user key, so the result reflects whatever the server holds at
    // the moment of the call.
    DecryptedVault vault() const { return VaultSession::decryptVault(session().fetchRawSync(), userKey); }
    // A linear search by id. It throws instead of returning, so a missing item fails the test
    // rather than yielding an invalid reference.
    const VaultItem& item(const DecryptedVault& vault, std::string_view id) const {
        for (const VaultItem& entry : vault.items) {
            if (entry.id == id) return entry;
        }
        throw std::out_of_range("no item");
    }
    // The cipher record exactly as the sync body carries it. The write calls take this record
    // together with the draft. `at` throws if the id is absent.
    RawCipher raw(std::string_view id) const { return RawCipher::index(session().fetchRawSync()).at(id); }
    // Reads the server's stored document directly, so checks see the ciphertext that was sent
    // rather than what the client decrypts.
    std::string storedMember(std::string_view id, std::string_view part, std::string_view member) const {
        const auto document = *server.cipher(std::string(id));
        return std::string(document.at(part).as_object().at(member).as_string());
    }

    SymmetricCryptoKey userKey = SymmetricCryptoKey::random();
    SharedVaultSetup setup;
    TestVaultServer server;
    std::string token;
};

TEST_F(SharedItemWrites, TheServersOrganisationsOpenWithTheRightsTheirCollectionsGive) {
    const DecryptedVault opened = vault();
    // Four items open. The other organisations of the setup contribute only the notices checked
    // below: one is broken, one suspended and one unconfirmed.
    ASSERT_EQ(opened.items.size(), 4U);
    const struct {
        const char* id;
        bool canEdit;
        bool canViewSecrets;
        const char* organization;
    } cases[] = {
        {SharedVaultSetup::editable, true, true, "Family"},
        {SharedVaultSetup::hidden, false, false, "Family"},
        {SharedVaultSetup::inTwo, true, true, "Family"},  // the most permissive collection wins
        {SharedVaultSetup::readOnly, false, true, "Acme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const VaultItem& shared = item(opened, c.id);
        EXPECT_EQ(shared.canEdit, c.canEdit);
        EXPECT_EQ(shared.canViewSecrets, c.canViewSecrets);
        EXPECT_EQ(shared.organizationName, c.organization);
    }
    // The notices come in this order, one line for each organisation whose items are withheld.
    EXPECT_EQ(opened.sharing.notices(), (std::vector<std::string>{
                                            "Shared items of Broken could not be opened.",
                                            "Dormant is suspended; its shared items are not available.",
                                            "Waiting Club: waiting for an administrator to confirm you.",
                                        }));
    EXPECT_TRUE(opened.sharing.applies(OrganizationPolicy::personalOwnership));
}

// Both items are editable. The one in two collections must keep both collection ids after its
// update.
TEST_F(SharedItemWrites, AnUpdateEncryptsUnderTheItemsKeyAndKeepsItsOrganisationAndCollections) {
    for (const char* id : {SharedVaultSetup::editable, SharedVaultSetup::inTwo}) {
        SCOPED_TRACE(id);
        const DecryptedVault before = vault();
        ItemDraft draft = ItemDraft::fromItem(item(before, id));
        draft.name = "Renamed";
        std::get<VaultItem::Login>(draft.content).password = SecureString("new-password");
        // Passing `false` for the last argument means hidden values are not kept concealed, so the
        // draft's password is encrypted and sent.
        const auto result = session().update(draft, raw(id), before.organizationKeys, false);
        EXPECT_EQ(result.item.name, "Renamed");
        EXPECT_EQ(result.item.organizationId, SharedVaultSetup::family);
        const auto stored = *server.cipher(id);
        EXPECT_EQ(stored.at("organizationId").as_string(), SharedVaultSetup::family);
        // Index 0 of `setup.ciphers` is the editable item and index 2 is the one in two
        // collections. The update must not change either item's collection list.
        EXPECT_EQ(stored.at("collectionIds"),
                  setup.ciphers[id == SharedVaultSetup::editable ? 0 : 2].at("collectionIds"));
        const DecryptedVault reread = vault();
        const VaultItem& after = item(reread, id);
        EXPECT_EQ(after.name, "Renamed");
        EXPECT_EQ(std::string_view(*after.login()->password), "new-password");
    }
}

TEST_F(SharedItemWrites, HiddenValuesGoBackWithTheirOldCiphertextAndNoHistory) {
    // The read-only hidden item made editable, as an organisation that hides passwords but lets
    // the person edit would give it.
    server.changeCipher(SharedVaultSetup::hidden, [](bj::object& cipher) { cipher["edit"] = true; });
    const DecryptedVault before = vault();
    const std::string oldPassword = storedMember(SharedVaultSetup::hidden, "login", "password");
    const auto oldField = server.cipher(SharedVaultSetup::hidden)->at("fields").at(0).at("value");
    ItemDraft draft = ItemDraft::fromItem(item(before, SharedVaultSetup::hidden));
    draft.name = "Kids tablet (living room)";
    // Whatever the draft holds for a hidden value, the server's ciphertext goes back.
    std::get<VaultItem::Login>(draft.content).password = SecureString("guessed");
    // With the last argument `true`, the stored ciphertext is sent back for every hidden value,
    // whatever the draft holds.
    session().update(draft, raw(SharedVaultSetup::hidden), before.organizationKeys, /*keepConcealed=*/true);
    const auto stored = *server.cipher(SharedVaultSetup::hidden);
    EXPECT_EQ(storedMember(SharedVaultSetup::hidden, "login", "password"), oldPassword);
    EXPECT_EQ(stored.at("fields").at(0).at("value"), oldField);
    // The password history stays null because, as far as the server sees, the password never
    // changed.
    EXPECT_TRUE(stored.at("passwordHistory").is_null());
    const DecryptedVault reread = vault();
    const VaultItem& after = item(reread, SharedVaultSetup::hidden);
    EXPECT_EQ(after.name, "Kids tablet (living room)");
    // Reading the item back gives its original password, not the "guessed" value set in the draft.
    EXPECT_EQ(std::string_view(*after.login()->password), "tablet-pw");
}

TEST_F(SharedItemWrites, AReadOnlyItemIsRefusedButItsFolderAndFavouriteChangeThroughPartial) {
    const DecryptedVault before = vault();
    ItemDraft draft = ItemDraft::fromItem(item(before, SharedVaultSetup::readOnly));
    draft.name = "Mine now";
    // `thrownBy` captures the `ApiError`, so the server's own refusal text can be checked.
    const auto refusal = thrownBy<ApiError>(
        [&] { session().update(draft, raw(SharedVaultSetup::readOnly), before.organizationKeys, false); });
    EXPECT_EQ(refusal.serverMessage().value_or(""), "You do not have permissions to edit this.");

    // No folder change and favourite set to true. `/partial` accepts these even for an item the
    // person may not edit.
    const auto result =
        session().updatePartial(raw(SharedVaultSetup::readOnly), std::nullopt, true, before.organizationKeys);
    EXPECT_TRUE(result.item.favorite);
    EXPECT_EQ(result.item.name, "Build server");
    // `raw` ran its sync before `updatePartial`, so this last request shows that the partial write
    // itself ended by fetching a sync.
    EXPECT_EQ(server.lastRequest().path, "/api/sync");
    const DecryptedVault reread = vault();
    EXPECT_TRUE(item(reread, SharedVaultSetup::readOnly).favorite);
}

TEST_F(SharedItemWrites, AReadOnlyItemIsArchivedAndUnarchivedUnderItsOrganisationsKey) {
    const DecryptedVault before = vault();
    // `true` runs first and `false` second, so the second pass undoes the first and checks the way
    // back.
    for (const bool archive : {true, false}) {
        SCOPED_TRACE(archive);
        const auto result = session().setArchived(raw(SharedVaultSetup::readOnly), archive, before.organizationKeys);
        EXPECT_EQ(result.item.isArchived(), archive);
        EXPECT_EQ(result.item.name, "Build server");
        EXPECT_FALSE(result.item.canEdit);
        const DecryptedVault reread = vault();
        EXPECT_EQ(item(reread, SharedVaultSetup::readOnly).isArchived(), archive);
    }
    // Without its organisation's key the answer cannot be opened: the write fails, and says so.
    EXPECT_THROW((void)session().setArchived(raw(SharedVaultSetup::readOnly), true, OrganizationKeys{}), CryptoError);
}

TEST_F(SharedItemWrites, ANewSharedItemGoesToItsCollectionsUnderAFreshItemKey) {
    const DecryptedVault before = vault();
    ItemDraft draft;
    draft.name = "New shared";
    draft.content = VaultItem::Login{.username = "someone", .password = SecureString("pw")};
    const auto result = session().createShared(draft, SharedVaultSetup::family, {SharedVaultSetup::familyShared},
                                               before.organizationKeys);
    const auto stored = *server.cipher(result.item.id);
    EXPECT_EQ(stored.at("organizationId").as_string(), SharedVaultSetup::family);
    EXPECT_EQ(stored.at("collectionIds"), (bj::array{SharedVaultSetup::familyShared}));
    ASSERT_TRUE(stored.at("key").is_string());
    // The item key opens under the organisation's key, not the user key.
    EXPECT_THROW((void)EncString::decryptText(std::string(stored.at("key").as_string()), userKey, true), CryptoError);
    const DecryptedVault reread = vault();
    EXPECT_EQ(item(reread, result.item.id).name, "New shared");

    // A shared item needs at least one collection. An empty list is refused with
    // `invalid_argument`.
    EXPECT_THROW(session().createShared(draft, SharedVaultSetup::family, {}, before.organizationKeys),
                 std::invalid_argument);
    // The server refuses a new item in `familyKids` and sends a message back.
    const auto refusal = thrownBy<ApiError>([&] {
        session().createShared(draft, SharedVaultSetup::family, {SharedVaultSetup::familyKids},
                               before.organizationKeys);
    });
    EXPECT_TRUE(refusal.serverMessage().has_value());
}

}  // namespace

namespace {

// `openOrganizationKeys` reads only the organisation keys from the body. They must equal the keys
// the full decryption opens. The damaged organisation yields no key in either result.
TEST_F(SharedItemWrites, TheOrganisationKeysOpenFromTheBodyAloneAsTheDecryptionOpensThem) {
    const Bytes body = session().fetchRawSync();
    const OrganizationKeys keys = VaultSession::openOrganizationKeys(body, userKey);
    const DecryptedVault opened = VaultSession::decryptVault(body, userKey);
    EXPECT_EQ(keys.size(), 2U);
    for (const char* id : {SharedVaultSetup::family, SharedVaultSetup::acme}) {
        ASSERT_NE(keys.find(id), nullptr);
        ASSERT_NE(opened.organizationKeys.find(id), nullptr);
        EXPECT_TRUE(*keys.find(id) == *opened.organizationKeys.find(id));
    }
    EXPECT_EQ(keys.find("0a000000-0000-4000-8000-000000000005"), nullptr);  // its key is damaged
}

}  // namespace

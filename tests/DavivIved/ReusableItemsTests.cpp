// Decrypting a sync with the items of an earlier one takes over the item of every record
// whose text is unchanged and decrypts the rest: the outcome must be that of decrypting
// everything, with a changed record read again, a removed one gone, folder names from the
// new sync, and nothing taken over under another key.

#include "TestData.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/vault/ReusableItems.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace davivived;
using corvanta::testing::readDataFile;
namespace bj = boost::json;

namespace {

constexpr std::string_view kTakenOver = "taken over: ";

class ReusableItemsTest : public ::testing::Test {
protected:
    SymmetricCryptoKey key = [] {
        const bj::value account = bj::parse(readDataFile("vault-fixture/account.json"));
        return SymmetricCryptoKey::fromData(*base64::decode(std::string(account.at("userKey").as_string())));
    }();
    // Written as a server writes it, so that an edited copy keeps every other record's text.
    std::string body = bj::serialize(bj::parse(readDataFile("vault-fixture/sync.json")));

    std::string edited(const std::function<void(bj::object&)>& edit) const {
        bj::value tree = bj::parse(body);
        edit(tree.as_object());
        return bj::serialize(tree);
    }

    // The items of `body` under `madeUnder`, each name marked, so that an item taken over
    // shows: a real decryption never gives these names.
    ReusableItems marked(const SymmetricCryptoKey& madeUnder) const {
        std::vector<RecordDigest> digests;
        auto items = VaultSession::decryptVault(asBytes(body), key, nullptr, digests).items;
        EXPECT_EQ(digests.size(), items.size());
        for (auto& item : items) item.name = std::string(kTakenOver) + item.name;
        return ReusableItems(madeUnder, std::make_shared<const std::vector<VaultItem>>(std::move(items)), digests);
    }
};

std::string takenOver(const VaultItem& item) {
    return std::string(kTakenOver) + item.name;
}

TEST_F(ReusableItemsTest, OnlyUnchangedRecordsAreTakenOver) {
    const ReusableItems earlier = marked(key);
    std::string changedId;
    std::string removedId;
    std::string renamedId;
    const std::string next = edited([&](bj::object& b) {
        auto& ciphers = b["ciphers"].as_array();
        // A changed record (one member outside the encrypted texts), a removed one, and the
        // folder of the first record renamed (two folders swap their names).
        auto& changed = ciphers[3].as_object();
        changedId = std::string(changed["id"].as_string());
        changed["favorite"] = !changed["favorite"].as_bool();
        removedId = std::string(ciphers[1].as_object()["id"].as_string());
        ciphers.erase(ciphers.begin() + 1);
        renamedId = std::string(ciphers[0].as_object()["id"].as_string());
        auto& folders = b["folders"].as_array();
        ASSERT_EQ(ciphers[0].as_object()["folderId"], folders[1].as_object()["id"]);
        std::swap(folders[1].as_object()["name"], folders[2].as_object()["name"]);
    });
    const DecryptedVault fresh = VaultSession::decryptVault(asBytes(next), key);
    std::vector<RecordDigest> digests;
    const DecryptedVault reused = VaultSession::decryptVault(asBytes(next), key, &earlier, digests);

    ASSERT_EQ(reused.items.size(), fresh.items.size());
    EXPECT_EQ(digests.size(), reused.items.size());
    EXPECT_EQ(reused.folders, fresh.folders);
    bool renamedChecked = false;
    for (std::size_t i = 0; i < fresh.items.size(); ++i) {
        const VaultItem& item = reused.items[i];
        SCOPED_TRACE(item.id);
        EXPECT_NE(item.id, removedId);
        if (item.id == changedId) {
            EXPECT_EQ(item, fresh.items[i]);  // decrypted again, not taken over
            continue;
        }
        // Taken over, with the folder name of the new sync.
        VaultItem expected = fresh.items[i];
        expected.name = takenOver(fresh.items[i]);
        EXPECT_EQ(item, expected);
        if (item.id == renamedId) {
            renamedChecked = true;
            const auto before = std::find_if(earlier.items()->begin(), earlier.items()->end(),
                                             [&](const VaultItem& e) { return e.id == renamedId; });
            ASSERT_NE(before, earlier.items()->end());
            EXPECT_NE(before->folderName, item.folderName);
        }
    }
    EXPECT_TRUE(renamedChecked);
    EXPECT_FALSE(std::any_of(fresh.items.begin(), fresh.items.end(),
                             [&](const VaultItem& item) { return item.id == removedId; }));

    // The digests of this decryption serve the next one: nothing changed, everything is taken.
    const ReusableItems again(key, std::make_shared<const std::vector<VaultItem>>(reused.items), digests);
    std::vector<RecordDigest> ignored;
    EXPECT_EQ(VaultSession::decryptVault(asBytes(next), key, &again, ignored).items, reused.items);
}

TEST_F(ReusableItemsTest, ItemsOfAnotherKeyAreNeverTakenOver) {
    const ReusableItems otherKey = marked(SymmetricCryptoKey::random());
    std::vector<RecordDigest> digests;
    const DecryptedVault vault = VaultSession::decryptVault(asBytes(body), key, &otherKey, digests);
    EXPECT_EQ(vault.items, VaultSession::decryptVault(asBytes(body), key).items);

    // And under the same key they are: the test above would notice nothing otherwise.
    const ReusableItems sameKey = marked(key);
    const DecryptedVault taken = VaultSession::decryptVault(asBytes(body), key, &sameKey, digests);
    ASSERT_FALSE(taken.items.empty());
    EXPECT_TRUE(taken.items.front().name.starts_with(kTakenOver));
}

TEST_F(ReusableItemsTest, DigestsThatDoNotMatchTheItemsTakeOverNothing) {
    std::vector<RecordDigest> digests;
    auto items = VaultSession::decryptVault(asBytes(body), key, nullptr, digests).items;
    ASSERT_FALSE(digests.empty());
    digests.pop_back();
    const ReusableItems mismatched(key, std::make_shared<const std::vector<VaultItem>>(items), digests);
    EXPECT_EQ(mismatched.find(digests.front()), nullptr);
    EXPECT_EQ(mismatched.items()->size(), items.size());
}

}  // namespace

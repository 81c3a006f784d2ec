// The draft store over a key store: one draft at a time, handed out once, damaged bytes
// dropped, and the key store's failures passed on.

#include "vaultstore/items/BrowserDraftStore.hpp"

#include "FailingKeyStore.hpp"
#include "vaultstore/items/ItemForm.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"

#include "davivived/json/JsonWriter.hpp"

#include <gtest/gtest.h>

using namespace davivived;
using corvanta::testing::FailingKeyStore;
using vaultstore::BrowserDraftStore;
using vaultstore::BrowserItemDraft;
using vaultstore::InMemoryKeyStore;
using vaultstore::KeyStoreError;

namespace {

// The password holds a space, a quote and an at sign, so the stored JSON must escape the quote.
const BrowserItemDraft kDraft{.name = "Shop", .uri = "https://shop.example/login", .password = "p@ss w\"rd"};

TEST(BrowserDraftStoreTests, HandsOutAStashedDraftOnce) {
    const auto backing = std::make_shared<InMemoryKeyStore>();
    BrowserDraftStore store(backing);
    EXPECT_FALSE(store.hasDraft());
    EXPECT_EQ(store.take(), std::nullopt);

    // Stashing again overwrites the earlier draft, so only kDraft can be taken.
    store.stash(BrowserItemDraft{.name = "older", .uri = "", .password = ""});
    store.stash(kDraft);  // replaces the one before
    EXPECT_TRUE(store.hasDraft());
    // take hands the draft out and clears it, so a second take finds nothing.
    EXPECT_EQ(store.take(), kDraft);
    EXPECT_FALSE(store.hasDraft());
    EXPECT_EQ(store.take(), std::nullopt);

    // The stored item is the draft's JSON.
    store.stash(kDraft);
    // The key store holds compact JSON with the members in the order name, uri, password.
    EXPECT_EQ(asText(*backing->retrieve()),
              R"({"name":"Shop","uri":"https://shop.example/login","password":"p@ss w\"rd"})");
}

TEST(BrowserDraftStoreTests, TakeOfAnEmptyStoreRemovesNothing) {
    const auto backing = std::make_shared<FailingKeyStore>();
    BrowserDraftStore store(backing);
    EXPECT_EQ(store.take(), std::nullopt);
    // With nothing stored, take never calls remove on the key store.
    EXPECT_EQ(backing->removals, 0);
}

TEST(BrowserDraftStoreTests, DamagedBytesGiveNothingAndAreGone) {
    for (const std::string_view bytes :
         {R"({"name":"n","password":"p"})", "not json", R"({"name":1,"uri":"","password":""})"}) {
        const auto backing = std::make_shared<InMemoryKeyStore>();
        backing->store(asBytes(bytes));
        BrowserDraftStore store(backing);
        EXPECT_EQ(store.take(), std::nullopt) << bytes;
        EXPECT_FALSE(store.hasDraft()) << bytes;
    }
}

TEST(BrowserDraftStoreTests, KeyStoreFailuresReachTheCaller) {
    const auto backing = std::make_shared<FailingKeyStore>();
    BrowserDraftStore store(backing);
    store.stash(kDraft);

    backing->failRemove = FailingKeyStore::status(KeyStoreError::internalError);
    // The remove fails after the retrieve, and no draft is handed out; the stored draft remains,
    // so a later take can still succeed.
    EXPECT_THROW(static_cast<void>(store.take()), KeyStoreError);  // no draft handed out
    EXPECT_TRUE(store.hasDraft());
    backing->failRemove.reset();

    backing->failRetrieve = FailingKeyStore::status(KeyStoreError::authFailed);
    // A failed retrieve throws too and leaves the item where it is.
    EXPECT_THROW(static_cast<void>(store.take()), KeyStoreError);
    backing->failRetrieve.reset();
    EXPECT_EQ(store.take(), kDraft);  // nothing was lost on the way

    backing->failStore = FailingKeyStore::status(KeyStoreError::interactionNotAllowed);
    EXPECT_THROW(store.stash(kDraft), KeyStoreError);
    // The draft was taken at 411 and the failed store wrote nothing, so no draft exists.
    EXPECT_FALSE(store.hasDraft());
    backing->failStore.reset();

    // A name that is not UTF-8 fails while encoding, before anything is stored.
    EXPECT_THROW(store.stash(BrowserItemDraft{.name = "\xFF", .uri = "", .password = ""}), json::EncodingError);
    EXPECT_FALSE(store.hasDraft());
    // A null key store is refused when the draft store is built.
    EXPECT_THROW(BrowserDraftStore(nullptr), std::invalid_argument);
}

TEST(BrowserDraftStoreTests, TakenDraftOpensAsANewLoginForm) {
    BrowserDraftStore store(std::make_shared<InMemoryKeyStore>());
    store.stash(BrowserItemDraft{.name = "", .uri = "", .password = "pw"});
    const vaultstore::ItemForm form = vaultstore::ItemForm::newLoginFrom(*store.take());
    // An empty draft name becomes the default login name.
    EXPECT_EQ(form.name, "New Login");
    // An empty uri gives an empty list of URIs.
    EXPECT_TRUE(form.uris.empty());
    EXPECT_EQ(std::string_view(form.password), "pw");
}

}  // namespace

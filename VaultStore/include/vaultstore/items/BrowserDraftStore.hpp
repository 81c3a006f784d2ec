#pragma once
// Holds at most one new login proposed by the browser until the application takes it. The
// draft's JSON bytes are the one item of a key store (a keychain item or memory), written,
// read, removed and detected exactly as a key would be.
//
// Taking is a read followed by a removal, not one atomic step: callers that share a backing
// store between threads serialise stash() and take() themselves.

#include "vaultstore/items/BrowserItemDraft.hpp"
#include "vaultstore/storage/KeyStore.hpp"

#include <memory>
#include <optional>

namespace vaultstore {

class BrowserDraftStore {
public:
    /// Throws std::invalid_argument for a null store.
    explicit BrowserDraftStore(std::shared_ptr<KeyStore> backing);

    const std::shared_ptr<KeyStore>& backing() const noexcept { return backing_; }

    /// Stores the draft in place of any draft held before. Throws the encoder's error
    /// (davivived::json::EncodingError) or the key store's (KeyStoreError); nothing else
    /// happens then.
    void stash(const BrowserItemDraft& draft);

    /// The stored draft, or nothing. The stored bytes are removed before they are read, so a
    /// draft is handed out once and damaged bytes are dropped (giving nothing) rather than
    /// offered again. Throws only the key store's errors of reading or removing; after a
    /// call that does not throw, the store is empty.
    std::optional<BrowserItemDraft> take();

    /// Whether the backing store holds an item.
    bool hasDraft() const;

private:
    std::shared_ptr<KeyStore> backing_;
};

}  // namespace vaultstore

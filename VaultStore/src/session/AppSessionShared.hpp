#pragma once
// What the session's three files (state and unlocks in AppSession.cpp, writes and backups in
// AppSessionWrites.cpp, the storage jobs in AppSessionStorage.cpp) share: the state workers share with the session, and
// a sync prepared off the UI thread. Private to the session.

#include "StorageStrand.hpp"

#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"

#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <QMetaObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vaultstore {
namespace appsession {

/// Whether `error` is the MAC mismatch of a wrong master password.
inline bool isMacMismatch(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::CryptoError& cryptoError) {
        return cryptoError.kind() == davivived::CryptoError::Case::macMismatch;
    } catch (...) {
        return false;
    }
}

}  // namespace appsession

// What workers share with the session. `postMutex` guards `session`, which the destructor
// clears, so that a worker never posts to a session that is going away; it is held only
// around the post itself.
//
// The cache and the token item belong to the account of the last login: `generation` is
// bumped by every login and log-out, and a worker commits to them only while the generation
// it started under is current. The session's thread bumps it without waiting for anybody.
// The workers' jobs on the vault folder and the key store (cache reads, commits, token and
// key store calls) run one at a time on `strand`, which the session's thread never waits
// for (a commit may wait for the disk or the keychain for a long time); network requests
// and key derivation stay on the workers, so a storage job never waits behind them.
// `locks` is bumped by every way into locked or logged out: a sync overtaken by one leaves
// the cache as it was. The strand lives as long as this, after the session if jobs remain.
struct AppSession::Shared {
    std::mutex postMutex;
    AppSession* session = nullptr;

    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> locks{0};
    StorageStrand strand;

    /// Runs `apply` on the session's thread, unless the session is gone.
    void post(std::function<void()> apply) {
        const std::lock_guard guard(postMutex);
        if (session == nullptr) return;
        QMetaObject::invokeMethod(session, std::move(apply), Qt::QueuedConnection);
    }

    /// Runs `write` on the strand, only while `startGeneration` is current there (checked
    /// right before it), after the storage jobs posted before it; its errors are thrown. For
    /// workers only. A login or log-out on the session's thread may come while it runs (and a
    /// log-out's removals, which the session's thread makes itself, may run before it ends):
    /// then `undo` takes back what it left. True when the write stands.
    template <class Write, class Undo>
    bool commit(std::uint64_t startGeneration, Write&& write, Undo&& undo) {
        return strand.run([&] {
            if (generation.load() != startGeneration) return false;
            std::forward<Write>(write)();
            if (generation.load() == startGeneration) return true;
            try {
                std::forward<Undo>(undo)();
            } catch (const std::exception&) {
                // Nothing to report to: the log-out is over. The next log-out removes it again.
            }
            return false;
        });
    }

    // ----- Storage jobs (AppSessionStorage.cpp): each runs on the strand; for workers only -----

    /// The cache file as read now; throws what VaultCache::open throws.
    std::optional<VaultCache::Opened> openCache(const VaultCache& cache);
    /// The cache as loaded now; throws what VaultCache::load throws.
    std::optional<CachedVault> loadCache(const VaultCache& cache);

    /// What a stored-key unlock reads: the cache, then the user key, then the token.
    struct StoredUnlock {
        std::optional<CachedVault> cached;
        std::optional<davivived::SecureBytes> keyBytes;
        /// The stored token, when it could be read; without it the vault opens read-only.
        std::optional<WriteCredential> credential;
    };
    /// Reads them with `context` (one prompt at most); throws what the cache or key store throws.
    StoredUnlock readStored(const VaultCache& cache, KeyStore& keyStore,
                            const std::optional<RefreshTokenStore>& tokenStore, platform::AuthContext* context);

    /// Keeps what a login of `startGeneration` received (the cache, and the token as far as
    /// the store takes it), unless a login or log-out came since. True when it stands.
    bool commitLogin(std::uint64_t startGeneration, const VaultCache& cache,
                     const std::optional<RefreshTokenStore>& tokenStore, const RemoteLoginResult& result);

    /// Writes `next` under its temporary name into `staged`, after the storage jobs before it;
    /// the future says when it is done and hands back its error. `next` and `staged` must
    /// stay until then.
    std::future<void> stageSync(const VaultCache& cache, const CachedVault& next,
                                std::optional<AtomicFileWriter::Staged>& staged);
    /// Puts a write's sync of `startGeneration` in place: the staged file, or, when the file
    /// already held that sync (`unchanged`), only marks it current. Throws `stageError`.
    void commitSync(std::uint64_t startGeneration, const VaultCache& cache, bool unchanged,
                    std::optional<AtomicFileWriter::Staged>& staged, const std::exception_ptr& stageError);

    /// Keeps a refresh token that a grant or login of `startGeneration` received, unless a
    /// login or log-out came since; a failure to keep it is ignored (the session writes with
    /// the token it holds; only the next stored-key unlock misses it).
    void storeToken(std::uint64_t startGeneration, const std::optional<RefreshTokenStore>& tokenStore,
                    std::string_view token);

    /// Log-out's removals, made by the session's thread itself so that they are done when
    /// log-out returns (a commit of an older generation that races them takes itself back).
    /// False when one of them failed.
    static bool removeSaved(const VaultCache& cache, KeyStore& keyStore,
                            const std::optional<RefreshTokenStore>& tokenStore);
};

// A sync decoded and decrypted off the UI thread, with what the apply step needs besides.
struct AppSession::Prepared {
    davivived::SymmetricCryptoKey userKey;
    /// The items (in `reusable`, which a later sync's decryption takes unchanged ones from)
    /// and the folders.
    std::shared_ptr<const davivived::ReusableItems> reusable;
    std::vector<davivived::Folder> folders;
    UsageLog::Map usage;
    std::vector<CredentialDescriptor> credentials;
    std::vector<PasskeyDescriptor> passkeys;

    /// Decodes and decrypts `syncData` (throwing on failure) and reads the usage log. The
    /// items of records that `earlier` (the session's last decryption; may be null) holds
    /// under the same key are taken from it instead of being decrypted again. `records`,
    /// when given, receives each item's record text (views into `syncData`), in item order.
    static Prepared make(davivived::ByteView syncData, const davivived::SymmetricCryptoKey& userKey,
                         const std::optional<UsageLog>& usageLog,
                         const std::shared_ptr<const davivived::ReusableItems>& earlier = nullptr,
                         std::vector<std::string_view>* records = nullptr) {
        std::vector<davivived::RecordDigest> digests;
        auto vault = davivived::VaultSession::decryptVault(syncData, userKey, earlier.get(), digests, records);
        return fromVault(std::move(vault), userKey, digests, usageLog);
    }

    /// What `make` gives once the sync is decrypted: `digests` are those of the items'
    /// records, in item order.
    static Prepared fromVault(davivived::DecryptedVault vault, const davivived::SymmetricCryptoKey& userKey,
                              const std::vector<davivived::RecordDigest>& digests,
                              const std::optional<UsageLog>& usageLog) {
        auto credentials = CredentialIdentityBuilder::descriptors(vault.items);
        auto passkeys = PasskeyIdentityBuilder::descriptors(vault.items);
        auto reusable = std::make_shared<const davivived::ReusableItems>(
            userKey, std::make_shared<const std::vector<davivived::VaultItem>>(std::move(vault.items)), digests);
        return Prepared{userKey,
                        std::move(reusable),
                        std::move(vault.folders),
                        usageLog ? usageLog->load() : UsageLog::Map{},
                        std::move(credentials),
                        std::move(passkeys)};
    }
};

}  // namespace vaultstore

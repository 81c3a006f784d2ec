// The session's storage jobs: what its workers read from and commit to the vault folder and
// the key store, each run on the shared strand (see AppSessionShared.hpp), and log-out's
// removals.

#include "AppSessionShared.hpp"

#include <utility>

namespace vaultstore {

std::optional<VaultCache::Opened> AppSession::Shared::openCache(const VaultCache& cache) {
    return strand.run([&] { return cache.open(); });
}

std::optional<CachedVault> AppSession::Shared::loadCache(const VaultCache& cache) {
    return strand.run([&] { return cache.load(); });
}

AppSession::Shared::StoredUnlock AppSession::Shared::readStored(const VaultCache& cache, KeyStore& keyStore,
                                                                const std::optional<RefreshTokenStore>& tokenStore,
                                                                platform::AuthContext* context) {
    return strand.run([&] {
        StoredUnlock read;
        read.cached = cache.load();
        if (!read.cached) return read;
        read.keyBytes = keyStore.retrieve(context);
        if (!read.keyBytes || !tokenStore) return read;
        try {
            // The same context that opened the user key: no second prompt.
            if (auto token = tokenStore->retrieve(context)) read.credential = WriteCredential::refreshToken(*token);
        } catch (const std::exception&) {
            read.credential.reset();  // the vault opens read-only
        }
        return read;
    });
}

bool AppSession::Shared::commitLogin(std::uint64_t startGeneration, const VaultCache& cache,
                                     const std::optional<RefreshTokenStore>& tokenStore,
                                     const RemoteLoginResult& result) {
    // A log-out or a newer login that came first (or comes meanwhile) keeps nothing of this
    // one on disk or in the keychain.
    return commit(
        startGeneration,
        [&] {
            cache.save(CachedVault{result.metadata, result.syncData});
            if (result.refreshToken && tokenStore) {
                try {
                    tokenStore->store(*result.refreshToken);
                } catch (const std::exception&) {
                    // The session still writes with the token it holds; only the next
                    // stored-key unlock will miss it.
                }
            }
        },
        [&] {
            cache.clear();
            if (result.refreshToken && tokenStore) tokenStore->remove();
        });
}

std::future<void> AppSession::Shared::stageSync(const VaultCache& cache, const CachedVault& next,
                                                std::optional<AtomicFileWriter::Staged>& staged) {
    return strand.submit([&cache, &next, &staged] { staged.emplace(cache.stage(next)); });
}

void AppSession::Shared::commitSync(std::uint64_t startGeneration, const VaultCache& cache, bool unchanged,
                                    std::optional<AtomicFileWriter::Staged>& staged,
                                    const std::exception_ptr& stageError) {
    commit(
        startGeneration,
        [&] {
            if (unchanged) {
                // The file held this very sync when read. Only the AutoFill extension may
                // have written it since, after a passkey save, with a sync newer than this one.
                cache.markCurrent();
            } else {
                if (stageError) std::rethrow_exception(stageError);
                staged->commit();
            }
        },
        [&] { cache.clear(); });
}

void AppSession::Shared::storeToken(std::uint64_t startGeneration, const std::optional<RefreshTokenStore>& tokenStore,
                                    std::string_view token) {
    if (!tokenStore) return;
    try {
        commit(
            startGeneration, [&] { tokenStore->store(token); }, [&] { tokenStore->remove(); });
    } catch (const std::exception&) {
        // As above: kept in memory only.
    }
}

bool AppSession::Shared::removeSaved(const VaultCache& cache, KeyStore& keyStore,
                                     const std::optional<RefreshTokenStore>& tokenStore) {
    // "vault.json" goes first, under the vault folder's lock: another process (the AutoFill
    // driver's passkey save) stores a rotated token only while the file it wrote is still
    // there, checked under that lock. Removing the token before the file would leave a gap in
    // which such a save puts a token back after this log-out removed it.
    bool failed = false;
    try {
        cache.clear();
    } catch (const std::exception&) {
        failed = true;
    }
    try {
        keyStore.remove();
    } catch (const std::exception&) {
        failed = true;
    }
    if (tokenStore) {
        try {
            tokenStore->remove();
        } catch (const std::exception&) {
            failed = true;
        }
    }
    return !failed;
}

}  // namespace vaultstore

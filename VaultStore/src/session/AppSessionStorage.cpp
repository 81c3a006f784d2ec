// The session's storage jobs: what its workers read from and commit to the vault folder
// (on the `files` strand) and the key store (on the `keys` strand), see AppSessionShared.hpp,
// and log-out's removals.

#include "AppSessionShared.hpp"

#include "vaultstore/storage/VaultFolderLock.hpp"

#include <utility>

namespace vaultstore {

std::optional<VaultCache::Opened> AppSession::Shared::openCache(const VaultCache& cache) {
    return files.run([&] { return cache.open(); });
}

std::optional<CachedVault> AppSession::Shared::loadCache(const VaultCache& cache) {
    return files.run([&] { return cache.load(); });
}

AppSession::Shared::StoredKeys AppSession::Shared::readKeys(KeyStore& keyStore,
                                                            const std::optional<RefreshTokenStore>& tokenStore,
                                                            platform::AuthContext* context) {
    return keys.run([&] {
        StoredKeys read;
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
    // A log-out or a newer login that comes before the rename keeps this login's file out;
    // one that comes after it finds the file in place and removes it. The removals of the
    // log-outs before this login have all run (its worker waited for them): their mark goes
    // right before the rename, so that no mark stands beside this login's file.
    const LogoutMark mark(cache.fileURL().parent_path());
    const bool committed = files.run([&] {
        if (!isCurrent(startGeneration)) return false;
        auto staged = cache.stage(CachedVault{result.metadata, result.syncData});
        return staged.commitIf([&] {
            const std::lock_guard guard(markMutex);
            if (!isCurrent(startGeneration)) return false;
            mark.removeHeld();
            return true;
        });
    });
    if (!committed) return false;
    // Through the key-store queue even without a token: a log-out's key removal asked for
    // before this login has then ended when the login does, so a key stored once the vault
    // is open (the stored-key unlock switched on) is never removed by it.
    if (result.refreshToken && tokenStore) {
        storeToken(startGeneration, tokenStore, *result.refreshToken);
    } else {
        keys.run([] {});
    }
    return true;
}

std::future<void> AppSession::Shared::stageSync(const VaultCache& cache, const CachedVault& next,
                                                std::optional<AtomicFileWriter::Staged>& staged) {
    return files.submit([&cache, &next, &staged] { staged.emplace(cache.stage(next)); });
}

bool AppSession::Shared::commitSync(std::uint64_t startGeneration, std::optional<std::uint64_t> startLocks,
                                    const VaultCache& cache, bool unchanged,
                                    std::optional<AtomicFileWriter::Staged>& staged,
                                    const std::exception_ptr& stageError) {
    // The mark is asked last, under the folder's lock: a log-out whose removals have not run
    // yet, maybe of a program that ended before they did.
    const LogoutMark mark(cache.fileURL().parent_path());
    const auto wanted = [&] {
        return isCurrent(startGeneration) && (!startLocks || locks.load() == *startLocks) && !mark.stands();
    };
    return files.run([&] {
        if (!wanted()) return false;
        if (unchanged) {
            // The file held this very sync when read. Only the AutoFill extension may have
            // written it since, after a passkey save, with a sync newer than this one.
            const VaultFolderLock lock(cache.fileURL().parent_path());
            if (!wanted()) return false;
            cache.markCurrent();
            return true;
        }
        if (stageError) std::rethrow_exception(stageError);
        return staged->commitIf(wanted);
    });
}

void AppSession::Shared::markTwoStepLogin(std::uint64_t startGeneration, const VaultCache& cache) {
    const LogoutMark mark(cache.fileURL().parent_path());
    try {
        files.run([&] {
            if (!isCurrent(startGeneration)) return;
            const auto opened = cache.open();
            if (!opened || opened->metadata().twoStepLogin) return;
            CachedVault marked{opened->metadata(), opened->syncData()};
            marked.metadata.twoStepLogin = true;
            auto staged = cache.stage(marked);
            // Another program (the AutoFill driver) may have written a newer sync meanwhile:
            // then that file stays, and the next challenge marks it.
            staged.commitIf([&] {
                if (!isCurrent(startGeneration) || mark.stands()) return false;
                const auto current = cache.open();
                return current && current->metadata() == opened->metadata() && current->holdsSyncData(marked.syncData);
            });
        });
    } catch (const std::exception&) {
        // Left unmarked: the next grant the server challenges marks it.
    }
}

void AppSession::Shared::storeToken(std::uint64_t startGeneration, const std::optional<RefreshTokenStore>& tokenStore,
                                    std::string_view token) {
    if (!tokenStore) return;
    try {
        keys.run([&] {
            if (isCurrent(startGeneration)) tokenStore->store(token);
        });
    } catch (const std::exception&) {
        // The session still writes with the token it holds; only the next stored-key unlock
        // misses it.
    }
}

std::uint64_t AppSession::Shared::beginLogout(const VaultCache& cache, bool placeMark) {
    const std::lock_guard guard(markMutex);
    ++generation;
    if (placeMark) {
        try {
            LogoutMark(cache.fileURL().parent_path()).place();
        } catch (const std::exception&) {
            // The log-out goes on without it: final once its removals have run.
        }
    }
    return ++logouts;
}

void AppSession::Shared::removeSaved(const std::shared_ptr<Shared>& shared, const VaultCache& cache, Saved saved,
                                     std::uint64_t logout, bool onlyWhileMarked,
                                     std::function<void(bool allRemoved)> finished) {
    {
        const std::lock_guard guard(shared->removalsMutex);
        ++shared->pendingRemovals;
    }
    struct Removal {
        std::atomic<bool> failed{false};
        std::promise<void> fileGone;
    };
    auto removal = std::make_shared<Removal>();
    const auto fileRemoved = removal->fileGone.get_future().share();
    const LogoutMark mark(cache.fileURL().parent_path());

    // "vault.json" at once when no one holds the folder's lock: no commit can come between
    // (each checks the generation under that lock before its rename). Else after the file
    // jobs asked for before, as long as the other holder keeps the lock. Removals resumed at
    // start leave a file that no longer stands under the mark alone: a login came since.
    bool fileDone = false;
    if (!onlyWhileMarked) {
        try {
            fileDone = cache.removeIfLockFree();
        } catch (const std::exception&) {
            removal->failed = true;
            fileDone = true;
        }
    }
    shared->files.post([cache, mark, removal, fileDone, onlyWhileMarked] {
        if (!fileDone) {
            try {
                if (onlyWhileMarked) {
                    cache.clearIf([&mark] { return mark.stands(); });
                } else {
                    cache.clear();
                }
            } catch (const std::exception&) {
                removal->failed = true;
            }
        } else {
            // Copies of the vault that killed writers left under temporary names.
            cache.sweepTemporaries();
        }
        removal->fileGone.set_value();
    });

    // The keychain items after every key-store job asked for before, so that a store already
    // on its way is removed too. The token only once the file is gone: the AutoFill driver
    // stores a rotated token only while the file it wrote is still there (checked under the
    // folder's lock), and removing the token first would let such a store put it back. The
    // same holds for its identities, and for the uses the other programs record.
    shared->keys.post(
        [shared, removal, fileRemoved, mark, logout, saved = std::move(saved), finished = std::move(finished)] {
            try {
                saved.keyStore->remove();
            } catch (const std::exception&) {
                removal->failed = true;
            }
            fileRemoved.wait();
            if (saved.tokenStore) {
                try {
                    saved.tokenStore->remove();
                } catch (const std::exception&) {
                    removal->failed = true;
                }
            }
            if (saved.usageLog) saved.usageLog->clear();
            saved.identities->removeAllAndWait();
            // The mark goes only with everything it stands for, and only when no log-out came
            // since (its removals still need it).
            if (!removal->failed) {
                try {
                    const VaultFolderLock lock(mark.fileURL().parent_path());
                    const std::lock_guard guard(shared->markMutex);
                    if (shared->logouts == logout) mark.removeHeld();
                } catch (const std::exception&) {
                    removal->failed = true;
                }
            }
            finished(!removal->failed);
            {
                const std::lock_guard guard(shared->removalsMutex);
                --shared->pendingRemovals;
            }
            shared->removalsChanged.notify_all();
        });
}

bool AppSession::Shared::waitForRemovals(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(removalsMutex);
    return removalsChanged.wait_until(guard, deadline, [this] { return pendingRemovals == 0; });
}

bool AppSession::Shared::awaitRemovalsForLogin() {
    std::unique_lock guard(removalsMutex);
    removalsChanged.wait(guard, [this] { return pendingRemovals == 0 || closed; });
    return pendingRemovals == 0;
}

void AppSession::Shared::close() {
    {
        const std::lock_guard guard(removalsMutex);
        closed = true;
    }
    removalsChanged.notify_all();
}

}  // namespace vaultstore

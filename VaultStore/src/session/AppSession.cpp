#include "vaultstore/session/AppSession.hpp"

#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"
#include "vaultstore/session/VaultWriteService.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/ThreadState.hpp"
#include "davivived/crypto/Uuid.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/net/VaultApiClient.hpp"
#include "davivived/vault/VaultExporter.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <QMetaObject>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vaultstore {
namespace {

using davivived::SymmetricCryptoKey;

constexpr std::string_view kClientId = "web";

bool isMacMismatch(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::CryptoError& cryptoError) {
        return cryptoError.kind() == davivived::CryptoError::Case::macMismatch;
    } catch (...) {
        return false;
    }
}

bool isStaleRevision(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::ApiError& apiError) {
        return apiError.isStaleRevision();
    } catch (...) {
        return false;
    }
}

/// The usage log's dates in the form the vault filter reads. A date the filter's
/// millisecond clock cannot hold (beyond some three million years) is left out.
UsageDates toUsageDates(const UsageLog::Map& usage) {
    UsageDates dates;
    dates.reserve(usage.size());
    constexpr double kLimitSeconds = 1e14;
    for (const auto& [id, date] : usage) {
        const double seconds = date.time_since_epoch().count();
        if (!std::isfinite(seconds) || std::fabs(seconds) > kLimitSeconds) continue;
        dates.emplace(id, std::chrono::time_point_cast<std::chrono::milliseconds>(date));
    }
    return dates;
}

}  // namespace

const char* BackupError::what() const noexcept {
    switch (case_) {
        case Case::notUnlocked:
            return "notUnlocked";
        case Case::noCache:
            return "noCache";
        case Case::emptyPassword:
            return "emptyPassword";
    }
    return "BackupError";
}

// What workers share with the session. `postMutex` guards `session`, which the destructor
// clears, so that a worker never posts to a session that is going away; it is held only
// around the post itself.
//
// The cache and the token item belong to the account of the last login: `generation` is
// bumped by every login and log-out, and a worker commits to them only while the generation
// it started under is current. The session's thread bumps it without waiting for anybody;
// the workers order their commits among themselves with `commitMutex`, which the session's
// thread never takes (a commit may wait for the disk or the keychain for a long time).
// `locks` is bumped by every way into locked or logged out: a sync overtaken by one leaves
// the cache as it was.
struct AppSession::Shared {
    std::mutex postMutex;
    AppSession* session = nullptr;

    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> locks{0};
    std::mutex commitMutex;

    /// Runs `apply` on the session's thread, unless the session is gone.
    void post(std::function<void()> apply) {
        const std::lock_guard guard(postMutex);
        if (session == nullptr) return;
        QMetaObject::invokeMethod(session, std::move(apply), Qt::QueuedConnection);
    }

    /// Runs `write` only while `startGeneration` is current, after any other worker's commit;
    /// its errors are thrown. A login or log-out on the session's thread may come while it
    /// runs (and a log-out's removals may run before it ends): then `undo` takes back what
    /// it left. True when the write stands.
    template <class Write, class Undo>
    bool commit(std::uint64_t startGeneration, Write&& write, Undo&& undo) {
        const std::lock_guard guard(commitMutex);
        if (generation.load() != startGeneration) return false;
        std::forward<Write>(write)();
        if (generation.load() == startGeneration) return true;
        try {
            std::forward<Undo>(undo)();
        } catch (const std::exception&) {
            // Nothing to report to: the log-out is over. The next log-out removes it again.
        }
        return false;
    }

    /// Keeps a refresh token that a grant or login of `startGeneration` received, unless a
    /// login or log-out came since; a failure to keep it is ignored (the session writes with
    /// the token it holds; only the next stored-key unlock misses it).
    void storeToken(std::uint64_t startGeneration, const std::optional<RefreshTokenStore>& tokenStore,
                    std::string_view token) {
        if (!tokenStore) return;
        try {
            commit(
                startGeneration, [&] { tokenStore->store(token); }, [&] { tokenStore->remove(); });
        } catch (const std::exception&) {
            // As above: kept in memory only.
        }
    }
};

// A sync decoded and decrypted off the UI thread, with what the apply step needs besides.
struct AppSession::Prepared {
    SymmetricCryptoKey userKey;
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
    static Prepared make(davivived::ByteView syncData, const SymmetricCryptoKey& userKey,
                         const std::optional<UsageLog>& usageLog,
                         const std::shared_ptr<const davivived::ReusableItems>& earlier = nullptr,
                         std::vector<std::string_view>* records = nullptr) {
        std::vector<davivived::RecordDigest> digests;
        auto vault = davivived::VaultSession::decryptVault(syncData, userKey, earlier.get(), digests, records);
        return fromVault(std::move(vault), userKey, digests, usageLog);
    }

    /// What `make` gives once the sync is decrypted: `digests` are those of the items'
    /// records, in item order.
    static Prepared fromVault(davivived::DecryptedVault vault, const SymmetricCryptoKey& userKey,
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

// The sync body a save wrote to "vault.json", with the text of each item's cipher record by
// item id (views into the body). The body is kept to tell whether the file still holds it:
// another process (the AutoFill extension, the browser host) may rewrite the file, and
// then these records say nothing about it.
struct AppSession::LastSync {
    davivived::Bytes syncData;
    std::unordered_map<std::string, std::string_view, davivived::TransparentStringHash, std::equal_to<>> records;

    /// The raw cipher of `itemID` when the file `opened` holds exactly this body and one of
    /// its records gave that item; else nothing (the caller reads the file's own body).
    std::optional<davivived::RawCipher> rawCipher(const VaultCache::Opened& opened, std::string_view itemID) const {
        const auto found = records.find(itemID);
        if (found == records.end() || !opened.holdsSyncData(syncData)) return std::nullopt;
        // Read the way the whole body's index reads it, from a list of this one record.
        std::string list;
        list.reserve(found->second.size() + 16);
        list.append(R"({"ciphers":[)").append(found->second).append("]}");
        auto index = davivived::RawCipher::index(list);
        const auto cipher = index.find(itemID);
        if (cipher == index.end()) return std::nullopt;
        return std::move(cipher->second);
    }
};

struct AppSession::WriteJob {
    WriteKind kind;
    std::optional<davivived::ItemDraft> draft;
    std::optional<std::string> itemID;
    std::optional<WriteCredential> credential;
    SymmetricCryptoKey userKey;
    VaultCache cache;
    std::optional<UsageLog> usageLog;
    std::optional<RefreshTokenStore> tokenStore;
    std::shared_ptr<const davivived::UrlSession> urlSession;
    std::shared_ptr<Shared> shared;
    std::uint64_t generation;
    std::uint64_t locks;
    /// The items the session shows, whose unchanged records the new sync does not decrypt again.
    std::shared_ptr<const davivived::ReusableItems> reusable;
    /// The body the last save wrote and its records (may be null).
    std::shared_ptr<const LastSync> lastSync;
};

struct AppSession::WriteOutcome {
    /// The credential the grant handed back; kept even when the write then failed.
    std::optional<WriteCredential> credential;
    /// The failure's sentence; nothing on success.
    std::optional<std::string> message;
    std::optional<Prepared> prepared;
    std::optional<davivived::VaultItem> item;
    /// A save's new sync body and its records, for the next update.
    std::shared_ptr<const LastSync> lastSync;
};

AppSession::AppSession(VaultCache cache, std::shared_ptr<KeyStore> keyStore,
                       std::shared_ptr<const RemoteVaultLogin> remote,
                       std::shared_ptr<CredentialIdentityPublishing> identityPublisher,
                       std::optional<UsageLog> usageLog, std::optional<RefreshTokenStore> tokenStore,
                       std::shared_ptr<const davivived::UrlSession> urlSession, QObject* parent)
    : QObject(parent),
      cache_(std::move(cache)),
      keyStore_(std::move(keyStore)),
      remote_(std::move(remote)),
      identityPublisher_(std::move(identityPublisher)),
      usageLog_(std::move(usageLog)),
      tokenStore_(std::move(tokenStore)),
      urlSession_(std::move(urlSession)),
      shared_(std::make_shared<Shared>()) {
    shared_->session = this;
    // Last, and the only thing read: whether the key store holds a key (bounded in time).
    isBiometricEnabled_ = keyStore_->hasKey();
}

AppSession::~AppSession() {
    const std::lock_guard guard(shared_->postMutex);
    shared_->session = nullptr;
}

// ----- Change-only setters ---------------------------------------------------------------------

void AppSession::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
}

void AppSession::setItems(std::shared_ptr<const davivived::ReusableItems> reusable) {
    if (!reusable) reusable = std::make_shared<const davivived::ReusableItems>();
    const bool changed = *items_ != *reusable->items();
    // The new items are kept even when equal: the old ones go with the old records' digests.
    // The old items' memory (wiped text) is released once no sync still reads them.
    reusable_ = std::move(reusable);
    items_ = reusable_->items();
    if (!changed) return;
    filterIndex_.reset();
    emit itemsChanged();
}

void AppSession::setFolders(std::vector<davivived::Folder> folders) {
    if (folders_ == folders) return;
    folders_.swap(folders);
    emit foldersChanged();
}

void AppSession::setErrorMessage(std::optional<std::string> message) {
    if (errorMessage_ == message) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void AppSession::setBiometricFlag(bool enabled) {
    if (isBiometricEnabled_ == enabled) return;
    isBiometricEnabled_ = enabled;
    emit isBiometricEnabledChanged();
}

void AppSession::setLockReason(LockReason reason) {
    if (lockReason_ == reason) return;
    lockReason_ = reason;
    emit lockReasonChanged();
}

void AppSession::setAutoLock(AutoLockInterval interval) {
    if (autoLock_ == interval) return;
    autoLock_ = interval;
    emit autoLockChanged();
}

void AppSession::setWriteCredential(std::optional<WriteCredential> credential) {
    if (writeCredential_ == credential) return;
    const bool couldWrite = canWrite();
    writeCredential_ = std::move(credential);
    emit writeCredentialChanged();
    if (couldWrite != canWrite()) emit canWriteChanged();
}

void AppSession::setUsage(UsageLog::Map usage) {
    if (usage_ == usage) return;
    usage_ = std::move(usage);
    usageDates_ = toUsageDates(usage_);
    emit usageChanged();
}

void AppSession::setUserKey(std::optional<SymmetricCryptoKey> key) {
    if (userKey_ == key) return;
    userKey_ = std::move(key);
    emit userKeyChanged();
}

void AppSession::setBackgroundedAt(std::optional<davivived::Instant> date) {
    if (backgroundedAt_ == date) return;
    backgroundedAt_ = date;
    emit backgroundedAtChanged();
}

// ----- Plumbing ----------------------------------------------------------------------------------

void AppSession::inBackground(std::function<void()> work) const {
    QThreadPool::globalInstance()->start([work = std::move(work)] {
        // The pool keeps its threads; what the crypto layer set up for this one goes with the task.
        struct Release {
            Release() = default;
            Release(const Release&) = delete;
            Release& operator=(const Release&) = delete;
            ~Release() { davivived::crypto::releaseThreadState(); }
        } release;
        work();
    });
}

void AppSession::apply(Prepared prepared) {
    // A save that applies sets its own afterwards; any other sync leaves none.
    lastSync_.reset();
    // The order screens rely on: key, items, folders, usage, state, then the identities.
    setUserKey(std::move(prepared.userKey));
    setItems(std::move(prepared.reusable));
    setFolders(std::move(prepared.folders));
    // The usage log was read on the worker; a use recorded here since then is not in it.
    UsageLog::Map usage = std::move(prepared.usage);
    for (const auto& [id, date] : usage_) {
        const auto [entry, added] = usage.try_emplace(id, date);
        if (!added && entry->second < date) entry->second = date;
    }
    setUsage(std::move(usage));
    setState(State::unlocked);
    identityPublisher_->replaceAll(std::move(prepared.credentials), std::move(prepared.passkeys));
}

std::string AppSession::userMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const davivived::ApiError& apiError) {
        if (apiError.isInvalidResponse()) return "The server response was not understood.";
        return "Server returned an error (HTTP " + std::to_string(apiError.status()) + ").";
    } catch (const davivived::CryptoError& cryptoError) {
        if (cryptoError.kind() == davivived::CryptoError::Case::macMismatch) return "Incorrect master password.";
    } catch (const WriteError&) {
        return "Unlock with your master password to save changes.";
    } catch (...) {
    }
    return "Login failed. Check the server URL, email, and password.";
}

// ----- State, login, unlock and lock -------------------------------------------------------------

void AppSession::restoreFromCache() {
    setLockReason(LockReason::launch);
    setState(cache_.hasCache() ? State::locked : State::loggedOut);
}

void AppSession::login(std::string_view serverURL, std::string_view email, std::string_view password, Completion done) {
    setErrorMessage(std::nullopt);
    const std::uint64_t epoch = nextEpoch();
    const std::uint64_t departures = departures_;
    // A newer login owns the cache and the token item from now on.
    const std::uint64_t generation = ++shared_->generation;

    struct Outcome {
        std::optional<WriteCredential> credential;
        std::optional<Prepared> prepared;
        std::exception_ptr error;
        bool stale = false;
    };

    // The worker never touches the session; the closure it posts runs on the session's
    // thread and only while the session exists (a destroyed receiver's events are dropped).
    inBackground([self = this, remote = remote_, cache = cache_, tokenStore = tokenStore_, usageLog = usageLog_,
                  shared = shared_, serverURL = std::string(serverURL), email = std::string(email),
                  password = davivived::SecureString(password), generation, epoch, departures, done = std::move(done)] {
        auto outcome = std::make_shared<Outcome>();
        try {
            RemoteLoginResult result = remote->login(serverURL, email, password);
            // A log-out or a newer login that came first (or comes meanwhile) keeps nothing
            // of this one on disk or in the keychain.
            const bool current = shared->commit(
                generation,
                [&] {
                    cache.save(CachedVault{result.metadata, result.syncData});
                    if (result.refreshToken && tokenStore) {
                        try {
                            tokenStore->store(*result.refreshToken);
                        } catch (const std::exception&) {
                            // The session still writes with the token it holds; only the
                            // next stored-key unlock will miss it.
                        }
                    }
                },
                [&] {
                    cache.clear();
                    if (result.refreshToken && tokenStore) tokenStore->remove();
                });
            if (!current) {
                outcome->stale = true;
            } else {
                const auto key = SymmetricCryptoKey::fromData(result.userKey);
                if (result.refreshToken) outcome->credential = WriteCredential::refreshToken(*result.refreshToken);
                outcome->prepared.emplace(Prepared::make(result.syncData, key, usageLog));
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        shared->post([self, outcome, epoch, departures, done] {
            if (outcome->stale || epoch != self->epoch_) {
                // A lock, log-out or newer login came first: the session stays as that left it.
                if (done) done();
                return;
            }
            if (outcome->error) {
                // The token a grant kept stays in its store; the session holds nothing.
                self->dropVault();
                self->setErrorMessage(userMessage(outcome->error));
                self->setState(self->cache_.hasCache() ? State::locked : State::loggedOut);
            } else {
                if (outcome->credential) self->setWriteCredential(outcome->credential);
                self->apply(std::move(*outcome->prepared));
                self->followBackgroundRule(departures);
            }
            if (done) done();
        });
    });
}

void AppSession::unlock(std::string_view password, Completion done) {
    setErrorMessage(std::nullopt);
    const std::uint64_t epoch = epoch_;
    const std::uint64_t departures = departures_;

    struct Outcome {
        bool noCache = false;
        std::exception_ptr keyError;
        std::optional<WriteCredential> credential;
        std::exception_ptr applyError;
        std::optional<Prepared> prepared;
    };

    inBackground([self = this, cache = cache_, usageLog = usageLog_, shared = shared_,
                  password = davivived::SecureString(password), epoch, departures, done = std::move(done)] {
        auto outcome = std::make_shared<Outcome>();
        std::optional<VaultCache::Opened> opened;
        try {
            opened = cache.open();
        } catch (const std::exception&) {
            opened.reset();  // an unreadable or damaged file counts as no cache
        }
        if (!opened) {
            outcome->noCache = true;
        } else {
            const VaultMetadata metadata = opened->metadata();
            // One derivation serves both the user key and the server hash of the credential.
            // It takes one core for a while, during which a second thread decodes the sync
            // body and does all the work on it that needs no key.
            std::optional<davivived::MasterKey> masterKey;
            std::optional<SymmetricCryptoKey> userKey;
            std::optional<davivived::Bytes> syncData;  // the decrypted vault's records point into it
            bool damaged = false;
            std::vector<davivived::RecordDigest> digests;
            std::optional<davivived::DecryptedVault> vault;
            std::exception_ptr decryptError;
            try {
                vault.emplace(davivived::VaultSession::decryptVaultOnceOpened(
                    [&]() -> davivived::ByteView {
                        try {
                            syncData.emplace(opened->syncData());
                        } catch (...) {
                            damaged = true;
                            throw;
                        }
                        opened.reset();  // the file's text is no longer needed
                        return *syncData;
                    },
                    [&]() -> const SymmetricCryptoKey& {
                        try {
                            masterKey.emplace(
                                davivived::MasterKey::deriveWithEmail(password, metadata.email, metadata.kdf));
                            userKey.emplace(masterKey->openProtectedUserKey(metadata.protectedUserKey));
                        } catch (...) {
                            outcome->keyError = std::current_exception();
                            throw;
                        }
                        return *userKey;
                    },
                    digests));
            } catch (...) {
                decryptError = std::current_exception();
            }
            if (damaged) {
                // A damaged file counts as no cache, whatever the password.
                outcome->noCache = true;
                outcome->keyError = nullptr;
            } else if (userKey) {
                try {
                    outcome->credential = WriteCredential::passwordHash(masterKey->serverAuthHash(password));
                } catch (const std::exception&) {
                    outcome->credential.reset();  // the vault opens; only writes are refused
                }
                try {
                    if (decryptError) std::rethrow_exception(decryptError);
                    outcome->prepared.emplace(Prepared::fromVault(std::move(*vault), *userKey, digests, usageLog));
                } catch (...) {
                    outcome->applyError = std::current_exception();
                }
            }
        }
        shared->post([self, outcome, epoch, departures, done] {
            if (epoch != self->epoch_) {
                if (done) done();
                return;
            }
            const auto failureText = [](const std::exception_ptr& error) {
                return isMacMismatch(error) ? "Incorrect master password." : "Could not unlock the vault.";
            };
            // A failure ends locked or logged out even when another unlock opened the vault
            // meanwhile: nothing of it stays.
            if (outcome->noCache) {
                self->dropVault();
                self->setErrorMessage("No cached vault to unlock.");
                self->setState(State::loggedOut);
            } else if (outcome->keyError || outcome->applyError) {
                self->dropVault();
                self->setErrorMessage(failureText(outcome->keyError ? outcome->keyError : outcome->applyError));
                self->setState(State::locked);
            } else {
                self->setWriteCredential(outcome->credential);
                self->apply(std::move(*outcome->prepared));
                self->followBackgroundRule(departures);
            }
            if (done) done();
        });
    });
}

void AppSession::unlockWithStoredKey(std::shared_ptr<platform::AuthContext> context, ErrorCompletion done) {
    const std::uint64_t epoch = epoch_;
    const std::uint64_t departures = departures_;

    struct Outcome {
        bool noCache = false;
        bool noStoredKey = false;
        std::optional<WriteCredential> credential;
        std::exception_ptr error;
        std::optional<Prepared> prepared;
    };

    inBackground([self = this, cache = cache_, keyStore = keyStore_, tokenStore = tokenStore_, usageLog = usageLog_,
                  shared = shared_, context = std::move(context), epoch, departures, done = std::move(done)] {
        auto outcome = std::make_shared<Outcome>();
        try {
            const auto cached = cache.load();
            if (!cached) {
                outcome->noCache = true;
            } else if (auto keyBytes = keyStore->retrieve(context.get()); !keyBytes) {
                outcome->noStoredKey = true;
            } else {
                if (tokenStore) {
                    try {
                        // The same context that opened the user key: no second prompt.
                        if (auto token = tokenStore->retrieve(context.get()))
                            outcome->credential = WriteCredential::refreshToken(*token);
                    } catch (const std::exception&) {
                        outcome->credential.reset();  // the vault opens read-only
                    }
                }
                const auto userKey = SymmetricCryptoKey::fromData(*keyBytes);
                outcome->prepared.emplace(Prepared::make(cached->syncData, userKey, usageLog));
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        shared->post([self, outcome, epoch, departures, done] {
            if (epoch != self->epoch_) {
                if (done) done(std::make_exception_ptr(Superseded()));
                return;
            }
            if (outcome->noCache) {
                self->dropVault();
                self->setState(State::loggedOut);
            } else if (outcome->noStoredKey) {
                self->dropVault();
                self->setErrorMessage("No stored key; unlock with your master password.");
                self->setState(State::locked);
            } else if (outcome->prepared) {
                // Any other failure leaves the session as it was, credential included.
                self->setWriteCredential(outcome->credential);
                self->apply(std::move(*outcome->prepared));
                self->followBackgroundRule(departures);
            }
            if (done) done(outcome->error);
        });
    });
}

void AppSession::dropVault() {
    nextEpoch();
    ++shared_->locks;
    lastSync_.reset();
    setUserKey(std::nullopt);
    setWriteCredential(std::nullopt);
    setItems(nullptr);
    setFolders({});
    // A change that waited for the sync is not made now; its completion hears so.
    if (waitingWrite_) std::exchange(waitingWrite_, nullptr)();
}

void AppSession::lock(LockReason reason) {
    dropVault();
    setLockReason(reason);
    setState(State::locked);
}

std::vector<davivived::VaultItem> AppSession::items(const VaultFilter& filter) const {
    std::vector<davivived::VaultItem> result;
    const std::vector<std::size_t> order = itemPositions(filter);
    result.reserve(order.size());
    for (const std::size_t position : order) result.push_back((*items_)[position]);
    return result;
}

std::vector<std::size_t> AppSession::itemPositions(const VaultFilter& filter) const {
    if (!filterIndex_) filterIndex_ = std::make_unique<VaultFilterIndex>(*items_);
    return filter.positions(*filterIndex_, usageDates_);
}

void AppSession::recordUsage(std::string_view itemID) {
    if (!usageLog_) return;
    setUsage(usageLog_->record(
        itemID, std::chrono::time_point_cast<UsageLog::Date::duration>(std::chrono::system_clock::now())));
}

// ----- Auto-lock, biometric unlock and log-out ---------------------------------------------------

void AppSession::onEnterBackground(davivived::Instant now) {
    inBackground_ = true;
    ++departures_;
    if (state_ != State::unlocked) return;
    if (autoLock_ == AutoLockInterval::immediately) {
        lock(LockReason::automatic);
        return;
    }
    setBackgroundedAt(now);
}

void AppSession::onEnterForeground(davivived::Instant now) {
    inBackground_ = false;
    if (state_ != State::unlocked || !backgroundedAt_) {
        setBackgroundedAt(std::nullopt);
        return;
    }
    if (const auto seconds = autoLock_.seconds()) {
        // A clock moved back gives a negative pause, which reaches no interval.
        const std::chrono::duration<double> elapsed = now - *backgroundedAt_;
        if (elapsed.count() >= *seconds) lock(LockReason::automatic);
    }
    setBackgroundedAt(std::nullopt);
}

void AppSession::setClock(Clock clock) {
    clock_ = std::move(clock);
}

void AppSession::followBackgroundRule(std::uint64_t departuresAtStart) {
    // Still in the foreground, or in the background since before the unlock began (the
    // focus the program's own prompt took): nothing to do.
    if (!inBackground_ || departures_ == departuresAtStart || state_ != State::unlocked) return;
    if (autoLock_ == AutoLockInterval::immediately) {
        lock(LockReason::automatic);
        return;
    }
    setBackgroundedAt(
        clock_ ? clock_() : std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

void AppSession::setBiometricEnabled(bool enabled) {
    if (enabled) {
        if (!userKey_) {
            setErrorMessage("Unlock before enabling biometric unlock.");
            return;
        }
        keyStore_->store(userKey_->totalData());
        setBiometricFlag(true);
    } else {
        keyStore_->remove();
        setBiometricFlag(false);
    }
}

void AppSession::setBiometricEnabledReportingErrors(bool enabled) {
    try {
        setBiometricEnabled(enabled);
    } catch (const KeyStoreError& error) {
        setErrorMessage(std::string("Could not ") + (enabled ? "save" : "remove") + " the key in the keychain (code " +
                        std::to_string(error.status()) + ").");
    } catch (const std::exception&) {
        setErrorMessage(std::string("Could not ") + (enabled ? "enable" : "disable") + " biometric unlock.");
    }
}

void AppSession::logout() {
    // From here on no operation still running writes the cache or keeps a token; one that is
    // writing now takes its write back (see Shared::commit).
    ++shared_->generation;
    dropVault();
    setBiometricFlag(false);
    setState(State::loggedOut);

    bool failed = false;
    try {
        keyStore_->remove();
    } catch (const std::exception&) {
        failed = true;
    }
    if (tokenStore_) {
        try {
            tokenStore_->remove();
        } catch (const std::exception&) {
            failed = true;
        }
    }
    try {
        cache_.clear();
    } catch (const std::exception&) {
        failed = true;
    }
    if (usageLog_) usageLog_->clear();
    setUsage({});
    identityPublisher_->removeAll();
    if (failed) setErrorMessage("Some saved data could not be removed.");
}

// ----- Writes, refresh, trash and backup ---------------------------------------------------------

AppSession::WriteOutcome AppSession::performWrite(const WriteJob& job) {
    WriteOutcome outcome;
    // Only an update needs the cached sync body (for the item's raw document); the other
    // writes need the metadata of a file that would load.
    const bool needsBody = job.kind == WriteKind::save && job.itemID;
    std::optional<CachedVault> cached;
    // A refresh keeps the file as read, to tell whether the new sync is what it holds.
    std::optional<VaultCache::Opened> refreshed;
    // An update whose file still holds the body the last save wrote takes the raw document
    // from that body's record: no decoding and indexing of the whole body again.
    std::optional<davivived::RawCipher> keptRaw;
    try {
        if (auto opened = job.cache.open()) {
            davivived::Bytes body;
            if (needsBody && job.lastSync) keptRaw = job.lastSync->rawCipher(*opened, *job.itemID);
            if (needsBody && !keptRaw) {
                body = opened->syncData();
            } else if (!needsBody) {
                opened->checkSyncData();
            }
            cached.emplace(CachedVault{opened->metadata(), std::move(body)});
            if (job.kind == WriteKind::refresh) refreshed = std::move(opened);
        }
    } catch (const std::exception&) {
        cached.reset();  // an unreadable or damaged file counts as no cache
        refreshed.reset();
        keptRaw.reset();
    }
    if (!cached) {
        switch (job.kind) {
            case WriteKind::save:
                outcome.message = "No cached vault to save into.";
                break;
            case WriteKind::trash:
                outcome.message = "No cached vault to delete from.";
                break;
            case WriteKind::refresh:
                outcome.message = "No cached vault to refresh.";
                break;
        }
        return outcome;
    }

    try {
        std::optional<davivived::RawCipher> raw = std::move(keptRaw);
        if (needsBody && !raw) {
            // Looked up before anything is sent: an item the cache does not hold is not
            // worth a token grant.
            const auto index = davivived::RawCipher::index(cached->syncData);
            const auto found = index.find(*job.itemID);
            if (found == index.end()) {
                outcome.message = "That item is no longer in the vault. Sync and try again.";
                return outcome;
            }
            raw.emplace(found->second);
            davivived::Bytes().swap(cached->syncData);  // the raw document keeps what it needs
        }

        if (!job.credential) throw WriteError::noCredential();
        const VaultMetadata& metadata = cached->metadata;
        // The grant's new refresh token is kept here rather than by the service: only while
        // no login or log-out came since this write began.
        const VaultWriteService service(metadata, *job.credential, std::nullopt, job.urlSession);
        auto authentication = service.authenticate();
        if (job.credential->isRefreshToken()) {
            if (!(authentication.credential == *job.credential))
                job.shared->storeToken(job.generation, job.tokenStore, authentication.credential.value());
        } else if (authentication.refreshToken) {
            job.shared->storeToken(job.generation, job.tokenStore, std::string_view(*authentication.refreshToken));
        }
        outcome.credential = authentication.credential;

        std::optional<std::string> refreshToken;
        if (authentication.refreshToken) refreshToken.emplace(std::string_view(*authentication.refreshToken));
        const auto online = davivived::VaultSession::resumed(
            metadata.serverURL, metadata.email, metadata.kdf, metadata.protectedUserKey, job.userKey,
            authentication.accessToken, std::move(refreshToken), job.urlSession);

        davivived::Bytes syncData;
        std::optional<davivived::VaultItem> item;
        switch (job.kind) {
            case WriteKind::save: {
                auto result = raw ? online.update(*job.draft, *raw) : online.create(*job.draft);
                item.emplace(std::move(result.item));
                syncData = std::move(result.syncData);
                break;
            }
            case WriteKind::trash:
                syncData = online.softDelete(*job.itemID);
                break;
            case WriteKind::refresh:
                syncData = online.fetchRawSync();
                break;
        }

        // The new sync must open before it replaces the cache: a sync that does not decrypt
        // would make every later offline unlock fail. The new file is written and flushed
        // to the disk meanwhile, under its temporary name; only putting it in place waits.
        CachedVault next{metadata, std::move(syncData)};
        // A refresh that brings nothing new (the file holds this very sync) leaves the file's
        // bytes as they are: rewriting and flushing tens of megabytes would change nothing.
        const bool unchanged = refreshed && refreshed->holdsSyncData(next.syncData);
        refreshed.reset();
        std::optional<AtomicFileWriter::Staged> staged;
        std::exception_ptr stageError;
        std::optional<Prepared> prepared;
        // A save's records, for the next update of this session.
        std::vector<std::string_view> records;
        std::shared_ptr<LastSync> last;
        {
            const std::jthread writer([&] {
                if (unchanged) return;
                try {
                    staged.emplace(job.cache.stage(next));
                } catch (...) {
                    stageError = std::current_exception();
                }
            });
            prepared.emplace(Prepared::make(next.syncData, job.userKey, job.usageLog, job.reusable,
                                            job.kind == WriteKind::save ? &records : nullptr));
            // Made while the writer still flushes. A body with both spellings of the cipher
            // list is left out: the raw index and the decryption need not choose the same.
            const auto& items = *prepared->reusable->items();
            const std::string_view text = davivived::asText(next.syncData);
            if (!records.empty() && records.size() == items.size() &&
                (text.find(R"("ciphers")") == std::string_view::npos ||
                 text.find(R"("Ciphers")") == std::string_view::npos)) {
                last = std::make_shared<LastSync>();
                last->records.reserve(records.size());
                for (std::size_t i = 0; i < records.size(); ++i)
                    last->records.insert_or_assign(items[i].id, records[i]);
            }
        }  // the writer is joined here, also when the decryption failed (its file then goes)
        // After a log-out or a newer login the file is no longer this session's. A sync
        // the user locked away is not written either (nothing of it is applied, and the
        // next unlock's sync brings it again); a save's sync still is, so that the cache
        // holds the change the server already has.
        if (job.kind != WriteKind::refresh || job.shared->locks.load() == job.locks) {
            job.shared->commit(
                job.generation,
                [&] {
                    if (unchanged) {
                        // The file held this very sync when read. Only the AutoFill extension may
                        // have written it since, after a passkey save, with a sync newer than this one.
                        job.cache.markCurrent();
                    } else {
                        if (stageError) std::rethrow_exception(stageError);
                        staged->commit();
                    }
                },
                [&] { job.cache.clear(); });
        }
        if (last) {
            last->syncData = std::move(next.syncData);  // the buffer the records view moves along
            outcome.lastSync = std::move(last);
        }
        outcome.prepared.emplace(std::move(*prepared));
        outcome.item = std::move(item);
    } catch (...) {
        const auto error = std::current_exception();
        outcome.message = job.kind == WriteKind::save && isStaleRevision(error)
                              ? "This item was changed on another device. Reopen it to see the latest version, "
                                "then try again."
                              : userMessage(error);
    }
    return outcome;
}

void AppSession::startWrite(WriteKind kind, std::optional<davivived::ItemDraft> draft,
                            std::optional<std::string> itemID, std::function<void(const WriteOutcome&)> finish) {
    const std::uint64_t generation = shared_->generation.load();
    const std::uint64_t locks = shared_->locks.load();
    WriteJob job{kind,        std::move(draft), std::move(itemID), writeCredential_, *userKey_, cache_,    usageLog_,
                 tokenStore_, urlSession_,      shared_,           generation,       locks,     reusable_, lastSync_};
    runningWrite_ = kind;
    const std::uint64_t epoch = epoch_;
    const SymmetricCryptoKey startKey = *userKey_;
    inBackground([self = this, job = std::make_shared<WriteJob>(std::move(job)), epoch, startKey,
                  finish = std::move(finish)] {
        auto outcome = std::make_shared<WriteOutcome>(performWrite(*job));
        job->shared->post([self, outcome, epoch, startKey, finish] {
            self->runningWrite_.reset();
            const bool current = epoch == self->epoch_ && self->state_ == State::unlocked && self->userKey_ == startKey;
            if (current) {
                // A rotated token is kept even when the write then failed.
                if (outcome->credential) self->setWriteCredential(outcome->credential);
                if (outcome->message) {
                    self->setErrorMessage(outcome->message);
                } else if (outcome->prepared) {
                    self->apply(std::move(*outcome->prepared));
                    self->lastSync_ = outcome->lastSync;
                }
            }
            // A change asked for during this sync goes ahead now, from what it left.
            if (self->waitingWrite_) std::exchange(self->waitingWrite_, nullptr)();
            if (!current) {
                // Locked, logged out or unlocked anew meanwhile: the server change stands,
                // the session shows what that left.
                finish(WriteOutcome{});
                return;
            }
            finish(*outcome);
        });
    });
}

void AppSession::save(davivived::ItemDraft draft, std::optional<std::string> updating, SaveCompletion done) {
    setErrorMessage(std::nullopt);
    const auto reply = [this](SaveCompletion completion, std::optional<davivived::VaultItem> item) {
        if (!completion) return;
        QMetaObject::invokeMethod(
            this, [completion = std::move(completion), item = std::move(item)] { completion(item); },
            Qt::QueuedConnection);
    };
    if (state_ != State::unlocked || !userKey_) {
        setErrorMessage("Unlock the vault before saving.");
        reply(std::move(done), std::nullopt);
        return;
    }
    if (runningWrite_ == WriteKind::refresh && !waitingWrite_) {
        // The sync saves nothing: this save follows it.
        waitAfterSync([this, draft = std::make_shared<davivived::ItemDraft>(std::move(draft)),
                       updating = std::move(updating), done = std::move(done), reply](bool go) {
            if (!go) {
                reply(done, std::nullopt);
                return;
            }
            save(std::move(*draft), updating, done);
        });
        return;
    }
    if (runningWrite_ || waitingWrite_) {
        setErrorMessage("Another change is still being saved.");
        reply(std::move(done), std::nullopt);
        return;
    }
    startWrite(WriteKind::save, std::move(draft), std::move(updating),
               [done = std::move(done)](const WriteOutcome& outcome) {
                   if (done) done(outcome.prepared ? outcome.item : std::nullopt);
               });
}

void AppSession::waitAfterSync(std::function<void(bool go)> start) {
    waitingWrite_ = [this, epoch = epoch_, start = std::move(start)] {
        start(epoch == epoch_ && state_ == State::unlocked && userKey_.has_value());
    };
}

void AppSession::trash(std::string itemID, ResultCompletion done) {
    setErrorMessage(std::nullopt);
    const auto reply = [this](ResultCompletion completion) {
        if (!completion) return;
        QMetaObject::invokeMethod(
            this, [completion = std::move(completion)] { completion(false); }, Qt::QueuedConnection);
    };
    if (state_ != State::unlocked || !userKey_) {
        setErrorMessage("Unlock the vault before deleting.");
        reply(std::move(done));
        return;
    }
    if (runningWrite_ == WriteKind::refresh && !waitingWrite_) {
        // The sync moves nothing: this move follows it.
        waitAfterSync([this, itemID = std::move(itemID), done = std::move(done), reply](bool go) {
            if (!go) {
                reply(done);
                return;
            }
            trash(itemID, done);
        });
        return;
    }
    if (runningWrite_ || waitingWrite_) {
        setErrorMessage("Another change is still being saved.");
        reply(std::move(done));
        return;
    }
    startWrite(WriteKind::trash, std::nullopt, std::move(itemID),
               [done = std::move(done)](const WriteOutcome& outcome) {
                   if (done) done(outcome.prepared.has_value());
               });
}

void AppSession::refresh(ResultCompletion done) {
    setErrorMessage(std::nullopt);
    if (state_ != State::unlocked || !userKey_ || runningWrite_ || waitingWrite_) {
        // Nothing to sync, or a write in flight brings a fresh sync anyway: skipped quietly.
        if (done) {
            QMetaObject::invokeMethod(
                this, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
        }
        return;
    }
    startWrite(WriteKind::refresh, std::nullopt, std::nullopt, [done = std::move(done)](const WriteOutcome& outcome) {
        if (done) done(outcome.prepared.has_value());
    });
}

void AppSession::authorizeWrites(std::string_view password, ResultCompletion done) {
    setErrorMessage(std::nullopt);
    const std::uint64_t epoch = epoch_;
    const std::uint64_t generation = shared_->generation.load();

    struct Outcome {
        std::optional<WriteCredential> credential;
        std::optional<std::string> message;
    };

    inBackground([self = this, cache = cache_, tokenStore = tokenStore_, urlSession = urlSession_, shared = shared_,
                  password = davivived::SecureString(password), epoch, generation, done = std::move(done)] {
        auto outcome = std::make_shared<Outcome>();
        std::optional<VaultMetadata> cached;
        try {
            // Only the metadata is used, of a file that would load.
            if (auto opened = cache.open()) {
                opened->checkSyncData();
                cached = opened->metadata();
            }
        } catch (const std::exception&) {
            cached.reset();
        }
        if (!cached) {
            outcome->message = "No cached vault to unlock.";
        } else {
            const VaultMetadata& metadata = *cached;
            try {
                // One derivation checks the password and gives the server hash.
                const auto masterKey = davivived::MasterKey::deriveWithEmail(password, metadata.email, metadata.kdf);
                static_cast<void>(masterKey.openProtectedUserKey(metadata.protectedUserKey));
                const auto hash = masterKey.serverAuthHash(password);
                const davivived::VaultApiClient client(metadata.serverURL, urlSession);
                const auto response =
                    client.requestToken(metadata.email, hash, davivived::Uuid::random().uppercaseString(), kClientId);
                if (response.refreshToken) {
                    // Kept only while no login or log-out came since this began.
                    shared->storeToken(generation, tokenStore, *response.refreshToken);
                    outcome->credential = WriteCredential::refreshToken(*response.refreshToken);
                } else {
                    outcome->credential = WriteCredential::passwordHash(hash);
                }
            } catch (...) {
                const auto error = std::current_exception();
                outcome->message = isMacMismatch(error) ? "Incorrect master password." : userMessage(error);
            }
        }
        shared->post([self, outcome, epoch, done] {
            if (epoch != self->epoch_) {
                if (done) done(false);
                return;
            }
            if (outcome->message) {
                self->setErrorMessage(outcome->message);
            } else {
                self->setWriteCredential(outcome->credential);
            }
            if (done) done(!outcome->message);
        });
    });
}

void AppSession::makeBackup(BackupFormat format, BackupCompletion done) {
    const auto fail = [this, &done](std::exception_ptr error) {
        if (!done) return;
        QMetaObject::invokeMethod(
            this, [done = std::move(done), error = std::move(error)] { done(error, {}); }, Qt::QueuedConnection);
    };
    if (state_ != State::unlocked || !userKey_) {
        fail(std::make_exception_ptr(BackupError::notUnlocked()));
        return;
    }
    // The library would wrap the export under an empty password; such a file protects nothing.
    if (format.isEncrypted() && format.password().empty()) {
        fail(std::make_exception_ptr(BackupError::emptyPassword()));
        return;
    }
    const std::uint64_t epoch = epoch_;

    struct Outcome {
        std::exception_ptr error;
        davivived::SecureBytes data;
    };

    inBackground([self = this, cache = cache_, shared = shared_, userKey = *userKey_, format = std::move(format), epoch,
                  done = std::move(done)] {
        auto outcome = std::make_shared<Outcome>();
        try {
            const auto cached = cache.load();
            if (!cached) throw BackupError::noCache();
            // Built from the file as last written, not from the items in memory.
            auto exportJSON = davivived::VaultExporter::exportJSON(cached->syncData, userKey);
            if (format.isEncrypted()) {
                const auto envelope = davivived::VaultExporter::passwordProtected(exportJSON, format.password());
                outcome->data.assign(envelope.begin(), envelope.end());
            } else {
                outcome->data = std::move(exportJSON);
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        shared->post([self, outcome, epoch, done] {
            if (!done) return;
            // A vault locked before the backup was ready hands out no decrypted export.
            if (epoch != self->epoch_) {
                done(std::make_exception_ptr(BackupError::notUnlocked()), {});
                return;
            }
            done(outcome->error, std::move(outcome->data));
        });
    });
}

}  // namespace vaultstore

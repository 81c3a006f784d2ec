#include "vaultstore/session/AppSession.hpp"

#include "AppSessionShared.hpp"

#include "vaultstore/storage/DeviceIdentifier.hpp"
#include "vaultstore/storage/KeyStoreError.hpp"
#include "vaultstore/storage/LogoutMark.hpp"

#include "davivived/crypto/DerivationGate.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/crypto/ThreadState.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <QMetaObject>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

namespace vaultstore {
namespace {

using appsession::isMacMismatch;
using davivived::SymmetricCryptoKey;

/// Where every token grant goes, below the server's own path.
constexpr std::string_view kTokenEndpoint = "/identity/connect/token";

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
        case Case::exportForbidden:
            return "exportForbidden";
    }
    return "BackupError";
}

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
    {
        const std::lock_guard guard(shared_->postMutex);
        shared_->session = nullptr;
    }
    // Workers stop waiting for their derivations, which end on their own threads.
    shared_->derivations->close();
    shared_->close();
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

void AppSession::setSharing(davivived::VaultSharing sharing) {
    const bool same = sharing_.organizations == sharing.organizations && sharing_.collections == sharing.collections &&
                      sharing_.policies == sharing.policies && sharing_.unavailable == sharing.unavailable &&
                      sharing_.unreadableItems == sharing.unreadableItems &&
                      sharing_.unshownItems == sharing.unshownItems;
    if (same) return;
    sharing_ = std::move(sharing);
    emit sharingChanged();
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
    QThreadPool::globalInstance()->start([work = std::move(work), derivations = shared_->derivations] {
        // The pool keeps its threads; what the crypto layer set up for this one goes with the task.
        struct Release {
            Release() = default;
            Release(const Release&) = delete;
            Release& operator=(const Release&) = delete;
            ~Release() { davivived::crypto::releaseThreadState(); }
        } release;
        // The program's end waits for the pool: a master-key derivation, which cannot be
        // interrupted, is waited for only while the session lives (its result would be
        // dropped by the epoch anyway).
        const davivived::DerivationGate::Scope scope(derivations);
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
    organizationKeys_ = std::move(prepared.organizationKeys);
    setSharing(std::move(prepared.sharing));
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
        if (auto said = apiError.serverMessage()) return std::move(*said);
        return "Server returned an error (HTTP " + std::to_string(apiError.status()) + ").";
    } catch (const davivived::CryptoError& cryptoError) {
        if (cryptoError.kind() == davivived::CryptoError::Case::macMismatch) return "Incorrect master password.";
        if (auto sentence = cryptoError.userSentence()) return *std::move(sentence);
    } catch (const WriteError&) {
        return "Unlock with your master password to save changes.";
    } catch (const ServerHeaderError& headerError) {
        return "The headers for this server could not be read from the keyring (code " +
               std::to_string(headerError.status()) + ").";
    } catch (...) {
    }
    return "Login failed. Check the server URL, email, and password.";
}

std::string AppSession::loginMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::ApiError& apiError) {
        // The login's password grant refused without a sentence of the server's own: the
        // account is not there or the hash is not its, which is all a bare code says.
        if (apiError.isHttp() && apiError.endpoint().ends_with(kTokenEndpoint) &&
            apiError.errorCode() == "invalid_grant" && !apiError.serverMessage())
            return "Incorrect master password or e-mail.";
    } catch (...) {
    }
    return userMessage(error);
}

// ----- State, login, unlock and lock -------------------------------------------------------------

void AppSession::restoreFromCache() {
    setLockReason(LockReason::launch);
    if (LogoutMark(cache_.fileURL().parent_path()).stands()) {
        // A log-out whose removals did not all run before the program ended: it stands, and
        // its removals are finished now, behind this thread's back.
        setBiometricFlag(false);
        setState(State::loggedOut);
        startRemovals(/*resumed=*/true, nullptr);
        return;
    }
    setState(cache_.hasCache() ? State::locked : State::loggedOut);
}

void AppSession::login(std::string_view serverURL, std::string_view email, std::string_view password, Completion done) {
    setErrorMessage(std::nullopt);
    wipePendingLogin(/*overtaken=*/true);
    const std::uint64_t epoch = nextEpoch();
    const std::uint64_t departures = departures_;
    // A newer login owns the cache and the token item from now on.
    const std::uint64_t generation = ++shared_->generation;

    // The worker never touches the session; the closure it posts runs on the session's
    // thread and only while the session exists (a destroyed receiver's events are dropped).
    inBackground([self = this, remote = remote_, cache = cache_, tokenStore = tokenStore_, usageLog = usageLog_,
                  shared = shared_, rememberTokens = rememberTokens_, serverURL = std::string(serverURL),
                  email = std::string(email), password = davivived::SecureString(password), generation, epoch,
                  departures, done = std::move(done)] {
        auto outcome = std::make_shared<LoginOutcome>();
        std::shared_ptr<const davivived::PreparedLogin> prepared;
        try {
            const std::string device = DeviceIdentifier(cache.fileURL().parent_path()).value();
            prepared = remote->prepare(serverURL, email, password, device);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        bool sentRememberToken = false;
        if (prepared) {
            const auto remembered = rememberTokens.grantMembers(serverURL, email);
            sentRememberToken = !remembered.empty();
            LoginOutcome::grant(*outcome, *remote, *prepared, remembered, *shared, cache, tokenStore, usageLog,
                                generation, /*twoStepAsked=*/false);
        }
        shared->post([self, outcome, prepared, sentRememberToken, generation, epoch, departures, done] {
            if (outcome->stale || epoch != self->epoch_) {
                // A lock, log-out or newer login came first: the session stays as that left it.
                if (done) done();
                return;
            }
            if (outcome->newDeviceRequest) {
                self->keepPendingLogin(prepared, std::move(*outcome->newDeviceRequest), generation, departures);
            } else if (outcome->twoStepRequest) {
                self->challengeTwoStep(prepared, *outcome, sentRememberToken, generation, departures);
            } else if (outcome->error) {
                // The token a grant kept stays in its store; the session holds nothing.
                self->dropVault();
                self->setErrorMessage(loginMessage(outcome->error));
                self->setState(self->cache_.hasCache() ? State::locked : State::loggedOut);
            } else {
                self->finishLogin(*outcome, departures);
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

    inBackground([self = this, cache = cache_, usageLog = usageLog_, shared = shared_, rememberTokens = rememberTokens_,
                  password = davivived::SecureString(password), epoch, departures, done = std::move(done)] {
        auto outcome = std::make_shared<Outcome>();
        std::optional<VaultCache::Opened> opened;
        try {
            // Read on the file strand: it may wait for a disk write, never for a network
            // request or the key store.
            opened = shared->openCache(cache);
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
                // A login that needed a second step gets no grant of its own here without a
                // remember token: the server would ask for a code (and may mail one) that
                // nobody asked for. The first save asks for the password and the code instead.
                const bool grantWouldBeAsked =
                    metadata.twoStepLogin && rememberTokens.grantMembers(metadata.serverURL, metadata.email).empty();
                try {
                    if (!grantWouldBeAsked)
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
            const auto failureText = [](const std::exception_ptr& error) -> std::string {
                if (auto sentence = appsession::accountSentence(error)) return *std::move(sentence);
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
                self->unlockedWithStoredKey_ = false;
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
            // The cache is read on the file strand, the key store on its own; the decryption
            // on this worker.
            const auto cached = shared->loadCache(cache);
            if (!cached) {
                outcome->noCache = true;
            } else {
                auto stored = shared->readKeys(*keyStore, tokenStore, context.get());
                outcome->credential = std::move(stored.credential);
                if (!stored.keyBytes) {
                    outcome->noStoredKey = true;
                } else {
                    const auto userKey = SymmetricCryptoKey::fromData(*stored.keyBytes);
                    outcome->prepared.emplace(Prepared::make(cached->syncData, userKey, usageLog));
                }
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
                self->unlockedWithStoredKey_ = true;
                self->apply(std::move(*outcome->prepared));
                self->followBackgroundRule(departures);
            }
            if (done) done(outcome->error);
        });
    });
}

void AppSession::dropVault() {
    wipePendingLogin(/*overtaken=*/true);
    cancelWriteAuthorization();
    nextEpoch();
    ++shared_->locks;
    forgetConfirmation();
    lastSync_.reset();
    setUserKey(std::nullopt);
    setWriteCredential(std::nullopt);
    unlockedWithStoredKey_ = false;
    setItems(nullptr);
    setFolders({});
    organizationKeys_ = {};
    setSharing({});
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
            setErrorMessage("Unlock before turning on unlock with system password.");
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

void AppSession::logout(ResultCompletion removed) {
    startRemovals(/*resumed=*/false, std::move(removed));
    dropVault();
    setBiometricFlag(false);
    setState(State::loggedOut);

    if (usageLog_) usageLog_->clear();
    setUsage({});
    identityPublisher_->removeAll();
}

void AppSession::startRemovals(bool resumed, ResultCompletion removed) {
    // First the mark, so that the log-out stands whatever happens next; from here on no
    // operation still running writes the cache or keeps a token: each checks the generation
    // (and the mark) right before its rename or store (see Shared). Removals resumed at start
    // find the mark in place.
    const std::uint64_t logout = shared_->beginLogout(cache_, /*placeMark=*/!resumed);
    // The mark stands and none of the removals has been asked for: what the notice writes is
    // on disk before the mark can go, and a program killed before it leaves the mark for the
    // next start, which gives the notice then.
    if (logoutNotice_) logoutNotice_();
    // The file, the key, the token, the usage log and the identities go after the storage
    // jobs already asked for; this thread waits for neither the folder's lock nor the keychain.
    Shared::removeSaved(shared_, cache_, Shared::Saved{keyStore_, tokenStore_, usageLog_, identityPublisher_}, logout,
                        resumed, [shared = shared_, self = this, removed = std::move(removed)](bool allRemoved) {
                            shared->post([self, allRemoved, removed] {
                                // A login that came meanwhile has its own message to show.
                                if (!allRemoved && self->state_ == State::loggedOut)
                                    self->setErrorMessage("Some saved data could not be removed.");
                                emit self->logoutRemovalsFinished(allRemoved);
                                if (removed) removed(allRemoved);
                            });
                        });
}

void AppSession::setLogoutNotice(std::function<void()> notice) {
    logoutNotice_ = std::move(notice);
}

bool AppSession::hasPendingRemovals() const {
    const std::lock_guard guard(shared_->removalsMutex);
    return shared_->pendingRemovals > 0;
}

bool AppSession::waitForRemovals(std::chrono::milliseconds limit) const {
    return shared_->waitForRemovals(std::chrono::steady_clock::now() + limit);
}

}  // namespace vaultstore

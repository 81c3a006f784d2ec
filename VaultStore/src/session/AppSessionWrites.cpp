#include "vaultstore/session/AppSession.hpp"

#include "AppSessionShared.hpp"

#include "vaultstore/session/VaultWriteService.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/DeviceIdentifier.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/MasterKey.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/GrantAnswer.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/net/VaultApiClient.hpp"
#include "davivived/vault/PreparedLogin.hpp"
#include "davivived/vault/VaultExporter.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <QMetaObject>

#include <future>
#include <unordered_map>
#include <utility>

namespace vaultstore {
namespace {

using appsession::isMacMismatch;
using davivived::SymmetricCryptoKey;

bool isStaleRevision(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::ApiError& apiError) {
        return apiError.isStaleRevision();
    } catch (...) {
        return false;
    }
}

bool isNewerAccountFormat(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::CryptoError& cryptoError) {
        return cryptoError.kind() == davivived::CryptoError::Case::newerAccountFormat;
    } catch (...) {
        return false;
    }
}

/// What the server asked of a write's grant instead of tokens: to verify this device, a
/// second step, or nothing (success or another failure).
davivived::GrantAnswer::Kind grantAnswer(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::ApiError& apiError) {
        return davivived::GrantAnswer::of(apiError);
    } catch (...) {
        return davivived::GrantAnswer::Kind::otherFailure;
    }
}

/// What an authorisation's grant gave: the credential, and the remember token the server
/// issued when the grant asked it to remember this device.
struct Granted {
    WriteCredential credential;
    std::optional<davivived::SecureString> rememberToken;
};

/// Runs the authorisation's grant with `extra`: the refresh token it gives (handed to
/// `keepToken`), else the server hash, is the credential.
Granted grantedCredential(const davivived::PreparedLogin& prepared, const davivived::GrantMembers& extra,
                          const std::function<void(std::string_view)>& keepToken) {
    auto granted = prepared.grantRemembering(extra);
    if (const auto& token = granted.session.refreshToken()) {
        keepToken(*token);
        return {WriteCredential::refreshToken(*token), std::move(granted.rememberToken)};
    }
    return {WriteCredential::passwordHash(prepared.passwordHash()), std::move(granted.rememberToken)};
}

}  // namespace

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
    /// The session's two-step remember tokens: the one a password grant sends, and forgets
    /// when the server no longer honours it.
    TwoFactorTokenStore rememberTokens;
    std::shared_ptr<const davivived::UrlSession> urlSession;
    ServerHeaderSource serverHeaders;
    std::shared_ptr<Shared> shared;
    std::uint64_t generation;
    std::uint64_t locks;
    /// The items the session shows, whose unchanged records the new sync does not decrypt again.
    std::shared_ptr<const davivived::ReusableItems> reusable;
    /// The body the last save wrote and its records (may be null).
    std::shared_ptr<const LastSync> lastSync;
    SaveOptions options;
    /// The keys of the organisations the vault opened, for shared items.
    davivived::OrganizationKeys organizationKeys;
    /// The item's concealed values go back unchanged (the person may not see them).
    bool keepConcealed = false;
};

struct AppSession::WriteOutcome {
    /// The credential the grant handed back; kept even when the write then failed.
    std::optional<WriteCredential> credential;
    /// The failure's sentence; nothing on success.
    std::optional<std::string> message;
    /// The grant was answered by a request to verify this device: the credential goes.
    bool challenged = false;
    /// The new sync shows an account in a newer key format: no later write may be sent.
    bool newerFormat = false;
    std::optional<Prepared> prepared;
    std::optional<davivived::VaultItem> item;
    /// A save's new sync body and its records, for the next update.
    std::shared_ptr<const LastSync> lastSync;
};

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
        // Read on the file strand, after the file jobs before it; the decoding is not.
        if (auto opened = job.shared->openCache(job.cache)) {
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
        const auto extraHeaders = serverHeadersFor(job.serverHeaders, metadata.serverURL);
        const VaultWriteService service(metadata, *job.credential, std::nullopt, job.urlSession,
                                        DeviceIdentifier(job.cache.fileURL().parent_path()), extraHeaders,
                                        job.rememberTokens);
        auto authentication = service.authenticate();
        if (job.credential->isRefreshToken()) {
            if (!(authentication.credential == *job.credential))
                job.shared->storeToken(job.generation, job.tokenStore, authentication.credential.value());
        } else if (authentication.refreshToken) {
            job.shared->storeToken(job.generation, job.tokenStore, std::string_view(*authentication.refreshToken));
        }
        outcome.credential = authentication.credential;

        std::optional<davivived::SecureString> refreshToken;
        if (authentication.refreshToken) refreshToken.emplace(std::string_view(*authentication.refreshToken));
        const auto online = davivived::VaultSession::resumed(
            metadata.serverURL, metadata.email, metadata.kdf, metadata.protectedUserKey, job.userKey,
            authentication.accessToken, std::move(refreshToken), job.urlSession, extraHeaders);

        davivived::Bytes syncData;
        std::optional<davivived::VaultItem> item;
        switch (job.kind) {
            case WriteKind::save: {
                auto result =
                    job.options.archived ? online.setArchived(*raw, *job.options.archived, job.organizationKeys)
                    : job.options.folderAndFavorite
                        ? online.updatePartial(*raw, job.options.folderAndFavorite->first,
                                               job.options.folderAndFavorite->second, job.organizationKeys)
                    : raw                ? online.update(*job.draft, *raw, job.organizationKeys, job.keepConcealed)
                    : job.options.target ? online.createShared(*job.draft, job.options.target->organizationId,
                                                               job.options.target->collectionIds, job.organizationKeys)
                                         : online.create(*job.draft);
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
        // Staged on the file strand, after the file jobs before it, while this worker decrypts.
        std::future<void> staging;
        if (!unchanged) staging = job.shared->stageSync(job.cache, next, staged);
        try {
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
        } catch (...) {
            // The staging is waited for also when the decryption failed (its file then goes).
            if (staging.valid()) staging.wait();
            throw;
        }
        if (staging.valid()) {
            try {
                staging.get();
            } catch (...) {
                stageError = std::current_exception();
            }
        }
        // After a log-out or a newer login the file is no longer this session's. A sync
        // the user locked away is not written either (nothing of it is applied, and the
        // next unlock's sync brings it again); a save's sync still is, so that the cache
        // holds the change the server already has. Both are checked right before the rename.
        job.shared->commitSync(job.generation,
                               job.kind == WriteKind::refresh ? std::optional<std::uint64_t>(job.locks) : std::nullopt,
                               job.cache, unchanged, staged, stageError);
        if (last) {
            last->syncData = std::move(next.syncData);  // the buffer the records view moves along
            outcome.lastSync = std::move(last);
        }
        outcome.prepared.emplace(std::move(*prepared));
        outcome.item = std::move(item);
    } catch (...) {
        const auto error = std::current_exception();
        const auto answer = grantAnswer(error);
        if (answer == davivived::GrantAnswer::Kind::newDeviceRequest ||
            answer == davivived::GrantAnswer::Kind::twoFactorChallenge) {
            // Every later write would be asked the same, and the server would mail a code each
            // time: the credential goes until the person confirms with the password and a code.
            // A remember token the grant sent is no longer honoured: it is not sent again.
            if (answer == davivived::GrantAnswer::Kind::twoFactorChallenge && cached) {
                appsession::forgetRememberToken(job.rememberTokens, cached->metadata.serverURL, cached->metadata.email);
                // The account asks for a second step (perhaps turned on since this device
                // logged in): password unlocks then run no grant until the prompt's.
                job.shared->markTwoStepLogin(job.generation, job.cache);
            }
            outcome.challenged = true;
            outcome.message = "Confirm your master password and a verification code to save changes.";
            return outcome;
        }
        if (isNewerAccountFormat(error)) {
            // Each later write would go out under a key format the account left, and its
            // sync would be refused the same: the credential goes.
            outcome.newerFormat = true;
            outcome.message = userMessage(error);
            return outcome;
        }
        outcome.message = job.kind == WriteKind::save && isStaleRevision(error)
                              ? "This item was changed on another device. Reopen it to see the latest version, "
                                "then try again."
                              : userMessage(error);
    }
    return outcome;
}

void AppSession::startWrite(WriteKind kind, std::optional<davivived::ItemDraft> draft,
                            std::optional<std::string> itemID, std::function<void(const WriteOutcome&)> finish,
                            SaveOptions options) {
    const std::uint64_t generation = shared_->generation.load();
    const std::uint64_t locks = shared_->locks.load();
    // An item the person may not see the secrets of keeps them as the server has them.
    bool keepConcealed = false;
    if (itemID) {
        for (const auto& item : *items_) {
            if (item.id == *itemID) keepConcealed = !item.canViewSecrets;
        }
    }
    WriteJob job{
        kind,        std::move(draft), std::move(itemID),  writeCredential_,  *userKey_,    cache_,     usageLog_,
        tokenStore_, rememberTokens_,  urlSession_,        serverHeaders_,    shared_,      generation, locks,
        reusable_,   lastSync_,        std::move(options), organizationKeys_, keepConcealed};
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
                if (outcome->challenged || outcome->newerFormat) self->setWriteCredential(std::nullopt);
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
    if (!updating && newItemsGoToAnOrganization()) {
        // An organisation's policy owns new items: nothing is saved to the personal vault.
        setErrorMessage("Your organisation requires new items to be saved to it.");
        if (done)
            QMetaObject::invokeMethod(
                this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    saveWith(std::move(draft), std::move(updating), {}, std::move(done));
}

void AppSession::saveToOrganization(davivived::ItemDraft draft, SharedTarget target, SaveCompletion done) {
    // Only collections of that organisation the person may add to (the vault's rights may have
    // changed since the editor offered them).
    if (!NewItemDestination(sharing_).accepts(target)) {
        setErrorMessage("Choose at least one collection.");
        if (done)
            QMetaObject::invokeMethod(
                this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    saveWith(std::move(draft), std::nullopt, SaveOptions{std::move(target), std::nullopt, std::nullopt},
             std::move(done));
}

void AppSession::setFolderAndFavorite(std::string itemID, std::optional<std::string> folderId, bool favorite,
                                      SaveCompletion done) {
    saveWith(std::nullopt, std::move(itemID),
             SaveOptions{std::nullopt, std::pair(std::move(folderId), favorite), std::nullopt}, std::move(done));
}

void AppSession::setArchived(std::string itemID, bool archived, SaveCompletion done) {
    saveWith(std::nullopt, std::move(itemID), SaveOptions{std::nullopt, std::nullopt, archived}, std::move(done));
}

void AppSession::saveWith(std::optional<davivived::ItemDraft> draft, std::optional<std::string> updating,
                          SaveOptions options, SaveCompletion done) {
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
        waitAfterSync([this, draft = std::make_shared<std::optional<davivived::ItemDraft>>(std::move(draft)),
                       updating = std::move(updating), options = std::move(options), done = std::move(done),
                       reply](bool go) {
            if (!go) {
                reply(done, std::nullopt);
                return;
            }
            saveWith(std::move(*draft), updating, options, done);
        });
        return;
    }
    if (runningWrite_ || waitingWrite_) {
        setErrorMessage("Another change is still being saved.");
        reply(std::move(done), std::nullopt);
        return;
    }
    startWrite(
        WriteKind::save, std::move(draft), std::move(updating),
        [done = std::move(done)](const WriteOutcome& outcome) {
            if (done) done(outcome.prepared ? outcome.item : std::nullopt);
        },
        std::move(options));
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
        std::shared_ptr<const davivived::PreparedLogin> challenged;
        std::optional<davivived::TwoFactorChallenge> twoStep;
    };

    inBackground([self = this, cache = cache_, tokenStore = tokenStore_, urlSession = urlSession_,
                  serverHeaders = serverHeaders_, shared = shared_, rememberTokens = rememberTokens_,
                  password = davivived::SecureString(password), epoch, generation, done = std::move(done)] {
        auto outcome = std::make_shared<Outcome>();
        std::optional<VaultMetadata> cached;
        try {
            // Only the metadata is used, of a file that would load (read on the file strand).
            if (auto opened = shared->openCache(cache)) {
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
                auto prepared = std::make_shared<const davivived::PreparedLogin>(davivived::PreparedLogin::withSettings(
                    metadata.serverURL, metadata.email, password, metadata.kdf,
                    DeviceIdentifier(cache.fileURL().parent_path()).value(), urlSession,
                    serverHeadersFor(serverHeaders, metadata.serverURL)));
                static_cast<void>(prepared->openProtectedUserKey(metadata.protectedUserKey));
                const auto remembered = rememberTokens.grantMembers(metadata.serverURL, metadata.email);
                try {
                    // Kept only while no login or log-out came since this began.
                    outcome->credential = grantedCredential(*prepared, remembered, [&](std::string_view token) {
                                              shared->storeToken(generation, tokenStore, token);
                                          }).credential;
                    // A remember token let it through: a second step is what the account asks.
                    if (!remembered.empty()) shared->markTwoStepLogin(generation, cache);
                } catch (const davivived::ApiError& error) {
                    const auto answer = davivived::GrantAnswer::of(error);
                    if (answer == davivived::GrantAnswer::Kind::newDeviceRequest) {
                        outcome->challenged = std::move(prepared);
                    } else if (answer == davivived::GrantAnswer::Kind::twoFactorChallenge) {
                        // A remember token the server no longer honours is not sent again.
                        if (!remembered.empty())
                            appsession::forgetRememberToken(rememberTokens, metadata.serverURL, metadata.email);
                        shared->markTwoStepLogin(generation, cache);
                        outcome->twoStep = davivived::TwoFactorChallenge::of(error);
                        if (!outcome->twoStep || outcome->twoStep->methods.empty()) {
                            outcome->message = appsession::kUnofferableMethods;
                        } else {
                            outcome->challenged = std::move(prepared);
                        }
                    } else {
                        throw;
                    }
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
            } else if (outcome->challenged) {
                // The prompt asks for the code next.
                self->pendingAuthorization_ = std::make_unique<PendingAuthorization>(
                    PendingAuthorization{outcome->challenged, std::move(outcome->twoStep), epoch, false});
                self->startAuthorizationTimer();
                emit self->writeAuthorizationChanged();
                if (done) done(false);
                return;
            } else {
                self->setWriteCredential(outcome->credential);
            }
            if (done) done(!outcome->message);
        });
    });
}

AppSession::LoginChallenge AppSession::writeAuthorizationChallenge() const noexcept {
    if (!pendingAuthorization_) return LoginChallenge::none;
    return pendingAuthorization_->twoStep ? LoginChallenge::twoStepLogin : LoginChallenge::newDeviceVerification;
}

const std::optional<davivived::TwoFactorChallenge>& AppSession::writeAuthorizationTwoStep() const noexcept {
    static const std::optional<davivived::TwoFactorChallenge> none;
    return pendingAuthorization_ ? pendingAuthorization_->twoStep : none;
}

void AppSession::authorizeWritesWithCode(std::string_view code, CodeCompletion done) {
    davivived::GrantMembers extra;
    extra.emplace_back("newDeviceOtp", appsession::withoutSpaces(code));
    submitAuthorizationGrant(std::move(extra), /*rememberTokenWanted=*/false, std::move(done));
}

void AppSession::authorizeWritesWithTwoStepCode(std::string_view code, davivived::TwoFactorMethod method, bool remember,
                                                CodeCompletion done) {
    submitAuthorizationGrant(davivived::twoFactorCodeMembers(code, method, remember), remember, std::move(done));
}

void AppSession::submitAuthorizationGrant(davivived::GrantMembers extra, bool rememberTokenWanted,
                                          CodeCompletion done) {
    // A device code asked for a second step, or the reverse, is dropped; so is one while
    // another is in flight.
    const bool twoStepCode = davivived::carriesSecondStep(extra);
    if (!pendingAuthorization_ || pendingAuthorization_->inFlight ||
        pendingAuthorization_->twoStep.has_value() != twoStepCode) {
        appsession::reportDropped(this, std::move(done));
        return;
    }
    setErrorMessage(std::nullopt);
    pendingAuthorization_->inFlight = true;
    if (pendingAuthorization_->timer) pendingAuthorization_->timer->start();  // the time runs from each code
    const std::uint64_t generation = shared_->generation.load();

    struct Outcome {
        std::optional<WriteCredential> credential;
        std::exception_ptr error;
        bool newDeviceRequest = false;
        std::optional<davivived::TwoFactorChallenge> twoStepRequest;
    };

    inBackground([self = this, shared = shared_, cache = cache_, tokenStore = tokenStore_,
                  rememberTokens = rememberTokens_, prepared = pendingAuthorization_->prepared,
                  dropped = pendingAuthorization_->dropped, extra = std::move(extra), rememberTokenWanted, twoStepCode,
                  epoch = pendingAuthorization_->epoch, generation, done = std::move(done)] {
        auto outcome = std::make_shared<Outcome>();
        // What the grant gives is kept only while the authorisation still waits: a prompt
        // cancelled (or a vault locked) while the grant was out keeps nothing of it.
        const auto stillWaiting = [&] { return !dropped->load() && shared->isCurrent(generation); };
        try {
            auto granted = grantedCredential(*prepared, extra, [&](std::string_view token) {
                if (stillWaiting()) shared->storeToken(generation, tokenStore, token);
            });
            outcome->credential = std::move(granted.credential);
            // A second step let it through: password unlocks of this account run no grant.
            if (twoStepCode && stillWaiting()) shared->markTwoStepLogin(generation, cache);
            if (rememberTokenWanted && granted.rememberToken && stillWaiting()) {
                // Kept only after the grant succeeded; without it the next grant asks again.
                try {
                    rememberTokens.store(prepared->serverURL(), prepared->email(), *granted.rememberToken);
                } catch (const std::exception&) {
                }
            }
        } catch (const davivived::ApiError& error) {
            const auto answer = davivived::GrantAnswer::of(error);
            outcome->newDeviceRequest = answer == davivived::GrantAnswer::Kind::newDeviceRequest;
            if (answer == davivived::GrantAnswer::Kind::twoFactorChallenge)
                outcome->twoStepRequest = davivived::TwoFactorChallenge::of(error);
            outcome->error = std::current_exception();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        shared->post([self, prepared, outcome, twoStepCode, epoch, done] {
            CodeResult result;
            PendingAuthorization* waiting = self->pendingAuthorization_.get();
            if (waiting == nullptr || waiting->prepared != prepared || self->epoch_ != epoch) {
                // Cancelled, locked or logged out meanwhile: whatever the grant gave is dropped.
                if (done) done(result);
                return;
            }
            waiting->inFlight = false;
            if (appsession::takeOtherStep(twoStepCode, outcome->newDeviceRequest, outcome->twoStepRequest,
                                          waiting->twoStep)) {
                result.kind = CodeResult::Kind::anotherStep;
                emit self->writeAuthorizationChanged();
            } else if (appsession::onlyUnofferableMethods(twoStepCode, outcome->twoStepRequest)) {
                // Nothing to offer: the authorisation ends here, and the prompt says why.
                self->cancelWriteAuthorization();
                self->setErrorMessage(appsession::kUnofferableMethods);
                result.message = appsession::kUnofferableMethods;
            } else if (outcome->error) {
                result.kind = CodeResult::Kind::refused;
                result.message = appsession::refusedCodeMessage(outcome->error, twoStepCode);
            } else {
                self->cancelWriteAuthorization();
                self->setWriteCredential(outcome->credential);
                result.kind = CodeResult::Kind::accepted;
            }
            if (done) done(result);
        });
    });
}

void AppSession::resendWriteAuthorizationCode(CodeCompletion done) {
    if (!pendingAuthorization_) {
        appsession::reportDropped(this, std::move(done));
        return;
    }
    inBackground([self = this, shared = shared_, prepared = pendingAuthorization_->prepared,
                  twoStep = pendingAuthorization_->twoStep.has_value(), epoch = pendingAuthorization_->epoch,
                  done = std::move(done)] {
        const auto error = appsession::requestCode(*prepared, twoStep);
        shared->post([self, prepared, error, epoch, done] {
            CodeResult result;
            const PendingAuthorization* pending = self->pendingAuthorization_.get();
            if (pending != nullptr && pending->prepared == prepared && self->epoch_ == epoch) {
                result.kind = error ? CodeResult::Kind::refused : CodeResult::Kind::accepted;
                if (error) result.message = appsession::resendFailureMessage(error);
            }
            if (done) done(result);
        });
    });
}

void AppSession::startAuthorizationTimer() {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(pendingLoginTimeout_);
    connect(timer.get(), &QTimer::timeout, this, [this] {
        cancelWriteAuthorization();
        setErrorMessage("The verification timed out. Save again to start over.");
    });
    timer->start();
    pendingAuthorization_->timer = std::move(timer);
}

void AppSession::cancelWriteAuthorization() {
    if (!pendingAuthorization_) return;
    pendingAuthorization_->dropped->store(true);
    pendingAuthorization_.reset();
    emit writeAuthorizationChanged();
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
    // An organisation's rule binds every way to a backup, not only the sheet that says so.
    if (!exportAllowed()) {
        fail(std::make_exception_ptr(BackupError::exportForbidden()));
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
            const auto cached = shared->loadCache(cache);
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
            // A sync while the export was made may have brought the rule.
            if (!self->exportAllowed()) {
                done(std::make_exception_ptr(BackupError::exportForbidden()), {});
                return;
            }
            done(outcome->error, std::move(outcome->data));
        });
    });
}

}  // namespace vaultstore

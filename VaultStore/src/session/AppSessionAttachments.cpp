// Saving an item's files: the session's side of AttachmentDownload.

#include "vaultstore/session/AppSession.hpp"

#include "AppSessionShared.hpp"

#include "vaultstore/session/AttachmentDownload.hpp"
#include "vaultstore/session/VaultWriteService.hpp"
#include "vaultstore/storage/DeviceIdentifier.hpp"

#include "davivived/net/AttachmentFetcher.hpp"
#include "davivived/net/VaultApiClient.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace vaultstore {
namespace {

// Shown both when the session holds no write credential and when a download fails with a transport
// error.
constexpr std::string_view kNoConnection = "Connect to the server to save attachments.";
// How far a download moves between two progress reports to the session's thread.
constexpr std::uint64_t kProgressStep = std::uint64_t{256} << 10;

}  // namespace

// Maps each save's number to its stop flag; the session holds this through a shared pointer while
// each worker holds only a weak one.
struct AppSession::AttachmentSaves {
    std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> stops;
    // Pre-incremented before use, so the first save gets 1 and 0 is never handed out.
    std::uint64_t next = 0;

    AttachmentSaves() = default;
    AttachmentSaves(const AttachmentSaves&) = delete;
    AttachmentSaves& operator=(const AttachmentSaves&) = delete;
    // The session goes: nothing it started may keep writing files.
    ~AttachmentSaves() {
        for (auto& entry : stops) entry.second->store(true);
    }
};

// The number comes back in every case, also when the save fails at once, so a caller can match it
// to the completion and to cancelAttachmentSave.
std::uint64_t AppSession::saveAttachment(const std::string& itemID, const std::string& attachmentID,
                                         std::filesystem::path destination, AttachmentProgress progress,
                                         AttachmentCompletion done) {
    if (!attachmentSaves_) attachmentSaves_ = std::make_shared<AttachmentSaves>();
    const std::uint64_t number = ++attachmentSaves_->next;
    // Moves `done` out, so it is called only on the early-return paths; the queued call keeps the
    // completion from running inside saveAttachment itself.
    const auto finishNow = [this, &done](AttachmentSaveResult result) {
        if (!done) return;
        QMetaObject::invokeMethod(
            this, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
    };

    std::optional<davivived::Attachment> attachment;
    if (state_ == State::unlocked) {
        // Every item is searched and a later match overwrites an earlier one; outside the unlocked
        // state nothing is found.
        for (const auto& item : *items_) {
            if (item.id != itemID) continue;
            for (const auto& file : item.attachments)
                if (file.id == attachmentID) attachment = file;
        }
    }
    if (!attachment) {
        finishNow({.message = "That item is no longer in the vault. Sync and try again."});
        return number;
    }
    // The download's access tokens come from grants made with this credential, so without one
    // there is nothing to fetch with.
    if (!writeCredential_) {
        finishNow({.message = std::string(kNoConnection)});
        return number;
    }

    // Holds copies of all the worker reads, so it touches no session member off the session's
    // thread; `generation` and `locks` are taken now and compared later.
    struct Job {
        std::string itemID;
        davivived::Attachment attachment;
        std::filesystem::path destination;
        WriteCredential credential;
        VaultCache cache;
        std::optional<RefreshTokenStore> tokenStore;
        std::shared_ptr<const davivived::UrlSession> urlSession;
        ServerHeaderSource serverHeaders;
        std::shared_ptr<Shared> shared;
        std::uint64_t generation;
        std::uint64_t locks;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Registered before the worker starts, so a cancel made right after this call already reaches
    // it.
    attachmentSaves_->stops.emplace(number, stop);
    auto job = std::make_shared<Job>(Job{itemID, std::move(*attachment), std::move(destination), *writeCredential_,
                                         cache_, tokenStore_, urlSession_, serverHeaders_, shared_,
                                         shared_->generation.load(), shared_->locks.load(), stop});
    const std::uint64_t epoch = epoch_;
    // Weak, so a worker that outlives the session keeps nothing alive and skips the erase.
    std::weak_ptr<AttachmentSaves> saves = attachmentSaves_;

    inBackground([self = this, job, epoch, number, saves, progress = std::move(progress), done = std::move(done)] {
        AttachmentSaveResult result;
        std::optional<WriteCredential> credential;
        // A lock or log-out since the start stops it, as a cancel does.
        const auto stopped = [&] { return job->stop->load() || job->shared->locks.load() != job->locks; };
        try {
            const auto opened = job->shared->openCache(job->cache);
            // A cache that cannot be opened is treated as a missing credential.
            if (!opened) throw WriteError::noCredential();
            const VaultMetadata& metadata = opened->metadata();
            const auto extraHeaders = serverHeadersFor(job->serverHeaders, metadata.serverURL);
            const davivived::VaultApiClient client(metadata.serverURL, job->urlSession, extraHeaders);
            // Each token comes from a grant, as a write's does; a rotated refresh token is kept.
            WriteCredential current = job->credential;
            const davivived::AttachmentFetcher fetcher(client, [&](bool) {
                const VaultWriteService service(metadata, current, std::nullopt, job->urlSession,
                                                DeviceIdentifier(job->cache.fileURL().parent_path()), extraHeaders);
                auto authentication = service.authenticate();
                // A refresh token that came back changed is stored; with another credential, any
                // refresh token the grant issued is stored.
                if (current.isRefreshToken()) {
                    if (!(authentication.credential == current))
                        job->shared->storeToken(job->generation, job->tokenStore, authentication.credential.value());
                } else if (authentication.refreshToken) {
                    job->shared->storeToken(job->generation, job->tokenStore,
                                            std::string_view(*authentication.refreshToken));
                }
                current = authentication.credential;
                credential = current;
                return std::move(authentication.accessToken);
            });
            std::uint64_t reported = 0;
            AttachmentDownload::run(fetcher, job->itemID, job->attachment, job->destination, stopped,
                                    [&](std::uint64_t received) {
                                        // With reports at 0 and 262144, a callback at 400000 is
                                        // skipped (137856 < 262144) and one at 524288 is posted.
                                        if (!progress || received - reported < kProgressStep) return;
                                        reported = received;
                                        job->shared->post([progress, received] { progress(received); });
                                    });
            result.saved = true;
        } catch (const AttachmentDownload::Failure& failure) {
            result.cancelled = failure.kind() == AttachmentDownload::Failure::Kind::cancelled;
            if (!result.cancelled) result.message = failure.what();
        } catch (const davivived::TransportError&) {
            result.message = std::string(kNoConnection);
        } catch (...) {
            result.message = userMessage(std::current_exception());
        }
        // Any error once stopped reads as a cancel, for example a transport error after a lock.
        if (stopped() && !result.saved) {
            result.cancelled = true;
            result.message.reset();
        }
        // When the session is gone the post does nothing, so `done` is then never called.
        job->shared->post([self, epoch, number, saves, credential, result, done] {
            if (const auto owner = saves.lock()) owner->stops.erase(number);
            // A credential the grants produced is kept only if no lock or log-out came (same
            // epoch) and the vault is still open.
            if (credential && epoch == self->epoch_ && self->state_ == State::unlocked)
                self->setWriteCredential(credential);
            if (done) done(result);
        });
    });
    return number;
}

// Unknown numbers, and saves whose result was already posted (erased from `stops`), are ignored.
void AppSession::cancelAttachmentSave(std::uint64_t number) {
    if (!attachmentSaves_) return;
    if (const auto found = attachmentSaves_->stops.find(number); found != attachmentSaves_->stops.end())
        found->second->store(true);
}

}  // namespace vaultstore

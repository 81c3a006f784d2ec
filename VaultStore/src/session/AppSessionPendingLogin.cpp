// A login that waits for a code the server mailed: kept, sent again with the code, resent,
// given up.

#include "vaultstore/session/AppSession.hpp"

#include "AppSessionShared.hpp"

#include "davivived/net/ApiError.hpp"
#include "davivived/net/GrantAnswer.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace vaultstore {
namespace {

using davivived::GrantAnswer;

}  // namespace

namespace appsession {

// Queues a default result, so the caller hears back later even when there was nothing to act on.
void reportDropped(QObject* session, AppSession::CodeCompletion done) {
    if (!done) return;
    QMetaObject::invokeMethod(
        session, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
}

// Rethrows to tell the error's kind; only an HTTP 400 from the API gets the server's own sentence,
// and anything else falls through to userMessage.
std::string refusedCodeMessage(const std::exception_ptr& error, bool twoStepCode) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::ApiError& apiError) {
        if (apiError.isHttp() && apiError.status() == 400) {
            const auto sentence = apiError.serverMessage();
            if (twoStepCode) return sentence.value_or("That code was not accepted. Try again.");
            // Compared lowercased, so any casing of that refusal gets the friendlier sentence; a
            // missing sentence gets it too.
            if (!sentence || davivived::text::lowercased(*sentence) == "invalid new device otp")
                return "That code was not accepted. Check the latest e-mail and try again.";
            return *sentence;
        }
    } catch (...) {
    }
    return AppSession::userMessage(error);
}

// Any HTTP error uses the server's sentence when it has one, else the status: a 429 without a
// sentence gives "No new code was sent (HTTP 429). Try again in a minute."
std::string resendFailureMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::ApiError& apiError) {
        if (apiError.isHttp()) {
            if (auto sentence = apiError.serverMessage()) return *sentence;
            return "No new code was sent (HTTP " + std::to_string(apiError.status()) + "). Try again in a minute.";
        }
    } catch (...) {
    }
    return AppSession::userMessage(error);
}

// Returns the error instead of throwing, so the worker can hand it to the session's thread in a
// post.
std::exception_ptr requestCode(const davivived::PreparedLogin& prepared, bool twoStep) {
    try {
        if (twoStep) {
            prepared.sendTwoFactorEmail();
        } else {
            prepared.resendNewDeviceCode();
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A two-step code answered by a device request clears `twoStep`; a device code answered by a
// challenge with methods moves that challenge into `twoStep`.
bool takeOtherStep(bool twoStepCode, bool newDeviceRequest, std::optional<davivived::TwoFactorChallenge>& request,
                   std::optional<davivived::TwoFactorChallenge>& twoStep) {
    if (twoStepCode && newDeviceRequest) {
        twoStep.reset();
        return true;
    }
    if (!twoStepCode && request && !request->methods.empty()) {
        twoStep = std::move(request);
        return true;
    }
    return false;
}

// Only space, tab, newline and carriage return are dropped: "123 456\n" gives "123456".
davivived::SecureString withoutSpaces(std::string_view code) {
    davivived::SecureString kept;
    for (const char c : code) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') kept += c;
    }
    return kept;
}

}  // namespace appsession

void AppSession::LoginOutcome::grant(LoginOutcome& outcome, const RemoteVaultLogin& remote,
                                     const davivived::PreparedLogin& prepared, const davivived::GrantMembers& extra,
                                     Shared& shared, const VaultCache& cache,
                                     const std::optional<RefreshTokenStore>& tokenStore,
                                     const std::optional<UsageLog>& usageLog, std::uint64_t generation,
                                     bool twoStepAsked) {
    try {
        RemoteLoginResult result = remote.complete(prepared, extra);
        // Recorded as two-step either when the server asked during this login or when `extra`
        // itself carries a second step.
        result.metadata.twoStepLogin = twoStepAsked || davivived::carriesSecondStep(extra);
        // Decrypted before anything is kept. An account in a newer key format leaves neither
        // a file nor a token behind; a vault that fails otherwise is kept as received (and
        // ends locked), as a later sync may mend it.
        const auto key = davivived::SymmetricCryptoKey::fromData(result.userKey);
        std::vector<davivived::RecordDigest> digests;
        std::optional<davivived::DecryptedVault> vault;
        std::exception_ptr decryptError;
        try {
            vault.emplace(davivived::VaultSession::decryptVault(result.syncData, key, nullptr, digests));
        } catch (const davivived::CryptoError& error) {
            // Rethrown out of the inner try so it reaches the outer catch-all before any commit:
            // nothing is kept and only `error` is set.
            if (error.kind() == davivived::CryptoError::Case::newerAccountFormat) throw;
            decryptError = std::current_exception();
        } catch (...) {
            decryptError = std::current_exception();
        }
        // Only once the log-outs before it are final: none of their removals may meet this
        // login's file or token.
        if (!shared.awaitRemovalsForLogin() || !shared.commitLogin(generation, cache, tokenStore, result)) {
            outcome.stale = true;
            return;
        }
        // Only a refresh token becomes a credential; without one the outcome carries none.
        if (result.refreshToken) outcome.credential = WriteCredential::refreshToken(*result.refreshToken);
        outcome.rememberToken = std::move(result.rememberToken);
        // Rethrown only after the commit, so a vault that fails to decrypt stays on disk with its
        // token while the outcome carries the error and no vault.
        if (decryptError) std::rethrow_exception(decryptError);
        // The usage log is read once the log-outs before this login have removed theirs.
        outcome.prepared.emplace(Prepared::fromVault(std::move(*vault), key, digests, usageLog));
    } catch (const davivived::ApiError& error) {
        // Only a new-device request keeps the answer's body; the two-step request is read from
        // every API error and may be empty.
        if (GrantAnswer::of(error) == GrantAnswer::Kind::newDeviceRequest)
            outcome.newDeviceRequest.emplace(std::string_view(error.body()));
        outcome.twoStepRequest = davivived::TwoFactorChallenge::of(error);
        outcome.error = std::current_exception();
    } catch (...) {
        outcome.error = std::current_exception();
    }
}

// Needs `outcome.prepared` to hold a vault; callers reach it only for an outcome without an error.
void AppSession::finishLogin(LoginOutcome& outcome, std::uint64_t departures) {
    if (outcome.credential) setWriteCredential(outcome.credential);
    unlockedWithStoredKey_ = false;
    apply(std::move(*outcome.prepared));
    followBackgroundRule(departures);
}

void AppSession::keepPendingLogin(std::shared_ptr<const davivived::PreparedLogin> prepared,
                                  davivived::SecureString answer, std::uint64_t generation, std::uint64_t departures,
                                  std::optional<davivived::TwoFactorChallenge> twoStep) {
    // Replaces any earlier pending login together with its timer.
    pendingLogin_ = std::make_unique<PendingLogin>();
    pendingLogin_->twoStepAsked = twoStep.has_value();
    pendingLogin_->twoStep = std::move(twoStep);
    pendingLogin_->prepared = std::move(prepared);
    pendingLogin_->answer = std::move(answer);
    pendingLogin_->epoch = epoch_;
    pendingLogin_->generation = generation;
    pendingLogin_->departures = departures;
    pendingLogin_->timer.setSingleShot(true);
    pendingLogin_->timer.setInterval(pendingLoginTimeout_);
    // Wipes as overtaken, so a grant still in flight finds itself stale when it returns.
    connect(&pendingLogin_->timer, &QTimer::timeout, this, [this] {
        wipePendingLogin(/*overtaken=*/true);
        setErrorMessage("The login timed out. Log in again.");
    });
    pendingLogin_->timer.start();
    emit loginChallengeChanged();
}

void AppSession::wipePendingLogin(bool overtaken) {
    if (!pendingLogin_) return;
    // The master key and the hash are wiped with the last copy of the prepared login: here,
    // or when a grant in flight returns.
    pendingLogin_.reset();
    // A new epoch makes posted results of in-flight requests fail their epoch check, and a new
    // generation keeps a grant that has not yet committed from keeping its file or token.
    if (overtaken) {
        nextEpoch();
        ++shared_->generation;
    }
    emit loginChallengeChanged();
}

void AppSession::cancelPendingLogin() {
    wipePendingLogin(/*overtaken=*/true);
}

// The new timeout also reaches the pending login's and the pending authorisation's timers.
void AppSession::setPendingLoginTimeout(std::chrono::milliseconds timeout) {
    pendingLoginTimeout_ = timeout;
    if (pendingLogin_) pendingLogin_->timer.setInterval(timeout);
    if (pendingAuthorization_ && pendingAuthorization_->timer) pendingAuthorization_->timer->setInterval(timeout);
}

void AppSession::submitLoginCode(std::string_view code, CodeCompletion done) {
    // A code sent while another is in flight is dropped rather than queued.
    if (!pendingLogin_ || pendingLogin_->inFlight) {
        appsession::reportDropped(this, std::move(done));
        return;
    }
    davivived::GrantMembers extra;
    // Sent as the new-device code; submitPendingGrant assumes a pending login that has no code in
    // flight.
    extra.emplace_back("newDeviceOtp", appsession::withoutSpaces(code));
    submitPendingGrant(std::move(extra), /*rememberTokenWanted=*/false, std::move(done));
}

void AppSession::submitPendingGrant(davivived::GrantMembers extra, bool rememberTokenWanted, CodeCompletion done) {
    setErrorMessage(std::nullopt);
    PendingLogin& pending = *pendingLogin_;
    pending.inFlight = true;
    pending.timer.start();  // ten minutes from each code
    // Taken now, since a later step may change `twoStep` before the result comes back.
    const bool twoStepCode = pending.twoStep.has_value();

    inBackground([self = this, remote = remote_, cache = cache_, tokenStore = tokenStore_, usageLog = usageLog_,
                  shared = shared_, rememberTokens = rememberTokens_, prepared = pending.prepared,
                  extra = std::move(extra), rememberTokenWanted, twoStepCode, twoStepAsked = pending.twoStepAsked,
                  generation = pending.generation, epoch = pending.epoch, departures = pending.departures,
                  done = std::move(done)] {
        auto outcome = std::make_shared<LoginOutcome>();
        LoginOutcome::grant(*outcome, *remote, *prepared, extra, *shared, cache, tokenStore, usageLog, generation,
                            twoStepAsked);
        // The remember token is kept only after a grant that committed without error.
        if (rememberTokenWanted && outcome->rememberToken && !outcome->stale && !outcome->error) {
            // Kept only after the grant succeeded; without it the next login asks again.
            try {
                rememberTokens.store(prepared->serverURL(), prepared->email(), *outcome->rememberToken);
            } catch (const std::exception&) {
            }
        }
        shared->post([self, outcome, twoStepCode, epoch, generation, departures, done] {
            CodeResult result;
            // The result counts only if the same pending login is still here and the session's
            // epoch has not moved.
            if (outcome->stale || !self->pendingLogin_ || self->pendingLogin_->epoch != epoch ||
                self->epoch_ != epoch) {
                // Cancelled, timed out, locked or logged out meanwhile: whatever the grant gave
                // is dropped. A grant that went through had already put its file and token in
                // place: they go as at a log-out, unless a newer login or a log-out came since
                // (the drop's own step is the only one the generation took).
                if (!outcome->stale && !outcome->error && outcome->prepared &&
                    self->shared_->generation.load() == generation + 1 && self->state_ != State::unlocked)
                    self->startRemovals(/*resumed=*/false, nullptr);
                // Here `result` stays at its default.
                if (done) done(result);
                return;
            }
            self->pendingLogin_->inFlight = false;
            // When switchPendingStep returns true, the login stays pending and asks for another
            // code.
            if (self->switchPendingStep(*outcome, twoStepCode)) {
                result.kind = CodeResult::Kind::anotherStep;
            } else if (appsession::onlyUnofferableMethods(twoStepCode, outcome->twoStepRequest)) {
                // Nothing to offer: the login ends here, as at a first challenge of that kind,
                // and the form says why.
                self->wipePendingLogin(/*overtaken=*/true);
                self->setErrorMessage(appsession::kUnofferableMethods);
                result.message = appsession::kUnofferableMethods;
            } else if (outcome->error) {
                result.kind = CodeResult::Kind::refused;
                result.message = appsession::refusedCodeMessage(outcome->error, twoStepCode);
            } else {
                // Not overtaken: epoch and generation stay, so the login's commit keeps standing
                // while finishLogin applies it.
                self->wipePendingLogin(/*overtaken=*/false);
                self->finishLogin(*outcome, departures);
                result.kind = CodeResult::Kind::accepted;
            }
            if (done) done(result);
        });
    });
}

// Unlike submitLoginCode, a resend goes ahead even while a code is in flight.
void AppSession::resendLoginCode(CodeCompletion done) {
    if (!pendingLogin_) {
        appsession::reportDropped(this, std::move(done));
        return;
    }
    inBackground([self = this, shared = shared_, prepared = pendingLogin_->prepared, epoch = pendingLogin_->epoch,
                  twoStep = pendingLogin_->twoStep.has_value(), done = std::move(done)] {
        const auto error = appsession::requestCode(*prepared, twoStep);
        shared->post([self, error, epoch, done] {
            CodeResult result;
            // A resend that finishes after the login was dropped or overtaken reports the default
            // result.
            if (self->pendingLogin_ && self->pendingLogin_->epoch == epoch && self->epoch_ == epoch) {
                result.kind = error ? CodeResult::Kind::refused : CodeResult::Kind::accepted;
                if (error) result.message = appsession::resendFailureMessage(error);
            }
            if (done) done(result);
        });
    });
}

}  // namespace vaultstore

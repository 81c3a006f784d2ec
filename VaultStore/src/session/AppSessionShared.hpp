#pragma once
// What the session's three files (state and unlocks in AppSession.cpp, writes and backups in
// AppSessionWrites.cpp, the storage jobs in AppSessionStorage.cpp) share: the state workers
// share with the session, and a sync prepared off the UI thread. Private to the session.

#include "StorageStrand.hpp"

#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/LogoutMark.hpp"

#include "vaultstore/fill/CredentialIdentityBuilder.hpp"
#include "vaultstore/fill/PasskeyIdentityBuilder.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/DerivationGate.hpp"
#include "davivived/vault/PreparedLogin.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

/// The sentence of a failure that comes from the account's key settings or from the
/// machine (CryptoError::userSentence), or nothing.
inline std::optional<std::string> accountSentence(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const davivived::CryptoError& cryptoError) {
        return cryptoError.userSentence();
    } catch (...) {
        return std::nullopt;
    }
}

/// Tells `done` on the session's thread, later, that there was nothing to act on (no pending
/// login or authorisation, or one whose code is already in flight).
void reportDropped(QObject* session, AppSession::CodeCompletion done);

/// Forgets the remember token of `email` at `serverURL`, which the server no longer honours (off
/// the session's thread: the keyring may be slow); a keyring that fails leaves it, and the
/// next grant is asked again.
inline void forgetRememberToken(const TwoFactorTokenStore& rememberTokens, std::string_view serverURL,
                                std::string_view email) {
    try {
        rememberTokens.remove(serverURL, email);
    } catch (const std::exception&) {
    }
}

/// The sentence for a refused code: the server's own, unless it has none or only restates the
/// refusal's code. `twoStepCode`: the code was a two-step login's, not a device code.
std::string refusedCodeMessage(const std::exception_ptr& error, bool twoStepCode);

/// The code as typed with its spaces (and any other white space) taken out.
davivived::SecureString withoutSpaces(std::string_view code);

/// Whether a device code (not `twoStepCode`) was answered by a second step whose every
/// method needs a browser: then there is nothing to offer, and the login or prompt ends.
inline bool onlyUnofferableMethods(bool twoStepCode, const std::optional<davivived::TwoFactorChallenge>& request) {
    return !twoStepCode && request && request->methods.empty();
}

/// The sentence for a failed request of a new code (a device code, or a two-step e-mail code).
std::string resendFailureMessage(const std::exception_ptr& error);

/// Asks the server to mail a code for `prepared`'s grant: the second step's e-mail code when
/// `twoStep` (a two-step code comes by e-mail only when asked for), else a new device code.
/// Blocks; the request's error, or null.
std::exception_ptr requestCode(const davivived::PreparedLogin& prepared, bool twoStep);

/// What a code's grant asks for next when the server wants the other kind of step: a device
/// code after a two-step code (`twoStep` becomes none), or a challenge with a method offered
/// here after a device code (`twoStep` becomes it). False, and nothing changed, otherwise.
bool takeOtherStep(bool twoStepCode, bool newDeviceRequest, std::optional<davivived::TwoFactorChallenge>& request,
                   std::optional<davivived::TwoFactorChallenge>& twoStep);

/// Said when every second step the account offers needs a browser.
inline constexpr const char* kUnofferableMethods =
    "This account's two-step login uses a method Corvanta cannot offer here (a security key or a sign-in through "
    "another service). Turn on an authenticator app, e-mail codes or a key that types a code for this account, then "
    "log in again.";

}  // namespace appsession

// What workers share with the session. `postMutex` guards `session`, which the destructor
// clears, so that a worker never posts to a session that is going away; it is held only
// around the post itself.
//
// The cache and the token item belong to the account of the last login: `generation` is
// bumped by every login and log-out, and a worker commits to them only while the generation
// it started under is current. `locks` is bumped by every way into locked or logged out: a
// sync overtaken by one leaves the cache as it was. The session's thread bumps both without
// waiting for anybody.
//
// Storage runs on two strands, which the session's thread never waits for: `files` for the
// vault folder's files (cache reads, staging and commits), `keys` for every key-store call
// (the user key and the refresh token: reads, stores, removals), each in the order asked.
// A key-store read may wait for the keyring's unlock prompt or the owner's check for a long
// time; a password unlock needs only `files` and never waits for it. Network requests and
// key derivation stay on the workers, so a storage job never waits behind them.
//
// What keeps a log-out final: a commit of the cache checks the generation (and, for a sync,
// `locks`) under the vault folder's lock right before its rename, and is skipped when it
// changed, never written and taken back; a key-store store checks the generation right
// before it stores, on `keys`, where the log-out's removals queue after it. So a log-out
// that comes after such a check finds the file or item in place and removes it, and one that
// came before it is never overtaken.
//
// What keeps it final when the program ends first: the log-out mark (LogoutMark), placed
// before anything else and removed, under the folder's lock, only once the last log-out's
// removals have all run. While it stands no commit goes in, and the next start finishes the
// removals. A login commits only once the removals asked for before it have run, and takes
// the mark away under the folder's lock right before its rename.
//
// The strands live as long as this, after the session if jobs remain (a log-out's removals).
struct AppSession::Shared {
    std::mutex postMutex;
    AppSession* session = nullptr;

    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::uint64_t> locks{0};
    /// Log-outs whose removals are not over yet; guarded by `removalsMutex`, as is `closed`
    /// (the session is gone: a login still waiting for removals gives up).
    std::mutex removalsMutex;
    std::condition_variable removalsChanged;
    int pendingRemovals = 0;
    bool closed = false;
    /// Orders the mark's placing and removing against each other and against the generation:
    /// held for a moment only, never while waiting for anything (the folder's lock is taken
    /// before it). `logouts` counts the log-outs (and the removals resumed at start).
    std::mutex markMutex;
    std::uint64_t logouts = 0;
    /// Every worker's master-key derivation runs behind it (on a thread of its own); closed
    /// when the session goes, so that neither its workers nor the program's end wait for one.
    std::shared_ptr<davivived::DerivationGate> derivations = std::make_shared<davivived::DerivationGate>();

    // Declared last, so that they stop (after their remaining jobs) before anything else here
    // goes; `keys` first, since its last jobs may wait for one on `files`.
    StorageStrand files;
    StorageStrand keys;

    /// Runs `apply` on the session's thread, unless the session is gone.
    void post(std::function<void()> apply) {
        const std::lock_guard guard(postMutex);
        if (session == nullptr) return;
        QMetaObject::invokeMethod(session, std::move(apply), Qt::QueuedConnection);
    }

    /// Whether the cache and token item still belong to the login of `startGeneration`.
    bool isCurrent(std::uint64_t startGeneration) const noexcept { return generation.load() == startGeneration; }

    // ----- Storage jobs (AppSessionStorage.cpp): each runs on a strand; for workers only -----

    /// The cache file as read now, on `files`; throws what VaultCache::open throws.
    std::optional<VaultCache::Opened> openCache(const VaultCache& cache);
    /// The cache as loaded now, on `files`; throws what VaultCache::load throws.
    std::optional<CachedVault> loadCache(const VaultCache& cache);

    /// What a stored-key unlock reads from the key store: the user key, then the token.
    struct StoredKeys {
        std::optional<davivived::SecureBytes> keyBytes;
        /// The stored token, when it could be read; without it the vault opens read-only.
        std::optional<WriteCredential> credential;
    };
    /// Reads them on `keys` with `context` (one prompt at most); throws what the key store throws.
    StoredKeys readKeys(KeyStore& keyStore, const std::optional<RefreshTokenStore>& tokenStore,
                        platform::AuthContext* context);

    /// Keeps what a login of `startGeneration` received: the cache, then the token as far as
    /// the store takes it, each only while no login or log-out came since. True when the
    /// cache was written.
    bool commitLogin(std::uint64_t startGeneration, const VaultCache& cache,
                     const std::optional<RefreshTokenStore>& tokenStore, const RemoteLoginResult& result);

    /// Writes `next` under its temporary name into `staged` on `files`, after the jobs before
    /// it; the future says when it is done and hands back its error. `next` and `staged` must
    /// stay until then.
    std::future<void> stageSync(const VaultCache& cache, const CachedVault& next,
                                std::optional<AtomicFileWriter::Staged>& staged);
    /// Puts a write's sync of `startGeneration` in place: the staged file, or, when the file
    /// already held that sync (`unchanged`), only marks it current. Skipped when a login or
    /// log-out came since, or (with `startLocks`) a lock: checked under the vault folder's
    /// lock right before the rename. Throws `stageError`. True when the sync stands.
    bool commitSync(std::uint64_t startGeneration, std::optional<std::uint64_t> startLocks, const VaultCache& cache,
                    bool unchanged, std::optional<AtomicFileWriter::Staged>& staged,
                    const std::exception_ptr& stageError);

    /// Marks the cached vault of `startGeneration` as an account with two-step login (the
    /// metadata's mark, which keeps password unlocks from running grants the server would
    /// challenge), on `files`: only while no login or log-out came since and the file still
    /// holds what was read, checked under the vault folder's lock right before the rename.
    /// A file already marked is left; a failure leaves it unmarked (the next challenge marks it).
    void markTwoStepLogin(std::uint64_t startGeneration, const VaultCache& cache);

    /// Keeps a refresh token that a grant or login of `startGeneration` received, unless a
    /// login or log-out came since (checked on `keys` right before the store); a failure to
    /// keep it is ignored (the session writes with the token it holds; only the next
    /// stored-key unlock misses it).
    void storeToken(std::uint64_t startGeneration, const std::optional<RefreshTokenStore>& tokenStore,
                    std::string_view token);

    /// What a log-out removes besides the file.
    struct Saved {
        std::shared_ptr<KeyStore> keyStore;
        std::optional<RefreshTokenStore> tokenStore;
        std::optional<UsageLog> usageLog;
        std::shared_ptr<CredentialIdentityPublishing> identities;
    };
    /// Starts a log-out: places the mark and makes the cache and token item nobody's (a new
    /// generation), as one step against a login's commit. A mark that cannot be written is
    /// done without. Returns the log-out's number for `removeSaved`. Never waits for disk or
    /// lock beyond the mark's own write.
    std::uint64_t beginLogout(const VaultCache& cache, bool placeMark);
    /// Log-out `logout`'s removals, after every storage job already asked for: "vault.json"
    /// (at once when no one holds the folder's lock, else on `files`; with `onlyWhileMarked`
    /// always on `files`, and only while the mark still stands), then on `keys` the user key
    /// and, once the file is gone, the token, the usage log and the identities again (a
    /// writer that checked the file before it went may have put them back). Last, when all
    /// went and no later log-out came, the mark. `finished` runs on `keys`, with whether
    /// every removal succeeded. Called on the session's thread; never waits.
    static void removeSaved(const std::shared_ptr<Shared>& shared, const VaultCache& cache, Saved saved,
                            std::uint64_t logout, bool onlyWhileMarked, std::function<void(bool allRemoved)> finished);
    /// Waits until no log-out's removals are pending, at most until `deadline`. True when none is.
    bool waitForRemovals(std::chrono::steady_clock::time_point deadline);
    /// For a login's worker: waits until no log-out's removals are pending, as long as it
    /// takes, unless the session goes first. True when none is.
    bool awaitRemovalsForLogin();
    /// Marks the session gone and wakes a login waiting for removals.
    void close();
};

// A sync decoded and decrypted off the UI thread, with what the apply step needs besides.
struct AppSession::Prepared {
    davivived::SymmetricCryptoKey userKey;
    /// The items (in `reusable`, which a later sync's decryption takes unchanged ones from)
    /// and the folders.
    std::shared_ptr<const davivived::ReusableItems> reusable;
    std::vector<davivived::Folder> folders;
    /// The organisations, collections and policies, and the organisations' keys.
    davivived::VaultSharing sharing;
    davivived::OrganizationKeys organizationKeys;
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
                        std::move(vault.sharing),
                        std::move(vault.organizationKeys),
                        usageLog ? usageLog->load() : UsageLog::Map{},
                        std::move(credentials),
                        std::move(passkeys)};
    }
};

// A login whose grant the server answered by asking for a code it mailed.
struct AppSession::PendingLogin {
    std::shared_ptr<const davivived::PreparedLogin> prepared;
    /// The server's answer that asked for the code (what a later step may read its choices from).
    davivived::SecureString answer;
    std::uint64_t epoch = 0;
    std::uint64_t generation = 0;
    std::uint64_t departures = 0;
    bool inFlight = false;
    /// A two-step login's challenge (what the page offers); none while a device code is asked for.
    std::optional<davivived::TwoFactorChallenge> twoStep;
    /// The server asked for a second step at some point of this login.
    bool twoStepAsked = false;
    QTimer timer;
};

// An authorisation of writes whose grant the server answered by asking for a code: the
// prepared grant (master key and hash in wiped memory) and what the prompt asks for.
struct AppSession::PendingAuthorization {
    std::shared_ptr<const davivived::PreparedLogin> prepared;
    /// The two-step challenge; none while a device code is asked for.
    std::optional<davivived::TwoFactorChallenge> twoStep;
    std::uint64_t epoch = 0;
    bool inFlight = false;
    /// Set when the authorisation is dropped (cancelled, locked, logged out): a grant still
    /// out then keeps nothing it gives.
    std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
    /// Ends the authorisation when no code came for the pending login's time (restarted at
    /// each code): the master key and the hash wait no longer than a login's.
    std::unique_ptr<QTimer> timer{};
};

// What a login's grant gave, worked out on a worker: the vault to apply, an error, the
// server's request to verify this device, or nothing (a newer login or a log-out came).
struct AppSession::LoginOutcome {
    std::optional<WriteCredential> credential;
    std::optional<Prepared> prepared;
    std::exception_ptr error;
    bool stale = false;
    /// The grant was answered by a request for a mailed code: the server's answer.
    std::optional<davivived::SecureString> newDeviceRequest;
    /// The grant was answered by a two-step challenge.
    std::optional<davivived::TwoFactorChallenge> twoStepRequest;
    /// The remember token the server issued with the tokens, if any.
    std::optional<davivived::SecureString> rememberToken;

    /// Runs the grant of `prepared` with `extra` and keeps what a login of `generation`
    /// received (only once the log-outs before it are final). Never throws. The cache records
    /// that the login needed a second step when `twoStepAsked` (the server asked for one
    /// during this login) or when `extra` carries one (a code, or the remember token).
    static void grant(LoginOutcome& outcome, const RemoteVaultLogin& remote, const davivived::PreparedLogin& prepared,
                      const davivived::GrantMembers& extra, Shared& shared, const VaultCache& cache,
                      const std::optional<RefreshTokenStore>& tokenStore, const std::optional<UsageLog>& usageLog,
                      std::uint64_t generation, bool twoStepAsked);
};

}  // namespace vaultstore

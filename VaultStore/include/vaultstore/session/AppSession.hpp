#pragma once
// The application's one vault session: the state machine (logged out, unlocked, locked),
// the decrypted items and folders while unlocked, the last error text for the screens,
// the biometric switch and the auto-lock interval; the first login, both unlocks, locking,
// log-out, the filtered item list, the recording of item use, and the writes, syncs and
// backups that change or export the vault.
//
// Threads. The session lives on the UI thread and every member is called there. Key
// derivation, the network, file reading and decryption run on a worker of the global
// thread pool; the result comes back to the session's thread through a queued call, and
// only there is the session changed. An asynchronous member reports through its completion
// handler, called once on the session's thread after its result has been applied (or
// refused); it never throws. A completion is never called from inside the member itself.
//
// Operation epoch. lock, logout and login (and every other way into locked or logged out)
// bump the epoch; a result that comes back under another epoch is dropped: after a lock the
// session stays locked and a sync in flight does not rewrite "vault.json" (a save's sync
// still may); after a log-out, or a newer login, the stale operation neither rewrites
// "vault.json" nor keeps a refresh token, nor applies anything (a write it was making when
// the log-out came is never put in place). A server change the stale operation made stands.
// The UI thread never waits for a worker's disk or keychain work, nor for the vault folder's
// lock, to bump the epoch or to log out.
//
// State and content agree: in every state but unlocked the session holds no decrypted item,
// user key or write credential (authorizeWrites alone may give a locked session a credential).
//
// Background. An unlock or login that ends while the application is in the background,
// after it went there during the unlock, meets the background rule at that moment.
//
// One write at a time: save, trash and refresh share one slot. A save or trash asked for
// while a refresh runs waits for it and then goes ahead; one asked for while a save or trash
// runs (or waits) is refused with a message; a refresh is skipped (false) while the slot is
// taken.
//
// Observation. Every observed value has one change signal, emitted only when an assignment
// really changes the value (texts by content, lists element by element, keys and
// credentials by value); assigning an equal value is silent. Signals fire in the middle of
// an operation's apply step: connect screens with queued connections (or read the values
// only) so that a slot cannot re-enter the session mid-apply.

#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/items/NewItemDestination.hpp"
#include "vaultstore/items/VaultFilter.hpp"
#include "vaultstore/session/AutoLockInterval.hpp"
#include "vaultstore/session/RemoteVaultLogin.hpp"
#include "vaultstore/session/WriteCredential.hpp"
#include "vaultstore/settings/ServerHeaderStore.hpp"
#include "vaultstore/storage/KeyStore.hpp"
#include "vaultstore/storage/RefreshTokenStore.hpp"
#include "vaultstore/storage/TwoFactorTokenStore.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/crypto/OrganizationKeys.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/model/Folder.hpp"
#include "davivived/model/ItemDraft.hpp"
#include "davivived/model/VaultItem.hpp"
#include "davivived/model/VaultSharing.hpp"
#include "davivived/net/TwoFactorChallenge.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/vault/ReusableItems.hpp"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class AuthContext;
}

namespace vaultstore {

/// What makeBackup produces: the plain export JSON, or the password-protected envelope.
class BackupFormat {
public:
    static BackupFormat plaintext() { return BackupFormat(false, {}); }
    static BackupFormat encrypted(std::string_view password) { return BackupFormat(true, password); }

    bool isEncrypted() const noexcept { return encrypted_; }
    /// The backup password of an encrypted backup; empty for plaintext. A secret.
    std::string_view password() const noexcept { return password_; }

    friend bool operator==(const BackupFormat& a, const BackupFormat& b) {
        return a.encrypted_ == b.encrypted_ && std::string_view(a.password_) == std::string_view(b.password_);
    }

private:
    BackupFormat(bool encrypted, std::string_view password) : encrypted_(encrypted), password_(password) {}

    bool encrypted_;
    davivived::SecureString password_;
};

/// Why makeBackup made nothing (besides the errors of reading the cache and exporting).
class BackupError : public std::exception {
public:
    enum class Case {
        /// The vault is not unlocked (or was locked before the backup was ready).
        notUnlocked,
        /// No file exists at the cache's path.
        noCache,
        /// A password-protected backup was asked for with an empty password.
        emptyPassword,
        /// An organisation the person belongs to forbids exporting the vault.
        exportForbidden,
    };

    static BackupError notUnlocked() { return BackupError(Case::notUnlocked); }
    static BackupError noCache() { return BackupError(Case::noCache); }
    static BackupError emptyPassword() { return BackupError(Case::emptyPassword); }
    static BackupError exportForbidden() { return BackupError(Case::exportForbidden); }

    Case kind() const noexcept { return case_; }
    const char* what() const noexcept override;

    friend bool operator==(const BackupError& a, const BackupError& b) noexcept { return a.case_ == b.case_; }

private:
    explicit BackupError(Case c) : case_(c) {}
    Case case_;
};

class AppSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vaultstore::AppSession::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(vaultstore::AppSession::LockReason lockReason READ lockReason NOTIFY lockReasonChanged)
    Q_PROPERTY(bool isBiometricEnabled READ isBiometricEnabled NOTIFY isBiometricEnabledChanged)
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY canWriteChanged)
    Q_PROPERTY(vaultstore::AppSession::LoginChallenge loginChallenge READ loginChallenge NOTIFY loginChallengeChanged)

public:
    enum class State { loggedOut, unlocked, locked };
    Q_ENUM(State)
    enum class LockReason { launch, automatic, userRequested };
    Q_ENUM(LockReason)
    /// What a login waits for from the person: nothing, a code the server mailed to verify
    /// this device, or a two-step login's second step.
    enum class LoginChallenge { none, newDeviceVerification, twoStepLogin };
    Q_ENUM(LoginChallenge)

    /// How a submitted code ended.
    struct CodeResult {
        enum class Kind {
            /// The server took it: the session is unlocked.
            accepted,
            /// Refused, or the exchange failed: the login still waits; `message` says why.
            refused,
            /// The login was no longer pending (cancelled, timed out, locked): nothing changed.
            dropped,
            /// The server asked for the other kind of step (a device code after a two-step
            /// code, or the reverse): the login still waits, and loginChallenge says for what.
            anotherStep,
        };
        Kind kind = Kind::dropped;
        std::string message;
    };
    using CodeCompletion = std::function<void(CodeResult)>;

    /// Thrown by the write step when no write credential is held.
    class WriteError : public std::exception {
    public:
        enum class Case { noCredential };
        static WriteError noCredential() { return WriteError(); }
        Case kind() const noexcept { return Case::noCredential; }
        const char* what() const noexcept override { return "noCredential"; }
        friend bool operator==(const WriteError&, const WriteError&) noexcept { return true; }

    private:
        WriteError() = default;
    };

    /// Handed to a stored-key unlock's completion when a lock, log-out or login overtook it.
    class Superseded : public std::exception {
    public:
        const char* what() const noexcept override { return "the operation was overtaken by a lock or log-out"; }
    };

    using Completion = std::function<void()>;
    using ResultCompletion = std::function<void(bool)>;
    using SaveCompletion = std::function<void(std::optional<davivived::VaultItem>)>;
    using ErrorCompletion = std::function<void(std::exception_ptr)>;
    /// The backup's bytes, or the error that stopped it (then the bytes are empty).
    using BackupCompletion = std::function<void(std::exception_ptr, davivived::SecureBytes)>;

    /// Keeps the given parts; reads nothing but the key store's hasKey (which never blocks
    /// for long). `usageLog`: none = use is not recorded. `tokenStore`: none = refresh
    /// tokens are not kept.
    AppSession(VaultCache cache, std::shared_ptr<KeyStore> keyStore, std::shared_ptr<const RemoteVaultLogin> remote,
               std::shared_ptr<CredentialIdentityPublishing> identityPublisher, std::optional<UsageLog> usageLog,
               std::optional<RefreshTokenStore> tokenStore, std::shared_ptr<const davivived::UrlSession> urlSession,
               QObject* parent = nullptr);
    ~AppSession() override;

    /// Where the writes, syncs and the write authorisation find the headers their server asks
    /// for (the login has its own, in its RemoteVaultLogin); none = no headers. The login
    /// screen edits the rows through it.
    void setServerHeaders(ServerHeaderSource headers) { serverHeaders_ = std::move(headers); }
    const ServerHeaderSource& serverHeaders() const noexcept { return serverHeaders_; }

    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // ----- Observed values -------------------------------------------------------------------

    State state() const noexcept { return state_; }
    /// The decrypted items of the last applied sync; empty unless unlocked.
    const std::vector<davivived::VaultItem>& items() const noexcept { return *items_; }
    const std::vector<davivived::Folder>& folders() const noexcept { return folders_; }
    /// The organisations the person can open (with their collections and the policies that
    /// apply) and the lines for what could not be opened (sharing().notices()); empty unless
    /// unlocked.
    const davivived::VaultSharing& sharing() const noexcept { return sharing_; }
    /// Whether new items must go to an organisation (an enabled policy of type 5 applies).
    bool newItemsGoToAnOrganization() const noexcept {
        return sharing_.applies(davivived::OrganizationPolicy::personalOwnership);
    }
    /// Whether the vault may be exported (no enabled policy of type 10 applies).
    bool exportAllowed() const noexcept {
        return !sharing_.applies(davivived::OrganizationPolicy::disablePersonalVaultExport);
    }
    /// The last failure in one sentence; screens set it back to nothing after showing it.
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message);
    bool isBiometricEnabled() const noexcept { return isBiometricEnabled_; }
    LockReason lockReason() const noexcept { return lockReason_; }
    AutoLockInterval autoLock() const noexcept { return autoLock_; }
    void setAutoLock(AutoLockInterval interval);
    /// True exactly while a write credential is held.
    bool canWrite() const noexcept { return writeCredential_.has_value(); }
    /// Whether the open vault was unlocked with the stored key (the system password): no
    /// master password was typed since. False while locked and after a password unlock or login.
    bool unlockedWithStoredKey() const noexcept { return unlockedWithStoredKey_; }
    /// What a pending login waits for; none without one.
    LoginChallenge loginChallenge() const noexcept;
    /// The second steps a pending two-step login offers here and the e-mail hint; none unless
    /// loginChallenge is twoStepLogin.
    const std::optional<davivived::TwoFactorChallenge>& twoStepChallenge() const noexcept;

    // ----- State, login, unlock and lock -------------------------------------------------------

    /// At start: locked with reason launch when any entry exists at the cache's path (even
    /// a damaged file), else logged out. Reads nothing. While a log-out mark stands (a log-out
    /// whose removals did not all run before the program ended), logged out whatever the
    /// folder holds, and that log-out's removals are finished on the storage queues, as
    /// `logout` runs them, its notice first (logoutRemovalsFinished says when they are over),
    /// without waiting here.
    void restoreFromCache();

    /// Logs in, writes "vault.json" (replacing any earlier one), keeps the refresh token and
    /// unlocks. Failures set errorMessage from the message table and the state to locked
    /// (a cache file exists) or logged out.
    void login(std::string_view serverURL, std::string_view email, std::string_view password, Completion done = {});

    // ----- A login that waits for a code ---------------------------------------------------
    //
    // When the server answers a login's grant by asking to verify this device, the login is
    // kept pending (the master key, the server hash, the device identifier and the server's
    // answer, in wiped memory, under the login's epoch) and loginChallenge says so. The code
    // is then sent with the same grant; the master key is never derived again. The pending
    // login goes at a success, cancelPendingLogin, a lock, a log-out, the session's end, and
    // after pendingLoginTimeout without a code submitted ("The login timed out. Log in
    // again."); a grant still in flight then is dropped when it returns.

    /// Sends `code` (spaces removed) with the pending login's grant. One at a time: a second
    /// submission, or one without a pending login, is dropped.
    void submitLoginCode(std::string_view code, CodeCompletion done = {});
    /// Asks the server to mail a new code for the pending login: accepted when it did,
    /// refused with the sentence saying why not; dropped without a pending login.
    void resendLoginCode(CodeCompletion done = {});
    /// Sends a two-step `code` (spaces removed) for `method` with the pending login's grant;
    /// `remember` asks the server for a remember token, kept in the Secret Service once the
    /// grant succeeds. As submitLoginCode otherwise; a refused code reads the server's
    /// sentence ("That code was not accepted. Try again." without one).
    void submitTwoStepCode(std::string_view code, davivived::TwoFactorMethod method, bool remember,
                           CodeCompletion done = {});
    /// Asks the server to mail a two-step code for the pending login; as resendLoginCode.
    void sendTwoStepEmail(CodeCompletion done = {});
    /// Forgets the pending login (nothing when there is none); the login form shows again.
    void cancelPendingLogin();
    /// How long a pending login, and a write authorisation, waits for a code (ten minutes
    /// unless set).
    void setPendingLoginTimeout(std::chrono::milliseconds timeout);

    /// Unlocks from "vault.json" with the master password; the master key is derived once
    /// for the user key and the write credential.
    void unlock(std::string_view password, Completion done = {});

    /// Unlocks with the user key from the key store, read through `context` (evaluated by the
    /// caller's prompt; may be null). No cache file: logged out. No stored key: a message and
    /// locked. Every other failure reaches `done` as its error, with no message and the state
    /// unchanged; a success gives a null error.
    void unlockWithStoredKey(std::shared_ptr<platform::AuthContext> context, ErrorCompletion done = {});

    /// Drops the key, the write credential, the items and folders; locked with `reason`,
    /// from any state. Results of operations still running are dropped.
    void lock(LockReason reason);

    /// The items that pass `filter`, with the recorded usage; empty unless unlocked.
    std::vector<davivived::VaultItem> items(const VaultFilter& filter) const;
    /// The positions in items() of the items that pass `filter`, in its order: what a list
    /// shows, without copying an item. The search index behind it is built once for each set
    /// of items, so a search at every keystroke only scans it.
    std::vector<std::size_t> itemPositions(const VaultFilter& filter) const;

    /// Records a use of `itemID` now in the usage log (when there is one).
    void recordUsage(std::string_view itemID);

    // ----- Auto-lock, biometric unlock and log-out ---------------------------------------------

    /// The application went to the background at `now`: while unlocked, locks at once for
    /// `immediately`, else remembers `now`.
    void onEnterBackground(davivived::Instant now);
    /// The application is active again at `now`: locks when the current interval has passed
    /// since the remembered time (a clock moved back never does); forgets the time.
    void onEnterForeground(davivived::Instant now);

    using Clock = std::function<davivived::Instant()>;
    /// The clock read when an unlock ends while the application is in the background (the
    /// background rule then counts from that moment); none = the system clock. The
    /// automatic lock hands over its own clock.
    void setClock(Clock clock);

    /// Stores the user key in the key store (on) or removes it (off). Throws the key store's
    /// error, leaving the flag. Switching on without a key sets a message and stores nothing.
    void setBiometricEnabled(bool enabled);
    /// As setBiometricEnabled, turning a failure into errorMessage.
    void setBiometricEnabledReportingErrors(bool enabled);

    /// Forgets everything the session keeps: state, key, credential, items, the stored key
    /// and refresh token, "vault.json", the usage log and the AutoFill identities. Every
    /// step runs even after an earlier failure.
    ///
    /// Returns at once: the log-out mark is placed first (LogoutMark; the log-out then stands
    /// even when the program ends before the rest), the notice (setLogoutNotice) runs, then
    /// the state, the vault in memory, the usage log and the identities go; "vault.json", the
    /// stored key and the token go after every storage job of the session already asked for
    /// (so nothing such a job stores outlives the log-out), once another program holding the
    /// vault folder's lock and the keychain let them, and then the usage log and the
    /// identities once more, and the mark.
    /// When they are over, logoutRemovalsFinished and `removed` (on this thread) say whether
    /// all succeeded; after a failure, while still logged out, errorMessage says so, and the
    /// mark stays for the next start. A login after it commits only once they are over.
    void logout(ResultCompletion removed = {});
    /// Runs `notice` on this thread once a log-out stands and before any of its removals can
    /// run, so before its mark can go: at every log-out right after its mark is placed (also
    /// when placing it failed), and at a start (restoreFromCache) that finds the mark of a
    /// log-out whose program ended first. A program killed between the mark and the notice
    /// leaves the mark, so the next start gives the notice again: every log-out is noticed at
    /// least once. The application moves its lock counter here, so that a program still
    /// holding the account hears of the log-out even when a new login follows before it looks
    /// at the folder again. The notice must neither throw nor call back into the session.
    /// None (the default) = nothing is noticed.
    void setLogoutNotice(std::function<void()> notice);
    /// Whether a log-out's removals are still running.
    bool hasPendingRemovals() const;
    /// For the program's end only: blocks the calling thread until no log-out's removals are
    /// pending, or `limit` passed. True when none is. (No completion or signal runs meanwhile.)
    bool waitForRemovals(std::chrono::milliseconds limit) const;

    // ----- Writes, refresh, trash and backup ---------------------------------------------------

    /// Creates the draft as a new item (no `updating`) or updates the item with that id;
    /// `done` gets the saved item as the server returned it, or nothing on failure.
    void save(davivived::ItemDraft draft, std::optional<std::string> updating, SaveCompletion done = {});

    /// Where a new item of an organisation goes: the organisation and at least one of its
    /// collections the person may write to.
    using SharedTarget = vaultstore::SharedTarget;
    /// A new item of an organisation, encrypted under a fresh item key wrapped under the
    /// organisation's key and created in its collections; otherwise as save. No collection:
    /// "Choose at least one collection." and nothing is sent.
    void saveToOrganization(davivived::ItemDraft draft, SharedTarget target, SaveCompletion done = {});
    /// The folder and favourite mark of any item, one the person may not edit included, through
    /// the server's partial update, whose answer replaces the stored document; otherwise as save.
    void setFolderAndFavorite(std::string itemID, std::optional<std::string> folderId, bool favorite,
                              SaveCompletion done = {});
    /// Archives the item (or, `archived` false, takes it out of the archive) through the
    /// server's archive routes: the person's own mark, so any item they can read, a shared
    /// read-only one included. The answer replaces the stored document; otherwise as save.
    void setArchived(std::string itemID, bool archived, SaveCompletion done = {});
    /// Moves the item to the server's trash.
    void trash(std::string itemID, ResultCompletion done = {});
    /// Fetches the whole vault from the server again.
    void refresh(ResultCompletion done = {});
    /// Checks the master password against "vault.json" and obtains a write credential for
    /// it; works whatever the state and changes nothing else. When the server answers the grant
    /// by asking to verify this device, or for a second step, `done` hears false with no
    /// message, and writeAuthorizationChallenge says what the authorisation waits for; the
    /// prompt then asks for it as the login's page does. A remember token the grant sent and
    /// the server no longer honours is forgotten.
    void authorizeWrites(std::string_view password, ResultCompletion done = {});
    /// Whether an authorisation waits for a code (its master key and hash held in wiped memory).
    bool writeAuthorizationWaitsForCode() const noexcept { return pendingAuthorization_ != nullptr; }
    /// What a waiting authorisation asks for: a device code or a second step; none without one.
    LoginChallenge writeAuthorizationChallenge() const noexcept;
    /// The second steps a waiting authorisation offers here and the e-mail hint; none unless it
    /// asks for a second step.
    const std::optional<davivived::TwoFactorChallenge>& writeAuthorizationTwoStep() const noexcept;
    /// Sends `code` (spaces removed) with the waiting authorisation's grant: accepted, the grant's
    /// refresh token becomes the write credential; refused, the sentence why (it still waits);
    /// anotherStep, the server asks for the other kind of step. One at a time.
    void authorizeWritesWithCode(std::string_view code, CodeCompletion done = {});
    /// The same for a second step's `code` by `method`; `remember` asks the server for a
    /// remember token, kept once the grant succeeds.
    void authorizeWritesWithTwoStepCode(std::string_view code, davivived::TwoFactorMethod method, bool remember,
                                        CodeCompletion done = {});
    /// Asks the server to mail a code for the waiting authorisation (a device code, or the
    /// second step's e-mail code); as resendLoginCode.
    void resendWriteAuthorizationCode(CodeCompletion done = {});
    /// Forgets the waiting authorisation (a lock or log-out does too).
    void cancelWriteAuthorization();
    /// The vault from "vault.json" as export JSON, plain or password-protected. Fails with
    /// BackupError (notUnlocked, noCache, emptyPassword, exportForbidden while an enabled
    /// policy forbids exports) or the error of reading the cache or exporting; never touches
    /// errorMessage.
    void makeBackup(BackupFormat format, BackupCompletion done);

    // ----- Asking for the master password again -------------------------------------------
    //
    // An item that asks for the master password ("reprompt") shows its secrets only after the
    // person typed it again. The check runs on the machine (confirmsMasterPassword against
    // "vault.json"; no network), on a worker. One confirmation covers its item until
    // forgetConfirmation (the item is deselected) or the vault leaves the unlocked state.

    /// How a check of the master password ended: the password is the account's, it is not,
    /// the check no longer counts (not unlocked when asked, a lock, log-out or
    /// forgetConfirmation came first, or no readable "vault.json"), or it could not be made
    /// (key settings this machine cannot derive with, a damaged protected key, no memory for
    /// the derivation). Only `confirmed` shows anything.
    enum class Confirmation { confirmed, incorrect, dropped, failed };
    using ConfirmationCompletion = std::function<void(Confirmation)>;
    /// Checks `password` (copied into wiped memory at once) for the item `itemID`, which then
    /// counts as confirmed; none for a check that covers one action only (a copy from quick
    /// access or the codes list, a backup). `done` runs once, later, on this thread.
    void confirmMasterPassword(std::string_view password, std::optional<std::string> itemID,
                               ConfirmationCompletion done);
    /// Whether `itemID` was confirmed and still is.
    bool isConfirmed(std::string_view itemID) const noexcept {
        return confirmedItem_.has_value() && *confirmedItem_ == itemID;
    }
    /// The confirmed item is no longer confirmed, and a check still running confirms nothing.
    void forgetConfirmation();

    /// How saving one of an item's files ended: saved, cancelled, or the sentence that says
    /// why not.
    struct AttachmentSaveResult {
        bool saved = false;
        bool cancelled = false;
        std::optional<std::string> message{};
    };
    using AttachmentProgress = std::function<void(std::uint64_t received)>;
    using AttachmentCompletion = std::function<void(const AttachmentSaveResult&)>;
    /// Saves file `attachmentID` of item `itemID`, decrypted, to `destination` (see
    /// AttachmentDownload), on a worker. A fresh access token comes from the write credential
    /// as a write's does (without one: "Connect to the server to save attachments.", nothing
    /// written). `progress` (encrypted bytes received, now and then) and `done` run on this
    /// thread. A lock, a log-out or the session's end stops it and removes its partial files.
    /// Returns the number `cancelAttachmentSave` takes.
    std::uint64_t saveAttachment(const std::string& itemID, const std::string& attachmentID,
                                 std::filesystem::path destination, AttachmentProgress progress,
                                 AttachmentCompletion done);
    void cancelAttachmentSave(std::uint64_t number);

    /// The sentence the screens show for an error of a login or a write: for a server's
    /// refusal its own sentence when its answer carries one, else its status.
    static std::string userMessage(std::exception_ptr error);
    /// The same for a login, whose password grant refused with a bare "invalid_grant"
    /// reads "Incorrect master password or e-mail.".
    static std::string loginMessage(const std::exception_ptr& error);

signals:
    void stateChanged();
    void itemsChanged();
    void foldersChanged();
    void sharingChanged();
    void errorMessageChanged();
    void isBiometricEnabledChanged();
    void lockReasonChanged();
    void autoLockChanged();
    /// The write credential changed (its value is never shown).
    void writeCredentialChanged();
    /// canWrite changed; follows writeCredentialChanged.
    void canWriteChanged();
    void loginChallengeChanged();
    /// writeAuthorizationWaitsForCode changed.
    void writeAuthorizationChanged();
    void usageChanged();
    /// The user key appeared, changed or was dropped.
    void userKeyChanged();
    void backgroundedAtChanged();
    /// A log-out's removals are over; `allRemoved` is false when one of them failed.
    void logoutRemovalsFinished(bool allRemoved);

private:
    struct Shared;
    struct Prepared;
    struct LastSync;
    struct WriteJob;
    struct WriteOutcome;
    struct PendingLogin;
    struct PendingAuthorization;
    struct LoginOutcome;
    enum class WriteKind { save, trash, refresh };

    void setState(State state);
    /// Shows the items `reusable` holds (none for null) and keeps it for the next sync.
    void setItems(std::shared_ptr<const davivived::ReusableItems> reusable);
    void setFolders(std::vector<davivived::Folder> folders);
    void setSharing(davivived::VaultSharing sharing);
    void setLockReason(LockReason reason);
    void setWriteCredential(std::optional<WriteCredential> credential);
    void setUsage(UsageLog::Map usage);
    void setUserKey(std::optional<davivived::SymmetricCryptoKey> key);
    void setBackgroundedAt(std::optional<davivived::Instant> date);
    void setBiometricFlag(bool enabled);

    /// The apply step's second half: the session takes the decrypted vault and the
    /// identities are published.
    void apply(Prepared prepared);
    /// Starts a save, trash or refresh on a worker.
    /// What a save does beside writing a draft: a new shared item's target, or only the
    /// folder and favourite mark (the partial update).
    struct SaveOptions {
        std::optional<SharedTarget> target;
        std::optional<std::pair<std::optional<std::string>, bool>> folderAndFavorite;
        /// Archive (true) or unarchive (false) the item.
        std::optional<bool> archived;
    };
    void saveWith(std::optional<davivived::ItemDraft> draft, std::optional<std::string> updating, SaveOptions options,
                  SaveCompletion done);
    void startWrite(WriteKind kind, std::optional<davivived::ItemDraft> draft, std::optional<std::string> itemID,
                    std::function<void(const WriteOutcome&)> finish, SaveOptions options = {});
    static WriteOutcome performWrite(const WriteJob& job);
    /// Keeps a save or trash asked for during a refresh until the refresh is done: `start`
    /// then runs with true, or with false when the vault was locked or unlocked anew meanwhile.
    void waitAfterSync(std::function<void(bool go)> start);

    /// What every way into locked or logged out does first: the epoch moves on (results on
    /// their way are dropped), and the key, the write credential, the items and folders go.
    void dropVault();
    /// A log-out's removals: a new one (the mark placed first) or, `resumed` at start, one
    /// whose mark a program that ended too early left.
    void startRemovals(bool resumed, ResultCompletion removed);
    /// An unlock or login that began when `departuresAtStart` departures to the background
    /// had been seen has just unlocked: when the application left after it began and is
    /// still away, the background rule applies now.
    void followBackgroundRule(std::uint64_t departuresAtStart);

    /// Runs the grant of `prepared` with `extra` on a worker and keeps what it gives, as a
    /// login of `generation` under `epoch`; `finish` runs on this thread unless the epoch moved.
    void startGrant(std::shared_ptr<const davivived::PreparedLogin> prepared, davivived::GrantMembers extra,
                    std::uint64_t generation, std::uint64_t epoch,
                    std::function<void(std::shared_ptr<LoginOutcome>)> finish);
    /// Ends a login that gave its vault: the credential, the apply step, the background rule.
    void finishLogin(LoginOutcome& outcome, std::uint64_t departures);
    /// Keeps `prepared`, whose grant the server answered with `answer` asking for a code.
    void keepPendingLogin(std::shared_ptr<const davivived::PreparedLogin> prepared, davivived::SecureString answer,
                          std::uint64_t generation, std::uint64_t departures,
                          std::optional<davivived::TwoFactorChallenge> twoStep = std::nullopt);
    /// A login's first grant was answered with a two-step challenge: the page, or the sentence
    /// when no method can be offered here. A remember token the grant sent is forgotten.
    void challengeTwoStep(std::shared_ptr<const davivived::PreparedLogin> prepared, LoginOutcome& outcome,
                          bool sentRememberToken, std::uint64_t generation, std::uint64_t departures);
    /// Runs the pending login's grant with `extra`; `rememberTokenWanted`: a remember token
    /// the server gives is kept.
    void submitPendingGrant(davivived::GrantMembers extra, bool rememberTokenWanted, CodeCompletion done);
    /// A code's grant answered with the other kind of request (a device code after a
    /// two-step code, a challenge after a device code): the pending login now waits for that.
    bool switchPendingStep(LoginOutcome& outcome, bool twoStepCode);
    /// Runs the waiting authorisation's grant with `extra`; `rememberTokenWanted`: a remember
    /// token the server gives is kept.
    void submitAuthorizationGrant(davivived::GrantMembers extra, bool rememberTokenWanted, CodeCompletion done);
    /// Forgets the pending login: its secrets go. `overtaken` (anything but its success): the
    /// epoch and generation move on, so a grant in flight is dropped and keeps nothing.
    void wipePendingLogin(bool overtaken);
    /// Times the write authorisation just made pending out after the pending login's time.
    void startAuthorizationTimer();

    /// Bumps the epoch (lock, log-out, login) and returns the new one.
    std::uint64_t nextEpoch() noexcept { return ++epoch_; }
    /// Runs `work` on a worker of the global thread pool; it reports back through
    /// Shared::post, never by touching the session.
    void inBackground(std::function<void()> work) const;

    VaultCache cache_;
    std::shared_ptr<KeyStore> keyStore_;
    std::shared_ptr<const RemoteVaultLogin> remote_;
    std::shared_ptr<CredentialIdentityPublishing> identityPublisher_;
    std::optional<UsageLog> usageLog_;
    std::optional<RefreshTokenStore> tokenStore_;
    std::shared_ptr<const davivived::UrlSession> urlSession_;
    ServerHeaderSource serverHeaders_;

    State state_ = State::loggedOut;
    /// Never null; shared with `reusable_` and with a write's worker while it decrypts.
    std::shared_ptr<const std::vector<davivived::VaultItem>> items_ =
        std::make_shared<const std::vector<davivived::VaultItem>>();
    std::shared_ptr<const davivived::ReusableItems> reusable_;
    /// The sync body the last save wrote, with its raw ciphers by id: the next update takes its
    /// item's raw document from there while "vault.json" still holds exactly this body. Null
    /// after an unlock, a refresh, a trash, a lock or a log-out.
    std::shared_ptr<const LastSync> lastSync_;
    /// The search index of items_, built on first use and dropped whenever items_ changes.
    mutable std::unique_ptr<VaultFilterIndex> filterIndex_;
    std::vector<davivived::Folder> folders_;
    davivived::VaultSharing sharing_;
    /// The keys of the organisations that opened; dropped with the user key.
    davivived::OrganizationKeys organizationKeys_;
    std::optional<std::string> errorMessage_;
    bool isBiometricEnabled_ = false;
    std::optional<WriteCredential> writeCredential_;
    bool unlockedWithStoredKey_ = false;
    UsageLog::Map usage_;
    UsageDates usageDates_;
    std::optional<davivived::SymmetricCryptoKey> userKey_;
    LockReason lockReason_ = LockReason::launch;
    AutoLockInterval autoLock_ = AutoLockInterval::immediately;
    std::optional<davivived::Instant> backgroundedAt_;
    Clock clock_;
    std::function<void()> logoutNotice_;

    /// Whether the application is in the background, and how often it went there.
    bool inBackground_ = false;
    std::uint64_t departures_ = 0;

    std::uint64_t epoch_ = 0;
    /// The save, trash or refresh running on a worker: one at a time.
    std::optional<WriteKind> runningWrite_;
    /// A save or trash asked for while a refresh ran; starts once it is done (or hears that
    /// the vault was locked meanwhile).
    std::function<void()> waitingWrite_;
    std::shared_ptr<Shared> shared_;
    /// The stop flags of the file saves running; set for all when the session goes.
    struct AttachmentSaves;
    std::shared_ptr<AttachmentSaves> attachmentSaves_;
    /// The login waiting for a code, if any; its timer ends it when no code comes.
    std::unique_ptr<PendingLogin> pendingLogin_;
    /// An authorisation of writes whose grant waits for a code.
    std::unique_ptr<PendingAuthorization> pendingAuthorization_;
    std::chrono::milliseconds pendingLoginTimeout_ = std::chrono::minutes(10);
    /// The item whose master-password confirmation stands; bumping `confirmations_` (at
    /// forgetConfirmation and every way out of unlocked) makes a check in flight count for nothing.
    std::optional<std::string> confirmedItem_;
    std::uint64_t confirmations_ = 0;
    /// The two-step remember tokens every password grant of the session sends.
    TwoFactorTokenStore rememberTokens_;
};

}  // namespace vaultstore

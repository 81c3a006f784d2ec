#pragma once
// The client of the vault server's HTTP API: prelogin, the password and
// refresh-token grants, sync, cipher writes, folders and registration.
//
// Every operation builds one request below the server URL (whose own path prefix
// is kept), performs one blocking exchange through the given URL session (run it
// off the UI thread), checks the status and decodes the answer into a wire
// record. The client keeps no state: it stores no token, caches nothing and never
// retries (registration alone may make a second attempt at the older path).
//
// Failures:
//   - TransportError (UrlSession.hpp): no answer (no connection, idle timeout, TLS,
//     a URL that cannot be used), passed through unchanged;
//   - ApiError::http: a status outside 200...299, with the body as text ("<binary>"
//     when it is not UTF-8) and the percent-decoded request path;
//   - ApiError::invalidResponse: "non-HTTP response", or "decoding <Record> from
//     <path>: <decoder's description>" for a 2xx answer that does not decode;
//   - json::EncodingError: a request body that cannot be written; nothing is sent.

#include "davivived/core/Bytes.hpp"
#include "davivived/net/GrantMembers.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/net/WireRecords.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace davivived {

class CipherWriteBody;

class VaultApiClient {
public:
    /// `serverURL`: the server's base address ("https://vault.example.com" or with a
    /// path prefix "https://example.com/vault/"); `session`: the session every
    /// exchange goes through (the process's shared session in the programs).
    /// `extraHeaders`: headers this server asks for (a client version, an access proxy's
    /// credentials), sent on every request after the client's own, in this order. A name
    /// the client or the session sets itself (setsHeaderItself) fails every request with
    /// TransportError::invalidRequest before anything is sent.
    VaultApiClient(std::string serverURL, std::shared_ptr<const UrlSession> session,
                   std::vector<HttpHeader> extraHeaders = {});

    const std::string& serverURL() const noexcept { return serverURL_; }
    const std::shared_ptr<const UrlSession>& session() const noexcept { return session_; }
    const std::vector<HttpHeader>& extraHeaders() const noexcept { return extraHeaders_; }

    /// Whether the client or its URL session sets a header of this name itself (compared
    /// without regard to case): "Authorization", "Content-Type", "Auth-Email", "Host",
    /// "Content-Length", and the message framing's "Transfer-Encoding", "Expect" and
    /// "Connection". Such a header cannot be added.
    static bool setsHeaderItself(std::string_view name);

    /// POST identity/accounts/prelogin with {"email": normalised e-mail}.
    PreloginResponse prelogin(std::string_view email) const;

    /// POST identity/accounts/register with the request as JSON; answered 404, 405 or
    /// 410 there, the same request once more at api/accounts/register.
    void registerAccount(const RegisterRequest& request) const;

    /// The password grant: POST identity/connect/token with the form and the
    /// "Auth-Email" header (the normalised e-mail in base64url without padding). `extra`
    /// members (a code the server asked for) follow the eight, in their order.
    TokenResponse requestToken(std::string_view email, std::string_view masterPasswordHash,
                               std::string_view deviceIdentifier, std::string_view clientId,
                               const GrantMembers& extra = {}) const;

    /// POST api/accounts/resend-new-device-otp with {"email": normalised e-mail,
    /// "masterPasswordHash"}: the server mails a new device-verification code. The answer's
    /// body is not read.
    void resendNewDeviceOtp(std::string_view email, std::string_view masterPasswordHash) const;

    /// POST api/two-factor/send-email-login with {"email": normalised e-mail,
    /// "masterPasswordHash", "deviceIdentifier"}: the server mails a code for a two-step
    /// login. The answer's body is not read.
    void sendTwoFactorEmailLogin(std::string_view email, std::string_view masterPasswordHash,
                                 std::string_view deviceIdentifier) const;

    /// The refresh-token grant: POST identity/connect/token.
    RefreshResponse refresh(std::string_view refreshToken, std::string_view clientId) const;

    /// GET api/sync?excludeDomains=true, decoded.
    SyncResponse sync(std::string_view accessToken) const;
    /// GET api/sync?excludeDomains=true; the body exactly as received, not parsed.
    Bytes syncRawData(std::string_view accessToken) const;

    /// POST api/ciphers with the body as JSON.
    CipherResponse createCipher(const CipherWriteBody& body, std::string_view accessToken) const;
    /// PUT api/ciphers/<id> with the body as JSON.
    CipherResponse updateCipher(std::string_view id, const CipherWriteBody& body, std::string_view accessToken) const;
    /// POST api/ciphers/create with {"cipher": body, "collectionIds": [...]}: a new item of an
    /// organisation, in those collections.
    CipherResponse createSharedCipher(const CipherWriteBody& body, const std::vector<std::string>& collectionIds,
                                      std::string_view accessToken) const;
    /// PUT api/ciphers/<id>/partial with {"folderId": id or null, "favorite": bool}: what a
    /// person may change of an item they may not edit.
    CipherResponse updateCipherPartial(std::string_view id, const std::optional<std::string>& folderId, bool favorite,
                                       std::string_view accessToken) const;
    /// PUT api/ciphers/<id>/archive (no body): marks the item archived; the answer is the item
    /// with its "archivedDate".
    CipherResponse archiveCipher(std::string_view id, std::string_view accessToken) const;
    /// PUT api/ciphers/<id>/unarchive (no body): clears the mark; the answer is the item.
    CipherResponse unarchiveCipher(std::string_view id, std::string_view accessToken) const;
    /// PUT api/ciphers/<id>/delete: moves the item to the trash.
    void softDeleteCipher(std::string_view id, std::string_view accessToken) const;
    /// PUT api/ciphers/<id>/restore: takes the item out of the trash.
    CipherResponse restoreCipher(std::string_view id, std::string_view accessToken) const;
    /// DELETE api/ciphers/<id>: deletes the item for good.
    void deleteCipher(std::string_view id, std::string_view accessToken) const;

    /// GET api/ciphers/<id>/attachment/<attachmentId>: the attachment's record with a fresh
    /// download link in "url".
    AttachmentData attachment(std::string_view cipherId, std::string_view attachmentId,
                              std::string_view accessToken) const;

    /// POST api/folders with {"name": encryptedName}.
    FolderResponse createFolder(std::string_view encryptedName, std::string_view accessToken) const;

    /// The e-mail as the server knows it: white space and line breaks trimmed at both
    /// ends, then lower-cased (locale-independent).
    static std::string normalisedEmail(std::string_view email);

    /// Percent-encodes a form key or value: every Unicode letter, mark and digit and
    /// "-", ".", "_", "~" stay; every other byte of the UTF-8 text becomes "%XX".
    static std::string formEncoded(std::string_view text);

private:
    std::string serverURL_;
    std::shared_ptr<const UrlSession> session_;
    std::vector<HttpHeader> extraHeaders_;
};

}  // namespace davivived

#pragma once
// How the encrypted body of an item's file comes from the server: a fresh download link
// from the vault server first, then the body from that link, streamed.
//
// The link request is an ordinary API request (bearer token and the server's extra
// headers). The link itself carries its own short-lived token, so it never gets the bearer
// token; it gets the server's extra headers (an access proxy's credentials) only when its
// scheme, host and port are those of the server address, and a link on any other host (a
// storage host) gets none. Every address must be https, or http to a loopback host, as
// every address the product talks to. Redirects are followed here, not by the HTTP stack,
// at most kMaxRedirects times, each hop checked by the same rules (a redirect to another
// host drops the extra headers). A link the storage host no longer honours (403 or 404: it
// expired meanwhile) is fetched afresh once. A 401 on the link request renews the access
// token once. Nothing here decrypts or writes a file.

#include "davivived/core/Bytes.hpp"
#include "davivived/net/UrlSession.hpp"
#include "davivived/net/VaultApiClient.hpp"

#include <functional>
#include <string_view>

namespace davivived {

class AttachmentFetcher {
public:
    static constexpr int kMaxRedirects = 5;

    /// The bearer token for the link request; called with `renew` true after the server
    /// refused the token it gave (once per fetch).
    using TokenSource = std::function<SecureString(bool renew)>;

    AttachmentFetcher(const VaultApiClient& client, TokenSource tokens);

    /// Streams the body of attachment `attachmentId` of cipher `cipherId` to `sink`. The sink
    /// sees only the body of a successful answer, from its first byte (a refused link sends it
    /// nothing, so a fresh link starts it at no cost). Throws what the link request throws
    /// (ApiError, TransportError), TransportError::unsupportedUrl / insecureHttp for a link or
    /// redirect that may not be followed, ApiError::invalidResponse for too many redirects or
    /// a link answer without "url", ApiError::http for another refusal of the link, and what
    /// `UrlSession::stream` throws for a stopped transfer.
    void fetch(std::string_view cipherId, std::string_view attachmentId, const UrlSession::BodySink& sink) const;

    /// Whether `url` has the scheme, host (any letter case) and port (the scheme's default
    /// when none is written) of `serverURL`.
    static bool sameOrigin(std::string_view url, std::string_view serverURL);

    /// `location` (a redirect's Location, absolute or relative) resolved against `base`.
    static std::string resolved(std::string_view base, std::string_view location);

private:
    /// Follows the link and its redirects; false when the link's host refused it as expired.
    bool download(std::string url, const UrlSession::BodySink& sink) const;

    const VaultApiClient& client_;
    TokenSource tokens_;
};

}  // namespace davivived

/*
 * Downloads an attachment's content by asking the vault API for a download link and then streaming
 * that link into a caller-given sink, following redirects itself. fetch gets the link using the
 * token source, renewing the token once on a 401, and asks for a fresh link once more if the
 * download is refused with 403 or 404. Before each request, download checks the address (https to
 * any host, plain http only to a loopback host). It follows at most kMaxRedirects redirects and
 * adds the client's extra headers only when the link has the API server's origin.
 */
#include "davivived/net/AttachmentFetcher.hpp"

#include "davivived/net/ApiError.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace davivived {
namespace {

struct CurlUrlDeleter {
    // Lets unique_ptr free a CURLU handle through curl_url_cleanup.
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

CurlUrl parsed(std::string_view text) {
    CurlUrl url(curl_url());
    if (!url) throw std::bad_alloc();
    // The copy gives curl a NUL-terminated string, which a string_view does not guarantee.
    const std::string copy(text);
    if (const CURLUcode result = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0); result != CURLUE_OK) {
        throw TransportError(TransportError::Code::unsupportedUrl,
                             fmt::format("unsupported URL: {}", curl_url_strerror(result)));
    }
    return url;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* raw = nullptr;
    // A part that curl cannot give comes back as nullopt. Curl's buffer is freed once it has been
    // copied into the std::string.
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::string text(raw);
    curl_free(raw);
    return text;
}

bool isRedirect(int status) {
    // Only these statuses are followed as redirects, so 300 and 304 end the download as errors.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// https anywhere, http only to this machine: checked here as well as by the session, so
// that a redirect is refused before anything is asked of it.
void checkAddress(std::string_view url) {
    const CurlUrl parsedUrl = parsed(url);
    const auto scheme = part(parsedUrl.get(), CURLUPART_SCHEME);
    const auto host = part(parsedUrl.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty() || (*scheme != "https" && *scheme != "http"))
        throw TransportError(TransportError::Code::unsupportedUrl,
                             "unsupported URL: a download link must be an http or https URL with a host");
    if (*scheme == "http" && !isLoopbackHost(*host))
        throw TransportError(TransportError::Code::insecureHttp,
                             fmt::format("plain http is refused for the non-loopback host {}; use https", *host));
}

}  // namespace

AttachmentFetcher::AttachmentFetcher(const VaultApiClient& client, TokenSource tokens)
    : client_(client), tokens_(std::move(tokens)) {}

bool AttachmentFetcher::sameOrigin(std::string_view url, std::string_view serverURL) {
    try {
        const CurlUrl a = parsed(url);
        const CurlUrl b = parsed(serverURL);
        const auto schemeA = part(a.get(), CURLUPART_SCHEME);
        const auto schemeB = part(b.get(), CURLUPART_SCHEME);
        const auto hostA = part(a.get(), CURLUPART_HOST);
        const auto hostB = part(b.get(), CURLUPART_HOST);
        const auto portA = part(a.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
        const auto portB = part(b.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
        return schemeA && schemeB && hostA && hostB && portA && portB &&
               text::equalsIgnoringAsciiCase(*schemeA, *schemeB) && text::equalsIgnoringAsciiCase(*hostA, *hostB) &&
               *portA == *portB;
    } catch (const TransportError&) {
        // A URL that fails to parse makes the origins differ instead of throwing.
        return false;
    }
}

std::string AttachmentFetcher::resolved(std::string_view base, std::string_view location) {
    const CurlUrl url = parsed(base);
    const std::string copy(location);
    // Setting location on a handle that already holds base resolves it against base, so a relative
    // Location such as /files/a keeps base's scheme and host, and an absolute one replaces base.
    if (const CURLUcode result = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0); result != CURLUE_OK) {
        throw TransportError(TransportError::Code::unsupportedUrl,
                             fmt::format("unsupported redirect: {}", curl_url_strerror(result)));
    }
    auto full = part(url.get(), CURLUPART_URL);
    if (!full) throw TransportError(TransportError::Code::unsupportedUrl, "unsupported redirect");
    return std::move(*full);
}

bool AttachmentFetcher::download(std::string url, const UrlSession::BodySink& sink) const {
    for (int hop = 0;; ++hop) {
        // The check runs on every hop, so a redirect to plain http on a non-loopback host is
        // refused before any request reaches it.
        checkAddress(url);
        HttpRequest request;
        request.url = url;
        // The link carries its own token: never the bearer token; the server's own headers
        // only on the server's own origin.
        if (sameOrigin(url, client_.serverURL())) {
            for (const HttpHeader& extra : client_.extraHeaders()) {
                // An extra header that the client sets itself fails the download instead of being
                // sent alongside the client's own.
                if (VaultApiClient::setsHeaderItself(extra.name))
                    throw TransportError(TransportError::Code::invalidRequest,
                                         fmt::format("header {} is set by the client itself", extra.name));
                request.headers.push_back(extra);
            }
        }
        const HttpResponse response = client_.session()->stream(request, sink);
        // Any 2xx status ends the download with true.
        if (response.status >= 200 && response.status <= 299) return true;
        if (isRedirect(response.status)) {
            const auto location = response.header("Location");
            if (!location || location->empty())
                throw ApiError::invalidResponse("a download link redirected without a Location");
            // hop counts the redirects already followed, so with kMaxRedirects at N, N redirects
            // are followed and the next one throws.
            if (hop >= kMaxRedirects)
                throw ApiError::invalidResponse(
                    fmt::format("a download link redirected more than {} times", kMaxRedirects));
            url = resolved(url, *location);
            continue;
        }
        // 403 and 404 return false so that fetch can try a fresh link, while other statuses throw.
        if (response.status == 403 || response.status == 404) return false;
        const std::string_view text(reinterpret_cast<const char*>(response.body.data()), response.body.size());
        // The body goes into the error only when it is valid UTF-8; otherwise "<binary>" takes its
        // place.
        throw ApiError::http(response.status, utf8::isValid(text) ? std::string(text) : std::string("<binary>"),
                             "attachment download");
    }
}

void AttachmentFetcher::fetch(std::string_view cipherId, std::string_view attachmentId,
                              const UrlSession::BodySink& sink) const {
    // Both freshLink calls share renewed, so the whole fetch renews the token at most once.
    bool renewed = false;
    const auto freshLink = [&]() -> std::string {
        // The first attempt passes false, and true is passed only after a 401.
        SecureString token = tokens_(false);
        AttachmentData answer;
        try {
            answer = client_.attachment(cipherId, attachmentId, token);
        } catch (const ApiError& error) {
            // Rethrows any error other than a 401, and also a 401 that comes after the token was
            // already renewed.
            if (renewed || error.status() != 401) throw;
            renewed = true;
            token = tokens_(true);
            answer = client_.attachment(cipherId, attachmentId, token);
        }
        // An absent or empty url counts as an invalid response.
        if (!answer.url || answer.url->empty())
            throw ApiError::invalidResponse("the attachment's answer holds no download link");
        return std::move(*answer.url);
    };
    if (download(freshLink(), sink)) return;
    // The link expired between the two requests: one more, fresh link.
    if (download(freshLink(), sink)) return;
    // Two refusals end in a 403 ApiError, whichever of 403 or 404 the server sent.
    throw ApiError::http(403, "the download link was refused twice", "attachment download");
}

}  // namespace davivived

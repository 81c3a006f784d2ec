/*
 * Builds the requests of a vault server's HTTP API and turns the answers into records. Each public
 * method makes a body and picks an endpoint path. The body is a JSON tree, a flat JSON object in
 * wiped memory for secrets, or a form in wiped memory. The file-local `perform` then adds the
 * client's extra headers, places the path under the server URL with `makeTarget`, sends through
 * the session, and turns any non-2xx status into `ApiError::http`. `decoded` or `decodedSecret`
 * parse the body and report failures with the endpoint's path. Cipher and attachment ids pass
 * through checks that keep each one a single path segment.
 */
#include "davivived/net/VaultApiClient.hpp"

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/CipherWriteBody.hpp"
#include "davivived/text/Base64.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"
#include "json/JsonEscaping.hpp"
#include "vault/AccountFormat.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <boost/json/object.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace davivived {
namespace {

// Every request uses this value, which `UrlSession` applies as a connect limit and an idle limit
// rather than a total deadline.
constexpr std::chrono::seconds requestTimeout{60};
constexpr std::string_view hexDigits = "0123456789ABCDEF";

// Writes one byte as "%" and two uppercase hex digits. For example, 0x2F becomes "%2F".
template <typename Text>
void appendPercentEncoded(Text& out, unsigned char byte) {
    out += '%';
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0F];
}

// What one segment of a URL path may carry as it is (RFC 3986 pchar); everything else,
// "/" and "%" included, is percent-encoded.
bool isSegmentCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so "a/b c" becomes "a%2Fb%20c", and the two UTF-8 bytes of "é" become
// "%C3%A9".
std::string segmentEncoded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isSegmentCharacter(byte)) {
            out += c;
        } else {
            appendPercentEncoded(out, byte);
        }
    }
    return out;
}

// The path of one cipher, its id one path segment. An id of "." or ".." (or none) would
// name another endpoint once the path is normalised, and would take the access token
// there: it is refused before any request.
std::string cipherPath(std::string_view id, std::string_view action = {}) {
    if (id.empty() || id == "." || id == "..") {
        throw TransportError(TransportError::Code::invalidRequest, "a cipher id must not be empty, \".\" or \"..\"");
    }
    std::string path = "api/ciphers/" + segmentEncoded(id);
    // The action is appended as given, without encoding. Callers pass fixed words or a segment
    // they have already encoded.
    if (!action.empty()) {
        path += '/';
        path += action;
    }
    return path;
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// `flags` is passed to libcurl as is, for example `CURLU_URLDECODE` to get the decoded form of a
// part.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::string text(raw);
    curl_free(raw);
    return text;
}

// A request's address and the path that errors name.
struct Target {
    // The complete request URL handed to the session.
    std::string url;
    // The request path as it appears in error messages.
    std::string endpoint;
};

// The endpoint path (its segments already encoded) goes below whatever path the server
// URL has, with exactly one "/" between them; the server URL's query stays, and the sync
// query is appended to it.
Target makeTarget(const std::string& serverURL, std::string_view endpointPath, std::string_view query) {
    CurlUrl url(curl_url());
    if (!url) throw std::bad_alloc();
    if (const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, serverURL.c_str(), 0); parsed != CURLUE_OK) {
        throw TransportError(TransportError::Code::unsupportedUrl,
                             fmt::format("the server URL cannot be used: {}", curl_url_strerror(parsed)));
    }
    // Trailing slashes are removed before exactly one is added. For example, a server path of
    // "/base//" and the endpoint "api/sync" give "/base/api/sync". A server URL with only "/"
    // gives "/api/sync".
    std::string path = urlPart(url.get(), CURLUPART_PATH).value_or("");
    while (!path.empty() && path.back() == '/') path.pop_back();
    path += '/';
    path += endpointPath;
    // For example, a server query of "k=v" and the sync query give "k=v&excludeDomains=true".
    std::string queryText = urlPart(url.get(), CURLUPART_QUERY).value_or("");
    if (!query.empty()) {
        if (!queryText.empty()) queryText += '&';
        queryText += query;
    }
    // Assembled from the parsed parts (in their encoded form) rather than set part by
    // part, which would re-encode the path; the fragment is left out.
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!scheme || !host) {
        throw TransportError(TransportError::Code::unsupportedUrl, "the server URL has no scheme or host");
    }
    // User, password and port are copied in their parsed, still encoded form, and only when the
    // server URL had them.
    std::string full = *scheme + "://";
    if (const auto user = urlPart(url.get(), CURLUPART_USER)) {
        full += *user;
        if (const auto password = urlPart(url.get(), CURLUPART_PASSWORD)) full += ":" + *password;
        full += '@';
    }
    full += *host;
    if (const auto port = urlPart(url.get(), CURLUPART_PORT)) full += ":" + *port;
    full += path;
    if (!queryText.empty()) full += "?" + queryText;
    // Parsing the assembled text again checks it and provides the decoded path used below.
    if (curl_url_set(url.get(), CURLUPART_URL, full.c_str(), 0) != CURLUE_OK) {
        throw TransportError(TransportError::Code::unsupportedUrl, "the request URL cannot be built");
    }
    // The path as errors name it: percent-decoded, unless that would not be text.
    auto decoded = urlPart(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
    // For example, "/api/ciphers/a%2Fb" is shown as "/api/ciphers/a/b". A path that decodes to
    // invalid UTF-8, such as one containing "%FF", is shown in its encoded form.
    std::string endpoint =
        decoded && utf8::isValid(*decoded) ? *decoded : urlPart(url.get(), CURLUPART_PATH).value_or("?");
    if (endpoint.empty()) endpoint = "?";
    return {std::move(full), std::move(endpoint)};
}

// The token is joined to its scheme in wiped memory and stays there inside the header.
HttpHeader bearer(std::string_view accessToken) {
    SecureString value("Bearer ");
    value += accessToken;
    return {"Authorization", std::move(value)};
}
HttpHeader jsonContent() {
    return {"Content-Type", "application/json"};
}
HttpHeader formContent() {
    return {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"};
}

// Copies the text into wiped byte storage, which becomes the request body.
SecureBytes bytesOf(std::string_view text) {
    return toSecureBytes(asBytes(text));
}

// Request bodies are written as the platform's default JSON encoder writes them:
// compact, members in the order given, "/" escaped.
SecureBytes jsonBody(const boost::json::value& value) {
    json::WriteOptions options;
    options.escapeSlashes = true;
    return bytesOf(json::write(value, options));
}

// Writes with the same options as the tree overload, so both kinds of body are written the same
// way.
SecureBytes jsonBody(const Document& document) {
    json::WriteOptions options;
    options.escapeSlashes = true;
    return bytesOf(json::write(document, options));
}

// Form encoding into either kind of text: a form body may carry the server hash.
template <typename Text>
void appendFormEncoded(Text& out, std::string_view text) {
    // Letters, marks and numbers of any script, plus "-", ".", "_" and "~", are kept as their
    // UTF-8 bytes. Every other code point is percent-encoded byte by byte, and a space becomes
    // "%20", never "+". For example, "a b@c" becomes "a%20b%40c".
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const auto codePoint = utf8::next(text, offset);
        if (!codePoint) {
            // Bytes that are not UTF-8 cannot be a letter; each is sent encoded.
            appendPercentEncoded(out, static_cast<unsigned char>(text[start]));
            // Moves past exactly one invalid byte, so decoding starts again at the next byte.
            offset = start + 1;
            continue;
        }
        const char32_t c = *codePoint;
        if (c == U'-' || c == U'.' || c == U'_' || c == U'~' || text::isLetterMarkOrNumber(c)) {
            out.append(text.substr(start, offset - start));
        } else {
            for (std::size_t i = start; i < offset; ++i) appendPercentEncoded(out, static_cast<unsigned char>(text[i]));
        }
    }
}

// Members are joined with "&", with none before the first one. Key and value are encoded alike.
void appendFormMember(SecureString& joined, std::string_view key, std::string_view value) {
    if (!joined.empty()) joined += '&';
    appendFormEncoded(joined, key);
    joined += '=';
    appendFormEncoded(joined, value);
}

/// A flat JSON object of texts, built in wiped memory rather than in a JSON tree: some of
/// its values (the password hash) are secrets.
SecureBytes secretJsonBody(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    SecureString body;
    const auto append = [&body](std::string_view part) { body += part; };
    append("{");
    for (const auto& [name, value] : members) {
        // After the opening brace the size is 1, so only members after the first get a leading
        // comma. This relies on every appended member being longer than nothing.
        if (body.size() > 1) append(",");
        json::appendQuotedText(name, /*escapeSlashes=*/true, append);
        append(":");
        json::appendQuotedText(value, /*escapeSlashes=*/true, append);
    }
    append("}");
    return bytesOf(body);
}

// Members of `extra` come after the fixed ones. A key repeated in `extra` is sent a second time
// rather than replacing the first.
SecureBytes formBody(std::initializer_list<std::pair<std::string_view, std::string_view>> members,
                     const GrantMembers& extra = {}) {
    SecureString joined;
    for (const auto& [key, value] : members) appendFormMember(joined, key, value);
    for (const auto& [key, value] : extra) appendFormMember(joined, key, value);
    return bytesOf(joined);
}

// What the decoding step needs from a 2xx answer: its body and the path it came from.
struct Exchange {
    Bytes body;
    std::string endpoint;
};

// Any disallowed extra header makes the call throw before any network activity. After the send, a
// response without a status counts as an invalid response. Any status outside 200 to 299 becomes
// an HTTP error that carries the body as text, or "<binary>" when the body is not valid UTF-8.
Exchange perform(const VaultApiClient& client, std::string method, std::string_view endpointPath,
                 std::vector<HttpHeader> headers, SecureBytes body = {}, std::string_view query = {}) {
    // The headers a server asks for come after the client's own; none may stand in for one.
    for (const HttpHeader& extra : client.extraHeaders()) {
        // Compared ignoring ASCII case, so "authorization" is refused just as "Authorization" is.
        if (VaultApiClient::setsHeaderItself(extra.name)) {
            throw TransportError(TransportError::Code::invalidRequest,
                                 fmt::format("header {} is set by the client itself", extra.name));
        }
        headers.push_back(extra);
    }
    Target target = makeTarget(client.serverURL(), endpointPath, query);
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(target.url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = requestTimeout;
    HttpResponse response = client.session()->data(request);
    if (response.status <= 0) throw ApiError::invalidResponse("non-HTTP response");
    if (response.status < 200 || response.status > 299) {
        const std::string_view text = asText(response.body);
        throw ApiError::http(response.status, utf8::isValid(text) ? std::string(text) : std::string("<binary>"),
                             std::move(target.endpoint));
    }
    return {std::move(response.body), std::move(target.endpoint)};
}

// Turns a decoding failure into an invalid-response error that names the record and the endpoint.
template <typename Record>
Record decoded(const Exchange& exchange, std::string_view recordName) {
    try {
        return json::decodeBody<Record>(ByteView(exchange.body));
    } catch (const DecodingError& error) {
        throw ApiError::invalidResponse(
            fmt::format("decoding {} from {}: {}", recordName, exchange.endpoint, error.what()));
    }
}

/// `decoded` for an answer that holds tokens: parsed into wiped memory, and the body wiped
/// once read.
template <typename Record>
Record decodedSecret(Exchange exchange, std::string_view recordName) {
    // The guard's destructor wipes the body's whole capacity when the function exits. This happens
    // after the record has been built, and also when decoding throws.
    struct WipedBody {
        Bytes& body;
        ~WipedBody() { secureWipe(body.data(), body.capacity()); }
    } wiped{exchange.body};
    try {
        return json::decodeSecretBody<Record>(ByteView(exchange.body));
    } catch (const DecodingError& error) {
        throw ApiError::invalidResponse(
            fmt::format("decoding {} from {}: {}", recordName, exchange.endpoint, error.what()));
    }
}

}  // namespace

VaultApiClient::VaultApiClient(std::string serverURL, std::shared_ptr<const UrlSession> session,
                               std::vector<HttpHeader> extraHeaders)
    : serverURL_(std::move(serverURL)), session_(std::move(session)), extraHeaders_(std::move(extraHeaders)) {
    // A client made without a session uses the process-wide one.
    if (!session_) session_ = UrlSession::shared();
}

// The names this client sends itself, compared ignoring ASCII case, so extra headers cannot
// replace or duplicate any of these eight.
bool VaultApiClient::setsHeaderItself(std::string_view name) {
    static constexpr std::string_view own[] = {"Authorization",  "Content-Type",      "Auth-Email", "Host",
                                               "Content-Length", "Transfer-Encoding", "Expect",     "Connection"};
    return std::any_of(std::begin(own), std::end(own),
                       [name](std::string_view ownName) { return text::equalsIgnoringAsciiCase(name, ownName); });
}

// Trims whitespace and line breaks first, then lowercases. For example, "  Ab@Cd \n" becomes
// "ab@cd".
std::string VaultApiClient::normalisedEmail(std::string_view email) {
    return text::lowercased(text::trimmingWhitespaceAndNewlines(email));
}

// Applies the same encoding used for form bodies. The reservation is only a lower bound, since
// encoded text can be longer.
std::string VaultApiClient::formEncoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFormEncoded(out, text);
    return out;
}

// The email is not secret, so it goes through an ordinary JSON tree.
PreloginResponse VaultApiClient::prelogin(std::string_view email) const {
    const boost::json::object body{{"email", normalisedEmail(email)}};
    return decoded<PreloginResponse>(
        perform(*this, "POST", "identity/accounts/prelogin", {jsonContent()}, jsonBody(body)), "PreloginResponse");
}

// Only an HTTP 404, 405 or 410 from the first path leads to the second. Errors of any other kind,
// and errors from the second attempt, reach the caller.
void VaultApiClient::registerAccount(const RegisterRequest& request) const {
    try {
        perform(*this, "POST", "identity/accounts/register", {jsonContent()}, jsonBody(request.toJson()));
    } catch (const ApiError& error) {
        const int status = error.status();
        if (!error.isHttp() || (status != 404 && status != 405 && status != 410)) throw;
        // Servers that moved registration answer at the older path; one more attempt, no third.
        perform(*this, "POST", "api/accounts/register", {jsonContent()}, jsonBody(request.toJson()));
    }
}

// Sends a form-encoded password grant. The `Auth-Email` header carries the normalised email in
// unpadded-or-padded URL-safe Base64, as `base64::encodeUrl` writes it. Members of `extra` follow
// the fixed ones.
TokenResponse VaultApiClient::requestToken(std::string_view email, std::string_view masterPasswordHash,
                                           std::string_view deviceIdentifier, std::string_view clientId,
                                           const GrantMembers& extra) const {
    const std::string username = normalisedEmail(email);
    SecureBytes body = formBody({{"grant_type", "password"},
                                 {"username", username},
                                 {"password", masterPasswordHash},
                                 {"scope", "api offline_access"},
                                 {"client_id", clientId},
                                 {"deviceType", "8"},  // a Linux desktop
                                 {"deviceIdentifier", deviceIdentifier},
                                 {"deviceName", "corvanta"}},
                                extra);
    // Every password grant (a login's, a write's) stops at an account in a newer key format,
    // before its caller keeps a token or sends a write.
    std::optional<Exchange> answer;
    try {
        answer.emplace(perform(*this, "POST", "identity/connect/token",
                               {formContent(), {"Auth-Email", SecureString(base64::encodeUrl(asBytes(username)))}},
                               std::move(body)));
    } catch (const ApiError& error) {
        // Its own sentence names another program: this one says what it cannot do.
        if (AccountFormat::isVersionRefusal(error))
            throw CryptoError::newerAccountFormat("grant refused with invalid_client_version");
        throw;
    }
    // The answer's bytes are wiped once decoded, and `AccountFormat::check` runs before the token
    // reaches the caller.
    TokenResponse token = decodedSecret<TokenResponse>(std::move(*answer), "TokenResponse");
    AccountFormat::check(token);
    return token;
}

// The hash goes in a JSON body built in wiped memory, and no bearer token is sent.
void VaultApiClient::resendNewDeviceOtp(std::string_view email, std::string_view masterPasswordHash) const {
    perform(*this, "POST", "api/accounts/resend-new-device-otp", {jsonContent()},
            secretJsonBody({{"email", normalisedEmail(email)}, {"masterPasswordHash", masterPasswordHash}}));
}

void VaultApiClient::sendTwoFactorEmailLogin(std::string_view email, std::string_view masterPasswordHash,
                                             std::string_view deviceIdentifier) const {
    // The challenge's single-sign-on session token is never sent back: a server that gets
    // it checks nothing else, and it expires within minutes.
    perform(*this, "POST", "api/two-factor/send-email-login", {jsonContent()},
            secretJsonBody({{"email", normalisedEmail(email)},
                            {"masterPasswordHash", masterPasswordHash},
                            {"deviceIdentifier", deviceIdentifier}}));
}

// A refresh grant sends neither `Auth-Email` nor any extra members, and its answer does not go
// through `AccountFormat::check`.
RefreshResponse VaultApiClient::refresh(std::string_view refreshToken, std::string_view clientId) const {
    SecureBytes body =
        formBody({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientId}});
    return decodedSecret<RefreshResponse>(
        perform(*this, "POST", "identity/connect/token", {formContent()}, std::move(body)), "RefreshResponse");
}

// The query is added after any query the server URL already has.
SyncResponse VaultApiClient::sync(std::string_view accessToken) const {
    return decoded<SyncResponse>(perform(*this, "GET", "api/sync", {bearer(accessToken)}, {}, "excludeDomains=true"),
                                 "SyncResponse");
}

// Returns the undecoded body of the same request, for callers that parse it themselves.
Bytes VaultApiClient::syncRawData(std::string_view accessToken) const {
    return perform(*this, "GET", "api/sync", {bearer(accessToken)}, {}, "excludeDomains=true").body;
}

// The write body's document is sent with the same writer options as every other JSON body.
CipherResponse VaultApiClient::createCipher(const CipherWriteBody& body, std::string_view accessToken) const {
    return decoded<CipherResponse>(
        perform(*this, "POST", "api/ciphers", {bearer(accessToken), jsonContent()}, jsonBody(body.document())),
        "CipherResponse");
}

CipherResponse VaultApiClient::updateCipher(std::string_view id, const CipherWriteBody& body,
                                            std::string_view accessToken) const {
    return decoded<CipherResponse>(
        perform(*this, "PUT", cipherPath(id), {bearer(accessToken), jsonContent()}, jsonBody(body.document())),
        "CipherResponse");
}

// Wraps the cipher document under "cipher", next to the collection ids, which are sent as strings
// exactly as given.
CipherResponse VaultApiClient::createSharedCipher(const CipherWriteBody& body,
                                                  const std::vector<std::string>& collectionIds,
                                                  std::string_view accessToken) const {
    JSONArray ids;
    ids.reserve(collectionIds.size());
    for (const std::string& id : collectionIds) ids.push_back(JSONValue::string(id));
    Document request;
    request.emplace("cipher", JSONValue::object(body.document()));
    request.emplace("collectionIds", JSONValue::array(std::move(ids)));
    return decoded<CipherResponse>(
        perform(*this, "POST", "api/ciphers/create", {bearer(accessToken), jsonContent()}, jsonBody(request)),
        "CipherResponse");
}

// An absent `folderId` is sent as JSON null rather than left out.
CipherResponse VaultApiClient::updateCipherPartial(std::string_view id, const std::optional<std::string>& folderId,
                                                   bool favorite, std::string_view accessToken) const {
    Document request;
    request.emplace("folderId", folderId ? JSONValue::string(*folderId) : JSONValue::null());
    request.emplace("favorite", JSONValue::boolean(favorite));
    return decoded<CipherResponse>(
        perform(*this, "PUT", cipherPath(id, "partial"), {bearer(accessToken), jsonContent()}, jsonBody(request)),
        "CipherResponse");
}

// A PUT always sends a body, so this sends an empty one with its `Content-Type` header removed.
CipherResponse VaultApiClient::archiveCipher(std::string_view id, std::string_view accessToken) const {
    return decoded<CipherResponse>(perform(*this, "PUT", cipherPath(id, "archive"), {bearer(accessToken)}),
                                   "CipherResponse");
}

CipherResponse VaultApiClient::unarchiveCipher(std::string_view id, std::string_view accessToken) const {
    return decoded<CipherResponse>(perform(*this, "PUT", cipherPath(id, "unarchive"), {bearer(accessToken)}),
                                   "CipherResponse");
}

// Only the status is checked, and any body in the answer is dropped.
void VaultApiClient::softDeleteCipher(std::string_view id, std::string_view accessToken) const {
    perform(*this, "PUT", cipherPath(id, "delete"), {bearer(accessToken)});
}

CipherResponse VaultApiClient::restoreCipher(std::string_view id, std::string_view accessToken) const {
    return decoded<CipherResponse>(perform(*this, "PUT", cipherPath(id, "restore"), {bearer(accessToken)}),
                                   "CipherResponse");
}

// A DELETE with an empty body sends no body at all.
void VaultApiClient::deleteCipher(std::string_view id, std::string_view accessToken) const {
    perform(*this, "DELETE", cipherPath(id), {bearer(accessToken)});
}

// Builds the path "api/ciphers/<cipher id>/attachment/<attachment id>", with both ids encoded as
// single segments.
AttachmentData VaultApiClient::attachment(std::string_view cipherId, std::string_view attachmentId,
                                          std::string_view accessToken) const {
    // The attachment id is one path segment, refused as the cipher id is.
    if (attachmentId.empty() || attachmentId == "." || attachmentId == "..") {
        throw TransportError(TransportError::Code::invalidRequest,
                             "an attachment id must not be empty, \".\" or \"..\"");
    }
    return decoded<AttachmentData>(
        perform(*this, "GET", cipherPath(cipherId, "attachment/" + segmentEncoded(attachmentId)),
                {bearer(accessToken)}),
        "AttachmentData");
}

FolderResponse VaultApiClient::createFolder(std::string_view encryptedName, std::string_view accessToken) const {
    const boost::json::object body{{"name", std::string(encryptedName)}};
    return decoded<FolderResponse>(
        perform(*this, "POST", "api/folders", {bearer(accessToken), jsonContent()}, jsonBody(body)), "FolderResponse");
}

}  // namespace davivived

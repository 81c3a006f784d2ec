/*
 * Sends one HTTP or HTTPS exchange through libcurl's easy interface and returns the final answer's
 * status, header fields and body. `perform` is the single path behind `data` and `stream`. It
 * parses the URL once, checks the scheme, host, method and header fields, builds a header list,
 * configures a handle and runs it synchronously. `onHeader` and `onBody` fill a `Transfer` that
 * lives on `perform`'s stack and reaches them through libcurl's user pointers. After the run, a
 * sink's exception is rethrown first, then a sink's stop is reported, then libcurl's failure code
 * is mapped onto a `TransportError` category.
 */
#include "davivived/net/UrlSession.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace davivived {
namespace {

// Called from every `UrlSession` constructor, so libcurl's global setup runs before the first
// handle exists. If the initialiser throws, `std::call_once` leaves the flag unset, and the next
// construction tries again.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw TransportError(TransportError::Code::other, "libcurl could not be initialised");
        }
    });
}

// A header value must not be able to end the header line or the header block.
bool isSafeHeaderValue(std::string_view value) {
    // A NUL would also cut the line short, since the line reaches libcurl as a C string.
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Only spaces and tabs are removed at the front, but CR and LF are also removed at the back, which
// drops a raw header line's ending. For example, "  text/html\r\n" becomes "text/html".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Each deleter lets a `unique_ptr` free a libcurl object through that object's own release
// function, on every exit path including a throw.
struct CurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlEasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct CurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Returns `nullopt` when libcurl reports the part absent or cannot produce it. On success,
// libcurl's buffer is copied into a `std::string` and freed by `owned` when the function returns.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    const CurlText owned(raw);
    return std::string(owned.get());
}

// If the append fails, `list` still owns the old nodes and frees them later. On success, the
// returned head already includes the old nodes. Ownership is released before `reset`, because
// resetting to the same head pointer would otherwise free the list that is still in use.
void appendHeaderLine(CurlList& list, const char* line) {
    curl_slist* extended = curl_slist_append(list.get(), line);
    if (extended == nullptr) throw std::bad_alloc();
    (void)list.release();
    list.reset(extended);
}

// State shared by the two callbacks during one `curl_easy_perform` call.
struct Transfer {
    HttpResponse response;
    // Lets the callbacks ask libcurl for the status code and the declared length while the body is
    // arriving.
    CURL* easy = nullptr;
    // Set by the first body chunk. The sink-or-buffer choice and the single reservation are made
    // only at that point.
    bool bodyStarted = false;
    /// Where a 2xx answer's body goes instead of `response.body`, when set.
    const UrlSession::BodySink* sink = nullptr;
    // Whether this answer's body chunks go to the sink. It is true only for a status from 200 to
    // 299, as read at the first chunk.
    bool toSink = false;
    // Set when the sink declined a chunk or threw. `perform` reports this after libcurl returns.
    bool stopped = false;
    // The sink's exception, kept so it can be rethrown after `curl_easy_perform` returns rather
    // than thrown through libcurl's C frames.
    std::exception_ptr sinkError;
};

// What a streamed exchange keeps of an answer that is not a success: enough for its message.
constexpr std::size_t kKeptErrorBody = std::size_t{64} << 10;

// The most a declared body length reserves at once. A larger body still arrives whole,
// growing as it comes; a server that announces more than it sends costs no more than this.
constexpr curl_off_t kLargestReservation = curl_off_t{256} << 20;

// libcurl's write callback. Any return value other than `length` makes libcurl abort the transfer
// with a write error.
size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    auto& body = transfer->response.body;
    // The status is read only once, before the first chunk is handled. Every later chunk of the
    // same answer follows that decision.
    if (!transfer->bodyStarted && transfer->sink != nullptr) {
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        transfer->toSink = status >= 200 && status <= 299;
    }
    if (transfer->sink != nullptr) {
        transfer->bodyStarted = true;
        if (!transfer->toSink) {
            // The kept size never passes the cap. For example, with 65,000 bytes kept and a
            // 1,000-byte chunk, 536 bytes are added. The full `length` is still returned, so
            // libcurl keeps reading and drops the excess rather than failing.
            body.insert(body.end(), bytes,
                        bytes + std::min(length, kKeptErrorBody - std::min(kKeptErrorBody, body.size())));
            return length;
        }
        try {
            // A `true` from the sink continues the transfer, and a `false` stops it. A throw is
            // caught and kept.
            if ((*transfer->sink)(ByteView(bytes, length))) return length;
        } catch (...) {
            transfer->sinkError = std::current_exception();
        }
        // Reached both when the sink declined and when it threw.
        transfer->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Without a sink, every chunk is appended to `response.body`, whatever the status.
    if (!transfer->bodyStarted) {
        transfer->bodyStarted = true;
        // A sync body runs to tens of megabytes: growing it step by step would copy it
        // again at every step into fresh memory.
        curl_off_t declared = -1;
        // libcurl reports -1 when no length was declared, and then nothing is reserved.
        if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
            declared > 0) {
            body.reserve(static_cast<std::size_t>(std::min(declared, kLargestReservation)));
        }
    }
    body.insert(body.end(), bytes, bytes + length);
    return length;
}

// libcurl's header callback. It is called once per line, including each status line and the blank
// line that ends each header block.
size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    const std::string_view line(data, length);
    auto& headers = transfer->response.headers;
    if (line.starts_with("HTTP/")) {
        // A new status line: headers of an interim (1xx) answer are not the answer's own.
        headers.clear();
        return length;
    }
    // The blank line that closes a header block carries no field.
    if (line.empty() || line.front() == '\r' || line.front() == '\n') return length;
    // A line that starts with whitespace and has no field before it is not treated as a
    // continuation. It falls through to the colon handling below.
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
        // An obsolete folded continuation of the previous field.
        headers.back().value += ' ';
        headers.back().value += trimmed(line);
        return length;
    }
    // Lines without a colon are ignored. The name is kept exactly as sent, and the value is
    // trimmed. For example, "Content-Type: text/html\r\n" gives the name "Content-Type" and the
    // value "text/html".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    headers.push_back({std::string(line.substr(0, colon)), SecureString(trimmed(line.substr(colon + 1)))});
    return length;
}

// Groups libcurl failures into the caller-facing categories. Any code not listed here becomes
// `other`.
TransportError::Code codeFor(CURLcode result) {
    using Code = TransportError::Code;
    switch (result) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return Code::unsupportedUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Code::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return Code::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return Code::timedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return Code::secureConnectionFailed;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING:
            return Code::networkConnectionLost;
        default:
            return Code::other;
    }
}

// Any option that libcurl refuses becomes a `TransportError` of kind `other`, carrying libcurl's
// code and message.
template <typename Value>
void setOption(CURL* handle, CURLoption option, Value value) {
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result != CURLE_OK) {
        throw TransportError(TransportError::Code::other,
                             fmt::format("cannot configure the request: {}", curl_easy_strerror(result)),
                             static_cast<int>(result));
    }
}

// These methods send a body even when it is empty, so the request states a zero length.
bool methodCarriesBody(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

// Checks the token characters allowed in HTTP method and field names. An empty text is never a
// token.
bool isHeaderToken(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// Only the first field that matches, ignoring ASCII case, is returned. Later duplicates are not
// seen. The value is copied out of its wiped storage into a plain `std::string`.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& field : headers) {
        if (text::equalsIgnoringAsciiCase(field.name, name)) return std::string(field.value);
    }
    return std::nullopt;
}

TransportError::TransportError(Code code, std::string message, int curlCode)
    : code_(code), message_(std::move(message)), curlCode_(curlCode) {}

// Gives each code a fixed spelling. The final return covers a value outside the enumerators.
std::string_view TransportError::caseName() const noexcept {
    switch (code_) {
        case Code::unsupportedUrl:
            return "unsupportedUrl";
        case Code::insecureHttp:
            return "insecureHttp";
        case Code::invalidRequest:
            return "invalidRequest";
        case Code::cannotFindHost:
            return "cannotFindHost";
        case Code::cannotConnect:
            return "cannotConnect";
        case Code::timedOut:
            return "timedOut";
        case Code::secureConnectionFailed:
            return "secureConnectionFailed";
        case Code::networkConnectionLost:
            return "networkConnectionLost";
        case Code::other:
            return "other";
    }
    return "transportError";
}

bool isLoopbackHost(std::string_view host) {
    if (text::equalsIgnoringAsciiCase(host, "localhost")) return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        std::string address(host.substr(1, host.size() - 2));
        // A zone index ("%25eth0") does not change what the address is.
        if (const auto zone = address.find('%'); zone != std::string::npos) address.resize(zone);
        in6_addr parsed{};
        // For example, "[::1%25eth0]" is reduced to "::1" and is loopback, while an unparseable
        // literal is not.
        if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
        return IN6_IS_ADDR_LOOPBACK(&parsed);
    }
    const std::string address(host);
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    // Tests the address's first byte after conversion to host order.
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

UrlSession::UrlSession() : UrlSession(Configuration{}) {}

UrlSession::UrlSession(Configuration configuration) : configuration_(std::move(configuration)) {
    initialiseCurlOnce();
}

UrlSession::~UrlSession() = default;

// A process-wide session with the default configuration, built on first use. The function-local
// static makes that construction thread-safe.
std::shared_ptr<UrlSession> UrlSession::shared() {
    static const std::shared_ptr<UrlSession> session = std::make_shared<UrlSession>();
    return session;
}

// Without a sink, the whole body of any status ends up in the response.
HttpResponse UrlSession::data(const HttpRequest& request) const {
    return perform(request, nullptr);
}

// A 2xx body goes only to `sink`, and `response.body` keeps at most 64 KiB of a non-success body.
// `sink` must stay alive until this call returns.
HttpResponse UrlSession::stream(const HttpRequest& request, const BodySink& sink) const {
    return perform(request, &sink);
}

HttpResponse UrlSession::perform(const HttpRequest& request, const BodySink* sink) const {
    using Code = TransportError::Code;

    // The URL is parsed once, and the parsed form is both checked and used, so the
    // host that is checked is the host that is contacted.
    CurlUrl url(curl_url());
    if (!url) throw std::bad_alloc();
    if (const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); parsed != CURLUE_OK) {
        throw TransportError(Code::unsupportedUrl, fmt::format("unsupported URL: {}", curl_url_strerror(parsed)));
    }
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const auto host = urlPart(url.get(), CURLUPART_HOST);
    // Both schemes pass here, and plain http is narrowed to loopback hosts just below.
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty()) {
        throw TransportError(Code::unsupportedUrl, "unsupported URL: only http and https URLs with a host are allowed");
    }
    const bool loopback = isLoopbackHost(*host);
    if (*scheme == "http" && !loopback) {
        throw TransportError(Code::insecureHttp,
                             fmt::format("plain http is refused for the non-loopback host {}; use https", *host));
    }

    // The method is checked before any network activity, so a method containing spaces or line
    // breaks never reaches the request line.
    if (!isHeaderToken(request.method)) throw TransportError(Code::invalidRequest, "invalid HTTP method");
    if (request.method == "GET" && !request.body.empty()) {
        throw TransportError(Code::invalidRequest, "a GET request carries no body");
    }
    CurlList headerList;
    bool hasContentType = false;
    for (const auto& field : request.headers) {
        // The error names the field only when its name is a valid token. It never includes the
        // value.
        if (!isHeaderToken(field.name) || !isSafeHeaderValue(field.value)) {
            throw TransportError(Code::invalidRequest,
                                 fmt::format("header {} cannot be sent safely",
                                             isHeaderToken(field.name) ? field.name : std::string("(invalid name)")));
        }
        if (text::equalsIgnoringAsciiCase(field.name, "Content-Type")) hasContentType = true;
        // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would remove it).
        // The line is built in wiped memory, as the value may be a bearer token.
        SecureString line(field.name);
        line += field.value.empty() ? ";" : ": ";
        line += field.value;
        appendHeaderLine(headerList, line.c_str());
    }
    // Never wait for a "100 Continue" before sending the body.
    appendHeaderLine(headerList, "Expect:");
    // For example, a DELETE with no body sends none, while a PUT or POST with no body sends an
    // explicit empty body.
    const bool sendsBody = !request.body.empty() || methodCarriesBody(request.method);
    // libcurl would label a body as a form unless told otherwise; only the caller labels bodies.
    if (sendsBody && !hasContentType) appendHeaderLine(headerList, "Content-Type:");

    CurlEasy handle(curl_easy_init());
    if (!handle) throw TransportError(Code::other, "libcurl could not create a transfer");
    CURL* easy = handle.get();
    // libcurl writes its detailed failure text here. The buffer outlives `curl_easy_perform`
    // because both are in this frame.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.easy = easy;
    transfer.sink = sink;

    // The limit is whole seconds and never below 1, so a zero timeout becomes 1. It bounds the
    // connect step, and then aborts a transfer that stays below 1 byte per second for that long.
    // It is not a limit on the total duration.
    const long idleSeconds = std::max<long>(1, static_cast<long>(request.timeout.count()));
    setOption(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    // The handle uses the already parsed and checked URL object, which `url` keeps alive through
    // the transfer.
    setOption(easy, CURLOPT_CURLU, url.get());
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are not followed, so a 3xx answer is returned to the caller as an ordinary
    // response.
    setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Stops libcurl from using signals for its timeouts, which is needed when transfers run on
    // several threads.
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    setOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    if (configuration_.caBundlePath) setOption(easy, CURLOPT_CAINFO, configuration_.caBundlePath->c_str());
    if (!configuration_.userAgent.empty()) setOption(easy, CURLOPT_USERAGENT, configuration_.userAgent.c_str());
    // A loopback exchange never goes through a proxy taken from the environment.
    if (loopback) setOption(easy, CURLOPT_PROXY, "");

    if (request.method == "GET") {
        setOption(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        setOption(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method == "POST") {
            setOption(easy, CURLOPT_POST, 1L);
        } else {
            // Sets the method word for PUT, PATCH, DELETE and other methods, while the body setup
            // below stays the same for all of them.
            setOption(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (sendsBody) {
            // A non-null empty buffer gives libcurl an explicit zero-length body. libcurl reads
            // `request.body` in place, and it stays valid because `request` outlives the call.
            static const char emptyBody[] = "";
            setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            setOption(easy, CURLOPT_POSTFIELDS,
                      request.body.empty() ? emptyBody : reinterpret_cast<const char*>(request.body.data()));
        }
    }
    // The list stays owned by `headerList` in this frame, so it is still valid while the transfer
    // runs.
    setOption(easy, CURLOPT_HTTPHEADER, headerList.get());
    setOption(easy, CURLOPT_WRITEFUNCTION, &onBody);
    setOption(easy, CURLOPT_WRITEDATA, &transfer);
    setOption(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    setOption(easy, CURLOPT_HEADERDATA, &transfer);

    // Blocks until the exchange ends, and both callbacks run on this thread.
    const CURLcode result = curl_easy_perform(easy);
    // The sink's outcome is checked before libcurl's code, because a stop also makes libcurl
    // report a write error that would otherwise be misreported as a network failure.
    if (transfer.sinkError) std::rethrow_exception(transfer.sinkError);
    if (transfer.stopped) throw TransportError(Code::other, "the transfer was stopped by its receiver");
    if (result != CURLE_OK) {
        const std::string detail = errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(result);
        throw TransportError(codeFor(result), fmt::format("request failed: {}", detail), static_cast<int>(result));
    }
    long status = 0;
    // The status of the final answer. Interim 1xx answers do not count.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

}  // namespace davivived

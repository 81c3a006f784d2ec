#pragma once
// The HTTP exchange under the vault server client: one request in, one whole
// answer out, as a blocking call (run it off the UI thread).
//
// The session over libcurl verifies TLS certificates, speaks only http and https,
// never follows a redirect (a 3xx answer is handed back as it is), never sends
// "Expect: 100-continue", and gives up when an exchange stays idle for the
// request's timeout. Plain http is allowed only to loopback hosts (127.0.0.0/8,
// ::1, localhost), so that neither the master password hash nor a token can
// leave the machine unencrypted; any other http URL is refused before a
// connection is made.

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Error.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace davivived {

struct HttpHeader {
    std::string name;
    /// Wiped when released: a request's Authorization header carries the access token.
    SecureString value;

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

struct HttpRequest {
    /// "GET", "POST", "PUT", "DELETE", ...
    std::string method = "GET";
    /// An absolute http or https URL.
    std::string url;
    /// Sent in this order, with these exact names, after the few headers the
    /// session adds itself (Host, User-Agent, Accept, Content-Length).
    std::vector<HttpHeader> headers;
    /// Sent with a Content-Length when not empty, and always (possibly empty) for
    /// POST, PUT and PATCH. A GET with a body is refused. Request bodies carry
    /// credentials (the password grant's hash, refresh tokens), so they are wiped.
    SecureBytes body;
    /// The exchange fails when it stays idle (no bytes moving) this long; whole
    /// seconds, at least one.
    std::chrono::seconds timeout{60};
};

struct HttpResponse {
    /// The HTTP status code of the final answer.
    int status = 0;
    /// The answer's header fields in the order received, names as sent.
    std::vector<HttpHeader> headers;
    Bytes body;

    /// The value of the first header with this name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

/// A failure of the exchange itself: no answer was received.
class TransportError : public Error {
public:
    enum class Code {
        /// The URL cannot be parsed, or names another scheme than http or https.
        unsupportedUrl,
        /// Plain http to a host that is not loopback; nothing was sent.
        insecureHttp,
        /// A header name or value that cannot be sent safely (line breaks, ...).
        invalidRequest,
        /// The host name did not resolve.
        cannotFindHost,
        /// The connection was refused or could not be made.
        cannotConnect,
        /// The exchange stayed idle for the timeout.
        timedOut,
        /// TLS handshake or certificate verification failed.
        secureConnectionFailed,
        /// The connection broke, or the answer was not understandable HTTP.
        networkConnectionLost,
        /// Any other failure of the HTTP stack.
        other,
    };

    TransportError(Code code, std::string message, int curlCode = 0);

    Code code() const noexcept { return code_; }
    /// The libcurl result code, 0 when the failure was found before libcurl ran.
    int curlCode() const noexcept { return curlCode_; }
    const char* what() const noexcept override { return message_.c_str(); }

    std::string_view domain() const noexcept override { return "transport"; }
    std::string_view caseName() const noexcept override;

    friend bool operator==(const TransportError& a, const TransportError& b) {
        return a.code_ == b.code_ && a.message_ == b.message_ && a.curlCode_ == b.curlCode_;
    }

private:
    Code code_;
    std::string message_;
    int curlCode_;
};

class UrlSession {
public:
    struct Configuration {
        /// Sent as "User-Agent"; empty sends none.
        std::string userAgent = "Corvanta";
        /// A PEM file of trusted roots to use instead of the system's (for a
        /// private certificate authority). Verification is never switched off.
        std::optional<std::string> caBundlePath;
    };

    UrlSession();
    explicit UrlSession(Configuration configuration);
    virtual ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    /// The one session a process shares.
    static std::shared_ptr<UrlSession> shared();

    /// Performs one exchange and returns the whole answer, whatever its status.
    /// Throws TransportError when no answer is received. Safe to call from several
    /// threads at once.
    virtual HttpResponse data(const HttpRequest& request) const;

    /// Receives the body of a successful answer chunk by chunk; returning false stops the
    /// exchange. Whatever it throws stops the exchange too and is rethrown by `stream`.
    using BodySink = std::function<bool(ByteView chunk)>;

    /// `data`, except that the body of a 2xx answer goes to `sink` as it arrives instead of
    /// into the answer (whose body then stays empty); any other answer's body is kept, up to
    /// 64 KiB. A sink that stops the exchange makes it throw TransportError::other.
    virtual HttpResponse stream(const HttpRequest& request, const BodySink& sink) const;

    const Configuration& configuration() const noexcept { return configuration_; }

private:
    HttpResponse perform(const HttpRequest& request, const BodySink* sink) const;

    Configuration configuration_;
};

/// True when `host` (as written in a URL: a name, a dotted IPv4 address or a
/// bracketed IPv6 address) is "localhost", inside 127.0.0.0/8 or ::1.
bool isLoopbackHost(std::string_view host);

/// True when `text` is an HTTP token (RFC 9110): one or more of the letters, digits and
/// ! # $ % & ' * + - . ^ _ ` | ~ that a method or a header name consists of.
bool isHeaderToken(std::string_view text);

}  // namespace davivived

#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for tests: one thread, one request per
// connection (answered with "Connection: close"), Content-Length bodies only.
// It records every request exactly as it arrived: header order, header names as
// written, raw body bytes. A handler decides each answer, which may also be a
// misbehaviour (raw bytes, a dropped connection, silence).

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvanta::testing {

struct RecordedHeader {
    std::string name;
    std::string value;
    friend bool operator==(const RecordedHeader&, const RecordedHeader&) = default;
};

struct RecordedRequest {
    std::string method;
    /// The request target exactly as sent ("/vault/api/sync?excludeDomains=true").
    std::string target;
    /// The target's path, percent-decoded ("/vault/api/sync").
    std::string path;
    /// The raw query after "?", empty when there is none.
    std::string query;
    std::vector<RecordedHeader> headers;
    /// The body bytes as received.
    std::string body;

    /// The first header of this name (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
    /// The names of all headers in the order they were sent.
    std::vector<std::string> headerNames() const;
};

struct ServerReply {
    enum class Action {
        /// Send status, headers and body (Content-Length and Connection are added).
        respond,
        /// Send `raw` as it is and close.
        raw,
        /// Close the connection without answering.
        close,
        /// Say nothing and keep the connection open for `stallFor` (or until the server stops).
        stall,
    };

    Action action = Action::respond;
    int status = 200;
    std::vector<RecordedHeader> headers;
    std::string body;
    std::string raw;
    std::chrono::milliseconds stallFor{std::chrono::hours(1)};

    /// An answer with "Content-Type: application/json; charset=utf-8".
    static ServerReply json(int status, std::string body);
    /// An answer with this body and no Content-Type.
    static ServerReply text(int status, std::string body);
    static ServerReply empty(int status);
    static ServerReply redirect(int status, std::string location);
    static ServerReply rawBytes(std::string bytes);
    static ServerReply closeConnection();
    static ServerReply stall(std::chrono::milliseconds duration = std::chrono::hours(1));
};

std::string percentDecode(std::string_view text);

/// How a form body's "+" reads: as a space, the way a server reads a form, or as itself, so
/// that a test sees exactly what a client wrote.
enum class PlusSign { literal, space };

/// The members of an application/x-www-form-urlencoded body in the order sent, names and
/// values percent-decoded; a member without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> formMembers(std::string_view body, PlusSign plus);

class LoopbackHttpServer {
public:
    using Handler = std::function<ServerReply(const RecordedRequest&)>;

    /// Binds 127.0.0.1 on a free port and starts serving at once.
    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    /// "http://127.0.0.1:<port>"
    std::string baseUrl() const;

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();

    /// Stops serving and joins the thread; called by the destructor.
    void stop();

private:
    void run();
    void serve(int connection);
    bool waitReadable(int fd, int timeoutMs) const;

    Handler handler_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
    bool stopped_ = false;
};

}  // namespace corvanta::testing

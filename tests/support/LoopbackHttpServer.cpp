/*
 * Serves HTTP/1.1 on the loopback interface from one background thread that accepts one connection
 * at a time, reads a single request, records a copy and answers with whatever the handler returns.
 * The constructor binds, reads back the port and starts the thread. run waits on the listener;
 * serve parses the request line, the headers and the Content-Length body, stores the request under
 * the mutex, then responds, sends raw bytes, drops the connection or stalls. A pipe links stop to
 * the thread: nothing ever reads its one byte, so once it is written every later wait sees it and
 * returns false, ending run and any read or stall in progress.
 */
#include "LoopbackHttpServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace corvanta::testing {
namespace {

// When more than 1 MiB arrives without a blank line, serve gives up without answering; a declared
// body above 256 MiB is answered with 400.
constexpr std::size_t maxHeaderBytes = 1 << 20;
constexpr std::size_t maxBodyBytes = 256u << 20;
// A client that connects and then says nothing is given up on after this long.
constexpr int readTimeoutMs = 10000;

// Only A to Z are changed and no locale is consulted; every other byte, non-ASCII included,
// compares as it is.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Strips spaces and tabs from both ends only, as header values need after the colon, so "Host:  a
// b \t" yields "a b".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Any status not listed gets the word "Status", so 418 goes out as "HTTP/1.1 418 Status"; clients
// read the number.
std::string reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 410:
            return "Gone";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        default:
            return "Status";
    }
}

// Loops because send may take only part of the data; EINTR retries, and any other error quietly
// ends the write. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
void sendAll(int fd, std::string_view data, int flags = 0) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | flags);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return;  // The client went away; nothing more to say.
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// The status line and headers; the body follows them as it is.
std::string head(const ServerReply& reply) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto& header : reply.headers) out += header.name + ": " + header.value + "\r\n";
    // The handler's headers come first in their own order, then a Content-Length that always
    // equals the body size and Connection: close, so the client knows the body length and that the
    // connection ends.
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// The head held back until the body follows (one stream of segments, as one write would
// send), and the body sent from where it lies: a large answer is not copied.
void sendReply(int fd, const ServerReply& reply) {
    // MSG_MORE is set only when a body follows, because with an empty body nothing would come
    // after the head to push it out.
    sendAll(fd, head(reply), reply.body.empty() ? 0 : MSG_MORE);
    sendAll(fd, reply.body);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Each "%" followed by two hex digits becomes one byte; any other "%" stays as written, so
// "a%2Fb%zz%4" gives "a/b%zz%4". "+" is left alone here.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The test i + 2 < size keeps both digits inside the text.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> formMembers(std::string_view body, PlusSign plus) {
    // With PlusSign::space, "+" becomes a space before decoding, so "%2B" still yields a literal
    // "+"; "a+b%2Bc" gives "a b+c".
    const auto decode = [plus](std::string_view text) {
        if (plus == PlusSign::literal) return percentDecode(text);
        std::string spaced(text);
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        return percentDecode(spaced);
    };
    std::vector<std::pair<std::string, std::string>> members;
    // Splits on "&", then on the first "=": "x=1&y&z=a=b" gives (x,1), (y,""), (z,"a=b"). An empty
    // piece, as in "a&&b", gives an empty pair, while a trailing "&" adds nothing because the loop
    // stops once the rest is empty.
    while (!body.empty()) {
        const auto ampersand = body.find('&');
        const std::string_view pair = body.substr(0, ampersand);
        const auto equals = pair.find('=');
        members.emplace_back(decode(pair.substr(0, equals)),
                             equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1)));
        if (ampersand == std::string_view::npos) break;
        body.remove_prefix(ampersand + 1);
    }
    return members;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& field : headers) {
        // Scans in arrival order, so with a repeated header the first one wins.
        if (equalsIgnoringCase(field.name, name)) return field.value;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& field : headers) names.push_back(field.name);
    return names;
}

ServerReply ServerReply::json(int status, std::string body) {
    ServerReply reply;
    reply.status = status;
    reply.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    reply.body = std::move(body);
    return reply;
}

ServerReply ServerReply::text(int status, std::string body) {
    ServerReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

ServerReply ServerReply::empty(int status) {
    ServerReply reply;
    reply.status = status;
    return reply;
}

ServerReply ServerReply::redirect(int status, std::string location) {
    ServerReply reply;
    reply.status = status;
    reply.headers.push_back({"Location", std::move(location)});
    return reply;
}

ServerReply ServerReply::rawBytes(std::string bytes) {
    ServerReply reply;
    reply.action = Action::raw;
    reply.raw = std::move(bytes);
    return reply;
}

ServerReply ServerReply::closeConnection() {
    ServerReply reply;
    reply.action = Action::close;
    return reply;
}

ServerReply ServerReply::stall(std::chrono::milliseconds duration) {
    ServerReply reply;
    reply.action = Action::stall;
    reply.stallFor = duration;
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname reads back which one; the thread
    // starts only after port_ is set.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "bind/listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void LoopbackHttpServer::stop() {
    {
        const std::lock_guard lock(mutex_);
        // stopped_ is tested under the mutex, so a second call, such as stop followed by the
        // destructor, returns at once.
        if (stopped_) return;
        stopped_ = true;
    }
    const char signal = 'x';
    // The byte wakes the thread's poll. The listener is closed only after join, so the thread
    // never polls or accepts on a closed descriptor.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &signal, 1);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

std::string LoopbackHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackHttpServer::requestCount() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackHttpServer::clearRequests() {
    const std::lock_guard lock(mutex_);
    requests_.clear();
}

// Waits until `fd` can be read; false when the server is stopping or the time is up.
bool LoopbackHttpServer::waitReadable(int fd, int timeoutMs) const {
    // The wake pipe is checked before fd, so a stop wins even when the connection also has data. A
    // timeout of -1 waits with no limit; after a signal interrupts it, poll restarts with the full
    // timeout.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (fds[1].revents != 0) return false;
        return fds[0].revents != 0;
    }
}

void LoopbackHttpServer::run() {
    for (;;) {
        if (!waitReadable(listener_, -1)) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept just returns to waiting.
        if (connection < 0) continue;
        serve(connection);
        ::close(connection);
    }
}

void LoopbackHttpServer::serve(int connection) {
    std::string buffer;
    // Each read takes up to 16 KiB and appends it to buffer, so when the header end is found the
    // buffer may already hold body bytes, or bytes beyond the body.
    char chunk[16384];
    auto readMore = [&]() -> bool {
        if (!waitReadable(connection, readTimeoutMs)) return false;
        const ssize_t received = ::recv(connection, chunk, sizeof chunk, 0);
        if (received <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(received));
        return true;
    };
    auto answerPlain = [&](int status, std::string body) {
        sendReply(connection, ServerReply::text(status, std::move(body)));
    };

    std::size_t headerEnd;
    // The size limit is checked before each read, so the buffer may pass 1 MiB by up to one chunk;
    // hitting the limit or a failed read closes without an answer.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > maxHeaderBytes || !readMore()) return;
    }

    RecordedRequest request;
    const std::string_view head(buffer.data(), headerEnd);
    const auto firstLineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, firstLineEnd);
    const auto firstSpace = requestLine.find(' ');
    // "GET /a?b=1 HTTP/1.1" gives firstSpace 3 and secondSpace 10, so target is the six bytes
    // "/a?b=1", path "/a" and query "b=1". The third part need only start with "HTTP/1.".
    const auto secondSpace = requestLine.find(' ', firstSpace == std::string_view::npos ? 0 : firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos ||
        !requestLine.substr(secondSpace + 1).starts_with("HTTP/1.")) {
        answerPlain(400, "malformed request line");
        return;
    }
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    const auto questionMark = request.target.find('?');
    request.path = percentDecode(std::string_view(request.target).substr(0, questionMark));
    if (questionMark != std::string::npos) request.query = request.target.substr(questionMark + 1);

    // With no CRLF in the head there is only the request line and no headers. Each header line is
    // split at its first colon; the name is kept as written, the value is trimmed, and duplicates
    // are all kept.
    std::size_t position = firstLineEnd == std::string_view::npos ? head.size() : firstLineEnd + 2;
    while (position < head.size()) {
        auto lineEnd = head.find("\r\n", position);
        if (lineEnd == std::string_view::npos) lineEnd = head.size();
        const std::string_view line = head.substr(position, lineEnd - position);
        position = lineEnd + 2;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            answerPlain(400, "malformed header line");
            return;
        }
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1)))});
    }

    // Any Transfer-Encoding header, even an empty one, gets 501, since only Content-Length bodies
    // are read.
    if (request.header("Transfer-Encoding")) {
        answerPlain(501, "only Content-Length bodies are understood");
        return;
    }
    std::size_t contentLength = 0;
    if (const auto declared = request.header("Content-Length")) {
        const auto* begin = declared->data();
        const auto* end = begin + declared->size();
        // from_chars must consume the whole value, so a sign, inner spaces, trailing text or a
        // value too large for size_t all fail. With no header the length stays zero.
        const auto [next, error] = std::from_chars(begin, end, contentLength);
        if (error != std::errc() || next != end || contentLength > maxBodyBytes) {
            answerPlain(400, "bad Content-Length");
            return;
        }
    }
    const std::size_t bodyStart = headerEnd + 4;
    // Reads until the declared body is in. A client that closes, or says nothing for 10 s, before
    // that point leaves the request unrecorded.
    while (buffer.size() < bodyStart + contentLength) {
        if (!readMore()) return;
    }
    // Bytes past the declared length are ignored.
    request.body = buffer.substr(bodyStart, contentLength);

    {
        const std::lock_guard lock(mutex_);
        // The request is recorded before the handler runs, so it counts even when the handler
        // throws or the reply drops the connection.
        requests_.push_back(request);
    }

    ServerReply reply;
    try {
        reply = handler_(request);
    } catch (const std::exception& error) {
        reply = ServerReply::text(500, std::string("test server handler failed: ") + error.what());
    }
    // After every action the write side is shut down and run then closes the socket, so raw, close
    // and stall replies also end the connection.
    switch (reply.action) {
        case ServerReply::Action::respond:
            sendReply(connection, reply);
            break;
        case ServerReply::Action::raw:
            sendAll(connection, reply.raw);
            break;
        case ServerReply::Action::close:
            break;
        case ServerReply::Action::stall: {
            // Wait for the stall to end or the server to stop; the client's bytes are ignored.
            const auto deadline = std::chrono::steady_clock::now() + reply.stallFor;
            pollfd wake{wakeRead_, POLLIN, 0};
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                // The wait sleeps in slices of at most 1000 ms and rereads the clock after each; a
                // readable wake pipe ends the stall at once.
                const int ready = ::poll(&wake, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
                if (ready > 0) break;
            }
            break;
        }
    }
    ::shutdown(connection, SHUT_WR);
}

}  // namespace corvanta::testing

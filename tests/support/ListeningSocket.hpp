#pragma once
// Display servers for the display probe's tests. One that accepts a connection and never
// answers is a Unix socket that listens (the kernel completes connections into its backlog
// without any accept call): as a Wayland compositor a name in a runtime folder, as an X
// server (SilentXServer) the socket of an unused display number in /tmp/.X11-unix. One that
// answers a Wayland client's first round trip is AnsweringCompositor.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace corvanta::testing {

class ListeningSocket {
public:
    explicit ListeningSocket(std::filesystem::path path)
        : path_(std::move(path)), socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path_.string();
        if (socket_ < 0 || text.size() >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, text.data(), text.size());
        listening_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(socket_, 64) == 0;
    }
    ~ListeningSocket() {
        if (socket_ >= 0) ::close(socket_);
        if (listening_) ::unlink(path_.c_str());
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool listening() const noexcept { return listening_; }
    const std::filesystem::path& path() const noexcept { return path_; }

    /// The next client's connection, or -1 when none comes within `patience`.
    int acceptWithin(std::chrono::milliseconds patience) const {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(patience.count())) <= 0) return -1;
        return ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    }

    /// True when every client that connected so far has closed its end within `patience`
    /// (what it sent is read and dropped); false while any still holds its connection open.
    bool everyClientLeft(std::chrono::milliseconds patience) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            pollfd waiting{socket_, POLLIN, 0};
            if (::poll(&waiting, 1, 0) <= 0) return true;
            const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return false;
            const bool left = clientLeft(client, deadline);
            ::close(client);
            if (!left) return false;
        }
    }

private:
    static bool clientLeft(int client, std::chrono::steady_clock::time_point deadline) {
        char buffer[4096];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{client, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return true;
        }
    }

    std::filesystem::path path_;
    int socket_;
    bool listening_ = false;
};

/// An X server that accepts connections and never answers, on an unused display number (the
/// first whose socket this test can bind, so that tests running side by side each get one).
class SilentXServer {
public:
    SilentXServer() {
        const std::filesystem::path folder = "/tmp/.X11-unix";
        if (!std::filesystem::exists(folder)) {
            std::filesystem::create_directories(folder);
            ::chmod(folder.c_str(), 01777);
        }
        // Numbers of their own: the tests name :987 and up as displays that are not there.
        for (int number = firstNumber; number < firstNumber + 200; ++number) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
            auto socket = std::make_unique<ListeningSocket>(folder / ("X" + std::to_string(number)));
            if (socket->listening()) {
                socket_ = std::move(socket);
                number_ = number;
                return;
            }
        }
    }

    bool listening() const noexcept { return socket_ != nullptr; }
    /// The display's name, as in DISPLAY.
    std::string name() const { return ":" + std::to_string(number_); }
    const ListeningSocket& socket() const noexcept { return *socket_; }

private:
    static constexpr int firstNumber = 1300;
    std::unique_ptr<ListeningSocket> socket_;
    int number_ = 0;
};

/// A Wayland compositor that answers just enough for a client's first round trip: every
/// wl_display.sync request gets its callback's "done" event. Serves one client at a time on
/// a thread of its own until destroyed.
class AnsweringCompositor {
public:
    explicit AnsweringCompositor(std::filesystem::path path) : socket_(std::move(path)) {
        if (socket_.listening()) server_ = std::thread([this] { serve(); });
    }
    ~AnsweringCompositor() {
        stop_ = true;
        if (server_.joinable()) server_.join();
    }
    AnsweringCompositor(const AnsweringCompositor&) = delete;
    AnsweringCompositor& operator=(const AnsweringCompositor&) = delete;

    bool listening() const noexcept { return socket_.listening(); }
    const std::filesystem::path& path() const noexcept { return socket_.path(); }

private:
    void serve() {
        while (!stop_) {
            const int client = socket_.acceptWithin(std::chrono::milliseconds(50));
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }

    // Messages are 32-bit words in the machine's order: object, size << 16 | opcode, arguments.
    void answer(int client) const {
        std::uint32_t request[3];
        std::size_t have = 0;
        while (!stop_) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0) continue;
            const ssize_t n = ::read(client, reinterpret_cast<char*>(request) + have, sizeof request - have);
            if (n <= 0) return;
            have += static_cast<std::size_t>(n);
            if (have < sizeof request) continue;
            have = 0;
            const bool sync = request[0] == 1 && request[1] == (12U << 16U);
            if (!sync) return;
            const std::uint32_t done[3] = {request[2], 12U << 16U, 0};
            if (::write(client, done, sizeof done) != static_cast<ssize_t>(sizeof done)) return;
        }
    }

    ListeningSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

}  // namespace corvanta::testing

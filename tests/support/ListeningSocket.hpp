#pragma once
// Display servers that accept a connection and never answer: a Unix socket that listens
// (the kernel completes connections into its backlog without any accept call). As a Wayland
// compositor it is a name in a runtime folder; as an X server, SilentXServer, it is the
// socket of an unused display number in /tmp/.X11-unix.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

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
        for (int number = 987; number < 1100; ++number) {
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
    std::unique_ptr<ListeningSocket> socket_;
    int number_ = 0;
};

}  // namespace corvanta::testing

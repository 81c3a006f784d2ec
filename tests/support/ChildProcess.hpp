#pragma once
// Starting a program from a test with pipes on its standard streams, and the private
// desktop parts some tests need: a D-Bus bus of their own and an X display of their own
// (Xvfb), each started by the test and stopped with it, so parallel tests never share one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace corvanta::testing {

/// A running program whose standard input, output and error are pipes held by the test.
class ChildProcess {
public:
    /// Starts `arguments[0]` with the given arguments; `environment` entries ("NAME=value")
    /// replace or add to the test's own environment.
    explicit ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
        std::signal(SIGPIPE, SIG_IGN);
        int in[2];
        int out[2];
        int err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot create pipes");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& extra : environment) replaced = replaced || extra.starts_with(name);
            if (!replaced) env.emplace_back(entry);
        }
        for (const auto& extra : environment) {
            if (extra.find('=') != std::string::npos) env.push_back(extra);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_ = out[0];
        error_ = err[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + arguments.front());
    }
    ~ChildProcess() {
        closeInput();
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
        ::close(error_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Writes all of `bytes` to the program's standard input; false when it stopped reading.
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(input_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    /// Sends `signal` to the program.
    void sendSignal(int signal) const { ::kill(pid_, signal); }
    /// The program's process id, e.g. to read what it has loaded from /proc.
    pid_t pid() const { return pid_; }
    void closeOutput() {
        if (output_ >= 0) ::close(output_);
        output_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    /// Reads exactly `size` bytes of standard output, or nothing when it ends or stays
    /// silent for `timeout` first.
    std::optional<std::string> readOutput(std::size_t size,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::string bytes;
        while (bytes.size() < size) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
            char buffer[65536];
            const ssize_t n = ::read(output_, buffer, std::min(sizeof buffer, size - bytes.size()));
            if (n <= 0) return std::nullopt;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    /// The exit status after waiting up to `timeout`; nothing when it is still running or
    /// was killed by a signal.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = status;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            ::usleep(5000);
        }
        if (!WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }

    /// Whether the program has not ended yet (a program killed by a signal has ended).
    bool running() {
        wait(std::chrono::milliseconds(0));
        return !status_;
    }

    /// Everything left on standard output and standard error (call after the program ended).
    std::string remainingOutput() { return drain(output_); }
    std::string remainingError() { return drain(error_); }

private:
    static std::string drain(int fd) {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 2000) <= 0) break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::optional<int> status_;
};

/// Starts a helper daemon that prints one line on a given descriptor once it is ready
/// (dbus-daemon's address, Xvfb's display number) and stops it at the end.
class ReadyLineDaemon {
public:
    /// `arguments` may hold "{fd}", replaced by the number of the descriptor to print on.
    explicit ReadyLineDaemon(std::vector<std::string> arguments) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("cannot create a pipe");
        ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        for (auto& a : arguments) {
            if (const auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(ready[1]));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            ::close(ready[0]);
            throw std::runtime_error("cannot start " + arguments.front());
        }
        char c = 0;
        while (true) {
            pollfd wait{ready[0], POLLIN, 0};
            if (::poll(&wait, 1, 20000) <= 0 || ::read(ready[0], &c, 1) != 1 || c == '\n') break;
            line_.push_back(c);
        }
        ::close(ready[0]);
        if (line_.empty()) throw std::runtime_error(arguments.front() + " did not start");
    }
    ~ReadyLineDaemon() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ReadyLineDaemon(const ReadyLineDaemon&) = delete;
    ReadyLineDaemon& operator=(const ReadyLineDaemon&) = delete;

    const std::string& line() const noexcept { return line_; }

private:
    pid_t pid_ = 0;
    std::string line_;
};

/// A private D-Bus bus (the session configuration); address() is its address.
class PrivateBus : public ReadyLineDaemon {
public:
    PrivateBus()
        : ReadyLineDaemon({"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork", "--nosyslog",
                           "--print-address={fd}"}) {}
    const std::string& address() const noexcept { return line(); }
};

/// A private X display (Xvfb); name() is its DISPLAY value.
class PrivateDisplay : public ReadyLineDaemon {
public:
    PrivateDisplay()
        // -noreset: a server that resets as its last client leaves refuses the next program
        // that connects meanwhile, and each program here may be the only client.
        : ReadyLineDaemon({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"}),
          name_(":" + line()) {}
    const std::string& name() const noexcept { return name_; }

private:
    std::string name_;
};

}  // namespace corvanta::testing

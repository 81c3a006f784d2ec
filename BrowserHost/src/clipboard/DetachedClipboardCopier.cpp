/*
 * Starts the clipboard owner program in a new session, with its standard input and output tied to
 * two close-on-exec pipes and its standard error sent to /dev/null. It writes the value into the
 * input pipe and closes it, then waits up to answerTimeout_ for one status byte; only '1' counts
 * as success. The Pipe objects close whatever ends remain open on every return path.
 * ownerProgramFor chooses the program path that the constructor is given.
 */
#include "clipboard/DetachedClipboardCopier.hpp"

#include "clipboard/ClipboardOwner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// Handed to posix_spawn, so the owner inherits the host's environment; the value itself goes only
// through the pipe.
extern char** environ;

namespace krvhost {

#ifndef KRVHOST_CLIPBOARD_OWNER_FOLDER
#error "KRVHOST_CLIPBOARD_OWNER_FOLDER must be set by the build"
#endif

std::filesystem::path DetachedClipboardCopier::ownerProgramFor(const std::filesystem::path& hostExecutable) {
    // The installed layout first, so that an owner an older install left beside the host
    // is not the one that runs.
    const std::filesystem::path folder = hostExecutable.parent_path();
    const std::filesystem::path installed = folder / KRVHOST_CLIPBOARD_OWNER_FOLDER / ClipboardOwner::programName;
    std::error_code error;
    // The error_code overload does not throw, so an unreadable path counts as absent and the
    // fallback beside the host is used.
    if (std::filesystem::is_regular_file(installed, error)) return installed;
    return folder / ClipboardOwner::programName;
}

namespace {

class Pipe {
public:
    Pipe() {
        // O_CLOEXEC keeps these ends out of the owner apart from the dup2 copies. On failure both
        // ends become -1, so checking the read end in ok() is enough.
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const noexcept { return fds_[0] >= 0; }
    int read() const noexcept { return fds_[0]; }
    int write() const noexcept { return fds_[1]; }
    void closeRead() noexcept { closeOne(fds_[0]); }
    void closeWrite() noexcept { closeOne(fds_[1]); }

private:
    // Resetting to -1 lets an explicit close be followed by the destructor's close without closing
    // a descriptor twice.
    static void closeOne(int& fd) noexcept {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2];
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write is treated as failure so the loop cannot spin forever.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool DetachedClipboardCopier::copy(std::string_view value) const {
    // Refused before any pipe or process is created.
    if (value.empty() || value.size() > ClipboardOwner::maxValueLength) return false;
    Pipe input;
    Pipe status;
    if (!input.ok() || !status.ok()) return false;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input.read(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, status.write(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Its own session, so the browser's end of the host does not end the owner; default
    // signal handling and an empty signal mask whatever the host changed.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string program = program_.string();
    const std::string mode(ClipboardOwner::modeSwitch);
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's ends at once. Otherwise the status read would never see
    // end-of-file from an owner that exits without answering, and writes to a dead owner would not
    // fail.
    input.closeRead();
    status.closeWrite();
    if (spawned != 0) return false;

    const bool sent = writeAll(input.write(), value);
    // Closing the input is how the owner learns that the value is complete.
    input.closeWrite();
    char answer = '0';
    if (sent) {
        pollfd ready{status.read(), POLLIN, 0};
        int polled = 0;
        do {
            polled = ::poll(&ready, 1, static_cast<int>(answerTimeout_.count()));
        } while (polled < 0 && errno == EINTR);
        // A timeout (0), a poll error, or an end-of-file read with no byte all leave '0'. With the
        // default of 10 seconds, poll waits at most 10000 ms.
        if (polled <= 0 || ::read(status.read(), &answer, 1) != 1) answer = '0';
    }
    // The first process leaves as soon as it has forked the owner.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Any byte other than '1', including one that reports a failure, yields false.
    return answer == '1';
}

}  // namespace krvhost

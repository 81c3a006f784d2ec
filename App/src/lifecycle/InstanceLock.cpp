#include "corvanta/lifecycle/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

namespace corvanta {

namespace {

using Clock = std::chrono::steady_clock;

enum class Try { taken, busy, failed };

Try tryLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Try::taken;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Try::busy : Try::failed;
    }
}

std::chrono::milliseconds remaining(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

/// The pause between two tries, never past `deadline`.
void pause(std::chrono::milliseconds retry, Clock::time_point deadline) {
    std::this_thread::sleep_for(std::clamp(remaining(deadline), std::chrono::milliseconds(0), retry));
}

}  // namespace

InstanceLock::InstanceLock(int fd, Outcome outcome, QString channel)
    : fd_(fd), outcome_(outcome), channel_(std::move(channel)) {}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), outcome_(other.outcome_), channel_(std::move(other.channel_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        outcome_ = other.outcome_;
        channel_ = std::move(other.channel_);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

InstanceLock InstanceLock::take(const std::filesystem::path& vaultDirectory, const Ask& ask) {
    return take(vaultDirectory, ask, Waits{});
}

InstanceLock InstanceLock::take(const std::filesystem::path& vaultDirectory, const Ask& ask, Waits waits) {
    const std::filesystem::path path = vaultDirectory / fileName;
    // Close-on-exec: a child the application starts must not keep the lock after it ends.
    // No final link is followed, and opening never blocks (a FIFO planted there is refused
    // below as not a regular file).
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return {-1, Outcome::unavailable, {}};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return {-1, Outcome::unavailable, {}};
    }
    // Every start over this folder opens the same file, so it names the same channel.
    const QString channel = QStringLiteral("corvanta-instance-%1-%2")
                                .arg(static_cast<qulonglong>(status.st_dev), 0, 16)
                                .arg(static_cast<qulonglong>(status.st_ino), 0, 16);

    const auto attempt = [&]() -> std::optional<InstanceLock> {
        switch (tryLock(fd)) {
            case Try::taken:
                return InstanceLock(fd, Outcome::held, channel);
            case Try::failed:
                ::close(fd);
                return InstanceLock(-1, Outcome::unavailable, {});
            case Try::busy:
                break;
        }
        return std::nullopt;
    };
    if (auto done = attempt()) return std::move(*done);

    // The holder may still be setting up: ask again until it answers, ends or the time is up.
    const Clock::time_point askUntil = Clock::now() + waits.ask;
    while (remaining(askUntil).count() > 0) {
        if (ask && ask(channel, remaining(askUntil))) {
            ::close(fd);
            return {-1, Outcome::answered, channel};
        }
        pause(waits.retry, askUntil);
        if (auto done = attempt()) return std::move(*done);
    }
    // No answer: the holder is ending (its wait for a log-out's removals) or hangs.
    const Clock::time_point lockUntil = Clock::now() + waits.lock;
    while (remaining(lockUntil).count() > 0) {
        pause(waits.retry, lockUntil);
        if (auto done = attempt()) return std::move(*done);
    }
    ::close(fd);
    return {-1, Outcome::stillHeld, channel};
}

}  // namespace corvanta

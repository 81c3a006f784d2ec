#include "corvanta/lifecycle/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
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

InstanceLock::InstanceLock(int fd, Outcome outcome, ShowWindowAddress address, ShowWindowAddress pathAddress,
                           ShowWindowReply heard, std::chrono::milliseconds waited)
    : fd_(fd),
      outcome_(outcome),
      address_(std::move(address)),
      pathAddress_(std::move(pathAddress)),
      heard_(heard),
      waited_(waited) {}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      outcome_(other.outcome_),
      address_(std::move(other.address_)),
      pathAddress_(std::move(other.pathAddress_)),
      heard_(other.heard_),
      waited_(other.waited_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        outcome_ = other.outcome_;
        address_ = std::move(other.address_);
        pathAddress_ = std::move(other.pathAddress_);
        heard_ = other.heard_;
        waited_ = other.waited_;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<ShowWindowAddress> InstanceLock::addresses() const {
    // No folder of its own to answer for, but the next start over the same path meets the
    // same thing there and asks at the path's address: it must find this one.
    if (outcome_ == Outcome::unavailable) return {pathAddress_};
    return {address_, pathAddress_};
}

InstanceLock InstanceLock::take(const std::filesystem::path& vaultDirectory, const Ask& ask) {
    return take(vaultDirectory, ask, Waits{}, ShowWindowAddress::privateRuntimeFolder());
}

InstanceLock InstanceLock::take(const std::filesystem::path& vaultDirectory, const Ask& ask, Waits waits,
                                const std::filesystem::path& runtimeFolder) {
    ShowWindowAddress pathAddress = ShowWindowAddress::ofPath(vaultDirectory, runtimeFolder);
    // What is at the path cannot be locked: a file, a folder this user may not open, another
    // user's. It may have taken the place of the running application's folder, so that one is
    // asked at the path, once, as after a lock taken; the start runs unless it confirms.
    const auto unavailable = [&]() -> InstanceLock {
        if (ask && ask(pathAddress, waits.pathAnswer) == ShowWindowReply::shown) {
            return {-1, Outcome::answered, {}, std::move(pathAddress)};
        }
        return {-1, Outcome::unavailable, {}, std::move(pathAddress)};
    };
    // The folder itself, not a file in it: nothing in the folder can be removed or replaced
    // under the holder. Close-on-exec: a child the application starts must not keep the lock
    // after it ends. A FIFO or file in the folder's place is refused without blocking.
    const int fd = ::open(vaultDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unavailable();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return unavailable();
    }
    ShowWindowAddress address = ShowWindowAddress::ofFolder(status.st_dev, status.st_ino, runtimeFolder);

    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + waits.wait;
    ShowWindowReply heard = ShowWindowReply::nobody;
    for (;;) {
        switch (tryLock(fd)) {
            case Try::taken:
                // Nobody holds this folder, but the path may have led to another one when the
                // running application took it. Asked once: nobody listening fails at once, and
                // another user's listener or a stale socket is never obeyed.
                if (ask && ask(pathAddress, waits.pathAnswer) == ShowWindowReply::shown) {
                    ::close(fd);
                    return {-1, Outcome::answered, std::move(address), std::move(pathAddress)};
                }
                return {fd, Outcome::held, std::move(address), std::move(pathAddress)};
            case Try::failed:
                ::close(fd);
                return unavailable();
            case Try::busy:
                break;
        }
        if (remaining(deadline).count() <= 0) break;
        // Asked on every round: the holder may still be setting up, or a start that waited
        // beside this one may have taken over from a holder that ended.
        if (ask) {
            const ShowWindowReply reply = ask(address, std::min(remaining(deadline), waits.answer));
            if (reply == ShowWindowReply::shown) {
                ::close(fd);
                return {-1, Outcome::answered, std::move(address), std::move(pathAddress)};
            }
            heard = std::max(heard, reply);
        }
        pause(waits.retry, deadline);
    }
    ::close(fd);
    return {-1,
            Outcome::stillHeld,
            std::move(address),
            std::move(pathAddress),
            heard,
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)};
}

std::string InstanceLock::explanation() const {
    if (outcome_ != Outcome::stillHeld) return {};
    const std::string waited = std::to_string((waited_.count() + 500) / 1000) + " s";
    const std::string start = "Corvanta is already running for this vault folder";
    switch (heard_) {
        case ShowWindowReply::noConfirmation:
            // It took the request: a program of this user that does not answer for that long.
            return start + ": it took the request to show its window but did not answer within " + waited +
                   ", nor did it end. If it does not respond, quit it or end its process, then start Corvanta again.";
        case ShowWindowReply::otherUser:
            // Nothing is known of the running one itself, which may well be healthy.
            return start +
                   ", but a program of another user has taken the name it answers on, so this start could not "
                   "ask it to show its window. Switch to its window, or open it from its tray icon.";
        case ShowWindowReply::nobody:
        case ShowWindowReply::shown:
            break;
    }
    return start + ", but it could not be asked to show its window and did not end within " + waited +
           ". If it is still ending, start Corvanta again once it has.";
}

}  // namespace corvanta

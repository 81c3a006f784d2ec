#pragma once
// One application per vault folder. The program's main takes an exclusive flock on a private,
// empty file of its own in the vault folder before it builds the application, and holds it
// until the process ends (its wait for a log-out's removals included): the kernel lets it go
// however the process ends, so no PID, stale file or socket decides anything, and the file is
// never deleted. It is not the folder's commit lock, which every program takes for moments.
//
// A start that finds the lock held asks the holder, over the channel named from the lock
// file's device and inode, to show its main window, for `Waits::ask` while the holder may
// still be setting up; once the holder confirms, the start is answered and ends. Without a
// confirmation (the holder is ending, or hangs) it waits `Waits::lock` more for the lock and
// then runs as usual, or gives up. A lock file that cannot be made or locked for any other
// reason never keeps a person out: the start runs as if it held it.
//
// Only the program takes this lock; the application object, the session, the other programs
// and the tests that build several applications in one process never do.

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace corvanta {

class InstanceLock {
public:
    /// The lock file's name in the vault folder.
    static constexpr std::string_view fileName = ".instance.lock";

    enum class Outcome {
        /// This process holds the lock: it runs, and answers later starts.
        held,
        /// The lock file could not be made or locked for a reason other than another holder:
        /// the start runs as it would without the lock.
        unavailable,
        /// The holder confirmed it shows its main window: this start ends.
        answered,
        /// Another process still holds the lock and never confirmed: this start gives up.
        stillHeld,
    };

    struct Waits {
        /// How long a start asks the holder to show its window.
        std::chrono::milliseconds ask{5000};
        /// How long it then waits for the lock without a confirmation.
        std::chrono::milliseconds lock{20000};
        /// The pause between two tries.
        std::chrono::milliseconds retry{100};
    };

    /// Asks the holder listening on `channel` to show its main window, within `timeout`;
    /// true once it confirmed.
    using Ask = std::function<bool(const QString& channel, std::chrono::milliseconds timeout)>;

    /// Opens (creating it 0600) the lock file in `vaultDirectory` and takes the lock, or, while
    /// another process holds it, asks that one through `ask` and waits as `waits` says.
    static InstanceLock take(const std::filesystem::path& vaultDirectory, const Ask& ask, Waits waits);
    /// The same with the program's waits: 5 s asking, then 20 s for the lock.
    static InstanceLock take(const std::filesystem::path& vaultDirectory, const Ask& ask);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    /// Lets the lock go (closes the file).
    ~InstanceLock();

    Outcome outcome() const { return outcome_; }
    /// The name of the channel the holder of this lock file listens on (the same for every
    /// start over this vault folder, different for every other one); empty when unavailable.
    const QString& channel() const { return channel_; }

private:
    InstanceLock(int fd, Outcome outcome, QString channel);

    int fd_ = -1;
    Outcome outcome_ = Outcome::unavailable;
    QString channel_;
};

}  // namespace corvanta

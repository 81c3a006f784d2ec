#pragma once
// One application per vault folder. The program's main takes an exclusive flock on the vault
// folder itself (a close-on-exec descriptor of the folder) before it builds the application,
// and holds it until the process ends (its wait for a log-out's removals included): the
// kernel lets it go however the process ends, so no PID, stale file or socket decides
// anything, and no file in the folder does either: a tidy-up, restore or sync tool that
// removes or renames files there cannot let a second application in. Nothing else flocks the
// folder; the folder's commit lock is a file in it, which every program takes for moments.
// No lock file is made; a ".instance.lock" an earlier version left is never touched.
//
// A start that finds the lock held asks the holder to show its main window, at the address
// named from the folder (ShowWindowAddress), and keeps asking while it waits: the holder may
// still be setting up, or be ending (its wait for a log-out's removals) with another start
// about to take over, which then answers. Once one confirms, the start is answered and ends;
// once the lock comes free it runs; after `Waits::wait` without either it gives up and says
// what it heard. A folder that cannot be opened or locked for any other reason never keeps a
// person out: the start runs as if it held the lock, once it asked at the path's address
// (below) and nobody confirmed there; it then listens at the path's address itself, so the
// next start over the same path, which meets the same thing there (or a folder made since),
// finds it and ends rather than running beside it.
//
// The lock belongs to the folder the holder opened, but every program reads and writes by
// path: a folder renamed away, removed, or restored from a copy while the holder runs leaves
// the path leading to a folder whose lock nobody holds. So the holder also answers at the
// address named from the path, and a start that got the lock, or cannot open or lock what is
// at the path now (a file put in the folder's place, a folder made unreadable), asks there
// once, briefly, before it runs; only the running application of this user confirming there
// makes it end instead. The program listens at both addresses as soon as it holds the lock,
// before it builds the application (a request meanwhile waits, within the start's bound), and
// stops answering at both before its end wait, so no start defers to a program that is ending.
//
// Only the program takes this lock; the application object, the session, the other programs
// and the tests that build several applications in one process never do.

#include "corvanta/lifecycle/ShowWindowAddress.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvanta {

class InstanceLock {
public:
    enum class Outcome {
        /// This process holds the lock: it runs, and answers later starts.
        held,
        /// The folder could not be opened or locked for a reason other than another holder,
        /// and nobody confirmed at the path's address: the start runs as it would without the
        /// lock, and answers at the path's address.
        unavailable,
        /// The holder confirmed it shows its main window: this start ends.
        answered,
        /// Another process still holds the lock and never confirmed: this start gives up.
        stillHeld,
    };

    struct Waits {
        /// How long a start waits, asking, for the holder to confirm or let go.
        std::chrono::milliseconds wait{25000};
        /// How long one request waits for its confirmation.
        std::chrono::milliseconds answer{3000};
        /// The pause between two tries.
        std::chrono::milliseconds retry{100};
        /// How long the one request at the path's address waits, once the lock is taken (or
        /// cannot be): nobody listening fails at once, but the one listening there may still be
        /// building its application, which under load takes more than a second; as long as one
        /// request at the folder's address.
        std::chrono::milliseconds pathAnswer{3000};
    };

    /// Asks the holder answering at `address` to show its main window, within `timeout`.
    using Ask = std::function<ShowWindowReply(const ShowWindowAddress& address, std::chrono::milliseconds timeout)>;

    /// Takes the lock of `vaultDirectory`, or, while another process holds it, asks that one
    /// through `ask` and waits as `waits` says; once taken, or where it cannot be taken for any
    /// other reason, asks at the path's address through `ask`. The addresses are named with `runtimeFolder` as the
    /// private runtime folder (empty for none).
    static InstanceLock take(const std::filesystem::path& vaultDirectory, const Ask& ask, Waits waits,
                             const std::filesystem::path& runtimeFolder);
    /// The same with the program's waits (25 s) and the user's private runtime folder.
    static InstanceLock take(const std::filesystem::path& vaultDirectory, const Ask& ask);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    /// Lets the lock go (closes the folder's descriptor).
    ~InstanceLock();

    Outcome outcome() const { return outcome_; }
    /// Where the holder of this folder's lock answers (the same for every start over this
    /// vault folder, different for every other one); empty when unavailable, and when answered
    /// at the path's address over something that could not be opened as a folder.
    const ShowWindowAddress& address() const { return address_; }
    /// Where the holder, or a start that runs without the lock, answers starts over the same
    /// path, whatever folder it leads to now.
    const ShowWindowAddress& pathAddress() const { return pathAddress_; }
    /// Every address the holder answers at: the folder's, then the path's; only the path's when
    /// unavailable, where this start answers once it runs.
    std::vector<ShowWindowAddress> addresses() const;
    /// For stillHeld, the most telling reply any request got.
    ShowWindowReply heard() const { return heard_; }
    /// For stillHeld, the line that tells the person why this start ends, saying only what it
    /// knows; empty otherwise.
    std::string explanation() const;

private:
    InstanceLock(int fd, Outcome outcome, ShowWindowAddress address = {}, ShowWindowAddress pathAddress = {},
                 ShowWindowReply heard = ShowWindowReply::nobody, std::chrono::milliseconds waited = {});

    int fd_ = -1;
    Outcome outcome_ = Outcome::unavailable;
    ShowWindowAddress address_;
    ShowWindowAddress pathAddress_;
    ShowWindowReply heard_ = ShowWindowReply::nobody;
    std::chrono::milliseconds waited_{};
};

}  // namespace corvanta

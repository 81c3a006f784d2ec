#pragma once
// Where the application that holds a vault folder answers a later start's request to show its
// main window, named from the folder itself (its device and inode), so every start over the
// folder finds the same address, whatever path it took there, and every other folder has one
// of its own. The holder also answers at an address named from the folder's path, for a start
// whose path leads to another folder since the holder took its own: the folder renamed away,
// removed, or restored from a copy meanwhile. Each address is:
//  - a socket in the user's private runtime folder (XDG_RUNTIME_DIR, when it is a folder of
//    this user that nobody else may enter): no other user can bind or reach it;
//  - a name in the abstract namespace, for starts without a runtime folder. Anyone on the
//    machine can read it in /proc/net/unix and bind it first; both ends check who is at the
//    other end, so that leaves the channel deaf there but never lets a stranger in.

#include <QString>

#include <cstdint>
#include <filesystem>

namespace corvanta {

/// What a start heard when it asked at an address, from least to most telling.
enum class ShowWindowReply {
    /// Nobody listens there (yet, or any more).
    nobody,
    /// Only a process of another user listens there: it cannot be the running application.
    otherUser,
    /// A process of this user took the request but did not confirm in time.
    noConfirmation,
    /// The running application confirmed it shows its main window.
    shown,
};

struct ShowWindowAddress {
    /// The socket's path in the private runtime folder; empty where there is none (or the
    /// path would be too long for a socket).
    QString privateSocket;
    /// The name in the abstract namespace.
    QString abstractName;

    bool operator==(const ShowWindowAddress&) const = default;

    /// The address of the folder with this device and inode; `runtimeFolder` empty for none.
    static ShowWindowAddress ofFolder(std::uint64_t device, std::uint64_t inode,
                                      const std::filesystem::path& runtimeFolder);
    /// The address of the vault folder at `path` as the programs read and write it: made
    /// absolute and lexically normal, links not followed (the path is what a replaced folder
    /// keeps), and hashed, as a path may be longer than a socket's name allows.
    static ShowWindowAddress ofPath(const std::filesystem::path& path, const std::filesystem::path& runtimeFolder);

    /// XDG_RUNTIME_DIR when it is an absolute path to a folder of this user that neither its
    /// group nor others may enter; else empty.
    static std::filesystem::path privateRuntimeFolder();
};

}  // namespace corvanta

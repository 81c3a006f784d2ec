#pragma once
// The identifier by which the vault server knows this device: one random UUID, in
// upper-case text form, kept in the file "deviceIdentifier" of the vault folder and sent
// with every password grant of every program (the login, the editor's write authorisation,
// the writes' grants, the AutoFill driver's saves). A server that verifies each new device
// of an account by a mailed code asks once for it, not at every grant.
//
// The file is made at first need, under the vault folder's lock: a finished temporary file
// is linked to the name without replacing anything, then the name is read back, so a
// program that lost the race to another uses the winner's identifier; a temporary a program
// killed meanwhile left under its own name is removed at the next read. Whatever stands
// under the name and is not a regular file of at most `maxFileSize` bytes holding one
// identifier is set aside (a folder as the lock counter's is, anything else removed) and a
// new identifier is made. A folder that cannot be written gives an identifier for this run
// of the program, without a word. A log-out leaves the file: it says nothing about the
// account, only about the device.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {

class DeviceIdentifier {
public:
    /// The file's name inside the vault folder.
    static constexpr std::string_view fileName = "deviceIdentifier";
    /// An identifier is 36 characters; a larger file is not one and is not read.
    static constexpr std::size_t maxFileSize = 64;

    /// The identifier kept in the vault folder `directory` (nothing is touched yet). An empty
    /// path, where no vault folder can be named, gives this run's identifier.
    explicit DeviceIdentifier(const std::filesystem::path& directory);

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

    /// The identifier: the file's, made first when there is none (see above). Never fails;
    /// blocks on the disk and on the vault folder's lock (never longer than a few seconds),
    /// so it is called off the UI thread.
    std::string value() const;

    /// The identifier a file's text holds: one UUID in its 36-character text form, with
    /// white space around it allowed; nothing for anything else.
    static std::optional<std::string> parse(std::string_view text);
    /// The identifier of this run of the program, for a folder that cannot be written: made
    /// once, the same for every grant until the program ends.
    static const std::string& forThisRun();

private:
    std::filesystem::path fileURL_;
};

}  // namespace vaultstore

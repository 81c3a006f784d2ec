#include "vaultstore/storage/DeviceIdentifier.hpp"

#include "storage/FileReading.hpp"
#include "storage/FolderAside.hpp"

#include "davivived/crypto/Uuid.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <exception>

namespace vaultstore {
namespace {

/// Longer than any other holder keeps the vault folder's lock (a log-out's removals, one
/// commit); past it the grant goes on with this run's identifier rather than wait on.
constexpr std::chrono::seconds kLockWait{10};

/// The identifier the file holds now; nothing when there is none to read.
std::optional<std::string> readIdentifier(const std::filesystem::path& file) {
    try {
        return DeviceIdentifier::parse(detail::readWholeFile(file, DeviceIdentifier::maxFileSize));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// Makes room for a new identifier where an entry that holds none stands: a folder as the
/// lock counter's is moved aside, anything else (a damaged file, a link, a FIFO) removed.
void setAside(const std::filesystem::path& file) noexcept {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        detail::moveFolderAside(file);
    } else {
        ::unlink(file.c_str());
    }
}

}  // namespace

DeviceIdentifier::DeviceIdentifier(const std::filesystem::path& directory)
    : fileURL_(directory.empty() ? std::filesystem::path() : directory / fileName) {}

std::optional<std::string> DeviceIdentifier::parse(std::string_view text) {
    if (!davivived::utf8::isValid(text)) return std::nullopt;
    const std::string_view trimmed = davivived::text::trimmedWhitespaceAndNewlinesView(text);
    if (trimmed.size() != 36 || !davivived::Uuid::parse(trimmed)) return std::nullopt;
    return std::string(trimmed);
}

const std::string& DeviceIdentifier::forThisRun() {
    static const std::string run = davivived::Uuid::random().uppercaseString();
    return run;
}

std::string DeviceIdentifier::value() const {
    if (fileURL_.empty()) return forThisRun();
    if (auto kept = readIdentifier(fileURL_)) {
        // A program killed while it made the file, where the file system has no unnamed
        // temporaries, left its temporary beside it; nothing else would write here again.
        AtomicFileWriter::sweepTemporaries(fileURL_.parent_path(), fileName);
        return std::move(*kept);
    }
    try {
        const std::string made = davivived::Uuid::random().uppercaseString();
        auto staged = AtomicFileWriter::stage(
            fileURL_, [&made](const AtomicFileWriter::Sink& sink) { sink(davivived::asBytes(made)); },
            AtomicWriteOptions{.vaultFolderLock = true,
                               .lockDeadline = std::chrono::steady_clock::now() + kLockWait,
                               .keepExisting = true});
        std::optional<std::string> found;
        const bool placed = staged.commitIf([&] {
            // Another program may have made it since the first look: its identifier wins.
            found = readIdentifier(fileURL_);
            if (found) return false;
            setAside(fileURL_);
            return true;
        });
        if (!placed && found) return std::move(*found);
    } catch (const std::exception&) {
        // A folder that cannot be written, or a writer that took the name first without the
        // lock: what the name holds now is read back below.
    }
    if (auto kept = readIdentifier(fileURL_)) return std::move(*kept);
    return forThisRun();
}

}  // namespace vaultstore

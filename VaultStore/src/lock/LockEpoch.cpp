#include "vaultstore/lock/LockEpoch.hpp"

#include "storage/FileReading.hpp"

#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>

namespace vaultstore {

namespace {

bool isFolder(const std::filesystem::path& path) noexcept {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// Renames the folder `from` to `to` unless an entry named `to` exists; errno says why not
/// (EEXIST when the name is taken).
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system that cannot refuse to replace: look first. What the look misses is never
    // lost either: a folder replaces nothing but an empty folder, and the other refusals
    // mean the name is taken.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno == ENOTEMPTY || errno == ENOTDIR) errno = EEXIST;
    return false;
}

}  // namespace

void LockEpoch::moveFolderAside(const std::filesystem::path& file) noexcept {
    if (file.empty() || !isFolder(file)) return;
    // Only an empty folder is removed; one with anything in it is kept, whole, beside the
    // counter, under the first free name.
    if (::rmdir(file.c_str()) == 0 || errno == ENOENT) return;
    for (int number = 1; number <= maxFoldersAside; ++number) {
        auto aside = file;
        aside += " (folder " + std::to_string(number) + ")";
        if (renameWithoutReplacing(file, aside) || errno != EEXIST) return;
    }
}

LockEpoch LockEpoch::inVaultDirectory() {
    try {
        return LockEpoch(SharedContainer::vaultDirectory() / fileName);
    } catch (const std::exception&) {
        // No vault folder can be named: there is no counter, which reads as 0 and is never
        // written, as a missing file would be.
        return LockEpoch(std::filesystem::path());
    }
}

std::optional<std::int64_t> LockEpoch::parse(std::string_view text) {
    if (!davivived::utf8::isValid(text)) return std::nullopt;
    const std::string trimmed = davivived::text::trimmingWhitespaceAndNewlines(text);
    std::string_view digits = trimmed;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse the magnitude unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > maxPositive) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive + 1) return std::nullopt;
    if (magnitude == maxPositive + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

std::int64_t LockEpoch::successor(std::int64_t value) noexcept {
    return value == std::numeric_limits<std::int64_t>::max() ? 1 : value + 1;
}

std::int64_t LockEpoch::read() const {
    if (url_.empty()) return 0;
    try {
        // Like every file of the vault folder: a regular file under the cap, opened without
        // blocking, so a FIFO or a device of this name reads as 0 at once (and the next
        // advance renames a counter over it).
        return parse(detail::readWholeFile(url_, maxFileSize)).value_or(0);
    } catch (const std::exception&) {
        return 0;
    }
}

void LockEpoch::advance() const noexcept {
    try {
        const auto next = std::to_string(successor(read()));
        // A rename cannot replace a folder; any other entry of this name it replaces.
        moveFolderAside(url_);
        AtomicFileWriter::write(url_, next);
    } catch (...) {
        // A counter that cannot be written only means the host does not learn of this
        // lock; its idle timeout and its own triggers still apply.
    }
}

}  // namespace vaultstore

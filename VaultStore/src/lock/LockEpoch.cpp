#include "vaultstore/lock/LockEpoch.hpp"

#include "storage/FileReading.hpp"
#include "storage/FolderAside.hpp"

#include "davivived/text/UnicodeText.hpp"
#include "davivived/text/Utf8.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include <charconv>
#include <exception>
#include <limits>
#include <string>

namespace vaultstore {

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
        detail::moveFolderAside(url_);
        AtomicFileWriter::write(url_, next);
    } catch (...) {
        // A counter that cannot be written only means the host does not learn of this
        // lock; its idle timeout and its own triggers still apply.
    }
}

}  // namespace vaultstore

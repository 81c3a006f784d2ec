#pragma once
// The lock counter: the one way the application tells the browser host that the vault
// was locked. The application advances the counter each time its session leaves the
// unlocked state; the host reads it before each request and locks when it moved.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vaultstore {

class LockEpoch {
public:
    /// The counter file inside `vaultDirectory`.
    static constexpr std::string_view fileName = "lockEpoch";
    /// The counter is a few bytes; a larger file is not a counter and is not read.
    static constexpr std::size_t maxFileSize = 4096;

    explicit LockEpoch(std::filesystem::path file) : url_(std::move(file)) {}
    /// The counter of the shared vault folder (an empty path, which reads as 0, when no
    /// vault folder can be named).
    static LockEpoch inVaultDirectory();

    const std::filesystem::path& url() const noexcept { return url_; }

    /// The counter's value; 0 whenever the file is missing, unreadable, not a regular file
    /// of at most `maxFileSize` bytes (never waited for: a FIFO reads as 0 at once), or
    /// holds anything but one decimal 64-bit integer (optionally signed, white space
    /// around it allowed).
    std::int64_t read() const;
    /// Writes the successor of read() atomically; never fails (a failed write is dropped,
    /// the host's own lock triggers still apply). The largest value is followed by 1, so
    /// the text always changes. A folder standing where the counter belongs would keep every
    /// write out: it is removed first when empty, otherwise renamed aside to
    /// "lockEpoch (folder N)" (the first free N) with everything in it, never deleted.
    void advance() const noexcept;

    /// The parsing rule of read() on a text.
    static std::optional<std::int64_t> parse(std::string_view text);
    /// The value that advance() writes after `value`.
    static std::int64_t successor(std::int64_t value) noexcept;

private:
    std::filesystem::path url_;
};

}  // namespace vaultstore

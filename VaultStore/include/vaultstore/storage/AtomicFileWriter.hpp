#pragma once
// The one way this project writes a file: the new content goes to a temporary file
// created 0600 in the target's own folder (never widened, never chmod-ed afterwards),
// is flushed to the disk, renamed over the target in one step and the folder is
// flushed too. A reader, in this process or another, sees the old file or the new
// one whole; a failure at any step removes the temporary file and leaves the old
// target byte for byte.

#include "davivived/core/Bytes.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vaultstore {

class AtomicFileWriter {
public:
    /// Replaces `target` with `bytes`. The folder must exist; it is never created here.
    /// Throws StorageError (fileSystem) naming the step that failed. When only the last
    /// step (flushing the folder after the rename) fails, the new content is already in
    /// place but its durability is not confirmed; that is reported too.
    static void write(const std::filesystem::path& target, std::string_view bytes);
    static void write(const std::filesystem::path& target, davivived::ByteView bytes);

    /// Receives one piece of the new content after another.
    using Sink = std::function<void(davivived::ByteView piece)>;
    /// The same, with the content made piece by piece by `produce`, so that a large file
    /// never has to sit whole in memory. An exception from `produce` fails the write the
    /// same way (the old target stays, the temporary file goes) and is passed on.
    static void write(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce);

    /// New content already flushed to the disk under its temporary name, not yet in place:
    /// `commit` renames it over the target and flushes the folder; dropped without a
    /// commit, the temporary file is removed and the target stays as it was. Lets a caller
    /// do the slow part of a write while it still checks whether the content may replace
    /// the target.
    class Staged {
    public:
        Staged(Staged&& other) noexcept;
        Staged& operator=(Staged&& other) noexcept;
        Staged(const Staged&) = delete;
        Staged& operator=(const Staged&) = delete;
        ~Staged();

        /// The last steps of `write` (rename, flushing the folder), with its errors; a
        /// failed rename removes the temporary file. At most once.
        void commit();

    private:
        friend class AtomicFileWriter;
        Staged(int folderFd, std::filesystem::path target, std::string temporaryName) noexcept;
        void discard() noexcept;

        int folderFd_ = -1;
        std::filesystem::path target_;
        std::string temporaryName_;  // empty once renamed or removed
    };

    /// The first steps of `write`: the temporary file created, filled by `produce`,
    /// flushed and closed, with the same errors (and the temporary file removed on any).
    static Staged stage(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce);

    /// Whether any file system entry exists at `path`, without following a symbolic
    /// link at its end (a dangling link counts as an entry).
    static bool entryExists(const std::filesystem::path& path) noexcept;
};

}  // namespace vaultstore

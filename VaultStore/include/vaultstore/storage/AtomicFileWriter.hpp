#pragma once
// The one way this project writes a file: the new content goes to an unnamed temporary file
// (O_TMPFILE) created 0600 in the target's own folder (never widened, never chmod-ed
// afterwards), is flushed to the disk, given a name just before it is renamed over the
// target in one step, and the folder is flushed too. A reader, in this process or another,
// sees the old file or the new one whole; a failure at any step removes the temporary file
// and leaves the old target byte for byte, and a writer killed before its commit leaves
// nothing, since an unnamed file goes with its last descriptor.
//
// Where the file system refuses unnamed files, the temporary is named from the start. A
// named temporary (that one, or the short-lived name before the rename) can outlive a
// writer that is killed. Every temporary is named ".<target name>.tmp-" followed by exactly
// ten characters from a-z and 0-9, and is flock-ed by its writer from before it has a name
// until it is renamed or removed. A sweep removes regular files of exactly that form whose
// lock it can take: never a live writer's, and never a person's own file that merely looks
// alike (".notes.tmp-mine"). Each write sweeps its target's stale temporaries first;
// `sweepTemporaries` sweeps a folder.

#include "davivived/core/Bytes.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {

/// How AtomicFileWriter commits a file.
struct AtomicWriteOptions {
    /// The target lives in the vault folder: the commit (the naming and the rename)
    /// happens under that folder's cross-process lock (VaultFolderLock).
    bool vaultFolderLock = false;
    /// With `vaultFolderLock`: the latest time to wait for the lock. A commit that does not
    /// get it by then fails (StorageError "lock", EWOULDBLOCK) and its temporary goes.
    /// Nothing waits as long as it takes.
    std::optional<std::chrono::steady_clock::time_point> lockDeadline;
    /// The commit only makes the target: the finished file is linked to the target's name
    /// and replaces nothing. When an entry of that name exists, the commit fails
    /// (StorageError "link", EEXIST) and the temporary goes.
    bool keepExisting = false;
};

class AtomicFileWriter {
public:
    using Options = AtomicWriteOptions;

    /// Replaces `target` with `bytes`. The folder must exist; it is never created here.
    /// Throws StorageError (fileSystem) naming the step that failed. When only the last
    /// step (flushing the folder after the rename) fails, the new content is already in
    /// place but its durability is not confirmed; that is reported too.
    static void write(const std::filesystem::path& target, std::string_view bytes, const Options& options = {});
    static void write(const std::filesystem::path& target, davivived::ByteView bytes, const Options& options = {});

    /// Receives one piece of the new content after another.
    using Sink = std::function<void(davivived::ByteView piece)>;
    /// The same, with the content made piece by piece by `produce`, so that a large file
    /// never has to sit whole in memory. An exception from `produce` fails the write the
    /// same way (the old target stays, the temporary file goes) and is passed on.
    static void write(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce,
                      const Options& options = {});

    /// New content already flushed to the disk in its temporary file, not yet in place:
    /// `commit` names it, renames it over the target and flushes the folder; dropped without
    /// a commit, the temporary file goes and the target stays as it was. Lets a caller do
    /// the slow part of a write while it still checks whether the content may replace the
    /// target.
    class Staged {
    public:
        Staged(Staged&& other) noexcept;
        Staged& operator=(Staged&& other) noexcept;
        Staged(const Staged&) = delete;
        Staged& operator=(const Staged&) = delete;
        ~Staged();

        /// The last steps of `write` (under the vault folder's lock when the options ask
        /// for it), with its errors; a failed commit removes the temporary file. At most once.
        void commit();
        /// `commit`, but only when `stillWanted` (asked under the lock, right before the
        /// file is named and renamed) says so. Returns whether the file was put in place;
        /// when not, nothing changed and the staged file may still be committed or dropped.
        bool commitIf(const std::function<bool()>& stillWanted);

    private:
        friend class AtomicFileWriter;
        Staged(int folderFd, int fileFd, std::filesystem::path target, std::string temporaryName,
               Options options) noexcept;
        void discard() noexcept;
        /// The naming and the rename; the caller holds whatever lock is needed.
        void putInPlace();
        /// The same for `keepExisting`: a link to the target's name that replaces nothing.
        void linkInPlace();

        int folderFd_ = -1;
        int fileFd_ = -1;  // open (and flock-ed) until the file is renamed or removed
        std::filesystem::path target_;
        std::string temporaryName_;  // empty while the file has no name, and once renamed
        Options options_;
    };

    /// The first steps of `write`: stale temporaries of the target swept, the temporary
    /// file created, filled by `produce` and flushed, with the same errors (and the
    /// temporary file removed on any).
    static Staged stage(const std::filesystem::path& target, const std::function<void(const Sink&)>& produce,
                        const Options& options = {});

    /// Removes the temporaries in `folder` that no live writer holds: those of the file
    /// `name` only, or every one when no name is given. Never fails (a folder that cannot be
    /// read has nothing removed); returns how many it removed.
    static std::size_t sweepTemporaries(const std::filesystem::path& folder,
                                        std::optional<std::string_view> name = std::nullopt) noexcept;
    /// The same for the temporaries of every file in `folder` whose name `isTarget` accepts
    /// (files named by a rule, such as one per day).
    static std::size_t sweepTemporariesOf(const std::filesystem::path& folder,
                                          const std::function<bool(std::string_view name)>& isTarget) noexcept;

    /// Whether any file system entry exists at `path`, without following a symbolic
    /// link at its end (a dangling link counts as an entry).
    static bool entryExists(const std::filesystem::path& path) noexcept;

    /// Seams for tests, process-wide; not for use outside tests.
    struct Testing {
        /// Points of a write at which the step hook runs.
        enum class Step {
            contentStarted,  // the first piece of content is in the temporary file
            contentFlushed,  // the whole content is flushed, before the commit
            named,           // the temporary has its name, right before the rename
        };
        /// Whether writers may create unnamed temporaries (true unless a test says otherwise).
        static void allowUnnamedTemporaries(bool allowed) noexcept;
        /// Runs `hook` at each step of every write from now on (nothing to turn it off).
        static void setStepHook(std::function<void(Step, const std::filesystem::path& target)> hook);
    };
};

}  // namespace vaultstore

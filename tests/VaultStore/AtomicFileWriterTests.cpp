/*
 * Tests an atomic file writer from the outside. Each test makes a temporary folder, calls write,
 * stage and commit, a sweep function or entryExists, then checks the folder's entry names, the
 * bytes on disk, the permission bits and any StorageError thrown. Process-wide settings (file size
 * limit, umask, the writer's unnamed-temporary switch) are changed only through guards that
 * restore them in their destructors. Crash cases fork a child that leaves with _exit, so no
 * destructor runs, and the parent then inspects what the child left behind.
 */
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/StorageError.hpp"

#include "ErrorCapture.hpp"
#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using corvanta::testing::TemporaryFolder;
using corvanta::testing::thrownBy;
using vaultstore::AtomicFileWriter;
using vaultstore::StorageError;

namespace {

// Binary mode keeps zero bytes and bytes above 0x7f exactly as stored, so byte-for-byte
// comparisons hold.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Returns bare entry names in a set, so one equality checks the whole folder's contents.
// directory_iterator throws if the folder does not exist.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// lstat reads a symbolic link's own entry instead of its target's. The 07777 mask drops the
// file-type bits, so a regular file with mode 0600 compares equal to 0600u.
mode_t permissionsOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0);
    return info.st_mode & 07777;
}

/// Lets the process write files of at most `limit` bytes, as a nearly full disk would.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first because exceeding RLIMIT_FSIZE would otherwise kill the process.
    // With it ignored, the write call fails with EFBIG instead. Only the soft limit is narrowed,
    // and the saved pair is put back by the destructor.
    explicit FileSizeLimit(rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit narrowed = previous_;
        narrowed.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &narrowed);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // The limits as they stood before construction, restored on destruction.
    rlimit previous_{};
};

/// Sets the umask for one test, so that the writer cannot lean on a friendly one.
class Umask {
public:
    // umask returns the mask it replaces, which is kept for the destructor to restore.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

}  // namespace

TEST(AtomicFileWriter, WritesTheBytesIntoANewFileReadableOnlyByItsOwner) {
    TemporaryFolder folder;
    // With a mask of 0, nothing strips group or other bits, so a 0600 result must come from the
    // writer itself.
    Umask open(0);
    // The explicit length keeps the leading zero byte, which would end a plain C string at once.
    // The 12 is 11 written characters plus the literal's terminating zero.
    const std::string bytes("\x00\xff{\"a\":1}\n\x80", 12);
    AtomicFileWriter::write(folder / "vault.json", bytes);
    EXPECT_EQ(readAll(folder / "vault.json"), bytes);
    EXPECT_EQ(permissionsOf(folder / "vault.json"), 0600u);
    // Only the target remaining shows that no temporary was left beside it.
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
}

TEST(AtomicFileWriter, ReplacesAnOlderFileWholeAndNarrowsItsPermissions) {
    TemporaryFolder folder;
    // The old file is 5000 bytes and the new one is 4. A writer that overwrote in place without
    // truncating would leave old bytes after the new ones.
    corvanta::testing::writeFile(folder / "usage.json", davivived::asBytes(std::string(5000, 'x')));
    ::chmod((folder / "usage.json").c_str(), 0644);
    const davivived::Bytes bytes{0x00, 0x01, 0xfe, 0xff};
    AtomicFileWriter::write(folder / "usage.json", davivived::ByteView(bytes));
    EXPECT_EQ(readAll(folder / "usage.json"), std::string("\x00\x01\xfe\xff", 4));
    // The old file was 0644, yet the result is 0600, so the writer does not carry over an existing
    // file's mode.
    EXPECT_EQ(permissionsOf(folder / "usage.json"), 0600u);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"usage.json"});
}

TEST(AtomicFileWriter, WritesAnEmptyFile) {
    TemporaryFolder folder;
    // A default string_view has no data and zero length, and the writer must still create a
    // regular file.
    AtomicFileWriter::write(folder / "empty", std::string_view());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "empty"));
    EXPECT_EQ(std::filesystem::file_size(folder / "empty"), 0u);
}

TEST(AtomicFileWriter, ReplacesASymbolicLinkItselfAndNeverWritesThroughIt) {
    TemporaryFolder folder;
    corvanta::testing::writeFile(folder / "elsewhere", davivived::asBytes("keep me"));
    // The target name is a link to another file. The writer must replace the link entry itself, so
    // "elsewhere" keeps its text and the target becomes a regular file.
    std::filesystem::create_symlink(folder / "elsewhere", folder / "vault.json");
    AtomicFileWriter::write(folder / "vault.json", "new");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "vault.json"));
    EXPECT_EQ(readAll(folder / "vault.json"), "new");
    EXPECT_EQ(readAll(folder / "elsewhere"), "keep me");
}

TEST(AtomicFileWriter, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TemporaryFolder folder;
    const std::string old = "{\"old\":true}";
    AtomicFileWriter::write(folder / "vault.json", old);
    {
        // A 4096-byte soft limit makes the 1 MiB write (1 << 20 bytes) fail partway with EFBIG.
        // The limit ends with this block, before the checks below read files.
        FileSizeLimit nearlyFull(4096);
        const auto error =
            thrownBy<StorageError>([&] { AtomicFileWriter::write(folder / "vault.json", std::string(1 << 20, 'n')); });
        // The error carries its kind, the failing call's name and its errno, so callers can tell a
        // failed write from a failed open or rename.
        EXPECT_EQ(error.kind(), StorageError::Case::fileSystem);
        EXPECT_EQ(error.operation(), "write");
        EXPECT_EQ(error.errorNumber(), EFBIG);
    }
    EXPECT_EQ(readAll(folder / "vault.json"), old);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
}

TEST(AtomicFileWriter, AFailedRenameLeavesNoTemporaryFile) {
    TemporaryFolder folder;
    // A directory at the target name makes the rename of a file onto it fail. The entry inside
    // lets the test confirm the directory is left untouched.
    std::filesystem::create_directories(folder / "vault.json" / "inside");
    const auto error = thrownBy<StorageError>([&] { AtomicFileWriter::write(folder / "vault.json", "x"); });
    EXPECT_EQ(error.operation(), "rename");
    // The reported path is the target, not the temporary's name.
    EXPECT_EQ(error.path(), folder / "vault.json");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "vault.json" / "inside"));
}

TEST(AtomicFileWriter, AMissingFolderIsAnErrorAndIsNotCreated) {
    TemporaryFolder folder;
    const auto error = thrownBy<StorageError>([&] { AtomicFileWriter::write(folder / "missing" / "vault.json", "x"); });
    EXPECT_EQ(error.kind(), StorageError::Case::fileSystem);
    EXPECT_EQ(error.errorNumber(), ENOENT);
    // The error names the missing parent folder rather than the target, and the writer does not
    // create it.
    EXPECT_EQ(error.path(), folder / "missing");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos);
}

TEST(AtomicFileWriter, EntryExistsLooksAtTheEntryNotWhereALinkPoints) {
    TemporaryFolder folder;
    // The link points at a name that never exists, so a check that followed links would call it
    // absent.
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    corvanta::testing::writeFile(folder / "file", davivived::asBytes(""));
    EXPECT_TRUE(AtomicFileWriter::entryExists(folder / "dangling"));
    EXPECT_TRUE(AtomicFileWriter::entryExists(folder / "file"));
    EXPECT_TRUE(AtomicFileWriter::entryExists(folder.path()));
    EXPECT_FALSE(AtomicFileWriter::entryExists(folder / "nowhere"));
}

TEST(AtomicFileWriter, WritesPiecesInOrderAndAFailingProducerLeavesTheOldFile) {
    TemporaryFolder folder;
    // The producer gets a Sink and may call it any number of times. Pieces land in call order, and
    // an empty piece adds nothing.
    AtomicFileWriter::write(folder / "vault.json", [](const AtomicFileWriter::Sink& sink) {
        sink(davivived::asBytes("{\"a\":"));
        sink(davivived::ByteView());
        sink(davivived::asBytes("1}"));
    });
    EXPECT_EQ(readAll(folder / "vault.json"), "{\"a\":1}");
    // An exception from the producer passes through as is, not wrapped in StorageError. Its
    // partial bytes never reach the target, and no temporary remains.
    EXPECT_THROW(AtomicFileWriter::write(folder / "vault.json",
                                         [](const AtomicFileWriter::Sink& sink) {
                                             sink(davivived::asBytes("partial"));
                                             throw std::runtime_error("encoding failed");
                                         }),
                 std::runtime_error);
    EXPECT_EQ(readAll(folder / "vault.json"), "{\"a\":1}");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
}

TEST(AtomicFileWriter, AStagedFileReplacesTheTargetOnlyWhenCommitted) {
    TemporaryFolder folder;
    const auto target = folder / "vault.json";
    AtomicFileWriter::write(target, "old");
    const auto content = [](std::string_view text) {
        return [text](const AtomicFileWriter::Sink& sink) { sink(davivived::asBytes(text)); };
    };
    {
        // Dropped without a commit: the target stays, the temporary file goes.
        auto staged = AtomicFileWriter::stage(target, content("dropped"));
        // The staged content has no name yet.
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
        EXPECT_EQ(readAll(target), "old");
        // Each move hands the staged content on. movedOnce, emptied by the first move, gets it
        // back by move-assignment, so exactly one object holds it when the scope ends.
        auto movedOnce = std::move(staged);
        auto movedTwice = std::move(movedOnce);
        movedOnce = std::move(movedTwice);  // the file now held is dropped with `movedOnce`
    }
    // Dropping a staged write without committing leaves the target's old bytes and no temporary.
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});

    // Two staged writes of one target can coexist, and neither touches the target before commit.
    auto first = AtomicFileWriter::stage(target, content("first"));
    auto second = AtomicFileWriter::stage(target, content("second"));
    // Move-assignment drops the content the assigned-to object held, and the listing shows nothing
    // of it remains.
    second = std::move(first);  // "second" is dropped, "first" kept
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
    second.commit();
    EXPECT_EQ(readAll(target), "first");
    // A committed file is 0600, like a directly written one.
    EXPECT_EQ(permissionsOf(target), 0600u);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
    // A second commit of the same object throws logic_error and leaves the target as the first
    // commit made it.
    EXPECT_THROW(second.commit(), std::logic_error);
    EXPECT_EQ(readAll(target), "first");
}

TEST(AtomicFileWriter, AStagedFileWhoseRenameFailsIsRemoved) {
    TemporaryFolder folder;
    auto staged = AtomicFileWriter::stage(folder / "vault.json",
                                          [](const AtomicFileWriter::Sink& sink) { sink(davivived::asBytes("x")); });
    // The target turns into a folder before the commit.
    std::filesystem::create_directories(folder / "vault.json" / "inside");
    const auto error = thrownBy<StorageError>([&] { staged.commit(); });
    EXPECT_EQ(error.operation(), "rename");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
}

namespace {

/// Runs `work` in a child process that then dies at once, as a killed writer would: no
/// destructor, no clean-up of its own. Returns whether the child got that far.
bool inAChildThatDies(const std::function<void()>& work) {
    // In the child, an exception from work exits with 3 and a normal return exits with 0. work may
    // also call _exit itself.
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            work();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // True only for a normal exit with status 0. A signal or exit code 3 counts as the child not
    // getting that far.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Shared producer. Its text is what the live-writer test expects after its commit.
const auto someContent = [](const AtomicFileWriter::Sink& sink) { sink(davivived::asBytes("new content")); };

}  // namespace

TEST(AtomicFileWriter, AWriterThatDiesBeforeItsCommitLeavesNothingBehind) {
    TemporaryFolder folder;
    // The switch is process-wide, so it is set explicitly rather than relying on earlier tests.
    AtomicFileWriter::Testing::allowUnnamedTemporaries(true);
    const auto target = folder / "vault.json";
    AtomicFileWriter::write(target, "old");
    // The content written and flushed, the rename never reached.
    ASSERT_TRUE(inAChildThatDies([&] {
        // The child stages, then exits with no destructor and no commit. The parent expects no
        // entry for the staged content, since it has no name before commit.
        auto staged = AtomicFileWriter::stage(target, someContent);
        ::_exit(0);
    }));
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"vault.json"});
    EXPECT_EQ(readAll(target), "old");
}

namespace {

/// Makes every writer of this process use named temporaries for one test, as on a file
/// system that refuses unnamed ones.
class NamedTemporariesOnly {
public:
    // The destructor sets the switch back to allowed, not to whatever value it had before.
    NamedTemporariesOnly() { AtomicFileWriter::Testing::allowUnnamedTemporaries(false); }
    ~NamedTemporariesOnly() { AtomicFileWriter::Testing::allowUnnamedTemporaries(true); }
    NamedTemporariesOnly(const NamedTemporariesOnly&) = delete;
    NamedTemporariesOnly& operator=(const NamedTemporariesOnly&) = delete;
};

// Matches ".tmp-" anywhere in a name, which is broader than the one form a sweep removes.
std::set<std::string> temporariesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& name : namesIn(folder)) {
        if (name.find(".tmp-") != std::string::npos) names.insert(name);
    }
    return names;
}

}  // namespace

TEST(AtomicFileWriter, WhatADeadWriterLeftIsSweptByTheNextWriteOfTheSameFile) {
    using Step = AtomicFileWriter::Testing::Step;
    // Each case chooses whether named temporaries are forced and the writer step at which the
    // child exits.
    struct Case {
        const char* name;
        bool named;  // named temporaries only
        Step diesAt;
    };
    // The unnamed case can only leave a file when it dies at Step::named, after the content got a
    // name but before the rename.
    const Case cases[] = {
        {"unnamed, killed between naming and rename", false, Step::named},
        {"named, killed while writing", true, Step::contentStarted},
        {"named, killed after flushing", true, Step::contentFlushed},
        {"named, killed before the rename", true, Step::named},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto target = folder / "identities.json";
        AtomicFileWriter::write(target, "old");
        AtomicFileWriter::write(folder / "other.json", "other");
        std::optional<NamedTemporariesOnly> namedOnly;
        if (c.named) namedOnly.emplace();
        ASSERT_TRUE(inAChildThatDies([&] {
            // The hook is installed only in the child, so the parent's later writes run without
            // it. Exiting with 0 at the chosen step makes inAChildThatDies return true.
            AtomicFileWriter::Testing::setStepHook([&](Step step, const std::filesystem::path&) {
                if (step == c.diesAt) ::_exit(0);
            });
            AtomicFileWriter::write(target, "new");
            ::_exit(4);  // the hook never ran
        }));
        const auto left = temporariesIn(folder.path());
        // Exactly one leftover, whatever step the child died at.
        ASSERT_EQ(left.size(), 1u);
        // The one form a sweep removes: the target's name, ".tmp-", ten of a-z and 0-9.
        EXPECT_TRUE(std::regex_match(*left.begin(), std::regex(R"(\.identities\.json\.tmp-[a-z0-9]{10})")))
            << *left.begin();
        // Even a leftover is 0600, so its content is never open to group or others.
        EXPECT_EQ(permissionsOf(folder / *left.begin()), 0600u);
        EXPECT_EQ(readAll(target), "old");

        // A write of another file leaves it; the next write of this file removes it.
        AtomicFileWriter::write(folder / "other.json", "other again");
        // A write of another target sweeps only that target's temporaries.
        EXPECT_EQ(temporariesIn(folder.path()), left);
        AtomicFileWriter::write(target, "newer");
        // Writing the target itself removes its dead temporary, leaving exactly these two names.
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"identities.json", "other.json"}));
        EXPECT_EQ(readAll(target), "newer");
    }
}

TEST(AtomicFileWriter, ALiveWritersTemporaryIsNeverSwept) {
    NamedTemporariesOnly namedOnly;
    TemporaryFolder folder;
    const auto target = folder / "backup.json";
    auto staged = AtomicFileWriter::stage(target, someContent);
    const auto held = temporariesIn(folder.path());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(permissionsOf(folder / *held.begin()), 0600u);

    // Another process writes the same file and sweeps the whole folder meanwhile.
    ASSERT_TRUE(inAChildThatDies([&] {
        AtomicFileWriter::write(target, "from elsewhere");
        // Exit code 5 reports that a full-folder sweep removed something, which would include the
        // parent's live temporary.
        if (AtomicFileWriter::sweepTemporaries(folder.path()) != 0) ::_exit(5);
    }));
    EXPECT_EQ(readAll(target), "from elsewhere");
    EXPECT_EQ(temporariesIn(folder.path()), held);
    // A sweep limited to this target's name also finds nothing to remove while the writer lives.
    EXPECT_EQ(AtomicFileWriter::sweepTemporaries(folder.path(), "backup.json"), 0u);

    // The commit still replaces the other process's content, since the later rename decides what
    // the target holds.
    staged.commit();
    EXPECT_EQ(readAll(target), "new content");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"backup.json"});
}

namespace {

/// Names a person may give their own files that look like our temporaries of `target`
/// without being of the one form a writer makes.
std::set<std::string> lookAlikes(std::string_view target) {
    // Each suffix breaks the rule of exactly ten characters from a-z and 0-9, while the prefix
    // matches the target's form.
    std::set<std::string> names;
    for (const char* suffix : {
             "my-notes",     // any other suffix
             "abcdefghi",    // nine characters
             "abcdefghijk",  // eleven
             "ABCDEFGHIJ",   // outside a-z and 0-9
             "abcde.ghij",   // one character outside them
             "",             // nothing after the mark
         }) {
        names.insert("." + std::string(target) + ".tmp-" + suffix);
    }
    return names;
}

std::set<std::string> putLookAlikes(const std::filesystem::path& folder, std::string_view target) {
    const auto names = lookAlikes(target);
    // Fixed text lets tests prove each look-alike kept its content.
    for (const auto& name : names) std::ofstream(folder / name) << "the user's own";
    return names;
}

}  // namespace

TEST(AtomicFileWriter, SweepingAFolderRemovesEveryDeadTemporaryAndNothingElse) {
    TemporaryFolder folder;
    AtomicFileWriter::write(folder / "vault.json", "cache");
    // Left by writers that died.
    for (const auto* name : {".vault.json.tmp-0123456789", ".usage.json.tmp-abcdefghij", ".lockEpoch.tmp-z9y8x7w6v5",
                             ".export.json.tmp-k2m4p6r8t0"}) {
        std::ofstream(folder / name) << "secret";
    }
    // Not temporaries of ours.
    std::ofstream(folder / ".hidden") << "kept";
    std::ofstream(folder / "notes.tmp-1") << "kept";
    // Without the leading dot, a name is not one a writer makes, even with a valid suffix.
    std::ofstream(folder / "notes.tmp-abcdefghij") << "kept";  // not hidden: no writer's
    // Directories stay even when their names have the valid form.
    std::filesystem::create_directory(folder / ".folder.tmp-1");
    std::filesystem::create_directory(folder / ".folder.tmp-abcdefghij");
    // A name with nothing between the leading dot and the mark belongs to no target and is kept.
    std::ofstream(folder / "..tmp-abcdefghij") << "kept";  // no file's name before the mark
    auto kept = putLookAlikes(folder.path(), "export.json");
    EXPECT_EQ(AtomicFileWriter::sweepTemporaries(folder.path()), 4u);
    kept.insert({"vault.json", ".hidden", "notes.tmp-1", "notes.tmp-abcdefghij", ".folder.tmp-1",
                 ".folder.tmp-abcdefghij", "..tmp-abcdefghij"});
    EXPECT_EQ(namesIn(folder.path()), kept);
    // A missing folder gives a count of 0 instead of an error.
    EXPECT_EQ(AtomicFileWriter::sweepTemporaries(folder / "missing"), 0u);
}

TEST(AtomicFileWriter, AWriteSweepsOnlyItsOwnTemporariesNeverTheUsersLookAlikes) {
    TemporaryFolder folder;
    auto kept = putLookAlikes(folder.path(), "export.json");
    // The one entry of the exact form for this target. The write below removes it and leaves every
    // look-alike unchanged.
    std::ofstream(folder / ".export.json.tmp-0123456789") << "a dead writer's";
    AtomicFileWriter::write(folder / "export.json", "export");
    for (const auto& name : kept) EXPECT_EQ(readAll(folder / name), "the user's own") << name;
    kept.insert("export.json");
    EXPECT_EQ(namesIn(folder.path()), kept);
}

TEST(AtomicFileWriter, ASweepOfChosenTargetsTakesTheirDeadTemporariesOnly) {
    TemporaryFolder folder;
    auto kept = putLookAlikes(folder.path(), "day-1.json");
    // Both names pass isDay below, while the night file's target does not, so the sweep removes
    // exactly these 2.
    for (const auto* name : {".day-1.json.tmp-0123456789", ".day-22.json.tmp-abcdefghij"}) {
        std::ofstream(folder / name) << "a dead writer's";
    }
    std::ofstream(folder / ".night-1.json.tmp-0123456789") << "another file's";
    // A live writer of a chosen target keeps its temporary.
    NamedTemporariesOnly namedOnly;
    auto staged = AtomicFileWriter::stage(folder / "day-3.json", someContent);
    const auto live = temporariesIn(folder.path());

    // The predicate is called with target names such as "day-1.json", without the leading dot and
    // the temporary's suffix.
    const auto isDay = [](std::string_view name) { return name.starts_with("day-") && name.ends_with(".json"); };
    EXPECT_EQ(AtomicFileWriter::sweepTemporariesOf(folder.path(), isDay), 2u);
    kept.insert(".night-1.json.tmp-0123456789");
    for (const auto& name : live) {
        // The live temporary's random part is unknown, so it is found by its target's prefix.
        if (name.starts_with(".day-3.json.")) kept.insert(name);
    }
    EXPECT_EQ(namesIn(folder.path()), kept);
    staged.commit();
    // A missing folder again counts 0 instead of throwing.
    EXPECT_EQ(AtomicFileWriter::sweepTemporariesOf(folder / "missing", isDay), 0u);
}

TEST(AtomicFileWriter, AWriteThatKeepsTheExistingFileOnlyEverMakesIt) {
    // With keepExisting, the failing call is reported as "link" with EEXIST, so an existing entry
    // is never replaced.
    const vaultstore::AtomicWriteOptions keep{
        .vaultFolderLock = false, .lockDeadline = std::nullopt, .keepExisting = true};
    // Both kinds of temporary must refuse to replace an entry and must leave no temporary behind.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
        std::optional<NamedTemporariesOnly> namedOnly;
        if (named) namedOnly.emplace();
        TemporaryFolder folder;
        AtomicFileWriter::write(folder / "made", "first", keep);
        EXPECT_EQ(readAll(folder / "made"), "first");
        EXPECT_EQ(permissionsOf(folder / "made"), 0600u);

        // Whatever stands there stays, a file or a link, and no temporary is left.
        std::filesystem::create_symlink(folder / "nowhere", folder / "link");
        // A dangling link counts as an existing entry, just as it does for entryExists.
        for (const char* name : {"made", "link"}) {
            SCOPED_TRACE(name);
            const auto error = thrownBy<StorageError>([&] { AtomicFileWriter::write(folder / name, "second", keep); });
            EXPECT_EQ(error.operation(), "link");
            EXPECT_EQ(error.errorNumber(), EEXIST);
        }
        EXPECT_EQ(readAll(folder / "made"), "first");
        // The link still points where it did, so the writer neither replaced nor followed it.
        EXPECT_EQ(std::filesystem::read_symlink(folder / "link"), folder / "nowhere");
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"made", "link"}));
    }
}

// The vault folder's files are read only when they are regular files under their size cap:
// whatever else stands under their names (a FIFO, a link to a device, a folder, a huge
// sparse file) is refused at once as damaged content and left as it is, unless the file's
// next write replaces it.

#include "vaultstore/fill/PublishedIdentities.hpp"
#include "vaultstore/lock/LockEpoch.hpp"
#include "vaultstore/storage/DeviceIdentifier.hpp"
#include "vaultstore/storage/StorageError.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "ExternalCommand.hpp"
#include "Files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using corvanta::testing::TemporaryFolder;
using vaultstore::DeviceIdentifier;
using vaultstore::LockEpoch;
using vaultstore::PublishedIdentities;
using vaultstore::StorageError;
using vaultstore::UsageLog;
using vaultstore::VaultCache;

namespace {

enum class Kind { fifo, linkToZero, folder, overCap };

/// Puts an entry of `kind` at `path`; an over-cap file is sparse, one byte over `cap`.
void make(Kind kind, const std::filesystem::path& path, off_t cap) {
    switch (kind) {
        case Kind::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::linkToZero:
            std::filesystem::create_symlink("/dev/zero", path);
            break;
        case Kind::folder:
            std::filesystem::create_directory(path);
            break;
        case Kind::overCap: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, cap + 1), 0);
            ::close(fd);
            break;
        }
    }
}

/// What `check` gives back when run in a child process: its exit status, or nothing when
/// it had not finished after a generous time (it hangs) or died. The child's memory is
/// capped, so that a reader that reads without end fails instead of filling the machine.
std::optional<int> inAChild(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Not under AddressSanitizer or ThreadSanitizer, whose shadow memory alone is far
        // larger than any cap.
        rlimit memory{};
        memory.rlim_cur = memory.rlim_max = rlim_t{3} << 30;
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        int status = 9;
        try {
            status = check();
        } catch (...) {
            status = 8;
        }
        ::_exit(status);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

/// 0 when `read` throws a damaged-content StorageError, 1 for another error, 2 when it reads.
int refusedAsDamaged(const std::function<void()>& read) {
    try {
        read();
        return 2;
    } catch (const StorageError& error) {
        return error.kind() == StorageError::Case::invalidContent ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

const char* nameOf(Kind kind) {
    switch (kind) {
        case Kind::fifo:
            return "a FIFO";
        case Kind::linkToZero:
            return "a link to /dev/zero";
        case Kind::folder:
            return "a folder";
        case Kind::overCap:
            return "a sparse file over the cap";
    }
    return "?";
}

}  // namespace

TEST(VaultFolderFiles, AnythingButASmallEnoughRegularFileIsRefusedAtOnceAndOnlyAWriteReplacesIt) {
    struct File {
        const char* name;
        off_t cap;
        std::function<int(const std::filesystem::path& folder)> check;
        // Whether `check` writes the file: then whatever stood there is replaced by a
        // regular file (with `content`, when given), a folder only when `movesFolders`.
        bool written = false;
        std::string_view content = {};
        bool movesFolders = false;
    };
    const File files[] = {
        {"vault.json", off_t{1} << 30,
         [](const std::filesystem::path& folder) {
             const VaultCache cache(folder);
             return refusedAsDamaged([&] { cache.load(); }) * 10 + refusedAsDamaged([&] { cache.open(); });
         }},
        {"identities.json", off_t{256} << 20,
         [](const std::filesystem::path& folder) {
             return refusedAsDamaged([&] { PublishedIdentities::read(folder / "identities.json"); });
         }},
        {"usage.json", off_t{64} << 20,
         [](const std::filesystem::path& folder) {
             // The log reports nothing: the damaged file reads as no uses, and a use is
             // still recorded and returned.
             const UsageLog log(folder);
             if (!log.load().empty()) return 1;
             const auto map = log.record("item", UsageLog::Date(std::chrono::duration<double>(1.5)));
             return map.size() == 1 && map.contains("item") ? 0 : 2;
         },
         true},
        {"lockEpoch", static_cast<off_t>(LockEpoch::maxFileSize),
         [](const std::filesystem::path& folder) {
             // The counter reads as 0, and the next advance puts a counter in its place,
             // in place of a folder too (which it moves out of the way).
             const LockEpoch epoch(folder / "lockEpoch");
             if (epoch.read() != 0) return 1;
             epoch.advance();
             return 0;
         },
         true, "1", true},
        {"deviceIdentifier",
         static_cast<off_t>(DeviceIdentifier::maxFileSize),
         [](const std::filesystem::path& folder) {
             // Whatever stands there gives way to a new identifier, a folder moved aside.
             const auto made = DeviceIdentifier(folder).value();
             return DeviceIdentifier::parse(made) && made != DeviceIdentifier::forThisRun() ? 0 : 1;
         },
         true,
         {},
         true},
    };
    for (const auto& file : files) {
        for (const auto kind : {Kind::fifo, Kind::linkToZero, Kind::folder, Kind::overCap}) {
            SCOPED_TRACE(std::string(file.name) + " as " + nameOf(kind));
            TemporaryFolder folder;
            const auto path = folder / file.name;
            make(kind, path, file.cap);
            const auto before = std::filesystem::symlink_status(path);
            EXPECT_EQ(inAChild([&] { return file.check(folder.path()); }), 0);
            if (!file.written || (kind == Kind::folder && !file.movesFolders)) {
                // Refused, not repaired: the entry is still what it was.
                EXPECT_EQ(std::filesystem::symlink_status(path).type(), before.type());
            } else {
                // Replaced by the write (never opened, so a FIFO or a link is no obstacle).
                const bool regular =
                    std::filesystem::symlink_status(path).type() == std::filesystem::file_type::regular;
                EXPECT_TRUE(regular);
                if (regular && !file.content.empty()) {
                    EXPECT_EQ(corvanta::testing::readFile(path), file.content);
                }
            }
        }
    }
}

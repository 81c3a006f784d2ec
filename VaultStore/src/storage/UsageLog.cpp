#include "vaultstore/storage/UsageLog.hpp"

#include "storage/FileReading.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/LogoutMark.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"

#include <boost/json/object.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vaultstore {

namespace {

/// Holds the log's advisory lock while it lives, when it got it by the deadline. Without a
/// lock file (a missing or read-only folder) it holds nothing and counts as held; the write
/// that follows fails on its own then.
class RecordLock {
public:
    RecordLock(const std::filesystem::path& lockFile, std::chrono::steady_clock::time_point deadline) {
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd_ < 0) return;
        // Without blocking, with short pauses: the wait never outlasts the deadline by more
        // than one pause.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                held_ = false;
                return;
            }
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(5), deadline - now));
        }
    }
    bool held() const noexcept { return held_; }
    ~RecordLock() {
        // Closing the descriptor releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    int fd_ = -1;
    bool held_ = true;
};

}  // namespace

/// The uses recorded in this process and not yet in the file, shared by every log over
/// the same file, so that they outlive the log that recorded them (an unlocker made for one
/// request) until a record or the flush as the program ends writes them.
struct UsageLog::Pending {
    std::mutex mutex;
    Map uses;
    /// How many times the file was cleared: a write that began before a clear is not put
    /// in place after it, so a log-out is never undone.
    std::uint64_t clears = 0;
    /// Whether the uses go in only while the folder holds an account.
    bool whileVaultStands = false;
};

struct UsageLog::PendingTable {
    std::mutex mutex;
    std::map<std::filesystem::path, std::shared_ptr<Pending>> byFile;

    static PendingTable& shared() {
        // Never destroyed: the flush may run as the process ends, after other statics went.
        static auto* const table = new PendingTable;
        return *table;
    }
};

std::shared_ptr<UsageLog::Pending> UsageLog::pendingFor(const std::filesystem::path& file) {
    auto& table = PendingTable::shared();
    const std::lock_guard guard(table.mutex);
    auto& pending = table.byFile[file.lexically_normal()];
    if (!pending) pending = std::make_shared<Pending>();
    return pending;
}

UsageLog::UsageLog(const std::filesystem::path& directory, Writes writes)
    : fileURL_(directory / fileName), lockURL_(directory / lockFileName), pending_(pendingFor(fileURL_)) {
    if (writes == Writes::whileVaultStands) {
        const std::lock_guard guard(pending_->mutex);
        pending_->whileVaultStands = true;
    }
}

std::optional<UsageLog::Map> UsageLog::decode(std::string_view bytes) {
    try {
        const auto document = davivived::json::parseDocument(bytes);
        const auto* object = document.root().if_object();
        if (object == nullptr) return std::nullopt;
        Map map;
        for (const auto& member : *object) {
            double seconds = 0;
            if (member.value().is_double()) {
                seconds = member.value().get_double();
            } else if (member.value().is_int64()) {
                seconds = static_cast<double>(member.value().get_int64());
            } else if (member.value().is_uint64()) {
                seconds = static_cast<double>(member.value().get_uint64());
            } else {
                return std::nullopt;
            }
            // A number no date can hold (JSON has no infinity, but a reader may round one there).
            if (!std::isfinite(seconds)) return std::nullopt;
            // A later member of the same name wins, as it would in a dictionary.
            map.insert_or_assign(std::string(member.key()), Date(std::chrono::duration<double>(seconds)));
        }
        return map;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> UsageLog::encode(const Map& map) {
    boost::json::object object;
    object.reserve(map.size());
    for (const auto& [id, date] : map) {
        const double seconds = date.time_since_epoch().count();
        if (!std::isfinite(seconds)) return std::nullopt;
        object[id] = seconds;
    }
    try {
        return davivived::json::write(boost::json::value(std::move(object)));
    } catch (const std::exception&) {
        // An id that is not valid UTF-8 cannot be written as JSON.
        return std::nullopt;
    }
}

UsageLog::Map UsageLog::load() const {
    try {
        return decode(detail::readWholeFile(fileURL_, maxFileSize)).value_or(Map{});
    } catch (const std::exception&) {
        return {};
    }
}

UsageLog::Map UsageLog::record(std::string_view itemID, Date date) const {
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    {
        const std::lock_guard guard(pending_->mutex);
        pending_->uses.insert_or_assign(std::string(itemID), date);
    }
    return write(deadline);
}

bool UsageLog::flush(std::chrono::milliseconds wait) const {
    write(std::chrono::steady_clock::now() + wait);
    const std::lock_guard guard(pending_->mutex);
    return pending_->uses.empty();
}

bool UsageLog::flushAll(std::chrono::milliseconds wait) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool allWritten = true;
    try {
        std::vector<std::filesystem::path> files;
        {
            auto& table = PendingTable::shared();
            const std::lock_guard guard(table.mutex);
            for (const auto& [file, pending] : table.byFile) {
                const std::lock_guard pendingGuard(pending->mutex);
                if (!pending->uses.empty()) files.push_back(file);
            }
        }
        for (const auto& file : files) {
            const UsageLog log(file.parent_path());
            log.write(deadline);
            const std::lock_guard guard(log.pending_->mutex);
            allWritten = allWritten && log.pending_->uses.empty();
        }
    } catch (const std::exception&) {
        // Out of memory as the program ends: what is left is lost, as a failed write is.
        return false;
    }
    return allWritten;
}

UsageLog::Map UsageLog::write(std::chrono::steady_clock::time_point deadline) const {
    const RecordLock lock(lockURL_, deadline);
    Map uses;
    std::uint64_t clears = 0;
    bool whileVaultStands = false;
    {
        const std::lock_guard guard(pending_->mutex);
        uses = pending_->uses;
        clears = pending_->clears;
        whileVaultStands = pending_->whileVaultStands;
    }
    auto map = load();
    for (const auto& [id, date] : uses) map.insert_or_assign(id, date);
    if (!lock.held()) return map;  // another program is recording: these uses go with the next record
    const auto bytes = encode(map);
    bool written = false;
    bool loggedOut = false;
    if (bytes) {
        try {
            auto staged = AtomicFileWriter::stage(
                fileURL_, [&](const AtomicFileWriter::Sink& sink) { sink(davivived::asBytes(*bytes)); },
                AtomicWriteOptions{.vaultFolderLock = true, .lockDeadline = deadline});
            // Checked under the vault folder's lock right before the rename. A clear that came
            // meanwhile dropped these uses: nothing is written, and nothing is kept. The check
            // holds the clear off until the rename is over, so a clear that comes just after
            // it removes the file this puts in place instead of being overtaken by it.
            std::unique_lock clearing(pending_->mutex, std::defer_lock);
            written = staged.commitIf([&] {
                clearing.lock();
                if (pending_->clears != clears) return false;
                if (whileVaultStands) {
                    const auto folder = fileURL_.parent_path();
                    loggedOut =
                        !AtomicFileWriter::entryExists(folder / VaultCache::fileName) || LogoutMark(folder).stands();
                }
                return !loggedOut;
            });
        } catch (const std::exception&) {
            // Best effort: the caller still gets the map, and the uses stay for the next record.
        }
    }
    // A map that cannot be encoded never will be: its uses are dropped, not kept for ever.
    // Nor are the uses of an account logged out meanwhile.
    if (written || !bytes || loggedOut) {
        const std::lock_guard guard(pending_->mutex);
        for (const auto& [id, date] : uses) {
            // Unless a newer use of the same item came in meanwhile.
            const auto found = pending_->uses.find(id);
            if (found != pending_->uses.end() && found->second == date) pending_->uses.erase(found);
        }
    }
    return map;
}

void UsageLog::clear() const {
    {
        const std::lock_guard guard(pending_->mutex);
        pending_->uses.clear();
        ++pending_->clears;
    }
    ::unlink(fileURL_.c_str());
}

}  // namespace vaultstore

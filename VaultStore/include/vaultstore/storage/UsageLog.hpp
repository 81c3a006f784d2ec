#pragma once
// The usage log "usage.json": when each item was last used, by any of the programs, so
// that the vault can be sorted by recent use. A best-effort record: no operation reports
// a failure. A missing or damaged file reads as the empty map (the whole file, not only
// the bad member) and a failed write is dropped.
//
// Format: one compact JSON object; each member's name is an item id and its value a JSON
// number, the time of the last use in seconds since 1970-01-01 00:00:00 UTC with its
// fraction. No other member, no nesting; ids of deleted items are never pruned.
//
// Records from several programs are serialised with an advisory lock (flock on
// "usage.json.lock" beside the file) around the read, change and atomic replacement, so
// that two programs recording at once never lose each other's entries; the replacement
// itself happens under the vault folder's lock. A record is called on interface threads,
// so it waits for those locks at most `lockWait` in all. A use it could not write stays
// in the process (shared by every log over the same folder) and goes into the file with
// the next record, or with `flushAll`, which every program calls as it ends.
//
// The browser host and the AutoFill plug-in write their uses only while the folder holds an
// account (`Writes::whileVaultStands`): a use that would land after a log-out is dropped, so
// that no program that ends later brings the log back.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vaultstore {

class UsageLog {
public:
    /// A point in time as seconds since 1970 in a double, the precision the file keeps.
    using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
    using Map = std::map<std::string, Date, std::less<>>;

    static constexpr std::string_view fileName = "usage.json";
    static constexpr std::string_view lockFileName = "usage.json.lock";
    /// A larger file reads as damaged, unread.
    static constexpr std::size_t maxFileSize = std::size_t{64} << 20;

    /// The longest a record waits for the locks before it keeps its use for later.
    static constexpr std::chrono::milliseconds lockWait{200};

    /// When a use goes into the file.
    enum class Writes {
        /// Whenever it can (the application's own log).
        always,
        /// Only while "vault.json" exists and no log-out mark stands, both checked under the
        /// vault folder's lock right before the rename; otherwise the use is dropped. Holds
        /// for every log of this process over the same folder once one asked for it.
        whileVaultStands,
    };

    explicit UsageLog(const std::filesystem::path& directory, Writes writes = Writes::always);

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

    /// The map in the file; empty when the file is missing, unreadable or damaged.
    Map load() const;
    /// Sets the entry of `itemID` to `date` (an earlier date replaces a later one), writes
    /// the map back and returns it, whether or not the write succeeded. Into a folder that
    /// does not exist nothing is written (the folder is not created). Waits at most
    /// `lockWait` for the locks; a use not written then (nor one whose write failed) is
    /// kept and written with the next record, and is in every map returned meanwhile.
    Map record(std::string_view itemID, Date date) const;
    /// Writes the uses that earlier records could not, waiting for the locks at most
    /// `wait`. Returns whether none is left.
    bool flush(std::chrono::milliseconds wait) const;
    /// What each program calls as it ends: writes the uses that any log of this process
    /// could not write yet, waiting for the locks at most `wait` in all. Returns whether
    /// none is left.
    static bool flushAll(std::chrono::milliseconds wait) noexcept;
    /// Deletes the file and forgets the uses not written yet; a write of this process under
    /// way is not put in place after it (checked under the vault folder's lock right before
    /// its rename). Any failure, a missing file included, is dropped.
    void clear() const;

    /// The map a file's bytes hold, or nothing for anything but an object of numbers.
    static std::optional<Map> decode(std::string_view bytes);
    /// The file's bytes for a map, or nothing when a date is not a finite number.
    static std::optional<std::string> encode(const Map& map);

private:
    struct Pending;
    struct PendingTable;
    static std::shared_ptr<Pending> pendingFor(const std::filesystem::path& file);
    Map write(std::chrono::steady_clock::time_point deadline) const;

    std::filesystem::path fileURL_;
    std::filesystem::path lockURL_;
    std::shared_ptr<Pending> pending_;
};

}  // namespace vaultstore

#include "vaultstore/storage/UsageLog.hpp"

#include "storage/FileReading.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"

#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"

#include <boost/json/object.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace vaultstore {

namespace {

/// Holds the log's advisory lock while it lives. Without a lock file (a missing or
/// read-only folder) it holds nothing; the write that follows fails on its own then.
class RecordLock {
public:
    explicit RecordLock(const std::filesystem::path& lockFile) {
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~RecordLock() {
        // Closing the descriptor releases the lock.
        if (fd_ >= 0) ::close(fd_);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

UsageLog::UsageLog(const std::filesystem::path& directory)
    : fileURL_(directory / fileName), lockURL_(directory / lockFileName) {}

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
    const RecordLock lock(lockURL_);
    auto map = load();
    map.insert_or_assign(std::string(itemID), date);
    if (const auto bytes = encode(map)) {
        try {
            AtomicFileWriter::write(fileURL_, *bytes);
        } catch (const std::exception&) {
            // Best effort: the caller still gets the map.
        }
    }
    return map;
}

void UsageLog::clear() const {
    ::unlink(fileURL_.c_str());
}

}  // namespace vaultstore

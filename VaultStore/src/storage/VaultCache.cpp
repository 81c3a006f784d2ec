#include "vaultstore/storage/VaultCache.hpp"

#include "storage/CacheFileReader.hpp"
#include "storage/FileReading.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/LogoutMark.hpp"
#include "vaultstore/storage/StorageError.hpp"
#include "vaultstore/storage/VaultFolderLock.hpp"

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/Base64.hpp"

#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>

namespace vaultstore {

namespace {

constexpr std::string_view record = "CachedVault";

using davivived::DecodingError;
using davivived::json::DecodingPath;

/// The one member `key` of `object`, which must be there and not null.
const boost::json::value& requiredMember(const boost::json::object& object, std::string_view key,
                                         const DecodingPath& path) {
    const auto* value = object.if_contains(key);
    if (value == nullptr || value->is_null()) {
        throw DecodingError::keyNotFound(std::string(key), path.codingPath(), fmt::format("\"{}\" is missing", key),
                                         std::string(record));
    }
    return *value;
}

std::string_view requiredString(const boost::json::object& object, std::string_view key, const DecodingPath& path) {
    return davivived::json::readString(requiredMember(object, key, path), path.member(key), record);
}

davivived::KdfConfig decodeKdf(const boost::json::value& value, const DecodingPath& path) {
    const auto& object = davivived::json::readObject(value, path, record);
    const auto algorithmPath = path.member("algorithm");
    const auto rawAlgorithm =
        davivived::json::readInt64(requiredMember(object, "algorithm", path), algorithmPath, record);
    const auto algorithm = davivived::KdfConfig::algorithmFromRawValue(rawAlgorithm);
    if (!algorithm) {
        throw DecodingError::dataCorrupted(algorithmPath.codingPath(),
                                           fmt::format("unknown key-derivation algorithm {}", rawAlgorithm),
                                           std::string(record));
    }
    const auto iterations =
        davivived::json::readInt64(requiredMember(object, "iterations", path), path.member("iterations"), record);
    davivived::KdfConfig kdf{*algorithm, iterations};
    if (kdf.algorithm == davivived::KdfConfig::Algorithm::argon2id) {
        // Read as stored, in range or not: a missing or out-of-range setting is refused by the
        // derivation with the account's own sentence, never guessed.
        const auto optionalInteger = [&](std::string_view key) -> std::optional<std::int64_t> {
            const auto* member = object.if_contains(key);
            if (member == nullptr || member->is_null()) return std::nullopt;
            return davivived::json::readInt64(*member, path.member(key), record);
        };
        kdf.memory = optionalInteger("memory");
        kdf.parallelism = optionalInteger("parallelism");
    }
    return kdf;
}

VaultMetadata decodeMetadata(const boost::json::value& value, const DecodingPath& path) {
    const auto& object = davivived::json::readObject(value, path, record);
    VaultMetadata metadata;
    const auto urlPath = path.member("serverURL");
    metadata.serverURL = std::string(requiredString(object, "serverURL", path));
    if (!boost::urls::parse_absolute_uri(metadata.serverURL)) {
        throw DecodingError::dataCorrupted(urlPath.codingPath(), "\"serverURL\" is not an absolute URL",
                                           std::string(record));
    }
    metadata.email = std::string(requiredString(object, "email", path));
    metadata.kdf = decodeKdf(requiredMember(object, "kdf", path), path.member("kdf"));
    metadata.protectedUserKey = std::string(requiredString(object, "protectedUserKey", path));
    // Files written before the member existed, and by logins that needed no second step,
    // have none.
    if (const auto* twoStep = object.if_contains("twoStepLogin"); twoStep != nullptr && !twoStep->is_null())
        metadata.twoStepLogin = davivived::json::readBool(*twoStep, path.member("twoStepLogin"), record);
    return metadata;
}

}  // namespace

VaultCache::VaultCache(const std::filesystem::path& directory) : fileURL_(directory / fileName) {}

namespace {

/// The file's text in pieces: the metadata as JSON, then the sync body's base64 a block at
/// a time (the alphabet needs no escaping), so the bulk never sits twice in memory.
void encodePieces(const CachedVault& vault, const std::function<void(std::string_view)>& sink) {
    boost::json::object metadata;
    metadata["serverURL"] = vault.metadata.serverURL;
    metadata["email"] = vault.metadata.email;
    metadata["kdf"] = vault.metadata.kdf.toJson();
    metadata["protectedUserKey"] = vault.metadata.protectedUserKey;
    // Written only when true, so the file of an account without two-step login stays as it was.
    if (vault.metadata.twoStepLogin) metadata["twoStepLogin"] = true;
    const auto metadataText = davivived::json::write(boost::json::value(std::move(metadata)));
    sink("{\"metadata\":");
    sink(metadataText);
    sink(",\"syncData\":\"");
    // A multiple of three bytes, so that only the last block carries padding.
    constexpr std::size_t block = std::size_t{3} * 16384;
    const davivived::ByteView data(vault.syncData);
    for (std::size_t at = 0; at < data.size(); at += block) {
        sink(davivived::base64::encode(data.subspan(at, std::min(block, data.size() - at))));
    }
    sink("\"}");
}

}  // namespace

std::string VaultCache::encode(const CachedVault& vault) {
    std::string out;
    out.reserve(vault.syncData.size() / 3 * 4 + 4 + 512);
    encodePieces(vault, [&out](std::string_view piece) { out += piece; });
    return out;
}

namespace {

/// What `decode` reads before the base64: the metadata, and the sync body's text (a view
/// into `text`, or into `copy` when it does not stand in the text as it is).
struct TextParts {
    VaultMetadata metadata;
    std::string_view syncText;
    std::string copy;
};

TextParts readParts(std::string_view text) {
    // The tree leaves out the bulk, the sync body's base64, which is decoded from the text.
    const detail::CacheFileReader document(text);
    const DecodingPath root;
    const auto& object = davivived::json::readObject(document.root(), root, record);
    TextParts parts;
    parts.metadata = decodeMetadata(requiredMember(object, "metadata", root), root.member("metadata"));
    static_cast<void>(requiredString(object, "syncData", root));
    const std::string_view syncText = document.syncText();
    const std::less_equal<const char*> notAfter;
    if (syncText.empty() || (notAfter(text.data(), syncText.data()) &&
                             notAfter(syncText.data() + syncText.size(), text.data() + text.size()))) {
        parts.syncText = syncText;
    } else {
        parts.copy = std::string(syncText);
        parts.syncText = parts.copy;
    }
    return parts;
}

davivived::Bytes decodeSyncText(std::string_view syncText) {
    auto syncData = davivived::base64::decode(syncText);
    if (!syncData) {
        throw DecodingError::dataCorrupted(DecodingPath().member("syncData").codingPath(),
                                           "\"syncData\" is not standard base64", std::string(record));
    }
    return std::move(*syncData);
}

}  // namespace

CachedVault VaultCache::decode(std::string_view bytes) {
    TextParts parts = readParts(bytes);
    CachedVault vault;
    vault.syncData = decodeSyncText(parts.syncText);
    vault.metadata = std::move(parts.metadata);
    return vault;
}

std::string_view VaultCache::Opened::syncText() const noexcept {
    return syncInText_ ? std::string_view(text_->data() + syncOffset_, syncLength_) : std::string_view(syncCopy_);
}

davivived::Bytes VaultCache::Opened::syncData() const {
    return decodeSyncText(syncText());
}

void VaultCache::Opened::checkSyncData() const {
    // A block at a time into a small buffer; padding may only close the last block.
    const std::string_view text = syncText();
    constexpr std::size_t block = 4096;  // a multiple of four
    std::array<std::uint8_t, block / 4 * 3> out{};
    bool valid = text.size() % 4 == 0;
    for (std::size_t at = 0; valid && at < text.size(); at += block) {
        const std::string_view piece = text.substr(at, block);
        valid = (at + block >= text.size() || piece.back() != '=') && davivived::base64::decodeInto(piece, out.data());
    }
    if (!valid) static_cast<void>(decodeSyncText(text));  // throws the error `syncData` gives
}

bool VaultCache::Opened::holdsSyncData(davivived::ByteView syncData) const {
    // Compared a block at a time, as checkSyncData reads it, without decoding the whole.
    const std::string_view text = syncText();
    if (text.size() % 4 != 0 || davivived::base64::decodedSize(text) != syncData.size()) return false;
    constexpr std::size_t block = 4096;  // a multiple of four
    std::array<std::uint8_t, block / 4 * 3> out{};
    std::size_t compared = 0;
    for (std::size_t at = 0; at < text.size(); at += block) {
        const std::string_view piece = text.substr(at, block);
        if ((at + block < text.size() && piece.back() == '=') || !davivived::base64::decodeInto(piece, out.data()))
            return false;
        const std::size_t size = davivived::base64::decodedSize(piece);
        if (!std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size),
                        syncData.begin() + static_cast<std::ptrdiff_t>(compared)))
            return false;
        compared += size;
    }
    return compared == syncData.size();
}

void VaultCache::save(const CachedVault& vault) const {
    stage(vault).commit();
}

namespace {

AtomicFileWriter::Staged stageFile(const std::filesystem::path& file, const CachedVault& vault, bool vaultFolderLock) {
    return AtomicFileWriter::stage(
        file,
        [&vault](const AtomicFileWriter::Sink& sink) {
            encodePieces(vault, [&sink](std::string_view piece) { sink(davivived::asBytes(piece)); });
        },
        AtomicWriteOptions{.vaultFolderLock = vaultFolderLock, .lockDeadline = std::nullopt});
}

/// What tells one file from its replacement: a rename brings a new inode, a rewrite in
/// place (or a touch) a new change time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t changed = 0;
    std::int64_t modified = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size,
                     std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec,
                     std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

AtomicFileWriter::Staged VaultCache::stage(const CachedVault& vault) const {
    return stageFile(fileURL_, vault, true);
}

bool VaultCache::saveIfOwnedBy(const CachedVault& vault, const VaultMetadata& owner) const {
    // Written in full first; the check and the rename then hold the lock for a moment only.
    auto staged = stageFile(fileURL_, vault, false);
    return whileOwnedBy(owner, [&staged] { staged.commit(); });
}

bool VaultCache::whileOwnedBy(const VaultMetadata& owner, const std::function<void()>& action) const {
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto checked = stampOf(fileURL_);
        if (!checked) return false;
        try {
            const auto current = open();
            if (!current) return false;
            current->checkSyncData();
            if (current->metadata() != owner) return false;
        } catch (const std::exception&) {
            return false;  // a file that does not load belongs to nobody
        }
        if (stampOf(fileURL_) != checked) continue;  // replaced while it was read
        const VaultFolderLock lock(fileURL_.parent_path());
        if (stampOf(fileURL_) != checked) continue;  // replaced or removed since
        // Logged out, though the log-out has not removed the file yet.
        if (LogoutMark(fileURL_.parent_path()).stands()) return false;
        action();
        return true;
    }
    return false;
}

std::optional<CachedVault> VaultCache::load() const {
    auto opened = open();
    if (!opened) return std::nullopt;
    CachedVault vault;
    vault.syncData = opened->syncData();
    vault.metadata = std::move(opened->metadata_);
    return vault;
}

std::optional<VaultCache::Opened> VaultCache::open() const {
    if (!AtomicFileWriter::entryExists(fileURL_)) return std::nullopt;
    Opened opened;
    auto file = detail::readLargeFile(fileURL_, maxFileSize);
    opened.text_ = std::move(file.buffer);
    opened.textSize_ = file.size;
    const std::string_view text(opened.text_->data(), opened.textSize_);
    TextParts parts = readParts(text);
    opened.metadata_ = std::move(parts.metadata);
    if (parts.copy.empty()) {
        opened.syncOffset_ = parts.syncText.empty() ? 0 : static_cast<std::size_t>(parts.syncText.data() - text.data());
        opened.syncLength_ = parts.syncText.size();
    } else {
        opened.syncInText_ = false;
        opened.syncCopy_ = std::move(parts.copy);
    }
    return opened;
}

void VaultCache::markCurrent() const {
    // Null times: now, by the file system's clock, as a write would set it.
    if (::utimensat(AT_FDCWD, fileURL_.c_str(), nullptr, 0) != 0)
        throw StorageError::fileSystem("utimensat", fileURL_, errno);
}

namespace {

/// Removes `file`; the caller holds the vault folder's lock. A missing file is not an error.
void unlinkCache(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        throw StorageError::fileSystem("unlink", file, errno);
}

}  // namespace

void VaultCache::clear() const {
    const auto folder = fileURL_.parent_path();
    {
        const VaultFolderLock lock(folder);
        unlinkCache(fileURL_);
    }
    // Copies of the vault that killed writers left under temporary names go too.
    AtomicFileWriter::sweepTemporaries(folder);
}

bool VaultCache::clearIf(const std::function<bool()>& stillWanted) const {
    const auto folder = fileURL_.parent_path();
    bool wanted = false;
    {
        const VaultFolderLock lock(folder);
        wanted = stillWanted();
        if (wanted) unlinkCache(fileURL_);
    }
    AtomicFileWriter::sweepTemporaries(folder);
    return wanted;
}

bool VaultCache::removeIfLockFree() const {
    const int folderFd = ::open(fileURL_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened has no lock file anyone could hold either.
    const auto lock = VaultFolderLock::tryUntil(folderFd, std::chrono::steady_clock::now());
    if (folderFd >= 0) ::close(folderFd);
    if (!lock) return false;
    unlinkCache(fileURL_);
    return true;
}

void VaultCache::sweepTemporaries() const {
    AtomicFileWriter::sweepTemporaries(fileURL_.parent_path());
}

std::optional<davivived::Instant> VaultCache::savedAt() const {
    struct stat info {};
    if (::lstat(fileURL_.c_str(), &info) != 0) return std::nullopt;
    const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return davivived::Instant(std::chrono::floor<std::chrono::milliseconds>(since));
}

bool VaultCache::hasCache() const {
    return AtomicFileWriter::entryExists(fileURL_);
}

}  // namespace vaultstore

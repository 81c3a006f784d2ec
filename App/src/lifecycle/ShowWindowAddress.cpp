#include "corvanta/lifecycle/ShowWindowAddress.hpp"

#include <QByteArray>

#include <openssl/evp.h>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace corvanta {

namespace {

// Of a path's SHA-256, this many bytes name its address: as unlikely to meet another path's as
// any folder's device and inode, and short enough for a socket in a deep runtime folder.
constexpr qsizetype kPathHashBytes = 16;

/// The address with this name in the abstract namespace and in `runtimeFolder`.
ShowWindowAddress named(const QString& name, const std::filesystem::path& runtimeFolder) {
    ShowWindowAddress address{{}, name};
    if (!runtimeFolder.empty()) {
        const std::filesystem::path socket = runtimeFolder / name.toStdString();
        // A path that does not fit a socket address would be cut short by whoever binds it.
        if (socket.native().size() < sizeof(sockaddr_un::sun_path)) {
            address.privateSocket = QString::fromStdString(socket.native());
        }
    }
    return address;
}

}  // namespace

ShowWindowAddress ShowWindowAddress::ofFolder(std::uint64_t device, std::uint64_t inode,
                                              const std::filesystem::path& runtimeFolder) {
    return named(QStringLiteral("corvanta-instance-%1-%2")
                     .arg(static_cast<qulonglong>(device), 0, 16)
                     .arg(static_cast<qulonglong>(inode), 0, 16),
                 runtimeFolder);
}

ShowWindowAddress ShowWindowAddress::ofPath(const std::filesystem::path& path,
                                            const std::filesystem::path& runtimeFolder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Deliberately falls back to the path as given: only a relative path without a working
    // folder gets here, and every start over it names it the same way.
    if (error) absolute = path;
    std::filesystem::path normal = absolute.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    // SHA-256 through OpenSSL, as every hash of ours. Should it fail (no memory), the path has no
    // address: nobody listens at an empty name and a start asking there hears nobody, so it
    // runs as it did before paths had addresses, rather than share one name with every path.
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    std::size_t length = 0;
    const std::string& text = normal.native();
    if (EVP_Q_digest(nullptr, "SHA256", nullptr, text.data(), text.size(), digest, &length) != 1 ||
        length < static_cast<std::size_t>(kPathHashBytes)) {
        return {};
    }
    const QByteArray hashed(reinterpret_cast<const char*>(digest), kPathHashBytes);
    return named(QStringLiteral("corvanta-path-") + QString::fromLatin1(hashed.toHex()), runtimeFolder);
}

std::filesystem::path ShowWindowAddress::privateRuntimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/') return {};
    struct stat status {};
    if (::stat(value, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return {};
    }
    return value;
}

}  // namespace corvanta

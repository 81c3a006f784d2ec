#include "corvanta/lifecycle/ShowWindowAddress.hpp"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

namespace corvanta {

ShowWindowAddress ShowWindowAddress::ofFolder(std::uint64_t device, std::uint64_t inode,
                                              const std::filesystem::path& runtimeFolder) {
    const QString name = QStringLiteral("corvanta-instance-%1-%2")
                             .arg(static_cast<qulonglong>(device), 0, 16)
                             .arg(static_cast<qulonglong>(inode), 0, 16);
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

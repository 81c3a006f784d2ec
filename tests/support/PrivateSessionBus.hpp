#pragma once
// A D-Bus session bus of the test's own, with nothing activatable on it unless the test
// adds a service file, and optionally a fresh gnome-keyring Secret Service with an
// unlocked login keyring. While it lives, DBUS_SESSION_BUS_ADDRESS points at it; the
// daemons it started are stopped (by their own process ids) when it goes.

#include "EnvironmentOverride.hpp"
#include "ExternalCommand.hpp"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace corvanta::testing {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const noexcept { return address_; }
    /// A folder for the test's own files (HOME of the keyring daemon lives below it).
    const std::filesystem::path& folder() const noexcept { return folder_.path(); }

    /// Makes `name` activatable by running `command` (through /bin/sh) when it is first called.
    void addActivatableService(std::string_view name, std::string_view command);
    /// Starts gnome-keyring's Secret Service on this bus with an unlocked login keyring and
    /// waits until it owns its name. Throws std::runtime_error when it does not come up.
    void startKeyring();

private:
    bool nameHasOwner(std::string_view name) const;
    pid_t ownerProcess(std::string_view name) const;

    TemporaryFolder folder_;
    std::string address_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    std::unique_ptr<EnvironmentOverride> addressOverride_;
};

}  // namespace corvanta::testing

/*
 * Starts a private dbus-daemon from a config written into a temporary folder, reads back its
 * address and process id, and points DBUS_SESSION_BUS_ADDRESS at it until destruction. Service
 * files written to the folder's services directory make names activatable. startKeyring launches
 * gnome-keyring-daemon on that bus and polls until it owns org.freedesktop.secrets, then keeps its
 * pid. Bus queries run gdbus through a shell and read its printed output. The destructor sends
 * SIGTERM by pid, keyring first and then the bus, before restoring the environment.
 */
#include "PrivateSessionBus.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace corvanta::testing {

namespace {

/// The standard output of a shell command, or nothing when it fails.
std::string outputOf(const std::string& command) {
    // Collects all of the command's standard output in 256-byte pieces; a failed popen gives an
    // empty string, which callers take as failure.
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    return output;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
    const auto services = folder_ / "services";
    std::filesystem::create_directory(services);
    const auto config = folder_ / "bus.conf";
    {
        std::ofstream out(config);
        // The policy lets any name be owned and any message be sent, and activation looks in the
        // services folder named here.
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir="
            << folder_.path().string()
            << "</listen>\n"
               "  <servicedir>"
            << services.string()
            << "</servicedir>\n"
               "  <limit name=\"service_start_timeout\">3000</limit>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
    }
    // --print-address=1 and --print-pid=1 both write to standard output, address first, so the
    // first line is the address and the next is the pid; with --fork the command returns while the
    // daemon keeps running.
    const auto output =
        outputOf("dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" + shellQuote(config.string()) +
                 " 2>/dev/null");
    const auto newline = output.find('\n');
    if (newline == std::string::npos) throw std::runtime_error("dbus-daemon did not start");
    address_ = output.substr(0, newline);
    // stol reads the leading digits of the pid line and stops at its newline.
    busPid_ = static_cast<pid_t>(std::stol(output.substr(newline + 1)));
    addressOverride_ = std::make_unique<EnvironmentOverride>("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateSessionBus::~PrivateSessionBus() {
    // The pids stay -1 when never set, so only daemons that were started get a signal.
    if (keyringPid_ > 0) ::kill(keyringPid_, SIGTERM);
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    addressOverride_.reset();
}

void PrivateSessionBus::addActivatableService(std::string_view name, std::string_view command) {
    std::ofstream out(folder_ / "services" / (std::string(name) + ".service"));
    // The command is quoted as a single shell argument, so activation hands it to /bin/sh
    // unchanged.
    out << "[D-BUS Service]\nName=" << name << "\nExec=/bin/sh -c " << shellQuote(command) << "\n";
}

bool PrivateSessionBus::nameHasOwner(std::string_view name) const {
    // A successful call prints something like "(true,)"; any output containing "true" counts, and
    // a failed call prints nothing and so gives false.
    return outputOf("gdbus call --address " + shellQuote(address_) +
                    " --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
                    " --method org.freedesktop.DBus.NameHasOwner " +
                    std::string(name) + " 2>/dev/null")
               .find("true") != std::string::npos;
}

pid_t PrivateSessionBus::ownerProcess(std::string_view name) const {
    const auto output = outputOf("gdbus call --address " + shellQuote(address_) +
                                 " --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
                                 " --method org.freedesktop.DBus.GetConnectionUnixProcessID " +
                                 std::string(name) + " 2>/dev/null");
    // "(uint32 1234,)"
    const auto space = output.find(' ');
    if (space == std::string::npos) return -1;
    // From "(uint32 1234,)" the text after the space, "1234,)", parses as 1234 because stol stops
    // at the comma; with no space the call failed and the result is -1.
    return static_cast<pid_t>(std::stol(output.substr(space + 1)));
}

void PrivateSessionBus::startKeyring() {
    const auto home = folder_ / "home";
    const auto runtime = folder_ / "runtime";
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(runtime);
    // The runtime folder gets owner-only permissions; with HOME and XDG_RUNTIME_DIR set below the
    // test folder, the daemon's files stay inside it.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string command = "env HOME=" + shellQuote(home.string()) +
                                " XDG_RUNTIME_DIR=" + shellQuote(runtime.string()) +
                                " DBUS_SESSION_BUS_ADDRESS=" + shellQuote(address_) +
                                " gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1";
    // A nonzero result from running the daemon command throws before any polling starts.
    if (runCommandWithInput(command, "private-bus-password") != 0) {
        throw std::runtime_error("gnome-keyring-daemon did not start");
    }
    // Up to 100 checks, 50 ms apart, about 5 seconds in all, for the daemon to take its name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (nameHasOwner("org.freedesktop.secrets")) {
            keyringPid_ = ownerProcess("org.freedesktop.secrets");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("gnome-keyring did not take its name on the private bus");
}

}  // namespace corvanta::testing

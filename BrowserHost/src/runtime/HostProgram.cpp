#include "runtime/HostProgram.hpp"

#include "clipboard/DetachedClipboardCopier.hpp"
#include "messaging/StandardInputReader.hpp"
#include "messaging/VaultRequestHandler.hpp"
#include "messaging/WipingMemoryResource.hpp"
#include "runtime/CallerCheck.hpp"
#include "runtime/HostRuntime.hpp"
#include "runtime/SessionQueue.hpp"

#include "davivived/crypto/DerivationGate.hpp"
#include "platform/auth/PolkitAuthenticator.hpp"
#include "platform/lock/DBusLockSignalSource.hpp"
#include "vaultstore/browser/ExtensionSessionHandler.hpp"
#include "vaultstore/extension/ExtensionVaultUnlocker.hpp"
#include "vaultstore/fill/CredentialIdentityPublishing.hpp"
#include "vaultstore/lock/LockEpoch.hpp"
#include "vaultstore/storage/SecretServiceKeyStore.hpp"
#include "vaultstore/storage/SharedContainer.hpp"
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>

namespace krvhost {
namespace {

// One write, so a reply frame is never interleaved with anything; a pipe only returns
// short for a signal, and the rest then follows at once.
bool writeToStandardOutput(std::string_view frame) {
    while (!frame.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, frame.data(), frame.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // EPIPE: the browser stopped reading
        frame.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Standard error belongs to the refused-caller line alone: whatever a library might print
// later (a missing bus, a failing clipboard) goes nowhere.
void silenceStandardError() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

std::filesystem::path ownExecutable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path vaultFolder() {
    try {
        return vaultstore::SharedContainer::vaultDirectory();
    } catch (const std::exception&) {
        // No home folder can be named. A folder below a device can never exist, so the
        // host answers as it would without a vault, and nothing is read from or written to
        // whatever folder the browser started it in.
        return "/dev/null/corvanta";
    }
}

// The unlocker the host keeps for its whole run: the application's cache, the stored user
// key behind the device-owner check, and the usage log (whose uses go in only while the
// folder holds an account: none lands after a log-out). No refresh-token store and no URL
// session: the browser protocol never writes to the server (its only write is the local
// usage log), so the host does not load the network library at all. No AutoFill
// identities to publish.
vaultstore::ExtensionVaultUnlocker makeUnlocker(const std::filesystem::path& folder,
                                                const std::shared_ptr<platform::Authenticator>& authenticator) {
    auto userKeys = std::make_shared<vaultstore::SecretServiceKeyStore>(
        std::string(vaultstore::SharedContainer::keychainService),
        std::string(vaultstore::SharedContainer::keychainAccessGroup), true, "userKey", true, authenticator);
    return vaultstore::ExtensionVaultUnlocker(
        vaultstore::VaultCache(folder), std::move(userKeys),
        vaultstore::UsageLog(folder, vaultstore::UsageLog::Writes::whileVaultStands), std::nullopt, nullptr,
        std::make_shared<vaultstore::NoOpCredentialIdentityPublisher>());
}

// Ends the host. A fill recorded while the application held the usage log's lock is
// written first, within the same bound as a record.
[[noreturn]] void end(int status) {
    vaultstore::UsageLog::flushAll(vaultstore::UsageLog::lockWait);
    std::_Exit(status);
}

davivived::Instant now() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

int HostProgram::run(int argc, char** argv, std::string_view allowedOrigin) {
    // A closed standard output shows as a failed write, which ends the host cleanly.
    std::signal(SIGPIPE, SIG_IGN);
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));

    if (!CallerCheck::accepts(arguments, allowedOrigin)) {
        const std::string_view line = CallerCheck::refusal;
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        return 1;
    }
    silenceStandardError();

    QCoreApplication application(argc, argv);

    // The clipboard owner is a program of its own: only it loads Qt's graphical libraries,
    // and only when a value is copied.
    const DetachedClipboardCopier copier(DetachedClipboardCopier::ownerProgramFor(ownExecutable()));
    const std::filesystem::path folder = vaultFolder();
    const auto authenticator = std::make_shared<platform::PolkitAuthenticator>();
    vaultstore::ExtensionSessionHandler session(
        makeUnlocker(folder, authenticator), std::chrono::seconds(300), nullptr,
        [&copier](std::string_view value) { return copier.copy(value); }, authenticator,
        // Answers carry passwords and other vault content: their memory is wiped when freed.
        boost::json::make_shared_resource<WipingMemoryResource>());
    VaultRequestHandler handler(session, now);
    const vaultstore::LockEpoch lockEpoch(folder / vaultstore::LockEpoch::fileName);
    HostRuntime runtime(
        handler, [&lockEpoch] { return lockEpoch.read(); }, writeToStandardOutput);

    // Declared after everything its tasks use. The process ends from inside a task, so
    // nothing queued after the end of input ever runs.
    SessionQueue queue;

    // Screen lock and session lock or switch lock the host; sleep is the application's.
    const auto lockSignals = platform::DBusLockSignalSource::forDesktop();
    lockSignals->setHandler([&queue, &runtime](platform::LockSignal signal) {
        if (signal == platform::LockSignal::sleep) return;
        queue.enqueue([&runtime] { runtime.sendLock(); });
    });

    // Every key derivation a request starts goes behind this gate. The end of input closes it
    // at once, not in its turn on the queue: the unlock deriving then gives up, and the host
    // ends without waiting for a derivation that cannot be interrupted.
    const auto derivations = std::make_shared<davivived::DerivationGate>();
    const StandardInputReader input(STDIN_FILENO, [&queue, &runtime, derivations](davivived::SecureBytes chunk) {
        if (chunk.empty()) derivations->close();
        queue.enqueue([&runtime, derivations, chunk = std::move(chunk)] {
            const davivived::DerivationGate::Scope scope(derivations);
            const HostRuntime::Outcome outcome = runtime.processInput(chunk);
            if (outcome != HostRuntime::Outcome::running) end(HostRuntime::exitStatus(outcome));
        });
    });

    QCoreApplication::exec();
    end(0);
}

}  // namespace krvhost

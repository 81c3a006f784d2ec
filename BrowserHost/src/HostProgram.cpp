#include "HostProgram.hpp"

#include "CallerCheck.hpp"
#include "ClipboardOwner.hpp"
#include "DetachedClipboardCopier.hpp"
#include "HostRuntime.hpp"
#include "ProvisionalRequestHandler.hpp"
#include "SessionQueue.hpp"
#include "StandardInputReader.hpp"

#include "platform/lock/DBusLockSignalSource.hpp"
#include "vaultstore/browser/BrowserIntegration.hpp"
#include "vaultstore/lock/LockEpoch.hpp"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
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

}  // namespace

int HostProgram::run(int argc, char** argv) {
    // A closed standard output shows as a failed write, which ends the host cleanly.
    std::signal(SIGPIPE, SIG_IGN);
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (ClipboardOwner::isSelected(arguments)) return ClipboardOwner::run(argc, argv);

    if (!CallerCheck::accepts(arguments, vaultstore::BrowserIntegration::allowedOrigin())) {
        const std::string_view line = CallerCheck::refusal;
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        return 1;
    }
    silenceStandardError();

    QCoreApplication application(argc, argv);

    const DetachedClipboardCopier copier(ownExecutable());
    ProvisionalRequestHandler handler([&copier](std::string_view value) { return copier.copy(value); });
    const vaultstore::LockEpoch lockEpoch = vaultstore::LockEpoch::inVaultDirectory();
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

    const StandardInputReader input(STDIN_FILENO, [&queue, &runtime](davivived::SecureBytes chunk) {
        queue.enqueue([&runtime, chunk = std::move(chunk)] {
            const HostRuntime::Outcome outcome = runtime.processInput(chunk);
            if (outcome != HostRuntime::Outcome::running) std::_Exit(HostRuntime::exitStatus(outcome));
        });
    });

    QCoreApplication::exec();
    std::_Exit(0);
}

}  // namespace krvhost

#include "clipboard/ClipboardOwner.hpp"

#include "clipboard/ExpiringCopier.hpp"

#include "davivived/core/Bytes.hpp"
#include "platform/clipboard/QtClipboard.hpp"
#include "platform/display/DisplayProbe.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace krvhost {
namespace {

void report(bool tookClipboard) {
    const char status = tookClipboard ? '1' : '0';
    while (::write(STDOUT_FILENO, &status, 1) < 0 && errno == EINTR) {
    }
    ::close(STDOUT_FILENO);
}

// The whole value, or nothing when it is too long or the pipe failed.
bool readValue(davivived::SecureString& value) {
    value.reserve(4096);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            davivived::secureWipe(buffer, sizeof buffer);
            return false;
        }
        if (n == 0) break;
        if (value.size() + static_cast<std::size_t>(n) > ClipboardOwner::maxValueLength) {
            davivived::secureWipe(buffer, sizeof buffer);
            return false;
        }
        value.append(buffer, static_cast<std::size_t>(n));
    }
    davivived::secureWipe(buffer, sizeof buffer);
    return !value.empty();
}

void silence(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

bool ClipboardOwner::isSelected(std::span<const char* const> arguments) {
    if (arguments.size() != 2 || arguments[1] == nullptr || std::string_view(arguments[1]) != modeSwitch) return false;
    struct stat input {};
    return ::fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode);
}

int ClipboardOwner::run(int argc, char** argv) {
    // The value must never reach a core file or a debugger of another user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    // Detach: the starter only waits for this first process, which leaves at once; the
    // owner lives on in the session the starter gave it, outside the browser's reach.
    const pid_t child = ::fork();
    if (child < 0) {
        report(false);
        return 1;
    }
    if (child > 0) ::_exit(0);
    ::setsid();  // a no-op when the starter already made a session
    // Nothing of the starter's beyond the two pipes and the silenced error stream.
    ::close_range(3, ~0U, 0);

    // The display is asked, within its bound, before the value is taken from the pipe: on a
    // display that cannot be opened or does not answer, the owner leaves at once and never
    // holds the value at all.
    if (!platform::DisplayProbe::prepareQt(argc, argv)) {
        report(false);
        return 1;
    }
    davivived::SecureString value;
    if (!readValue(value)) {
        report(false);
        return 1;
    }
    ::close(STDIN_FILENO);

    qInstallMessageHandler(silence);
    QGuiApplication application(argc, argv);
    platform::QtClipboard clipboard;
    ExpiringCopier copier(clipboard, ExpiringCopier::hostInterval,
                          [&application](std::chrono::milliseconds delay, std::function<void()> task) {
                              QTimer::singleShot(delay, &application, [&application, task = std::move(task)] {
                                  task();
                                  QGuiApplication::quit();
                              });
                          });
    const bool copied = copier.copy(value);
    davivived::secureWipe(value.data(), value.size());
    value.clear();
    report(copied);
    if (!copied) return 1;

    // Someone else took the clipboard: nothing is left to serve or to clear.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &application,
                     [&clipboard](QClipboard::Mode mode) {
                         if (mode == QClipboard::Clipboard && !clipboard.ownsContent()) QGuiApplication::quit();
                     });
    QGuiApplication::exec();
    return 0;
}

}  // namespace krvhost

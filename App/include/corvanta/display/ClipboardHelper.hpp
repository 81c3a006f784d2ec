#pragma once
// The application's one way to copy a vault value: the value goes on the clipboard as plain
// text with the secret marker (so clipboard history tools skip it), and the clipboard is
// cleared after a delay unless someone copied something else in the meantime: a timed
// clearing only ever removes what we put there.
//
// The clipboard and the scheduler of the delayed clearing are injected, so tests run the
// 30 seconds without waiting for them. Clearings still pending when the application quits
// are carried out then (with the same "only if unchanged" test), so a copied secret does not
// outlive the application on the clipboard.

#include "platform/clipboard/Clipboard.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class QCoreApplication;
class QObject;

namespace corvanta {

class ClipboardHelper final {
public:
    /// Runs a task once after a delay on a monotonic clock (time asleep does not count), on
    /// the thread the helper lives on.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

    /// The delay every copy of the application uses.
    static constexpr std::chrono::seconds copyInterval{30};

    ClipboardHelper(platform::Clipboard& clipboard, Scheduler scheduler);
    ~ClipboardHelper();
    ClipboardHelper(const ClipboardHelper&) = delete;
    ClipboardHelper& operator=(const ClipboardHelper&) = delete;

    /// Replaces the clipboard's content by `value` (unchanged, not trimmed) marked as a secret,
    /// and schedules one clearing `clearAfter` from now. Nothing is reported: a copy that did
    /// not reach the desktop still schedules its clearing.
    void copy(std::string_view value, std::chrono::milliseconds clearAfter = copyInterval);

    /// Clears the clipboard when its change count is still `changeCount`; otherwise someone
    /// else's content is there and stays.
    void clearIfUnchanged(std::uint64_t changeCount);

    /// Carries out the pending clearings at once (the application is quitting): clears the
    /// clipboard when it still holds the value of the last copy. Later scheduled runs of
    /// those clearings then do nothing.
    void clearPendingNow();

    /// How many scheduled clearings have not run yet.
    int pendingClearings() const noexcept { return pending_; }

    /// Runs clearPendingNow() when `application` is about to quit.
    void clearPendingAtQuit(QCoreApplication& application);

    /// A scheduler over Qt's precise single-shot timers (monotonic), whose tasks run on the
    /// thread of `context` and are dropped when `context` is destroyed.
    static Scheduler qtScheduler(QObject* context);

private:
    platform::Clipboard& clipboard_;
    Scheduler scheduler_;
    int pending_ = 0;
    std::uint64_t lastCopyCount_ = 0;
    /// Bumped by clearPendingNow(): clearings scheduled before it are void.
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanta

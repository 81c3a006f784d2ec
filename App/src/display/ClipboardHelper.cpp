/*
 * Copies a value to the clipboard and clears it after a delay, but only if the clipboard's change
 * count still equals the one read just after the copy, so anything copied since is left alone.
 * pending_ counts scheduled clears, and generation_ lets clearPendingNow void every scheduled one
 * at once. alive_ is a shared flag set false in the destructor, so late timers and the quit hook
 * do nothing after the helper is gone.
 */
#include "corvanta/display/ClipboardHelper.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace corvanta {

ClipboardHelper::ClipboardHelper(platform::Clipboard& clipboard, Scheduler scheduler)
    : clipboard_(clipboard), scheduler_(std::move(scheduler)) {}

ClipboardHelper::~ClipboardHelper() {
    *alive_ = false;
}

void ClipboardHelper::copy(std::string_view value, std::chrono::milliseconds clearAfter) {
    // setText replaces the whole content: the plain text and the marker, nothing else.
    (void)clipboard_.setText(value, /*concealed=*/true);
    const std::uint64_t count = clipboard_.changeCount();
    // Kept for clearPendingNow, which needs only the latest copy's count.
    lastCopyCount_ = count;
    ++pending_;
    scheduler_(clearAfter, [this, alive = std::weak_ptr<bool>(alive_), count, generation = generation_] {
        const auto stillThere = alive.lock();
        if (!stillThere || !*stillThere) return;
        // A clear scheduled before clearPendingNow ran belongs to an older generation and is
        // dropped, so pending_ is not counted down twice.
        if (generation != generation_) return;
        --pending_;
        clearIfUnchanged(count);
    });
}

void ClipboardHelper::clearIfUnchanged(std::uint64_t changeCount) {
    if (clipboard_.changeCount() == changeCount) clipboard_.clear();
}

void ClipboardHelper::clearPendingNow() {
    if (pending_ == 0) return;
    // Only the last copy can still be on the clipboard: every earlier one was replaced by it.
    clearIfUnchanged(lastCopyCount_);
    pending_ = 0;
    ++generation_;
}

void ClipboardHelper::clearPendingAtQuit(QCoreApplication& application) {
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [this, alive = std::weak_ptr<bool>(alive_)] {
                         const auto stillThere = alive.lock();
                         if (stillThere && *stillThere) clearPendingNow();
                     });
}

ClipboardHelper::Scheduler ClipboardHelper::qtScheduler(QObject* context) {
    return [guard = QPointer<QObject>(context)](std::chrono::milliseconds delay, std::function<void()> task) {
        // Once the context object is destroyed, no timer is started and the task never runs.
        if (guard.isNull()) return;
        QTimer::singleShot(delay, Qt::PreciseTimer, guard.data(), std::move(task));
    };
}

}  // namespace corvanta

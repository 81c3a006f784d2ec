#pragma once
// Test doubles of the item displays' surroundings: a clipboard that records what it holds, a
// scheduler on a virtual monotonic clock, and a ticker clock the test moves by hand; and the
// lookups of a context menu's entries.

#include "EventLoopWait.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/Ticker.hpp"
#include "platform/clipboard/Clipboard.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvanta::testing {

/// The object a pointer from a lookup points at; a test error (thrown) when there is none.
template <typename T>
T& must(T* pointer) {
    if (pointer == nullptr) throw std::logic_error("expected an object, found none");
    return *pointer;
}

/// The texts of a context menu's entries, in order.
inline QStringList actionTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* entry : menu->actions()) texts << entry->text();
    return texts;
}

/// The context menu's entry with this text; null when there is none.
inline QAction* action(QMenu* menu, const QString& text) {
    for (QAction* entry : menu->actions()) {
        if (entry->text() == text) return entry;
    }
    return nullptr;
}

/// The menu's entry that reads `text`, as Qt's own menus name theirs ("&Copy\tCtrl+C" reads
/// "Copy"): compared without the shortcut after the tab and without the mnemonic's '&'; null
/// when there is none.
inline QAction* menuEntry(QMenu* menu, QString text) {
    text.remove(QLatin1Char('&'));
    QAction* found = nullptr;
    for (QAction* entry : menu->actions()) {
        if (entry->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == text) found = entry;
    }
    return found;
}

/// The popup menu on screen once one has opened (waited for); null when none opens in time.
inline QMenu* openedPopupMenu() {
    if (!waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; })) return nullptr;
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

/// The clipboard's content as a list of (format, bytes), like a desktop clipboard offers it.
class FakeClipboard final : public platform::Clipboard {
public:
    bool setText(std::string_view text, bool concealed) override {
        formats.clear();
        formats.emplace_back("text/plain", std::string(text));
        if (concealed) formats.emplace_back("x-kde-passwordManagerHint", "secret");
        ++changes;
        ++writes;
        return true;
    }
    void clear() override {
        formats.clear();
        ++changes;
        ++clears;
    }
    std::uint64_t changeCount() const override { return changes; }

    /// Another program copies `text`.
    void foreignCopy(const std::string& text) {
        formats = {{"text/plain", text}};
        ++changes;
    }
    std::optional<std::string> text() const {
        for (const auto& [format, bytes] : formats) {
            if (format == "text/plain") return bytes;
        }
        return std::nullopt;
    }

    std::vector<std::pair<std::string, std::string>> formats;
    std::uint64_t changes = 0;
    int writes = 0;
    int clears = 0;
};

/// Tasks run when the virtual monotonic clock passes their deadline.
class FakeScheduler {
public:
    ClipboardHelper::Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> task) {
            tasks_.push_back({now_ + delay, std::move(task)});
        };
    }
    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        for (;;) {
            auto next = tasks_.end();
            for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                if (it->due <= until && (next == tasks_.end() || it->due < next->due)) next = it;
            }
            if (next == tasks_.end()) break;
            now_ = next->due;
            auto task = std::move(next->task);
            tasks_.erase(next);
            task();
        }
        now_ = until;
    }
    std::size_t waiting() const { return tasks_.size(); }

private:
    struct Task {
        std::chrono::milliseconds due;
        std::function<void()> task;
    };
    std::chrono::milliseconds now_{0};
    std::vector<Task> tasks_;
};

/// A clock the test sets; a ticker over it that ticks only on fire().
class ManualClock {
public:
    explicit ManualClock(davivived::Instant start) : now_(start) {}
    Ticker::Clock clock() {
        return [this] { return now_; };
    }
    void set(davivived::Instant at) { now_ = at; }
    void advance(std::chrono::milliseconds by) { now_ += by; }
    davivived::Instant now() const { return now_; }

private:
    davivived::Instant now_;
};

/// Everything a display needs, over the fakes.
struct FakeDisplayServices {
    explicit FakeDisplayServices(davivived::Instant start = davivived::Instant(std::chrono::seconds(1'700'000'000)))
        : clock(start) {}
    FakeClipboard clipboard;
    FakeScheduler scheduler;
    ClipboardHelper helper{clipboard, scheduler.scheduler()};
    ManualClock clock;
    Ticker ticker{clock.clock(), Ticker::Mode::manual};
    std::vector<std::string> opened;
    DisplayServices services{helper, ticker, [this](const std::string& url) { opened.push_back(url); }};
};

}  // namespace corvanta::testing

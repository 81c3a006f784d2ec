/*
 * Tests the copier that puts a value on the clipboard marked as concealed and clears it when its
 * interval ends, using a fake clipboard with a change count and a clock the test moves by hand.
 * The copier is given the clock's scheduler, which only stores each task with its due time;
 * nothing runs until the test calls advance. The expected results show that a deadline clears the
 * clipboard only while it still holds that copy, and that a copy the clipboard refused reports
 * failure and schedules nothing.
 */
#include "clipboard/ExpiringCopier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using krvhost::ExpiringCopier;

// A clipboard shared with "other programs" (the test), with a change count.
class FakeClipboard final : public platform::Clipboard {
public:
    bool setText(std::string_view text, bool concealed) override {
        // Refusing without changing anything lets a test model a value that never reached the
        // clipboard.
        if (!reachable) return false;
        content = text;
        markedSecret = concealed;
        // Every change bumps the count, whether it comes from setText, clear or another program,
        // so a count saved at copy time differs from the current one once anything else has
        // written.
        ++changes;
        return true;
    }
    void clear() override {
        content.clear();
        ++changes;
    }
    std::uint64_t changeCount() const override { return changes; }

    void otherProgramCopies(std::string text) {
        content = std::move(text);
        markedSecret = false;
        ++changes;
    }

    bool reachable = true;
    std::string content;
    bool markedSecret = false;
    std::uint64_t changes = 0;
};

// A clock the test moves: scheduled tasks run when their time has come.
class ManualClock {
public:
    ExpiringCopier::Scheduler scheduler() {
        // The lambda captures this, so the clock must outlive the copier holding the scheduler;
        // the fixture declares clock_ before copier_, so the clock is destroyed last.
        return [this](std::chrono::milliseconds delay, std::function<void()> task) {
            pending_.push_back({now_ + delay, std::move(task)});
        };
    }
    void advance(std::chrono::milliseconds by) {
        // Tasks due at or before the new time are erased, then run, in the order they were
        // scheduled. Example: a task due at 60 s survives advance(59s) and runs on the following
        // advance(1s).
        now_ += by;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due <= now_) {
                auto task = std::move(it->task);
                it = pending_.erase(it);
                task();
            } else {
                ++it;
            }
        }
    }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        std::chrono::milliseconds due;
        std::function<void()> task;
    };
    std::chrono::milliseconds now_{0};
    std::vector<Pending> pending_;
};

class ExpiringCopierTests : public ::testing::Test {
protected:
    FakeClipboard clipboard_;
    ManualClock clock_;
    // hostInterval is the lifetime under test; the first test pins it at 60 seconds.
    ExpiringCopier copier_{clipboard_, ExpiringCopier::hostInterval, clock_.scheduler()};
};

TEST_F(ExpiringCopierTests, ValueIsMarkedSecretAndClearedAfterSixtySeconds) {
    ASSERT_TRUE(copier_.copy("hunter2"));
    EXPECT_EQ(clipboard_.content, "hunter2");
    EXPECT_TRUE(clipboard_.markedSecret);
    clock_.advance(59s);
    EXPECT_EQ(clipboard_.content, "hunter2");
    clock_.advance(1s);
    EXPECT_EQ(clipboard_.content, "");
}

TEST_F(ExpiringCopierTests, AnotherProgramsLaterContentSurvives) {
    ASSERT_TRUE(copier_.copy("hunter2"));
    clock_.advance(10s);
    clipboard_.otherProgramCopies("shopping list");
    clock_.advance(50s);
    EXPECT_EQ(clipboard_.content, "shopping list");
}

TEST_F(ExpiringCopierTests, SecondCopyIsClearedByItsOwnDeadlineOnly) {
    ASSERT_TRUE(copier_.copy("first"));
    clock_.advance(30s);
    ASSERT_TRUE(copier_.copy("second"));
    clock_.advance(30s);  // the first deadline finds the clipboard changed
    EXPECT_EQ(clipboard_.content, "second");
    // The second copy was made at 30 s, so its own deadline of 30 + 60 = 90 s is reached only now.
    clock_.advance(30s);
    EXPECT_EQ(clipboard_.content, "");
}

TEST_F(ExpiringCopierTests, ValueThatNeverReachedTheClipboardReportsFailureAndSchedulesNothing) {
    clipboard_.reachable = false;
    EXPECT_FALSE(copier_.copy("hunter2"));
    EXPECT_EQ(clock_.pendingCount(), 0U);
}

}  // namespace

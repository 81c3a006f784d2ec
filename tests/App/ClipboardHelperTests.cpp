// The concealed clipboard's timed clearing on a fake clipboard and a virtual clock: what a
// copy writes, when it is cleared, and that someone else's content is never removed.

#include "DisplayFakes.hpp"
#include "corvanta/display/ClipboardHelper.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;
using corvanta::ClipboardHelper;
using corvanta::testing::FakeClipboard;
using corvanta::testing::FakeScheduler;

namespace {

// Declaration order matters: clipboard_ and scheduler_ are built before helper_, which takes both
// in its initializer, so they must stay above it.
class ClipboardHelperTest : public ::testing::Test {
protected:
    FakeClipboard clipboard_;
    FakeScheduler scheduler_;
    ClipboardHelper helper_{clipboard_, scheduler_.scheduler()};
};

TEST_F(ClipboardHelperTest, CopyOffersThePlainTextAndTheSecretHintOnly) {
    // The text keeps its leading space and trailing newline, so the helper writes it as given,
    // without trimming. The hint is a second format beside the plain text, with the value
    // "secret".
    helper_.copy(" s3cret \n");
    const std::vector<std::pair<std::string, std::string>> expected{{"text/plain", " s3cret \n"},
                                                                    {"x-kde-passwordManagerHint", "secret"}};
    EXPECT_EQ(clipboard_.formats, expected);
    // Each copy schedules one clearing.
    EXPECT_EQ(helper_.pendingClearings(), 1);
}

TEST_F(ClipboardHelperTest, ClearsThirtySecondsAfterTheCopy) {
    helper_.copy("code");
    // At 29.999 seconds the text is still there; the next millisecond reaches exactly 30 seconds,
    // which is when the clearing runs.
    scheduler_.advance(29'999ms);
    EXPECT_EQ(clipboard_.text(), "code");
    scheduler_.advance(1ms);
    EXPECT_TRUE(clipboard_.formats.empty());
    EXPECT_EQ(helper_.pendingClearings(), 0);
}

// Our copy is at 0 s, theirs at 12 s, and our clearing runs at 30 s. Because it finds the
// clipboard changed, it writes nothing at all, so clears stays 0.
TEST_F(ClipboardHelperTest, SomeoneElsesCopyInTheMeantimeSurvives) {
    helper_.copy("ours");
    scheduler_.advance(12s);
    clipboard_.foreignCopy("theirs");
    scheduler_.advance(30s);
    EXPECT_EQ(clipboard_.text(), "theirs");
    EXPECT_EQ(clipboard_.clears, 0);
}

// The first copy at 0 s schedules a clearing for 30 s, and the second at 10 s schedules one for 40
// s. Only the 40-second run clears.
TEST_F(ClipboardHelperTest, TwoCopiesTenSecondsApartClearThirtySecondsAfterTheSecond) {
    helper_.copy("first");
    scheduler_.advance(10s);
    helper_.copy("second");
    scheduler_.advance(20s);  // the first copy's clearing finds the count changed
    EXPECT_EQ(clipboard_.text(), "second");
    EXPECT_EQ(clipboard_.clears, 0);
    scheduler_.advance(10s);
    EXPECT_TRUE(clipboard_.formats.empty());
    EXPECT_EQ(clipboard_.clears, 1);
}

TEST_F(ClipboardHelperTest, PendingClearingsRunAtQuitOnlyIfTheClipboardIsUnchanged) {
    helper_.copy("a");
    helper_.copy("b");
    // Two clearings are pending but the clipboard is emptied once, as clears == 1 below confirms.
    helper_.clearPendingNow();
    EXPECT_TRUE(clipboard_.formats.empty());
    EXPECT_EQ(helper_.pendingClearings(), 0);
    // The scheduled runs are void now: a later copy by someone else is left alone.
    clipboard_.foreignCopy("theirs");
    // This covers both runs scheduled at 30 s.
    scheduler_.advance(60s);
    EXPECT_EQ(clipboard_.text(), "theirs");
    EXPECT_EQ(clipboard_.clears, 1);

    helper_.copy("c");
    clipboard_.foreignCopy("again theirs");
    // Our "c" is pending, but someone else wrote after it, so quitting leaves their text.
    helper_.clearPendingNow();
    EXPECT_EQ(clipboard_.text(), "again theirs");

    // Nothing pending: quitting touches nothing.
    clipboard_.foreignCopy("last");
    helper_.clearPendingNow();
    EXPECT_EQ(clipboard_.text(), "last");
}

// The helper is destroyed while its clearing is still queued in the scheduler. The task still runs
// at 30 s and must touch neither the clipboard nor the destroyed helper.
TEST_F(ClipboardHelperTest, AClearingAfterTheHelperIsGoneDoesNothing) {
    auto helper = std::make_unique<ClipboardHelper>(clipboard_, scheduler_.scheduler());
    helper->copy("x");
    helper.reset();
    scheduler_.advance(30s);
    EXPECT_EQ(clipboard_.text(), "x");
}

TEST(ClipboardHelperQt, QuittingTheApplicationClearsWhatIsPending) {
    int argc = 1;
    char name[] = "ClipboardHelperTests";
    char* argv[] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, so both are locals that outlive the
    // application object in this scope.
    QCoreApplication application(argc, argv);
    FakeClipboard clipboard;
    ClipboardHelper helper(clipboard, ClipboardHelper::qtScheduler(&application));
    helper.clearPendingAtQuit(application);
    helper.copy("secret");
    // Quit long before the 30 seconds are over.
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(clipboard.formats.empty());
    EXPECT_EQ(helper.pendingClearings(), 0);
}

TEST(ClipboardHelperQt, QtSchedulerRunsTheTaskAfterTheDelay) {
    int argc = 1;
    char name[] = "ClipboardHelperTests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    FakeClipboard clipboard;
    ClipboardHelper helper(clipboard, ClipboardHelper::qtScheduler(&application));
    // This passes a 20 ms delay instead of the default 30 seconds. Quitting at 500 ms leaves the
    // Qt timer time to fire first.
    helper.copy("short", 20ms);
    QTimer::singleShot(500, &application, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(clipboard.formats.empty());
    EXPECT_EQ(clipboard.clears, 1);
}

}  // namespace

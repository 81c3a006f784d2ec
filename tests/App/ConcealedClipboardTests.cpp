// The concealed clipboard on a real X clipboard: a display of the test's own (Xvfb), read by
// xclip as the user's other programs would read it. The 30-second delay runs on a virtual
// clock; only the clipboard is real.

#include "DisplayFakes.hpp"
#include "EventLoopWait.hpp"
#include "XClipboard.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "platform/clipboard/QtClipboard.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using corvanta::ClipboardHelper;
using corvanta::testing::FakeScheduler;

namespace {

using corvanta::testing::clipboardApplication;
using corvanta::testing::clipboardTargets;
using corvanta::testing::waitUntil;
using corvanta::testing::xclip;

TEST(ConcealedClipboard, ACopyCarriesTheHintAndIsGoneThirtySecondsLater) {
    clipboardApplication();
    platform::QtClipboard clipboard;
    FakeScheduler scheduler;
    ClipboardHelper helper(clipboard, scheduler.scheduler());

    helper.copy("hunter2 ");
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("hunter2 "));
    const QStringList offered = clipboardTargets();
    EXPECT_TRUE(offered.contains(QStringLiteral("x-kde-passwordManagerHint"))) << offered.join(' ').toStdString();
    EXPECT_EQ(xclip({QStringLiteral("-t"), QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("-o")}),
              QStringLiteral("secret"));

    scheduler.advance(29s);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("hunter2 "));
    scheduler.advance(1s);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QString());
    EXPECT_FALSE(clipboardTargets().contains(QStringLiteral("x-kde-passwordManagerHint")));
}

TEST(ConcealedClipboard, AnotherProgramsCopyIsNotCleared) {
    clipboardApplication();
    platform::QtClipboard clipboard;
    FakeScheduler scheduler;
    ClipboardHelper helper(clipboard, scheduler.scheduler());

    helper.copy("ours");
    const auto afterOurs = clipboard.changeCount();
    xclip({QStringLiteral("-i")}, "theirs");
    ASSERT_TRUE(waitUntil([&] { return clipboard.changeCount() != afterOurs; }));
    scheduler.advance(30s);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("theirs"));
}

}  // namespace

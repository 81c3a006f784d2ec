// The clipboard on a display of the test's own (Xvfb), read and replaced by xclip, another
// X client, as a user's other programs would.

#include "platform/clipboard/QtClipboard.hpp"

#include "EventLoopWait.hpp"
#include "XClipboard.hpp"

#include <gtest/gtest.h>

namespace {

using corvanta::testing::clipboardApplication;
using corvanta::testing::waitUntil;
using corvanta::testing::xclip;

// A concealed copy must raise the change count and leave this process as owner. Its text,
// non-ASCII letters included, must read back unchanged through xclip. The password-manager hint
// target must be offered with the content "secret". A later plain copy must stop offering that
// target.
TEST(QtClipboardTests, ConcealedTextReachesOtherProgramsWithTheSecretHint) {
    clipboardApplication();
    platform::QtClipboard clipboard;
    const std::uint64_t before = clipboard.changeCount();
    ASSERT_TRUE(clipboard.setText("pässwörd", /*concealed=*/true));
    EXPECT_GT(clipboard.changeCount(), before);
    EXPECT_TRUE(clipboard.ownsContent());
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("pässwörd"));
    const QString targets = xclip({QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")});
    EXPECT_TRUE(targets.contains(QLatin1String("x-kde-passwordManagerHint"))) << targets.toStdString();
    EXPECT_EQ(xclip({QStringLiteral("-t"), QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("-o")}),
              QStringLiteral("secret"));

    ASSERT_TRUE(clipboard.setText("plain", /*concealed=*/false));
    EXPECT_FALSE(xclip({QStringLiteral("-t"), QStringLiteral("TARGETS"), QStringLiteral("-o")})
                     .contains(QLatin1String("x-kde-passwordManagerHint")));
}

// xclip -i takes the selection from another X client. The change reaches this process
// asynchronously, so the test waits for changeCount to move. Only then does it check that
// ownership is lost and that the other program's text is served.
TEST(QtClipboardTests, AnotherProgramsCopyCountsAsAChangeAndEndsOurOwnership) {
    clipboardApplication();
    platform::QtClipboard clipboard;
    ASSERT_TRUE(clipboard.setText("ours", true));
    const std::uint64_t afterOurs = clipboard.changeCount();
    // xclip -i keeps serving its text in the background after it returns.
    xclip({QStringLiteral("-i")}, "theirs");
    ASSERT_TRUE(waitUntil([&] { return clipboard.changeCount() != afterOurs; }));
    EXPECT_FALSE(clipboard.ownsContent());
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QStringLiteral("theirs"));
}

// Clearing counts as a change, and afterwards another program reads an empty clipboard.
TEST(QtClipboardTests, ClearEmptiesTheClipboard) {
    clipboardApplication();
    platform::QtClipboard clipboard;
    ASSERT_TRUE(clipboard.setText("gone soon", true));
    const std::uint64_t count = clipboard.changeCount();
    clipboard.clear();
    EXPECT_GT(clipboard.changeCount(), count);
    EXPECT_EQ(xclip({QStringLiteral("-o")}), QString());
}

}  // namespace

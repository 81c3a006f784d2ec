// Which arguments ask a program for its version, and the line it answers with.

#include "platform/program/VersionOption.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace {

using platform::VersionOption;

// Only the exact --version asks for the version, and only after the program name and before a lone
// "--". Longer, shorter, unprefixed and valued spellings do not. Each case goes through both
// requested and answer, which takes argc and argv as main receives them, and the two must agree.
TEST(VersionOptionTests, OnlyTheWholeOptionBeforeTheEndOfOptionsAsksForTheVersion) {
    // clang-format off
    const struct {
        std::vector<const char*> arguments;
        bool requested;
    } cases[] = {
        {{"Corvanta"}, false},
        {{"Corvanta", "--version"}, true},
        {{"Corvanta", "-platform", "offscreen", "--version"}, true},
        {{"KRVHost", "chrome-extension://abc/", "--version"}, true},
        {{"Corvanta", "--", "--version"}, false},
        {{"Corvanta", "--versions"}, false},
        {{"Corvanta", "-version"}, false},
        {{"Corvanta", "version"}, false},
        {{"Corvanta", "--version=1"}, false},
        // The program's own name is no argument.
        {{"--version"}, false},
        {{}, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The arguments joined with a space after each, shown by SCOPED_TRACE on any failure.
        const std::string shown = [&] {
            std::string text;
            for (const char* argument : c.arguments) text += std::string(argument) + " ";
            return text;
        }();
        SCOPED_TRACE(shown);
        EXPECT_EQ(VersionOption::requested(c.arguments), c.requested);
        EXPECT_EQ(
            VersionOption::answer(static_cast<int>(c.arguments.size()), c.arguments.data(), "Corvanta").has_value(),
            c.requested);
    }
}

// The version must be three dot-separated numbers. line must give the name passed in, one space,
// that version and a newline.
TEST(VersionOptionTests, TheLineIsTheNameASpaceAndTheDottedVersion) {
    EXPECT_TRUE(std::regex_match(std::string(VersionOption::version()), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
        << VersionOption::version();
    EXPECT_EQ(VersionOption::line("KRVHost"), "KRVHost " + std::string(VersionOption::version()) + "\n");
}

}  // namespace

// Where the host finds its clipboard owner: in the installed layout's private program folder
// (PREFIX/libexec/corvanta beside PREFIX/bin), else beside itself, as in the build folder.

#include "clipboard/DetachedClipboardCopier.hpp"

#include "ExternalCommand.hpp"
#include "Files.hpp"

#include <gtest/gtest.h>

namespace {

using corvanta::testing::TemporaryFolder;
using krvhost::DetachedClipboardCopier;

TEST(DetachedClipboardCopierTests, TheOwnerIsFoundInThePrivateProgramFolderElseBesideTheHost) {
    // clang-format off
    const struct {
        const char* name;
        std::vector<const char*> present;
        const char* expected;
    } cases[] = {
        {"installed", {"usr/bin/KRVHost", "usr/libexec/corvanta/krvhost-clipboard"}, "usr/libexec/corvanta/krvhost-clipboard"},
        {"build folder", {"build/bin/KRVHost", "build/bin/krvhost-clipboard"}, "build/bin/krvhost-clipboard"},
        // An owner left beside the host by an older install gives way to the current one.
        {"both", {"usr/bin/KRVHost", "usr/bin/krvhost-clipboard", "usr/libexec/corvanta/krvhost-clipboard"},
         "usr/libexec/corvanta/krvhost-clipboard"},
        // Nowhere: the path beside the host, whose start then fails like any missing owner.
        {"missing", {"usr/bin/KRVHost"}, "usr/bin/krvhost-clipboard"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder root;
        for (const char* file : c.present) {
            std::filesystem::create_directories((root / file).parent_path());
            corvanta::testing::writeFile(root / file, davivived::asBytes("#!/bin/sh\n"));
        }
        const std::filesystem::path host = root / c.present.front();
        EXPECT_EQ(DetachedClipboardCopier::ownerProgramFor(host).lexically_normal(), root / c.expected);
    }
}

}  // namespace

/*
 * Tests how SharedContainer picks and prepares the vault folder. vaultDirectory() takes the path
 * from XDG_DATA_HOME, then from HOME, then from the account's home in the password database, and
 * createVaultDirectory() creates that folder or narrows its permissions to the owner alone. Each
 * test sets the environment through EnvironmentOverride objects before calling in. Tests that
 * touch the disk aim the lookup at a TemporaryFolder, and they read permissions back with stat.
 */
#include "vaultstore/storage/SharedContainer.hpp"
#include "vaultstore/storage/StorageError.hpp"

#include "EnvironmentOverride.hpp"
#include "ErrorCapture.hpp"
#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

using corvanta::testing::EnvironmentOverride;
using corvanta::testing::TemporaryFolder;
using vaultstore::SharedContainer;
using vaultstore::StorageError;

namespace {

// Keeps the permission bits together with the setuid, setgid and sticky bits, and drops the
// file-type bits, so a folder created with 0700 compares equal to 0700u. If stat fails, the EXPECT
// records it and the zeroed struct yields 0.
mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

}  // namespace

// Pins the three fixed identifiers, so any change to them fails here rather than going unnoticed.
TEST(SharedContainer, FixedNames) {
    EXPECT_EQ(SharedContainer::appGroup, "group.com.corvanta");
    EXPECT_EQ(SharedContainer::keychainService, "com.corvanta.userkey");
    EXPECT_EQ(SharedContainer::keychainAccessGroup, "com.corvanta.shared");
}

// Only an absolute XDG_DATA_HOME is used. Unset, empty, relative and tilde-prefixed values all
// fall back to HOME plus .local/share, and a trailing slash is absorbed by lexically_normal on the
// result.
TEST(SharedContainer, VaultDirectoryFollowsTheXdgRule) {
    struct Case {
        std::optional<std::string> dataHome;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"/data/x",          "/data/x/corvanta"},
        {"/data/x/",         "/data/x/corvanta"},
        {std::nullopt,       "/home/tester/.local/share/corvanta"},
        {"",                 "/home/tester/.local/share/corvanta"},
        {"relative/data",    "/home/tester/.local/share/corvanta"},
        {"~/data",           "/home/tester/.local/share/corvanta"},
    };
    // clang-format on
    EnvironmentOverride home("HOME", "/home/tester");
    for (const auto& c : cases) {
        // A fresh override for each case, living only for one loop iteration; nullopt stands for
        // an unset variable.
        EnvironmentOverride dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(SharedContainer::vaultDirectory().lexically_normal(), std::filesystem::path(c.expected))
            << c.dataHome.value_or("<unset>");
    }
}

// With XDG_DATA_HOME unset and HOME either unset or relative, the path comes from the passwd entry
// of the real user ID.
TEST(SharedContainer, WithoutAUsableHomeTheAccountsHomeFolderServes) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const auto expected = std::filesystem::path(entry->pw_dir) / ".local" / "share" / "corvanta";
    EnvironmentOverride dataHome("XDG_DATA_HOME", std::nullopt);
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("rel")}) {
        EnvironmentOverride homeOverride("HOME", home);
        EXPECT_EQ(SharedContainer::vaultDirectory(), expected);
    }
}

// Missing parents are created too, and every folder the call creates gets 0700.
TEST(SharedContainer, CreatesTheFolderAndItsParentsReadableOnlyByTheUser) {
    TemporaryFolder root;
    // With the umask at zero, a folder created with default permissions would come out 0777, so
    // the 0700 checks prove the code sets its modes explicitly. The old mask is restored right
    // after the call.
    const mode_t previous = ::umask(0);
    EnvironmentOverride dataHome("XDG_DATA_HOME", std::nullopt);
    EnvironmentOverride home("HOME", root.path().string());
    const auto folder = SharedContainer::createVaultDirectory();
    ::umask(previous);
    EXPECT_EQ(folder, root / ".local/share/corvanta");
    EXPECT_EQ(permissionsOf(root / ".local"), 0700u);
    EXPECT_EQ(permissionsOf(root / ".local/share"), 0700u);
    EXPECT_EQ(permissionsOf(folder), 0700u);
    // A second call finds it there and changes nothing.
    EXPECT_EQ(SharedContainer::createVaultDirectory(), folder);
}

// An existing vault folder at 0755 is narrowed to 0700, while its parent keeps 0755.
TEST(SharedContainer, NarrowsAnExistingFolderOthersCouldReach) {
    TemporaryFolder root;
    EnvironmentOverride dataHome("XDG_DATA_HOME", root.path().string());
    std::filesystem::create_directory(root / "corvanta");
    ::chmod((root / "corvanta").c_str(), 0755);
    ::chmod(root.path().c_str(), 0755);
    SharedContainer::createVaultDirectory();
    EXPECT_EQ(permissionsOf(root / "corvanta"), 0700u);
    // Folders above the vault folder are not ours to change.
    EXPECT_EQ(permissionsOf(root.path()), 0755u);
}

// When a regular file sits where the folder belongs, the call throws a StorageError of kind
// fileSystem that carries ENOTDIR.
TEST(SharedContainer, AFileWhereTheFolderShouldBeIsAnError) {
    TemporaryFolder root;
    EnvironmentOverride dataHome("XDG_DATA_HOME", root.path().string());
    corvanta::testing::writeFile(root / "corvanta", davivived::asBytes("not a folder"));
    // thrownBy runs the lambda and returns the StorageError it throws.
    const auto error = corvanta::testing::thrownBy<StorageError>([] { SharedContainer::createVaultDirectory(); });
    EXPECT_EQ(error.kind(), StorageError::Case::fileSystem);
    EXPECT_EQ(error.errorNumber(), ENOTDIR);
}

// A symlink to a folder is kept as the returned path, not resolved, and the permission change
// lands on the link's target.
TEST(SharedContainer, ALinkToTheUsersOwnFolderIsAccepted) {
    TemporaryFolder root;
    EnvironmentOverride dataHome("XDG_DATA_HOME", root.path().string());
    std::filesystem::create_directory(root / "real");
    std::filesystem::create_directory_symlink(root / "real", root / "corvanta");
    EXPECT_EQ(SharedContainer::createVaultDirectory(), root / "corvanta");
    EXPECT_EQ(permissionsOf(root / "real"), 0700u);
}

/*
 * Tests the registration of the browser's native-messaging host. manifestData gives the exact
 * manifest bytes for a host path. install writes that manifest into NativeMessagingHosts under
 * each browser configuration folder present in the config home, and status reports one row per
 * browser by comparing what is on disk with those bytes. The config home is XDG_CONFIG_HOME when
 * that is absolute, and HOME/.config otherwise. For a packaged installation, a manifest under the
 * system root that names the packaged host covers its browser, so install writes no user manifest
 * for it and removes a conflicting one. install returns every path it counts as set up and stops
 * at the first failure.
 */
#include "vaultstore/browser/BrowserIntegration.hpp"

#include "EnvironmentOverride.hpp"
#include "ExternalCommand.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace {

using corvanta::testing::TemporaryFolder;
using vaultstore::BrowserIntegration;
using State = BrowserIntegration::State;
using Status = BrowserIntegration::BrowserStatus;

// No file exists at this path; install and status only write it into manifests and compare it as
// text.
constexpr std::string_view hostPath = "/opt/corvanta/bin/KRVHost";

std::string contents(const std::filesystem::path& file) {
    // A file that is missing or cannot be read gives an empty string.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path manifestIn(const TemporaryFolder& home, std::string_view configFolder) {
    // The user manifest's place, under the given base folder and a browser's configuration folder.
    return home / configFolder / "NativeMessagingHosts" / "com.corvanta.host.json";
}

TEST(BrowserIntegrationTests, ManifestHasSortedKeysPrettyLayoutAndEscapedSlashes) {
    EXPECT_EQ(BrowserIntegration::allowedOrigin(), "chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna/");
    // Keys are sorted, indented by two spaces and separated by " : ", every slash is escaped as
    // \/, and there is no trailing newline.
    EXPECT_EQ(BrowserIntegration::manifestData(hostPath),
              "{\n"
              "  \"allowed_origins\" : [\n"
              "    \"chrome-extension:\\/\\/hjmcaeklpbdfgnoiahcejbkmdplofgna\\/\"\n"
              "  ],\n"
              "  \"description\" : \"Corvanta browser integration\",\n"
              "  \"name\" : \"com.corvanta.host\",\n"
              "  \"path\" : \"\\/opt\\/corvanta\\/bin\\/KRVHost\",\n"
              "  \"type\" : \"stdio\"\n"
              "}");
    // A path that needs JSON escaping stays one faithful string.
    EXPECT_NE(BrowserIntegration::manifestData("/a \"b\"\\c").find("\"\\/a \\\"b\\\"\\\\c\""), std::string::npos);
}

TEST(BrowserIntegrationTests, ManifestIsJsonThatNamesTheHostAndTheOneExtension) {
    const TemporaryFolder folder;
    corvanta::testing::writeFile(folder / "m.json", davivived::asBytes(BrowserIntegration::manifestData(hostPath)));
    // Python's json module parses the manifest independently of the project's own writer.
    // Comparing dictionaries ignores key order and escaping, and a failed assert makes the exit
    // status non-zero.
    const std::string check =
        "import json,sys; m=json.load(open(sys.argv[1])); "
        "assert m=={'name':'com.corvanta.host','description':'Corvanta browser integration',"
        "'path':'/opt/corvanta/bin/KRVHost','type':'stdio',"
        "'allowed_origins':['chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna/']}, m";
    EXPECT_EQ(corvanta::testing::runCommand("python3 -c " + corvanta::testing::shellQuote(check) + " " +
                                            (folder / "m.json").string()),
              0);
}

TEST(BrowserIntegrationTests, NothingIsCreatedForBrowsersThatAreNotInstalled) {
    const TemporaryFolder home;
    // With no configuration folders, install writes nothing and returns an empty list.
    EXPECT_TRUE(BrowserIntegration::install(home.path(), hostPath).empty());
    EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath),
              (std::vector<Status>{{"Chrome", State::browserAbsent}, {"Edge", State::browserAbsent}}));
    // Not even a folder is created in the home.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 0);
}

TEST(BrowserIntegrationTests, InstallWritesIntoEachInstalledBrowserAndStatusFollows) {
    // Each combination of the three configuration folders, with the rows they give.
    // clang-format off
    const struct {
        std::vector<std::string_view> present;
        State chrome;
        State edge;
    } cases[] = {
        {{".config/chromium"}, State::installed, State::browserAbsent},
        {{".config/google-chrome"}, State::installed, State::browserAbsent},
        {{".config/microsoft-edge"}, State::browserAbsent, State::installed},
        {{".config/google-chrome", ".config/chromium", ".config/microsoft-edge"}, State::installed, State::installed},
    };
    // clang-format on
    for (const auto& c : cases) {
        const TemporaryFolder home;
        // Only the folders of this case exist.
        for (const auto folder : c.present) std::filesystem::create_directories(home / folder);
        for (const auto& row : BrowserIntegration::status(home.path(), hostPath)) {
            // Before install, a browser whose folder exists is stale and one without is absent.
            EXPECT_EQ(row.state, row.browser == "Chrome" ? (c.chrome == State::browserAbsent ? c.chrome : State::stale)
                                                         : (c.edge == State::browserAbsent ? c.edge : State::stale));
        }
        const auto written = BrowserIntegration::install(home.path(), hostPath);
        // One manifest per folder present. The order of c.present in the last case (google-chrome,
        // chromium, then edge) is also the order install writes in.
        ASSERT_EQ(written.size(), c.present.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(written[i], manifestIn(home, c.present[i]));
            EXPECT_EQ(contents(written[i]), BrowserIntegration::manifestData(hostPath));
            struct stat info {};
            ASSERT_EQ(::stat(written[i].c_str(), &info), 0);
            // The manifest is readable and writable by its owner only.
            EXPECT_EQ(info.st_mode & 0777, 0600U);
        }
        EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath),
                  (std::vector<Status>{{"Chrome", c.chrome}, {"Edge", c.edge}}));
    }
}

// One row covers both the google-chrome and chromium folders, and it is stale until each of them
// holds the manifest.
TEST(BrowserIntegrationTests, ChromeRowIsStaleUntilEveryChromeFolderHoldsTheManifest) {
    const TemporaryFolder home;
    std::filesystem::create_directories(home / ".config/google-chrome");
    BrowserIntegration::install(home.path(), hostPath);
    std::filesystem::create_directories(home / ".config/chromium");
    // A chromium folder added after the first install makes the first row stale again.
    EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath).front().state, State::stale);
    const auto written = BrowserIntegration::install(home.path(), hostPath);
    // Both paths come back: the untouched google-chrome manifest and the new chromium one.
    EXPECT_EQ(written.size(), 2U);
    EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath).front().state, State::installed);
}

TEST(BrowserIntegrationTests, IdenticalManifestIsLeftUntouchedAndADifferentOneRewritten) {
    const TemporaryFolder home;
    std::filesystem::create_directories(home / ".config/microsoft-edge");
    const auto manifest = manifestIn(home, ".config/microsoft-edge");
    BrowserIntegration::install(home.path(), hostPath);
    struct stat first {};
    ASSERT_EQ(::stat(manifest.c_str(), &first), 0);
    // An identical manifest is still returned among the paths install counts as set up.
    EXPECT_EQ(BrowserIntegration::install(home.path(), hostPath), std::vector{manifest});
    struct stat second {};
    ASSERT_EQ(::stat(manifest.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    // The same inode and modification time show that the file was neither replaced nor rewritten.
    EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);

    // Another host path, the same content with unescaped slashes, and a broken file: stale,
    // and the next install puts the expected bytes back.
    const std::string unescaped = [] {
        std::string text = BrowserIntegration::manifestData(hostPath);
        // Removes the backslash before each slash. The search restarts at the same index because
        // the erase moved the slash back onto it.
        for (std::size_t at = text.find("\\/"); at != std::string::npos; at = text.find("\\/", at)) text.erase(at, 1);
        return text;
    }();
    for (const std::string& other :
         {BrowserIntegration::manifestData("/elsewhere/KRVHost"), unescaped, std::string("{")}) {
        corvanta::testing::writeFile(manifest, davivived::asBytes(other));
        // The comparison is on exact bytes, so even the same data with unescaped slashes counts as
        // stale.
        EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath).back().state, State::stale);
        BrowserIntegration::install(home.path(), hostPath);
        EXPECT_EQ(contents(manifest), BrowserIntegration::manifestData(hostPath));
        EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath).back().state, State::installed);
    }
}

// Folders are handled in order. google-chrome is written, chromium fails because
// NativeMessagingHosts is a file there, and edge is never reached.
TEST(BrowserIntegrationTests, InstallStopsAtTheFirstFailureAndKeepsWhatWasWritten) {
    const TemporaryFolder home;
    std::filesystem::create_directories(home / ".config/google-chrome");
    // A file where Chromium's folder of hosts must go.
    std::filesystem::create_directories(home / ".config/chromium");
    corvanta::testing::writeFile(home / ".config/chromium/NativeMessagingHosts", davivived::asBytes("x"));
    std::filesystem::create_directories(home / ".config/microsoft-edge");
    // The failure reaches the caller instead of being skipped.
    EXPECT_ANY_THROW(BrowserIntegration::install(home.path(), hostPath));
    EXPECT_TRUE(std::filesystem::exists(manifestIn(home, ".config/google-chrome")));
    EXPECT_FALSE(std::filesystem::exists(manifestIn(home, ".config/microsoft-edge")));
    EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath),
              (std::vector<Status>{{"Chrome", State::stale}, {"Edge", State::stale}}));
}

TEST(BrowserIntegrationTests, HostPathIsTheCanonicalHostBesideTheApplication) {
    const TemporaryFolder folder;
    std::filesystem::create_directories(folder / "real/bin");
    corvanta::testing::writeFile(folder / "real/bin/KRVHost", davivived::asBytes(""));
    std::filesystem::create_directory_symlink(folder / "real/bin", folder / "link");
    // The temporary folder may itself sit behind a link, so the expected path is canonicalised
    // too.
    const auto canonicalFolder = std::filesystem::canonical(folder.path());
    // The host is KRVHost in the program's own folder, with the symbolic link and the "." resolved
    // away.
    EXPECT_EQ(BrowserIntegration::hostExecutablePath(folder / "link/./Corvanta"), canonicalFolder / "real/bin/KRVHost");
    // Without an argument it still gives an absolute path ending in KRVHost.
    EXPECT_TRUE(BrowserIntegration::hostExecutablePath().is_absolute());
    EXPECT_EQ(BrowserIntegration::hostExecutablePath().filename(), "KRVHost");
}

TEST(BrowserIntegrationTests, TheBrowsersAreLookedForWhereXdgConfigHomeSays) {
    // An absolute XDG_CONFIG_HOME is where the browsers keep their folders, so the
    // manifests go there and the status reads there; HOME/.config is not looked at. A
    // relative value is no valid setting and leaves HOME/.config.
    const TemporaryFolder home;
    const TemporaryFolder config;
    std::filesystem::create_directories(home / ".config/google-chrome");
    // The first row comes from chromium under the config home. The google-chrome folder under HOME
    // is ignored while the override is in force.
    std::filesystem::create_directories(config / "chromium");
    {
        const corvanta::testing::EnvironmentOverride configHome("XDG_CONFIG_HOME", config.path().string());
        EXPECT_EQ(BrowserIntegration::configHomeOf(home.path()), config.path());
        EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath),
                  (std::vector<Status>{{"Chrome", State::stale}, {"Edge", State::browserAbsent}}));
        EXPECT_EQ(BrowserIntegration::install(home.path(), hostPath), std::vector{manifestIn(config, "chromium")});
        EXPECT_EQ(BrowserIntegration::status(home.path(), hostPath).front().state, State::installed);
        EXPECT_FALSE(std::filesystem::exists(manifestIn(home, ".config/google-chrome")));
    }
    // No value, an empty one and a relative one all give HOME/.config.
    for (const std::optional<std::string>& unused : {std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>("relative/config")}) {
        const corvanta::testing::EnvironmentOverride configHome("XDG_CONFIG_HOME", unused);
        EXPECT_EQ(BrowserIntegration::configHomeOf(home.path()), home / ".config");
        EXPECT_EQ(BrowserIntegration::install(home.path(), hostPath),
                  std::vector{manifestIn(home, ".config/google-chrome")});
    }
}

// ---- the manifests a package installs for every user -------------------------------------------

struct SystemManifestTest : ::testing::Test {
    TemporaryFolder home;
    // The systemRoot under which the system manifest folders, such as etc/chromium, are looked
    // for.
    TemporaryFolder root;
    const std::string packagedHost = "/usr/bin/KRVHost";
    // This program path is what marks an installation as packaged. The last test shows that other
    // program paths with the same system manifest are not covered.
    BrowserIntegration::Installation packaged{.program = "/usr/bin/Corvanta", .systemRoot = root.path()};

    SystemManifestTest() {
        // All three browser configuration folders exist in every test of this fixture.
        for (const char* folder : {".config/google-chrome", ".config/chromium", ".config/microsoft-edge"}) {
            std::filesystem::create_directories(home / folder);
        }
    }

    std::filesystem::path systemManifest(std::string_view folder) const {
        // The system layout uses a lower-case, hyphenated native-messaging-hosts folder, unlike
        // the user's NativeMessagingHosts.
        return root / folder / "native-messaging-hosts/com.corvanta.host.json";
    }
    void placeSystemManifest(std::string_view folder, const std::string& content) const {
        std::filesystem::create_directories(systemManifest(folder).parent_path());
        corvanta::testing::writeFile(systemManifest(folder), davivived::asBytes(content));
    }
};

TEST_F(SystemManifestTest, ThePackagedProgramWritesNoUserManifestWhereTheSystemOneNamesItsHost) {
    // Chromium and Edge have the package's manifests, Chrome has none: only Chrome gets one of
    // the user's own, and every row counts as set up.
    placeSystemManifest("etc/chromium", BrowserIntegration::manifestData(packagedHost));
    placeSystemManifest("etc/opt/edge", BrowserIntegration::manifestData(packagedHost));
    EXPECT_EQ(BrowserIntegration::status(home.path(), packagedHost, packaged),
              (std::vector<Status>{{"Chrome", State::stale}, {"Edge", State::installed}}));
    EXPECT_EQ(BrowserIntegration::install(home.path(), packagedHost, packaged),
              (std::vector{manifestIn(home, ".config/google-chrome"), systemManifest("etc/chromium"),
                           systemManifest("etc/opt/edge")}));
    EXPECT_TRUE(std::filesystem::exists(manifestIn(home, ".config/google-chrome")));
    EXPECT_FALSE(std::filesystem::exists(home / ".config/chromium/NativeMessagingHosts"));
    EXPECT_FALSE(std::filesystem::exists(home / ".config/microsoft-edge/NativeMessagingHosts"));
    EXPECT_EQ(BrowserIntegration::status(home.path(), packagedHost, packaged),
              (std::vector<Status>{{"Chrome", State::installed}, {"Edge", State::installed}}));
    // A browser that is not there stays absent, whatever the package put in /etc.
    std::filesystem::remove_all(home / ".config/microsoft-edge");
    EXPECT_EQ(BrowserIntegration::status(home.path(), packagedHost, packaged).back().state, State::browserAbsent);
}

// A user manifest that names the packaged host leaves the row installed. One that names another
// host makes it stale, and install deletes it.
TEST_F(SystemManifestTest, AUserManifestLeftByAnotherInstallGivesWayToTheSystemOne) {
    // The browsers read the user's folder first: another host named there hides the system
    // manifest until the install takes it away; one naming the same host does no harm.
    placeSystemManifest("etc/opt/edge", BrowserIntegration::manifestData(packagedHost));
    const auto edge = manifestIn(home, ".config/microsoft-edge");
    std::filesystem::create_directories(edge.parent_path());
    corvanta::testing::writeFile(edge, davivived::asBytes(BrowserIntegration::manifestData(packagedHost)));
    EXPECT_EQ(BrowserIntegration::status(home.path(), packagedHost, packaged).back().state, State::installed);
    corvanta::testing::writeFile(edge, davivived::asBytes(BrowserIntegration::manifestData("/usr/local/bin/KRVHost")));
    EXPECT_EQ(BrowserIntegration::status(home.path(), packagedHost, packaged).back().state, State::stale);
    BrowserIntegration::install(home.path(), packagedHost, packaged);
    EXPECT_FALSE(std::filesystem::exists(edge));
    EXPECT_EQ(BrowserIntegration::status(home.path(), packagedHost, packaged).back().state, State::installed);
}

// A system manifest covers a browser only for the packaged program, and only when it parses to the
// expected name, host path and single origin. Layout and slash escaping do not matter here, unlike
// for user manifests. When it is not covered, install writes a user manifest, and either way the
// row then reads installed.
TEST_F(SystemManifestTest, OnlyThePackagedProgramAndAManifestNamingItsHostCountOnTheSystemOne) {
    const std::string origin = BrowserIntegration::allowedOrigin();
    const std::string otherOrigin = "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/";
    const std::string escaped = [&] {
        std::string text = origin;
        // Puts a backslash before each slash. Searching on from at + 2 skips the inserted
        // backslash and the slash it escapes.
        for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2)) {
            text.insert(at, "\\");
        }
        return text;
    }();
    // clang-format off
    const struct {
        const char* name;
        std::filesystem::path program;
        std::optional<std::string> systemManifest;
        bool covered;
    } cases[] = {
        {"packaged, the package's manifest", "/usr/bin/Corvanta", BrowserIntegration::manifestData(packagedHost), true},
        {"packaged, an administrator's own layout of it", "/usr/bin/Corvanta",
         R"({"name":"com.corvanta.host","path":"/usr/bin/KRVHost","type":"stdio","allowed_origins":[")" + origin + R"("]})", true},
        {"packaged, slashes escaped", "/usr/bin/Corvanta",
         R"({"name":"com.corvanta.host","path":"\/usr\/bin\/KRVHost","type":"stdio","allowed_origins":[")" + escaped + R"("]})", true},
        {"packaged, no system manifest", "/usr/bin/Corvanta", std::nullopt, false},
        {"packaged, another host", "/usr/bin/Corvanta", BrowserIntegration::manifestData("/opt/other/KRVHost"), false},
        {"packaged, another extension", "/usr/bin/Corvanta",
         R"({"name":"com.corvanta.host","path":"/usr/bin/KRVHost","type":"stdio","allowed_origins":[")" + otherOrigin + R"("]})", false},
        {"packaged, another name", "/usr/bin/Corvanta",
         R"({"name":"com.other.host","path":"/usr/bin/KRVHost","type":"stdio","allowed_origins":[")" + origin + R"("]})", false},
        {"packaged, broken", "/usr/bin/Corvanta", std::string("{\"path\":\"/usr/bin/KRVHost\""), false},
        {"per-user install", "/home/someone/.local/bin/Corvanta", BrowserIntegration::manifestData(packagedHost), false},
        {"build folder", "/home/someone/src/build/bin/Corvanta", BrowserIntegration::manifestData(packagedHost), false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case, with only the chromium folder present.
        const TemporaryFolder userHome;
        std::filesystem::create_directories(userHome / ".config/chromium");
        // root is shared by all cases, so the previous case's system manifest is cleared first.
        std::filesystem::remove_all(root / "etc");
        if (c.systemManifest) placeSystemManifest("etc/chromium", *c.systemManifest);
        const BrowserIntegration::Installation installation{.program = c.program, .systemRoot = root.path()};
        EXPECT_EQ(BrowserIntegration::status(userHome.path(), packagedHost, installation).front().state,
                  c.covered ? State::installed : State::stale);
        BrowserIntegration::install(userHome.path(), packagedHost, installation);
        // A user manifest exists only when the system one did not cover the browser.
        EXPECT_EQ(std::filesystem::exists(manifestIn(userHome, ".config/chromium")), !c.covered);
        EXPECT_EQ(BrowserIntegration::status(userHome.path(), packagedHost, installation).front().state,
                  State::installed);
    }
}

}  // namespace

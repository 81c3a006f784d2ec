/*
 * Installs and checks the native-messaging manifests through which the listed browsers start the
 * host program. `install` walks each browser's per-user config folders under the config home,
 * skipping any that do not exist. Where a system manifest already names this host for the packaged
 * program, it deletes the user's own manifest and reports the system one; otherwise it writes the
 * manifest atomically, and only when the bytes differ. `status` makes the same checks without
 * writing and reports each browser as absent, installed or stale. Both compare against
 * `manifestData`, so they agree on what current means.
 */
#include "vaultstore/browser/BrowserIntegration.hpp"

#include "davivived/json/JsonWriter.hpp"
#include "storage/EnvironmentPath.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <fstream>
#include <iterator>
#include <optional>

#ifndef CORVANTA_BROWSER_EXTENSION_ID
#error "CORVANTA_BROWSER_EXTENSION_ID must be set by the build"
#endif

namespace vaultstore {
namespace {

// A manifest is a few hundred bytes; a larger file is not ours and compares as different.
constexpr std::size_t maxManifestSize = std::size_t{64} * 1024;

// Asks for one byte more than the limit, so a file of exactly maxManifestSize passes and any
// larger one is refused. For example, a 70000-byte file yields 65537 bytes and then nothing. A
// missing or failing file also gives nothing, which never equals an expected text.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(maxManifestSize + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > maxManifestSize) return std::nullopt;
    return bytes;
}

std::filesystem::path manifestPath(const std::filesystem::path& configFolder) {
    return configFolder / BrowserIntegration::hostsFolderName / BrowserIntegration::manifestFileName;
}

}  // namespace

// Each browser lists its config folder names under the config home, each paired with a system
// hosts folder. A browser counts as present when any of its config folders exists. The table is
// built once, on first call.
const std::vector<BrowserIntegration::Browser>& BrowserIntegration::browsers() {
    static const std::vector<Browser> table{
        {"Chrome",
         {{"google-chrome", "/etc/opt/chrome/native-messaging-hosts"},
          {"chromium", "/etc/chromium/native-messaging-hosts"}}},
        {"Edge", {{"microsoft-edge", "/etc/opt/edge/native-messaging-hosts"}}},
    };
    return table;
}

std::string_view BrowserIntegration::extensionId() noexcept {
    return CORVANTA_BROWSER_EXTENSION_ID;
}

std::string BrowserIntegration::allowedOrigin() {
    return "chrome-extension://" + std::string(extensionId()) + "/";
}

// Sorted keys and a fixed layout make the text the same on every call. That is what lets `install`
// and `status` compare a file's bytes with it directly.
std::string BrowserIntegration::manifestData(std::string_view hostPath) {
    boost::json::object manifest;
    manifest["name"] = hostName;
    manifest["description"] = "Corvanta browser integration";
    manifest["path"] = hostPath;
    manifest["type"] = "stdio";
    manifest["allowed_origins"] = boost::json::array{boost::json::string(allowedOrigin())};
    return davivived::json::write(boost::json::value(std::move(manifest)),
                                  {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = true});
}

// When /proc/self/exe cannot be read, the path stays empty, which never equals packagedProgram, so
// `coveredBySystem` then returns nothing.
BrowserIntegration::Installation BrowserIntegration::Installation::running() noexcept {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without a path of its own the program is no packaged one.
    if (error) program.clear();
    return {.program = std::move(program), .systemRoot = "/"};
}

std::optional<std::filesystem::path> BrowserIntegration::coveredBySystem(const Folder& folder,
                                                                         std::string_view hostPath,
                                                                         const Installation& installation) noexcept {
    if (installation.program.lexically_normal() != packagedProgram) return std::nullopt;
    // systemHosts is absolute; `relative_path` drops its leading "/" so that it joins under
    // systemRoot. For example, root "/tmp/r" gives "/tmp/r/etc/chromium/native-messaging-hosts/"
    // followed by the manifest's name.
    const std::filesystem::path manifest =
        installation.systemRoot / std::filesystem::path(folder.systemHosts).relative_path() / manifestFileName;
    const std::optional<std::string> bytes = readSmallFile(manifest);
    if (!bytes) return std::nullopt;
    // An administrator may have laid the file out anew: what counts is what the browser reads.
    boost::system::error_code error;
    // A parse error and a document that is not an object both count as not covered.
    const boost::json::value parsed = boost::json::parse(*bytes, error);
    const boost::json::object* object = error ? nullptr : parsed.if_object();
    if (object == nullptr) return std::nullopt;
    const auto text = [object](std::string_view key) -> std::optional<std::string_view> {
        const boost::json::value* member = object->if_contains(key);
        if (member == nullptr || !member->is_string()) return std::nullopt;
        return std::string_view(member->get_string());
    };
    // A missing or non-string member yields nullopt, which equals no name or path.
    if (text("name") != hostName || text("path") != hostPath) return std::nullopt;
    const boost::json::value* origins = object->if_contains("allowed_origins");
    if (origins == nullptr || !origins->is_array()) return std::nullopt;
    const std::string origin = allowedOrigin();
    // One matching entry is enough; other origins may stand beside it.
    for (const boost::json::value& allowed : origins->get_array()) {
        if (allowed.is_string() && std::string_view(allowed.get_string()) == origin) return manifest;
    }
    return std::nullopt;
}

// Returns the manifest in effect for each present config folder. Filesystem errors from remove,
// create_directories and the atomic write pass out as exceptions.
std::vector<std::filesystem::path> BrowserIntegration::install(const std::filesystem::path& home,
                                                               std::string_view hostPath,
                                                               const Installation& installation) {
    const std::string expected = manifestData(hostPath);
    const std::filesystem::path configHome = configHomeOf(home);
    std::vector<std::filesystem::path> inPlace;
    for (const Browser& browser : browsers()) {
        for (const Folder& folder : browser.folders) {
            const std::filesystem::path configFolder = configHome / folder.config;
            // A browser this user has never run has no config folder, and nothing is created for
            // it.
            if (!AtomicFileWriter::entryExists(configFolder)) continue;
            if (const auto system = coveredBySystem(folder, hostPath, installation)) {
                // The browsers read the user's folder first: a manifest of the user's own
                // there (from another install) would hide the system one.
                std::filesystem::remove(manifestPath(configFolder));
                inPlace.push_back(*system);
                continue;
            }
            std::filesystem::create_directories(configFolder / hostsFolderName);
            const std::filesystem::path manifest = manifestPath(configFolder);
            // An up-to-date file is left untouched, so repeated installs do not rewrite it.
            if (readSmallFile(manifest) != expected) AtomicFileWriter::write(manifest, expected);
            inPlace.push_back(manifest);
        }
    }
    return inPlace;
}

// `manifestData` may throw, and this function is noexcept, hence the guard below.
std::vector<BrowserIntegration::BrowserStatus> BrowserIntegration::status(const std::filesystem::path& home,
                                                                          std::string_view hostPath,
                                                                          const Installation& installation) noexcept {
    std::optional<std::string> expected;
    try {
        expected = manifestData(hostPath);
    } catch (...) {
        // No expected bytes: every browser that is there reads as stale.
    }
    const std::filesystem::path configHome = configHomeOf(home);
    std::vector<BrowserStatus> rows;
    for (const Browser& browser : browsers()) {
        bool anyPresent = false;
        bool allCurrent = true;
        for (const Folder& folder : browser.folders) {
            const std::filesystem::path configFolder = configHome / folder.config;
            if (!AtomicFileWriter::entryExists(configFolder)) continue;
            anyPresent = true;
            const std::optional<std::string> current = readSmallFile(manifestPath(configFolder));
            // Covered by the system manifest: set up, unless a different manifest of the
            // user's own is read in its place.
            const bool userCurrent = expected && current == expected;
            // The system manifest counts only while no user manifest exists at all, since the
            // browser reads the user's folder first, even when that file is damaged.
            const bool systemCurrent = coveredBySystem(folder, hostPath, installation).has_value() &&
                                       !AtomicFileWriter::entryExists(manifestPath(configFolder));
            if (!userCurrent && !systemCurrent) allCurrent = false;
        }
        // A browser with several folders is installed only when every present folder is current; a
        // single stale folder makes the whole row stale.
        const State state = !anyPresent ? State::browserAbsent : allCurrent ? State::installed : State::stale;
        rows.push_back({std::string(browser.name), state});
    }
    return rows;
}

std::filesystem::path BrowserIntegration::configHomeOf(const std::filesystem::path& home) {
    // As the browsers resolve it: the base directory rules ignore a relative value.
    return detail::absoluteFromEnvironment("XDG_CONFIG_HOME").value_or(home / ".config");
}

// The host sits beside the application. `weakly_canonical` resolves links and dot parts in the
// existing prefix, so a path comes back even before KRVHost exists.
std::filesystem::path BrowserIntegration::hostExecutablePath(const std::filesystem::path& applicationExecutable) {
    const std::filesystem::path absolute = std::filesystem::absolute(applicationExecutable);
    return std::filesystem::weakly_canonical(absolute.parent_path() / "KRVHost");
}

// Unlike `Installation::running`, this throws filesystem_error when /proc/self/exe cannot be read.
std::filesystem::path BrowserIntegration::hostExecutablePath() {
    return hostExecutablePath(std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace vaultstore

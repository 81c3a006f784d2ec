#include "vaultstore/browser/BrowserIntegration.hpp"

#include "davivived/json/JsonWriter.hpp"
#include "storage/EnvironmentPath.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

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

const std::vector<BrowserIntegration::Browser>& BrowserIntegration::browsers() {
    static const std::vector<Browser> table{
        {"Chrome", {"google-chrome", "chromium"}},
        {"Edge", {"microsoft-edge"}},
    };
    return table;
}

std::string_view BrowserIntegration::extensionId() noexcept {
    return CORVANTA_BROWSER_EXTENSION_ID;
}

std::string BrowserIntegration::allowedOrigin() {
    return "chrome-extension://" + std::string(extensionId()) + "/";
}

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

std::vector<std::filesystem::path> BrowserIntegration::install(const std::filesystem::path& home,
                                                               std::string_view hostPath) {
    const std::string expected = manifestData(hostPath);
    const std::filesystem::path configHome = configHomeOf(home);
    std::vector<std::filesystem::path> inPlace;
    for (const Browser& browser : browsers()) {
        for (const std::string_view folder : browser.configFolders) {
            const std::filesystem::path configFolder = configHome / folder;
            if (!AtomicFileWriter::entryExists(configFolder)) continue;
            std::filesystem::create_directories(configFolder / hostsFolderName);
            const std::filesystem::path manifest = manifestPath(configFolder);
            if (readSmallFile(manifest) != expected) AtomicFileWriter::write(manifest, expected);
            inPlace.push_back(manifest);
        }
    }
    return inPlace;
}

std::vector<BrowserIntegration::BrowserStatus> BrowserIntegration::status(const std::filesystem::path& home,
                                                                          std::string_view hostPath) noexcept {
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
        for (const std::string_view folder : browser.configFolders) {
            const std::filesystem::path configFolder = configHome / folder;
            if (!AtomicFileWriter::entryExists(configFolder)) continue;
            anyPresent = true;
            const std::optional<std::string> current = readSmallFile(manifestPath(configFolder));
            if (!expected || current != expected) allCurrent = false;
        }
        const State state = !anyPresent ? State::browserAbsent : allCurrent ? State::installed : State::stale;
        rows.push_back({std::string(browser.name), state});
    }
    return rows;
}

std::filesystem::path BrowserIntegration::configHomeOf(const std::filesystem::path& home) {
    // As the browsers resolve it: the base directory rules ignore a relative value.
    return detail::absoluteFromEnvironment("XDG_CONFIG_HOME").value_or(home / ".config");
}

std::filesystem::path BrowserIntegration::hostExecutablePath(const std::filesystem::path& applicationExecutable) {
    const std::filesystem::path absolute = std::filesystem::absolute(applicationExecutable);
    return std::filesystem::weakly_canonical(absolute.parent_path() / "KRVHost");
}

std::filesystem::path BrowserIntegration::hostExecutablePath() {
    return hostExecutablePath(std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace vaultstore

#pragma once
// Registers the browser host with the Chromium-family browsers: a native-messaging
// manifest in each installed browser's "NativeMessagingHosts" folder names the host
// program and the one extension allowed to start it. The browsers start the host; this
// only writes and checks the manifests.
//
// A packaged install (the package's Corvanta in /usr/bin) finds the manifests the package
// put in the browsers' folders for every user (/etc/...); where one of those names the
// packaged host, the user needs none of their own, and an older one of theirs, which the
// browsers would read first, is taken away. Any other install writes the user's own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaultstore {

class BrowserIntegration {
public:
    enum class State : std::uint8_t {
        /// Every manifest of the browser holds exactly the expected bytes.
        installed,
        /// The browser is there, but a manifest is missing, unreadable or different.
        stale,
        /// None of the browser's configuration folders exists.
        browserAbsent,
    };

    struct BrowserStatus {
        std::string browser;
        State state;
        friend bool operator==(const BrowserStatus&, const BrowserStatus&) = default;
    };

    /// One browser's place for manifests.
    struct Folder {
        /// The configuration folder, relative to the user's configuration folder.
        std::string_view config;
        /// The folder of manifests the browser reads for every user.
        std::string_view systemHosts;
    };

    /// One row of the status table. Chrome's row also covers Chromium, the browser the
    /// distribution ships, which reads the same extension store.
    struct Browser {
        std::string_view name;
        /// In order.
        std::vector<Folder> folders;
    };

    /// Which program is running, and where the browsers' folders for every user are.
    struct Installation {
        /// The running application's executable, every link resolved.
        std::filesystem::path program;
        /// The folder the browsers' system folders are read under: "/", but for a test.
        std::filesystem::path systemRoot = "/";

        /// The running process's own executable (none when it cannot be read), over "/".
        static Installation running() noexcept;
    };

    /// The package's programs: only these rely on the package's manifests.
    static constexpr std::string_view packagedProgram = "/usr/bin/Corvanta";
    static constexpr std::string_view packagedHost = "/usr/bin/KRVHost";

    static constexpr std::string_view hostName = "com.corvanta.host";
    static constexpr std::string_view manifestFileName = "com.corvanta.host.json";
    static constexpr std::string_view hostsFolderName = "NativeMessagingHosts";

    /// Chrome (google-chrome, chromium) and Edge, in this order.
    static const std::vector<Browser>& browsers();

    /// The identifier of the one extension allowed to start the host (a build setting).
    static std::string_view extensionId() noexcept;
    /// "chrome-extension://" + extensionId() + "/": the manifests' allowed origin and the
    /// prefix the host's caller check expects.
    static std::string allowedOrigin();

    /// The manifest naming `hostPath`: sorted keys, pretty-printed, every "/" written "\/".
    /// Throws davivived::json::EncodingError when the path is not valid UTF-8.
    static std::string manifestData(std::string_view hostPath);

    /// The folder the browsers keep their configuration in: $XDG_CONFIG_HOME when it is set
    /// to an absolute path, `home`/.config otherwise. install() and status() both look there.
    static std::filesystem::path configHomeOf(const std::filesystem::path& home);

    /// Writes the manifest into every configuration folder that exists, creating its
    /// "NativeMessagingHosts" folder; a manifest that already holds the expected bytes is
    /// left untouched. For the packaged program, a folder whose browser has a system
    /// manifest naming `hostPath` (see coveredBySystem()) gets none, and a manifest of the
    /// user's own there is removed. Returns the manifests in place afterwards (the user's or
    /// the system one), in table order. Throws the first error met (the folders after it are
    /// not attempted).
    static std::vector<std::filesystem::path> install(const std::filesystem::path& home, std::string_view hostPath,
                                                      const Installation& installation = Installation::running());

    /// One row per browser, in table order; a folder covered by a system manifest counts as
    /// set up unless a different manifest of the user's own hides it. Never throws.
    static std::vector<BrowserStatus> status(const std::filesystem::path& home, std::string_view hostPath,
                                             const Installation& installation = Installation::running()) noexcept;

    /// The system manifest that stands for `folder`'s browser: when the running program is
    /// the packaged one and the manifest there is ours (its name, the one extension among its
    /// allowed origins) and names `hostPath`. None otherwise.
    static std::optional<std::filesystem::path> coveredBySystem(const Folder& folder, std::string_view hostPath,
                                                                const Installation& installation) noexcept;

    /// The host program to register: "KRVHost" beside the running application's
    /// executable, as an absolute path with every link resolved that exists.
    static std::filesystem::path hostExecutablePath(const std::filesystem::path& applicationExecutable);
    /// hostExecutablePath() of the running process's own executable.
    static std::filesystem::path hostExecutablePath();
};

}  // namespace vaultstore

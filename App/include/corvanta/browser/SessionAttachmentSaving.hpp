#pragma once
// The detail column's file saving over the session, and the folders it saved into: each is
// remembered in the settings ("downloadFolders") so that the temporaries a killed program
// left there are removed at the next start.

#include "corvanta/display/AttachmentRow.hpp"

namespace vaultstore {
class AppSession;
class SettingsStore;
}  // namespace vaultstore

namespace corvanta {

class SessionAttachmentSaving {
public:
    static constexpr const char* kDownloadFoldersKey = "downloadFolders";

    /// Saves through `session`; remembers each destination's folder in `settings`.
    static AttachmentSaving over(vaultstore::AppSession& session, vaultstore::SettingsStore& settings);
    /// Removes the leftover download temporaries of every remembered folder, on a thread of its
    /// own: a folder on a slow or unreachable mount never holds up the start or the program's end.
    static void sweepRemembered(const vaultstore::SettingsStore& settings);
};

}  // namespace corvanta

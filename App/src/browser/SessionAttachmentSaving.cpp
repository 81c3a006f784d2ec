/*
 * Builds the attachment-saving hooks the item detail uses on top of a session and the settings,
 * and clears leftovers in the download folders used before. The save hook remembers the
 * destination's folder in the settings under kDownloadFoldersKey before the session does the
 * saving, and sweepRemembered later reads that same list. Both hooks capture the session and the
 * settings by reference, so both must outlive the returned AttachmentSaving.
 */
#include "corvanta/browser/SessionAttachmentSaving.hpp"

#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/session/AttachmentDownload.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <QFileInfo>
#include <QStringList>

#include <filesystem>
#include <thread>
#include <vector>

namespace corvanta {

AttachmentSaving SessionAttachmentSaving::over(vaultstore::AppSession& session, vaultstore::SettingsStore& settings) {
    AttachmentSaving saving;
    saving.save = [&session, &settings](const std::string& itemId, const std::string& attachmentId, const QString& path,
                                        std::function<void(std::uint64_t)> progress,
                                        std::function<void(const AttachmentSaving::Result&)> done) {
        // The folder of the chosen file, not the file itself, is what gets remembered and later
        // swept.
        const QString folder = QFileInfo(path).absolutePath();
        QStringList folders = settings.value(QString::fromLatin1(kDownloadFoldersKey)).toStringList();
        // Each folder is stored once; the comparison is on the exact text, so two spellings of one
        // folder are both kept.
        if (!folders.contains(folder)) {
            folders.append(folder);
            settings.setValue(QString::fromLatin1(kDownloadFoldersKey), folders);
        }
        // The session's return value becomes the save hook's own result; cancel later takes a
        // number.
        return session.saveAttachment(
            itemId, attachmentId, std::filesystem::path(path.toStdString()), std::move(progress),
            [done = std::move(done)](const vaultstore::AppSession::AttachmentSaveResult& result) {
                // The caller may pass no completion; otherwise the session's result is copied over
                // field by field.
                if (done) done(AttachmentSaving::Result{result.saved, result.cancelled, result.message});
            });
    };
    saving.cancel = [&session](std::uint64_t number) { session.cancelAttachmentSave(number); };
    return saving;
}

void SessionAttachmentSaving::sweepRemembered(const vaultstore::SettingsStore& settings) {
    std::vector<std::filesystem::path> folders;
    for (const QString& folder : settings.value(QString::fromLatin1(kDownloadFoldersKey)).toStringList())
        folders.emplace_back(folder.toStdString());
    // With no folder remembered, no thread is started.
    if (folders.empty()) return;
    // The thread owns its own copy of the paths and is detached: nothing waits for it, and the
    // sweeping can go on after this call returns.
    std::thread([folders = std::move(folders)] {
        for (const auto& folder : folders) vaultstore::AttachmentDownload::sweepLeftovers(folder);
    }).detach();
}

}  // namespace corvanta

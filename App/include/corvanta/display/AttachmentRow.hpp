#pragma once
// The "Attachments" section of the detail column: one row per file of the item, with its
// name and size and a "Save…" button. Saving asks for a destination in the platform's save
// dialog, then shows the download in the row (a progress bar of the bytes received and a
// "Cancel" button) while the window stays usable; on success the row says "Saved to
// <path>." for ten seconds, on failure it says why.

#include "davivived/model/VaultItem.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvanta {

/// How a section saves a file (the session in the application, a double in tests). `save`
/// returns a number that `cancel` takes; `progress` and `done` run on the interface thread.
struct AttachmentSaving {
    struct Result {
        bool saved = false;
        bool cancelled = false;
        std::optional<std::string> message{};
    };
    std::function<std::uint64_t(const std::string& itemId, const std::string& attachmentId, const QString& path,
                                std::function<void(std::uint64_t received)> progress,
                                std::function<void(const Result&)> done)>
        save;
    std::function<void(std::uint64_t number)> cancel;
    /// Asks for the destination; calls back with the chosen path (nothing when the person
    /// cancelled). Empty: the platform's save dialog, opened with open().
    std::function<void(QWidget* parent, const QString& suggestedName, std::function<void(const QString&)> chosen)>
        chooseDestination;
};

class AttachmentRow final : public QWidget {
    Q_OBJECT

public:
    AttachmentRow(const AttachmentSaving& saving, std::string itemId, const davivived::Attachment& attachment,
                  QWidget* parent = nullptr);

    /// The name shown: the decrypted file name, or "File name could not be opened".
    QLabel* nameLabel() const { return name_; }
    QLabel* sizeLabel() const { return size_; }
    QPushButton* saveButton() const { return save_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* cancelButton() const { return cancel_; }
    /// "Saved to PATH." or why the save failed.
    QLabel* statusLabel() const { return status_; }

    /// The name the save dialog suggests: the file name with every "/" and control character
    /// replaced by "_", or "attachment" when there is no name.
    static QString suggestedName(const std::optional<std::string>& fileName);
    /// The size as shown: the server's own words, else the byte count as the locale writes it.
    static QString sizeText(const davivived::Attachment& attachment);

    /// Saves to `path` (what the dialog's choice does).
    void saveTo(const QString& path);
    /// Asks for the destination, then saves there: what "Save…" does once nothing waits.
    void chooseDestination();
    /// "Save…" runs `confirm` instead, which asks for the master password first (an item that
    /// asks for it); none = it asks for the destination at once.
    void setConfirmation(std::function<void()> confirm) { confirm_ = std::move(confirm); }

private:
    void finish(const AttachmentSaving::Result& result, const QString& path);

    const AttachmentSaving& saving_;
    std::string itemId_;
    std::string attachmentId_;
    std::optional<std::int64_t> total_;
    std::optional<std::uint64_t> running_;
    QString suggested_;
    std::function<void()> confirm_;
    QLabel* name_ = nullptr;
    QLabel* size_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace corvanta

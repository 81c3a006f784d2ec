#pragma once
// Asks the user where to save a file. The live chooser is Qt's own file dialog rather than the
// desktop's: a native dialog runs in another process, which takes the activation from the
// application and would trip an "Immediately" auto-lock while the user picks a folder. Tests
// give the sheet a chooser that answers at once.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace corvanta {

class SaveFileChooser {
public:
    virtual ~SaveFileChooser() = default;

    /// Offers `proposedName` (a JSON file) over `parent` and calls `done` once, with the chosen
    /// path or nothing when the user cancelled. Never blocks the event loop.
    virtual void chooseJsonFile(QWidget* parent, const QString& proposedName,
                                std::function<void(std::optional<QString>)> done) = 0;

protected:
    SaveFileChooser() = default;
    SaveFileChooser(const SaveFileChooser&) = default;
    SaveFileChooser& operator=(const SaveFileChooser&) = default;
};

class QtSaveFileChooser final : public SaveFileChooser {
public:
    /// The dialog's object name, for whoever needs to find it.
    static constexpr const char* kDialogName = "saveFileDialog";

    void chooseJsonFile(QWidget* parent, const QString& proposedName,
                        std::function<void(std::optional<QString>)> done) override;
};

}  // namespace corvanta

/*
 * Opens a Qt save dialog (not the native one) for a JSON file, starting in the home folder with a
 * proposed name. open() returns at once, and the chosen path, or nullopt, reaches the callback
 * when the dialog finishes.
 */
#include "corvanta/settings/SaveFileChooser.hpp"

#include <QDir>
#include <QFileDialog>

#include <memory>

namespace corvanta {

void QtSaveFileChooser::chooseJsonFile(QWidget* parent, const QString& proposedName,
                                       std::function<void(std::optional<QString>)> done) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QString::fromLatin1(kDialogName));
    // The dialog deletes itself after closing, so nothing here keeps it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("JSON (*.json)"));
    dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->setDirectory(QDir::home());
    dialog->selectFile(proposedName);
    // The shared callback is emptied by std::exchange on first use, so done runs at most once.
    auto callback = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, callback](int result) {
        if (!*callback) return;
        const auto report = std::exchange(*callback, {});
        const QStringList files = dialog->selectedFiles();
        // A cancelled dialog, no selection, or an empty path all report nullopt.
        if (result == QDialog::Accepted && !files.isEmpty() && !files.front().isEmpty()) {
            report(files.front());
        } else {
            report(std::nullopt);
        }
    });
    dialog->open();
}

}  // namespace corvanta

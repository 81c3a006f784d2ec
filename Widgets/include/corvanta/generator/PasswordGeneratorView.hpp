#pragma once
// The generator panel: the generated value with a regenerate button, the password/passphrase
// picker, the options of the chosen kind, and an action button whose title the owner chooses
// ("Use Password", "Copy Password"). It only binds to PasswordGeneratorModel; the settings are
// the process's shared ones, so every panel open at once shows the same options.

#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace vaultstore {
class SettingsStore;
struct GeneratorSettings;
}  // namespace vaultstore

namespace corvanta {

class PasswordGeneratorModel;
class Stepper;

class PasswordGeneratorView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 12;

    /// `actionTitle` is already translated by the owner.
    PasswordGeneratorView(const QString& actionTitle, vaultstore::SettingsStore& store, QWidget* parent = nullptr);

    PasswordGeneratorModel& model() const { return *model_; }
    QString generated() const;

signals:
    /// The action button was pressed with this (never empty) value.
    void used(const QString& value);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showSettings(const vaultstore::GeneratorSettings& settings);
    /// The action button and the chosen mode filled with the accent of the palette in use
    /// (again after every switch between light and dark).
    void restyle();
    void showGenerated(const QString& value);

    PasswordGeneratorModel* model_ = nullptr;
    QPlainTextEdit* value_ = nullptr;
    QToolButton* regenerate_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QWidget* passwordOptions_ = nullptr;
    QWidget* passphraseOptions_ = nullptr;
    Stepper* length_ = nullptr;
    Stepper* words_ = nullptr;
    QCheckBox* digits_ = nullptr;
    QCheckBox* symbols_ = nullptr;
    QCheckBox* capitalize_ = nullptr;
    QCheckBox* wordDigit_ = nullptr;
    QPushButton* action_ = nullptr;
};

}  // namespace corvanta

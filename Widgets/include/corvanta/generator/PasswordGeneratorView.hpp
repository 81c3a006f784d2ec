#pragma once
// The generator panel: the generated value with a regenerate button, the password/passphrase
// picker, the options of the chosen kind, and an action button whose title the owner chooses
// ("Use Password", "Copy Password"). It only binds to PasswordGeneratorModel; the settings are
// the process's shared ones, so every panel open at once shows the same options.
//
// The generated value is a secret the moment it is shown: the owner hands in the label that
// shows it, one that keeps what the user selects or copies of it concealed (marked as a
// secret and cleared after a while, as the application's secrets are). Without one the value
// is shown but cannot be selected, so no copy of it ever leaves unmarked. Nor does the value
// outlive the panel: closing it (hiding it, as a lock does with the page that holds it, or
// destroying it) overwrites the value, and the next showing generates a new one.

#include <QString>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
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

    /// Makes the label, inside `parent`, that shows the generated value.
    using ValueLabelMaker = std::function<QLabel*(QWidget* parent)>;

    /// `actionTitle` is already translated by the owner.
    PasswordGeneratorView(const QString& actionTitle, vaultstore::SettingsStore& store, QWidget* parent = nullptr,
                          const ValueLabelMaker& makeValueLabel = {});
    ~PasswordGeneratorView() override;

    PasswordGeneratorModel& model() const { return *model_; }
    QString generated() const;
    /// The label showing the generated value.
    QLabel* valueLabel() const { return value_; }

signals:
    /// The action button was pressed with this (never empty) value.
    void used(const QString& value);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showSettings(const vaultstore::GeneratorSettings& settings);
    /// The action button and the chosen mode filled with the accent of the palette in use
    /// (again after every switch between light and dark).
    void restyle();
    void showGenerated(const QString& value);

    PasswordGeneratorModel* model_ = nullptr;
    QLabel* value_ = nullptr;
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

#pragma once
// What a generator panel shows and does, without the widgets: the current settings (from the
// process's settings store, shared by every panel), the generated value, and the texts of the
// steppers. A change of the settings, made here or in another panel, regenerates exactly once.
//
// A generated value is about to become a secret of the vault: it is overwritten when a new one
// replaces it, when the panel closes and when the model goes, as the displays' secrets are.

#include "vaultstore/settings/GeneratorSettings.hpp"

#include "davivived/auth/PasswordGenerator.hpp"

#include <QObject>
#include <QString>

#include <optional>

namespace vaultstore {
class SettingsStore;
}

namespace corvanta {

class PasswordGeneratorModel final : public QObject {
    Q_OBJECT

public:
    explicit PasswordGeneratorModel(vaultstore::SettingsStore& store, QObject* parent = nullptr);
    ~PasswordGeneratorModel() override;

    /// Draws from this source instead of the system's (tests fix the draws with it).
    void setRandomSource(davivived::PasswordGenerator::RandomNumberGenerator source);

    /// Computed from the store on every call.
    vaultstore::GeneratorSettings settings() const;
    /// Empty until the panel has been shown once.
    QString generated() const { return generated_; }
    bool hasAppeared() const { return appeared_; }

    /// The panel is being shown: the stored mode, length and word count are rewritten in their
    /// normal form, and the first value is generated (once, on the first appearance).
    void appear();
    /// A new value for the current settings.
    void regenerate();
    /// The panel closed: its value is overwritten and gone, and the next appearance generates
    /// a new one.
    void forget();

    void setMode(vaultstore::GeneratorSettings::Mode mode);
    void setLength(int length);
    void setWordCount(int wordCount);
    void setIncludeDigits(bool on);
    void setIncludeSymbols(bool on);
    void setCapitalize(bool on);
    void setIncludeWordDigit(bool on);

    /// "Length: 20" and "Words: 4", with the clamped values.
    QString lengthText() const;
    QString wordCountText() const;
    /// Whether the action may hand the value over: never an empty one.
    bool canUse() const { return !generated_.isEmpty(); }

signals:
    /// The panel shows `value`, and so lets go of the value before it, which is overwritten
    /// as soon as the connected slots return.
    void generatedChanged(const QString& value);
    void settingsChanged(const vaultstore::GeneratorSettings& settings);

private:
    void replaceGenerated(QString value);

    vaultstore::SettingsStore& store_;
    std::optional<davivived::PasswordGenerator::RandomNumberGenerator> random_;
    QString generated_;
    bool appeared_ = false;
};

}  // namespace corvanta

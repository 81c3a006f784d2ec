#pragma once
// The process's one settings object: QSettings underneath, with change signals of our own,
// since QSettings tells nobody when a value changes. Everything that reads or writes a
// setting in a process goes through the same instance, so that an edit made in one window
// reaches every other view observing that setting. UI thread only.

#include "vaultstore/settings/GeneratorSettings.hpp"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

namespace vaultstore {

class SettingsStore final : public QObject {
    Q_OBJECT

public:
    // The generator's seven settings, shared by every generator panel.
    static constexpr const char* kGeneratorModeKey = "generator.mode";
    static constexpr const char* kGeneratorLengthKey = "generator.length";
    static constexpr const char* kGeneratorDigitsKey = "generator.digits";
    static constexpr const char* kGeneratorSymbolsKey = "generator.symbols";
    static constexpr const char* kGeneratorWordsKey = "generator.words";
    static constexpr const char* kGeneratorCapitalizeKey = "generator.capitalize";
    static constexpr const char* kGeneratorWordDigitKey = "generator.wordDigit";
    /// The vault browser's sort order: the raw value of a VaultFilter::Sort.
    static constexpr const char* kVaultSortKey = "vaultSort";
    static constexpr const char* kVaultSortDefault = "nameAscending";

    /// Over the user's settings file of the application (QSettings' native format, organisation
    /// and application "Corvanta").
    explicit SettingsStore(QObject* parent = nullptr);
    /// Over a settings file of the caller's choosing, in INI format (tests, tools).
    explicit SettingsStore(const QString& filePath, QObject* parent = nullptr);
    ~SettingsStore() override;

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    /// The stored value, or an invalid QVariant when the key has never been written.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    /// Writes and flushes the value; emits valueChanged (and, for a generator key,
    /// generatorSettingsChanged) only when what a reader sees really changes.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    /// A stored integer; the fallback when the key is absent or holds no whole number.
    std::int64_t integer(const QString& key, std::int64_t fallback) const;
    /// A stored boolean ("true"/"false", "1"/"0" or a number); the fallback when absent or unreadable.
    bool boolean(const QString& key, bool fallback) const;
    /// A stored text; the fallback when absent.
    QString text(const QString& key, const QString& fallback) const;

    /// The generator settings, computed afresh from the stored values on every call.
    GeneratorSettings generatorSettings() const;
    void setGeneratorMode(GeneratorSettings::Mode mode);
    /// Stored clamped to 8...64.
    void setGeneratorLength(std::int64_t length);
    /// Stored clamped to 3...8.
    void setGeneratorWordCount(std::int64_t wordCount);
    void setGeneratorIncludeDigits(bool on);
    void setGeneratorIncludeSymbols(bool on);
    void setGeneratorCapitalize(bool on);
    void setGeneratorIncludeWordDigit(bool on);
    /// Rewrites the mode as "password" or "passphrase" and the length and word count clamped,
    /// so that the file holds what the generators use. Never changes generatorSettings().
    void normalizeGeneratorSettings();

    /// The stored sort order as stored ("nameAscending" when absent); a value that names no
    /// order is returned as it is, for the reader to fall back on its own.
    QString vaultSort() const;
    void setVaultSort(const QString& rawValue);

    /// Where the settings live.
    QString fileName() const;

signals:
    void valueChanged(const QString& key);
    void generatorSettingsChanged(const vaultstore::GeneratorSettings& settings);
    /// The settings file could not be written; the value still holds for this process.
    void writeFailed(const QString& fileName);

private:
    void write(const QString& key, const QVariant& value, bool remove);

    std::unique_ptr<QSettings> settings_;
};

}  // namespace vaultstore

/*
 * Keeps the generator's options in the settings store and the current generated value in memory,
 * overwriting each value it drops. The setters only write to the store. The store's change signal
 * is passed on and triggers a new value once appear has run. forget clears the value and makes the
 * next appear generate afresh, and the destructor wipes whatever is left.
 */
#include "corvanta/generator/PasswordGeneratorModel.hpp"

#include "corvanta/text/Wipe.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <utility>

namespace corvanta {

using vaultstore::GeneratorSettings;

PasswordGeneratorModel::PasswordGeneratorModel(vaultstore::SettingsStore& store, QObject* parent)
    : QObject(parent), store_(store) {
    connect(&store_, &vaultstore::SettingsStore::generatorSettingsChanged, this,
            [this](const GeneratorSettings& settings) {
                emit settingsChanged(settings);
                // A panel not yet shown generates when it appears, with whatever holds then.
                if (appeared_) regenerate();
            });
}

PasswordGeneratorModel::~PasswordGeneratorModel() {
    wipe(generated_);
}

void PasswordGeneratorModel::setRandomSource(davivived::PasswordGenerator::RandomNumberGenerator source) {
    // When no source is set, regenerate uses the settings' own generate().
    random_ = std::move(source);
}

GeneratorSettings PasswordGeneratorModel::settings() const {
    return store_.generatorSettings();
}

void PasswordGeneratorModel::appear() {
    // Normalising comes before the check, so a repeated appear still normalises but does not
    // generate again by itself.
    store_.normalizeGeneratorSettings();
    if (appeared_) return;
    appeared_ = true;
    regenerate();
}

void PasswordGeneratorModel::regenerate() {
    const GeneratorSettings current = settings();
    const davivived::SecureString value = random_ ? current.generate(*random_) : current.generate();
    // The secure string's bytes are read as UTF-8 into the QString that is held and shown.
    replaceGenerated(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

void PasswordGeneratorModel::forget() {
    appeared_ = false;
    // An already empty value is left alone, so nothing is emitted.
    if (!generated_.isEmpty()) replaceGenerated({});
}

void PasswordGeneratorModel::replaceGenerated(QString value) {
    QString previous = std::exchange(generated_, std::move(value));
    // The panel shows the new value first and so drops its share of the old one, which is
    // then ours alone to overwrite.
    emit generatedChanged(generated_);
    wipe(previous);
}

void PasswordGeneratorModel::setMode(GeneratorSettings::Mode mode) {
    store_.setGeneratorMode(mode);
}

void PasswordGeneratorModel::setLength(int length) {
    store_.setGeneratorLength(length);
}

void PasswordGeneratorModel::setWordCount(int wordCount) {
    store_.setGeneratorWordCount(wordCount);
}

void PasswordGeneratorModel::setIncludeDigits(bool on) {
    store_.setGeneratorIncludeDigits(on);
}

void PasswordGeneratorModel::setIncludeSymbols(bool on) {
    store_.setGeneratorIncludeSymbols(on);
}

void PasswordGeneratorModel::setCapitalize(bool on) {
    store_.setGeneratorCapitalize(on);
}

void PasswordGeneratorModel::setIncludeWordDigit(bool on) {
    store_.setGeneratorIncludeWordDigit(on);
}

QString PasswordGeneratorModel::lengthText() const {
    return tr("Length: %1").arg(settings().length);
}

QString PasswordGeneratorModel::wordCountText() const {
    return tr("Words: %1").arg(settings().wordCount);
}

}  // namespace corvanta

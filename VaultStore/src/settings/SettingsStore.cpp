/*
 * Keeps user settings in a QSettings store, either the platform's native store or an INI file at a
 * given path, and reads them back through typed getters that return a fallback when a value is
 * missing or cannot be parsed. Every write and removal goes through write, which skips changes a
 * reader could not see, syncs to disk at once, reports a failed sync and emits valueChanged for
 * the key. Keys under "generator." are also read together as one GeneratorSettings value. For
 * those keys, write compares that value before and after the change and emits
 * generatorSettingsChanged only when it differs.
 */
#include "vaultstore/settings/SettingsStore.hpp"

#include <QMetaType>

namespace vaultstore {

namespace {

// The prefix match is case-sensitive, so only keys written exactly as "generator.…" cause the
// generator settings to be rebuilt and compared.
bool isGeneratorKey(const QString& key) {
    return key.startsWith(QLatin1String("generator."));
}

}  // namespace

SettingsStore::SettingsStore(QObject* parent)
    : QObject(parent),
      settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Corvanta"),
                                            QStringLiteral("Corvanta"))) {}

// Values read back from this INI file arrive as text, which integer and boolean parse.
SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

QVariant SettingsStore::value(const QString& key) const {
    return settings_->value(key);
}

bool SettingsStore::contains(const QString& key) const {
    return settings_->contains(key);
}

void SettingsStore::setValue(const QString& key, const QVariant& value) {
    write(key, value, false);
}

void SettingsStore::remove(const QString& key) {
    // The empty QVariant is only a placeholder; write ignores the value when remove is true.
    write(key, {}, true);
}

void SettingsStore::write(const QString& key, const QVariant& value, bool remove) {
    const bool generator = isGeneratorKey(key);
    // Built only for generator keys, since it reads every generator key; otherwise it is a default
    // value that is never compared.
    const GeneratorSettings before = generator ? generatorSettings() : GeneratorSettings{};
    const QVariant old = settings_->value(key);
    const bool existed = settings_->contains(key);
    if (remove) {
        // Removing an absent key returns before the sync, so no signal fires.
        if (!existed) return;
        settings_->remove(key);
    } else {
        // Compared as text too: the INI format reads every value back as text, so an int 20
        // written over a stored "20" changes nothing a reader could see.
        if (existed && (old == value || (old.toString() == value.toString() && !value.toString().isEmpty()))) return;
        settings_->setValue(key, value);
    }
    // Syncing now makes a failed disk write show up in status() right here, not at some later
    // point.
    settings_->sync();
    // valueChanged is still emitted after a failed sync, because the in-memory value has already
    // changed.
    if (settings_->status() != QSettings::NoError) emit writeFailed(settings_->fileName());
    emit valueChanged(key);
    if (generator) {
        const GeneratorSettings after = generatorSettings();
        // Whole values are compared, so a raw change that yields an equal GeneratorSettings emits
        // only valueChanged.
        if (after != before) emit generatorSettingsChanged(after);
    }
}

std::int64_t SettingsStore::integer(const QString& key, std::int64_t fallback) const {
    const QVariant stored = settings_->value(key);
    if (!stored.isValid()) return fallback;
    // A stored bool would convert to 0 or 1, so true under a length key yields the fallback, not
    // 1.
    if (stored.typeId() == QMetaType::Bool) return fallback;
    bool ok = false;
    // A value that is not a number fails the conversion: "20" gives 20, while "20abc" and "" give
    // the fallback.
    const qlonglong number = stored.toLongLong(&ok);
    return ok ? static_cast<std::int64_t>(number) : fallback;
}

bool SettingsStore::boolean(const QString& key, bool fallback) const {
    const QVariant stored = settings_->value(key);
    if (!stored.isValid()) return fallback;
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    // Trimmed and lower-cased, so " TRUE " is true; numbers count too: "2" is true, "0" is false,
    // and "yes" gives the fallback.
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    return ok ? number != 0 : fallback;
}

QString SettingsStore::text(const QString& key, const QString& fallback) const {
    const QVariant stored = settings_->value(key);
    // Any valid value is converted, so a type with no text form yields an empty string, not the
    // fallback.
    return stored.isValid() ? stored.toString() : fallback;
}

QString SettingsStore::vaultSort() const {
    return text(QString::fromLatin1(kVaultSortKey), QString::fromLatin1(kVaultSortDefault));
}

void SettingsStore::setVaultSort(const QString& rawValue) {
    setValue(QString::fromLatin1(kVaultSortKey), rawValue);
}

GeneratorSettings SettingsStore::generatorSettings() const {
    using G = GeneratorSettings;
    // The default is built from the view's data and size, because a string_view need not end in a
    // null character.
    const QString mode = text(kGeneratorModeKey, QString::fromUtf8(G::kDefaultModeRaw.data(),
                                                                   static_cast<qsizetype>(G::kDefaultModeRaw.size())));
    const QByteArray modeUtf8 = mode.toUtf8();
    return G::fromStored(std::string_view(modeUtf8.constData(), static_cast<std::size_t>(modeUtf8.size())),
                         integer(kGeneratorLengthKey, G::kDefaultLength),
                         integer(kGeneratorWordsKey, G::kDefaultWordCount),
                         boolean(kGeneratorDigitsKey, G::kDefaultIncludeDigits),
                         boolean(kGeneratorSymbolsKey, G::kDefaultIncludeSymbols),
                         boolean(kGeneratorCapitalizeKey, G::kDefaultCapitalize),
                         boolean(kGeneratorWordDigitKey, G::kDefaultIncludeWordDigit));
}

void SettingsStore::setGeneratorMode(GeneratorSettings::Mode mode) {
    const std::string_view raw = GeneratorSettings::rawValue(mode);
    setValue(kGeneratorModeKey, QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));
}

void SettingsStore::setGeneratorLength(std::int64_t length) {
    // Stored as qlonglong, so the variant's integer type is the same on every platform.
    setValue(kGeneratorLengthKey,
             QVariant::fromValue(static_cast<qlonglong>(GeneratorSettings::clampedLength(length))));
}

void SettingsStore::setGeneratorWordCount(std::int64_t wordCount) {
    setValue(kGeneratorWordsKey,
             QVariant::fromValue(static_cast<qlonglong>(GeneratorSettings::clampedWordCount(wordCount))));
}

void SettingsStore::setGeneratorIncludeDigits(bool on) {
    setValue(kGeneratorDigitsKey, on);
}

void SettingsStore::setGeneratorIncludeSymbols(bool on) {
    setValue(kGeneratorSymbolsKey, on);
}

void SettingsStore::setGeneratorCapitalize(bool on) {
    setValue(kGeneratorCapitalizeKey, on);
}

void SettingsStore::setGeneratorIncludeWordDigit(bool on) {
    setValue(kGeneratorWordDigitKey, on);
}

// Writes back the mode, length and word count as generatorSettings interprets them, replacing
// stored text it could not use. Keys already equal are skipped by write, and the boolean keys are
// not rewritten.
void SettingsStore::normalizeGeneratorSettings() {
    const GeneratorSettings current = generatorSettings();
    setGeneratorMode(current.mode);
    setGeneratorLength(current.length);
    setGeneratorWordCount(current.wordCount);
}

QString SettingsStore::fileName() const {
    return settings_->fileName();
}

}  // namespace vaultstore

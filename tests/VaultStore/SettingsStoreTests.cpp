/*
 * Tests how generator settings are read, clamped, written and signalled through an INI-backed
 * settings store. GeneratorSettings maps stored text to a mode and clamps lengths and word counts;
 * SettingsStore reads keys from a file with those rules, writes them back, and signals only when
 * the settings as read actually change. Each fixture test gets its own temporary folder, and
 * storeRaw and readRaw open a separate QSettings on the same file to plant or inspect values
 * behind the store's back. Values set through one store must reach the file so that a new store on
 * the same path reads them.
 */
#include "vaultstore/settings/GeneratorSettings.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

using vaultstore::GeneratorSettings;
using vaultstore::SettingsStore;
using Mode = GeneratorSettings::Mode;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // The file inside the temporary folder may not exist yet, which is the nothing-stored case.
    QString path() const { return dir_.filePath(QStringLiteral("settings.ini")); }
    // Writes values behind the store's back, as an older version or the user might have.
    void storeRaw(const QString& key, const QVariant& value) {
        // storeRaw syncs before returning, so a store opened afterwards reads the value from the
        // file.
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue(key, value);
        raw.sync();
    }
    QVariant readRaw(const QString& key) {
        QSettings raw(path(), QSettings::IniFormat);
        return raw.value(key);
    }

    QTemporaryDir dir_;
};

TEST(GeneratorSettings, ModeIsPassphraseOnlyForTheExactText) {
    EXPECT_EQ(GeneratorSettings::modeFromStored("passphrase"), Mode::passphrase);
    // Only the exact lowercase text selects passphrase. Any other case, any added spaces, empty
    // text or an unknown word falls back to password.
    for (const char* text : {"password", "Passphrase", "PASSPHRASE", " passphrase", "", "words"}) {
        EXPECT_EQ(GeneratorSettings::modeFromStored(text), Mode::password) << text;
    }
    EXPECT_EQ(GeneratorSettings::rawValue(Mode::passphrase), "passphrase");
    EXPECT_EQ(GeneratorSettings::label(Mode::password), "Password");
    EXPECT_EQ(GeneratorSettings::label(Mode::passphrase), "Passphrase");
}

TEST(GeneratorSettings, ClampsLengthAndWordCount) {
    struct Case {
        std::int64_t stored, length, words;
    };
    // Length clamps to 8..64 and word count to 3..8. For example, 12 gives length 12 but 8 words,
    // -5 gives 8 and 3, and INT64_MAX gives 64 and 8 without overflowing.
    for (const Case c : std::vector<Case>{
             {-5, 8, 3}, {1, 8, 3}, {3, 8, 3}, {8, 8, 8}, {12, 12, 8}, {64, 64, 8}, {100, 64, 8}, {INT64_MAX, 64, 8}}) {
        EXPECT_EQ(GeneratorSettings::clampedLength(c.stored), c.length) << c.stored;
        EXPECT_EQ(GeneratorSettings::clampedWordCount(c.stored), c.words) << c.stored;
    }
}

TEST(GeneratorSettings, GeneratesWithTheChosenMode) {
    GeneratorSettings settings;
    settings.length = 33;
    // A password has exactly length characters. A 5-word passphrase has exactly 4 '-' characters,
    // so the words are joined by '-' and hold no other hyphen.
    EXPECT_EQ(settings.generate().size(), 33u);
    settings.mode = Mode::passphrase;
    settings.wordCount = 5;
    const davivived::SecureString phrase = settings.generate();
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), '-'), 4);
}

TEST_F(SettingsStoreTest, NothingStoredGivesTheDefaults) {
    SettingsStore store(path());
    const GeneratorSettings settings = store.generatorSettings();
    EXPECT_EQ(settings, GeneratorSettings{});
    EXPECT_EQ(settings.mode, Mode::password);
    EXPECT_EQ(settings.length, 20);
    EXPECT_EQ(settings.wordCount, 4);
    EXPECT_TRUE(settings.includeDigits);
    EXPECT_TRUE(settings.includeSymbols);
    EXPECT_FALSE(settings.capitalize);
    EXPECT_FALSE(settings.includeWordDigit);
    // Reading the defaults must not write them; the length key stays absent from the file.
    EXPECT_FALSE(store.contains(SettingsStore::kGeneratorLengthKey));
}

// "Passphrase" is not the exact text, so mode stays password. 100 clamps to 64 and 1 word to 3,
// the text "true" reads as true, and symbols, which were never stored, keep their default.
TEST_F(SettingsStoreTest, ReadsStoredValuesWithTheRulesAndClamps) {
    storeRaw(SettingsStore::kGeneratorModeKey, QStringLiteral("Passphrase"));
    storeRaw(SettingsStore::kGeneratorLengthKey, 100);
    storeRaw(SettingsStore::kGeneratorWordsKey, 1);
    storeRaw(SettingsStore::kGeneratorDigitsKey, false);
    storeRaw(SettingsStore::kGeneratorCapitalizeKey, QStringLiteral("true"));
    SettingsStore store(path());
    const GeneratorSettings settings = store.generatorSettings();
    EXPECT_EQ(settings.mode, Mode::password);
    EXPECT_EQ(settings.length, 64);
    EXPECT_EQ(settings.wordCount, 3);
    EXPECT_FALSE(settings.includeDigits);
    EXPECT_TRUE(settings.includeSymbols);
    EXPECT_TRUE(settings.capitalize);
}

TEST_F(SettingsStoreTest, UnreadableValuesFallBackToTheDefaults) {
    // Text that is not a number, or a number too large, gives the defaults of 20 and 4 rather than
    // a clamp. "maybe" keeps the default true, while "0" and "FALSE" read as false.
    storeRaw(SettingsStore::kGeneratorLengthKey, QStringLiteral("twelve"));
    storeRaw(SettingsStore::kGeneratorWordsKey, QStringLiteral("99999999999999999999999"));
    storeRaw(SettingsStore::kGeneratorDigitsKey, QStringLiteral("maybe"));
    storeRaw(SettingsStore::kGeneratorSymbolsKey, QStringLiteral("0"));
    storeRaw(SettingsStore::kGeneratorWordDigitKey, QStringLiteral("FALSE"));
    SettingsStore store(path());
    const GeneratorSettings settings = store.generatorSettings();
    EXPECT_EQ(settings.length, 20);
    EXPECT_EQ(settings.wordCount, 4);
    EXPECT_TRUE(settings.includeDigits);
    EXPECT_FALSE(settings.includeSymbols);
    EXPECT_FALSE(settings.includeWordDigit);
}

// Stored values of 3 and 12 are rewritten to 8 and 8, and mode to "password". These are the values
// already read, so the settings are unchanged and no signal fires, and booleans that were never
// stored stay absent.
TEST_F(SettingsStoreTest, NormalisingRewritesModeLengthAndWordsButNotTheBooleans) {
    storeRaw(SettingsStore::kGeneratorModeKey, QStringLiteral("Passphrase"));
    storeRaw(SettingsStore::kGeneratorLengthKey, 3);
    storeRaw(SettingsStore::kGeneratorWordsKey, 12);
    SettingsStore store(path());
    const GeneratorSettings before = store.generatorSettings();
    int changes = 0;
    QObject::connect(&store, &SettingsStore::generatorSettingsChanged, [&] { ++changes; });
    store.normalizeGeneratorSettings();
    EXPECT_EQ(store.generatorSettings(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(readRaw(SettingsStore::kGeneratorModeKey).toString(), QStringLiteral("password"));
    EXPECT_EQ(readRaw(SettingsStore::kGeneratorLengthKey).toInt(), 8);
    EXPECT_EQ(readRaw(SettingsStore::kGeneratorWordsKey).toInt(), 8);
    EXPECT_FALSE(readRaw(SettingsStore::kGeneratorDigitsKey).isValid());
}

TEST_F(SettingsStoreTest, SignalsOnlyRealChanges) {
    SettingsStore store(path());
    std::vector<GeneratorSettings> seen;
    QStringList keys;
    QObject::connect(&store, &SettingsStore::generatorSettingsChanged,
                     [&](const GeneratorSettings& settings) { seen.push_back(settings); });
    QObject::connect(&store, &SettingsStore::valueChanged, [&](const QString& key) { keys << key; });

    // generatorSettingsChanged fires only when the settings as read differ. Writing the default 20
    // does not fire, 500 is stored as 64 and fires, and writing 64 again does not fire.
    store.setGeneratorLength(20);  // the default, but now written: no visible change
    EXPECT_TRUE(seen.empty());
    store.setGeneratorLength(21);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back().length, 21);
    store.setGeneratorLength(21);
    store.setGeneratorLength(500);  // stored clamped
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().length, 64);
    store.setGeneratorLength(64);
    EXPECT_EQ(seen.size(), 2u);

    store.setGeneratorMode(Mode::passphrase);
    store.setGeneratorIncludeWordDigit(true);
    // Each of the two setters changes one field and fires once, making 4 in total.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().mode, Mode::passphrase);
    EXPECT_TRUE(seen.back().includeWordDigit);

    // A key outside the generator's says so through valueChanged alone.
    store.setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(keys.back(), QStringLiteral("appearance"));
    const auto count = keys.size();
    // Setting the same value again does not signal. Of the two removes only the first signals, so
    // exactly one more key is recorded.
    store.setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
    EXPECT_EQ(keys.size(), count);
    store.remove(QStringLiteral("appearance"));
    store.remove(QStringLiteral("appearance"));
    EXPECT_EQ(keys.size(), count + 1);
    EXPECT_FALSE(store.value(QStringLiteral("appearance")).isValid());
}

TEST_F(SettingsStoreTest, ValuesPersistForTheNextProcess) {
    {
        // The braces destroy the first store before the second opens the same path, as a new
        // process would.
        SettingsStore store(path());
        store.setGeneratorMode(Mode::passphrase);
        store.setGeneratorWordCount(6);
        store.setGeneratorCapitalize(true);
    }
    SettingsStore again(path());
    const GeneratorSettings settings = again.generatorSettings();
    EXPECT_EQ(settings.mode, Mode::passphrase);
    EXPECT_EQ(settings.wordCount, 6);
    EXPECT_TRUE(settings.capitalize);
}

TEST_F(SettingsStoreTest, AnUnwritableFileIsReportedAndTheValueStillHolds) {
    // A plain file sits where the settings folder must go, so writing fails. writeFailed fires
    // once, and the store still reports 30 from memory.
    const QString blocked = dir_.filePath(QStringLiteral("no-such-folder/and-a-file"));
    QFile blocker(dir_.filePath(QStringLiteral("no-such-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder would have to be
    blocker.close();
    SettingsStore store(blocked);
    int failures = 0;
    QObject::connect(&store, &SettingsStore::writeFailed, [&] { ++failures; });
    store.setGeneratorLength(30);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(store.generatorSettings().length, 30);
}

}  // namespace

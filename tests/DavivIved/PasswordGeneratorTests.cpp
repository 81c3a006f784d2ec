#include "TestData.hpp"
#include "auth/WordList.hpp"
#include "davivived/auth/PasswordGenerator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace davivived;
using Options = PasswordGenerator::PasswordOptions;
using PhraseOptions = PasswordGenerator::PassphraseOptions;
using Generator = PasswordGenerator::RandomNumberGenerator;

namespace {

__extension__ using UInt128 = unsigned __int128;

// The character classes a password draws from. The letters and digits come from their ASCII
// ranges instead of a copy of the generator's literals, so that a wrong character in those
// fails here; the symbols are exactly these eight.
std::string asciiRange(char first, char last) {
    std::string characters;
    for (char c = first; c <= last; ++c) characters += c;
    return characters;
}
const std::string kLower = asciiRange('a', 'z');
const std::string kUpper = asciiRange('A', 'Z');
const std::string kDigits = asciiRange('0', '9');
constexpr std::string_view kSymbols = "!@#$%^&*";

std::string str(const SecureString& s) {
    return std::string(s.begin(), s.end());
}

/// A deterministic stream of 64-bit words (SplitMix64), counting how many it gave.
struct SeededStream {
    std::uint64_t state;
    std::size_t draws = 0;
    std::uint64_t operator()() {
        ++draws;
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

Generator seeded(std::uint64_t seed, std::size_t* draws = nullptr) {
    return [stream = SeededStream{seed}, draws]() mutable {
        const auto word = stream();
        if (draws != nullptr) *draws = stream.draws;
        return word;
    };
}

/// The word that the multiply-and-shift draw maps to index k below n, from the middle of
/// k's range so that no rejection happens.
std::uint64_t wordFor(std::uint64_t k, std::uint64_t n) {
    return static_cast<std::uint64_t>(((static_cast<UInt128>(2 * k + 1)) << 63) / n);
}

/// Gives a fixed list of words and fails the test if more are asked for.
struct Script {
    std::vector<std::uint64_t> words;
    std::size_t next = 0;
    Generator generator() {
        return [this]() -> std::uint64_t {
            if (next >= words.size()) {
                ADD_FAILURE() << "more draws than scripted";
                return 0x8000000000000000ULL;
            }
            return words[next++];
        };
    }
};

bool contains(std::string_view set, char c) {
    return set.find(c) != std::string_view::npos;
}

}  // namespace

TEST(PasswordGenerator, LengthIsClampedTo8Through64) {
    const std::vector<std::pair<std::int64_t, std::size_t>> cases = {
        // clang-format off
        {4, 8},   {100, 64}, {20, 20}, {8, 8}, {64, 64}, {0, 8}, {-1, 8},
        {std::numeric_limits<std::int64_t>::min(), 8}, {std::numeric_limits<std::int64_t>::max(), 64},
        // clang-format on
    };
    Generator generator = seeded(1);
    for (const auto& [requested, expected] : cases) {
        for (const bool extras : {false, true}) {
            EXPECT_EQ(PasswordGenerator::password({requested, extras, extras}, generator).size(), expected)
                << requested;
        }
    }
    EXPECT_EQ(PasswordGenerator::password({4, true, true}).size(), 8u);
    EXPECT_EQ(PasswordGenerator::password({100, false, false}).size(), 64u);
}

TEST(PasswordGenerator, EveryPasswordHasItsGuaranteedClassesAndOnlyPoolCharacters) {
    struct Case {
        bool digits;
        bool symbols;
        std::string pool;
    };
    const std::string letters = std::string(kLower) + std::string(kUpper);
    const std::vector<Case> cases = {
        {false, false, letters},
        {true, false, letters + std::string(kDigits)},
        {false, true, letters + std::string(kSymbols)},
        {true, true, letters + std::string(kDigits) + std::string(kSymbols)},
    };
    Generator generator = seeded(42);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pool.size());
        EXPECT_EQ(c.pool.size(), 52u + (c.digits ? 10u : 0u) + (c.symbols ? 8u : 0u));
        for (int i = 0; i < 2000; ++i) {
            // Length 8 with all four classes leaves little room: the guarantee must hold.
            const std::string password = str(PasswordGenerator::password({8, c.digits, c.symbols}, generator));
            ASSERT_EQ(password.size(), 8u);
            for (const char ch : password) ASSERT_TRUE(contains(c.pool, ch)) << password;
            const auto has = [&](std::string_view set) {
                return std::any_of(password.begin(), password.end(), [&](char ch) { return contains(set, ch); });
            };
            ASSERT_TRUE(has(kLower)) << password;
            ASSERT_TRUE(has(kUpper)) << password;
            ASSERT_EQ(has(kDigits), c.digits) << password;
            ASSERT_EQ(has(kSymbols), c.symbols) << password;
        }
        // The system source obeys the same rules.
        const std::string system = str(PasswordGenerator::password({8, c.digits, c.symbols}));
        for (const char ch : system) EXPECT_TRUE(contains(c.pool, ch)) << system;
    }
}

TEST(PasswordGenerator, DrawsInTheDocumentedOrder) {
    // Length 8, all classes: one draw per class (below 26, 26, 10, 8), four from the pool of
    // 70, then the shuffle below 8, 7, ..., 2.
    Script script;
    script.words = {
        wordFor(3, 26),   // lower "d"
        wordFor(25, 26),  // upper "Z"
        wordFor(7, 10),   // digit "7"
        wordFor(0, 8),    // symbol "!"
        wordFor(0, 70),   // pool "a"
        wordFor(51, 70),  // pool "Z"
        wordFor(61, 70),  // pool "9"
        wordFor(69, 70),  // pool "*"
        // Shuffle over "dZ7!aZ9*": i=0 swaps with 0+7, i=1 stays, i=2 swaps with 2+1,
        // i=3..6 swap with the next position or stay.
        // clang-format off
        wordFor(7, 8), wordFor(0, 7), wordFor(1, 6), wordFor(0, 5), wordFor(1, 4), wordFor(0, 3), wordFor(1, 2),
        // clang-format on
    };
    Generator generator = script.generator();
    // d Z 7 ! a Z 9 *  -> i0<->7: * Z 7 ! a Z 9 d
    //                  -> i2<->3: * Z ! 7 a Z 9 d
    //                  -> i4<->5: * Z ! 7 Z a 9 d
    //                  -> i6<->7: * Z ! 7 Z a d 9
    EXPECT_EQ(str(PasswordGenerator::password({8, true, true}, generator)), "*Z!7Zad9");
    EXPECT_EQ(script.next, script.words.size());
}

TEST(PasswordGenerator, IndexDrawRejectsOnlyTheBiasedWords) {
    // Below 26 the rejection threshold is 2^64 mod 26 = 16: the word 0 (low half 0) is rejected
    // and the next word drawn. Below 10 the threshold is 6: a word whose product has low half 8
    // is below n but above the threshold, so it is kept (high half 2).
    const std::uint64_t keptBelowTen = 3689348814741910324ULL;  // x 10 = 2^65 + 8
    ASSERT_EQ(static_cast<UInt128>(keptBelowTen) * 10, (static_cast<UInt128>(2) << 64) + 8);
    Script script;
    script.words = {
        // clang-format off
        0, wordFor(5, 26),  // lower: rejected, then "f"
        wordFor(0, 26),     // upper "A"
        keptBelowTen,       // digit "2"
        wordFor(0, 62), wordFor(0, 62), wordFor(0, 62), wordFor(0, 62), wordFor(0, 62),
        wordFor(0, 8), wordFor(0, 7), wordFor(0, 6), wordFor(0, 5), wordFor(0, 4), wordFor(0, 3), wordFor(0, 2),
        // clang-format on
    };
    Generator generator = script.generator();
    EXPECT_EQ(str(PasswordGenerator::password({8, true, false}, generator)), "fA2aaaaa");
    EXPECT_EQ(script.next, script.words.size());
}

TEST(PasswordGenerator, EqualStreamsGiveEqualResultsAndMakeTheDocumentedNumberOfDraws) {
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        std::size_t firstDraws = 0;
        Generator first = seeded(seed, &firstDraws);
        Generator second = seeded(seed);
        const Options options{static_cast<std::int64_t>(8 + seed), seed % 2 == 0, seed % 3 == 0};
        const std::string a = str(PasswordGenerator::password(options, first));
        EXPECT_EQ(a, str(PasswordGenerator::password(options, second)));
        // Rejections are about 2^-58 likely per draw: one draw per character plus length - 1.
        EXPECT_EQ(firstDraws, a.size() + a.size() - 1);

        const std::size_t drawsBefore = firstDraws;
        const PhraseOptions phrase{static_cast<std::int64_t>(3 + seed % 6), seed % 2 == 1, seed % 4 < 2};
        const std::string p = str(PasswordGenerator::passphrase(phrase, first));
        EXPECT_EQ(p, str(PasswordGenerator::passphrase(phrase, second)));
        EXPECT_EQ(firstDraws - drawsBefore,
                  static_cast<std::size_t>(phrase.wordCount) + (phrase.includeDigit ? 2u : 0u));
    }
    // The generator's state advances across calls.
    Generator generator = seeded(7);
    EXPECT_NE(str(PasswordGenerator::password({32, true, true}, generator)),
              str(PasswordGenerator::password({32, true, true}, generator)));
}

TEST(PasswordGenerator, CharactersAreDrawnWithoutBias) {
    // Length 64 without extras: by symmetry every letter is equally likely overall, and the
    // shuffle makes every position alike. A deterministic stream keeps this from flaking.
    Generator generator = seeded(2024);
    std::map<char, int> overall;
    std::map<char, int> firstPosition;
    constexpr int kPasswords = 20000;
    for (int i = 0; i < kPasswords; ++i) {
        const std::string password = str(PasswordGenerator::password({64, false, false}, generator));
        for (const char c : password) ++overall[c];
        ++firstPosition[password.front()];
    }
    ASSERT_EQ(overall.size(), 52u);
    const double expected = kPasswords * 64.0 / 52.0;
    for (const auto& [c, count] : overall) EXPECT_NEAR(count, expected, expected * 0.03) << c;
    ASSERT_EQ(firstPosition.size(), 52u);
    for (const auto& [c, count] : firstPosition) {
        EXPECT_NEAR(count, kPasswords / 52.0, kPasswords / 52.0 * 0.25) << c;
    }
}

TEST(Passphrase, WordCountSeparatorsAndWordsFromTheList) {
    const auto& words = PasswordGenerator::words();
    const std::vector<std::pair<std::int64_t, std::size_t>> cases = {
        {1, 3}, {12, 8}, {5, 5}, {3, 3}, {8, 8}, {std::numeric_limits<std::int64_t>::min(), 3},
    };
    Generator generator = seeded(9);
    for (const auto& [requested, expected] : cases) {
        SCOPED_TRACE(requested);
        const std::string phrase = str(PasswordGenerator::passphrase({requested, false, false}, generator));
        EXPECT_EQ(static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), '-')), expected - 1) << phrase;
        std::size_t start = 0;
        while (true) {
            const auto dash = phrase.find('-', start);
            const std::string word = phrase.substr(start, dash - start);
            EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word;
            if (dash == std::string::npos) break;
            start = dash + 1;
        }
    }
    const std::string system = str(PasswordGenerator::passphrase({4, false, false}));
    EXPECT_EQ(std::count(system.begin(), system.end(), '-'), 3);
}

TEST(Passphrase, CapitalisationAndTheSingleDigit) {
    Generator generator = seeded(11);
    for (int i = 0; i < 500; ++i) {
        const std::string phrase = str(PasswordGenerator::passphrase({6, true, true}, generator));
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true) {
            const auto dash = phrase.find('-', start);
            parts.push_back(phrase.substr(start, dash - start));
            if (dash == std::string::npos) break;
            start = dash + 1;
        }
        ASSERT_EQ(parts.size(), 6u) << phrase;
        int endingInDigit = 0;
        int digitCount = 0;
        for (const auto& part : parts) {
            ASSERT_FALSE(part.empty());
            EXPECT_TRUE(contains(kUpper, part.front())) << phrase;
            if (contains(kDigits, part.back())) ++endingInDigit;
            digitCount +=
                static_cast<int>(std::count_if(part.begin(), part.end(), [](char c) { return contains(kDigits, c); }));
        }
        EXPECT_EQ(endingInDigit, 1) << phrase;
        EXPECT_EQ(digitCount, 1) << phrase;
    }
}

TEST(Passphrase, DrawsInTheDocumentedOrderFromACustomList) {
    // clang-format off
    const std::vector<std::string> words = {"alpha", "1st", "\xC3\xA9" "clair", "\xC3\x9F" "ig"};
    // clang-format on
    Script script;
    script.words = {wordFor(0, 4), wordFor(1, 4), wordFor(2, 4), wordFor(3, 4), wordFor(0, 4),  // five words
                    wordFor(1, 5), wordFor(9, 10)};  // the digit 9 on the second word
    Generator generator = script.generator();
    // Upper-casing maps "é" to "É" and "ß" to "SS"; a word starting with a digit is unchanged.
    // clang-format off
    EXPECT_EQ(str(PasswordGenerator::passphrase({5, true, true}, words, generator)),
              "Alpha-1st9-\xC3\x89" "clair-SSig-Alpha");
    // clang-format on
    EXPECT_EQ(script.next, script.words.size());
}

TEST(Passphrase, WordsAndDigitsAreDrawnWithoutBias) {
    const std::vector<std::string> words = {"w0", "w1", "w2", "w3", "w4", "w5", "w6"};
    Generator generator = seeded(77);
    std::map<std::string, int> wordCounts;
    std::array<int, 10> digitCounts{};
    std::array<int, 3> positionCounts{};
    constexpr int kPhrases = 30000;
    for (int i = 0; i < kPhrases; ++i) {
        const std::string phrase = str(PasswordGenerator::passphrase({3, false, true}, words, generator));
        // Words are "wN", one of them with a digit appended: "wNd".
        std::size_t start = 0;
        for (int position = 0; position < 3; ++position) {
            const auto dash = phrase.find('-', start);
            const std::string part = phrase.substr(start, dash - start);
            ++wordCounts[part.substr(0, 2)];
            if (part.size() == 3) {
                ++positionCounts[static_cast<std::size_t>(position)];
                ++digitCounts[static_cast<std::size_t>(part[2] - '0')];
            }
            start = dash + 1;
        }
    }
    ASSERT_EQ(wordCounts.size(), words.size());
    for (const auto& [word, count] : wordCounts)
        EXPECT_NEAR(count, kPhrases * 3 / 7.0, kPhrases * 3 / 7.0 * 0.05) << word;
    for (const int count : digitCounts) EXPECT_NEAR(count, kPhrases / 10.0, kPhrases / 10.0 * 0.1);
    for (const int count : positionCounts) EXPECT_NEAR(count, kPhrases / 3.0, kPhrases / 3.0 * 0.05);
}

TEST(Passphrase, AnEmptyWordListGivesEmptyTextWithoutDrawing) {
    Script script;  // no words: any draw fails the test
    Generator generator = script.generator();
    for (const bool extras : {false, true}) {
        EXPECT_TRUE(PasswordGenerator::passphrase({5, extras, extras}, {}, generator).empty());
    }
    EXPECT_EQ(script.next, 0u);
    EXPECT_TRUE(
        PasswordGenerator::passphrase({5, true, true}, wordlist::parse("# nothing\n\n  \n"), generator).empty());
}

TEST(WordList, ParsingKeepsTrimmedWordsInFileOrder) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"plain", "acid\nacorn\nacre\n", {"acid", "acorn", "acre"}},
        {"no final line feed", "acid\nacorn", {"acid", "acorn"}},
        {"comments and blanks", "# header\n\nacid\n   \n\t\n#acorn\nacre\n\n", {"acid", "acre"}},
        {"surrounding spaces and tabs", "  acid \n\tacorn\t\n \t acre", {"acid", "acorn", "acre"}},
        {"indented comment", "   # note\nacid", {"acid"}},
        {"hash inside a word stays", "ac#id\n", {"ac#id"}},
        {"duplicates stay", "acid\nacid\n", {"acid", "acid"}},
        {"a line is one word", "two words\n", {"two words"}},
        {"CR LF line ends", "acid\r\nacorn\r\n\r\nacre", {"acid", "acorn", "acre"}},
        // clang-format off
        {"no-break space is trimmed", "\xC2\xA0" "acid\xC2\xA0\n", {"acid"}},
        {"non-ASCII words", "\xC3\xA9" "clair\n", {"\xC3\xA9" "clair"}},
        // clang-format on
        {"empty", "", {}},
        {"only comments", "#a\n#b\n", {}},
        {"not UTF-8", "acid\n\xFF\xFE\nacorn\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wordlist::parse(c.text), c.expected);
    }
}

TEST(WordList, BuiltInListIsTheResourceReadOnce) {
    const auto& words = PasswordGenerator::words();
    EXPECT_EQ(&words, &PasswordGenerator::words());
    const std::string resource = corvanta::testing::readDataFile("../../DavivIved/Resources/eff-short-wordlist.txt");
    EXPECT_EQ(resource, std::string(resources::embeddedWordList()));
    EXPECT_EQ(words, wordlist::parse(resource));
    ASSERT_GT(words.size(), 1000u);
    for (const auto& word : words) {
        // Passphrases rely on words without separators.
        EXPECT_EQ(word.find('-'), std::string::npos) << word;
        EXPECT_EQ(word.find(' '), std::string::npos) << word;
    }
}

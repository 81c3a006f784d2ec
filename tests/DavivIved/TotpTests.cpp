/*
 * Checks time-based one-time password generation and the reading of its settings. Totp::config
 * turns a bare Base32 secret or an otpauth link into a Totp::Config, which holds the secret,
 * digits, period and algorithm after normalising them. Totp::code and Totp::secondsRemaining each
 * take that config and an Instant. The tests compare codes with the RFC 6238 vectors and with a
 * data file, and cover moments before 1970 and at the ends of the Instant range. The Base32
 * decoder is checked on its own before the link cases, whose secrets pass through it.
 */
#include "TestData.hpp"
#include "davivived/auth/Totp.hpp"
#include "text/Base32.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

using namespace davivived;
using corvanta::testing::fromHex;
using corvanta::testing::readDataFile;
using corvanta::testing::toHex;
using Algorithm = Totp::Algorithm;

namespace {

// The extreme 64-bit values serve as periods, digit counts and millisecond moments, to probe
// clamping and saturation where arithmetic would otherwise overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The Instant is built from a duration since the epoch, so negative seconds give moments before
// 1970.
Instant atSeconds(std::int64_t seconds) {
    return Instant(std::chrono::seconds(seconds));
}
// Milliseconds allow moments inside a second, such as 59.999 s, and the extreme millisecond counts
// used below.
Instant atMilliseconds(std::int64_t milliseconds) {
    return Instant(std::chrono::milliseconds(milliseconds));
}

// Copies the config's secret into Bytes so that EXPECT_EQ can compare it with a seed and print it
// when the two differ.
Bytes secretOf(const Totp::Config& config) {
    return Bytes(config.secret().begin(), config.secret().end());
}

// RFC 6238 uses a seed of the hash's output length for each algorithm.
const Bytes kSeedSha1 = toBytes("12345678901234567890");
const Bytes kSeedSha256 = toBytes("12345678901234567890123456789012");
const Bytes kSeedSha512 = toBytes("1234567890123456789012345678901234567890123456789012345678901234");

// One row of the appendix: a Unix time in seconds and the expected eight-digit code for each hash.
// The codes are text so that leading zeros, as in 07081804, take part in the comparison.
struct Rfc6238Vector {
    std::int64_t time;
    const char* sha1;
    const char* sha256;
    const char* sha512;
};

// RFC 6238, Appendix B.
// clang-format off
const std::vector<Rfc6238Vector> kRfc6238 = {
    {59,          "94287082", "46119246", "90693936"},
    {1111111109,  "07081804", "68084774", "25091201"},
    {1111111111,  "14050471", "67062674", "99943326"},
    {1234567890,  "89005924", "91819424", "93441116"},
    {2000000000,  "69279037", "90698825", "38618901"},
    {20000000000, "65353130", "77737706", "47863826"},
};
// clang-format on

}  // namespace

// Every row uses eight digits and a 30-second period, so the counter is the time divided by 30,
// rounded down. For example 59 s gives counter 1, and 59.999 s gives counter 1 too, which the
// millisecond check at the end of the loop relies on.
TEST(Totp, ReproducesRfc6238AppendixBForAllThreeHashes) {
    const Totp::Config sha1(kSeedSha1, 8, 30, Algorithm::sha1);
    const Totp::Config sha256(kSeedSha256, 8, 30, Algorithm::sha256);
    const Totp::Config sha512(kSeedSha512, 8, 30, Algorithm::sha512);
    for (const auto& v : kRfc6238) {
        SCOPED_TRACE(v.time);
        EXPECT_EQ(Totp::code(sha1, atSeconds(v.time)), v.sha1);
        EXPECT_EQ(Totp::code(sha256, atSeconds(v.time)), v.sha256);
        EXPECT_EQ(Totp::code(sha512, atSeconds(v.time)), v.sha512);
        // A fraction of a second does not move the counter.
        EXPECT_EQ(Totp::code(sha1, atMilliseconds(v.time * 1000 + 999)), v.sha1);
    }
}

// Only the number of digits kept from the same value changes here, so the codes of one moment must
// agree in their last digits.
TEST(Totp, ShorterAndLongerCodesAreTheSameNumberReducedOrExtended) {
    // The 9-digit code ends with the 8-digit one, and the 1-digit code is its last digit,
    // with leading zeros kept (07081804 at 1111111109).
    const Totp::Config nine(kSeedSha1, 9, 30, Algorithm::sha1);
    const Totp::Config one(kSeedSha1, 1, 30, Algorithm::sha1);
    for (const auto& v : kRfc6238) {
        SCOPED_TRACE(v.time);
        const std::string long9 = Totp::code(nine, atSeconds(v.time));
        // The length is asserted first, because substr(1) on a shorter string would compare the
        // wrong characters or throw.
        ASSERT_EQ(long9.size(), 9u);
        EXPECT_EQ(long9.substr(1), v.sha1);
        EXPECT_EQ(Totp::code(one, atSeconds(v.time)), std::string(1, v.sha1[7]));
    }
}

// Each data line holds the algorithm, digits, period, moment in seconds, Base32 seed and expected
// code, separated by white space. Blank lines and lines starting with "#" are skipped.
TEST(Totp, AgreesWithOathtool) {
    // Cases made by scripts/vectors/totp_oathtool.py; read through a link so that the
    // parameters are parsed as users' links carry them.
    std::istringstream lines(readDataFile("totp-oathtool.txt"));
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string algorithm, seed, expected;
        std::int64_t digits = 0, period = 0, moment = 0;
        // A line that does not yield all six fields stops the test here instead of being compared
        // with zeroed fields.
        ASSERT_TRUE(fields >> algorithm >> digits >> period >> moment >> seed >> expected) << line;
        SCOPED_TRACE(line);
        // The algorithm name goes into the link as the file spells it, and the next checks expect
        // rawValue to give back that same spelling.
        const std::string link = "otpauth://totp/Example:alice@example.com?secret=" + seed +
                                 "&issuer=Example&algorithm=" + algorithm + "&digits=" + std::to_string(digits) +
                                 "&period=" + std::to_string(period);
        const auto config = Totp::config(link);
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(Totp::rawValue(config->algorithm()), algorithm);
        EXPECT_EQ(config->digits(), digits);
        EXPECT_EQ(config->period(), period);
        EXPECT_EQ(Totp::code(*config, atSeconds(moment)), expected);
        ++cases;
    }
    // At least one case must have run, so an empty or comment-only data file cannot pass.
    EXPECT_GT(cases, 0);
}

// Every moment before the epoch must give the code of counter zero, the same as at 0 s. This
// includes -1 ms and Instant::min(), where dividing by the period would otherwise give a negative
// counter.
TEST(Totp, DatesBefore1970UseCounterZero) {
    const Totp::Config config(kSeedSha1, 8, 30, Algorithm::sha1);
    const std::string atEpoch = Totp::code(config, atSeconds(0));
    EXPECT_EQ(Totp::code(config, atSeconds(-1)), atEpoch);
    EXPECT_EQ(Totp::code(config, atMilliseconds(-1)), atEpoch);
    EXPECT_EQ(Totp::code(config, atSeconds(-1'000'000'000)), atEpoch);
    EXPECT_EQ(Totp::code(config, Instant::min()), atEpoch);
    // At 30 s the counter is 1, which shows that the equal codes above are not equal merely
    // because the config gives one code at every moment.
    EXPECT_NE(Totp::code(config, atSeconds(30)), atEpoch);
}

// With a period of kMax seconds, even Instant::max() is below one period, so its counter is 0 and
// its code equals the 30-second config's code at 0 s. With a one-second period the counter is as
// large as it gets, and the code must still be six decimal digits.
TEST(Totp, ExtremePeriodsAndMomentsStayWithinRange) {
    const Totp::Config huge(kSeedSha1, 6, kMax, Algorithm::sha1);
    const Totp::Config oneSecond(kSeedSha1, 6, 1, Algorithm::sha1);
    const Totp::Config epochCode(kSeedSha1, 6, 30, Algorithm::sha1);
    // Every representable moment falls in the first step of the longest period.
    EXPECT_EQ(Totp::code(huge, Instant::max()), Totp::code(epochCode, atSeconds(0)));
    const std::string far = Totp::code(oneSecond, Instant::max());
    EXPECT_EQ(far.size(), 6u);
    EXPECT_EQ(far.find_first_not_of("0123456789"), std::string::npos);
}

struct RemainingCase {
    std::int64_t milliseconds;
    std::int64_t period;
    std::int64_t expected;
};

TEST(Totp, SecondsRemainingInTheCurrentStep) {
    // The remaining time is the period minus the time already elapsed in the step, rounded up to
    // whole seconds. At 1234567890.123 s with a period of 60, 30.123 s have elapsed, 29.877 s
    // remain, and the result is 30. With kMax ms and a period of kMax, 9223372036854775.807 s have
    // elapsed, which gives kMax - 9223372036854775. For -1000 ms and a period of kMax, the result
    // would be kMax + 1 and is held at kMax.
    const std::vector<RemainingCase> cases = {
        {0, 30, 30},        // exactly on a boundary: the whole period
        {1000, 30, 29},     //
        {29'500, 30, 1},    // half a second before the boundary
        {29'999, 30, 1},    //
        {30'000, 30, 30},   //
        {59'001, 30, 1},    //
        {-1000, 30, 31},    // before 1970 the result exceeds the period
        {-500, 30, 31},     //
        {-30'000, 30, 30},  //
        {-31'000, 30, 31},  //
        {1'234'567'890'123, 60, 30},
        {5000, 1, 1},  //
        {5999, 1, 1},  //
        {1000, kMax, kMax - 1},
        {kMax, kMax, kMax - 9223372036854775},
        {-1000, kMax, kMax},  // would overflow: saturates
        {kMin, kMax, kMax},
        {kMin, 30, 56},  // t = -9223372036854775.808 s: fmod gives -25.808
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.milliseconds << " ms, period " << c.period);
        const Totp::Config config(kSeedSha1, 6, c.period, Algorithm::sha1);
        // The digit count plays no part in the remaining time, so every case fixes it at 6 and
        // varies only the period.
        EXPECT_EQ(Totp::secondsRemaining(config, atMilliseconds(c.milliseconds)), c.expected);
    }
}

// Digits are held within 1 to 9: 0, -3 and kMin become 1, while 12 and kMax become 9. A period of
// zero or less becomes 30, and any positive period is kept, up to kMax. The secret and the
// algorithm pass through unchanged.
TEST(TotpConfig, NormalisesDigitsAndPeriod) {
    struct Case {
        std::int64_t digits, period, expectedDigits, expectedPeriod;
    };
    const std::vector<Case> cases = {
        {6, 30, 6, 30}, {0, 0, 1, 30},      {-3, -5, 1, 30},     {12, 1, 9, 1},
        {9, 7, 9, 7},   {1, kMax, 1, kMax}, {kMin, kMin, 1, 30}, {kMax, 60, 9, 60},
    };
    for (const auto& c : cases) {
        const Totp::Config config(kSeedSha1, c.digits, c.period, Algorithm::sha256);
        EXPECT_EQ(config.digits(), c.expectedDigits);
        EXPECT_EQ(config.period(), c.expectedPeriod);
        EXPECT_EQ(config.algorithm(), Algorithm::sha256);
        EXPECT_EQ(secretOf(config), kSeedSha1);
    }
}

TEST(TotpConfig, EqualityAndHashingCoverAllFourFields) {
    const Totp::Config base(kSeedSha1, 6, 30, Algorithm::sha1);
    EXPECT_EQ(base, Totp::Config(kSeedSha1, 6, 30, Algorithm::sha1));
    // A period of 0 is normalised to 30 when the config is built, so this config equals base.
    EXPECT_EQ(base, Totp::Config(kSeedSha1, 6, 0, Algorithm::sha1));  // normalised before comparing
    const std::vector<Totp::Config> different = {
        Totp::Config(kSeedSha256, 6, 30, Algorithm::sha1),
        Totp::Config(kSeedSha1, 7, 30, Algorithm::sha1),
        Totp::Config(kSeedSha1, 6, 60, Algorithm::sha1),
        Totp::Config(kSeedSha1, 6, 30, Algorithm::sha512),
    };
    // The set starts with base, and each of the four configs that differ in one field adds an
    // element. Inserting a copy of base afterwards must not add one, so the size is 5.
    std::unordered_set<Totp::Config> set{base};
    for (const auto& other : different) {
        EXPECT_NE(base, other);
        set.insert(other);
    }
    set.insert(Totp::Config(kSeedSha1, 6, 30, Algorithm::sha1));
    EXPECT_EQ(set.size(), 5u);
    // Configs that compare equal must hash equally, or unordered containers would hold duplicates
    // of them.
    EXPECT_EQ(std::hash<Totp::Config>{}(base),
              std::hash<Totp::Config>{}(Totp::Config(kSeedSha1, 6, 30, Algorithm::sha1)));
}

// Totp::algorithm accepts only the exact lower-case names that rawValue produces. Case, a dash or
// a leading space makes it return nullopt, although link parsing accepts SHA256 below.
TEST(TotpAlgorithm, RawValuesMatchExactly) {
    for (const auto algorithm : {Algorithm::sha1, Algorithm::sha256, Algorithm::sha512}) {
        EXPECT_EQ(Totp::algorithm(Totp::rawValue(algorithm)), algorithm);
    }
    EXPECT_EQ(Totp::rawValue(Algorithm::sha1), "sha1");
    EXPECT_EQ(Totp::rawValue(Algorithm::sha256), "sha256");
    EXPECT_EQ(Totp::rawValue(Algorithm::sha512), "sha512");
    for (const char* other : {"SHA1", "Sha256", "sha-256", "md5", "", " sha1"}) {
        EXPECT_EQ(Totp::algorithm(other), std::nullopt) << other;
    }
}

// Each RFC 4648 vector is decoded in three forms: padded, with the padding cut off, and in lower
// case.
TEST(Base32, DecodesRfc4648VectorsWithAndWithoutPaddingInEitherCase) {
    struct Case {
        const char* padded;
        const char* plain;
    };
    const std::vector<Case> cases = {
        {"MY======", "f"},    {"MZXQ====", "fo"},    {"MZXW6===", "foo"},
        {"MZXW6YQ=", "foob"}, {"MZXW6YTB", "fooba"}, {"MZXW6YTBOI======", "foobar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.padded);
        const std::string padded = c.padded;
        // For "MZXW6YTB" find returns npos, so substr keeps the whole string, which already has no
        // padding.
        const std::string unpadded = padded.substr(0, padded.find('='));
        std::string lower = padded;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& input : {padded, unpadded, lower}) {
            const auto decoded = base32Decode(input);
            ASSERT_TRUE(decoded.has_value()) << input;
            EXPECT_EQ(asText(*decoded), c.plain);
        }
    }
}

// Spaces, dashes and "=" are skipped anywhere in the input, while tabs, line breaks, other
// punctuation, the digits 0, 1, 8 and 9, and non-ASCII bytes make the decode fail. Bits left over
// that do not fill a byte are dropped: "AB" carries ten bits, which give one byte and two spare
// bits. Input that leaves no byte at all, such as "A", an empty string or separators alone, gives
// nullopt.
TEST(Base32, SkipsSeparatorsAndRejectsEverythingElse) {
    struct Case {
        const char* input;
        std::optional<std::string> expectedHex;
    };
    const std::vector<Case> cases = {
        {"JBSW Y3DP EHPK 3PXP", "48656c6c6f21deadbeef"},
        {"JBSW-Y3DP-EHPK-3PXP", "48656c6c6f21deadbeef"},
        {"=JB=SW-Y3 DPEHPK3PXP==", "48656c6c6f21deadbeef"},  // padding anywhere is skipped
        {"jbakq3syrdoz7pza", "48656c6c6f21deadbeef"},
        {"JBSW\tY3DP", std::nullopt},
        {"JBSW\nY3DP", std::nullopt},
        {"JBSWY3DP0", std::nullopt},  // 0, 1, 8 and 9 are not in the alphabet
        {"JBSWY3DP1", std::nullopt},
        {"JBSWY3DP8", std::nullopt},
        {"JBSWY3DP9", std::nullopt},
        {"JBSW.Y3DP", std::nullopt},
        {"JBSWY3DP\xC3\xA9", std::nullopt},  // non-ASCII
        {"JBSWY3DP\xFF", std::nullopt},      // not UTF-8
        {"A", std::nullopt},                 // five bits make no byte
        {"AB", "00"},                        // ten bits: one byte, two bits dropped
        {"", std::nullopt},
        {"====", std::nullopt},
        {" - ", std::nullopt},
        // Full Unicode upper-casing: the long s (U+017F) becomes "S".
        {"JB\xC5\xBFWY3DP", "48656c6c6f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto decoded = base32Decode(c.input);
        // Cases with an expected hex string must decode to exactly it, and every other case must
        // fail to decode.
        if (c.expectedHex) {
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(toHex(*decoded), *c.expectedHex);
        } else {
            EXPECT_FALSE(decoded.has_value());
        }
    }
}

namespace {

// The defaults are 6 digits, a 30-second period and SHA-1, so each case lists only the fields that
// differ. Cases that do not parse leave secretHex empty, since it is never compared for them.
struct SeedCase {
    const char* name;
    std::string seed;
    bool parses;
    std::string secretHex = "";
    std::int64_t digits = 6;
    std::int64_t period = 30;
    Algorithm algorithm = Algorithm::sha1;
};

// Expected hex of the secret most cases use. The kLink prefix already holds a label and "?", so
// each case appends only its query.
const std::string kHello = "48656c6c6f21deadbeef";  // JBSWY3DPEHPK3PXP
const std::string kLink = "otpauth://totp/ACME:john@example.com?";

// Rules shown by these cases: only the first occurrence of each parameter counts, even when it is
// bad. Parameter names match regardless of case, and both names and values are percent-decoded,
// with "+" left as is. Digits are clamped to 1 to 9, while a value that is not a plain integer or
// lies beyond 64 bits falls back to the default. An unknown algorithm falls back to SHA-1, hotp
// links are read as time-based, and anything after "#" is not query.
std::vector<SeedCase> seedCases() {
    return {
        // Bare secrets.
        {"bare", "JBFHX9CSUMMI2IFV", true, kHello},
        {"bare grouped with spaces", "JBSW Y3DP EHPK 3PXP", true, kHello},
        {"bare grouped with dashes", "jbsw-y3dp-ehpk-3pxp", true, kHello},
        {"bare trimmed", " \n\t JBFHX9CSUMMI2IFV \r\n", true, kHello},
        {"bare with inner tab", "JBSW\tY3DP", false},
        {"bare with inner line break", "JBSW\nY3DP", false},
        {"bare single character", "J", false},
        {"empty", "", false},
        {"white space only", " \t\r\n ", false},
        {"bare invalid character", "JBSWY3DP!", false},
        {"not quite a link", "otpauth:/totp/x?secret=JBFHX9CSUMMI2IFV", false},

        // Links: scheme, structure, defaults.
        {"link with defaults", kLink + "secret=JBFHX9CSUMMI2IFV&issuer=ACME", true, kHello},
        {"upper-case scheme", "OTPAUTH://TOTP/ACME?SECRET=JBFHX9CSUMMI2IFV", true, kHello},
        {"mixed-case scheme", "OtpAuth://totp/ACME?secret=JBFHX9CSUMMI2IFV&digits=8", true, kHello, 8},
        {"link trimmed", "\n  " + kLink + "secret=JBFHX9CSUMMI2IFV  \n", true, kHello},
        {"hotp read as time-based", "otpauth://hotp/ACME?secret=JBFHX9CSUMMI2IFV&counter=7", true, kHello},
        {"label with spaces tolerated", "otpauth://totp/ACME Co:john?secret=JBFHX9CSUMMI2IFV", true, kHello},
        {"no label", "otpauth://totp?secret=JBFHX9CSUMMI2IFV", true, kHello},
        {"fragment is not query", kLink + "secret=JBFHX9CSUMMI2IFV#period=60", true, kHello},
        {"query inside fragment only", "otpauth://totp/x#?secret=JBFHX9CSUMMI2IFV", false},
        {"no query", "otpauth://totp/ACME:john", false},
        {"empty query", "otpauth://totp/ACME:john?", false},
        // clang-format off
        {"control character", kLink + "secret=JBFHX9CSUMMI2IFV&issuer=A\x01" "B", false},
        // clang-format on
        {"inner line break", kLink + "secret=JBSWY3DP\nEHPK3PXP", false},

        // Secret.
        {"no secret", kLink + "issuer=ACME&digits=8", false},
        {"secret without =", kLink + "secret&issuer=ACME", false},
        {"empty secret", kLink + "secret=&issuer=ACME", false},
        {"undecodable secret", kLink + "secret=JBSW0Y3DP", false},
        {"lower-case secret", kLink + "secret=jbakq3syrdoz7pza", true, kHello},
        {"secret with padding", kLink + "secret=MZXW6YQ%3D", true, "666f6f62"},
        {"first secret wins", kLink + "secret=JBFHX9CSUMMI2IFV&secret=MZXW6YTB", true, kHello},
        {"first secret wins even when bad", kLink + "SECRET=A&secret=JBFHX9CSUMMI2IFV", false},

        // Parameter names are matched case-insensitively, and percent-decoded.
        {"odd spellings", kLink + "Secret=JBFHX9CSUMMI2IFV&DIGITS=8&Period=60&AlGoRiThM=SHA512", true, kHello, 8, 60,
         Algorithm::sha512},
        {"encoded name", kLink + "%73ecret=JBFHX9CSUMMI2IFV&%44igits=7", true, kHello, 7},
        {"encoded value", kLink + "secret=JBSW%59%33dp%45HPK3PXP&period=%34%35", true, kHello, 6, 45},
        {"plus stays plus in secret", kLink + "secret=JBSW+Y3DPEHPK3PXP", false},
        {"encoded space in secret is skipped", kLink + "secret=JBSW%20Y3DP%20EHPK%203PXP", true, kHello},
        {"malformed escape in secret", kLink + "secret=JBSW%ZZY3DP", false},
        {"truncated escape", kLink + "secret=JBFHX9CSUMMI2IFV&issuer=%4", false},
        {"malformed escape elsewhere", kLink + "secret=JBFHX9CSUMMI2IFV&issuer=%G1", false},

        // Digits.
        {"digits 8", kLink + "secret=JBFHX9CSUMMI2IFV&digits=8", true, kHello, 8},
        {"digits 0", kLink + "secret=JBFHX9CSUMMI2IFV&digits=0", true, kHello, 1},
        {"digits -3", kLink + "secret=JBFHX9CSUMMI2IFV&digits=-3", true, kHello, 1},
        {"digits 12", kLink + "secret=JBFHX9CSUMMI2IFV&digits=12", true, kHello, 9},
        {"digits +7", kLink + "secret=JBFHX9CSUMMI2IFV&digits=+7", true, kHello, 7},
        {"digits +7 encoded", kLink + "secret=JBFHX9CSUMMI2IFV&digits=%2B7", true, kHello, 7},
        {"digits not a number", kLink + "secret=JBFHX9CSUMMI2IFV&digits=eight", true, kHello, 6},
        {"digits empty", kLink + "secret=JBFHX9CSUMMI2IFV&digits=", true, kHello, 6},
        {"digits without =", kLink + "secret=JBFHX9CSUMMI2IFV&digits", true, kHello, 6},
        {"digits sign only", kLink + "secret=JBFHX9CSUMMI2IFV&digits=-", true, kHello, 6},
        {"digits with space", kLink + "secret=JBFHX9CSUMMI2IFV&digits=%207", true, kHello, 6},
        {"digits decimal", kLink + "secret=JBFHX9CSUMMI2IFV&digits=7.0", true, kHello, 6},
        {"digits largest", kLink + "secret=JBFHX9CSUMMI2IFV&digits=9223372036854775807", true, kHello, 9},
        {"digits smallest", kLink + "secret=JBFHX9CSUMMI2IFV&digits=-9223372036854775808", true, kHello, 1},
        {"digits beyond 64 bits", kLink + "secret=JBFHX9CSUMMI2IFV&digits=9223372036854775808", true, kHello, 6},
        {"digits far beyond 64 bits", kLink + "secret=JBFHX9CSUMMI2IFV&digits=-99999999999999999999999", true, kHello,
         6},
        {"first digits wins", kLink + "digits=7&secret=JBFHX9CSUMMI2IFV&digits=8", true, kHello, 7},

        // Period.
        {"period 60", kLink + "secret=JBFHX9CSUMMI2IFV&period=60", true, kHello, 6, 60},
        {"period 0", kLink + "secret=JBFHX9CSUMMI2IFV&period=0", true, kHello, 6, 30},
        {"period -5", kLink + "secret=JBFHX9CSUMMI2IFV&period=-5", true, kHello, 6, 30},
        {"period 1", kLink + "secret=JBFHX9CSUMMI2IFV&period=1", true, kHello, 6, 1},
        {"period not a number", kLink + "secret=JBFHX9CSUMMI2IFV&period=soon", true, kHello, 6, 30},
        {"period largest", kLink + "secret=JBFHX9CSUMMI2IFV&period=9223372036854775807", true, kHello, 6, kMax},
        {"period beyond 64 bits", kLink + "secret=JBFHX9CSUMMI2IFV&period=18446744073709551616", true, kHello, 6, 30},

        // Algorithm.
        {"algorithm SHA256", kLink + "secret=JBFHX9CSUMMI2IFV&algorithm=SHA256", true, kHello, 6, 30,
         Algorithm::sha256},
        {"algorithm sha512", kLink + "secret=JBFHX9CSUMMI2IFV&algorithm=sha512", true, kHello, 6, 30,
         Algorithm::sha512},
        {"algorithm SHA1", kLink + "secret=JBFHX9CSUMMI2IFV&algorithm=SHA1", true, kHello},
        {"algorithm md5", kLink + "secret=JBFHX9CSUMMI2IFV&algorithm=md5", true, kHello},
        {"algorithm SHA-256", kLink + "secret=JBFHX9CSUMMI2IFV&algorithm=SHA-256", true, kHello},
        {"algorithm empty", kLink + "secret=JBFHX9CSUMMI2IFV&algorithm=", true, kHello},
        {"algorithm without =", kLink + "secret=JBFHX9CSUMMI2IFV&algorithm", true, kHello},
    };
}

}  // namespace

// Whether the text parses is asserted first, so the field checks that follow run only for cases
// that produced a config.
TEST(TotpConfig, ReadsSeedsAndLinks) {
    for (const auto& c : seedCases()) {
        SCOPED_TRACE(c.name);
        const auto config = Totp::config(c.seed);
        ASSERT_EQ(config.has_value(), c.parses);
        if (!config) continue;
        EXPECT_EQ(toHex(config->secret()), c.secretHex);
        EXPECT_EQ(config->digits(), c.digits);
        EXPECT_EQ(config->period(), c.period);
        EXPECT_EQ(config->algorithm(), c.algorithm);
    }
}

// Twenty thousand unknown parameters without a secret give no config. Appending a secret after
// them must still be found, so the length of a link does not stop the parse early.
TEST(TotpConfig, HostileLinksStayBounded) {
    // Long and repetitive links parse in one pass and give a definite answer.
    std::string many = "otpauth://totp/x?";
    for (int i = 0; i < 20000; ++i) many += "a=%41&";
    EXPECT_FALSE(Totp::config(many).has_value());
    EXPECT_TRUE(Totp::config(many + "secret=JBFHX9CSUMMI2IFV").has_value());

    // A digit count of 100000 nines lies beyond 64 bits, so it falls back to the default of 6
    // instead of being clamped to 9.
    const std::string longDigits = "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=" + std::string(100000, '9');
    const auto config = Totp::config(longDigits);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->digits(), 6);

    // A bare secret of 100000 "A" characters carries 500000 bits, which decode to 62500 bytes, and
    // a code can still be made from a key of that size.
    const auto longSecret = Totp::config(std::string(100000, 'A'));
    ASSERT_TRUE(longSecret.has_value());
    EXPECT_EQ(longSecret->secret().size(), 62500u);
    EXPECT_EQ(Totp::code(*longSecret, atSeconds(59)).size(), 6u);

    for (const char* odd : {"otpauth://", "otpauth://?", "otpauth://?=", "otpauth://?&&&", "otpauth://?%",
                            "otpauth://?secret=%", "OTPAUTH://#", "otpauth://???secret=JBSWY3DP"}) {
        SCOPED_TRACE(odd);
        // Truncated or empty links, bare escapes and repeated "?" must return a result, either a
        // config or none, and never throw.
        EXPECT_NO_THROW((void)Totp::config(odd));
    }
    // Only the first "?" starts the query; the rest belongs to the first item's name.
    EXPECT_FALSE(Totp::config("otpauth://???secret=JBSWY3DP").has_value());
}

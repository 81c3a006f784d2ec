// The JSON layer: strict parsing, typed readers, the kind-preserving JSONValue tree,
// text equality by canonical equivalence, and the writer.

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/CanonicalText.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <variant>

using namespace davivived;
using json::DecodingPath;

namespace {

// Builds depth openers, a 1, then depth closers. nested(2) gives "[[1]]", and nested(2, "{\"a\":",
// "}") gives {"a":{"a":1}}.
std::string nested(std::size_t depth, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Runs action and returns the Case of any DecodingError it throws, or nullopt if nothing is
// thrown. Other exception types are not caught and propagate to the test.
std::optional<DecodingError::Case> errorCaseOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DecodingError& error) {
        return error.kind();
    }
    return std::nullopt;
}

}  // namespace

// --- parsing ---------------------------------------------------------------------

TEST(JsonParse, RefusesWhatIsNotOneCompleteJsonText) {
    // Each text must be refused with dataCorrupted. That covers syntax, bytes that are not UTF-8,
    // encoded surrogates, NaN and numbers too large for a double.
    const std::string cases[] = {
        "",                  // empty body
        "{",                 // truncated
        "{\"a\": 1,}",       // trailing comma
        "{\"a\": 1} x",      // garbage after the value
        "// c\n{}",          // comments are not JSON
        "{'a': 1}",          // single quotes
        "[1, 2",             //
        "\"\xC3\x28\"",      // invalid UTF-8 in a text value
        "{\"\xFF\": 1}",     // invalid UTF-8 in a key
        "\"\xED\xA0\x80\"",  // an encoded surrogate
        "NaN",
        "1e400",  // beyond every double: no value to write back
        "[-1e400]",
    };
    for (const auto& text : cases) {
        // The text is streamed because several inputs look alike in a failure report.
        EXPECT_EQ(errorCaseOf([&] { (void)json::parse(text); }), DecodingError::Case::dataCorrupted)
            << "input: " << text;
    }
}

// The array form at exactly maxNestingDepth parses, and one level more is refused as dataCorrupted
// rather than thrown some other way.
TEST(JsonParse, AcceptsNestingUpToTheLimitAndRefusesDeeper) {
    EXPECT_NO_THROW((void)json::parse(nested(json::maxNestingDepth)));
    EXPECT_NO_THROW((void)json::parse(nested(json::maxNestingDepth - 1, "{\"a\":", "}")));
    EXPECT_EQ(errorCaseOf([&] { (void)json::parse(nested(json::maxNestingDepth + 1)); }),
              DecodingError::Case::dataCorrupted);
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_EQ(errorCaseOf([&] { (void)json::parse(std::string(1'000'000, '[')); }), DecodingError::Case::dataCorrupted);
}

TEST(JsonParse, KeepsNonAsciiTextAndEscapes) {
    const auto value = json::parse(R"({"name": "Z\u00fcrich \u2603", "raw": "caf\u0065\u0301"})");
    EXPECT_EQ(value.at("name").as_string(), "Z\xC3\xBCrich \xE2\x98\x83");
    EXPECT_EQ(value.at("raw").as_string(), "cafe\xCC\x81");
}

// Each text must give exactly the double written beside it, compared with ==.
TEST(JsonParse, ReadsEveryDoubleCorrectlyRounded) {
    // Texts that a parser off by one unit in the last place gets wrong.
    const std::pair<const char*, double> known[] = {
        // clang-format off
        {"1.3927926388013963e-143", 1.3927926388013963e-143},
        {"5.409760742964738e+124", 5.409760742964738e+124},
        {"-2.128409656321987e-239", -2.128409656321987e-239},
        {"0.30000000000000004", 0.30000000000000004},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        // clang-format on
    };
    for (const auto& [text, expected] : known) {
        EXPECT_EQ(json::parse(text).as_double(), expected) << text;
    }
    // Unlike 1e400, which is refused, a value too small for a double reads as 0.0.
    EXPECT_EQ(json::parse("1e-400").as_double(), 0.0);  // an underflow reads as zero
    // A tree built in code may hold what JSON cannot carry.
    EXPECT_EQ(errorCaseOf([] { (void)JSONValue::fromJson(boost::json::value(INFINITY)); }),
              DecodingError::Case::dataCorrupted);
    // And any double written in its shortest form reads back as itself.
    std::mt19937_64 random(7);
    // The fixed seed 7 makes the 20000 numbers the same on every run.
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    for (int i = 0; i < 20000; ++i) {
        // Odd i draws from plus or minus one million. Even i scales that draw by 2 to a power from
        // -500 to 499, so exponents far from 1 are covered too.
        const double number =
            i % 2 ? uniform(random) : std::ldexp(uniform(random), static_cast<int>(random() % 1000) - 500);
        // write is given a floatingPoint value and writes its shortest form, which must parse back
        // to the same double.
        const std::string written = json::write(JSONValue::floatingPoint(number));
        // ASSERT stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(json::parse(written).as_double(), number) << written;
    }
}

// --- typed readers ---------------------------------------------------------------

struct ReaderCase {
    std::string json;
    // monostate marks a row that must fail, and then error gives the expected Case.
    std::variant<std::monostate, std::int64_t, bool, double, std::string> expected;  // monostate: fails
    std::optional<DecodingError::Case> error;
};

// readInt64 takes only integer literals within int64. Anything out of range is dataCorrupted, any
// other kind or a literal with a fraction or exponent is typeMismatch, and null is valueNotFound.
TEST(JsonReaders, Int64AcceptsOnlyIntegersThatFit) {
    const ReaderCase cases[] = {
        {"1", std::int64_t{1}, {}},
        {"-5", std::int64_t{-5}, {}},
        {"0", std::int64_t{0}, {}},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), {}},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), {}},
        {"9223372036854775808", {}, DecodingError::Case::dataCorrupted},   // one past the range
        {"18446744073709551615", {}, DecodingError::Case::dataCorrupted},  // no wrap-around
        {"1.9", {}, DecodingError::Case::typeMismatch},                    // never truncated to 1
        {"1.0", {}, DecodingError::Case::typeMismatch},
        {"1e3", {}, DecodingError::Case::typeMismatch},
        {"true", {}, DecodingError::Case::typeMismatch},   // a boolean is not a number
        {"\"1\"", {}, DecodingError::Case::typeMismatch},  // nor is text
        {"[1]", {}, DecodingError::Case::typeMismatch},
        {"null", {}, DecodingError::Case::valueNotFound},
    };
    for (const auto& c : cases) {
        const auto value = json::parse(c.json);
        // A row with an error must throw that Case. The other rows compare the value read.
        if (c.error) {
            EXPECT_EQ(errorCaseOf([&] { (void)json::readInt64(value, DecodingPath()); }), c.error) << c.json;
        } else {
            EXPECT_EQ(json::readInt64(value, DecodingPath()), std::get<std::int64_t>(c.expected)) << c.json;
        }
    }
}

TEST(JsonReaders, BoolStringAndDoubleRefuseOtherKinds) {
    // Parses text and runs reader with an empty path and an empty record name, returning the Case
    // thrown or nullopt.
    const auto read = [](const std::string& text, auto reader) {
        const auto value = json::parse(text);
        return errorCaseOf([&] { (void)reader(value, DecodingPath(), ""); });
    };
    // The readers are wrapped in generic lambdas because an overloaded function name cannot be
    // passed as an argument.
    const auto readBool = [](const auto& v, const auto& p, auto r) { return json::readBool(v, p, r); };
    const auto readString = [](const auto& v, const auto& p, auto r) { return json::readString(v, p, r); };
    const auto readDouble = [](const auto& v, const auto& p, auto r) { return json::readDouble(v, p, r); };

    EXPECT_EQ(json::readBool(json::parse("true"), DecodingPath()), true);
    EXPECT_EQ(json::readBool(json::parse("false"), DecodingPath()), false);
    EXPECT_EQ(read("1", readBool), DecodingError::Case::typeMismatch);
    EXPECT_EQ(read("0", readBool), DecodingError::Case::typeMismatch);
    EXPECT_EQ(read("\"true\"", readBool), DecodingError::Case::typeMismatch);
    // null is reported as valueNotFound, kept apart from a value of the wrong kind.
    EXPECT_EQ(read("null", readBool), DecodingError::Case::valueNotFound);

    EXPECT_EQ(json::readString(json::parse("\"a b\""), DecodingPath()), "a b");
    EXPECT_EQ(read("1", readString), DecodingError::Case::typeMismatch);
    EXPECT_EQ(read("false", readString), DecodingError::Case::typeMismatch);
    EXPECT_EQ(read("{}", readString), DecodingError::Case::typeMismatch);

    EXPECT_EQ(json::readDouble(json::parse("1.5"), DecodingPath()), 1.5);
    // readDouble accepts an integer literal as a number, while readInt64 refuses 1.0.
    EXPECT_EQ(json::readDouble(json::parse("2"), DecodingPath()), 2.0);
    EXPECT_EQ(read("true", readDouble), DecodingError::Case::typeMismatch);
    EXPECT_EQ(read("\"1.5\"", readDouble), DecodingError::Case::typeMismatch);
}

// A failure must carry the record name given to the reader and the path built for the value.
TEST(JsonReaders, ErrorsNameTheRecordAndThePath) {
    const auto body = json::parse(R"({"ciphers": [{"type": 1}, {"type": "x"}]})");
    const DecodingPath root;
    // The path is built one step at a time, like a decoder walking into the body: member, element,
    // member.
    const auto ciphers = root.member("ciphers");
    const auto second = ciphers.element(1);
    const auto type = second.member("type");
    try {
        (void)json::readInt64(body.at("ciphers").at(1).at("type"), type, "CipherResponse");
        FAIL() << "a text was read as an integer";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Case::typeMismatch);
        EXPECT_EQ(error.record(), "CipherResponse");
        // describeCodingPath joins the steps as member names and bracketed indexes.
        EXPECT_EQ(describeCodingPath(error.codingPath()), "ciphers[1].type");
        ASSERT_EQ(error.codingPath().size(), 3u);
        // The middle step is the array index, so it carries intValue 1.
        EXPECT_EQ(error.codingPath()[1].intValue, std::optional<std::size_t>(1));
        // what() must hold both the record name and the described path, so a log line alone
        // locates the fault.
        const std::string what = error.what();
        EXPECT_NE(what.find("CipherResponse"), std::string::npos) << what;
        EXPECT_NE(what.find("ciphers[1].type"), std::string::npos) << what;
    }
}

// --- canonical text ----------------------------------------------------------------

TEST(CanonicalText, EquivalenceAndHashAgree) {
    // Two texts and whether they must count as canonically equivalent.
    struct Case {
        std::string a, b;
        bool equal;
    };
    // Equivalence is canonical only. There is no case folding and no compatibility mapping, and
    // bytes that are not UTF-8 never equal their replacement character.
    const Case cases[] = {
        {"caf\xC3\xA9", "cafe\xCC\x81", true},             // precomposed vs combining acute
        {"\xE2\x84\xAB", "\xC3\x85", true},                // ANGSTROM SIGN vs A with ring
        {"\xE2\x84\xAA", "K", true},                       // KELVIN SIGN is canonically K
        {"a\xCC\xA3\xCC\x87", "a\xCC\x87\xCC\xA3", true},  // combining marks reordered canonically
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ABC", false},          // no case folding
        {"\xEF\xAC\x81", "fi", false},  // compatibility (ligature) is not canonical
        {"e", "e\xCC\x81", false},
        {"", "", true},
        {"\xC3\x28", "\xEF\xBF\xBD(", false},  // invalid UTF-8 is not its replacement character
        {"a\xFF", "a\xFE", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::canonicallyEquivalent(c.a, c.b), c.equal) << c.a << " / " << c.b;
        if (c.equal) {
            // Hashes are checked only for equal pairs, since unequal texts may still collide.
            EXPECT_EQ(text::canonicalHash(c.a), text::canonicalHash(c.b)) << c.a;
        }
    }
}

// --- JSONValue -------------------------------------------------------------------

TEST(JSONValue, ReadsEveryKindInTheOrderOfAttempts) {
    // One object holding every kind, to fix which kind each literal is read as.
    const auto value = JSONValue::parse(
        R"({"i": 1, "d": 1.5, "z": 1.0, "e": 1e2, "t": true, "f": false, "n": null, "s": "x",
            "l": [1, "a"], "o": {"k": -3}, "big": 18446744073709551615, "neg": -9223372036854775808})");
    const Document& document = *value.objectValue();
    EXPECT_EQ(document.at("i").kind(), JSONValue::Kind::integer);
    EXPECT_EQ(document.at("i").intCase(), 1);
    EXPECT_EQ(document.at("d").doubleCase(), 1.5);
    // 1.0 is written with a fraction, so it stays floatingPoint even though its value is whole.
    EXPECT_EQ(document.at("z").kind(), JSONValue::Kind::floatingPoint);  // written with a fraction
    EXPECT_EQ(document.at("e").kind(), JSONValue::Kind::floatingPoint);
    EXPECT_EQ(document.at("t").boolCase(), true);
    EXPECT_EQ(document.at("f").boolCase(), false);
    EXPECT_TRUE(document.at("n").isNull());
    EXPECT_EQ(*document.at("s").stringValue(), "x");
    EXPECT_EQ(document.at("l"), JSONValue::array({JSONValue::integer(1), JSONValue::string("a")}));
    EXPECT_EQ(document.at("o"), JSONValue::object({{"k", JSONValue::integer(-3)}}));
    // 18446744073709551615 exceeds int64, so it is read as floatingPoint rather than refused.
    EXPECT_EQ(document.at("big").kind(), JSONValue::Kind::floatingPoint);  // beyond the signed range
    // The most negative int64 still fits and stays an integer.
    EXPECT_EQ(document.at("neg").intCase(), std::numeric_limits<std::int64_t>::min());
}

// Values of different kinds are never equal, even when they hold the same number or an empty
// value.
TEST(JSONValue, EqualityKeepsKindsApart) {
    struct Case {
        JSONValue a, b;
        bool equal;
    };
    // Objects compare without regard to member order and with canonical key equivalence. Arrays
    // compare in order. A member holding null differs from no member at all.
    const Case cases[] = {
        {JSONValue::integer(1), JSONValue::floatingPoint(1.0), false},
        {JSONValue::boolean(true), JSONValue::integer(1), false},
        {JSONValue::boolean(false), JSONValue::null(), false},
        {JSONValue::string(""), JSONValue::null(), false},
        {JSONValue::string("1"), JSONValue::integer(1), false},
        {JSONValue::array({}), JSONValue::object({}), false},
        {JSONValue::null(), JSONValue::null(), true},
        {JSONValue::integer(7), JSONValue::integer(7), true},
        {JSONValue::floatingPoint(0.5), JSONValue::floatingPoint(0.5), true},
        {JSONValue::floatingPoint(0.0), JSONValue::floatingPoint(-0.0), true},  // numerically equal
        {JSONValue::string("caf\xC3\xA9"), JSONValue::string("cafe\xCC\x81"), true},
        {JSONValue::array({JSONValue::integer(1), JSONValue::integer(2)}),
         JSONValue::array({JSONValue::integer(2), JSONValue::integer(1)}), false},  // order matters
        {JSONValue::array({JSONValue::integer(1)}), JSONValue::array({JSONValue::integer(1), JSONValue::null()}),
         false},
        {JSONValue::object({{"a", JSONValue::integer(1)}, {"b", JSONValue::null()}}),
         JSONValue::object({{"b", JSONValue::null()}, {"a", JSONValue::integer(1)}}), true},
        {JSONValue::object({{"a", JSONValue::integer(1)}}), JSONValue::object({{"a", JSONValue::floatingPoint(1)}}),
         false},
        {JSONValue::object({{"a", JSONValue::null()}}), JSONValue::object({}), false},  // null member vs none
        {JSONValue::object({{"a", JSONValue::null()}}), JSONValue::object({{"A", JSONValue::null()}}), false},
        {JSONValue::object({{"caf\xC3\xA9", JSONValue::integer(1)}}),
         JSONValue::object({{"cafe\xCC\x81", JSONValue::integer(1)}}), true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Both directions are checked so that equality is symmetric for every row.
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i << " (swapped)";
    }
}

// Each accessor answers only for its own kind, returning nullopt or nullptr otherwise.
TEST(JSONValue, AccessorsAnswerOnlyForTheirCase) {
    // numberValue answers for both integer and floatingPoint, converting the integer to a double.
    EXPECT_EQ(JSONValue::integer(3).numberValue(), 3.0);
    EXPECT_EQ(JSONValue::floatingPoint(2.5).numberValue(), 2.5);
    EXPECT_EQ(JSONValue::boolean(true).numberValue(), std::nullopt);
    EXPECT_EQ(JSONValue::string("3").numberValue(), std::nullopt);
    EXPECT_EQ(JSONValue::integer(3).stringValue(), nullptr);
    EXPECT_EQ(JSONValue::string("x").objectValue(), nullptr);
    EXPECT_EQ(JSONValue::object({}).arrayValue(), nullptr);
    EXPECT_NE(JSONValue::object({}).objectValue(), nullptr);
    EXPECT_EQ(JSONValue::boolean(true).intCase(), std::nullopt);
    EXPECT_EQ(JSONValue::integer(1).boolCase(), std::nullopt);
    // A default-constructed JSONValue is null.
    EXPECT_TRUE(JSONValue().isNull());
}

// Changing a copy of an object's members must leave the JSONValue it came from untouched.
TEST(JSONValue, CopiesAreIndependent) {
    Document members{{"a", JSONValue::integer(1)}};
    const JSONValue original = JSONValue::object(members);
    Document copy = *original.objectValue();
    copy["a"] = JSONValue::integer(2);
    copy["b"] = JSONValue::null();
    EXPECT_EQ(original.objectValue()->at("a"), JSONValue::integer(1));
    EXPECT_EQ(original.objectValue()->size(), 1u);
}

// Nesting is capped at maxNestingDepth everywhere: building, parsing, writing and reading a Boost
// tree.
TEST(JSONValue, NestingBeyondTheLimitCannotBeBuiltOrRead) {
    JSONValue value = JSONValue::integer(1);
    // maxNestingDepth arrays around an integer give depth() equal to the limit.
    for (std::size_t i = 0; i < json::maxNestingDepth; ++i) value = JSONValue::array({value});
    EXPECT_EQ(value.depth(), json::maxNestingDepth);
    EXPECT_EQ(JSONValue::parse(nested(json::maxNestingDepth)), value);
    EXPECT_EQ(json::write(value), nested(json::maxNestingDepth));
    // The builders refuse one more level with std::length_error, not a DecodingError.
    EXPECT_THROW((void)JSONValue::array({value}), std::length_error);
    EXPECT_THROW((void)JSONValue::object({{"a", value}}), std::length_error);

    // A Boost tree built in code is not bound by the parser's limit; reading it is.
    boost::json::value deep = 1;
    // A Boost tree one level past the limit can be built directly, since only parsing text
    // enforces the cap.
    for (std::size_t i = 0; i < json::maxNestingDepth + 1; ++i) {
        boost::json::array wrapper;
        wrapper.push_back(std::move(deep));
        deep = std::move(wrapper);
    }
    EXPECT_EQ(errorCaseOf([&] { (void)JSONValue::fromJson(deep); }), DecodingError::Case::dataCorrupted);
    EXPECT_THROW((void)json::write(deep), json::EncodingError);
}

// Writing in any combination of options and parsing back must give an equal value with number
// kinds kept.
TEST(JSONValue, RoundTripsThroughTextWithKindsKept) {
    const std::string text =
        R"({"Id":"x","type":1,"ratio":0.1,"whole":1.0,"big":1e300,"neg":-0.0,"flag":false,"nothing":null,)"
        R"("list":[1,1.5,true,null,"s",{"deep":[[]]}],"obj":{},"unicode":"\u00e9\ud83d\ude00\u0000\t\"\\/"})";
    const JSONValue value = JSONValue::parse(text);
    for (const bool pretty : {false, true}) {
        for (const bool slashes : {false, true}) {
            json::WriteOptions options;
            options.prettyPrinted = pretty;
            // sortedKeys is tied to prettyPrinted, so the loop covers compact unsorted and pretty
            // sorted output, each with and without escaped slashes.
            options.sortedKeys = pretty;
            options.escapeSlashes = slashes;
            const std::string written = json::write(value, options);
            const JSONValue reread = JSONValue::parse(written);
            EXPECT_EQ(reread, value) << written;
            // 1.0 must be written so that it reads back as floatingPoint and not as an integer.
            EXPECT_EQ(reread.objectValue()->at("whole").kind(), JSONValue::Kind::floatingPoint) << written;
            EXPECT_EQ(reread.objectValue()->at("type").kind(), JSONValue::Kind::integer) << written;
            // And Boost's own reading agrees kind for kind.
            EXPECT_EQ(boost::json::parse(written), boost::json::parse(text)) << written;
        }
    }
    // Converting to a Boost value and back must also give an equal JSONValue.
    EXPECT_EQ(JSONValue::fromJson(value.toJson()), value);
}

// --- writer --------------------------------------------------------------------

TEST(JsonWriter, CompactAndPrettyForms) {
    const auto value = json::parse(R"({"b": [1, {"y": null, "x": "a/b"}], "a": {}, "c": [], "d": 2.5})");
    // Compact output keeps the members' order and leaves "/" unescaped by default.
    EXPECT_EQ(json::write(value), R"({"b":[1,{"y":null,"x":"a/b"}],"a":{},"c":[],"d":2.5})");

    json::WriteOptions sorted;
    sorted.sortedKeys = true;
    // sortedKeys orders keys inside nested objects as well as at the top level.
    EXPECT_EQ(json::write(value, sorted), R"({"a":{},"b":[1,{"x":"a/b","y":null}],"c":[],"d":2.5})");

    json::WriteOptions pretty;
    pretty.prettyPrinted = true;
    pretty.sortedKeys = true;
    pretty.escapeSlashes = true;
    // Pretty form indents by two spaces, puts " : " between key and value, and writes empty
    // containers as {} and [].
    EXPECT_EQ(json::write(value, pretty),
              "{\n"
              "  \"a\" : {},\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    {\n"
              "      \"x\" : \"a\\/b\",\n"
              "      \"y\" : null\n"
              "    }\n"
              "  ],\n"
              "  \"c\" : [],\n"
              "  \"d\" : 2.5\n"
              "}");
}

// Keys sort by code point, not alphabetically: "B" comes before "a", "aZ" before "a_" because Z
// (0x5A) is below _ (0x5F), and the key above ASCII comes last.
TEST(JsonWriter, SortsKeysByCodePointAndEscapesControls) {
    json::WriteOptions sorted;
    sorted.sortedKeys = true;
    const auto value =
        json::parse(R"({"b": 1, "B": 2, "\u00e9": 3, "a_": 4, "aZ": 5, "data": 6, "encKey": 7, "encrypted": 8})");
    EXPECT_EQ(json::write(value, sorted),
              "{\"B\":2,\"aZ\":5,\"a_\":4,\"b\":1,\"data\":6,\"encKey\":7,\"encrypted\":8,\"\xC3\xA9\":3}");
    EXPECT_EQ(json::write(boost::json::value("a\x01\x1F\n\"\\\x7F")), "\"a\\u0001\\u001f\\n\\\"\\\\\x7F\"");
}

// Each number must be written so that reading it back gives the same kind.
TEST(JsonWriter, NumbersKeepTheirKind) {
    struct Case {
        JSONValue value;
        std::string text;
    };
    const Case cases[] = {
        {JSONValue::floatingPoint(1.0), "1.0"},
        {JSONValue::floatingPoint(-0.0), "-0.0"},
        {JSONValue::floatingPoint(0.1), "0.1"},
        {JSONValue::floatingPoint(1e300), "1e+300"},
        {JSONValue::integer(1), "1"},
        {JSONValue::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::write(c.value), c.text);
}

// Values JSON cannot carry are refused with EncodingError rather than written: NaN, infinity, and
// bytes that are not UTF-8 in a text or a key.
TEST(JsonWriter, RefusesWhatJsonCannotCarry) {
    EXPECT_THROW((void)json::write(JSONValue::floatingPoint(std::nan(""))), json::EncodingError);
    EXPECT_THROW((void)json::write(JSONValue::floatingPoint(INFINITY)), json::EncodingError);
    EXPECT_THROW((void)json::write(JSONValue::string("\xC3\x28")), json::EncodingError);
    EXPECT_THROW((void)json::write(Document{{"\xFF", JSONValue::null()}}), json::EncodingError);
}

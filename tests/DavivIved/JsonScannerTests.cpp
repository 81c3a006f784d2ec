// The scanner that cuts a large body into pieces: it must find the same members and
// elements a parser finds (strings holding brackets, quotes and backslashes included),
// refuse a broken structure instead of guessing, and its validity check must agree with
// the parser.

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "json/JsonScanner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace davivived;
using namespace davivived::json;

namespace {

std::optional<std::vector<std::string>> membersOf(std::string_view text) {
    const auto members = scanObject(text);
    if (!members) return std::nullopt;
    std::vector<std::string> out;
    for (const MemberSpan& m : *members)
        out.push_back(std::string(m.key) + (m.keyEscaped ? "(escaped)" : "") + "=" + std::string(m.value));
    return out;
}

std::optional<std::vector<std::string>> elementsOf(std::string_view text) {
    const auto elements = scanArray(text);
    if (!elements) return std::nullopt;
    return std::vector<std::string>(elements->begin(), elements->end());
}

using Texts = std::vector<std::string>;

TEST(JsonScanner, FindsMembersAsTheParserDoes) {
    struct Case {
        std::string text;
        std::optional<Texts> expected;
    };
    const std::vector<Case> cases = {
        {R"({})", Texts{}},
        {R"({ })", Texts{}},
        {R"({"a":1})", Texts{"a=1"}},
        {R"({ "a" : "x" , "b":[1,{"c":"]"}] ,"a":null })", Texts{"a=\"x\"", "b=[1,{\"c\":\"]\"}]", "a=null"}},
        {R"({"q":"say \"}\" and \\","r":{}})", Texts{R"(q="say \"}\" and \\")", "r={}"}},
        {R"({"k\"ey":true})", Texts{R"(k\"ey(escaped)=true)"}},
        {R"({"k\\":-1.5e3})", Texts{R"(k\\(escaped)=-1.5e3)"}},
        {"{\"a\":1,}", std::nullopt},
        {"{\"a\" 1}", std::nullopt},
        {"{\"a\":}", std::nullopt},
        {"{\"a\":1 \"b\":2}", std::nullopt},
        {"{\"a\":[}", std::nullopt},
        {"{\"a\":\"open}", std::nullopt},
        {"{a:1}", std::nullopt},
        {"{\"a\":1}}", std::nullopt},
        {"[\"a\"]", std::nullopt},
        {"{\"a\":1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(membersOf(c.text), c.expected);
    }
}

TEST(JsonScanner, FindsElementsAsTheParserDoes) {
    struct Case {
        std::string text;
        std::optional<Texts> expected;
    };
    const std::vector<Case> cases = {
        {"[]", Texts{}},
        {"[ \n]", Texts{}},
        {R"([1, "two" ,{"3":[4]},[],null,true])", Texts{"1", "\"two\"", "{\"3\":[4]}", "[]", "null", "true"}},
        {R"(["\\",  "\"]["])", Texts{R"("\\")", R"("\"][")"}},
        {"[1,]", std::nullopt},
        {"[,1]", std::nullopt},
        {"[1 2]", std::nullopt},
        {"[1,[2]", std::nullopt},
        {"[\"a]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(elementsOf(c.text), c.expected);
    }
}

TEST(JsonScanner, DocumentIsOneValueWithWhiteSpaceAround) {
    EXPECT_EQ(scanDocument(" \t{\"a\":[1]}\r\n"), std::optional<std::string_view>("{\"a\":[1]}"));
    EXPECT_EQ(scanDocument("42"), std::optional<std::string_view>("42"));
    EXPECT_EQ(scanDocument("{} {}"), std::nullopt);
    EXPECT_EQ(scanDocument(""), std::nullopt);
    EXPECT_EQ(scanDocument("   "), std::nullopt);
}

TEST(JsonScanner, ValidityAgreesWithTheParser) {
    std::string deep(maxNestingDepth, '[');
    deep += std::string(maxNestingDepth, ']');
    std::string tooDeep = "[" + deep + "]";
    const std::vector<std::string> texts = {
        "{}",   "[1,2]",    "\"\\u00e9\"",  "1e400", "1e-400",        "0.1", "[1,]",  "{\"a\":1,}", "// c\n{}",
        "{} x", "\"\xff\"", "\"\xc3\xa9\"", "nul",   "[\"\\ud800\"]", deep,  tooDeep, "",           " ",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size() > 40 ? text.substr(0, 40) : text);
        bool parsed = true;
        try {
            (void)parse(text);
        } catch (const DecodingError&) {
            parsed = false;
        }
        EXPECT_EQ(isValidJson(text), parsed);
    }
}

TEST(JsonScanner, PieceParserReusesItsMemoryAndKeepsTheLimits) {
    PieceParser parser;
    for (int round = 0; round < 3; ++round) {
        const auto& value = parser.parse(R"({"id":"x","n":[1,2,3],"s":")" + std::string(100'000, 'a') + "\"}", 8);
        EXPECT_EQ(value.at("id").as_string(), "x");
        EXPECT_EQ(value.at("s").as_string().size(), 100'000U);
        EXPECT_EQ(parser.parse("[1]", 8).as_array().size(), 1U);
    }
    EXPECT_NO_THROW(parser.parse("[[[1]]]", 3));
    EXPECT_THROW(parser.parse("[[[[1]]]]", 3), DecodingError);
    EXPECT_THROW(parser.parse("[1,]", 3), DecodingError);
}

}  // namespace

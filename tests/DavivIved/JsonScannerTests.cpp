// The scanner that cuts a large body into pieces: it must find the same members and
// elements a parser finds (strings holding brackets, quotes and backslashes included),
// refuse a broken structure instead of guessing, and its validity check must agree with
// the parser.

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "json/JsonScanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// One walk over the document gives what checking the document, then its object, then the
// lists asked for gives.
TEST(JsonScanner, RootObjectAgreesWithTheDocumentsObjectAndLists) {
    const std::vector<std::string> texts = {
        " \t{\"a\":[1,{\"x\":\"]\"}],\"b\":{\"c\":2}}\r\n",
        "{}",
        "{\"a\":[]}",
        "{\"a\":[1 2],\"b\":[3]}",  // elements broken, brackets matched: the object stands
        "{\"a\":[1,],\"a\":[4]}",
        "{\"a\":null,\"b\":\"[\"}",
        "{\"a\\u0062\":[1]}",  // an escaped key is not the key asked for
        "{\"a\":1} {}",
        "{\"a\":1}}",
        "{\"a\":[1}",
        "{\"a\":\"}\"}",
        "{\"a\":\"x\\\"}",
        "[{\"a\":1}]",
        "42",
        "",
        "  ",
        "{\"a\":[1,{\"b\":[}]}",
    };
    const std::array<std::string_view, 2> listKeys{"a", "b"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto document = scanDocument(text);
        const auto expected = document && document->front() == '{' ? scanObject(*document) : std::nullopt;
        const auto got = scanRootObject(text, listKeys);
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (!got) continue;
        ASSERT_EQ(got->members.size(), expected->size());
        ASSERT_EQ(got->lists.size(), expected->size());
        for (std::size_t i = 0; i < got->members.size(); ++i) {
            const MemberSpan& member = (*expected)[i];
            EXPECT_EQ(got->members[i].key, member.key);
            EXPECT_EQ(got->members[i].value, member.value);
            const bool asked = !member.keyEscaped &&
                               std::find(listKeys.begin(), listKeys.end(), member.key) != listKeys.end() &&
                               member.value.front() == '[';
            EXPECT_EQ(got->lists[i], asked ? scanArray(member.value) : std::nullopt);
        }
    }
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
        // An escaped text is copied into the parser's memory, longer than its first block.
        const std::string text = R"({"id":"x","n":[1,2,3],"s":")" + std::string(100'000, 'a') + "\\n\"}";
        const FlatValue& value = parser.parse(text, 8);
        ASSERT_EQ(value.kind(), FlatValue::Kind::object);
        std::vector<std::string> members;
        for (const FlatValue& member : value.children()) members.emplace_back(member.key());
        EXPECT_EQ(members, (std::vector<std::string>{"id", "n", "s"}));
        const FlatValue& id = *value.children().begin();
        EXPECT_EQ(id.string(), "x");
        EXPECT_EQ(id.string().data(), text.data() + 7);  // not copied: no escape
        const FlatValue& last = *++ ++value.children().begin();
        EXPECT_EQ(last.string(), std::string(100'000, 'a') + "\n");
        EXPECT_EQ(parser.parse("[1]", 8).size(), 1U);
    }
    EXPECT_NO_THROW(parser.parse("[[[1]]]", 3));
    EXPECT_THROW(parser.parse("[[[[1]]]]", 3), DecodingError);
    EXPECT_THROW(parser.parse("[1,]", 3), DecodingError);
}

}  // namespace

// The scanner steps over containers 64 bytes at a time: quotes, backslashes and brackets
// at every offset around a block's edge must be read as the parser reads them.
TEST(JsonScanner, FindsElementsWhereverEscapesAndBracketsFallInLongTexts) {
    const std::vector<std::string> tricky = {R"(\")", R"(\\)", R"(\\\")", R"(\\\\)", "]", "}", "[{", R"(\"]\\)"};
    for (const std::string& piece : tricky) {
        for (std::size_t filler = 50; filler < 140; ++filler) {
            SCOPED_TRACE(piece + " after " + std::to_string(filler));
            const Texts expected = {
                R"({"k":")" + std::string(filler, 'a') + piece + R"(","n":[1,{"m":"]"}]})",
                "\"" + std::string(filler % 7, 'b') + piece + "\"",
                "[\"" + piece + "\"," + std::string(filler % 5 + 1, '7') + "]",
            };
            std::string list = "[";
            for (const std::string& element : expected) list += element + (&element == &expected.back() ? "]" : ",");
            ASSERT_NO_THROW((void)parse(list)) << list;
            EXPECT_EQ(elementsOf(list), expected);
            EXPECT_EQ(scanDocument("  " + list + "\n"), std::optional<std::string_view>(list));
            // The same list with a bracket missing is refused.
            EXPECT_EQ(scanArray(list.substr(0, list.size() - 2) + "]"), std::nullopt);
            EXPECT_EQ(scanDocument(list.substr(0, list.size() - 1)), std::nullopt);
        }
    }
    EXPECT_EQ(scanDocument("[\"" + std::string(100, 'x') + "\\\"]"), std::nullopt);  // the quote is escaped
    EXPECT_EQ(scanDocument("[" + std::string(200, '[') + std::string(199, ']') + "]"), std::nullopt);
}

// Records in one walk find what scanArray and scanObject find, the last of repeated keys
// winning as in a parsed object.
TEST(JsonScanner, RecordsAgreeWithElementsAndMembers) {
    const std::vector<std::string_view> keys = {"id", "Id", "revisionDate"};
    const std::vector<std::string> lists = {
        "[]",
        R"([{"id":"a","revisionDate":"r"},{"Id":"b"},{},7,"s",[{"id":"nested"}],null])",
        R"([ { "id" : "a" , "id" : null , "x" : {"id":"inner"} } , {"i\"d":"e","Id":[1]} ])",
        R"([{"x":")" + std::string(300, 'z') + R"(\\","id":"late"}])",
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        std::vector<RecordSpan> records;
        ASSERT_TRUE(scanRecords(list, keys, [&](const RecordSpan& record) { records.push_back(record); }));
        const auto elements = scanArray(list);
        ASSERT_TRUE(elements);
        ASSERT_EQ(records.size(), elements->size());
        for (std::size_t i = 0; i < elements->size(); ++i) {
            const RecordSpan& record = records[i];
            EXPECT_EQ(record.text, (*elements)[i]);
            std::vector<std::string_view> values(keys.size());
            bool escaped = false;
            if (const auto members = scanObject(record.text)) {
                for (const MemberSpan& member : *members) {
                    escaped = escaped || member.keyEscaped;
                    for (std::size_t k = 0; k < keys.size(); ++k) {
                        if (member.key == keys[k]) values[k] = member.value;
                    }
                }
            }
            EXPECT_EQ(record.keyEscaped, escaped);
            for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(record.values[k], values[k]) << keys[k];
        }
    }
    for (const std::string broken : {"[", "[{]", R"([{"id":1,}])", R"([{"id" 1}])", R"([{"id":1}}])", "[{},]"}) {
        EXPECT_FALSE(scanRecords(broken, keys, [](const RecordSpan&) {})) << broken;
    }
}

// A long list walked in shares on several threads gives what one walk gives, wherever the
// shares begin: inside strings that look like the start of a record, inside nested lists
// of records, past the end of the list, or in a list that breaks anywhere.
TEST(JsonScanner, ListWalkedInSharesAgreesWithOneWalk) {
    const auto record = [](std::size_t i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                return R"({"object":"cipher","name":")" + n + R"("})";
            case 1:  // a nested list whose elements open with the same key
                return R"({"object":"cipher","uris":[{"object":"u"},{"object":"v"},{"object":")" + n + R"("}]})";
            case 2:  // strings holding what a record boundary looks like, escapes too
                return R"({ "object" : "x},{\"object\":\"y}" , "n": [)" + n + R"(, {}, "]"], "e":"\\"})";
            default:
                return std::string(R"({"object":null,"s":"\\\\"} )");
        }
    };
    const auto listOf = [&record](std::size_t count) {
        std::string list = "[";
        for (std::size_t i = 0; i < count; ++i) list += (i > 0 ? (i % 3 == 0 ? " ,\n " : ",") : "") + record(i);
        return list + "]";
    };
    const std::string list = listOf(24);
    std::vector<std::string> texts = {
        R"({"ciphers":)" + list + "}",
        R"({"profile":{"a":[{"object":1},{"object":2}]},"ciphers":)" + list + R"(,"after":")" + std::string(400, 'q') +
            R"(},{\"object\":1}"})",
        R"({"ciphers":)" + listOf(3) + R"(,"long":[)" + listOf(20) + "]}",
        R"({"ciphers":[1,2,3,{"object":1},{"object":2}]})",
        R"({"ciphers":[{},{"object":1},{"object":2}]})",
        R"({"ciphers":[{"object":1},{"object":2},]})",
        R"({"ciphers":[{"object":1},{"object":2})",
        // Not JSON: a string that ends inside what looks like a record's start.
        R"({"ciphers":[{"object":"a},{"object":"b"},{"object":"c"},{"object":"d"},{"object":"e"}]})",
        R"({"ciphers":[{"object":"a"},{"object":"b},{"object":"c"},{"object":"d"},{"object":"e"}]})",
    };
    // The first list broken at each of its commas (a missing comma, or an extra one).
    const std::string whole = texts.front();
    for (std::size_t at = whole.find(','); at != std::string::npos; at = whole.find(',', at + 1)) {
        texts.push_back(whole.substr(0, at) + whole.substr(at + 1));
        texts.push_back(whole.substr(0, at) + ",," + whole.substr(at + 1));
    }
    const std::array<std::string_view, 2> listKeys{"ciphers", "long"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto expected = scanRootObject(text, listKeys);
        for (const unsigned threads : {2U, 3U, 8U}) {
            for (const std::size_t bytesEach : {std::size_t{1}, std::size_t{9}, std::size_t{40}, std::size_t{170}}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(bytesEach) + " bytes each");
                const auto got = scanRootObject(text, listKeys, {.threads = threads, .bytesEach = bytesEach});
                ASSERT_EQ(got.has_value(), expected.has_value());
                if (!got) continue;
                ASSERT_EQ(got->lists, expected->lists);
                ASSERT_EQ(got->members.size(), expected->members.size());
                for (std::size_t i = 0; i < got->members.size(); ++i) {
                    EXPECT_EQ(got->members[i].value, expected->members[i].value);
                }
            }
        }
    }
    // The whole list is found, element by element, as the parser sees it.
    const auto root = scanRootObject(whole, listKeys, {.threads = 3, .bytesEach = 9});
    ASSERT_TRUE(root && root->lists.front());
    const boost::json::value parsed = parse(list);
    ASSERT_EQ(root->lists.front()->size(), parsed.as_array().size());
    for (std::size_t i = 0; i < parsed.as_array().size(); ++i) {
        EXPECT_EQ(parse((*root->lists.front())[i]), parsed.as_array()[i]) << i;
    }
}

// The table-driven record reader: one pass over an object's members, then the members read
// in table order, so candidate order, wrong kinds and missing members behave as when each
// member is looked up in turn, whatever order the object lists its members in.

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"
#include "json/JsonScanner.hpp"

#include <gtest/gtest.h>
#include <boost/json/monotonic_resource.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace davivived;
using json::DecodingPath;

namespace {

struct Sample {
    std::string id;
    std::optional<std::int64_t> count{};
    bool flag = true;  // keeps its default when no key supplies it
    std::optional<std::vector<std::string>> tags{};

    static Sample decode(const boost::json::value& value, const DecodingPath& path = {}) {
        using R = json::RecordReader<Sample>;
        // clang-format off
        static const R reader("Sample", {
            R::required<&Sample::id>({"id", "Id"}),
            R::optional<&Sample::count>({"count", "Count", "n"}),
            R::optional<&Sample::flag>({"flag", "Flag"}),
            R::optional<&Sample::tags>({"tags", "Tags"}),
        });
        // clang-format on
        return reader.decode(value, path);
    }
};

Sample decodeText(const std::string& text) {
    return Sample::decode(json::parse(text));
}

}  // namespace

TEST(RecordReader, CandidatesInOrderWhateverTheObjectsOrder) {
    struct Case {
        const char* name;
        std::string body;
        std::string id;
        std::optional<std::int64_t> count;
        bool flag;
    };
    const Case cases[] = {
        {"first spelling", R"({"id": "a", "count": 1, "flag": false})", "a", 1, false},
        {"second spelling", R"({"Id": "b", "Count": 2, "Flag": false})", "b", 2, false},
        {"first wins, listed last", R"({"Count": 9, "Id": "x", "count": 3, "id": "c"})", "c", 3, true},
        {"null gives way", R"({"id": null, "Id": "d", "count": null, "n": 4})", "d", 4, true},
        {"third spelling", R"({"n": 5, "id": "e"})", "e", 5, true},
        {"unknown members skipped", R"({"x": 1, "idx": "no", "ID": 2, "id": "f", "Flag": null})", "f", std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sample sample = decodeText(c.body);
        EXPECT_EQ(sample.id, c.id);
        EXPECT_EQ(sample.count, c.count);
        EXPECT_EQ(sample.flag, c.flag);
        EXPECT_EQ(sample.tags, std::nullopt);
    }
    const Sample withTags = decodeText(R"({"Tags": ["p", "q"], "id": "g"})");
    EXPECT_EQ(withTags.tags, (std::vector<std::string>{"p", "q"}));
}

TEST(RecordReader, FirstFailureInTableOrderWhateverTheObjectsOrder) {
    struct Case {
        const char* name;
        std::string body;
        DecodingError::Case kind;
        std::string path;  // the last step of the failing value's path; empty for the object itself
    };
    const Case cases[] = {
        // id is read first: its absence wins over the bad members listed before it.
        {"missing id beats bad count", R"({"count": "1", "flag": 1})", DecodingError::Case::keyNotFound, ""},
        {"bad count beats bad flag", R"({"flag": 1, "id": "a", "count": "1"})", DecodingError::Case::typeMismatch,
         "count"},
        {"wrong kind: no fallback", R"({"id": "a", "Count": 2, "count": true})", DecodingError::Case::typeMismatch,
         "count"},
        {"bad second spelling", R"({"Flag": "yes", "id": "a"})", DecodingError::Case::typeMismatch, "Flag"},
        {"bad list element", R"({"tags": ["p", 1], "id": "a"})", DecodingError::Case::typeMismatch, "Index 1"},
        {"not an object", R"(["id"])", DecodingError::Case::typeMismatch, ""},
        {"null object", "null", DecodingError::Case::valueNotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)decodeText(c.body);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            const std::string last = error.codingPath().empty() ? std::string() : error.codingPath().back().stringValue;
            EXPECT_EQ(last, c.path);
        }
    }
}

TEST(RecordReader, MissingRequiredMemberNamesItsCandidates) {
    try {
        (void)Sample::decode(json::parse(R"({"Count": 1})"), DecodingPath().member("items"));
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Case::keyNotFound);
        EXPECT_EQ(error.key(), "id");
        EXPECT_EQ(error.debugDescription(), R"(none of ["id", "Id"] present)");
        ASSERT_EQ(error.codingPath().size(), 1u);
        EXPECT_EQ(error.codingPath()[0], CodingKey::member("items"));
    }
}

TEST(MemberKeyIndex, FindsEveryKeyAndNothingElse) {
    // Keys alike in length and first, middle and last character collide in the index.
    const std::vector<std::string_view> keys = {"address1", "address2", "addressX1", "a",    "A",
                                                "abcdefg1", "abXdefg1", "",          "type", "Type"};
    const json::MemberKeyIndex index(keys);
    ASSERT_EQ(index.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(index.find(keys[i]), i) << keys[i];
        EXPECT_EQ(index.key(i), keys[i]);
    }
    for (const std::string_view other : {"address3", "aXdress1", "b", "TYPE", "typ", "types", "abcdefg"}) {
        EXPECT_EQ(index.find(other), json::MemberKeyIndex::npos) << other;
    }
    EXPECT_THROW(json::MemberKeyIndex({"id", "Id", "id"}), std::logic_error);
    EXPECT_THROW(json::MemberKeyIndex(std::vector<std::string_view>(json::MemberKeyIndex::maxKeys + 1, "k")),
                 std::logic_error);
}

namespace {

// A record in the two forms the cipher records come in: its own texts, or views into the
// flat value it is read from (read from a flat value only).
template <typename Text>
struct BasicInner {
    std::optional<Text> name{};
    friend bool operator==(const BasicInner&, const BasicInner&) = default;

    static const json::RecordReader<BasicInner>& reader() {
        using R = json::RecordReader<BasicInner>;
        static const R table("Inner", {R::template optional<&BasicInner::name>({"name", "Name"})});
        return table;
    }
    static BasicInner decode(const boost::json::value& value,
                             const DecodingPath& path = {}) requires std::same_as<Text, std::string> {
        return reader().decode(value, path);
    }
    static BasicInner decode(const json::FlatValue& value, const DecodingPath& path = {}) {
        return reader().decode(value, path);
    }
};

// Every kind of member a record reads, to read the same text from a tree and from a flat value.
template <typename Text>
struct BasicWide {
    Text id{};
    std::optional<std::int64_t> count{};
    bool flag = true;
    std::optional<double> ratio{};
    std::optional<std::vector<Text>> tags{};
    std::optional<BasicInner<Text>> inner{};
    std::optional<std::vector<BasicWide>> children{};
    friend bool operator==(const BasicWide&, const BasicWide&) = default;

    static const json::RecordReader<BasicWide>& reader() {
        using R = json::RecordReader<BasicWide>;
        // clang-format off
        static const R table("Wide", {
            R::template required<&BasicWide::id>({"id", "Id"}),
            R::template optional<&BasicWide::count>({"count", "Count", "n"}),
            R::template optional<&BasicWide::flag>({"flag", "Flag"}),
            R::template optional<&BasicWide::ratio>({"ratio"}),
            R::template optional<&BasicWide::tags>({"tags", "Tags"}),
            R::template optional<&BasicWide::inner>({"inner", "Inner"}),
            R::template optional<&BasicWide::children>({"children"}),
        });
        // clang-format on
        return table;
    }
    static BasicWide decode(const boost::json::value& value,
                            const DecodingPath& path = {}) requires std::same_as<Text, std::string> {
        return reader().decode(value, path);
    }
    static BasicWide decode(const json::FlatValue& value, const DecodingPath& path = {}) {
        return reader().decode(value, path);
    }
};

using Wide = BasicWide<std::string>;
using WideView = BasicWide<std::string_view>;

static_assert(!json::DecodableRecord<WideView> && json::FlatDecodableRecord<WideView>,
              "the view form reads from a flat value only");

// The view form's texts copied, to compare with the other form.
std::string owned(std::string_view text) {
    return std::string(text);
}
template <typename T>
auto owned(const std::vector<T>& values) -> std::vector<decltype(owned(values.front()))>;
template <typename T>
auto owned(const std::optional<T>& value) -> std::optional<decltype(owned(*value))> {
    if (!value) return std::nullopt;
    return owned(*value);
}
template <typename T>
auto owned(const std::vector<T>& values) -> std::vector<decltype(owned(values.front()))> {
    std::vector<decltype(owned(values.front()))> out;
    for (const T& value : values) out.push_back(owned(value));
    return out;
}
BasicInner<std::string> owned(const BasicInner<std::string_view>& inner) {
    return {.name = owned(inner.name)};
}
Wide owned(const WideView& wide) {
    return {.id = owned(wide.id),
            .count = wide.count,
            .flag = wide.flag,
            .ratio = wide.ratio,
            .tags = owned(wide.tags),
            .inner = owned(wide.inner),
            .children = owned(wide.children)};
}

using Outcome = std::variant<Wide, DecodingError>;

template <typename Read>
Outcome outcomeOf(const Read& read) {
    try {
        return read();
    } catch (const DecodingError& error) {
        return error;
    }
}

std::string describe(const Outcome& outcome) {
    if (const auto* error = std::get_if<DecodingError>(&outcome)) return error->what();
    return "decoded " + std::get<Wide>(outcome).id;
}

}  // namespace

// The vault's records are parsed one at a time into a flat value, whose objects keep
// repeated keys and are not indexed: what they read as, and how they fail, must be what
// the parsed tree gives, whether the texts are copied or kept as views.
TEST(RecordReader, FlatValueReadsAsTheParsedTree) {
    const std::string longEscaped = std::string(6000, 'x') + "\\n" + std::string(6000, 'y') + "\\u00e9";
    const std::vector<std::string> texts = {
        R"({"id": "a"})",
        R"({"id": "a", "count": 1, "flag": false, "ratio": 0.1, "tags": ["p", "q"], "inner": {"Name": "i"}})",
        // Repeated keys: the last one counts, a wrong kind before it does not.
        R"({"id": "a", "id": "b"})",
        R"({"id": 1, "id": "b"})",
        R"({"id": "b", "id": 1})",
        R"({"id": "a", "id": null, "Id": "c"})",
        R"({"Id": "c", "id": "a", "id": null})",
        R"({"count": 1, "Count": 2, "count": null, "id": "x"})",
        R"({"id": "a", "inner": {"name": 1, "name": "n"}, "inner": {"Name": "m"}})",
        // Escaped keys and texts, long enough to arrive in parts.
        R"({"\u0069d": "a"})",
        R"({"i\u0064": "x", "id": "y"})",
        R"({"id": "y", "i\u0064": "x"})",
        R"({"id": "a\nb\u00e9\"", "tags": ["\\", "\/", ""]})",
        "{\"id\": \"" + longEscaped + "\", \"" + longEscaped + "\": 1}",
        "{\"" + std::string(5000, 'k') + "\\u0041\": null, \"id\": \"z\"}",
        // Null and absent.
        R"({"id": "a", "flag": null, "count": null, "tags": null, "inner": null})",
        R"({"id": null})",
        R"({"Id": null, "count": 1})",
        R"({})",
        // Wrong kinds and numbers at their edges.
        R"({"id": "a", "count": 1.5})",
        R"({"id": "a", "count": 18446744073709551615})",
        R"({"id": "a", "count": 9223372036854775807, "ratio": -0.0})",
        R"({"id": "a", "count": -9223372036854775808, "ratio": 18446744073709551615})",
        R"({"id": "a", "ratio": 1e-400})",
        R"({"id": "a", "ratio": 2.2250738585072011e-308})",
        R"({"id": "a", "ratio": "1"})",
        R"({"id": "a", "flag": 0})",
        R"({"id": "a", "tags": ["p", 1]})",
        R"({"id": "a", "tags": {}})",
        R"({"id": "a", "inner": []})",
        R"({"id": "a", "inner": {"name": 5}})",
        R"({"id": "a", "children": [{"id": "b", "children": [{"id": "c"}]}, {"Id": "d"}]})",
        R"({"id": "a", "children": [{"id": "b"}, {"count": 1}]})",
        R"({"id": "a", "children": [{"id": "b", "children": [{"id": 2}]}]})",
        R"({"id": "a", "skipped": [[{"x": [1, {"y": null}]}], true, -1e5, "s"], "flag": true})",
        "[]",
        "null",
        R"("id")",
        "1",
        // Texts the parser refuses.
        R"({"id": "a",})",
        R"({"id": "a"} x)",
        "{\"id\": \"\xff\"}",
        R"({"id": "a", "n": 1e400})",
        R"({"id": "a")",
        R"({"id": "\ud800"})",
        "",
        " ",
    };
    json::PieceParser parser;  // one parser for all: its memory is reused
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        const Outcome fromTree = outcomeOf([&] { return Wide::decode(json::parse(text)); });
        const Outcome fromFlat = outcomeOf([&] { return Wide::decode(parser.parse(text, json::maxNestingDepth)); });
        EXPECT_EQ(fromFlat, fromTree) << describe(fromFlat) << " / " << describe(fromTree);
        // The texts as views: copied before the parser reads the next text.
        const Outcome fromViews =
            outcomeOf([&] { return owned(WideView::decode(parser.parse(text, json::maxNestingDepth))); });
        EXPECT_EQ(fromViews, fromTree) << describe(fromViews) << " / " << describe(fromTree);
    }
}

TEST(RecordReader, FlatValueKeepsTheNestingLimit) {
    json::PieceParser parser;
    for (const std::size_t depth : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}}) {
        for (const std::string text : {R"({"id": "a"})", R"({"id": "a", "inner": {"name": "n"}})",
                                       R"({"id": "a", "x": [[1]]})", R"({"id": "a", "x": [[[{}]]]})"}) {
            SCOPED_TRACE(text + " within " + std::to_string(depth));
            const Outcome fromTree = outcomeOf([&] {
                return Wide::decode(
                    json::parseTree(text, boost::json::make_shared_resource<boost::json::monotonic_resource>(), depth));
            });
            const Outcome fromFlat = outcomeOf([&] { return Wide::decode(parser.parse(text, depth)); });
            EXPECT_EQ(fromFlat, fromTree) << describe(fromFlat) << " / " << describe(fromTree);
        }
    }
}

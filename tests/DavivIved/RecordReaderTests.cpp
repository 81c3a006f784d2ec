// The table-driven record reader: one pass over an object's members, then the members read
// in table order, so candidate order, wrong kinds and missing members behave as when each
// member is looked up in turn, whatever order the object lists its members in.

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonReader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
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

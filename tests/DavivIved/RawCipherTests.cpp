// Raw cipher documents: every member the system does not model goes back exactly as
// it came in, in the spelling and JSON kind the server used.

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/CipherWriteBody.hpp"
#include "davivived/net/RawCipher.hpp"

#include "CipherDocumentChecks.hpp"
#include "TestData.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace davivived;
using corvanta::testing::sameJsonTree;

namespace {

// Callers pass only texts whose top level is a JSON object, because the result of objectValue() is
// dereferenced with no check.
Document documentOf(const std::string& json) {
    return *JSONValue::parse(json).objectValue();
}

// Runs the action and returns the text of the ApiError it throws, also recording a failure if that
// error is not the invalid-response kind. If nothing is thrown, the returned "<no error>" makes
// the caller's comparison fail with a readable value. Exceptions of any other type propagate out
// of the test.
std::string invalidResponseText(const std::function<void()>& action) {
    try {
        action();
    } catch (const ApiError& error) {
        EXPECT_TRUE(error.isInvalidResponse());
        return error.text();
    }
    return "<no error>";
}

// Read once during static initialisation and shared by every test below, so no test may change it.
const std::string syncBody = corvanta::testing::readDataFile("raw-cipher/sync-body.json");

}  // namespace

// Each element of the sample body must come back from a write body as the same JSON tree. This is
// checked three ways: through the encoded text, through toJson(), and through the generic writer
// with all three formatting options on. Output options may change only formatting, never members
// or their kinds.
TEST(RawCipher, WriteBodyGivesBackEveryMemberWithItsKind) {
    const auto index = RawCipher::index(syncBody);
    const auto original = boost::json::parse(syncBody).at("ciphers");
    // Only the first two elements are checked, since they are the only ones the index keeps (see
    // the size check in the next test).
    for (const std::size_t position : {0u, 1u}) {
        const auto& element = original.at(position).as_object();
        // The element is looked up under whichever spelling it uses, "id" first; as_string()
        // throws if that member is not text.
        const std::string id(element.contains("id") ? element.at("id").as_string() : element.at("Id").as_string());
        ASSERT_TRUE(index.contains(id));
        const CipherWriteBody body(index.at(id).document());
        EXPECT_TRUE(sameJsonTree(boost::json::parse(body.encoded()), element)) << body.encoded();
        EXPECT_TRUE(sameJsonTree(body.toJson(), element));
        json::WriteOptions pretty;
        // The chained assignment turns on pretty printing, key sorting and slash escaping
        // together.
        pretty.prettyPrinted = pretty.sortedKeys = pretty.escapeSlashes = true;
        EXPECT_TRUE(sameJsonTree(boost::json::parse(json::write(body.document(), pretty)), element));
    }
}

TEST(RawCipher, IndexSkipsWhatHasNoTextIdAndKeepsSpellings) {
    const auto index = RawCipher::index(syncBody);
    ASSERT_EQ(index.size(), 2u);  // no id, a numeric "id" beside a text "Id", a text and a null are skipped
    // The first cipher uses lower-case spellings, and its wrapped key is returned as the exact
    // text stored.
    const auto& first = index.at("3f2b8f6e-0000-4000-8000-000000000001");
    EXPECT_EQ(first.revisionDate(), "2024-05-06T07:08:09.1234567Z");  // the server's text, not reformatted
    EXPECT_EQ(first.wrappedKey(), "2.a2V5|aXY=|bWFj");
    const auto& second = index.at("3f2b8f6e-0000-4000-8000-000000000002");
    EXPECT_EQ(second.id(), "3f2b8f6e-0000-4000-8000-000000000002");
    EXPECT_EQ(second.revisionDate(), "2024-05-06T07:08:09Z");
    EXPECT_EQ(second.wrappedKey(), std::nullopt);
    // The second cipher uses capitalised spellings, and its document keeps them as written rather
    // than renaming them to the lower-case form.
    EXPECT_TRUE(second.document().contains("Id"));
    EXPECT_TRUE(second.document().contains("RevisionDate"));
    EXPECT_FALSE(second.document().contains("id"));
    // An unmodelled member keeps its integer kind.
    EXPECT_EQ(second.document().at("Reprompt"), JSONValue::integer(1));
}

// A RawCipher copied out of an index must stay readable after the index is destroyed, and both
// that copy and a further copy must be readable from several threads at once.
TEST(RawCipher, DocumentOutlivesTheIndexAndIsSharedAcrossThreads) {
    std::optional<RawCipher> kept;
    {
        const auto index = RawCipher::index(syncBody);
        kept = index.at("3f2b8f6e-0000-4000-8000-000000000001");
    }
    const RawCipher copy = *kept;
    std::vector<std::size_t> sizes(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Even-numbered threads read through the optional and odd-numbered ones through the copy.
        // Each thread writes only its own slot of sizes, so the threads share no written state.
        threads.emplace_back([&, i] { sizes[i] = (i % 2 ? copy : *kept).document().size(); });
    }
    for (auto& thread : threads) thread.join();
    // The expected member count comes from re-parsing the raw body, so every member, modelled or
    // not, must survive.
    const auto expected = boost::json::parse(syncBody).at("ciphers").at(0).as_object().size();
    for (const auto size : sizes) EXPECT_EQ(size, expected);
    EXPECT_EQ(copy, *kept);
    // 2.0 must stay a floating-point value even though it is integral.
    EXPECT_EQ(kept->document().at("futureMember").objectValue()->at("whole"), JSONValue::floatingPoint(2.0));
}

TEST(RawCipher, IndexTable) {
    struct Case {
        std::string body;
        std::vector<std::pair<std::string, std::optional<std::string>>> expected;  // id -> "name" text
    };
    // Each case pairs a body with the ids the index should hold and each cipher's "name" text. A
    // body that is not an object, or whose cipher list is not an array, gives an empty index
    // rather than an error. When an id repeats, the later cipher replaces the earlier one. A text
    // "id" wins over "Id", and a null "id" falls back to "Id". An unknown type or a deletion date
    // does not stop a cipher from being indexed.
    const Case cases[] = {
        {R"({"Ciphers": [{"Id": "a", "name": "n"}]})", {{"a", "n"}}},
        {R"({"ciphers": [{"id": "a", "name": "lower"}], "Ciphers": [{"id": "b", "name": "upper"}]})", {{"a", "lower"}}},
        // A null spelling gives way to one with a value, as the sync record reads it.
        {R"({"ciphers": null, "Ciphers": [{"id": "b", "name": "n"}]})", {{"b", "n"}}},
        {R"({"ciphers": 5, "Ciphers": [{"id": "b"}]})", {}},  // a value of the wrong kind still wins
        {R"({"ciphers": {"id": "a"}})", {}},
        {R"([{"id": "a"}])", {}},
        {R"("text")", {}},
        {R"({})", {}},
        {R"({"ciphers": [{"id": "a", "name": "first"}, {"id": "a", "name": "second"}]})", {{"a", "second"}}},
        {R"({"ciphers": [{"id": "a", "Id": "b"}, {"id": null, "Id": "c"}]})",
         {{"a", std::nullopt}, {"c", std::nullopt}}},
        {R"({"ciphers": [{"Id": "x", "deletedDate": "2024-01-01T00:00:00Z", "type": 99}]})", {{"x", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto index = RawCipher::index(c.body);
        ASSERT_EQ(index.size(), c.expected.size());
        for (const auto& [id, name] : c.expected) {
            ASSERT_TRUE(index.contains(id)) << id;
            const auto* value = caseTolerantValue(index.at(id).document(), "name");
            // An absent name and a name that is not text both compare as nullopt.
            EXPECT_EQ(value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt,
                      name);
        }
    }
    // Bodies whose structure scans but which the strict parser refuses, in a cipher, beside
    // the list and in a cipher whose keys must be parsed.
    for (const std::string bad :
         {"", "{", "not json", "{\"ciphers\": [\xC3\x28]}", R"({"ciphers": [{"id": "a", "n": 01}]})",
          "{\"ciphers\": [{\"id\": \"a\x01\"}]}", R"({"ciphers": [{"id": "a"}], "x": [1,]})",
          R"({"ciphers": [{"i\u0064": "a", "n": tru}]})", R"({"ciphers": [{"id": "\x"}]})"}) {
        // Malformed text must throw DecodingError rather than yield an empty or partial index.
        EXPECT_THROW((void)RawCipher::index(bad), DecodingError) << bad;
    }
}

TEST(RawCipher, FromDocumentTable) {
    struct Case {
        std::string document;
        std::optional<std::string> id;  // nothing: refused
        std::optional<std::string> revisionDate;
    };
    // A null revision date gives way to the other spelling, but a number does not and leaves the
    // revision date absent while the cipher is still accepted. "ID" is not one of the spellings
    // tried.
    const Case cases[] = {
        {R"({"id": "a", "revisionDate": "r"})", "a", "r"},
        {R"({"Id": "a", "RevisionDate": "R"})", "a", "R"},
        {R"({"id": "a", "revisionDate": null, "RevisionDate": "R"})", "a", "R"},
        {R"({"id": "a", "revisionDate": 5})", "a", std::nullopt},
        {R"({"id": "a", "Id": "b"})", "a", std::nullopt},
        {R"({"id": 7, "Id": "b"})", std::nullopt, std::nullopt},  // no fallback past the exact spelling
        {R"({"id": null})", std::nullopt, std::nullopt},
        {R"({"ID": "a"})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const Document document = documentOf(c.document);
        if (!c.id) {
            // A refusal is an ApiError of the invalid-response kind carrying this exact text.
            EXPECT_EQ(invalidResponseText([&] { (void)RawCipher::fromDocument(document); }), "cipher without an id");
            continue;
        }
        const auto raw = RawCipher::fromDocument(document);
        EXPECT_EQ(raw.id(), *c.id);
        EXPECT_EQ(raw.revisionDate(), c.revisionDate);
        // The document is compared whole, so reading the id and revision date must not remove or
        // rename those members.
        EXPECT_TRUE(documentsEqual(raw.document(), document));  // kept unchanged
    }
}

TEST(RawCipher, WrappedKeyOnlyWhenText) {
    EXPECT_EQ(RawCipher::fromDocument(documentOf(R"({"id": "a", "key": "2.k"})")).wrappedKey(), "2.k");
    EXPECT_EQ(RawCipher::fromDocument(documentOf(R"({"id": "a", "Key": "2.K"})")).wrappedKey(), "2.K");
    // The item key the server record reads (first non-null spelling) is the one a write uses.
    EXPECT_EQ(RawCipher::fromDocument(documentOf(R"({"id": "a", "key": null, "Key": "2.K"})")).wrappedKey(), "2.K");
    // A key of the wrong kind gives no wrapped key instead of throwing.
    EXPECT_EQ(RawCipher::fromDocument(documentOf(R"({"id": "a", "key": 1})")).wrappedKey(), std::nullopt);
    EXPECT_EQ(RawCipher::fromDocument(documentOf(R"({"id": "a"})")).wrappedKey(), std::nullopt);
}

TEST(RawCipher, EqualityCoversIdRevisionAndDocument) {
    const auto make = [](const std::string& json) { return RawCipher::fromDocument(documentOf(json)); };
    // Member order plays no part in equality.
    EXPECT_EQ(make(R"({"id": "a", "x": 1, "revisionDate": "r"})"), make(R"({"revisionDate": "r", "x": 1, "id": "a"})"));
    // An integer 1 and a floating-point 1.0 are different values, so the JSON kind is part of
    // equality.
    EXPECT_FALSE(make(R"({"id": "a", "x": 1})") == make(R"({"id": "a", "x": 1.0})"));
    EXPECT_FALSE(make(R"({"id": "a"})") == make(R"({"id": "a", "revisionDate": "r"})"));
    EXPECT_FALSE(make(R"({"id": "a", "revisionDate": null})") == make(R"({"id": "a"})"));  // documents differ
}

TEST(CaseTolerantAccess, ValueTable) {
    struct Case {
        std::string document;
        std::string key;
        std::optional<std::string> expected;  // written form of the value; nothing: absent
    };
    // The lookup tries the key as given, then its capitalised spelling. The first non-null value
    // wins. If every spelling present is null, that null is returned. A non-null value of the
    // wrong kind (5) still wins, and nullptr means no spelling is present.
    const Case cases[] = {
        {R"({"name": "a"})", "name", R"("a")"},
        {R"({"Name": "A"})", "name", R"("A")"},
        {R"({"name": "a", "Name": "A"})", "name", R"("a")"},
        // A null spelling gives way to one that holds a value, as in the server records.
        {R"({"name": null, "Name": "A"})", "name", R"("A")"},
        {R"({"name": null, "Name": null})", "name", "null"},
        {R"({"name": null})", "name", "null"},
        {R"({"Name": null})", "name", "null"},
        {R"({"name": "a", "Name": null})", "name", R"("a")"},
        {R"({"name": 5, "Name": "A"})", "name", "5"},
        {R"({"NAME": "A"})", "name", std::nullopt},
        {R"({"name": "a"})", "Name", std::nullopt},  // only the capitalised spelling is tried
        {R"({"Éclair": 1})", "éclair", "1"},
        {R"({"1st": 1})", "1st", "1"},
        {R"({})", "name", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document + " / " + c.key);
        const Document document = documentOf(c.document);
        const JSONValue* value = caseTolerantValue(document, c.key);
        // Found values are compared in their written form, so the value's kind shows in the
        // comparison.
        EXPECT_EQ(value ? std::optional<std::string>(json::write(*value)) : std::nullopt, c.expected);
    }
}

TEST(CaseTolerantAccess, SetTable) {
    struct Case {
        std::string before;
        std::string key;
        std::optional<JSONValue> value;
        std::string after;
    };
    // Setting writes to the member the lookup would read, namely the first non-null spelling
    // present, falling back to the plain key. Only that member is replaced or removed. With no
    // spelling present, a value is added under the key as given, and a removal leaves the document
    // unchanged. An all-capitals spelling is not matched, so a new member is added beside it.
    const Case cases[] = {
        {R"({"Password": "old"})", "password", JSONValue::string("new"), R"({"Password": "new"})"},
        {R"({})", "password", JSONValue::string("new"), R"({"password": "new"})"},
        {R"({"password": "a", "Password": "B"})", "password", std::nullopt, R"({"Password": "B"})"},
        {R"({"password": "a", "Password": "B"})", "password", JSONValue::integer(1),
         R"({"password": 1, "Password": "B"})"},
        {R"({"Password": "B"})", "password", std::nullopt, R"({})"},
        {R"({"x": 1})", "password", std::nullopt, R"({"x": 1})"},
        {R"({"notes": "n"})", "notes", JSONValue::null(), R"({"notes": null})"},  // null is stored, not removed
        // The member that holds the value is the one written; the null spelling stays.
        {R"({"key": null, "Key": "2.k"})", "key", JSONValue::string("2.n"), R"({"key": null, "Key": "2.n"})"},
        {R"({"key": null, "Key": "2.k"})", "key", std::nullopt, R"({"key": null})"},
        {R"({"key": null, "Key": null})", "key", JSONValue::string("2.n"), R"({"key": "2.n", "Key": null})"},
        {R"({"PASSWORD": "x"})", "password", JSONValue::boolean(true), R"({"PASSWORD": "x", "password": true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " / " + c.key);
        Document document = documentOf(c.before);
        caseTolerantSet(document, c.value, c.key);
        EXPECT_TRUE(documentsEqual(document, documentOf(c.after))) << json::write(document);
    }
}

// Only the first character changes, by full Unicode case mapping; the rest keeps its case. Empty
// names, names that are already capitalised, and names whose first character has no upper-case
// form come back as they are.
TEST(CaseTolerantAccess, CapitalisedSpelling) {
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"revisionDate", "RevisionDate"}, {"id", "Id"}, {"Id", "Id"}, {"", ""}, {"1abc", "1abc"}, {"_x", "_x"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // été -> Été
        {"\xC3\x9F" "x",      "SSx"},                 // full mapping may give several characters
        {"\xE4\xB8\xAD",      "\xE4\xB8\xAD"},        // no upper-case form
    };
    // clang-format on
    for (const auto& [name, expected] : cases) EXPECT_EQ(capitalisedSpelling(name), expected) << name;
}

TEST(CipherWriteBody, EncodesAsTheObjectItself) {
    const CipherWriteBody body(Document{{"type", JSONValue::integer(1)}, {"name", JSONValue::string("2.n")}});
    // The encoded text is the bare object with no wrapper around it.
    EXPECT_TRUE(sameJsonTree(boost::json::parse(body.encoded()), boost::json::parse(R"({"type": 1, "name": "2.n"})")));
    ASSERT_NE(body["name"], nullptr);
    EXPECT_EQ(*body["name"], JSONValue::string("2.n"));
    // The lookup also tries the capitalised spelling, but "Type" is already capitalised, so no
    // lower-case spelling is tried and nothing is found.
    EXPECT_EQ(body["Type"], nullptr);
    const CipherWriteBody capitalised(Document{{"Name", JSONValue::string("2.N")}});
    ASSERT_NE(capitalised["name"], nullptr);
    EXPECT_EQ(*capitalised["name"], JSONValue::string("2.N"));
    // Equality ignores member order but not spelling, as the next line shows.
    EXPECT_EQ(body, CipherWriteBody(Document{{"name", JSONValue::string("2.n")}, {"type", JSONValue::integer(1)}}));
    EXPECT_FALSE(body == capitalised);
    // NaN has no JSON form, so encoded() throws; building the body does not.
    EXPECT_THROW((void)CipherWriteBody(Document{{"x", JSONValue::floatingPoint(NAN)}}).encoded(), json::EncodingError);
}

// A large body (checked on a second thread), ids with escapes and repeated ids; an index's
// keys stay valid in its copies and after it is moved and dropped.
TEST(RawCipher, LargeIndexKeepsItsKeysAcrossCopiesAndMoves) {
    // 400 ciphers, each with 2000 characters of notes, make a body of close to a megabyte.
    const std::string filler(2000, 'x');
    std::string body = R"({"ciphers":[)";
    for (int i = 0; i < 400; ++i) {
        body += R"({"id":"c)" + std::to_string(i) + R"(","notes":")" + filler + R"(","revisionDate":"r)" +
                std::to_string(i) + R"("},)";
    }
    // The escaped id reads as "c1" and repeats an earlier id. The escaped key reads as "id", and
    // the escaped slash becomes a plain '/'.
    body += R"({"id":"c\u0031","notes":"again"},{"i\u0064":"escaped\/key"}]})";
    // The copy is taken before the original is moved from and dropped, so its keys must not depend
    // on the original's storage.
    std::optional<RawCipherIndex> copy;
    {
        RawCipherIndex index = RawCipher::index(body);
        copy = index;
        RawCipherIndex moved = std::move(index);
        // 400 numbered ciphers plus the escaped-key one make 401; the repeated "c1" replaces an
        // entry instead of adding one.
        EXPECT_EQ(moved.size(), 401U);
    }
    ASSERT_EQ(copy->size(), 401U);
    EXPECT_EQ(copy->at("c0").revisionDate(), "r0");
    EXPECT_EQ(copy->at("c399").id(), "c399");
    EXPECT_EQ(copy->at("c1").revisionDate(), std::nullopt);  // the later "c1" replaced the first
    EXPECT_EQ(*copy->at("c1").document().at("notes").stringValue(), "again");
    EXPECT_EQ(copy->at("escaped/key").id(), "escaped/key");
    // Each key must equal the id of the cipher stored under it.
    for (const auto& [key, raw] : *copy) EXPECT_EQ(key, raw.id());

    // The final '}' becomes ',', so the text ends in "]," and must be refused rather than indexed.
    body.back() = ',';  // the same body, no longer JSON
    EXPECT_THROW((void)RawCipher::index(body), DecodingError);
}

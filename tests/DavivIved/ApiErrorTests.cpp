/*
 * Tests the error type for server API calls, which has two cases: an http error that carries a
 * status, the response body and the endpoint, and an invalidResponse that carries a text. The
 * tests pin down which http errors count as a stale revision and what what() says for each case.
 * They also pin down the sentence taken out of a JSON body, how that sentence is cut at 300
 * characters, and the code read from the "error" member. Every expectation is checked against a
 * directly built error, so the cases can be read as a table of inputs and outputs.
 */
#include "davivived/net/ApiError.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using davivived::ApiError;

// A stale revision needs both status 400 and the phrase "out of date" anywhere in the body, in any
// case. So "ÉCHEC: Out of Date" matches after other text, while "outof date" and "out-of-date" do
// not, and 409, 500 and 401 with the phrase are not stale.
TEST(ApiError, StaleRevisionIsA400WhoseBodySaysOutOfDateInAnyCase) {
    struct Case {
        int status;
        std::string body;
        bool stale;
    };
    const Case cases[] = {
        {400, R"({"message":"The cipher you are updating is out of date. Please save your work."})", true},
        {400, "OUT OF DATE", true},
        {400, "Item Out Of Date", true},
        {400, "out of date", true},
        {400, "ÉCHEC: Out of Date", true},
        {409, "out of date", false},
        {500, "out of date", false},
        {401, "out of date", false},
        {400, "outof date", false},
        {400, "out-of-date", false},
        {400, "", false},
        {400, "<binary>", false},
        {400, R"({"message":"The model state is invalid."})", false},
    };
    for (const auto& c : cases) {
        const auto error = ApiError::http(c.status, c.body, "/api/ciphers/1");
        // The status and body are streamed into the failure message so that a failing row can be
        // found.
        EXPECT_EQ(error.isStaleRevision(), c.stale) << c.status << " " << c.body;
    }
    // The check belongs to the http case: an invalidResponse whose text holds the phrase is still
    // not stale.
    EXPECT_FALSE(ApiError::invalidResponse("out of date").isStaleRevision());
}

TEST(ApiError, CarriesItsCaseAndMembers) {
    const auto http = ApiError::http(404, "missing", "/vault/api/ciphers/x");
    EXPECT_EQ(http.kind(), ApiError::Case::http);
    EXPECT_TRUE(http.isHttp());
    EXPECT_FALSE(http.isInvalidResponse());
    EXPECT_EQ(http.status(), 404);
    EXPECT_EQ(http.body(), "missing");
    EXPECT_EQ(http.endpoint(), "/vault/api/ciphers/x");
    // Members that a case does not carry read as empty: an http error has an empty text, and an
    // invalidResponse has status 0.
    EXPECT_EQ(http.text(), "");
    // The description names the status and the endpoint but does not repeat the server's body.
    EXPECT_STREQ(http.what(), "http(status: 404, endpoint: \"/vault/api/ciphers/x\")");

    const auto invalid = ApiError::invalidResponse("non-HTTP response");
    EXPECT_EQ(invalid.kind(), ApiError::Case::invalidResponse);
    EXPECT_TRUE(invalid.isInvalidResponse());
    EXPECT_EQ(invalid.text(), "non-HTTP response");
    EXPECT_EQ(invalid.status(), 0);
    EXPECT_STREQ(invalid.what(), "invalidResponse(\"non-HTTP response\")");

    // Thrown and caught as a standard exception, the context survives.
    try {
        throw ApiError::http(500, "boom", "/api/sync");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "http(status: 500, endpoint: \"/api/sync\")");
    }
}

// Preference runs ErrorModel.Message, then message, then error_description, and the description is
// used only when it reads as a sentence. Member names match in any case, but an exact spelling
// wins over another case. The generic "The model state is invalid." gives way to the first text of
// the first validation error that has one, and is kept when there are none. A blank or non-text
// value is skipped, and a body that is not a JSON object gives nothing.
TEST(ApiError, TheServersOwnSentenceIsTakenFromTheMembersServersUse) {
    const std::string model = "The model state is invalid.";
    const std::string header =
        "No client version header found, required to prevent encryption errors. Please update your client.";
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"a refused password grant",
         R"({"error":"invalid_grant","error_description":"invalid_username_or_password",)"
         R"("ErrorModel":{"Message":"Username or password is incorrect. Try again.","Object":"error"}})",
         "Username or password is incorrect. Try again."},
        {"member names in any case", R"({"errormodel":{"MESSAGE":"Spelt otherwise."}})", "Spelt otherwise."},
        {"the exact spelling before another case", R"({"Message":"Other case.","message":"Exact."})", "Exact."},
        {"the error model before the message", R"({"message":"Second.","ErrorModel":{"Message":"First."}})", "First."},
        {"a plain message", R"({"message":"Resource not found.","validationErrors":null,"object":"error"})",
         "Resource not found."},
        {"the message before the description", R"({"error_description":"A description.","Message":"The message."})",
         "The message."},
        {"an invalid model gives its first validation text",
         R"({"message":")" + model + R"(","validationErrors":{"MasterPasswordHash":["Invalid master password."]}})",
         "Invalid master password."},
        {"the first text of several",
         R"({"Message":")" + model +
             R"(","ValidationErrors":{"Email":[],"Name":["Too long.","Empty."],"Key":["No."]}})",
         "Too long."},
        {"an invalid model without texts keeps its message",
         R"({"message":")" + model + R"(","validationErrors":null})", model},
        {"a description that is a sentence",
         R"({"error":"version_header_missing","error_description":")" + header + "\"}", header},
        {"a bare code is no sentence",
         R"({"error":"invalid_grant","error_description":"invalid_username_or_password"})", std::nullopt},
        {"only a code", R"({"error":"invalid_grant"})", std::nullopt},
        {"an empty message gives way", R"({"message":"  ","error_description":"Try later, please."})",
         "Try later, please."},
        {"a message that is not text", R"({"message":42,"ErrorModel":{"Message":null}})", std::nullopt},
        {"lines joined, space trimmed", "{\"message\":\"  Line one.\\nLine two.\\t\"}", "Line one. Line two."},
        {"markup stays text", R"({"message":"<b>Bold</b> &amp; plain"})", "<b>Bold</b> &amp; plain"},
        {"not JSON", "Bad Gateway", std::nullopt},
        {"not UTF-8", "<binary>", std::nullopt},
        {"empty", "", std::nullopt},
        {"a JSON array", R"(["message"])", std::nullopt},
        {"JSON text", R"("Some text.")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The endpoint is the same for every row; only the body varies.
        EXPECT_EQ(ApiError::http(400, c.body, "/identity/connect/token").serverMessage(), c.message);
    }
    // Only http errors read their body: an invalidResponse whose text is JSON with a message still
    // has no server message.
    EXPECT_EQ(ApiError::invalidResponse(R"({"message":"x y"})").serverMessage(), std::nullopt);
}

// The limit counts characters, not bytes. For example, 310 two-byte "é" become 300 of them, which
// is 600 bytes.
TEST(ApiError, ALongSentenceIsCutAtThreeHundredCharactersOnACharacterBoundary) {
    const auto messageOf = [](const std::string& text) {
        // Wraps the text as the message member of a status-500 body; value_or("") makes a missing
        // message compare as empty text.
        return ApiError::http(500, R"({"message":")" + text + "\"}", "/api/sync").serverMessage().value_or("");
    };
    std::string ascii(400, 'a');
    EXPECT_EQ(messageOf(ascii), std::string(300, 'a'));
    // A text of exactly 300 characters comes back whole.
    EXPECT_EQ(messageOf(std::string(300, 'b')), std::string(300, 'b'));

    std::string accented;  // two bytes each
    for (int i = 0; i < 310; ++i) accented += "\xC3\xA9";
    std::string cut;
    for (int i = 0; i < 300; ++i) cut += "\xC3\xA9";
    EXPECT_EQ(messageOf(accented), cut);

    // A letter and its combining accent are one character: never parted.
    std::string combined = std::string(299, 'x') + "e\xCC\x81" + "tail";
    // The 299 x plus e with its combining accent make exactly 300 characters, so only "tail" is
    // dropped.
    EXPECT_EQ(messageOf(combined), std::string(299, 'x') + "e\xCC\x81");

    // A cut right after a space leaves no space at the end.
    EXPECT_EQ(messageOf(std::string(299, 'y') + " after the cut"), std::string(299, 'y'));
}

// Member names match in any case ("Error" works). There is no code when the member is absent, when
// the body is not JSON, or when the error is an invalidResponse.
TEST(ApiError, TheErrorCodeIsTheErrorMember) {
    EXPECT_EQ(ApiError::http(400, R"({"error":"invalid_grant"})", "/identity/connect/token").errorCode(),
              "invalid_grant");
    EXPECT_EQ(ApiError::http(400, R"({"Error":"device_error","ErrorModel":{}})", "/t").errorCode(), "device_error");
    EXPECT_EQ(ApiError::http(400, R"({"message":"No code."})", "/t").errorCode(), std::nullopt);
    EXPECT_EQ(ApiError::http(400, "invalid_grant", "/t").errorCode(), std::nullopt);
    EXPECT_EQ(ApiError::invalidResponse(R"({"error":"invalid_grant"})").errorCode(), std::nullopt);
}

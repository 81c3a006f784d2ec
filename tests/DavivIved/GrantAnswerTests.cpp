// How a refused password grant is read: a request to verify a new device, told apart
// from every other refusal by its text alone, and the sentence a server put into a
// refusal.

#include "davivived/net/GrantAnswer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace davivived;

namespace {

// One row: a label streamed on failure, the HTTP status and body the ApiError is built from, and
// the Kind GrantAnswer::of must give for them.
struct KindCase {
    const char* name;
    int status;
    const char* body;
    GrantAnswer::Kind kind;
};

// Only status 400 with the sentence in error_description or ErrorModel.Message gives
// newDeviceRequest here. That holds whatever the "error" member says, in the letter cases shown
// and inside longer text. The same words under another member, with status 401, in a non-object
// body or as a non-text value give otherFailure.
const KindCase kindCases[] = {
    {"description, device_error", 400,
     R"({"error":"device_error","error_description":"New device verification required"})",
     GrantAnswer::Kind::newDeviceRequest},
    {"description, invalid_grant, other case", 400,
     R"({"error":"invalid_grant","error_description":"new DEVICE verification REQUIRED"})",
     GrantAnswer::Kind::newDeviceRequest},
    {"error model message only", 400,
     R"({"error":"invalid_grant","error_description":"invalid_grant","ErrorModel":{"Message":"New device verification required","Object":"error"}})",
     GrantAnswer::Kind::newDeviceRequest},
    {"member names in other letter cases", 400,
     R"({"Error":"x","errorModel":{"message":"new device verification required"}})",
     GrantAnswer::Kind::newDeviceRequest},
    {"sentence inside a longer text", 400, R"({"error_description":"Login failed: new device verification required."})",
     GrantAnswer::Kind::newDeviceRequest},
    {"wrong password", 400,
     R"({"error":"invalid_grant","error_description":"invalid_username_or_password","ErrorModel":{"Message":"Username or password is incorrect. Try again."}})",
     GrantAnswer::Kind::otherFailure},
    {"the words under another member", 400, R"({"error":"new device verification required"})",
     GrantAnswer::Kind::otherFailure},
    {"the words with another status", 401, R"({"error_description":"New device verification required"})",
     GrantAnswer::Kind::otherFailure},
    {"not JSON", 400, "new device verification required", GrantAnswer::Kind::otherFailure},
    {"a JSON array", 400, R"(["new device verification required"])", GrantAnswer::Kind::otherFailure},
    {"a description that is not text", 400, R"({"error_description":["new device verification required"]})",
     GrantAnswer::Kind::otherFailure},
    {"empty body", 400, "", GrantAnswer::Kind::otherFailure},
};

}  // namespace

// The answer depends on status and text alone: "error" codes such as device_error and
// invalid_grant both occur on each side of the table.
TEST(GrantAnswer, ReadsANewDeviceRequestFromItsTextAlone) {
    for (const auto& row : kindCases) {
        // Every row uses the same token path, so only status and body vary between rows.
        const ApiError error = ApiError::http(row.status, row.body, "/identity/connect/token");
        // row.name is streamed so a failing row names itself in the test output.
        EXPECT_EQ(GrantAnswer::of(error), row.kind) << row.name;
    }
    // An ApiError that is not an HTTP answer at all also reads as otherFailure.
    EXPECT_EQ(GrantAnswer::of(ApiError::invalidResponse("non-HTTP response")), GrantAnswer::Kind::otherFailure);
}

// The rows fix the order: ErrorModel.Message in any letter case first, then a top-level message,
// then error_description. An empty or non-text ErrorModel.Message falls through to the next
// source. The bare code invalid_grant gives no sentence.
TEST(GrantAnswer, TheServersSentenceOfARefusedGrantComesInOrder) {
    struct Row {
        const char* body;
        // nullopt where the body holds no sentence to show.
        std::optional<std::string> sentence;
    };
    const Row rows[] = {
        {R"({"error_description":"invalid_username_or_password","ErrorModel":{"Message":"Username or password is incorrect. Try again."}})",
         "Username or password is incorrect. Try again."},
        {R"({"message":"Code is wrong.","error_description":"not this one"})", "Code is wrong."},
        {R"({"MESSAGE":"Shouted.","errormodel":{"message":"Quiet first."}})", "Quiet first."},
        {R"({"error_description":"invalid new device otp"})", "invalid new device otp"},
        {R"({"error_description":"invalid_grant"})", std::nullopt},
        {R"({"ErrorModel":{"Message":""},"message":"Fallback."})", "Fallback."},
        {R"({"ErrorModel":{"Message":17}})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        // Every row is a 400 from the token path. The body is streamed so a failing row identifies
        // itself.
        EXPECT_EQ(ApiError::http(400, row.body, "/identity/connect/token").serverMessage(), row.sentence) << row.body;
    }
}

#include "davivived/net/ApiError.hpp"

#include <gtest/gtest.h>

#include <string>

using davivived::ApiError;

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
        EXPECT_EQ(error.isStaleRevision(), c.stale) << c.status << " " << c.body;
    }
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

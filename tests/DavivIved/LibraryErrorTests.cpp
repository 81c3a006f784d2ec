// The library's errors share one base: an application catches "a failure of the library"
// once and still learns which part failed, which case, and the developer-facing text.

#include "davivived/auth/Passkey.hpp"
#include "davivived/core/Error.hpp"
#include "davivived/crypto/CryptoError.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/P256KeyError.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/json/EncodingError.hpp"
#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/UrlSession.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace davivived;

// Copies of what a handler can read from the base class, held as owned strings so they outlive the
// caught exception object.
struct Caught {
    std::string domain;
    std::string caseName;
    std::string message;
    std::string what;
};

// What a handler of the base sees of the failure `action` throws; nothing when it throws
// nothing or something that is not a library error.
std::optional<Caught> caughtThroughTheBase(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        // `what()` is kept next to `message()` so the loop below can require the two to agree.
        return Caught{std::string(error.domain()), std::string(error.caseName()), std::string(error.message()),
                      error.what()};
    } catch (...) {
        // Anything thrown that does not derive from `Error` comes back empty, the same result as
        // no throw at all, so the loop's assertion fails for both.
        return std::nullopt;
    }
    return std::nullopt;
}

TEST(LibraryError, EveryErrorTypeIsCaughtThroughTheBaseWithItsMessage) {
    // One failure per library area, each raised through that area's public entry point rather than
    // built by hand, except the API error.
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string domain;
        std::string caseName;
        std::string message;  // a part of the message that names this failure
    };
    const Case cases[] = {
        {"crypto", [] { (void)EncString::parse(""); }, "crypto", "invalidEncString",
         "invalidEncString(reason: \"missing type prefix\")"},
        {"decoding", [] { (void)json::parse(std::string_view("{\"a\": ")); }, "decoding", "dataCorrupted",
         "The given data was not valid JSON"},
        {"encoding", [] { (void)json::write(JSONValue::floatingPoint(std::nan(""))); }, "encoding", "invalidValue",
         "cannot write a NaN or infinite number as JSON"},
        {"api", [] { throw ApiError::http(404, "not here", "/api/ciphers/x"); }, "api", "http",
         "http(status: 404, endpoint: \"/api/ciphers/x\")"},
        {"transport",
         [] {
             // Only the scheme matters here: `data` must refuse the "ftp" URL as unsupported
             // before any connection is tried.
             HttpRequest request;
             request.url = "ftp://127.0.0.1/x";
             (void)UrlSession().data(request);
         },
         "transport", "unsupportedUrl", "unsupported URL"},
        {"p256 key",
         [] {
             // No private key is set, so signing the assertion must fail with the key error and
             // not with a crash or a different domain.
             Passkey::Fields withoutKey;
             withoutKey.rpID = "example.com";
             (void)Passkey(std::move(withoutKey)).assertion(Bytes(32, 1), true);
         },
         "p256Key", "invalidKey", "the stored key is not a P-256 private key in DER"},
    };
    // `SCOPED_TRACE` labels each failure with the case name, because every case runs through the
    // same assertions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto caught = caughtThroughTheBase(c.fail);
        ASSERT_TRUE(caught.has_value()) << "not caught as a library error";
        EXPECT_EQ(caught->domain, c.domain);
        EXPECT_EQ(caught->caseName, c.caseName);
        // Only a fragment is required, so the text around the naming part may change without
        // breaking the test.
        EXPECT_NE(caught->message.find(c.message), std::string::npos) << caught->message;
        EXPECT_EQ(caught->message, caught->what);
    }
}

// Each case name is the text of the factory or enumerator that built the error, whatever arguments
// it was given.
TEST(LibraryError, CaseNamesFollowTheEnumerations) {
    EXPECT_EQ(CryptoError::macMismatch().caseName(), "macMismatch");
    EXPECT_EQ(CryptoError::kdfFailed(3).caseName(), "kdfFailed");
    EXPECT_EQ(DecodingError::keyNotFound("id", {}, "none").caseName(), "keyNotFound");
    EXPECT_EQ(ApiError::invalidResponse("x").caseName(), "invalidResponse");
    EXPECT_EQ(TransportError(TransportError::Code::timedOut, "idle").caseName(), "timedOut");
    EXPECT_EQ(P256KeyError(P256KeyError::Case::signingFailed, "refused").caseName(), "signingFailed");
}

// Equality needs both the case and every piece of context to match: the key text, the HTTP status,
// the extra number on a transport error, and the decoding path, where an empty path differs from
// one holding the member "m".
TEST(LibraryError, ErrorsCompareByCaseAndContext) {
    using P = P256KeyError;
    EXPECT_EQ(P(P::Case::invalidKey, "bad"), P(P::Case::invalidKey, "bad"));
    EXPECT_NE(P(P::Case::invalidKey, "bad"), P(P::Case::signingFailed, "bad"));
    EXPECT_NE(P(P::Case::invalidKey, "bad"), P(P::Case::invalidKey, "worse"));

    EXPECT_EQ(ApiError::http(400, "b", "/e"), ApiError::http(400, "b", "/e"));
    EXPECT_NE(ApiError::http(400, "b", "/e"), ApiError::http(401, "b", "/e"));
    EXPECT_NE(ApiError::http(400, "b", "/e"), ApiError::invalidResponse("b"));
    EXPECT_EQ(TransportError(TransportError::Code::other, "x", 7), TransportError(TransportError::Code::other, "x", 7));
    EXPECT_NE(TransportError(TransportError::Code::other, "x", 7), TransportError(TransportError::Code::other, "x", 6));
    EXPECT_EQ(json::EncodingError("a"), json::EncodingError("a"));
    EXPECT_NE(json::EncodingError("a"), json::EncodingError("b"));
    EXPECT_EQ(DecodingError::dataCorrupted({}, "d", "R"), DecodingError::dataCorrupted({}, "d", "R"));
    EXPECT_NE(DecodingError::dataCorrupted({}, "d", "R"),
              DecodingError::dataCorrupted({CodingKey::member("m")}, "d", "R"));
}

}  // namespace

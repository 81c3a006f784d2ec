// How a server's request for a second step is read (the methods offered here, in the order
// shown, and the e-mail hint), whatever letter case the server writes its members in, and
// the members the grant sends back.

#include "davivived/net/TwoFactorChallenge.hpp"

#include "davivived/net/GrantAnswer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace davivived;

namespace {

using M = TwoFactorMethod;

// One row per server body. A `methods` of `std::nullopt` means the body must not be read as a
// challenge at all. An empty vector means it is a challenge that offers nothing this code can use.
// `emailHint` is `std::nullopt` wherever no hint should be found.
struct ChallengeCase {
    const char* name;
    const char* body;
    // Nothing: no challenge.
    std::optional<std::vector<M>> methods;
    std::optional<std::string> emailHint;
};

// The expected methods always come out in one order: authenticatorApp, keyCode, email. The
// server's order does not matter, so keys "1","0","3" still give app, key, email.
// `TwoFactorProviders2` decides whenever it is present. `TwoFactorProviders` is read only when it
// is missing, and then both numbers and numeric strings count.
const ChallengeCase challengeCases[] = {
    {"camelCase, every method offered here",
     R"({"error":"invalid_grant","error_description":"Two factor required.",
         "twoFactorProviders2":{"1":{"email":"a***@example.com"},"0":null,"3":{"Nfc":true}},
         "twoFactorProviders":["1","0","3"]})",
     std::vector{M::authenticatorApp, M::keyCode, M::email}, "a***@example.com"},
    {"PascalCase",
     R"({"error":"invalid_grant","error_description":"Two factor required.",
         "TwoFactorProviders2":{"0":null,"1":{"Email":"b***@example.org"}},"TwoFactorProviders":[0,1],
         "SsoEmail2faSessionToken":"sso-token","MasterPasswordPolicy":null})",
     std::vector{M::authenticatorApp, M::email}, "b***@example.org"},
    {"lower case",
     R"({"error":"invalid_grant","twofactorproviders2":{"1":{"EMAIL":"c***@example.net"}},"twofactorproviders":[1]})",
     std::vector{M::email}, "c***@example.net"},
    {"TwoFactorProviders2 left out: the list, numbers and numeric texts",
     R"({"error":"invalid_grant","error_description":"Two factor required.","TwoFactorProviders":[1,"3",0]})",
     std::vector{M::authenticatorApp, M::keyCode, M::email}, std::nullopt},
    {"the object decides over the list", R"({"TwoFactorProviders2":{"3":null},"TwoFactorProviders":[0,1,3]})",
     std::vector{M::keyCode}, std::nullopt},
    {"browser methods are not offered, 4, 5 and unknown numbers passed over",
     R"({"TwoFactorProviders2":{"2":null,"4":null,"5":null,"6":null,"7":{"Host":"x"},"99":null,"x":null,"1":null}})",
     std::vector{M::email}, std::nullopt},
    {"only a security key: a challenge with nothing to offer",
     R"({"error":"invalid_grant","TwoFactorProviders2":{"7":{"challenge":"..."}},"TwoFactorProviders":[7]})",
     std::vector<M>{}, std::nullopt},
    {"the hint of another member is never the e-mail hint",
     R"({"TwoFactorProviders2":{"1":{"Address":"whole@example.com"},"0":{"Email":"whole@example.com"}}})",
     std::vector{M::authenticatorApp, M::email}, std::nullopt},
    {"a hint that is not text", R"({"TwoFactorProviders2":{"1":{"Email":7}}})", std::vector{M::email}, std::nullopt},
    {"the description alone is no challenge", R"({"error":"invalid_grant","error_description":"Two factor required."})",
     std::nullopt, std::nullopt},
    {"null providers are no challenge", R"({"TwoFactorProviders2":null,"TwoFactorProviders":null})", std::nullopt,
     std::nullopt},
    {"a wrong password", R"({"error":"invalid_grant","error_description":"invalid_username_or_password"})",
     std::nullopt, std::nullopt},
    {"not JSON", "TwoFactorProviders2", std::nullopt, std::nullopt},
};

}  // namespace

// Each row is wrapped as an HTTP 400 from the token endpoint. The test then checks that
// `TwoFactorChallenge::of` and `GrantAnswer::of` agree on whether the row is a challenge.
TEST(TwoFactorChallenge, ReadsTheOfferedMethodsAndTheEmailHintInAnyLetterCase) {
    for (const auto& row : challengeCases) {
        const ApiError error = ApiError::http(400, row.body, "/identity/connect/token");
        const auto challenge = TwoFactorChallenge::of(error);
        // `ASSERT_EQ` here ends the whole test at the first row whose presence differs. That makes
        // the later `*row.methods` dereference safe, because a row only reaches it when both sides
        // agree that methods exist.
        ASSERT_EQ(challenge.has_value(), row.methods.has_value()) << row.name;
        EXPECT_EQ(GrantAnswer::of(error) == GrantAnswer::Kind::twoFactorChallenge, row.methods.has_value()) << row.name;
        if (!challenge) continue;
        EXPECT_EQ(challenge->methods, *row.methods) << row.name;
        EXPECT_EQ(challenge->emailHint, row.emailHint) << row.name;
    }
}

// The same body that is a challenge at status 400 is no challenge at 401, nor when wrapped as an
// invalid response. At status 500, `GrantAnswer` classes it as `otherFailure`.
TEST(TwoFactorChallenge, IsOnlyAnHttp400) {
    const char* body = R"({"TwoFactorProviders2":{"0":null}})";
    EXPECT_TRUE(TwoFactorChallenge::of(ApiError::http(400, body, "/identity/connect/token")));
    EXPECT_FALSE(TwoFactorChallenge::of(ApiError::http(401, body, "/identity/connect/token")));
    EXPECT_FALSE(TwoFactorChallenge::of(ApiError::invalidResponse(body)));
    EXPECT_EQ(GrantAnswer::of(ApiError::http(500, body, "/identity/connect/token")), GrantAnswer::Kind::otherFailure);
}

TEST(TwoFactorChallenge, GrantMembersAnswerWithTheCodeOrTheRememberToken) {
    // This converts each member value through `std::string_view` into a plain string, so whole
    // member lists can be compared and printed by `EXPECT_EQ`.
    const auto plain = [](const GrantMembers& members) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [name, value] : members) out.emplace_back(name, std::string(std::string_view(value)));
        return out;
    };
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Spaces are stripped from an authenticator code, so " 123 456 " becomes "123456". Provider
    // "0" is sent, and a false remember flag becomes "0".
    EXPECT_EQ(plain(twoFactorCodeMembers(" 123 456 ", M::authenticatorApp, false)),
              (Pairs{{"twoFactorToken", "123456"}, {"twoFactorProvider", "0"}, {"twoFactorRemember", "0"}}));
    // A key code is passed through exactly as given, with provider "3". A true remember flag
    // becomes "1".
    EXPECT_EQ(plain(twoFactorCodeMembers("cccjgjgkhcbb", M::keyCode, true)),
              (Pairs{{"twoFactorToken", "cccjgjgkhcbb"}, {"twoFactorProvider", "3"}, {"twoFactorRemember", "1"}}));
    // An e-mail code also loses its whitespace, so the tab in "9876\t54" goes and "987654" is
    // sent, with provider "1".
    EXPECT_EQ(plain(twoFactorCodeMembers("9876\t54", M::email, true)),
              (Pairs{{"twoFactorToken", "987654"}, {"twoFactorProvider", "1"}, {"twoFactorRemember", "1"}}));
    // A remember token is sent unchanged, '+' included, with provider "5". `twoFactorRemember` is
    // "0" here, not driven by any flag.
    EXPECT_EQ(plain(rememberedDeviceMembers("remember+token")),
              (Pairs{{"twoFactorToken", "remember+token"}, {"twoFactorProvider", "5"}, {"twoFactorRemember", "0"}}));
}

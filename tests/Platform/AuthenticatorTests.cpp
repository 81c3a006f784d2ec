/*
 * Tests ScriptedAuthenticator through the Authenticator interface: evaluating a policy on an
 * AuthContext either returns no refusal and records the policy on the context, or returns an
 * AuthRefusal and leaves the context unevaluated. Answers are queued with enqueue, and prompts()
 * and promptCount() record what was actually asked, so a refusal that came from a prompt can be
 * told from one decided before any prompt. A second evaluate overload takes no context and returns
 * a variant holding either a new evaluated context or a refusal.
 */
#include "platform/auth/Authenticator.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>

using platform::AuthContext;
using platform::AuthPolicy;
using platform::AuthRefusal;
using platform::ScriptedAuthenticator;

TEST(Authenticator, ASuccessfulEvaluationMarksTheContextUnderItsPolicy) {
    ScriptedAuthenticator authenticator;
    AuthContext context;
    EXPECT_FALSE(context.isEvaluated());
    // With nothing queued, the default answer accepts, so no refusal comes back.
    EXPECT_EQ(authenticator.evaluate(context, AuthPolicy::deviceOwnerAuthentication, "Unlock your vault"),
              std::nullopt);
    EXPECT_EQ(context.evaluatedPolicy(), AuthPolicy::deviceOwnerAuthentication);
    // Each prompt records the policy and the reason text shown, and the whole list is compared, so
    // exactly one prompt was made.
    const std::vector<ScriptedAuthenticator::Prompt> expected{
        {AuthPolicy::deviceOwnerAuthentication, "Unlock your vault"}};
    EXPECT_EQ(authenticator.prompts(), expected);
}

TEST(Authenticator, AnEvaluatedContextIsNotAskedAgain) {
    ScriptedAuthenticator authenticator;
    AuthContext context;
    ASSERT_EQ(authenticator.evaluate(context, AuthPolicy::deviceOwnerAuthentication, "first"), std::nullopt);
    // This queued cancel would refuse any prompt, but the context already holds an evaluation of
    // the same policy, so the second call succeeds without prompting and the count stays at 1.
    authenticator.enqueue(AuthRefusal{AuthRefusal::Reason::userCancel, {}});
    EXPECT_EQ(authenticator.evaluate(context, AuthPolicy::deviceOwnerAuthentication, "second"), std::nullopt);
    EXPECT_EQ(authenticator.promptCount(), 1u);
}

TEST(Authenticator, RefusalsLeaveTheContextUnevaluated) {
    // Each case gives the policies the authenticator offers, whether the context may show a
    // prompt, the answer queued for a prompt, the refusal expected and how many prompts should
    // have been made.
    struct Case {
        const char* name;
        std::set<AuthPolicy> available;
        bool interactionAllowed;
        std::optional<AuthRefusal> scripted;
        AuthRefusal::Reason expected;
        std::size_t prompts;
    };
    const std::set<AuthPolicy> owner{AuthPolicy::deviceOwnerAuthentication};
    // clang-format off
    const Case cases[] = {
        {"cancelled", owner, true,  AuthRefusal{AuthRefusal::Reason::userCancel, {}},           AuthRefusal::Reason::userCancel,           1},
        {"failed",    owner, true,  AuthRefusal{AuthRefusal::Reason::authenticationFailed, {}}, AuthRefusal::Reason::authenticationFailed, 1},
        {"no prompt", owner, false, std::nullopt,                                               AuthRefusal::Reason::notInteractive,       0},
        {"no policy", {},    true,  std::nullopt,                                               AuthRefusal::Reason::notAvailable,         0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The constructor takes the policies on offer; the empty set of the last case makes the
        // requested policy unavailable, which refuses before any prompt.
        ScriptedAuthenticator authenticator(c.available);
        authenticator.enqueue(c.scripted);
        AuthContext context;
        // With interaction disallowed the refusal is notInteractive and comes without a prompt, so
        // the queued nullopt of that case is never consulted.
        context.setInteractionAllowed(c.interactionAllowed);
        const auto refusal = authenticator.evaluate(context, AuthPolicy::deviceOwnerAuthentication, "reason");
        ASSERT_TRUE(refusal.has_value()) << c.name;
        EXPECT_EQ(refusal->reason, c.expected) << c.name;
        EXPECT_FALSE(context.isEvaluated()) << c.name;
        EXPECT_EQ(authenticator.promptCount(), c.prompts) << c.name;
    }
}

TEST(Authenticator, BiometricsAreNotOfferedByDefault) {
    ScriptedAuthenticator authenticator;
    // A default-constructed authenticator offers device owner authentication but no biometric
    // policy and reports no biometry.
    EXPECT_TRUE(authenticator.canEvaluate(AuthPolicy::deviceOwnerAuthentication));
    EXPECT_FALSE(authenticator.canEvaluate(AuthPolicy::deviceOwnerAuthenticationWithBiometrics));
    EXPECT_EQ(authenticator.biometryType(), platform::BiometryType::none);
    const auto result = authenticator.evaluate(AuthPolicy::deviceOwnerAuthenticationWithBiometrics, "reason");
    ASSERT_TRUE(std::holds_alternative<AuthRefusal>(result));
    EXPECT_EQ(std::get<AuthRefusal>(result).reason, AuthRefusal::Reason::notAvailable);
}

TEST(Authenticator, EvaluatingAPolicyGivesANewEvaluatedContext) {
    ScriptedAuthenticator authenticator;
    const auto accepted = authenticator.evaluate(AuthPolicy::deviceOwnerAuthentication, "reason");
    ASSERT_TRUE(std::holds_alternative<AuthContext>(accepted));
    EXPECT_EQ(std::get<AuthContext>(accepted).evaluatedPolicy(), AuthPolicy::deviceOwnerAuthentication);
    // Without default acceptance an unscripted prompt answers as a user cancel.
    authenticator.setAcceptByDefault(false);
    const auto refused = authenticator.evaluate(AuthPolicy::deviceOwnerAuthentication, "reason");
    ASSERT_TRUE(std::holds_alternative<AuthRefusal>(refused));
    EXPECT_EQ(std::get<AuthRefusal>(refused).reason, AuthRefusal::Reason::userCancel);
}

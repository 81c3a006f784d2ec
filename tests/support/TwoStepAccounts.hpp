#pragma once
// The test vault server's two-step login: which second steps an account has, and the
// server's side of them (codes it mails, authenticator codes it checks, remember tokens it
// issues and can revoke). Not thread-safe: the server calls it under its own lock.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace corvanta::testing {

/// The second steps of one account. An account without any has no two-step login.
struct TwoStepMethods {
    /// Provider 0: the base32 secret of an authenticator app (30-second steps, 6 digits, SHA-1).
    std::optional<std::string> authenticatorSecret{};
    /// Provider 1: codes mailed to the account's address (the server's mailbox).
    bool email = false;
    /// Provider 3: the code a hardware key types.
    std::optional<std::string> keyCode{};
    /// Provider 7: a FIDO2 security key, which only a browser can answer.
    bool securityKey = false;
    /// Whether a grant with "twoFactorRemember" = "1" gets a "TwoFactorToken".
    bool issuesRememberTokens = true;
};

class TwoStepAccounts {
public:
    /// The outcome of checking a password grant's second step.
    struct Check {
        /// The answer to send instead of tokens (a challenge, a refused code); none: let in.
        std::optional<std::string> refusal;
        /// A new remember token for the token answer's "TwoFactorToken".
        std::optional<std::string> rememberToken;
    };

    using Mail = std::function<void(const std::string& to, const std::string& code)>;
    using Form = std::map<std::string, std::string>;

    /// Checks `form`'s second step for the account `email` with `methods`. `now` decides
    /// which authenticator codes count (the current and the previous 30-second step).
    Check check(const std::string& email, const TwoStepMethods& methods, const Form& form,
                std::chrono::system_clock::time_point now);
    /// Mails a new e-mail code to `email` through `mail` (POST api/two-factor/send-email-login).
    void mailCode(const std::string& email, const Mail& mail);
    /// Every remember token issued to `email` and not revoked.
    std::set<std::string> rememberTokens(const std::string& email) const;
    /// Revokes them: the next grant with one is challenged again.
    void revokeRememberTokens(const std::string& email);

    /// The challenge's body for `methods`, as a server writes it.
    static std::string challengeBody(const std::string& email, const TwoStepMethods& methods);
    /// The authenticator code for `secret` at `at` (what the person's app shows).
    static std::string authenticatorCode(const std::string& secret, std::chrono::system_clock::time_point at);

private:
    std::map<std::string, std::string> emailCodes_;            // e-mail -> the code mailed last
    std::map<std::string, std::set<std::string>> remembered_;  // e-mail -> remember tokens
};

}  // namespace corvanta::testing

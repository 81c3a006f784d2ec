/*
 * Tracks two-step login state per e-mail address for the test server: the latest mailed code and
 * the remember tokens issued. check reads a password grant's form and returns one of three
 * results. With no token it returns a challenge body. When the second step fails it returns a
 * refusal body. When it passes it returns an empty Check, possibly carrying a new remember token.
 * An e-mail-provider check passes only after mailCode, and revokeRememberTokens makes later
 * provider-5 grants be challenged again.
 */
#include "TwoStepAccounts.hpp"

#include "davivived/auth/Totp.hpp"
#include "davivived/crypto/Uuid.hpp"

#include <boost/json.hpp>

#include <random>

namespace corvanta::testing {
namespace {

namespace json = boost::json;

// Draws decimal digits from a per-thread generator seeded once; a count of 6 gives six digits,
// leading zeros included.
std::string randomDigits(std::size_t count) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 9);
    std::string digits;
    while (digits.size() < count) digits += static_cast<char>('0' + digit(generator));
    return digits;
}

std::string maskedAddress(const std::string& email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0) return "***";
    return email.substr(0, 1) + "***" + email.substr(at);
}

// The body for a second step that was given but failed, unlike the challenge that asks for one.
std::string refusedCode() {
    return json::serialize(json::object{
        {"error", "invalid_grant"},
        {"error_description", "invalid_username_or_password"},
        {"ErrorModel", json::object{{"Message", "Two-step token is invalid. Try again."}, {"Object", "error"}}}});
}

}  // namespace

// Gives an empty string when the secret yields no configuration; check never reaches a comparison
// with an empty token, so such a secret accepts no code.
std::string TwoStepAccounts::authenticatorCode(const std::string& secret, std::chrono::system_clock::time_point at) {
    const auto config = davivived::Totp::config(secret);
    if (!config) return {};
    return davivived::Totp::code(*config, std::chrono::time_point_cast<std::chrono::milliseconds>(at));
}

// Each offered provider appears twice: its number in "TwoFactorProviders" and its hints under the
// number as text in "TwoFactorProviders2". With an authenticator and e-mail, that gives [0,1] and
// {"0":null,"1":{"Email":"a***@..."}}.
std::string TwoStepAccounts::challengeBody(const std::string& email, const TwoStepMethods& methods) {
    json::object described;
    json::array listed;
    const auto offer = [&](int provider, json::value hints) {
        described[std::to_string(provider)] = std::move(hints);
        listed.emplace_back(provider);
    };
    if (methods.authenticatorSecret) offer(0, nullptr);
    if (methods.email) offer(1, json::object{{"Email", maskedAddress(email)}});
    if (methods.keyCode) offer(3, json::object{{"Nfc", true}});
    if (methods.securityKey) offer(7, json::object{{"challenge", "unused"}});
    return json::serialize(json::object{{"error", "invalid_grant"},
                                        {"error_description", "Two factor required."},
                                        {"TwoFactorProviders", std::move(listed)},
                                        {"TwoFactorProviders2", std::move(described)},
                                        {"SsoEmail2faSessionToken", "sso-session-token"},
                                        {"MasterPasswordPolicy", nullptr}});
}

TwoStepAccounts::Check TwoStepAccounts::check(const std::string& email, const TwoStepMethods& methods, const Form& form,
                                              std::chrono::system_clock::time_point now) {
    const auto member = [&form](const char* name) {
        const auto found = form.find(name);
        return found == form.end() ? std::string() : found->second;
    };
    const std::string token = member("twoFactorToken");
    const std::string provider = member("twoFactorProvider");
    // A missing token means a challenge, whatever provider the form names.
    if (token.empty()) return {challengeBody(email, methods), std::nullopt};

    bool accepted = false;
    if (provider == "5") {
        // A token that was revoked (or never issued) asks for the second step again.
        if (!remembered_[email].contains(token)) return {challengeBody(email, methods), std::nullopt};
        accepted = true;
    } else if (provider == "0" && methods.authenticatorSecret) {
        // Accepts the code of the current step or of the step 30 seconds earlier, so a code typed
        // just after a step boundary still passes.
        accepted = token == authenticatorCode(*methods.authenticatorSecret, now) ||
                   token == authenticatorCode(*methods.authenticatorSecret, now - std::chrono::seconds(30));
    } else if (provider == "1" && methods.email) {
        const auto code = emailCodes_.find(email);
        accepted = code != emailCodes_.end() && code->second == token;
        // Erasing makes a mailed code single-use; since mailCode overwrites, only the latest code
        // mailed can pass.
        if (accepted) emailCodes_.erase(code);
    } else if (provider == "3" && methods.keyCode) {
        accepted = token == *methods.keyCode;
    }
    // An unknown provider, or one the account has not enabled, leaves accepted false and is
    // refused.
    if (!accepted) return {refusedCode(), std::nullopt};

    Check check;
    // Only a real second step earns a remember token; logging in with a remember token never
    // issues another.
    if (provider != "5" && member("twoFactorRemember") == "1" && methods.issuesRememberTokens) {
        check.rememberToken = "remember-" + davivived::Uuid::random().uppercaseString();
        remembered_[email].insert(*check.rememberToken);
    }
    return check;
}

// Replaces any earlier code for the address before passing it to `mail`.
void TwoStepAccounts::mailCode(const std::string& email, const Mail& mail) {
    const std::string code = randomDigits(6);
    emailCodes_[email] = code;
    mail(email, code);
}

std::set<std::string> TwoStepAccounts::rememberTokens(const std::string& email) const {
    const auto found = remembered_.find(email);
    // An address never given a token yields an empty set.
    return found == remembered_.end() ? std::set<std::string>{} : found->second;
}

void TwoStepAccounts::revokeRememberTokens(const std::string& email) {
    // Drops every token of the address, so a later provider-5 grant fails the lookup in check and
    // is challenged.
    remembered_.erase(email);
}

}  // namespace corvanta::testing

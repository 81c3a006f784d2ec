#include "davivived/net/TwoFactorChallenge.hpp"

#include "net/JsonMembers.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace davivived {
namespace {

using detail::memberIgnoringCase;

// The order in which the methods are shown: the app's code needs nothing from the
// server, a key types its own code, a mailed code is the slowest.
constexpr std::array kShownOrder{TwoFactorMethod::authenticatorApp, TwoFactorMethod::keyCode, TwoFactorMethod::email};

/// A provider number written as decimal text ("0", "12"); nothing for anything else.
std::optional<std::int64_t> numberOf(std::string_view text) {
    std::int64_t number = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return number;
}

std::optional<std::int64_t> numberOf(const boost::json::value& value) {
    if (value.is_int64()) return value.get_int64();
    if (value.is_uint64() && value.get_uint64() <= 1000) return static_cast<std::int64_t>(value.get_uint64());
    if (value.is_string()) return numberOf(std::string_view(value.get_string()));
    return std::nullopt;
}

/// The methods of these provider numbers that can be offered here, in the order shown.
/// Others (a security key, a sign-in through another service, a remembered device,
/// numbers this client does not know) are passed over.
std::vector<TwoFactorMethod> offeredMethods(const std::vector<std::int64_t>& providers) {
    std::vector<TwoFactorMethod> methods;
    for (const auto method : kShownOrder) {
        if (std::ranges::find(providers, static_cast<std::int64_t>(method)) != providers.end())
            methods.push_back(method);
    }
    return methods;
}

/// The e-mail provider's "Email" hint: a masked address to show. No other member is read,
/// since another may hold the whole address.
std::optional<std::string> emailHintOf(const boost::json::object& providers) {
    const auto email = std::to_string(static_cast<int>(TwoFactorMethod::email));
    const auto* entry = providers.if_contains(email);
    if (entry == nullptr || !entry->is_object()) return std::nullopt;
    const auto* hint = memberIgnoringCase(entry->get_object(), "Email");
    if (hint == nullptr || !hint->is_string() || hint->get_string().empty()) return std::nullopt;
    return std::string(hint->get_string());
}

}  // namespace

std::optional<TwoFactorChallenge> TwoFactorChallenge::of(const ApiError& error) {
    if (!error.isHttp() || error.status() != 400) return std::nullopt;
    return read(error.body());
}

std::optional<TwoFactorChallenge> TwoFactorChallenge::read(std::string_view body) {
    boost::system::error_code parseError;
    const boost::json::value value = boost::json::parse(body, parseError);
    if (parseError || !value.is_object()) return std::nullopt;
    const auto& object = value.get_object();

    // The object's member names are the providers; the list says the same with less.
    if (const auto* described = memberIgnoringCase(object, "TwoFactorProviders2");
        described != nullptr && described->is_object()) {
        std::vector<std::int64_t> providers;
        for (const auto& member : described->get_object()) {
            if (const auto number = numberOf(std::string_view(member.key()))) providers.push_back(*number);
        }
        return TwoFactorChallenge{offeredMethods(providers), emailHintOf(described->get_object())};
    }
    if (const auto* listed = memberIgnoringCase(object, "TwoFactorProviders");
        listed != nullptr && listed->is_array()) {
        std::vector<std::int64_t> providers;
        for (const auto& element : listed->get_array()) {
            if (const auto number = numberOf(element)) providers.push_back(*number);
        }
        return TwoFactorChallenge{offeredMethods(providers), std::nullopt};
    }
    return std::nullopt;
}

GrantMembers twoFactorCodeMembers(std::string_view typedCode, TwoFactorMethod method, bool remember) {
    // Codes are often typed or pasted in groups; the server wants the characters alone.
    davivived::SecureString code;
    for (const char c : typedCode) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') code += c;
    }
    GrantMembers members;
    members.emplace_back("twoFactorToken", std::move(code));
    members.emplace_back("twoFactorProvider", SecureString(std::to_string(static_cast<int>(method))));
    members.emplace_back("twoFactorRemember", SecureString(remember ? "1" : "0"));
    return members;
}

GrantMembers rememberedDeviceMembers(std::string_view rememberToken) {
    GrantMembers members;
    members.emplace_back("twoFactorToken", SecureString(rememberToken));
    members.emplace_back("twoFactorProvider", SecureString(kRememberedDeviceProvider));
    members.emplace_back("twoFactorRemember", SecureString("0"));
    return members;
}

bool carriesSecondStep(const GrantMembers& members) {
    return std::any_of(members.begin(), members.end(),
                       [](const auto& member) { return member.first == "twoFactorToken"; });
}

}  // namespace davivived

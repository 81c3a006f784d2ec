/*
 * Sorts a failed token request into a new-device verification request, a two-factor challenge or
 * another failure. Only an HTTP 400 whose body parses as a JSON object can be anything but another
 * failure. The new-device case is found by a lowercased phrase in "error_description" or
 * "ErrorModel"."Message". It is tested before the two-factor reading, so a body bearing both
 * counts as a new-device request.
 */
#include "davivived/net/GrantAnswer.hpp"

#include "davivived/net/TwoFactorChallenge.hpp"
#include "davivived/text/UnicodeText.hpp"
#include "net/JsonMembers.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace davivived {
namespace {

using detail::memberIgnoringCase;

/// The text member `name`, or nothing when it is missing or not text.
std::optional<std::string> textMember(const boost::json::object& object, std::string_view name) {
    const auto* value = memberIgnoringCase(object, name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

/// "ErrorModel"."Message", when the body has it.
std::optional<std::string> errorModelMessage(const boost::json::object& object) {
    const auto* model = memberIgnoringCase(object, "ErrorModel");
    if (model == nullptr || !model->is_object()) return std::nullopt;
    return textMember(model->get_object(), "Message");
}

// A parse error or a root that is not an object gives nothing, so an unreadable body falls to
// another failure instead of throwing.
std::optional<boost::json::object> jsonObject(std::string_view body) {
    boost::system::error_code error;
    boost::json::value value = boost::json::parse(body, error);
    if (error || !value.is_object()) return std::nullopt;
    return std::move(value.get_object());
}

bool namesNewDeviceVerification(const std::optional<std::string>& text) {
    return text && text::lowercased(*text).find("new device verification required") != std::string::npos;
}

}  // namespace

GrantAnswer::Kind GrantAnswer::of(const ApiError& error) {
    if (!error.isHttp() || error.status() != 400) return Kind::otherFailure;
    const auto object = jsonObject(error.body());
    if (!object) return Kind::otherFailure;
    // This answer has no mark but its text, and "error" varies between servers.
    if (namesNewDeviceVerification(textMember(*object, "error_description")) ||
        namesNewDeviceVerification(errorModelMessage(*object)))
        return Kind::newDeviceRequest;
    // A "TwoFactorProviders2" object or a "TwoFactorProviders" array is enough to count as a
    // challenge, even when it lists no method this client can offer.
    if (TwoFactorChallenge::read(error.body())) return Kind::twoFactorChallenge;
    return Kind::otherFailure;
}

}  // namespace davivived

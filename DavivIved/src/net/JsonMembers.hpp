#pragma once
// Members of a server's JSON object looked up in any letter case: servers differ in how
// they write the names of the members that describe a refusal or a second step.

#include "davivived/text/UnicodeText.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace davivived::detail {

/// The member of `object` named `name` in any letter case, or null. The exact spelling
/// wins; otherwise the first member that matches.
inline const boost::json::value* memberIgnoringCase(const boost::json::object& object, std::string_view name) {
    if (const auto* exact = object.if_contains(name)) return exact;
    const std::string wanted = text::lowercased(name);
    for (const auto& member : object) {
        if (text::lowercased(member.key()) == wanted) return &member.value();
    }
    return nullptr;
}

}  // namespace davivived::detail

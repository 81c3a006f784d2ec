#pragma once
// Members of a server's JSON object looked up in any letter case: servers differ in how
// they write the names of the members that describe a refusal or a second step, in camel
// case, in Pascal case, or in both within one answer.

#include "davivived/text/UnicodeText.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string_view>

namespace davivived::detail {

/// The member of `object` named `name` in any ASCII letter case, or null. The exact spelling
/// wins; otherwise the first member that matches. Only ASCII letters are folded: the names
/// are ASCII, and a sign that merely lower-cases to a letter (the Kelvin sign to "k") names
/// another member.
inline const boost::json::value* memberIgnoringCase(const boost::json::object& object, std::string_view name) noexcept {
    if (const auto* exact = object.if_contains(name)) return exact;
    for (const auto& member : object) {
        if (text::equalsIgnoringAsciiCase(member.key(), name)) return &member.value();
    }
    return nullptr;
}

}  // namespace davivived::detail

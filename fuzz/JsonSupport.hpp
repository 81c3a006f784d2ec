#pragma once
// Comparisons of JSON trees for the fuzz targets that read, write and read again.
//
// Boost.JSON 1.81 (the version Debian 12 ships) does not always round a decimal number to
// the nearest double: "1.8446744072036854e+19" reads one unit in the last place too high.
// A number read that way is written back in its shortest exact form, so a round trip can
// move it by one unit. The comparisons below allow exactly that one-unit move while the
// reader is inexact (checked once at start), and require equal numbers once it is exact.
// Texts and member names must come back byte for byte: writing never normalises them.
// The comparison itself is the kind-strict one of tests/support/JsonComparison.hpp.

#include "FuzzSupport.hpp"
#include "JsonComparison.hpp"

#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonReader.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>

namespace fuzzsupport {

inline bool readerRoundsExactly() {
    static const bool exact = davivived::json::parse("1.8446744072036854e+19").as_double() == 0x1.ffffffff38995p+63;
    return exact;
}

/// The kind-strict comparison the tests use too, allowing the one-unit move of a double
/// while the reader is inexact.
inline bool sameTree(const boost::json::value& a, const boost::json::value& b) {
    const auto doubles =
        readerRoundsExactly() ? corvanta::testing::DoubleMatch::exact : corvanta::testing::DoubleMatch::withinOneUnit;
    return !corvanta::testing::jsonDifference(a, b, "$", doubles);
}

inline bool sameJson(const davivived::JSONValue& a, const davivived::JSONValue& b) {
    return sameTree(a.toJson(), b.toJson());
}

inline bool sameDocument(const davivived::Document& a, const davivived::Document& b) {
    return sameTree(davivived::documentToJson(a), davivived::documentToJson(b));
}

inline bool holdsDouble(const davivived::JSONValue& value) {
    if (value.doubleCase()) return true;
    if (const auto* array = value.arrayValue()) return std::any_of(array->begin(), array->end(), holdsDouble);
    if (const auto* document = value.objectValue()) {
        return std::any_of(document->begin(), document->end(), [](const auto& m) { return holdsDouble(m.second); });
    }
    return false;
}

/// Whether a parsed tree holds a number that no double can hold (read as infinity).
inline bool holdsNonFiniteNumber(const boost::json::value& value) {
    if (const auto* number = value.if_double()) return !std::isfinite(*number);
    if (const auto* array = value.if_array()) return std::any_of(array->begin(), array->end(), holdsNonFiniteNumber);
    if (const auto* object = value.if_object()) {
        return std::any_of(object->begin(), object->end(),
                           [](const auto& member) { return holdsNonFiniteNumber(member.value()); });
    }
    return false;
}

}  // namespace fuzzsupport

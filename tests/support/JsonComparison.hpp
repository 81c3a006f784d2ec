#pragma once
// The kind-strict comparison of JSON trees that the tests and the fuzz targets share: an
// integer never equals a double, a boolean never a number, texts and member names compare
// byte for byte, member order does not count. Integers compare by value whether Boost holds
// them signed or unsigned. Free of GoogleTest; CipherDocumentChecks.hpp wraps it for
// assertions.

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>

namespace corvanta::testing {

enum class DoubleMatch {
    exact,
    /// One unit in the last place either way: for comparing a number with what a reader
    /// that does not always round correctly gave back for its shortest written form.
    withinOneUnit,
};

namespace detail {

struct JsonDifference {
    std::string path;  // built from the difference up, so that equal trees cost no text
    std::string what;
};

inline JsonDifference valuesDiffer(const boost::json::value& a, const boost::json::value& b) {
    return {{}, boost::json::serialize(a) + " vs " + boost::json::serialize(b)};
}

inline std::optional<JsonDifference> firstDifference(const boost::json::value& a, const boost::json::value& b,
                                                     DoubleMatch doubles) {
    const auto integral = [](const boost::json::value& v) { return v.is_int64() || v.is_uint64(); };
    if (integral(a) && integral(b)) {
        if (a == b) return std::nullopt;
        return valuesDiffer(a, b);
    }
    if (a.kind() != b.kind()) return valuesDiffer(a, b);
    if (a.is_double()) {
        const double x = a.get_double();
        const double y = b.get_double();
        if (x == y || (doubles == DoubleMatch::withinOneUnit && std::nextafter(x, y) == y)) return std::nullopt;
        return valuesDiffer(a, b);
    }
    if (a.is_object()) {
        const auto& x = a.get_object();
        const auto& y = b.get_object();
        if (x.size() != y.size()) return valuesDiffer(a, b);
        for (const auto& member : x) {
            const auto* other = y.if_contains(member.key());
            if (other == nullptr) return JsonDifference{{}, "missing " + std::string(member.key())};
            if (auto difference = firstDifference(member.value(), *other, doubles)) {
                difference->path.insert(0, "." + std::string(member.key()));
                return difference;
            }
        }
        return std::nullopt;
    }
    if (a.is_array()) {
        const auto& x = a.get_array();
        const auto& y = b.get_array();
        if (x.size() != y.size()) return JsonDifference{{}, "lengths differ"};
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (auto difference = firstDifference(x[i], y[i], doubles)) {
                difference->path.insert(0, "[" + std::to_string(i) + "]");
                return difference;
            }
        }
        return std::nullopt;
    }
    if (a == b) return std::nullopt;
    return valuesDiffer(a, b);
}

}  // namespace detail

/// Where two trees first differ, as "<path>: <what>" (the path starts at `root`), or nothing
/// when they hold the same.
inline std::optional<std::string> jsonDifference(const boost::json::value& a, const boost::json::value& b,
                                                 const std::string& root = "$",
                                                 DoubleMatch doubles = DoubleMatch::exact) {
    auto difference = detail::firstDifference(a, b, doubles);
    if (!difference) return std::nullopt;
    return root + difference->path + ": " + difference->what;
}

}  // namespace corvanta::testing

#pragma once
// UUIDs and their 36-character text form (8-4-4-4-12 hexadecimal groups).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace davivived {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    /// A new random (version 4) UUID.
    static Uuid random();
    /// Reads the hyphenated text form in upper, lower or mixed case.
    static std::optional<Uuid> parse(std::string_view text);

    /// The canonical form with upper-case hexadecimal digits.
    std::string uppercaseString() const;
    std::string lowercaseString() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace davivived

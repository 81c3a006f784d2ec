/*
 * Converts an `AutoLockInterval` to and from a JSON integer that holds its raw value.
 */
#include "vaultstore/session/AutoLockInterval.hpp"

#include "davivived/json/DecodingError.hpp"

#include <fmt/format.h>

namespace vaultstore {

boost::json::value AutoLockInterval::encode() const {
    return boost::json::value(static_cast<std::int64_t>(rawValue()));
}

// Accepts only an integer that names a known interval. An unknown integer reports corrupted data,
// while any other kind, including a double such as 5.0, reports a type mismatch.
AutoLockInterval AutoLockInterval::decode(const boost::json::value& value) {
    if (value.is_int64()) {
        if (const auto interval = fromRawValue(value.get_int64())) return *interval;
        throw davivived::DecodingError::dataCorrupted(
            {}, fmt::format("Cannot initialize AutoLockInterval from invalid Int value {}", value.get_int64()),
            "AutoLockInterval");
    }
    // A `uint64` value here lies above the `int64` range, which is why it is rejected outright.
    if (value.is_uint64()) {
        // Every raw value fits an int64, so a number beyond it names no interval.
        throw davivived::DecodingError::dataCorrupted(
            {}, fmt::format("Cannot initialize AutoLockInterval from invalid Int value {}", value.get_uint64()),
            "AutoLockInterval");
    }
    throw davivived::DecodingError::typeMismatch("Int", {}, "Expected to decode Int but found another kind",
                                                 "AutoLockInterval");
}

}  // namespace vaultstore

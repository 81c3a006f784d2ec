#pragma once
// The error an operation throws, taken as a value so that a test can compare it.

#include "ErrorPrinting.hpp"

#include "davivived/crypto/CryptoError.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>

namespace corvanta::testing {

/// Runs `operation` and returns the `Error` it throws. When it throws another error, or
/// nothing at all, the test fails and ends here (the other error goes on; nothing gives a
/// std::logic_error), so that no stand-in value is ever compared in the real one's place.
template <typename Error>
Error thrownBy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error was thrown: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing was thrown";
    throw std::logic_error("nothing thrown");
}

/// The CryptoError that `operation` throws, the error most tests compare.
inline davivived::CryptoError cryptoErrorOf(const std::function<void()>& operation) {
    return thrownBy<davivived::CryptoError>(operation);
}

}  // namespace corvanta::testing

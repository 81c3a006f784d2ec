#pragma once
// Readable test failures: GoogleTest prints the library's errors by their own description
// instead of their bytes. Included by ErrorCapture.hpp, so every test that compares errors
// gets it.

#include "davivived/crypto/CryptoError.hpp"
#include "davivived/json/DecodingError.hpp"
#include "davivived/net/ApiError.hpp"

#include <ostream>

namespace davivived {

inline void PrintTo(const CryptoError& error, std::ostream* out) {
    *out << error.what();
}

inline void PrintTo(const DecodingError& error, std::ostream* out) {
    *out << error.what();
}

inline void PrintTo(const ApiError& error, std::ostream* out) {
    *out << error.what();
}

}  // namespace davivived

#pragma once
// The error of every JSON writing in the library: the writer refused a value (a NaN or
// infinite number, text that is not valid UTF-8, or a tree nested deeper than
// maxNestingDepth). Nothing is written when it is thrown.

#include "davivived/core/Error.hpp"

#include <string>
#include <utility>

namespace davivived::json {

class EncodingError : public Error {
public:
    explicit EncodingError(std::string description) : description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }

    std::string_view domain() const noexcept override { return "encoding"; }
    /// The writer's refusals share one case.
    std::string_view caseName() const noexcept override { return "invalidValue"; }

    friend bool operator==(const EncodingError& a, const EncodingError& b) noexcept {
        return a.description_ == b.description_;
    }

private:
    std::string description_;
};

}  // namespace davivived::json

#pragma once
// The common base of the library's errors, so that an application can catch "a failure of
// the library" in one place and still tell the cases apart. Every error names the part of
// the library that failed, its case, and a developer-facing description that carries no
// key, password or plaintext.

#include <exception>
#include <string_view>

namespace davivived {

class Error : public std::exception {
public:
    /// The part of the library that failed, e.g. "crypto", "decoding", "api".
    virtual std::string_view domain() const noexcept = 0;
    /// The name of the case, as the error's own enumeration spells it, e.g. "macMismatch".
    virtual std::string_view caseName() const noexcept = 0;
    /// The developer-facing description; the same text as what().
    std::string_view message() const noexcept { return what(); }

protected:
    Error() = default;
    Error(const Error&) = default;
    Error(Error&&) = default;
    Error& operator=(const Error&) = default;
    Error& operator=(Error&&) = default;
    ~Error() override = default;
};

}  // namespace davivived

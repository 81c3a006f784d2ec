#pragma once
// The failure of the P-256 key layer: stored key bytes that are not a P-256 private key,
// or a signing operation that OpenSSL refuses. Carries no key data.

#include "davivived/core/Error.hpp"

#include <string>
#include <utility>

namespace davivived {

class P256KeyError : public Error {
public:
    enum class Case { invalidKey, signingFailed };

    P256KeyError(Case c, std::string detail) : case_(c), detail_(std::move(detail)) {}

    Case kind() const noexcept { return case_; }
    /// What failed, e.g. "the stored key is not a P-256 private key in DER".
    const char* what() const noexcept override { return detail_.c_str(); }

    std::string_view domain() const noexcept override { return "p256Key"; }
    std::string_view caseName() const noexcept override {
        return case_ == Case::invalidKey ? "invalidKey" : "signingFailed";
    }

    friend bool operator==(const P256KeyError& a, const P256KeyError& b) noexcept {
        return a.case_ == b.case_ && a.detail_ == b.detail_;
    }

private:
    Case case_;
    std::string detail_;
};

}  // namespace davivived

#pragma once
// The signs of an account in a newer key format, whose encryption nothing public describes:
// such an account is refused whole, before any of its items is read, rather than failing
// somewhere inside with an error nobody can act on. Internal to the library.

#include "davivived/core/Error.hpp"
#include "davivived/net/ApiError.hpp"
#include "davivived/net/WireRecords.hpp"

#include <string_view>

namespace davivived {

class AccountFormat {
public:
    /// Whether an encrypted string's text is of the newer format's type 7.
    static bool isTypeSeven(std::string_view text) noexcept { return text.starts_with("7."); }

    /// Whether `error` is the refusal of a string of type 7 (CryptoError unsupportedEncType 7).
    static bool isTypeSeven(const Error& error) noexcept;

    /// Whether a grant was refused as that server refuses such accounts ("error"
    /// "invalid_client_version"; its description names another program).
    static bool isVersionRefusal(const ApiError& error);

    /// Throws CryptoError::newerAccountFormat when the token answer shows the newer format
    /// (its private key or its protected user key of type 7).
    static void check(const TokenResponse& token);

    /// Throws CryptoError::newerAccountFormat when a sync's profile shows the newer format:
    /// a private key (either copy) or user key of type 7, a signature key pair or a security
    /// state.
    static void check(const ProfileResponse& profile);
};

}  // namespace davivived

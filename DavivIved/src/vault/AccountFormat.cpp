/*
 * Recognises accounts in the newer key format from their key strings, a CryptoError or an HTTP
 * refusal. The check methods throw CryptoError::newerAccountFormat at the first sign found, with
 * text naming the member that showed it.
 */
#include "vault/AccountFormat.hpp"

#include "davivived/crypto/CryptoError.hpp"

namespace davivived {

bool AccountFormat::isTypeSeven(const Error& error) noexcept {
    // Any other kind of Error, or a CryptoError of another case or type number, is not this sign.
    const auto* crypto = dynamic_cast<const CryptoError*>(&error);
    return crypto != nullptr && crypto->kind() == CryptoError::Case::unsupportedEncType && crypto->value() == 7;
}

bool AccountFormat::isVersionRefusal(const ApiError& error) {
    // Both the HTTP origin and the exact error code must match.
    return error.isHttp() && error.errorCode() == "invalid_client_version";
}

// The private key is optional and checked only when present; the protected user key is always
// checked.
void AccountFormat::check(const TokenResponse& token) {
    if (token.privateKey && isTypeSeven(*token.privateKey))
        throw CryptoError::newerAccountFormat("token answer's private key of type 7");
    if (isTypeSeven(token.key)) throw CryptoError::newerAccountFormat("protected user key of type 7");
}

void AccountFormat::check(const ProfileResponse& profile) {
    if (profile.privateKey && isTypeSeven(*profile.privateKey))
        throw CryptoError::newerAccountFormat("profile's private key of type 7");
    if (profile.key && isTypeSeven(*profile.key))
        throw CryptoError::newerAccountFormat("profile's protected user key of type 7");
    // Without an accountKeys block there is nothing more to check. Inside it, the mere presence of
    // a signature key pair or a security state refuses, whatever its content.
    if (!profile.accountKeys) return;
    const AccountKeysResponse& keys = *profile.accountKeys;
    if (keys.wrappedPrivateKey && isTypeSeven(*keys.wrappedPrivateKey))
        throw CryptoError::newerAccountFormat("account keys' private key of type 7");
    if (keys.hasSignatureKeyPair) throw CryptoError::newerAccountFormat("account keys' signature key pair");
    if (keys.hasSecurityState) throw CryptoError::newerAccountFormat("account keys' security state");
}

}  // namespace davivived

#pragma once
// The failure of a key store, carrying a status code and no text. The codes keep the
// values the keychain gives the same failures, so that a message that names the code
// means the same on every platform:
//
//   code     meaning                                                   constant
//   -25291   no secret storage: no Secret Service on the session bus,  notAvailable
//            or none could be started within the time limit
//   -128     the user dismissed or refused the authentication prompt   userCanceled
//   -25293   the authentication did not succeed (wrong password,       authFailed
//            no authentication agent, no authenticator given)
//   -25308   the secret's collection is locked and could not be        interactionNotAllowed
//            unlocked (the unlock prompt was dismissed or not allowed)
//   -26276   any other failure of the Secret Service                   internalError
//
// An absent item is never an error (-25300 stays inside the stores).

#include <cstdint>
#include <exception>
#include <string>

namespace vaultstore {

class KeyStoreError : public std::exception {
public:
    static constexpr std::int32_t userCanceled = -128;
    static constexpr std::int32_t notAvailable = -25291;
    static constexpr std::int32_t authFailed = -25293;
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t interactionNotAllowed = -25308;
    static constexpr std::int32_t internalError = -26276;

    static KeyStoreError unexpectedStatus(std::int32_t status);

    std::int32_t status() const noexcept { return status_; }
    /// "unexpectedStatus(-25291)".
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const KeyStoreError& a, const KeyStoreError& b) noexcept { return a.status_ == b.status_; }

private:
    explicit KeyStoreError(std::int32_t status);

    std::int32_t status_;
    std::string message_;
};

}  // namespace vaultstore

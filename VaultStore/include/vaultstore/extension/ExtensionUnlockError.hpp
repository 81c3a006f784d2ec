#pragma once
// The failures of the shared unlocker that carry no text: the AutoFill plug-in and the
// browser host choose their own messages.

#include <stdexcept>

namespace vaultstore {

class ExtensionUnlockError : public std::runtime_error {
public:
    enum class Case {
        /// There is no cache file.
        noVault,
        /// The key store holds no user key.
        noStoredKey,
    };

    static ExtensionUnlockError noVault() { return ExtensionUnlockError(Case::noVault); }
    static ExtensionUnlockError noStoredKey() { return ExtensionUnlockError(Case::noStoredKey); }

    Case kind() const noexcept { return case_; }
    friend bool operator==(const ExtensionUnlockError& a, const ExtensionUnlockError& b) noexcept {
        return a.case_ == b.case_;
    }

private:
    explicit ExtensionUnlockError(Case c)
        : std::runtime_error(c == Case::noVault ? "ExtensionUnlockError.noVault" : "ExtensionUnlockError.noStoredKey"),
          case_(c) {}

    Case case_;
};

class PasskeyWriteError : public std::runtime_error {
public:
    enum class Case {
        /// The unlock before the save left no write credential.
        noWriteCredential,
        /// The login that should receive the passkey is not in the cached vault.
        itemNotFound,
    };

    static PasskeyWriteError noWriteCredential() { return PasskeyWriteError(Case::noWriteCredential); }
    static PasskeyWriteError itemNotFound() { return PasskeyWriteError(Case::itemNotFound); }

    Case kind() const noexcept { return case_; }
    friend bool operator==(const PasskeyWriteError& a, const PasskeyWriteError& b) noexcept {
        return a.case_ == b.case_;
    }

private:
    explicit PasskeyWriteError(Case c)
        : std::runtime_error(c == Case::noWriteCredential ? "PasskeyWriteError.noWriteCredential"
                                                          : "PasskeyWriteError.itemNotFound"),
          case_(c) {}

    Case case_;
};

}  // namespace vaultstore

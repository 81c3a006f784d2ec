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
        /// The account asks for a second step at a password grant and this device holds no
        /// remember token: only the application can ask the person for the code.
        secondStepNeeded,
        /// The login belongs to an organisation that lets the person only read it.
        readOnlyItem,
        /// An organisation requires new items to be saved to it, and none was chosen.
        organizationRequired,
        /// A new login bound for an organisation with no collection chosen.
        noCollection,
    };

    static PasskeyWriteError noWriteCredential() { return PasskeyWriteError(Case::noWriteCredential); }
    static PasskeyWriteError itemNotFound() { return PasskeyWriteError(Case::itemNotFound); }
    static PasskeyWriteError secondStepNeeded() { return PasskeyWriteError(Case::secondStepNeeded); }
    static PasskeyWriteError readOnlyItem() { return PasskeyWriteError(Case::readOnlyItem); }
    static PasskeyWriteError organizationRequired() { return PasskeyWriteError(Case::organizationRequired); }
    static PasskeyWriteError noCollection() { return PasskeyWriteError(Case::noCollection); }

    Case kind() const noexcept { return case_; }
    friend bool operator==(const PasskeyWriteError& a, const PasskeyWriteError& b) noexcept {
        return a.case_ == b.case_;
    }

private:
    explicit PasskeyWriteError(Case c) : std::runtime_error(name(c)), case_(c) {}

    static const char* name(Case c) noexcept {
        switch (c) {
            case Case::noWriteCredential:
                return "PasskeyWriteError.noWriteCredential";
            case Case::itemNotFound:
                return "PasskeyWriteError.itemNotFound";
            case Case::secondStepNeeded:
                return "PasskeyWriteError.secondStepNeeded";
            case Case::readOnlyItem:
                return "PasskeyWriteError.readOnlyItem";
            case Case::organizationRequired:
                return "PasskeyWriteError.organizationRequired";
            case Case::noCollection:
                return "PasskeyWriteError.noCollection";
        }
        return "PasskeyWriteError";
    }

    Case case_;
};

}  // namespace vaultstore

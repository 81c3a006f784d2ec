/*
 * Reads the fields that all three credential identity kinds share, so callers need not switch on
 * the variant themselves; each accessor visits the identity and maps every alternative to one
 * value.
 */
#include "provider/ProviderTypes.hpp"

namespace autofill {

ServiceIdentifier serviceIdentifierOf(const CredentialIdentity& identity) {
    struct Visitor {
        ServiceIdentifier operator()(const PasswordCredentialIdentity& i) const { return i.serviceIdentifier; }
        ServiceIdentifier operator()(const OneTimeCodeCredentialIdentity& i) const { return i.serviceIdentifier; }
        // A passkey identity holds no service identifier of its own, so its relying-party
        // identifier is returned as a domain-type one.
        ServiceIdentifier operator()(const PasskeyCredentialIdentity& i) const {
            return ServiceIdentifier{i.relyingPartyIdentifier, ServiceIdentifier::Type::domain};
        }
    };
    return std::visit(Visitor{}, identity);
}

std::string userOf(const CredentialIdentity& identity) {
    struct Visitor {
        std::string operator()(const PasswordCredentialIdentity& i) const { return i.user; }
        std::string operator()(const OneTimeCodeCredentialIdentity&) const { return {}; }
        std::string operator()(const PasskeyCredentialIdentity& i) const { return i.userName; }
    };
    return std::visit(Visitor{}, identity);
}

std::optional<std::string> recordIdentifierOf(const CredentialIdentity& identity) {
    // One generic lambda serves every alternative because each of the three identity structs has a
    // recordIdentifier of the same optional type.
    return std::visit([](const auto& i) { return i.recordIdentifier; }, identity);
}

}  // namespace autofill

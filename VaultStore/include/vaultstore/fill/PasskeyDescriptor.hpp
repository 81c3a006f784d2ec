#pragma once
// One passkey identity for the AutoFill store: one stored passkey of one login.

#include "davivived/core/Bytes.hpp"

#include <string>

namespace vaultstore {

struct PasskeyDescriptor {
    /// The passkey's relying-party identifier exactly as stored (its case kept).
    std::string relyingPartyIdentifier;
    /// The name shown for the passkey: its user name, else its display name, else the item's name.
    std::string userName;
    davivived::Bytes credentialID;
    davivived::Bytes userHandle;
    /// The item id, "|", then `relyingPartyIdentifier`.
    std::string recordIdentifier;

    friend bool operator==(const PasskeyDescriptor&, const PasskeyDescriptor&) = default;
};

}  // namespace vaultstore

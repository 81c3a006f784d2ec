#pragma once
// The values the browser extension puts into a page's form fields, for one item: an
// ordered list of named values. Values go out exactly as stored, never empty; the only
// reformatting is the card's one-digit expiry month, which gets a leading "0".
//
//   login     "username", "password" (secret), "totp" (the code at the given moment,
//             only when the seed reads as a one-time-code configuration)
//   card      "ccName", "ccNumber" (secret), "ccExpMonth", "ccExpYear", "ccExp"
//             (month "/" year, both needed), "ccCsc" (secret); the brand never
//   identity  "title", "firstName", "middleName", "lastName", "fullName", "email",
//             "phone", "company", "address1" ... "address3", "city", "state",
//             "postalCode", "country"; never the user name, SSN, passport or licence
//   note      nothing

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"

#include <string>
#include <vector>

namespace vaultstore {

struct BrowserFillField {
    std::string key;
    davivived::SecureString value;
    /// True for the login password, the card number and the card security code.
    bool secret = false;

    friend bool operator==(const BrowserFillField& a, const BrowserFillField& b) {
        return a.key == b.key && a.value == b.value && a.secret == b.secret;
    }
};

class BrowserFillPayload {
public:
    BrowserFillPayload() = delete;

    /// The fill values of the item at this moment, in the fixed order above. Never fails:
    /// missing or unusable data only shortens the list.
    static std::vector<BrowserFillField> fields(const davivived::VaultItem& item, davivived::Instant at);
};

}  // namespace vaultstore

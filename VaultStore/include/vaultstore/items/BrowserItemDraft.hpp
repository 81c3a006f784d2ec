#pragma once
// A new login proposed by the browser (its name, the site's address and the password),
// handed over to the application through a draft store.
//
// Its stored form is one compact JSON object with the three string members "name",
// "uri" and "password". Reading needs all three as strings, in any order; other members
// are ignored. The JSON passes only through wiped memory: the password stays a secret.

#include "davivived/core/Bytes.hpp"

#include <optional>
#include <string>

namespace vaultstore {

struct BrowserItemDraft {
    std::string name;
    std::string uri;
    davivived::SecureString password;

    /// {"name":...,"uri":...,"password":...}. Throws davivived::json::EncodingError when a
    /// text is not valid UTF-8 (it could not be read back).
    davivived::SecureBytes encoded() const;
    /// The draft in these bytes, or nothing when they are not JSON, not an object, or lack
    /// one of the three members as a string.
    static std::optional<BrowserItemDraft> decode(davivived::ByteView bytes);

    friend bool operator==(const BrowserItemDraft& a, const BrowserItemDraft& b) {
        return a.name == b.name && a.uri == b.uri && a.password == b.password;
    }
};

}  // namespace vaultstore

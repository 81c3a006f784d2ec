#pragma once
// An item turned into labelled values that can be inserted as text, each marked secret
// or not, and the items that have such values and match a search text.
//
//   login     "Username", "Password" (secret), "One-time code" (the code at the moment of
//             insertion, only for a seed that reads as a configuration), "Website N" for
//             each website (N its 1-based place in the list; empty ones are counted but
//             give no row)
//   card      "Cardholder Name", "Number" (secret), "Expiration" (month "/" year, those
//             present), "Security Code" (secret); never the brand
//   identity  its eighteen fields in the model's order, "Title" ... "License Number";
//             "SSN", "Passport Number" and "License Number" are secret
//   note      "Note" with the notes (the notes of other kinds are never listed)
//   all       then the custom fields in stored order: never a boolean one, labelled by
//             their name or "Field", secret when hidden
//
// A row needs its value present and not empty; nothing is trimmed.

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vaultstore {

struct InsertableField {
    /// The text itself.
    struct Text {
        davivived::SecureString text;
        friend bool operator==(const Text& a, const Text& b);
    };
    /// A one-time-code seed: the text inserted is the code it gives at that moment.
    struct OneTimeCode {
        davivived::SecureString seed;
        friend bool operator==(const OneTimeCode& a, const OneTimeCode& b);
    };
    using Value = std::variant<Text, OneTimeCode>;

    /// The field's place in the list it came from, from 0.
    std::size_t id = 0;
    std::string label;
    Value value;
    bool isSecret = false;

    /// The text to insert at this moment: the text itself, or the code of the seed (parsed
    /// again on every call); nothing when the seed no longer reads as a configuration.
    std::optional<davivived::SecureString> resolvedText(davivived::Instant at) const;

    /// Same id, label, value (same case, canonically equivalent text) and secrecy.
    friend bool operator==(const InsertableField& a, const InsertableField& b);
    std::size_t hashValue() const;
};

class TextInsertion {
public:
    TextInsertion() = delete;

    /// The insertable values of the item, numbered from 0 in list order. Pure; never fails.
    static std::vector<InsertableField> insertableFields(const davivived::VaultItem& item);

    /// The items, in their order, that have at least one insertable value and, when the
    /// trimmed query is not empty, whose name (or a login's user name) holds it, letter
    /// case ignored (accents count). Nothing else is searched.
    static std::vector<davivived::VaultItem> listResults(const std::vector<davivived::VaultItem>& in,
                                                         std::string_view query);
};

}  // namespace vaultstore

template <>
struct std::hash<vaultstore::InsertableField> {
    std::size_t operator()(const vaultstore::InsertableField& field) const { return field.hashValue(); }
};

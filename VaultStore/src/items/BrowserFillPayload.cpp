/*
 * Builds the key and value fields a browser fills in from a vault item. fields() dispatches on the
 * content kind to one builder per kind. FieldList drops empty values, so only fields with text go
 * out, and it marks passwords, card numbers and security codes secret. Logins may add a TOTP code
 * computed at the given instant, and kinds other than login, card and identity give an empty list.
 */
#include "vaultstore/items/BrowserFillPayload.hpp"

#include "davivived/auth/Totp.hpp"
#include "davivived/text/UnicodeText.hpp"

#include "items/TextFields.hpp"

#include <string_view>
#include <variant>

namespace vaultstore {
namespace {

using davivived::VaultItem;

class FieldList {
public:
    // For example, a card with no expiry year gives neither ccExpYear nor ccExp.
    void add(std::string_view key, std::string_view value, bool secret = false) {
        if (value.empty()) return;
        fields_.push_back(BrowserFillField{
            .key = std::string(key), .value = davivived::SecureString(value.data(), value.size()), .secret = secret});
    }
    template <typename Text>
    void add(std::string_view key, const std::optional<Text>& value, bool secret = false) {
        // Optional values go through textOf and then the same empty check.
        add(key, items::textOf(value), secret);
    }
    // Moves the list out, so it is meant to be called once at the end.
    std::vector<BrowserFillField> take() { return std::move(fields_); }

private:
    std::vector<BrowserFillField> fields_;
};

void addLogin(FieldList& list, const VaultItem::Login& login, davivived::Instant at) {
    list.add("username", login.username);
    list.add("password", login.password, true);
    if (login.totpSeed) {
        // A seed that Totp::config rejects just leaves out the totp field.
        if (const auto config = davivived::Totp::config(*login.totpSeed)) {
            list.add("totp", davivived::Totp::code(*config, at));
        }
    }
}

void addCard(FieldList& list, const VaultItem::Card& card) {
    // A month of one character (one user-perceived character, whatever its bytes) gets a
    // leading zero: "7" goes out as "07"; "12" and longer texts go out as stored.
    std::string month(items::textOf(card.expMonth));
    // An empty month has no clusters, so it stays empty and no ccExpMonth goes out.
    if (davivived::text::graphemeClusters(month).size() == 1) month.insert(0, "0");
    const std::string_view year = items::textOf(card.expYear);

    list.add("ccName", card.cardholderName);
    list.add("ccNumber", card.number, true);
    list.add("ccExpMonth", month);
    list.add("ccExpYear", year);
    // Joins the padded month, a slash and the year as stored, only when both are present.
    if (!month.empty() && !year.empty()) list.add("ccExp", month + "/" + std::string(year));
    list.add("ccCsc", card.code, true);
}

void addIdentity(FieldList& list, const VaultItem::Identity& identity) {
    list.add("title", identity.title);
    list.add("firstName", identity.firstName);
    list.add("middleName", identity.middleName);
    list.add("lastName", identity.lastName);
    // fullName() is computed by Identity, not stored as one field.
    list.add("fullName", identity.fullName());
    list.add("email", identity.email);
    list.add("phone", identity.phone);
    list.add("company", identity.company);
    list.add("address1", identity.address1);
    list.add("address2", identity.address2);
    list.add("address3", identity.address3);
    list.add("city", identity.city);
    list.add("state", identity.state);
    list.add("postalCode", identity.postalCode);
    list.add("country", identity.country);
}

}  // namespace

std::vector<BrowserFillField> BrowserFillPayload::fields(const VaultItem& item, davivived::Instant at) {
    FieldList list;
    if (const auto* login = std::get_if<VaultItem::Login>(&item.content)) {
        addLogin(list, *login, at);
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        addCard(list, *card);
    } else if (const auto* identity = std::get_if<VaultItem::Identity>(&item.content)) {
        addIdentity(list, *identity);
    }
    return list.take();
}

}  // namespace vaultstore

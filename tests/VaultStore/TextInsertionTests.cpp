// Text insertion: the labelled values of each kind of item, their numbering, the
// one-time code resolved at insertion time, and the items a search lists.

#include "vaultstore/items/TextInsertion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>

using namespace davivived;
using vaultstore::InsertableField;
using vaultstore::TextInsertion;

namespace {

using FieldKind = VaultItem::CustomField::Kind;

// RFC 6238's SHA-1 key in Base32, and its published code at 59 s (last six digits).
constexpr const char* kRfcSeed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// The instant 59 seconds after the clock's origin, used for the one-time code checks below.
const Instant kAt59{std::chrono::seconds(59)};

// One expected row. value holds the seed rather than a computed code when oneTimeCode is set, and
// that member defaults to false so most rows give only three values.
struct Row {
    std::string_view label;
    std::string_view value;  // for a one-time code: its seed
    bool secret;
    bool oneTimeCode = false;
};

// Checks the count first, so the indexing below stays in range. The ids must equal the row's
// position, which makes them dense from zero over the listed rows only: a login with just a
// password has id 0 on its password.
void expectRows(const std::vector<InsertableField>& fields, const std::vector<Row>& rows) {
    ASSERT_EQ(fields.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(fields[i].id, i);
        EXPECT_EQ(fields[i].label, rows[i].label);
        EXPECT_EQ(fields[i].isSecret, rows[i].secret);
        if (rows[i].oneTimeCode) {
            // The alternative is asserted before std::get, because std::get throws
            // bad_variant_access on the wrong alternative.
            ASSERT_TRUE(std::holds_alternative<InsertableField::OneTimeCode>(fields[i].value));
            EXPECT_EQ(std::string_view(std::get<InsertableField::OneTimeCode>(fields[i].value).seed), rows[i].value);
        } else {
            ASSERT_TRUE(std::holds_alternative<InsertableField::Text>(fields[i].value));
            EXPECT_EQ(std::string_view(std::get<InsertableField::Text>(fields[i].value).text), rows[i].value);
        }
    }
}

// Within a braced initialiser, elements are evaluated left to right, so .id copies name before
// .name moves it. Every item also carries notes, which only secure notes list.
VaultItem itemWith(VaultItem::Content content, std::string name = "Item") {
    return VaultItem{.id = name, .name = std::move(name), .notes = "notes", .content = std::move(content)};
}

// A username of one space is listed, while an empty one and an empty website are skipped. Websites
// are numbered by their index in uris plus one, so the skipped first entry leaves Website 2 and
// Website 3.
TEST(TextInsertionTests, LoginRowsInOrderWithWebsitesNumberedByTheirPlace) {
    const VaultItem login = itemWith(VaultItem::Login{
        .username = " ", .password = "pw", .totpSeed = kRfcSeed, .uris = {"", "https://b.example", "c.example"}});
    // The one-time code row holds the seed itself and is not marked secret; its code is only
    // computed later by resolvedText.
    expectRows(TextInsertion::insertableFields(login), {{"Username", " ", false},
                                                        {"Password", "pw", true},
                                                        {"One-time code", kRfcSeed, false, true},
                                                        {"Website 2", "https://b.example", false},
                                                        {"Website 3", "c.example", false}});

    // A password alone: one secret row, numbered 0.
    expectRows(TextInsertion::insertableFields(itemWith(VaultItem::Login{.username = "", .password = "pw"})),
               {{"Password", "pw", true}});
    // A seed the parser refuses gives no row; the websites follow the password.
    expectRows(TextInsertion::insertableFields(
                   itemWith(VaultItem::Login{.password = "pw", .totpSeed = "not a seed!", .uris = {"a.example"}})),
               {{"Password", "pw", true}, {"Website 1", "a.example", false}});
}

// Brand never gives a row. Expiration joins month and year with a slash when both are non-empty,
// shows whichever one is non-empty otherwise, and is left out when neither is.
TEST(TextInsertionTests, CardRowsJoinTheExpiryPartsThatArePresent) {
    struct Case {
        std::optional<std::string> month;
        std::optional<std::string> year;
        std::optional<std::string_view> expiration;
    };
    // The cases trace as follows. 7 with 2027 gives 7/2027, no month with 2027 gives 2027, 12 with
    // an empty year gives 12, and an empty month with no year gives no row at all.
    const Case cases[] = {
        {"7", "2027", "7/2027"}, {std::nullopt, "2027", "2027"}, {"12", "", "12"}, {"", std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        const VaultItem card = itemWith(VaultItem::Card{.cardholderName = "Ann",
                                                        .brand = "Visa",
                                                        .number = "4111",
                                                        .expMonth = c.month,
                                                        .expYear = c.year,
                                                        .code = "123"});
        std::vector<Row> rows = {{"Cardholder Name", "Ann", false}, {"Number", "4111", true}};
        if (c.expiration) rows.push_back({"Expiration", *c.expiration, false});
        // The Security Code id shifts from 2 to 3 when an Expiration row is present, because ids
        // follow the listed rows.
        rows.push_back({"Security Code", "123", true});
        expectRows(TextInsertion::insertableFields(card), rows);
    }
}

// Each value is its field's position in the model, so any reordering shows up as a mismatch. SSN,
// Passport Number and License Number are the only secret identity rows.
TEST(TextInsertionTests, IdentityRowsFollowTheModelOrderAndItsNumbersAreSecret) {
    const VaultItem full = itemWith(VaultItem::Identity{.title = "1",
                                                        .firstName = "2",
                                                        .middleName = "3",
                                                        .lastName = "4",
                                                        .address1 = "5",
                                                        .address2 = "6",
                                                        .address3 = "7",
                                                        .city = "8",
                                                        .state = "9",
                                                        .postalCode = "10",
                                                        .country = "11",
                                                        .company = "12",
                                                        .email = "13",
                                                        .phone = "14",
                                                        .ssn = "15",
                                                        .username = "16",
                                                        .passportNumber = "17",
                                                        .licenseNumber = "18"});
    expectRows(TextInsertion::insertableFields(full), {{"Title", "1", false},
                                                       {"First Name", "2", false},
                                                       {"Middle Name", "3", false},
                                                       {"Last Name", "4", false},
                                                       {"Address 1", "5", false},
                                                       {"Address 2", "6", false},
                                                       {"Address 3", "7", false},
                                                       {"City", "8", false},
                                                       {"State", "9", false},
                                                       {"Postal Code", "10", false},
                                                       {"Country", "11", false},
                                                       {"Company", "12", false},
                                                       {"Email", "13", false},
                                                       {"Phone", "14", false},
                                                       {"SSN", "15", true},
                                                       {"Username", "16", false},
                                                       {"Passport Number", "17", true},
                                                       {"License Number", "18", true}});
    // Unset identity fields give no rows, so a lone passport number comes first with id 0.
    expectRows(TextInsertion::insertableFields(itemWith(VaultItem::Identity{.passportNumber = "P1"})),
               {{"Passport Number", "P1", true}});
}

// A secure note lists its notes first as Note, then its custom fields.
TEST(TextInsertionTests, NoteRowAndCustomFieldsAfterTheKindsRows) {
    VaultItem note = itemWith(VaultItem::SecureNote{});
    note.notes = "the note";
    // The rules these fields trace: a missing or empty name is labelled Field, a hidden field is
    // secret, a boolean field is left out, an empty value is left out, and a value of one space is
    // kept.
    note.customFields = {{.name = std::nullopt, .value = "hidden value", .kind = FieldKind::hidden},
                         {.name = "flag", .value = "true", .kind = FieldKind::boolean},
                         {.name = "empty", .value = "", .kind = FieldKind::text},
                         {.name = "", .value = "x", .kind = FieldKind::text},
                         {.name = "plain", .value = " ", .kind = FieldKind::text}};
    expectRows(
        TextInsertion::insertableFields(note),
        {{"Note", "the note", false}, {"Field", "hidden value", true}, {"Field", "x", false}, {"plain", " ", false}});

    // The notes of the other kinds are never listed.
    VaultItem login = itemWith(VaultItem::Login{});
    // The login's notes from itemWith are not listed, so its hidden custom field becomes row 0.
    login.customFields = {{.name = "pin", .value = "1", .kind = FieldKind::hidden}};
    expectRows(TextInsertion::insertableFields(login), {{"pin", "1", true}});
}

// A text row gives its text at any instant, including the clock's origin. A one-time code row
// computes a six-digit code at the given instant, keeping leading zeros.
TEST(TextInsertionTests, ResolvedTextIsTheTextOrTheCodeAtThatMoment) {
    const InsertableField text{.id = 0, .label = "Password", .value = InsertableField::Text{"pw"}, .isSecret = true};
    EXPECT_EQ(text.resolvedText(kAt59), std::optional<SecureString>("pw"));
    EXPECT_EQ(text.resolvedText(Instant{}), std::optional<SecureString>("pw"));

    const InsertableField code{
        .id = 1, .label = "One-time code", .value = InsertableField::OneTimeCode{kRfcSeed}, .isSecret = false};
    EXPECT_EQ(code.resolvedText(kAt59), std::optional<SecureString>("287082"));
    EXPECT_EQ(code.resolvedText(Instant(std::chrono::seconds(1'111'111'109))), std::optional<SecureString>("081804"));

    const InsertableField broken{.id = 1,
                                 .label = "One-time code",
                                 .value = InsertableField::OneTimeCode{"no longer a seed!"},
                                 .isSecret = false};
    // The seed is parsed again at resolution time, so a seed that fails to parse yields nullopt
    // instead of a code.
    EXPECT_EQ(broken.resolvedText(kAt59), std::nullopt);
}

// Equality and hashing must agree for unordered_set. Of the five inserted values, a and same
// collapse into one, while seed, secret and moved each differ from a in exactly one member,
// leaving four.
TEST(TextInsertionTests, FieldsCompareAndHashByAllFourMembers) {
    const InsertableField a{.id = 0, .label = "L", .value = InsertableField::Text{"caf\xC3\xA9"}, .isSecret = false};
    InsertableField same = a;
    same.value = InsertableField::Text{"cafe\xCC\x81"};  // canonically equivalent text
    EXPECT_EQ(a, same);
    EXPECT_EQ(a.hashValue(), same.hashValue());
    InsertableField seed = a;
    // The same bytes under the OneTimeCode alternative count as a different value.
    seed.value = InsertableField::OneTimeCode{"caf\xC3\xA9"};  // same text, other case
    InsertableField secret = a;
    secret.isSecret = true;
    InsertableField moved = a;
    moved.id = 1;
    const std::unordered_set<InsertableField> set = {a, same, seed, secret, moved};
    EXPECT_EQ(set.size(), 4U);
}

// The query is trimmed, a blank query lists every item that has at least one row, and input order
// is kept. Matching ignores case and looks only at the item name and a login's username.
TEST(TextInsertionTests, ListResultsKeepsItemsWithValuesMatchingNameOrUserName) {
    VaultItem emptyNote = itemWith(VaultItem::SecureNote{}, "Empty");
    emptyNote.notes = std::nullopt;
    VaultItem card = itemWith(VaultItem::Card{.cardholderName = "Zoe Query"}, "Visa");
    // emptyNote has no notes and no fields, so it has no rows. The last item is a secure note
    // whose notes, from itemWith, give it a Note row.
    const std::vector<VaultItem> items = {
        itemWith(VaultItem::Login{.username = "ann", .password = "pw"}, "Mail"),
        emptyNote,
        card,
        itemWith(VaultItem::Login{.username = "zoe", .uris = {"query.example"}}, "Shop"),
        itemWith(VaultItem::SecureNote{}, "Caf\xC3\xA9"),
    };
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // The query empty matches emptyNote's name but still lists nothing, so items without rows are
    // dropped whether or not they match. The query query appears only in the card's cardholder
    // name and in a website, and neither is searched.
    const Case cases[] = {
        {"", {"Mail", "Visa", "Shop", "Caf\xC3\xA9"}},
        {"  ", {"Mail", "Visa", "Shop", "Caf\xC3\xA9"}},  // never the empty note
        {"MAIL", {"Mail"}},
        {"ANN", {"Mail"}},
        {"zoe", {"Shop"}},  // the login's user name, not the cardholder
        {"query", {}},      // neither websites nor card fields
        {"cafe", {}},       // accents count
        {"CAF\xC3\x89", {"Caf\xC3\xA9"}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const VaultItem& item : TextInsertion::listResults(items, c.query)) names.push_back(item.name);
        EXPECT_EQ(names, c.expected) << c.query;
    }
}

}  // namespace

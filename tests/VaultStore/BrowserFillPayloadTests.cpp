// The browser's fill values of each kind of item, and the JSON form of a browser draft.

#include "vaultstore/items/BrowserFillPayload.hpp"
#include "vaultstore/items/BrowserItemDraft.hpp"

#include "davivived/json/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

using namespace davivived;
using vaultstore::BrowserFillField;
using vaultstore::BrowserFillPayload;
using vaultstore::BrowserItemDraft;

namespace {

// RFC 6238's SHA-1 key "12345678901234567890" in Base32; its published codes at 59 s and
// 1111111109 s end in 287082 and 081804.
constexpr const char* kRfcSeed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const Instant kFirstPeriod{std::chrono::seconds(59)};
const Instant kLaterPeriod{std::chrono::seconds(1'111'111'109)};

// One field the test expects: its key, its text, and whether the payload must mark it as secret.
struct Expected {
    std::string_view key;
    std::string_view value;
    bool secret;
};

void expectFields(const std::vector<BrowserFillField>& fields, std::initializer_list<Expected> expected) {
    // ASSERT stops the check when the counts differ, so the loop never indexes past the end of
    // fields.
    ASSERT_EQ(fields.size(), expected.size());
    std::size_t i = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(fields[i].key, e.key) << i;
        EXPECT_EQ(std::string_view(fields[i].value), e.value) << e.key;
        EXPECT_EQ(fields[i].secret, e.secret) << e.key;
        ++i;
    }
}

VaultItem itemWith(VaultItem::Content content) {
    // Each expected list below leaves out the notes, so these tests also check that notes never
    // appear among the fill fields.
    return VaultItem{.id = "id", .name = "name", .notes = "notes are never filled", .content = std::move(content)};
}

TEST(BrowserFillPayloadTests, LoginGivesUserNamePasswordAndTheCurrentCode) {
    const VaultItem full = itemWith(VaultItem::Login{.username = "ann", .password = " pw ", .totpSeed = kRfcSeed});
    expectFields(BrowserFillPayload::fields(full, kFirstPeriod),
                 {{"username", "ann", false}, {"password", " pw ", true}, {"totp", "287082", false}});
    // The same item at the later time gives a different code, so the code is worked out from the
    // instant passed in.
    expectFields(BrowserFillPayload::fields(full, kLaterPeriod),
                 {{"username", "ann", false}, {"password", " pw ", true}, {"totp", "081804", false}});

    // An empty password and no seed: the user name alone.
    expectFields(
        BrowserFillPayload::fields(itemWith(VaultItem::Login{.username = "ann", .password = ""}), kFirstPeriod),
        {{"username", "ann", false}});
    // A seed that reads as nothing leaves the code out without an error.
    expectFields(
        BrowserFillPayload::fields(
            itemWith(VaultItem::Login{.password = "pw", .totpSeed = "not base32!", .uris = {"a.com"}}), kFirstPeriod),
        {{"password", "pw", true}});
}

TEST(BrowserFillPayloadTests, CardExpiryMonthGetsALeadingZeroAndTheExpiryNeedsBothParts) {
    struct Case {
        std::optional<std::string> month;
        std::optional<std::string> year;
        std::vector<Expected> expiry;
    };
    const Case cases[] = {
        {"7", "2027", {{"ccExpMonth", "07", false}, {"ccExpYear", "2027", false}, {"ccExp", "07/2027", false}}},
        {"12", std::nullopt, {{"ccExpMonth", "12", false}}},
        {std::nullopt, "27", {{"ccExpYear", "27", false}}},
        {"", "27", {{"ccExpYear", "27", false}}},
        {"07", "27", {{"ccExpMonth", "07", false}, {"ccExpYear", "27", false}, {"ccExp", "07/27", false}}},
        {" 7", "", {{"ccExpMonth", " 7", false}}},  // two characters: sent as stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month.value_or("(none)") + " " + c.year.value_or("(none)"));
        const VaultItem card = itemWith(VaultItem::Card{.cardholderName = "Ann",
                                                        .brand = "Visa",
                                                        .number = "4111 1111 1111 1111",
                                                        .expMonth = c.month,
                                                        .expYear = c.year,
                                                        .code = "123"});
        const auto fields = BrowserFillPayload::fields(card, kFirstPeriod);
        // Three fields are always there (name, number and security code), plus the case's expiry
        // fields in between.
        ASSERT_EQ(fields.size(), 3 + c.expiry.size());
        EXPECT_EQ(fields[0], (BrowserFillField{.key = "ccName", .value = "Ann", .secret = false}));
        // The card number is secret and keeps its spaces. The brand is never sent.
        EXPECT_EQ(fields[1], (BrowserFillField{.key = "ccNumber", .value = "4111 1111 1111 1111", .secret = true}));
        for (std::size_t i = 0; i < c.expiry.size(); ++i) {
            EXPECT_EQ(fields[2 + i].key, c.expiry[i].key);
            EXPECT_EQ(std::string_view(fields[2 + i].value), c.expiry[i].value);
            EXPECT_FALSE(fields[2 + i].secret);
        }
        // The security code comes last and is secret.
        EXPECT_EQ(fields.back(), (BrowserFillField{.key = "ccCsc", .value = "123", .secret = true}));
    }
}

TEST(BrowserFillPayloadTests, IdentityNeverSendsItsNumbersOrUserName) {
    const VaultItem only = itemWith(VaultItem::Identity{.firstName = "Ann"});
    // fullName is built even from a first name alone.
    expectFields(BrowserFillPayload::fields(only, kFirstPeriod),
                 {{"firstName", "Ann", false}, {"fullName", "Ann", false}});

    const VaultItem full = itemWith(VaultItem::Identity{.title = "Dr",
                                                        .firstName = " Ann ",
                                                        .middleName = "B",
                                                        .lastName = "Smith",
                                                        .address1 = "1 Road",
                                                        .address2 = "Flat 2",
                                                        .address3 = "Block C",
                                                        .city = "Town",
                                                        .state = "ST",
                                                        .postalCode = "1234",
                                                        .country = "NZ",
                                                        .company = "Acme",
                                                        .email = "ann@example.org",
                                                        .phone = "555",
                                                        .ssn = "078-05-1120",
                                                        .username = "ann.s",
                                                        .passportNumber = "P1",
                                                        .licenseNumber = "L1"});
    // fullName joins the first, middle and last names with single spaces and trims the padded
    // first name, while firstName keeps its spaces. The ssn, user name, passport and licence
    // numbers are not among the fields.
    expectFields(BrowserFillPayload::fields(full, kFirstPeriod), {{"title", "Dr", false},
                                                                  {"firstName", " Ann ", false},
                                                                  {"middleName", "B", false},
                                                                  {"lastName", "Smith", false},
                                                                  {"fullName", "Ann B Smith", false},
                                                                  {"email", "ann@example.org", false},
                                                                  {"phone", "555", false},
                                                                  {"company", "Acme", false},
                                                                  {"address1", "1 Road", false},
                                                                  {"address2", "Flat 2", false},
                                                                  {"address3", "Block C", false},
                                                                  {"city", "Town", false},
                                                                  {"state", "ST", false},
                                                                  {"postalCode", "1234", false},
                                                                  {"country", "NZ", false}});
}

TEST(BrowserFillPayloadTests, SecureNoteGivesNothing) {
    VaultItem note = itemWith(VaultItem::SecureNote{});
    // A custom field does not make the note fillable.
    note.customFields = {{.name = "a", .value = "b", .kind = VaultItem::CustomField::Kind::text}};
    EXPECT_TRUE(BrowserFillPayload::fields(note, kFirstPeriod).empty());
}

TEST(BrowserItemDraftTests, EncodesCompactlyAndReadsBackInAnyMemberOrder) {
    const BrowserItemDraft draft{
        .name = "Caf\xC3\xA9 \"Bleu\"", .uri = "https://cafe.example/a?b=c", .password = "p\\w"};
    const SecureBytes bytes = draft.encoded();
    EXPECT_EQ(asText(bytes), R"({"name":"Café \"Bleu\"","uri":"https://cafe.example/a?b=c","password":"p\\w"})");
    EXPECT_EQ(BrowserItemDraft::decode(bytes), draft);

    // The members are out of order and an unknown "extra" member is present; decode accepts both
    // and ignores the extra one.
    const std::string reordered = R"({"password":"pw","extra":[1,2],"uri":"","name":"n"})";
    EXPECT_EQ(BrowserItemDraft::decode(asBytes(reordered)),
              (BrowserItemDraft{.name = "n", .uri = "", .password = "pw"}));
}

TEST(BrowserItemDraftTests, AnythingButTheThreeTextsIsNoDraft) {
    // Each of these decodes to nothing: a missing uri, a null or number uri, a top-level array or
    // string, unclosed JSON, empty input, bytes that are not UTF-8, and trailing text after the
    // object.
    for (const std::string_view bytes : {
             R"({"name":"n","password":"p"})",
             R"({"name":"n","uri":null,"password":"p"})",
             R"({"name":"n","uri":1,"password":"p"})",
             R"(["n","u","p"])",
             R"("text")",
             R"({"name":"n","uri":"u","password":"p")",
             "",
             "\xFF\xFE",
             R"({"name":"n","uri":"u","password":"p"} trailing)",
         }) {
        EXPECT_EQ(BrowserItemDraft::decode(asBytes(bytes)), std::nullopt) << bytes;
    }
    // Deep nesting is refused, not a failure.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_EQ(BrowserItemDraft::decode(asBytes(deep)), std::nullopt);
}

TEST(BrowserItemDraftTests, TextThatIsNotUtf8CannotBeEncoded) {
    const BrowserItemDraft draft{.name = "\xFF", .uri = "", .password = ""};
    // encoded throws for text that is not UTF-8 instead of writing it out.
    EXPECT_THROW(static_cast<void>(draft.encoded()), json::EncodingError);
}

}  // namespace

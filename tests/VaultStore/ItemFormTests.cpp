// The item edit form: what it takes from an item, what its draft hands the write path,
// and that the write path then stores exactly the normalised item.

#include "vaultstore/items/ItemForm.hpp"

#include "vaultstore/items/BrowserItemDraft.hpp"

#include "davivived/vault/CipherWriter.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

using namespace davivived;
using vaultstore::BrowserItemDraft;
using vaultstore::FormCustomField;
using vaultstore::ItemForm;

namespace {

using Field = VaultItem::CustomField;
using FieldKind = VaultItem::CustomField::Kind;

const Instant kNow{std::chrono::milliseconds(1'714'979'289'123)};

// The model's optional texts as plain optional text, whatever text type holds them.
template <typename Text>
std::optional<std::string> plain(const std::optional<Text>& value) {
    if (!value) return std::nullopt;
    return std::string(std::string_view(*value));
}

const VaultItem::Login& loginOf(const ItemDraft& draft) {
    return std::get<VaultItem::Login>(draft.content);
}

VaultItem storedLogin() {
    return VaultItem{
        .id = "login-1",
        .name = "Mail",
        .notes = std::nullopt,
        .favorite = true,
        .folderName = "Work",
        .folderId = "9f0c7a4e-0000-4000-8000-000000000001",
        .revisionDate = kNow,
        .customFields = {Field{.name = "pin", .value = "1234", .kind = FieldKind::hidden},
                         Field{.name = "note", .value = std::nullopt, .kind = FieldKind::text},
                         Field{.name = std::nullopt, .value = "true", .kind = FieldKind::boolean}},
        .content = VaultItem::Login{.username = "ann",
                                    .password = "s3cret pass",
                                    .totpSeed = std::nullopt,
                                    .uris = {"https://mail.example.com", "", "mail.example.org"}},
    };
}

TEST(ItemFormTests, EmptyFormOfEachKindGivesAnEmptyDraftOfThatKind) {
    for (const ItemKind kind : ItemKind::allCases()) {
        SCOPED_TRACE(kind.rawValue());
        const ItemForm form(kind);
        EXPECT_EQ(form.kind(), kind);
        EXPECT_EQ(form, ItemForm(kind));
        EXPECT_FALSE(form.favorite);
        EXPECT_EQ(form.folderId, std::nullopt);
        EXPECT_TRUE(form.uris.empty());
        EXPECT_TRUE(form.customFields.empty());
        EXPECT_FALSE(form.canSave());

        const ItemDraft draft = form.draft();
        EXPECT_EQ(draft.kind(), kind);
        EXPECT_EQ(draft.name, "");
        EXPECT_EQ(draft.notes, std::nullopt);
        EXPECT_EQ(draft.folderId, std::nullopt);
        EXPECT_TRUE(draft.customFields.empty());
        // Every field of the kind absent: the same as a draft built from nothing.
        switch (kind) {
            case ItemKind::login:
                EXPECT_TRUE(draft.content == VaultItem::Content(VaultItem::Login{}));
                break;
            case ItemKind::card:
                EXPECT_TRUE(draft.content == VaultItem::Content(VaultItem::Card{}));
                break;
            case ItemKind::identity:
                EXPECT_TRUE(draft.content == VaultItem::Content(VaultItem::Identity{}));
                break;
            case ItemKind::secureNote:
                EXPECT_TRUE(draft.content == VaultItem::Content(VaultItem::SecureNote{}));
                break;
            case ItemKind::sshKey:
                EXPECT_TRUE(draft.content == VaultItem::Content(VaultItem::SshKey{}));
                break;
            case ItemKind::bankAccount:
                EXPECT_TRUE(draft.content == VaultItem::Content(VaultItem::BankAccount{}));
                break;
            case ItemKind::driversLicense:
                EXPECT_TRUE(draft.content == VaultItem::Content(VaultItem::DriversLicense{}));
                break;
            case ItemKind::passport:
                EXPECT_TRUE(draft.content == VaultItem::Content(VaultItem::Passport{}));
                break;
        }
    }
}

TEST(ItemFormTests, FormOfALoginCopiesEveryStoredValueUntouched) {
    VaultItem item = storedLogin();
    std::get<VaultItem::Login>(item.content).username = "  ann  ";
    const ItemForm form = ItemForm::fromItem(item);

    EXPECT_EQ(form.kind(), ItemKind::login);
    EXPECT_EQ(form.name, "Mail");
    EXPECT_EQ(form.notes, "");  // absent becomes empty
    EXPECT_TRUE(form.favorite);
    EXPECT_EQ(form.folderId, item.folderId);
    EXPECT_EQ(form.username, "  ann  ");
    EXPECT_EQ(std::string_view(form.password), "s3cret pass");
    EXPECT_EQ(std::string_view(form.totpSeed), "");
    EXPECT_EQ(form.uris, (std::vector<std::string>{"https://mail.example.com", "", "mail.example.org"}));
    EXPECT_EQ(form.cardholderName, "");
    EXPECT_EQ(form.identityUsername, "");

    ASSERT_EQ(form.customFields.size(), 3U);
    const struct {
        std::string_view name;
        std::string_view value;
        FieldKind kind;
    } expected[] = {
        {"pin", "1234", FieldKind::hidden}, {"note", "", FieldKind::text}, {"", "true", FieldKind::boolean}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(form.customFields[i].name, expected[i].name);
        EXPECT_EQ(std::string_view(form.customFields[i].value), expected[i].value);
        EXPECT_EQ(form.customFields[i].kind(), expected[i].kind);
        EXPECT_EQ(form.customFields[i].sourceIndex(), std::optional<std::int64_t>(i));
    }
    EXPECT_NE(form.customFields[0].id(), form.customFields[1].id());
}

TEST(ItemFormTests, FormOfACardAndOfAnIdentityTakeTheirFieldsByName) {
    const VaultItem card{.id = "c",
                         .name = "Visa",
                         .content = VaultItem::Card{.cardholderName = "Ann",
                                                    .brand = "Visa",
                                                    .number = "4111 1111",
                                                    .expMonth = "3",
                                                    .expYear = " 2027 ",
                                                    .code = "123"}};
    const ItemForm cardForm = ItemForm::fromItem(card);
    EXPECT_EQ(cardForm.kind(), ItemKind::card);
    EXPECT_EQ(cardForm.cardholderName, "Ann");
    EXPECT_EQ(cardForm.brand, "Visa");
    EXPECT_EQ(std::string_view(cardForm.number), "4111 1111");
    EXPECT_EQ(cardForm.expMonth, "3");  // no zero added, nothing parsed
    EXPECT_EQ(cardForm.expYear, " 2027 ");
    EXPECT_EQ(std::string_view(cardForm.securityCode), "123");
    EXPECT_TRUE(cardForm.uris.empty());
    EXPECT_EQ(cardForm.username, "");

    const VaultItem identity{.id = "i",
                             .name = "Me",
                             .content = VaultItem::Identity{.title = "Dr",
                                                            .firstName = "Ann",
                                                            .company = "Acme",
                                                            .email = "ann@example.org",
                                                            .ssn = "078-05-1120",
                                                            .username = "ann.s",
                                                            .licenseNumber = "L1"}};
    const ItemForm identityForm = ItemForm::fromItem(identity);
    EXPECT_EQ(identityForm.title, "Dr");
    EXPECT_EQ(identityForm.firstName, "Ann");
    EXPECT_EQ(identityForm.company, "Acme");
    EXPECT_EQ(identityForm.email, "ann@example.org");
    EXPECT_EQ(std::string_view(identityForm.ssn), "078-05-1120");
    EXPECT_EQ(identityForm.identityUsername, "ann.s");
    EXPECT_EQ(identityForm.username, "");  // the login's user name stays empty
    EXPECT_EQ(std::string_view(identityForm.licenseNumber), "L1");
    EXPECT_EQ(std::string_view(identityForm.passportNumber), "");
}

TEST(ItemFormTests, DraftTrimsTextsButNeverThePasswordOrFieldValues) {
    struct Case {
        std::string_view typed;
        std::optional<std::string> username;  // trimmed, absent when empty
        std::optional<std::string> password;  // as typed, absent only when empty
    };
    // clang-format off
    const Case cases[] = {
        {" a b ",          "a b",  " a b "},
        {"   ",            std::nullopt, "   "},
        {"",               std::nullopt, std::nullopt},
        {"\t\nann\r\n",    "ann",  "\t\nann\r\n"},
        {"\xC2\xA0x\xE2\x80\xA8", "x", "\xC2\xA0x\xE2\x80\xA8"},  // no-break space, line separator
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ItemForm form(ItemKind::login);
        form.username = c.typed;
        form.password.assign(c.typed.data(), c.typed.size());
        const ItemDraft draft = form.draft();
        EXPECT_EQ(plain(loginOf(draft).username), c.username);
        EXPECT_EQ(plain(loginOf(draft).password), c.password);
    }
}

TEST(ItemFormTests, WebsiteRowsAreTrimmedAndEmptyOnesDroppedInTheDraftOnly) {
    ItemForm form(ItemKind::login);
    form.uris = {" ", " a.com ", "", "b.com"};
    EXPECT_EQ(loginOf(form.draft()).uris, (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(form.uris, (std::vector<std::string>{" ", " a.com ", "", "b.com"}));
    EXPECT_TRUE(loginOf(form.draft()).passkeys.empty());
    EXPECT_TRUE(loginOf(form.draft()).passwordHistory.empty());
}

TEST(ItemFormTests, DraftOfACardTrimsEachFieldAndCarriesTheMonthAsTyped) {
    ItemForm form(ItemKind::card);
    form.name = "  Visa ";
    form.expMonth = "3";
    form.expYear = " 2027 ";
    form.securityCode = " 12 ";
    form.brand = "   ";
    const ItemDraft draft = form.draft();
    EXPECT_EQ(draft.name, "Visa");
    const auto& card = std::get<VaultItem::Card>(draft.content);
    EXPECT_EQ(plain(card.expMonth), "3");
    EXPECT_EQ(plain(card.expYear), "2027");
    EXPECT_EQ(plain(card.code), "12");
    EXPECT_EQ(plain(card.brand), std::nullopt);
    EXPECT_EQ(plain(card.number), std::nullopt);
}

TEST(ItemFormTests, OnlyTheFieldsOfTheFormsKindReachTheDraft) {
    ItemForm note(ItemKind::secureNote);
    note.name = "Diary";
    note.notes = "  dear diary \n";
    note.username = "ann";
    note.password = "pw";
    note.uris = {"a.com"};
    note.number = "4111";
    note.ssn = "1";
    const ItemDraft draft = note.draft();
    EXPECT_TRUE(std::holds_alternative<VaultItem::SecureNote>(draft.content));
    EXPECT_EQ(draft.notes, std::optional<std::string>("dear diary"));

    ItemForm card(ItemKind::card);
    card.username = "ann";
    card.firstName = "Ann";
    EXPECT_TRUE(card.draft().content == VaultItem::Content(VaultItem::Card{}));
}

TEST(ItemFormTests, CustomFieldsKeepTheirSourceIndexAndTheirValueAsTyped) {
    VaultItem item = storedLogin();
    item.customFields = {Field{.name = "a", .value = "1", .kind = FieldKind::text},
                         Field{.name = "b", .value = "2", .kind = FieldKind::text},
                         Field{.name = std::nullopt, .value = "v", .kind = FieldKind::hidden}};
    ItemForm form = ItemForm::fromItem(item);
    ASSERT_EQ(form.customFields[2].name, "");
    form.customFields[2].name = "  named later ";
    form.customFields[0].value = "   ";  // spaces are a value
    form.customFields[1].value = "";     // an empty value is none
    form.addCustomField(FieldKind::text);
    form.customFields[3].name = "  ";

    const ItemDraft draft = form.draft();
    ASSERT_EQ(draft.customFields.size(), 4U);
    EXPECT_EQ(draft.customFields[0].sourceIndex(), std::optional<std::int64_t>(0));
    EXPECT_EQ(plain(draft.customFields[0].field.value), "   ");
    EXPECT_EQ(plain(draft.customFields[1].field.value), std::nullopt);
    EXPECT_EQ(draft.customFields[2].sourceIndex(), std::optional<std::int64_t>(2));
    EXPECT_EQ(plain(draft.customFields[2].field.name), "named later");
    EXPECT_EQ(draft.customFields[2].field.kind, FieldKind::hidden);
    EXPECT_EQ(draft.customFields[3].sourceIndex(), std::nullopt);
    EXPECT_EQ(plain(draft.customFields[3].field.name), std::nullopt);
    EXPECT_EQ(plain(draft.customFields[3].field.value), std::nullopt);
}

TEST(ItemFormTests, AddingAFieldGivesAnEmptyOneOrFalseForASwitch) {
    ItemForm form(ItemKind::secureNote);
    form.addCustomField(FieldKind::boolean);
    form.addCustomField(FieldKind::text);
    form.addCustomField(FieldKind::hidden);
    ASSERT_EQ(form.customFields.size(), 3U);
    const std::string_view values[] = {"false", "", ""};
    const FieldKind kinds[] = {FieldKind::boolean, FieldKind::text, FieldKind::hidden};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(form.customFields[i].name, "");
        EXPECT_EQ(std::string_view(form.customFields[i].value), values[i]);
        EXPECT_EQ(form.customFields[i].kind(), kinds[i]);
        EXPECT_EQ(form.customFields[i].sourceIndex(), std::nullopt);
    }
}

TEST(ItemFormTests, RemovingFieldsNamesTheListAsItWasAndIgnoresPositionsPastTheEnd) {
    struct Case {
        std::set<std::size_t> at;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {{0, 2}, {"B"}}, {{5}, {"A", "B", "C"}}, {{2, 3, 9}, {"A", "B"}}, {{}, {"A", "B", "C"}}, {{0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        ItemForm form(ItemKind::login);
        for (const char* name : {"A", "B", "C"}) {
            form.addCustomField(FieldKind::text);
            form.customFields.back().name = name;
        }
        form.removeCustomFields(c.at);
        std::vector<std::string> left;
        for (const FormCustomField& field : form.customFields) left.push_back(field.name);
        EXPECT_EQ(left, c.left) << c.at.size() << " positions";
    }
}

TEST(ItemFormTests, FormsAreEqualOnlyWhenTheirFieldRowsAreTheSameRows) {
    VaultItem item = storedLogin();
    EXPECT_NE(ItemForm::fromItem(item), ItemForm::fromItem(item));  // each row gets a new id
    item.customFields.clear();
    EXPECT_EQ(ItemForm::fromItem(item), ItemForm::fromItem(item));

    const ItemForm original = ItemForm::fromItem(storedLogin());
    ItemForm copy = original;
    EXPECT_EQ(copy, original);
    copy.customFields[0].value = "changed";
    EXPECT_NE(copy, original);
    copy = original;
    copy.expYear = "2030";  // a field of another kind still counts
    EXPECT_NE(copy, original);
    copy = original;
    copy.name = "Mai\xCC\x88l";
    EXPECT_NE(copy, original);
}

TEST(ItemFormTests, UnreadableSeedIsReportedButStillSaved) {
    struct Case {
        std::string_view seed;
        bool unusable;
        std::optional<std::string> drafted;
    };
    // clang-format off
    const Case cases[] = {
        {"",                                          false, std::nullopt},
        {"  \n ",                                     false, std::nullopt},
        {" JBSWY3DPEHPK3PXP ",                        false, "JBSWY3DPEHPK3PXP"},
        {"otpauth://totp/Acme:ann?secret=JBSWY3DPEHPK3PXP", false, "otpauth://totp/Acme:ann?secret=JBSWY3DPEHPK3PXP"},
        {"  not a seed!  ",                           true,  "not a seed!"},
        {"otpauth://totp/x?secret=!!!",               true,  "otpauth://totp/x?secret=!!!"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        ItemForm form(ItemKind::login);
        form.totpSeed.assign(c.seed.data(), c.seed.size());
        EXPECT_EQ(form.hasUnusableTotpSeed(), c.unusable);
        EXPECT_EQ(plain(loginOf(form.draft()).totpSeed), c.drafted);
    }
}

TEST(ItemFormTests, CanSaveNeedsANameThatIsNotBlank) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", false}, {" \n\t\r\n ", false}, {" x ", true}, {"\xE2\x80\x83", false}, {"Mail", true}};
    for (const auto& [name, expected] : cases) {
        ItemForm form(ItemKind::secureNote);
        form.name = name;
        EXPECT_EQ(form.canSave(), expected) << name;
    }
}

TEST(ItemFormTests, FolderIdReachesTheDraftCharacterForCharacter) {
    ItemForm form(ItemKind::secureNote);
    form.folderId.emplace(" folder id ");
    EXPECT_EQ(form.draft().folderId, std::optional<std::string>(" folder id "));
    form.folderId.reset();
    EXPECT_EQ(form.draft().folderId, std::nullopt);
}

TEST(ItemFormTests, NewLoginFromABrowserDraft) {
    struct Case {
        BrowserItemDraft draft;
        std::string name;
        std::vector<std::string> uris;
    };
    const Case cases[] = {
        {{.name = "Shop", .uri = "https://shop.example", .password = "pw"}, "Shop", {"https://shop.example"}},
        {{.name = "", .uri = "", .password = ""}, "New Login", {}},
        {{.name = "  ", .uri = " x ", .password = " pw "}, "  ", {" x "}},  // nothing trimmed
    };
    for (const Case& c : cases) {
        const ItemForm form = ItemForm::newLoginFrom(c.draft);
        ItemForm expected(ItemKind::login);
        expected.name = c.name;
        expected.password = c.draft.password;
        expected.uris = c.uris;
        EXPECT_EQ(form, expected) << c.name;
    }
}

// ----- every identity field ----------------------------------------------------------------

// One row per identity field: where the item keeps it and where the form does. Each field's
// value names the field, so a field dropped, or read from or written to its neighbour, fails.
struct IdentityFieldRow {
    const char* name;
    std::function<void(VaultItem::Identity&, std::string)> putInItem;
    std::function<std::optional<std::string>(const VaultItem::Identity&)> inItem;
    std::function<void(ItemForm&, std::string)> putInForm;
    std::function<std::string(const ItemForm&)> inForm;
};

template <typename ItemText, typename FormText>
IdentityFieldRow identityField(const char* name, std::optional<ItemText> VaultItem::Identity::*item,
                               FormText ItemForm::*form) {
    return IdentityFieldRow{
        name,
        [item](VaultItem::Identity& identity, std::string value) { identity.*item = ItemText(value); },
        [item](const VaultItem::Identity& identity) { return plain(identity.*item); },
        [form](ItemForm& target, std::string value) { target.*form = FormText(value); },
        [form](const ItemForm& source) { return std::string(std::string_view(source.*form)); },
    };
}

const std::vector<IdentityFieldRow>& identityFields() {
    using Identity = VaultItem::Identity;
    static const std::vector<IdentityFieldRow> rows = {
        identityField("title", &Identity::title, &ItemForm::title),
        identityField("firstName", &Identity::firstName, &ItemForm::firstName),
        identityField("middleName", &Identity::middleName, &ItemForm::middleName),
        identityField("lastName", &Identity::lastName, &ItemForm::lastName),
        identityField("address1", &Identity::address1, &ItemForm::address1),
        identityField("address2", &Identity::address2, &ItemForm::address2),
        identityField("address3", &Identity::address3, &ItemForm::address3),
        identityField("city", &Identity::city, &ItemForm::city),
        identityField("state", &Identity::state, &ItemForm::state),
        identityField("postalCode", &Identity::postalCode, &ItemForm::postalCode),
        identityField("country", &Identity::country, &ItemForm::country),
        identityField("company", &Identity::company, &ItemForm::company),
        identityField("email", &Identity::email, &ItemForm::email),
        identityField("phone", &Identity::phone, &ItemForm::phone),
        identityField("ssn", &Identity::ssn, &ItemForm::ssn),
        identityField("username", &Identity::username, &ItemForm::identityUsername),
        identityField("passportNumber", &Identity::passportNumber, &ItemForm::passportNumber),
        identityField("licenseNumber", &Identity::licenseNumber, &ItemForm::licenseNumber),
    };
    return rows;
}

std::string valueOf(const IdentityFieldRow& row) {
    return std::string(row.name) + " value";
}

VaultItem fullIdentity() {
    VaultItem::Identity identity;
    for (const auto& row : identityFields()) row.putInItem(identity, valueOf(row));
    return VaultItem{.id = "identity-1", .name = "Me", .content = identity};
}

TEST(ItemFormTests, EveryIdentityFieldIsLoadedAndSavedInItsOwnPlace) {
    ASSERT_EQ(identityFields().size(), 18U);
    const ItemForm loaded = ItemForm::fromItem(fullIdentity());
    const ItemDraft draft = loaded.draft();
    const auto& saved = std::get<VaultItem::Identity>(draft.content);
    for (const auto& row : identityFields()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.inForm(loaded), valueOf(row));
        EXPECT_EQ(row.inItem(saved), valueOf(row));
    }
    EXPECT_EQ(saved, std::get<VaultItem::Identity>(fullIdentity().content));

    // Typed into an empty form: each value trimmed, and an emptied field absent.
    ItemForm typed(ItemKind::identity);
    for (const auto& row : identityFields()) row.putInForm(typed, " \t" + valueOf(row) + "\n ");
    const ItemDraft typedDraft = typed.draft();
    const auto& typedIdentity = std::get<VaultItem::Identity>(typedDraft.content);
    for (const auto& row : identityFields()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.inItem(typedIdentity), valueOf(row));
        ItemForm one = typed;
        row.putInForm(one, "  ");
        const ItemDraft oneDraft = one.draft();
        const auto& without = std::get<VaultItem::Identity>(oneDraft.content);
        EXPECT_EQ(row.inItem(without), std::nullopt);
        for (const auto& other : identityFields()) {
            if (&other != &row) {
                EXPECT_EQ(other.inItem(without), valueOf(other)) << other.name;
            }
        }
    }
}

// ----- through the write path ------------------------------------------------------------

class ItemFormWritePath : public ::testing::Test {
protected:
    const SymmetricCryptoKey userKey = SymmetricCryptoKey::random();

    static std::string syncBodyOf(const boost::json::value& cipher) {
        boost::json::object body;
        body["ciphers"] = boost::json::array{cipher};
        return boost::json::serialize(body);
    }

    // The stored document of an item created from `draft`, and the item it decrypts to.
    std::pair<RawCipher, VaultItem> stored(const ItemDraft& draft,
                                           std::optional<boost::json::value> reprompt = std::nullopt) const {
        boost::json::value document = CipherWriter::create(draft, userKey).toJson();
        if (reprompt) document.as_object()["reprompt"] = *reprompt;
        document.as_object()["id"] = "cipher-1";
        document.as_object()["revisionDate"] = "2024-05-01T10:00:00.000Z";
        const auto items = VaultSession::decryptItems(asBytes(syncBodyOf(document)), userKey);
        return {RawCipher::fromDocument(documentFromJson(document.as_object())), items.at(0)};
    }

    // The item the server would hold after the form's draft is written as an update.
    VaultItem afterUpdate(const ItemForm& form, const RawCipher& raw) const {
        boost::json::value updated = CipherWriter::update(form.draft(), raw, userKey, kNow).toJson();
        return VaultSession::decryptItems(asBytes(syncBodyOf(updated)), userKey).at(0);
    }
};

TEST_F(ItemFormWritePath, UnchangedFormOfATidyItemChangesNothing) {
    ItemDraft tidy{.name = "Mail",
                   .notes = "line one\nline two",
                   .favorite = true,
                   .folderId = "9f0c7a4e-0000-4000-8000-000000000001",
                   .customFields = {},
                   .content = VaultItem::Login{.username = "ann",
                                               .password = " spaced password ",
                                               .totpSeed = "JBSWY3DPEHPK3PXP",
                                               .uris = {"https://mail.example.com", "mail.example.org"}}};
    tidy.customFields.emplace_back(Field{.name = "pin", .value = " 12 ", .kind = FieldKind::hidden});
    tidy.customFields.emplace_back(Field{.name = "remember", .value = "true", .kind = FieldKind::boolean});
    tidy.customFields.emplace_back(Field{.name = "no value", .value = std::nullopt, .kind = FieldKind::text});

    ItemDraft card{.name = "Visa",
                   .content = VaultItem::Card{.cardholderName = "Ann Smith", .number = "4111", .expMonth = "7"}};
    ItemDraft identity{.name = "Me",
                       .content = VaultItem::Identity{.firstName = "Ann", .country = "NZ", .ssn = "078-05-1120"}};
    ItemDraft note{.name = "Diary", .notes = "dear diary"};

    for (const ItemDraft& draft : {tidy, card, identity, note}) {
        SCOPED_TRACE(draft.name);
        const auto [raw, before] = stored(draft);
        EXPECT_EQ(afterUpdate(ItemForm::fromItem(before), raw), before);
    }
}

// The box shows the server's 1 as ticked and anything else as not; only a box the person left
// changed writes 1 or 0, so every other value the server keeps comes back as it was.
TEST_F(ItemFormWritePath, AskForMasterPasswordWritesOnlyWhatThePersonChanged) {
    enum class Box { untouched, ticked, unticked, tickedAndUnticked };
    struct Case {
        const char* name;
        std::optional<boost::json::value> stored;  // nothing: the server sent no "reprompt"
        bool shownTicked;
        Box box;
        std::optional<std::int64_t> written;  // nothing: no "reprompt" goes back
    };
    // clang-format off
    const Case cases[] = {
        {"2 untouched",             boost::json::value(2),       false, Box::untouched,          2},
        {"2 ticked",                boost::json::value(2),       false, Box::ticked,             1},
        {"2 ticked and unticked",   boost::json::value(2),       false, Box::tickedAndUnticked,  2},
        {"1 untouched",             boost::json::value(1),       true,  Box::untouched,          1},
        {"1 unticked",              boost::json::value(1),       true,  Box::unticked,           0},
        {"0 untouched",             boost::json::value(0),       false, Box::untouched,          0},
        {"0 ticked",                boost::json::value(0),       false, Box::ticked,             1},
        {"-1 untouched",            boost::json::value(-1),      false, Box::untouched,          -1},
        {"none untouched",          std::nullopt,                false, Box::untouched,          std::nullopt},
        {"none ticked",             std::nullopt,                false, Box::ticked,             1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [raw, before] =
            stored(ItemDraft{.name = "Mail", .content = VaultItem::Login{.username = "ann"}}, c.stored);
        ItemForm form = ItemForm::fromItem(before);
        EXPECT_EQ(form.askForMasterPassword, c.shownTicked);
        const ItemForm unchanged = form;
        switch (c.box) {
            case Box::untouched:
                break;
            case Box::ticked:
                form.askForMasterPassword = true;
                break;
            case Box::unticked:
                form.askForMasterPassword = false;
                break;
            case Box::tickedAndUnticked:
                form.askForMasterPassword = true;
                form.askForMasterPassword = false;
                break;
        }
        EXPECT_EQ(form == unchanged, c.box == Box::untouched || c.box == Box::tickedAndUnticked);
        const boost::json::value written = CipherWriter::update(form.draft(), raw, userKey, kNow).toJson();
        const auto* member = written.as_object().if_contains("reprompt");
        if (!c.written) {
            EXPECT_EQ(member, nullptr);
        } else {
            ASSERT_NE(member, nullptr);
            EXPECT_EQ(member->as_int64(), *c.written);
        }
    }

    // A new item asks for nothing unless ticked.
    ItemForm fresh(ItemKind::login);
    fresh.name = "Mail";
    EXPECT_FALSE(fresh.askForMasterPassword);
    EXPECT_EQ(fresh.draft().reprompt, std::nullopt);
    fresh.askForMasterPassword = true;
    EXPECT_EQ(fresh.draft().reprompt, 1);
}

TEST_F(ItemFormWritePath, EveryIdentityFieldComesBackAsStored) {
    const VaultItem identity = fullIdentity();
    const auto [raw, before] = stored(ItemDraft{.name = identity.name, .content = identity.content});
    const auto& storedIdentity = std::get<VaultItem::Identity>(before.content);
    const VaultItem after = afterUpdate(ItemForm::fromItem(before), raw);
    const auto& afterIdentity = std::get<VaultItem::Identity>(after.content);
    for (const auto& row : identityFields()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.inItem(storedIdentity), valueOf(row));
        EXPECT_EQ(row.inItem(afterIdentity), valueOf(row));
    }
    EXPECT_EQ(after, before);
}

TEST_F(ItemFormWritePath, PaddedTextsAndEmptyRowsComeBackNormalised) {
    ItemDraft padded{.name = " Mail ",
                     .notes = "  ",
                     .content = VaultItem::Login{.username = " ann ",
                                                 .password = " pw ",
                                                 .totpSeed = " JBSWY3DPEHPK3PXP\n",
                                                 .uris = {"", " https://mail.example.com ", " "}}};
    padded.customFields.emplace_back(Field{.name = " pin ", .value = "", .kind = FieldKind::hidden});
    const auto [raw, before] = stored(padded);

    VaultItem expected = before;
    expected.name = "Mail";
    expected.notes = std::nullopt;
    auto& login = std::get<VaultItem::Login>(expected.content);
    login.username = "ann";
    login.totpSeed = "JBSWY3DPEHPK3PXP";
    login.uris = {"https://mail.example.com"};
    expected.customFields = {Field{.name = "pin", .value = std::nullopt, .kind = FieldKind::hidden}};
    EXPECT_EQ(afterUpdate(ItemForm::fromItem(before), raw), expected);
}

TEST_F(ItemFormWritePath, RemovingAFormFieldDeletesThatStoredField) {
    ItemDraft draft{.name = "Mail", .content = VaultItem::Login{.username = "ann"}};
    for (const char* name : {"A", "B", "C"}) {
        draft.customFields.emplace_back(Field{.name = name, .value = "v", .kind = FieldKind::text});
    }
    const auto [raw, before] = stored(draft);
    ItemForm form = ItemForm::fromItem(before);
    form.removeCustomFields({0, 2});
    form.customFields[0].value = "changed";
    const VaultItem after = afterUpdate(form, raw);
    ASSERT_EQ(after.customFields.size(), 1U);
    EXPECT_EQ(after.customFields[0], (Field{.name = "B", .value = "changed", .kind = FieldKind::text}));
}

}  // namespace

// Which sections and rows an item's detail shows, read from the layout without any widget.

#include "corvanta/display/DetailLayout.hpp"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

using namespace corvanta;
using davivived::SecureString;
using davivived::VaultItem;
using Kind = DetailRow::Kind;

namespace {

// "header: label(kind,c/-,r/-)=value | ..." for one section: short enough to compare whole.
QString describe(const std::vector<DetailSection>& sections) {
    QStringList parts;
    for (const auto& section : sections) {
        QStringList rows;
        for (const auto& row : section.rows) {
            const char* kind = "";
            switch (row.kind) {
                case Kind::plain:
                    kind = "plain";
                    break;
                case Kind::secret:
                    kind = "secret";
                    break;
                case Kind::boolean:
                    kind = row.isOn ? "on" : "off";
                    break;
                case Kind::totp:
                    kind = "totp";
                    break;
                case Kind::website:
                    kind = "website";
                    break;
                case Kind::notes:
                    kind = "notes";
                    break;
            }
            rows << QStringLiteral("%1(%2%3%4%5)=%6")
                        .arg(row.label, QString::fromLatin1(kind), row.copyable ? QStringLiteral(",c") : QString(),
                             row.reportsCopy ? QStringLiteral(",r") : QString(),
                             row.offersLargeType ? QString() : QStringLiteral(",no large type"),
                             QString::fromUtf8(row.value.data(), static_cast<qsizetype>(row.value.size())));
        }
        parts << section.header + QStringLiteral(": ") + rows.join(QStringLiteral(" | "));
    }
    return parts.join(QStringLiteral("\n"));
}

VaultItem item(VaultItem::Content content) {
    return VaultItem{.id = "id-1", .name = "Item", .content = std::move(content)};
}

TEST(DetailLayout, LoginSectionsAppearOnlyForNonEmptyParts) {
    struct Case {
        const char* what;
        VaultItem::Login login;
        const char* expected;
    };
    const Case cases[] = {
        {"empty user name, no password", VaultItem::Login{.username = std::string()}, ""},
        {"seed only", VaultItem::Login{.totpSeed = SecureString("JBSWY3DPEHPK3PXP")},
         ": One-time code(totp,c,r)=JBSWY3DPEHPK3PXP"},
        {"unusable seed still gets its section", VaultItem::Login{.totpSeed = SecureString("!!")},
         ": One-time code(totp,c,r)=!!"},
        {"everything",
         VaultItem::Login{
             .username = "ada", .password = SecureString("pw"), .uris = {"b.example", "", "ftp://c.example"}},
         ": Username(plain,c,r)=ada\n: Password(secret,c,r)=pw\n"
         "Websites: Website(website,c,r)=b.example | Website(website,c,r)= | Website(website,c,r)=ftp://c.example"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(LoginDetailView::sections(c.login)), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(DetailLayout, CardHasOneSectionWithMaskedNumberAndCodeAndAnUncopyableBrand) {
    VaultItem::Card card{.cardholderName = "Ada Lovelace",
                         .brand = "Visa",
                         .number = SecureString("4111 1111 1111 1111"),
                         .expMonth = "12",
                         .expYear = "2030",
                         .code = SecureString("739")};
    EXPECT_EQ(describe(CardDetailView::sections(card)),
              QStringLiteral(": Cardholder(plain,c,r)=Ada Lovelace | Brand(plain)=Visa | "
                             "Number(secret,c,r)=4111 1111 1111 1111 | Expires(plain,c,r)=12/2030 | "
                             "Security code(secret,c,r)=739"));
    EXPECT_EQ(describe(CardDetailView::sections(VaultItem::Card{.expMonth = "12", .expYear = ""})),
              QStringLiteral(": "))
        << "a card with nothing to show still has its (empty) section";
}

TEST(DetailLayout, SshKeyShowsItsPrivateKeyConcealedAndNeverInLargeType) {
    const VaultItem key = item(VaultItem::SshKey{.privateKey = SecureString("-----BEGIN OPENSSH PRIVATE KEY-----"),
                                                 .publicKey = "ssh-ed25519 AAAA",
                                                 .keyFingerprint = "SHA256:abc"});
    EXPECT_EQ(describe(DetailLayout::sections(key)),
              QStringLiteral(": Private key(secret,c,r,no large type)=-----BEGIN OPENSSH PRIVATE KEY----- | "
                             "Public key(plain,c,r)=ssh-ed25519 AAAA | Fingerprint(plain,c,r)=SHA256:abc"));
    EXPECT_EQ(describe(DetailLayout::sections(item(VaultItem::SshKey{.keyFingerprint = ""}))), QString());
}

TEST(DetailLayout, PersonalDocumentsShowTheirRowsInWireOrderWithTheirSecretsConcealed) {
    struct Case {
        VaultItem::Content content;
        const char* expected;
    };
    const Case cases[] = {
        {VaultItem::BankAccount{.bankName = SecureString("First Bank"),
                                .accountNumber = SecureString("0012"),
                                .routingNumber = SecureString(""),
                                .pin = SecureString("1234"),
                                .iban = SecureString("DE89"),
                                .bankContactPhone = SecureString("555")},
         ": Bank name(plain,c,r)=First Bank | Account number(secret,c,r)=0012 | PIN(secret,c,r)=1234 | "
         "IBAN(secret,c,r)=DE89 | Bank phone(plain,c,r)=555"},
        {VaultItem::DriversLicense{.lastName = SecureString("Smith"),
                                   .dateOfBirth = SecureString("1990-01-02"),
                                   .licenseNumber = SecureString("D123"),
                                   .licenseClass = SecureString("B")},
         ": Last name(plain,c,r)=Smith | Date of birth(plain,c,r)=1990-01-02 | Licence number(secret,c,r)=D123 | "
         "Licence class(plain,c,r)=B"},
        {VaultItem::Passport{.surname = SecureString("Smith"),
                             .passportNumber = SecureString("P99"),
                             .expirationDate = SecureString("2031-01-01"),
                             .nationalIdentificationNumber = SecureString("N1")},
         ": Surname(plain,c,r)=Smith | Passport number(secret,c,r)=P99 | Expiry date(plain,c,r)=2031-01-01 | "
         "National ID number(plain,c,r)=N1"},
        {VaultItem::Passport{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(DetailLayout::sections(item(c.content))), QString::fromUtf8(c.expected));
    }
}

TEST(DetailLayout, IdentityGroupsIntoNameContactAddressIdentifiers) {
    EXPECT_EQ(describe(IdentityDetailView::sections(VaultItem::Identity{.email = "ada@example.com"})),
              QStringLiteral("Name: \nContact: Email(plain,c,r)=ada@example.com"));

    VaultItem::Identity full{.title = "Dr",
                             .firstName = "  Ada\t",
                             .middleName = "",
                             .lastName = "Lovelace",
                             .address1 = "1 Main St",
                             .address2 = "",
                             .city = "London",
                             .country = "UK",
                             .company = "Engines",
                             .phone = "+44 1",
                             .ssn = SecureString("123-45-6789"),
                             .username = "ada",
                             .licenseNumber = SecureString("L1")};
    EXPECT_EQ(describe(IdentityDetailView::sections(full)),
              QStringLiteral("Name: Title(plain)=Dr | Name(plain,c,r)=Ada Lovelace | Username(plain,c,r)=ada | "
                             "Company(plain,c,r)=Engines\n"
                             "Contact: Phone(plain,c,r)=+44 1\n"
                             "Address: Address(plain,c,r)=1 Main St\nLondon\nUK\n"
                             "Identifiers: Social security number(secret,c,r)=123-45-6789 | "
                             "Licence number(secret,c,r)=L1"));
}

TEST(DetailLayout, NotesCustomFieldsAndFolderFollowTheKindSections) {
    VaultItem note = item(VaultItem::SecureNote{});
    note.notes = "line one\nline two";
    note.folderName = "Work";
    note.customFields = {
        {.name = std::nullopt, .value = SecureString("v"), .kind = VaultItem::CustomField::Kind::text},
        {.name = std::string(), .value = std::nullopt, .kind = VaultItem::CustomField::Kind::hidden},
        {.name = "on", .value = SecureString("TRUE"), .kind = VaultItem::CustomField::Kind::boolean},
        {.name = "yes", .value = SecureString("yes"), .kind = VaultItem::CustomField::Kind::boolean},
        {.name = "same", .value = SecureString("1"), .kind = VaultItem::CustomField::Kind::text},
        {.name = "same", .value = SecureString("2"), .kind = VaultItem::CustomField::Kind::text},
    };
    EXPECT_EQ(describe(DetailLayout::sections(note)),
              QStringLiteral("Notes: Notes(notes)=line one\nline two\n"
                             "Custom fields: Field(plain,c,r)=v | (secret,c,r)= | on(on)= | yes(off)= | "
                             "same(plain,c,r)=1 | same(plain,c,r)=2\n"
                             ": Folder(plain)=Work"));

    VaultItem blank = item(VaultItem::SecureNote{});
    blank.notes = "";
    blank.folderName = "";
    EXPECT_TRUE(DetailLayout::sections(blank).empty()) << "empty notes and folder give nothing";

    VaultItem spaces = item(VaultItem::SecureNote{});
    spaces.notes = "   ";
    EXPECT_EQ(describe(DetailLayout::sections(spaces)), QStringLiteral("Notes: Notes(notes)=   "));

    VaultItem login = item(VaultItem::Login{.username = "ada"});
    login.folderName = "Home";
    EXPECT_EQ(describe(DetailLayout::sections(login)),
              QStringLiteral(": Username(plain,c,r)=ada\n: Folder(plain)=Home"));
}

TEST(DetailLayout, ValuesAnOrganisationHidesReadHiddenByItAndNeverReachARow) {
    VaultItem::Identity identity;
    identity.firstName = "Ada";
    identity.passportNumber = SecureString("P-5512");
    const VaultItem::CustomField pin{
        .name = "PIN", .value = SecureString("4321"), .kind = VaultItem::CustomField::Kind::hidden};
    const VaultItem::CustomField floor{
        .name = "Floor", .value = SecureString("3"), .kind = VaultItem::CustomField::Kind::text};
    struct Case {
        const char* name;
        VaultItem::Content content;
        const char* visible;
        const char* hidden;
    };
    const Case cases[] = {
        {"login",
         VaultItem::Login{
             .username = "ada", .password = SecureString("router-pw"), .totpSeed = SecureString("JBSWY3DPEHPK3PXP")},
         ": Username(plain,c,r)=ada\n: Password(secret,c,r)=router-pw\n: One-time code(totp,c,r)=JBSWY3DPEHPK3PXP",
         ": Username(plain,c,r)=ada\n: Password(plain)=Hidden by Family\n: One-time code(totp,c,r)=JBSWY3DPEHPK3PXP"},
        {"card", VaultItem::Card{.number = SecureString("4111 1111 1111 1111"), .code = SecureString("739")},
         ": Number(secret,c,r)=4111 1111 1111 1111 | Security code(secret,c,r)=739",
         ": Number(plain)=Hidden by Family | Security code(plain)=Hidden by Family"},
        {"identity", identity, "Name: Name(plain,c,r)=Ada\nIdentifiers: Passport number(secret,c,r)=P-5512",
         "Name: Name(plain,c,r)=Ada\nIdentifiers: Passport number(plain)=Hidden by Family"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultItem shared = item(c.content);
        shared.organizationId = "o-family";
        shared.organizationName = "Family";
        EXPECT_EQ(describe(DetailLayout::sections(shared)), QString::fromUtf8(c.visible));
        shared.canViewSecrets = false;
        EXPECT_EQ(describe(DetailLayout::sections(shared)), QString::fromUtf8(c.hidden));
    }

    // The custom fields: the hidden one only; the visible one and the notes stay.
    VaultItem note = item(VaultItem::SecureNote{});
    note.organizationName = "Family";
    note.notes = "Gate";
    note.customFields = {pin, floor};
    note.canViewSecrets = false;
    EXPECT_EQ(
        describe(DetailLayout::sections(note)),
        QStringLiteral("Notes: Notes(notes)=Gate\nCustom fields: PIN(plain)=Hidden by Family | Floor(plain,c,r)=3"));
}

}  // namespace

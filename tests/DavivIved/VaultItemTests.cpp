// The decrypted vault model: kinds and their raw values, the derived members that
// the views share (last four card digits, full name, boolean field value), and
// equality and hashing member by member.

#include "davivived/model/DecryptedVault.hpp"
#include "davivived/model/Folder.hpp"
#include "davivived/model/ItemKind.hpp"
#include "davivived/model/VaultItem.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

using namespace davivived;
using namespace std::chrono_literals;

namespace davivived {
// Readable kinds in failure messages.
inline void PrintTo(ItemKind kind, std::ostream* out) {
    *out << kind.rawValue();
}
}  // namespace davivived

namespace {

using OptText = std::optional<std::string>;
using OptSecret = std::optional<SecureString>;

VaultItem baseItem() {
    return VaultItem{
        .id = "item-1",
        .name = "Mail",
        .notes = std::nullopt,
        .favorite = false,
        .folderName = "Work",
        .folderId = "f-1",
        .revisionDate = Instant(1'700'000'000'123ms),
        .customFields = {{.name = "A", .value = "1", .kind = VaultItem::CustomField::Kind::text},
                         {.name = "B", .value = "2", .kind = VaultItem::CustomField::Kind::hidden}},
        .content = VaultItem::Login{.username = "me",
                                    .password = "pw",
                                    .totpSeed = std::nullopt,
                                    .uris = {"https://example.com"},
                                    .passkeys = {},
                                    .passwordHistory = {{.password = "old", .lastUsedDate = std::nullopt}}}};
}

}  // namespace

TEST(ItemKind, CasesRawValuesAndServerNumbers) {
    const auto all = ItemKind::allCases();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[0], ItemKind::login);
    EXPECT_EQ(all[1], ItemKind::secureNote);
    EXPECT_EQ(all[2], ItemKind::card);
    EXPECT_EQ(all[3], ItemKind::identity);
    EXPECT_EQ(all[4], ItemKind::sshKey);
    EXPECT_EQ(all[5], ItemKind::bankAccount);
    EXPECT_EQ(all[6], ItemKind::driversLicense);
    EXPECT_EQ(all[7], ItemKind::passport);

    // clang-format off
    const std::pair<ItemKind, std::string_view> raw[] = {
        {ItemKind::login, "login"}, {ItemKind::secureNote, "secureNote"}, {ItemKind::card, "card"},
        {ItemKind::identity, "identity"}, {ItemKind::sshKey, "sshKey"}, {ItemKind::bankAccount, "bankAccount"},
        {ItemKind::driversLicense, "driversLicense"}, {ItemKind::passport, "passport"}};
    // clang-format on
    for (const auto& [kind, text] : raw) {
        EXPECT_EQ(kind.rawValue(), text);
        EXPECT_EQ(ItemKind::fromRawValue(text), kind);
    }
    for (const std::string_view text : {"Login", "secure_note", "securenote", " login", "login ", "", "note", "CARD"}) {
        EXPECT_EQ(ItemKind::fromRawValue(text), std::nullopt) << text;
    }

    // clang-format off
    const std::pair<std::int64_t, std::optional<ItemKind>> numbers[] = {
        {1, ItemKind::login}, {2, ItemKind::secureNote}, {3, ItemKind::card}, {4, ItemKind::identity},
        {5, ItemKind::sshKey}, {6, ItemKind::bankAccount}, {7, ItemKind::driversLicense}, {8, ItemKind::passport},
        {0, std::nullopt}, {9, std::nullopt}, {-1, std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt}, {(1LL << 32) + 1, std::nullopt}};
    // clang-format on
    for (const auto& [number, kind] : numbers) {
        EXPECT_EQ(serverCipherKind(number), kind) << number;
        if (kind) {
            EXPECT_EQ(serverCipherType(*kind), number);
        }
    }

    const std::unordered_set<ItemKind> set(all.begin(), all.end());
    EXPECT_EQ(set.size(), 8u);
    EXPECT_NE(ItemKind(ItemKind::card), ItemKind(ItemKind::identity));
}

TEST(VaultItemCard, LastFourTable) {
    const std::pair<OptSecret, OptText> cases[] = {
        {"4111 1111 1111 1234", "1234"},
        {"4111-1111-1111-1234", "1234"},
        {"123", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"12ab34", "1234"},
        {"abc12345", "2345"},
        // Arabic-Indic digits 4111 1234.
        {"\xD9\xA4\xD9\xA1\xD9\xA1\xD9\xA1 \xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4", "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4"},
        // Other numeric characters count: superscript two, vulgar fraction one half, Roman numeral twelve.
        {"9 \xC2\xB2 \xC2\xBD \xE2\x85\xAB", "9\xC2\xB2\xC2\xBD\xE2\x85\xAB"},
        // A digit carrying a combining accent is a character of two scalars: passed over.
        {"12345\xCC\x81", "1234"},
        // A keycap digit (three scalars) is passed over too.
        // clang-format off
        {"123" "4\xEF\xB8\x8F\xE2\x83\xA3", std::nullopt},
        // clang-format on
        // Fullwidth digits are decimal digits.
        {"\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97\xEF\xBC\x98", "\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97\xEF\xBC\x98"},
    };
    for (const auto& [number, expected] : cases) {
        const VaultItem::Card card{.number = number};
        EXPECT_EQ(card.lastFour(), expected) << number.value_or("<absent>");
    }
}

TEST(VaultItemIdentity, FullNameTable) {
    struct Case {
        OptText title, first, middle, last;
        OptText expected;
    };
    const Case cases[] = {
        {std::nullopt, "  Ada ", std::nullopt, "Lovelace", "Ada Lovelace"},
        {std::nullopt, "Ada", "", std::nullopt, "Ada"},
        {"Dr", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "   ", std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "Ada\n", std::nullopt, std::nullopt, "Ada\n"},
        // Tab, no-break and ideographic spaces are trimmed.
        {std::nullopt, "\tAda\xC2\xA0", "B.", "\xE3\x80\x80King", "Ada B. King"},
        {std::nullopt, "Mary Ann", std::nullopt, "Smith", "Mary Ann Smith"},  // the inner space is kept
        {std::nullopt, std::nullopt, std::nullopt, "Solo", "Solo"},
        {std::nullopt, std::nullopt, "Middle", std::nullopt, "Middle"},
    };
    for (const auto& c : cases) {
        VaultItem::Identity identity{
            .title = c.title, .firstName = c.first, .middleName = c.middle, .lastName = c.last};
        identity.company = "Ignored Ltd";
        EXPECT_EQ(identity.fullName(), c.expected) << c.first.value_or("-") << "|" << c.last.value_or("-");
    }
}

TEST(VaultItemCustomField, BooleanValueTable) {
    using Kind = VaultItem::CustomField::Kind;
    const std::tuple<Kind, OptSecret, bool> cases[] = {
        {Kind::boolean, "true", true},   {Kind::boolean, "TRUE", true},        {Kind::boolean, "True", true},
        {Kind::text, "true", false},     {Kind::hidden, "true", false},        {Kind::boolean, " true", false},
        {Kind::boolean, "true ", false}, {Kind::boolean, std::nullopt, false}, {Kind::boolean, "1", false},
        {Kind::boolean, "yes", false},   {Kind::boolean, "false", false},      {Kind::boolean, "", false},
    };
    for (const auto& [kind, value, expected] : cases) {
        const VaultItem::CustomField field{.name = "f", .value = value, .kind = kind};
        EXPECT_EQ(field.booleanValue(), expected) << value.value_or("<absent>") << " kind " << static_cast<int>(kind);
    }
}

TEST(VaultItemCustomField, ServerTypeNumbers) {
    using Kind = VaultItem::CustomField::Kind;
    const std::pair<std::int64_t, std::optional<Kind>> cases[] = {
        {0, Kind::text}, {1, Kind::hidden}, {2, Kind::boolean}, {3, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [number, kind] : cases) {
        EXPECT_EQ(VaultItem::CustomField::kindFromServerType(number), kind) << number;
        if (kind) {
            EXPECT_EQ(VaultItem::CustomField::serverType(*kind), number);
        }
    }
}

TEST(VaultItem, KindAndLoginFollowTheContent) {
    VaultItem item = baseItem();
    EXPECT_EQ(item.kind(), ItemKind::login);
    ASSERT_NE(item.login(), nullptr);
    EXPECT_EQ(item.login()->username, "me");

    item.content = VaultItem::Card{.number = "4111"};
    EXPECT_EQ(item.kind(), ItemKind::card);
    EXPECT_EQ(item.login(), nullptr);
    item.content = VaultItem::Identity{.firstName = "A"};
    EXPECT_EQ(item.kind(), ItemKind::identity);
    EXPECT_EQ(item.login(), nullptr);
    item.content = VaultItem::SecureNote{};
    EXPECT_EQ(item.kind(), ItemKind::secureNote);
}

TEST(VaultItem, EqualityIsMemberByMember) {
    const VaultItem base = baseItem();
    using Change = std::function<void(VaultItem&)>;
    const std::pair<const char*, Change> differences[] = {
        {"id", [](VaultItem& i) { i.id = "item-2"; }},
        {"name", [](VaultItem& i) { i.name = "mail"; }},
        {"notes", [](VaultItem& i) { i.notes = ""; }},
        {"favorite", [](VaultItem& i) { i.favorite = true; }},
        {"folderName", [](VaultItem& i) { i.folderName = std::nullopt; }},
        {"folderId", [](VaultItem& i) { i.folderId = "f-2"; }},
        {"revisionDate", [](VaultItem& i) { i.revisionDate += 1ms; }},
        {"field order", [](VaultItem& i) { std::swap(i.customFields[0], i.customFields[1]); }},
        {"field kind", [](VaultItem& i) { i.customFields[0].kind = VaultItem::CustomField::Kind::hidden; }},
        {"field value absent", [](VaultItem& i) { i.customFields[0].value = std::nullopt; }},
        {"username", [](VaultItem& i) { std::get<VaultItem::Login>(i.content).username = "Me"; }},
        {"uri order", [](VaultItem& i) { std::get<VaultItem::Login>(i.content).uris.push_back("a"); }},
        {"history date",
         [](VaultItem& i) { std::get<VaultItem::Login>(i.content).passwordHistory[0].lastUsedDate = Instant(0ms); }},
        {"passkey",
         [](VaultItem& i) {
             std::get<VaultItem::Login>(i.content).passkeys.emplace_back(Passkey::Fields{.rpID = "example.com"});
         }},
        {"kind", [](VaultItem& i) { i.content = VaultItem::SecureNote{}; }},
    };
    for (const auto& [what, change] : differences) {
        VaultItem other = base;
        change(other);
        EXPECT_FALSE(other == base) << what;
        EXPECT_FALSE(base == other) << what;
    }
    EXPECT_EQ(baseItem(), base);
    EXPECT_EQ(std::hash<VaultItem>{}(baseItem()), std::hash<VaultItem>{}(base));
}

TEST(VaultItem, TextsCompareAsCanonicallyEquivalentUnicode) {
    VaultItem precomposed = baseItem();
    precomposed.name = "Caf\xC3\xA9";
    precomposed.content = VaultItem::Identity{.city = "Z\xC3\xBCrich"};
    VaultItem decomposed = baseItem();
    decomposed.name = "Cafe\xCC\x81";
    decomposed.content = VaultItem::Identity{.city = "Zu\xCC\x88rich"};
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(std::hash<VaultItem>{}(precomposed), std::hash<VaultItem>{}(decomposed));

    const Folder a{.id = "f", .name = "\xC3\x85r"};
    const Folder b{.id = "f", .name = "A\xCC\x8Ar"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Folder>{}(a), std::hash<Folder>{}(b));
    EXPECT_FALSE((Folder{.id = "f", .name = "Ar"} == a));
    EXPECT_FALSE((Folder{.id = "g", .name = "\xC3\x85r"} == a));
}

TEST(VaultItem, SecureNotesWithEqualMembersAreEqual) {
    VaultItem a = baseItem();
    a.content = VaultItem::SecureNote{};
    VaultItem b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<VaultItem>{}(a), std::hash<VaultItem>{}(b));
    std::unordered_set<VaultItem> items{a, b, baseItem()};
    EXPECT_EQ(items.size(), 2u);
}

TEST(VaultItem, CopiesAreIndependent) {
    const VaultItem original = baseItem();
    VaultItem copy = original;
    std::get<VaultItem::Login>(copy.content).uris.clear();
    copy.customFields.clear();
    EXPECT_EQ(original.login()->uris.size(), 1u);
    EXPECT_EQ(original.customFields.size(), 2u);
    const DecryptedVault vault{.items = {original}, .folders = {Folder{.id = "f-1", .name = "Work"}}};
    EXPECT_EQ(vault.items.front(), original);
}

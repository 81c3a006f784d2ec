// The codes list: which logins it shows, its search (letter case only, name and user
// name only) and its name order.

#include "vaultstore/items/OneTimeCodeList.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace davivived;
using vaultstore::OneTimeCodeEntry;
using vaultstore::OneTimeCodeList;

namespace {

constexpr const char* kSeed = "JBSWY3DPEHPK3PXP";

VaultItem login(std::string id, std::string name, std::optional<davivived::SecureString> seed,
                std::optional<std::string> username = std::nullopt, std::vector<std::string> uris = {}) {
    return VaultItem{.id = std::move(id),
                     .name = std::move(name),
                     .folderName = "Folder",
                     .content = VaultItem::Login{
                         .username = std::move(username), .totpSeed = std::move(seed), .uris = std::move(uris)}};
}

std::vector<std::string> ids(const std::vector<OneTimeCodeEntry>& entries) {
    std::vector<std::string> out;
    for (const OneTimeCodeEntry& e : entries) out.push_back(e.id);
    return out;
}

std::vector<VaultItem> vault() {
    VaultItem note{.id = "note", .name = "Note with seed text", .notes = kSeed};
    return {
        login("zed", "Zed", kSeed, "ann"),
        login("bad", "Broken", "not a seed!"),
        login("none", "No seed", std::nullopt),
        login("cafe", "Caf\xC3\xA9", " otpauth://totp/Cafe?secret=JBSWY3DPEHPK3PXP&digits=8 ", std::nullopt,
              {"https://cafe.example"}),
        login("alpha", "alpha", kSeed, ""),
        note,
        login("Alpha", "ALPHA", kSeed, "Zoe"),
    };
}

TEST(OneTimeCodeListTests, ListsLoginsWithAUsableSeedInNameOrder) {
    // Names that differ only in case keep their vault order; the accent sorts with the c's.
    EXPECT_EQ(ids(OneTimeCodeList::entries(vault(), "", "")),
              (std::vector<std::string>{"alpha", "Alpha", "cafe", "zed"}));
    EXPECT_EQ(ids(OneTimeCodeList::entries(vault(), " \n\t", "")), ids(OneTimeCodeList::entries(vault(), "", "")));
}

TEST(OneTimeCodeListTests, AnArchivedLoginGivesNoCode) {
    std::vector<VaultItem> items = vault();
    for (VaultItem& item : items) {
        if (item.id == "zed" || item.id == "cafe") item.archivedDate = Instant(std::chrono::seconds(5));
    }
    EXPECT_EQ(ids(OneTimeCodeList::entries(items, "", "")), (std::vector<std::string>{"alpha", "Alpha"}));
    EXPECT_EQ(ids(OneTimeCodeList::entries(items, "ann", "")), (std::vector<std::string>{}));
}

TEST(OneTimeCodeListTests, EntryCarriesTheStoredValuesAndTheConfiguration) {
    const auto entries = OneTimeCodeList::entries(vault(), "caf\xC3\xA9", "");
    ASSERT_EQ(entries.size(), 1U);
    const OneTimeCodeEntry& entry = entries[0];
    EXPECT_EQ(entry.id, "cafe");
    EXPECT_EQ(entry.name, "Caf\xC3\xA9");
    EXPECT_EQ(entry.username, std::nullopt);
    EXPECT_EQ(entry.uris, (std::vector<std::string>{"https://cafe.example"}));
    EXPECT_EQ(entry.config, *Totp::config(" otpauth://totp/Cafe?secret=JBSWY3DPEHPK3PXP&digits=8 "));
    EXPECT_EQ(entry.config.digits(), 8);
}

TEST(OneTimeCodeListTests, SearchIgnoresLetterCaseOnlyAndLooksAtNameAndUserName) {
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ALPHA", {"alpha", "Alpha"}},
        {"  zed ", {"zed"}},
        {"ANN", {"zed"}},            // the user name
        {"zoe", {"Alpha"}},          //
        {"CAF\xC3\x89", {"cafe"}},   // É matches é
        {"cafe", {}},                // an accent must match
        {"cafe\xCC\x81", {"cafe"}},  // the same accent, decomposed
        {"cafe.example", {}},        // websites are not searched
        {"folder", {}},              // nor folder names
        {"broken", {}},              // a bad seed is never listed
        {"no seed", {}},             //
        {"note", {}},                // nor a note
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(OneTimeCodeList::entries(vault(), c.query, "")), c.expected) << c.query;
    }
}

TEST(OneTimeCodeListTests, NameOrderFollowsTheLocale) {
    const std::vector<VaultItem> items = {login("z", "Zebra", kSeed), login("o", "\xC3\x96l", kSeed),
                                          login("n", "Item 10", kSeed), login("m", "Item 9", kSeed)};
    // Swedish puts Ö after Z; the root collation puts it with the O's. Digits compare one by one.
    EXPECT_EQ(ids(OneTimeCodeList::entries(items, "", "sv")), (std::vector<std::string>{"n", "m", "z", "o"}));
    EXPECT_EQ(ids(OneTimeCodeList::entries(items, "", "")), (std::vector<std::string>{"n", "m", "o", "z"}));
}

}  // namespace

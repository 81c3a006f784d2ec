/*
 * Tests ItemDraft, the editable copy of a VaultItem. fromItem copies the name, notes, favorite
 * flag, folder id and content, and wraps each custom field in a CustomFieldEdit numbered with its
 * position in the item. kind() follows whichever alternative the content holds. Equality and
 * std::hash cover every member and each field's source index, and compare texts by canonical
 * Unicode equivalence. Copies share no storage. Most tests start from the login built by loginItem
 * and change one thing at a time.
 */
#include "davivived/model/ItemDraft.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>

namespace davivived {
namespace {

using Field = VaultItem::CustomField;

// A login with one custom field of each kind, notes, a folder and one password history entry.
// folderName and revisionDate are filled in, but no assertion here reads them from a draft.
VaultItem loginItem() {
    return VaultItem{
        .id = "item-1",
        .name = "Mail",
        .notes = "notes",
        .favorite = true,
        .folderName = "Work",
        .folderId = "folder-1",
        .revisionDate = Instant(std::chrono::milliseconds(1'700'000'000'123)),
        .customFields = {Field{.name = "a", .value = "1", .kind = Field::Kind::text},
                         Field{.name = "b", .value = "2", .kind = Field::Kind::hidden},
                         Field{.name = "c", .value = "true", .kind = Field::Kind::boolean}},
        .content = VaultItem::Login{.username = "me",
                                    .password = "secret",
                                    .uris = {"https://mail.example.com"},
                                    .passwordHistory = {{.password = "older", .lastUsedDate = std::nullopt}}},
    };
}

// Checks which members fromItem carries over and how it numbers the custom fields.
TEST(ItemDraftTests, DraftOfAnItemNumbersItsFieldsAndKeepsWhatTheUserCanChange) {
    const VaultItem item = loginItem();
    const ItemDraft draft = ItemDraft::fromItem(item);

    EXPECT_EQ(draft.name, "Mail");
    EXPECT_EQ(draft.notes, std::optional<std::string>("notes"));
    EXPECT_TRUE(draft.favorite);
    EXPECT_EQ(draft.folderId, std::optional<std::string>("folder-1"));
    // The draft's kind comes from its content, so it equals the item's kind only because the
    // content was copied.
    EXPECT_EQ(draft.kind(), item.kind());
    // A login keeps its passkeys and history in the draft; the writer decides what to send.
    EXPECT_TRUE(draft.content == item.content);

    // ASSERT stops here if the count is wrong, so the loop below never indexes past the end.
    ASSERT_EQ(draft.customFields.size(), 3U);
    for (std::size_t position = 0; position < 3; ++position) {
        // Each edit's source index is its position in the item: 0, 1 and 2 for fields a, b and c.
        EXPECT_EQ(draft.customFields[position].sourceIndex(), std::optional<std::int64_t>(position));
        // The field itself is copied unchanged. Only the wrapper adds the index.
        EXPECT_EQ(draft.customFields[position].field, item.customFields[position]);
    }
}

// Starts from the login fixture and swaps in secure-note content with no fields, so only content
// and notes differ from the usual case.
TEST(ItemDraftTests, DraftOfASecureNoteHasNoteContentAndTheNotes) {
    VaultItem note = loginItem();
    note.content = VaultItem::SecureNote{};
    note.customFields.clear();
    note.notes = "the note's text";
    const ItemDraft draft = ItemDraft::fromItem(note);
    EXPECT_EQ(draft.kind(), ItemKind::secureNote);
    EXPECT_TRUE(std::holds_alternative<VaultItem::SecureNote>(draft.content));
    EXPECT_EQ(draft.notes, std::optional<std::string>("the note's text"));
    EXPECT_TRUE(draft.customFields.empty());
}

// Each assignment to content switches kind() with no other member touched.
TEST(ItemDraftTests, KindFollowsTheContent) {
    // Built with only a name, the default content reads as secureNote.
    ItemDraft draft{.name = "x"};
    EXPECT_EQ(draft.kind(), ItemKind::secureNote);
    draft.content = VaultItem::Card{};
    EXPECT_EQ(draft.kind(), ItemKind::card);
    draft.content = VaultItem::Identity{};
    EXPECT_EQ(draft.kind(), ItemKind::identity);
    draft.content = VaultItem::Login{};
    EXPECT_EQ(draft.kind(), ItemKind::login);
}

// Edits change a field's value and kind but never its source index, which stays with the edit
// object when the edit moves.
TEST(ItemDraftTests, ChangingAnEditsFieldKeepsItsSourceIndex) {
    ItemDraft draft = ItemDraft::fromItem(loginItem());
    draft.customFields[1].field.value = "changed";
    draft.customFields[1].field.kind = Field::Kind::text;
    EXPECT_EQ(draft.customFields[1].sourceIndex(), std::optional<std::int64_t>(1));
    // Reordering moves edits, never their source indexes.
    std::swap(draft.customFields[0], draft.customFields[2]);
    EXPECT_EQ(draft.customFields[0].sourceIndex(), std::optional<std::int64_t>(2));
    EXPECT_EQ(draft.customFields[2].sourceIndex(), std::optional<std::int64_t>(0));
}

// Equality must notice every member, including whether a source index is present at all.
TEST(ItemDraftTests, EqualityCoversEveryMemberAndTheSourceIndex) {
    const ItemDraft base = ItemDraft::fromItem(loginItem());
    const Field field{.name = "n", .value = "v", .kind = Field::Kind::text};

    ItemDraft withAdded = base;
    // emplace_back(field) makes an edit with no source index, a field added in the draft.
    withAdded.customFields.emplace_back(field);
    ItemDraft withIndexed = base;
    // The same field with source index 0 stands for field 0 of the item.
    withIndexed.customFields.emplace_back(field, 0);
    EXPECT_NE(withAdded, withIndexed);  // absent source index versus 0
    // Absent and 0 are kept apart at the CustomFieldEdit level too.
    EXPECT_NE(CustomFieldEdit(field), CustomFieldEdit(field, 0));
    EXPECT_EQ(CustomFieldEdit(field, 3), CustomFieldEdit(field, 3));

    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer, so the table needs no
        // std::function.
        void (*change)(ItemDraft&);
    };
    // Each row changes exactly one thing from base. Field order counts, so a swap alone must make
    // the drafts unequal.
    const Case cases[] = {
        {"name", [](ItemDraft& d) { d.name = "Other"; }},
        {"notes absent", [](ItemDraft& d) { d.notes.reset(); }},
        {"favorite", [](ItemDraft& d) { d.favorite = false; }},
        {"folder", [](ItemDraft& d) { d.folderId.reset(); }},
        {"field order", [](ItemDraft& d) { std::swap(d.customFields[0], d.customFields[1]); }},
        {"field removed", [](ItemDraft& d) { d.customFields.pop_back(); }},
        {"content kind", [](ItemDraft& d) { d.content = VaultItem::SecureNote{}; }},
        {"password", [](ItemDraft& d) { std::get<VaultItem::Login>(d.content).password = "other"; }},
    };
    // Each change is applied to a fresh copy of base, so the rows do not build on each other.
    for (const Case& c : cases) {
        ItemDraft changed = base;
        c.change(changed);
        EXPECT_NE(changed, base) << c.what;
    }

    // Texts compare as canonically equivalent Unicode, and equal drafts hash equally.
    ItemDraft composed = base;
    // The two names differ byte for byte but are canonically equivalent.
    composed.name = "Caf\xC3\xA9";  // precomposed e-acute
    ItemDraft decomposed = base;
    decomposed.name = "Cafe\xCC\x81";  // e + combining acute
    // Equality compares canonically, so the two drafts are equal.
    EXPECT_EQ(composed, decomposed);
    // The hash must agree with that equality, or an unordered_set would keep both drafts.
    EXPECT_EQ(std::hash<ItemDraft>{}(composed), std::hash<ItemDraft>{}(decomposed));
    const std::unordered_set<ItemDraft> set{composed, decomposed, base};
    // composed and decomposed collapse into one entry, and base is the second.
    EXPECT_EQ(set.size(), 2U);
}

// A copy must own its fields and content.
TEST(ItemDraftTests, CopiesAreIndependent) {
    ItemDraft original = ItemDraft::fromItem(loginItem());
    const ItemDraft handedOver = original;
    // Clearing the original's field list must leave the copy's three fields.
    original.customFields.clear();
    // A push into the original's login uris must not show up in the copy.
    std::get<VaultItem::Login>(original.content).uris.push_back("https://other.example.com");
    EXPECT_EQ(handedOver.customFields.size(), 3U);
    EXPECT_EQ(std::get<VaultItem::Login>(handedOver.content).uris.size(), 1U);
}

}  // namespace
}  // namespace davivived

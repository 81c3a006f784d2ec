#pragma once
// An item as the user wants it after an edit or a creation: the members of a vault
// item that a user can change, without the server's id, revision date or folder name.
// The item editor hands a draft to the write path, which merges it onto the item's
// raw server document (CipherWriter).
//
// Each custom field of a draft remembers which custom field of the edited item it
// came from (its source index), so that the writer replaces that field in the server
// document in place and keeps the server's fields the system does not model:
//   - an edit with source index k replaces the k-th field of type text, hidden or
//     boolean of the server document; such a server field that no edit names is removed;
//   - fields without a source index (added by the user) are appended, in draft order;
//   - reordering edits never reorders the server's fields.
// Producers keep the source indexes unique and within the item's custom fields; a draft
// that breaks this is still written (an index naming no field is not written, and of two
// edits with the same index only the first is).
//
// A login draft's passkeys and password history are not written: the server's stored
// passkeys and history stay as they are, and the writer adds a history entry itself
// when the password changes.

#include "davivived/model/ItemKind.hpp"
#include "davivived/model/VaultItem.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace davivived {

class CustomFieldEdit {
public:
    /// `sourceIndex`: the position (from 0) of this field in the custom fields of the
    /// item the draft was made from; absent for a field the user added. Validates nothing.
    explicit CustomFieldEdit(VaultItem::CustomField edited, std::optional<std::int64_t> sourceIndex = std::nullopt)
        : field(std::move(edited)), sourceIndex_(sourceIndex) {}

    /// The field as it shall be: name, value and kind. Changing it keeps the source index.
    VaultItem::CustomField field;

    /// Fixed at construction.
    const std::optional<std::int64_t>& sourceIndex() const noexcept { return sourceIndex_; }

    /// Equal fields and equal source indexes (both absent, or both the same number).
    friend bool operator==(const CustomFieldEdit& a, const CustomFieldEdit& b) {
        return a.field == b.field && a.sourceIndex_ == b.sourceIndex_;
    }
    std::size_t hashValue() const;

private:
    std::optional<std::int64_t> sourceIndex_;
};

/// Build with designated initialisers in declaration order (every member may change
/// afterwards), or from an existing item with fromItem.
struct ItemDraft {
    std::string name;
    /// Absent means no notes (the writer clears the server's notes).
    std::optional<std::string> notes{};
    bool favorite = false;
    /// The server id of the folder to put the item in; absent means no folder.
    std::optional<std::string> folderId{};
    /// The custom fields as they shall be, in the order the user sees them.
    std::vector<CustomFieldEdit> customFields{};
    /// The kind of the item and its kind-specific data.
    VaultItem::Content content{VaultItem::SecureNote{}};
    /// The "reprompt" to write: 1 asks for the master password before the secrets show, 0
    /// does not. Absent leaves the server's value as it is (whatever number it holds; a new
    /// item then has none, which servers read as 0).
    std::optional<std::int64_t> reprompt{};

    /// The draft of an existing item: its name, notes, favourite mark, folder id and
    /// content unchanged, its "reprompt" left as the server has it (a login keeps its passkeys and history), and each
    /// custom field with its position in the item's list as source index. The id, folder name and revision date are not
    /// part of a draft.
    static ItemDraft fromItem(const VaultItem& item);

    /// The ItemKind of the content.
    ItemKind kind() const noexcept { return kindOf(content); }

    /// All seven members equal: texts as canonically equivalent Unicode, lists in order.
    friend bool operator==(const ItemDraft& a, const ItemDraft& b);
    std::size_t hashValue() const;
};

}  // namespace davivived

template <>
struct std::hash<davivived::CustomFieldEdit> {
    std::size_t operator()(const davivived::CustomFieldEdit& edit) const { return edit.hashValue(); }
};
template <>
struct std::hash<davivived::ItemDraft> {
    std::size_t operator()(const davivived::ItemDraft& draft) const { return draft.hashValue(); }
};

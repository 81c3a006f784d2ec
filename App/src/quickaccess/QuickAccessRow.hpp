#pragma once
// One result of the quick-access list: the kind's symbol, the name with a subtitle (a
// login's user name, a card's last four digits), and a copy button for each value the item
// has: user name, password and one-time code for a login, number and security code for a
// card. The row keeps no value: a click looks its item up again among the session's current
// items and reads the value there, so a row that outlives the unlocked vault copies nothing.
// A one-time code is worked out at the moment of the click.

#include "corvanta/icons/Icons.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanta {

class QuickAccessRow final : public QWidget {
    Q_OBJECT

public:
    /// The values a row can copy.
    enum class Field { username, password, oneTimeCode, number, securityCode };

    /// The item with this id among the session's current items; nullptr unless the vault is
    /// unlocked and holds it.
    using Lookup = std::function<const davivived::VaultItem*(const std::string& itemId)>;
    /// Copies a value of the item whose id is given.
    using Copy = std::function<void(std::string_view value, const std::string& itemId)>;
    using Clock = std::function<davivived::Instant()>;

    /// Asks for the master password, then copies `field` of the item with this id as the
    /// session holds it by then.
    using Confirm = std::function<void(const std::string& itemId, Field field)>;

    QuickAccessRow(const davivived::VaultItem& item, Lookup lookup, Copy copy, Clock clock, QWidget* parent = nullptr);

    /// How a concealed value (password, one-time code, card number, security code) of an item
    /// that asks for the master password is copied: through `confirm`, at every copy. Without
    /// it such a value is not copied at all.
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    /// Whether `field` of an item that asks for the master password waits for it.
    static bool asksForPassword(const davivived::VaultItem& item, Field field) noexcept;

    const std::string& itemId() const { return itemId_; }
    /// The subtitle below the name; empty when the row has none.
    QString subtitle() const { return subtitle_; }

    /// Whether `field` is a value the product keeps concealed (an organisation may hide it).
    static bool isConcealed(Field field) noexcept;
    /// The value `field` of `item` at `now` (a one-time code is the code of that moment);
    /// nothing when the item has no such value or it is empty, or its organisation hides it.
    static std::optional<davivived::SecureString> value(const davivived::VaultItem& item, Field field,
                                                        davivived::Instant now);

private:
    void addCopyButton(const QString& name, const QString& help, Icons::Symbol symbol, Field field);
    /// Reads `field` from the item as the session holds it now and copies it; nothing when
    /// the session no longer holds the item (locked, logged out, or the item is gone).
    void copyField(Field field);

    std::string itemId_;
    QString subtitle_;
    Lookup lookup_;
    Copy copy_;
    Clock clock_;
    Confirm confirm_;
};

}  // namespace corvanta

#pragma once
// One result of the quick-access list: the kind's symbol, the name with a subtitle (a
// login's user name, a card's last four digits), and a copy button for each value the item
// has: user name, password and one-time code for a login, number and security code for a
// card. The row keeps the values it copies in wiped text; a one-time code is worked out at
// the moment of the click.

#include "corvanta/icons/Icons.hpp"
#include "davivived/auth/Totp.hpp"
#include "davivived/core/Bytes.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QToolButton;

namespace corvanta {

class QuickAccessRow final : public QWidget {
    Q_OBJECT

public:
    /// Copies a value of the item whose id is given.
    using Copy = std::function<void(std::string_view value, const std::string& itemId)>;
    using Clock = std::function<davivived::Instant()>;

    QuickAccessRow(const davivived::VaultItem& item, Copy copy, Clock clock, QWidget* parent = nullptr);

    const std::string& itemId() const { return itemId_; }
    /// The subtitle below the name; empty when the row has none.
    QString subtitle() const { return subtitle_; }

private:
    void addCopyButton(const QString& name, const QString& help, Icons::Symbol symbol, std::function<void()> action);

    std::string itemId_;
    QString subtitle_;
    Copy copy_;
    Clock clock_;
    davivived::SecureString username_;
    davivived::SecureString password_;
    davivived::SecureString number_;
    davivived::SecureString code_;
    std::optional<davivived::Totp::Config> totp_;
};

}  // namespace corvanta

#include "QuickAccessRow.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/icons/Icons.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>
#include <variant>

namespace corvanta {

namespace {

using davivived::ItemKind;
using davivived::VaultItem;
using Symbol = Icons::Symbol;

constexpr int kRowWidth = 320;
constexpr int kSideMargin = 10;
constexpr int kSymbolWidth = 18;
constexpr int kSpacing = 8;
constexpr int kButtonWidth = 26;

Symbol kindSymbol(ItemKind kind) {
    switch (kind) {
        case ItemKind::login:
            return Symbol::personBadgeKey;
        case ItemKind::card:
            return Symbol::creditcard;
        case ItemKind::identity:
            return Symbol::personTextRectangle;
        case ItemKind::secureNote:
            return Symbol::noteText;
    }
    return Symbol::noteText;
}

template <typename Text>
bool present(const std::optional<Text>& text) {
    return text.has_value() && !std::string_view(*text).empty();
}

}  // namespace

QuickAccessRow::QuickAccessRow(const VaultItem& item, Copy copy, Clock clock, QWidget* parent)
    : QWidget(parent), itemId_(item.id), copy_(std::move(copy)), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("resultRow"));
    setProperty("itemId", QString::fromStdString(item.id));
    setAccessibleName(qText(item.name));

    if (const VaultItem::Login* login = item.login()) {
        if (present(login->username)) {
            username_ = davivived::SecureString(std::string_view(*login->username));
            subtitle_ = qText(*login->username);
        }
        if (present(login->password)) password_ = *login->password;
        if (present(login->totpSeed)) totp_ = davivived::Totp::config(std::string_view(*login->totpSeed));
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        if (present(card->number)) number_ = *card->number;
        if (present(card->code)) code_ = *card->code;
        if (const auto lastFour = card->lastFour()) subtitle_ = QStringLiteral("•••• ") + qText(*lastFour);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSideMargin, 2, kSideMargin, 2);
    row->setSpacing(kSpacing);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("kindSymbol"));
    symbol->setFixedWidth(kSymbolWidth);
    symbol->setAlignment(Qt::AlignCenter);
    Icons::apply(symbol, kindSymbol(item.kind()), QSize(16, 16), DisplayStyle::secondary());
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("name"));
    DisplayStyle::apply(name, DisplayStyle::TextStyle::body);
    texts->addWidget(name);
    QLabel* subtitle = nullptr;
    if (!subtitle_.isEmpty()) {
        subtitle = new QLabel(this);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        DisplayStyle::apply(subtitle, DisplayStyle::TextStyle::caption);
        DisplayStyle::setTextColor(subtitle, DisplayStyle::secondary());
        texts->addWidget(subtitle);
    }
    row->addLayout(texts, 1);

    if (!username_.empty()) {
        addCopyButton(QStringLiteral("copyUsername"), tr("Copy username"), Symbol::person,
                      [this] { copy_(username_, itemId_); });
    }
    if (!password_.empty()) {
        addCopyButton(QStringLiteral("copyPassword"), tr("Copy password"), Symbol::key,
                      [this] { copy_(password_, itemId_); });
    }
    if (totp_) {
        addCopyButton(QStringLiteral("copyCode"), tr("Copy one-time code"), Symbol::clock, [this] {
            const davivived::SecureString code(davivived::Totp::code(*totp_, clock_()));
            copy_(code, itemId_);
        });
    }
    if (!number_.empty()) {
        addCopyButton(QStringLiteral("copyNumber"), tr("Copy number"), Symbol::creditcard,
                      [this] { copy_(number_, itemId_); });
    }
    if (!code_.empty()) {
        addCopyButton(QStringLiteral("copySecurityCode"), tr("Copy security code"), Symbol::number,
                      [this] { copy_(code_, itemId_); });
    }

    // One line each: what does not fit ends in an ellipsis.
    const int buttons = static_cast<int>(findChildren<QToolButton*>().size());
    const int room = kRowWidth - 2 * kSideMargin - kSymbolWidth - kSpacing - buttons * (kButtonWidth + kSpacing);
    name->setText(name->fontMetrics().elidedText(qText(item.name), Qt::ElideRight, room));
    name->setToolTip(qText(item.name));
    if (subtitle != nullptr) subtitle->setText(subtitle->fontMetrics().elidedText(subtitle_, Qt::ElideRight, room));
}

void QuickAccessRow::addCopyButton(const QString& name, const QString& help, Icons::Symbol symbol,
                                   std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedWidth(kButtonWidth);
    button->setFocusPolicy(Qt::TabFocus);
    Icons::apply(button, symbol, DisplayStyle::secondary());
    button->setToolTip(help);
    button->setAccessibleName(help);
    connect(button, &QToolButton::clicked, this, std::move(action));
    layout()->addWidget(button);
}

}  // namespace corvanta

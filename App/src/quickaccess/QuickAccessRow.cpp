/*
 * Builds one search-result row for a vault item: its kind symbol, its elided name and subtitle,
 * and one copy button per field that has a value. The row keeps only the item's id. On each click
 * it looks the item up again through `lookup_`. A field under reprompt goes to `confirm_` instead
 * of being read. Otherwise the value is computed with `clock_()` and handed to `copy_`. `hasValue`
 * decides which buttons exist, and `value` produces what a button copies; both apply the same
 * `canViewSecrets` rule.
 */
#include "QuickAccessRow.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "corvanta/icons/Icons.hpp"
#include "davivived/auth/Totp.hpp"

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

// These widths feed the room left for the name and subtitle, computed near the end of the
// constructor.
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
        case ItemKind::sshKey:
            return Symbol::key;
        case ItemKind::bankAccount:
            return Symbol::buildingColumns;
        case ItemKind::driversLicense:
            return Symbol::car;
        case ItemKind::passport:
            return Symbol::bookClosed;
    }
    // Reached only for a value outside the listed kinds.
    return Symbol::noteText;
}

// Works for any optional text that converts to `string_view`. Both nullopt and an empty string
// count as absent.
template <typename Text>
bool present(const std::optional<Text>& text) {
    return text.has_value() && !std::string_view(*text).empty();
}

// Whether the row offers a button for `field`: the value is there and not empty (for the
// one-time code, the seed gives a configuration). Nothing of the value is kept.
bool hasValue(const VaultItem& item, QuickAccessRow::Field field) {
    using Field = QuickAccessRow::Field;
    if (!item.canViewSecrets && QuickAccessRow::isConcealed(field)) return false;
    if (const VaultItem::Login* login = item.login()) {
        switch (field) {
            case Field::username:
                return present(login->username);
            case Field::password:
                return present(login->password);
            case Field::oneTimeCode:
                // A seed whose configuration cannot be parsed gets no button, so a click never
                // meets a code that cannot be generated.
                return present(login->totpSeed) && davivived::Totp::config(std::string_view(*login->totpSeed));
            case Field::number:
            case Field::securityCode:
                return false;
        }
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        if (field == Field::number) return present(card->number);
        if (field == Field::securityCode) return present(card->code);
    }
    return false;
}

}  // namespace

QuickAccessRow::QuickAccessRow(const VaultItem& item, Lookup lookup, Copy copy, Clock clock, QWidget* parent)
    : QWidget(parent), itemId_(item.id), lookup_(std::move(lookup)), copy_(std::move(copy)), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("resultRow"));
    setProperty("itemId", QString::fromStdString(item.id));
    setAccessibleName(qText(item.name));

    if (const VaultItem::Login* login = item.login()) {
        if (present(login->username)) subtitle_ = qText(*login->username);
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        // Last four digits are shown only when secrets are viewable and no reprompt applies. Under
        // reprompt the subtitle stays empty, and no subtitle label is made.
        if (const auto lastFour = card->lastFour(); lastFour && item.canViewSecrets && !item.reprompt) {
            subtitle_ = QStringLiteral("•••• ") + qText(*lastFour);
        }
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

    // The name and the subtitle as one stack, centred in the row's height: the lines keep
    // their own heights and the room left goes above and below the stack.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addStretch(1);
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
    texts->addStretch(1);
    row->addLayout(texts, 1);

    // Buttons are added in this fixed order, so they sit left to right: username, password, code,
    // number, security code.
    const auto has = [&item](Field field) { return hasValue(item, field); };
    if (has(Field::username)) {
        addCopyButton(QStringLiteral("copyUsername"), tr("Copy username"), Symbol::person, Field::username);
    }
    if (has(Field::password)) {
        addCopyButton(QStringLiteral("copyPassword"), tr("Copy password"), Symbol::key, Field::password);
    }
    if (has(Field::oneTimeCode)) {
        addCopyButton(QStringLiteral("copyCode"), tr("Copy one-time code"), Symbol::clock, Field::oneTimeCode);
    }
    if (has(Field::number)) {
        addCopyButton(QStringLiteral("copyNumber"), tr("Copy number"), Symbol::creditcard, Field::number);
    }
    if (has(Field::securityCode)) {
        addCopyButton(QStringLiteral("copySecurityCode"), tr("Copy security code"), Symbol::number,
                      Field::securityCode);
    }

    // One line each: what does not fit ends in an ellipsis.
    const int buttons = static_cast<int>(findChildren<QToolButton*>().size());
    // Worked example with two buttons: 320 − 2·10 − 18 − 8 − 2·(26 + 8) = 206 pixels. With no
    // buttons the room is 274; with five it is 104. The button count is taken from the
    // `QToolButton` children, and at this point those are only the copy buttons.
    const int room = kRowWidth - 2 * kSideMargin - kSymbolWidth - kSpacing - buttons * (kButtonWidth + kSpacing);
    name->setText(name->fontMetrics().elidedText(qText(item.name), Qt::ElideRight, room));
    name->setToolTip(qText(item.name));
    if (subtitle != nullptr) subtitle->setText(subtitle->fontMetrics().elidedText(subtitle_, Qt::ElideRight, room));
}

// `layout()` is the row's `QHBoxLayout`, so each button goes to the right of the text stack.
void QuickAccessRow::addCopyButton(const QString& name, const QString& help, Icons::Symbol symbol, Field field) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedWidth(kButtonWidth);
    // The button is reachable by Tab but does not take the focus on a click.
    button->setFocusPolicy(Qt::TabFocus);
    Icons::apply(button, symbol, DisplayStyle::secondary());
    button->setToolTip(help);
    button->setAccessibleName(help);
    // Only the field is captured. The value is read at click time, never when the row is built.
    connect(button, &QToolButton::clicked, this, [this, field] { copyField(field); });
    layout()->addWidget(button);
}

void QuickAccessRow::copyField(Field field) {
    // Looking the item up at click time means an edit or removal made since the row was built
    // takes effect. With no lookup, or an id no longer found, the click does nothing.
    const VaultItem* item = lookup_ ? lookup_(itemId_) : nullptr;
    if (item == nullptr) return;
    // Nothing of the value is read before the master password is confirmed.
    if (asksForPassword(*item, field)) {
        // Without a `confirm_` handler a guarded field cannot be copied at all from this row.
        if (confirm_) confirm_(itemId_, field);
        return;
    }
    // An empty result, for example a seed that stopped parsing, copies nothing and calls no
    // callback.
    if (const auto text = value(*item, field, clock_())) copy_(*text, itemId_);
}

// With reprompt set, the username is still copied directly. Password, number, security code and
// one-time code all go through `confirm_`.
bool QuickAccessRow::asksForPassword(const VaultItem& item, Field field) noexcept {
    // The one-time code counts as a secret here: it opens the account as the password does.
    return item.reprompt && (isConcealed(field) || field == Field::oneTimeCode);
}

bool QuickAccessRow::isConcealed(Field field) noexcept {
    // These three fields are the ones both `hasValue` and `value` withhold when `canViewSecrets`
    // is false.
    return field == Field::password || field == Field::number || field == Field::securityCode;
}

// `now` matters only for the one-time code, which is computed from the seed for that instant.
// Every other field ignores it.
std::optional<davivived::SecureString> QuickAccessRow::value(const VaultItem& item, Field field,
                                                             davivived::Instant now) {
    using davivived::SecureString;
    // What the item's organisation hides is never handed out, even to a row built before.
    if (!item.canViewSecrets && isConcealed(field)) return std::nullopt;
    if (const VaultItem::Login* login = item.login()) {
        switch (field) {
            case Field::username:
                if (present(login->username)) return SecureString(std::string_view(*login->username));
                break;
            case Field::password:
                if (present(login->password)) return *login->password;
                break;
            case Field::oneTimeCode:
                if (present(login->totpSeed)) {
                    if (const auto config = davivived::Totp::config(std::string_view(*login->totpSeed))) {
                        return SecureString(davivived::Totp::code(*config, now));
                    }
                }
                break;
            // A login has no card fields: these cases give nullopt.
            case Field::number:
            case Field::securityCode:
                break;
        }
    } else if (const auto* card = std::get_if<VaultItem::Card>(&item.content)) {
        // A card has only these two fields. Username, password and one-time code on a card give
        // nullopt, as do all fields of any other kind.
        if (field == Field::number && present(card->number)) return *card->number;
        if (field == Field::securityCode && present(card->code)) return *card->code;
    }
    return std::nullopt;
}

}  // namespace corvanta

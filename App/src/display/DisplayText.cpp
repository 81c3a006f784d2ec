/*
 * Turns vault values into the strings the display shows: translated accessible names, masked and
 * grouped codes, the countdown ring's fill, card expiry, address lines, empty-list messages and
 * per-character large-type cells. Each function is a stateless helper, and the translated ones
 * share one translation context through the local tr.
 */
#include "corvanta/display/DisplayText.hpp"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>

namespace corvanta {

namespace {

// Looks strings up under the context "corvanta::DisplayText", so all of this file's texts
// translate together whatever class calls them.
QString tr(const char* text) {
    return QCoreApplication::translate("corvanta::DisplayText", text);
}

bool present(const std::optional<std::string>& text) {
    return text.has_value() && !text->empty();
}

}  // namespace

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

davivived::SecureString toSecureString(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    davivived::SecureString secure(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The temporary UTF-8 copy goes to secureWipe only after secure has been built from it.
    davivived::secureWipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secure;
}

QString DisplayText::maskedSecret() {
    // Ten bullets whatever the secret, so the mask never depends on the secret's length.
    return QString(10, QChar(0x2022));
}

QString DisplayText::groupedCode(std::string_view code) {
    const QString text = qText(code);
    // Splits at half the UTF-16 length, rounding down: "123456" gives "123 456", "12345" gives "12
    // 345", and an empty code gives a lone space.
    const qsizetype half = text.size() / 2;
    return text.left(half) + QLatin1Char(' ') + text.mid(half);
}

QString DisplayText::copyAccessibleName(const QString& label) {
    return tr("Copy ") + label;
}

QString DisplayText::revealAccessibleName(const QString& label, bool revealed) {
    return (revealed ? tr("Hide ") : tr("Reveal ")) + label;
}

QString DisplayText::codeRowAccessibleLabel(std::string_view code, std::int64_t remaining) {
    return tr("One-time code ") + qText(code) + QStringLiteral(", ") + QString::number(remaining) +
           tr(" seconds remaining");
}

QString DisplayText::codesListAccessibleLabel(std::string_view name, std::string_view code, std::int64_t remaining) {
    return qText(name) + tr(", code ") + qText(code) + QStringLiteral(", ") + QString::number(remaining) +
           tr(" seconds remaining");
}

double DisplayText::ringFraction(std::int64_t remaining, std::int64_t period) noexcept {
    // A zero or negative period gives no fraction: the ring is full while time remains, empty
    // otherwise.
    if (period <= 0) return remaining > 0 ? 1.0 : 0.0;
    // E.g. 12 of 30 seconds gives 0.4; 45 of 30 is clamped to 1.0 below, and a negative remainder
    // to 0.0.
    const double quotient = static_cast<double>(remaining) / static_cast<double>(period);
    if (quotient < 0.0) return 0.0;
    return std::min(quotient, 1.0);
}

std::optional<std::string> DisplayText::cardExpiry(const davivived::VaultItem::Card& card) {
    const auto& month = card.expMonth;
    const auto& year = card.expYear;
    // With both parts set, "month/year" comes out only if neither is empty, else nothing; with one
    // set, it stands alone if non-empty.
    if (month && year) {
        if (month->empty() || year->empty()) return std::nullopt;
        return *month + "/" + *year;
    }
    if (present(month)) return *month;
    if (present(year)) return *year;
    return std::nullopt;
}

std::vector<std::string> DisplayText::addressLines(const davivived::VaultItem::Identity& identity) {
    std::vector<std::string> lines;
    // Fixed street-to-country order; missing or empty parts are skipped, so the result may be
    // empty.
    for (const auto* part : {&identity.address1, &identity.address2, &identity.address3, &identity.city,
                             &identity.state, &identity.postalCode, &identity.country}) {
        if (present(*part)) lines.push_back(**part);
    }
    return lines;
}

QString DisplayText::customFieldLabel(const davivived::VaultItem::CustomField& field) {
    // A missing name falls back to "Field"; a set but empty name gives an empty label.
    return field.name ? qText(*field.name) : tr("Field");
}

DisplayText::EmptyState DisplayText::codesEmptyState(const QString& query) {
    if (query.isEmpty()) {
        return {tr("No One-Time Codes"), QStringLiteral("clock.badge.questionmark"),
                tr("Items with a verification-code secret appear here. Add one to a login and sync.")};
    }
    return {tr("No Matches"), QStringLiteral("magnifyingglass"),
            tr("No code matches \u201C") + query + QStringLiteral("\u201D.")};
}

std::vector<DisplayText::LargeTypeCell> DisplayText::largeTypeCells(std::string_view value) {
    std::vector<LargeTypeCell> cells;
    int position = 0;
    for (const std::string_view character : vaultstore::LargeType::characters(value)) {
        cells.push_back({qText(character), vaultstore::LargeType::characterClass(character), ++position});
    }
    return cells;
}

}  // namespace corvanta

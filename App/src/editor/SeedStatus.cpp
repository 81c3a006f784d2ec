/*
 * Classifies an item's TOTP seed and gives the translated line the editor shows for each class.
 */
#include "corvanta/editor/SeedStatus.hpp"

#include "davivived/text/UnicodeText.hpp"

#include <QCoreApplication>

namespace corvanta {

SeedStatus seedStatus(bool hasUnusableTotpSeed, std::string_view totpSeed) {
    // The unusable flag wins over the text: a seed that failed to read is reported as unreadable
    // even when blank.
    if (hasUnusableTotpSeed) return SeedStatus::unreadable;
    // Text of only spaces or newlines gets the hint, not an error.
    if (davivived::text::trimmingWhitespaceAndNewlines(totpSeed).empty()) return SeedStatus::hint;
    return SeedStatus::valid;
}

QString seedStatusText(SeedStatus status) {
    switch (status) {
        case SeedStatus::unreadable:
            return QCoreApplication::translate("SeedStatus", "This secret cannot be read as a code. Check for typos.");
        case SeedStatus::hint:
            return QCoreApplication::translate("SeedStatus", "A base32 secret or an otpauth:// link.");
        case SeedStatus::valid:
            break;
    }
    return QCoreApplication::translate("SeedStatus", "Valid \u2014 a code will appear on this item.");
}

}  // namespace corvanta

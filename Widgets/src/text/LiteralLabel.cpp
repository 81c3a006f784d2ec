/*
 * Doubles every '&' so a label shows it literally, not as a mnemonic.
 */
#include "corvanta/text/LiteralLabel.hpp"

namespace corvanta {

QString literalLabel(const QString& value) {
    QString label = value;
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return label;
}

}  // namespace corvanta

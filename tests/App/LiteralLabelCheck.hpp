#pragma once
// What a button, check box or menu entry shows for its text, by Qt's rule for shortcut marks:
// "&&" shows as "&", a single "&" is dropped (it marks the next character as the shortcut).
// The test compares this with the vault value the control was given.

#include <QString>

namespace corvanta::testing {

inline QString shownLabelText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            shown += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            ++i;
        }
    }
    return shown;
}

/// Vault values whose "&" a control could take for a shortcut mark.
inline const char* const kAmpersandValues[] = {"https://shop.example/cart?a=1&b=2", "https://a.example/Tom&&Jerry",
                                               "https://a.example/a&&&b", "https://x.example/&"};

}  // namespace corvanta::testing

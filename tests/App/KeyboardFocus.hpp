#pragma once
// Where the keyboard goes: the widgets Tab reaches from one that has the focus, as a person
// pressing Tab meets them.

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <vector>

namespace corvanta::testing {

/// Presses Tab from `from` (given the focus first) until the focus comes back to it, or
/// `limit` presses; the widgets the focus lands on, in order, `from` left out.
inline std::vector<QWidget*> tabStopsFrom(QWidget* from, int limit = 12) {
    from->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops;
    for (int press = 0; press < limit; ++press) {
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr) break;
        QTest::keyClick(focused, Qt::Key_Tab);
        focused = QApplication::focusWidget();
        if (focused == nullptr || focused == from) break;
        stops.push_back(focused);
    }
    return stops;
}

/// Of `stops`, those among `wanted`, in the order Tab reached them.
inline std::vector<QWidget*> onlyThese(const std::vector<QWidget*>& stops, const std::vector<QWidget*>& wanted) {
    std::vector<QWidget*> kept;
    for (QWidget* stop : stops) {
        for (QWidget* one : wanted) {
            if (stop == one) kept.push_back(stop);
        }
    }
    return kept;
}

}  // namespace corvanta::testing

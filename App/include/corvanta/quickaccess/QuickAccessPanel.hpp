#pragma once
// The frameless window that drops from the tray icon and holds the quick-access view. It
// opens next to the point it is given (the tray icon, or the main window's menu where no
// tray exists), kept inside the screen, and closes on Escape, on a second click of the
// icon, and when another window takes the focus; while the authentication prompt of an
// unlock is up it stays open, since that prompt takes the focus from it.

#include "corvanta/quickaccess/QuickAccessView.hpp"

#include <QFrame>
#include <QRect>

namespace corvanta {

class QuickAccessPanel final : public QFrame {
    Q_OBJECT

public:
    explicit QuickAccessPanel(QuickAccessServices services, QWidget* parent = nullptr);

    QuickAccessView* view() const { return view_; }

    /// Opens the panel next to `anchor` (global coordinates: the tray icon's area, or a
    /// point) and gives it the focus; an empty anchor opens it at the mouse pointer.
    void popUp(const QRect& anchor);
    /// Closes the panel when it is open, else opens it at `anchor`.
    void toggle(const QRect& anchor);

    /// Where the panel goes for `anchor` on a screen whose free area is `screen`: below the
    /// anchor when it is in the upper half, else above it, centred on it, inside the screen.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QuickAccessView* view_ = nullptr;
};

}  // namespace corvanta

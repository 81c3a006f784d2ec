#pragma once
// A push button that opens a menu, with its menu arrow drawn inside the button: after the
// text, clear of the right border by the same padding the text keeps from the left one, in the
// text colour of the button's face. Under a style sheet, the style's own arrow sits on the
// corner of the padding box, against the border, in a faint grey of the window's text colour.

#include <QPushButton>
#include <QSize>
#include <QString>

namespace corvanta {

class MenuButton final : public QPushButton {
    Q_OBJECT

public:
    explicit MenuButton(const QString& text, QWidget* parent = nullptr);

    /// From the button's right edge to the arrow's right end.
    static constexpr int kArrowInset = 14;
    static constexpr int kArrowWidth = 8;
    static constexpr int kArrowHeight = 4;
    /// The room the arrow takes beside the text: the arrow and a gap before it.
    static constexpr int kArrowRoom = kArrowWidth + 8;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvanta

#pragma once
// A push button that opens a menu, with its menu arrow drawn inside the button: after the
// text, clear of the right border by the same padding the text keeps from the left one (as a
// style sheet or the style sets it), in the text colour of the button's face. Under a style
// sheet, the style's own arrow sits on the corner of the padding box, against the border, in a
// faint grey of the window's text colour.

#include <QPushButton>
#include <QSize>
#include <QString>

namespace corvanta {

class MenuButton final : public QPushButton {
    Q_OBJECT

public:
    explicit MenuButton(const QString& text, QWidget* parent = nullptr);

    /// From the text's right end to the arrow.
    static constexpr int kArrowGap = 8;
    static constexpr int kArrowWidth = 8;
    static constexpr int kArrowHeight = 4;
    /// The room the arrow takes beside the text: the arrow and the gap before it.
    static constexpr int kArrowRoom = kArrowWidth + kArrowGap;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace corvanta

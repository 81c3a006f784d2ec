#pragma once
// A push button whose text is red, for an action that ends something (logging out). The red is
// chosen against the button's own face as the style draws it, normal and under the pointer, so
// that it reads at least 4.5:1 there whatever the scheme; it is chosen again after every change
// of palette, style or size. While disabled the button shows the scheme's disabled text.

#include <QPushButton>

#include <vector>

namespace corvanta {

class DestructiveButton final : public QPushButton {
    Q_OBJECT

public:
    explicit DestructiveButton(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The face's colours behind the text's lines, as the style paints it.
    std::vector<QColor> faceColours() const;
    void recolour();

    bool recolouring_ = false;
};

}  // namespace corvanta

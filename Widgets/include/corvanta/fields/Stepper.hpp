#pragma once
// A label with a pair of step buttons: the value is shown inside the label's text (e.g.
// "Length: 20") and changes one step at a time within its bounds. The owner sets the text.

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvanta {

class Stepper final : public QWidget {
    Q_OBJECT

public:
    explicit Stepper(int minimum, int maximum, QWidget* parent = nullptr);

    int value() const { return value_; }
    /// Shows the value (clamped to the bounds) without reporting a step.
    void setValue(int value);
    QString text() const;
    void setText(const QString& text);

    QToolButton* decrementButton() const { return down_; }
    QToolButton* incrementButton() const { return up_; }

signals:
    /// The user stepped to a new value (never outside the bounds).
    void stepped(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step(int delta);
    void updateButtons();

    int minimum_;
    int maximum_;
    int value_;
    QLabel* label_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* up_ = nullptr;
};

}  // namespace corvanta

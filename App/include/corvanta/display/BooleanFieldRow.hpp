#pragma once
// A yes-or-no value shown as a check-box symbol, "Yes" or "No" to accessibility tools.

#include <QString>
#include <QWidget>

class QLabel;

namespace corvanta {

/// A yes-or-no value as a check box symbol; no copy, no menu, no large type.
class BooleanFieldRow final : public QWidget {
    Q_OBJECT

public:
    BooleanFieldRow(const QString& label, bool isOn, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    QLabel* checkBox() const { return box_; }

private:
    bool on_;
    QLabel* box_ = nullptr;
};

}  // namespace corvanta

#pragma once
// The question a system asks before an application becomes an AutoFill provider: allow
// Corvanta to fill, or not. The answer is the caller's to apply.

#include <QDialog>

class QPushButton;

namespace autofill {

class ConsentDialog final : public QDialog {
    Q_OBJECT

public:
    explicit ConsentDialog(QWidget* parent = nullptr);

    QPushButton* allowButton() const { return allow_; }
    QPushButton* denyButton() const { return deny_; }

private:
    QPushButton* allow_ = nullptr;
    QPushButton* deny_ = nullptr;
};

}  // namespace autofill

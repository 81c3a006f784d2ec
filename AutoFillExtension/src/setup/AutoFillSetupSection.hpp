#pragma once
// The "AutoFill" section of the Settings window: the provider's state, a button that asks to
// switch it on (and opens the AutoFill settings when the user declines), a button that opens
// those settings, and a collapsible list of the steps. The state is asked afresh when the
// section is shown and whenever the application becomes active again.

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace corvanta {
class ApplicationActivity;
}

namespace autofill {

class AutoFillSetup;

class AutoFillSetupSection final : public QWidget {
    Q_OBJECT

public:
    /// `activity`: where "the application became active" comes from; none = the system's.
    explicit AutoFillSetupSection(AutoFillSetup* setup, corvanta::ApplicationActivity* activity = nullptr,
                                  QWidget* parent = nullptr);

    AutoFillSetup* setup() const { return setup_; }

    QLabel* statusLabel() const { return status_; }
    QProgressBar* spinner() const { return spinner_; }
    QPushButton* turnOnButton() const { return turnOn_; }
    QPushButton* settingsButton() const { return settings_; }
    QLabel* settingsSubtitle() const { return subtitle_; }
    QToolButton* stepsToggle() const { return stepsToggle_; }
    QWidget* steps() const { return steps_; }
    /// The marker of step 1, 2 or 3: its text ("1.") or, when done, empty with a check mark.
    QLabel* stepMarker(int step) const;
    QLabel* note() const { return note_; }
    QLabel* footer() const { return footer_; }

    /// The texts of the section, exactly.
    static QString noteText();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void update();
    void turnOn();

    AutoFillSetup* setup_;
    QLabel* status_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* turnOn_ = nullptr;
    QPushButton* settings_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QToolButton* stepsToggle_ = nullptr;
    QWidget* steps_ = nullptr;
    QLabel* markers_[3] = {nullptr, nullptr, nullptr};
    QLabel* note_ = nullptr;
    QLabel* footer_ = nullptr;
};

}  // namespace autofill

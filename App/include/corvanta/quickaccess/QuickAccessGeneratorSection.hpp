#pragma once
// The quick-access panel's generator page: "Back" above the generator panel, whose action
// "Copy Password" copies the generated value through the concealed clipboard and then
// reports it, so the panel can go back to its list; what the user selects or copies of the
// value by hand is concealed the same way. The generator keeps its own stored
// settings, shared with every other generator of the application.

#include <QWidget>

#include <functional>

class QToolButton;

namespace vaultstore {
class SettingsStore;
}

namespace corvanta {

class PasswordGeneratorView;
struct DisplayServices;

class QuickAccessGeneratorSection final : public QWidget {
    Q_OBJECT

public:
    QuickAccessGeneratorSection(DisplayServices& display, vaultstore::SettingsStore& settings,
                                std::function<void()> onBack, std::function<void()> onCopied,
                                QWidget* parent = nullptr);

    QToolButton* backButton() const { return back_; }
    PasswordGeneratorView* generator() const { return generator_; }

private:
    DisplayServices& display_;
    std::function<void()> onBack_;
    std::function<void()> onCopied_;
    QToolButton* back_ = nullptr;
    PasswordGeneratorView* generator_ = nullptr;
};

}  // namespace corvanta

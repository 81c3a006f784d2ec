#pragma once
// The generator as a popover under a button: the headline "Generate Password" over a generator
// panel whose action is "Use Password". Using a value hands it to the owner first and then
// closes the popover; a click outside closes it without a value.

#include "corvanta/generator/PasswordGeneratorView.hpp"

#include <QFrame>
#include <QString>

namespace vaultstore {
class SettingsStore;
}

namespace corvanta {

class GeneratorPopover final : public QFrame {
    Q_OBJECT

public:
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 12;
    static constexpr int kWidth = 320;

    /// `makeValueLabel` makes the label of the generated value (PasswordGeneratorView).
    explicit GeneratorPopover(vaultstore::SettingsStore& store, QWidget* parent = nullptr,
                              const PasswordGeneratorView::ValueLabelMaker& makeValueLabel = {});

    PasswordGeneratorView& generator() const { return *view_; }

    /// Opens the popover attached to the anchor's bounds: below its bottom edge, centred on it,
    /// kept on the anchor's screen.
    void popUp(QWidget* anchor);

signals:
    /// The user chose this value; emitted before the popover closes.
    void used(const QString& value);
    /// The popover closed, after a use or by dismissal.
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    PasswordGeneratorView* view_ = nullptr;
};

}  // namespace corvanta

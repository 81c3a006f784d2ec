#pragma once
// The AutoFill page of the system's settings, as the driver shows it: "AutoFill from" with a
// switch for Corvanta that writes the provider registry at once. A failed write is shown and
// the switch goes back to the registry's answer.

#include "setup/ProviderRegistry.hpp"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace autofill {

class ProviderSettingsPage final : public QWidget {
    Q_OBJECT

public:
    explicit ProviderSettingsPage(ProviderRegistry registry, QWidget* parent = nullptr);

    QCheckBox* corvantaSwitch() const { return switch_; }
    QLabel* errorLabel() const { return error_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply(bool enabled);

    ProviderRegistry registry_;
    QCheckBox* switch_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace autofill

#pragma once
// The colour scheme of every window, from the "appearance" setting: light or dark is the
// Fusion style with an explicit palette (Qt 6.4 has no colour-scheme switch of its own); the
// system choice puts back the style and palette the platform gave at start. Either style draws
// under ControlStyle, whose check-box outlines read on any of these palettes. It follows every
// change of the setting, so all windows recolour at once.

#include "corvanta/shell/StoredSettings.hpp"

#include <QObject>
#include <QPalette>
#include <QString>

namespace vaultstore {
class SettingsStore;
}

namespace corvanta {

class Appearance final : public QObject {
    Q_OBJECT

public:
    /// Remembers the platform's style and palette, applies the stored setting and follows it.
    explicit Appearance(vaultstore::SettingsStore& settings, QObject* parent = nullptr);

    AppearanceSetting current() const { return current_; }
    /// Applies a scheme to the running application.
    void apply(AppearanceSetting setting);

    /// The explicit palettes of the light and dark schemes.
    static QPalette lightPalette();
    static QPalette darkPalette();

private:
    vaultstore::SettingsStore& settings_;
    QString platformStyle_;
    QPalette platformPalette_;
    AppearanceSetting current_ = AppearanceSetting::system;
    bool applied_ = false;
};

}  // namespace corvanta

/*
 * Keeps the application's Qt style and palette in step with an integer appearance setting read
 * from the settings store. The constructor records the platform's own style name and palette
 * before changing anything, then applies the stored choice once. After that it reapplies the
 * choice whenever that key changes. Light and dark both install Fusion wrapped in ControlStyle
 * with a fixed palette, while system restores the recorded platform style and palette.
 */
#include "corvanta/shell/Appearance.hpp"

#include "corvanta/shell/ControlStyle.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace corvanta {

// The platform style and palette are captured in the initializers, before the first apply replaces
// them. baseName looks through proxy styles, so the underlying style's name is what gets kept.
Appearance::Appearance(vaultstore::SettingsStore& settings, QObject* parent)
    : QObject(parent),
      settings_(settings),
      platformStyle_(ControlStyle::baseName(QApplication::style())),
      platformPalette_(QApplication::palette()) {
    // Converts the stored integer with appearanceSetting, passing kAppearanceDefault as the
    // fallback value for the key.
    const auto read = [this] {
        return appearanceSetting(settings_.integer(QString::fromLatin1(kAppearanceKey), kAppearanceDefault));
    };
    apply(read());
    // valueChanged fires for every key, but only the appearance key leads to apply, which in turn
    // ignores a repeat of the current setting.
    connect(&settings_, &vaultstore::SettingsStore::valueChanged, this, [this, read](const QString& key) {
        if (key == QLatin1String(kAppearanceKey)) apply(read());
    });
}

void Appearance::apply(AppearanceSetting setting) {
    // applied_ makes the very first call run whatever current_ starts as; later calls with an
    // unchanged setting return without building a new style.
    if (applied_ && setting == current_) return;
    applied_ = true;
    current_ = setting;
    switch (setting) {
        case AppearanceSetting::light:
            // A fresh ControlStyle is built on each switch, and QApplication::setStyle takes
            // ownership of it.
            QApplication::setStyle(new ControlStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
            QApplication::setPalette(lightPalette());
            break;
        case AppearanceSetting::dark:
            QApplication::setStyle(new ControlStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
            QApplication::setPalette(darkPalette());
            break;
        case AppearanceSetting::system:
            // The platform's style, under the same outlines: its palette may be as dark as ours.
            if (!platformStyle_.isEmpty()) {
                if (QStyle* platform = QStyleFactory::create(platformStyle_)) {
                    QApplication::setStyle(new ControlStyle(platform));
                }
            }
            QApplication::setPalette(platformPalette_);
            break;
    }
}

QPalette Appearance::lightPalette() {
    QPalette p;
    const QColor window(0xf5, 0xf5, 0xf7);
    const QColor text(0x1d, 0x1d, 0x1f);
    const QColor accent(0x00, 0x7a, 0xff);
    // setColor without a group sets the role in every colour group, so these colours hold for
    // active, inactive and disabled alike.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf0, 0xf0, 0xf2));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x1d, 0x1d, 0x1f, 0x66));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfd));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xe5, 0xe5, 0xea));
    p.setColor(QPalette::Mid, QColor(0xc7, 0xc7, 0xcc));
    p.setColor(QPalette::Dark, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00, 0x40));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    // darker(130) divides the value by 1.3, taking the accent's 255 down to about 196.
    p.setColor(QPalette::LinkVisited, accent.darker(130));
    // Only disabled text roles differ: the text colour at alpha 0x55, about a third opaque
    // (85/255), against 0x66 (40%) for placeholders.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(0x1d, 0x1d, 0x1f, 0x55));
    }
    return p;
}

QPalette Appearance::darkPalette() {
    QPalette p;
    const QColor window(0x1e, 0x1e, 0x20);
    const QColor text(0xf2, 0xf2, 0xf7);
    const QColor accent(0x0a, 0x84, 0xff);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x28));
    p.setColor(QPalette::ToolTipBase, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xf2, 0xf2, 0xf7, 0x66));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x45, 0x3a));
    p.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4a));
    p.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::Mid, QColor(0x2c, 0x2c, 0x2e));
    p.setColor(QPalette::Dark, QColor(0x15, 0x15, 0x17));
    p.setColor(QPalette::Shadow, QColor(0x00, 0x00, 0x00, 0x80));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent.lighter(130));
    // Fades the light text to the same share as the light palette does, so disabled text keeps the
    // same relative strength in both schemes.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(0xf2, 0xf2, 0xf7, 0x55));
    }
    return p;
}

}  // namespace corvanta

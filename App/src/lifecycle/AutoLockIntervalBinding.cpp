/*
 * Keeps the session's auto-lock interval equal to the one stored in the settings. It applies the
 * setting at construction and again each time that key changes.
 */
#include "corvanta/lifecycle/AutoLockIntervalBinding.hpp"

namespace corvanta {

vaultstore::AutoLockInterval AutoLockIntervalBinding::interval(std::int64_t seconds) {
    // A stored number that matches no known interval falls back to five minutes.
    return vaultstore::AutoLockInterval::fromRawValue(seconds).value_or(vaultstore::AutoLockInterval::fiveMinutes);
}

vaultstore::AutoLockInterval AutoLockIntervalBinding::interval(const vaultstore::SettingsStore& settings) {
    return interval(settings.integer(QString::fromLatin1(kKey), kDefaultSeconds));
}

AutoLockIntervalBinding::AutoLockIntervalBinding(vaultstore::AppSession& session, vaultstore::SettingsStore& settings,
                                                 QObject* parent)
    : QObject(parent), session_(session), settings_(settings) {
    apply();
    connect(&settings_, &vaultstore::SettingsStore::valueChanged, this, [this](const QString& key) {
        // Changes to any other settings key leave the interval alone.
        if (key == QLatin1String(kKey)) apply();
    });
}

AutoLockIntervalBinding::~AutoLockIntervalBinding() = default;

void AutoLockIntervalBinding::apply() {
    session_.setAutoLock(interval(settings_));
}

}  // namespace corvanta

#pragma once
// Keeps the session's auto-lock interval in step with the stored "autoLockInterval" setting
// (seconds): set once when the binding is built and again on every change of the setting,
// whichever window changed it.

#include "vaultstore/session/AppSession.hpp"
#include "vaultstore/session/AutoLockInterval.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <QObject>
#include <QString>

#include <cstdint>

namespace corvanta {

class AutoLockIntervalBinding final : public QObject {
    Q_OBJECT

public:
    /// The setting's key.
    static constexpr const char* kKey = "autoLockInterval";
    /// The seconds the setting holds while it was never written.
    static constexpr std::int64_t kDefaultSeconds = 300;

    /// The interval for the stored seconds: 0, 60, 300, 900 and 3600 are their interval, -1
    /// is never, every other value (and an absent or unreadable one) five minutes.
    static vaultstore::AutoLockInterval interval(std::int64_t seconds);
    /// The interval `settings` holds now.
    static vaultstore::AutoLockInterval interval(const vaultstore::SettingsStore& settings);

    /// Sets the session's interval from `settings` at once and follows every change of the
    /// setting. The application builds one at start-up, with its controllers, over its one
    /// session and its one settings store; both must outlive the binding.
    AutoLockIntervalBinding(vaultstore::AppSession& session, vaultstore::SettingsStore& settings,
                            QObject* parent = nullptr);
    ~AutoLockIntervalBinding() override;

    AutoLockIntervalBinding(const AutoLockIntervalBinding&) = delete;
    AutoLockIntervalBinding& operator=(const AutoLockIntervalBinding&) = delete;

private:
    void apply();

    vaultstore::AppSession& session_;
    vaultstore::SettingsStore& settings_;
};

}  // namespace corvanta

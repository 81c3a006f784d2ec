// The session's auto-lock interval follows the stored "autoLockInterval" setting: read when
// the binding is built, and again on every change made through the one settings store.

#include "CoreTestMain.hpp"

#include "corvanta/lifecycle/AutoLockIntervalBinding.hpp"

#include "ExternalCommand.hpp"
#include "RecordingIdentityPublisher.hpp"
#include "davivived/net/UrlSession.hpp"
#include "vaultstore/storage/InMemoryKeyStore.hpp"

#include <gtest/gtest.h>

#include <QSettings>

#include <memory>
#include <optional>

namespace {

using corvanta::AutoLockIntervalBinding;
using vaultstore::AutoLockInterval;

// Each test has its own temporary folder holding settings.ini, and a session with an in-memory key
// store and neither usage log nor refresh token store.
struct BindingTest : ::testing::Test {
    corvanta::testing::TemporaryFolder folder;
    QString settingsFile = QString::fromStdString((folder / "settings.ini").string());
    vaultstore::AppSession session{vaultstore::VaultCache(folder.path()),
                                   std::make_shared<vaultstore::InMemoryKeyStore>(),
                                   std::make_shared<vaultstore::LiveRemoteVaultLogin>(davivived::UrlSession::shared()),
                                   std::make_shared<corvanta::testing::RecordingIdentityPublisher>(),
                                   std::nullopt,
                                   std::nullopt,
                                   davivived::UrlSession::shared()};
};

TEST_F(BindingTest, StoredSecondsGiveTheirInterval) {
    // clang-format off
    const struct { const char* stored; AutoLockInterval expected; } cases[] = {
        {nullptr, AutoLockInterval::fiveMinutes},  // never written
        {"0", AutoLockInterval::immediately},
        {"60", AutoLockInterval::oneMinute},
        {"300", AutoLockInterval::fiveMinutes},
        {"900", AutoLockInterval::fifteenMinutes},
        {"3600", AutoLockInterval::oneHour},
        {"-1", AutoLockInterval::never},
        {"301", AutoLockInterval::fiveMinutes},
        {"120", AutoLockInterval::fiveMinutes},
        {"-2", AutoLockInterval::fiveMinutes},
        {"soon", AutoLockInterval::fiveMinutes},
        {"", AutoLockInterval::fiveMinutes},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(absent)");
        {
            // Written as another process (or an earlier run) left the file.
            QSettings file(settingsFile, QSettings::IniFormat);
            // Clears what the previous case left before writing this one.
            file.clear();
            // The value is written as text, so the binding must parse it; only 0, 60, 300, 900,
            // 3600 and -1 map to an interval, and 301, 120, -2, "soon", an empty value or an
            // absent key all give five minutes.
            if (c.stored != nullptr) file.setValue(QStringLiteral("autoLockInterval"), QString::fromLatin1(c.stored));
        }
        vaultstore::SettingsStore settings(settingsFile);
        // The session first gets a value other than the expected one, so the check shows that the
        // binding set it rather than it being left over.
        session.setAutoLock(AutoLockInterval::immediately == c.expected ? AutoLockInterval::never
                                                                        : AutoLockInterval::immediately);
        // Building the binding reads the stored setting and applies it to the session.
        const AutoLockIntervalBinding binding(session, settings);
        EXPECT_EQ(session.autoLock(), c.expected);
    }
}

TEST_F(BindingTest, EveryChangeOfTheSettingReachesTheSessionAtOnce) {
    vaultstore::SettingsStore settings(settingsFile);
    const AutoLockIntervalBinding binding(session, settings);
    ASSERT_EQ(session.autoLock(), AutoLockInterval::fiveMinutes);

    // A change through the same store reaches the session before setValue returns.
    settings.setValue(QStringLiteral("autoLockInterval"), 3600);
    EXPECT_EQ(session.autoLock(), AutoLockInterval::oneHour);
    settings.setValue(QStringLiteral("autoLockInterval"), -1);
    EXPECT_EQ(session.autoLock(), AutoLockInterval::never);
    settings.setValue(QStringLiteral("autoLockInterval"), 0);
    EXPECT_EQ(session.autoLock(), AutoLockInterval::immediately);
    // Removing the key falls back to five minutes, as an absent key does.
    settings.remove(QStringLiteral("autoLockInterval"));
    EXPECT_EQ(session.autoLock(), AutoLockInterval::fiveMinutes);

    // Another key leaves the interval alone, even when the session's was changed directly.
    session.setAutoLock(AutoLockInterval::oneMinute);
    // A change to another key does not apply the stored interval again.
    settings.setValue(QStringLiteral("vaultSort"), QStringLiteral("nameDescending"));
    EXPECT_EQ(session.autoLock(), AutoLockInterval::oneMinute);
}

}  // namespace

// The plug-in's secondary texts as they reach the screen, in a light and a dark scheme and
// under desktop palettes whose window and base are of opposite lightness: the user names under
// the picker's rows, the descriptions of its empty and refusal states and the note on the
// driver's AutoFill settings page all read at 4.5:1 at least on what is painted behind them,
// also after a switch of scheme; so do the password typed into the unlock screen, the picker's
// empty state over its list, and the red messages of the unlock screen and the settings page, the
// latter also on screens built in the light scheme and switched to each of the others.

#include "../App/SchemeTestSupport.hpp"
#include "AutoFillTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "driver/ProviderSettingsPage.hpp"
#include "screens/AutoFillRootView.hpp"
#include "screens/ContentUnavailableView.hpp"
#include "screens/ItemListModel.hpp"
#include "setup/ProviderRegistry.hpp"

#include "ExternalCommand.hpp"
#include "platform/auth/ScriptedAuthenticator.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QStyleFactory>
#include <QTest>

#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace autofill;
using corvanta::testing::inkContrast;
using corvanta::testing::typedTextContrast;

namespace {

/// A desktop palette whose window is of one scheme and whose base (with its text) of the other.
QPalette mixed(const QPalette& window, const QPalette& base) {
    QPalette palette = window;
    for (const auto role : {QPalette::Base, QPalette::AlternateBase, QPalette::Text, QPalette::PlaceholderText}) {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, role, base.color(group, role));
        }
    }
    return palette;
}

/// The schemes the driver meets: Fusion's own light palette, which it shows on a desktop
/// without a theme, a dark one as a dark desktop theme hands it, and the two mixed from them.
std::vector<std::pair<const char*, QPalette>> schemes() {
    QPalette dark;
    const QColor text(0xf0, 0xf0, 0xf0);
    dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x34));
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x26));
    dark.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2e));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::PlaceholderText, QColor(0xf0, 0xf0, 0xf0, 0x80));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    const QPalette light = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    return {{"light", light},
            {"dark", dark},
            {"dark window, light base", mixed(dark, light)},
            {"light window, dark base", mixed(light, dark)}};
}

class ReadableTextTest : public ::testing::Test {
protected:
    corvanta::testing::FusionStyleScope fusion_;
};

davivived::VaultItem login(std::string name, std::optional<std::string> username) {
    return davivived::VaultItem{
        .id = "id-" + name, .name = std::move(name), .content = davivived::VaultItem::Login{.username = username}};
}

TEST_F(ReadableTextTest, AnUnselectedRowsUserNameReadsOnTheList) {
    for (const auto& [name, scheme] : schemes()) {
        SCOPED_TRACE(name);
        QApplication::setPalette(scheme);
        ItemListModel model;
        QListView list;
        list.setModel(&model);
        list.setItemDelegate(new ItemRowDelegate(&list));
        list.resize(360, 200);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        // The user name's pixels are those that it changes.
        const auto drawn = [&list] {
            list.doItemsLayout();
            QCoreApplication::processEvents();
            return list.viewport()->grab().toImage();
        };
        model.setItems({login("Bank", "sam@example.org")});
        const QImage withName = drawn();
        model.setItems({login("Bank", "")});
        const QImage without = drawn();
        ASSERT_EQ(withName.size(), without.size());
        QRect user;
        for (int y = 0; y < withName.height(); ++y) {
            for (int x = 0; x < withName.width(); ++x) {
                if (withName.pixel(x, y) != without.pixel(x, y)) user |= QRect(x, y, 1, 1);
            }
        }
        ASSERT_FALSE(user.isEmpty());
        // The row is drawn taller with a second line; its ground is the list's base all the same.
        const QColor ground = withName.pixelColor(2, user.center().y());
        EXPECT_EQ(ground, scheme.color(QPalette::Base));
        EXPECT_GE(inkContrast(withName, user, ground), 4.5);
    }
}

/// The contrast of a label's text on the ground beside it, as the window draws them.
double labelContrast(QWidget& window, QLabel* label) {
    const QImage shot = window.grab().toImage();
    const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
    const QColor ground = shot.pixelColor(area.left() - 2 < 0 ? area.right() + 2 : area.left() - 2, area.center().y());
    return inkContrast(shot, area, ground);
}

TEST_F(ReadableTextTest, AnEmptyStatesDescriptionReadsBuiltInEitherSchemeAndAfterASwitch) {
    const auto all = schemes();
    for (const auto& [first, second] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 0}}) {
        QApplication::setPalette(all[first].second);
        ContentUnavailableView view(QStringLiteral("No Matches"), QStringLiteral("magnifyingglass"),
                                    QStringLiteral("Search to use a login saved for another site."),
                                    ContentUnavailableView::Ground::window);
        view.resize(420, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* description = view.findChild<QLabel*>(QStringLiteral("description"));
        ASSERT_NE(description, nullptr);
        EXPECT_GE(labelContrast(view, description), 4.5) << all[first].first;
        QApplication::setPalette(all[second].second);
        QCoreApplication::processEvents();
        EXPECT_GE(labelContrast(view, description), 4.5) << all[first].first << " then " << all[second].first;
    }
}

/// The contrast of a label's text on the ground inside its own leading edge, which its centred
/// text leaves bare, as the window draws them (with whatever shows through the label).
double centredLabelContrast(QWidget& window, QLabel* label) {
    const QImage shot = window.grab().toImage();
    const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
    return inkContrast(shot, area, shot.pixelColor(area.left() + 1, area.center().y()));
}

/// The picker over `vault`'s cache for a site none of its logins is for, shown on its unlock
/// screen.
std::unique_ptr<AutoFillRootView> shownPicker(autofill::testing::VaultFolder& vault) {
    auto picker = std::make_unique<AutoFillRootView>(AutoFillRootView::Inputs{
        .unlocker = vault.unlocker(),
        .serviceHosts = {"nowhere.example"},
        .requiresOneTimeCode = false,
        .requiresPasskeyFor = std::nullopt,
        .onPick = [](const davivived::VaultItem&) {},
        .onCancel = [] {},
        .authenticator = std::make_shared<platform::ScriptedAuthenticator>(std::set<platform::AuthPolicy>{}),
    });
    picker->resize(440, 560);
    picker->show();
    return picker;
}

TEST_F(ReadableTextTest, ThePickersTypedPasswordMessageAndEmptyStateReadOnTheirGrounds) {
    autofill::testing::VaultFolder vault;
    vault.writeCache();
    for (const auto& [name, scheme] : schemes()) {
        SCOPED_TRACE(name);
        QApplication::setPalette(scheme);
        const auto shown = shownPicker(vault);
        AutoFillRootView& picker = *shown;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
        // The unlock screen's field, on the window, masked.
        corvanta::OutlinedTextField& field = *picker.unlockView()->passwordField();
        field.setText(QString::fromStdString(autofill::testing::fixture().text("password")));
        EXPECT_GE(typedTextContrast(field), 4.5) << "the typed password";
        // A refused password's message, in red on the window.
        auto* message = picker.unlockView()->findChild<QLabel*>(QStringLiteral("errorMessage"));
        ASSERT_NE(message, nullptr);
        message->setText(QStringLiteral("Incorrect master password."));
        message->show();
        EXPECT_GE(centredLabelContrast(picker, message), 4.5) << "the unlock screen's message";
        message->hide();
        picker.unlockView()->unlock();
        ASSERT_TRUE(autofill::testing::waitFor([&] { return picker.isUnlocked(); }));
        // No login for the site: the empty state lies over the list, whose base shows through.
        ContentUnavailableView& empty = *picker.emptyState();
        ASSERT_TRUE(empty.isVisible());
        for (const char* part : {"title", "description"}) {
            auto* label = empty.findChild<QLabel*>(QString::fromLatin1(part));
            ASSERT_NE(label, nullptr);
            EXPECT_GE(centredLabelContrast(picker, label), 4.5) << "the empty state's " << part;
        }
    }
}

TEST_F(ReadableTextTest, TheSettingsPagesNoteAndMessageRead) {
    corvanta::testing::TemporaryFolder folder;
    for (const auto& [name, scheme] : schemes()) {
        SCOPED_TRACE(name);
        QApplication::setPalette(scheme);
        ProviderSettingsPage page{ProviderRegistry(folder.path())};
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QLabel* note = nullptr;
        for (QLabel* label : page.findChildren<QLabel*>()) {
            if (label->text().startsWith(QLatin1String("Apps that are switched on"))) note = label;
        }
        ASSERT_NE(note, nullptr);
        EXPECT_GE(labelContrast(page, note), 4.5);
        // The message of a setting that could not be saved, in red on the window.
        page.errorLabel()->setText(QStringLiteral("The setting could not be saved."));
        page.errorLabel()->show();
        EXPECT_GE(labelContrast(page, page.errorLabel()), 4.5) << "the error message";
    }
}

/// A view built in the light scheme and left open while the desktop switches to each of the other
/// schemes: its red message reads on the window of each.
template <typename Measure>
void expectReadsAfterEachSwitch(QWidget& view, const Measure& measure) {
    const auto all = schemes();
    EXPECT_GE(measure(), 4.5) << all.front().first;
    for (std::size_t next = 1; next < all.size(); ++next) {
        QApplication::setPalette(all[next].second);
        QCoreApplication::processEvents();
        EXPECT_GE(measure(), 4.5) << "built light, switched to " << all[next].first;
    }
    view.hide();
}

TEST_F(ReadableTextTest, TheRedMessagesReadAfterASwitchOfScheme) {
    QApplication::setPalette(schemes().front().second);
    {
        autofill::testing::VaultFolder vault;
        vault.writeCache();
        const auto shown = shownPicker(vault);
        AutoFillRootView& picker = *shown;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
        auto* message = picker.unlockView()->findChild<QLabel*>(QStringLiteral("errorMessage"));
        ASSERT_NE(message, nullptr);
        message->setText(QStringLiteral("Incorrect master password."));
        message->show();
        SCOPED_TRACE("the unlock screen's message");
        expectReadsAfterEachSwitch(picker, [&] { return centredLabelContrast(picker, message); });
    }
    QApplication::setPalette(schemes().front().second);
    corvanta::testing::TemporaryFolder folder;
    ProviderSettingsPage page{ProviderRegistry(folder.path())};
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.errorLabel()->setText(QStringLiteral("The setting could not be saved."));
    page.errorLabel()->show();
    SCOPED_TRACE("the settings page's message");
    expectReadsAfterEachSwitch(page, [&] { return labelContrast(page, page.errorLabel()); });
}

}  // namespace

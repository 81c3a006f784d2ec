// The generated password where the application shows it, the item editor's popover and the
// quick-access panel, on a display of the program's own (Xvfb), with real X input and xclip
// reading the selections as another program would. What the user selects of it goes into
// PRIMARY marked as a secret, what the user copies goes through the concealed clipboard, and
// neither is left there thirty seconds later or once the vault is locked.

#include "ChildProcess.hpp"
#include "PrivateDisplayTestMain.hpp"
#include "QuickAccessFixture.hpp"
#include "UnwrittenSession.hpp"
#include "XClipboard.hpp"
#include "XInput.hpp"
#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/SelectionGuard.hpp"
#include "corvanta/editor/EditorSession.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "corvanta/editor/LoginEditSection.hpp"
#include "corvanta/generator/GeneratorPopover.hpp"
#include "corvanta/generator/PasswordGeneratorView.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"
#include "corvanta/quickaccess/QuickAccessGeneratorSection.hpp"
#include "platform/clipboard/QtClipboard.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::clickAt;
using corvanta::testing::handSelectionsAway;
using corvanta::testing::kClipboard;
using corvanta::testing::kPrimary;
using corvanta::testing::menuEntry;
using corvanta::testing::openedPopupMenu;
using corvanta::testing::pressKeys;
using corvanta::testing::selectionTargets;
using corvanta::testing::UnwrittenSession;
using corvanta::testing::waitUntil;
using corvanta::testing::xclipOn;

namespace {

// Put into both PRIMARY and CLIPBOARD before each case, so any other text found there later was
// written by the application during that case.
const QByteArray kTheirs = "their text";
// The target name that flags an offered selection as a secret; the tests look for it among the
// targets xclip lists for a selection.
const QString kMarker = QString::fromLatin1(platform::QtClipboard::secretHintType);

// Reads a selection through xclip's output mode, which is a separate process, so the text is what
// another X client gets and not what the application's own clipboard object holds.
QString selectionText(const QString& selection) {
    return xclipOn(selection, {QStringLiteral("-o")});
}

// The item the editor opens: a login whose content sets only a username.
davivived::VaultItem login() {
    return {.id = "login-1", .name = "Mail", .content = davivived::VaultItem::Login{.username = "alex"}};
}

// One place that shows a generator: opened by `open`, which returns its panel.
class GeneratorSecretCopyTest : public corvanta::testing::QuickAccessFixture {
protected:
    // Each object built here wraps the one built before it. The guard takes the logged-in session,
    // the concealed clipboard takes the system clipboard, and the services take the concealed
    // clipboard. The guard and the concealed clipboard share the display's scheduler, so advancing
    // that scheduler drives their timers.
    void SetUp() override {
        serveAccount();
        logIn();
        guard_.emplace(*session_, display_.scheduler.scheduler());
        system_.emplace();
        concealed_.emplace(*system_, display_.scheduler.scheduler());
        services_.emplace(DisplayServices{*concealed_, display_.ticker, {}});
    }

    // The windows go first because the editor holds a pointer to the concealed clipboard and the
    // quick-access page holds the services. After that, each wrapper is destroyed before the
    // object it wraps.
    void TearDown() override {
        editor_.reset();
        panel_.reset();
        services_.reset();
        concealed_.reset();
        system_.reset();
        guard_.reset();
    }

    // The generator of the item editor's popover, opened from "Generate Password".
    PasswordGeneratorView* openEditorPopover() {
        // The editor gets the activity object and the concealed clipboard directly. The fixture
        // must keep them alive for as long as editor_ exists.
        editor_ =
            std::make_unique<ItemEditorView>(editorSession_, login(), settings_, nullptr, &activity_, &*concealed_);
        editor_->show();
        editor_->activateWindow();
        // This is EXPECT and not ASSERT because gtest's ASSERT macros only work in functions
        // returning void. A failure is recorded and the method carries on; the caller's ASSERT_NE
        // on the result then stops the case.
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor_.get()));
        // A failed cast or a missing popover returns null, which the caller reports as a failure.
        auto* section = qobject_cast<LoginEditSection*>(editor_->kindSection());
        if (section == nullptr) return nullptr;
        // The popover is read only after the click, since the click is what opens it.
        section->generateButton()->click();
        GeneratorPopover* popover = section->popover();
        if (popover == nullptr) return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover));
        return &popover->generator();
    }

    // The generator page of the quick-access panel.
    PasswordGeneratorView* openQuickAccessPage() {
        // The page sits in a plain top-level widget. Its parent pointer hands ownership to panel_,
        // so resetting panel_ destroys the page and its generator too.
        panel_ = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(panel_.get());
        auto* page = new QuickAccessGeneratorSection(*services_, settings_, {}, {}, panel_.get());
        column->addWidget(page);
        // The window is 320 pixels wide and takes its height from the layout's size hint.
        panel_->resize(320, panel_->sizeHint().height());
        panel_->show();
        panel_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
        return page->generator();
    }

    // Triple-clicks the generated value; returns the value once PRIMARY holds it.
    QString selectByHand(PasswordGeneratorView* generator) {
        // The value widget is looked up by object name, so renaming it breaks every test in this
        // file.
        auto* value = generator->findChild<QWidget*>(QStringLiteral("generatedValue"));
        if (value == nullptr) {
            ADD_FAILURE() << "no generated value";
            return {};
        }
        // The value is read before clicking, so the comparison is against what the generator
        // showed.
        const QString whole = generator->generated();
        // The click lands 4 pixels in from the left edge, at half the widget's height, so it falls
        // on the text itself.
        clickAt(value, QPoint(4, value->height() / 2), 1, 3);
        // This polls for up to 5 seconds because xclip only sees the text once the application has
        // claimed PRIMARY through the X server. On failure, the message shows what PRIMARY held
        // instead.
        EXPECT_TRUE(waitUntil([&] { return selectionText(kPrimary) == whole; }, 5s))
            << selectionText(kPrimary).toStdString();
        return whole;
    }

    // These are optionals so that SetUp can build them after logIn and TearDown can destroy them
    // in a fixed order.
    std::optional<SelectionGuard> guard_;
    std::optional<platform::QtClipboard> system_;
    std::optional<ClipboardHelper> concealed_;
    std::optional<DisplayServices> services_;
    ApplicationActivity activity_;
    UnwrittenSession editorSession_;
    std::unique_ptr<ItemEditorView> editor_;
    std::unique_ptr<QWidget> panel_;
};

TEST_F(GeneratorSecretCopyTest, TheGeneratedValueIsSelectedAndCopiedAsASecretAndClearedThirtySecondsLater) {
    struct Case {
        const char* name;
        std::function<PasswordGeneratorView*()> open;
        bool fromTheMenu;  // else Ctrl+C
    };
    const Case cases[] = {
        {"the editor's popover, Ctrl+C", [this] { return openEditorPopover(); }, false},
        {"the quick-access panel, Ctrl+C", [this] { return openQuickAccessPage(); }, false},
        {"the quick-access panel, the menu's Copy", [this] { return openQuickAccessPage(); }, true},
    };
    // All cases share one fixture. Each iteration resets both windows at its end, so the next
    // opener starts from scratch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both selections are handed to kTheirs first, so nothing a previous case put there can
        // satisfy this case's checks.
        ASSERT_TRUE(handSelectionsAway(kTheirs, kTheirs));
        PasswordGeneratorView* generator = c.open();
        ASSERT_NE(generator, nullptr);
        // The generator must already show a value when it opens; nothing here asks it to generate
        // one.
        ASSERT_FALSE(generator->generated().isEmpty());

        const QString whole = selectByHand(generator);
        // Selecting by hand alone must already put the secret marker on PRIMARY.
        EXPECT_TRUE(selectionTargets(kPrimary).contains(kMarker))
            << selectionTargets(kPrimary).join(u' ').toStdString();

        auto* value = generator->findChild<QWidget*>(QStringLiteral("generatedValue"));
        ASSERT_NE(value, nullptr);
        if (c.fromTheMenu) {
            // Uses the same point as the selecting click; per the next test's comment, this opens
            // the value's own menu.
            clickAt(value, QPoint(4, value->height() / 2), 3);
            QMenu* menu = openedPopupMenu();
            ASSERT_NE(menu, nullptr);
            QAction* copy = menuEntry(menu, QStringLiteral("Copy"));
            ASSERT_NE(copy, nullptr);
            clickAt(menu, menu->actionGeometry(copy).center());
        } else {
            pressKeys(QStringLiteral("ctrl+c"));
        }
        // This is ASSERT because the expiry checks below mean nothing unless CLIPBOARD holds the
        // value.
        ASSERT_TRUE(waitUntil([&] { return selectionText(kClipboard) == whole; }, 5s))
            << selectionText(kClipboard).toStdString();
        EXPECT_TRUE(selectionTargets(kClipboard).contains(kMarker))
            << selectionTargets(kClipboard).join(u' ').toStdString();

        // Moves the shared scheduler 31 seconds ahead, one past thirty, without waiting in real
        // time. Only timers that run on that scheduler fire.
        display_.scheduler.advance(31s);
        // Clearing means the selection ends up empty. The kTheirs text put there at the start does
        // not come back.
        EXPECT_TRUE(waitUntil([] { return selectionText(kPrimary).isEmpty(); }, 5s));
        EXPECT_TRUE(waitUntil([] { return selectionText(kClipboard).isEmpty(); }, 5s));
        // The session is still unlocked, so the clearing came from the timers and not from a lock.
        EXPECT_EQ(session_->state(), State::unlocked);
        editor_.reset();
        panel_.reset();
    }
}

// No row around the generated value offers a menu of its own: a right click with nothing
// selected opens the value's menu, whose Copy takes the whole value through the concealed
// clipboard and leaves PRIMARY alone.
TEST_F(GeneratorSecretCopyTest, ARightClickWithNothingSelectedOffersToCopyTheWholeValue) {
    struct Place {
        const char* name;
        std::function<PasswordGeneratorView*()> open;
    };
    const Place places[] = {
        {"the editor's popover", [this] { return openEditorPopover(); }},
        {"the quick-access panel", [this] { return openQuickAccessPage(); }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        ASSERT_TRUE(handSelectionsAway(kTheirs, kTheirs));
        PasswordGeneratorView* generator = place.open();
        ASSERT_NE(generator, nullptr);
        auto* value = generator->findChild<QWidget*>(QStringLiteral("generatedValue"));
        ASSERT_NE(value, nullptr);
        const QString whole = generator->generated();
        ASSERT_FALSE(whole.isEmpty());

        // Nothing has been selected yet, so this is the case where the menu must still offer the
        // whole value.
        clickAt(value, QPoint(4, value->height() / 2), 3);
        QMenu* menu = openedPopupMenu();
        ASSERT_NE(menu, nullptr);
        QAction* selectAll = menuEntry(menu, QStringLiteral("Select All"));
        ASSERT_NE(selectAll, nullptr);
        // Select All is enabled even though nothing is selected.
        EXPECT_TRUE(selectAll->isEnabled());
        QAction* copy = menuEntry(menu, QStringLiteral("Copy"));
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isEnabled());
        clickAt(menu, menu->actionGeometry(copy).center());
        ASSERT_TRUE(waitUntil([&] { return selectionText(kClipboard) == whole; }, 5s))
            << selectionText(kClipboard).toStdString();
        EXPECT_TRUE(selectionTargets(kClipboard).contains(kMarker))
            << selectionTargets(kClipboard).join(u' ').toStdString();
        // Copy from the menu leaves PRIMARY holding kTheirs; it does not select the value.
        EXPECT_EQ(selectionText(kPrimary), QString::fromLatin1(kTheirs));
        editor_.reset();
        panel_.reset();
    }
}

TEST_F(GeneratorSecretCopyTest, NothingOfTheGeneratedValueStaysSelectedOnceTheVaultIsLocked) {
    const std::function<PasswordGeneratorView*()> openers[] = {[this] { return openEditorPopover(); },
                                                               [this] { return openQuickAccessPage(); }};
    for (const auto& open : openers) {
        // The previous iteration ended with the session locked, so it logs in again. The first
        // iteration relies on SetUp's logIn.
        if (session_->state() != State::unlocked) logIn();
        ASSERT_TRUE(handSelectionsAway(kTheirs, kTheirs));
        PasswordGeneratorView* generator = open();
        ASSERT_NE(generator, nullptr);
        // The returned value is not needed; only PRIMARY holding the selection matters here.
        selectByHand(generator);
        session_->lock(vaultstore::AppSession::LockReason::userRequested);
        // This is checked right after lock returns, with no waiting and no scheduler advance. The
        // lock itself must have emptied PRIMARY by the time it returns.
        EXPECT_EQ(selectionText(kPrimary), QString());
        // The windows are closed before the next opener, which starts again from the login above.
        editor_.reset();
        panel_.reset();
    }
}

}  // namespace

// Whether the controls read, measured on the pixels the screens draw: each scheme is applied as
// the program applies it (the "appearance" setting: light, dark, or the platform's own palette,
// here ones whose window and base differ in lightness, one where no colour reads on both, and
// Qt's default palette, which a desktop without a platform theme gives), the screens are built
// over the real session logged in to the loopback vault server, and one table of controls is
// measured in each, and again on screens built light and switched to each of the others and back.
// Unchecked boxes must stand out from their ground, symbols on button faces, on the window and
// on the base must read, the destructive text must read on its own face, the quick-access
// panel's links on the panel, the login and lock screens' red texts on the window and their
// prominent button's text on its filled face, and that face on the window; a disabled
// control still reads fainter than an enabled one. Text reads on the ground it is drawn on: what
// is typed into an outlined field on the window that shows through it, a list's second lines,
// kind symbols and headings on the list's base. The menus' symbols are measured again under a
// platform style that fills menu entries with the button colour.

#include "QuickAccessFixture.hpp"
#include "SchemeTestSupport.hpp"
#include "SettingsTestSupport.hpp"
#include "WidgetTestMain.hpp"

#include "corvanta/browser/VaultBrowserView.hpp"
#include "corvanta/browser/VaultItemDelegate.hpp"
#include "corvanta/browser/VaultItemListModel.hpp"
#include "corvanta/display/CodesListView.hpp"
#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/display/ItemDetailView.hpp"
#include "corvanta/display/PlainFieldRow.hpp"
#include "corvanta/editor/EditorSession.hpp"
#include "corvanta/editor/ItemEditorView.hpp"
#include "corvanta/editor/ItemKindSection.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/generator/GeneratorPopover.hpp"
#include "corvanta/generator/PasswordGeneratorModel.hpp"
#include "corvanta/generator/PasswordGeneratorView.hpp"
#include "corvanta/quickaccess/QuickAccessGeneratorSection.hpp"
#include "corvanta/settings/SettingsView.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "corvanta/shell/ControlStyle.hpp"
#include "corvanta/unlock/LockView.hpp"
#include "corvanta/unlock/LoginView.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace corvanta;
using namespace corvanta::testing;
using davivived::SecureString;
using davivived::VaultItem;
using vaultstore::GeneratorSettings;

namespace {

/// Text on non-text grounds and symbols: the floors the guidelines set.
constexpr double kTextFloor = 4.5;
constexpr double kSymbolFloor = activeSymbolContrast;
/// How much of its enabled contrast a disabled control keeps at most: enough less to see.
constexpr double kVisiblyFainter = 0.75;
/// What a disabled box's tick still reads on the box's fill: faded, still there.
constexpr double kDisabledMarkFloor = 2.0;

/// A platform palette of the kind some desktops hand over: the window and the base of opposite
/// lightness, each with a text colour that reads on it.
QPalette mixedPalette(bool darkWindow) {
    QPalette palette = darkWindow ? Appearance::darkPalette() : Appearance::lightPalette();
    const QPalette other = darkWindow ? Appearance::lightPalette() : Appearance::darkPalette();
    for (const auto role : {QPalette::Base, QPalette::AlternateBase, QPalette::Text, QPalette::PlaceholderText}) {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, role, other.color(group, role));
        }
    }
    return palette;
}

/// The palette Qt hands over where the desktop gives none (no platform theme, as the offscreen
/// platform here and the screenshots under a bare X server): Fusion's own, whose disabled
/// colours put the base equal to the window.
QPalette qtDefaultPalette() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

/// A platform palette where no one colour reads on both the window and the base: a mid-grey
/// window with black text beside a dark base with white text.
QPalette noSharedColourPalette() {
    QPalette palette = Appearance::lightPalette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, QColor(0x95, 0x95, 0x95));
        palette.setColor(group, QPalette::WindowText, Qt::black);
        palette.setColor(group, QPalette::Base, QColor(0x3f, 0x3f, 0x3f));
        palette.setColor(group, QPalette::AlternateBase, QColor(0x47, 0x47, 0x47));
        palette.setColor(group, QPalette::Text, Qt::white);
    }
    return palette;
}

struct Scheme {
    const char* name;
    AppearanceSetting setting;
    /// What the platform gave at start: the System setting puts it back.
    QPalette platform;
    /// Whether one colour reads on both the window and the base; where none does, a symbol in
    /// the default tint follows the base and is not asked to read on the window.
    bool oneTintReadsOnBoth = true;
};

/// A login with a yes-or-no field (off) and a text field, as the editor opens it.
VaultItem loginWithFields() {
    VaultItem item;
    item.id = "c0ffee00-0000-4000-8000-000000000001";
    item.name = "Mail";
    item.content = VaultItem::Login{.username = "alice", .password = SecureString("hunter2")};
    item.customFields.push_back(
        {.name = "Verified", .value = SecureString("false"), .kind = VaultItem::CustomField::Kind::boolean});
    item.customFields.push_back(
        {.name = "PIN", .value = SecureString("1234"), .kind = VaultItem::CustomField::Kind::text});
    return item;
}

/// A login as the detail and the codes list show it: a user name, a password, a one-time code
/// and a website that opens as a link.
VaultItem loginWithWebsite() {
    VaultItem item;
    item.id = "c0ffee00-0000-4000-8000-000000000002";
    item.name = "Mail";
    item.content = VaultItem::Login{.username = "alice",
                                    .password = SecureString("hunter2"),
                                    .totpSeed = SecureString("JBSWY3DPEHPK3PXP"),
                                    .uris = {"https://mail.example.com"}};
    return item;
}

/// A login that the codes list shows with its name and code alone: no user name.
VaultItem loginWithCodeAlone() {
    VaultItem item = loginWithWebsite();
    std::get<VaultItem::Login>(item.content).username.reset();
    return item;
}

/// Every screen the table measures, built in the scheme in force and shown. The quick-access
/// panel shows its list page over the unlocked session, and its locked page over `locked`.
struct Screens {
    Screens(vaultstore::AppSession& session, vaultstore::AppSession& locked, vaultstore::SettingsStore& settings,
            DisplayServices& display)
        : editorSession(session),
          popover(settings),
          quickAccess(display, settings, {}, {}),
          panel(panelServices(session, settings, display)),
          lockedPanel(panelServices(locked, settings, display)),
          editor(editorSession, loginWithFields(), settings),
          settingsWindow(session, settings, settingsServices()),
          browser(session, settings, display),
          row(display, QStringLiteral("Username"), "alice", /*copyable=*/true),
          login(session),
          lock(locked, nullptr),
          detail(display, [] {}),
          codes(
              display, [this]() -> const std::vector<VaultItem>& { return codeItems; }, [](const std::string&) {}),
          appSession(session) {
        detail.setItem(loginWithWebsite());
        detail.resize(480, 640);
        codes.resize(360, 240);
        for (PasswordGeneratorView* generator : {&popover.generator(), quickAccess.generator()}) {
            generator->model().setMode(GeneratorSettings::Mode::passphrase);
        }
        editor.resize(480, 900);
        browser.resize(1000, 640);
        for (QWidget* window :
             std::initializer_list<QWidget*>{&popover, &quickAccess, &panel, &lockedPanel, &editor, &settingsWindow,
                                             &browser, &row, &login, &lock, &detail, &codes}) {
            window->show();
        }
        rowMenu.reset(row.makeContextMenu());
        typeIntoFields();
        QCoreApplication::processEvents();
    }

    /// What a person types into the login and lock screens and the editor's notes.
    void typeIntoFields() {
        QTest::keyClicks(login.serverField()->entry(), QStringLiteral("https://vault.example.com"));
        QTest::keyClicks(login.emailField()->entry(), QStringLiteral("alice@example.com"));
        QTest::keyClicks(login.passwordField()->entry(), QStringLiteral("correct horse"));
        QTest::keyClicks(lock.passwordField()->entry(), QStringLiteral("correct horse"));
        QTest::keyClicks(must(editor.notesField()).entry(), QStringLiteral("Gate code 1234"));
    }

    OutlinedTextField& editorField(const char* label) const {
        return must(must(editor.kindSection()).field(QString::fromLatin1(label)));
    }

    static QuickAccessServices panelServices(vaultstore::AppSession& session, vaultstore::SettingsStore& settings,
                                             DisplayServices& display) {
        return {.session = session,
                .display = display,
                .settings = settings,
                .authenticator = std::make_shared<platform::ScriptedAuthenticator>(),
                .openMainWindow = [] {}};
    }

    static SettingsView::Services settingsServices() {
        SettingsView::Services services;
        services.authenticator = std::make_shared<platform::ScriptedAuthenticator>();
        services.autoFillHelper = std::make_shared<SilentProviderHelper>();
        return services;
    }

    QCheckBox& toggle(QWidget& screen, const char* name) const { return must(screen.findChild<QCheckBox*>(name)); }

    /// A link of the quick-access panel, on the page that shows it.
    static QPushButton& link(QWidget& panel, const char* page, const char* name) {
        return must(must(panel.findChild<QWidget*>(page)).findChild<QPushButton*>(name));
    }

    QToolButton& deleteField() const {
        const auto buttons = editor.findChildren<QToolButton*>(QStringLiteral("removeField"));
        return must(buttons.isEmpty() ? nullptr : buttons.front());
    }

    AppSessionEditorAdapter editorSession;
    GeneratorPopover popover;
    QuickAccessGeneratorSection quickAccess;
    QuickAccessView panel;
    QuickAccessView lockedPanel;
    ItemEditorView editor;
    SettingsView settingsWindow;
    VaultBrowserView browser;
    PlainFieldRow row;
    LoginView login;
    LockView lock;
    std::vector<VaultItem> codeItems{loginWithCodeAlone()};
    ItemDetailView detail;
    CodesListView codes;
    vaultstore::AppSession& appSession;
    std::unique_ptr<QMenu> rowMenu;
};

/// What a disabled control must show: fainter than when enabled, and for a symbol or a text
/// also below the floor an enabled one reaches. A box keeps its fill, which may stand out from
/// the window however faded (a light base on a dark window).
enum class Disabled { fainter, belowFloor };

/// One control of the table: how its reading is measured, the floor it must reach, and the
/// control to disable for the disabled reading (none when the table does not disable it).
struct ControlCase {
    const char* control;
    double floor;
    std::function<double(Screens&)> measure;
    std::function<QWidget*(Screens&)> disabling;
    Disabled disabled = Disabled::belowFloor;
    /// The least a disabled control still reads, where it must still show something (a box's
    /// tick: whether a disabled option is on).
    double disabledFloor = 0.0;
    /// Measured only in the schemes where one colour reads on both the window and the base.
    bool needsOneTintForBoth = false;
    /// Disabled, asked to read fainter only where the enabled control reads at least this: a
    /// face that hardly stands out from its window (an accent as light as a grey window) has
    /// nothing to sink into.
    double fadesFrom = 0.0;
};

/// Scrolls every scroll area around `control` so that its window shows it.
template <typename Control>
Control* reveal(Control* control) {
    for (QWidget* inner = control; inner != nullptr; inner = inner->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(inner)) area->ensureWidgetVisible(control);
    }
    QCoreApplication::processEvents();
    return control;
}

/// A check box of the table: measured unchecked as it is shown, and disabled to read fainter.
ControlCase checkBoxCase(const char* control, const std::function<QCheckBox&(Screens&)>& find) {
    return {control, kSymbolFloor,
            [find](Screens& screens) {
                QCheckBox& box = find(screens);
                box.setChecked(false);
                return checkBoxBoundaryContrast(reveal(&box));
            },
            [find](Screens& screens) -> QWidget* { return &find(screens); }, Disabled::fainter};
}

/// A box's outline alone, against the same ground enabled and disabled: a disabled outline is
/// fainter than the enabled one, whatever the box's fill does. The outline has no floor of its
/// own: the box's boundary has (above), and where the fill stands out from the window (a dark base
/// in a light window) the outline beside it need not.
ControlCase checkBoxOutlineCase(const char* control, const std::function<QCheckBox&(Screens&)>& find) {
    return {control, 1.0,
            [find](Screens& screens) {
                QCheckBox& box = find(screens);
                box.setChecked(false);
                return checkBoxOutlineContrast(reveal(&box));
            },
            [find](Screens& screens) -> QWidget* { return &find(screens); }, Disabled::fainter};
}

/// The tick of a checked box on the box's own fill: disabled, it fades, yet still says the
/// option is on. The box is put back as it was.
ControlCase checkMarkCase(const char* control, const std::function<QCheckBox&(Screens&)>& find) {
    return {control,
            kSymbolFloor,
            [find](Screens& screens) {
                QCheckBox& box = find(screens);
                const bool wasChecked = box.isChecked();
                box.setChecked(true);
                const double reading = checkMarkContrast(reveal(&box));
                box.setChecked(wasChecked);
                return reading;
            },
            [find](Screens& screens) -> QWidget* { return &find(screens); },
            Disabled::fainter,
            kDisabledMarkFloor};
}

/// A text field row of the table: the typed text, masked or in the clear, where its window shows it.
ControlCase typedTextCase(const char* control, const std::function<OutlinedTextField&(Screens&)>& find,
                          bool revealed = true) {
    return {control,
            kTextFloor,
            [find, revealed](Screens& s) {
                OutlinedTextField& field = find(s);
                if (field.isSecret() && field.isRevealed() != revealed) field.toggleReveal();
                return typedTextContrast(*reveal(&field));
            },
            {}};
}

/// The item list's row for the fixture's login with a user name, as the list's viewport draws
/// it, with the rectangle of the row's content (inside its margins).
struct ListRow {
    QImage image;
    QRect content;
};

ListRow loginRow(VaultBrowserView& browser) {
    QListView& list = must(browser.itemList());
    const VaultItemListModel& model = browser.itemModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        if (index.data(VaultItemListModel::IdRole).toString() != QLatin1String(kCafeLogin)) continue;
        list.scrollTo(index);
        QCoreApplication::processEvents();
        const QRect rect = list.visualRect(index);
        return {list.viewport()->grab().toImage(),
                rect.adjusted(VaultItemDelegate::kSideMargin, VaultItemDelegate::kVerticalPadding,
                              -VaultItemDelegate::kSideMargin, -VaultItemDelegate::kVerticalPadding)};
    }
    ADD_FAILURE() << "the list shows no row for the login";
    return {};
}

/// The row's second line (the user name) against the list's base beside it: only the caption
/// line, between the kind's symbol and the favourite's star, as the row lays it out.
double secondLineContrast(VaultBrowserView& browser) {
    const ListRow row = loginRow(browser);
    const int name = QFontMetrics(DisplayStyle::font(DisplayStyle::TextStyle::body)).height();
    const int caption = QFontMetrics(DisplayStyle::font(DisplayStyle::TextStyle::caption)).height();
    const int top = row.content.top() +
                    ((row.content.height() - (name + VaultItemDelegate::kLineSpacing + caption)) / 2) + name +
                    VaultItemDelegate::kLineSpacing;
    const int left = row.content.left() + VaultItemDelegate::kSymbolFrameWidth + VaultItemDelegate::kSpacing;
    const int right = row.content.right() - VaultItemDelegate::kStarSize - VaultItemDelegate::kSpacing;
    const QColor ground = row.image.pixelColor(row.content.right(), row.content.top() + 1);
    return inkContrast(row.image, QRect(QPoint(left, top), QPoint(right, top + caption - 1)), ground);
}

/// The row's kind symbol, centred in its frame at the row's leading edge.
double kindSymbolContrast(VaultBrowserView& browser) {
    const ListRow row = loginRow(browser);
    QRect symbol(0, 0, VaultItemDelegate::kSymbolSize, VaultItemDelegate::kSymbolSize);
    symbol.moveCenter(
        QPoint(row.content.left() + (VaultItemDelegate::kSymbolFrameWidth / 2), row.content.center().y()));
    return symbolContrast(row.image, symbol);
}

/// The sidebar's "Types" heading against the sidebar's base at the end of its row.
double typesHeadingContrast(VaultBrowserView& browser) {
    QListWidget& sidebar = must(browser.sidebar());
    const auto found = sidebar.findItems(QStringLiteral("Types"), Qt::MatchExactly);
    if (found.isEmpty()) {
        ADD_FAILURE() << "the sidebar shows no Types heading";
        return 1.0;
    }
    const QRect rect = sidebar.visualItemRect(found.front());
    const QImage image = sidebar.viewport()->grab().toImage();
    return inkContrast(image, rect, image.pixelColor(rect.right() - 1, rect.center().y()));
}

/// A label of the placeholder that lies over the empty item list, as the window shows it (over
/// the list), against the ground at its leading edge. The search matches nothing while measured.
double emptyListContrast(VaultBrowserView& browser, QLabel* (VaultBrowserView::*part)() const) {
    browser.searchField()->setText(QStringLiteral("nothing is called this"));
    QCoreApplication::processEvents();
    QLabel& label = must((browser.*part)());
    const QImage image = grabFromWindow(&label);
    const double contrast = inkContrast(image, image.rect(), image.pixelColor(1, image.height() / 2));
    browser.searchField()->clear();
    QCoreApplication::processEvents();
    return contrast;
}

/// A login or lock screen's message label, showing a message as a refused password does.
QLabel* showMessage(QLabel* label) {
    label->setText(QStringLiteral("Incorrect master password."));
    label->show();
    QCoreApplication::processEvents();
    return label;
}

/// A filled button's face against the window around it, as its window shows it: the face beside
/// the button's text, the window just outside its leading edge.
double faceOnWindowContrast(QPushButton* button) {
    QWidget* window = button->window();
    const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
    const QImage image = window->grab(place.adjusted(-4, 0, 0, 0)).toImage();
    const QColor face = image.pixelColor(4 + 6, image.height() / 2);
    const QColor ground = image.pixelColor(1, image.height() / 2);
    return contrast(face, ground);
}

/// The screen's prominent button: its text on its face, and its face on the window; disabled,
/// both read fainter: the face sinks towards the window rather than standing out more. The
/// face has no floor of its own, as the text says what the button is.
std::vector<ControlCase> prominentButtonCases(const char* text, const char* face,
                                              const std::function<QPushButton*(Screens&)>& find) {
    const auto disabling = [find](Screens& s) -> QWidget* { return find(s); };
    return {
        {text, kTextFloor, [find](Screens& s) { return textOnFaceContrast(find(s)); }, disabling},
        {face, 1.0, [find](Screens& s) { return faceOnWindowContrast(find(s)); }, disabling, Disabled::fainter,
         /*disabledFloor=*/0.0,
         /*needsOneTintForBoth=*/false,
         /*fadesFrom=*/1.5},
    };
}

/// A link of the quick-access panel, measured on the panel.
ControlCase linkCase(const char* control, QuickAccessView Screens::*panel, const char* page, const char* name) {
    return {
        control, kTextFloor, [=](Screens& s) { return linkTextContrast(&Screens::link(s.*panel, page, name)); }, {}};
}

/// A tool button's symbol while the pointer rests on the button: on the face an auto-raised
/// button shows then.
double hoveredSymbolContrast(QToolButton* button) {
    reveal(button);
    button->setAttribute(Qt::WA_UnderMouse, true);
    button->update();
    const double reading = symbolContrast(button);
    button->setAttribute(Qt::WA_UnderMouse, false);
    button->update();
    return reading;
}

/// A tool button's symbol under the pointer, and disabled (where no pointer raises it).
ControlCase hoveredSymbolCase(const char* control, const std::function<QToolButton*(Screens&)>& find) {
    return {control, kSymbolFloor, [find](Screens& s) { return hoveredSymbolContrast(find(s)); }, {}};
}

/// A label's text on the ground at its trailing end, which its short, leading text leaves bare.
double trailingGroundContrast(QLabel* label) {
    const QImage image = grabFromWindow(reveal(label));
    return inkContrast(image, image.rect(), image.pixelColor(image.width() - 2, image.height() / 2));
}

/// The editor's status line under the one-time code's secret, once `seed` is typed there.
double seedStatusContrast(Screens& s, const QString& seed) {
    auto& entry = must(qobject_cast<QLineEdit*>(s.editorField("Authenticator secret").entry()));
    entry.selectAll();
    QTest::keyClicks(&entry, seed);
    QCoreApplication::processEvents();
    return trailingGroundContrast(&must(s.editor.findChild<QLabel*>(QStringLiteral("seedStatusText"))));
}

/// An outlined field's caption, inside the outline, as its window shows it; focused, while the
/// entry has the keyboard.
double fieldCaptionContrast(OutlinedTextField& field, bool focused) {
    QFocusEvent focus(focused ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(field.entry(), &focus);
    QCoreApplication::processEvents();
    const QImage image = grabFromWindow(reveal(&field));
    QLabel& caption = must(field.captionLabel());
    const QRect area(caption.mapTo(&field, QPoint(0, 0)), caption.size());
    const double reading =
        inkContrast(image, area, image.pixelColor(OutlinedTextField::kHorizontalPadding / 2, area.center().y()));
    QFocusEvent leave(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(field.entry(), &leave);
    QCoreApplication::processEvents();
    return reading;
}

/// The one-time code of the codes list's row, on the list's base: the row's lower half at its
/// leading end, below the name and away from the ring and the copy button.
double listedCodeContrast(CodesListView& codes) {
    QListView& list = must(codes.list());
    QCoreApplication::processEvents();
    const QRect row = list.visualRect(codes.model().index(0, 0));
    const QImage image = list.viewport()->grab().toImage();
    const QRect code(row.left(), row.center().y() + 2, row.width() / 2, (row.height() / 2) - 4);
    return inkContrast(image, code, image.pixelColor(row.left() + 2, row.center().y()));
}

/// Settings' copy of the session's message, on the group box it is shown in.
double settingsMessageContrast(Screens& s) {
    s.appSession.setErrorMessage("Incorrect master password.");
    QCoreApplication::processEvents();
    const double reading =
        linkTextContrast(reveal(&must(s.settingsWindow.findChild<QLabel*>(QStringLiteral("sessionError")))));
    s.appSession.setErrorMessage(std::nullopt);
    QCoreApplication::processEvents();
    return reading;
}

/// The symbols drawn in the default tint: in the menus (on the entries' ground, as the style
/// fills them) and on the editor's window.
std::vector<ControlCase> defaultTintCases() {
    const auto newItemEntry = [](Screens& s) {
        QMenu& menu = must(s.browser.newItemMenu());
        return menuSymbolContrast(menu, menu.actions().front());
    };
    return {
        {"a row's menu: Copy",
         kSymbolFloor,
         [](Screens& s) { return menuSymbolContrast(*s.rowMenu, action(s.rowMenu.get(), QStringLiteral("Copy"))); },
         {}},
        {"vault browser: the New item menu", kSymbolFloor, newItemEntry, {}},
        {"editor: Generate Password on the window",
         kSymbolFloor,
         [](Screens& s) {
             return labelledSymbolContrast(reveal(&must(s.editor.findChild<QPushButton*>("generatePasswordButton"))));
         },
         {},
         Disabled::belowFloor,
         /*disabledFloor=*/0.0,
         /*needsOneTintForBoth=*/true},
    };
}

std::vector<ControlCase> controlCases() {
    const auto settingsToggle = [](Screens& s) -> QCheckBox& { return must(s.settingsWindow.biometricToggle()); };
    const auto yesOrNoField = [](Screens& s) -> QCheckBox& { return s.toggle(s.editor, "booleanValue"); };
    std::vector<ControlCase> cases = {
        checkBoxCase("generator popover: Capitalize",
                     [](Screens& s) -> QCheckBox& { return s.toggle(s.popover, "capitalizeToggle"); }),
        checkBoxCase("generator popover: Include number",
                     [](Screens& s) -> QCheckBox& { return s.toggle(s.popover, "wordDigitToggle"); }),
        checkBoxCase("quick access generator: Capitalize",
                     [](Screens& s) -> QCheckBox& { return s.toggle(s.quickAccess, "capitalizeToggle"); }),
        checkBoxCase("quick access generator: Include number",
                     [](Screens& s) -> QCheckBox& { return s.toggle(s.quickAccess, "wordDigitToggle"); }),
        checkBoxCase("editor: Favorite", [](Screens& s) -> QCheckBox& { return must(s.editor.favoriteToggle()); }),
        checkBoxCase("editor: Ask for master password",
                     [](Screens& s) -> QCheckBox& { return must(s.editor.askForMasterPasswordToggle()); }),
        checkBoxCase("editor: a yes-or-no field", yesOrNoField),
        checkBoxCase("Settings: Unlock with system password", settingsToggle),
        checkBoxOutlineCase("editor: a yes-or-no field, its outline", yesOrNoField),
        checkBoxOutlineCase("Settings: Unlock with system password, its outline", settingsToggle),
        checkMarkCase("editor: a yes-or-no field, its tick", yesOrNoField),
        checkMarkCase("Settings: Unlock with system password, its tick", settingsToggle),
        {"editor: Delete Field on its face", kSymbolFloor,
         [](Screens& s) { return symbolContrast(reveal(&s.deleteField())); },
         [](Screens& s) -> QWidget* { return &s.deleteField(); }},
        {"editor: Add Field on its face", kSymbolFloor,
         [](Screens& s) { return besideTextSymbolContrast(reveal(s.editor.addFieldButton())); },
         [](Screens& s) -> QWidget* { return s.editor.addFieldButton(); }},
        {"Settings: Log Out on its face", kTextFloor,
         [](Screens& s) { return textOnFaceContrast(s.settingsWindow.logOutButton()); },
         [](Screens& s) -> QWidget* { return s.settingsWindow.logOutButton(); }},
        {"vault browser: the search field's magnifier",
         kSymbolFloor,
         [](Screens& s) { return leadingSymbolContrast(s.browser.searchField()); },
         {}},
        linkCase("quick access: Open Corvanta", &Screens::panel, "listPage", "openCorvanta"),
        linkCase("quick access: Generate", &Screens::panel, "listPage", "generate"),
        linkCase("quick access: Lock", &Screens::panel, "listPage", "lock"),
        linkCase("quick access locked: Unlock to Generate", &Screens::lockedPanel, "lockedPage", "unlockToGenerate"),
        linkCase("quick access locked: Open Corvanta", &Screens::lockedPanel, "lockedPage", "openCorvanta"),
        {"lock screen: Log Out", kTextFloor, [](Screens& s) { return linkTextContrast(s.lock.logOutButton()); }, {}},
        {"lock screen: the session's message",
         kTextFloor,
         [](Screens& s) { return linkTextContrast(showMessage(s.lock.errorLabel())); },
         {}},
        {"login screen: the session's message",
         kTextFloor,
         [](Screens& s) { return linkTextContrast(showMessage(s.login.errorLabel())); },
         {}},
        {"item detail: a website link",
         kTextFloor,
         [](Screens& s) {
             return linkTextContrast(reveal(&must(s.detail.findChild<QPushButton*>(QStringLiteral("websiteLink")))));
         },
         {}},
        {"codes list: a one-time code", kTextFloor, [](Screens& s) { return listedCodeContrast(s.codes); }, {}},
        {"editor: the secret's status, valid",
         kTextFloor,
         [](Screens& s) { return seedStatusContrast(s, QStringLiteral("JBSWY3DPEHPK3PXP")); },
         {}},
        {"editor: the secret's status, unreadable",
         kTextFloor,
         [](Screens& s) { return seedStatusContrast(s, QStringLiteral("not a secret!")); },
         {}},
        {"Settings: the session's message", kTextFloor, settingsMessageContrast, {}},
        hoveredSymbolCase("editor: Password's eye under the pointer",
                          [](Screens& s) {
                              return s.editorField("Password").findChild<QToolButton*>(QStringLiteral("revealButton"));
                          }),
        hoveredSymbolCase("editor: Delete Field under the pointer", [](Screens& s) { return &s.deleteField(); }),
        hoveredSymbolCase("item detail: Copy under the pointer",
                          [](Screens& s) { return s.detail.findChild<QToolButton*>(QStringLiteral("copyButton")); }),
        hoveredSymbolCase("vault browser: Sort under the pointer", [](Screens& s) { return s.browser.sortButton(); }),
        hoveredSymbolCase("vault browser: Refresh under the pointer",
                          [](Screens& s) { return s.browser.refreshButton(); }),
        {"editor: a field's caption",
         kTextFloor,
         [](Screens& s) { return fieldCaptionContrast(s.editorField("Username"), /*focused=*/false); },
         {}},
        {"editor: a focused field's caption",
         kTextFloor,
         [](Screens& s) { return fieldCaptionContrast(s.editorField("Username"), /*focused=*/true); },
         {}},
        {"item detail: a field's caption",
         kTextFloor,
         [](Screens& s) {
             return linkTextContrast(reveal(&must(s.detail.findChild<QLabel*>(QStringLiteral("caption")))));
         },
         {}},
        typedTextCase(
            "login screen: Server URL", [](Screens & s) -> auto& { return must(s.login.serverField()); }),
        typedTextCase(
            "login screen: Email", [](Screens & s) -> auto& { return must(s.login.emailField()); }),
        typedTextCase(
            "login screen: Master password, masked", [](Screens & s) -> auto& { return must(s.login.passwordField()); },
            /*revealed=*/false),
        typedTextCase(
            "lock screen: Master password, masked", [](Screens & s) -> auto& { return must(s.lock.passwordField()); },
            /*revealed=*/false),
        typedTextCase(
            "lock screen: Master password, revealed",
            [](Screens & s) -> auto& { return must(s.lock.passwordField()); }),
        typedTextCase(
            "editor: Username", [](Screens & s) -> auto& { return s.editorField("Username"); }),
        typedTextCase(
            "editor: Password, masked", [](Screens & s) -> auto& { return s.editorField("Password"); },
            /*revealed=*/false),
        typedTextCase(
            "editor: Password, revealed", [](Screens & s) -> auto& { return s.editorField("Password"); }),
        typedTextCase(
            "editor: Notes", [](Screens & s) -> auto& { return must(s.editor.notesField()); }),
        {"vault browser: a row's second line",
         kTextFloor,
         [](Screens& s) { return secondLineContrast(s.browser); },
         {}},
        {"vault browser: a row's kind symbol",
         kSymbolFloor,
         [](Screens& s) { return kindSymbolContrast(s.browser); },
         {}},
        {"vault browser: the sidebar's Types heading",
         kTextFloor,
         [](Screens& s) { return typesHeadingContrast(s.browser); },
         {}},
        {"vault browser: an empty list's title",
         kTextFloor,
         [](Screens& s) { return emptyListContrast(s.browser, &VaultBrowserView::listPlaceholderTitle); },
         {}},
        {"vault browser: an empty list's description",
         kTextFloor,
         [](Screens& s) { return emptyListContrast(s.browser, &VaultBrowserView::listPlaceholderDescription); },
         {}},
    };
    for (ControlCase& c : defaultTintCases()) cases.push_back(std::move(c));
    for (ControlCase& c : prominentButtonCases("login screen: Log In on its face", "login screen: Log In's face",
                                               [](Screens& s) { return s.login.loginButton(); })) {
        cases.push_back(std::move(c));
    }
    for (ControlCase& c : prominentButtonCases("lock screen: Unlock on its face", "lock screen: Unlock's face",
                                               [](Screens& s) { return s.lock.unlockButton(); })) {
        cases.push_back(std::move(c));
    }
    return cases;
}

class ControlContrastTest : public QuickAccessFixture {
protected:
    FusionStyleScope fusion_;
    /// A second session over the same vault folder, restored from the cache the login wrote:
    /// locked, for the quick-access panel's locked page.
    std::unique_ptr<vaultstore::AppSession> locked_;

    void SetUp() override {
        serveAccount();
        logIn();
        locked_ = restoredSession();
        ASSERT_EQ(locked_->state(), State::locked);
    }

    Screens screens() { return {*session_, *locked_, settings_, display_.services}; }
};

/// Measures every control of `cases` where `screens` show it, enabled and disabled, and prints
/// one line a control.
void measureTable(Screens& screens, const Scheme& scheme, const std::vector<ControlCase>& cases) {
    for (const ControlCase& c : cases) {
        if (c.needsOneTintForBoth && !scheme.oneTintReadsOnBoth) continue;
        SCOPED_TRACE(c.control);
        const double enabled = c.measure(screens);
        EXPECT_GE(enabled, c.floor);
        char disabledText[16] = "";
        if (c.disabling && enabled >= c.fadesFrom) {
            QWidget* control = c.disabling(screens);
            control->setEnabled(false);
            QCoreApplication::processEvents();
            const double disabled = c.measure(screens);
            control->setEnabled(true);
            QCoreApplication::processEvents();
            EXPECT_LT(disabled, kVisiblyFainter * enabled) << "a disabled control reads as disabled";
            if (c.disabled == Disabled::belowFloor) {
                EXPECT_LT(disabled, c.floor) << "a disabled control reads as disabled";
            }
            EXPECT_GE(disabled, c.disabledFloor) << "a disabled control still shows its state";
            std::snprintf(disabledText, sizeof disabledText, "%.2f:1", disabled);
        }
        std::printf("%-58s %-44s %6.2f:1 %9s\n", scheme.name, c.control, enabled, disabledText);
    }
}

TEST_F(ControlContrastTest, EveryControlReadsInEachSchemeAndADisabledOneReadsFainter) {
    const std::vector<Scheme> schemes = {
        {"light", AppearanceSetting::light, QApplication::palette()},
        {"dark", AppearanceSetting::dark, QApplication::palette()},
        {"system: Qt's default palette", AppearanceSetting::system, qtDefaultPalette()},
        {"system: dark window, light base", AppearanceSetting::system, mixedPalette(/*darkWindow=*/true)},
        {"system: light window, dark base", AppearanceSetting::system, mixedPalette(/*darkWindow=*/false)},
        {"system: grey window, dark base", AppearanceSetting::system, noSharedColourPalette(),
         /*oneTintReadsOnBoth=*/false},
    };
    std::printf("%-58s %-44s %8s %9s\n", "scheme", "control", "enabled", "disabled");
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        QApplication::setPalette(scheme.platform);
        Appearance appearance(settings_);
        appearance.apply(scheme.setting);
        Screens shown = screens();
        measureTable(shown, scheme, controlCases());
    }
    // Built in the light scheme and kept open across switches to every other scheme and back,
    // as the appearance setting switches the windows that are open.
    Appearance(settings_).apply(AppearanceSetting::light);
    Screens shown = screens();
    std::vector<Scheme> switches(schemes.begin() + 1, schemes.end());
    switches.push_back(schemes.front());
    for (const Scheme& scheme : switches) {
        SCOPED_TRACE(std::string("switched to ") + scheme.name);
        QApplication::setPalette(scheme.platform);
        Appearance appearance(settings_);
        appearance.apply(scheme.setting);
        QCoreApplication::processEvents();
        const std::string label = std::string("built light, switched to ") + scheme.name;
        Scheme switched = scheme;
        switched.name = label.c_str();
        measureTable(shown, switched, controlCases());
    }
}

/// Platform styles other than Fusion (Windows among them) fill a menu's entries with the button
/// colour, where Fusion draws menus on the base. Under the System appearance over such a style,
/// the symbols in the default tint read on the entries as well as on the window.
TEST_F(ControlContrastTest, DefaultTintSymbolsReadUnderAStyleThatFillsMenuEntriesWithTheButtonColour) {
    const std::vector<Scheme> schemes = {
        {"windows: dark window, light base", AppearanceSetting::system, mixedPalette(/*darkWindow=*/true)},
        {"windows: light window, dark base", AppearanceSetting::system, mixedPalette(/*darkWindow=*/false)},
    };
    std::printf("%-58s %-44s %8s\n", "scheme", "control", "enabled");
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        // The style and palette the platform gave at start, which the System appearance puts back.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
        QApplication::setPalette(scheme.platform);
        Appearance appearance(settings_);
        appearance.apply(scheme.setting);
        ASSERT_EQ(ControlStyle::baseName(QApplication::style()), QStringLiteral("windows"));
        Screens shown = screens();
        measureTable(shown, scheme, defaultTintCases());
    }
}

}  // namespace

/*
 * Builds the Settings window's AutoFill group and keeps it in step with the provider state that
 * AutoFillSetup reports. update() reads that state as an optional flag and drives everything else
 * from it: unknown shows only the spinner, off shows the turn-on button and the footer, and on
 * marks step 1 done. The constructor wires the buttons to AutoFillSetup and ends with one
 * update(). Later state arrives through isEnabledChanged, after refresh() is asked on each show
 * and each time the application becomes active again.
 */
#include "setup/AutoFillSetupSection.hpp"

#include "screens/ExtensionIcons.hpp"
#include "setup/AutoFillSetup.hpp"

#include "corvanta/platform/ApplicationActivity.hpp"
#include "corvanta/text/OrangeText.hpp"
#include "corvanta/text/SecondaryText.hpp"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace autofill {

namespace {

// Side of the status icon and the step check marks in pixels; each marker column is 4 wider so a
// check mark and a "1." take the same width.
constexpr int kMarkerSize = 16;

/// Secondary text that reads at 4.5:1; a field's placeholder colour is too faint for a note.
QLabel* secondaryLabel(const QString& text, QWidget* parent, qreal scale) {
    // Plain text and wrapping, so a long note breaks over lines and is never read as markup.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Named, as inside a button a label would otherwise draw in the button's text colour.
    label->setForegroundRole(QPalette::WindowText);
    corvanta::SecondaryText::apply(label, QApplication::palette(), corvanta::SecondaryText::Ground::window);
    QFont font = label->font();
    // Scales from the current point size, so a 10 pt default at 0.85 becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

}  // namespace

QString AutoFillSetupSection::noteText() {
    // The device owner's system password guards the stored key.
    return tr("Your system password protects every fill, so nothing leaves the vault without you.");
}

// The labels are created before update() runs at the end, because update() and changeEvent() write
// into them.
AutoFillSetupSection::AutoFillSetupSection(AutoFillSetup* setup, corvanta::ApplicationActivity* activity,
                                           QWidget* parent)
    : QWidget(parent), setup_(setup) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(tr("AutoFill"), this);
    group->setObjectName(QStringLiteral("autoFillSection"));
    outer->addWidget(group);
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(10);

    // 1. The state.
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(tr("AutoFill"), group));
    statusRow->addStretch(1);
    spinner_ = new QProgressBar(group);
    spinner_->setObjectName(QStringLiteral("stateSpinner"));
    // A range of 0 to 0 makes the bar an indefinite busy indicator, shown while the state is still
    // unknown.
    spinner_->setRange(0, 0);
    spinner_->setMaximumWidth(60);
    spinner_->setTextVisible(false);
    statusRow->addWidget(spinner_);
    statusIcon_ = new QLabel(group);
    statusRow->addWidget(statusIcon_);
    status_ = new QLabel(group);
    status_->setObjectName(QStringLiteral("stateLabel"));
    statusRow->addWidget(status_);
    layout->addLayout(statusRow);

    // 2. Turning it on.
    turnOn_ = new QPushButton(tr("Turn On AutoFill"), group);
    turnOn_->setObjectName(QStringLiteral("turnOnButton"));
    QFont semibold = turnOn_->font();
    semibold.setWeight(QFont::DemiBold);
    turnOn_->setFont(semibold);
    layout->addWidget(turnOn_, 0, Qt::AlignLeft);
    connect(turnOn_, &QPushButton::clicked, this, [this] { turnOn(); });

    // 3. The settings page.
    settings_ = new QPushButton(group);
    settings_->setObjectName(QStringLiteral("settingsButton"));
    settings_->setFlat(true);
    settings_->setAccessibleName(tr("Open AutoFill Settings"));
    // The layout sits inside the flat button, so the title, subtitle and arrow are drawn as the
    // button's own face.
    auto* settingsLayout = new QHBoxLayout(settings_);
    settingsLayout->setContentsMargins(6, 4, 6, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(tr("Open AutoFill Settings"), settings_);
    // Clicks pass through the label to the button beneath, so the whole face stays clickable.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    subtitle_ = secondaryLabel(QString(), settings_, 0.85);
    subtitle_->setObjectName(QStringLiteral("settingsSubtitle"));
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(subtitle_);
    settingsLayout->addLayout(texts, 1);
    auto* arrow = new QLabel(settings_);
    arrow->setPixmap(ExtensionIcons::icon(QStringLiteral("arrow.up.forward.app")).pixmap(18, 18));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    settingsLayout->addWidget(arrow);
    settings_->setMinimumHeight(48);
    layout->addWidget(settings_);
    connect(settings_, &QPushButton::clicked, this, [this] { setup_->openSettings(); });

    // 4. How it works, closed at first.
    stepsToggle_ = new QToolButton(group);
    stepsToggle_->setObjectName(QStringLiteral("stepsToggle"));
    stepsToggle_->setText(tr("How AutoFill works"));
    stepsToggle_->setCheckable(true);
    stepsToggle_->setChecked(false);
    stepsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stepsToggle_->setArrowType(Qt::RightArrow);
    stepsToggle_->setAutoRaise(true);
    layout->addWidget(stepsToggle_);
    steps_ = new QWidget(group);
    steps_->setObjectName(QStringLiteral("steps"));
    auto* stepsLayout = new QGridLayout(steps_);
    stepsLayout->setContentsMargins(0, 4, 0, 4);
    stepsLayout->setVerticalSpacing(12);
    stepsLayout->setHorizontalSpacing(8);
    const QString stepTexts[3] = {
        QStringLiteral("Switch on Corvanta under “AutoFill from”."),
        QStringLiteral("Sign in here and unlock the vault once, so your logins are ready."),
        QStringLiteral("In your browser or any app that asks Corvanta (through corvanta-autofill), pick the login, "
                       "password or verification code in the window Corvanta opens — it goes back to that app."),
    };
    // Row i holds marker i in column 0, aligned to the top so it stays beside a wrapped text's
    // first line, and the step's text in column 1.
    for (int i = 0; i < 3; ++i) {
        markers_[i] = new QLabel(steps_);
        markers_[i]->setObjectName(QStringLiteral("stepMarker%1").arg(i + 1));
        markers_[i]->setMinimumWidth(kMarkerSize + 4);
        stepsLayout->addWidget(markers_[i], i, 0, Qt::AlignTop);
        auto* text = new QLabel(stepTexts[i], steps_);
        text->setObjectName(QStringLiteral("stepText%1").arg(i + 1));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        stepsLayout->addWidget(text, i, 1);
    }
    note_ = secondaryLabel(noteText(), steps_, 0.9);
    note_->setObjectName(QStringLiteral("note"));
    // The note takes row 3 under the three steps and spans both columns.
    stepsLayout->addWidget(note_, 3, 0, 1, 2);
    // Hidden until the toggle is checked; the toggled handler also turns the arrow to point down
    // while open.
    steps_->setVisible(false);
    layout->addWidget(steps_);
    connect(stepsToggle_, &QToolButton::toggled, this, [this](bool open) {
        stepsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        steps_->setVisible(open);
    });

    // Parented to the section and not the group, so it sits under the group box; update() shows it
    // only while the state is known to be off.
    footer_ =
        secondaryLabel(tr("Until this is on, Corvanta cannot offer passwords or codes in other apps."), this, 0.85);
    footer_->setObjectName(QStringLiteral("footer"));
    outer->addWidget(footer_);

    connect(setup_, &AutoFillSetup::isEnabledChanged, this, [this] { update(); });
    // With no activity source given, the system's one is used, so the refresh on reactivation
    // always has a sender.
    if (activity == nullptr) activity = corvanta::ApplicationActivity::system();
    // The user comes back from the AutoFill settings: ask again.
    connect(activity, &corvanta::ApplicationActivity::becameActive, this, [this] { setup_->refresh(); });
    // The first pass usually finds the state unknown and shows only the spinner until
    // isEnabledChanged calls update() again.
    update();
}

// Steps are counted from 1, so stepMarker(2) is markers_[1]; 0, 4 or any other number gives
// nullptr.
QLabel* AutoFillSetupSection::stepMarker(int step) const {
    return step >= 1 && step <= 3 ? markers_[step - 1] : nullptr;
}

void AutoFillSetupSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asks again each time the section appears; the answer comes back through isEnabledChanged,
    // not from this call.
    setup_->refresh();
}

void AutoFillSetupSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A switch of the colour scheme: the secondary texts take the new palette's colour.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The null checks let this run for an event that arrives before the constructor has
        // created these labels.
        for (QLabel* label : {subtitle_, note_, footer_}) {
            if (label != nullptr)
                corvanta::SecondaryText::apply(label, palette(), corvanta::SecondaryText::Ground::window);
        }
        if (status_ != nullptr) corvanta::OrangeText::apply(status_, palette());
    }
}

void AutoFillSetupSection::update() {
    // An empty optional means the state is not known yet; the spinner and the status widgets are
    // shown in turn, never both.
    const auto enabled = setup_->isEnabled();
    spinner_->setVisible(!enabled.has_value());
    statusIcon_->setVisible(enabled.has_value());
    status_->setVisible(enabled.has_value());
    if (enabled) {
        status_->setText(*enabled ? tr("On") : tr("Off"));
        // "Off" in the orange that reads on this window, whichever the scheme.
        status_->setStyleSheet(*enabled ? QStringLiteral("color: #188038;") : QString());
        corvanta::OrangeText::apply(status_, palette());
        statusIcon_->setPixmap(ExtensionIcons::icon(*enabled ? QStringLiteral("checkmark.circle.fill")
                                                             : QStringLiteral("exclamationmark.circle.fill"))
                                   .pixmap(kMarkerSize, kMarkerSize));
    }
    // Comparing the optional with false is true only when the state is known and off, so while
    // unknown the turn-on button and footer stay hidden and the subtitle keeps its second text.
    const bool off = enabled == false;
    turnOn_->setVisible(off);
    footer_->setVisible(off);
    subtitle_->setText(off ? tr("Switch on Corvanta to fill passwords and codes.")
                           : tr("Review passwords, codes, and which app fills them."));
    for (int i = 0; i < 3; ++i) {
        // Only step 1 can be marked done, and only when the state is known to be on; steps 2 and 3
        // always show their numbers.
        const bool done = i == 0 && enabled == true;
        if (done) {
            markers_[i]->setText(QString());
            markers_[i]->setPixmap(
                ExtensionIcons::icon(QStringLiteral("checkmark.circle.fill")).pixmap(kMarkerSize, kMarkerSize));
        } else {
            // The pixmap is cleared so that a step that was done and no longer is shows "1." again
            // and not the old check mark.
            markers_[i]->setPixmap(QPixmap());
            markers_[i]->setText(QStringLiteral("%1.").arg(i + 1));
        }
    }
}

void AutoFillSetupSection::turnOn() {
    // The QPointer turns to null if the setup object is destroyed before the answer comes, so the
    // callback then does nothing.
    QPointer<AutoFillSetup> setup(setup_);
    setup_->requestEnable([setup](bool granted) {
        // Declined: the user can still switch the provider on by hand.
        if (!granted && setup) setup->openSettings();
    });
}

}  // namespace autofill

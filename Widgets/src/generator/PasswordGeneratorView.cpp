#include "corvanta/generator/PasswordGeneratorView.hpp"

#include "corvanta/fields/Stepper.hpp"
#include "corvanta/generator/PasswordGeneratorModel.hpp"
#include "corvanta/icons/Icons.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

using vaultstore::GeneratorSettings;

namespace {

// How much deeper than the accent the action's fill is, and the chosen mode's over light
// buttons; the pressed action is deeper still, the disabled one lighter.
constexpr int kChosenDepth = 120;
constexpr int kPressedDepth = 140;
constexpr int kDisabledLightness = 160;

QString modeLabel(GeneratorSettings::Mode mode) {
    const std::string_view label = GeneratorSettings::label(mode);  // shown as it stands
    return QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
}

QString modeRawValue(GeneratorSettings::Mode mode) {
    const std::string_view raw = GeneratorSettings::rawValue(mode);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

QCheckBox* makeToggle(const QString& text, const QString& name, QWidget* parent) {
    auto* toggle = new QCheckBox(text, parent);
    toggle->setObjectName(name);
    return toggle;
}

}  // namespace

PasswordGeneratorView::PasswordGeneratorView(const QString& actionTitle, vaultstore::SettingsStore& store,
                                             QWidget* parent, const ValueLabelMaker& makeValueLabel)
    : QWidget(parent), model_(new PasswordGeneratorModel(store, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);

    // 1. The value and the regenerate button.
    auto* valueRow = new QHBoxLayout;
    valueRow->setContentsMargins(0, 0, 0, 0);
    value_ = makeValueLabel ? makeValueLabel(this) : nullptr;
    if (value_ == nullptr) {
        // Qt's own selection would hand the value to PRIMARY and the clipboard unmarked.
        value_ = new QLabel(this);
        value_->setTextInteractionFlags(Qt::NoTextInteraction);
        value_->setWordWrap(true);
    }
    value_->setObjectName(QStringLiteral("generatedValue"));
    value_->setTextFormat(Qt::PlainText);
    value_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Takes the width left; the label grows in height to show the value whole.
    QSizePolicy valuePolicy = value_->sizePolicy();
    valuePolicy.setHorizontalPolicy(QSizePolicy::Expanding);
    value_->setSizePolicy(valuePolicy);
    value_->setAccessibleName(tr("Generated password"));
    valueRow->addWidget(value_, 1, Qt::AlignTop);
    regenerate_ = new QToolButton(this);
    regenerate_->setObjectName(QStringLiteral("regenerateButton"));
    regenerate_->setAutoRaise(true);
    Icons::applyInButtonText(regenerate_, Icons::Symbol::arrowClockwise);
    regenerate_->setAccessibleName(tr("Regenerate"));
    regenerate_->setToolTip(tr("Regenerate"));
    valueRow->addWidget(regenerate_, 0, Qt::AlignTop);
    column->addLayout(valueRow);
    connect(regenerate_, &QToolButton::clicked, model_, &PasswordGeneratorModel::regenerate);

    // 2. The segmented picker over the two modes, in their order.
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("typePicker"));
    picker->setAccessibleName(tr("Type"));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    int id = 0;
    for (const GeneratorSettings::Mode mode : GeneratorSettings::allModes()) {
        auto* segment = new QPushButton(modeLabel(mode), picker);
        segment->setObjectName(QStringLiteral("mode.") + modeRawValue(mode));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        modes_->addButton(segment, id++);
        pickerRow->addWidget(segment);
    }
    column->addWidget(picker);
    connect(modes_, &QButtonGroup::idClicked, this,
            [this](int index) { model_->setMode(GeneratorSettings::allModes().at(static_cast<std::size_t>(index))); });

    // 3. The options of each mode; which group shows follows the settings.
    passwordOptions_ = new QWidget(this);
    passwordOptions_->setObjectName(QStringLiteral("passwordOptions"));
    auto* passwordColumn = new QVBoxLayout(passwordOptions_);
    passwordColumn->setContentsMargins(0, 0, 0, 0);
    length_ = new Stepper(static_cast<int>(GeneratorSettings::kMinLength),
                          static_cast<int>(GeneratorSettings::kMaxLength), passwordOptions_);
    length_->setObjectName(QStringLiteral("lengthStepper"));
    digits_ = makeToggle(tr("Numbers"), QStringLiteral("numbersToggle"), passwordOptions_);
    symbols_ = makeToggle(tr("Symbols"), QStringLiteral("symbolsToggle"), passwordOptions_);
    passwordColumn->addWidget(length_);
    passwordColumn->addWidget(digits_);
    passwordColumn->addWidget(symbols_);
    column->addWidget(passwordOptions_);

    passphraseOptions_ = new QWidget(this);
    passphraseOptions_->setObjectName(QStringLiteral("passphraseOptions"));
    auto* passphraseColumn = new QVBoxLayout(passphraseOptions_);
    passphraseColumn->setContentsMargins(0, 0, 0, 0);
    words_ = new Stepper(static_cast<int>(GeneratorSettings::kMinWordCount),
                         static_cast<int>(GeneratorSettings::kMaxWordCount), passphraseOptions_);
    words_->setObjectName(QStringLiteral("wordsStepper"));
    capitalize_ = makeToggle(tr("Capitalize"), QStringLiteral("capitalizeToggle"), passphraseOptions_);
    wordDigit_ = makeToggle(tr("Include number"), QStringLiteral("wordDigitToggle"), passphraseOptions_);
    passphraseColumn->addWidget(words_);
    passphraseColumn->addWidget(capitalize_);
    passphraseColumn->addWidget(wordDigit_);
    column->addWidget(passphraseOptions_);

    connect(length_, &Stepper::stepped, model_, &PasswordGeneratorModel::setLength);
    connect(words_, &Stepper::stepped, model_, &PasswordGeneratorModel::setWordCount);
    connect(digits_, &QCheckBox::toggled, model_, &PasswordGeneratorModel::setIncludeDigits);
    connect(symbols_, &QCheckBox::toggled, model_, &PasswordGeneratorModel::setIncludeSymbols);
    connect(capitalize_, &QCheckBox::toggled, model_, &PasswordGeneratorModel::setCapitalize);
    connect(wordDigit_, &QCheckBox::toggled, model_, &PasswordGeneratorModel::setIncludeWordDigit);

    // 4. The owner's action, full width, never with an empty value.
    action_ = new QPushButton(actionTitle, this);
    action_->setObjectName(QStringLiteral("actionButton"));
    action_->setDefault(true);
    action_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(action_);
    connect(action_, &QPushButton::clicked, this, [this] {
        if (model_->canUse()) emit used(model_->generated());
    });

    connect(modes_, &QButtonGroup::buttonToggled, this, [this] { restyle(); });
    connect(model_, &PasswordGeneratorModel::settingsChanged, this, &PasswordGeneratorView::showSettings);
    connect(model_, &PasswordGeneratorModel::generatedChanged, this, &PasswordGeneratorView::showGenerated);
    showSettings(model_->settings());
    showGenerated(model_->generated());
    restyle();
}

PasswordGeneratorView::~PasswordGeneratorView() {
    // While the label still lives: it lets go of the value before the value is overwritten.
    model_->forget();
}

void PasswordGeneratorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
}

void PasswordGeneratorView::restyle() {
    const QPalette& plain = palette();
    const QColor accent = plain.color(QPalette::Highlight);
    const QColor onAccent = plain.color(QPalette::HighlightedText);
    // The action, in the prominent style of the other screens' main buttons: filled flat with
    // the deepened accent, so that its title reads in both schemes. The style's own gradient
    // would lighten the fill until an enabled action looked disabled. Disabled, it fades.
    const QString sheet =
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 6px 18px; }"
            "QPushButton:pressed { background: %3; }"
            "QPushButton:disabled { background: %4; color: %5; }")
            .arg(accent.darker(kChosenDepth).name(), onAccent.name(), accent.darker(kPressedDepth).name(),
                 accent.lighter(kDisabledLightness).name(), QColor(255, 255, 255, 200).name(QColor::HexArgb));
    if (action_->styleSheet() != sheet) action_->setStyleSheet(sheet);

    // The chosen mode is filled with the accent, so it stands out in both schemes (a pressed
    // segment alone barely differs in dark). The style lightens a button's fill; over light
    // buttons a little deeper accent keeps the chosen segment at 3:1 against the others.
    const bool lightButtons = plain.color(QPalette::Button).lightnessF() > 0.5F;
    for (QAbstractButton* segment : modes_->buttons()) {
        const bool chosen = segment->isChecked();
        QColor background = chosen ? accent : plain.color(QPalette::Button);
        if (chosen && lightButtons) background = background.darker(kChosenDepth);
        const QColor text = chosen ? onAccent : plain.color(QPalette::ButtonText);
        if (segment->palette().color(QPalette::Button) == background &&
            segment->palette().color(QPalette::ButtonText) == text) {
            continue;
        }
        QPalette own = plain;
        own.setColor(QPalette::Button, background);
        own.setColor(QPalette::ButtonText, text);
        segment->setPalette(own);
    }
}

QString PasswordGeneratorView::generated() const {
    return model_->generated();
}

void PasswordGeneratorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appear();
    showSettings(model_->settings());
}

void PasswordGeneratorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window system hid it (another desktop, a minimised window): still open.
    if (event->spontaneous()) return;
    model_->forget();
}

void PasswordGeneratorView::showSettings(const GeneratorSettings& settings) {
    const bool passphrase = settings.mode == GeneratorSettings::Mode::passphrase;
    // Programmatic updates must not echo back as edits.
    const QSignalBlocker blockDigits(digits_), blockSymbols(symbols_), blockCapitalize(capitalize_),
        blockWordDigit(wordDigit_);
    modes_->button(passphrase ? 1 : 0)->setChecked(true);
    passwordOptions_->setVisible(!passphrase);
    passphraseOptions_->setVisible(passphrase);
    length_->setValue(static_cast<int>(settings.length));
    length_->setText(model_->lengthText());
    words_->setValue(static_cast<int>(settings.wordCount));
    words_->setText(model_->wordCountText());
    digits_->setChecked(settings.includeDigits);
    symbols_->setChecked(settings.includeSymbols);
    capitalize_->setChecked(settings.capitalize);
    wordDigit_->setChecked(settings.includeWordDigit);
}

void PasswordGeneratorView::showGenerated(const QString& value) {
    // Through the meta-object: QLabel's setText is not virtual, and the owner's label may have
    // its own, one that drops its layout of the old value at once rather than at its next
    // paint, which a hidden label never gets.
    QMetaObject::invokeMethod(value_, "setText", Qt::DirectConnection, Q_ARG(QString, value));
    action_->setEnabled(!value.isEmpty());
}

}  // namespace corvanta

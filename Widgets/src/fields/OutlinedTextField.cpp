#include "corvanta/fields/OutlinedTextField.hpp"

#include "corvanta/fields/SecretLineEdit.hpp"
#include "corvanta/icons/Icons.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"
#include "corvanta/text/AccentText.hpp"
#include "corvanta/text/Contrast.hpp"
#include "corvanta/text/SecondaryText.hpp"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanta {

namespace {

constexpr Qt::InputMethodHints kSecretHints = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText;
// The share of the text colour that stands in for the tertiary label colour (the outline).
constexpr float kTertiaryAlpha = 0.28f;
constexpr qreal kCaptionScale = 0.85;

// An entry draws no frame or background of its own: the field's outline is the only frame,
// and what the field lies on shows through.
void makeTransparent(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
    widget->setAutoFillBackground(false);
}

// The placeholder as `palette` fades it from its text colour, faded the same way from `text`:
// with the same opacity where it is that text colour made translucent, as the schemes make it,
// else by how far it lies from the text towards the base that it was made for.
QColor fadedLikePlaceholder(const QPalette& palette, QPalette::ColorGroup group, QColor text) {
    const QColor placeholder = palette.color(group, QPalette::PlaceholderText);
    const QColor ownText = palette.color(group, QPalette::Text);
    if (placeholder.rgb() == ownText.rgb()) {
        text.setAlphaF(placeholder.alphaF());
        return text;
    }
    const QColor base = palette.color(group, QPalette::Base);
    const QColor seen = Contrast::over(placeholder, base);
    const int span = std::abs(ownText.red() - base.red()) + std::abs(ownText.green() - base.green()) +
                     std::abs(ownText.blue() - base.blue());
    if (span == 0) return placeholder;
    const int faded =
        std::abs(seen.red() - base.red()) + std::abs(seen.green() - base.green()) + std::abs(seen.blue() - base.blue());
    text.setAlphaF(std::clamp(static_cast<float>(faded) / static_cast<float>(span), 0.0F, 1.0F));
    return text;
}

// Qt's word-boundary wrapping takes minutes on a pasted megabyte without a break opportunity;
// text with runs that long wraps anywhere instead, which is linear.
constexpr qsizetype kLongestWordWrappedRun = 1000;

QTextOption::WrapMode wrapModeFor(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWordWrappedRun) return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

}  // namespace

OutlinedTextField::OutlinedTextField(const QString& label, Options options, QWidget* parent,
                                     ApplicationActivity* activity)
    : QWidget(parent), label_(label), options_(std::move(options)) {
    // A masked entry, and one that conceals its copies, never takes a line limit.
    if (options_.isSecret || options_.concealCopies) options_.lineLimit.reset();
    if (options_.lineLimit) {
        auto& [low, high] = *options_.lineLimit;
        low = std::max(1, low);
        high = std::max(low, high);
    }
    setAttribute(Qt::WA_Hover);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    row->setSpacing(kSpacing);
    auto* column = new QVBoxLayout;
    column->setSpacing(kCaptionSpacing);
    column->setContentsMargins(0, 0, 0, 0);
    row->addLayout(column, 1);

    caption_ = new QLabel(label_, this);  // verbatim, not translated
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setTextFormat(Qt::PlainText);
    QFont captionFont = caption_->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * kCaptionScale);
    caption_->setFont(captionFont);
    column->addWidget(caption_);

    Qt::InputMethodHints hints = options_.contentType;
    if (!options_.naturalText) hints |= Qt::ImhNoPredictiveText;

    if (options_.lineLimit) {
        plainEditor_ = new QPlainTextEdit(this);
        plainEditor_->setObjectName(QStringLiteral("entry"));
        plainEditor_->setFrameShape(QFrame::NoFrame);
        plainEditor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        plainEditor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        plainEditor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plainEditor_->setTabChangesFocus(true);
        plainEditor_->document()->setDocumentMargin(0);
        plainEditor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        plainEditor_->setInputMethodHints(hints);
        if (options_.placeholder) plainEditor_->setPlaceholderText(*options_.placeholder);
        makeTransparent(plainEditor_);
        makeTransparent(plainEditor_->viewport());
        connect(plainEditor_, &QPlainTextEdit::textChanged, this, [this] {
            const QString value = plainEditor_->toPlainText();
            const QTextOption::WrapMode wrap = wrapModeFor(value);
            if (plainEditor_->wordWrapMode() != wrap) plainEditor_->setWordWrapMode(wrap);
            updateMultiLineHeight();
            emit textChanged(value);
            if (!settingText_) emit textEdited(value);
        });
        connect(plainEditor_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateMultiLineHeight(); });
        column->addWidget(plainEditor_);
        updateMultiLineHeight();
    } else {
        // A secret's entry never hands its text to a selection or the clipboard by itself.
        if (options_.isSecret || options_.concealCopies) {
            secretEdit_ = new SecretLineEdit(this);
            lineEdit_ = secretEdit_;
        } else {
            lineEdit_ = new QLineEdit(this);
        }
        lineEdit_->setObjectName(QStringLiteral("entry"));
        lineEdit_->setFrame(false);
        // A pasted text is kept whole; the default limit would cut it silently.
        lineEdit_->setMaxLength(std::numeric_limits<int>::max());
        if (options_.placeholder) lineEdit_->setPlaceholderText(*options_.placeholder);
        makeTransparent(lineEdit_);
        if (options_.isSecret) {
            applySecretHints();
        } else {
            lineEdit_->setInputMethodHints(hints);
            // Shown in the clear for good: no eye button, nothing to mask. The entry keeps
            // the hints just set.
            if (secretEdit_) secretEdit_->setRevealed(true);
        }
        connect(lineEdit_, &QLineEdit::textChanged, this, [this](const QString& value) { emit textChanged(value); });
        connect(lineEdit_, &QLineEdit::textEdited, this, [this](const QString& value) { emit textEdited(value); });
        column->addWidget(lineEdit_);
    }
    entry()->setAccessibleName(label_);
    entry()->installEventFilter(this);
    caption_->setBuddy(entry());
    setFocusProxy(entry());

    if (options_.isSecret) {
        revealButton_ = new QToolButton(this);
        revealButton_->setObjectName(QStringLiteral("revealButton"));
        revealButton_->setAutoRaise(true);
        // Clicking the eye must not take the focus from the entry; the keyboard still reaches it.
        revealButton_->setFocusPolicy(Qt::TabFocus);
        revealButton_->setCursor(Qt::ArrowCursor);
        connect(revealButton_, &QToolButton::clicked, this, &OutlinedTextField::toggleReveal);
        row->addWidget(revealButton_, 0, Qt::AlignVCenter);
        setRevealed(false);
        ApplicationActivity* source = activity ? activity : ApplicationActivity::system();
        connect(source, &ApplicationActivity::resignedActive, this, &OutlinedTextField::conceal);
    }
    updateCaptionColor();
    updateEntryColors();
}

OutlinedTextField::~OutlinedTextField() = default;

QWidget* OutlinedTextField::entry() const {
    if (plainEditor_) return plainEditor_;
    return lineEdit_;
}

QString OutlinedTextField::text() const {
    return plainEditor_ ? plainEditor_->toPlainText() : lineEdit_->text();
}

void OutlinedTextField::setText(const QString& text) {
    if (text == this->text()) return;
    settingText_ = true;
    if (plainEditor_) {
        // Chosen before the text goes in, since setting it lays it out at once.
        const QTextOption::WrapMode wrap = wrapModeFor(text);
        if (plainEditor_->wordWrapMode() != wrap) plainEditor_->setWordWrapMode(wrap);
        plainEditor_->setPlainText(text);
    } else {
        lineEdit_->setText(text);
    }
    settingText_ = false;
}

QColor OutlinedTextField::outlineColor() const {
    if (highlighted_) return palette().color(QPalette::Highlight);
    QColor color = palette().color(foregroundRole());
    color.setAlphaF(kTertiaryAlpha);
    return color;
}

QColor OutlinedTextField::captionColor() const {
    // The caption is small text: the accent's hue that reads on the field's ground.
    if (highlighted_) return AccentText::color(palette(), backgroundRole());
    // Faded as every caption is, as far as its pixels still read on the field's ground.
    const auto ground =
        backgroundRole() == QPalette::Base ? SecondaryText::Ground::base : SecondaryText::Ground::window;
    return SecondaryText::color(palette(), ground);
}

QColor OutlinedTextField::textColor() const {
    return palette().color(foregroundRole());
}

void OutlinedTextField::toggleReveal() {
    if (!options_.isSecret) return;
    // Both modes are one QLineEdit, so its text, cursor and focus stay as they were.
    setRevealed(!revealed_);
}

void OutlinedTextField::conceal() {
    if (revealed_) setRevealed(false);
}

void OutlinedTextField::setRevealed(bool revealed) {
    const bool changed = revealed != revealed_;
    revealed_ = revealed;
    if (secretEdit_) secretEdit_->setRevealed(revealed_);
    if (revealButton_) {
        revealButton_->setIcon(Icons::icon(revealed_ ? Icons::Symbol::eyeSlash : Icons::Symbol::eye));
        const QString name = revealed_ ? tr("Hide %1").arg(label_) : tr("Reveal %1").arg(label_);
        revealButton_->setAccessibleName(name);
        revealButton_->setToolTip(name);
    }
    if (changed) emit revealedChanged(revealed_);
}

void OutlinedTextField::setCopyHandler(CopyHandler handler) {
    if (secretEdit_) secretEdit_->setCopyHandler(std::move(handler));
}

void OutlinedTextField::applySecretHints() {
    // Set once: the secret entry keeps its hints through every change of echo mode.
    lineEdit_->setInputMethodHints(options_.contentType | kSecretHints);
}

void OutlinedTextField::showEvent(QShowEvent* event) {
    // Placed since it was made: what it lies on may be another ground.
    updateCaptionColor();
    updateEntryColors();
    QWidget::showEvent(event);
}

void OutlinedTextField::hideEvent(QHideEvent* event) {
    conceal();
    QWidget::hideEvent(event);
}

bool OutlinedTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == entry() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // After the entry's own handling, so that hasFocus() already tells the new state.
        const bool result = QWidget::eventFilter(watched, event);
        highlighted_ = event->type() == QEvent::FocusIn;
        updateHighlight();
        return result;
    }
    return QWidget::eventFilter(watched, event);
}

void OutlinedTextField::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ParentChange:
            updateCaptionColor();
            updateEntryColors();
            break;
        case QEvent::FontChange:
            updateCaptionColor();
            updateMultiLineHeight();
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

void OutlinedTextField::updateHighlight() {
    updateCaptionColor();
    update();
}

void OutlinedTextField::updateCaptionColor() {
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, captionColor());
    caption_->setPalette(palette);
}

void OutlinedTextField::updateEntryColors() {
    // The entry would draw in the base's text colour, yet its base is transparent: it draws on
    // the field's ground, in that ground's text colour (the field's foreground role), in every
    // state of the palette. The caret inverts what it is drawn over and reads on any ground.
    QWidget* target = entry();
    if (target == nullptr) return;  // a change of palette while the field is being built
    const QPalette colours = palette();
    const QPalette::ColorRole role = foregroundRole();
    QPalette own = target->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = colours.color(group, role);
        own.setColor(group, QPalette::Text, text);
        own.setColor(group, QPalette::PlaceholderText, fadedLikePlaceholder(colours, group, text));
    }
    // Only a real change sets the palette, so the change event this causes ends here.
    if (own == target->palette()) return;
    target->setPalette(own);
}

void OutlinedTextField::updateMultiLineHeight() {
    if (!plainEditor_) return;
    const auto [low, high] = *options_.lineLimit;
    // The plain-text layout measures its document in lines.
    const qreal documentLines = plainEditor_->document()->documentLayout()->documentSize().height();
    const int lines = std::clamp(static_cast<int>(std::ceil(documentLines)), low, high);
    const int lineHeight = plainEditor_->fontMetrics().lineSpacing();
    const QMargins margins = plainEditor_->contentsMargins();
    const int height = lines * lineHeight + margins.top() + margins.bottom() + 2 * plainEditor_->frameWidth() + 2;
    visibleLines_ = lines;
    if (plainEditor_->height() != height || plainEditor_->minimumHeight() != height)
        plainEditor_->setFixedHeight(height);
}

void OutlinedTextField::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Stroked inside the field's own bounds.
    const qreal inset = kStrokeWidth / 2.0;
    const QRectF outline = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(outline, kCornerRadius, kCornerRadius);
    painter.setPen(QPen(outlineColor(), kStrokeWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

}  // namespace corvanta

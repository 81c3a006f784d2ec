#pragma once
// The one text-entry control of the application's forms: a caption above the text, both
// inside a rounded outline that turns to the accent colour while the entry has keyboard focus.
// A secret field masks its text and offers an eye button that reveals it; revealing never
// touches the text or moves the focus, because both modes are the same QLineEdit. A field with
// a line limit (never a secret one) is a plain-text editor that grows between its bounds.
// A secret's entry (SecretLineEdit) never hands its text to an X selection or the clipboard,
// masked or revealed; only a copy handler given by the owner copies a revealed selection.
// The caller owns the value: it sets it with setText() and hears the user's edits through
// textEdited(). The field has no background of its own: what it lies on shows through, and its
// text, masked dots and placeholder take that ground's text colour, again at every change of
// palette.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace corvanta {

class ApplicationActivity;
class SecretLineEdit;

/// The optional inputs of an outlined field; the label and the value are given separately.
struct OutlinedTextFieldOptions {
    /// Shown verbatim inside the empty entry; none = no prompt.
    std::optional<QString> placeholder;
    /// Masked entry with an eye button that reveals it.
    bool isSecret = false;
    /// The platform's content hint (e-mail, URL, ...), added to the entry's input hints.
    Qt::InputMethodHints contentType = Qt::ImhNone;
    /// When false, the input method's prediction and correction are switched off.
    bool naturalText = false;
    /// Lines shown, from first to second; the entry grows between them. Ignored for secrets
    /// and for fields that conceal their copies.
    std::optional<std::pair<int, int>> lineLimit;
    /// Shown in the clear, yet copied as a secret is: the entry never hands its text to an X
    /// selection by itself, and Copy and Cut go only to the copy handler (as for a revealed
    /// secret). A secret always does this.
    bool concealCopies = false;

    // Chainable setters: OutlinedTextFieldOptions().secret().withPlaceholder(...).
    OutlinedTextFieldOptions& withPlaceholder(QString text) {
        placeholder = std::move(text);
        return *this;
    }
    OutlinedTextFieldOptions& secret(bool on = true) {
        isSecret = on;
        return *this;
    }
    OutlinedTextFieldOptions& withContentType(Qt::InputMethodHints hints) {
        contentType = hints;
        return *this;
    }
    OutlinedTextFieldOptions& withNaturalText(bool on = true) {
        naturalText = on;
        return *this;
    }
    OutlinedTextFieldOptions& withConcealedCopies(bool on = true) {
        concealCopies = on;
        return *this;
    }
    OutlinedTextFieldOptions& withLineLimit(int fewest, int most) {
        lineLimit = std::pair{fewest, most};
        return *this;
    }
};

class OutlinedTextField final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(bool revealed READ isRevealed NOTIFY revealedChanged)

public:
    // Layout constants of every outlined field.
    static constexpr int kHorizontalPadding = 14;
    static constexpr int kVerticalPadding = 10;
    static constexpr int kSpacing = 8;
    static constexpr int kCaptionSpacing = 2;
    static constexpr qreal kCornerRadius = 12.0;
    static constexpr qreal kStrokeWidth = 1.5;

    using Options = OutlinedTextFieldOptions;
    /// Takes the selection of a revealed secret that the user copies or cuts.
    using CopyHandler = std::function<void(const QString& text)>;

    /// `activity` is where "the application resigned active" comes from; none = the system's.
    explicit OutlinedTextField(const QString& label, Options options = {}, QWidget* parent = nullptr,
                               ApplicationActivity* activity = nullptr);
    ~OutlinedTextField() override;

    QString label() const { return label_; }
    QString text() const;
    /// Sets the value without reporting it as a user edit; keeps the cursor when nothing changes.
    void setText(const QString& text);

    bool isSecret() const { return options_.isSecret; }
    /// Whether Copy and Cut go only to the copy handler: a secret, or a field made so.
    bool concealsCopies() const { return secretEdit_ != nullptr; }
    bool isMultiLine() const { return plainEditor_ != nullptr; }
    bool isRevealed() const { return revealed_; }
    /// True while the entry has keyboard focus.
    bool isHighlighted() const { return highlighted_; }

    /// The outline's colour: the accent while the entry has focus, else the tertiary text colour.
    QColor outlineColor() const;
    /// The caption's colour: the accent while the entry has focus, else the secondary text colour.
    QColor captionColor() const;
    /// The colour of the entry's text: the text colour of the ground the field lies on (the
    /// window's text on the window), since the field has no background of its own.
    QColor textColor() const;

    /// The entry that takes the text: a QLineEdit, or a QPlainTextEdit with a line limit.
    QWidget* entry() const;
    QLineEdit* lineEntry() const { return lineEdit_; }
    QPlainTextEdit* multiLineEntry() const { return plainEditor_; }
    /// The eye button of a secret field; nullptr otherwise.
    QToolButton* revealButton() const { return revealButton_; }
    QLabel* captionLabel() const { return caption_; }
    /// Lines the multi-line entry currently shows (within the line limit); 1 for one line.
    int visibleLines() const { return visibleLines_; }

    /// The eye button's action: flips between masked and revealed. The entry keeps its text and
    /// its focus, if it had it; an unfocused field stays unfocused.
    void toggleReveal();
    /// Masks the text again (no effect when it is masked already or the field is not secret).
    void conceal();
    /// Where Copy and Cut (keys and menu) of a revealed secret's selection go; without one,
    /// as for a master password, nothing is ever copied. No effect on a field that does not
    /// conceal its copies.
    void setCopyHandler(CopyHandler handler);

signals:
    /// Every change of the text, by the user or by setText().
    void textChanged(const QString& text);
    /// Changes the user made (typing, pasting, deleting); the caller writes them to its value.
    void textEdited(const QString& text);
    void revealedChanged(bool revealed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setRevealed(bool revealed);
    void applySecretHints();
    void updateHighlight();
    void updateCaptionColor();
    void updateEntryColors();
    void updateMultiLineHeight();

    QString label_;
    Options options_;
    QLabel* caption_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    SecretLineEdit* secretEdit_ = nullptr;
    QPlainTextEdit* plainEditor_ = nullptr;
    QToolButton* revealButton_ = nullptr;
    bool revealed_ = false;
    bool highlighted_ = false;
    bool settingText_ = false;
    int visibleLines_ = 1;
};

}  // namespace corvanta

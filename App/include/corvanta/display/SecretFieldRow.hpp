#pragma once
// A value that stays masked (exactly ten bullets, whatever its length) until the user reveals
// it, with reveal and copy buttons and a menu for copying and large type. The value is kept
// in wiped text and put into a widget only while it is revealed.

#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "davivived/core/Bytes.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

class QBoxLayout;
class QMenu;
class QToolButton;

namespace corvanta {

/// A masked value with reveal and copy buttons. Its menu: "Copy", "Show in Large Type"; both
/// use the real value and leave the reveal state as it is.
class SecretFieldRow final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool revealed READ isRevealed WRITE setRevealed NOTIFY revealedChanged)

public:
    SecretFieldRow(DisplayServices& services, const QString& label, std::string_view value, CopyAction onCopy = {},
                   QWidget* parent = nullptr);
    ~SecretFieldRow() override;

    QString label() const { return label_; }
    bool isRevealed() const { return revealed_; }
    void setRevealed(bool revealed);
    void toggleReveal() { setRevealed(!revealed_); }

    SelectableLabel* valueLabel() const { return value_; }
    QToolButton* revealButton() const { return reveal_; }
    CopyButton* copyButton() const { return copyButton_; }

    /// Whether the menu offers large type (on unless turned off, as for a private key, which
    /// nobody reads out character by character).
    void setLargeTypeOffered(bool offered) { largeTypeOffered_ = offered; }
    bool offersLargeType() const { return largeTypeOffered_; }

    /// What a withheld row's reveal, copy and large type ask for instead.
    enum class Action { reveal, copy, largeType };
    using Ask = std::function<void(Action)>;
    /// Withholds the row (made with an empty value): it stays masked, and revealing, copying
    /// and large type each call `ask` instead; the owner asks for the master password and then
    /// acts on a row that holds the value.
    void setWithheld(Ask ask);
    bool isWithheld() const { return static_cast<bool>(ask_); }

    QMenu* makeContextMenu(QWidget* parent = nullptr);
    void copy();
    void showLargeType();
    LargeTypeView* largeTypeView() const { return largeType_.data(); }

signals:
    void revealedChanged(bool revealed);

private:
    void updateValueLine();

    DisplayServices& services_;
    QString label_;
    davivived::SecureString secret_;
    CopyAction onCopy_;
    bool revealed_ = false;
    bool largeTypeOffered_ = true;
    Ask ask_;
    SelectableLabel* value_ = nullptr;
    QToolButton* reveal_ = nullptr;
    QBoxLayout* buttons_ = nullptr;
    CopyButton* copyButton_ = nullptr;
    QPointer<LargeTypeView> largeType_;
};

}  // namespace corvanta

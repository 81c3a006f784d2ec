#pragma once
// One value shown character by character in large monospaced type, each character with its
// position under it, for reading it off or typing it on another device: a sheet over the
// window that opened it. Letters are drawn in the text colour, digits in blue and everything
// else (punctuation, spaces) in orange. A long value scrolls sideways; the sheet's width does
// not follow it. "Done" and Escape close it. It carries its own privacy cover, as it is a
// window of its own.

#include "corvanta/display/DisplayText.hpp"

#include <QDialog>

#include <string_view>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace corvanta {

class PrivacyBlur;
class PrivacyShield;

class LargeTypeView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 420;
    static constexpr int kIdealWidth = 640;
    static constexpr int kMaximumWidth = 900;
    static constexpr int kMinimumHeight = 180;

    LargeTypeView(const QString& label, std::string_view value, QWidget* parent = nullptr);
    ~LargeTypeView() override;

    QString label() const { return label_; }
    /// The cells as shown (character, class, position).
    const std::vector<DisplayText::LargeTypeCell>& cells() const { return cells_; }
    /// The widget of each cell, in order: its "character" and "position" labels are children.
    QList<QWidget*> cellWidgets() const { return cellWidgets_; }
    QScrollArea* strip() const { return strip_; }
    QPushButton* doneButton() const { return done_; }
    PrivacyShield& privacyShield() const { return *shield_; }
    PrivacyBlur* privacyCover() const { return cover_; }

    /// The colour of a character class.
    static QColor colorOf(vaultstore::LargeType::CharacterClass characterClass);

private:
    QString label_;
    std::vector<DisplayText::LargeTypeCell> cells_;
    QList<QWidget*> cellWidgets_;
    QScrollArea* strip_ = nullptr;
    QPushButton* done_ = nullptr;
    PrivacyShield* shield_ = nullptr;
    PrivacyBlur* cover_ = nullptr;
};

/// Opens the large-type view as a sheet over `presenter`'s window; it deletes itself when
/// closed.
LargeTypeView* openLargeType(QWidget* presenter, const QString& label, std::string_view value);

}  // namespace corvanta

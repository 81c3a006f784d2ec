#pragma once
// A labelled value that may be copied, with a menu for copying and large type. The value is
// kept in wiped text.

#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "davivived/core/Bytes.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string_view>

class QMenu;
class QToolButton;

namespace corvanta {

/// A labelled value; copyable or not. Its menu: "Copy" (when copyable), "Show in Large Type".
class PlainFieldRow final : public QWidget {
    Q_OBJECT

public:
    PlainFieldRow(DisplayServices& services, const QString& label, std::string_view value, bool copyable,
                  CopyAction onCopy = {}, QWidget* parent = nullptr);
    /// A row that goes away closes its large-type sheet.
    ~PlainFieldRow() override;

    QString label() const { return label_; }
    bool isCopyable() const { return copyButton_ != nullptr; }
    SelectableLabel* valueLabel() const { return value_; }
    CopyButton* copyButton() const { return copyButton_; }

    /// The row's context menu, built as it is shown (the caller owns it).
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    void copy();
    void showLargeType();
    /// The open large-type sheet, if any.
    LargeTypeView* largeTypeView() const { return largeType_.data(); }

private:
    DisplayServices& services_;
    QString label_;
    davivived::SecureString text_;
    CopyAction onCopy_;
    SelectableLabel* value_ = nullptr;
    CopyButton* copyButton_ = nullptr;
    QPointer<LargeTypeView> largeType_;
};

}  // namespace corvanta

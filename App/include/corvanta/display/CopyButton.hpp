#pragma once
// The copy action of every row and button, and the borderless copy button ("doc.on.doc") at
// the trailing edge of the plain and secret rows. Every copy goes through the concealed
// clipboard and then calls the optional onCopy (the owner records the item's use); nothing
// here records anything itself.

#include "corvanta/display/DisplayServices.hpp"
#include "davivived/core/Bytes.hpp"

#include <QString>
#include <QToolButton>

#include <functional>
#include <string_view>
#include <utility>

namespace corvanta {

/// Called after a copy; empty = nobody is told.
using CopyAction = std::function<void()>;

/// Copies `value` through the concealed clipboard with the application's delay, then calls
/// `onCopy` when given: the copy action of every row and button.
void copyToClipboard(DisplayServices& services, std::string_view value, const CopyAction& onCopy);

/// The borderless copy button ("doc.on.doc"), spoken as "Copy " + label.
class CopyButton final : public QToolButton {
    Q_OBJECT

public:
    CopyButton(DisplayServices& services, const QString& label, std::string_view value, CopyAction onCopy,
               QWidget* parent = nullptr);

    QString label() const { return label_; }
    /// A click calls `instead` rather than copying (a withheld row asks for the master
    /// password first); none = copy.
    void setInstead(std::function<void()> instead) { instead_ = std::move(instead); }

private:
    DisplayServices& services_;
    QString label_;
    davivived::SecureString value_;
    CopyAction onCopy_;
    std::function<void()> instead_;
};

}  // namespace corvanta

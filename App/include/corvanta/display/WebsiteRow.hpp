#pragma once
// One website entry of a login's detail: a link that opens the address in the browser when
// the entry is a usable web address (a bare host gets "https://" in front), else plain
// selectable text; always with a copy button ("Copy website") and a menu for copying,
// opening (links only) and large type. What is shown and copied is the entry exactly as
// stored; only opening uses the normalised address.

#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/LargeTypeView.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

class QMenu;

namespace corvanta {

class WebsiteRow final : public QWidget {
    Q_OBJECT

public:
    WebsiteRow(DisplayServices& services, std::string_view uri, CopyAction onCopy, QWidget* parent = nullptr);
    ~WebsiteRow() override;

    const std::string& uri() const { return uri_; }
    /// The address that opening hands to the browser, or none when the entry is no web link.
    const std::optional<std::string>& link() const { return link_; }
    /// The link button, or the plain label when there is no link.
    QWidget* addressWidget() const { return address_; }
    CopyButton* copyButton() const { return copyButton_; }

    QMenu* makeContextMenu(QWidget* parent = nullptr);
    void copy();
    void open();
    void showLargeType();
    LargeTypeView* largeTypeView() const { return largeType_.data(); }

private:
    DisplayServices& services_;
    std::string uri_;
    std::optional<std::string> link_;
    CopyAction onCopy_;
    QWidget* address_ = nullptr;
    CopyButton* copyButton_ = nullptr;
    QPointer<LargeTypeView> largeType_;
};

}  // namespace corvanta

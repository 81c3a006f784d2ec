#pragma once
// A login's live one-time code in its detail: the seed is read once, then every tick shows
// the current code (grouped in two halves), the seconds left and the countdown ring, with a
// copy button and a menu for copying and large type. A seed that gives no configuration
// makes the row show nothing at all and take no space.

#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "davivived/auth/Totp.hpp"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QMenu;
class QToolButton;

namespace corvanta {

class CountdownRing;
class TotpFieldRow final : public QWidget {
    Q_OBJECT

public:
    /// What the large-type sheet shows: a fresh identity per request and the code of the
    /// tick in which it was asked for.
    struct LargeTypeCode {
        QUuid id;
        std::string code;
    };

    TotpFieldRow(DisplayServices& services, std::string_view seed, CopyAction onCopy = {}, QWidget* parent = nullptr);
    ~TotpFieldRow() override;

    /// False when the seed gives no configuration (the row is empty and hidden).
    bool hasCode() const { return config_.has_value(); }
    const std::optional<davivived::Totp::Config>& config() const { return config_; }
    /// The current tick's code (ungrouped) and seconds left.
    const std::string& code() const { return code_; }
    std::int64_t remaining() const { return remaining_; }

    QLabel* codeLabel() const { return codeLabel_; }
    CountdownRing* ring() const { return ring_; }
    QToolButton* copyButton() const { return copyButton_; }

    QMenu* makeContextMenu(QWidget* parent = nullptr);
    void copy();
    void showLargeType();
    const std::optional<LargeTypeCode>& largeTypeCode() const { return largeTypeCode_; }
    LargeTypeView* largeTypeView() const { return largeType_.data(); }

private:
    void showTick(davivived::Instant now);

    DisplayServices& services_;
    CopyAction onCopy_;
    std::optional<davivived::Totp::Config> config_;
    std::string code_;
    std::int64_t remaining_ = 0;
    QLabel* codeLabel_ = nullptr;
    CountdownRing* ring_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    std::optional<LargeTypeCode> largeTypeCode_;
    QPointer<LargeTypeView> largeType_;
};

}  // namespace corvanta

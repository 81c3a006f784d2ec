#pragma once
// The frame of the two screens shown before the vault is open (login and lock): a mark, a
// title and the screen's own content, stacked in a column at most 360 wide, centred in
// whatever room the window gives, with a floor of 420 by 480 under the window's size.

#include "corvanta/icons/Icons.hpp"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace corvanta {

class PreAuthScaffold final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 24;
    static constexpr int kPadding = 20;
    static constexpr int kMarkSize = 64;
    static constexpr int kSymbolSize = 56;
    static constexpr int kContentWidth = 360;
    static constexpr int kMinimumWidth = 420;
    static constexpr int kMinimumHeight = 480;

    /// A symbol drawn in the accent colour, or the application's own icon.
    struct Mark {
        std::optional<Icons::Symbol> symbol;
        static Mark fromSymbol(Icons::Symbol s) { return Mark{s}; }
        static Mark appIcon() { return Mark{std::nullopt}; }
    };

    /// Takes ownership of `content`. The title is shown verbatim.
    PreAuthScaffold(Mark mark, const QString& title, QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    /// A screen that serves more than one purpose names the one it shows.
    void setTitle(const QString& title);
    QLabel* markLabel() const { return mark_; }
    QWidget* content() const { return content_; }
    /// The column that holds mark, title and content.
    QWidget* column() const { return column_; }

    /// The application's icon: the one the running application reports, else the bundled one.
    static QIcon applicationIcon();

private:
    QLabel* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace corvanta

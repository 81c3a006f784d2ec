#pragma once
// The content column of the vault browser while "Codes" is chosen: one row per login with a
// usable one-time-code seed, with its name, user name, grouped code (orange from five seconds
// left), the "Copied" mark, a copy button and the countdown ring, redrawn on every tick. The
// rows are drawn by a delegate, so a vault of a thousand codes costs only the visible rows.
// Selecting a row selects that login for the detail column; the selection survives ticks.
// With no rows a placeholder explains why.

#include "corvanta/display/CodesListModel.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/LargeTypeView.hpp"

#include <QFont>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QListView;
class QMenu;

namespace corvanta {

/// Draws one codes-list row and turns a click on its copy button into a copy.
class CodesListDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 66;
    static constexpr int kSpacing = 12;
    static constexpr int kButtonSize = 24;

    explicit CodesListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    /// Where a row's parts lie within its rectangle.
    static QRect ringRect(const QRect& row);
    static QRect copyButtonRect(const QRect& row);
    static QRect copiedMarkRect(const QRect& row);

signals:
    void copyRequested(int row);

private:
    // Made once: every row of every tick draws with the same three fonts.
    QFont nameFont_;
    QFont userFont_;
    QFont codeFont_;
    int nameHeight_ = 0;
    int userHeight_ = 0;
    int codeHeight_ = 0;
};

class CodesListView final : public QWidget {
    Q_OBJECT

public:
    CodesListView(DisplayServices& services, CodesListModel::ItemsSource items,
                  CodesListModel::UsageRecorder recordUsage, QWidget* parent = nullptr);

    CodesListModel& model() const { return *model_; }
    QListView* list() const { return list_; }

    /// The browser's search text (two-way: the browser sets it as the user types).
    void setQuery(const QString& query);
    /// The browser's selected item (two-way).
    const std::optional<std::string>& selectedItemId() const { return selected_; }
    void setSelectedItemId(const std::optional<std::string>& itemId);

    /// The placeholder shown over the empty list, and its parts.
    QWidget* placeholder() const { return placeholder_; }
    QLabel* placeholderTitle() const { return placeholderTitle_; }
    QLabel* placeholderSymbol() const { return placeholderSymbol_; }
    QLabel* placeholderDescription() const { return placeholderDescription_; }

    /// A row's context menu ("Copy Code", "Show in Large Type"); the caller owns it.
    QMenu* makeContextMenu(int row, QWidget* parent = nullptr);
    LargeTypeView* largeTypeView() const { return largeType_.data(); }

signals:
    void selectedItemIdChanged(const std::optional<std::string>& itemId);

private:
    void restoreSelection();
    void followSelection();
    void updatePlaceholder();

    DisplayServices& services_;
    CodesListModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderTitle_ = nullptr;
    QLabel* placeholderSymbol_ = nullptr;
    QLabel* placeholderDescription_ = nullptr;
    std::optional<std::string> selected_;
    bool restoring_ = false;
    QPointer<LargeTypeView> largeType_;
};

}  // namespace corvanta

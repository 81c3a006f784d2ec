#pragma once
// One section of the editor's grouped form: an optional header, rows, an optional footer.
// Rows sit with the list insets of the form (6 above and below, 20 at the sides).

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvanta {

class FormSection final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowInsetVertical = 6;
    static constexpr int kRowInsetHorizontal = 20;

    /// `header` is already translated; empty = no header.
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    void insertRow(int index, QWidget* row);
    int rowCount() const;
    /// Shown under the rows; replaces an earlier footer.
    void setFooter(QWidget* footer);
    QLabel* headerLabel() const { return header_; }

private:
    QLabel* header_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QVBoxLayout* footer_ = nullptr;
};

}  // namespace corvanta

#pragma once
// An empty or refusal state: a large symbol, a title, a description and at most one action
// button, centred in the space it is given. Texts are shown verbatim.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace autofill {

class ContentUnavailableView final : public QWidget {
    Q_OBJECT

public:
    ContentUnavailableView(const QString& title, const QString& symbol, const QString& description,
                           QWidget* parent = nullptr);

    QString title() const;
    QString symbol() const { return symbol_; }
    QString description() const;
    /// Adds the one action button (prominent); returns it.
    QPushButton* addAction(const QString& label);
    QPushButton* actionButton() const { return action_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QString symbol_;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* action_ = nullptr;
};

}  // namespace autofill

#pragma once
// An empty or refusal state: a large symbol, a title, a description and at most one action
// button, centred in the space it is given. Texts are shown verbatim, in the text colours of the
// ground it is drawn on: it paints no background of its own, so laid over a list it shows the
// list's base.

#include "corvanta/text/SecondaryText.hpp"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace autofill {

class ContentUnavailableView final : public QWidget {
    Q_OBJECT

public:
    using Ground = corvanta::SecondaryText::Ground;

    ContentUnavailableView(const QString& title, const QString& symbol, const QString& description, Ground ground,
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
    Ground ground_;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* action_ = nullptr;
};

}  // namespace autofill

#pragma once
// The frame every plug-in screen shares: a bar with the screen's title and a "Cancel" button
// in the cancellation place (leading), above the screen's content. Title and button never
// change with the content.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace autofill {

class NavigationFrame final : public QWidget {
    Q_OBJECT

public:
    explicit NavigationFrame(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    QPushButton* cancelButton() const { return cancel_; }
    /// The current content, or nullptr.
    QWidget* content() const { return content_; }
    /// Replaces the content; the earlier content is deleted.
    void setContent(QWidget* content);

signals:
    void cancelRequested();

private:
    QLabel* title_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace autofill

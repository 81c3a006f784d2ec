#pragma once
// The cover over a widget's content while its privacy shield says so: a frosted layer (the
// content shrunk past reading and veiled) with the "lock.shield" symbol in its centre. It
// sits as a child over the whole widget and follows its size.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace corvanta {

class PrivacyShield;

class PrivacyBlur final : public QWidget {
    Q_OBJECT

public:
    /// Covers `content` whenever `shield` reports a hidden application or a minimised window.
    PrivacyBlur(PrivacyShield& shield, QWidget* content);

    /// True while the shield asks for the cover (the layer is shown whenever the content is).
    bool isCovering() const { return covering_; }
    QWidget* symbolLabel() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(bool covering);

    QPointer<PrivacyShield> shield_;
    QWidget* content_;
    QWidget* symbol_ = nullptr;
    QPixmap frosted_;
    bool covering_ = false;
};

}  // namespace corvanta

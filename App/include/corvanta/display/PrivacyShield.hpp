#pragma once
// Whether the application's content may be on view: the desktop can still show pictures of
// a hidden application's or a minimised window's content (task-bar thumbnails, window
// previews), so the content is covered then.
//
// The shield follows the application's hidden state (QGuiApplication's application state)
// and every top-level window's minimised state through an application-wide event filter
// (QEvent::WindowStateChange). It stays up while any window is minimised, not only until the
// first one is restored. Wayland does not tell a client that it was minimised, so there only
// hiding counts.

#include <QObject>
#include <QSet>

namespace corvanta {

class PrivacyShield final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hidden READ isHidden NOTIFY hiddenChanged)
    Q_PROPERTY(bool miniaturized READ isMiniaturized NOTIFY miniaturizedChanged)

public:
    /// Starts with both flags false and observes the running application (if any).
    explicit PrivacyShield(QObject* parent = nullptr);
    ~PrivacyShield() override;

    bool isHidden() const { return hidden_; }
    bool isMiniaturized() const { return !minimized_.isEmpty(); }
    /// Either condition: the content must be covered.
    bool isCovering() const { return isHidden() || isMiniaturized(); }

    /// The application's state changed (hidden, inactive, active, ...).
    void followApplicationState(Qt::ApplicationState state);

signals:
    void hiddenChanged(bool hidden);
    void miniaturizedChanged(bool miniaturized);
    /// Either flag changed.
    void coveringChanged(bool covering);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHidden(bool hidden);
    void setWindowMinimized(QObject* window, bool minimized);

    bool hidden_ = false;
    QSet<QObject*> minimized_;
};

}  // namespace corvanta

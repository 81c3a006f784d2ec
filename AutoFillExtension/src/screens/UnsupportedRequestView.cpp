/*
 * Builds a screen that puts the given title and message under the passkey symbol inside the shared
 * navigation frame, and forwards the frame's Cancel to the caller's callback.
 */
#include "screens/UnsupportedRequestView.hpp"

#include "screens/ContentUnavailableView.hpp"
#include "screens/NavigationFrame.hpp"

#include <QVBoxLayout>

#include <utility>

namespace autofill {

UnsupportedRequestView::UnsupportedRequestView(const QString& title, const QString& message,
                                               std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onCancel_(std::move(onCancel)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new NavigationFrame(tr("Corvanta"), this);
    layout->addWidget(frame_);
    content_ = new ContentUnavailableView(title, QStringLiteral("person.badge.key"), message,
                                          ContentUnavailableView::Ground::window);
    frame_->setContent(content_);
    connect(frame_, &NavigationFrame::cancelRequested, this, [this] {
        // With an empty `onCancel`, Cancel does nothing instead of calling an empty std::function.
        if (onCancel_) onCancel_();
    });
}

}  // namespace autofill

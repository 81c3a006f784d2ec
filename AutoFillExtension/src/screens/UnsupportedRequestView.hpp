#pragma once
// The screen shown instead of the passkey registration when the plug-in cannot serve the
// request: the shared frame, and the given title and message under the passkey symbol. It
// offers only "Cancel".

#include <QString>
#include <QWidget>

#include <functional>

namespace autofill {

class ContentUnavailableView;
class NavigationFrame;

class UnsupportedRequestView final : public QWidget {
    Q_OBJECT

public:
    UnsupportedRequestView(const QString& title, const QString& message, std::function<void()> onCancel,
                           QWidget* parent = nullptr);

    NavigationFrame* frame() const { return frame_; }
    ContentUnavailableView* content() const { return content_; }

private:
    std::function<void()> onCancel_;
    NavigationFrame* frame_ = nullptr;
    ContentUnavailableView* content_ = nullptr;
};

}  // namespace autofill

#include "platform/clipboard/QtClipboard.hpp"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

#include <stdexcept>

namespace platform {
namespace {

// Platforms whose clipboard lives only inside this process: nothing there reaches the
// desktop, so a copy to them is not a copy.
bool clipboardIsPrivate() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

}  // namespace

QtClipboard::QtClipboard() : clipboard_(QGuiApplication::clipboard()) {
    if (clipboard_ == nullptr) throw std::logic_error("QtClipboard needs a QGuiApplication");
    changed_ = QObject::connect(clipboard_, &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) ++changes_;
    });
}

QtClipboard::~QtClipboard() {
    QObject::disconnect(changed_);
}

bool QtClipboard::setText(std::string_view text, bool concealed) {
    auto* data = new QMimeData;  // the clipboard takes ownership
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (concealed) data->setData(QString::fromLatin1(secretHintType), QByteArrayLiteral("secret"));
    clipboard_->setMimeData(data, QClipboard::Clipboard);
    return !clipboardIsPrivate() && ownsContent();
}

void QtClipboard::clear() {
    clipboard_->clear(QClipboard::Clipboard);
}

bool QtClipboard::ownsContent() const {
    return clipboard_->ownsClipboard();
}

}  // namespace platform

/*
 * Reports whether the Qt GUI application is active and calls a handler when that changes. The Qt
 * source reads the state once at construction and then follows applicationStateChanged. It passes
 * on only changes between active and not active.
 */
#include "corvanta/lifecycle/ApplicationStateSource.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <utility>

namespace corvanta {
namespace {

class QtApplicationStateSource final : public ApplicationStateSource {
public:
    QtApplicationStateSource() {
        application_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // Without a GUI application nothing is followed, and the source keeps reporting active.
        if (application_ == nullptr) return;
        active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connection_ = QObject::connect(application_, &QGuiApplication::applicationStateChanged,
                                       [this](Qt::ApplicationState state) { follow(state); });
    }
    // The lambda captures this, so the connection must end with the object.
    ~QtApplicationStateSource() override { QObject::disconnect(connection_); }

    QtApplicationStateSource(const QtApplicationStateSource&) = delete;
    QtApplicationStateSource& operator=(const QtApplicationStateSource&) = delete;

    bool isActive() const override { return active_; }
    void setHandler(Handler handler) override { handler_ = std::move(handler); }

private:
    void follow(Qt::ApplicationState state) {
        // Qt reports inactive, then hidden, as separate steps; they are one departure.
        const bool active = state == Qt::ApplicationActive;
        if (active == active_) return;
        active_ = active;
        if (handler_) handler_(active);
    }

    QGuiApplication* application_ = nullptr;
    QMetaObject::Connection connection_;
    // Starts true, which is also the value kept when there is no GUI application.
    bool active_ = true;
    Handler handler_;
};

}  // namespace

std::unique_ptr<ApplicationStateSource> ApplicationStateSource::forApplication() {
    return std::make_unique<QtApplicationStateSource>();
}

}  // namespace corvanta

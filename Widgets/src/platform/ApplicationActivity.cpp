/*
 * Hands out one process-wide ApplicationActivity, owned by the QGuiApplication, that turns the
 * application's state changes into becameActive and resignedActive signals. The first call to
 * system() creates and connects it; later calls return the same object while it lives.
 */
#include "corvanta/platform/ApplicationActivity.hpp"

#include <QGuiApplication>
#include <QPointer>

#include <memory>

namespace corvanta {

ApplicationActivity::ApplicationActivity(QObject* parent) : QObject(parent) {}

ApplicationActivity* ApplicationActivity::system() {
    // The QPointer clears itself when the application destroys the source, so a later call builds
    // and connects a new one rather than returning a dangling pointer.
    static QPointer<ApplicationActivity> instance;
    if (instance) return instance;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    Q_ASSERT_X(app, "ApplicationActivity.cpp", "the system activity source needs a QGuiApplication");
    instance = new ApplicationActivity(app);
    ApplicationActivity* source = instance;
    // Inactive, hidden and suspended all count as not active; only the crossings between
    // active and not active are reported, once each.
    auto wasActive = std::make_shared<bool>(app->applicationState() == Qt::ApplicationActive);
    // The flag starts from the state at creation.
    QObject::connect(app, &QGuiApplication::applicationStateChanged, source,
                     [source, wasActive](Qt::ApplicationState state) {
                         const bool active = state == Qt::ApplicationActive;
                         if (active == *wasActive) return;
                         *wasActive = active;
                         if (active) {
                             emit source->becameActive();
                         } else {
                             emit source->resignedActive();
                         }
                     });
    return instance;
}

}  // namespace corvanta

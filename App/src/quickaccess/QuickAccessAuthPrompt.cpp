#include "QuickAccessAuthPrompt.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace corvanta {

namespace {

// One prompt at a time: a second request waits until the user answered the first, so the
// answers come back in the order asked. The pool belongs to the application object.
QThreadPool& promptThread() {
    static QPointer<QThreadPool> pool;
    if (pool.isNull()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    return *pool;
}

// Runs `task` on the UI thread, after the current event, unless `receiver` is gone by then.
void deliver(const QPointer<QObject>& receiver, std::function<void()> task) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver, task = std::move(task)] {
            if (!receiver.isNull()) task();
        },
        Qt::QueuedConnection);
}

}  // namespace

platform::AuthPolicy QuickAccessAuthPrompt::policy(const platform::Authenticator& authenticator) {
    return authenticator.canEvaluate(platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics)
               ? platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics
               : platform::AuthPolicy::deviceOwnerAuthentication;
}

bool QuickAccessAuthPrompt::canPrompt(const platform::Authenticator& authenticator) {
    return authenticator.canEvaluate(policy(authenticator));
}

void QuickAccessAuthPrompt::authenticateReturningContext(std::shared_ptr<platform::Authenticator> authenticator,
                                                         std::string reason, QObject* receiver, Done done) {
    const QPointer<QObject> guard(receiver);
    const platform::AuthPolicy chosen = policy(*authenticator);
    if (!authenticator->canEvaluate(chosen)) {
        deliver(guard, [done = std::move(done)] { done(nullptr); });
        return;
    }
    promptThread().start([authenticator = std::move(authenticator), reason = std::move(reason), chosen, guard,
                          done = std::move(done)]() mutable {
        auto context = std::make_shared<platform::AuthContext>();
        const bool accepted = !authenticator->evaluate(*context, chosen, reason).has_value();
        if (!accepted) context.reset();
        deliver(guard, [done = std::move(done), context = std::move(context)] { done(context); });
    });
}

}  // namespace corvanta

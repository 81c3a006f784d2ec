#include "corvanta/unlock/BiometricAuth.hpp"

#include "platform/auth/AuthContext.hpp"
#include "platform/auth/Authenticator.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace corvanta {

namespace {

// One prompt at a time, in the order asked. The thread belongs to the application object, so
// it ends with it; a prompt never holds a thread of the global pool that other work needs.
QThreadPool& promptThread() {
    static QPointer<QThreadPool> pool;
    if (pool.isNull()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    return *pool;
}

}  // namespace

std::optional<platform::AuthPolicy> BiometricAuth::availablePolicy(const platform::Authenticator* authenticator) {
    if (authenticator == nullptr) return std::nullopt;
    const auto policy = authenticator->canEvaluate(platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics)
                            ? platform::AuthPolicy::deviceOwnerAuthenticationWithBiometrics
                            : platform::AuthPolicy::deviceOwnerAuthentication;
    if (!authenticator->canEvaluate(policy)) return std::nullopt;
    return policy;
}

void BiometricAuth::authenticateReturningContext(std::shared_ptr<platform::Authenticator> authenticator,
                                                 std::string reason, QObject* owner, Done done) {
    struct Job {
        QPointer<QObject> owner;
        Done done;
        std::shared_ptr<platform::AuthContext> context;
    };
    auto job = std::make_shared<Job>(Job{QPointer<QObject>(owner), std::move(done), nullptr});
    auto finish = [job] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job] {
                if (job->owner && job->done) job->done(job->context);
            },
            Qt::QueuedConnection);
    };

    const auto policy = availablePolicy(authenticator.get());
    if (!policy) {
        finish();
        return;
    }
    promptThread().start(
        [job, finish, authenticator = std::move(authenticator), policy = *policy, reason = std::move(reason)] {
            auto context = std::make_shared<platform::AuthContext>();
            try {
                if (!authenticator->evaluate(*context, policy, reason)) job->context = std::move(context);
            } catch (...) {
                // A failing check is a refusal like any other: the screen stays as it is.
            }
            finish();
        });
}

}  // namespace corvanta

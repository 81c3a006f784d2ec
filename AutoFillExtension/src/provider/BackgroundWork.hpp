#pragma once
// Runs slow work (key derivation, decryption, the device-owner check, the network) on Qt's
// thread pool and hands the outcome back to the UI thread with a queued call, where it is
// applied only while the widget that asked still exists. The work gets copies of what it
// needs and never touches a widget; its key derivations go behind one gate that the
// driver's end closes.

#include "davivived/crypto/DerivationGate.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace autofill {

/// What a piece of background work gave: its value, or the exception it threw.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

/// The gate every background job's master-key derivation goes behind. The driver closes it
/// as it ends: a derivation cannot be interrupted, and neither the driver's wait for the
/// pool nor its end waits for one whose key nobody would use.
inline const std::shared_ptr<davivived::DerivationGate>& backgroundDerivations() {
    static const auto gate = std::make_shared<davivived::DerivationGate>();
    return gate;
}

/// Runs `work()` on the pool; then, on the UI thread and only while `owner` lives,
/// `done(Outcome<T>)`.
template <class Work, class Done>
void runInBackground(QObject* owner, Work work, Done done) {
    using T = decltype(work());
    struct Job {
        QPointer<QObject> owner;
        Work work;
        Done done;
        Outcome<T> outcome;
    };
    // Shared, so that the pool's copyable task and the queued call can both hold it.
    auto job = std::make_shared<Job>(Job{QPointer<QObject>(owner), std::move(work), std::move(done), {}});
    QThreadPool::globalInstance()->start([job, derivations = backgroundDerivations()] {
        const davivived::DerivationGate::Scope scope(derivations);
        try {
            job->outcome.value.emplace(job->work());
        } catch (...) {
            job->outcome.error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job] {
                if (job->owner) job->done(std::move(job->outcome));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace autofill

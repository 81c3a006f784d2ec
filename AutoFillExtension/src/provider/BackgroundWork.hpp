#pragma once
// Runs slow work (key derivation, decryption, the device-owner check, the network) on Qt's
// thread pool and hands the outcome back to the UI thread with a queued call, where it is
// applied only while the widget that asked still exists. The work gets copies of what it
// needs and never touches a widget.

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
    QThreadPool::globalInstance()->start([job] {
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

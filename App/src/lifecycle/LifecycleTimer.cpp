#include "corvanta/lifecycle/LifecycleTimer.hpp"

#include <QObject>
#include <QTimer>

#include <utility>

namespace corvanta {
namespace {

class QtLifecycleTimer final : public LifecycleTimer {
public:
    QtLifecycleTimer() {
        // A precise timer: the coarse ones may fire up to 5 % early, and a deadline of an
        // hour must not lock the vault minutes before the chosen interval.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Copied: the action may restart or stop this timer, replacing `fire_`.
            const Fire fire = fire_;
            if (fire) fire();
        });
    }

    void start(std::chrono::milliseconds interval, bool repeating, Fire fire) override {
        fire_ = std::move(fire);
        timer_.setSingleShot(!repeating);
        timer_.start(interval);
    }
    void stop() override {
        timer_.stop();
        fire_ = nullptr;
    }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    Fire fire_;
};

}  // namespace

std::unique_ptr<LifecycleTimer> LifecycleTimer::system() {
    return std::make_unique<QtLifecycleTimer>();
}

}  // namespace corvanta

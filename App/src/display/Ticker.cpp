/*
 * Emits ticked with the clock's time once a second, through a precise timer. In automatic mode the
 * first attach starts the timer. Each destroyed receiver detaches, and the timer stops when none
 * remain, in either mode.
 */
#include "corvanta/display/Ticker.hpp"

#include <QTimer>

#include <chrono>
#include <utility>

namespace corvanta {

davivived::Instant Ticker::systemNow() {
    // Truncated to whole milliseconds.
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

Ticker::Ticker(Clock clock, Mode mode, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), mode_(mode), timer_(new QTimer(this)) {
    timer_->setInterval(std::chrono::seconds(1));
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &Ticker::fire);
}

void Ticker::attach(QObject* receiver, std::function<void(davivived::Instant)> onTick) {
    connect(this, &Ticker::ticked, receiver, std::move(onTick));
    connect(receiver, &QObject::destroyed, this, &Ticker::detach);
    ++receivers_;
    if (mode_ == Mode::automatic && !timer_->isActive()) timer_->start();
}

void Ticker::detach() {
    // The guard keeps the count from wrapping below zero.
    if (receivers_ > 0) --receivers_;
    if (receivers_ == 0) timer_->stop();
}

bool Ticker::isRunning() const {
    return timer_->isActive();
}

void Ticker::fire() {
    emit ticked(clock_());
}

}  // namespace corvanta

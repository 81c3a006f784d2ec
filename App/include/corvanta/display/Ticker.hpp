#pragma once
// The once-a-second beat of the live one-time codes: the codes list and the live code row
// redraw on every tick with the tick's date. An automatic ticker runs its timer only while
// some view on screen follows it (attach), so nothing ticks while no code is shown. The clock
// is injected, and a manual ticker only ticks when fire() is called, so tests walk through
// periods without waiting.

#include "davivived/core/Instant.hpp"

#include <QObject>

#include <functional>

class QTimer;

namespace corvanta {

class Ticker final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<davivived::Instant()>;

    /// The system clock (wall time, as the codes are computed from it).
    static davivived::Instant systemNow();

    enum class Mode { automatic, manual };

    explicit Ticker(Clock clock = &Ticker::systemNow, Mode mode = Mode::automatic, QObject* parent = nullptr);

    davivived::Instant now() const { return clock_(); }

    /// Calls `onTick` on every tick while `receiver` exists; an automatic ticker runs while it
    /// has any such receiver (a tick every second from the first one's attachment).
    void attach(QObject* receiver, std::function<void(davivived::Instant)> onTick);
    int receivers() const { return receivers_; }
    bool isRunning() const;

    /// One tick now, with the clock's current date.
    void fire();

signals:
    void ticked(davivived::Instant now);

private:
    void detach();

    Clock clock_;
    Mode mode_;
    QTimer* timer_ = nullptr;
    int receivers_ = 0;
};

}  // namespace corvanta

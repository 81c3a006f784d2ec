/*
 * Runs queued tasks one at a time, in submission order, on one worker thread; the destructor sets
 * stopping_ and joins once the queue has drained.
 */
#include "runtime/SessionQueue.hpp"

namespace krvhost {

SessionQueue::SessionQueue() : worker_([this] { work(); }) {}

SessionQueue::~SessionQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void SessionQueue::enqueue(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SessionQueue::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Exits only when stopping_ is set and the queue is empty, so tasks already queued
            // still run.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs outside the lock, so a task can enqueue more.
        task();
    }
}

}  // namespace krvhost

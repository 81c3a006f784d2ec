#pragma once
// The host's one serial queue: a worker thread that runs submitted tasks one at a time,
// in submission order. Every input chunk, every lock trigger and every request runs here,
// so the runtime and the handler need no lock of their own.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace krvhost {

class SessionQueue {
public:
    SessionQueue();
    /// Runs what is still queued, then stops the worker.
    ~SessionQueue();
    SessionQueue(const SessionQueue&) = delete;
    SessionQueue& operator=(const SessionQueue&) = delete;

    /// Submits `task` to run after everything submitted before it; callable from any thread.
    void enqueue(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace krvhost

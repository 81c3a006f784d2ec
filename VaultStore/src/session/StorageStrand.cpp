#include "StorageStrand.hpp"

#include "davivived/crypto/ThreadState.hpp"

namespace vaultstore {

StorageStrand::StorageStrand()
    : queue_(std::make_shared<Queue>()), worker_([queue = queue_] { work(queue); }), workerId_(worker_.get_id()) {}

StorageStrand::~StorageStrand() {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_one();
    if (std::this_thread::get_id() == workerId_) {
        worker_.detach();  // the worker holds the queue and ends after the remaining tasks
    } else {
        worker_.join();
    }
}

void StorageStrand::post(std::function<void()> task) {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->tasks.push_back(std::move(task));
    }
    queue_->wake.notify_one();
}

void StorageStrand::work(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&queue] { return queue->stopping || !queue->tasks.empty(); });
            if (queue->tasks.empty()) break;
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        // A task's own errors are its caller's (run hands them back); one posted without a
        // caller must not end the strand.
        try {
            task();
        } catch (...) {
        }
    }
    // What the crypto layer set up for this thread goes with it.
    davivived::crypto::releaseThreadState();
}

}  // namespace vaultstore

#pragma once
// A serial strand for the session's storage jobs: one worker thread that runs posted tasks
// one at a time, in the order they were posted. The session has two, one for the vault
// folder's files (cache reads and writes) and one for the key store (user key and token
// calls), so that a file job never waits behind a keychain prompt; network requests and key
// derivation run on neither, so a storage job waits at most for other storage jobs of its
// kind. Private to the session.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace vaultstore {

class StorageStrand {
public:
    StorageStrand();
    /// Runs what is still posted, then stops the worker. When the last task itself drops the
    /// strand, the worker ends on its own once the queue is empty.
    ~StorageStrand();
    StorageStrand(const StorageStrand&) = delete;
    StorageStrand& operator=(const StorageStrand&) = delete;
    StorageStrand(StorageStrand&&) = delete;
    StorageStrand& operator=(StorageStrand&&) = delete;

    /// Queues `task` after everything posted before it; callable from any thread.
    void post(std::function<void()> task);

    /// Runs `task` on the strand after everything posted before it and returns its result, or
    /// throws what it threw. For workers only: the calling thread waits, so never call it from
    /// the interface thread (it would wait for disk and keychain work) nor from the strand.
    template <class Task>
    std::invoke_result_t<Task&> run(Task&& task) {
        if (std::this_thread::get_id() == workerId_) throw std::logic_error("StorageStrand::run on the strand");
        return submit(std::forward<Task>(task)).get();
    }

    /// Queues `task` as post does; its result or error comes in the future. What `task`
    /// refers to must outlive it: a caller that leaves early waits for the future first.
    template <class Task>
    std::future<std::invoke_result_t<Task&>> submit(Task&& task) {
        using Result = std::invoke_result_t<Task&>;
        auto job = std::make_shared<std::packaged_task<Result()>>(std::forward<Task>(task));
        auto result = job->get_future();
        post([job] { (*job)(); });
        return result;
    }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<Queue>& queue);

    // Shared with the worker, which may outlive this object when a task drops the strand.
    std::shared_ptr<Queue> queue_;
    std::thread worker_;
    std::thread::id workerId_;
};

}  // namespace vaultstore

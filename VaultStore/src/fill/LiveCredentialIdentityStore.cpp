/*
 * Publishes AutoFill identities as a JSON file in the vault folder, off the caller's thread. Each
 * public call posts a job to one Worker, which runs jobs one at a time in posting order, so a
 * later replace or remove always lands after an earlier one. Jobs capture the directory by value
 * and resolve the folder when they run: the one given at construction, or else the shared
 * container's vault directory. Replacing writes only when the AutoFill marker file exists, while
 * removing always runs. waitUntilIdle blocks until every job posted before the call has finished.
 */
#include "vaultstore/fill/LiveCredentialIdentityStore.hpp"

#include "vaultstore/fill/PublishedIdentities.hpp"
#include "vaultstore/storage/AtomicFileWriter.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace vaultstore {

/// One thread draining a queue of jobs in order; started with the first job, and joined
/// after the queue has run dry when the last store copy goes.
class LiveCredentialIdentityStore::Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Setting stopping_ under the lock lets run() see it. run() returns only once the queue is
    // empty, so jobs still queued run before the join. A worker that never got a job has no thread
    // to join.
    ~Worker() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // The thread starts on the first post, under the same lock that guards the queue, so two first
    // posts racing each other cannot both start one.
    void post(std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            ++posted_;
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    // Waits only for jobs posted before this call. With posted_ 3 and finished_ 1, it returns when
    // finished_ reaches 3, even if more jobs arrive meanwhile. With nothing ever posted, the
    // target is 0 and it returns at once.
    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        const auto target = posted_;
        idle_.wait(lock, [&] { return finished_ >= target; });
    }

private:
    // Holds the lock except while a job runs, so post() can queue more work during a long job.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and nothing left to do
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            // A job reports nothing: whatever goes wrong stays inside it.
            try {
                job();
            } catch (...) {
            }
            lock.lock();
            // Counted even when the job threw, so waitUntilIdle never waits forever on a failed
            // job.
            ++finished_;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    // posted_ and finished_ only grow; waitUntilIdle compares them, so finished_ catches up with
    // posted_ only when the queue has drained.
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

namespace {

std::filesystem::path folderOf(const std::optional<std::filesystem::path>& given) {
    return given ? *given : SharedContainer::vaultDirectory();
}

// The error_code overload turns a missing or unreadable folder into "disabled" instead of an
// exception.
bool autoFillEnabled(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / LiveCredentialIdentityStore::enabledFileName, error);
}

}  // namespace

// With no directory given, every job uses SharedContainer::vaultDirectory(), looked up when the
// job runs.
LiveCredentialIdentityStore::LiveCredentialIdentityStore() : worker_(std::make_shared<Worker>()) {}

LiveCredentialIdentityStore::LiveCredentialIdentityStore(std::filesystem::path vaultDirectory)
    : vaultDirectory_(std::move(vaultDirectory)), worker_(std::make_shared<Worker>()) {}

// The vectors are moved into the job, so the caller's copies are consumed. A full replace means
// the written file holds exactly these identities.
void LiveCredentialIdentityStore::replaceAll(std::vector<CredentialDescriptor> credentials,
                                             std::vector<PasskeyDescriptor> passkeys) {
    worker_->post([directory = vaultDirectory_, credentials = std::move(credentials), passkeys = std::move(passkeys)] {
        const auto folder = folderOf(directory);
        // AutoFill off: the identities already published stay as they are.
        if (!autoFillEnabled(folder)) return;
        const auto text = PublishedIdentities::from(credentials, passkeys).json();
        AtomicFileWriter::write(folder / PublishedIdentities::fileName, text,
                                AtomicWriteOptions{.vaultFolderLock = true, .lockDeadline = std::nullopt});
    });
}

// The file is staged before the guard runs, so only the commit happens inside whatever the guard
// holds.
void LiveCredentialIdentityStore::replaceAllWhile(std::vector<CredentialDescriptor> credentials,
                                                  std::vector<PasskeyDescriptor> passkeys, const Guard& guard) {
    worker_->post(
        [directory = vaultDirectory_, credentials = std::move(credentials), passkeys = std::move(passkeys), guard] {
            const auto folder = folderOf(directory);
            if (!autoFillEnabled(folder)) return;
            const auto text = PublishedIdentities::from(credentials, passkeys).json();
            // The guard holds the vault folder's lock around the rename itself.
            auto staged = AtomicFileWriter::stage(
                folder / PublishedIdentities::fileName,
                [&text](const AtomicFileWriter::Sink& sink) { sink(davivived::asBytes(std::string_view(text))); });
            guard([&staged] { staged.commit(); });
        });
}

void LiveCredentialIdentityStore::removeAll() {
    // Runs whether or not AutoFill is on. The error_code overload makes an already missing file a
    // no-op.
    worker_->post([directory = vaultDirectory_] {
        std::error_code error;
        std::filesystem::remove(folderOf(directory) / PublishedIdentities::fileName, error);
    });
}

// Returns after this removal and every job posted before it have finished.
void LiveCredentialIdentityStore::removeAllAndWait() {
    removeAll();
    waitUntilIdle();
}

void LiveCredentialIdentityStore::waitUntilIdle() const {
    worker_->waitUntilIdle();
}

}  // namespace vaultstore

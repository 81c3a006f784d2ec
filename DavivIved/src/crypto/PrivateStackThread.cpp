/*
 * Runs one piece of work on a new pthread whose stack is an anonymous mapping made here: a
 * PROT_NONE guard page, then kStackSize bytes, kept out of core dumps. The constructor maps the
 * stack and starts the thread. join waits for it, then release wipes the stack and unmaps it.
 * liveStacks counts the mappings in between. State lives on the heap, so the address handed to the
 * thread stays put when the object is moved.
 */
#include "crypto/PrivateStackThread.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace davivived::crypto {
namespace {

// Deep enough for the derivations and what runs under them (nettle, libargon2, OpenSSL,
// the unwinding of an exception), also in the sanitizers' builds.
constexpr std::size_t kStackSize = std::size_t{512} << 10;

// Incremented after each successful mmap and decremented in release, so it counts mappings not yet
// unmapped.
std::atomic<std::size_t> liveStacks{0};
// While negative, no start is refused; otherwise it holds the number of starts still let through.
std::atomic<int> startsAllowed{-1};
std::atomic<ThreadStartFailure> refusal{ThreadStartFailure::threads};

std::size_t pageSize() noexcept {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Whether the test hook refuses this start.
bool refusedByTest() noexcept {
    int allowed = startsAllowed.load();
    // Counts down by one per start, and at zero every start is refused. A failed compare-exchange
    // reloads allowed, so a racing start retries with the fresh value, and a concurrent reset to
    // -1 ends the loop.
    while (allowed >= 0) {
        if (allowed == 0) return true;
        if (startsAllowed.compare_exchange_weak(allowed, allowed - 1)) return false;
    }
    return false;
}

void* runWork(void* argument);

}  // namespace

struct PrivateStackThread::State {
    std::function<void()> work;
    void* mapping = nullptr;  // a guard page, then the stack
    std::size_t mappingSize = 0;
    pthread_t thread{};
    bool joined = false;
};

namespace {

void* runWork(void* argument) {
    auto* state = static_cast<PrivateStackThread::State*>(argument);
    {
        // Moved into a local inside a block so that the work and what it captures are destroyed on
        // this thread, before it ends and join can return.
        const std::function<void()> work = std::move(state->work);
        work();
    }
    return nullptr;
}

void release(void* mapping, std::size_t size) noexcept {
    if (mapping == nullptr) return;
    const std::size_t guard = pageSize();
    // Only the stack past the guard page is wiped; writing to the PROT_NONE guard would fault.
    explicit_bzero(static_cast<char*>(mapping) + guard, size - guard);
    munmap(mapping, size);
    liveStacks.fetch_sub(1);
}

}  // namespace

PrivateStackThread::PrivateStackThread(std::function<void()> work) : state_(std::make_unique<State>()) {
    if (refusedByTest()) throw ThreadNotStarted{refusal.load()};
    const std::size_t guard = pageSize();
    const std::size_t size = guard + kStackSize;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) throw ThreadNotStarted{ThreadStartFailure::memory};
    liveStacks.fetch_add(1);
    // A stack overflow faults on the guard page instead of writing below the stack.
    mprotect(mapping, guard, PROT_NONE);
    madvise(mapping, size, MADV_DONTDUMP);
    state_->work = std::move(work);
    state_->mapping = mapping;
    state_->mappingSize = size;

    pthread_attr_t attributes;
    int status = pthread_attr_init(&attributes);
    if (status == 0) {
        status = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + guard, kStackSize);
        if (status == 0) status = pthread_create(&state_->thread, &attributes, runWork, state_.get());
        pthread_attr_destroy(&attributes);
    }
    if (status != 0) {
        release(mapping, size);
        state_->mapping = nullptr;
        state_->work = nullptr;
        // With joined set and mapping cleared, neither join nor the destructor through it waits on
        // a thread that was never made or releases the stack a second time.
        state_->joined = true;
        throw ThreadNotStarted{status == ENOMEM ? ThreadStartFailure::memory : ThreadStartFailure::threads};
    }
}

PrivateStackThread::PrivateStackThread(PrivateStackThread&& other) noexcept = default;

PrivateStackThread::~PrivateStackThread() {
    join();
}

void PrivateStackThread::join() noexcept {
    if (!state_ || state_->joined) return;
    pthread_join(state_->thread, nullptr);
    state_->joined = true;
    release(std::exchange(state_->mapping, nullptr), state_->mappingSize);
}

void PrivateStackThread::runAndWait(std::function<void()> work) {
    PrivateStackThread thread(std::move(work));
    thread.join();
}

std::size_t livePrivateStacks() noexcept {
    return liveStacks.load();
}

void refuseThreadStartsAfter(int allowed, ThreadStartFailure cause) noexcept {
    refusal.store(cause);
    startsAllowed.store(allowed);
}

}  // namespace davivived::crypto

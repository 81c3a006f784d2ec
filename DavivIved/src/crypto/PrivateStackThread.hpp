#pragma once
// A thread for work that handles keys, on a stack this library maps itself. What the work
// leaves on its stack (nettle's PBKDF2 and libargon2 build blocks of the key in stack
// buffers they never clear) cannot outlive it: once the thread is joined its stack is wiped
// and unmapped, where the C library would keep a thread's stack as it is for the next
// thread. The stack (with the thread's own control block and thread-local storage, which
// the C library puts at its top) never reaches a core dump.

#include <cstddef>
#include <functional>
#include <memory>

namespace davivived::crypto {

/// Why a thread could not be had: no memory for its stack, or no thread to be had (a thread
/// limit).
enum class ThreadStartFailure { memory, threads };

/// What starting a PrivateStackThread throws. Carries only the cause.
struct ThreadNotStarted {
    ThreadStartFailure cause;
};

class PrivateStackThread {
public:
    /// Starts `work` on a thread of its own. `work` must not throw (what it throws ends the
    /// program). Throws ThreadNotStarted when no stack or thread can be had; nothing is left
    /// mapped then.
    explicit PrivateStackThread(std::function<void()> work);
    /// Joins.
    ~PrivateStackThread();
    PrivateStackThread(PrivateStackThread&&) noexcept;
    PrivateStackThread& operator=(PrivateStackThread&&) = delete;
    PrivateStackThread(const PrivateStackThread&) = delete;
    PrivateStackThread& operator=(const PrivateStackThread&) = delete;

    /// Waits for the work to end, then wipes and unmaps the stack. Once only; later calls do
    /// nothing.
    void join() noexcept;

    /// Runs `work` on such a thread and waits for it. Throws ThreadNotStarted.
    static void runAndWait(std::function<void()> work);

    struct State;  // shared with the thread

private:
    std::unique_ptr<State> state_;
};

/// For tests: how many private stacks are mapped now.
std::size_t livePrivateStacks() noexcept;

/// For tests: the next `allowed` starts succeed and every later one fails with `cause`, as
/// if the system had refused it; a negative `allowed` ends the refusals.
void refuseThreadStartsAfter(int allowed, ThreadStartFailure cause) noexcept;

}  // namespace davivived::crypto

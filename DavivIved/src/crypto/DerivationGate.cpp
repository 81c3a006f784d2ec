#include "davivived/crypto/DerivationGate.hpp"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace davivived {
namespace {

thread_local std::shared_ptr<DerivationGate> currentGate;

}  // namespace

// One derivation: shared by the thread that runs it and the one that waits for it; its
// state is guarded by the gate's mutex.
struct DerivationGate::Task {
    std::function<SecureBytes()> derive;
    bool done = false;
    std::optional<SecureBytes> key;
    std::exception_ptr error;
};

void DerivationGate::close() noexcept {
    {
        const std::lock_guard guard(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool DerivationGate::isClosed() const noexcept {
    const std::lock_guard guard(mutex_);
    return closed_;
}

DerivationGate::Scope::Scope(std::shared_ptr<DerivationGate> gate) noexcept
    : outer_(std::exchange(currentGate, std::move(gate))) {}

DerivationGate::Scope::~Scope() {
    currentGate = std::move(outer_);
}

std::shared_ptr<DerivationGate> DerivationGate::current() noexcept {
    return currentGate;
}

SecureBytes DerivationGate::run(std::function<SecureBytes()> derive) {
    const std::shared_ptr<DerivationGate> gate = currentGate;
    if (!gate) return derive();
    if (gate->isClosed()) throw DerivationAbandoned();

    auto task = std::make_shared<Task>();
    task->derive = std::move(derive);
    try {
        // Detached: nothing joins it, so neither this thread's caller nor the program's end
        // waits for it. It holds its own shares of the task and the gate.
        std::thread([gate, task] {
            std::optional<SecureBytes> key;
            std::exception_ptr error;
            try {
                key.emplace(task->derive());
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard guard(gate->mutex_);
                task->done = true;
                // Nobody waits for a key behind a closed gate: it is wiped here and now.
                if (!gate->closed_) {
                    task->key = std::move(key);
                    task->error = std::move(error);
                }
                task->derive = nullptr;  // the copies of the password and salt it held
            }
            gate->changed_.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the derivation runs here, as without a gate.
        return std::exchange(task->derive, nullptr)();
    }

    std::unique_lock guard(gate->mutex_);
    gate->changed_.wait(guard, [&] { return task->done || gate->closed_; });
    if (!task->done || gate->closed_) throw DerivationAbandoned();
    if (task->error) std::rethrow_exception(task->error);
    return std::move(*task->key);
}

}  // namespace davivived

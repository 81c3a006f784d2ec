#include "davivived/crypto/DerivationGate.hpp"

#include "crypto/PrivateStackThread.hpp"
#include "davivived/crypto/CryptoError.hpp"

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

namespace {

// Runs `derive` on a thread of its own with a stack of its own, waits for it, and wipes and
// unmaps that stack: nothing the derivation put on a stack outlives it.
void deriveOnPrivateStack(const std::function<SecureBytes()>& derive, std::optional<SecureBytes>& key,
                          std::exception_ptr& error) {
    try {
        crypto::PrivateStackThread::runAndWait([&] {
            try {
                key.emplace(derive());
            } catch (...) {
                error = std::current_exception();
            }
        });
    } catch (const crypto::ThreadNotStarted&) {
        error = std::make_exception_ptr(CryptoError::kdfNotStarted());
    }
}

}  // namespace

SecureBytes DerivationGate::run(std::function<SecureBytes()> derive) {
    const std::shared_ptr<DerivationGate> gate = currentGate;
    if (gate && gate->isClosed()) throw DerivationAbandoned();
    if (!gate) {
        std::optional<SecureBytes> key;
        std::exception_ptr error;
        deriveOnPrivateStack(derive, key, error);
        derive = nullptr;  // the copies of the password and salt it held
        if (error) std::rethrow_exception(error);
        return std::move(*key);
    }

    auto task = std::make_shared<Task>();
    task->derive = std::move(derive);
    try {
        // Detached: nothing joins it, so neither this thread's caller nor the program's end
        // waits for it. It holds its own shares of the task and the gate, and nothing of the
        // key but the handle of its wiped memory: the derivation itself runs on a thread
        // with a stack of its own, which this one joins, wipes and unmaps before it reports.
        // It ends right after that.
        std::thread([gate, task] {
            std::optional<SecureBytes> key;
            std::exception_ptr error;
            deriveOnPrivateStack(task->derive, key, error);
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
        throw CryptoError::kdfNotStarted();
    }

    std::unique_lock guard(gate->mutex_);
    gate->changed_.wait(guard, [&] { return task->done || gate->closed_; });
    if (!task->done || gate->closed_) throw DerivationAbandoned();
    if (task->error) std::rethrow_exception(task->error);
    return std::move(*task->key);
}

}  // namespace davivived

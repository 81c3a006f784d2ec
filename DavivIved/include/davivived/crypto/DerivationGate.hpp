#pragma once
// A way to stop waiting for master-key derivations that cannot be interrupted. libargon2
// and PBKDF2 run to their end once started, and the largest Argon2id settings take
// seconds; a program that ends (or a session that goes) must not wait for a key it will
// drop anyway.
//
// Every derivation runs on a thread of its own, on a stack the library maps for it and wipes
// and unmaps once that thread has ended (nettle's PBKDF2 and libargon2 leave blocks of the
// key in stack buffers they never clear, and the C library would hand a thread's stack as
// it is to the next thread). Asked for on a thread that holds no gate, the asking thread
// waits for it. Asked for on a thread that holds a gate (a `DerivationGate::Scope`), a
// keeper thread that nothing joins starts it, joins it, wipes and unmaps its stack, reports
// the key and ends, so the program's end never waits for it; the asking thread waits for
// the key only while the gate is open: once it closes, every such wait ends at once with
// `DerivationAbandoned`, and the keeper wipes the key when the derivation ends. The keeper
// and the derivation own everything they read (copies of the password and the salt in wiped
// memory, the settings, their share of the gate) and call only the derivation itself (nettle
// or libargon2, whose blocks never reach a core dump): a process may end while they run,
// without waiting for them and without touching anything the end tears down.

#include "davivived/core/Bytes.hpp"
#include "davivived/core/Error.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace davivived {

/// A derivation whose gate closed while it was awaited (or before it was asked for): its
/// result is not wanted. Carries nothing of the derivation.
class DerivationAbandoned : public Error {
public:
    const char* what() const noexcept override { return "derivationAbandoned"; }
    std::string_view domain() const noexcept override { return "crypto"; }
    std::string_view caseName() const noexcept override { return "derivationAbandoned"; }
};

class DerivationGate {
public:
    DerivationGate() = default;
    DerivationGate(const DerivationGate&) = delete;
    DerivationGate& operator=(const DerivationGate&) = delete;
    DerivationGate(DerivationGate&&) = delete;
    DerivationGate& operator=(DerivationGate&&) = delete;
    ~DerivationGate() = default;

    /// Ends every wait for a derivation under this gate, now and from now on (each throws
    /// DerivationAbandoned). The derivations already running end on their own threads.
    /// Callable from any thread; never waits.
    void close() noexcept;
    bool isClosed() const noexcept;

    /// Derivations asked for on the calling thread while it lives go behind `gate` (none:
    /// on the calling thread, as without a scope). Scopes nest; the innermost holds.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<DerivationGate> gate) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        Scope(Scope&&) = delete;
        Scope& operator=(Scope&&) = delete;

    private:
        std::shared_ptr<DerivationGate> outer_;
    };

    /// The gate of the calling thread's innermost scope, or none.
    static std::shared_ptr<DerivationGate> current() noexcept;

    /// Runs `derive` on a thread of its own (see above) and waits for its key: while the
    /// calling thread's gate is open, or to the end without a gate. `derive` must own all it
    /// reads and throw only what it means the caller to see. Throws DerivationAbandoned,
    /// CryptoError::kdfNotStarted when no thread can be started for it, or what `derive`
    /// threw.
    static SecureBytes run(std::function<SecureBytes()> derive);

private:
    struct Task;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
};

}  // namespace davivived

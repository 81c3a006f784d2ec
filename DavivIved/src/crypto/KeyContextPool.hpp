#pragma once
// The OpenSSL contexts of one symmetric key, keyed once and reused, so that a vault of
// tens of thousands of encrypted strings does not pay for an HMAC key setup, an AES
// key schedule and the fetching of algorithm objects on every string.
//
// Each SymmetricCryptoKey owns one pool (shared by its copies, which hold the same
// bytes). The pool never holds the key bytes itself: the key hands them in, and they
// are only used to key a context the first time it is made. A context is used by one
// call at a time: a call takes an idle set of contexts from one of a few slots (or makes
// a new set when all are empty), uses it and puts it back into an empty slot (or frees
// it when none is empty). Taking and putting back are single atomic operations, so any
// number of threads may use the same key at once without waiting for one another. A set
// whose use failed is freed, never reused.
//
// Internal to the library; EncString is its only user, and the vault decryption scopes a
// ContextReuse around its work.

#include "crypto/CryptoPrimitives.hpp"
#include "davivived/core/Bytes.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace davivived::crypto {

class ContextReuse;

class KeyContextPool {
public:
    KeyContextPool() = default;
    KeyContextPool(const KeyContextPool&) = delete;
    KeyContextPool& operator=(const KeyContextPool&) = delete;
    ~KeyContextPool();

    /// HMAC-SHA256 keyed with macKey over `first` followed by `second`.
    HmacSha256Code mac(ByteView macKey, ByteView first, ByteView second);

    /// Verifies a received HMAC-SHA256 of `first` followed by `second` in constant
    /// time; a code of any length other than 32 bytes fails.
    bool isValidMac(ByteView macKey, ByteView code, ByteView first, ByteView second);

    /// AES-256-CBC with PKCS#7 padding, with exactly the checks and errors of
    /// aesCbcCrypt: invalidKeyLength for a key other than 32 bytes (tested first) or an
    /// IV other than 16 bytes, aesFailed when OpenSSL refuses (bad padding).
    SecureBytes crypt(AesOperation operation, ByteView encKey, ByteView input, ByteView iv);

    /// isValidMac over `iv` followed by `input`, then, when the code verifies, cryptInto
    /// decryption, with one set of contexts; nothing when the code does not verify.
    std::optional<std::size_t> openInto(ByteView macKey, ByteView code, ByteView encKey, ByteView input, ByteView iv,
                                        std::uint8_t* output);

    /// crypt into `output`, which has room for input.size() + kAesBlockSize bytes; gives
    /// the number of bytes written. What is written before a failure is left for the
    /// caller to wipe.
    std::size_t cryptInto(AesOperation operation, ByteView encKey, ByteView input, ByteView iv, std::uint8_t* output);

private:
    friend class ContextReuse;
    struct Contexts;
    class Lease;

    Contexts* take();
    void giveBack(Contexts* contexts) noexcept;

    // Idle sets of contexts; a null slot is empty. Four cover the threads that use one
    // key at the same time in practice; more only cost the keying of extra sets. Each slot
    // has a cache line of its own, and each thread looks at a different slot first: threads
    // decrypting with one key at once do not pass a line back and forth on every string.
    //
    // The slots are kept a line apart by padding, not by aligning the pool: an over-aligned
    // pool needs an aligned allocation, which is slow, for every key, and most keys (those
    // of single items) are made, used for a few strings and dropped. A line of padding less
    // one pointer before, between and after the slots keeps each slot's line free of
    // anything else in any heap block aligned to 16 bytes.
    static constexpr std::size_t kLineSize = 64;
    static constexpr std::size_t kPaddingSize = kLineSize - sizeof(std::atomic<Contexts*>);
    struct Slot {
        std::atomic<Contexts*> contexts{nullptr};
        std::array<char, kPaddingSize> after{};
    };
    [[maybe_unused]] std::array<char, kPaddingSize> before_{};
    std::array<Slot, 4> idle_{};
};

/// While one lives on a thread, the contexts of the keys dropped on that thread are kept
/// (a few sets) and keyed anew for the next keys that need contexts there, instead of
/// being freed and made again: the item keys of a vault each serve a few strings and are
/// dropped one after the other, and making and keying a set costs more than decrypting
/// those strings. A kept set holds the state of a dropped key only until it is keyed anew
/// or this ends: what is still kept then is freed, and OpenSSL wipes it. Scopes on one
/// thread may nest; a key dropped on another thread frees its contexts as usual.
class ContextReuse {
public:
    ContextReuse() noexcept;
    ~ContextReuse();
    ContextReuse(const ContextReuse&) = delete;
    ContextReuse& operator=(const ContextReuse&) = delete;

private:
    friend class KeyContextPool;
    // Keeps a dropped key's set, to be keyed anew; false when there is no room.
    bool keep(KeyContextPool::Contexts* contexts) noexcept;
    // A kept set; null when none is kept.
    KeyContextPool::Contexts* takeKept() noexcept;

    static constexpr std::size_t kKept = 4;
    std::array<KeyContextPool::Contexts*, kKept> kept_{};
    std::size_t count_ = 0;
    ContextReuse* outer_;
};

}  // namespace davivived::crypto

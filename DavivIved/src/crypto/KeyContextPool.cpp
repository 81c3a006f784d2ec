#include "crypto/KeyContextPool.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sched.h>

#include <climits>

namespace davivived::crypto {

// One set of contexts, each made and keyed on first use. The two AES directions need
// contexts of their own: decryption runs on an inverted key schedule. Decryption mostly
// runs as one unending CBC stream (`chained`, see chainedDecrypt); `decrypt` serves what
// that stream leaves to OpenSSL's own checks.
struct KeyContextPool::Contexts {
    EVP_MAC_CTX* mac = nullptr;
    EVP_CIPHER_CTX* encrypt = nullptr;
    EVP_CIPHER_CTX* decrypt = nullptr;
    EVP_CIPHER_CTX* chained = nullptr;
    // Set for the contexts kept from a dropped key (ContextReuse): keyed anew at their next use.
    bool macNeedsKey = false;
    bool chainedNeedsKey = false;

    Contexts() = default;
    Contexts(const Contexts&) = delete;
    Contexts& operator=(const Contexts&) = delete;
    // OpenSSL wipes the key material of a context when it frees it.
    ~Contexts() {
        EVP_MAC_CTX_free(mac);
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
        EVP_CIPHER_CTX_free(chained);
    }

    // Made ready to be keyed for another key: the contexts a string decryption keeps
    // using are kept, the others (seldom needed) freed.
    void dropKey() noexcept {
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
        encrypt = nullptr;
        decrypt = nullptr;
        macNeedsKey = true;
        chainedNeedsKey = true;
    }
};

namespace {

// The innermost ContextReuse of this thread; null when none.
thread_local ContextReuse* activeReuse = nullptr;

}  // namespace

ContextReuse::ContextReuse() noexcept : outer_(activeReuse) {
    activeReuse = this;
}

ContextReuse::~ContextReuse() {
    activeReuse = outer_;
    for (std::size_t i = 0; i < count_; ++i) delete kept_[i];
}

bool ContextReuse::keep(KeyContextPool::Contexts* contexts) noexcept {
    if (count_ == kept_.size()) return false;
    contexts->dropKey();
    kept_[count_++] = contexts;
    return true;
}

KeyContextPool::Contexts* ContextReuse::takeKept() noexcept {
    return count_ == 0 ? nullptr : kept_[--count_];
}

namespace {

// OpenSSL rejects null pointers in some places even for empty inputs.
const unsigned char* nonNull(ByteView bytes) {
    static const unsigned char empty = 0;
    return bytes.empty() ? &empty : bytes.data();
}

// Makes the MAC context ready for a new message: keyed on first use (or when it was
// kept from another key), afterwards only reset to the keyed state (a NULL key keeps the
// key).
void startMac(EVP_MAC_CTX*& ctx, bool& needsKey, ByteView macKey) {
    if (ctx == nullptr) {
        ctx = newHmacSha256Context();
        needsKey = true;
    }
    if (needsKey) {
        if (EVP_MAC_init(ctx, nonNull(macKey), macKey.size(), nullptr) != 1) fatal("HMAC failed");
        needsKey = false;
        return;
    }
    if (EVP_MAC_init(ctx, nullptr, 0, nullptr) != 1) fatal("HMAC failed");
}

HmacSha256Code macWith(EVP_MAC_CTX*& ctx, bool& needsKey, ByteView macKey, ByteView first, ByteView second) {
    startMac(ctx, needsKey, macKey);
    // An IV decoded right before its ciphertext goes in as one run.
    if (!first.empty() && first.data() + first.size() == second.data()) {
        first = ByteView(first.data(), first.size() + second.size());
        second = {};
    }
    HmacSha256Code code{};
    std::size_t written = 0;
    if (EVP_MAC_update(ctx, nonNull(first), first.size()) != 1 ||
        (!second.empty() && EVP_MAC_update(ctx, second.data(), second.size()) != 1) ||
        EVP_MAC_final(ctx, code.data(), &written, code.size()) != 1 || written != code.size()) {
        fatal("HMAC failed");
    }
    return code;
}

}  // namespace

// A set of contexts taken from the pool for one call. It goes back when the call ends
// normally; when the call fails it is freed, so that no context in an unknown state
// is ever used again.
class KeyContextPool::Lease {
public:
    explicit Lease(KeyContextPool& pool) : pool_(pool), contexts_(pool.take()) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { delete contexts_; }

    Contexts& operator*() const noexcept { return *contexts_; }
    Contexts* operator->() const noexcept { return contexts_; }
    /// The call succeeded: the contexts may serve the next one.
    void release() noexcept {
        pool_.giveBack(contexts_);
        contexts_ = nullptr;
    }

private:
    KeyContextPool& pool_;
    Contexts* contexts_;
};

namespace {

// The slot a thread looks at first: that of the core it runs on, so that threads running
// side by side start at different slots (as long as there are no more cores than slots)
// however many threads came and went before them. Numbering the threads as they start
// would give a long-lived thread and a new one the same slot every fourth time. Where the
// core cannot be told, threads that start one after the other get different slots.
std::size_t firstSlot() noexcept {
    if (const int core = sched_getcpu(); core >= 0) return static_cast<std::size_t>(core);
    static std::atomic<std::size_t> threads{0};
    thread_local const std::size_t first = threads.fetch_add(1, std::memory_order_relaxed);
    return first;
}

}  // namespace

KeyContextPool::~KeyContextPool() {
    for (auto& slot : idle_) {
        Contexts* const contexts = slot.contexts.load(std::memory_order_acquire);
        if (contexts != nullptr && (activeReuse == nullptr || !activeReuse->keep(contexts))) delete contexts;
    }
}

KeyContextPool::Contexts* KeyContextPool::take() {
    const std::size_t first = firstSlot();
    for (std::size_t i = 0; i < idle_.size(); ++i) {
        // Acquire: the contexts' state as the thread that put them back left it.
        Slot& slot = idle_[(first + i) % idle_.size()];
        if (Contexts* contexts = slot.contexts.exchange(nullptr, std::memory_order_acquire)) return contexts;
    }
    if (activeReuse != nullptr) {
        if (Contexts* kept = activeReuse->takeKept()) return kept;
    }
    return new Contexts();
}

void KeyContextPool::giveBack(Contexts* contexts) noexcept {
    const std::size_t first = firstSlot();
    for (std::size_t i = 0; i < idle_.size(); ++i) {
        Slot& slot = idle_[(first + i) % idle_.size()];
        Contexts* empty = nullptr;
        if (slot.contexts.compare_exchange_strong(empty, contexts, std::memory_order_release,
                                                  std::memory_order_relaxed)) {
            return;
        }
    }
    delete contexts;  // every slot is taken: the key has more users at once than slots
}

HmacSha256Code KeyContextPool::mac(ByteView macKey, ByteView first, ByteView second) {
    Lease lease(*this);
    const HmacSha256Code code = macWith(lease->mac, lease->macNeedsKey, macKey, first, second);
    lease.release();
    return code;
}

bool KeyContextPool::isValidMac(ByteView macKey, ByteView code, ByteView first, ByteView second) {
    if (code.size() != kHmacSha256Size) return false;
    HmacSha256Code expected = mac(macKey, first, second);
    const bool valid = CRYPTO_memcmp(expected.data(), code.data(), kHmacSha256Size) == 0;
    OPENSSL_cleanse(expected.data(), expected.size());
    return valid;
}

SecureBytes KeyContextPool::crypt(AesOperation operation, ByteView encKey, ByteView input, ByteView iv) {
    SecureBytes output(input.size() + kAesBlockSize);
    output.resize(cryptInto(operation, encKey, input, iv, output.data()));
    return output;
}

namespace {

// The sizes crypt accepts, with its errors: the key first, then the IV, then the input.
void checkAesSizes(ByteView encKey, ByteView input, ByteView iv) {
    if (encKey.size() != kAesKeySize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kAesKeySize),
                                            static_cast<std::int64_t>(encKey.size()));
    }
    if (iv.size() != kAesBlockSize) {
        throw CryptoError::invalidKeyLength(static_cast<std::int64_t>(kAesBlockSize),
                                            static_cast<std::int64_t>(iv.size()));
    }
    if (input.size() > static_cast<std::size_t>(INT_MAX - 32)) throw CryptoError::aesFailed(-1);
}

// AES-256-CBC with the cipher context of its direction, keyed on first use.
std::size_t cryptWith(EVP_CIPHER_CTX*& ctx, AesOperation operation, ByteView encKey, ByteView input, ByteView iv,
                      std::uint8_t* output) {
    const int encrypt = operation == AesOperation::encrypt ? 1 : 0;
    if (ctx == nullptr) {
        ctx = EVP_CIPHER_CTX_new();
        if (ctx == nullptr) fatal("out of memory");
        if (EVP_CipherInit_ex2(ctx, aes256CbcAlgorithm(), encKey.data(), iv.data(), encrypt, nullptr) != 1) {
            throw CryptoError::aesFailed(lastOpenSslStatus());
        }
    } else if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv.data(), encrypt, nullptr) != 1) {
        // A NULL cipher and key keep the key schedule; only the IV and the state are new.
        throw CryptoError::aesFailed(lastOpenSslStatus());
    }
    int first = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx, output, &first, nonNull(input), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx, output + first, &last) != 1) {
        throw CryptoError::aesFailed(lastOpenSslStatus());
    }
    return static_cast<std::size_t>(first) + static_cast<std::size_t>(last);
}

// AES-256-CBC decryption without setting an IV: setting one costs OpenSSL 3.0 more than
// decrypting a short value (it looks the IV length up by name every time). The context is
// keyed once, with padding off, and never finished: it decrypts one unending CBC stream.
// In CBC each block is deciphered and then XORed with the ciphertext block before it, so
// passing the IV through the stream as a block of its own makes it the block before the
// ciphertext, whatever came earlier; what that IV block deciphers to is thrown away.
// Gives nothing, having written only where the caller wipes, when the input is not whole
// blocks or the padding is not PKCS#7: OpenSSL's own decryption then gives its outcome.
std::optional<std::size_t> chainedDecrypt(EVP_CIPHER_CTX*& ctx, bool& needsKey, ByteView encKey, ByteView input,
                                          ByteView iv, std::uint8_t* output) {
    if (input.empty() || input.size() % kAesBlockSize != 0) return std::nullopt;
    if (ctx == nullptr || needsKey) {
        // A context kept from another key keeps its cipher: only the key schedule is new.
        const EVP_CIPHER* const cipher = ctx == nullptr ? aes256CbcAlgorithm() : nullptr;
        if (ctx == nullptr) ctx = EVP_CIPHER_CTX_new();
        if (ctx == nullptr) fatal("out of memory");
        const std::array<std::uint8_t, kAesBlockSize> noIv{};
        if (EVP_CipherInit_ex2(ctx, cipher, encKey.data(), noIv.data(), 0, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
            throw CryptoError::aesFailed(lastOpenSslStatus());
        }
        needsKey = false;
    }
    // Room for what OpenSSL may write for one block in general (with padding off it writes
    // exactly the block).
    std::array<std::uint8_t, 2 * kAesBlockSize> thrownAway;
    int spilled = 0;
    int written = 0;
    const bool ran = EVP_DecryptUpdate(ctx, thrownAway.data(), &spilled, iv.data(), static_cast<int>(iv.size())) == 1 &&
                     EVP_DecryptUpdate(ctx, output, &written, input.data(), static_cast<int>(input.size())) == 1;
    OPENSSL_cleanse(thrownAway.data(), thrownAway.size());
    if (!ran || spilled != static_cast<int>(kAesBlockSize) || written != static_cast<int>(input.size())) {
        throw CryptoError::aesFailed(lastOpenSslStatus());
    }
    // PKCS#7, accepted exactly as OpenSSL accepts it: a last byte n of 1 to 16 and the last
    // n bytes all n. Checked without branching on the bytes.
    const std::uint8_t* last = output + input.size() - kAesBlockSize;
    const unsigned padding = last[kAesBlockSize - 1];
    unsigned bad = static_cast<unsigned>(padding == 0) | static_cast<unsigned>(padding > kAesBlockSize);
    for (unsigned i = 0; i < kAesBlockSize; ++i) {
        const unsigned inPadding = static_cast<unsigned>(kAesBlockSize - i <= padding);
        bad |= inPadding & static_cast<unsigned>(last[i] != padding);
    }
    if (bad != 0) return std::nullopt;
    return input.size() - padding;
}

// Decryption by the unending stream, or by OpenSSL's own whole decryption when the stream
// leaves it the outcome.
std::size_t decryptWith(EVP_CIPHER_CTX*& chained, bool& chainedNeedsKey, EVP_CIPHER_CTX*& whole, ByteView encKey,
                        ByteView input, ByteView iv, std::uint8_t* output) {
    if (const auto written = chainedDecrypt(chained, chainedNeedsKey, encKey, input, iv, output)) return *written;
    return cryptWith(whole, AesOperation::decrypt, encKey, input, iv, output);
}

}  // namespace

std::size_t KeyContextPool::cryptInto(AesOperation operation, ByteView encKey, ByteView input, ByteView iv,
                                      std::uint8_t* output) {
    checkAesSizes(encKey, input, iv);
    Lease lease(*this);
    const std::size_t written =
        operation == AesOperation::encrypt
            ? cryptWith(lease->encrypt, operation, encKey, input, iv, output)
            : decryptWith(lease->chained, lease->chainedNeedsKey, lease->decrypt, encKey, input, iv, output);
    lease.release();
    return written;
}

std::optional<std::size_t> KeyContextPool::openInto(ByteView macKey, ByteView code, ByteView encKey, ByteView input,
                                                    ByteView iv, std::uint8_t* output) {
    if (code.size() != kHmacSha256Size) return std::nullopt;
    Lease lease(*this);
    HmacSha256Code expected = macWith(lease->mac, lease->macNeedsKey, macKey, iv, input);
    const bool valid = CRYPTO_memcmp(expected.data(), code.data(), kHmacSha256Size) == 0;
    OPENSSL_cleanse(expected.data(), expected.size());
    if (!valid) {
        lease.release();
        return std::nullopt;
    }
    checkAesSizes(encKey, input, iv);
    const std::size_t written =
        decryptWith(lease->chained, lease->chainedNeedsKey, lease->decrypt, encKey, input, iv, output);
    lease.release();
    return written;
}

}  // namespace davivived::crypto

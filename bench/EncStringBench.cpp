// The cost of one encrypted string of a typical vault member (a 20-character password),
// piece by piece: parsing its text form, verifying and decrypting it with a key whose
// OpenSSL contexts are already keyed, and the one-shot primitives that key a new
// context on every call, for comparison.

#include "crypto/CryptoPrimitives.hpp"
#include "crypto/KeyContextPool.hpp"
#include "davivived/crypto/EncString.hpp"
#include "davivived/crypto/SymmetricCryptoKey.hpp"
#include "davivived/text/Base64.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

using namespace davivived;

namespace {

const SymmetricCryptoKey& benchKey() {
    static const SymmetricCryptoKey key = SymmetricCryptoKey::random();
    return key;
}

const std::string& memberText() {
    static const std::string text = EncString::encrypt(asBytes("Xk3!pQ9#mW2$vB7&nR4z"), benchKey()).serialized();
    return text;
}

void ParseText(benchmark::State& state) {
    for (auto _ : state) {
        const EncString value = EncString::parse(memberText());
        benchmark::DoNotOptimize(value.ciphertext().data());
    }
}

void Base64DecodeCiphertext(benchmark::State& state) {
    const std::string piece = base64::encode(EncString::parse(memberText()).ciphertext());
    for (auto _ : state) {
        const auto bytes = base64::decode(piece);
        benchmark::DoNotOptimize(bytes->data());
    }
}

// The three pieces of the member's text into one buffer on the stack, as the one-step
// decryption decodes them: no allocation, only the decoding and its checks.
void Base64DecodeIntoPieces(benchmark::State& state) {
    const EncString value = EncString::parse(memberText());
    const std::string pieces[] = {base64::encode(value.iv()), base64::encode(value.ciphertext()),
                                  base64::encode(*value.mac())};
    std::array<std::uint8_t, 512> buffer;
    for (auto _ : state) {
        std::uint8_t* target = buffer.data();
        bool decoded = true;
        for (const std::string& piece : pieces) {
            decoded = base64::decodeInto(piece, target) && decoded;
            target += base64::decodedSize(piece);
        }
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void DecryptParsed(benchmark::State& state) {
    const EncString value = EncString::parse(memberText());
    const SymmetricCryptoKey& key = benchKey();
    for (auto _ : state) {
        const SecureBytes plain = value.decrypt(key);
        benchmark::DoNotOptimize(plain.data());
    }
}

void ParseAndDecryptString(benchmark::State& state) {
    const SymmetricCryptoKey& key = benchKey();
    for (auto _ : state) {
        const SecureString plain = EncString::parse(memberText()).decryptString(key);
        benchmark::DoNotOptimize(plain.data());
    }
}

// Parse and decrypt in one step, as the vault's readers do.
void DecryptTextOneStep(benchmark::State& state) {
    const SymmetricCryptoKey& key = benchKey();
    for (auto _ : state) {
        const SecureBytes plain = EncString::decryptText(memberText(), key, true);
        benchmark::DoNotOptimize(plain.data());
    }
}

// A key made for each string, as for an item key used once: the contexts are keyed anew.
void DecryptWithFreshKey(benchmark::State& state) {
    const EncString value = EncString::parse(memberText());
    const SecureBytes stored = benchKey().totalData();
    for (auto _ : state) {
        const SymmetricCryptoKey key = SymmetricCryptoKey::fromData(stored);
        const SecureBytes plain = value.decrypt(key);
        benchmark::DoNotOptimize(plain.data());
    }
}

void OneShotHmacSha256(benchmark::State& state) {
    const EncString value = EncString::parse(memberText());
    Bytes message = value.iv();
    message.insert(message.end(), value.ciphertext().begin(), value.ciphertext().end());
    for (auto _ : state) {
        const auto code = crypto::hmacSha256(benchKey().macKey(), message);
        benchmark::DoNotOptimize(code.data());
    }
}

void OneShotAesCbcDecrypt(benchmark::State& state) {
    const EncString value = EncString::parse(memberText());
    for (auto _ : state) {
        const SecureBytes plain =
            crypto::aesCbcCrypt(crypto::AesOperation::decrypt, value.ciphertext(), benchKey().encKey(), value.iv());
        benchmark::DoNotOptimize(plain.data());
    }
}

// The keyed HMAC context reused, over IV and ciphertext of the member: three SHA-256
// blocks of work (two inner, one outer) plus OpenSSL's per-call overhead.
void ReusedContextHmac(benchmark::State& state) {
    const EncString value = EncString::parse(memberText());
    crypto::KeyContextPool pool;
    for (auto _ : state) {
        const auto code = pool.mac(benchKey().macKey(), value.iv(), value.ciphertext());
        benchmark::DoNotOptimize(code.data());
    }
}

void ReusedContextAesDecrypt(benchmark::State& state) {
    const EncString value = EncString::parse(memberText());
    crypto::KeyContextPool pool;
    for (auto _ : state) {
        const SecureBytes plain =
            pool.crypt(crypto::AesOperation::decrypt, benchKey().encKey(), value.ciphertext(), value.iv());
        benchmark::DoNotOptimize(plain.data());
    }
}

// The hashing floor of one MAC: SHA-256 over three blocks' worth of bytes in one call.
void Sha256ThreeBlocks(benchmark::State& state) {
    const Bytes data(3 * 64 - 9, 0x5A);
    for (auto _ : state) {
        const auto digest = crypto::sha256(data);
        benchmark::DoNotOptimize(digest.data());
    }
}

void Encrypt(benchmark::State& state) {
    const SymmetricCryptoKey& key = benchKey();
    for (auto _ : state) {
        const EncString value = EncString::encrypt(asBytes("Xk3!pQ9#mW2$vB7&nR4z"), key);
        benchmark::DoNotOptimize(value.mac()->data());
    }
}

}  // namespace

BENCHMARK(ParseText);
BENCHMARK(Base64DecodeCiphertext);
BENCHMARK(Base64DecodeIntoPieces);
BENCHMARK(DecryptParsed);
BENCHMARK(ParseAndDecryptString);
BENCHMARK(ParseAndDecryptString)->Threads(4);
BENCHMARK(DecryptTextOneStep);
BENCHMARK(DecryptWithFreshKey);
BENCHMARK(OneShotHmacSha256);
BENCHMARK(OneShotAesCbcDecrypt);
BENCHMARK(ReusedContextHmac);
BENCHMARK(ReusedContextAesDecrypt);
BENCHMARK(Sha256ThreeBlocks);
BENCHMARK(Encrypt);

BENCHMARK_MAIN();

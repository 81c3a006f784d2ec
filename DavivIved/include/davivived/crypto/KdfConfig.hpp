#pragma once
// The account's key-derivation settings, kept in the cached vault's metadata as the
// JSON object {"algorithm": <0|1>, "iterations": <integer>}, with "memory" and
// "parallelism" as well for Argon2id.

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>

namespace davivived {

struct KdfConfig {
    enum class Algorithm : int {
        pbkdf2Sha256 = 0,  // PBKDF2-HMAC-SHA256
        argon2id = 1,      // Argon2id, version 0x13
    };
    /// The algorithm for a raw value, or nothing for any other number.
    static std::optional<Algorithm> algorithmFromRawValue(std::int64_t rawValue) noexcept;

    Algorithm algorithm = Algorithm::pbkdf2Sha256;
    std::int64_t iterations = 0;
    /// Argon2id only: the memory in MiB and the number of lanes. Nothing when the server or
    /// the file did not say; such settings are refused before any derivation.
    std::optional<std::int64_t> memory = std::nullopt;
    std::optional<std::int64_t> parallelism = std::nullopt;

    /// Argon2id with all three settings.
    static constexpr KdfConfig argon2(std::int64_t iterations, std::int64_t memory, std::int64_t parallelism) noexcept {
        return KdfConfig{Algorithm::argon2id, iterations, memory, parallelism};
    }

    /// PBKDF2-HMAC-SHA256 with 600,000 iterations.
    static constexpr KdfConfig defaultPbkdf2() noexcept { return KdfConfig{Algorithm::pbkdf2Sha256, 600'000}; }

    /// The smallest PBKDF2 iteration count a server may announce. A server that could lower
    /// it would make the master password cheap to guess from what it stores.
    static constexpr std::int64_t kMinimumPbkdf2Iterations = 5'000;
    /// The largest iteration count a server may announce, for either algorithm.
    static constexpr std::int64_t kMaximumIterations = 5'000'000;

    /// Whether a server may announce this iteration count for this algorithm:
    /// 5,000...5,000,000 for PBKDF2, 1...5,000,000 for Argon2id.
    static constexpr bool iterationsInRange(Algorithm algorithm, std::int64_t iterations) noexcept {
        const std::int64_t minimum = algorithm == Algorithm::pbkdf2Sha256 ? kMinimumPbkdf2Iterations : 1;
        return iterations >= minimum && iterations <= kMaximumIterations;
    }

    /// The Argon2id settings this program derives with. A derivation sized by whoever
    /// controls the server or the file must stay one that a desktop can afford.
    struct Range {
        std::int64_t minimum;
        std::int64_t maximum;
        constexpr bool contains(std::int64_t value) const noexcept { return value >= minimum && value <= maximum; }
    };
    static constexpr Range kArgon2Iterations{2, 10};
    static constexpr Range kArgon2MemoryMiB{15, 1024};
    static constexpr Range kArgon2Parallelism{1, 16};

    /// For Argon2id: throws CryptoError::unsupportedKdfSetting for the first of iterations,
    /// memory and parallelism that is missing or outside its range. PBKDF2 passes.
    void checkArgon2Settings() const;

    friend bool operator==(const KdfConfig&, const KdfConfig&) = default;

    /// The members "algorithm" (raw value) and "iterations", and for Argon2id "memory" and
    /// "parallelism" when they are known: a PBKDF2 account's object is exactly the two.
    boost::json::value toJson() const;
    /// Reads an object with both members as integers, ignoring any others. A value that
    /// is not an object, a missing member, a member that is not an integer in the signed
    /// 64-bit range, or an "algorithm" other than 0 or 1 throws boost::system::system_error
    /// with the matching boost::json::error (not_object, not_found, not_number for a
    /// non-number, not_exact for a fraction or an out-of-range integer, unknown_name).
    /// For Argon2id "memory" and "parallelism" are read when present (as integers, with the
    /// same errors; null counts as absent); for PBKDF2 they are ignored. Ranges are not
    /// tested here: checkArgon2Settings refuses them with the account's own sentence.
    static KdfConfig fromJson(const boost::json::value& json);
};

// Boost.JSON conversions, so that boost::json::value_from / value_to work on the settings.
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json, const KdfConfig& config);
KdfConfig tag_invoke(const boost::json::value_to_tag<KdfConfig>&, const boost::json::value& json);

}  // namespace davivived

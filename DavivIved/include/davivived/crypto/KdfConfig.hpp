#pragma once
// The account's key-derivation settings, kept in the cached vault's metadata as the
// JSON object {"algorithm": <0|1>, "iterations": <integer>}.

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>

namespace davivived {

struct KdfConfig {
    enum class Algorithm : int {
        pbkdf2Sha256 = 0,  // the only algorithm that can derive a key
        argon2id = 1,      // recognised and stored, refused by every derivation
    };
    /// The algorithm for a raw value, or nothing for any other number.
    static std::optional<Algorithm> algorithmFromRawValue(std::int64_t rawValue) noexcept;

    Algorithm algorithm = Algorithm::pbkdf2Sha256;
    std::int64_t iterations = 0;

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

    friend bool operator==(const KdfConfig&, const KdfConfig&) = default;

    /// Exactly the two members "algorithm" (raw value) and "iterations".
    boost::json::value toJson() const;
    /// Reads an object with both members as integers, ignoring any others. A value that
    /// is not an object, a missing member, a member that is not an integer in the signed
    /// 64-bit range, or an "algorithm" other than 0 or 1 throws boost::system::system_error
    /// with the matching boost::json::error (not_object, not_found, not_number for a
    /// non-number, not_exact for a fraction or an out-of-range integer, unknown_name).
    static KdfConfig fromJson(const boost::json::value& json);
};

// Boost.JSON conversions, so that boost::json::value_from / value_to work on the settings.
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json, const KdfConfig& config);
KdfConfig tag_invoke(const boost::json::value_to_tag<KdfConfig>&, const boost::json::value& json);

}  // namespace davivived

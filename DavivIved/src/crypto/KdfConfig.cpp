/*
 * Converts a KDF configuration to and from JSON, taking an algorithm number, an iteration count
 * and, for Argon2id only, optional memory and parallelism. Malformed JSON throws a boost
 * system_error, while Argon2id values outside their ranges are rejected separately by
 * checkArgon2Settings.
 */
#include "davivived/crypto/KdfConfig.hpp"

#include "davivived/crypto/CryptoError.hpp"

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>

namespace davivived {
namespace {

[[noreturn]] void fail(boost::json::error code) {
    throw boost::system::system_error(boost::json::make_error_code(code));
}

// A missing member gives not_found and a value of a non-numeric type gives not_number. A number
// that does not fit an int64 or is written as a double gives not_exact.
std::int64_t requiredInteger(const boost::json::object& object, boost::json::string_view name) {
    const boost::json::value* member = object.if_contains(name);
    if (member == nullptr) fail(boost::json::error::not_found);
    if (const auto* value = member->if_int64()) return *value;
    // Boost.JSON keeps integers above the signed range as unsigned: too large here.
    // Numbers written with a fraction or exponent are not integers, even when whole.
    if (member->is_uint64() || member->is_double()) fail(boost::json::error::not_exact);
    fail(boost::json::error::not_number);
}

// An absent member and an explicit JSON null both give nullopt; any other value must be a valid
// integer.
std::optional<std::int64_t> optionalInteger(const boost::json::object& object, boost::json::string_view name) {
    const boost::json::value* member = object.if_contains(name);
    if (member == nullptr || member->is_null()) return std::nullopt;
    return requiredInteger(object, name);
}

// A setting that is missing counts as unsupported, just as an out-of-range one does.
void checkSetting(const char* name, std::optional<std::int64_t> value, KdfConfig::Range range) {
    if (!value || !range.contains(*value)) {
        throw CryptoError::unsupportedKdfSetting(name, value, range.minimum, range.maximum);
    }
}

}  // namespace

std::optional<KdfConfig::Algorithm> KdfConfig::algorithmFromRawValue(std::int64_t rawValue) noexcept {
    switch (rawValue) {
        case 0:
            return Algorithm::pbkdf2Sha256;
        case 1:
            return Algorithm::argon2id;
        default:
            return std::nullopt;
    }
}

void KdfConfig::checkArgon2Settings() const {
    if (algorithm != Algorithm::argon2id) return;
    checkSetting("iterations", iterations, kArgon2Iterations);
    checkSetting("memory", memory, kArgon2MemoryMiB);
    checkSetting("parallelism", parallelism, kArgon2Parallelism);
}

// Iterations are always written. Memory and parallelism are written only for Argon2id and only
// when set.
boost::json::value KdfConfig::toJson() const {
    boost::json::object object{
        {"algorithm", static_cast<std::int64_t>(algorithm)},
        {"iterations", iterations},
    };
    if (algorithm == Algorithm::argon2id) {
        if (memory) object["memory"] = *memory;
        if (parallelism) object["parallelism"] = *parallelism;
    }
    return object;
}

KdfConfig KdfConfig::fromJson(const boost::json::value& json) {
    const boost::json::object* object = json.if_object();
    if (object == nullptr) fail(boost::json::error::not_object);
    // Any algorithm number other than 0 or 1 fails with unknown_name.
    const auto algorithm = algorithmFromRawValue(requiredInteger(*object, "algorithm"));
    if (!algorithm) fail(boost::json::error::unknown_name);
    KdfConfig config{*algorithm, requiredInteger(*object, "iterations")};
    // For PBKDF2, memory and parallelism in the JSON are ignored and stay empty.
    if (config.algorithm == Algorithm::argon2id) {
        config.memory = optionalInteger(*object, "memory");
        config.parallelism = optionalInteger(*object, "parallelism");
    }
    return config;
}

// These overloads let boost::json::value_from and value_to convert a KdfConfig through toJson and
// fromJson.
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& json, const KdfConfig& config) {
    json = config.toJson();
}

KdfConfig tag_invoke(const boost::json::value_to_tag<KdfConfig>&, const boost::json::value& json) {
    return KdfConfig::fromJson(json);
}

}  // namespace davivived

// The readers of the vault folder's files, "vault.json" and "usage.json", on any bytes:
// they must never crash, never accept what they cannot write back, and what they accept
// must read back to the same value from what they write.
#include "vaultstore/storage/UsageLog.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include "davivived/json/DecodingError.hpp"
#include "davivived/json/JsonWriter.hpp"
#include "davivived/text/Utf8.hpp"

#include <boost/url/parse.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                        \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "property violated: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)

namespace {

void checkCache(std::string_view bytes) {
    vaultstore::CachedVault vault;
    try {
        vault = vaultstore::VaultCache::decode(bytes);
    } catch (const davivived::DecodingError&) {
        return;
    }
    // What was accepted is well formed ...
    FUZZ_CHECK(davivived::utf8::isValid(vault.metadata.email));
    FUZZ_CHECK(davivived::utf8::isValid(vault.metadata.protectedUserKey));
    FUZZ_CHECK(boost::urls::parse_absolute_uri(vault.metadata.serverURL).has_value());
    // ... and comes back whole from what the writer makes of it.
    const auto written = vaultstore::VaultCache::encode(vault);
    const auto again = vaultstore::VaultCache::decode(written);
    FUZZ_CHECK(again.metadata == vault.metadata);
    FUZZ_CHECK(again.syncData == vault.syncData);
    FUZZ_CHECK(vaultstore::VaultCache::encode(again) == written);
}

void checkUsage(std::string_view bytes) {
    const auto map = vaultstore::UsageLog::decode(bytes);
    if (!map) return;
    for (const auto& [id, date] : *map) FUZZ_CHECK(davivived::utf8::isValid(id));
    const auto written = vaultstore::UsageLog::encode(*map);
    // Every number JSON can hold is finite, so whatever was read can be written.
    FUZZ_CHECK(written.has_value());
    const auto again = vaultstore::UsageLog::decode(*written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkCache(bytes);
    checkUsage(bytes);
    return 0;
}

// Reading a whole vault's sync body, as every unlock does (records) and every write
// does (raw cipher index), for synthetic vaults of 1k, 10k and 50k items. The
// counters report items per second and the ratio of the full decoding to parsing alone.

#include "davivived/json/JSONValue.hpp"
#include "davivived/json/JsonReader.hpp"
#include "davivived/net/RawCipher.hpp"
#include "davivived/net/WireRecords.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>
#include <string>

using namespace davivived;

namespace {

// An encrypted-string-shaped text of a plausible length (content is irrelevant here).
std::string encString(std::mt19937_64& random, std::size_t plainLength) {
    // Random characters of the base64 alphabet stand in for ciphertext; only the shape and length
    // of the text matter to the readers timed here.
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto base64 = [&](std::size_t bytes) {
        std::string out;
        // Four characters for each started group of three bytes, e.g. 16 bytes give 24 characters
        // and 32 bytes give 44.
        for (std::size_t i = 0; i < (bytes + 2) / 3 * 4; ++i) out += alphabet[random() % 64];
        return out;
    };
    // The "2." form: a 16-byte part, data padded up to the next multiple of 16 (a plain length of
    // 20 gives 32 bytes) and a 32-byte part, joined by bars.
    return "2." + base64(16) + "|" + base64((plainLength / 16 + 1) * 16) + "|" + base64(32);
}

// The body depends only on `items` and the seed, so a given pair always yields the same text.
std::string syncBody(std::size_t items, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string body = R"({"object":"sync","profile":{"id":"p","email":"user@example.com","key":")" +
                       encString(random, 64) + R"("},"folders":[)";
    // Twenty folders; items whose i % 3 is non-zero name folder i % 20, and the others have a null
    // folder.
    for (int f = 0; f < 20; ++f) {
        body += (f ? "," : "") + std::string(R"({"id":"folder-)") + std::to_string(f) + R"(","name":")" +
                encString(random, 10) + R"(","revisionDate":"2024-05-06T07:08:09.123Z"})";
    }
    body += R"(],"ciphers":[)";
    for (std::size_t i = 0; i < items; ++i) {
        if (i) body += ',';
        // Positions 0 to 6 of every ten are logins (type 1), and 7, 8 and 9 give types 2, 3 and 4:
        // 70% logins and 10% each of the rest.
        const int type = static_cast<int>(i % 10 < 7 ? 1 : i % 10 - 5);  // mostly logins
        body +=
            R"({"id":"cipher-)" + std::to_string(i) + R"(","type":)" + std::to_string(type) +
            R"(,"organizationId":null,"folderId":)" +
            (i % 3 ? R"("folder-)" + std::to_string(i % 20) + "\"" : std::string("null")) + R"(,"name":")" +
            encString(random, 20) + R"(","notes":null,"favorite":)" + (i % 7 ? "false" : "true") +
            R"(,"reprompt":0,"edit":true,"viewPassword":true,"collectionIds":[],)"
            R"("revisionDate":"2024-05-06T07:08:09.1234567Z","creationDate":"2023-01-01T00:00:00Z","deletedDate":null,)";
        // Each type fills its own member and sets the other three to null; the final branch serves
        // type 4.
        if (type == 1) {
            body += R"("login":{"username":")" + encString(random, 20) + R"(","password":")" + encString(random, 24) +
                    R"(","totp":null,"passwordRevisionDate":null,"uris":[{"uri":")" + encString(random, 30) +
                    R"(","match":null}],"fido2Credentials":[]},"card":null,"identity":null,"secureNote":null,)";
        } else if (type == 2) {
            body += R"("login":null,"card":null,"identity":null,"secureNote":{"type":0},)";
        } else if (type == 3) {
            body += R"("login":null,"secureNote":null,"identity":null,"card":{"cardholderName":")" +
                    encString(random, 12) + R"(","number":")" + encString(random, 16) + R"(","expMonth":")" +
                    encString(random, 2) + R"(","expYear":")" + encString(random, 4) + R"(","code":")" +
                    encString(random, 3) + R"(","brand":null},)";
        } else {
            body += R"("login":null,"secureNote":null,"card":null,"identity":{"firstName":")" + encString(random, 8) +
                    R"(","lastName":")" + encString(random, 10) + R"(","email":")" + encString(random, 20) + R"("},)";
        }
        // Every item ends with one custom field, and this string also closes the cipher's object.
        body += R"("fields":[{"name":")" + encString(random, 6) + R"(","value":")" + encString(random, 10) +
                R"(","type":0,"linkedId":null}],"passwordHistory":null,"attachments":null})";
    }
    body += R"(],"collections":[],"policies":[],"sends":[],"domains":null})";
    return body;
}

// Each size is generated once with seed 42 and kept, so all three benchmarks of a size read
// identical text; an empty string marks a size not yet built.
const std::string& bodyFor(std::size_t items) {
    static std::map<std::size_t, std::string> bodies;
    auto& body = bodies[items];
    if (body.empty()) body = syncBody(items, 42);
    return body;
}

void BM_Parse(benchmark::State& state) {
    const std::string& body = bodyFor(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(body));
    // Items and bytes per second come from these totals, e.g. 10,000 items over N iterations count
    // 10,000 × N items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

// The mean of three plain parses, used as the denominator of the ratio counters.
double secondsToParse(const std::string& body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(json::parse(body));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 3;
}

void BM_DecodeSyncResponse(benchmark::State& state) {
    const std::string& body = bodyFor(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(json::decodeBody<SyncResponse>(std::string_view(body)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // After the loop one more decode is timed by hand, outside the benchmark's iterations; e.g. 30
    // ms against a 10 ms mean parse reports decode/parse 3.0.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(json::decodeBody<SyncResponse>(std::string_view(body)));
    const double decode = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["decode/parse"] = decode / secondsToParse(body);
}

void BM_RawCipherIndex(benchmark::State& state) {
    const std::string& body = bodyFor(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(RawCipher::index(std::string_view(body)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The same single timed run for the raw cipher index, reported relative to parsing alone.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(RawCipher::index(std::string_view(body)));
    const double index = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["index/parse"] = index / secondsToParse(body);
}

}  // namespace

BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSyncResponse)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCipherIndex)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

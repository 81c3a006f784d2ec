// The browser host as the browser meets it: the built KRVHost started with the extension's
// origin, spoken to in frames over its standard streams.
//
//   HostStartToFirstReply  start the program, send "status", read the reply, close the input
//                          and wait for the exit (target: 0.3 of one key derivation)
//   HostRoundTrip          one request and its reply on a running host (target: 0.01)
//
// Until the vault's protocol handler is wired in, the host answers "status" without the
// vault, so the round trip measures the host's own share: the reader thread, the queue, the
// lock counter read, parsing and writing.

#include "ChildProcess.hpp"
#include "RatioReporter.hpp"
#include "SyntheticAccount.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <iostream>
#include <string>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;
using corvanta::testing::ChildProcess;

namespace {

const std::string origin = "chrome-extension://hjmcaeklpbdfgnoiahcejbkmdplofgna/";

std::string frame(std::string_view body) {
    std::string bytes;
    for (unsigned shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((body.size() >> shift) & 0xFFU));
    bytes.append(body);
    return bytes;
}

std::vector<std::string> hostEnvironment() {
    static const std::filesystem::path vault = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanta-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
        return std::filesystem::path(pattern);
    }();
    return {"XDG_DATA_HOME=" + vault.string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
}

bool exchange(ChildProcess& host, const std::string& request) {
    if (!host.write(request)) return false;
    const auto header = host.readOutput(4);
    if (!header) return false;
    std::size_t length = 0;
    for (unsigned i = 0; i < 4; ++i)
        length |= static_cast<std::size_t>(static_cast<unsigned char>((*header)[i])) << (8 * i);
    return host.readOutput(length).has_value();
}

// The reference: the master key's derivation through OpenSSL.
void Pbkdf2Reference(benchmark::State& state) {
    const std::string_view password = SyntheticAccount::kPassword;
    const std::string_view salt = SyntheticAccount::kEmail;
    unsigned char key[32];
    for (auto _ : state) {
        if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                              reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                              600'000, EVP_sha256(), sizeof key, key) != 1) {
            state.SkipWithError("PKCS5_PBKDF2_HMAC failed");
            break;
        }
        benchmark::DoNotOptimize(key);
    }
}

void HostStartToFirstReply(benchmark::State& state) {
    const std::string request = frame(R"({"v":1,"type":"status"})");
    const auto environment = hostEnvironment();
    for (auto _ : state) {
        ChildProcess host({KRVHOST_PATH, origin}, environment);
        if (!exchange(host, request)) {
            state.SkipWithError("the host did not answer");
            break;
        }
        host.closeInput();
        if (host.wait() != 0) {
            state.SkipWithError("the host did not end with 0");
            break;
        }
    }
}

void HostRoundTrip(benchmark::State& state) {
    const std::string request = frame(R"({"v":1,"type":"status"})");
    ChildProcess host({KRVHOST_PATH, origin}, hostEnvironment());
    // The first answer waits for the start-up, which the other benchmark measures.
    if (!exchange(host, request)) state.SkipWithError("the host did not answer");
    for (auto _ : state) {
        if (!exchange(host, request)) {
            state.SkipWithError("the host did not answer");
            break;
        }
    }
}

}  // namespace

BENCHMARK(Pbkdf2Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(HostStartToFirstReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(HostRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int missed = reporter.printSummary(std::cout, "Pbkdf2Reference",
                                             {{"HostStartToFirstReply", 0.3}, {"HostRoundTrip", 0.01}}, {});
    benchmark::Shutdown();
    std::cout << (missed == 0 ? "all targets met\n" : "some targets missed\n");
    return 0;
}

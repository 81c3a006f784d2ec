// The browser host as the browser meets it: the built KRVHost started with the extension's
// origin, spoken to in frames over its standard streams.
//
//   HostStartToFirstReply  start the program, send "status", read the reply, close the input
//                          and wait for the exit (target: 0.3 of one key derivation)
//   HostRoundTrip          "status" and its reply on a running host: the host's own share
//                          (reader thread, queue, lock counter, parsing and writing)
//   HostListWithHost       "list" of one page's logins on a host unlocked over the
//                          10,000-item synthetic vault (target: 0.01)
//   HostFill               "fill" of one login on that host (target: 0.01)

#include "ChildProcess.hpp"
#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"
#include "TemporaryFolder.hpp"

#include "davivived/vault/VaultSession.hpp"
#include "vaultstore/fill/HostExtractor.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <benchmark/benchmark.h>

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

std::vector<std::string> environmentFor(const std::filesystem::path& data) {
    return {"XDG_DATA_HOME=" + data.string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
}

// A data folder without a vault.
std::vector<std::string> hostEnvironment() {
    static const std::filesystem::path empty = corvanta::bench::makeTemporaryFolder();
    return environmentFor(empty);
}

// A data folder holding the application's cache of the 10,000-item synthetic vault, the
// master password that opens it, and what the requests ask for.
struct VaultFolder {
    std::filesystem::path data;
    std::string unlock;  // the "unlockPassword" frame
    std::string list;    // the "list" frame for one login's host
    std::string fill;    // the "fill" frame for the last login
};

const VaultFolder& vaultFolder() {
    static const VaultFolder folder = [] {
        std::cerr << "generating and caching a synthetic vault of 10000 items...\n";
        const auto account = SyntheticAccount::generate(10'000);
        VaultFolder made;
        made.data = corvanta::bench::makeTemporaryFolder();
        std::filesystem::create_directories(made.data / "corvanta");
        vaultstore::VaultCache(made.data / "corvanta")
            .save(vaultstore::CachedVault{vaultstore::VaultMetadata{.serverURL = "https://vault.example",
                                                                    .email = account.email,
                                                                    .kdf = account.kdf,
                                                                    .protectedUserKey = account.protectedUserKey},
                                          davivived::toBytes(std::string_view(account.syncBody))});
        std::string host;
        std::string lastLogin;
        for (const auto& item :
             davivived::VaultSession::decryptVault(davivived::asBytes(account.syncBody), account.userKey).items) {
            const auto* login = item.login();
            if (login == nullptr) continue;
            lastLogin = item.id;
            if (host.empty() && !login->uris.empty())
                host = vaultstore::HostExtractor::host(login->uris.front()).value_or("");
        }
        made.unlock = frame(R"({"v":1,"type":"unlockPassword","password":)" +
                            boost::json::serialize(boost::json::value(account.password)) + "}");
        made.list = frame(R"({"v":1,"type":"list","kind":"login","host":)" +
                          boost::json::serialize(boost::json::value(host)) + "}");
        made.fill =
            frame(R"({"v":1,"type":"fill","itemId":)" + boost::json::serialize(boost::json::value(lastLogin)) + "}");
        return made;
    }();
    return folder;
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
    corvanta::bench::runReferenceDerivation(state);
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

// One request and its reply, repeated, on a host unlocked over the synthetic vault.
void unlockedRoundTrip(benchmark::State& state, const std::string VaultFolder::*request) {
    const VaultFolder& folder = vaultFolder();
    ChildProcess host({KRVHOST_PATH, origin}, environmentFor(folder.data));
    // The unlock derives the master key and decrypts the vault: not timed.
    if (!exchange(host, folder.unlock) || !exchange(host, folder.*request)) {
        state.SkipWithError("the host did not answer");
        return;
    }
    for (auto _ : state) {
        if (!exchange(host, folder.*request)) {
            state.SkipWithError("the host did not answer");
            break;
        }
    }
}

void HostListWithHost(benchmark::State& state) {
    unlockedRoundTrip(state, &VaultFolder::list);
}

void HostFill(benchmark::State& state) {
    unlockedRoundTrip(state, &VaultFolder::fill);
}

}  // namespace

BENCHMARK(Pbkdf2Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(HostStartToFirstReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(HostRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(HostListWithHost)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
BENCHMARK(HostFill)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    corvanta::bench::runWithRatios(
        "Pbkdf2Reference", {{"HostStartToFirstReply", 0.3}, {"HostListWithHost", 0.01}, {"HostFill", 0.01}}, {});
    return 0;
}

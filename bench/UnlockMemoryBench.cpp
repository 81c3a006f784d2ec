// Peak resident memory of one offline unlock, measured in a process that does nothing
// else: the synthetic account is written to files by one run and unlocked by another,
// so the generator's own memory never counts.
//
//   UnlockMemoryBench generate <items> <dir>   writes <dir>/sync.json and <dir>/account.json
//   UnlockMemoryBench unlock <dir> [repeat]    reads them, unlocks (repeat times, for
//                                              profiling), prints the peak figures
//   UnlockMemoryBench decrypt <dir> [repeat]   as unlock, with the key derived only once
//                                              (to profile the decryption alone)
//
// The figures: the sync body's size, the high-water mark of resident memory before the
// body is read (the program itself) and after the unlock (VmHWM from /proc/self/status,
// also getrusage's ru_maxrss), and their ratios to the body's size.

#include "ProcessFiles.hpp"
#include "SyntheticAccount.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

using corvanta::bench::highWaterMarkKiB;
using corvanta::bench::readFile;
using corvanta::bench::SyntheticAccount;
using corvanta::bench::writeFile;
namespace json = boost::json;

namespace {

double maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);
}

int generate(std::size_t items, const std::string& dir) {
    const SyntheticAccount account = SyntheticAccount::generate(items);
    writeFile(dir + "/sync.json", account.syncBody);
    json::object meta;
    meta["email"] = account.email;
    meta["password"] = account.password;
    meta["kdfIterations"] = account.kdf.iterations;
    meta["protectedUserKey"] = account.protectedUserKey;
    meta["ciphers"] = account.counts.ciphers();
    meta["liveItems"] = account.counts.liveItems();
    meta["folders"] = account.counts.folders;
    writeFile(dir + "/account.json", json::serialize(meta));
    return 0;
}

int unlock(const std::string& dir, int repeat, bool deriveOnce) {
    const json::value meta = json::parse(readFile(dir + "/account.json"));
    const auto& m = meta.as_object();
    const std::string email(m.at("email").as_string());
    const std::string password(m.at("password").as_string());
    const std::string protectedUserKey(m.at("protectedUserKey").as_string());
    const davivived::KdfConfig kdf{davivived::KdfConfig::Algorithm::pbkdf2Sha256, m.at("kdfIterations").as_int64()};
    const auto liveItems = static_cast<std::size_t>(m.at("liveItems").to_number<std::int64_t>());

    const double baseline = highWaterMarkKiB();
    const std::string body = readFile(dir + "/sync.json");
    const double withBody = highWaterMarkKiB();

    std::size_t items = 0;
    double seconds = 0;
    std::optional<davivived::SymmetricCryptoKey> derived;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!deriveOnce || !derived)
            derived = davivived::VaultSession::unlockUserKey(password, email, kdf, protectedUserKey);
        const davivived::SymmetricCryptoKey& userKey = *derived;
        const davivived::DecryptedVault vault =
            davivived::VaultSession::decryptVault(davivived::asBytes(body), userKey);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        items = vault.items.size();
    }
    if (items != liveItems) {
        std::cerr << "unlock gave " << items << " items, expected " << liveItems << "\n";
        return 1;
    }
    const double peak = highWaterMarkKiB();
    const double bodyKiB = static_cast<double>(body.size()) / 1024.0;
    std::printf("items %zu  body %.1f MiB  unlock %.0f ms\n", items, bodyKiB / 1024.0, seconds / repeat * 1e3);
    std::printf("peak resident (VmHWM) %.1f MiB (ru_maxrss %.1f MiB) = %.2f x body\n", peak / 1024.0,
                maxRssKiB() / 1024.0, peak / bodyKiB);
    std::printf("  before the body %.1f MiB, with the body %.1f MiB; the unlock added %.1f MiB = %.2f x body\n",
                baseline / 1024.0, withBody / 1024.0, (peak - withBody) / 1024.0, (peak - withBody) / bodyKiB);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "generate" && argc == 4) return generate(std::stoul(argv[2]), argv[3]);
        if (mode == "pages" && argc == 2) return corvanta::bench::printPageCost();
        if ((mode == "unlock" || mode == "decrypt") && (argc == 3 || argc == 4)) {
            return unlock(argv[2], argc == 4 ? std::max(1, std::stoi(argv[3])) : 1, mode == "decrypt");
        }
    } catch (const std::exception& error) {
        std::cerr << "UnlockMemoryBench: " << error.what() << "\n";
        return 1;
    }
    std::cerr
        << "usage: UnlockMemoryBench generate <items> <dir> | unlock <dir> [repeat] | decrypt <dir> [repeat] | pages\n";
    return 2;
}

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

#include "SyntheticAccount.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

using corvanta::bench::SyntheticAccount;
namespace json = boost::json;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string text;
    in.seekg(0, std::ios::end);
    text.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0, std::ios::beg);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

void writeFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The high-water mark of resident memory, in KiB, as the kernel reports it.
double highWaterMarkKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
    }
    return -1;
}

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

// Maps 64 MiB of fresh memory and writes one byte per page: the kernel's cost of handing
// out a page, which some virtual machines make far higher than bare hardware does.
int pageCost() {
    constexpr std::size_t size = std::size_t{64} << 20;
    const long pageSize = sysconf(_SC_PAGESIZE);
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return 1;
        auto* bytes = static_cast<volatile char*>(memory);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < size; i += static_cast<std::size_t>(pageSize)) bytes[i] = 1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        munmap(memory, size);
        if (round == 0 || seconds < best) best = seconds;
    }
    const double pages = static_cast<double>(size) / static_cast<double>(pageSize);
    std::printf("first touch of a fresh %ld-byte page: %.2f us (%.0f ms per 100 MiB)\n", pageSize, best / pages * 1e6,
                best * 100.0 / 64.0 * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "generate" && argc == 4) return generate(std::stoul(argv[2]), argv[3]);
        if (mode == "pages" && argc == 2) return pageCost();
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

// Saving a large attachment: the whole path of the application (fresh link, streamed body
// with its MAC, chunked decryption, the file put in place) against, in the same run, the
// plain tools on the same body: `curl -s -o body URL`, `tail -c +50 body > ct` and
// `openssl enc -d -aes-256-cbc` (the MAC check left to ours). The body comes from the demo
// server, a separate process, so that the memory measured is the saver's alone.
//
//   AttachmentSaveBench [MIB (100)] [ROUNDS (3)]
// Prints both times (the smallest of the rounds), their ratio (target: at most 1.5) and how
// far the process's peak memory grew (target: under 32 MiB); exits 1 when a target is missed.

#include "ChildProcess.hpp"

#include "vaultstore/session/AttachmentDownload.hpp"
#include "vaultstore/session/RemoteVaultLogin.hpp"

#include "davivived/net/AttachmentFetcher.hpp"
#include "davivived/net/VaultApiClient.hpp"
#include "davivived/vault/VaultSession.hpp"

#include <boost/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string hex(davivived::ByteView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

// VmHWM or VmRSS of this process, in KiB.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
    return -1;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    try {
        corvanta::testing::ChildProcess server({DEMO_SERVER_PATH, "--large-attachment-mib", std::to_string(mib)},
                                               {"CORVANTA_DEMO_PASSWORD=bench attachment"});
        std::string line;
        while (line.empty() || line.back() != '\n') {
            const auto byte = server.readOutput(1, std::chrono::seconds(120));
            if (!byte) throw std::runtime_error("the demo server printed no line: " + server.remainingError());
            line += *byte;
        }
        const auto demo = boost::json::parse(line).as_object();
        const std::string serverURL(demo.at("serverURL").as_string());
        const vaultstore::LiveRemoteVaultLogin login;
        const auto result =
            login.login(serverURL, std::string(demo.at("email").as_string()),
                        std::string(demo.at("password").as_string()), "0B7A3C55-2D4E-4F60-8A1B-9C2D3E4F5A6B");
        const auto vault = davivived::VaultSession::decryptVault(
            result.syncData, davivived::SymmetricCryptoKey::fromData(result.userKey));
        std::optional<davivived::Attachment> large;
        std::string cipherId;
        for (const auto& item : vault.items)
            for (const auto& file : item.attachments)
                if (file.id == "large") {
                    large = file;
                    cipherId = item.id;
                }
        if (!large || !large->fileKey || !result.refreshToken) throw std::runtime_error("no large file to save");

        const davivived::VaultApiClient client(serverURL, davivived::UrlSession::shared());
        const std::string refreshToken(std::string_view(*result.refreshToken));
        const auto token = [&] { return davivived::SecureString(client.refresh(refreshToken, "web").accessToken); };
        char pattern[] = "/tmp/corvanta-attachment-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
        const std::filesystem::path folder(pattern);

        double ours = 1e9;
        double tools = 1e9;
        const long before = statusKiB("VmRSS:");
        for (int round = 0; round < rounds; ++round) {
            const davivived::AttachmentFetcher fetcher(client, [&](bool) { return token(); });
            const auto start = Clock::now();
            vaultstore::AttachmentDownload::run(fetcher, cipherId, *large, folder / "ours.bin", {}, {});
            ours = std::min(ours, seconds(Clock::now() - start));

            const auto link = client.attachment(cipherId, "large", token());
            const auto encKey = large->fileKey->encKey();
            std::ifstream body;
            const std::string dir = folder.string();
            const auto toolsStart = Clock::now();
            int status = std::system(("curl -s -o " + dir + "/body '" + *link.url + "'").c_str());
            std::string iv;
            {
                std::ifstream in(dir + "/body", std::ios::binary);
                char header[17];
                in.read(header, 17);
                iv = hex(davivived::ByteView(reinterpret_cast<const std::uint8_t*>(header) + 1, 16));
            }
            status |= std::system(("tail -c +50 " + dir + "/body > " + dir + "/ct").c_str());
            status |= std::system(("openssl enc -d -aes-256-cbc -K " + hex(encKey) + " -iv " + iv + " -in " + dir +
                                   "/ct -out " + dir + "/plain")
                                      .c_str());
            tools = std::min(tools, seconds(Clock::now() - toolsStart));
            if (status != 0) throw std::runtime_error("curl, tail or openssl failed");
            if (std::system(("cmp -s " + dir + "/plain " + dir + "/ours.bin").c_str()) != 0)
                throw std::runtime_error("the saved file differs from the tools' plaintext");
        }
        const long grown = statusKiB("VmHWM:") - before;
        std::filesystem::remove_all(folder);
        const double ratio = ours / tools;
        std::printf(
            "attachment save of %lu MiB: ours %.3f s, curl+tail+openssl %.3f s, ratio %.2f (target <= 1.5); "
            "peak memory grew %.1f MiB (target < 32)\n",
            mib, ours, tools, ratio, static_cast<double>(grown) / 1024.0);
        server.closeInput();
        (void)server.wait();
        return ratio <= 1.5 && grown < 32 * 1024 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "AttachmentSaveBench: %s\n", error.what());
        return 2;
    }
}

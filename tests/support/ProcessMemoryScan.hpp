#pragma once
// Looks through this process's own readable memory for copies of a secret, without holding
// the secret in the clear: the test keeps it masked, and every comparison unmasks one byte
// at a time, so the only copies found are the program's. Each mapping is read through
// /proc/self/mem in chunks (a page that cannot be read, such as a guard page, is passed
// over), and the chunk buffer is wiped after each look. Mappings larger than 4 GiB (a
// sanitizer's shadow memory) are passed over.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace corvanta::testing {

/// A secret as the tests keep it: every byte XOR-ed with a constant.
class MaskedSecret {
public:
    static constexpr std::uint8_t kMask = 0xA5;

    MaskedSecret(std::string name, std::span<const std::uint8_t> bytes) : name_(std::move(name)) {
        masked_.reserve(bytes.size());
        for (const std::uint8_t byte : bytes) masked_.push_back(static_cast<std::uint8_t>(byte ^ kMask));
    }
    MaskedSecret(std::string name, std::string_view text)
        : MaskedSecret(std::move(name), std::span(reinterpret_cast<const std::uint8_t*>(text.data()),  // NOLINT
                                                  text.size())) {}

    const std::string& name() const { return name_; }
    std::size_t size() const { return masked_.size(); }
    /// Whether `data` at `at` holds the secret; `data` must hold size() bytes from there.
    bool isAt(const std::uint8_t* data) const {
        for (std::size_t i = 0; i < masked_.size(); ++i) {
            if ((data[i] ^ kMask) != masked_[i]) return false;
        }
        return true;
    }
    std::uint8_t firstByte() const { return static_cast<std::uint8_t>(masked_.front() ^ kMask); }

private:
    std::string name_;
    std::vector<std::uint8_t> masked_;
};

/// "NAME at ADDRESS in MAPPING" for every copy of every secret in the process's readable
/// mappings; empty when there is none.
inline std::vector<std::string> copiesInProcessMemory(const std::vector<MaskedSecret>& secrets) {
    std::vector<std::string> found;
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0) return {"/proc/self/mem cannot be opened"};
    std::size_t longest = 0;
    for (const MaskedSecret& secret : secrets) longest = std::max(longest, secret.size());
    constexpr std::size_t kChunk = std::size_t{4} << 20;
    std::vector<std::uint8_t> buffer(kChunk + longest);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        if (permissions.empty() || permissions[0] != 'r') continue;
        if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
        const std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // A sanitizer's shadow reserves terabytes that hold no copy of anything.
        if (end - start > (std::uintptr_t{1} << 32)) continue;
        for (std::uintptr_t base = start; base < end; base += kChunk) {
            const std::size_t wanted = std::min<std::uintptr_t>(end - base, kChunk + longest);
            // Page by page where the whole chunk cannot be read; unreadable pages read as zeros.
            std::size_t got = 0;
            const ssize_t whole = ::pread(memory, buffer.data(), wanted, static_cast<off_t>(base));
            if (whole == static_cast<ssize_t>(wanted)) {
                got = wanted;
            } else {
                for (std::size_t page = 0; page < wanted; page += 4096) {
                    const std::size_t length = std::min<std::size_t>(4096, wanted - page);
                    if (::pread(memory, buffer.data() + page, length, static_cast<off_t>(base + page)) !=
                        static_cast<ssize_t>(length)) {
                        std::memset(buffer.data() + page, 0, length);
                    }
                }
                got = wanted;
            }
            const std::size_t own = std::min<std::size_t>(got, kChunk);  // the overlap is the next chunk's
            for (const MaskedSecret& secret : secrets) {
                const std::uint8_t first = secret.firstByte();
                for (std::size_t at = 0; at < own && at + secret.size() <= got; ++at) {
                    const void* next = std::memchr(buffer.data() + at, first, own - at);
                    if (next == nullptr) break;
                    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - buffer.data());
                    if (at + secret.size() > got || !secret.isAt(buffer.data() + at)) continue;
                    std::ostringstream where;
                    where << secret.name() << " at 0x" << std::hex << base + at << " in " << line;
                    found.push_back(where.str());
                }
            }
            ::explicit_bzero(buffer.data(), buffer.size());
        }
    }
    ::close(memory);
    return found;
}

/// How many threads this process has now.
inline std::size_t threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
    }
    return 0;
}

}  // namespace corvanta::testing

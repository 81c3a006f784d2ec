/*
 * Small helpers for the benchmarks that run as several processes. They cover reading and writing
 * whole files, reading the memory high-water mark from /proc, counting the cores the scheduler
 * allows, and timing the kernel's first touch of fresh anonymous pages. Each function stands alone
 * and keeps no state between calls.
 */
#include "ProcessFiles.hpp"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace corvanta::bench {

// Finds the size by seeking to the end, sizes the string once, seeks back and reads everything in
// one call, so an empty file gives an empty string.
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
    // The stream is checked only after the write, which also catches a failed open, because
    // writing to an unopened stream leaves it failed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

double highWaterMarkKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 is a prefix test. strtod skips the blanks after "VmHWM:" and stops
        // at " kB", so "VmHWM:    51234 kB" gives 51234.
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
    }
    return -1;
}

unsigned usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // pid 0 asks about the calling thread, and CPU_COUNT counts the bits set in its affinity mask.
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? static_cast<unsigned>(CPU_COUNT(&cores)) : 0U;
}

int printPageCost() {
    // 64 MiB is 67,108,864 bytes, which is 16,384 pages of 4,096 bytes.
    constexpr std::size_t size = std::size_t{64} << 20;
    const long pageSize = sysconf(_SC_PAGESIZE);
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return 1;
        // volatile makes every store happen, so each page really takes its first-touch fault.
        auto* bytes = static_cast<volatile char*>(memory);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < size; i += static_cast<std::size_t>(pageSize)) bytes[i] = 1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Unmapping after every round makes the next round fault in fresh pages rather than reuse
        // these.
        munmap(memory, size);
        if (round == 0 || seconds < best) best = seconds;
    }
    const double pages = static_cast<double>(size) / static_cast<double>(pageSize);
    // With best = 0.4 s over 16,384 pages this prints 24.41 us per page and 625 ms per 100 MiB,
    // because the 64 MiB time is scaled by 100/64.
    std::printf("first touch of a fresh %ld-byte page: %.2f us (%.0f ms per 100 MiB)\n", pageSize, best / pages * 1e6,
                best * 100.0 / 64.0 * 1e3);
    return 0;
}

}  // namespace corvanta::bench

#pragma once
// What the benchmarks that run as several processes (a cold start, an unlock's peak memory)
// share: whole files read and written, the process's memory high-water mark, the cores it
// may run on, and the cost of touching a fresh page.

#include <string>
#include <string_view>

namespace corvanta::bench {

/// The file's bytes; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);
/// Replaces the file with `text`; throws std::runtime_error when it cannot be written.
void writeFile(const std::string& path, std::string_view text);
/// The high-water mark of resident memory, in KiB, as the kernel reports it; -1 when unknown.
double highWaterMarkKiB();
/// The cores this process may run on (what `taskset` allows); 0 when unknown.
unsigned usableCores();
/// Maps 64 MiB of fresh memory and writes one byte per page: the kernel's cost of handing out
/// a page, which some virtual machines make far higher than bare hardware does. Prints the
/// best of three passes; returns the program's exit status.
int printPageCost();

}  // namespace corvanta::bench

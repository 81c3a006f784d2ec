#pragma once
// Folders of the benchmarks' own for the files they write (vault caches, host data).

#include <filesystem>

namespace corvanta::bench {

/// A new folder "corvanta-bench-XXXXXX" under the system's temporary folder, readable by
/// the user alone. Throws std::runtime_error when it cannot be made. Not removed by itself.
std::filesystem::path makeTemporaryFolder();

}  // namespace corvanta::bench

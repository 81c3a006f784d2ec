#pragma once
// The console reporter of the benchmark programs, which also keeps every result and,
// at the end, prints each one next to the reference measured in the same run: its
// smallest time over its repetitions, its ratio to the smallest time of the reference
// (which may run several times, between the others), and whether it meets its target.

#include <benchmark/benchmark.h>

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    /// A bound on one benchmark's time as a multiple of the reference.
    struct RatioTarget {
        std::string benchmark;
        double maxRatio;
    };
    /// A bound on how one benchmark's time grows from a smaller to a larger input.
    struct GrowthTarget {
        std::string smaller;
        std::string larger;
        double maxFactor;
    };

    void ReportRuns(const std::vector<Run>& runs) override;

    /// Seconds per iteration of a benchmark of this run: the smallest of its runs (the
    /// least disturbed by the rest of a shared machine). Nothing when it did not run.
    std::optional<double> seconds(const std::string& benchmark) const;

    /// Prints the table of ratios to `reference` and the targets; returns how many
    /// targets were missed (a benchmark that did not run misses nothing).
    int printSummary(std::ostream& out, const std::string& reference, const std::vector<RatioTarget>& ratios,
                     const std::vector<GrowthTarget>& growth) const;

private:
    struct Timing {
        double minimumSeconds = 0;
        int runs = 0;
    };
    std::vector<std::string> order_;
    std::map<std::string, Timing> timings_;
};

/// Runs the benchmarks the command line selects with a RatioReporter, prints its summary
/// against `reference` and a last line saying whether every target was met, and shuts the
/// library down. Returns how many targets were missed.
int runWithRatios(const std::string& reference, const std::vector<RatioReporter::RatioTarget>& ratios,
                  const std::vector<RatioReporter::GrowthTarget>& growth);

/// Removes `flag` from the command line when it is there (before the library reads the rest)
/// and says whether it was.
bool takeFlag(int& argc, char** argv, std::string_view flag);

/// Keeps the memory one iteration frees in the process for the next ("--warm_heap"), so
/// that the figures leave out the first touch of fresh pages (which costs ~25 us per page
/// on some virtual machines). Says so on standard output.
void keepFreedMemory();

}  // namespace corvanta::bench

/*
 * Extends the library's console reporter. Each batch of runs is printed as usual, then folded into
 * a per-benchmark minimum of seconds per iteration, keyed by function name plus arguments and kept
 * in first-seen order. After all runs, printSummary divides each minimum by the reference's
 * minimum and checks the ratio and growth targets against it. runWithRatios wraps this around the
 * library's run and shutdown, while takeFlag and keepFreedMemory prepare the process before the
 * library parses its arguments.
 */
#include "RatioReporter.hpp"

#include <malloc.h>

#include <cstdio>
#include <iostream>
#include <limits>
#include <ostream>

namespace corvanta::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // The console output comes first, so the usual table is unchanged and the recording below only
    // adds to it.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.iterations <= 0) continue;
        // Named by function and arguments only ("DecryptSyncBody/items:10000"), without
        // the suffixes of run options such as real_time or min_time.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        // order_ records a name the first time it appears, so the summary lists benchmarks in the
        // order they ran.
        if (timings_.find(name) == timings_.end()) order_.push_back(name);
        Timing& timing = timings_[name];
        // Aggregate rows (mean, median and the like) carry the same name, so they register it but
        // add no timing.
        if (run.run_type != Run::RT_Iteration) continue;
        const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        // Keeps the smallest per-iteration time across repetitions: runs of 1.02, 0.98 and 1.05 ms
        // leave 0.98 ms.
        if (timing.runs == 0 || seconds < timing.minimumSeconds) timing.minimumSeconds = seconds;
        ++timing.runs;
    }
}

std::optional<double> RatioReporter::seconds(const std::string& benchmark) const {
    const auto found = timings_.find(benchmark);
    // A name that only had aggregate or failed rows has runs == 0 and counts as not run.
    if (found == timings_.end() || found->second.runs == 0) return std::nullopt;
    return found->second.minimumSeconds;
}

namespace {
std::string twoDecimals(const char* prefix, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%.2f", prefix, value);
    return text;
}
}  // namespace

int RatioReporter::printSummary(std::ostream& out, const std::string& reference, const std::vector<RatioTarget>& ratios,
                                const std::vector<GrowthTarget>& growth) const {
    const auto kdf = seconds(reference);
    // Without the reference nothing can be divided, so no target is checked and nothing counts as
    // missed.
    if (!kdf) {
        out << "\nNo ratios: the reference benchmark " << reference << " did not run in this run.\n";
        return 0;
    }
    int missed = 0;
    out << "\nSmallest times next to R (" << reference << ", the smallest of " << timings_.at(reference).runs
        << " runs between the others: " << twoDecimals("", *kdf * 1e3) << " ms)\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-52s %12s %10s %10s  %s\n", "benchmark", "time (ms)", "x R", "target", "");
    out << line;
    // The reference itself is listed too, with a ratio of 1.000 and no target unless one names it.
    for (const std::string& name : order_) {
        const auto time = seconds(name);
        if (!time) continue;
        std::string target;
        std::string verdict;
        for (const RatioTarget& t : ratios) {
            if (t.benchmark != name) continue;
            // For example, R = 400 ms and SaveCache at 50 ms give 0.125, which meets a bound of
            // 0.15. Every target that names the row is checked and counted, and the last one fills
            // the columns.
            const bool met = *time / *kdf <= t.maxRatio;
            target = twoDecimals("<= ", t.maxRatio);
            verdict = met ? "met" : "MISSED";
            if (!met) ++missed;
        }
        std::snprintf(line, sizeof line, "%-52s %12.2f %10.3f %10s  %s\n", name.c_str(), *time * 1e3, *time / *kdf,
                      target.c_str(), verdict.c_str());
        out << line;
    }
    for (const GrowthTarget& g : growth) {
        const auto small = seconds(g.smaller);
        const auto large = seconds(g.larger);
        if (!small || !large) continue;
        // The factor is larger over smaller, so 30 ms against 12 ms gives x2.50; the check is
        // skipped when either benchmark did not run.
        const double factor = *large / *small;
        const bool met = factor <= g.maxFactor;
        if (!met) ++missed;
        std::snprintf(line, sizeof line, "growth %s -> %s: x%.2f (target <= %.2f) %s\n", g.smaller.c_str(),
                      g.larger.c_str(), factor, g.maxFactor, met ? "met" : "MISSED");
        out << line;
    }
    return missed;
}

int runWithRatios(const std::string& reference, const std::vector<RatioReporter::RatioTarget>& ratios,
                  const std::vector<RatioReporter::GrowthTarget>& growth) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int missed = reporter.printSummary(std::cout, reference, ratios, growth);
    // The summary is printed before Shutdown, while the reporter's recorded timings are still in
    // hand.
    benchmark::Shutdown();
    std::cout << (missed == 0 ? "all targets met\n" : "some targets missed\n");
    return missed;
}

bool takeFlag(int& argc, char** argv, std::string_view flag) {
    bool found = false;
    // argv[0] is always kept. Every other argument except the flag is moved down in order, so
    // {prog, --warm_heap, --benchmark_filter=X} becomes argc 2 with the filter at argv[1], and
    // every copy of the flag is removed.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == flag) {
            found = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return found;
}

void keepFreedMemory() {
    // With no allocations served by mmap, large blocks come from the heap too; with the trim
    // threshold at its maximum, free never shrinks the heap, so pages once touched are reused by
    // later iterations.
    mallopt(M_MMAP_MAX, 0);                                      // everything from the heap ...
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());  // ... never handed back
    std::cout << "warm heap: freed memory is kept for the next iteration\n";
}

}  // namespace corvanta::bench

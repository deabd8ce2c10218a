#ifndef VEXA_BENCH_CORPUS_H
#define VEXA_BENCH_CORPUS_H

// What the benchmarks over a generated corpus share: the "--sample=N"
// argument (every Nth item from the first), the refusals counted by
// reason, and the summary of per-item times recorded in every repetition
// on both sides.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/vexa_bench_report.h"

namespace vexa_bench {

// Takes "--sample=N" out of the arguments, before Google Benchmark reads
// them; `fallback` without one, 0 when it is malformed.
inline size_t take_sample_argument(int *argc, char **argv, size_t fallback)
{
    size_t sample = fallback;
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        if (strncmp(argv[i], "--sample=", 9) == 0) {
            char *end = nullptr;
            const unsigned long n = strtoul(argv[i] + 9, &end, 10);
            sample = end != argv[i] + 9 && *end == 0 ? size_t(n) : 0;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
    return sample;
}

// Refusals of one side by reason: how many, and the first item refused.
struct Refusals {
    size_t count = 0;
    std::map<std::string, std::pair<size_t, std::string>> by_reason;

    void add(const std::string &reason, const std::string &item)
    {
        count++;
        auto &entry = by_reason[reason];
        if (entry.first++ == 0)
            entry.second = item;
    }
};

// Printed the most frequent first, each with its first item.
inline void print_reasons(const char *side, const Refusals &refusals)
{
    std::vector<std::pair<size_t, std::string>> sorted;
    for (const auto &r : refusals.by_reason)
        sorted.push_back({r.second.first, r.first});
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto &r : sorted)
        printf("  %s refuses %zu (first %s): %s\n", side, r.first, refusals.by_reason.at(r.second).second.c_str(),
               r.second.c_str());
}

// One item's time in each repetition, nanoseconds.
struct ItemTimes {
    std::string name;
    std::vector<double> ours;
    std::vector<double> peer;
};

// Per item the median over the repetitions of each side; prints the
// median of the per-item ratios, the whole set's ratio (the sum of our
// medians over the sum of the peer's) and the largest ratio. `less_ours`
// and `less_peer` are taken off every item's median first (a start-up
// cost), none when 0. The median per-item ratio, 0 when nothing was
// timed on both sides.
inline double print_item_ratios(const std::vector<const ItemTimes *> &items, const char *unit, double less_ours = 0,
                                double less_peer = 0)
{
    std::vector<double> ratios;
    double ours_sum = 0, peer_sum = 0, largest = 0;
    const ItemTimes *slowest = nullptr;
    for (const ItemTimes *t : items) {
        const double ours = RecordingReporter::median_of(t->ours) - less_ours;
        const double peer = RecordingReporter::median_of(t->peer) - less_peer;
        if (ours <= 0 || peer <= 0)
            continue;
        ratios.push_back(ours / peer);
        ours_sum += ours;
        peer_sum += peer;
        if (ours / peer > largest) {
            largest = ours / peer;
            slowest = t;
        }
    }
    if (ratios.empty()) {
        printf("no %s was timed on both sides\n", unit);
        return 0;
    }
    const double median = RecordingReporter::median_of(ratios);
    printf("project time / peer time, median over %zu %ss: %.3f (target at most 1.0)\n", ratios.size(), unit, median);
    printf("project time / peer time, whole set (%.1f ms / %.1f ms, %.2f ms against %.2f ms a %s): %.3f\n",
           ours_sum / 1e6, peer_sum / 1e6, ours_sum / 1e6 / double(ratios.size()),
           peer_sum / 1e6 / double(ratios.size()), unit, ours_sum / peer_sum);
    printf("largest ratio %.3f: %s\n", largest, slowest->name.c_str());
    return median;
}

} // namespace vexa_bench

#endif

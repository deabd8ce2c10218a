#ifndef CCOMP_GLSL_CORPUS_LIST_H
#define CCOMP_GLSL_CORPUS_LIST_H

// The list of generated programs that do not link yet
// (ccomp_glsl_corpus_failures.txt): one line a program, "<program>
// <gpu>[,<gpu>...]: <reason>", the reason being the first line of the log
// without its position and with selection nodes as "t#". Plain C++: the
// corpus test and the client of the drop-ins read it alike.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace ccomp_glsl {

// "<program> <gpu>" -> reason.
using Listed = std::map<std::string, std::string>;

// A log line as the list gives it: without its position ("0:1: "), node
// numbers and addresses as "t#".
inline std::string reason_of(const std::string &log)
{
    std::string line = log.substr(0, log.find('\n'));
    static const std::regex position("^[0-9]+:[0-9]+: ");
    line = std::regex_replace(line, position, "");
    static const std::regex node("\\b(t[0-9]+|0x[0-9a-f]{8,})\\b");
    line = std::regex_replace(line, node, "t#");
    return line.empty() ? "no log" : line;
}

// The GPU models the corpus is compiled for, one revision each (Gx06's
// r1p0, the driver's default GPU, lacks a feature group r0p0 has).
struct CorpusGpu {
    const char *name;
    uint32_t id;
};
const CorpusGpu kCorpusGpus[] = {{"gx01", 0x0c0001}, {"gx02", 0x0e0003}, {"gx03", 0x0d0000},
                                 {"gx04", 0x130000}, {"gx05", 0x0f0000}, {"gx06", 0x120100}};
const size_t kCorpusGpuCount = sizeof kCorpusGpus / sizeof kCorpusGpus[0];

// The model a program falls to (an index of kCorpusGpus): by a hash of its
// name, so that each model gets every family, stage and precision alike
// (the corpus's order repeats them with periods a turn by turn would
// follow).
inline size_t share_of(const std::string &name)
{
    uint32_t hash = 2166136261u;
    for (char c : name)
        hash = (hash ^ uint8_t(c)) * 16777619u;
    return hash % kCorpusGpuCount;
}

inline Listed read_list(const char *path)
{
    Listed listed;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find(' ');
        const size_t colon = line.find(": ", space);
        if (space == std::string::npos || colon == std::string::npos)
            continue;
        std::stringstream gpus(line.substr(space + 1, colon - space - 1));
        for (std::string gpu; std::getline(gpus, gpu, ',');)
            listed[line.substr(0, space) + " " + gpu] = line.substr(colon + 2);
    }
    return listed;
}

// Writes the list: the header's comment lines, then one line a name of
// Items (any type with a `name`) that fails, its GPUs that fail alike
// together, in the order of Items.
template <typename Named>
void write_list(const char *path, const char *header, const std::vector<Named> &items, const Listed &fails)
{
    std::map<std::string, std::map<std::string, std::string>> by_name;
    for (const auto &fail : fails) {
        const size_t space = fail.first.find(' ');
        by_name[fail.first.substr(0, space)][fail.first.substr(space + 1)] = fail.second;
    }
    std::ofstream out(path);
    out << header;
    for (const Named &item : items) {
        const auto found = by_name.find(item.name);
        if (found == by_name.end())
            continue;
        std::map<std::string, std::vector<std::string>> by_reason;
        for (const auto &gpu : found->second)
            by_reason[gpu.second].push_back(gpu.first);
        for (const auto &reason : by_reason) {
            std::string gpus;
            for (const std::string &gpu : reason.second)
                gpus += (gpus.empty() ? "" : ",") + gpu;
            out << item.name << " " << gpus << ": " << reason.first << "\n";
        }
    }
}

} // namespace ccomp_glsl

#endif

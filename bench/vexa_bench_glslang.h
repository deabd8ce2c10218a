#ifndef VEXA_BENCH_GLSLANG_H
#define VEXA_BENCH_GLSLANG_H

// What the front-end benchmarks share: the shader written to a temporary
// file, glslangValidator run on it and on a one-line shader (so that its
// start-up can be taken off), and the printed comparison.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace vexa_bench {

// `pattern` holds "XXXXXX" before its suffix (".frag", ".cl").
inline std::string write_temp_shader(const std::string &text, const char *pattern)
{
    std::string path = pattern;
    const size_t x = path.rfind("XXXXXX");
    if (x == std::string::npos)
        abort();
    const int fd = mkstemps(&path[0], static_cast<int>(path.size() - x - 6));
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        abort();
    close(fd);
    return path;
}

// The big shader and the one-line one on disk for the process's lifetime.
struct ShaderFiles {
    std::string big;
    std::string one_line;
    ShaderFiles(const std::string &big_text, const std::string &one_line_text, const char *pattern)
        : big(write_temp_shader(big_text, pattern)), one_line(write_temp_shader(one_line_text, pattern))
    {
    }
    ~ShaderFiles()
    {
        unlink(big.c_str());
        unlink(one_line.c_str());
    }
};

inline bool have_glslang()
{
    static const bool have = system("command -v glslangValidator > /dev/null 2>&1") == 0;
    return have;
}

// Runs "glslangValidator <options><path>" once an iteration.
inline void run_glslang(benchmark::State &state, const char *options, const std::string &path)
{
    if (!have_glslang()) {
        state.SkipWithError("glslangValidator is not installed");
        return;
    }
    const std::string command = std::string("glslangValidator ") + options + "'" + path + "' > /dev/null 2>&1";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            abort();
}

// Prints our lines per second and, when the validator ran, its lines per
// second less its start-up and our speed over it.
inline void print_against_glslang(const RecordingReporter &reporter, const char *ours_name, const char *theirs_name,
                                  const char *one_line_name, int lines, const char *our_label, const char *their_label,
                                  const char *target)
{
    printf("\n");
    const double ours = reporter.real_time(ours_name);
    if (ours > 0)
        printf("%-20s %.0f lines/s\n", our_label, lines / (ours / 1e9));
    if (ours > 0 && reporter.has(theirs_name) && reporter.has(one_line_name)) {
        const double theirs = reporter.real_time(theirs_name) - reporter.real_time(one_line_name);
        printf("%-20s %.0f lines/s, our speed %.2f x theirs (%s)\n", their_label, lines / (theirs / 1e9), theirs / ours,
               target);
    }
}

} // namespace vexa_bench

#endif

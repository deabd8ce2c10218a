#ifndef VEXA_BENCH_GLSLANG_H
#define VEXA_BENCH_GLSLANG_H

// What the front-end benchmarks share: the shader written to a temporary
// file, glslangValidator run on it and on a one-line shader (so that its
// start-up can be taken off), and the printed comparison.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"
#include "bench/vexa_bench_spawn.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// How glslangValidator and spirv-opt are run on a shader, tried in this
// order, the first that both tools accept kept. glslang's Vulkan rules want
// locations and bindings on everything (assigned for it), and refuse what GL
// keeps (uniforms outside blocks, atomic counters), which its OpenGL rules
// take; its SPIR-V output takes ES from 3.10 on only, so ES 3.00 shaders
// are read as 3.20 (the language grew, nothing a 3.00 shader says
// changed). ES 1.00 shaders (attribute, varying) have no way to SPIR-V.
struct PeerMode {
    const char *label;
    std::vector<std::string> glslang;
    const char *spirv_env;
};

inline const std::vector<PeerMode> &glslang_peer_modes()
{
    static const std::vector<PeerMode> modes = {
        {"vulkan", {"-V", "--target-env", "vulkan1.0", "--aml", "--amb"}, "--target-env=vulkan1.0"},
        {"opengl", {"-G", "--target-env", "opengl", "--aml", "--amb"}, "--target-env=opengl4.5"},
        {"opengl 320es",
         {"-G", "--target-env", "opengl", "--aml", "--amb", "--glsl-version", "320es"},
         "--target-env=opengl4.5"}};
    return modes;
}

// The shader at `path` to SPIR-V at `spv`, then optimised to `spv`.opt.
inline std::vector<Command> glslang_peer_chain(const PeerMode &mode, const std::string &path, const std::string &spv)
{
    Command glslang = {"glslangValidator"};
    glslang.insert(glslang.end(), mode.glslang.begin(), mode.glslang.end());
    glslang.insert(glslang.end(), {"-o", spv, path});
    return {glslang, {"spirv-opt", "-O", mode.spirv_env, spv, "-o", spv + ".opt"}};
}

inline bool have_glslang_peer()
{
    static const bool have = have_program("glslangValidator") && have_program("spirv-opt");
    return have;
}

} // namespace vexa_bench

#endif

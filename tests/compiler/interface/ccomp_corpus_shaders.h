#ifndef CCOMP_CORPUS_SHADERS_H
#define CCOMP_CORPUS_SHADERS_H

// The project's own shaders for whole-compile tests: the front end's corpus
// (its "accept_" and "refuse_" files, every stage) and the blitter's
// internal GLSL ES programs, with the options each is compiled with.

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/interface/vexa_ccomp_compile.h"
#include "compiler/interface/vexa_ccomp_options.h"

namespace ccomp_corpus {

struct Shader {
    std::string name;
    std::string text;
    uint32_t stage; // CMPBE_STAGE_*
    bool accept;
    bool internal; // a blitter program: the internal compile's options
};

// The stage of a file by its extension (the blitter's ".glsl" programs
// are fragment shaders); 0 for none.
inline uint32_t stage_of(const std::string &name)
{
    static const std::map<std::string, uint32_t> stages = {
        {".vert", CMPBE_STAGE_VERTEX},       {".frag", CMPBE_STAGE_FRAGMENT},        {".comp", CMPBE_STAGE_COMPUTE},
        {".tesc", CMPBE_STAGE_TESS_CONTROL}, {".tese", CMPBE_STAGE_TESS_EVALUATION}, {".geom", CMPBE_STAGE_GEOMETRY},
        {".glsl", CMPBE_STAGE_FRAGMENT}};
    const size_t dot = name.rfind('.');
    const auto found = dot != std::string::npos ? stages.find(name.substr(dot)) : stages.end();
    return found != stages.end() ? found->second : 0;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shaders of `dir`, sorted by name; every file with a stage when
// `internal`, else the accepted and refused ones.
inline void add_directory(std::vector<Shader> *shaders, const std::string &dir, bool internal)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    for (dirent *entry = readdir(d); entry != nullptr; entry = readdir(d))
        names.push_back(entry->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const uint32_t stage = stage_of(name);
        if (stage == 0)
            continue;
        const bool accept = internal || name.rfind("accept_", 0) == 0;
        if (!internal && !accept && name.rfind("refuse_", 0) != 0)
            continue;
        shaders->push_back({name, read_file(dir + "/" + name), stage, accept, internal});
    }
}

// The front end's corpus, then the blitter's programs.
inline std::vector<Shader> load(const char *corpus_dir, const char *blit_dir)
{
    std::vector<Shader> all;
    add_directory(&all, corpus_dir, false);
    add_directory(&all, blit_dir, true);
    return all;
}

// The options the shader is compiled with: the defaults, and for a
// blitter program those of the driver's internal compiles.
inline void init_options(const Shader &shader, essl_compiler_options *options)
{
    cmpbe_v2_init_options(options, 0, nullptr);
    if (shader.internal) {
        cmpbe_v2_set_option_value(options, ESSL_OPTION_ESSL_ON_SPIRV, 1);
        cmpbe_v2_set_option_value(options, ESSL_OPTION_GFX_HAL, 1);
    }
}

} // namespace ccomp_corpus

#endif

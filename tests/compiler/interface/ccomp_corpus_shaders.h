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

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_options.h"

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

// The options the shader is compiled with on the GPU (0: the default one):
// the defaults, and for a blitter program those of the driver's internal
// compiles. The options carry the GPU: a compile given them takes theirs,
// not the request's.
inline void init_options(const Shader &shader, essl_compiler_options *options, uint32_t gpu_id = 0)
{
    cmpbe_v2_init_options(options, gpu_id, nullptr);
    if (shader.internal) {
        cmpbe_v2_set_option_value(options, ESSL_OPTION_ESSL_ON_SPIRV, 1);
        cmpbe_v2_set_option_value(options, ESSL_OPTION_GFX_HAL, 1);
    }
}

// The compiles ("<file> <gpu>") that the list at path names as writing an
// object through their whole real pipeline, in the list's order.
inline std::vector<std::string> listed_compiles(const char *path)
{
    std::vector<std::string> compiles;
    std::ifstream list(path);
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#')
            compiles.push_back(line);
    return compiles;
}

// The GPUs the lists name (one of every model), by the name they give them.
struct ListedGpu {
    uint32_t id;
    const char *name;
};
inline const ListedGpu kListedGpus[] = {{0x0c0001u, "gx01"}, {0x0e0003u, "gx02"}, {0x0d0101u, "gx03"},
                                        {0x130000u, "gx04"}, {0x0f0000u, "gx05"}, {0x120100u, "gx06"}};
inline uint32_t listed_gpu_id(const std::string &gpu)
{
    for (const ListedGpu &listed : kListedGpus)
        if (gpu == listed.name)
            return listed.id;
    return 0u;
}
inline std::string listed_gpu_name(uint32_t gpu_id)
{
    for (const ListedGpu &listed : kListedGpus)
        if (gpu_id == listed.id)
            return listed.name;
    return "";
}

// A compile the real pipelines write an object for.
struct Listed {
    Shader shader;
    uint32_t gpu_id = 0;
};

// The first compile in the list at path of a shader of the stage from
// shaders, on the GPU when gpu_id is not 0; false when the list has none.
// Tests of what surrounds the back end's run take their shaders from it, so
// that their runs are those of shaders the pipelines compile.
inline bool find_listed(const std::vector<Shader> &shaders, const char *path, uint32_t stage, uint32_t gpu_id,
                        Listed *found)
{
    for (const std::string &compile : listed_compiles(path)) {
        const size_t space = compile.find(' ');
        if (space == std::string::npos)
            continue;
        const uint32_t listed_gpu = listed_gpu_id(compile.substr(space + 1));
        if (listed_gpu == 0 || (gpu_id != 0 && listed_gpu != gpu_id))
            continue;
        for (const Shader &shader : shaders)
            if (shader.accept && shader.stage == stage && shader.name == compile.substr(0, space)) {
                found->shader = shader;
                found->gpu_id = listed_gpu;
                return true;
            }
    }
    return false;
}

// A fragment shader of the list at path and a vertex shader listed on its
// GPU, with their options (which carry the GPU) and the shader option
// blocks of a compile of the pair in that order: vertex, fragment.
struct ListedPair {
    Listed vertex, fragment;
    essl_compiler_options options[2];
    std::vector<cmpbe_v2_shader_options> blocks;

    ListedPair() = default;
    ListedPair(const ListedPair &) = delete;
    ListedPair &operator=(const ListedPair &) = delete;
};

inline bool find_listed_pair(const std::vector<Shader> &shaders, const char *path, ListedPair *pair)
{
    if (!find_listed(shaders, path, CMPBE_STAGE_FRAGMENT, 0, &pair->fragment) ||
        !find_listed(shaders, path, CMPBE_STAGE_VERTEX, pair->fragment.gpu_id, &pair->vertex))
        return false;
    init_options(pair->vertex.shader, &pair->options[0], pair->vertex.gpu_id);
    init_options(pair->fragment.shader, &pair->options[1], pair->fragment.gpu_id);
    pair->blocks.assign(2, cmpbe_v2_shader_options{});
    pair->blocks[0].options = &pair->options[0];
    pair->blocks[1].options = &pair->options[1];
    return true;
}

} // namespace ccomp_corpus

#endif

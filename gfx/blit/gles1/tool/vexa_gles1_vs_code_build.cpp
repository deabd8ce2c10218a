// An OpenGL ES 1.1 vertex piece's source, compiled to the code the linker
// joins, and checked against the template it is joined into.

#include "gfx/blit/gles1/tool/vexa_gles1_vs_code_build.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/blit/gles1/vexa_gles1_vs_template.h"
#include "gfx/blit/precompiled/tool/vexa_blit_shader_compile.h"

namespace {

bool gles1p_read_file(const std::string &path, std::string *text)
{
    FILE *in = fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0)
        text->append(chunk, n);
    const bool ok = ferror(in) == 0;
    fclose(in);
    return ok;
}

// The "__"-separated fields of a piece name.
std::vector<std::string> gles1p_fields(const char *name)
{
    std::vector<std::string> fields;
    std::string text = name;
    size_t at = 0;
    for (size_t next; (next = text.find("__", at)) != std::string::npos; at = next + 2)
        fields.push_back(text.substr(at, next - at));
    fields.push_back(text.substr(at));
    return fields;
}

// "<variant>_<on|off|all>" as a define: the "all" variants serve every
// setting, so they take the general code.
std::string gles1p_switch(const std::string &field)
{
    const size_t cut = field.rfind('_');
    std::string key = field.substr(0, cut);
    for (char &c : key)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return "#define " + key + (field.substr(cut + 1) == "off" ? " 0\n" : " 1\n");
}

std::string gles1p_texcoord_defines(unsigned unit, int generate, int slot)
{
    const std::string u = std::to_string(unit);
    std::string defines = "#define UNIT " + u + "\n#define GENERATE " + std::to_string(generate) + "\n";
    defines += "#define attr_TexCoord attr_TexCoord" + u + "\n#define var_TexCoord var_TexCoord" + u + "\n";
    defines += slot < 0 ? "#define MATRIX 0\n" : "#define MATRIX 1\n#define SLOT " + std::to_string(slot) + "\n";
    return defines;
}

// The body file and the defines of a piece; false for a name no family
// reads. An empty body file is an empty piece.
bool gles1p_family(const char *name, std::string *file, std::string *defines)
{
    const std::vector<std::string> fields = gles1p_fields(name);
    const std::string &family = fields[0];
    if (family == "transform" || family == "pointsize" || family == "fog" || family == "clipplane") {
        if (fields.size() < 2)
            return false;
        // The point size, fog and clip plane pieces that are off write
        // nothing.
        if (family != "transform" && fields[1].size() > 4 && fields[1].compare(fields[1].size() - 4, 4, "_off") == 0)
            return true;
        *file = "vexa_gles1_vs_" + family + ".vert";
        for (size_t i = 1; i < fields.size(); i++)
            *defines += gles1p_switch(fields[i]);
        return true;
    }
    if (family == "lighting") {
        static const char *const counts[4] = {"numlights_off", "numlights_none", "numlights_one", "numlights_many"};
        int count = -1;
        for (int c = 0; c < 4; c++)
            if (fields.size() > 1 && fields[1] == counts[c])
                count = c;
        if (count < 0)
            return false;
        *file = "vexa_gles1_vs_lighting.vert";
        *defines = "#define NUMLIGHTS " + std::to_string(count) + "\n";
        for (size_t i = 2; i < fields.size(); i++)
            *defines += gles1p_switch(fields[i]);
        return true;
    }
    static const char *const generated[3] = {"nongen", "normal", "reflect"};
    unsigned unit = 0, slot = 0;
    for (int g = 0; g < 3; g++) {
        const std::string matrix = std::string("texcoordtransform") + generated[g] + "%u__%u";
        if (sscanf(name, matrix.c_str(), &unit, &slot) == 2 && unit < 8 && slot < 8) {
            *file = "vexa_gles1_vs_texcoord.vert";
            *defines = gles1p_texcoord_defines(unit, g, static_cast<int>(slot));
            return true;
        }
    }
    static const char *const writes[3] = {"texcoordcopy__%u", "texcoordwritenormal__%u", "texcoordwritereflect__%u"};
    for (int g = 0; g < 3; g++)
        if (sscanf(name, writes[g], &unit) == 1 && unit < 8) {
            *file = "vexa_gles1_vs_texcoord.vert";
            *defines = gles1p_texcoord_defines(unit, g, -1);
            return true;
        }
    return false;
}

// Compile results and read trees come from the system allocator; the trees
// live in a compiler pool released as a whole, as the linker reads them.
void *gles1p_system_alloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

void gles1p_system_free(void *block)
{
    free(block);
}

struct gles1p_tree_pool {
    cmpbep_allocator allocator;
    cmpbep_pool pool;
    bool ready = false;
    gles1p_tree_pool()
    {
        cmpbep_allocator_init(&allocator, gles1p_system_alloc, gles1p_system_free);
        ready = cmpbep_pool_init(&pool, 0, &allocator) != 0;
    }
    ~gles1p_tree_pool()
    {
        if (ready)
            cmpbep_pool_destroy(&pool);
    }
};

void *gles1p_tree_alloc(void *user, size_t size)
{
    return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(user), size);
}

cmpbe_chunk_VBS2 *gles1p_read(gles1p_tree_pool *trees, const void *data, uint32_t size)
{
    if (!trees->ready)
        return nullptr;
    vbs2_stream stream = {};
    stream.user_data = &trees->pool;
    vbs2_stream_init_reader(&stream, gles1p_tree_alloc, nullptr, nullptr, data, size);
    cmpbe_chunk_VBS2 *root = nullptr;
    return vbs2_read_binary(&stream, &root) == VBS2_STATUS_OK ? root : nullptr;
}

std::string gles1p_name(const cmpbe_chunk_STRI &s)
{
    return std::string(reinterpret_cast<const char *>(s.data), s.size);
}

// The uniform block every piece reads the template's uniforms from.
const char gles1p_state_block[] = "Gles1VertexState";

// The piece's uniforms are the compiler's own and the state block, whose
// std140 offsets are the template's addresses. "" when they are, else the
// first that is not.
std::string gles1p_foreign_uniform(const cmpbe_chunk_SSYM &piece)
{
    for (u32 i = 0; i < piece.count; i++) {
        const std::string name = gles1p_name(piece.symb[i].name);
        if (name.compare(0, 3, "gl_") != 0 && name != gles1p_state_block)
            return name + " is not the state block";
    }
    return "";
}

// Every input and output of `piece` sits at the template's location, and
// the index the code reads or writes it at, when it has one, is the
// template's: the joined pieces share one table of inputs and one of
// outputs. "" when they do, else the first that does not.
std::string gles1p_misplaced(const cmpbe_chunk_SSYM &piece, const cmpbe_chunk_SSYM &templ)
{
    for (u32 i = 0; i < piece.count; i++) {
        const cmpbe_chunk_SYMB &s = piece.symb[i];
        const std::string name = gles1p_name(s.name);
        // The compiler's own outputs (the transform-feedback copies) are
        // none of the template's.
        if (name.compare(0, 8, "gl_vexa_") == 0)
            continue;
        const bool builtin = name.compare(0, 3, "gl_") == 0;
        const cmpbe_chunk_SYMB *t = nullptr;
        for (u32 k = 0; k < templ.count && t == nullptr; k++)
            if (gles1p_name(templ.symb[k].name) == name)
                t = &templ.symb[k];
        if (t == nullptr)
            return name + " is not the template's";
        if (!builtin && s.location != t->location)
            return name + " at " + std::to_string(s.location) + ", the template's at " + std::to_string(t->location);
        if (s.address != 0xffffffffu && s.address != t->address)
            return name + " at index " + std::to_string(s.address) + ", the template's at " +
                   std::to_string(t->address);
    }
    return "";
}

} // namespace

bool gles1p_vs_piece_source(const std::string &directory, const char *name, std::string *source, std::string *reason)
{
    std::string file, defines;
    source->clear();
    if (!gles1p_family(name, &file, &defines)) {
        *reason = "no family reads this name";
        return false;
    }
    if (file.empty())
        return true;
    std::string interface, body;
    if (!gles1p_read_file(directory + "/vexa_gles1_vs_interface.glsl", &interface) ||
        !gles1p_read_file(directory + "/" + file, &body)) {
        *reason = "the sources in " + directory + " do not read";
        return false;
    }
    *source = "#version 310 es\n" + defines + interface + body;
    return true;
}

bool gles1p_vs_build_piece(uint32_t gpu_id, const std::string &source, gles1p_built_piece *out, std::string *reason)
{
    std::vector<uint8_t> binary;
    if (!gfxp_compile_shader(gpu_id, CMPBE_STAGE_VERTEX, source, &binary, reason))
        return false;
    gles1p_tree_pool trees;
    const cmpbe_chunk_VBS2 *root = gles1p_read(&trees, binary.data(), uint32_t(binary.size()));

    gles1p_tree_pool template_trees;
    const cmpbe_chunk_VBS2 *templ =
        gles1p_read(&template_trees, gles1p_vs_template_words, gles1p_vs_template_word_count * 4);
    if (templ == nullptr || templ->cver == nullptr) {
        *reason = "the template does not read";
        return false;
    }
    const cmpbe_chunk_CMMN *common = root != nullptr && root->cver != nullptr ? &root->cver->cmmn : nullptr;
    if (common == nullptr || common->nof_ebin == 0) {
        *reason = "a binary without a vertex stage";
        return false;
    }
    const cmpbe_chunk_EBIN &entry = common->ebin[0];
    const cmpbe_chunk_CMMN &t = templ->cver->cmmn;
    std::string misplaced = gles1p_foreign_uniform(common->suni);
    if (misplaced.empty())
        misplaced = gles1p_misplaced(common->sinp, t.sinp);
    if (misplaced.empty())
        misplaced = gles1p_misplaced(common->sout, t.sout);
    if (common->nof_ebin != 1)
        *reason = std::to_string(common->nof_ebin) + " binaries";
    else if (entry.objc.size == 0)
        *reason = "an empty code object";
    else if (entry.data_section_offset != 0xffffffffu && entry.data_section_offset < entry.objc.size)
        *reason = "constants carried in the code at byte " + std::to_string(entry.data_section_offset);
    else if (entry.fsha.nof_reg > 64)
        *reason = std::to_string(entry.fsha.nof_reg) + " registers";
    else if (!misplaced.empty())
        *reason = misplaced;
    else {
        out->code.assign(entry.objc.data, entry.objc.data + entry.objc.size);
        out->registers = entry.fsha.nof_reg > 32 ? 64 : 32;
        return true;
    }
    return false;
}

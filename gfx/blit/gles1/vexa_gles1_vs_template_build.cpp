// The template vertex shader's tree: the fixed-function vertex inputs,
// outputs and uniforms at the locations the fixed-function fragment shader
// and the draw path expect, one binary holding an empty program (the linker
// replaces it) and, as its function metadata, the names of every piece in
// identifier order.

#include <string.h>

#include <deque>
#include <vector>

#include "gfx/blit/gles1/vexa_gles1_vs.h"
#include "gfx/blit/gles1/vexa_gles1_vs_template.h"

namespace {

enum gles1p_kind { K_FLOAT, K_VEC3, K_VEC4, K_INT, K_MAT3, K_MAT4 };

struct gles1p_symbol_desc {
    const char *name;
    gles1p_kind kind;
    uint32_t array; // 0: not an array
    uint32_t location;
};

const gles1p_symbol_desc gles1p_inputs[] = {
    {"attr_Normal", K_VEC3, 0, 0},       {"attr_PointSize", K_FLOAT, 0, 1},      {"attr_Position", K_VEC4, 0, 2},
    {"attr_PrimaryColor", K_VEC4, 0, 3}, {"attr_SkinningIndices", K_VEC4, 0, 4}, {"attr_SkinningWeights", K_VEC4, 0, 5},
    {"attr_TexCoord0", K_VEC4, 0, 6},    {"attr_TexCoord1", K_VEC4, 0, 7},       {"attr_TexCoord2", K_VEC4, 0, 8},
    {"attr_TexCoord3", K_VEC4, 0, 9},    {"attr_TexCoord4", K_VEC4, 0, 10},      {"attr_TexCoord5", K_VEC4, 0, 11},
    {"attr_TexCoord6", K_VEC4, 0, 12},   {"attr_TexCoord7", K_VEC4, 0, 13},
};

const gles1p_symbol_desc gles1p_outputs[] = {
    {"var_ClipPlaneSignedDist", K_FLOAT, 0, 0},
    {"var_FogDist", K_FLOAT, 0, 1},
    {"var_PrimaryColor", K_VEC4, 0, 2},
    {"var_PrimaryColorTwosided", K_VEC4, 0, 3},
    {"var_TexCoord0", K_VEC4, 0, 5},
    {"var_TexCoord1", K_VEC4, 0, 6},
    {"var_TexCoord2", K_VEC4, 0, 7},
    {"var_TexCoord3", K_VEC4, 0, 8},
    {"var_TexCoord4", K_VEC4, 0, 9},
    {"var_TexCoord5", K_VEC4, 0, 10},
    {"var_TexCoord6", K_VEC4, 0, 11},
    {"var_TexCoord7", K_VEC4, 0, 12},
    {"gl_Position", K_VEC4, 0, 13},
    {"gl_PointSize", K_FLOAT, 0, 14},
};

// The locations the declared outputs take: 0 to var_TexCoord7's.
const uint32_t gles1p_declared_outputs_end = 13;

// Lights and texture units are eight, the matrix palette 32 matrices.
const gles1p_symbol_desc gles1p_uniforms[] = {
    {"FogFactor", K_VEC4, 0, 0},
    {"NumLights", K_INT, 0, 0},
    {"LightAttenuation", K_VEC4, 8, 0},
    {"LightSpotCosCutoffAngle", K_FLOAT, 8, 0},
    {"LightSpotExponent", K_FLOAT, 8, 0},
    {"LightSpotDirection", K_VEC4, 8, 0},
    {"LightPosition", K_VEC4, 8, 0},
    {"LightSpecular", K_VEC4, 8, 0},
    {"LightDiffuse", K_VEC4, 8, 0},
    {"LightAmbient", K_VEC4, 8, 0},
    {"SceneColor", K_VEC4, 0, 0},
    {"SceneAmbient", K_VEC4, 0, 0},
    {"MaterialSpecularExponent", K_FLOAT, 0, 0},
    {"MaterialEmissive", K_VEC4, 0, 0},
    {"MaterialDiffuseAlpha", K_FLOAT, 0, 0},
    {"PointSizeAttenuationCoefs", K_VEC4, 0, 0},
    {"PointSizeParameters", K_VEC4, 0, 0},
    {"TextureMatrices", K_MAT4, 8, 0},
    {"ClipPlaneCoefficients", K_VEC4, 0, 0},
    {"SkinningMatrices", K_MAT4, 32, 0},
    {"NumBones", K_INT, 0, 0},
    {"ViewportTransform", K_VEC4, 2, 0},
    {"ProjViewport", K_MAT4, 0, 0},
    {"ModelViewProjViewport", K_MAT4, 0, 0},
    {"ModelView", K_MAT4, 0, 0},
    {"NormalMatrix", K_MAT3, 0, 0},
};

// Owns every record of the tree until it is written.
struct gles1p_tree {
    std::deque<cmpbe_chunk_TPAR> arrays;
    std::deque<cmpbe_chunk_TPGE> generics;
    std::deque<cmpbe_chunk_TPMA> matrices;
    std::vector<std::vector<cmpbe_chunk_SYMB>> symbol_lists;
};

void gles1p_string(cmpbe_chunk_STRI *s, const char *text)
{
    s->size = static_cast<u32>(strlen(text));
    s->data = reinterpret_cast<u8 *>(const_cast<char *>(text));
}

void gles1p_generic(cmpbe_chunk_TPGE *g, uint32_t scalar_type, uint32_t components)
{
    g->scalar_type = scalar_type;
    g->vector_size = static_cast<u8>(components);
    g->scalar_size = 2;
    g->precision = 2;
    g->stride = components * 4;
}

// The element type, and its size in 16-byte slots.
uint32_t gles1p_element(gles1p_tree *t, cmpbe_chunk_TYPE *type, gles1p_kind kind)
{
    if (kind == K_MAT3 || kind == K_MAT4) {
        const uint32_t n = kind == K_MAT3 ? 3 : 4;
        t->matrices.emplace_back();
        cmpbe_chunk_TPMA *m = &t->matrices.back();
        m->nof_columns = static_cast<u8>(n);
        m->major_stride = 16;
        gles1p_generic(&m->column_type, 1, n);
        type->tpma = m;
        return n;
    }
    t->generics.emplace_back();
    const uint32_t components = kind == K_VEC3 ? 3 : kind == K_VEC4 ? 4 : 1;
    gles1p_generic(&t->generics.back(), kind == K_INT ? 2 : 1, components);
    type->tpge = &t->generics.back();
    return 1;
}

void gles1p_symbols(gles1p_tree *t, cmpbe_chunk_SSYM *set, const gles1p_symbol_desc *descs, uint32_t count,
                    bool uniforms, bool output_base = false)
{
    t->symbol_lists.emplace_back(count);
    std::vector<cmpbe_chunk_SYMB> &list = t->symbol_lists.back();
    uint32_t address = 0;
    for (uint32_t i = 0; i < count; i++) {
        cmpbe_chunk_SYMB *s = &list[i];
        gles1p_string(&s->name, descs[i].name);
        uint32_t slots = 0;
        if (descs[i].array != 0) {
            t->arrays.emplace_back();
            cmpbe_chunk_TPAR *a = &t->arrays.back();
            a->array_size = descs[i].array;
            slots = gles1p_element(t, &a->element_type, descs[i].kind) * descs[i].array;
            s->type.tpar = a;
        } else {
            slots = gles1p_element(t, &s->type, descs[i].kind);
        }
        if (uniforms) {
            s->address = address;
            address += slots * 16;
        } else {
            s->location = static_cast<u16>(descs[i].location);
            // The indices the pieces' code reads and writes: the inputs
            // at their locations, the declared outputs behind the
            // position's two indices (0 its transform-feedback copy, 1 the
            // position), the point size behind the last declared output.
            if (strcmp(descs[i].name, "gl_Position") == 0)
                s->address = 1;
            else if (strcmp(descs[i].name, "gl_PointSize") == 0)
                s->address = gles1p_declared_outputs_end + 2u;
            else
                s->address = descs[i].location + (output_base ? 2u : 0u);
        }
    }
    set->count = count;
    set->symb = list.data();
}

} // namespace

u32 gles1p_vs_write_template(vbs2_stream *writer)
{
    gles1p_tree t;
    cmpbe_chunk_CVER cver{};
    cmpbe_chunk_CMMN *c = &cver.cmmn;
    c->vela.lang = 1;
    gles1p_symbols(&t, &c->sinp, gles1p_inputs, sizeof(gles1p_inputs) / sizeof(gles1p_inputs[0]), false);
    gles1p_symbols(&t, &c->sout, gles1p_outputs, sizeof(gles1p_outputs) / sizeof(gles1p_outputs[0]), false, true);
    gles1p_symbols(&t, &c->suni, gles1p_uniforms, sizeof(gles1p_uniforms) / sizeof(gles1p_uniforms[0]), true);

    // The binary the linker replaces: an empty program, its trailer alone.
    static const u8 trailer[112] = {};
    std::vector<cmpbe_chunk_STRI> labels(GLES1_VS_PIECE_COUNT);
    for (uint32_t i = 0; i < GLES1_VS_PIECE_COUNT; i++)
        gles1p_string(&labels[i], gles1_vs_piece_names[i]);
    cmpbe_chunk_FNMD fnmd{};
    fnmd.is_vertex_piece = 1;
    gles1p_string(&fnmd.pilot_name, "");
    gles1p_string(&fnmd.late_codegen, "");
    fnmd.nof_rt = GLES1_VS_PIECE_COUNT;
    fnmd.ret_labels = labels.data();
    cmpbe_chunk_EBIN ebin{};
    ebin.fsha.nof_reg = 32;
    ebin.objc.size = sizeof(trailer);
    ebin.objc.data = const_cast<u8 *>(trailer);
    ebin.fnmd = &fnmd;
    c->nof_ebin = 1;
    c->ebin = &ebin;

    cmpbe_chunk_VBS2 root{};
    root.vehw.core = 17;
    root.vehw.major = 1;
    root.vehw.minor = 0;
    root.cver = &cver;
    return vbs2_write_binary(writer, &root);
}

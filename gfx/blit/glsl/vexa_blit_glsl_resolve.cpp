// Resolves: the tile-buffer resolve, which averages the samples of each
// target straight from the tile buffer or converts sample 0 of 10-bit
// targets (optionally through a PQ transfer from a lookup table), and the
// resolve that averages the samples of multisampled textures.

#include "gfx/blit/glsl/vexa_blit_glsl_gen.h"
#include "gfx/blit/glsl/vexa_blit_glsl_internal.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr uint8_t gfxp_tile_format_10bit = 4;

struct gfxp_tile_layout {
    const char *output;
    const char *read;
};

// By tile-buffer format code; the 10-bit code reads sample 0 as 16-bit
// channels and converts it.
const gfxp_tile_layout gfxp_tile_layouts[5] = {
    {"vec4", "tileBufferReadRGBA16QOR"}, {"vec4", "tileBufferReadRGBA32QOR"},  {"vec3", "tileBufferReadRG11B10QOR"},
    {"vec3", "tileBufferReadRGB9E5QOR"}, {"uvec4", "tileBufferReadRGBA16QOR"},
};

// The code is read only when set (else the record leaves it in the key as
// its integer class), and a code past the table reads as 0.
uint8_t gfxp_tile_format(const gfx_glsl_target_desc &t)
{
    return t.tile_format_valid != 0 && t.tile_format <= gfxp_tile_format_10bit ? t.tile_format : 0;
}

// The lookup of the PQ transfer. The upper neighbour's index is held to the
// last entry: a clamped input of 1.0 lands on that entry itself, where t is
// 0, and the entry after it lies past the buffer.
const char gfxp_pq_lookup[] = "layout(std140) uniform push_constant \n"
                              "{ \n"
                              "    float lut_size_m1; \n"
                              "}; \n"
                              "layout(binding = 0) readonly buffer lut_sb \n"
                              "{ \n"
                              "    float lut[]; \n"
                              "}; \n"
                              "float g22_to_pq(float x) \n"
                              "{ \n"
                              "    x = clamp(x, 0.0, 1.0); \n"
                              "    x = sqrt(x); \n"
                              "    x *= lut_size_m1; \n"
                              "    float x0; \n"
                              "    float t = modf(x, x0); \n"
                              "    int i0 = int(x0); \n"
                              "    float y0 = lut[i0 + 0]; \n"
                              "    float y1 = lut[min(i0 + 1, int(lut_size_m1))]; \n"
                              "    return mix(y0, y1, t); \n"
                              "} \n"
                              "#define linear_to_pq g22_to_pq\n"
                              "#define srgb_to_pq g22_to_pq\n";

// The PQ function of kinds 31, 32 and 33: the same lookup under the name
// of each input transfer.
const char *const gfxp_pq_functions[3] = {
    "mediump vec4 PQ(vec4 x) {\n"
    "  return vec4(linear_to_pq(x.r), linear_to_pq(x.g), linear_to_pq(x.b), x.a); }\n",
    "mediump vec4 PQ(vec4 x) {\n"
    "  return vec4(srgb_to_pq(x.r), srgb_to_pq(x.g), srgb_to_pq(x.b), x.a); }\n",
    "mediump vec4 PQ(vec4 x) {\n"
    "  return vec4(g22_to_pq(x.r), g22_to_pq(x.g), g22_to_pq(x.b), x.a); }\n",
};

} // namespace

GFX_GLSL_GENERATOR(gfx_glsl_gen_tile_resolve)
{
    const uint32_t enabled = gfxp_glsl_enabled(targets);
    const uint32_t count = cobj_sample_pattern_to_sample_count(pattern);
    gfx_glsl_source_append(buffer, "%s",
                           "#version 310 es\n"
                           "#extension GL_QOR_shader_framebuffer_fetch_raw_explicit : enable\n"
                           "#extension GL_QOR_increased_rt : enable\n"
                           "precision highp float;\n"
                           "precision highp int;\n");
    bool converted = false;
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const int i = __builtin_ctz(m);
        const uint8_t format = gfxp_tile_format(targets[i]);
        const gfxp_tile_layout &layout = gfxp_tile_layouts[format];
        gfx_glsl_source_append(buffer, "layout(location = %i) out %s color%i;\n", i, layout.output, i);
        if (format == gfxp_tile_format_10bit)
            converted = true;
        else
            gfx_glsl_source_append(buffer, "#define R%i(i) color%i += %s(%i, i)\n", i, i, layout.read, i);
    }
    const bool pq = converted && gfxp_glsl_pq_kind(kind);
    if (pq) {
        gfx_glsl_source_append(buffer, "%s", gfxp_pq_lookup);
        gfx_glsl_source_append(buffer, "%s", gfxp_pq_functions[kind - GFX_GLSL_TILE_RESOLVE_PQ_LINEAR]);
    }
    if (converted)
        gfx_glsl_source_append(buffer, "%s",
                               "mediump uvec4 C(vec4 x) {\n"
                               "     return 64u * uvec4(round(clamp(x, vec4(0), vec4(1)) * 1023.0)); }\n");
    gfx_glsl_source_append(buffer, "%s", "void main()\n{\n");
    // Once one target converts, every target is written through the
    // conversion from sample 0; PQ only where asked and where the kind
    // declares it.
    const float scale = 1.0f / float(count);
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const int i = __builtin_ctz(m);
        if (converted) {
            if (pq && targets[i].apply_pq != 0)
                gfx_glsl_source_append(buffer, "\tcolor%i = C(PQ(tileBufferReadRGBA16QOR(%i, 0)));\n", i, i);
            else
                gfx_glsl_source_append(buffer, "\tcolor%i = C(tileBufferReadRGBA16QOR(%i, 0));\n", i, i);
            continue;
        }
        gfx_glsl_source_append(buffer, "color%i = %s(0);\n", i, gfxp_tile_layouts[gfxp_tile_format(targets[i])].output);
        for (uint32_t s = 0; s < count; s++)
            gfx_glsl_source_append(buffer, "R%i(%i);", i, int(s));
        gfx_glsl_source_append(buffer, "\ncolor%i *= %f;\n", i, double(scale));
    }
    gfx_glsl_source_append(buffer, "%s", "}\n");
}

GFX_GLSL_GENERATOR(gfx_glsl_gen_sample_average_resolve)
{
    (void)kind;
    const uint32_t enabled = gfxp_glsl_enabled(targets);
    const uint32_t count = cobj_sample_pattern_to_sample_count(pattern);
    gfxp_glsl_append_sampled_head(buffer);
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        gfxp_glsl_append_sampled_target(buffer, i, targets[i].int_class, "MS");
    }
    gfx_glsl_source_append(buffer, "%s", "void main()\n{\n");
    gfxp_glsl_append_pixel_centre(buffer);
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const int i = __builtin_ctz(m);
        gfx_glsl_source_append(buffer, "\tfragColor%d = texelFetch(sampler%d, tex_coord_2dms, %d);\n", i, i, 0);
        for (uint32_t s = 1; s < count; s++)
            gfx_glsl_source_append(buffer, "\tfragColor%d += texelFetch(sampler%d, tex_coord_2dms, %d);\n", i, i,
                                   int(s));
        // An integer sum is divided by an integer of its own signedness: a
        // float divisor would not type-check, and the program would never
        // build.
        switch (gfxp_glsl_int_class(targets[i].int_class)) {
        case 1:
            gfx_glsl_source_append(buffer, "\tfragColor%d = fragColor%d / %d;\n", i, i, int(count));
            break;
        case 2:
            gfx_glsl_source_append(buffer, "\tfragColor%d = fragColor%d / %du;\n", i, i, int(count));
            break;
        default:
            gfx_glsl_source_append(buffer, "\tfragColor%d = fragColor%d / %f;\n", i, i, double(count));
            break;
        }
    }
    gfx_glsl_source_append(buffer, "%s", "}\n");
}

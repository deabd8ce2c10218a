// Colour clears and loads: the clear of up to eight colour targets from a
// uniform block, the clear of a YUV target, and the colour load of a render
// pass's start, which can write the clear colour inside the render area
// instead of the stored contents.

#include "gfx/blit/glsl/vexa_blit_glsl_gen.h"
#include "gfx/blit/glsl/vexa_blit_glsl_internal.h"

namespace {

constexpr uint8_t gfxp_mode_clear = 3;

} // namespace

GFX_GLSL_GENERATOR(gfx_glsl_gen_colour_clear)
{
    (void)kind;
    (void)pattern;
    const uint32_t enabled = gfxp_glsl_enabled(targets);
    gfx_glsl_source_append(buffer, "%s",
                           "#version 310 es\n"
                           "#extension GL_QOR_increased_rt : enable\n"
                           "precision highp int;\n"
                           "precision highp float;\n"
                           "\n");
    // The block holds the enabled targets only, packed in target order:
    // the clear code fills it that way.
    if (enabled != 0)
        gfx_glsl_source_append(buffer, "%s", "layout( binding=0, std140 ) uniform clear_colors {\n");
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        gfx_glsl_source_append(buffer, "%s clear_color_%i;\n", gfxp_glsl_output_type(targets[i].int_class), int(i));
    }
    if (enabled != 0)
        gfx_glsl_source_append(buffer, "%s", "};\n");
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        gfx_glsl_source_append(buffer, "layout(location = %i) out %s fragColor%i;\n", int(i),
                               gfxp_glsl_output_type(targets[i].int_class), int(i));
    }
    gfx_glsl_source_append(buffer, "%s", "void main()\n{\n");
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        gfx_glsl_source_append(buffer, "\tfragColor%i = clear_color_%i;\n", int(i), int(i));
    }
    gfx_glsl_source_append(buffer, "%s", "}\n");
}

GFX_GLSL_GENERATOR(gfx_glsl_gen_yuv_clear)
{
    (void)kind;
    (void)pattern;
    // One YUV output, typed by the first enabled target; without one the
    // source stays empty and fails to compile.
    const uint32_t enabled = gfxp_glsl_enabled(targets);
    if (enabled == 0)
        return;
    const char *type = gfxp_glsl_output_type(targets[__builtin_ctz(enabled)].int_class);
    gfx_glsl_source_append(buffer,
                           "#version 310 es\n"
                           "#extension GL_EXT_YUV_target : enable\n"
                           "precision highp int;\n"
                           "precision highp float;\n"
                           "layout( binding=0, std140 ) uniform clear_colors {%s color;};\n"
                           "layout(yuv) out %s fragColor;\n"
                           "void main() {\n"
                           "   fragColor = color;\n"
                           "}\n",
                           type, type);
}

GFX_GLSL_GENERATOR(gfx_glsl_gen_colour_load)
{
    (void)pattern;
    const bool per_sample = kind == GFX_GLSL_COLOUR_LOAD_MS;
    const uint32_t enabled = gfxp_glsl_enabled(targets);
    gfxp_glsl_append_sampled_head(buffer);
    bool clears = false;
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        gfxp_glsl_append_sampled_target(buffer, i, targets[i].int_class, per_sample ? "MS" : "");
        clears |= targets[i].mode == gfxp_mode_clear;
    }
    // The block has one layout whatever the targets: a member for every
    // target, enabled or not, then the render area at byte 128.
    if (clears) {
        gfx_glsl_source_append(buffer, "%s", "layout(binding = 0, std140) uniform clear {\n");
        for (uint32_t i = 0; i < GFX_GLSL_TARGETS; i++)
            gfx_glsl_source_append(buffer, "\t%s clear_color%d;\n", gfxp_glsl_output_type(targets[i].int_class),
                                   int(i));
        gfx_glsl_source_append(buffer, "%s",
                               "\tint render_area_min_x;\n"
                               "\tint render_area_min_y;\n"
                               "\tint render_area_max_x;\n"
                               "\tint render_area_max_y;\n"
                               "};\n");
    }
    gfx_glsl_source_append(buffer, "%s", "void main()\n{\n");
    if (per_sample)
        gfxp_glsl_append_pixel_centre(buffer);
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const int i = __builtin_ctz(m);
        if (targets[i].mode == gfxp_mode_clear)
            gfx_glsl_source_append(buffer,
                                   GFXP_GLSL_IN_RENDER_AREA "\t\tfragColor%d = clear_color%d;\n"
                                                            "\t}\n"
                                                            "\telse\n",
                                   i, i);
        gfx_glsl_source_append(buffer, "%s", "\t{\n");
        if (per_sample)
            gfx_glsl_source_append(buffer, "\t\tfragColor%d = texelFetch(sampler%d, tex_coord_2dms, gl_SampleID);\n", i,
                                   i);
        else
            gfx_glsl_source_append(buffer, "\t\tfragColor%d = textureLod( sampler%d, tex_coord,0.0);\n", i, i);
        gfx_glsl_source_append(buffer, "%s", "\t}\n");
    }
    gfx_glsl_source_append(buffer, "%s", "}\n");
}

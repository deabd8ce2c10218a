// What several generators write alike: the type names of an integer class
// and the head, per-target declarations and pixel-centre position of the
// programs that sample colour textures per sample.

#include "gfx/blit/glsl/vexa_blit_glsl_internal.h"

namespace {

// Maps an integer class to its GLSL type names and appends the text shared by the sampling
// programs to the caller's source buffer. Both name getters read one table row, so an output and
// its sampler agree in class. The sample-average resolve appends the head, then one declaration
// pair per enabled target, and inside main the pixel centre, which reads the tex_coord that the
// head declares.
struct gfxp_class_types {
    const char *output;
    const char *sampler;
};

const gfxp_class_types gfxp_class_names[3] = {
    {"vec4", "sampler2D"},
    {"ivec4", "isampler2D"},
    {"uvec4", "usampler2D"},
};

const gfxp_class_types &gfxp_types_of(uint8_t int_class)
{
    return gfxp_class_names[gfxp_glsl_int_class(int_class)];
}

} // namespace

uint32_t gfxp_glsl_enabled(const gfx_glsl_target_desc *targets)
{
    uint32_t enabled = 0;
    // Any nonzero enabled value becomes a single bit: targets 0 and 2 give 5.
    for (uint32_t i = 0; targets != nullptr && i < GFX_GLSL_TARGETS; i++)
        enabled |= uint32_t(targets[i].enabled != 0) << i;
    return enabled;
}

const char *gfxp_glsl_output_type(uint8_t int_class)
{
    return gfxp_types_of(int_class).output;
}

const char *gfxp_glsl_sampler_type(uint8_t int_class)
{
    return gfxp_types_of(int_class).sampler;
}

void gfxp_glsl_append_sampled_head(gfx_glsl_source_buffer *buffer)
{
    gfx_glsl_source_append(buffer, "%s",
                           "#version 310 es\n"
                           "#extension GL_QOR_increased_rt : enable\n"
                           "#extension GL_OES_sample_variables : enable\n"
                           "#extension GL_OES_shader_multisample_interpolation : enable\n"
                           "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE
                           "sample in vec2 tex_coord;\n");
}

void gfxp_glsl_append_sampled_target(gfx_glsl_source_buffer *buffer, uint32_t i, uint8_t int_class, const char *suffix)
{
    gfx_glsl_source_append(buffer, "layout(location = %d) out %s fragColor%d;\n", int(i),
                           gfxp_glsl_output_type(int_class), int(i));
    // Target 2 of class 1 with suffix "MS" gives "layout(binding = 2) uniform highp isampler2DMS
    // sampler2;".
    gfx_glsl_source_append(buffer, "layout(binding = %d) uniform highp %s%s sampler%d;\n", int(i),
                           gfxp_glsl_sampler_type(int_class), suffix, int(i));
}

void gfxp_glsl_append_pixel_centre(gfx_glsl_source_buffer *buffer)
{
    // tex_coord is a per-sample input, so the offset of 0 asks for its value at the pixel centre
    // instead; ivec2 then drops the fraction, 10.5 becoming texel 10.
    gfx_glsl_source_append(buffer, "%s",
                           "\tvec2 iao_coords = interpolateAtOffset(tex_coord, vec2(0.0));\n"
                           "\tivec2 tex_coord_2dms = ivec2(iao_coords);\n");
}

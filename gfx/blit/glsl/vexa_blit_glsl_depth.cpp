// Depth and stencil loads of a render pass's start, which can discard the
// render area or clear depth or stencil there, and the per-sample copies of
// resolves. Each program is one template with the texts its kind and the
// mode of target 0 choose.

#include "gfx/blit/glsl/vexa_blit_glsl_gen.h"
#include "gfx/blit/glsl/vexa_blit_glsl_internal.h"

namespace {

// Depth from a single-sampled texture.
const char gfxp_t8[] =
    "#version 310 es\n"
    "#extension GL_OES_shader_multisample_interpolation : enable\n"
    "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE "in vec2 texcoord;\n"
    "layout(binding = 0) uniform highp sampler2D uniform_sampler;\n"
    "%svoid main()\n"
    "{\n"
    "%s   {\n"
    "       gl_FragDepth = texture(uniform_sampler, texcoord).x;\n"
    "   }\n"
    "}";

// Depth per sample.
const char gfxp_t9[] = "#version 310 es\n"
                       "#extension GL_OES_sample_variables : enable\n"
                       "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE
                       "%slayout(binding = 0) uniform highp sampler2DMS uniform_sampler;\n"
                       "%s\n"
                       "void main()\n"
                       "{\n"
                       "%s   {\n"
                       "\t    gl_FragDepth = texelFetch(uniform_sampler, %s, gl_SampleID).x;\n"
                       "   }\n"
                       "}";

// Depth and stencil from two single-sampled textures.
const char gfxp_t10[] =
    "#version 310 es\n"
    "#extension GL_QOR_framebuffer_write : enable\n"
    "#extension GL_OES_shader_multisample_interpolation : enable\n"
    "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE "in vec2 texcoord;\n"
    "layout(binding = 0) uniform highp sampler2D depth_sampler;\n"
    "layout(binding = 1) uniform highp isampler2D stencil_sampler;\n"
    "%s\n"
    "void main()\n"
    "{\n"
    "%s\t{\n"
    "\t\tgl_FragDepth = texture(depth_sampler, texcoord).x;\n"
    "\t\tgl_FragStencil = texture(stencil_sampler, texcoord).x;\n"
    "\t}\n"
    "\n"
    "%s}";

// Depth and stencil per sample.
const char gfxp_t11[] = "#version 310 es\n"
                        "#extension GL_QOR_framebuffer_write : enable\n"
                        "#extension GL_OES_sample_variables : enable\n"
                        "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE
                        "%slayout(binding = 0) uniform highp sampler2DMS depth_sampler;\n"
                        "layout(binding = 1) uniform highp isampler2DMS stencil_sampler;\n"
                        "%s\n"
                        "void main()\n"
                        "{\n"
                        "%s\t{\n"
                        "%s\t\tgl_FragDepth = texelFetch(depth_sampler, %s, gl_SampleID).x;\n"
                        "\t\tgl_FragStencil = texelFetch(stencil_sampler, %s, gl_SampleID).x;\n"
                        "\t}\n"
                        "\n"
                        "%s}";

// Stencil from a single-sampled texture.
const char gfxp_t12[] =
    "#version 310 es\n"
    "#extension GL_OES_sample_variables : enable\n"
    "#extension GL_QOR_framebuffer_write : enable\n"
    "#extension GL_OES_shader_multisample_interpolation : enable\n"
    "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE "in vec2 texcoord;\n"
    "layout(binding = 0) uniform highp isampler2D uniform_sampler;\n"
    "%s\n"
    "void main()\n"
    "{\n"
    "%s   {\n"
    "       gl_FragStencil = texture(uniform_sampler, texcoord).x;\n"
    "   }\n"
    "}";

// Stencil per sample.
const char gfxp_t13[] = "#version 310 es\n"
                        "#extension GL_QOR_framebuffer_write : enable\n"
                        "#extension GL_OES_sample_variables : enable\n"
                        "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE
                        "%slayout(binding = 0) uniform highp isampler2DMS uniform_sampler;\n"
                        "%s\n"
                        "void main()\n"
                        "{\n"
                        "%s   {\n"
                        "       gl_FragStencil = texelFetch(uniform_sampler, %s, gl_SampleID).x;\n"
                        "   }\n"
                        "}";

// The packed depth-stencil format through its colour view: depth from the
// first three channels, stencil from the fourth rounded to an integer.
#define GFXP_GLSL_PACKED_DECODE                                                                                        \
    "\t\tgl_FragDepth = v.r * 255.0 / 16777216.0 + v.g * 255.0 / 65536.0 + v.b * 0.99609381;\n"                        \
    "\t\tgl_FragStencil = int(v.a * 255.0 + 0.5);\n"                                                                   \
    "\t}\n"                                                                                                            \
    "\n"                                                                                                               \
    "%s}"

// The packed format from a single-sampled view.
const char gfxp_t14[] =
    "#version 310 es\n"
    "#extension GL_OES_sample_variables : enable\n"
    "#extension GL_QOR_framebuffer_write : enable\n"
    "#extension GL_OES_shader_multisample_interpolation : enable\n"
    "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE "in vec2 texcoord;\n"
    "layout(binding = 0) uniform highp sampler2D uniform_sampler;\n"
    "%s\n"
    "void main()\n"
    "{\n"
    "%s\t{\n"
    "\t\tvec4 v = texture(uniform_sampler, texcoord).rgba;\n" GFXP_GLSL_PACKED_DECODE;

// The packed format per sample.
const char gfxp_t15[] = "#version 310 es\n"
                        "#extension GL_OES_sample_variables : enable\n"
                        "#extension GL_QOR_framebuffer_write : enable\n"
                        "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE
                        "%slayout(binding = 0) uniform highp sampler2DMS uniform_sampler;\n"
                        "%s\n"
                        "void main()\n"
                        "{\n"
                        "%s\t{\n"
                        "\t\tvec4 v = texelFetch(uniform_sampler, %s, gl_SampleID).rgba;\n" GFXP_GLSL_PACKED_DECODE;

// The block of the render area and the clear values.
const char gfxp_block[] = "layout(binding = 0, std140) uniform clear {\n"
                          "\tint render_area_min_x;\n"
                          "\tint render_area_min_y;\n"
                          "\tint render_area_max_x;\n"
                          "\tint render_area_max_y;\n"
                          "\tfloat clear_depth;\n"
                          "\tint clear_stencil;\n"
                          "};\n";
// Inside the render area: discard, else load (the load's block follows).
const char gfxp_discard[] = GFXP_GLSL_IN_RENDER_AREA "\t\tdiscard;\n"
                                                     "\t}\n"
                                                     "\telse\n";
// After the load: the clear value replaces the loaded one inside.
const char gfxp_clear_depth[] = GFXP_GLSL_IN_RENDER_AREA "\t\tgl_FragDepth = clear_depth;\n"
                                                         "\t}\n";
// Used by the combined loads alone, when stencil is cleared and depth is not. There is no else
// branch, because the load has already run and depth must keep the value it wrote.
const char gfxp_clear_stencil[] = GFXP_GLSL_IN_RENDER_AREA "\t\tgl_FragStencil = clear_stencil;\n"
                                                           "\t}\n";
// The per-sample templates take this declaration through their first slot, while the
// single-sampled ones carry it in their own text.
const char gfxp_input[] = "in vec2 texcoord;\n";
// texelFetch takes whole texel numbers, so the per-sample programs need texcoord in texels, not in
// the 0 to 1 range that texture() reads. A fragment at 12.5 fetches texel 12. floor rounds down
// below zero too, where the ivec2 conversion alone would cut towards zero.
const char gfxp_texel[] = "ivec2(floor(texcoord))";
// For the template that fetches from two textures, so that the coordinate is worked out once. The
// name declared here must stay the same as gfxp_texel_name.
const char gfxp_texel_decl[] = "        ivec2 itexcoord = ivec2(floor(texcoord));\n";
const char gfxp_texel_name[] = "itexcoord";
// Passed for a slot that a variant leaves unused. Each %s still needs its argument, or the later
// texts would move into the wrong slots.
const char gfxp_none[] = "";

// The mode of target record 0; a disabled or missing record asks for no
// test, as its key says.
uint8_t gfxp_mode(const gfx_glsl_target_desc *targets)
{
    // The null test must come first, since the records may be absent. In the mode, 1 marks depth
    // as cleared and 2 marks stencil, so 3 means both.
    return targets != nullptr && targets[0].enabled != 0 ? targets[0].mode : 0;
}

} // namespace

// Depth is the only output here, so a cleared render area needs no clear value in the shader: its
// fragments are discarded and the target keeps the depth it already holds there. Fragments outside
// the area load theirs from the texture.
GFX_GLSL_GENERATOR(gfx_glsl_gen_depth_load)
{
    (void)kind;
    (void)pattern;
    // The mode is compared whole and not as a bit, so 0, 2 and 3 all give the plain load.
    const bool test = gfxp_mode(targets) == 1;
    // One flag picks both texts, so the test comes together with the uniform block. In mode 1 the
    // discard text ends in else and the template's braces become that branch; otherwise the same
    // braces are a plain block and the program has no uniform block to feed.
    gfx_glsl_source_append(buffer, gfxp_t8, test ? gfxp_block : gfxp_none, test ? gfxp_discard : gfxp_none);
}

// Reading gl_SampleID makes the shader run once per sample, so each sample gets its own stored
// depth and nothing is averaged. The text is the same for every pattern.
GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_depth_load)
{
    (void)kind;
    (void)pattern;
    const bool test = gfxp_mode(targets) == 1;
    // The order follows the slots of the template: input, block, test, then the coordinate inside
    // the fetch.
    gfx_glsl_source_append(buffer, gfxp_t9, gfxp_input, test ? gfxp_block : gfxp_none, test ? gfxp_discard : gfxp_none,
                           gfxp_texel);
}

// The stencil twin of gfx_glsl_gen_depth_load: the test depends on mode 2, and a discarded
// fragment leaves the target's stencil as it is.
GFX_GLSL_GENERATOR(gfx_glsl_gen_stencil_load)
{
    (void)kind;
    (void)pattern;
    const bool test = gfxp_mode(targets) == 2;
    gfx_glsl_source_append(buffer, gfxp_t12, test ? gfxp_block : gfxp_none, test ? gfxp_discard : gfxp_none);
}

GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_stencil_load)
{
    (void)kind;
    (void)pattern;
    const bool test = gfxp_mode(targets) == 2;
    // Same slot order as the per-sample depth load, with an integer sampler in the template.
    gfx_glsl_source_append(buffer, gfxp_t13, gfxp_input, test ? gfxp_block : gfxp_none, test ? gfxp_discard : gfxp_none,
                           gfxp_texel);
}

// Serves four kinds: one or two source textures, each single-sampled or per sample. A discard
// drops depth and stencil together, so it fits only when both are cleared; if one is cleared, the
// other must still be loaded.
GFX_GLSL_GENERATOR(gfx_glsl_gen_depth_stencil_load)
{
    (void)pattern;
    // Block, head (before the load) and tail (after it) of the mode: a
    // clear comes after the load so that it replaces the loaded value.
    const char *block = gfxp_none, *head = gfxp_none, *tail = gfxp_none;
    switch (gfxp_mode(targets)) {
    case 0:
        break;
    // Inside the area depth ends as clear_depth and stencil as the loaded value; outside, both are
    // loaded.
    case 1:
        block = gfxp_block;
        tail = gfxp_clear_depth;
        break;
    case 2:
        block = gfxp_block;
        tail = gfxp_clear_stencil;
        break;
    // Nothing needs loading inside the area, so the discard goes before the fetches and skips
    // them.
    case 3:
        block = gfxp_block;
        head = gfxp_discard;
        break;
    // gfx_glsl_get_depth_stencil_load builds the mode from two bits and stays within 0 to 3. Any
    // other value declares the block but loads everywhere.
    default:
        block = gfxp_block;
        break;
    }
    switch (kind) {
    case GFX_GLSL_DEPTH_STENCIL_LOAD:
        gfx_glsl_source_append(buffer, gfxp_t10, block, head, tail);
        break;
    case GFX_GLSL_DEPTH_STENCIL_LOAD_MS:
        // The declaration goes inside the load's braces, ahead of the two fetches that use its
        // name, so a discarded fragment does not reach it.
        gfx_glsl_source_append(buffer, gfxp_t11, gfxp_input, block, head, gfxp_texel_decl, gfxp_texel_name,
                               gfxp_texel_name, tail);
        break;
    // One texture feeds both outputs. With r, g and b all 1.0 the depth sum is about 0.0000152 +
    // 0.0038910 + 0.9960938, which is 1.0. A stencil of 128 arrives as 128/255, becomes 128.5
    // after scaling and adding 0.5, and is cut to 128; without the 0.5, a value just under 128
    // would give 127.
    case GFX_GLSL_PACKED_DEPTH_STENCIL_LOAD:
        gfx_glsl_source_append(buffer, gfxp_t14, block, head, tail);
        break;
    case GFX_GLSL_PACKED_DEPTH_STENCIL_LOAD_MS:
        // A single fetch fills all four channels, so the coordinate is written in place and needs
        // no declaration.
        gfx_glsl_source_append(buffer, gfxp_t15, gfxp_input, block, head, gfxp_texel, tail);
        break;
    // Another kind appends nothing to the buffer.
    default:
        break;
    }
}

// The per-sample copies are the multisampled loads without a test.

GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_depth_copy)
{
    (void)kind;
    (void)targets;
    (void)pattern;
    // The same text as gfx_glsl_gen_ms_depth_load gives in mode 0. The records are not read, so a
    // mode set in them changes nothing.
    gfx_glsl_source_append(buffer, gfxp_t9, gfxp_input, gfxp_none, gfxp_none, gfxp_texel);
}

GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_stencil_copy)
{
    (void)kind;
    (void)targets;
    (void)pattern;
    gfx_glsl_source_append(buffer, gfxp_t13, gfxp_input, gfxp_none, gfxp_none, gfxp_texel);
}

// For depth and stencil held in two textures. gfx_glsl_get_ms_depth_stencil_copy chooses between
// this kind and the packed one by the format.
GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_depth_stencil_copy)
{
    (void)kind;
    (void)targets;
    (void)pattern;
    // The last argument fills the slot after the load, where a combined load would put its clear.
    gfx_glsl_source_append(buffer, gfxp_t11, gfxp_input, gfxp_none, gfxp_none, gfxp_texel_decl, gfxp_texel_name,
                           gfxp_texel_name, gfxp_none);
}

GFX_GLSL_GENERATOR(gfx_glsl_gen_ms_packed_depth_stencil_copy)
{
    (void)kind;
    (void)targets;
    (void)pattern;
    // The fifth argument belongs to the %s that ends GFXP_GLSL_PACKED_DECODE, which is easy to
    // miss when reading the template alone.
    gfx_glsl_source_append(buffer, gfxp_t15, gfxp_input, gfxp_none, gfxp_none, gfxp_texel, gfxp_none);
}

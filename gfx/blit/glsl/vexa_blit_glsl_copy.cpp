// Single-aspect copies: colour from a texture, a storage image or through
// the store-and-load conversion, and depth or stencil from a texture or a
// storage image. The colour copies end without a newline after the brace.

#include "gfx/blit/glsl/vexa_blit_glsl_gen.h"
#include "gfx/blit/glsl/vexa_blit_glsl_internal.h"

namespace {

#define GFXP_COPY_HEAD                                                                                                 \
    "#version 310 es\n"                                                                                                \
    "#extension GL_OES_shader_multisample_interpolation : enable\n"                                                    \
    "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE

// Kinds 20, 23, 25: (sampler type, output type).
const char gfxp_texture_copy[] = GFXP_COPY_HEAD "layout(binding = 0) uniform highp %s tex;\n"
                                                "in vec4 texcoord;\n"
                                                "layout(location = 0) out highp %s fragColor;\n"
                                                "\n"
                                                "void main()\n"
                                                "{\n"
                                                "\tfragColor = texture(tex, texcoord.xy);\n"
                                                "}";

// Kinds 21, 24, 26: (format qualifier, image type, output type).
const char gfxp_image_copy[] =
    GFXP_COPY_HEAD "layout(%s, location = 0, binding = 0) uniform highp readonly %s src_image;\n"
                   "in vec2 texcoord;\n"
                   "layout(location = 0) out %s fragColor;\n"
                   "void main()\n"
                   "{\n"
                   "   fragColor = imageLoad(src_image, ivec2(texcoord));\n"
                   "}";

// Kind 22: (sampler type, output type, sampled type).
const char gfxp_convert_copy[] = "#version 310 es\n"
                                 "#extension GL_OES_shader_multisample_interpolation : enable\n"
                                 "#extension GL_QOR_explicit_memory_access : require\n"
                                 "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE
                                 "layout(binding = 0) uniform highp %s default_sampler;\n"
                                 "layout(std140, binding = 1) uniform default_uniform_block \n"
                                 "{\n"
                                 "  uint store_descriptor;\n"
                                 "  uint load_descriptor;\n"
                                 "}; \n"
                                 "in vec4 texcoord;\n"
                                 "layout(location = 0) out highp %s fragColor;\n"
                                 "\n"
                                 "void main()\n"
                                 "{\n"
                                 "  highp %s s = texture(default_sampler, texcoord.xy);\n"
                                 "  fragColor = storeLoadConvertQOR(store_descriptor, load_descriptor, s);\n"
                                 "}";

// Kinds 27 to 29: (format qualifier, image type, destination).
const char gfxp_image_depth_stencil_copy[] =
    "#version 310 es\n"
    "#extension GL_OES_shader_multisample_interpolation : enable\n"
    "#extension GL_QOR_framebuffer_write : enable\n"
    "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE "in vec2 texcoord;\n"
    "layout(%s, location = 0, binding = 0) uniform highp readonly %s uniform_image;\n"
    "void main()\n"
    "{\n"
    "\t%s = imageLoad(uniform_image, ivec2(texcoord)).x;\n"
    "}";

} // namespace

GFX_GLSL_GENERATOR(gfx_glsl_gen_colour_copy)
{
    (void)targets;
    (void)pattern;
    switch (kind) {
    case GFX_GLSL_FLOAT_COPY:
        gfx_glsl_source_append(buffer, gfxp_texture_copy, "sampler2D", "vec4");
        break;
    case GFX_GLSL_UINT_COPY:
        gfx_glsl_source_append(buffer, gfxp_texture_copy, "usampler2D", "uvec4");
        break;
    case GFX_GLSL_SINT_COPY:
        gfx_glsl_source_append(buffer, gfxp_texture_copy, "isampler2D", "ivec4");
        break;
    case GFX_GLSL_FLOAT_IMAGE_COPY:
        gfx_glsl_source_append(buffer, gfxp_image_copy, "rgba32f", "image2D", "vec4");
        break;
    case GFX_GLSL_UINT_IMAGE_COPY:
        gfx_glsl_source_append(buffer, gfxp_image_copy, "rgba32ui", "uimage2D", "uvec4");
        break;
    case GFX_GLSL_SINT_IMAGE_COPY:
        gfx_glsl_source_append(buffer, gfxp_image_copy, "rgba32i", "iimage2D", "ivec4");
        break;
    case GFX_GLSL_CONVERT_COPY:
        gfx_glsl_source_append(buffer, gfxp_convert_copy, "sampler2D", "vec4", "vec4");
        break;
    default:
        break;
    }
}

GFX_GLSL_GENERATOR(gfx_glsl_gen_depth_stencil_copy)
{
    (void)targets;
    (void)pattern;
    if (kind != GFX_GLSL_DEPTH_COPY && kind != GFX_GLSL_STENCIL_COPY)
        return;
    gfx_glsl_source_append(buffer, "%s",
                           "#version 310 es\n"
                           "#extension GL_QOR_framebuffer_write : enable\n"
                           "#extension GL_OES_shader_multisample_interpolation : enable\n"
                           "#extension GL_QOR_integer_fragment_position : enable\n" GFXP_GLSL_FRAGMENT_STATE
                           "in vec2 texcoord;\n");
    if (kind == GFX_GLSL_DEPTH_COPY) {
        gfx_glsl_source_append(buffer, "%s", "layout(binding = 0) uniform highp sampler2D depth_sampler;\n");
        gfx_glsl_source_append(buffer, "%s", "void main()\n{\n");
        gfx_glsl_source_append(buffer, "%s", "gl_FragDepth = texture(depth_sampler, texcoord).x;\n");
    } else {
        gfx_glsl_source_append(buffer, "layout(binding = %d) uniform highp isampler2D stencil_sampler;\n", 0);
        gfx_glsl_source_append(buffer, "%s", "void main()\n{\n");
        gfx_glsl_source_append(buffer, "%s", "gl_FragStencil = texture(stencil_sampler, texcoord).x;\n");
    }
    gfx_glsl_source_append(buffer, "%s", "}\n");
}

GFX_GLSL_GENERATOR(gfx_glsl_gen_image_depth_stencil_copy)
{
    (void)targets;
    (void)pattern;
    // The depth of 155 reads as floats, its stencil as 32-bit integers, the
    // 8-bit stencil format as 8-bit integers.
    switch (kind) {
    case GFX_GLSL_DEPTH_IMAGE_COPY:
        gfx_glsl_source_append(buffer, gfxp_image_depth_stencil_copy, "rgba32f", "image2D", "gl_FragDepth");
        break;
    case GFX_GLSL_STENCIL_INT32_IMAGE_COPY:
        gfx_glsl_source_append(buffer, gfxp_image_depth_stencil_copy, "rgba32i", "iimage2D", "gl_FragStencil");
        break;
    case GFX_GLSL_STENCIL_INT8_IMAGE_COPY:
        gfx_glsl_source_append(buffer, gfxp_image_depth_stencil_copy, "rgba8i", "iimage2D", "gl_FragStencil");
        break;
    default:
        break;
    }
}

// The GLSL ES text of the image blits, tile readbacks, mipmap shaders and
// the uncompressed image copy: what each built-in program computes, kept
// beside the table as the input our code generator will compile their
// machine code from.

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "gfx/blit/vexa_blit_builtin.h"

namespace {

// What a blit writes, by the O part of its name.
const char *const gfxp_out_prefix[3] = {"", "i", "u"};
// What it samples, by the I part.
const char *const gfxp_in_prefix[3] = {"", "i", "u"};

const char gfxp_head[] = "#version 310 es\n";
const char gfxp_yuv_extension[] = "#extension GL_OES_EGL_image_external_essl3 : enable\n";
const char gfxp_write_extension[] = "#extension GL_QOR_framebuffer_write : enable\n";
const char gfxp_precision[] = "precision highp int;\nprecision highp float;\n";
const char gfxp_constants[] = "layout(std140, binding = 10) uniform constants\n{\n    vec4 coef[2];\n};\n";
// The source texel of the fragment: coef[0] and coef[1] map the pixel
// onto the source; coef[1].w is the slice.
const char gfxp_coordinate[] = "    vec3 p = vec3(floor(gl_FragCoord.xy), 1.0);\n"
                               "    vec2 uv = vec2(dot(coef[0].xyz, p), dot(coef[1].xyz, p));\n";
// The packed 24-bit depth and 8-bit stencil texel as four unorm bytes.
const char gfxp_unpack[] = "    gl_FragDepth = v.r * 255.0 / 16777216.0 + v.g * 255.0 / 65536.0 + v.b * 0.99609381;\n"
                           "    gl_FragStencil = int(v.a * 255.0 + 0.5);\n";

struct gfxp_text {
    char *out;
    uint32_t size;
    uint32_t length;
    bool overflow;

    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        const uint32_t room = length < size ? size - length : 0;
        const int n = vsnprintf(room != 0 ? out + length : nullptr, room, fmt, args);
        va_end(args);
        if (n < 0 || uint32_t(n) >= room)
            overflow = true;
        else
            length += uint32_t(n);
    }
};

// The source coordinate of a 2D or 3D sampler, normalised.
const char *gfxp_coord(bool three_d)
{
    return three_d ? "vec3(uv, coef[1].w) / vec3(textureSize(%s, 0))" : "uv / vec2(textureSize(%s, 0))";
}

void gfxp_colour_blit(gfxp_text &t, uint32_t index)
{
    const bool three_d = index >= 9;
    const uint32_t in = index % 9 / 3, out = index % 3;
    t.add("%s%s%s", gfxp_head, gfxp_precision, gfxp_constants);
    t.add("layout(binding = 0) uniform highp %ssampler%s sampler0;\n", gfxp_in_prefix[in], three_d ? "3D" : "2D");
    t.add("layout(location = 0) out highp %svec4 colour;\nvoid main()\n{\n%s", gfxp_out_prefix[out], gfxp_coordinate);
    t.add("    colour = %svec4(texture(sampler0, ", gfxp_out_prefix[out]);
    t.add(gfxp_coord(three_d), "sampler0");
    t.add("));\n}\n");
}

// Kr and Kb of BT.601, BT.709 and BT.2020.
const float gfxp_yuv_k[3][2] = {{0.299f, 0.114f}, {0.2126f, 0.0722f}, {0.2627f, 0.0593f}};

void gfxp_yuv_blit(gfxp_text &t, uint32_t standard, bool narrow)
{
    const float kr = gfxp_yuv_k[standard][0], kb = gfxp_yuv_k[standard][1];
    t.add("%s%s%s%s", gfxp_head, gfxp_yuv_extension, gfxp_precision, gfxp_constants);
    t.add("layout(binding = 0) uniform highp samplerExternalOES yuv_sampler0;\n");
    t.add("layout(location = 0) out highp vec4 colour;\nvoid main()\n{\n%s", gfxp_coordinate);
    t.add("    vec4 c = texture(yuv_sampler0, uv / vec2(textureSize(yuv_sampler0, 0)));\n");
    if (narrow)
        t.add("    float y = (c.r - 16.0 / 255.0) * (255.0 / 219.0);\n"
              "    float cb = (c.g - 128.0 / 255.0) * (255.0 / 224.0);\n"
              "    float cr = (c.b - 128.0 / 255.0) * (255.0 / 224.0);\n");
    else
        t.add("    float y = c.r;\n    float cb = c.g - 0.5;\n    float cr = c.b - 0.5;\n");
    t.add("    float r = y + %.6f * cr;\n    float b = y + %.6f * cb;\n", double(2 * (1 - kr)), double(2 * (1 - kb)));
    t.add("    float g = (y - %.6f * r - %.6f * b) / %.6f;\n", double(kr), double(kb), double(1 - kr - kb));
    t.add("    colour = vec4(r, g, b, c.a);\n}\n");
}

// Depth, stencil or both from their samplers, or both from one packed
// texel; `coord` reads at the fragment's source coordinate.
void gfxp_aspect_shader(gfxp_text &t, bool depth, bool stencil, bool packed, bool three_d, bool blit, const char *input)
{
    const char *dim = three_d ? "3D" : "2D";
    t.add("%s", gfxp_head);
    if (stencil)
        t.add("%s", gfxp_write_extension);
    t.add("%s", gfxp_precision);
    if (blit)
        t.add("%s", gfxp_constants);
    if (input != nullptr)
        t.add("in vec2 %s;\n", input);
    const char *depth_name = packed ? "uniform_sampler" : "depth_sampler";
    const char *stencil_name = depth && stencil ? "stencil_sampler" : (blit ? "stencil_sampler" : "uniform_sampler");
    if (!blit && depth && !stencil)
        depth_name = "uniform_sampler";
    if (depth || packed)
        t.add("layout(binding = 0) uniform highp sampler%s %s;\n", dim, depth_name);
    if (stencil && !packed)
        t.add("layout(binding = %d) uniform highp isampler%s %s;\n", depth ? 1 : 0, dim, stencil_name);
    t.add("void main()\n{\n");
    char depth_at[160], stencil_at[160];
    if (blit) {
        t.add("%s", gfxp_coordinate);
        snprintf(depth_at, sizeof depth_at, gfxp_coord(three_d), depth_name);
        snprintf(stencil_at, sizeof stencil_at, gfxp_coord(three_d), stencil_name);
    } else if (input != nullptr) {
        snprintf(depth_at, sizeof depth_at, "%s", input);
        snprintf(stencil_at, sizeof stencil_at, "%s", input);
    } else {
        snprintf(depth_at, sizeof depth_at, "vec2(gl_FragCoord.xy) / vec2(textureSize(%s, 0))", depth_name);
        snprintf(stencil_at, sizeof stencil_at, "%s", depth_at);
    }
    if (packed) {
        t.add("    vec4 v = texture(%s, %s);\n%s", depth_name, depth_at, gfxp_unpack);
    } else {
        if (depth)
            t.add("    gl_FragDepth = texture(%s, %s).x;\n", depth_name, depth_at);
        if (stencil)
            t.add("    gl_FragStencil = texture(%s, %s).x;\n", stencil_name, stencil_at);
    }
    t.add("}\n");
}

void gfxp_colour_readback(gfxp_text &t, uint32_t out)
{
    t.add("%s%sin vec2 tex_coord;\n", gfxp_head, gfxp_precision);
    t.add("layout(binding = 0) uniform highp %ssampler2D sampler0;\n", gfxp_in_prefix[out]);
    t.add("layout(location = 0) out highp %svec4 colour;\n", gfxp_out_prefix[out]);
    t.add("void main()\n{\n    colour = textureLod(sampler0, tex_coord, 0.0);\n}\n");
}

// One mipmap level from the level above, by variant index (bit 0 3D, bit 1
// odd width, bit 2 odd height, bit 3 32-bit output). Sample positions: the
// footprint's centre (x, y) for an even size; for an odd width the two
// points (x - offset.x, y) and (x + offset.x, y), for an odd height the
// same along y, for both the four corners (x +- offset.x, y +- offset.y),
// weighted alike; a 3D level repeats them at its two source slices z and w
// and averages both. Linear filtering does the rest of the footprint.
void gfxp_mipmap(gfxp_text &t, uint32_t index)
{
    const bool three_d = (index & 1u) != 0, wodd = (index & 2u) != 0, hodd = (index & 4u) != 0;
    const bool f32 = (index & 8u) != 0;
    t.add("%s%s", gfxp_head, gfxp_precision);
    if (wodd || hodd)
        t.add("layout(std140, binding = 10) uniform constants\n{\n    vec2 offset;\n};\n");
    t.add("in vec4 texcoord;\n");
    t.add("layout(binding = 0) uniform highp sampler%s tex;\n", three_d ? "3D" : "2D");
    t.add("layout(location = 0) out %s vec4 colour;\n", f32 ? "highp" : "mediump");
    t.add("vec4 at(vec2 p%s)\n{\n", three_d ? ", float z" : "");
    t.add("    return texture(tex, %s);\n}\n", three_d ? "vec3(p, z)" : "p");
    const char *dx = wodd ? "offset.x" : "0.0", *dy = hodd ? "offset.y" : "0.0";
    t.add("vec4 footprint(%s)\n{\n", three_d ? "float z" : "");
    const char *z = three_d ? ", z" : "";
    if (wodd && hodd)
        t.add("    return (at(texcoord.xy + vec2(-%s, -%s)%s) + at(texcoord.xy + vec2(%s, -%s)%s) +\n"
              "            at(texcoord.xy + vec2(-%s, %s)%s) + at(texcoord.xy + vec2(%s, %s)%s)) * 0.25;\n",
              dx, dy, z, dx, dy, z, dx, dy, z, dx, dy, z);
    else if (wodd || hodd)
        t.add("    return (at(texcoord.xy - vec2(%s, %s)%s) + at(texcoord.xy + vec2(%s, %s)%s)) * 0.5;\n", dx, dy, z,
              dx, dy, z);
    else
        t.add("    return at(texcoord.xy%s);\n", z);
    t.add("}\nvoid main()\n{\n");
    if (three_d)
        t.add("    colour = (footprint(texcoord.z) + footprint(texcoord.w)) * 0.5;\n}\n");
    else
        t.add("    colour = footprint();\n}\n");
}

// The uncompressed image copy: each invocation inside "bounds" moves one
// texel block between the two storage images as raw unsigned integers.
const char gfxp_copy_image[] =
    "#version 310 es\n"
    "precision highp int;\n"
    "precision highp float;\n"
    "layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;\n"
    "layout(std140, binding = 10) uniform default_uniform_buffer\n"
    "{\n"
    "    uvec4 bounds;\n"
    "    ivec4 srcOffset;\n"
    "    ivec4 dstOffset;\n"
    "};\n"
    "layout(binding = 0, rgba32ui) readonly uniform highp uimage3D srcImage;\n"
    "layout(binding = 1, rgba32ui) writeonly uniform highp uimage3D dstImage;\n"
    "void main()\n"
    "{\n"
    "    uvec3 id = gl_GlobalInvocationID;\n"
    "    if (id.x >= bounds.x || id.y >= bounds.y)\n"
    "        return;\n"
    "    ivec3 at = ivec3(id);\n"
    "    imageStore(dstImage, at + dstOffset.xyz, imageLoad(srcImage, at + srcOffset.xyz));\n"
    "}\n";

// Variant index of each mipmap identifier from 60.
const uint8_t gfxp_mipmap_index[16] = {0, 8, 4, 12, 1, 9, 5, 13, 7, 15, 3, 11, 6, 14, 2, 10};

} // namespace

uint32_t gfx_builtin_source(uint32_t id, char *out, uint32_t size)
{
    gfxp_text t = {out, size, 0, false};
    if (id >= GFX_SHADER_BLIT_IMAGE_COLOR_T2D_INONE_ONONE && id <= GFX_SHADER_BLIT_IMAGE_COLOR_T3D_IUINT_OUINT)
        gfxp_colour_blit(t, id - GFX_SHADER_BLIT_IMAGE_COLOR_T2D_INONE_ONONE);
    else if (id >= GFX_SHADER_BLIT_IMAGE_COLOR_YUV_BT601FULL && id <= GFX_SHADER_BLIT_IMAGE_COLOR_YUV_BT2020NARROW)
        gfxp_yuv_blit(t, (id - GFX_SHADER_BLIT_IMAGE_COLOR_YUV_BT601FULL) / 2,
                      (id - GFX_SHADER_BLIT_IMAGE_COLOR_YUV_BT601FULL) % 2 != 0);
    else if (id >= GFX_SHADER_BLIT_IMAGE_D24S8_T2D && id <= GFX_SHADER_BLIT_IMAGE_STENCIL_T3D) {
        const uint32_t k = id - GFX_SHADER_BLIT_IMAGE_D24S8_T2D;
        const bool three_d = k % 2 != 0;
        const uint32_t family = k / 2; // D24S8, depth-stencil, depth, stencil
        gfxp_aspect_shader(t, family != 3, family <= 1 || family == 3, family == 0, three_d, true, nullptr);
    } else if (id >= GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_ONONE &&
               id <= GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_OUINT)
        gfxp_colour_readback(t, id - GFX_SHADER_READBACK_1X_UNRESOLVED_COLOR_MRT1_ONONE);
    else if (id == GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH || id == GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH_D24)
        gfxp_aspect_shader(t, true, false, false, false, false, nullptr);
    else if (id == GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH_STENCIL)
        gfxp_aspect_shader(t, true, true, false, false, false, "texcoord");
    else if (id == GFX_SHADER_READBACK_1X_UNRESOLVED_DEPTH_STENCIL_D24)
        gfxp_aspect_shader(t, true, true, true, false, false, "texcoord");
    else if (id == GFX_SHADER_READBACK_1X_UNRESOLVED_STENCIL)
        gfxp_aspect_shader(t, false, true, false, false, false, "texcoord");
    else if (id >= GFX_SHADER_GENERATE_MIPMAP_DEFAULT && id <= GFX_SHADER_GENERATE_MIPMAP_WODD_F32)
        gfxp_mipmap(t, gfxp_mipmap_index[id - GFX_SHADER_GENERATE_MIPMAP_DEFAULT]);
    else if (id == GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT)
        t.add("%s", gfxp_copy_image);
    else
        return 0;
    return t.overflow ? 0 : t.length;
}

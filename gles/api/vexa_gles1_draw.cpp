// Draw preparation of an OpenGL ES 1.1 context: the texture part of the
// program key (units, samplers, combiners), the generated shaders and
// program for the key, and the matrices of the constant block.

#include "gles/api/vexa_gles1_draw.h"

#include <math.h>
#include <string.h>

#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Turns the current fixed-function state into a bound program and an up-to-date constant block for
// one draw. gles1_prepare_draw drives the sequence: texture state goes into the keys first, then
// come lighting, primitive size, constants and vertex state, and only then are the keys used to
// find or generate the two shaders and the program joining them. Keys, constants and caches are
// reached through the fixed-function record, so each step sees what earlier ones stored, and a key
// bit written after the lookup would miss the draw. Programs are reference-counted, with separate
// references for the cache, the current-program slot and the draw record.
#define GLESP_VKEY0_LIGHTING_OR_FOG (1u << 2)
#define GLESP_VKEY0_PALETTE (1u << 3)

// Register codes of combiner arguments.
const uint32_t kRegPrimary = 10;
const uint32_t kRegPrevious = 28;
// Unit u reads its texture through code 11 + u and its constant colour through code u + 1. Codes
// have to fit the five bits glesp_set_arg keeps.
const uint32_t kRegTexture0 = 11;

// Combiner word fields.
const uint32_t kOperandColor = 0;
const uint32_t kOperandAlpha = 2;
const uint32_t kFuncReplace = 0;
const uint32_t kFuncModulate = 1;
const uint32_t kFuncAdd = 2;
const uint32_t kFuncInterpolate = 4;
const uint32_t kFuncShift = 24;
const uint32_t kFuncMask = 7u << kFuncShift;
const uint32_t kScaleMask = 3u << 27;
// A combiner word holds three argument bytes in bits 0 to 23, the function in 24 to 26 and the
// scale in 27 and 28. Bits 29 to 31 are the sampler in the colour word only; the alpha word uses
// 29 and 30 for its own two marks.
const uint32_t kSamplerShift = 29;
const uint32_t kSamplerMask = 7u << kSamplerShift;
const uint32_t kSampler2DProjective = 2;
const uint32_t kSamplerCube = 6;
const uint32_t kSamplerExternal = 3;
const uint32_t kSamplerExternalProjective = 5;
const uint32_t kAlphaCoordReplace = 1u << 29;
const uint32_t kAlphaYuv = 1u << 30;

// Arguments each combine function takes, by function code.
const uint32_t kArgCounts[8] = {1, 2, 2, 2, 3, 2, 2, 2};

// Codes of the texture environment.
enum { GLESP_ENV_REPLACE, GLESP_ENV_ADD, GLESP_ENV_MODULATE, GLESP_ENV_DECAL, GLESP_ENV_BLEND, GLESP_ENV_COMBINE };
enum { GLESP_SOURCE_TEXTURE, GLESP_SOURCE_CONSTANT, GLESP_SOURCE_PRIMARY, GLESP_SOURCE_PREVIOUS };

// Texture kinds of the fixed-function targets, and the slot offsets of the
// cube-map and external samplers.
enum { GLESP_KIND_2D, GLESP_KIND_CUBE, GLESP_KIND_EXTERNAL };
const uint32_t kSlotOffset[3] = {0, 96, 192};

// Format class bits: the texture has colour, has alpha.
const uint32_t kFormatColor = 1;
const uint32_t kFormatAlpha = 2;

// Argument n fills byte n, with the register in the low five bits and the operand in the top
// three. Argument 1 as the alpha of texture 0 is 11 | 2 << 5 = 0x4B, stored in bits 8 to 15. n
// must stay below 3, as byte 3 holds the function and scale.
void glesp_set_arg(uint32_t *word, uint32_t n, uint32_t reg, uint32_t operand)
{
    uint32_t shift = 8 * n;
    gles1_set_bits(word, 0xFFu << shift, ((reg & 0x1Fu) | (operand & 7u) << 5) << shift);
}

void glesp_set_func(uint32_t *word, uint32_t func)
{
    gles1_set_bits(word, kFuncMask, func << kFuncShift);
}

// Function `func` with argument 0 = (reg, operand).
void glesp_set_op(uint32_t *word, uint32_t func, uint32_t reg, uint32_t operand)
{
    glesp_set_func(word, func);
    glesp_set_arg(word, 0, reg, operand);
}

// The mask has three words, so unit must be below 96.
bool glesp_bit(const uint32_t mask[3], uint32_t unit)
{
    return (mask[unit / 32] & (1u << (unit % 32))) != 0;
}

// Bit 0: the texture has colour components; bit 1: it has alpha.
uint32_t glesp_format_class(gles_format format)
{
    // The descriptor's flags decide when there is one; otherwise the channel sizes of the pixel
    // format do. A result of 0 means neither colour nor alpha was found, a case
    // gles1_update_texture_key handles for external textures.
    uint32_t spf = gles_format_spf(format);
    const gles_format_desc *desc = gles_format_desc_get(spf);
    if (desc != nullptr) {
        return ((desc->flags & GLES_SPF_CAP_HAS_COLOR) != 0 ? kFormatColor : 0) |
               ((desc->flags & GLES_SPF_CAP_HAS_ALPHA) != 0 ? kFormatAlpha : 0);
    }
    cobj_format word = gles_format_to_pixel_format(format);
    bool color = gles_format_get_channel_bits(word, GLES_CHANNEL_RED) != 0 ||
                 gles_format_get_channel_bits(word, GLES_CHANNEL_GREEN) != 0 ||
                 gles_format_get_channel_bits(word, GLES_CHANNEL_BLUE) != 0;
    bool alpha = gles_format_get_channel_bits(word, GLES_CHANNEL_ALPHA) != 0;
    return (color ? kFormatColor : 0) | (alpha ? kFormatAlpha : 0);
}

uint32_t glesp_source_register(uint32_t source, int8_t unit_source, uint32_t texture, uint32_t constant)
{
    // A unit number of 0 or more names a texture directly and overrides source: unit 2 gives code
    // 13 whatever source says. A negative number leaves the choice to source.
    if (unit_source >= 0)
        return kRegTexture0 + static_cast<uint32_t>(unit_source);
    switch (source) {
    case GLESP_SOURCE_TEXTURE:
        return texture;
    case GLESP_SOURCE_CONSTANT:
        return constant;
    case GLESP_SOURCE_PRIMARY:
        return kRegPrimary;
    default:
        return kRegPrevious;
    }
}

// GL_COMBINE: the arguments the functions take, the functions and scales.
void glesp_combine(const gles1_texture_env *env, uint32_t *rgb, uint32_t *alpha, uint32_t t, uint32_t k)
{
    // The mask keeps the index inside the eight entries of kArgCounts. Colour and alpha are
    // counted separately: an interpolating colour reads three sources while a replacing alpha
    // reads one.
    uint32_t rgb_func = env->combine_rgb & 7u;
    uint32_t alpha_func = env->combine_alpha & 7u;
    for (uint32_t n = 0; n < kArgCounts[rgb_func]; n++) {
        const gles1_combiner_source &s = env->sources[n];
        glesp_set_arg(rgb, n, glesp_source_register(s.rgb_source, s.rgb_source_unit, t, k), s.rgb_operand);
    }
    for (uint32_t n = 0; n < kArgCounts[alpha_func]; n++) {
        const gles1_combiner_source &s = env->sources[n];
        glesp_set_arg(alpha, n, glesp_source_register(s.alpha_source, s.alpha_source_unit, t, k), s.alpha_operand);
    }
    glesp_set_func(rgb, rgb_func);
    glesp_set_func(alpha, alpha_func);
    // Halving turns the scales 1, 2 and 4 into the codes 0, 1 and 2.
    gles1_set_bits(rgb, kScaleMask, static_cast<uint32_t>(env->rgb_scale / 2) << 27);
    gles1_set_bits(alpha, kScaleMask, static_cast<uint32_t>(env->alpha_scale / 2) << 27);
}

// The alpha word of GL_MODULATE, GL_ADD and GL_BLEND.
void glesp_modulate_alpha(uint32_t *alpha, bool has_alpha, uint32_t t)
{
    // A texture without alpha passes the previous alpha through; one with alpha multiplies the
    // two.
    glesp_set_op(alpha, has_alpha ? kFuncModulate : kFuncReplace, kRegPrevious, kOperandAlpha);
    if (has_alpha)
        glesp_set_arg(alpha, 1, t, kOperandAlpha);
}

// The combiner words of a fixed texture environment; the fields it does
// not name keep their values.
void glesp_fixed_mode(const gles1_texture_env *env, uint32_t f, uint32_t *rgb, uint32_t *alpha, uint32_t t, uint32_t k)
{
    bool h = (f & kFormatColor) != 0;
    bool a = (f & kFormatAlpha) != 0;
    switch (env->env_mode) {
    case GLESP_ENV_REPLACE:
        glesp_set_op(rgb, kFuncReplace, h ? t : kRegPrevious, kOperandColor);
        glesp_set_op(alpha, kFuncReplace, a ? t : kRegPrevious, kOperandAlpha);
        return;
    case GLESP_ENV_MODULATE:
    case GLESP_ENV_ADD:
        // Starts as a pass-through of the previous colour. When the texture has colour, only the
        // function and argument 1 change, so argument 0 stays the previous colour.
        glesp_set_op(rgb, kFuncReplace, kRegPrevious, kOperandColor);
        if (h) {
            glesp_set_func(rgb, env->env_mode == GLESP_ENV_MODULATE ? kFuncModulate : kFuncAdd);
            glesp_set_arg(rgb, 1, t, kOperandColor);
        }
        // GL_ADD adds colours only; its alpha is multiplied exactly as for GL_MODULATE.
        glesp_modulate_alpha(alpha, a, t);
        return;
    case GLESP_ENV_DECAL:
        // Interpolation gives arg0 * arg2 + arg1 * (1 - arg2). A texture alpha of 0.25 thus lays a
        // quarter of the texture colour over three quarters of the previous colour. For other
        // formats the texture colour simply replaces.
        if (f == (kFormatColor | kFormatAlpha)) {
            glesp_set_op(rgb, kFuncInterpolate, t, kOperandColor);
            glesp_set_arg(rgb, 1, kRegPrevious, kOperandColor);
            glesp_set_arg(rgb, 2, t, kOperandAlpha);
        } else {
            glesp_set_op(rgb, kFuncReplace, t, kOperandColor);
        }
        glesp_set_op(alpha, kFuncReplace, kRegPrevious, kOperandAlpha);
        return;
    case GLESP_ENV_BLEND:
        glesp_modulate_alpha(alpha, a, t);
        // The texture colour is the weight between the previous colour and the constant: a white
        // texel gives the constant, a black one leaves the previous colour.
        if (h) {
            glesp_set_op(rgb, kFuncInterpolate, k, kOperandColor);
            glesp_set_arg(rgb, 1, kRegPrevious, kOperandColor);
            glesp_set_arg(rgb, 2, t, kOperandColor);
        } else {
            glesp_set_op(rgb, kFuncReplace, kRegPrevious, kOperandColor);
        }
        return;
    default:
        return;
    }
}

// Vertex key word 1 for unit u.
void glesp_vertex_unit_bits(uint32_t *word, uint32_t u, bool enabled, const cutils_matrix4 *matrix,
                            const gles1_texture_env *env)
{
    // Each unit owns one bit in each byte: enabled, matrix in use, texgen, and texgen in a mode
    // other than reflection. Unit 2 with a matrix and no texgen gives 0x04 | 0x0400 = 0x0404. All
    // four are rewritten together, so nothing of an earlier state remains.
    const uint32_t bits = (1u << u) | (1u << (8 + u)) | (1u << (16 + u)) | (1u << (24 + u));
    if (!enabled) {
        *word &= ~bits;
        return;
    }
    bool moved = matrix->identity == 0;
    bool texgen = env->texgen_enabled != 0;
    uint32_t value = (1u << u) | (moved ? 1u << (8 + u) : 0) | (texgen ? 1u << (16 + u) : 0) |
                     (texgen && env->texgen_mode != GLES1_TEXGEN_REFLECTION_MAP ? 1u << (24 + u) : 0);
    gles1_set_bits(word, bits, value);
    // The generated shader passes coordinates through the units in order:
    // every lower unit then counts as enabled with a matrix of its own.
    if (u >= 1 && moved) {
        // For unit 2, below is 3 and 0x0303 joins 0x0404 to make 0x0707. Units therefore have to
        // be processed in ascending order: a disabled lower unit handled later would clear its
        // bits again.
        uint32_t below = (1u << u) - 1;
        *word |= below | below << 8;
    }
}

cutils_matrix4 *glesp_top_texture_matrix(gles_context *ctx, uint32_t u)
{
    // The depth counts matrices, the top included, so it must be at least 1.
    return &ctx->texture_stacks[u][ctx->texture_depths[u] - 1];
}

// The point size the draw uses, as the fragment key holds it.
uint32_t glesp_clamped_point_size(const gles1_fixed_state *ff)
{
    // The minimum is tested first and wins if the limits cross: size 5 with minimum 8 and maximum
    // 4 gives 8.
    float size = ff->point_size <= ff->point_size_min
                     ? ff->point_size_min
                     : (ff->point_size < ff->point_size_max ? ff->point_size : ff->point_size_max);
    uint32_t bits;
    // The key takes the float's bit pattern; a conversion to integer would make 1.5 and 1.0 the
    // same key.
    memcpy(&bits, &size, sizeof(bits));
    return bits;
}

// Moves a cache hit to the back of its LRU list.
void glesp_touch(cutils_list *lru, gles1_cache_entry *entry)
{
    // Entries in use keep moving to the back, so the front is the one unused for longest and the
    // first to be reused.
    cutils_list_remove(lru, &entry->lru_node);
    cutils_list_push_back(lru, &entry->lru_node);
}

bool glesp_out_of_memory(gles_context *ctx)
{
    gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    return false;
}

// The shader of `key`, from the cache or generated.
gles1_shader_entry *glesp_shader(gles_context *ctx, bool vertex, const uint32_t *key, uint32_t *hash)
{
    // The lookup supplies the hash on a miss as well as on a hit, and the caller needs it for the
    // program key. Any creation failure comes back as NULL, which the caller reports as out of
    // memory.
    gles1_fixed_state *ff = gles1_get_state(ctx);
    cutils_list *lru = vertex ? &ff->vertex_shader_lru : &ff->fragment_shader_lru;
    gles1_shader_entry *e =
        vertex ? gles1_vertex_cache_lookup(ff, key, hash) : gles1_fragment_cache_lookup(ff, key, hash);
    if (e != nullptr) {
        glesp_touch(lru, &e->head);
        return e;
    }
    uint32_t status = vertex ? gles1_vertex_cache_create(ctx, key, &e) : gles1_fragment_cache_create(ctx, key, &e);
    return status == 0 ? e : nullptr;
}

gles1_program *glesp_program(gles_context *ctx, uint32_t program_key, gles1_shader_entry *vertex,
                             gles1_shader_entry *fragment)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    gles1_program_entry *e = gles1_program_cache_lookup(ff, program_key, vertex, fragment);
    if (e != nullptr) {
        glesp_touch(&ff->program_lru, &e->head);
        return e->program;
    }
    gles1_program *program = nullptr;
    // Here 0 means failure, the opposite of the shader creators, whose 0 is success.
    if (gles1_program_create(ctx, vertex, fragment, &program) == 0)
        return nullptr;
    e = gles1_program_cache_insert(ctx, program_key, vertex, fragment, program);
    // No entry took over the program, so the reference from its creation is dropped here; after a
    // successful insertion that reference belongs to the entry.
    if (e == nullptr) {
        gles1_program_release(program);
        glesp_out_of_memory(ctx);
        return nullptr;
    }
    return program;
}

void glesp_retain(gles1_program *program)
{
    // Relaxed order is enough for an increment: the caller already reaches the program through a
    // live reference, and no other data is published by it.
    __atomic_add_fetch(&program->refcount, 1, __ATOMIC_RELAXED);
}

} // namespace

void gles1_update_texture_key(gles_context *ctx, uint32_t primitive)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    // Sprite coordinates apply to points only; for other primitives the units' coord_replace is
    // ignored.
    bool sprites = primitive == 1 && (ff->flags & GLES1_FLAG_POINT_SPRITE) != 0;
    uint32_t complete[3][3];
    // From here on the filtered masks decide whether a unit is enabled, not the application's
    // enables alone.
    for (uint32_t kind = 0; kind < 3; kind++)
        gles_texture_filter_unit_mask(ctx, kind, ff->target_enables[kind], complete[kind]);
    uint32_t size4[3];
    gles1_get_texcoord_size4_mask(ctx, size4);
    bool texgen_used = false;
    for (uint32_t u = 0; u < GLES1_TEXTURE_UNITS; u++) {
        const uint32_t t = kRegTexture0 + u;
        const uint32_t k = u + 1;
        const gles1_texture_env *env = &ff->texture_env[u];
        uint32_t *rgb = &ff->fragment_key[2 + 2 * u];
        uint32_t *alpha = &ff->fragment_key[3 + 2 * u];
        uint32_t kind = GLESP_KIND_2D;
        // Several targets can be enabled on one unit. External wins over cube map, and cube map
        // over 2D. 2D is also the default kind, which is why enabled needs a test of its own for
        // it.
        if (glesp_bit(complete[GLESP_KIND_EXTERNAL], u))
            kind = GLESP_KIND_EXTERNAL;
        else if (glesp_bit(complete[GLESP_KIND_CUBE], u))
            kind = GLESP_KIND_CUBE;
        bool enabled = kind != GLESP_KIND_2D || glesp_bit(complete[GLESP_KIND_2D], u);
        uint32_t yuv = 0;
        if (kind == GLESP_KIND_EXTERNAL) {
            yuv = gles_texture_external_yuv_mode(ctx, GLESP_KIND_EXTERNAL, u);
            gles1_set_bits(alpha, kAlphaYuv, yuv != 0 ? kAlphaYuv : 0);
        }
        // The offset of the kind picks the slot range: unit 2 with a cube map uses slot 2 + 96 =
        // 98, and a disabled unit its plain number.
        gles1_set_texture_slot(ctx, u, u + (enabled ? kSlotOffset[kind] : 0));
        // Two bits per unit, set or cleared as a pair: unit 3 owns the mask 0xC0.
        gles1_set_bits(&ff->fragment_key[0], 3u << (2 * u), enabled ? 3u << (2 * u) : 0);
        const cutils_matrix4 *matrix = glesp_top_texture_matrix(ctx, u);
        glesp_vertex_unit_bits(&ff->vertex_key[1], u, enabled, matrix, env);
        // The slot and the unit bits above are refreshed for a disabled unit too, so that it drops
        // out of both keys; its combiner words are left alone.
        if (!enabled)
            continue;
        uint32_t f = glesp_format_class(gles_texture_get_base_format(ctx, kind, u));
        // An external image with a YUV mode can have a format that shows neither colour nor alpha.
        // It is treated as having both, or the fixed modes would ignore the texture.
        if (kind == GLESP_KIND_EXTERNAL && f == 0 && yuv != 0)
            f = kFormatColor | kFormatAlpha;
        if (env->texgen_enabled != 0)
            texgen_used = true;
        bool replace = sprites && env->coord_replace != 0;
        // The projective sampler is needed when the matrix is not marked linear or the unit is in
        // the four-component mask. Replaced sprite coordinates never use it, and cube maps ignore
        // the choice.
        bool projective = !replace && (matrix->linear == 0 || glesp_bit(size4, u));
        uint32_t sampler = 0;
        if (kind == GLESP_KIND_CUBE)
            sampler = kSamplerCube;
        else if (kind == GLESP_KIND_EXTERNAL)
            sampler = projective ? kSamplerExternalProjective : kSamplerExternal;
        else
            sampler = projective ? kSampler2DProjective : 0;
        gles1_set_bits(rgb, kSamplerMask, sampler << kSamplerShift);
        gles1_set_bits(alpha, kAlphaCoordReplace, replace ? kAlphaCoordReplace : 0);
        *rgb &= ~kScaleMask;
        *alpha &= ~kScaleMask;
        // Only the combine path writes the scales again. Without the clearing just above, a unit
        // going from GL_COMBINE with scale 4 to GL_MODULATE would keep that scale.
        if (env->env_mode == GLESP_ENV_COMBINE)
            glesp_combine(env, rgb, alpha, t, k);
        else
            glesp_fixed_mode(env, f, rgb, alpha, t, k);
    }
    // gles1_upload_constants reads this flag to decide whether a normal matrix is needed, so the
    // texture key has to be updated before the upload.
    gles1_set_bits(&ff->flags, GLES1_FLAG_TEXGEN_IN_USE, texgen_used ? GLES1_FLAG_TEXGEN_IN_USE : 0);
}

void gles1_upload_constants(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    gles1_update_transform(ctx);
    for (uint32_t u = 0; u < GLES1_TEXTURE_UNITS; u++) {
        if ((ctx->matrix_dirty & (GLES1_MATRIX_DIRTY_TEXTURE0 << u)) != 0)
            memcpy(ff->constants + GLES1_CB_TEXTURE_MATRICES + 64 * u, glesp_top_texture_matrix(ctx, u)->m, 64);
    }
    // Drops the texture marks just served. The palette mark survives while the palette is off, so
    // matrices changed meanwhile are uploaded by the first draw that uses them.
    ctx->matrix_dirty &= GLES1_MATRIX_DIRTY_MODELVIEW | GLES1_MATRIX_DIRTY_PROJECTION | GLES1_MATRIX_DIRTY_PALETTE;
    if ((ff->vertex_key[0] & GLESP_VKEY0_PALETTE) != 0) {
        if ((ctx->matrix_dirty & GLES1_MATRIX_DIRTY_PALETTE) != 0) {
            ctx->matrix_dirty &= ~GLES1_MATRIX_DIRTY_PALETTE;
            for (uint32_t i = 0; i < GLES1_PALETTE_MATRICES; i++)
                memcpy(ff->constants + GLES1_CB_PALETTE + 64 * i, ctx->palette_matrices[i].m, 64);
        }
        uint32_t units = gles1_get_palette_vertex_units(ctx);
        memcpy(ff->constants + GLES1_CB_PALETTE_UNITS, &units, sizeof(units));
    }
    bool wanted = (ff->flags & (GLES1_FLAG_LIGHTING | GLES1_FLAG_TEXGEN_IN_USE)) != 0;
    // When neither lighting nor texgen wants the matrix, its dirty mark stays set, and the first
    // draw that does want it still builds it.
    if ((ff->flags & GLES1_FLAG_NORMAL_MATRIX_DIRTY) == 0 || !wanted)
        return;
    // The inverse transpose of the modelview's upper 3x3.
    cutils_matrix4 n = {};
    cutils_matrix4_transpose(&n, &ctx->modelview_stack[ctx->modelview_depth - 1]);
    // These are the fourth row and column apart from the corner. Clearing them keeps the
    // modelview's translation out of the normals.
    const uint32_t outside[] = {3, 7, 11, 12, 13, 14};
    for (uint32_t i : outside)
        n.m[i] = 0.0f;
    n.m[15] = 1.0f;
    cutils_matrix4 inverse;
    // A singular 3x3 has no inverse: the identity keeps normals (and so the
    // lighting) finite.
    if (cutils_matrix4_invert(&inverse, &n) != 0)
        cutils_matrix4_set_identity(&inverse);
    // Dividing by the length of one row of the inverse undoes a uniform scale. A modelview scaled
    // by 2 gives an inverse with 0.5 on the diagonal, so s = 0.5 and scale = 2, and normals keep
    // their length. A length of 0 leaves the matrix unscaled and avoids the division.
    if ((ff->flags & GLES1_FLAG_RESCALE_NORMAL) != 0) {
        float s = sqrtf(inverse.m[2] * inverse.m[2] + inverse.m[6] * inverse.m[6] + inverse.m[10] * inverse.m[10]);
        float scale = s != 0.0f ? 1.0f / s : 1.0f;
        const uint32_t inside[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (uint32_t i : inside)
            inverse.m[i] *= scale;
    }
    // Twelve floats suffice, as the last four of the inverse are just 0, 0, 0, 1.
    memcpy(ff->constants + GLES1_CB_NORMAL_MATRIX, inverse.m, 12 * sizeof(float));
    ff->flags &= ~GLES1_FLAG_NORMAL_MATRIX_DIRTY;
}

bool gles1_prepare_draw(gles_context *ctx, gles1_draw_record *draw)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    gles1_update_texture_key(ctx, draw->primitive);
    if ((ff->flags & GLES1_FLAG_LIGHTING_DIRTY) != 0)
        gles1_lighting_pack(ctx);
    gles1_set_primitive_size(ctx, draw->primitive);
    gles1_upload_constants(ctx);
    // Has to be settled before gles1_vertex_state_pack, which works from the vertex key, and
    // before the vertex shader lookup.
    bool eye = (ff->flags & (GLES1_FLAG_LIGHTING | GLES1_FLAG_FOG)) != 0;
    gles1_set_bits(&ff->vertex_key[0], GLESP_VKEY0_LIGHTING_OR_FOG, eye ? GLESP_VKEY0_LIGHTING_OR_FOG : 0);
    gles1_vertex_state_pack(ctx);
    uint32_t vertex_hash = 0;
    gles1_shader_entry *vertex = glesp_shader(ctx, true, ff->vertex_key, &vertex_hash);
    if (vertex == nullptr)
        return glesp_out_of_memory(ctx);
    // Word 18 follows the combiner pairs of units 0 to 7 in words 2 to 17. The size is part of the
    // key itself, so draws with different clamped sizes look up different fragment shaders.
    ff->fragment_key[18] = glesp_clamped_point_size(ff);
    uint32_t fragment_hash = 0;
    gles1_shader_entry *fragment = glesp_shader(ctx, false, ff->fragment_key, &fragment_hash);
    if (fragment == nullptr)
        return glesp_out_of_memory(ctx);
    // Equal hashes would cancel to 0, so 1 takes its place and the key is never 0. Different pairs
    // can share an XOR, which is why the lookup gets both shaders as well.
    uint32_t program_key = vertex_hash != fragment_hash ? vertex_hash ^ fragment_hash : 1u;
    gles1_program *program = glesp_program(ctx, program_key, vertex, fragment);
    if (program == nullptr)
        return false;
    if (program != ff->current_program) {
        gles1_program *old = ff->current_program;
        // The current-program slot takes a reference of its own, so the program outlives its cache
        // entry while it is current.
        glesp_retain(program);
        ff->current_program = program;
        if (old != nullptr)
            gles1_program_release(old);
        gles1_program_bind(ctx, program);
    }
    // Checked before the reference is taken: a full record refuses the draw, with no write past
    // the array and no count left over.
    if (draw->retained_count >= GLES1_DRAW_RETAINED_MAX)
        return glesp_out_of_memory(ctx);
    glesp_retain(program);
    draw->retained[draw->retained_count++] = program;
    gles_vertex_set_program_inputs(ctx, vertex->input_key, 0, 0, 0);
    return true;
}

void gles1_draw_record_release(gles1_draw_record *draw)
{
    for (uint32_t i = 0; i < draw->retained_count; i++)
        gles1_program_release(draw->retained[i]);
    // With the count at 0 the record can be filled again, and a second release does nothing.
    draw->retained_count = 0;
}

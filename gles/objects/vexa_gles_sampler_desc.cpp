// Sampler descriptors: their creation and copy, the setters that turn GL
// parameter values into the back end's state record, and the border
// colours that textures and sampler objects share.

#include <math.h>
#include <string.h>

#include <GLES3/gl32.h>
// Has to come before gl2ext.h, which declares its extension prototypes only when this macro is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "memory/vexa_cmem.h"

namespace {

// The default bounds are minus and plus this value, and both effective bounds collapse to it when
// a new bound crosses the other one (see glesp_set_lod).
const float glesp_lod_limit = 1000.0f;
// Handed out by gles_sampler_max_anisotropy_limit. The anisotropy setter below does not apply it,
// so a caller clamps first.
const float glesp_max_anisotropy = 16.0f;

// Applies `set` to the state record of `desc` and, when that changed it,
// to the mirror's; `desc` is rebuilt at once, the mirror when next used.
template <typename Set> uint8_t glesp_apply(gles_sampler_desc *desc, gles_sampler_desc *mirror, Set set)
{
    // Edits a copy, so that gfx_sampler_set_state still has the old pending state to set against
    // the new one.
    gfx_sampler_params params = desc->object.pending;
    set(params);
    // A zero result ends the call before the mirror is touched: the mirror gets the edit only on
    // calls that change `desc`.
    if (gfx_sampler_set_state(&desc->object, &params) == 0)
        return 0;
    (void)gfx_sampler_update_descriptor(&desc->object);
    if (mirror != nullptr) {
        // The edit is replayed on the mirror's own pending state instead of copying `params` over
        // it, so fields that `set` leaves alone keep the mirror's values. `set` may run twice in
        // one call and must not depend on its first run.
        gfx_sampler_params other = mirror->object.pending;
        set(other);
        (void)gfx_sampler_set_state(&mirror->object, &other);
    }
    // The answer speaks for `desc`; what the mirror's update returned is dropped.
    return 1;
}

// Records the error and returns 0, the setters' answer for "nothing changed", so a setter can
// refuse a value in one return. The 0 alone does not tell a refused value from a repeated one.
uint8_t glesp_bad_param(gles_context *ctx)
{
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
    return 0;
}

// The wrap code of a GL value, or -1.
int32_t glesp_wrap_code(int32_t value)
{
    switch (value) {
    case GL_REPEAT:
        return GLES_SAMPLER_WRAP_REPEAT;
    case GL_MIRRORED_REPEAT:
        return GLES_SAMPLER_WRAP_MIRRORED_REPEAT;
    case GL_CLAMP_TO_EDGE:
        return GLES_SAMPLER_WRAP_CLAMP_TO_EDGE;
    case GL_CLAMP_TO_BORDER:
        return GLES_SAMPLER_WRAP_CLAMP_TO_BORDER;
    default:
        return -1;
    }
}

// `axis` indexes the s, t, r table below and has to be 0, 1 or 2; the public wrap setters each
// pass a constant.
uint8_t glesp_set_wrap(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror, int32_t value,
                       uint32_t axis)
{
    const int32_t code = glesp_wrap_code(value);
    // Refused before either record is edited, so a bad value leaves both descriptors as they were.
    if (code < 0)
        return glesp_bad_param(ctx);
    return glesp_apply(desc, mirror, [&](gfx_sampler_params &p) {
        uint8_t *wraps[3] = {&p.wrap_s, &p.wrap_t, &p.wrap_r};
        *wraps[axis] = static_cast<uint8_t>(code);
    });
}

// Both the as-set value and the record's effective bounds change together.
uint8_t glesp_set_lod(gles_sampler_desc *desc, gles_sampler_desc *mirror, float value, bool is_min)
{
    const float as_set = is_min ? desc->min_lod : desc->max_lod;
    // The as-set value is kept even when the effective bounds take another one, so a query returns
    // what was given. A call can therefore count as a change although the record stays the same.
    uint8_t changed = as_set != value ? 1 : 0;
    (is_min ? desc->min_lod : desc->max_lod) = value;
    if (mirror != nullptr)
        (is_min ? mirror->min_lod : mirror->max_lod) = value;
    // `p` refers to the live pending state, so the crossing test has to be finished before
    // glesp_apply changes that state.
    const gfx_sampler_params &p = desc->object.pending;
    // Against the other bound's effective value, not its value as set.
    const bool crossed = is_min ? value > p.max_lod : value < p.min_lod;
    // Combined with an or, so that a new as-set value or a new record is enough to report a
    // change.
    changed |= glesp_apply(desc, mirror, [&](gfx_sampler_params &q) {
        // With bounds of -1000 and 2, a new minimum of 5 crosses: both effective bounds become
        // 1000, while queries still answer 5 and 2. Equal bounds do not cross, as the comparisons
        // are strict. The verdict is taken from `desc` and used for the mirror as well.
        if (crossed) {
            q.min_lod = glesp_lod_limit;
            q.max_lod = glesp_lod_limit;
        } else {
            (is_min ? q.min_lod : q.max_lod) = value;
        }
    });
    return changed;
}

// The border record (four words and the tag) into the instance's and the
// shared descriptor; the instance's is rebuilt now.
uint8_t glesp_set_border(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                         gles_sampler_desc *shared_desc, const uint32_t stored[4], const uint32_t passed[4],
                         uint32_t tag)
{
    uint8_t changed = 0;
    // `stored` is what a query gives back and `passed` is what goes into the record. The words are
    // compared as bits, so 0.0 and -0.0 count as different. A shared word is written only where
    // the instance's word differed, which relies on the two copies agreeing on entry.
    for (uint32_t i = 0; i < 4; i++) {
        if (colour[i] == stored[i])
            continue;
        colour[i] = stored[i];
        shared_colour[i] = stored[i];
        changed = 1;
    }
    // Sixteen bytes of colour and four of tag are written, so the constant has to cover at least
    // 20.
    uint8_t record[GFX_SAMPLER_BORDER_BYTES];
    memcpy(record, passed, 16);
    memcpy(record + 16, &tag, 4);
    // The same words under another interpretation are a change too: the
    // hardware would keep sampling the old kind otherwise.
    if (gfx_sampler_set_params(&desc->object, record) != 0) {
        (void)gfx_sampler_update_descriptor(&desc->object);
        changed = 1;
    }
    // Runs on every call, unlike the word copy above, and its result is dropped: the returned flag
    // speaks for the instance.
    if (shared_desc != nullptr)
        (void)gfx_sampler_set_params(&shared_desc->object, record);
    return changed;
}

} // namespace

// Returns null when the heap has no room. The result does not hold the GL defaults yet: min_lod
// and max_lod are both 0 until gles_sampler_desc_init_defaults has run.
gles_sampler_desc *gles_sampler_desc_create(cmem_heap *heap)
{
    auto *desc = static_cast<gles_sampler_desc *>(cmem_heap_alloc(heap, sizeof(gles_sampler_desc)));
    if (desc == nullptr)
        return nullptr;
    // Clearing comes first; done after gfx_sampler_object_init it would wipe what that call set
    // up.
    memset(desc, 0, sizeof(*desc));
    gfx_sampler_object_init(&desc->object, nullptr, 0);
    desc->object.record.params.max_anisotropy = 1.0f;
    desc->max_anisotropy = 1.0f;
    desc->heap = heap;
    return desc;
}

// Null is accepted, so the result of a failed create can be passed straight in.
void gles_sampler_desc_destroy(gles_sampler_desc *desc)
{
    if (desc != nullptr)
        cmem_heap_free(desc);
}

// Takes over the as-set values and the pending state. The heap pointer is left out, because it
// tells where `dst` itself was allocated.
uint8_t gles_sampler_desc_copy(gles_sampler_desc *dst, const gles_sampler_desc *src)
{
    // Compared before the assignments below, after which each pair would be equal.
    uint8_t changed = dst->min_lod != src->min_lod || dst->max_lod != src->max_lod ||
                              dst->max_anisotropy != src->max_anisotropy ||
                              dst->srgb_skip_decode != src->srgb_skip_decode
                          ? 1
                          : 0;
    dst->min_lod = src->min_lod;
    dst->max_lod = src->max_lod;
    dst->max_anisotropy = src->max_anisotropy;
    dst->srgb_skip_decode = src->srgb_skip_decode;
    // Tested apart from the as-set values, since two descriptors can agree on all of those and
    // still differ in the record, for instance in a wrap mode.
    if (gfx_sampler_set_state(&dst->object, &src->object.pending) != 0) {
        (void)gfx_sampler_update_descriptor(&dst->object);
        changed = 1;
    }
    return changed;
}

// Keeps the `owner_dirty` pointer itself, so the byte it points to has to stay in place for as
// long as the descriptor is used.
void gles_sampler_desc_init_defaults(uint8_t *owner_dirty, uint8_t owner_bit, gles_sampler_desc *desc)
{
    desc->object.owner_mask = owner_dirty;
    desc->object.owner_bit = owner_bit;
    gfx_sampler_params p = desc->object.pending;
    // Magnification 1 reads back as GL_LINEAR; minification 0 with the linear mipmap mode reads
    // back as GL_NEAREST_MIPMAP_LINEAR. Both are GL's initial values.
    p.mag_filter = 1;
    p.min_filter = 0;
    p.mipmap_mode = GLES_SAMPLER_MIPMAP_LINEAR;
    p.wrap_s = p.wrap_t = p.wrap_r = GLES_SAMPLER_WRAP_REPEAT;
    // 0x0203 less 0x0200 gives 3, the index to which gles_sampler_desc_get_compare_func adds
    // GL_NEVER again.
    p.compare_func = GL_LEQUAL - GL_NEVER;
    p.min_lod = -glesp_lod_limit;
    p.max_lod = glesp_lod_limit;
    p.anisotropy_enable = 0;
    p.texel_coords = 0;
    p.max_anisotropy = 1.0f;
    (void)gfx_sampler_set_state(&desc->object, &p);
    // Repeated next to the record because the LOD and anisotropy queries read these fields and not
    // the pending state.
    desc->min_lod = -glesp_lod_limit;
    desc->max_lod = glesp_lod_limit;
    desc->max_anisotropy = 1.0f;
    desc->srgb_skip_decode = 0;
    // Set whatever gfx_sampler_set_state answered, so the descriptor is marked even if the
    // defaults equal the state it already had.
    desc->object.dirty = 1;
    (void)gfx_sampler_update_descriptor(&desc->object);
}

uint8_t gles_sampler_desc_set_mag_filter(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                         int32_t value)
{
    if (value != GL_NEAREST && value != GL_LINEAR)
        return glesp_bad_param(ctx);
    return glesp_apply(desc, mirror, [&](gfx_sampler_params &p) { p.mag_filter = value == GL_LINEAR ? 1 : 0; });
}

// Splits one GL value into a texel filter and a mipmap mode: GL_NEAREST_MIPMAP_LINEAR becomes
// filter 0 with the linear mode. `*uses_mipmaps` is written only for a valid value, so a caller
// loads it with the present setting beforehand to keep that on an error.
uint8_t gles_sampler_desc_set_min_filter(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                         int32_t value, uint8_t *uses_mipmaps)
{
    uint8_t linear;
    uint8_t mode;
    switch (value) {
    case GL_NEAREST:
    case GL_LINEAR:
        linear = value == GL_LINEAR ? 1 : 0;
        mode = GLES_SAMPLER_MIPMAP_NONE;
        break;
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_NEAREST:
        linear = value == GL_LINEAR_MIPMAP_NEAREST ? 1 : 0;
        mode = GLES_SAMPLER_MIPMAP_NEAREST;
        break;
    case GL_NEAREST_MIPMAP_LINEAR:
    case GL_LINEAR_MIPMAP_LINEAR:
        linear = value == GL_LINEAR_MIPMAP_LINEAR ? 1 : 0;
        mode = GLES_SAMPLER_MIPMAP_LINEAR;
        break;
    default:
        return glesp_bad_param(ctx);
    }
    *uses_mipmaps = mode != GLES_SAMPLER_MIPMAP_NONE ? 1 : 0;
    return glesp_apply(desc, mirror, [&](gfx_sampler_params &p) {
        p.min_filter = linear;
        p.mipmap_mode = mode;
    });
}

uint8_t gles_sampler_desc_set_wrap_s(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                     int32_t value)
{
    return glesp_set_wrap(ctx, desc, mirror, value, 0);
}

uint8_t gles_sampler_desc_set_wrap_t(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                     int32_t value)
{
    return glesp_set_wrap(ctx, desc, mirror, value, 1);
}

uint8_t gles_sampler_desc_set_wrap_r(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                     int32_t value)
{
    return glesp_set_wrap(ctx, desc, mirror, value, 2);
}

uint8_t gles_sampler_desc_set_compare_func(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                           int32_t value)
{
    // The eight functions run from 0x0200 to 0x0207 without a gap, so a range test is enough and
    // the stored index lies in 0 to 7.
    if (value < GL_NEVER || value > GL_ALWAYS)
        return glesp_bad_param(ctx);
    return glesp_apply(desc, mirror,
                       [&](gfx_sampler_params &p) { p.compare_func = static_cast<uint8_t>(value - GL_NEVER); });
}

// The decode choice is kept beside the state record and not in it, so no descriptor is rebuilt
// here; the nonzero result is what tells the caller.
uint8_t gles_sampler_desc_set_srgb_decode(gles_context *ctx, gles_sampler_desc *desc, gles_sampler_desc *mirror,
                                          int32_t value)
{
    if (value != GL_DECODE_EXT && value != GL_SKIP_DECODE_EXT)
        return glesp_bad_param(ctx);
    const uint8_t skip = value == GL_SKIP_DECODE_EXT ? 1 : 0;
    if (desc->srgb_skip_decode == skip)
        return 0;
    desc->srgb_skip_decode = skip;
    if (mirror != nullptr)
        mirror->srgb_skip_decode = skip;
    return 1;
}

uint8_t gles_sampler_desc_set_max_anisotropy(gles_sampler_desc *desc, gles_sampler_desc *mirror, float value)
{
    uint8_t changed = desc->max_anisotropy != value ? 1 : 0;
    desc->max_anisotropy = value;
    if (mirror != nullptr)
        mirror->max_anisotropy = value;
    // The field keeps the exact value and the record gets the next whole number: 2.5 is queried as
    // 2.5 but recorded as 3.0 with the enable at 1, while 1.0 leaves it at 0. Going from 2.2 to
    // 2.5 keeps the record at 3.0 and still reports a change.
    const float limit = ceilf(value);
    changed |= glesp_apply(desc, mirror, [&](gfx_sampler_params &p) {
        p.max_anisotropy = limit;
        p.anisotropy_enable = limit > 1.0f ? 1 : 0;
    });
    return changed;
}

// No value is refused, hence no context parameter: a nonzero value such as 7 is stored, and read
// back, as 1.
uint8_t gles_sampler_desc_set_texel_coords(gles_sampler_desc *desc, gles_sampler_desc *mirror, int32_t value)
{
    return glesp_apply(desc, mirror, [&](gfx_sampler_params &p) { p.texel_coords = value != 0 ? 1 : 0; });
}

uint8_t gles_sampler_desc_set_min_lod(gles_sampler_desc *desc, gles_sampler_desc *mirror, float value)
{
    return glesp_set_lod(desc, mirror, value, true);
}

uint8_t gles_sampler_desc_set_max_lod(gles_sampler_desc *desc, gles_sampler_desc *mirror, float value)
{
    return glesp_set_lod(desc, mirror, value, false);
}

// Blending between mipmap levels counts by itself: GL_NEAREST magnification with
// GL_NEAREST_MIPMAP_LINEAR minification still answers 1.
uint8_t gles_sampler_desc_is_linear(const gles_sampler_desc *desc)
{
    const gfx_sampler_params &p = desc->object.pending;
    return p.mag_filter != 0 || p.min_filter != 0 || p.mipmap_mode == GLES_SAMPLER_MIPMAP_LINEAR ? 1 : 0;
}

uint32_t gles_sampler_desc_get_wrap(const gles_sampler_desc *desc, uint32_t axis)
{
    const gfx_sampler_params &p = desc->object.pending;
    const uint8_t code = axis == 0 ? p.wrap_s : axis == 1 ? p.wrap_t : p.wrap_r;
    switch (code) {
    case GLES_SAMPLER_WRAP_REPEAT:
        return GL_REPEAT;
    case GLES_SAMPLER_WRAP_MIRRORED_REPEAT:
        return GL_MIRRORED_REPEAT;
    case GLES_SAMPLER_WRAP_CLAMP_TO_EDGE:
        return GL_CLAMP_TO_EDGE;
    // Covers the border code and also any code not listed above.
    default:
        return GL_CLAMP_TO_BORDER;
    }
}

uint32_t gles_sampler_desc_get_compare_func(const gles_sampler_desc *desc)
{
    const uint8_t index = desc->object.pending.compare_func;
    // Index 3 gives 0x0203, GL_LEQUAL. An index above 7 matches no GL function and answers 0.
    return index > 7 ? 0 : GL_NEVER + index;
}

// The caller's flag decides before the recorded mode does: at 0 the mode is ignored, and otherwise
// any mode except the nearest one is named as linear.
uint32_t gles_sampler_desc_get_min_filter(const gles_sampler_desc *desc, uint8_t uses_mipmaps)
{
    const gfx_sampler_params &p = desc->object.pending;
    if (uses_mipmaps == 0)
        return p.min_filter != 0 ? GL_LINEAR : GL_NEAREST;
    if (p.mipmap_mode == GLES_SAMPLER_MIPMAP_NEAREST)
        return p.min_filter != 0 ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return p.min_filter != 0 ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

float gles_sampler_desc_get_min_lod(const gles_sampler_desc *desc)
{
    return desc->min_lod;
}

float gles_sampler_desc_get_max_lod(const gles_sampler_desc *desc)
{
    return desc->max_lod;
}

float gles_sampler_desc_get_max_anisotropy(const gles_sampler_desc *desc)
{
    return desc->max_anisotropy;
}

float gles_sampler_max_anisotropy_limit(void)
{
    return glesp_max_anisotropy;
}

// `mipmapped` and `compare` come from the caller, because the compare mode has no place in the
// descriptor. On false `*out` is untouched and no error has been recorded; that is left to the
// caller.
bool gles_sampler_desc_get_param(const gles_sampler_desc *desc, uint32_t pname, uint8_t mipmapped, uint8_t compare,
                                 int32_t *out)
{
    // The texel-coordinates parameter of the QOR extension.
    const uint32_t texel_coords_pname = 0x8F6A;
    const gfx_sampler_params &p = desc->object.pending;
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
        *out = p.mag_filter != 0 ? GL_LINEAR : GL_NEAREST;
        return true;
    case GL_TEXTURE_MIN_FILTER:
        *out = static_cast<int32_t>(gles_sampler_desc_get_min_filter(desc, mipmapped));
        return true;
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
        *out = static_cast<int32_t>(gles_sampler_desc_get_wrap(desc, pname == GL_TEXTURE_WRAP_S   ? 0u
                                                                     : pname == GL_TEXTURE_WRAP_T ? 1u
                                                                                                  : 2u));
        return true;
    // The cast drops the fraction, so an anisotropy of 2.5 answers 2 here.
    case GL_TEXTURE_MAX_ANISOTROPY_EXT:
        *out = static_cast<int32_t>(gles_sampler_desc_get_max_anisotropy(desc));
        return true;
    case GL_TEXTURE_COMPARE_MODE:
        *out = compare != 0 ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE;
        return true;
    case GL_TEXTURE_COMPARE_FUNC:
        *out = static_cast<int32_t>(gles_sampler_desc_get_compare_func(desc));
        return true;
    case GL_TEXTURE_SRGB_DECODE_EXT:
        *out = desc->srgb_skip_decode != 0 ? GL_SKIP_DECODE_EXT : GL_DECODE_EXT;
        return true;
    default:
        if (pname != texel_coords_pname)
            return false;
        *out = p.texel_coords;
        return true;
    }
}

// Records the error itself and writes `*compare` only on success, so on false the caller merely
// skips its own update.
bool gles_sampler_parse_compare_mode(gles_context *ctx, uint8_t *compare, int32_t value)
{
    if (value != GL_NONE && value != GL_COMPARE_REF_TO_TEXTURE) {
        (void)glesp_bad_param(ctx);
        return false;
    }
    *compare = value == GL_COMPARE_REF_TO_TEXTURE ? 1 : 0;
    return true;
}

uint8_t gles_border_color_set_float(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                                    gles_sampler_desc *shared_desc, const float value[4])
{
    uint32_t words[4];
    // Copies the bits without converting them: 1.0 becomes the word 0x3F800000.
    memcpy(words, value, sizeof(words));
    return glesp_set_border(colour, shared_colour, desc, shared_desc, words, words, GLES_BORDER_FLOAT);
}

uint8_t gles_border_color_set_int(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                                  gles_sampler_desc *shared_desc, const int32_t value[4])
{
    // Here the stored and the passed words differ: 2147483647 is stored as 0x7FFFFFFF and passed
    // as the float 1.0, which is why the tag is the float one.
    uint32_t words[4];
    memcpy(words, value, sizeof(words));
    // Integers given for a colour are unit-scaled: the largest one is 1.0.
    float floats[4];
    gles_convert_values(floats, GLES_VALUE_FLOAT, value, GLES_VALUE_UNIT_INT, 4);
    uint32_t passed[4];
    memcpy(passed, floats, sizeof(passed));
    return glesp_set_border(colour, shared_colour, desc, shared_desc, words, passed, GLES_BORDER_FLOAT);
}

uint8_t gles_border_color_set_signed(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                                     gles_sampler_desc *shared_desc, const uint32_t value[4])
{
    // The words reach the record as given, so the tag alone tells it how to read them.
    return glesp_set_border(colour, shared_colour, desc, shared_desc, value, value, GLES_BORDER_SIGNED);
}

uint8_t gles_border_color_set_unsigned(uint32_t colour[4], uint32_t shared_colour[4], gles_sampler_desc *desc,
                                       gles_sampler_desc *shared_desc, const uint32_t value[4])
{
    return glesp_set_border(colour, shared_colour, desc, shared_desc, value, value, GLES_BORDER_UNSIGNED);
}

void gles_border_color_copy(const uint32_t source[4], uint32_t destination[4])
{
    // memmove, so the two arrays may overlap.
    memmove(destination, source, 4 * sizeof(uint32_t));
}

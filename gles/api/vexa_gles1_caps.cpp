// The fixed-function capabilities of an OpenGL ES 1.1 context: glEnable and
// glDisable set them in the fixed-function record (flags, light enables, the
// program key, the active unit's texture targets), and glIsEnabled reads the
// same state back.

#include "gles/api/vexa_gles1_caps.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

// Maps each fixed-function capability to the place its state is kept, and serves both setting and
// querying through that one lookup, so the two agree on where a capability lives. The lookup
// yields a small descriptor, which the read and write helpers turn into a test or an update of the
// record from gles1_get_state. Setting reads the old state before writing, because the follow-up
// work for lighting, colour material, fog and normal rescaling is done only on a change. Texture
// targets and coordinate generation act on the unit that is active at the time of the call.
#define GLESP_VKEY0_NORMALIZE (1u << 0)
#define GLESP_VKEY0_PALETTE (1u << 3)
#define GLESP_VKEY0_CLIP_PLANE (1u << 14)
#define GLESP_FKEY0_CLIP_PLANE (1u << 30)

// Where a capability lives: a bit of one state word, or (for the texture
// targets and coordinate generation) the active unit's state.
enum glesp_place { GLESP_FLAGS, GLESP_VKEY0, GLESP_LIGHTS, GLESP_TARGET, GLESP_TEXGEN };

// The meaning of bit depends on place: a ready mask for flags, key and lights, an index into
// target_enables for GLESP_TARGET, and ignored for GLESP_TEXGEN.
struct glesp_fixed_cap {
    uint32_t cap;
    glesp_place place;
    uint32_t bit; // the bit, or the target kind
};

const glesp_fixed_cap glesp_fixed_caps[] = {
    {GL_POINT_SMOOTH, GLESP_FLAGS, GLES1_FLAG_POINT_SMOOTH},
    {GL_LINE_SMOOTH, GLESP_FLAGS, GLES1_FLAG_LINE_SMOOTH},
    {GL_LIGHTING, GLESP_FLAGS, GLES1_FLAG_LIGHTING},
    {GL_COLOR_MATERIAL, GLESP_FLAGS, GLES1_FLAG_COLOR_MATERIAL},
    {GL_FOG, GLESP_FLAGS, GLES1_FLAG_FOG},
    {GL_NORMALIZE, GLESP_VKEY0, GLESP_VKEY0_NORMALIZE},
    {GL_RESCALE_NORMAL, GLESP_FLAGS, GLES1_FLAG_RESCALE_NORMAL},
    {GL_CLIP_PLANE0, GLESP_VKEY0, GLESP_VKEY0_CLIP_PLANE},
    {GL_MATRIX_PALETTE_OES, GLESP_VKEY0, GLESP_VKEY0_PALETTE},
    {GL_POINT_SPRITE_OES, GLESP_FLAGS, GLES1_FLAG_POINT_SPRITE},
    {GL_TEXTURE_2D, GLESP_TARGET, 0},
    {GL_TEXTURE_CUBE_MAP_OES, GLESP_TARGET, 1},
    {GL_TEXTURE_EXTERNAL_OES, GLESP_TARGET, 2},
    {GL_TEXTURE_GEN_STR_OES, GLESP_TEXGEN, 0},
};

bool glesp_find_cap(uint32_t cap, glesp_fixed_cap *out)
{
    // The lights form a contiguous enum range, so they are computed and not listed: GL_LIGHT0 + 3
    // gives the mask 1u << 3 = 8 in light_enables.
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + GLES1_LIGHT_COUNT) {
        *out = {cap, GLESP_LIGHTS, 1u << (cap - GL_LIGHT0)};
        return true;
    }
    for (const glesp_fixed_cap &c : glesp_fixed_caps) {
        if (c.cap == cap) {
            *out = c;
            return true;
        }
    }
    return false;
}

uint32_t glesp_active_unit(gles_context *ctx)
{
    // An active unit beyond the fixed-function ones falls back to unit 0, which keeps the shifts
    // and the texture_env index in range.
    uint32_t unit = gles_get_active_texture_unit(ctx);
    return unit < GLES1_TEXTURE_UNITS ? unit : 0;
}

bool glesp_read(gles_context *ctx, const glesp_fixed_cap &c)
{
    const gles1_fixed_state *ff = gles1_get_state(ctx);
    switch (c.place) {
    case GLESP_FLAGS:
        return (ff->flags & c.bit) != 0;
    case GLESP_VKEY0:
        return (ff->vertex_key[0] & c.bit) != 0;
    case GLESP_LIGHTS:
        return (ff->light_enables & c.bit) != 0;
    case GLESP_TARGET:
        // One word per target kind with one bit per unit: a cube map on unit 2 is the mask 4 in
        // target_enables[1][0].
        return (ff->target_enables[c.bit][0] & (1u << glesp_active_unit(ctx))) != 0;
    case GLESP_TEXGEN:
        return ff->texture_env[glesp_active_unit(ctx)].texgen_enabled != 0;
    }
    return false;
}

void glesp_write(gles_context *ctx, const glesp_fixed_cap &c, bool on)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    switch (c.place) {
    case GLESP_FLAGS:
        gles1_set_bits(&ff->flags, c.bit, on ? c.bit : 0);
        return;
    case GLESP_VKEY0:
        gles1_set_bits(&ff->vertex_key[0], c.bit, on ? c.bit : 0);
        // The clip plane is part of both keys. They must change together, or the vertex and
        // fragment shaders chosen by them could disagree about the plane.
        if (c.cap == GL_CLIP_PLANE0)
            gles1_set_bits(&ff->fragment_key[0], GLESP_FKEY0_CLIP_PLANE, on ? GLESP_FKEY0_CLIP_PLANE : 0);
        return;
    case GLESP_LIGHTS:
        gles1_set_bits(&ff->light_enables, c.bit, on ? c.bit : 0);
        return;
    case GLESP_TARGET: {
        uint32_t bit = 1u << glesp_active_unit(ctx);
        gles1_set_bits(&ff->target_enables[c.bit][0], bit, on ? bit : 0);
        return;
    }
    case GLESP_TEXGEN:
        ff->texture_env[glesp_active_unit(ctx)].texgen_enabled = on ? 1 : 0;
        return;
    }
}

// Colour material off: the current colour stays as the material's ambient
// and diffuse, as if glMaterial had set it.
void glesp_color_material_off(gles_context *ctx)
{
    gles1_fixed_state *ff = gles1_get_state(ctx);
    ff->vertex_key[0] &= ~GLES1_VKEY0_COLOR_MATERIAL;
    ff->flags |= GLES1_FLAG_LIGHTING_DIRTY;
    float color[4];
    gles1_get_current_attrib(ctx, GL_CURRENT_COLOR, color);
    gles_materialfv(ctx, GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, color);
}

} // namespace

bool gles1_set_fixed_capability(gles_context *ctx, uint32_t cap, uint8_t enabled)
{
    glesp_fixed_cap c;
    if (!glesp_find_cap(cap, &c))
        return false;
    bool on = enabled != 0;
    // Must be read before glesp_write: taken afterwards, the comparison would find no change.
    bool changed = glesp_read(ctx, c) != on;
    glesp_write(ctx, c, on);
    gles1_fixed_state *ff = gles1_get_state(ctx);
    switch (cap) {
    // Refreshed even when the state did not change, unlike the cases below.
    case GL_LINE_SMOOTH:
        gles_line_width_refresh(ctx);
        break;
    case GL_LIGHTING:
        if (changed)
            ff->flags |= GLES1_FLAG_LIGHTING_DIRTY;
        break;
    case GL_COLOR_MATERIAL:
        // Repeating the present state must do nothing: a second glDisable would otherwise copy the
        // current colour over a material set since the first.
        if (!changed)
            break;
        if (on) {
            ff->flags |= GLES1_FLAG_LIGHTING_DIRTY;
            ff->vertex_key[0] |= GLES1_VKEY0_COLOR_MATERIAL;
        } else {
            glesp_color_material_off(ctx);
        }
        break;
    // gles1_fog_update_key reads the fog flag from the record, so it has to run after glesp_write
    // has stored it.
    case GL_FOG:
        if (changed)
            gles1_fog_update_key(ctx);
        break;
    // The rescale factor is folded into the stored normal matrix by gles1_upload_constants, so a
    // change has to force that matrix to be rebuilt.
    case GL_RESCALE_NORMAL:
        if (changed)
            ff->flags |= GLES1_FLAG_NORMAL_MATRIX_DIRTY;
        break;
    default:
        // The texture targets and coordinate generation also land here and need no mark, since
        // gles1_update_texture_key rereads them at each draw.
        if (changed && cap >= GL_LIGHT0 && cap < GL_LIGHT0 + GLES1_LIGHT_COUNT)
            ff->flags |= GLES1_FLAG_LIGHTING_DIRTY;
        break;
    }
    return true;
}

bool gles1_is_fixed_capability_enabled(gles_context *ctx, uint32_t cap)
{
    glesp_fixed_cap c;
    if (!glesp_find_cap(cap, &c)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
        return false;
    }
    return glesp_read(ctx, c);
}

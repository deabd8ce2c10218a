// The depth function and write mask and the two-sided stencil state as
// stored for the back end, with the summary bits that say what a draw reads
// and writes of the depth and stencil buffers.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_state.h"

namespace {

// Indexed by code.
const GLenum glesp_stencil_ops[] = {GL_KEEP,      GL_REPLACE,   GL_ZERO, GL_INVERT,
                                    GL_INCR_WRAP, GL_DECR_WRAP, GL_INCR, GL_DECR};
const uint32_t glesp_stencil_op_count = sizeof(glesp_stencil_ops) / sizeof(glesp_stencil_ops[0]);

// These are bits, not indices: face index 0 is bit 1 and index 1 is bit 2, which is why the
// setters test 1u << face.
const uint32_t glesp_face_front = 1;
const uint32_t glesp_face_back = 2;

gles_depth_stencil_block *glesp_ds(gles_context *ctx)
{
    return &gles_state_get_blocks(ctx)->depth_stencil_block;
}

// A test takes effect only when it is switched on and the framebuffer has the buffer it tests, so
// both bits must be set.
bool glesp_enabled(const gles_context *ctx, uint32_t test, uint32_t has_buffer)
{
    return (ctx->enable_bits & test) != 0 && (ctx->enable_bits & has_buffer) != 0;
}

bool glesp_stencil_active(const gles_context *ctx)
{
    return glesp_enabled(ctx, GLES_ENABLE_STENCIL_TEST, GLES_ENABLE_FB_HAS_STENCIL);
}

// Replaces the stencil byte of a summary word and leaves the other bits alone. Just the low eight
// bits of the argument count: a mask of 0xFFFFFF00 stores 0.
void glesp_set_stencil_byte(uint32_t *word, uint32_t byte)
{
    *word = (*word & ~GLES_SUMMARY_STENCIL) | ((byte & 0xFFu) << GLES_SUMMARY_STENCIL_SHIFT);
}

// Bits 16-23 of draw_read_mask while the stencil test takes effect.
void glesp_update_stencil_reads(gles_context *ctx)
{
    // While the stencil test has no effect the byte keeps its old value rather than being cleared.
    if (glesp_stencil_active(ctx))
        glesp_set_stencil_byte(&ctx->draw_read_mask, gles_stencil_access_predicate(ctx) ? 0xFFu : 0u);
}

// The faces `face` selects (front 1, back 2), or 0 after reporting the error.
uint32_t glesp_faces(gles_context *ctx, GLenum face)
{
    // The result is a bit set, so GL_FRONT_AND_BACK gives 3. Callers take 0 as "error already
    // reported" and return before they change any state.
    switch (face) {
    case GL_FRONT:
        return glesp_face_front;
    case GL_BACK:
        return glesp_face_back;
    case GL_FRONT_AND_BACK:
        return glesp_face_front | glesp_face_back;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FACE);
        return 0;
    }
}

// The comparison enums run without gaps from GL_NEVER (0x0200) to GL_ALWAYS (0x0207), so the code
// is the distance from GL_NEVER: GL_LEQUAL (0x0203) becomes 3. On failure the error is reported
// and *code stays unset, so it must not be read.
bool glesp_func_code(gles_context *ctx, GLenum func, uint8_t *code)
{
    if (func < GL_NEVER || func > GL_ALWAYS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FUNC);
        return false;
    }
    *code = static_cast<uint8_t>(func - GL_NEVER);
    return true;
}

// The code is the position in glesp_stencil_ops, so GL_INVERT gives 3. An unknown operation gives
// -1 without an error, because the caller knows which of its three arguments was bad.
int glesp_op_code(GLenum op)
{
    for (uint32_t i = 0; i < glesp_stencil_op_count; i++) {
        if (glesp_stencil_ops[i] == op)
            return static_cast<int>(i);
    }
    return -1;
}

// Value and packed copy go through one call, so that a setter cannot update one and forget the
// other.
void glesp_store(gles_depth_stencil_block *ds, uint8_t *field, uint8_t *packed, uint8_t value)
{
    gles_state_store_u8(&ds->header, GLES_STATE_CHANGE_DEPTH_STENCIL, field, packed, value);
}

void glesp_store_u32(gles_depth_stencil_block *ds, uint32_t *field, uint8_t *packed, uint32_t value)
{
    gles_state_store_u32(&ds->header, GLES_STATE_CHANGE_DEPTH_STENCIL, field, packed, value);
}

// Back-end switches are stored and marked without comparing.
void glesp_store_always(gles_depth_stencil_block *ds, uint8_t *field, uint8_t *packed, uint8_t on)
{
    *field = on != 0 ? 1 : 0;
    *packed = *field;
    gles_state_mark(&ds->header, GLES_STATE_CHANGE_DEPTH_STENCIL);
}

// Tells whether this face's stencil settings make a draw depend on the stencil buffer. It looks at
// the settings alone; whether the stencil test is in effect is checked by
// glesp_update_stencil_reads.
bool glesp_face_accesses(const gles_depth_stencil_block *ds, uint32_t face)
{
    uint32_t f = ds->stencil_func[face];
    uint32_t d = ds->depth_func;
    // Every function but NEVER and ALWAYS compares against the stored stencil value.
    if (f != GLES_FUNC_NEVER && f != GLES_FUNC_ALWAYS)
        return true;
    if (ds->stencil_value_mask[face] == 0)
        return false;
    // With NEVER each fragment fails the stencil test, so the fail operation is the one that can
    // run.
    if (f == GLES_FUNC_NEVER)
        return ds->stencil_fail_op[face] != GLES_STENCIL_OP_KEEP;
    // Here the function is ALWAYS and the fail operation cannot run. The depth-fail operation
    // counts unless depth always passes, the pass operation unless depth never passes. With depth
    // function NEVER, a pass operation of REPLACE and a depth-fail operation of KEEP give false.
    return (d != GLES_FUNC_ALWAYS && ds->stencil_depth_fail_op[face] != GLES_STENCIL_OP_KEEP) ||
           (d != GLES_FUNC_NEVER && ds->stencil_pass_op[face] != GLES_STENCIL_OP_KEEP);
}

uint32_t glesp_face_index(uint32_t face)
{
    return face != 0 ? 1u : 0u;
}

// The reverse of glesp_op_code. A code beyond the table yields 0xFFFFFFFF instead of reading past
// its end.
uint32_t glesp_op_enum(uint8_t code)
{
    return code < glesp_stencil_op_count ? glesp_stencil_ops[code] : 0xFFFFFFFFu;
}

} // namespace

// Switches the back-end state alone; enable_bits and the summary masks are not touched here, nor
// in the two setters that follow.
void gles_state_set_depth_test(gles_context *ctx, uint8_t on)
{
    gles_depth_stencil_block *ds = glesp_ds(ctx);
    glesp_store_always(ds, &ds->depth_test, &ds->packed.depth_test, on);
}

void gles_state_set_depth_write(gles_context *ctx, uint8_t on)
{
    gles_depth_stencil_block *ds = glesp_ds(ctx);
    glesp_store_always(ds, &ds->depth_write, &ds->packed.depth_write, on);
}

void gles_state_set_stencil_test(gles_context *ctx, uint8_t on)
{
    gles_depth_stencil_block *ds = glesp_ds(ctx);
    glesp_store_always(ds, &ds->stencil_test, &ds->packed.stencil_test, on);
}

// NEVER and ALWAYS decide without looking at the stored depth. Whether the depth test is on is not
// considered, so gles_depth_func checks that first.
bool gles_depth_func_reads(gles_context *ctx)
{
    uint32_t d = glesp_ds(ctx)->depth_func;
    return d != GLES_FUNC_NEVER && d != GLES_FUNC_ALWAYS;
}

// One face is enough, since a single draw can produce both front-facing and back-facing fragments.
bool gles_stencil_access_predicate(gles_context *ctx)
{
    const gles_depth_stencil_block *ds = glesp_ds(ctx);
    return glesp_face_accesses(ds, 0) || glesp_face_accesses(ds, 1);
}

void gles_depth_func(gles_context *ctx, GLenum func)
{
    uint8_t code;
    if (!glesp_func_code(ctx, func, &code))
        return;
    gles_depth_stencil_block *ds = glesp_ds(ctx);
    // Stored before the summaries are worked out, because gles_depth_func_reads and the stencil
    // predicate read the function back from the block.
    glesp_store(ds, &ds->depth_func, &ds->packed.depth_func, code);
    if (!glesp_enabled(ctx, GLES_ENABLE_DEPTH_TEST, GLES_ENABLE_FB_HAS_DEPTH))
        return;
    if (gles_depth_func_reads(ctx))
        ctx->draw_read_mask |= GLES_SUMMARY_DEPTH;
    else
        ctx->draw_read_mask &= ~GLES_SUMMARY_DEPTH;
    // The depth function also decides which stencil operations can run. With stencil function
    // ALWAYS, a nonzero value mask, pass KEEP and depth-fail REPLACE, going from depth ALWAYS to
    // LESS turns the stencil byte from 0 to 0xFF.
    glesp_update_stencil_reads(ctx);
}

// The application's flag lives in enable_bits and is recorded there even when nothing else can
// follow from it.
void gles_depth_mask(gles_context *ctx, GLboolean flag)
{
    uint32_t before = ctx->enable_bits;
    if (flag != 0)
        ctx->enable_bits |= GLES_ENABLE_DEPTH_WRITE;
    else
        ctx->enable_bits &= ~GLES_ENABLE_DEPTH_WRITE;
    // An unchanged flag needs no work, and without a depth buffer neither the block nor the
    // summaries are touched.
    if (before == ctx->enable_bits || (ctx->enable_bits & GLES_ENABLE_FB_HAS_DEPTH) == 0)
        return;
    uint32_t bit = flag != 0 ? GLES_SUMMARY_DEPTH : 0u;
    // With the depth test off, a draw writes no depth whatever the flag says, so the block and
    // draw_write_mask are left alone. mask_state below follows the flag in both cases.
    if ((ctx->enable_bits & GLES_ENABLE_DEPTH_TEST) != 0) {
        gles_state_set_depth_write(ctx, flag != 0 ? 1 : 0);
        ctx->draw_write_mask = (ctx->draw_write_mask & ~GLES_SUMMARY_DEPTH) | bit;
    }
    ctx->mask_state = (ctx->mask_state & ~GLES_SUMMARY_DEPTH) | bit;
}

void gles_stencil_mask_separate(gles_context *ctx, GLenum k0, GLuint mask)
{
    uint32_t faces = glesp_faces(ctx, k0);
    if (faces == 0)
        return;
    gles_depth_stencil_block *ds = glesp_ds(ctx);
    if ((faces & glesp_face_front) != 0) {
        // The context and the block both hold the full 32-bit mask, while the packed copy has one
        // byte for it.
        ctx->stencil_write_mask_front = mask;
        glesp_store_u32(ds, &ds->stencil_write_mask[0], &ds->packed.stencil_write_mask[0], mask);
    }
    if ((faces & glesp_face_back) != 0) {
        ctx->stencil_write_mask_back = mask;
        glesp_store_u32(ds, &ds->stencil_write_mask[1], &ds->packed.stencil_write_mask[1], mask);
    }
    if ((ctx->enable_bits & GLES_ENABLE_FB_HAS_STENCIL) == 0)
        return;
    if ((ctx->enable_bits & GLES_ENABLE_STENCIL_TEST) != 0) {
        // A draw can write through either face, so its summary is the union: front 0x0F and back
        // 0xF0 give 0xFF. mask_state below takes the front mask alone.
        glesp_set_stencil_byte(&ctx->draw_write_mask, ctx->stencil_write_mask_front | ctx->stencil_write_mask_back);
        glesp_update_stencil_reads(ctx);
    }
    glesp_set_stencil_byte(&ctx->mask_state, ctx->stencil_write_mask_front);
}

void gles_stencil_func_separate(gles_context *ctx, GLenum k0, GLenum func, GLint ref, GLuint mask)
{
    uint32_t faces = glesp_faces(ctx, k0);
    uint8_t code;
    // Face and function are both checked before the first store, so a rejected call leaves the
    // state as it was.
    if (faces == 0 || !glesp_func_code(ctx, func, &code))
        return;
    // The reference is clamped to 0 to 255: -5 becomes 0 and 300 becomes 255. The packed byte
    // therefore loses nothing.
    uint32_t clamped = ref < 0 ? 0u : (ref > 255 ? 255u : static_cast<uint32_t>(ref));
    gles_depth_stencil_block *ds = glesp_ds(ctx);
    for (uint32_t face = 0; face < 2; face++) {
        if ((faces & (1u << face)) == 0)
            continue;
        if (face == 0)
            ctx->stencil_value_mask_front = mask;
        else
            ctx->stencil_value_mask_back = mask;
        glesp_store(ds, &ds->stencil_func[face], &ds->packed.stencil_func[face], code);
        glesp_store_u32(ds, &ds->stencil_value_mask[face], &ds->packed.stencil_value_mask[face], mask);
        glesp_store_u32(ds, &ds->stencil_ref[face], &ds->packed.stencil_ref[face], clamped);
    }
    // Function and value mask both feed the predicate, so this must follow the stores.
    glesp_update_stencil_reads(ctx);
}

void gles_stencil_op_separate(gles_context *ctx, GLenum k0, GLenum fail, GLenum zfail, GLenum zpass)
{
    uint32_t faces = glesp_faces(ctx, k0);
    if (faces == 0)
        return;
    const GLenum ops[3] = {fail, zfail, zpass};
    const uint32_t messages[3] = {GLES_MESSAGE_BAD_SFAIL, GLES_MESSAGE_BAD_DPFAIL, GLES_MESSAGE_BAD_DPPASS};
    uint8_t codes[3];
    // All three operations are translated before any is stored, so one bad argument changes
    // nothing. The first bad one, in the order fail, zfail, zpass, picks the message.
    for (uint32_t i = 0; i < 3; i++) {
        int code = glesp_op_code(ops[i]);
        if (code < 0) {
            gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, messages[i]);
            return;
        }
        codes[i] = static_cast<uint8_t>(code);
    }
    gles_depth_stencil_block *ds = glesp_ds(ctx);
    for (uint32_t face = 0; face < 2; face++) {
        if ((faces & (1u << face)) == 0)
            continue;
        glesp_store(ds, &ds->stencil_fail_op[face], &ds->packed.stencil_fail_op[face], codes[0]);
        glesp_store(ds, &ds->stencil_depth_fail_op[face], &ds->packed.stencil_depth_fail_op[face], codes[1]);
        glesp_store(ds, &ds->stencil_pass_op[face], &ds->packed.stencil_pass_op[face], codes[2]);
    }
    glesp_update_stencil_reads(ctx);
}

// Sets the defaults through the API setters so that block, packed copy and summaries agree.
// GLES_ENABLE_DEPTH_WRITE has to be clear on entry: otherwise gles_depth_mask sees no change and
// leaves the depth bit of mask_state unset.
void gles_depth_stencil_state_init(gles_context *ctx)
{
    // A depth and a stencil buffer are assumed until the first framebuffer
    // update says otherwise.
    ctx->enable_bits |= GLES_ENABLE_FB_HAS_DEPTH | GLES_ENABLE_FB_HAS_STENCIL;
    // Has to come after the two buffer bits are set, as the mask setters return before updating
    // mask_state without them.
    gles_depth_mask(ctx, GL_TRUE);
    gles_depth_func(ctx, GL_LESS);
    gles_stencil_mask_separate(ctx, GL_FRONT_AND_BACK, 0xFFFFFFFFu);
    gles_stencil_func_separate(ctx, GL_FRONT_AND_BACK, GL_ALWAYS, 0, 0xFFFFFFFFu);
    gles_stencil_op_separate(ctx, GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
}

uint32_t gles_get_depth_func(gles_context *ctx)
{
    return gles_state_func_enum(glesp_ds(ctx)->depth_func);
}

// For this and the getters below, face is an index, 0 for front and anything else for back, not
// one of the glesp_face bits.
uint32_t gles_get_stencil_func(gles_context *ctx, uint32_t face)
{
    return gles_state_func_enum(glesp_ds(ctx)->stencil_func[glesp_face_index(face)]);
}

// Returns the clamped reference: after a call with 300 this gives 255.
uint32_t gles_get_stencil_ref(gles_context *ctx, uint32_t face)
{
    return glesp_ds(ctx)->stencil_ref[glesp_face_index(face)];
}

uint32_t gles_get_stencil_fail_op(gles_context *ctx, uint32_t face)
{
    return glesp_op_enum(glesp_ds(ctx)->stencil_fail_op[glesp_face_index(face)]);
}

uint32_t gles_get_stencil_depth_fail_op(gles_context *ctx, uint32_t face)
{
    return glesp_op_enum(glesp_ds(ctx)->stencil_depth_fail_op[glesp_face_index(face)]);
}

uint32_t gles_get_stencil_depth_pass_op(gles_context *ctx, uint32_t face)
{
    return glesp_op_enum(glesp_ds(ctx)->stencil_pass_op[glesp_face_index(face)]);
}

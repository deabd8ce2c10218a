// The content masks of a frame and the operations clears, draws,
// invalidations and submissions apply to them.

#include <string.h>

#include "gles/framebuffer/vexa_gles_render_stream.h"

// Bits in a or b count as written, but only b must be stored and loses its fully cleared state.
gles_fb_content_state *gles_fb_content_state_mark_written(gles_fb_content_state *state, uint32_t a, uint32_t b)
{
    state->written |= a | b;
    state->must_store |= b;
    state->fully_cleared &= ~b;
    return state;
}

// Leaves written alone, so a later discard still treats a cleared attachment as fresh and can
// cancel its clear.
gles_fb_content_state *gles_fb_content_state_mark_cleared(gles_fb_content_state *state, uint32_t a, uint32_t b)
{
    state->clear_on_load |= a;
    state->must_store |= b;
    state->fully_cleared |= b;
    return state;
}

gles_fb_content_state *gles_fb_content_state_discard(gles_fb_content_state *state, uint32_t mask)
{
    // Only what the frame has not written yet can skip its load.
    uint32_t fresh = mask & ~state->written;
    // With written 1 and mask 3, fresh is 2: only bit 1 loses its clear and loads undefined, while
    // both bits lose their store below.
    state->clear_on_load &= ~fresh;
    state->undefined_on_load |= fresh;
    state->must_store &= ~mask;
    state->discarded |= mask;
    return state;
}

gles_fb_content_state *gles_fb_content_state_set_undefined_on_load(gles_fb_content_state *state, uint32_t mask)
{
    state->undefined_on_load |= mask;
    return state;
}

gles_fb_content_state *gles_fb_content_state_set_clear_on_load(gles_fb_content_state *state, uint32_t mask)
{
    state->clear_on_load |= mask;
    return state;
}

gles_fb_content_state *gles_fb_content_state_set_resolve(gles_fb_content_state *state, uint32_t mask)
{
    state->resolve_on_store |= mask;
    return state;
}

// True only when no bit of mask was written; an empty mask gives true.
bool gles_fb_content_state_not_written(const gles_fb_content_state *state, uint32_t mask)
{
    return (state->written & mask) == 0;
}

// Needs each bit of mask, so one attachment not fully cleared makes it false.
bool gles_fb_content_state_fully_cleared(const gles_fb_content_state *state, uint32_t mask)
{
    return (state->fully_cleared & mask) == mask;
}

gles_fb_content_state *gles_fb_content_state_reset(gles_fb_content_state *state)
{
    memset(state, 0, sizeof(*state));
    return state;
}

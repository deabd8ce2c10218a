// Framebuffer operations over the render stream's content state: clears,
// which cost nothing while they cover whole attachments not yet drawn in
// the frame (the render pass clears them), invalidation and the switch of
// shader pixel local storage.

#include <fenv.h>
#include <math.h>
#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj.h"

namespace {

// A flag in the clear mask, above the colour and stencil bits, that makes the clear use the colour
// words exactly as given.
const uint32_t glesp_no_quantise = 0x4000000u;

float glesp_quantise(float value, uint32_t bits)
{
    // The largest code of an unsigned normalised channel. Bits must be from 1 to 31: zero would
    // divide by zero, and 32 would shift out of range. The caller skips channels of zero bits.
    float top = float((1u << bits) - 1u);
    float clamped = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    // With 8 bits, 0.5 becomes 127.5, which rintf takes to the even 128, giving 128/255 or about
    // 0.502. rintf follows the current rounding mode, hence the switch in the caller.
    return rintf(top * clamped) / top;
}

// Colour values become what the attachment's format can hold, computed
// with round-to-nearest whatever the application's mode is.
void glesp_quantise_colours(const gles_framebuffer *fb, uint32_t mask, gles_clear_values *values)
{
    // The rounding mode belongs to the application's thread, so it is read first and put back at
    // the end if it was changed.
    int mode = fegetround();
    if (mode != FE_TONEAREST)
        fesetround(FE_TONEAREST);
    for (uint32_t i = 0; i < 4; i++) {
        // Each colour attachment has four mask bits, one per channel: 0x00F0 selects all channels
        // of attachment 1.
        uint32_t channels = (mask >> (4 * i)) & 0xF;
        uint32_t bits[4] = {};
        if (channels == 0 || !gles_format_get_render_precision(gles_format_spf(fb->points[i].format), &bits[0],
                                                               &bits[1], &bits[2], &bits[3]))
            continue;
        for (uint32_t c = 0; c < 4; c++) {
            if ((channels & (1u << c)) == 0 || bits[c] == 0)
                continue;
            float value;
            // Colours are kept as raw 32-bit words, so memcpy moves the bits without converting
            // the number.
            memcpy(&value, &values->colour[i][c], sizeof(value));
            value = glesp_quantise(value, bits[c]);
            memcpy(&values->colour[i][c], &value, sizeof(value));
        }
    }
    if (mode != FE_TONEAREST)
        fesetround(mode);
}

// The sets a clear builds up: what the pass clears on load, what must be
// stored, what is drawn inside the pass.
struct glesp_clear_sets {
    uint32_t on_load;
    uint32_t stored;
    uint32_t drawn;
};

// One aspect cleared as a whole: on load when the frame has not written
// it, skipped when it already holds this value, drawn otherwise.
void glesp_clear_whole(gles_fb_content_state *content, glesp_clear_sets *sets, uint32_t mask, bool same_as_last,
                       bool surfaces_hold_it)
{
    // While the aspect is unwritten, the clear costs no draw, and a store is requested only if the
    // surfaces do not already hold the value. The skip needs both conditions: the remembered value
    // alone proves nothing once something else has been drawn over the clear.
    if (gles_fb_content_state_not_written(content, mask)) {
        sets->on_load |= mask;
        if (!surfaces_hold_it)
            sets->stored |= mask;
    } else if (!(gles_fb_content_state_fully_cleared(content, mask) && same_as_last)) {
        sets->stored |= mask;
        sets->drawn |= mask;
    }
}

gles_fb_surface_list *glesp_stencil_list(gles_framebuffer *fb)
{
    // An empty stencil list means that the stencil, if there is one, shares the depth surface. The
    // returned list can still be empty, so callers check its count.
    gles_fb_surface_list *list = &fb->lists[GLES_FB_LIST_STENCIL];
    return list->count != 0 ? list : &fb->lists[GLES_FB_LIST_DEPTH];
}

} // namespace

void gles_fb_clear(gles_framebuffer *fb, uint32_t mask, const gles_clear_values *request, const gfx_rect *scissor)
{
    gles_context *ctx = fb->context;
    gles_render_stream *stream = fb->render_stream;
    gles_fb_content_state *content = &stream->content;
    // Works on a copy, since quantising changes the values and the request is const. It runs
    // before the comparisons below, so these see the values that will be written.
    gles_clear_values values = *request;
    if ((mask & glesp_no_quantise) == 0)
        glesp_quantise_colours(fb, mask, &values);
    // Scissor far edges are exclusive, so equal edges enclose no pixels and the clear ends before
    // touching any state.
    if (scissor != nullptr && (scissor->x0 >= scissor->x1 || scissor->y0 >= scissor->y1))
        return;
    // A scissor that covers the framebuffer counts as none: at a width of 1920, x1 must be at
    // least 1920.
    bool full = scissor == nullptr || (scissor->x0 <= 0 && scissor->y0 <= 0 && scissor->x1 > int32_t(fb->width) - 1 &&
                                       scissor->y1 > int32_t(fb->height) - 1);
    if (full && fb->name == 0)
        fb->saved_clear_values = 1;

    // The sets gather the decisions of all aspects, while the record receives just those that must
    // be drawn, so one command at the end serves them all.
    glesp_clear_sets sets = {};
    gfx_clear_record record = {};
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t channels = (mask >> (4 * i)) & 0xF;
        if (channels == 0 || fb->lists[i].count == 0)
            continue;
        uint32_t o = GLES_FB_MASK_COLOUR(i);
        const uint32_t *colour = values.colour[i];
        // A load clear replaces whole pixels, so a clear that masks out channels or covers part of
        // the area has to be drawn.
        if (full && channels == 0xF) {
            // Compared as raw bits, which works for any channel type.
            bool same = memcmp(stream->last_clear.colour[i], colour, 16) == 0;
            bool not_written = gles_fb_content_state_not_written(content, o);
            glesp_clear_whole(content, &sets, o, same, gles_fb_surfaces_hold(&fb->lists[i], 0xF, true, colour));
            // The load value takes effect before the pass's draws, so it may change only while
            // nothing has been written; a later clear must leave it alone.
            if (not_written)
                memcpy(stream->load_clear.colour[i], colour, 16);
            // Remembers the value of the latest whole clear. A partial clear leaves it as it was,
            // which is why it counts only together with the fully-cleared query.
            if (not_written || (sets.drawn & o) != 0)
                memcpy(stream->last_clear.colour[i], colour, 16);
        } else {
            sets.drawn |= o;
        }
        if ((sets.drawn & o) != 0) {
            record.colour_masks[i] = uint8_t(channels);
            memcpy(record.colour[i], colour, 16);
        }
    }

    if ((mask & GLES_FB_MASK_DEPTH) != 0 && fb->lists[GLES_FB_LIST_DEPTH].count != 0) {
        uint32_t word;
        memcpy(&word, &values.depth, sizeof(word));
        // Depth is channel 0 of its surface, hence the first word and the channel mask 1; its
        // float is passed as raw bits.
        const uint32_t constant[4] = {word, 0, 0, 0};
        if (full) {
            bool not_written = gles_fb_content_state_not_written(content, GLES_FB_MASK_DEPTH);
            bool same = memcmp(&stream->last_clear.depth, &values.depth, sizeof(float)) == 0;
            glesp_clear_whole(content, &sets, GLES_FB_MASK_DEPTH, same,
                              gles_fb_surfaces_hold(&fb->lists[GLES_FB_LIST_DEPTH], 1, true, constant));
            if (not_written)
                stream->load_clear.depth = values.depth;
            if (not_written || (sets.drawn & GLES_FB_MASK_DEPTH) != 0)
                stream->last_clear.depth = values.depth;
        } else {
            sets.drawn |= GLES_FB_MASK_DEPTH;
        }
        if ((sets.drawn & GLES_FB_MASK_DEPTH) != 0) {
            record.depth = 1;
            record.depth_value = values.depth;
        }
    }

    // Keeps the stencil planes to be cleared, one bit per plane from bit 16 up.
    uint32_t s = mask & GLES_FB_MASK_STENCIL;
    gles_fb_surface_list *stencil = glesp_stencil_list(fb);
    if (s != 0 && stencil->count != 0) {
        // A surface whose stencil was never defined needs none of it kept.
        cobj_instance *surface = gles_fb_surface_entry_instance(&stencil->entries[0]);
        if (surface != nullptr && (gles_fb_instance_contents(surface) & 0x20) == 0) {
            // The discard has to precede the not-written query below, which decides between a load
            // clear and a drawn one.
            gles_fb_content_state_discard(content, GLES_FB_MASK_STENCIL);
            // Names channel mask 2, the stencil, so that the depth of a shared surface is not
            // touched. The third field is 2 for defined contents, where marking undefined passes
            // 0.
            cobj_write_info defined = {2, 2, 2, 0, {}};
            cobj_instance_mark_written(surface, &defined, nullptr, nullptr);
        }
        const uint32_t constant[4] = {0, values.stencil, 0, 0};
        // A clear of only some planes must keep the others, so it is drawn with a write mask:
        // 0x0F0000 becomes 0x0F.
        if (full && s == GLES_FB_MASK_STENCIL) {
            bool not_written = gles_fb_content_state_not_written(content, s);
            bool same = stream->last_clear.stencil == values.stencil;
            glesp_clear_whole(content, &sets, s, same, gles_fb_surfaces_hold(stencil, 2, true, constant));
            if (not_written)
                stream->load_clear.stencil = values.stencil;
            if (not_written || (sets.drawn & s) != 0)
                stream->last_clear.stencil = values.stencil;
        } else {
            sets.drawn |= s;
        }
        if ((sets.drawn & s) != 0) {
            record.stencil = 1;
            record.stencil_mask = uint8_t(s >> 16);
            record.stencil_value = values.stencil;
        }
    }

    if (sets.drawn != 0) {
        // The record's rectangle has inclusive far edges: a full clear of 1920 by 1080 is {0, 0,
        // 1919, 1079}, and a scissor's exclusive edges are reduced by one.
        if (full || scissor == nullptr)
            record.rect = {0, 0, int32_t(fb->width) - 1, int32_t(fb->height) - 1};
        else
            record.rect = {scissor->x0, scissor->y0, scissor->x1 - 1, scissor->y1 - 1};
        uint32_t status = gfx_cmd_clear_attachments(&stream->commands, &record);
        // A failure is reported through the context's error, and the return skips both content
        // marks below.
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            return;
        }
        gles_fb_content_state_mark_written(content, sets.drawn, sets.drawn);
    }
    // Runs even when nothing was drawn, since load clears reach the pass through this state alone.
    gles_fb_content_state_mark_cleared(content, sets.on_load, sets.stored);
}

// Expects exactly one attachment bit, because it resolves to a single surface list and channel
// mask.
void gles_fb_mark_attachment_undefined(gles_framebuffer *fb, uint32_t attachment)
{
    uint32_t list_index = 0;
    uint8_t channels = 0xF;
    if (attachment == GLES_FB_HAS_DEPTH) {
        list_index = GLES_FB_LIST_DEPTH;
        channels = 1;
    } else if (attachment == GLES_FB_HAS_STENCIL) {
        list_index = GLES_FB_LIST_STENCIL;
        channels = 2;
    } else {
        // Turns the colour bit into its list index: GLES_FB_COLOUR0 << 2 selects list 2. All four
        // channels stay selected.
        for (uint32_t i = 0; i < 4; i++)
            list_index = attachment == (GLES_FB_COLOUR0 << i) ? i : list_index;
    }
    const gles_fb_surface_list *list = &fb->lists[list_index];
    // A stencil held by the depth surface is that surface's channel 1.
    if (list_index == GLES_FB_LIST_STENCIL && list->count == 0)
        list = &fb->lists[GLES_FB_LIST_DEPTH];
    for (uint32_t i = 0; i < list->count; i++) {
        cobj_instance *instance = gles_fb_surface_entry_instance(&list->entries[i]);
        if (instance == nullptr)
            continue;
        // The channel mask limits the effect: dropping the stencil of a combined surface passes 2
        // and leaves its depth defined.
        cobj_write_info undefined = {2, channels, 0, 0, {}};
        cobj_instance_mark_written(instance, &undefined, nullptr, nullptr);
    }
}

void gles_fb_discard_attachments(gles_framebuffer *fb, uint32_t attachments)
{
    gles_context *ctx = fb->context;
    const struct {
        uint32_t bit;
        uint32_t mask;
    } points[6] = {
        {GLES_FB_HAS_DEPTH, GLES_FB_MASK_DEPTH},        {GLES_FB_HAS_STENCIL, GLES_FB_MASK_STENCIL},
        {GLES_FB_COLOUR0, GLES_FB_MASK_COLOUR(0)},      {GLES_FB_COLOUR0 << 1, GLES_FB_MASK_COLOUR(1)},
        {GLES_FB_COLOUR0 << 2, GLES_FB_MASK_COLOUR(2)}, {GLES_FB_COLOUR0 << 3, GLES_FB_MASK_COLOUR(3)},
    };
    // The framebuffer being drawn has its contents tracked by the render stream, so the discard
    // goes there as one combined mask and its surfaces are not marked here.
    if (ctx != nullptr && fb == ctx->fb.draw) {
        uint32_t mask = 0;
        for (const auto &point : points)
            mask |= (attachments & point.bit) != 0 ? point.mask : 0;
        gles_fb_content_state_discard(&fb->render_stream->content, mask);
        return;
    }
    // Not being drawn: its surfaces simply hold nothing worth loading.
    for (const auto &point : points) {
        // Passes one bit at a time, as the callee requires.
        if ((attachments & point.bit) != 0)
            gles_fb_mark_attachment_undefined(fb, point.bit);
    }
}

void gles_fb_set_pls_state(gles_context *ctx, gles_framebuffer *fb, uint8_t enable)
{
    // The frame's pixel-local-storage contents never outlive a switch.
    if (fb != nullptr && fb->render_stream != nullptr)
        gles_fb_content_state_discard(&fb->render_stream->content, GLES_FB_MASK_PLS);
    // The mode is the blend group's byte with bit 2 of its flag byte; the
    // group is marked dirty only when the mode changes.
    gles_blend_block *b = &gles_state_get_blocks(ctx)->blend_block;
    gles_state_store_flag(&b->header, GLES_STATE_CHANGE_BLEND, &b->pixel_local_storage_active, &b->packed_flags,
                          GLES_PACKED_BLEND_PLS, enable);
}

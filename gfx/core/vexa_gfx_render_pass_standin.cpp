// The pass operations of a command buffer that wait for their jobs: the
// observer every opened pass is shown to, contents recorded apart, clears
// and blits handed to their observers.

#include "gfx/core/vexa_gfx_render_pass.h"

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"

namespace {

// Three global pairs of function and user data receive pass begins, clears and blits, and a null
// function means that nobody listens. The setters replace a pair and the matching operations call
// it synchronously. The pairs are plain globals without a lock, so setting one must not overlap
// with recording that uses it. The contents functions only track the open pass in the command
// buffer, which execute then checks.
struct gfxp_pass_observer {
    gfx_render_pass_observer_fn fn;
    void *data;
};

gfxp_pass_observer gfxp_observer = {nullptr, nullptr};

struct gfxp_clear_observer {
    gfx_clear_observer_fn fn;
    void *data;
};

gfxp_clear_observer gfxp_clears = {nullptr, nullptr};

struct gfxp_blit_observer {
    gfx_blit_observer_fn fn;
    void *data;
};

gfxp_blit_observer gfxp_blits = {nullptr, nullptr};

} // namespace

void gfx_render_pass_notify_begin(const gfx_render_pass_desc *desc, const gfx_attachment_table *table, uint32_t width,
                                  uint32_t height, uint32_t layers, uint8_t rotation, const gfx_rect *area,
                                  const gfx_clear_values *clear)
{
    if (gfxp_observer.fn == nullptr)
        return;
    // Zeroed first, so a null area or null clear reaches the observer as zeros. The structure
    // lives on this stack frame, so an observer must copy what it wants to keep.
    gfx_render_pass_begin_info info = {};
    info.desc = desc;
    info.table = table;
    info.width = width;
    info.height = height;
    info.layers = layers;
    info.rotation = rotation;
    if (area != nullptr)
        info.area = *area;
    if (clear != nullptr)
        info.clear = *clear;
    gfxp_observer.fn(&info, gfxp_observer.data);
}

uint32_t gfx_cmd_begin_pass_contents(gfx_command_buffer *contents, gfx_render_pass_desc *desc, uint32_t flag,
                                     uint32_t width, uint32_t height, uint32_t layers, uint8_t rotation)
{
    (void)flag;
    (void)width;
    (void)height;
    (void)layers;
    (void)rotation;
    // The pass is noted on the contents buffer itself, not on a primary.
    contents->current_pass = desc;
    return 0;
}

uint32_t gfx_cmd_end_pass_contents(gfx_command_buffer *contents)
{
    contents->current_pass = nullptr;
    return 0;
}

// A count of 0 succeeds even without an open pass, while a count of 2 without one returns 3.
uint32_t gfx_cmd_execute_pass_contents(gfx_command_buffer *primary, uint32_t count, gfx_command_buffer *const *contents)
{
    (void)contents;
    // Contents run only inside an open pass.
    return primary->current_pass != nullptr || count == 0 ? 0 : 3;
}

void gfx_render_pass_set_observer(gfx_render_pass_observer_fn fn, void *data)
{
    // There is one pair, so a new observer displaces the previous one, and a null function
    // switches notification off.
    gfxp_observer = {fn, data};
}

uint32_t gfx_cmd_clear_attachments(gfx_command_buffer *buffer, const gfx_clear_record *record)
{
    (void)buffer;
    // The caller's record is passed on by pointer, and the result is 0 with or without an
    // observer.
    if (gfxp_clears.fn != nullptr)
        gfxp_clears.fn(record, gfxp_clears.data);
    return 0;
}

void gfx_cmd_set_clear_observer(gfx_clear_observer_fn fn, void *data)
{
    gfxp_clears = {fn, data};
}

uint32_t gfx_cmd_blit_image(gfx_command_buffer *buffer, const gfx_blit_record *record)
{
    (void)buffer;
    if (gfxp_blits.fn != nullptr)
        gfxp_blits.fn(record, gfxp_blits.data);
    return 0;
}

void gfx_cmd_set_blit_observer(gfx_blit_observer_fn fn, void *data)
{
    gfxp_blits = {fn, data};
}

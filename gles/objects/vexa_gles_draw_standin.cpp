// Stand-ins until the draw set-up and recording land: the batch accounting,
// the texture preparation and the vertex and index set-up of a draw succeed
// without doing anything, and the recording hands each draw to the test
// hook and records nothing.

#include <atomic>

#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_draw.h"

namespace {

std::atomic<glesp_draw_record_hook_fn> glesp_record_hook{nullptr};

} // namespace

void glesp_draw_set_record_hook(glesp_draw_record_hook_fn hook)
{
    glesp_record_hook.store(hook);
}

bool gles_draw_account_batch(gles_context *ctx, gles_draw_call_state *draw, int32_t count, int32_t instance_count,
                             uint8_t indirect)
{
    (void)ctx;
    (void)draw;
    (void)count;
    (void)instance_count;
    (void)indirect;
    return gles_standin_call("gles_draw_account_batch") == 0;
}

bool gles_draw_prepare_textures(gles_context *ctx, gles_draw_call_state *draw)
{
    (void)ctx;
    (void)draw;
    return gles_standin_call("gles_draw_prepare_textures") == 0;
}

bool gles_draw_prepare_vertices(gles_context *ctx, gles_draw_call_state *draw, uint32_t index_code, uintptr_t indices,
                                int32_t count, int32_t instance_count, int32_t first, uint8_t *range_known,
                                uint32_t range_start, uint32_t range_end, int32_t base_vertex, uint8_t indirect)
{
    (void)ctx;
    (void)draw;
    (void)index_code;
    (void)indices;
    (void)count;
    (void)instance_count;
    (void)first;
    (void)range_known;
    (void)range_start;
    (void)range_end;
    (void)base_vertex;
    (void)indirect;
    return gles_standin_call("gles_draw_prepare_vertices") == 0;
}

bool gles_draw_record(gles_context *ctx, gles_draw_call_state *draw, const gles_draw_command *command)
{
    glesp_draw_record_hook_fn hook = glesp_record_hook.load();
    if (hook != nullptr)
        hook(ctx, draw, command);
    return gles_standin_call("gles_draw_record") == 0;
}

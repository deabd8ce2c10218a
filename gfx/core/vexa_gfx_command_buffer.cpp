// Command buffer lifecycle and the recording step.

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"

namespace {

// Writes of the job chain list go to the command memory attached at the
// time of the write.
void gfxp_cmd_buffer_sync(void *target, void *cpu, uint64_t size)
{
    gfx_command_buffer *buffer = static_cast<gfx_command_buffer *>(target);
    if (buffer->memory != nullptr && buffer->memory->gpu_view != nullptr)
        cmem_linear_sync_range_to_gpu(buffer->memory->gpu_view, cpu, size);
}

} // namespace

void gfx_cmd_buffer_clear(gfx_command_buffer *buffer)
{
    memset(buffer, 0, sizeof *buffer);
    gfx_draw_state_clear(&buffer->draw_state);
}

uint32_t gfx_cmd_buffer_init(gfx_command_buffer *buffer, gfx_backend_context *context,
                             const gfx_host_allocator *allocator, uint8_t protected_mode, uint8_t second_flag, uint32_t)
{
    buffer->context = context;
    buffer->host_allocator = *allocator;
    buffer->chains = &buffer->chain_list;
    buffer->sync = {gfxp_cmd_buffer_sync, buffer};
    buffer->chain_list.sync = &buffer->sync;
    buffer->protected_mode = protected_mode;
    gfx_draw_state_init(&buffer->draw_state, context->device, protected_mode);
    buffer->subpass_index = 0;
    buffer->pipeline_set = &context->pipeline_sets[protected_mode ? 1 : 0];
    gfx_query_copy_setup(&buffer->query_copy, context->device);
    if (second_flag == 0)
        buffer->chain_list.flag = 1;
    return 0;
}

void gfx_cmd_buffer_term(gfx_command_buffer *buffer)
{
    for (uint32_t k = 0; k < GFX_BLIT_AUX_COUNT; k++) {
        if (buffer->aux[k] == nullptr)
            continue;
        gfx_blit_aux_release_blend_states(buffer->aux[k], static_cast<gfx_blit_aux_kind>(k));
        gfx_host_free(&buffer->host_allocator, buffer->aux[k]);
        buffer->aux[k] = nullptr;
    }
    // Its chains go with it, as at a reset: a primary that executed it
    // finds the new generation and is refused rather than run its jobs.
    gfx_job_chain_list_init(&buffer->chain_list);
}

void gfx_cmd_buffer_reset(gfx_command_buffer *buffer, uint8_t)
{
    gfx_draw_state_reset(&buffer->draw_state);
    gfx_job_chain_list_init(&buffer->chain_list);
    if (buffer->aux[GFX_BLIT_AUX_IMAGE_BLIT] != nullptr)
        gfx_blit_aux_rewind(buffer->aux[GFX_BLIT_AUX_IMAGE_BLIT]);
    buffer->current_pass = nullptr;
    // The draws' shared blocks lived in the command memory given back.
    memset(&buffer->pipelines, 0, sizeof buffer->pipelines);
    memset(&buffer->draw, 0, sizeof buffer->draw);
}

void gfx_cmd_buffer_begin(gfx_command_buffer *, uint32_t) {}

uint32_t gfx_cmd_buffer_end(gfx_command_buffer *buffer)
{
    gfx_job_chain_list_flush_records(&buffer->chain_list);
    return 0;
}

uint32_t gfx_cmd_buffer_record(gfx_command_buffer *buffer, const gfx_mem_requirements *requirements,
                               gfx_cmd_emit_fn emit, void *data)
{
    gfx_cmd_memory *memory = buffer->memory;
    if (memory == nullptr)
        return GFX_STATUS_FAILED;
    gfx_cmd_cursor cursor = {};
    cursor.memory = memory;
    cursor.context = buffer->context;
    uint32_t status = gfx_cmd_memory_alloc(&cursor, requirements);
    if (status == 0) {
        emit(buffer, &cursor, data);
        // An emitter that wrote past what it asked for corrupts what follows.
        if ((cursor.gpu_end != nullptr && cursor.gpu > cursor.gpu_end) ||
            (cursor.arena_end != nullptr && static_cast<uint8_t *>(cursor.arena) > cursor.arena_end))
            buffer->overruns++;
        gfx_cmd_cursor_check(&cursor);
    }
    // A failed reservation commits nothing: the cursors are still NULL.
    if (status == 0 && cursor.gpu != nullptr)
        gfx_cmd_stream_commit(&memory->gpu_stream, cursor.gpu);
    if (status == 0 && cursor.host != nullptr)
        gfx_cmd_stream_commit(&memory->host_stream, cursor.host);
    return status;
}

uint32_t gfx_cmd_buffer_aux_object(gfx_command_buffer *buffer, gfx_blit_aux_kind kind, void **object)
{
    if (buffer->aux[kind] == nullptr) {
        void *p = gfx_host_alloc(&buffer->host_allocator, gfx_blit_aux_size(kind), 8);
        if (p == nullptr) {
            *object = nullptr;
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        }
        uint32_t status = gfx_blit_aux_init(p, kind, buffer->context->device, buffer->protected_mode);
        if (status != 0) {
            gfx_host_free(&buffer->host_allocator, p);
            *object = nullptr;
            return status;
        }
        buffer->aux[kind] = p;
    }
    *object = buffer->aux[kind];
    return 0;
}

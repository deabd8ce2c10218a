// Secondary command lists merged into a primary's chains.

#include "gfx/draw/vexa_gfx_cmd_nested.h"

#include <string.h>

#include "gfx/blit/vexa_blit_query.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

constexpr uint32_t GFXP_JOB_RESYNC = 40;
constexpr uint32_t GFXP_PATCH_RECORD = 32;
constexpr uint32_t GFXP_NEW_CHAINS_PER_CHAIN = 2; // a wait and the flush behind it

void gfxp_sync(const gfx_job_sync *sync, void *cpu, uint64_t size)
{
    if (sync != nullptr && sync->sync_range != nullptr)
        sync->sync_range(sync->target, cpu, size);
}

// The jobs of `from` follow `to`'s last job as they are, indices kept.
void gfxp_append_jobs(gfx_job_chain *to, const gfx_job_chain *from)
{
    if (from->first_job == nullptr)
        return;
    if (to->last_job != nullptr) {
        gfx_desc_set(to->last_job, GFX_JOB_NEXT, reinterpret_cast<uint64_t>(from->first_job));
        gfxp_sync(to->sync, to->last_job, GFXP_JOB_RESYNC);
    } else {
        to->first_job = from->first_job;
    }
    to->last_job = from->last_job;
    if (to->job_counter < from->job_counter)
        to->job_counter = from->job_counter;
}

gfx_job_chain *gfxp_new_chain(gfx_cmd_cursor *cursor, const gfx_job_sync *sync, uint8_t kind, uint8_t streams,
                              uint8_t exclusive)
{
    gfx_job_chain *chain = gfx_job_chain_new(cursor, kind, streams, 0);
    chain->exclusive_mask = exclusive;
    chain->sync = sync;
    return chain;
}

// Links `chain` into the list's order in front of `before` (NULL: at the
// end), leaving the current chain as it is.
void gfxp_insert_before(gfx_job_chain_list *list, gfx_job_chain *chain, gfx_job_chain *before)
{
    if (before == nullptr) {
        gfx_job_chain *current = list->current;
        gfx_job_chain_append(list, chain);
        list->current = current;
        return;
    }
    chain->next = before;
    chain->prev = before->prev;
    if (before->prev != nullptr)
        before->prev->next = chain;
    else
        list->first = chain;
    before->prev = chain;
    list->count++;
}

// The pass's first per-view chain after view 0's (NULL: none).
gfx_job_chain *gfxp_view_chains(const gfx_pass_views &pass)
{
    return pass.view_count > 1 ? pass.vertex_chain[1] : nullptr;
}

void gfxp_merge_chains(gfx_draw_state *state, gfx_cmd_cursor *cursor, gfx_job_chain_list *list,
                       gfx_job_chain_list *secondary)
{
    const gfx_pass_views &pass = state->pass;
    gfx_job_chain *fragment = pass.fragment_chain[0];
    for (gfx_job_chain *c = secondary->first; c != nullptr;) {
        gfx_job_chain *next = c->next;
        if (c->kind == GFX_CHAIN_GPU && (c->stream_mask & GFX_STREAM_VERTEX_TILER) != 0) {
            // Draw work joins the view chain of its layer.
            const uint32_t layer = c->layer_index < GFX_PASS_MAX_VIEWS ? c->layer_index : 0;
            gfx_job_chain *to = pass.vertex_chain[layer] != nullptr ? pass.vertex_chain[layer] : pass.vertex_chain[0];
            if (to != nullptr) {
                gfxp_append_jobs(to, c);
                to->exclusive_mask |= c->exclusive_mask;
                to->stream_mask |= c->stream_mask & GFX_STREAM_SECONDARY;
                to->large_heap |= c->large_heap;
                to->vertex_total += c->vertex_total;
                gfx_job_chain_attach_list(to, c->attached);
                gfx_job_chain_take_query_slots(to, c);
                if (c->last_job != nullptr)
                    gfx_job_chain_list_set_record(list, GFX_PENDING_VERTEX, c->last_job);
            }
        } else if (c->kind == GFX_CHAIN_GPU) {
            // Other GPU work runs on the secondary stream beside the pass.
            gfx_job_chain *to = list->last;
            if (to == nullptr || to->stream_mask != GFX_STREAM_SECONDARY) {
                to = gfxp_new_chain(cursor, list->sync, GFX_CHAIN_GPU, GFX_STREAM_SECONDARY, GFX_SECONDARY_EXCLUSIVE);
                gfxp_insert_before(list, to, nullptr);
            }
            gfxp_append_jobs(to, c);
            gfx_job_chain_attach_list(to, c->attached);
            gfx_job_chain_take_query_slots(to, c);
            if (c->last_job != nullptr)
                gfx_job_chain_list_set_record(list, GFX_PENDING_SECONDARY, c->last_job);
        } else if ((c->stream_mask & GFX_STREAM_FRAGMENT) != 0 && fragment != nullptr) {
            // Fragment work is renumbered into the pass's fragment chain.
            for (uint8_t *job = c->first_job; job != nullptr;) {
                uint8_t *following = reinterpret_cast<uint8_t *>(gfx_desc_get(job, GFX_JOB_NEXT));
                gfx_job_link(fragment, job);
                gfx_job_chain_list_set_record(list, GFX_PENDING_FRAGMENT, job);
                if (job == c->last_job)
                    break;
                job = following;
            }
            fragment->exclusive_mask |= c->exclusive_mask;
            gfx_job_chain_attach_list(fragment, c->attached);
            gfx_job_chain_take_query_slots(fragment, c);
        } else {
            // A soft event the pass must wait for, ahead of its view chains.
            gfx_job_chain *wait =
                gfxp_new_chain(cursor, list->sync, GFX_CHAIN_SOFT_WAIT, GFX_STREAM_SOFT_WAIT, c->exclusive_mask);
            wait->soft_event_address = c->soft_event_address;
            wait->gate_update_mask = c->gate_update_mask;
            gfx_job_chain *before = gfxp_view_chains(pass);
            gfxp_insert_before(list, wait, before);
            if (next != nullptr && next->kind == GFX_CHAIN_GPU && next->first_job != nullptr &&
                gfx_desc_get(next->first_job - GFX_JOB_PREFIX_SIZE, {8, 0, 64}) == GFX_JOB_CACHE_FLUSH) {
                gfx_job_chain *flush =
                    gfxp_new_chain(cursor, list->sync, GFX_CHAIN_GPU, next->stream_mask, next->exclusive_mask);
                flush->gate_update_mask = next->gate_update_mask;
                // All its jobs, not the flush alone: the rest would be lost.
                flush->first_job = next->first_job;
                flush->last_job = next->last_job;
                flush->job_counter = next->job_counter;
                gfxp_insert_before(list, flush, before);
                next = next->next;
            }
        }
        c = next;
    }
    secondary->first = secondary->last = secondary->current = nullptr;
    secondary->count = 0;
}

// Patch records of the secondary's passes: kept inside this pass.
void gfxp_patch_records(const gfx_draw_state *state, gfx_job_chain_list *list, gfx_job_chain_list *secondary)
{
    const uint32_t width = state->pass.width, height = state->pass.height;
    for (gfx_patch_node *node = secondary->patch_nodes; node != nullptr; node = node->next) {
        uint32_t words[3];
        memcpy(words, node->record, sizeof words);
        const uint32_t x = words[1] & 0xFFFFu, y = words[1] >> 16;
        if (width != 0 && height != 0 && x < width && y < height) {
            const uint32_t max_x = (words[2] & 0xFFFFu) < width ? (words[2] & 0xFFFFu) : width - 1;
            const uint32_t max_y = (words[2] >> 16) < height ? (words[2] >> 16) : height - 1;
            words[2] = max_x | max_y << 16;
        } else {
            words[0] = GFX_PATCH_OUTSIDE;
        }
        memcpy(node->record, words, sizeof words);
        gfxp_sync(list->sync, node->record, GFXP_PATCH_RECORD);
    }
    secondary->patch_nodes = nullptr;
}

// Tile barriers recorded without the views get their copies now.
void gfxp_view_copies(const gfx_draw_state *state, gfx_cmd_cursor *cursor, gfx_job_chain_list *secondary)
{
    const gfx_pass_views &pass = state->pass;
    for (auto *node = static_cast<gfx_view_aux_node *>(secondary->view_aux_nodes); node != nullptr; node = node->next) {
        if (node->kind != 0 || node->draw_record == nullptr)
            continue;
        for (uint32_t v = 1; v < pass.view_count && v < GFX_PASS_MAX_VIEWS; v++) {
            if (pass.vertex_chain[v] == nullptr)
                continue;
            uint8_t *copy = gfx_job_copy_template(cursor, static_cast<const uint8_t *>(node->draw_record));
            gfx_job_link(pass.vertex_chain[v], copy);
        }
    }
    secondary->view_aux_nodes = nullptr;
}

uint32_t gfxp_view_copy_count(const gfx_draw_state *state, const gfx_job_chain_list *secondary)
{
    uint32_t nodes = 0;
    for (auto *node = static_cast<const gfx_view_aux_node *>(secondary->view_aux_nodes); node != nullptr;
         node = node->next)
        nodes += node->kind == 0 && node->draw_record != nullptr;
    const uint32_t views = state->pass.view_count > 1 ? state->pass.view_count - 1 : 0;
    return nodes * views;
}

void gfxp_take_blocks(gfx_job_chain_list *list, gfx_job_chain_list *secondary)
{
    for (gfx_draw_block *b = secondary->draw_blocks; b != nullptr;) {
        gfx_draw_block *next = gfx_draw_block_next(b);
        gfx_job_chain_list_add_block(list, b);
        b = next;
    }
    secondary->draw_blocks = secondary->last_draw_block = nullptr;
}

struct gfxp_nested_call {
    gfx_job_chain_list *secondary;
};

void gfxp_nested_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    auto *call = static_cast<gfxp_nested_call *>(data);
    gfx_dispatch_memory memory = {cursor, nullptr, {cursor->heap_address, cursor->dedicated_address}};
    gfx_secondary_list_execute(&buffer->draw_state, &memory, buffer->chains, call->secondary);
}

} // namespace

void gfx_secondary_list_mem_requirements(gfx_mem_requirements *accumulator, const gfx_draw_state *state,
                                         const gfx_job_chain_list *secondary)
{
    gfx_job_sorter_finish_requirements(&state->sorter, accumulator);
    const uint32_t chains = secondary->count * GFXP_NEW_CHAINS_PER_CHAIN;
    if (chains != 0)
        gfx_mem_requirements_add_host(accumulator, chains * uint32_t(sizeof(gfx_job_chain)), 8);
    for (uint32_t i = gfxp_view_copy_count(state, secondary); i != 0; i--)
        gfx_job_size_add(accumulator, GFX_JOB_TEMPLATE_SIZE);
}

void gfx_secondary_list_execute(gfx_draw_state *state, gfx_dispatch_memory *memory, gfx_job_chain_list *list,
                                gfx_job_chain_list *secondary)
{
    // 1. The pass's draws so far go first.
    gfx_job_chain_list_prepare(secondary);
    gfx_job_sorter_finish(&state->sorter, list, memory);
    // 3. The chains.
    if (secondary->framebuffer_block != nullptr)
        list->framebuffer_block = secondary->framebuffer_block;
    list->kinds |= secondary->kinds;
    list->draw_block_counter = secondary->draw_block_counter;
    gfxp_merge_chains(state, memory->cursor, list, secondary);
    // 4 and 5.
    gfxp_patch_records(state, list, secondary);
    gfxp_view_copies(state, memory->cursor, secondary);
    // 6.
    gfxp_take_blocks(list, secondary);
    gfx_job_chain_list_take_nested(list, secondary);
}

void gfx_secondary_list_splice(gfx_job_chain_list *list, gfx_job_chain_list *secondary)
{
    gfx_job_chain_list_splice(list, secondary);
    gfx_job_chain_list_take_nested(list, secondary);
    gfxp_take_blocks(list, secondary);
    secondary->first = secondary->last = secondary->current = nullptr;
    secondary->count = 0;
}

uint32_t gfx_cmd_execute_nested(gfx_command_buffer *buffer, uint32_t count, gfx_command_buffer *const *buffers)
{
    for (uint32_t i = 0; i < count; i++) {
        gfx_job_chain_list *secondary = buffers[i]->chains;
        // The first execution moves the secondary's jobs, query slots and
        // blocks into the primary; linking them again would tie the first
        // primary's chains into the second's, so a spent list is refused.
        if (secondary->executed != 0 || secondary == buffer->chains)
            return GFX_STATUS_ALREADY_EXECUTED;
        if (buffer->current_pass == nullptr) {
            gfx_secondary_list_splice(buffer->chains, secondary);
            secondary->executed = 1;
            continue;
        }
        gfx_mem_requirements requirements = {};
        gfx_secondary_list_mem_requirements(&requirements, &buffer->draw_state, secondary);
        gfxp_nested_call call = {secondary};
        const uint32_t status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_nested_emit, &call);
        if (status != 0)
            return status;
        secondary->executed = 1;
    }
    return 0;
}

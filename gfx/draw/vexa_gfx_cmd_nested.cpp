// Secondary command lists merged into a primary's chains.

#include "gfx/draw/vexa_gfx_cmd_nested.h"

#include <string.h>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_query.h"
#include "gfx/blit/vexa_blit_setup.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_draw_state.h"
#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/draw/vexa_gfx_render_pass.h"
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

uint32_t gfxp_job_kind(const uint8_t *job)
{
    return uint32_t(gfx_desc_get(job - GFX_JOB_PREFIX_SIZE, {8, 0, 64}));
}

// Calls `visit` on each job of the chain in order; the next job is read
// first, so `visit` may link the job elsewhere.
template <typename F> void gfxp_each_job(const gfx_job_chain *chain, F visit)
{
    for (uint8_t *job = chain->first_job; job != nullptr;) {
        uint8_t *following = reinterpret_cast<uint8_t *>(gfx_desc_get(job, GFX_JOB_NEXT));
        visit(job);
        if (job == chain->last_job)
            break;
        job = following;
    }
}

constexpr uint32_t GFXP_NESTING_DEPTH = 8;

// Memory an execution copied: addresses inside `from` are re-pointed into
// `to`.
struct gfxp_region {
    const uint8_t *from;
    uint8_t *to;
    uint32_t size;
};

// One execution of a secondary: the first after its recording links the
// secondary's own jobs, every later one links copies of them and copies the
// draw blocks they read, every address of the copied memory re-pointed at
// the copies.
struct gfxp_execution {
    gfx_cmd_cursor *cursor;
    bool copy;
    gfxp_region *regions;
    uint32_t region_count;
    uint32_t region_capacity;
    // The blocks copied, and their copies (linked through `next`), in
    // gfxp_each_block's order at the execution's start.
    const gfx_draw_block **originals;
    uint32_t block_count;
    gfx_draw_block *first_block;
    gfx_draw_block *last_block;
};

void gfxp_add_region(gfxp_execution &x, const uint8_t *from, uint8_t *to, uint32_t size)
{
    if (x.region_count < x.region_capacity)
        x.regions[x.region_count++] = {from, to, size};
}

// Where the execution's copy of `address` lies; the address itself when the
// execution copied nothing there (memory the copies share).
uint64_t gfxp_map(const gfxp_execution &x, uint64_t address)
{
    for (uint32_t i = 0; i < x.region_count; i++) {
        const uint64_t from = reinterpret_cast<uintptr_t>(x.regions[i].from);
        if (address >= from && address - from < x.regions[i].size)
            return reinterpret_cast<uintptr_t>(x.regions[i].to) + (address - from);
    }
    return address;
}

template <typename T> T *gfxp_map_pointer(const gfxp_execution &x, T *pointer)
{
    return reinterpret_cast<T *>(gfxp_map(x, reinterpret_cast<uintptr_t>(pointer)));
}

// Calls `visit` on each draw block whose records the list's jobs may read:
// its own, then once per list those of the lists it executed.
template <typename F> void gfxp_each_block(const gfx_job_chain_list *list, uint32_t depth, F &visit)
{
    for (gfx_draw_block *b = list->draw_blocks; b != nullptr; b = gfx_draw_block_next(b))
        visit(b);
    if (depth + 1 >= GFXP_NESTING_DEPTH)
        return;
    for (const gfx_executed_list *e = list->first_executed; e != nullptr; e = e->next) {
        bool seen = false;
        for (const gfx_executed_list *f = list->first_executed; f != e; f = f->next)
            seen = seen || f->list == e->list;
        if (!seen)
            gfxp_each_block(e->list, depth + 1, visit);
    }
}

// The job of `to` at the place `job` has among `from`'s jobs (NULL: not
// one of them).
uint8_t *gfxp_counterpart(const gfx_job_chain *from, const gfx_job_chain *to, const uint8_t *job)
{
    uint8_t *found = nullptr, *at = to->first_job;
    gfxp_each_job(from, [&](uint8_t *own) {
        if (own == job && found == nullptr)
            found = at;
        if (at != nullptr)
            at = at == to->last_job ? nullptr : reinterpret_cast<uint8_t *>(gfx_desc_get(at, GFX_JOB_NEXT));
    });
    return found;
}

// The note `r` anew for `referrer`, the job that reads the noted address in
// this execution. In a copy the referrer gets a uniform block of its own
// holding the address re-pointed at the execution's copies, and a copy of
// its uniform-buffer table naming that block: the original's stay as they
// are. Every address a copy reads of other copied memory goes through here.
gfx_job_reference *gfxp_repoint(const gfxp_execution &x, const gfx_job_reference *r, uint8_t *referrer)
{
    auto *note = static_cast<gfx_job_reference *>(gfxp_cursor_take_host(x.cursor, sizeof(gfx_job_reference)));
    *note = *r;
    note->next = nullptr;
    note->referrer = referrer;
    if (!x.copy)
        return note;
    note->target = gfxp_map_pointer(x, r->target);
    uint8_t *block = gfxp_cursor_take_gpu(x.cursor, r->block_bytes, 16);
    memcpy(block, r->block, r->block_bytes);
    uint64_t address;
    memcpy(&address, r->block + r->word, sizeof address);
    address = gfxp_map(x, address);
    memcpy(block + r->word, &address, sizeof address);
    // The table the referrer names now: another note of it may have copied
    // the table already.
    const gfx_desc_field field = {uint16_t(r->table_field), 0, 64};
    const auto *current = reinterpret_cast<const uint64_t *>(gfx_desc_get(referrer, field));
    auto *table = reinterpret_cast<uint64_t *>(gfxp_cursor_take_gpu(x.cursor, 8u * r->entries, 8));
    memcpy(table, current, 8u * r->entries);
    const uint32_t entries = uint32_t(r->table[r->slot] & 0xFFFu) + 1u;
    table[r->slot] = gfx_uniform_buffer_word(reinterpret_cast<uintptr_t>(block), entries);
    gfx_desc_set(referrer, field, reinterpret_cast<uintptr_t>(table));
    note->block = block;
    note->table = table;
    return note;
}

// New notes of the references among the jobs `from`'s notes name, for the
// chain that links this execution's jobs (`from`'s, or their copies).
gfx_job_reference *gfxp_references_of(const gfxp_execution &x, const gfx_job_chain *from)
{
    gfx_job_reference *first = nullptr, **at = &first;
    for (const gfx_job_reference *r = from->references; r != nullptr; r = r->next) {
        uint8_t *referrer = x.copy ? gfxp_map_pointer(x, r->referrer) : r->referrer;
        if (x.copy && referrer == r->referrer)
            continue; // not copied: gfxp_list_copyable refuses such a list
        *at = gfxp_repoint(x, r, referrer);
        at = &(*at)->next;
    }
    return first;
}

// What new notes of `notes` take.
void gfxp_references_size(gfx_mem_requirements *accumulator, const gfx_job_reference *notes, bool copy)
{
    for (const gfx_job_reference *r = notes; r != nullptr; r = r->next) {
        gfx_mem_requirements_add_host(accumulator, uint32_t(sizeof(gfx_job_reference)), 8);
        if (copy) {
            gfx_mem_requirements_add_gpu(accumulator, r->block_bytes, 16);
            gfx_mem_requirements_add_gpu(accumulator, 8u * r->entries, 8);
        }
    }
}

// The chain that links an execution's jobs takes their notes too, so that
// a list that executed the secondary can itself be copied.
void gfxp_add_references(gfx_job_chain *to, gfx_job_reference *notes)
{
    if (notes == nullptr)
        return;
    gfx_job_reference *tail = notes;
    while (tail->next != nullptr)
        tail = tail->next;
    tail->next = to->references;
    to->references = notes;
}

// The jobs an execution links for `chain`: its own, or copies placed in
// the primary's command memory, linked among themselves with the indices
// kept, the GPU's header words cleared and the addresses the copies read
// of one another re-pointed; with the notes of those addresses.
gfx_job_chain gfxp_jobs_of(gfxp_execution &x, const gfx_job_chain *chain)
{
    gfx_job_chain jobs = {};
    jobs.job_counter = chain->job_counter;
    jobs.kind = chain->kind;
    if (!x.copy) {
        jobs.first_job = chain->first_job;
        jobs.last_job = chain->last_job;
        jobs.references = gfxp_references_of(x, chain);
        return jobs;
    }
    gfxp_each_job(chain, [&](uint8_t *job) {
        const uint32_t kind = gfxp_job_kind(job);
        const uint32_t size = gfx_job_kind_size(kind);
        uint8_t *copy = gfx_job_place(x.cursor, size, kind);
        memcpy(copy, job, size);
        gfxp_add_region(x, job, copy, size);
        gfx_desc_set(copy, GFX_JOB_NEXT, 0);
        if (jobs.last_job != nullptr)
            gfx_desc_set(jobs.last_job, GFX_JOB_NEXT, reinterpret_cast<uint64_t>(copy));
        else
            jobs.first_job = copy;
        jobs.last_job = copy;
    });
    // The original may have run already; the copy is new work.
    gfx_job_chain_reset_jobs(&jobs);
    jobs.references = gfxp_references_of(x, chain);
    return jobs;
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

// `to` is told its event's objects of `from` through new nodes, in
// `from`'s order: the secondary keeps its own for the next execution.
void gfxp_attach_copies(gfx_job_chain *to, const gfx_job_chain *from, gfx_cmd_cursor *cursor)
{
    gfx_attach_node *first = nullptr, **at = &first;
    for (const gfx_attach_node *n = from->attached; n != nullptr; n = n->next) {
        auto *node = static_cast<gfx_attach_node *>(gfxp_cursor_take_host(cursor, sizeof(gfx_attach_node)));
        node->object = n->object;
        node->next = nullptr;
        *at = node;
        at = &node->next;
    }
    gfx_job_chain_attach_list(to, first);
}

// What an execution's links carry over from `from` besides its jobs.
void gfxp_take_notices(gfx_job_chain *to, const gfx_job_chain *from, const gfx_job_chain *jobs, gfx_cmd_cursor *cursor)
{
    gfxp_attach_copies(to, from, cursor);
    gfx_job_chain_copy_query_slots(to, from, cursor);
    gfxp_add_references(to, jobs->references);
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

void gfxp_merge_chains(gfx_draw_state *state, gfxp_execution &x, gfx_job_chain_list *list,
                       const gfx_job_chain_list *secondary)
{
    gfx_cmd_cursor *cursor = x.cursor;
    const gfx_pass_views &pass = state->pass;
    gfx_job_chain *fragment = pass.fragment_chain[0];
    for (const gfx_job_chain *c = secondary->first; c != nullptr;) {
        const gfx_job_chain *next = c->next;
        if (c->kind == GFX_CHAIN_GPU && (c->stream_mask & GFX_STREAM_VERTEX_TILER) != 0) {
            // Draw work joins the view chain of its layer.
            const uint32_t layer = c->layer_index < GFX_PASS_MAX_VIEWS ? c->layer_index : 0;
            gfx_job_chain *to = pass.vertex_chain[layer] != nullptr ? pass.vertex_chain[layer] : pass.vertex_chain[0];
            if (to != nullptr) {
                const gfx_job_chain jobs = gfxp_jobs_of(x, c);
                gfxp_append_jobs(to, &jobs);
                to->exclusive_mask |= c->exclusive_mask;
                to->stream_mask |= c->stream_mask & GFX_STREAM_SECONDARY;
                to->large_heap |= c->large_heap;
                to->vertex_total += c->vertex_total;
                gfxp_take_notices(to, c, &jobs, cursor);
                if (jobs.last_job != nullptr)
                    gfx_job_chain_list_set_record(list, GFX_PENDING_VERTEX, jobs.last_job);
            }
        } else if (c->kind == GFX_CHAIN_GPU) {
            // Other GPU work runs on the secondary stream beside the pass.
            gfx_job_chain *to = list->last;
            if (to == nullptr || to->stream_mask != GFX_STREAM_SECONDARY) {
                to = gfxp_new_chain(cursor, list->sync, GFX_CHAIN_GPU, GFX_STREAM_SECONDARY, GFX_SECONDARY_EXCLUSIVE);
                gfxp_insert_before(list, to, nullptr);
            }
            const gfx_job_chain jobs = gfxp_jobs_of(x, c);
            gfxp_append_jobs(to, &jobs);
            gfxp_take_notices(to, c, &jobs, cursor);
            if (jobs.last_job != nullptr)
                gfx_job_chain_list_set_record(list, GFX_PENDING_SECONDARY, jobs.last_job);
        } else if ((c->stream_mask & GFX_STREAM_FRAGMENT) != 0 && fragment != nullptr) {
            // Fragment work is renumbered into the pass's fragment chain.
            const gfx_job_chain jobs = gfxp_jobs_of(x, c);
            gfxp_each_job(&jobs, [&](uint8_t *job) {
                gfx_job_link(fragment, job);
                gfx_job_chain_list_set_record(list, GFX_PENDING_FRAGMENT, job);
            });
            fragment->exclusive_mask |= c->exclusive_mask;
            gfxp_take_notices(fragment, c, &jobs, cursor);
        } else {
            // A soft event the pass must wait for, ahead of its view chains.
            gfx_job_chain *wait =
                gfxp_new_chain(cursor, list->sync, GFX_CHAIN_SOFT_WAIT, GFX_STREAM_SOFT_WAIT, c->exclusive_mask);
            wait->soft_event_address = c->soft_event_address;
            wait->gate_update_mask = c->gate_update_mask;
            gfx_job_chain *before = gfxp_view_chains(pass);
            gfxp_insert_before(list, wait, before);
            if (next != nullptr && next->kind == GFX_CHAIN_GPU && next->first_job != nullptr &&
                gfxp_job_kind(next->first_job) == GFX_JOB_CACHE_FLUSH) {
                gfx_job_chain *flush =
                    gfxp_new_chain(cursor, list->sync, GFX_CHAIN_GPU, next->stream_mask, next->exclusive_mask);
                flush->gate_update_mask = next->gate_update_mask;
                // All its jobs, not the flush alone: the rest would be lost.
                const gfx_job_chain jobs = gfxp_jobs_of(x, next);
                flush->first_job = jobs.first_job;
                flush->last_job = jobs.last_job;
                flush->job_counter = next->job_counter;
                gfxp_take_notices(flush, next, &jobs, cursor);
                gfxp_insert_before(list, flush, before);
                next = next->next;
            }
        }
        c = next;
    }
}

// Patch records of the secondary's passes: kept inside this pass. Only a
// first execution has them (see gfxp_copyable).
void gfxp_patch_records(const gfx_draw_state *state, gfx_job_chain_list *list, const gfx_job_chain_list *secondary)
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
}

// Tile barriers recorded without the views get their copies now.
void gfxp_view_copies(const gfx_draw_state *state, gfx_cmd_cursor *cursor, const gfx_job_chain_list *secondary)
{
    const gfx_pass_views &pass = state->pass;
    for (auto *node = static_cast<const gfx_view_aux_node *>(secondary->view_aux_nodes); node != nullptr;
         node = node->next) {
        if (node->kind != 0 || node->draw_record == nullptr)
            continue;
        for (uint32_t v = 1; v < pass.view_count && v < GFX_PASS_MAX_VIEWS; v++) {
            if (pass.vertex_chain[v] == nullptr)
                continue;
            // The barrier may have run already (the secondary executes any
            // number of times): the copy is new work, of the barrier's kind.
            const auto *barrier = static_cast<const uint8_t *>(node->draw_record);
            uint8_t *copy = gfx_job_place(cursor, GFX_JOB_TEMPLATE_SIZE, gfxp_job_kind(barrier));
            memcpy(copy, barrier, GFX_JOB_TEMPLATE_SIZE);
            gfx_job_chain fresh = {};
            fresh.first_job = fresh.last_job = copy;
            gfx_job_chain_reset_jobs(&fresh);
            gfx_job_link(pass.vertex_chain[v], copy);
        }
    }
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

uint32_t gfxp_block_count(const gfx_job_chain_list *secondary)
{
    uint32_t blocks = 0;
    auto count = [&](const gfx_draw_block *) { blocks++; };
    gfxp_each_block(secondary, 0, count);
    return blocks;
}

// The memory a copy of the secondary may re-point into: its chains' jobs,
// and two pieces (records, GPU area) per draw block.
uint32_t gfxp_region_count(const gfx_job_chain_list *secondary)
{
    uint32_t regions = 2 * gfxp_block_count(secondary);
    for (const gfx_job_chain *c = secondary->first; c != nullptr; c = c->next)
        gfxp_each_job(c, [&](uint8_t *) { regions++; });
    return regions;
}

// What every execution writes besides the merged chains: the notices'
// nodes, the executed-list node and, for a later execution, the copies of
// the jobs and of the draw blocks, their notes and the execution's map.
void gfxp_execution_requirements(gfx_mem_requirements *accumulator, const gfx_job_chain_list *secondary)
{
    const bool copy = secondary->executed != 0;
    uint32_t host = uint32_t(sizeof(gfx_executed_list)), slots = 0;
    for (const gfx_job_chain *c = secondary->first; c != nullptr; c = c->next) {
        for (const gfx_attach_node *n = c->attached; n != nullptr; n = n->next)
            host += uint32_t(sizeof(gfx_attach_node));
        slots += gfx_job_chain_query_slots_size(c);
        gfxp_references_size(accumulator, c->references, copy);
        if (copy)
            gfxp_each_job(c,
                          [&](uint8_t *job) { gfx_job_size_add(accumulator, gfx_job_kind_size(gfxp_job_kind(job))); });
    }
    if (copy) {
        auto blocks = [&](const gfx_draw_block *block) {
            gfx_draw_block_copy_size(accumulator);
            gfxp_references_size(accumulator, block->references, true);
        };
        gfxp_each_block(secondary, 0, blocks);
        gfx_mem_requirements_add_host(accumulator, gfxp_region_count(secondary) * uint32_t(sizeof(gfxp_region)), 8);
        gfx_mem_requirements_add_host(accumulator, gfxp_block_count(secondary) * uint32_t(sizeof(void *)), 8);
    }
    gfx_mem_requirements_add_host(accumulator, host, 8);
    if (slots != 0)
        gfx_mem_requirements_add_gpu(accumulator, slots, 8);
}

// An execution of `secondary`; a copy takes its map and copies the draw
// blocks first, so that the jobs' copies can be re-pointed at them.
gfxp_execution gfxp_execution_begin(gfx_cmd_cursor *cursor, const gfx_job_chain_list *secondary)
{
    gfxp_execution x = {};
    x.cursor = cursor;
    x.copy = secondary->executed != 0;
    if (!x.copy)
        return x;
    x.region_capacity = gfxp_region_count(secondary);
    x.regions = static_cast<gfxp_region *>(gfxp_cursor_take_host(cursor, x.region_capacity * sizeof(gfxp_region)));
    const uint32_t blocks = gfxp_block_count(secondary);
    x.originals = static_cast<const gfx_draw_block **>(gfxp_cursor_take_host(cursor, blocks * sizeof(void *)));
    auto copy = [&](const gfx_draw_block *block) {
        if (x.block_count == blocks)
            return;
        x.originals[x.block_count++] = block;
        gfx_draw_block *own = gfx_draw_block_copy(cursor, block);
        gfxp_add_region(x, block->records, own->records, GFX_DRAW_BLOCK_RECORDS * GFX_DRAW_RECORD_SIZE);
        gfxp_add_region(x, block->gpu_area, own->gpu_area, GFX_DRAW_BLOCK_GPU_AREA);
        if (x.last_block != nullptr)
            x.last_block->next = own;
        else
            x.first_block = own;
        x.last_block = own;
    };
    gfxp_each_block(secondary, 0, copy);
    return x;
}

// The draw record's words that name a draw's jobs: its tiler or
// index-driven job, its vertex job, its vertex draw descriptor.
const uint32_t gfxp_record_jobs[] = {GFX_DRAW_RECORD_TILER_JOB, GFX_DRAW_RECORD_VERTEX_JOB, GFX_DRAW_RECORD_DATA};

// Once every job is copied: the blocks' copies name the copied jobs, draws
// whose index range the scan finds start with an open range again, the
// copied draw-call and scan jobs read the copied blocks, and `list` resets
// the copies' ranges before each later submission as it does its own.
void gfxp_execution_end(gfxp_execution &x, gfx_job_chain_list *list)
{
    gfx_draw_block *own = x.first_block;
    for (uint32_t k = 0; k < x.block_count && own != nullptr; k++) {
        const gfx_draw_block *block = x.originals[k];
        gfx_draw_block *next = own->next;
        for (uint32_t d = 0; d < own->draw_count && d < GFX_DRAW_BLOCK_RECORDS; d++) {
            uint8_t *record = own->records + d * GFX_DRAW_RECORD_SIZE;
            for (uint32_t at : gfxp_record_jobs) {
                const gfx_desc_field field = {uint16_t(at), 0, 64};
                gfx_desc_set(record, field, gfxp_map(x, gfx_desc_get(record, field)));
            }
            if (gfx_desc_get(record, {uint16_t(GFX_DRAW_RECORD_SCAN_VARIANT), 0, 32}) != 0xFFFFFFFFu) {
                gfx_desc_set(record, {uint16_t(GFX_DRAW_RECORD_MIN_INDEX), 0, 32}, 0xFFFFFFFFu);
                gfx_desc_set(record, {uint16_t(GFX_DRAW_RECORD_MAX_INDEX), 0, 32}, 0);
            }
        }
        gfx_job_reference **at = &own->references;
        for (const gfx_job_reference *r = block->references; r != nullptr; r = r->next) {
            uint8_t *referrer = gfxp_map_pointer(x, r->referrer);
            if (referrer == r->referrer)
                continue; // the job is not among this execution's
            *at = gfxp_repoint(x, r, referrer);
            at = &(*at)->next;
        }
        gfx_job_chain_list_add_block(list, own);
        own = next;
    }
}

// The executing list remembers the secondary: it resets what the secondary
// keeps before each later submission and finds a reset of it.
void gfxp_note_executed(gfx_job_chain_list *list, gfx_cmd_cursor *cursor, gfx_job_chain_list *secondary)
{
    auto *node = static_cast<gfx_executed_list *>(gfxp_cursor_take_host(cursor, sizeof(gfx_executed_list)));
    gfx_job_chain_list_add_executed(list, node, secondary);
    secondary->executed = 1;
}

// Whether the GPU finds every job of the list through its chain or through
// noted addresses, so that copies of the jobs, re-pointed, run as the jobs
// do. A plain draw's jobs are completed through its draw record, which the
// copied block names the copies in, and the block through noted addresses
// of its draw-call job; a draw with draw-time passes (whose records, layer
// tables and bindings name its jobs), an indirect or several-view draw, an
// indirect dispatch (which writes into its job) and patch records (clamped
// to the pass where they lie) keep the list where it lies.
bool gfxp_list_copyable(const gfx_job_chain_list *list, uint32_t depth)
{
    if (depth == GFXP_NESTING_DEPTH || list->patch_nodes != nullptr)
        return false;
    for (const gfx_draw_block *b = list->draw_blocks; b != nullptr; b = gfx_draw_block_next(b))
        if (b->in_place)
            return false;
    // Tile barriers' per-view copies are made anew from the barrier by
    // every execution, and clears' are not made by any; a draw's node names
    // its draw record.
    for (auto *node = static_cast<const gfx_view_aux_node *>(list->view_aux_nodes); node != nullptr; node = node->next)
        if (node->kind == 1)
            return false;
    for (const gfx_job_chain *c = list->first; c != nullptr; c = c->next) {
        if (c->patched_jobs != 0)
            return false;
        // A reference a copy could not re-point.
        for (const gfx_job_reference *r = c->references; r != nullptr; r = r->next)
            if (gfxp_counterpart(c, c, r->referrer) == nullptr || gfxp_counterpart(c, c, r->target) == nullptr)
                return false;
        bool known = true;
        gfxp_each_job(c, [&](uint8_t *job) { known = known && gfx_job_kind_size(gfxp_job_kind(job)) != 0; });
        if (!known)
            return false;
    }
    for (const gfx_executed_list *e = list->first_executed; e != nullptr; e = e->next)
        if (!gfxp_list_copyable(e->list, depth + 1))
            return false;
    return true;
}

bool gfxp_copyable(const gfx_command_buffer *buffer)
{
    return buffer->draw_state.sorter.block == nullptr && gfxp_list_copyable(buffer->chains, 0);
}

// ---- Per-view jobs of an execution inside a pass ---------------------------

// The secondary-execution program's storage buffers, one per range its
// binding gives: the table index of each, and the bytes the program reads
// of it (its interface's sizes).
struct gfxp_view_range_symbol {
    uint32_t index;
    uint8_t rest[GFX_COMPUTE_SYMBOL_STRIDE - 4];
};
static_assert(sizeof(gfxp_view_range_symbol) == GFX_COMPUTE_SYMBOL_STRIDE, "the symbols' stride");
const gfxp_view_range_symbol gfxp_view_range_symbols[GFX_COMPUTE_VIEW_RANGES] = {{0, {}}, {1, {}}, {2, {}},
                                                                                 {3, {}}, {4, {}}, {5, {}}};
const gfx_compute_interface_entry gfxp_view_range_sizes[GFX_COMPUTE_VIEW_RANGES] = {
    {32, 0, 0}, {32, 0, 0}, {192, 0, 0}, {192, 0, 0}, {48, 0, 0}, {48, 0, 0}};

uint32_t gfxp_pass_view_count(const gfx_draw_state *state)
{
    const uint32_t views = state->pass.view_count;
    return views < GFX_LIST_VIEWS ? views : GFX_LIST_VIEWS;
}

bool gfxp_view_program(gfx_compute_program *program, gfx_aux_job *aux, const gfx_device *device)
{
    if (!gfx_compute_program_from_builtin(program, device, GFX_BUILTIN_EXECUTE_SECONDARY))
        return false;
    gfx_aux_job_init(aux, program, program->tls_bytes != 0, false, nullptr);
    return true;
}

void gfxp_view_jobs_size(gfx_mem_requirements *accumulator, const gfx_draw_state *state)
{
    gfx_compute_program program;
    gfx_aux_job aux;
    const uint32_t views = gfxp_pass_view_count(state);
    if (views == 0 || !gfxp_view_program(&program, &aux, state->device))
        return;
    for (uint32_t v = 0; v < views; v++) {
        gfx_dispatch_requirements one = {};
        gfx_aux_job_size(&aux, &one, state->device);
        gfx_size_alignment set = {0, 0};
        gfx_internal_resources_size(&set, 0, &gfx_builtin_storage_buffer_layouts[GFX_COMPUTE_VIEW_RANGES]);
        gfx_mem_requirements_add_gpu(&one.memory, gfx_mem_size_saturate(set.size), uint32_t(set.alignment));
        // The program's storage comes from the device's shared buffers.
        const gfx_tls_requirement &storage = one.storage[0];
        one.memory.heap_size = gfx_mem_size_saturate(uint64_t(one.memory.heap_size) + storage.bytes);
        if (one.memory.heap_alignment < storage.alignment)
            one.memory.heap_alignment = storage.alignment;
        one.memory.thread_storage_mask |= storage.mask;
        gfx_mem_requirements_merge(accumulator, &one.memory);
    }
}

// Per view a job of the secondary-execution program, which the pass's view
// record (its tiler block and storage pair) and the secondary's are bound
// to; the pass's view then takes the secondary's tiler block. View 0's job
// goes with the pass's draws, the others' into their views' chains.
void gfxp_view_jobs(gfx_draw_state *state, gfx_dispatch_memory *memory, gfx_job_chain_list *list,
                    const gfx_job_chain_list *secondary)
{
    gfx_compute_program program;
    gfx_aux_job aux;
    const uint32_t views = gfxp_pass_view_count(state);
    if (views == 0 || !gfxp_view_program(&program, &aux, state->device))
        return;
    const uint32_t one[3] = {1, 1, 1};
    for (uint32_t v = 0; v < views; v++) {
        // A view the secondary placed no blocks for keeps the pass's own:
        // binding it would take the pass's tiler block away.
        gfx_fbd_result own;
        memcpy(&own, secondary->view_records[v], sizeof own);
        if (own.tiler_block == 0)
            continue;
        gfx_internal_resources record;
        memset(&record, 0, sizeof record);
        gfx_stage_memory sm = {memory->cursor->gpu, memory->default_sampler, nullptr};
        gfx_internal_resources_storage_buffers(&record, &sm, GFX_COMPUTE_VIEW_RANGES, 0);
        memory->cursor->gpu = sm.cursor;
        gfx_compute_resources ranges = {reinterpret_cast<uint8_t *>(record.stage.storage_buffer_addresses), 0,
                                        GFX_COMPUTE_VIEW_RANGES, gfxp_view_range_sizes,
                                        reinterpret_cast<const uint8_t *>(gfxp_view_range_symbols)};
        gfx_compute_bind_view_ranges(list->view_records[v], secondary->view_records[v], &ranges);
        uint8_t *job = gfx_aux_job_write_unlinked(&aux, state->device, memory, one, &record.stage);
        job[GFX_JOB_BARRIER.byte] |= GFX_JOB_FLAG_BARRIER;
        gfx_job_chain *chain = state->pass.vertex_chain[v];
        if (v == 0 || chain == nullptr) {
            gfx_job_sorter_add(&state->sorter, job);
            continue;
        }
        job[GFX_JOB_BARRIER.byte] |= GFX_JOB_FLAG_DEPENDENCY_GATE;
        const uint16_t before = chain->job_counter;
        gfx_job_link(chain, job);
        gfx_desc_set(job, GFX_JOB_DEPENDENCY1, before);
    }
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

void gfxp_splice_emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
{
    gfx_secondary_list_splice(buffer->chains, cursor, static_cast<gfxp_nested_call *>(data)->secondary);
}

} // namespace

uint32_t gfx_job_kind_size(uint32_t kind)
{
    switch (kind) {
    case GFX_JOB_NULL:
        return GFX_JOB_SIZE_NULL;
    case GFX_JOB_WRITE_VALUE:
        return GFX_WRITE_VALUE_JOB_SIZE;
    case GFX_JOB_CACHE_FLUSH:
        return GFX_JOB_SIZE_CACHE_FLUSH;
    case GFX_JOB_COMPUTE:
        return GFX_JOB_SIZE_COMPUTE;
    case GFX_JOB_VERTEX:
        return GFX_JOB_SIZE_VERTEX;
    case GFX_JOB_TILER:
        return GFX_JOB_SIZE_TILER;
    case GFX_JOB_FRAGMENT:
        return GFX_JOB_SIZE_FRAGMENT;
    case GFX_JOB_INDEX_DRIVEN:
        return GFX_JOB_SIZE_INDEX_DRIVEN;
    default:
        return 0;
    }
}

void gfx_secondary_list_mem_requirements(gfx_mem_requirements *accumulator, const gfx_draw_state *state,
                                         const gfx_job_chain_list *secondary)
{
    gfx_job_sorter_finish_requirements(&state->sorter, accumulator);
    const uint32_t chains = secondary->count * GFXP_NEW_CHAINS_PER_CHAIN;
    if (chains != 0)
        gfx_mem_requirements_add_host(accumulator, chains * uint32_t(sizeof(gfx_job_chain)), 8);
    for (uint32_t i = gfxp_view_copy_count(state, secondary); i != 0; i--)
        gfx_job_size_add(accumulator, GFX_JOB_TEMPLATE_SIZE);
    gfxp_view_jobs_size(accumulator, state);
    gfxp_execution_requirements(accumulator, secondary);
}

void gfx_secondary_list_splice_requirements(gfx_mem_requirements *accumulator, const gfx_job_chain_list *secondary)
{
    if (secondary->count != 0)
        gfx_mem_requirements_add_host(accumulator, secondary->count * uint32_t(sizeof(gfx_job_chain)), 8);
    gfxp_execution_requirements(accumulator, secondary);
}

void gfx_secondary_list_execute(gfx_draw_state *state, gfx_dispatch_memory *memory, gfx_job_chain_list *list,
                                gfx_job_chain_list *secondary)
{
    gfxp_execution x = gfxp_execution_begin(memory->cursor, secondary);
    // 1. The pass's draws so far go first. The secondary's own jobs are
    // made submittable again only when they are the ones linked: copies
    // leave the jobs another primary links untouched.
    if (!x.copy)
        gfx_job_chain_list_prepare(secondary);
    gfx_job_sorter_finish(&state->sorter, list, memory);
    // 2. The secondary's draws take the pass's view blocks.
    gfxp_view_jobs(state, memory, list, secondary);
    // 3. The chains.
    if (secondary->framebuffer_block != nullptr)
        list->framebuffer_block = secondary->framebuffer_block;
    list->kinds |= secondary->kinds;
    list->draw_block_counter = secondary->draw_block_counter;
    gfxp_merge_chains(state, x, list, secondary);
    // 4 and 5.
    gfxp_execution_end(x, list);
    gfxp_patch_records(state, list, secondary);
    gfxp_view_copies(state, memory->cursor, secondary);
    // 6. The secondary keeps its draw blocks and nested lists; the list
    // reaches them through the secondary.
    gfxp_note_executed(list, memory->cursor, secondary);
}

void gfx_secondary_list_splice(gfx_job_chain_list *list, gfx_cmd_cursor *cursor, gfx_job_chain_list *secondary)
{
    gfxp_execution x = gfxp_execution_begin(cursor, secondary);
    for (const gfx_job_chain *c = secondary->first; c != nullptr; c = c->next) {
        // A record of the list's own, so that the secondary keeps its order.
        auto *chain = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(cursor, sizeof(gfx_job_chain)));
        *chain = *c;
        const gfx_job_chain jobs = gfxp_jobs_of(x, c);
        chain->first_job = jobs.first_job;
        chain->last_job = jobs.last_job;
        memset(chain->work, 0, sizeof chain->work);
        chain->allocation_event = nullptr;
        chain->attached = nullptr;
        chain->query_slots = nullptr;
        chain->references = nullptr;
        chain->sync = list->sync;
        gfxp_take_notices(chain, c, &jobs, cursor);
        gfx_job_chain_append(list, chain);
    }
    gfxp_execution_end(x, list);
    list->current = nullptr;
    gfxp_note_executed(list, cursor, secondary);
}

uint32_t gfx_cmd_execute_nested(gfx_command_buffer *buffer, uint32_t count, gfx_command_buffer *const *buffers)
{
    for (uint32_t i = 0; i < count; i++) {
        gfx_job_chain_list *secondary = buffers[i]->chains;
        // A later execution links copies of the jobs; jobs the GPU also
        // finds elsewhere cannot be copied, and a primary never runs itself.
        if (secondary == buffer->chains || (secondary->executed != 0 && !gfxp_copyable(buffers[i])))
            return GFX_STATUS_ALREADY_EXECUTED;
        // A copy reads the jobs and blocks of the lists the secondary
        // executed: not once one of them has given its memory back.
        if (secondary->executed != 0 && !gfx_job_chain_list_current(secondary))
            return GFX_STATUS_SECONDARY_RESET;
        gfx_mem_requirements requirements = {};
        gfxp_nested_call call = {secondary};
        uint32_t status;
        if (buffer->current_pass == nullptr) {
            gfx_secondary_list_splice_requirements(&requirements, secondary);
            status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_splice_emit, &call);
        } else {
            gfx_secondary_list_mem_requirements(&requirements, &buffer->draw_state, secondary);
            status = gfx_cmd_buffer_record(buffer, &requirements, gfxp_nested_emit, &call);
        }
        if (status != 0)
            return status;
    }
    return 0;
}

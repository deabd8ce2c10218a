// The job sorter of a render pass: identifiers, the 27 ordered lists, draw
// blocks with their scan jobs, and the concatenation at the end of a pass;
// the preload fragment jobs of passes that read the tile buffer.

#include "gfx/submit/vexa_gfx_job_sorter.h"

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// Counters wrap within 13 bits for blocks and 14 bits for jobs before their base is added, so an
// identifier never falls below its base.
constexpr uint16_t gfxp_block_mask = 0x1fff;
constexpr uint16_t gfxp_job_mask = 0x3fff;
constexpr uint32_t gfxp_scan_buffers = 2;
constexpr uint32_t gfxp_scan_uniform_bytes = 16;
constexpr uint32_t gfxp_scan_address_bytes = 16; // the two bindings' addresses
constexpr uint32_t gfxp_scan_notes = 2;
// Type 1 shifted past the lowest bit of the type byte.
constexpr uint8_t gfxp_null_type_byte = 2;
constexpr uint8_t gfxp_gate_flags = GFX_JOB_FLAG_BARRIER | GFX_JOB_FLAG_DEPENDENCY_GATE;
// The capture pair and compute finals use fixed identifiers instead of counted ones, so a later
// job can name them without knowing which draw made them.
constexpr uint16_t gfxp_pair_first = 4;
constexpr uint16_t gfxp_pair_second = 5;
constexpr uint16_t gfxp_compute_final = 6;
constexpr uint32_t gfxp_small_registers = 32;
constexpr uint32_t gfxp_jit_region_bytes = 32;

// The numbers set the order in the chain, because gfx_job_sorter_end_pass walks the lists upwards.
// Gaps are reached by offset: sequence job k goes to list 4 + k, trailing job k to 17 + k, and the
// second pair uses 24 and 25.
enum : uint32_t {
    GFXP_LIST_FIRST = 0,
    GFXP_LIST_SECOND_STAGE = 1,
    GFXP_LIST_SCAN = 2,
    GFXP_LIST_LEADING = 3,
    GFXP_LIST_SEQUENCE = 4,
    GFXP_LIST_SINGLE = 15,
    GFXP_LIST_SECOND_SINGLE = 16,
    GFXP_LIST_TRAILING = 17,
    GFXP_LIST_TRAILING_ONE = 22,
    GFXP_LIST_PAIR = 23,
    GFXP_LIST_SECOND_PAIR = 24,
    GFXP_LIST_MAIN = 26,
};

// The lists are the positions of a draw's jobs.
static_assert(uint32_t(GFXP_LIST_SECOND_STAGE) == GFX_JOB_POSITION_INDEX_SCAN, "");
static_assert(uint32_t(GFXP_LIST_SCAN) == GFX_JOB_POSITION_DRAWCALLS, "");
static_assert(uint32_t(GFXP_LIST_LEADING) == GFX_JOB_POSITION_VERTEX, "");
static_assert(uint32_t(GFXP_LIST_SEQUENCE) == GFX_JOB_POSITION_TESS_CONTROL, "");
static_assert(uint32_t(GFXP_LIST_SEQUENCE) + GFX_SORTER_SEQUENCE - 1 == GFX_JOB_POSITION_TESS_EVALUATION, "");
static_assert(uint32_t(GFXP_LIST_SINGLE) == GFX_JOB_POSITION_ADJACENCY, "");
static_assert(uint32_t(GFXP_LIST_SECOND_SINGLE) == GFX_JOB_POSITION_GEOM_REORDER, "");
static_assert(uint32_t(GFXP_LIST_TRAILING) == GFX_JOB_POSITION_GEOM_COUNT, "");
static_assert(uint32_t(GFXP_LIST_TRAILING_ONE) == GFX_JOB_POSITION_GEOM_OUTPUT, "");
static_assert(uint32_t(GFXP_LIST_PAIR) == GFX_JOB_POSITION_XFB, "");
static_assert(uint32_t(GFXP_LIST_SECOND_PAIR) == GFX_JOB_POSITION_PG_PREPARE, "");
static_assert(uint32_t(GFXP_LIST_MAIN) == GFX_JOB_POSITION_TILER, "");
// The main list has to be the last one, so that in a pass without interleaving its jobs follow
// those of all other lists.
static_assert(uint32_t(GFXP_LIST_MAIN) + 1 == GFX_SORTER_LISTS, "");
static_assert(gfxp_pair_first == GFX_XFB_PREPARE_JOB_INDEX && gfxp_pair_second == GFX_XFB_CAPTURE_JOB_INDEX, "");
static_assert(GFX_DRAW_BLOCK_RECORDS == GFX_DRAW_BATCH_DRAWS && GFX_DRAW_RECORD_SIZE == sizeof(drawcall_description),
              "");

uint16_t gfxp_index(const uint8_t *job)
{
    return uint16_t(gfx_desc_get(job, GFX_JOB_INDEX));
}

uint8_t *gfxp_next(const uint8_t *job)
{
    return reinterpret_cast<uint8_t *>(gfx_desc_get(job, GFX_JOB_NEXT));
}

// Sets the index and the first dependency only; a second dependency already in the job is left
// alone.
void gfxp_set_header(uint8_t *job, uint16_t index, uint16_t dependency)
{
    gfx_desc_set(job, GFX_JOB_INDEX, index);
    gfx_desc_set(job, GFX_JOB_DEPENDENCY1, dependency);
}

// The link lives in the job itself, so a job can be in only one list at a time. Its old link is
// cleared here, which matters for jobs copied from a template.
void gfxp_list_append(gfx_sorter_list *list, uint8_t *job)
{
    gfx_desc_set(job, GFX_JOB_NEXT, 0);
    if (list->last != nullptr)
        gfx_desc_set(list->last, GFX_JOB_NEXT, reinterpret_cast<uint64_t>(job));
    else
        list->first = job;
    list->last = job;
    list->count++;
}

// Returns null on an empty list. The popped job still holds its old link, which gfxp_chain_append
// overwrites. Emptying the list also clears last, otherwise the next append would write into a job
// that has left.
uint8_t *gfxp_list_pop(gfx_sorter_list *list)
{
    uint8_t *job = list->first;
    if (job == nullptr)
        return nullptr;
    list->first = gfxp_next(job);
    if (list->first == nullptr)
        list->last = nullptr;
    list->count--;
    return job;
}

// Reads the 64-bit chunk value stored in the prefix in front of a job, so it may only be given
// jobs that have this prefix.
uint64_t gfxp_chunk(const uint8_t *job)
{
    return gfx_desc_get(job - GFX_JOB_PREFIX_SIZE, {0, 0, 64});
}

// Appends a job that already carries its identifiers to the chain.
void gfxp_chain_append(gfx_job_chain *chain, uint8_t *job)
{
    uint8_t *last = chain->last_job;
    if (last != nullptr) {
        gfx_desc_set(last, GFX_JOB_NEXT, reinterpret_cast<uint64_t>(job));
        // The link was just written into a job of another chunk, so that job's header is passed to
        // the sync callback. No call is made when both jobs share a chunk or no callback is set.
        if (gfxp_chunk(last) != gfxp_chunk(job) && chain->sync != nullptr && chain->sync->sync_range != nullptr)
            chain->sync->sync_range(chain->sync->target, last, GFX_JOB_HEADER_SIZE + 8);
    } else {
        chain->first_job = job;
    }
    chain->last_job = job;
    gfx_desc_set(job, GFX_JOB_NEXT, 0);
}

// Files a job with the next identifier and dependency e; e becomes it.
void gfxp_file(gfx_job_sorter *sorter, uint32_t list, uint8_t *job, uint16_t *e)
{
    uint16_t id = gfxp_job_sorter_next_id(sorter);
    gfxp_set_header(job, id, *e);
    *e = id;
    gfxp_list_append(&sorter->lists[list], job);
}

// Adds what one gfxp_scan_job call takes: uniforms and bindings, the job itself and the notes. A
// missing program adds nothing, as no job is written for it.
void gfxp_scan_size(gfx_dispatch_requirements *r, const gfx_aux_job *aux, const gfx_device *device)
{
    if (aux->program == nullptr)
        return;
    gfx_size_alignment a = {0, 0};
    gfx_internal_resources_size(&a, gfxp_scan_uniform_bytes, &gfx_builtin_storage_buffer_layouts[gfxp_scan_buffers]);
    gfx_mem_requirements_add_gpu(&r->memory, uint32_t(a.size), uint32_t(a.alignment));
    gfx_aux_job_size(aux, r, device);
    // The notes of the block addresses the job reads.
    gfx_mem_requirements_add_host(&r->memory, gfxp_scan_notes * uint32_t(sizeof(gfx_job_reference)), 8);
}

// Notes that `job` reads `target` at byte `word` of `block`, the table's
// entry `slot`; a job that cannot be noted keeps the block where it lies.
void gfxp_note_block(gfx_draw_block *block, gfx_cmd_cursor *cursor, uint8_t *job, const uint8_t *target, uint8_t *data,
                     uint32_t bytes, uint32_t word, const gfx_internal_resources &record, const gfx_aux_job *aux,
                     uint32_t slot)
{
    gfx_job_reference *note =
        gfx_job_reference_take(cursor, job, target, data, bytes, word, &record.stage, &aux->program->ubo, slot);
    if (note == nullptr) {
        // Without a note the address inside the job could not be found again, so the block is
        // marked as one that must not move.
        block->in_place = 1;
        return;
    }
    // Notes are pushed at the front, so the newest comes first; their order carries no meaning
    // here.
    note->next = block->references;
    block->references = note;
}

// The draw-call job or the index scan of a block: not linked, filed by the
// caller.
uint8_t *gfxp_scan_job(gfx_aux_job *aux, gfx_job_sorter *sorter, gfx_draw_block *block, gfx_dispatch_memory *memory,
                       bool index_scan)
{
    gfx_internal_resources record;
    memset(&record, 0, sizeof record);
    gfx_stage_memory sm = {memory->cursor->gpu, memory->default_sampler, nullptr};
    gfx_internal_resources_storage_buffers(&record, &sm, gfxp_scan_buffers, gfxp_scan_uniform_bytes);
    // The resources were placed through a copy of the cursor. The advanced position has to be
    // stored back before the job is written, or the job would be placed over them.
    memory->cursor->gpu = sm.cursor;
    uint64_t addresses[gfxp_scan_buffers];
    uint32_t sizes[gfxp_scan_buffers];
    gfx_draw_block_bindings(sorter, block, index_scan, addresses, sizes);
    for (uint32_t i = 0; i < gfxp_scan_buffers; i++) {
        record.stage.storage_buffer_addresses[i] = addresses[i];
        record.stage.storage_buffer_sizes[i] = sizes[i];
    }
    // The draw-call programs' "default_uniform": the pilot address.
    if (!index_scan) {
        const uint64_t pilot = gfx_draw_block_pilot_pointer(block);
        memcpy(record.uniform_data, &pilot, sizeof pilot);
    }
    uint32_t groups[3];
    gfx_draw_block_groups(sorter, block, groups);
    uint8_t *job = gfx_aux_job_write_unlinked(aux, sorter->device, memory, groups, &record.stage);
    gfx_cmd_cursor *cursor = memory->cursor;
    // Byte 8 is the second of the two 8-byte addresses, the one gfx_draw_block_bindings fills with
    // the records.
    gfxp_note_block(block, cursor, job, block->records,
                    reinterpret_cast<uint8_t *>(record.stage.storage_buffer_addresses), gfxp_scan_address_bytes, 8,
                    record, aux, GFX_RESERVED_UBO_BUFFER_ADDRESSES);
    // The pilot address is at byte 0 of the uniform data and is written for the draw-call job
    // only, so the index scan gets no such note.
    if (!index_scan)
        gfxp_note_block(block, cursor, job, block->gpu_area, record.uniform_data, gfxp_scan_uniform_bytes, 0, record,
                        aux, GFX_DRIVER_UNIFORMS_UBO);
    return job;
}

} // namespace

// Gives every record an empty index range, with the minimum at its largest value and the maximum
// at 0, so that the first index found replaces both. It has to run again before a block is used
// again, since old ranges would otherwise widen the new ones.
void gfx_draw_block_reset_ranges(gfx_draw_block *block, const gfx_job_sync *sync)
{
    for (uint32_t r = 0; r < GFX_DRAW_BLOCK_RECORDS; r++) {
        uint8_t *record = block->records + r * GFX_DRAW_RECORD_SIZE;
        const uint32_t min = 0xFFFFFFFFu, max = 0;
        memcpy(record + GFX_DRAW_RECORD_MIN_INDEX, &min, 4);
        memcpy(record + GFX_DRAW_RECORD_MAX_INDEX, &max, 4);
        // Eight bytes from the minimum cover both values, which relies on the maximum following it
        // directly in the record.
        if (sync != nullptr && sync->sync_range != nullptr)
            sync->sync_range(sync->target, record + GFX_DRAW_RECORD_MIN_INDEX, 8);
    }
}

gfx_draw_block *gfx_draw_block_next(const gfx_draw_block *block)
{
    return block->next;
}

// Blocks have a single link, so a block may be in one list only, and adding it cuts whatever
// followed it.
void gfx_job_chain_list_add_block(gfx_job_chain_list *list, gfx_draw_block *block)
{
    block->next = nullptr;
    if (list->last_draw_block != nullptr)
        list->last_draw_block->next = block;
    else
        list->draw_blocks = block;
    list->last_draw_block = block;
}

// Advances first and then adds the base, so a counter of 0x3fff wraps to 0 and yields
// GFX_JOB_ID_BASE itself. After 16384 calls identifiers repeat.
uint16_t gfxp_job_sorter_next_id(gfx_job_sorter *sorter)
{
    sorter->job_counter = uint16_t((sorter->job_counter + 1u) & gfxp_job_mask);
    return uint16_t(sorter->job_counter + GFX_JOB_ID_BASE);
}

// Loads the scan programs and adds up their memory twice: requirements also holds the room for a
// draw block, while scans holds only the jobs written when a block is closed.
void gfx_job_sorter_init(gfx_job_sorter *sorter, gfx_device *device)
{
    memset(sorter, 0, sizeof *sorter);
    sorter->device = device;
    static const uint32_t ids[GFX_SCAN_VARIANTS + 1] = {GFX_BUILTIN_DRAWCALLS, GFX_BUILTIN_DRAWCALLS_INDIRECT,
                                                        GFX_BUILTIN_DRAWCALLS_TESSGEOM, GFX_BUILTIN_INDEX_SCAN};
    gfx_dispatch_requirements *r = &sorter->requirements;
    gfx_mem_requirements_add_gpu(&r->memory, GFX_DRAW_BLOCK_SIZE, 64);
    // The loop runs one past the variants: the last entry is the index scan, which goes to
    // two_stage instead of the scan array.
    for (uint32_t i = 0; i <= GFX_SCAN_VARIANTS; i++) {
        const bool present = gfx_compute_program_from_builtin(&sorter->scan_programs[i], device, ids[i]);
        gfx_aux_job *aux = i < GFX_SCAN_VARIANTS ? &sorter->scan[i] : &sorter->two_stage;
        gfx_aux_job_init(aux, present ? &sorter->scan_programs[i] : nullptr, sorter->scan_programs[i].tls_bytes != 0,
                         false, nullptr);
        // The block's register demand decides the allocation.
        aux->private_state = i < GFX_SCAN_VARIANTS ? 1 : 0;
        gfxp_scan_size(r, aux, device);
        gfxp_scan_size(&sorter->scans, aux, device);
    }
    gfx_job_sorter_reset(sorter);
    // The reset does not touch this field, so a value set later survives from one recording to the
    // next.
    sorter->d2 = 1;
}

// Drops the open block, the null job and all lists without freeing anything, since their memory
// belongs to cursors. The device, programs and requirements are kept.
void gfx_job_sorter_reset(gfx_job_sorter *sorter)
{
    // Identifiers of different command buffers start apart.
    uint64_t seed = reinterpret_cast<uintptr_t>(sorter) >> 3;
    sorter->block_counter = uint16_t(seed & gfxp_block_mask);
    sorter->job_counter = uint16_t(seed & gfxp_job_mask);
    sorter->block = nullptr;
    sorter->null_job = nullptr;
    memset(sorter->lists, 0, sizeof sorter->lists);
    sorter->interleave = 0;
    sorter->state = GFX_SORTER_STATE_FIRST;
    sorter->current_type = 0;
    sorter->type_pending = 0;
    sorter->dependent_count = 0;
}

namespace {

constexpr uint32_t gfxp_records_bytes = GFX_DRAW_BLOCK_RECORDS * GFX_DRAW_RECORD_SIZE;

// A block node with its records and GPU area from the cursor, owned by the
// cursor's current chunk.
gfx_draw_block *gfxp_block_place(gfx_cmd_cursor *cursor)
{
    auto *block = reinterpret_cast<gfx_draw_block *>(gfxp_cursor_take_gpu(cursor, sizeof(gfx_draw_block), 8));
    memset(block, 0, sizeof *block);
    block->records = gfxp_cursor_take_gpu(cursor, gfxp_records_bytes, 8);
    block->gpu_area = gfxp_cursor_take_gpu(cursor, GFX_DRAW_BLOCK_GPU_AREA, 64);
    if (cursor->memory != nullptr && cursor->memory->gpu_stream.chunk_count != 0) {
        const gfx_cmd_stream *s = &cursor->memory->gpu_stream;
        // Chunk starts are kept in a ring, so the newest is at count - 1 modulo the ring size. It
        // is read after the three takes above, because each of them may have opened a new chunk.
        block->chunk = reinterpret_cast<uint64_t>(s->chunk_start[(s->chunk_count - 1u) % GFX_CMD_STREAM_RING]);
    }
    return block;
}

} // namespace

// Copies a block into memory of its own. The whole structure is assigned first, so the pointers
// and the chunk of the new place are saved before and put back after, or the copy would share the
// records of its source.
gfx_draw_block *gfx_draw_block_copy(gfx_cmd_cursor *cursor, const gfx_draw_block *block)
{
    gfx_draw_block *copy = gfxp_block_place(cursor);
    uint8_t *records = copy->records, *area = copy->gpu_area;
    const uint64_t chunk = copy->chunk;
    *copy = *block;
    copy->next = nullptr;
    // The notes point at jobs that read the source block, so the copy starts with none.
    copy->references = nullptr;
    copy->chunk = chunk;
    copy->records = records;
    copy->gpu_area = area;
    if (block->records != nullptr)
        memcpy(records, block->records, gfxp_records_bytes);
    else
        memset(records, 0, gfxp_records_bytes);
    // The GPU gathers the draws' pilot code here anew.
    memset(area, 0, GFX_DRAW_BLOCK_GPU_AREA);
    return copy;
}

// Has to match the three takes in gfxp_block_place in size and alignment; a change to one needs
// the same change in the other.
void gfx_draw_block_copy_size(gfx_mem_requirements *accumulator)
{
    gfx_mem_requirements_add_gpu(accumulator, uint32_t(sizeof(gfx_draw_block)), 8);
    gfx_mem_requirements_add_gpu(accumulator, gfxp_records_bytes, 8);
    gfx_mem_requirements_add_gpu(accumulator, GFX_DRAW_BLOCK_GPU_AREA, 64);
}

// Returns the record for the next draw and opens a block if none is open. The slot is not claimed
// until gfx_job_sorter_add_draw raises draw_count, so two calls in a row return the same record.
uint8_t *gfx_draw_block_alloc(gfx_job_sorter *sorter, gfx_cmd_cursor *cursor, uint32_t draw_flags)
{
    gfx_draw_block *block = sorter->block;
    if (block == nullptr) {
        block = gfxp_block_place(cursor);
        sorter->block_counter = uint16_t((sorter->block_counter + 1u) & gfxp_block_mask);
        block->id = uint16_t(sorter->block_counter + GFX_BLOCK_ID_BASE);
        memset(block->records, 0, gfxp_records_bytes);
        gfx_draw_block_reset_ranges(block, nullptr);
        sorter->block = block;
        // One null job serves the whole pass, whatever its number of blocks.
        // gfx_job_sorter_end_pass clears the pointer, so the next pass makes a new one.
        if (sorter->null_job == nullptr) {
            uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_NULL, GFX_JOB_NULL);
            memset(job, 0, GFX_JOB_SIZE_NULL);
            job[GFX_JOB_TYPE.byte] = gfxp_null_type_byte;
            job[GFX_JOB_BARRIER.byte] = GFX_JOB_FLAG_BARRIER;
            gfx_desc_set(job, GFX_JOB_INDEX, GFX_NULL_JOB_INDEX);
            sorter->null_job = job;
        }
    }
    // Flags add up over the draws of a block, so a single draw can change which scan program the
    // whole block uses.
    block->flags = uint8_t(block->flags | draw_flags);
    return block->records + uint32_t(block->draw_count) * GFX_DRAW_RECORD_SIZE;
}

// Writes to the record that gfx_draw_block_alloc last returned, so it belongs between that call
// and gfx_job_sorter_add_draw, which moves on to the next record.
void gfx_draw_block_set_data(gfx_job_sorter *sorter, const void *data, uint32_t length, uint32_t value)
{
    gfx_draw_block *block = sorter->block;
    if (block == nullptr || block->draw_count >= GFX_DRAW_BLOCK_RECORDS)
        return;
    uint8_t *record = block->records + uint32_t(block->draw_count) * GFX_DRAW_RECORD_SIZE;
    const uint64_t address = reinterpret_cast<uintptr_t>(data);
    memcpy(record + GFX_DRAW_RECORD_DATA, &address, 8);
    memcpy(record + GFX_DRAW_RECORD_VALUE, &value, 4);
    // Keeps the longest length over the draws of the block; a shorter one changes nothing.
    if (length > block->max_length)
        block->max_length = length;
}

void gfx_job_sorter_add_first(gfx_job_sorter *sorter, uint8_t *job)
{
    gfxp_list_append(&sorter->lists[GFXP_LIST_FIRST], job);
}

void gfx_job_sorter_add(gfx_job_sorter *sorter, uint8_t *job)
{
    gfxp_list_append(&sorter->lists[GFXP_LIST_MAIN], job);
}

// Jobs added here are counted apart, so gfx_job_sorter_end_pass can leave them out when it
// compares the main list with the leading list.
void gfx_job_sorter_add_dependent(gfx_job_sorter *sorter, uint8_t *job)
{
    gfxp_list_append(&sorter->lists[GFXP_LIST_MAIN], job);
    sorter->dependent_count++;
}

// Files each job of a draw in the list for its position and chains their identifiers through e,
// then claims the draw's record. With only a leading and a single job, the leading one gets n and
// no dependency, the single one gets n + 1 and waits for n, and the final job waits for n + 1.
void gfx_job_sorter_add_draw(gfx_job_sorter *sorter, gfx_job_chain_list *list, gfx_dispatch_memory *memory,
                             const gfx_draw_jobs *jobs, bool indirect)
{
    uint16_t e = 0;
    if (jobs->leading != nullptr)
        gfxp_file(sorter, GFXP_LIST_LEADING, jobs->leading, &e);
    if (jobs->single != nullptr)
        gfxp_file(sorter, GFXP_LIST_SINGLE, jobs->single, &e);

    uint16_t ids[GFX_SORTER_SEQUENCE] = {};
    for (uint32_t k = 0; k < jobs->sequence_count && k < GFX_SORTER_SEQUENCE; k++) {
        uint32_t l = GFXP_LIST_SEQUENCE + k;
        // The later passes of tessellation wait for the job two places
        // back; the two pass-4 jobs share one identifier.
        const uint32_t waits_for = gfx_draw_job_dependency(l);
        // An earlier job of this sequence is looked up in ids; any other answer means the job
        // simply waits for the one filed before it.
        uint16_t dependency =
            waits_for >= GFXP_LIST_SEQUENCE && waits_for < l ? ids[waits_for - GFXP_LIST_SEQUENCE] : e;
        // The counter is not advanced here, so the job takes the identifier that was handed out
        // last.
        uint16_t id = l == GFX_JOB_POSITION_TESS_PASS4_POINT ? uint16_t(sorter->job_counter + GFX_JOB_ID_BASE)
                                                             : gfxp_job_sorter_next_id(sorter);
        gfxp_set_header(jobs->sequence[k], id, dependency);
        gfxp_list_append(&sorter->lists[l], jobs->sequence[k]);
        ids[k] = id;
        e = id;
    }
    if (jobs->second_single != nullptr)
        gfxp_file(sorter, GFXP_LIST_SECOND_SINGLE, jobs->second_single, &e);
    for (uint32_t k = 0; k < jobs->trailing_count && k < GFX_SORTER_TRAILING; k++) {
        // A lone trailing job goes to list 22, while three go to 17, 18 and 19. The choice also
        // matters at the end of the pass, where a filled list 22 rules out interleaving.
        uint32_t l = jobs->trailing_count == 1 ? GFXP_LIST_TRAILING_ONE : GFXP_LIST_TRAILING + k;
        gfxp_file(sorter, l, jobs->trailing[k], &e);
    }
    // The tiler job waits for the draw's chains, not for its capture or
    // query passes, which read what those chains wrote.
    const uint16_t chains = e;
    if (jobs->pair[0] != nullptr && jobs->pair[1] != nullptr) {
        uint8_t *a = jobs->pair[0], *b = jobs->pair[1];
        // The prepare job waits for the draw's chains and for the capture
        // of the draw before it.
        gfx_desc_set(a, GFX_JOB_INDEX, gfxp_pair_first);
        gfx_desc_set(a, GFX_JOB_DEPENDENCY1, e);
        gfx_desc_set(a, GFX_JOB_DEPENDENCY2, gfxp_pair_second);
        a[GFX_JOB_BARRIER.byte] |= GFX_JOB_FLAG_DEPENDENCY_GATE;
        gfx_desc_set(b, GFX_JOB_INDEX, gfxp_pair_second);
        // The capture job waits for its own prepare job. As every pair uses the same two
        // identifiers, e is not advanced, and nothing filed later waits for the pair through it.
        gfx_desc_set(b, GFX_JOB_DEPENDENCY1, gfxp_pair_first);
        gfxp_list_append(&sorter->lists[GFXP_LIST_PAIR], a);
        gfxp_list_append(&sorter->lists[GFXP_LIST_PAIR], b);
    }
    // The second job waits for the first if both are present, because gfxp_file moves e on.
    for (uint32_t k = 0; k < 2; k++)
        if (jobs->second_pair[k] != nullptr)
            gfxp_file(sorter, GFXP_LIST_SECOND_PAIR + k, jobs->second_pair[k], &e);

    if (jobs->final != nullptr) {
        uint8_t *job = jobs->final;
        // Takes e back to the value from before the capture and query jobs.
        e = chains;
        gfxp_set_header(job, GFX_FINAL_JOB_INDEX, e);
        uint8_t type = uint8_t(job[GFX_JOB_TYPE.byte] >> 1);
        // At a change of job type, or while one is pending, the second dependency names the index
        // all final jobs share. A job with no first dependency is then given 1 instead of 0.
        if (type != sorter->current_type || sorter->type_pending) {
            sorter->current_type = type;
            sorter->type_pending = 0;
            gfx_desc_set(job, GFX_JOB_DEPENDENCY2, GFX_FINAL_JOB_INDEX);
            if (e == 0)
                gfx_desc_set(job, GFX_JOB_DEPENDENCY1, 1);
        }
        // Has to be read before the append below, after which the last job would be this one. A
        // compute final right before the draw replaces the second dependency chosen above.
        const uint8_t *last = sorter->lists[GFXP_LIST_MAIN].last;
        if (sorter->state == GFX_SORTER_STATE_COMPUTE && last != nullptr && gfxp_index(last) == gfxp_compute_final)
            gfx_desc_set(job, GFX_JOB_DEPENDENCY2, gfxp_compute_final);
        gfxp_list_append(&sorter->lists[GFXP_LIST_MAIN], job);
    }

    gfx_draw_block *block = sorter->block;
    // A draw without a record has had its jobs filed by now, but it takes no slot in the block.
    if (jobs->record == nullptr || block == nullptr)
        return;
    // Jobs of the draw-time passes read the draw's jobs and records through
    // bindings of their own; an indirect draw's parameters are written where
    // the draw's blocks lie.
    const bool passes = jobs->single != nullptr || jobs->sequence_count != 0 || jobs->second_single != nullptr ||
                        jobs->trailing_count != 0 || jobs->pair[0] != nullptr || jobs->pair[1] != nullptr ||
                        jobs->second_pair[0] != nullptr || jobs->second_pair[1] != nullptr;
    if (passes || indirect || jobs->in_place)
        block->in_place = 1;
    if (jobs->index_scan) {
        block->scan_count++;
        block->second_stage = 1;
    }
    uint64_t data;
    // The address comes from gfx_draw_block_set_data; records start out zeroed, so 0 means that
    // none was set.
    memcpy(&data, jobs->record + GFX_DRAW_RECORD_DATA, 8);
    if (data != 0 && !jobs->emulated)
        jobs->record[GFX_DRAW_RECORD_FLAGS] |= GFX_DRAW_RECORD_HAS_DATA;
    if (indirect)
        block->indirect_count++;
    block->draw_count++;
    // Closing at once keeps draw_count below the limit for any open block, so the next
    // gfx_draw_block_alloc never points past the records.
    if (block->draw_count >= GFX_DRAW_BLOCK_RECORDS)
        gfx_draw_block_close(sorter, list, memory);
}

// Writes the scan jobs of the open block and hands the block to the list. Without an open block it
// does nothing, so calling it twice is harmless.
void gfx_draw_block_close(gfx_job_sorter *sorter, gfx_job_chain_list *list, gfx_dispatch_memory *memory)
{
    gfx_draw_block *block = sorter->block;
    if (block == nullptr)
        return;
    sorter->block = nullptr;
    // Works on a copy, so the extra bit affects the choice of program but is not stored in the
    // block.
    uint8_t flags = block->flags;
    if (sorter->state != GFX_SORTER_STATE_FIRST)
        flags |= GFX_DRAW_KIND_SECOND_DIMENSION;
    // The builtin numbers of the variants follow one another, so the difference is the index into
    // the scan array.
    const uint32_t variant = gfx_drawcall_job_shader(flags, sorter->d2) - GFX_BUILTIN_DRAWCALLS;
    // A block whose draws were all dropped has nothing to complete; the
    // index scan goes first and the draw-call job waits for it.
    const bool draws = block->draw_count != 0;
    // Without an index scan the draw-call job depends on identifier 1, the same one the index scan
    // itself waits for.
    uint16_t scanned = 1;
    if (draws && block->second_stage && sorter->two_stage.program != nullptr) {
        uint8_t *job = gfxp_scan_job(&sorter->two_stage, sorter, block, memory, true);
        scanned = gfxp_job_sorter_next_id(sorter);
        gfxp_set_header(job, scanned, 1);
        gfxp_list_append(&sorter->lists[GFXP_LIST_SECOND_STAGE], job);
    }
    gfx_aux_job *aux = &sorter->scan[variant];
    if (draws && aux->program != nullptr) {
        // Takes the larger of the two register demands: a block that needs 48 with a program that
        // needs 32 gives 48. It is set anew for each block, since the job description is shared by
        // all of them.
        aux->registers = block->registers > aux->program->registers ? block->registers : aux->program->registers;
        uint8_t *job = gfxp_scan_job(aux, sorter, block, memory, false);
        gfxp_set_header(job, block->id, scanned);
        gfx_desc_set(job, GFX_JOB_DEPENDENCY2, block->id);
        gfxp_list_append(&sorter->lists[GFXP_LIST_SCAN], job);
    }
    // The list resets the block's ranges whenever it is submitted again.
    gfx_job_chain_list_add_block(list, block);
}

void gfx_draw_block_bindings(const gfx_job_sorter *sorter, const gfx_draw_block *block, bool index_scan,
                             uint64_t addresses[2], uint32_t sizes[2])
{
    // The index scan has no use for the first binding and gets address and size 0. The draw-call
    // job gets size 0 too while no region is set, so the slot stays in place and the records
    // remain second.
    addresses[0] = index_scan ? 0 : sorter->jit_region;
    sizes[0] = index_scan || sorter->jit_region == 0 ? 0 : gfxp_jit_region_bytes;
    addresses[1] = reinterpret_cast<uint64_t>(block->records);
    sizes[1] = GFX_DRAWCALL_ARRAY_BYTES;
}

uint64_t gfx_draw_block_pilot_pointer(const gfx_draw_block *block)
{
    return reinterpret_cast<uintptr_t>(block->gpu_area);
}

void gfx_draw_block_groups(const gfx_job_sorter *sorter, const gfx_draw_block *block, uint32_t groups[3])
{
    // A dispatch dimension of 0 would make the job invalid, not empty.
    groups[0] = block->draw_count != 0 ? block->draw_count : 1u;
    groups[1] = sorter->d2 != 0 ? sorter->d2 : 1u;
    groups[2] = 1;
}

// The block has to be closed first, because closing files scan jobs that end_pass then moves into
// the chain.
void gfx_job_sorter_finish(gfx_job_sorter *sorter, gfx_job_chain_list *list, gfx_dispatch_memory *memory)
{
    gfx_draw_block_close(sorter, list, memory);
    gfx_job_sorter_end_pass(sorter, list, memory);
}

void gfx_job_sorter_finish_requirements(const gfx_job_sorter *sorter, gfx_mem_requirements *accumulator)
{
    // Only an open block still has scan jobs to write. Its own memory was taken when it was
    // opened, so just the scans are added, and the question has to be asked before the pass is
    // finished.
    if (sorter->block != nullptr)
        gfx_mem_requirements_merge(accumulator, &sorter->scans.memory);
}

// Moves all lists into the current chain in list order, places the null job behind the draw-call
// jobs and leaves the sorter empty for the next pass. The leading and main lists may be woven
// together instead of following each other.
void gfx_job_sorter_end_pass(gfx_job_sorter *sorter, gfx_job_chain_list *list, gfx_dispatch_memory *)
{
    gfx_job_chain *chain = list->current;
    gfx_sorter_list *lists = sorter->lists;
    // Without a chain the pass's jobs have nowhere to go; they must not be
    // carried into the next pass either.
    if (chain == nullptr) {
        memset(lists, 0, sizeof sorter->lists);
        sorter->dependent_count = 0;
    }
    // Main jobs without the dependent ones, which leaves one per draw to compare with the leading
    // jobs.
    const uint32_t n = lists[GFXP_LIST_MAIN].count - sorter->dependent_count;
    const uint32_t leading = lists[GFXP_LIST_LEADING].count;
    // Weaving needs a leading job for each counted main job and no sequence, single or lone
    // trailing jobs in between, as those would have to run between the two lists.
    sorter->interleave = lists[GFXP_LIST_SEQUENCE].count == 0 && lists[GFXP_LIST_SINGLE].count == 0 &&
                         lists[GFXP_LIST_TRAILING_ONE].count == 0 && n == leading;
    for (uint32_t l = 0; l < GFX_SORTER_LISTS; l++) {
        gfx_sorter_list *list_l = &lists[l];
        if (list_l->count == 0)
            continue;
        // List 9 is the sixth sequence list and 21 the fifth trailing one. Only the first job of a
        // short list gets the flags; with 9 or more jobs the list is left as it is.
        if ((l == 9 || l == 15 || l == 16 || l == 21) && list_l->count <= 8)
            list_l->first[GFX_JOB_BARRIER.byte] |= gfxp_gate_flags;
        if (l == GFXP_LIST_LEADING && sorter->interleave) {
            gfx_sorter_list *main = &lists[GFXP_LIST_MAIN];
            // A few leading jobs go ahead; after that one main job and one leading job alternate.
            // With a lead of 2 and four draws the order is L1 L2 M1 L3 M2 L4 M3 M4.
            for (uint32_t i = 0; i < GFX_SORTER_INTERLEAVE_LEAD && list_l->count != 0; i++)
                gfxp_chain_append(chain, gfxp_list_pop(list_l));
            while (main->count != 0 || list_l->count != 0) {
                uint8_t *job = gfxp_list_pop(main);
                if (job != nullptr) {
                    gfxp_chain_append(chain, job);
                    // Compute finals go as they come, without taking a turn.
                    if (sorter->state == GFX_SORTER_STATE_COMPUTE && gfxp_index(job) == gfxp_compute_final)
                        continue;
                }
                if (list_l->count != 0)
                    gfxp_chain_append(chain, gfxp_list_pop(list_l));
            }
            // The main list has been emptied here too, so the loop passes over it when it gets
            // there.
            continue;
        }
        // Popping empties the list, so its ends and its count are saved for the null job below.
        uint8_t *first = list_l->first, *last = list_l->last;
        const uint32_t count = list_l->count;
        while (list_l->count != 0)
            gfxp_chain_append(chain, gfxp_list_pop(list_l));
        if (l == GFXP_LIST_SCAN && sorter->null_job != nullptr) {
            uint8_t *null_job = sorter->null_job;
            // The null job has two dependency fields. One or two scan jobs can be named in them,
            // but more than two cannot, so the barrier flags are set instead. When the counts
            // match or there are no leading jobs, the first scan job alone is named.
            if (n == leading || leading == 0) {
                gfx_desc_set(null_job, GFX_JOB_DEPENDENCY1, gfxp_index(first));
            } else if (count > 2) {
                null_job[GFX_JOB_BARRIER.byte] |= gfxp_gate_flags;
            } else {
                gfx_desc_set(null_job, GFX_JOB_DEPENDENCY1, gfxp_index(first));
                if (last != first)
                    gfx_desc_set(null_job, GFX_JOB_DEPENDENCY2, gfxp_index(last));
            }
            gfxp_chain_append(chain, null_job);
        }
    }
    memset(sorter->lists, 0, sizeof sorter->lists);
    sorter->dependent_count = 0;
    sorter->null_job = nullptr;
}

// ---- Preload passes --------------------------------------------------------

void gfx_preload_init(gfx_preload_record *record, gfx_device *device, uint8_t flag)
{
    memset(record, 0, sizeof *record);
    record->device = device;
    gfx_compute_program_from_builtin(&record->program, device, GFX_BUILTIN_FRAGMENT_PILOTS);
    gfx_pipeline_descriptor_size(nullptr, &record->requirements, nullptr);
    gfx_mem_requirements_add_gpu(&record->requirements, GFX_PRELOAD_DESCRIPTOR_EXTRA, 64);
    record->enabled[0] = (device->flags & GFX_INIT_PROTECTED) == 0;
    record->enabled[1] = flag == 0;
    gfx_preload_reset(record);
}

// Forgets the blocks without freeing them, as they belong to the cursor. The framebuffer template
// and the enabled entries stay.
void gfx_preload_reset(gfx_preload_record *record)
{
    record->first = record->last = nullptr;
    record->count = 0;
    record->registers = 64;
}

// Stores one table entry and returns the new number of entries. A new block is taken when there is
// none or the last one is full, so entries keep their order across blocks.
uint32_t gfx_preload_add(gfx_preload_record *record, const gfx_preload_source *source, uint32_t registers,
                         uint64_t descriptor, gfx_cmd_cursor *cursor)
{
    gfx_preload_block *block = record->last;
    if (block == nullptr || block->count >= GFX_PRELOAD_BLOCK_ENTRIES) {
        block = static_cast<gfx_preload_block *>(gfxp_cursor_take_host(cursor, sizeof(gfx_preload_block)));
        block->next = nullptr;
        block->count = 0;
        block->table = gfxp_cursor_take_gpu(cursor, GFX_PRELOAD_TABLE_SIZE, 64);
        if (record->last != nullptr)
            record->last->next = block;
        else
            record->first = block;
        record->last = block;
    }
    if (record->count == 0) {
        // The first program's render state says how many registers it has.
        uint32_t allocation = source->render_state != nullptr
                                  ? uint32_t(gfx_desc_get(source->render_state, GFX_RS_REGISTER_ALLOCATION))
                                  : 0;
        // Only the first entry after a reset decides this for all that follow. 32 needs both an
        // allocation field of 2 and a demand of at most 32; a missing render state counts as 0 and
        // gives 64.
        record->registers = allocation == 2 && registers <= gfxp_small_registers ? 32 : 64;
    }
    uint8_t *entry = block->table + block->count * GFX_PRELOAD_ENTRY_SIZE;
    memcpy(entry, &descriptor, 8);
    memcpy(entry + 8, source->region, sizeof source->region);
    // The pattern replaces the top three bits of the descriptor's eighth byte, so the descriptor
    // must not need them. A byte of 0x1f with pattern 5 becomes 0xbf, and the flush reads 5 back
    // with a shift.
    entry[7] = uint8_t((entry[7] & 0x1f) | (source->sample_pattern & 7u) << 5);
    block->count++;
    return ++record->count;
}

// Reserves one fragment job and one framebuffer per entry. It relies on the count, which
// gfx_preload_flush sets back to 0, so it has to be called before the flush.
void gfx_preload_mem_requirements(const gfx_preload_record *record, gfx_mem_requirements *accumulator)
{
    if (record->count == 0)
        return;
    gfx_mem_requirements_merge(accumulator, &record->requirements);
    for (uint32_t i = 0; i < record->count; i++) {
        gfx_job_size_add(accumulator, GFX_JOB_SIZE_FRAGMENT);
        gfx_mem_requirements_add_gpu(accumulator, GFX_PRELOAD_FRAMEBUFFER_SIZE, 64);
    }
}

// Turns each entry into a fragment job with a framebuffer of its own and puts it at the front of
// the fragment chain. If there is no such chain or preloading is disabled, it returns early and
// the entries stay in the record.
void gfx_preload_flush(gfx_preload_record *record, gfx_job_chain_list *, gfx_pass_chain_state *pass,
                       gfx_cmd_cursor *cursor)
{
    gfx_job_chain *fragment = pass->fragment_chain;
    if (fragment == nullptr || !record->enabled[0] || !record->enabled[1])
        return;
    for (gfx_preload_block *block = record->first; block != nullptr; block = block->next) {
        for (uint32_t i = 0; i < block->count; i++) {
            const uint8_t *entry = block->table + i * GFX_PRELOAD_ENTRY_SIZE;
            uint16_t region[4];
            memcpy(region, entry + 8, sizeof region);
            // Each job gets its own copy, because the sample pattern written below differs from
            // entry to entry.
            uint8_t *fbd = gfxp_cursor_take_gpu(cursor, GFX_PRELOAD_FRAMEBUFFER_SIZE, 64);
            if (record->framebuffer_template != nullptr)
                memcpy(fbd, record->framebuffer_template, GFX_PRELOAD_FRAMEBUFFER_SIZE);
            else
                memset(fbd, 0, GFX_PRELOAD_FRAMEBUFFER_SIZE);
            uint32_t tiling = uint32_t(gfx_desc_get(fbd, GFX_FBD_TILING));
            gfx_desc_set(fbd, GFX_FBD_TILING, (tiling & ~7u) | (entry[7] >> 5));

            uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_FRAGMENT, GFX_JOB_FRAGMENT);
            memset(job, 0, GFX_JOB_SIZE_FRAGMENT);
            job[GFX_JOB_TYPE.byte] = gfx_job_type_byte(GFX_JOB_FRAGMENT);
            gfx_desc_set(job, GFX_JOB_INDEX, 1);
            // The shift turns the region into units of 16, rounding down: 1919 becomes 119.
            gfx_fragment_area area = {uint32_t(region[0] >> 4),
                                      uint32_t(region[1] >> 4),
                                      uint32_t(region[2] >> 4),
                                      uint32_t(region[3] >> 4),
                                      reinterpret_cast<uint64_t>(fbd),
                                      0,
                                      0};
            gfx_fragment_job_set_area(job, &area);
            // In front of the pass's own fragment work.
            gfx_desc_set(job, GFX_JOB_NEXT, reinterpret_cast<uint64_t>(fragment->first_job));
            fragment->first_job = job;
            // Only true for the first job put into an empty chain. Later jobs go in front of it,
            // so it stays the last, and gfxp_chain_append can go on from there.
            if (fragment->last_job == nullptr)
                fragment->last_job = job;
        }
    }
    gfx_preload_reset(record);
}

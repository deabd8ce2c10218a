// The jobs a render pass begins and ends with: the job chains of every
// view, the framebuffer set-up of each view, and at the end the storage
// descriptors, multisample words, tiler hierarchy and fragment jobs.

#include <stddef.h>
#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/blit/vexa_blit_query.h"
#include "gfx/blit/vexa_blit_setup.h"
#include "gfx/blit/vexa_blit_storage.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "surfaces/vexa_cobj_gpu_format.h"

// The pass's heap record leads with the state of a GPU-side region, so the
// passes that allocate on the GPU are given the record itself.
static_assert(offsetof(gfx_heap_record, region) == offsetof(jit_memory_region, base_address) &&
                  offsetof(gfx_heap_record, size) == offsetof(jit_memory_region, size_in_bytes) &&
                  offsetof(gfx_heap_record, word12) == offsetof(jit_memory_region, used_bytes) &&
                  offsetof(gfx_heap_record, commit_pages) == offsetof(jit_memory_region, pages_to_initially_commit) &&
                  offsetof(gfx_heap_record, growth_pages) == offsetof(jit_memory_region, pages_to_grow_on_page_fault) &&
                  offsetof(gfx_heap_record, status_address) == offsetof(jit_memory_region, error_flag_address),
              "the heap record's region state");
// gfx_pass_reserve_heap reads the sync record as a gfx_heap_record, so the memory taken for it
// must have that size.
static_assert(GFX_PASS_SYNC_RECORD_SIZE == sizeof(gfx_heap_record), "");
// The job stream keeps each view's result of its per-view blocks.
static_assert(sizeof(gfx_fbd_result) <= GFX_VIEW_RECORD_SIZE, "a view record holds a framebuffer result");
static_assert(GFX_PASS_MAX_VIEWS <= GFX_LIST_VIEWS, "every view of a pass has a view record");
static_assert(GFX_THREAD_STORAGE_DESC_SIZE <= GFX_PASS_VIEW_SECOND_STORAGE, "a view's storage block holds two");

namespace {

// With the next constant this forms a floor for the host memory a begin reports; the real size of
// the chains wins when it is larger.
constexpr uint32_t GFXP_BEGIN_HOST_PER_VIEW = 464;
constexpr uint32_t GFXP_BEGIN_HOST = 232;
constexpr uint32_t GFXP_END_HOST = 232;
constexpr uint32_t GFXP_DEPENDENCY_GPU = 136;
constexpr uint32_t GFXP_DEPENDENCY_GPU_BASE = 112;
constexpr uint32_t GFXP_END_JOB_GPU = 144;
constexpr uint32_t GFXP_POST_FRAME_GPU = 128;
constexpr uint32_t GFXP_VIEW_BLOCKS_GPU = 112;
// Passes of at most this many vertices call the view results' hook.
constexpr uint64_t GFXP_SMALL_GEOMETRY_VERTICES = 256;
constexpr uint32_t GFXP_SMALL_GEOMETRY_HOOK = 2168;
// Serves as the rounding step and as a limit: workgroup memory up to this size uses the device's
// own storage, anything above takes pass heap.
constexpr uint32_t GFXP_WLS_ROUNDING = 64;
// Alignment of workgroup memory in the pass heap. The end's requirements add one such block as
// slack for it.
constexpr uint32_t GFXP_WLS_BLOCK = 4096;
// Equal to 8192 by 8192 pixels; a pass of exactly that size is not yet large.
constexpr uint64_t GFXP_LARGE_PASS_PIXELS = 1ull << 26;
constexpr uint64_t GFXP_LARGE_GEOMETRY_VERTICES = 4000000;
constexpr uint8_t GFXP_NULL_JOB_TYPE = 3;
constexpr uint32_t GFXP_FRAGMENT_EXCLUSIVE_VIEW = 3;
// Fragment job areas are given in units of 16 pixels.
constexpr uint32_t GFXP_TILE_SHIFT = 4;
// Bits 0 to 5 and 9 to 12 of the tiling word. The allocation that gfx_tile_buffer_layout keeps in
// bits 24 to 31 lies outside and survives the rewrite.
constexpr uint32_t GFXP_TILING_FIELDS = 0x3Fu | 0xFu << 9;

// Indexes into the begin object's stream records, so the order must match how those are filled.
enum { GFXP_STREAM_VERTEX, GFXP_STREAM_FRAGMENT, GFXP_STREAM_EARLY };

// Sizes given with their alignment slack already counted.
void gfxp_add_gpu_sized(gfx_mem_requirements *r, uint32_t size, uint32_t alignment)
{
    // Adds the size without padding, so the caller's number must already include what alignment
    // can cost.
    r->gpu_size += size;
    if (r->gpu_alignment < alignment)
        r->gpu_alignment = alignment;
}

void gfxp_add_host_sized(gfx_mem_requirements *r, uint32_t size, uint32_t alignment)
{
    r->host_size += size;
    if (r->host_alignment < alignment)
        r->host_alignment = alignment;
}

uint32_t gfxp_view_count(const gfx_pass_begin_record *record)
{
    // A record with 0 layers counts as one layer.
    return gfx_bit_count_or(record->layers != 0 ? record->layers : 1, record->view_mask);
}

// The framebuffer record a view starts from.
uint8_t *gfxp_view_record(gfx_pass_begin_object *begin, const gfx_pass_views *views, uint32_t view)
{
    // A single-view pass uses record 0 without consulting the table. With several views, a view or
    // table entry out of range falls back to record 0 as well.
    const uint32_t index = views->view_count > 1 && view < GFX_PASS_MAX_VIEWS ? begin->view_records[view] : 0;
    return begin->framebuffers[index < GFX_VIEW_FRAMEBUFFER_RECORDS ? index : 0];
}

const gfx_view_framebuffer_head *gfxp_head(const uint8_t *record)
{
    return reinterpret_cast<const gfx_view_framebuffer_head *>(record);
}

uint32_t gfxp_recorded_views(const gfx_pass_views *views)
{
    // The per-view arrays hold GFX_PASS_MAX_VIEWS entries, so loops over them stop there even when
    // the pass has more views.
    return views->view_count < GFX_PASS_MAX_VIEWS ? views->view_count : GFX_PASS_MAX_VIEWS;
}

// The copy of view v's blocks the job stream keeps.
gfx_fbd_result gfxp_view_result(const gfx_job_chain_list *list, uint32_t v)
{
    gfx_fbd_result result;
    // The record is plain bytes, hence the copy. Changes to the returned value reach the list only
    // through gfxp_set_view_result.
    memcpy(&result, list->view_records[v], sizeof result);
    return result;
}

void gfxp_set_view_result(gfx_job_chain_list *list, uint32_t v, const gfx_fbd_result &result)
{
    memcpy(list->view_records[v], &result, sizeof result);
}

// Every view's tiler block and thread-storage pair, before any of its
// framebuffer descriptors: the view's draws point at the storage
// descriptor, which the pass's end fills once the pass's storage needs
// are known.
void gfxp_place_view_blocks(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, gfx_pass_views *views)
{
    for (uint32_t v = 0; v < gfxp_recorded_views(views); v++) {
        gfx_fbd_result result;
        gfx_pass_view_blocks_place(cursor, views->alt_storage[v], &result);
        // When the blocks carry a second storage descriptor, that is the one draws use and the one
        // gfxp_write_local_storage fills later.
        const bool second = (result.flags & GFX_FBD_RESULT_SECOND_STORAGE) != 0;
        views->local_storage[v] = reinterpret_cast<uint8_t *>(result.storage[second ? 1 : 0]);
        gfxp_set_view_result(list, v, result);
    }
}

// The results learn the descriptor and tiler block the writer gave each
// view.
void gfxp_note_view_descriptors(gfx_job_chain_list *list, const gfx_pass_views *views)
{
    // Runs after gfx_pass_setup_views, because the framebuffer and tiler pointers do not exist
    // when the view blocks are placed. The storage fields noted earlier are kept by reading each
    // result back first.
    for (uint32_t v = 0; v < gfxp_recorded_views(views); v++) {
        gfx_fbd_result result = gfxp_view_result(list, v);
        result.descriptor = reinterpret_cast<uint64_t>(views->framebuffer[v]);
        result.view_tiler_block = reinterpret_cast<uint64_t>(views->tiler_context[v]);
        gfxp_set_view_result(list, v, result);
    }
}

gfx_job_chain *gfx_pass_create_chain(gfx_cmd_cursor *cursor, gfx_job_chain_list *list, uint8_t kind, uint8_t streams,
                                     uint32_t layer)
{
    // The new chain goes onto the list at once, so the order of calls is the order of chains, and
    // list->last is the newest one.
    gfx_job_chain *chain = gfx_job_chain_new(cursor, kind, streams, layer);
    gfx_job_chain_append(list, chain);
    return chain;
}

void gfxp_chain_take_stream(gfx_job_chain *chain, const gfx_pass_stream_record &stream)
{
    chain->event_index = stream.event_index;
    // The chain refers to the stream's wait slots and does not duplicate them, so they have to
    // stay valid as long as the chain uses them.
    chain->wait_slots = stream.wait_slots;
    chain->wait_count = stream.wait_count;
    chain->exclusive_mask = stream.exclusive_mask;
    chain->gate_update_mask = stream.gate_update_mask;
}

// Creates the chains in a fixed order: view 0's vertex chain, the optional early chain, view 0's
// fragment chain, then a vertex and fragment pair for each further view. That makes 2 * views
// chains, plus one with an early chain, which is the count the begin's memory requirement uses.
void gfx_pass_create_view_chains(const gfx_pass_begin_object *begin, const gfx_pass_begin_record *record,
                                 gfx_cmd_cursor *cursor, gfx_job_chain_list *list, gfx_pass_views *views)
{
    gfx_job_chain *vertex = gfx_pass_create_chain(cursor, list, GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 0);
    gfxp_chain_take_stream(vertex, begin->streams[GFXP_STREAM_VERTEX]);
    views->vertex_chain[0] = vertex;
    if (record->early_chain != 0) {
        views->early_chain = gfx_pass_create_chain(cursor, list, GFX_CHAIN_GPU, GFX_STREAM_EARLY, 0);
        gfxp_chain_take_stream(views->early_chain, begin->streams[GFXP_STREAM_EARLY]);
    }
    gfx_job_chain *fragment = gfx_pass_create_chain(cursor, list, GFX_CHAIN_FRAGMENT, GFX_STREAM_FRAGMENT, 0);
    gfxp_chain_take_stream(fragment, begin->streams[GFXP_STREAM_FRAGMENT]);
    views->fragment_chain[0] = fragment;
    // Later views share the event index of view 0 but take no wait slots; only the first chain of
    // each stream carries the pass's waits.
    for (uint32_t v = 1; v < views->view_count; v++) {
        gfx_job_chain *vt = gfx_pass_create_chain(cursor, list, GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, v);
        vt->event_index = begin->streams[GFXP_STREAM_VERTEX].event_index;
        vt->exclusive_mask = GFX_STREAM_VERTEX_TILER;
        gfx_job_chain *fr = gfx_pass_create_chain(cursor, list, GFX_CHAIN_FRAGMENT, GFX_STREAM_FRAGMENT, v);
        fr->event_index = begin->streams[GFXP_STREAM_FRAGMENT].event_index;
        fr->exclusive_mask = GFXP_FRAGMENT_EXCLUSIVE_VIEW;
        views->vertex_chain[v] = vt;
        views->fragment_chain[v] = fr;
    }
    // Draws record into view 0's vertex-and-tiler chain.
    list->current = vertex;
    // The gates open once the last view's work is done.
    if (views->view_count > 1) {
        // With three views the update masks move from view 0 to view 2, and view 1 has none. Left
        // on view 0, they would report the pass finished while other views still had work. The
        // masks must be copied before view 0's are cleared.
        const uint32_t last = views->view_count - 1;
        views->vertex_chain[last]->gate_update_mask = vertex->gate_update_mask;
        views->fragment_chain[last]->gate_update_mask = fragment->gate_update_mask;
        vertex->gate_update_mask = 0;
        fragment->gate_update_mask = 0;
    }
}

void gfx_pass_setup_views(gfx_pass_begin_object *begin, const gfx_pass_begin_record *record, gfx_cmd_cursor *cursor,
                          gfx_draw_state *state, gfx_pass_views *views)
{
    // All three conditions must allow preloading. gfx_pass_begin_object_init leaves the subpass at
    // -1, so an object with no subpass set since then does not preload.
    const bool preload = views->no_preload == 0 && record->skip_preload == 0 && begin->preload_subpass >= 0;
    for (uint32_t v = 0; v < GFX_PASS_MAX_VIEWS; v++)
        views->preload_target[v] = -1;
    if (preload) {
        const int32_t target = gfx_subpass_find_preload_target(begin, &record->area);
        // The target found only decides whether to preload. What each view stores is the subpass
        // index, or -1 when no target was found.
        for (uint32_t v = 0; v < views->view_count; v++)
            views->preload_target[v] = target >= 0 ? begin->preload_subpass : -1;
    }
    // The descriptors are built for the whole pass before the loop below emits each view's
    // framebuffer from its own record.
    gfx_pass_framebuffer_descriptors_build(begin, begin->device, record, cursor, preload, views->preload_target, views);
    for (uint32_t v = 0; v < views->view_count; v++) {
        gfx_pass_view_framebuffer_emit(gfxp_view_record(begin, views, v), record, cursor, state, views, v, preload,
                                       false);
    }
}

// The area a view renders, inclusive, inside the pass.
void gfxp_pass_area(const gfx_pass_begin_record *record, gfx_pass_views *views)
{
    const int32_t w = int32_t(record->width), h = int32_t(record->height);
    const gfx_rect &a = record->area;
    // An all-zero rectangle stands for the whole pass, not for the pixel at the origin.
    const bool empty = a.x0 == 0 && a.y0 == 0 && a.x1 == 0 && a.y1 == 0;
    auto clamp = [](int32_t v, int32_t hi) { return uint32_t(v < 0 ? 0 : (v > hi ? hi : v)); };
    // Coordinates are signed before clamping, so a negative start becomes 0. In a pass 100 wide, x
    // from -5 to 200 becomes 0 to 99, both ends inclusive.
    views->area[0] = empty ? 0 : clamp(a.x0, w - 1);
    views->area[1] = empty ? 0 : clamp(a.y0, h - 1);
    views->area[2] = empty ? uint32_t(w > 0 ? w - 1 : 0) : clamp(a.x1, w - 1);
    views->area[3] = empty ? uint32_t(h > 0 ? h - 1 : 0) : clamp(a.y1, h - 1);
}

uint32_t gfxp_end_storage_bytes(const gfx_pass_end_object *end, const gfx_pass_views *views)
{
    // The result is the largest need and not a sum, since one storage block serves all of these
    // programs. The requirement and the emit both call this function, which keeps their sizes
    // equal.
    uint32_t bytes = views->max_tls;
    if (end->post_frame != nullptr && end->post_frame->tls_bytes > bytes)
        bytes = end->post_frame->tls_bytes;
    if (end->resolve != nullptr && end->resolve_storage > bytes)
        bytes = end->resolve_storage;
    if (end->tile_resolve.program != nullptr && end->tile_resolve.tls_size > bytes)
        bytes = end->tile_resolve.tls_size;
    return bytes;
}

// What the pass's workgroup memory takes: every instance of every core.
uint64_t gfxp_wls_bytes(const gfx_device *device, uint32_t max_wls)
{
    // 100 bytes round up to 128. With 4 instances each gets 32, so the pass needs 4 * 32 = 128
    // bytes per core slot. The minimum of 1 keeps the size above zero when there are more
    // instances than bytes.
    const uint64_t rounded = (uint64_t(max_wls) + GFXP_WLS_ROUNDING - 1) & ~uint64_t(GFXP_WLS_ROUNDING - 1);
    const uint64_t instances = device->local_storage_instances != 0 ? device->local_storage_instances : 1;
    const uint64_t per_instance = rounded / instances > 1 ? rounded / instances : 1;
    return instances * device->core_slots * per_instance;
}

void gfxp_write_local_storage(const gfx_pass_end_object *end, const gfx_device *device, gfx_cmd_cursor *cursor,
                              gfx_pass_views *views)
{
    gfx_thread_storage storage = {};
    storage.bytes_per_thread = device != nullptr ? gfxp_end_storage_bytes(end, views) : 0;
    // The heap address is passed by pointer and moves past the thread storage, so the workgroup
    // memory below starts behind it.
    storage.address = gfx_thread_storage_place(&cursor->heap_address, storage.bytes_per_thread, device, true);
    if (device == nullptr) {
        // Without a device there is no workgroup memory to point at.
    } else if (views->max_wls > GFXP_WLS_ROUNDING) {
        // A heap address of 0x10010 moves up to 0x11000. The requirement's spare GFXP_WLS_BLOCK
        // covers the gap.
        const uint64_t at = (cursor->heap_address + GFXP_WLS_BLOCK - 1) & ~uint64_t(GFXP_WLS_BLOCK - 1);
        cursor->heap_address = at + gfxp_wls_bytes(device, views->max_wls);
        storage.workgroup_address = at;
        storage.workgroup_instances = device->local_storage_instances != 0 ? device->local_storage_instances : 1;
        storage.workgroup_size = views->max_wls;
    } else if (views->max_wls != 0) {
        // Small needs point at storage the device already owns and take nothing from the pass
        // heap.
        storage.workgroup_address = device->local_storage.address;
        storage.workgroup_instances = device->local_storage_instances != 0 ? device->local_storage_instances : 1;
        storage.workgroup_size = views->max_wls;
    }
    // Into the descriptor the view's blocks hold (the draws point at it);
    // a pass begun without them takes new memory.
    uint8_t *first = views->local_storage[0] != nullptr
                         ? views->local_storage[0]
                         : gfxp_cursor_take_gpu(cursor, GFX_THREAD_STORAGE_DESC_SIZE, 64);
    // Sizes beyond the descriptor's fields were refused when the programs
    // were built; a descriptor that still cannot hold them gives no storage.
    if (!gfx_thread_storage_desc_write(first, &storage)) {
        // Zeroing alone would leave a value of 0 in the instances field, so the explicit none
        // value has to follow it.
        memset(first, 0, GFX_THREAD_STORAGE_DESC_SIZE);
        gfx_desc_set(first, GFX_WLS_INSTANCES_LOG2, GFX_WLS_NONE);
    }
    views->local_storage[0] = first;
    for (uint32_t v = 1; v < views->view_count; v++) {
        // A view whose blocks were not placed gets a descriptor of its own. Beyond the array's
        // size the new descriptor is still filled, but its address is not recorded.
        if (v >= GFX_PASS_MAX_VIEWS || views->local_storage[v] == nullptr) {
            uint8_t *own = gfxp_cursor_take_gpu(cursor, GFX_THREAD_STORAGE_DESC_SIZE, 64);
            if (v < GFX_PASS_MAX_VIEWS)
                views->local_storage[v] = own;
            // Every view holds its own copy of one description, so all of them share the same
            // thread and workgroup memory.
            memcpy(own, first, GFX_THREAD_STORAGE_DESC_SIZE);
            continue;
        }
        memcpy(views->local_storage[v], first, GFX_THREAD_STORAGE_DESC_SIZE);
    }
}

void gfxp_write_sample_words(const gfx_device *device, gfx_pass_views *views)
{
    if (device == nullptr)
        return;
    // The pattern is sanitised before use because it indexes the sample position table below.
    const uint32_t pattern = cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(views->samples));
    const uint32_t orientation = views->transform % GFX_SAMPLE_ORIENTATIONS;
    // The table is grouped by orientation: entry = orientation * GFX_SAMPLE_PATTERNS + pattern.
    // The modulo above keeps the orientation inside it.
    const uint64_t positions = device->sample_positions[orientation * GFX_SAMPLE_PATTERNS + pattern].address;
    const uint32_t tiling = gfx_framebuffer_tiling_word(pattern, gfx_pass_tile_exponent(views->samples), 0);
    for (uint32_t v = 0; v < views->view_count; v++) {
        uint8_t *fbd = views->framebuffer[v];
        gfx_desc_set(fbd, GFX_FBD_SAMPLE_POSITIONS, positions);
        // Read and merged instead of overwritten, since the word also holds fields this function
        // does not compute.
        const uint32_t word = uint32_t(gfx_desc_get(fbd, GFX_FBD_TILING));
        gfx_desc_set(fbd, GFX_FBD_TILING, (word & ~GFXP_TILING_FIELDS) | (tiling & GFXP_TILING_FIELDS));
    }
}

void gfxp_write_tiler_words(gfx_pass_views *views, gfx_job_chain_list *list)
{
    // Widened to 64 bits before the multiplication so that large dimensions cannot wrap and miss
    // the limit.
    if (uint64_t(views->width) * views->height > GFXP_LARGE_PASS_PIXELS)
        list->force_large = 1;
    const uint32_t mask = gfx_tiler_hierarchy_mask_fit(views->width, views->height, GFX_TILER_HIERARCHY_DEFAULT);
    for (uint32_t v = 0; v < views->view_count; v++) {
        uint8_t *tiler = views->tiler_context[v];
        // When the fitted mask equals the default, the tiler block is left as it is.
        if (mask != GFX_TILER_HIERARCHY_DEFAULT)
            gfx_desc_set(tiler, {GFX_TILER_HIERARCHY_WORD, 0, 13}, mask);
    }
    // Too much geometry for the small-geometry mode; a small pass calls
    // each view's hook.
    for (uint32_t v = 0; v < gfxp_recorded_views(views); v++) {
        // Works on a local copy: the fallback tiler address set here serves the calls below and is
        // not stored back in the list.
        gfx_fbd_result result = gfxp_view_result(list, v);
        if (result.view_tiler_block == 0)
            result.view_tiler_block = reinterpret_cast<uint64_t>(views->tiler_context[v]);
        // The count is known only at the end of the pass, after all draws, which is why this is
        // decided here and not when the blocks are placed.
        if (views->vertex_total > GFXP_LARGE_GEOMETRY_VERTICES)
            gfx_fbd_result_clear_tiler_bit0(&result);
        // A pass without vertices is left out; 1 to 256 vertices call the hook.
        if (views->vertex_total >= 1 && views->vertex_total <= GFXP_SMALL_GEOMETRY_VERTICES)
            (void)gfx_fbd_result_hook(&result, GFXP_SMALL_GEOMETRY_HOOK);
    }
}

void gfxp_write_fragment_jobs(const gfx_pass_end_object *end, gfx_cmd_cursor *cursor, gfx_pass_views *views)
{
    for (uint32_t v = 0; v < views->view_count; v++) {
        uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_FRAGMENT, GFX_JOB_FRAGMENT);
        // The template replaces the whole job, type byte included. The type is written again after
        // it because the template of an end object that was not initialised need not carry one.
        memcpy(job, end->fragment_template, GFX_JOB_SIZE_FRAGMENT);
        job[GFX_JOB_TYPE.byte] = gfx_job_type_byte(GFX_JOB_FRAGMENT);
        gfx_fragment_area area = {};
        // Both corners are shifted down because the area is inclusive: pixels 0 to 99 become tiles
        // 0 to 6.
        area.min_x = views->area[0] >> GFXP_TILE_SHIFT;
        area.min_y = views->area[1] >> GFXP_TILE_SHIFT;
        area.max_x = views->area[2] >> GFXP_TILE_SHIFT;
        area.max_y = views->area[3] >> GFXP_TILE_SHIFT;
        area.framebuffer = reinterpret_cast<uint64_t>(views->framebuffer[v]);
        gfx_fragment_job_set_area(job, &area);
        // Each view's job goes into its own fragment chain and names its own framebuffer.
        gfx_job_link(views->fragment_chain[v], job);
    }
}

// The fragment work from the first fragment job on moves to a chain of its
// own, which waits for everything the pass wrote before.
void gfxp_split_end_barrier(gfx_cmd_cursor *cursor, gfx_job_chain_list *list)
{
    // Kept in a local because creating the new chain below changes list->last.
    gfx_job_chain *from = list->last;
    if (from == nullptr)
        return;
    uint8_t *before = nullptr;
    uint8_t *job = from->first_job;
    // The kind of a job is read from the prefix in front of it, 8 bytes in. `before` trails one
    // job behind and ends as the last job that stays.
    while (job != nullptr && gfx_desc_get(job - GFX_JOB_PREFIX_SIZE, {8, 0, 64}) != GFX_JOB_FRAGMENT) {
        before = job;
        job = reinterpret_cast<uint8_t *>(gfx_desc_get(job, GFX_JOB_NEXT));
    }
    // No fragment job in the last chain means there is nothing to split, and no chain is created.
    if (job == nullptr)
        return;
    // Created only after a fragment job was found, so no empty chain is added to the list.
    gfx_job_chain *chain = gfx_pass_create_chain(cursor, list, GFX_CHAIN_FRAGMENT, GFX_STREAM_FRAGMENT, 0);
    chain->exclusive_mask = GFX_STREAM_FRAGMENT;
    chain->sync = from->sync;
    // The jobs are not copied. The new chain takes over the tail of the linked list, from the
    // first fragment job to the old last one.
    chain->first_job = job;
    chain->last_job = from->last_job;
    // The counter carries on from the old chain, because the moved jobs keep the indexes they
    // already have.
    chain->job_counter = from->job_counter;
    chain->attached = from->attached;
    // Attached data moves with the fragment work, and clearing the pointer leaves it with a single
    // owner.
    from->attached = nullptr;
    gfx_job_chain_take_query_slots(chain, from);
    from->last_job = before;
    // Cutting the link stops the old chain from running on into the moved jobs. When the very
    // first job was a fragment job, the old chain is left empty.
    if (before != nullptr)
        gfx_desc_set(before, GFX_JOB_NEXT, 0);
    else
        from->first_job = nullptr;
}

} // namespace

uint32_t gfx_pass_tile_exponent(uint32_t samples)
{
    for (uint32_t exponent = 8; exponent >= 5; exponent--) {
        // 4 samples at exponent 8 make exactly 1024 and still fit; 8 samples drop to 7 and 16 to
        // 6. Anything above 32 samples ends at 4, which is returned without a check.
        if (uint64_t(samples) << exponent <= 1024)
            return exponent;
    }
    return 4;
}

uint32_t gfx_pass_begin_object_init(gfx_pass_begin_object *begin, const gfx_subpass_create *create, gfx_device *device,
                                    uint8_t variant)
{
    // On failure the status goes straight back and the fields below are not set, so the object
    // must not be used.
    uint32_t status = gfx_subpass_setup(begin, create, device, variant);
    if (status != 0)
        return status;
    begin->variant = variant;
    begin->requirements = {};
    // Set after the subpass setup, so these starting values replace whatever that call left in the
    // fields.
    begin->preload_subpass = -1;
    for (gfx_pass_stream_record &stream : begin->streams)
        stream = {-1, nullptr, 0, 0, 0};
    // The begin-subpass program binds the framebuffer through the blit
    // engine's subpass programs; until they exist a pass has none.
    begin->has_begin_program = 0;
    return 0;
}

uint32_t gfx_pass_end_object_init(gfx_pass_end_object *end, const gfx_subpass_create *create, gfx_device *device,
                                  uint8_t flag)
{
    // Has to run first: the code below reads the tile resolve and post-frame program it sets up.
    uint32_t status = gfx_pass_end_pipeline_setup(end, create, device, flag);
    if (status != 0)
        return status;
    end->device = device;
    // Beyond the fragment job and storage descriptor of every view: the
    // tile resolve's draw.
    end->requirements = end->tile_resolve.requirement;
    if (end->post_frame != nullptr)
        gfx_pipeline_descriptor_size(nullptr, &end->requirements, nullptr);
    // Cleared before the type byte is set, so gfxp_write_fragment_jobs copies a template whose
    // other bytes are zero.
    memset(end->fragment_template, 0, sizeof end->fragment_template);
    end->fragment_template[GFX_JOB_TYPE.byte] = gfx_job_type_byte(GFX_JOB_FRAGMENT);
    memset(end->rect_job, 0, sizeof end->rect_job);
    // Without a post-frame program the rectangle job stays all zero.
    if (end->post_frame != nullptr)
        end->rect_job[GFX_JOB_TYPE.byte] = GFX_PASS_RECT_JOB_KIND;
    end->kind_code = GFX_PASS_END_KIND;
    return 0;
}

// Adds up what gfx_pass_begin_emit takes for the same record and count. Anything new that the emit
// places has to be counted here too, or it overruns the memory.
gfx_mem_requirements gfx_pass_begin_mem_requirements(const gfx_pass_begin_object *begin,
                                                     const gfx_pass_begin_record *record, const gfx_draw_state *,
                                                     uint32_t count)
{
    gfx_mem_requirements r = {};
    const uint32_t views = gfxp_view_count(record);
    // The chains of every view, with room for the early chain.
    uint32_t host = GFXP_BEGIN_HOST_PER_VIEW * views + GFXP_BEGIN_HOST;
    // Two chains per view plus the early one, each with 8 bytes for alignment. Two views therefore
    // count five chains.
    const uint32_t chains = uint32_t((2 * views + 1) * sizeof(gfx_job_chain) + 8 * (2 * views + 1));
    gfxp_add_host_sized(&r, host > chains ? host : chains, 8);
    if (count != 0)
        gfxp_add_gpu_sized(&r, GFXP_DEPENDENCY_GPU * count + GFXP_DEPENDENCY_GPU_BASE, 64);
    gfx_mem_requirements_add_gpu(&r, GFX_PASS_SYNC_RECORD_SIZE, 64);
    // The per-view blocks.
    gfxp_add_gpu_sized(&r, GFXP_VIEW_BLOCKS_GPU, 64);
    // Uses the full view count, not the recorded one, so every view's blocks are covered.
    for (uint32_t v = 0; v < views; v++)
        gfx_pass_view_blocks_size(&r);
    gfx_mem_requirements_merge(&r, &begin->requirements);
    for (uint32_t v = 0; v < views; v++)
        gfx_pass_framebuffer_size(&r);
    // Mirrors gfxp_view_record: one view reads record 0, several views each read the record their
    // table entry names.
    if (views <= 1) {
        gfx_mem_requirements_merge(&r, &gfxp_head(begin->framebuffers[0])->per_view);
    } else {
        for (uint32_t v = 0; v < views; v++) {
            const uint32_t index = v < GFX_PASS_MAX_VIEWS ? begin->view_records[v] : 0;
            gfx_mem_requirements_merge(&r, &gfxp_head(begin->framebuffers[index])->per_view);
        }
    }
    return r;
}

int32_t gfx_pass_begin_emit(gfx_pass_begin_object *begin, const gfx_pass_begin_record *record, gfx_cmd_cursor *cursor,
                            gfx_draw_state *state, gfx_job_chain_list *list, uint32_t count,
                            const gfx_write_value_entry *dependencies)
{
    // The pass state is wiped for each pass and only the running pass count is carried over.
    // Everything below fills it again, with the chains before the jobs that link into them.
    gfx_pass_views *views = &state->pass;
    const uint32_t passes = views->pass_count;
    *views = {};
    views->pass_count = passes + 1;
    views->view_count = gfxp_view_count(record);
    views->view_mask = record->view_mask;
    views->width = record->width;
    views->height = record->height;
    views->layers = record->layers;
    views->transform = record->transform;
    views->samples = begin->samples;
    // Needs only the record's size and area, and must precede the end of the pass, whose fragment
    // jobs read it.
    gfxp_pass_area(record, views);
    gfx_job_sorter_reset(&state->sorter);
    // A new pass may not reuse a viewport descriptor written during an earlier one.
    state->viewport_desc = nullptr;

    gfx_pass_create_view_chains(begin, record, cursor, list, views);
    if (count != 0) {
        gfx_job_chain *fragment = views->fragment_chain[0];
        // The dependency writes go onto view 0's fragment chain, followed by a null job with the
        // barrier bit set.
        gfx_blit_dependency_jobs(cursor, list, count, dependencies, fragment);
        uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_NULL, GFX_JOB_NULL);
        memset(job, 0, GFX_JOB_SIZE_NULL);
        job[GFX_JOB_TYPE.byte] = GFXP_NULL_JOB_TYPE;
        gfx_desc_set(job, GFX_JOB_BARRIER, 1);
        gfx_job_link(fragment, job);
        // Set after linking so that the fixed final index stands whatever index the link gave the
        // job.
        gfx_desc_set(job, GFX_JOB_INDEX, GFX_FINAL_JOB_INDEX);
        fragment->reserved = reinterpret_cast<uint64_t>(job);
    }
    gfxp_place_view_blocks(cursor, list, views);
    // The order of these three calls matters: the blocks first, then the framebuffers that use
    // them, then the note of the addresses the writer chose.
    gfx_pass_setup_views(begin, record, cursor, state, views);
    gfxp_note_view_descriptors(list, views);

    uint8_t *sync = gfxp_cursor_take_gpu(cursor, GFX_PASS_SYNC_RECORD_SIZE, 64);
    // Cleared because command memory may hold old data, and only a few fields are written below.
    memset(sync, 0, GFX_PASS_SYNC_RECORD_SIZE);
    sync[32] = 1;
    const gfx_cmd_stream *stream = cursor->memory != nullptr ? &cursor->memory->gpu_stream : nullptr;
    // The chunks form a ring, so the newest sits at (count - 1) modulo its size: with 4 slots and
    // 6 chunks that is slot 1. The zero check keeps the subtraction from wrapping.
    if (stream != nullptr && stream->chunk_count != 0)
        gfx_desc_set(sync, {0, 0, 64},
                     reinterpret_cast<uint64_t>(stream->chunk_start[(stream->chunk_count - 1) % GFX_CMD_STREAM_RING]));
    if (cursor->gpu_view != nullptr)
        sync[33] = cmem_linear_range_needs_kernel_sync(cursor->gpu_view, reinterpret_cast<uint64_t>(sync),
                                                       GFX_PASS_SYNC_RECORD_SIZE) != 0
                       ? 1
                       : 0;
    // Two pointers name one record. The pending one is cleared when the pass ends, while this one
    // stays.
    views->sync_record = sync;
    views->sync_record_pending = sync;
    // The pass's draw-call jobs allocate from the region this record
    // describes.
    state->sorter.jit_region = reinterpret_cast<uintptr_t>(sync);
    // View 0's target answers for all, since gfx_pass_setup_views gives each view the same one; -1
    // means no preload.
    return views->preload_target[0];
}

gfx_mem_requirements gfx_pass_end_mem_requirements(const gfx_pass_end_object *end, const gfx_pass_end_record *record,
                                                   const gfx_draw_state *state, const gfx_job_chain_list *,
                                                   uint32_t count)
{
    gfx_mem_requirements r = {};
    const gfx_pass_views *views = &state->pass;
    // A state without views still reserves room for one.
    const uint32_t view_count = views->view_count != 0 ? views->view_count : 1;
    if (end->post_frame != nullptr) {
        gfxp_add_gpu_sized(&r, GFXP_POST_FRAME_GPU + 16 * end->post_frame_extra, 64);
        for (uint32_t v = 0; v < view_count; v++)
            gfx_job_chain_size_rect(&r, v != 0);
    }
    gfx_preload_mem_requirements(&state->preload, &r);
    // Ending finishes the sorter, closing its open block.
    gfx_job_sorter_finish_requirements(&state->sorter, &r);

    // Computed from the state as it is now, so draws recorded after this call could raise the
    // need. It must be asked for after the last draw.
    const uint32_t bytes = gfxp_end_storage_bytes(end, views);
    gfx_tls_requirement heap = {};
    // The last argument is 1 for the pass heap and 0 for the dedicated storage below, which only a
    // pass with an end barrier needs.
    gfx_thread_storage_size_add(&heap, bytes, state->device, 1);
    const bool barrier = record->end_barrier != 0 || views->end_barrier != 0;
    if (barrier) {
        gfx_tls_requirement dedicated = {};
        gfx_thread_storage_size_add(&dedicated, bytes, state->device, 0);
        r.dedicated_size = gfx_mem_size_saturate(uint64_t(r.dedicated_size) + dedicated.bytes);
        if (r.dedicated_extra < dedicated.alignment)
            r.dedicated_extra = dedicated.alignment;
    }
    if (views->max_wls > GFXP_WLS_ROUNDING)
        gfx_tls_requirement_add(&heap, gfxp_wls_bytes(state->device, views->max_wls) + GFXP_WLS_BLOCK, GFXP_WLS_BLOCK);
    // Sums are formed in 64 bits and saturated, so an oversized request stays large and does not
    // wrap to a small one.
    r.heap_size = gfx_mem_size_saturate(uint64_t(r.heap_size) + heap.bytes);
    if (r.heap_alignment < heap.alignment)
        r.heap_alignment = heap.alignment;
    r.thread_storage_mask |= heap.mask;

    // Every view's fragment job and storage descriptor, whether or not the
    // end object was prepared (a variant description has none).
    for (uint32_t v = 0; v < view_count; v++) {
        gfxp_add_gpu_sized(&r, GFXP_END_JOB_GPU, 64);
        gfx_mem_requirements_add_gpu(&r, GFX_THREAD_STORAGE_DESC_SIZE, 64);
        gfx_mem_requirements_merge(&r, &end->requirements);
    }
    gfxp_add_host_sized(&r, GFXP_END_HOST, 8);
    // The end barrier's chain.
    gfxp_add_host_sized(&r, sizeof(gfx_job_chain) + 8, 8);
    // The caller's dependencies and the writes collected during the pass each become jobs at the
    // end, so both are counted.
    const uint32_t writes = count + views->pending_count;
    if (writes != 0)
        gfxp_add_gpu_sized(&r, GFXP_DEPENDENCY_GPU * writes, 64);
    return r;
}

void gfx_pass_reserve_heap(gfx_pass_views *views, gfx_job_chain_list *list)
{
    auto *record = reinterpret_cast<gfx_heap_record *>(views->sync_record_pending);
    gfx_job_chain *first = views->vertex_chain[0];
    // Taken after a possible barrier split, so the release lands on the chain that really runs
    // last.
    gfx_job_chain *last = list->last;
    if (record == nullptr || first == nullptr || last == nullptr)
        return;
    // A chain has room for two heap records in each direction; a full list is left alone.
    if (first->heap_counts[0] < 2)
        first->heaps_reserve[first->heap_counts[0]++] = record;
    if (last->heap_counts[1] < 2)
        last->heaps_release[last->heap_counts[1]++] = record;
}

// Finishes the pass in an order later steps rely on: storage and descriptor words, tile resolves,
// fragment jobs, sorter and preloads, barrier split, heap records, then dependency writes on
// whatever chain is last by then.
gfx_job_chain_list *gfx_pass_end_emit(gfx_pass_end_object *end, const gfx_pass_end_record *record,
                                      gfx_cmd_cursor *cursor, gfx_draw_state *state, gfx_job_chain_list *list,
                                      uint32_t count, const gfx_write_value_entry *dependencies)
{
    gfx_pass_views *views = &state->pass;
    // Must come before the dispatch memory below is set up, because it moves the cursor's heap
    // address past the pass's storage.
    gfxp_write_local_storage(end, state->device, cursor, views);
    gfxp_write_sample_words(state->device, views);
    gfxp_write_tiler_words(views, list);
    // The tiles' resolves run after the draws, before the write-back.
    for (uint32_t v = 0; v < views->view_count; v++)
        gfx_blit_pass_tile_resolve_emit(&end->tile_resolve, cursor, views, v);
    // The barrier split searches for these jobs, so they have to be linked before it runs.
    gfxp_write_fragment_jobs(end, cursor, views);

    // Takes copies of the current heap and dedicated addresses, so earlier changes to the cursor
    // are included.
    gfx_dispatch_memory memory = {cursor, nullptr, {cursor->heap_address, cursor->dedicated_address}};
    gfx_job_sorter_finish(&state->sorter, list, &memory);
    gfx_pass_chain_state pass = {};
    pass.width = views->width;
    pass.height = views->height;
    pass.view_count = views->view_count;
    pass.layer_count = views->layers;
    pass.first_chain = views->vertex_chain[0];
    pass.fragment_chain = views->fragment_chain[0];
    // The sorter is finished first, so its jobs are already in the chains when the preloads are
    // flushed.
    gfx_preload_flush(&state->preload, list, &pass, cursor);
    if (record->end_barrier != 0 || views->end_barrier != 0)
        gfxp_split_end_barrier(cursor, list);
    // Draws allocate from the region the pass's heap record describes: the
    // queue reserves it before the pass's first chain and gives it back
    // after its last.
    if (views->heap_used && views->sync_record_pending != nullptr)
        gfx_pass_reserve_heap(views, list);
    // Cleared even when no heap was used, so a later end cannot reserve this pass's record again.
    views->sync_record_pending = nullptr;
    state->sorter.jit_region = 0;

    if (list->last != nullptr) {
        // list->last is read again here: after a split it is the new fragment chain, which places
        // these writes behind the moved fragment work.
        gfx_blit_dependency_jobs(cursor, list, count, dependencies, list->last);
        gfx_blit_write_value_jobs(cursor, list, views->pending_count, views->pending, list->last);
    }
    // With no current chain, nothing more can be recorded into this pass until another begin
    // creates its chains.
    list->current = nullptr;
    views->pending_chain = nullptr;
    return list;
}

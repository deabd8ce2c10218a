// Query slots, their result blocks and the jobs that write them.

#include "gfx/blit/vexa_blit_query.h"

#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "gfx/blit/vexa_blit_hook.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_pass_views.h"
#include "gfx/draw/vexa_gfx_render_pass.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"

namespace {

uint64_t gfxp_word(const uint8_t *block, uint64_t offset)
{
    uint64_t w;
    memcpy(&w, block + offset, sizeof w);
    return w;
}

bool gfxp_counter_type(uint8_t type)
{
    return type == GFX_QUERY_TYPE_COUNTERS || type == GFX_QUERY_TYPE_COUNTERS_ALWAYS;
}

bool gfxp_single_value_type(uint8_t type)
{
    return type == 3 || type == 4 || type == 7;
}

} // namespace

void gfx_query_slot_clear(gfx_query_slot *slot)
{
    memset(static_cast<void *>(slot), 0, sizeof *slot);
    slot->type = GFX_QUERY_TYPE_NONE;
}

uint32_t gfx_query_slot_init(gfx_query_slot *slot, gfx_device *device, uint8_t type, uint64_t block_address)
{
    slot->event = nullptr;
    slot->block_address = 0;
    if (pthread_mutex_init(&slot->mutex, nullptr) != 0)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    slot->type = type;
    slot->core_count = gfxp_counter_type(type) && device != nullptr ? device->core_slots : 0;
    slot->counter_address = gfxp_counter_type(type) ? block_address + GFX_QUERY_COUNTER_HEADER : block_address;
    slot->block_address = block_address;
    return GFX_STATUS_OK;
}

void gfx_query_slot_term(gfx_query_slot *slot)
{
    // Only an initialised slot has a mutex.
    if (slot->block_address != 0)
        pthread_mutex_destroy(&slot->mutex);
    if (slot->event != nullptr)
        cmar_event_release(slot->event);
    gfx_query_slot_clear(slot);
}

uint32_t gfx_query_slot_wait(gfx_query_slot *slot)
{
    if (slot->block_address == 0)
        return GFX_STATUS_OK;
    // The wait runs on a reference of our own: a submission may replace the
    // slot's event meanwhile and release the one we wait on.
    pthread_mutex_lock(&slot->mutex);
    cmar_event *event = slot->event;
    if (event != nullptr)
        cmar_event_retain(event);
    pthread_mutex_unlock(&slot->mutex);
    if (event == nullptr)
        return GFX_STATUS_OK;
    const int32_t result = cmar_wait_for_events(1, &event);
    cmar_event_release(event);
    return result != 0 ? GFX_STATUS_FAILED : GFX_STATUS_OK;
}

uint8_t gfx_query_slot_read(const gfx_query_slot *slot, uint64_t values[2], const void *block)
{
    values[0] = values[1] = 0;
    const uint8_t *b = static_cast<const uint8_t *>(block);
    if (b == nullptr)
        return 0;
    if (gfxp_counter_type(slot->type)) {
        const uint64_t at = (slot->counter_address - slot->block_address) & ~uint64_t(7);
        uint64_t sum = 0;
        for (uint32_t i = 0; i < slot->core_count; i++)
            sum += gfxp_word(b, at + 8ull * i);
        values[0] = sum;
        // Type 1 counts without a flush, so its counters are always final.
        return slot->type == GFX_QUERY_TYPE_COUNTERS_ALWAYS || gfxp_word(b, GFX_QUERY_AVAILABILITY) != 0;
    }
    if (slot->type == GFX_QUERY_TYPE_TWO_VALUES) {
        values[0] = gfxp_word(b, 0);
        values[1] = gfxp_word(b, 8);
        return gfxp_word(b, GFX_QUERY_TWO_VALUE_AVAILABILITY) != 0;
    }
    if (gfxp_single_value_type(slot->type)) {
        values[0] = gfxp_word(b, 0);
        return values[0] != 0;
    }
    // Types 2 and 5 hold no result.
    return 0;
}

void gfx_query_slot_set_event(gfx_query_slot *slot, cmar_event *event)
{
    // Retained before the exchange, released after it: the lock never
    // covers a release that may destroy the event.
    if (event != nullptr)
        cmar_event_retain(event);
    if (slot->block_address == 0) {
        if (event != nullptr)
            cmar_event_release(event);
        return;
    }
    pthread_mutex_lock(&slot->mutex);
    cmar_event *old = slot->event;
    slot->event = event;
    pthread_mutex_unlock(&slot->mutex);
    if (old != nullptr)
        cmar_event_release(old);
}

uint64_t gfx_query_result_stride(const gfx_device *device, uint8_t type)
{
    if (gfxp_counter_type(type)) {
        const uint64_t cores = device != nullptr ? device->core_slots : 0;
        return (cores * 8 + 127) & 0xFFFC0u;
    }
    if (gfxp_single_value_type(type))
        return 8;
    if (type == GFX_QUERY_TYPE_TWO_VALUES)
        return 24;
    return 0;
}

uint64_t gfx_query_result_alignment(uint8_t type)
{
    return type == GFX_QUERY_TYPE_COUNTERS ? 64 : 8;
}

// ---- Chains' query-slot lists -------------------------------------------

void gfx_job_chain_add_query_slot(gfx_job_chain *chain, gfx_cmd_cursor *cursor, gfx_query_slot *slot)
{
    auto *node = reinterpret_cast<gfx_query_slot_node *>(gfxp_cursor_take_gpu(cursor, sizeof(gfx_query_slot_node), 8));
    node->slot = slot;
    node->next = chain->query_slots;
    chain->query_slots = node;
}

void gfx_job_chain_signal_query_slots(gfx_job_chain *chain, cmar_event *event)
{
    for (gfx_query_slot_node *n = chain->query_slots; n != nullptr; n = n->next)
        gfx_query_slot_set_event(n->slot, event);
}

void gfx_job_chain_take_query_slots(gfx_job_chain *to, gfx_job_chain *from)
{
    gfx_query_slot_node *nodes = from->query_slots;
    if (nodes == nullptr || to == from)
        return;
    gfx_query_slot_node *tail = nodes;
    while (tail->next != nullptr)
        tail = tail->next;
    tail->next = to->query_slots;
    to->query_slots = nodes;
    from->query_slots = nullptr;
}

void gfx_job_chain_copy_query_slots(gfx_job_chain *to, const gfx_job_chain *from, gfx_cmd_cursor *cursor)
{
    gfx_query_slot_node *first = nullptr, **at = &first;
    for (const gfx_query_slot_node *n = from->query_slots; n != nullptr; n = n->next) {
        auto *node =
            reinterpret_cast<gfx_query_slot_node *>(gfxp_cursor_take_gpu(cursor, sizeof(gfx_query_slot_node), 8));
        node->slot = n->slot;
        *at = node;
        at = &node->next;
    }
    *at = to->query_slots;
    to->query_slots = first;
}

uint32_t gfx_job_chain_query_slots_size(const gfx_job_chain *from)
{
    uint32_t nodes = 0;
    for (const gfx_query_slot_node *n = from->query_slots; n != nullptr; n = n->next)
        nodes++;
    return nodes * uint32_t(sizeof(gfx_query_slot_node));
}

// ---- Query jobs -----------------------------------------------------------

namespace {

// Usage bits of a chain (its stream mask): a render pass's draw work, and
// the chain query jobs were written to.
constexpr uint8_t GFXP_USAGE_PASS = GFX_STREAM_VERTEX_TILER;
constexpr uint8_t GFXP_USAGE_QUERY = 0x20;
constexpr uint8_t GFXP_STREAM_QUERY = 0x20;
// Write-value jobs: the GPU timestamp, or the 64-bit immediate.
constexpr uint32_t GFXP_VALUE_TIMESTAMP = 2;
constexpr uint32_t GFXP_VALUE_IMMEDIATE = 7;
constexpr uint8_t GFXP_WRITE_VALUE_TYPE = (GFX_JOB_WRITE_VALUE << 1) | 1;
// Where the render pass's job list files a job, and what it waits for.
constexpr uint16_t GFXP_PASS_LIST_INDEX = 6;
constexpr uint16_t GFXP_PASS_LIST_DEPENDENCY = 2;

// What a query object reserves: one chain record with its alignment slack
// beside the jobs (at least 256 bytes), and per job the job with its
// placement slack and the chain's query-slot node.
constexpr uint32_t GFXP_CHAIN_HOST = sizeof(gfx_job_chain) + 8 > 256 ? uint32_t(sizeof(gfx_job_chain) + 8) : 256u;
constexpr uint32_t GFXP_JOB_BYTES = 136;
static_assert(64 + GFX_WRITE_VALUE_JOB_SIZE + sizeof(gfx_query_slot_node) <= GFXP_JOB_BYTES,
              "a job and its node fit what a query object reserves");

gfx_job_chain *gfxp_new_chain(gfx_cmd_cursor *cursor, gfx_job_chain_list *stream, uint8_t kind)
{
    gfx_job_chain *chain = gfx_job_chain_new(cursor, kind, GFXP_USAGE_QUERY, 0);
    gfx_job_chain_append(stream, chain);
    return chain;
}

// The chain takes query jobs: it was given them before, or it is not sealed
// yet and is marked now.
bool gfxp_takes_queries(gfx_job_chain *chain, uint8_t kind)
{
    if (chain->kind != kind)
        return false;
    if ((chain->stream_mask & GFXP_USAGE_QUERY) != 0)
        return true;
    if (chain->start_flag != 0)
        return false;
    chain->stream_mask |= GFXP_USAGE_QUERY;
    return true;
}

uint8_t *gfxp_write_value_job(gfx_cmd_cursor *cursor, uint32_t value_kind, uint64_t target, uint64_t immediate)
{
    // The reservation hands the job out zeroed.
    uint8_t *job = gfx_job_place(cursor, GFX_WRITE_VALUE_JOB_SIZE, GFX_JOB_WRITE_VALUE);
    job[GFX_JOB_TYPE.byte] = GFXP_WRITE_VALUE_TYPE;
    gfx_desc_set(job, GFX_JOB_BARRIER, 1);
    gfx_desc_set(job, {32, 0, 64}, target);
    gfx_desc_set(job, {40, 0, 32}, value_kind);
    gfx_desc_set(job, {48, 0, 64}, immediate);
    return job;
}

// At the chain's end; in a fragment chain the job waits for nothing but
// its barrier, elsewhere for no job.
void gfxp_append(gfx_job_chain *chain, uint8_t *job)
{
    gfx_job_link(chain, job);
    gfx_desc_set(job, GFX_JOB_DEPENDENCY1, chain->kind == GFX_CHAIN_FRAGMENT ? 1u : 0u);
}

// The write's chain before its views: `per_view` set when each view's job
// goes to that view's chain of the render pass.
gfx_job_chain *gfxp_write_chain(gfx_cmd_cursor *cursor, const gfx_query_pass *pass, gfx_job_chain_list *stream,
                                uint32_t kind, bool at_start, bool *per_view)
{
    *per_view = false;
    gfx_pass_views *views = pass != nullptr ? pass->views : nullptr;
    const bool pass_stream = (kind & GFX_QUERY_STREAM_RENDER_PASS) != 0;
    if (at_start && pass_stream && views != nullptr) {
        // Before the pass's draws: its early chain, or without one the
        // first view's chain, which runs ahead of the fragment work.
        if (views->early_chain != nullptr)
            return views->early_chain;
        if (views->vertex_chain[0] != nullptr)
            return views->vertex_chain[0];
    }
    gfx_job_chain *current = stream->current;
    const uint8_t wanted = kind == GFX_QUERY_STREAM_TRANSFER ? GFX_CHAIN_FRAGMENT : GFX_CHAIN_GPU;
    if (current == nullptr)
        return gfxp_new_chain(cursor, stream, wanted);
    if ((current->stream_mask & GFXP_USAGE_PASS) != 0) {
        if (!pass_stream) {
            *per_view = true;
            return current;
        }
        // Inside the pass a render-pass write goes to a chain of queries
        // beside the pass's chains; the pass's chain stays current.
        if (stream->last != nullptr && stream->last->stream_mask == GFXP_USAGE_QUERY)
            return stream->last;
        gfx_job_chain *chain = gfxp_new_chain(cursor, stream, GFX_CHAIN_GPU);
        stream->current = current;
        return chain;
    }
    if (gfxp_takes_queries(current, wanted))
        return current;
    return gfxp_new_chain(cursor, stream, wanted);
}

void gfxp_query_write(gfx_cmd_cursor *cursor, const gfx_query_pass *pass, gfx_job_chain_list *stream, uint32_t kind,
                      gfx_query_slot *first, uint32_t views, bool at_start)
{
    bool per_view = false;
    gfx_job_chain *chain = gfxp_write_chain(cursor, pass, stream, kind, at_start, &per_view);
    const bool pass_stream = (kind & GFX_QUERY_STREAM_RENDER_PASS) != 0;
    gfx_pass_views *pass_views = pass != nullptr ? pass->views : nullptr;
    for (uint32_t i = 0; i < views; i++) {
        gfx_query_slot *slot = first + i;
        if (per_view) {
            // A view the pass has no chain for stays with the current one.
            gfx_job_chain *view_chain =
                pass_views != nullptr && i < GFX_PASS_MAX_VIEWS ? pass_views->vertex_chain[i] : nullptr;
            chain = view_chain != nullptr ? view_chain : stream->current;
            chain->stream_mask |= GFXP_USAGE_QUERY;
        }
        uint8_t *job = gfxp_write_value_job(cursor, GFXP_VALUE_TIMESTAMP, slot->block_address, 0);
        if (pass_stream) {
            if (at_start) {
                // Ahead of everything the chain holds; its numbering stays.
                gfx_desc_set(job, GFX_JOB_NEXT, reinterpret_cast<uint64_t>(chain->first_job));
                chain->first_job = job;
                if (chain->last_job == nullptr)
                    chain->last_job = job;
            } else {
                const uint16_t before = chain->job_counter;
                gfx_job_link(chain, job);
                gfx_desc_set(job, GFX_JOB_DEPENDENCY1, before);
            }
            chain->stream_mask |= GFXP_USAGE_QUERY;
        } else {
            gfx_job_chain *current = stream->current;
            gfx_job_sorter *list = pass != nullptr ? pass->job_list : nullptr;
            if (current != nullptr && (current->stream_mask & GFXP_USAGE_PASS) != 0 && (i == 0 || !per_view) &&
                list != nullptr) {
                // The first view's draws reach its chain through the pass's
                // job list, so its timestamp keeps their order.
                gfx_desc_set(job, GFX_JOB_INDEX, GFXP_PASS_LIST_INDEX);
                gfx_desc_set(job, GFX_JOB_DEPENDENCY1, GFXP_PASS_LIST_DEPENDENCY);
                gfx_job_sorter_add(list, job);
            } else {
                gfxp_append(chain, job);
            }
        }
        gfx_job_chain_add_query_slot(chain, cursor, slot);
        chain->exclusive_mask |= uint8_t(kind | GFXP_STREAM_QUERY);
    }
}

// The availability word a flush sets; 0 for a type whose value is its own
// availability (a word at 8 would be the next query's block).
uint64_t gfxp_availability_word(const gfx_query_slot *slot)
{
    if (gfxp_counter_type(slot->type))
        return slot->block_address + GFX_QUERY_AVAILABILITY;
    if (slot->type == GFX_QUERY_TYPE_TWO_VALUES)
        return slot->block_address + GFX_QUERY_TWO_VALUE_AVAILABILITY;
    return 0;
}

gfx_job_chain *gfxp_flush_chain(gfx_cmd_cursor *cursor, gfx_pass_views *views, gfx_job_chain_list *stream)
{
    gfx_job_chain *current = stream->current;
    if (current == nullptr)
        return gfxp_new_chain(cursor, stream, GFX_CHAIN_FRAGMENT);
    if ((current->stream_mask & GFXP_USAGE_PASS) != 0) {
        // Inside the pass every flush shares one chain beside the pass's.
        if (views->flush_chain == nullptr) {
            const uint8_t kind = views->early_chain != nullptr ? GFX_CHAIN_FRAGMENT : GFX_CHAIN_GPU;
            views->flush_chain = gfxp_new_chain(cursor, stream, kind);
            stream->current = current;
        }
        return views->flush_chain;
    }
    if (gfxp_takes_queries(current, GFX_CHAIN_FRAGMENT))
        return current;
    return gfxp_new_chain(cursor, stream, GFX_CHAIN_FRAGMENT);
}

void gfxp_availability_flush(gfx_cmd_cursor *cursor, const gfx_query_pass *pass, gfx_job_chain_list *stream)
{
    gfx_pass_views *views = pass != nullptr ? pass->views : nullptr;
    if (views == nullptr)
        return;
    gfx_query_slot *first = views->query_pending;
    // Type-1 queries are final without a flush.
    if (first != nullptr && first->type != GFX_QUERY_TYPE_COUNTERS_ALWAYS) {
        gfx_job_chain *chain = gfxp_flush_chain(cursor, views, stream);
        for (uint32_t i = 0; i < views->query_pending_count; i++) {
            gfx_query_slot *slot = first + i;
            const uint64_t word = gfxp_availability_word(slot);
            if (word == 0)
                continue;
            gfxp_append(chain, gfxp_write_value_job(cursor, GFXP_VALUE_IMMEDIATE, word, 1));
            gfx_job_chain_add_query_slot(chain, cursor, slot);
        }
        chain->exclusive_mask |= uint8_t(GFX_QUERY_STREAM_RENDER_PASS | GFXP_STREAM_QUERY);
    }
    views->query_pending = nullptr;
    views->query_pending_count = 0;
    views->query_pending_word = 0;
    views->query_flushed = 1;
}

void gfxp_requirements_add(gfx_mem_requirements *r, const gfx_mem_requirements *other, uint32_t times)
{
    auto add = [](uint32_t *to, uint32_t size, uint32_t n) {
        *to = gfx_mem_size_saturate(uint64_t(*to) + uint64_t(size) * n);
    };
    auto raise = [](uint32_t *to, uint32_t alignment) {
        if (*to < alignment)
            *to = alignment;
    };
    add(&r->host_size, other->host_size, times);
    add(&r->gpu_size, other->gpu_size, times);
    add(&r->heap_size, other->heap_size, times);
    add(&r->dedicated_size, other->dedicated_size, times);
    add(&r->arena_size, other->arena_size, times);
    raise(&r->host_alignment, other->host_alignment);
    raise(&r->gpu_alignment, other->gpu_alignment);
    raise(&r->heap_alignment, other->heap_alignment);
    raise(&r->dedicated_extra, other->dedicated_extra);
    raise(&r->arena_alignment, other->arena_alignment);
    r->thread_storage_mask |= other->thread_storage_mask;
    r->flags |= other->flags;
}

gfx_blit_hook<gfx_blit_query_hook> query_hook = {nullptr, nullptr};

} // namespace

void gfxp_blit_set_query_hook(gfx_blit_query_hook hook, void *data)
{
    query_hook = {hook, data};
}

bool gfx_query_pending_add(gfx_pass_views *views, gfx_query_slot *first, uint32_t count)
{
    if (first == nullptr || count == 0)
        return true;
    if (views->query_pending == nullptr) {
        if (count > GFX_QUERY_PENDING_MAX)
            return false;
        views->query_pending = first;
        views->query_pending_count = count;
        views->query_flushed = 0;
        return true;
    }
    // The flush walks the set from its first slot: only a range that
    // follows the last one can join it.
    if (first != views->query_pending + views->query_pending_count ||
        views->query_pending_count + count > GFX_QUERY_PENDING_MAX)
        return false;
    views->query_pending_count += count;
    return true;
}

void gfx_query_write_setup(gfx_blit_query_object *object)
{
    memset(object, 0, sizeof *object);
    object->kind = GFX_BLIT_QUERY_WRITE;
    object->fixed.host_size = GFXP_CHAIN_HOST;
    object->fixed.host_alignment = 8;
    object->per_view.gpu_size = GFXP_JOB_BYTES;
    object->per_view.gpu_alignment = 64;
}

void gfx_query_availability_setup(gfx_blit_query_object *object)
{
    // The same parts as a write: a chain record, and per pending query a
    // job with its slack and its query-slot node; a flush reserves room
    // for the GFX_QUERY_PENDING_MAX queries a pending set may hold.
    gfx_query_write_setup(object);
    object->kind = GFX_BLIT_QUERY_STEP;
}

gfx_mem_requirements gfx_query_write_requirement(const gfx_blit_query_object *object, uint32_t count)
{
    gfx_mem_requirements r = object->fixed;
    gfxp_requirements_add(&r, &object->per_view, count);
    return r;
}

void gfx_query_write_emit(gfx_blit_query_object *object, gfx_cmd_cursor *cursor, const gfx_query_pass *pass,
                          gfx_job_chain_list *stream, uint32_t kind, gfx_query_slot *first, uint32_t views,
                          uint8_t at_start)
{
    if (query_hook.fn != nullptr) {
        const gfx_blit_query_call call = {object->kind, kind, first, views, at_start};
        query_hook.fn(&call, query_hook.data);
    }
    if (first != nullptr)
        gfxp_query_write(cursor, pass, stream, kind, first, views, at_start != 0);
}

uint32_t gfx_query_availability_flush(gfx_cmd_cursor *cursor, const gfx_query_pass *pass, gfx_job_chain_list *stream)
{
    if (query_hook.fn != nullptr) {
        const gfx_blit_query_call call = {GFX_BLIT_QUERY_STEP, 0, nullptr, 1, 0};
        query_hook.fn(&call, query_hook.data);
    }
    gfxp_availability_flush(cursor, pass, stream);
    return 1;
}

// Query objects: their per-context names, begin and end, and the result
// requests of glGetQueryObject*.

#include "gles/framebuffer/vexa_gles_query.h"

#include <string.h>

// gl2ext.h declares the extension entry points when this macro is defined, so it has to come
// before that include.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_gpu_copy.h"

namespace {

#define GLES_MESSAGE_QUERY_ACTIVE_TYPE 147u
#define GLES_MESSAGE_QUERY_NOT_GENERATED 148u
#define GLES_MESSAGE_QUERY_TYPE_MISMATCH 149u
#define GLES_MESSAGE_QUERY_NAME_0 150u
#define GLES_MESSAGE_QUERY_ACTIVE 151u
#define GLES_MESSAGE_QUERY_INVALID 152u

// Indexed by query type: the position of a target here is the type number used for slots,
// active_bits and the tables below. A new type needs an entry at the same position in all four
// tables.
const uint32_t glespq_targets[GLES_QUERY_TYPES] = {
    GL_ANY_SAMPLES_PASSED,
    GL_ANY_SAMPLES_PASSED_CONSERVATIVE,
    GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,
    GL_PRIMITIVES_GENERATED,
    GL_TIME_ELAPSED_EXT,
    GL_TIMESTAMP_EXT,
};
// Both any-samples targets share class 0, so a name first used with one can begin again with the
// other. Queries of one class also get their results in the order they ended.
const uint32_t glespq_classes[GLES_QUERY_TYPES] = {0, 0, 1, 2, 3, 4};
// Pool type and query count of each type.
const uint32_t glespq_pool_types[GLES_QUERY_TYPES] = {1, 1, 7, 4, 3, 3};
// The timer types have four queries: a time-elapsed batch is read as two begin and end pairs,
// while a timestamp is read from query 0 alone.
const uint32_t glespq_pool_counts[GLES_QUERY_TYPES] = {1, 1, 1, 1, 4, 4};

const uint64_t glespq_heap_flags = CMEM_CHANNEL_FLAGS(23);
const uint32_t glespq_heap_log2_chunk = 8;

// Null once gles_query_state_term has run. The hooks called from frame code and glespq_find check
// for that; begin and end use the state directly.
gles_query_state *glespq_state(gles_context *ctx)
{
    return ctx->fb.queries;
}

// Timer queries follow compute and transfer batches as well as render batches, and their draw flag
// is kept outside glespq_update_draw_bits.
bool glespq_is_timer(uint32_t type)
{
    return type == GLES_QUERY_TIME_ELAPSED || type == GLES_QUERY_TIMESTAMP;
}

// The context's query state holds one reference on the block and each created query another. The
// heap the queries live in thus outlasts the state while batches still hold queries.
void glespq_block_release(gles_query_heap_block *block)
{
    if (__atomic_sub_fetch(&block->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        block->release(block);
}

// Leaves the slot null, so dropping it a second time does nothing.
void glespq_drop_event(cmar_event **slot)
{
    if (*slot != nullptr)
        cmar_event_release(*slot);
    *slot = nullptr;
}

// The framebuffer pointer carries no reference and is just forgotten. The record's ctx stays, so
// the record can be filled again.
void glespq_record_clear(gles_query_flush_record *record)
{
    glespq_drop_event(&record->render_event);
    glespq_drop_event(&record->compute_event);
    glespq_drop_event(&record->transfer_event);
    record->framebuffer = nullptr;
}

void glespq_record_set(cmar_event **slot, cmar_event *event)
{
    // Retained before the old event is dropped: if the slot already holds this event, the other
    // order could free it in between.
    cmar_event_retain(event);
    glespq_drop_event(slot);
    *slot = event;
}

// Runs when the last reference goes, which may be in a batch's completion callback rather than in
// a GL call. It therefore needs nothing from the context's query state.
void glespq_destroy(gles_query *query)
{
    glespq_record_clear(&query->record);
    glespq_drop_event(&query->result_event);
    if (query->pool_up != 0)
        gfx_query_pool_term(&query->pool);
    // The query is memory of the owner's heap, so the owner is read first and released last.
    // Releasing it earlier could end the heap while the label and the query are still to be freed.
    gles_query_heap_block *owner = query->owner;
    cmem_heap_free(query->label);
    cmem_heap_free(query);
    if (owner != nullptr)
        glespq_block_release(owner);
}

// The result is written before the barrier, the available byte after it.
void glespq_publish(gles_query *query, uint64_t result)
{
    query->result = result;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&query->available, 1, __ATOMIC_RELEASE);
    // Signalled after the available byte is set. It wakes gles_query_wait_result and runs the
    // callback that the next query of the class may have registered on this event, which drops
    // that query's initial pending count.
    if (query->result_event != nullptr)
        (void)cmar_user_event_set_status(query->result_event, 0);
}

uint64_t glespq_read(gles_query *query, uint32_t index)
{
    // Starts at 0 because the status of the read is ignored: a read that writes nothing yields 0
    // instead of stack contents.
    uint64_t value = 0;
    gfx_query_range range = {index, 1, 8, 0, 0, 1};
    uint32_t written = 0;
    (void)gfx_query_pool_get_results(&query->pool, &value, &range, false, &written);
    return value;
}

// The count starts at 1 in begin and grows by one for each batch attached; whoever takes it to 0
// collects the result. A query attached to a render and a compute batch stands at 3, so the third
// drop collects, whatever the order.
void glespq_drop_pending(gles_query *query)
{
    if (__atomic_sub_fetch(&query->pending, 1, __ATOMIC_ACQ_REL) == 0)
        query->collect(query);
}

// (event, status, query): registered on a batch's event or on the result
// event of the query of the class ended before.
void glespq_batch_done(void *first, int32_t status, void *third)
{
    (void)first;
    (void)status;
    auto *query = static_cast<gles_query *>(third);
    // The reference taken at registration is given back last, because collecting still reads the
    // pool and signals the result event.
    glespq_drop_pending(query);
    gles_query_release(query);
}

// One batch of a time-elapsed query: runs before the batch drops its query
// pools, so the pool read is still the batch's.
struct glespq_elapsed_record {
    // Backed by one reference and one pending count, both taken when the callback was registered.
    gles_query *query;
    // Borrowed from the batch, and null when the batch has no such pool; the batch then adds
    // nothing to the total.
    gfx_query_pool *pool;
};

void glespq_accumulate_elapsed(void *argument)
{
    auto *record = static_cast<glespq_elapsed_record *>(argument);
    gles_query *query = record->query;
    uint64_t values[4] = {};
    gfx_query_range range = {0, 4, 8, 0, 0, 1};
    uint32_t written = 0;
    // Each pair is end minus begin. Values 100, 150, 200, 230 add 50 + 30 = 80 ticks. Pairs left
    // at zero add nothing, but a begin of 100 without its end would add 0 - 100, which wraps to a
    // huge unsigned number. The sum is atomic because several batches may add to one query.
    if (record->pool != nullptr &&
        gfx_query_pool_get_results(record->pool, values, &range, false, &written) == GFX_STATUS_OK)
        __atomic_add_fetch(&query->ticks, (values[1] - values[0]) + (values[3] - values[2]), __ATOMIC_ACQ_REL);
    // Freed before the query is released: the record comes from the heap of the query's owner,
    // which may go with the last reference.
    cmem_heap_free(record);
    glespq_drop_pending(query);
    gles_query_release(query);
}

// Rebuilds the three flags from active_bits instead of toggling them, so it can be called after
// any slot change. GLES_DRAW_TIMER_QUERY is left as it is; begin, end and the counter call
// maintain it themselves.
void glespq_update_draw_bits(gles_context *ctx)
{
    uint32_t bits = glespq_state(ctx)->active_bits;
    uint32_t flags =
        ctx->draw_flags & ~(GLES_DRAW_OCCLUSION_QUERY | GLES_DRAW_XFB_WRITTEN_QUERY | GLES_DRAW_PRIMS_GENERATED_QUERY);
    // Bits 0 and 1 are the two any-samples types, which share one draw flag.
    if ((bits & 3u) != 0)
        flags |= GLES_DRAW_OCCLUSION_QUERY;
    if ((bits & (1u << GLES_QUERY_XFB_WRITTEN)) != 0)
        flags |= GLES_DRAW_XFB_WRITTEN_QUERY;
    if ((bits & (1u << GLES_QUERY_PRIMS_GENERATED)) != 0)
        flags |= GLES_DRAW_PRIMS_GENERATED_QUERY;
    ctx->draw_flags = flags;
}

// OpenGL ES 1.1 contexts have no query state; their label look-ups find nothing.
gles_query *glespq_find(gles_query_state *state, uint32_t name)
{
    // Name 0 is no object. A generated name that has not begun yet gives null too, so callers that
    // must tell it from an unknown name ask the name space as well.
    if (name == 0 || state == nullptr)
        return nullptr;
    gles_namespace *ns = &state->names;
    // The lock covers the look-up alone. The pointer returned carries no reference, so a caller
    // that keeps it has to retain it.
    pthread_mutex_lock(&ns->mutex);
    auto *query = static_cast<gles_query *>(gles_namespace_get_object(ns, name));
    pthread_mutex_unlock(&ns->mutex);
    return query;
}

// Compares objects, not names: after a delete, or after a begin that replaced the object, the
// active query may no longer be the one its name leads to.
bool glespq_is_active(gles_query_state *state, const gles_query *query)
{
    for (gles_query *active : state->active) {
        if (active == query)
            return true;
    }
    return false;
}

// The name space stores queries as gles_shared_object pointers; this casts back and gives up the
// reference the name space held.
void glespq_drop_named(gles_shared_object *object, void *data)
{
    (void)data;
    gles_query_release(reinterpret_cast<gles_query *>(object));
}

void glespq_heap_destroy(gles_query_heap_block *block)
{
    // The block may be released after its heap failed to start, so heap_up decides whether there
    // is a heap to end.
    if (block->heap_up != 0)
        cmem_heap_term(&block->heap);
    cmem_heap_free(block);
}

// The type of a glBeginQuery or glEndQuery target; false after reporting.
bool glespq_begin_end_type(gles_context *ctx, uint32_t target, uint32_t *type)
{
    // A timestamp has a valid type but no begin and end pair; it is issued through
    // gles_query_counter, so its target is refused here.
    if (gles_query_type_for_target(target, type) == 0 && *type != GLES_QUERY_TIMESTAMP)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    return false;
}

// The object `name` begins with as `type`: found, created or replaced.
// NULL after reporting; *created tells a new object the name space does
// not hold yet.
gles_query *glespq_object_for_begin(gles_context *ctx, uint32_t name, uint32_t type, bool *created)
{
    gles_query_state *state = glespq_state(ctx);
    *created = false;
    if (name == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_QUERY_NAME_0);
        return nullptr;
    }
    // A name can have no object yet, an object of another class, an idle object of the same type,
    // or one that cannot be reused. The branches below take these cases in that order.
    gles_query *query = glespq_find(state, name);
    if (query == nullptr) {
        pthread_mutex_lock(&state->names.mutex);
        // glGenQueries reserves the name without an object, so a missing object is an error just
        // when the name itself is unused.
        bool used = gles_namespace_is_name_used(&state->names, name);
        pthread_mutex_unlock(&state->names.mutex);
        if (!used) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_QUERY_NOT_GENERATED);
            return nullptr;
        }
    } else if (gles_query_class(query->type) != gles_query_class(type)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_QUERY_TYPE_MISMATCH);
        return nullptr;
    } else if (__atomic_load_n(&query->refcount, __ATOMIC_ACQUIRE) < 2 && query->type == type) {
        // A count of 1 means the name space alone holds the object: no slot and no callback refers
        // to it, so its pool and events can be used again. The new reference is the one the caller
        // hands to the slot.
        gles_query_retain(query);
        return query;
    }
    // A fresh object; one still referenced by pending work keeps running
    // for it, the name moves on.
    gles_query *fresh = gles_query_create(ctx, name, type);
    if (fresh == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return nullptr;
    }
    *created = true;
    return fresh;
}

// Begins `query` into its slot; the caller's reference becomes the slot's.
bool glespq_begin(gles_context *ctx, gles_query *query, bool created)
{
    gles_query_state *state = glespq_state(ctx);
    // The backend begins before the name space is touched, so a failed begin leaves the name with
    // the object it had.
    bool ok = gles_query_begin_backend(ctx, query);
    if (ok && created) {
        gles_namespace *ns = &state->names;
        pthread_mutex_lock(&ns->mutex);
        // Read under the same lock as the replacement, so the object released below is exactly the
        // one that was displaced.
        gles_query *old = static_cast<gles_query *>(gles_namespace_get_object(ns, query->name));
        ok = gles_namespace_set_object(ns, query->name, reinterpret_cast<gles_shared_object *>(query));
        pthread_mutex_unlock(&ns->mutex);
        if (ok) {
            // The name space's reference, and the one it held on the old object.
            gles_query_retain(query);
            if (old != nullptr)
                gles_query_release(old);
        }
    }
    if (!ok) {
        // The frame's pointers to the pool are cleared before the release, which destroys a newly
        // created query together with its pool. A reused query survives through the name space's
        // reference.
        gles_query_abort_backend(ctx, query);
        gles_query_release(query);
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    // active and active_bits have to change together: begin tests the bits, while end and the
    // frame hooks read the slots.
    state->active[query->type] = query;
    state->active_bits |= 1u << query->type;
    glespq_update_draw_bits(ctx);
    return true;
}

void glespq_end_slot(gles_context *ctx, uint32_t type)
{
    gles_query_state *state = glespq_state(ctx);
    gles_query *query = state->active[type];
    // A failed end is reported, but the slot is emptied all the same, so the next begin of this
    // type is not blocked.
    if (!gles_query_end_backend(ctx, query))
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    if (glespq_is_timer(type))
        ctx->draw_flags &= ~GLES_DRAW_TIMER_QUERY;
    state->active[type] = nullptr;
    state->active_bits &= ~(1u << type);
    glespq_update_draw_bits(ctx);
    // Last, because this may be the final reference: the name could have been deleted, or given a
    // new object, while the query was active.
    gles_query_release(query);
}

// Submits every batch the context has open; the last error.
uint32_t glespq_submit_open(gles_context *ctx)
{
    gles_frame_state *fs = ctx->frame_state;
    uint32_t error = 0;
    // A failure does not stop the remaining submissions, since a result may depend on any of the
    // three batches.
    if (fs->stream.batch != nullptr && fs->stream.owner != nullptr)
        error = gles_fb_submit_frame(fs->stream.owner);
    if (fs->compute_batch != nullptr) {
        uint32_t status = gles_frame_submit_compute_batch(ctx);
        // A success keeps the earlier error: render status 3 followed by compute status 0 still
        // returns 3.
        error = status != 0 ? status : error;
    }
    if (fs->transfer_batch != nullptr) {
        uint32_t status = gles_gpu_copy_submit_transfer(ctx);
        error = status != 0 ? status : error;
    }
    return error;
}

// T and out must describe the same type, because the conversion writes through params according to
// out. The four public entry points each pass a matching pair.
template <typename T> void glespq_get_object(gles_context *ctx, GLuint id, GLenum pname, T *params, gles_value_type out)
{
    gles_query_state *state = glespq_state(ctx);
    gles_query *query = glespq_find(state, id);
    if (query == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_QUERY_INVALID);
        return;
    }
    if (pname != GL_QUERY_RESULT && pname != GL_QUERY_RESULT_AVAILABLE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    if (!gles_check_output_pointer(ctx, params))
        return;
    // An active query's available byte is still 1 from begin, so without this check the request
    // would return the 0 stored there.
    if (glespq_is_active(state, query)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_QUERY_ACTIVE);
        return;
    }
    bool available = __atomic_load_n(&query->available, __ATOMIC_ACQUIRE) != 0;
    if (pname == GL_QUERY_RESULT_AVAILABLE) {
        if (!available) {
            // Asking for availability submits the batches the query is recorded on but does not
            // block. Without that, an application polling in a loop could wait on a batch nobody
            // submits. The byte is read again because the result may have arrived meanwhile.
            gles_query_wait_result(ctx, query, false);
            available = __atomic_load_n(&query->available, __ATOMIC_ACQUIRE) != 0;
        }
        uint8_t value = available ? 1 : 0;
        gles_convert_values(params, out, &value, GLES_VALUE_BOOLEAN, 1);
        return;
    }
    if (!available)
        gles_query_wait_result(ctx, query, true);
    // Pairs with the fence in glespq_publish: once available was seen as 1, the result read next
    // is the published one.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    uint64_t result = query->result;
    gles_convert_values(params, out, &result, GLES_VALUE_UINT64, 1);
}

} // namespace

// Returns 0 when found and 3 otherwise, leaving *type untouched on failure. GL_TIME_ELAPSED_EXT,
// for example, gives type 4.
uint32_t gles_query_type_for_target(uint32_t target, uint32_t *type)
{
    for (uint32_t t = 0; t < GLES_QUERY_TYPES; t++) {
        if (glespq_targets[t] == target) {
            *type = t;
            return 0;
        }
    }
    return 3;
}

// No range check: type must be below GLES_QUERY_TYPES, as the types from
// gles_query_type_for_target are.
uint32_t gles_query_class(uint32_t type)
{
    return glespq_classes[type];
}

void gles_query_retain(gles_query *query)
{
    __atomic_add_fetch(&query->refcount, 1, __ATOMIC_ACQ_REL);
}

// Null is accepted, which gles_delete_queries and gles_query_state_term rely on for names and
// slots without a query.
void gles_query_release(gles_query *query)
{
    if (query != nullptr && __atomic_sub_fetch(&query->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        query->destroy(query);
}

// Returns the query with one reference, which goes to the caller and from there to the active
// slot. The name space does not know the object until glespq_begin stores it.
gles_query *gles_query_create(gles_context *ctx, uint32_t name, uint32_t type)
{
    gles_query_state *state = glespq_state(ctx);
    auto *query = static_cast<gles_query *>(cmem_heap_alloc(&state->block->heap, sizeof(gles_query)));
    if (query == nullptr)
        return nullptr;
    memset(query, 0, sizeof(*query));
    query->name = name;
    query->type = type;
    query->destroy = glespq_destroy;
    query->refcount = 1;
    query->available = 1;
    query->record.ctx = ctx;
    gfx_query_pool_clear(&query->pool);
    gfx_backend_context *backend = ctx->frame_state->backend;
    if (gfx_query_pool_init(&query->pool, backend, glespq_pool_types[type], glespq_pool_counts[type],
                            &backend->host_allocator) != GFX_STATUS_OK) {
        // pool_up is still 0, so glespq_destroy will not end the pool again. owner stays null
        // because no reference on the block has been taken yet.
        gfx_query_pool_term(&query->pool);
        query->owner = nullptr;
        gles_query_release(query);
        return nullptr;
    }
    query->pool_up = 1;
    // Counted after the pool is up, so each query with an owner holds exactly one block reference
    // for glespq_destroy to give back.
    __atomic_add_fetch(&state->block->refcount, 1, __ATOMIC_ACQ_REL);
    query->owner = state->block;
    // Timer pools are cleared here over all their queries. The other types clear their single
    // query at each begin instead.
    if (glespq_is_timer(type))
        memset(query->pool.mapping.cpu, 0, uint64_t(query->pool.count) * query->pool.stride);
    return query;
}

bool gles_query_begin_backend(gles_context *ctx, gles_query *query)
{
    // Each run gets its own result event. Dropping the old one here does not break the class
    // order, since last_ended holds its own reference.
    glespq_drop_event(&query->result_event);
    glespq_record_clear(&query->record);
    query->result_event = cmar_user_event_create(ctx->device_context);
    if (query->result_event == nullptr)
        return false;
    query->result = 0;
    __atomic_store_n(&query->ticks, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&query->available, 1, __ATOMIC_RELEASE);
    gles_frame_state *fs = ctx->frame_state;
    gles_render_stream *stream = gles_fb_get_draw_framebuffer(ctx)->render_stream;
    uint32_t type = query->type;
    // This initial count belongs to the run itself. It keeps batches that finish while the query
    // is active from collecting early, and goes in gles_query_end_backend.
    __atomic_store_n(&query->pending, 1, __ATOMIC_RELEASE);
    if (!glespq_is_timer(type)) {
        // A reused pool still holds the previous run's value, which would otherwise be read as
        // part of this one.
        memset(query->pool.mapping.cpu, 0, query->pool.stride);
        if (type == GLES_QUERY_XFB_WRITTEN) {
            query->collect = gles_query_collect_primitives;
            return gles_frame_begin_xfb_written(fs, &query->pool, stream) == 0;
        }
        if (type == GLES_QUERY_PRIMS_GENERATED) {
            query->collect = gles_query_collect_primitives;
            return gles_frame_begin_prims_generated(fs, &query->pool, stream) == 0;
        }
        query->collect = gles_query_collect_occlusion;
        return gles_frame_begin_occlusion(fs, &query->pool, stream) == 0;
    }
    query->collect = gles_query_collect_time;
    uint32_t status;
    if (type == GLES_QUERY_TIME_ELAPSED) {
        status = gles_frame_timer_begin(fs, &query->pool, 127);
    } else {
        // A timestamp needs a batch to be written into. If the stream has none open, the draw
        // framebuffer is prepared first, and a failure there becomes status 2.
        status = stream->batch != nullptr || gles_fb_prepare_for_write(ctx, 0, 1) ? 0 : 2;
        if (status == 0)
            status = gles_frame_timestamp_write(fs, &query->pool, 0, 1);
    }
    if (status != 0) {
        // Nothing has been attached yet, so this takes the count from 1 to 0: the query is
        // collected at once and its result event is signalled.
        glespq_drop_pending(query);
        return false;
    }
    return true;
}

void gles_query_abort_backend(gles_context *ctx, gles_query *query)
{
    // Whatever the begin pointed the frame at goes back to nothing.
    gles_frame_state *fs = ctx->frame_state;
    // Slots are matched by pool address, so other queries' pools stay active. The loop variable is
    // a reference so that the slot itself is cleared.
    for (gfx_query_pool *&slot : fs->active_queries) {
        if (slot == &query->pool)
            slot = nullptr;
    }
    __atomic_store_n(&query->available, 1, __ATOMIC_RELEASE);
}

uint32_t gles_query_attach_to_batch(gles_context *ctx, gles_query *query, cmar_event *event, gles_framebuffer *fb)
{
    (void)ctx;
    // EGL's flush and the framebuffer flush after it both attach: once is enough.
    if (query->record.render_event == event)
        return 0;
    // Count and reference are taken before registering, because the callback may run as soon as it
    // is registered and gives both back.
    __atomic_add_fetch(&query->pending, 1, __ATOMIC_ACQ_REL);
    gles_query_retain(query);
    if (cmar_event_add_callback(event, glespq_batch_done, query, 0) != 0) {
        // A plain subtraction rather than glespq_drop_pending: a failed registration must not
        // collect the query.
        __atomic_sub_fetch(&query->pending, 1, __ATOMIC_ACQ_REL);
        gles_query_release(query);
        return 3;
    }
    // Kept so that a later result request can find and submit this batch, and so that the check
    // above recognises it.
    glespq_record_set(&query->record.render_event, event);
    query->record.framebuffer = fb;
    return 0;
}

// Bits 0 and 1 of mask select the render batch, bit 2 compute and bit 3 transfer. A mask of 3
// covers rendering alone, 127 covers all three. Returning 0 with nothing attached is normal when
// no selected batch is open.
uint32_t gles_query_attach_timer(gles_context *ctx, gles_query *query, uint32_t mask)
{
    gles_frame_state *fs = ctx->frame_state;
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    gles_cmd_batch *batches[3] = {fb->render_stream->batch, (mask & 4u) != 0 ? fs->compute_batch : nullptr,
                                  (mask & 8u) != 0 ? fs->transfer_batch : nullptr};
    cmar_event **slots[3] = {&query->record.render_event, &query->record.compute_event, &query->record.transfer_event};
    for (uint32_t i = 0; i < 3; i++) {
        gles_cmd_batch *batch = batches[i];
        // A batch whose event is already in its slot is skipped. Attaching it twice would add its
        // ticks to the total twice.
        if (batch == nullptr || (i == 0 && (mask & 3u) == 0) || *slots[i] == batch->event)
            continue;
        __atomic_add_fetch(&query->pending, 1, __ATOMIC_ACQ_REL);
        gles_query_retain(query);
        uint32_t status;
        // Elapsed time is summed per batch, so it needs the batch's own pool through a batch
        // callback. A timestamp sits in the query's own pool and has to know just that the batch
        // is done.
        if (query->type == GLES_QUERY_TIME_ELAPSED) {
            auto *record = static_cast<glespq_elapsed_record *>(
                cmem_heap_alloc(&query->owner->heap, sizeof(glespq_elapsed_record)));
            status = record == nullptr ? 2 : 0;
            if (status == 0) {
                *record = {query, gles_cmd_batch_get_query_pool(batch, -1)};
                status = gles_cmd_batch_add_completion_callback(batch, glespq_accumulate_elapsed, record, 0);
                // The callback was not accepted, so the record is still owned here.
                if (status != 0)
                    cmem_heap_free(record);
            }
        } else {
            status = cmar_event_add_callback(batch->event, glespq_batch_done, query, 0);
        }
        // Batches attached earlier in the loop keep their callbacks, counts and references; those
        // are settled when they complete.
        if (status != 0) {
            __atomic_sub_fetch(&query->pending, 1, __ATOMIC_ACQ_REL);
            gles_query_release(query);
            return 3;
        }
        glespq_record_set(slots[i], batch->event);
        if (i == 0)
            query->record.framebuffer = fb;
    }
    return 0;
}

// Looks at the time-elapsed slot alone, because a timestamp occupies its slot just for the
// duration of gles_query_counter. Having no state or no active timer counts as success.
uint32_t gles_query_attach_active_timer(gles_context *ctx, uint32_t mask)
{
    gles_query_state *state = glespq_state(ctx);
    gles_query *query = state != nullptr ? state->active[GLES_QUERY_TIME_ELAPSED] : nullptr;
    return query != nullptr ? gles_query_attach_timer(ctx, query, mask) : 0;
}

bool gles_query_end_backend(gles_context *ctx, gles_query *query)
{
    // Stored before the initial pending count can go. Once that is dropped another thread may
    // publish, and a later 0 would hide the result for good.
    __atomic_store_n(&query->available, 0, __ATOMIC_RELEASE);
    gles_query_state *state = glespq_state(ctx);
    gles_frame_state *fs = ctx->frame_state;
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    gles_render_stream *stream = fb->render_stream;
    uint32_t type = query->type;
    uint32_t status = 0;
    if (!glespq_is_timer(type)) {
        if (type == GLES_QUERY_XFB_WRITTEN)
            status = gles_frame_end_xfb_written(fs, stream);
        else if (type == GLES_QUERY_PRIMS_GENERATED)
            status = gles_frame_end_prims_generated(fs, stream);
        else
            status = gles_frame_end_occlusion(fs, stream);
        // Batches attached while the query was active have their counts already; this adds the one
        // still open. If none was attached at all, the query may be collected before this function
        // returns.
        if (status == 0 && fb->needs_validation == 0 && stream->batch != nullptr)
            status = gles_query_attach_to_batch(ctx, query, stream->batch->event, fb);
    } else {
        // Every open batch the query attaches to has its query 1 written,
        // whatever the framebuffer's needs-validation byte says: a batch
        // read without it would add a wrapped tick count.
        if (type == GLES_QUERY_TIME_ELAPSED)
            status = gles_frame_timer_end(fs, 127);
        if (status == 0)
            status = gles_query_attach_timer(ctx, query, 127);
    }
    if (status == 0) {
        // In-order completion within the class: the initial pending count
        // goes when the query ended before this one has its result.
        uint32_t cls = gles_query_class(type);
        // Say A ends, then B of the same class, and B's batch finishes first: B still holds its
        // initial count until A's result event fires, so B is not published ahead of A.
        cmar_event *previous = state->last_ended[cls];
        if (previous != nullptr) {
            // glespq_batch_done releases a reference, so one is taken for it here. The pending
            // count needs no increase, because the callback consumes the initial one.
            gles_query_retain(query);
            if (cmar_event_add_callback(previous, glespq_batch_done, query, 0) != 0) {
                gles_query_release(query);
                // Without this event the next query to end in the class starts a new chain.
                glespq_drop_event(&state->last_ended[cls]);
                status = 3;
            }
        } else {
            // With no earlier query to wait for, the count goes now. If no batch is outstanding,
            // the result is collected on this thread.
            glespq_drop_pending(query);
        }
        if (status == 0 && query->result_event != nullptr)
            glespq_record_set(&state->last_ended[cls], query->result_event);
    }
    // Batches of framebuffer 0 are also noted in the context-wide record, which
    // gles_query_wait_result flushes before the query's own.
    if (status == 0 && fb->name == 0)
        status = gles_query_note_frame(ctx, &state->record, fb);
    if (status != 0) {
        __atomic_store_n(&query->available, 1, __ATOMIC_RELEASE);
        return false;
    }
    return true;
}

uint32_t gles_query_note_frame(gles_context *ctx, gles_query_flush_record *record, gles_framebuffer *fb)
{
    gles_cmd_batch *batch = fb->render_stream->batch;
    if (batch == nullptr || batch->event == record->render_event)
        return 0;
    // The batch noted before is submitted if it is still open. Flushing clears the record, so the
    // new event has to be stored afterwards; it is stored even when the flush failed.
    uint32_t status = gles_query_flush_pending(ctx, record);
    glespq_record_set(&record->render_event, batch->event);
    record->framebuffer = fb;
    return status;
}

// Ties the active queries to the frame's render batch, so that a query spanning several batches
// waits for all of them. A nonzero skip_note leaves the context-wide record alone.
uint32_t gles_query_attach_active_to_frame(gles_context *ctx, gles_framebuffer *fb, uint8_t skip_note)
{
    gles_query_state *state = glespq_state(ctx);
    if (state == nullptr || state->active_bits == 0)
        return 0;
    gles_render_stream *stream = fb->render_stream;
    for (uint32_t type = 0; type < GLES_QUERY_TYPES; type++) {
        gles_query *query = state->active[type];
        if (query == nullptr)
            continue;
        uint32_t status = 0;
        // Mask 3 restricts the timer to the render batch. Other queries attach just when the
        // stream's open batch belongs to fb.
        if (glespq_is_timer(type))
            status = gles_query_attach_timer(ctx, query, 3);
        else if (fb->needs_validation == 0 && stream->batch != nullptr && stream->owner == fb)
            status = gles_query_attach_to_batch(ctx, query, stream->batch->event, fb);
        if (status != 0)
            return 3;
    }
    if (skip_note == 0)
        return gles_query_note_frame(ctx, &state->record, fb) != 0 ? 3 : 0;
    return 0;
}

uint32_t gles_query_flush_pending(gles_context *ctx, gles_query_flush_record *record)
{
    gles_frame_state *fs = ctx->frame_state;
    uint32_t error = 0;
    // Only the batch still open is submitted: the record's framebuffer is
    // not retained, the stream's owner is the live one.
    gles_render_stream *stream = &fs->stream;
    // The open batch is compared by event, because the recorded one may have been submitted since
    // and another opened in its place.
    if (record->render_event != nullptr && cmar_event_get_status(record->render_event) == 3 &&
        stream->batch != nullptr && stream->batch->event == record->render_event && stream->owner != nullptr)
        error = gles_fb_submit_frame(stream->owner);
    if (record->compute_event != nullptr && cmar_event_get_status(record->compute_event) == 3 &&
        fs->compute_batch != nullptr && fs->compute_batch->event == record->compute_event) {
        uint32_t status = gles_frame_submit_compute_batch(ctx);
        if (status != 0)
            error = status;
    }
    if (record->transfer_event != nullptr && cmar_event_get_status(record->transfer_event) == 3 &&
        fs->transfer_batch != nullptr && fs->transfer_batch->event == record->transfer_event) {
        // A batch that cannot be submitted is dropped: its events complete,
        // so a result waiting for it is collected instead of waiting on.
        uint32_t status = gles_gpu_copy_submit_transfer(ctx);
        if (status != 0)
            error = status;
    }
    // Cleared after errors too, so the next call does not try the same batches again.
    glespq_record_clear(record);
    return error;
}

// With wait false this submits what the query is recorded on and returns. With wait true it blocks
// until the result event is signalled, except where a failure ends it early. Callers read the
// available byte or the result afterwards.
void gles_query_wait_result(gles_context *ctx, gles_query *query, bool wait)
{
    if (query->result_event == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return;
    }
    gles_query_state *state = glespq_state(ctx);
    // A failure here is reported without giving up, as the query's own batches may still be
    // submitted. A failure on the query's own record does end the call.
    if (gles_query_flush_pending(ctx, &state->record) != 0)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    if (gles_query_flush_pending(ctx, &query->record) != 0) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return;
    }
    // The query may also wait for a query of its class ended earlier whose
    // batch is still open: without submitting that too the wait would
    // never end.
    if (wait && __atomic_load_n(&query->available, __ATOMIC_ACQUIRE) == 0 && glespq_submit_open(ctx) != 0)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    if (wait && cmar_wait_for_events(1, &query->result_event) != 0) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        // After a failed wait the query counts as available, so later requests return the stored
        // value instead of blocking again.
        __atomic_store_n(&query->available, 1, __ATOMIC_RELEASE);
    }
}

// Collect functions run on whichever thread drops the last pending count, possibly in a batch
// callback. They take no context and cannot raise a GL error.
void gles_query_collect_occlusion(gles_query *query)
{
    glespq_publish(query, glespq_read(query, 0));
}

void gles_query_collect_primitives(gles_query *query)
{
    glespq_publish(query, glespq_read(query, 0));
}

void gles_query_collect_time(gles_query *query)
{
    // A timestamp is one raw value in the pool; elapsed time was already summed batch by batch
    // into ticks.
    uint64_t ticks =
        query->type == GLES_QUERY_TIMESTAMP ? glespq_read(query, 0) : __atomic_load_n(&query->ticks, __ATOMIC_ACQUIRE);
    // Converts ticks at 38.46154 ns each, and the cast then drops the fraction: 26 ticks give 1000
    // ns.
    float nanoseconds = static_cast<float>(ticks) * 38.46154f;
    glespq_publish(query, static_cast<uint64_t>(nanoseconds));
}

uint32_t gles_query_state_init(gles_context *ctx)
{
    auto *state = static_cast<gles_query_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_query_state)));
    if (state == nullptr)
        return 2;
    memset(state, 0, sizeof(*state));
    state->ctx = ctx;
    state->record.ctx = ctx;
    uint32_t status = gles_namespace_init(ctx, &state->names);
    if (status == 0) {
        state->names_up = 1;
        state->block = static_cast<gles_query_heap_block *>(cmem_heap_alloc(ctx->heap, sizeof(gles_query_heap_block)));
        status = state->block == nullptr ? 2 : 0;
    }
    if (status == 0) {
        // Cleared before the heap starts, so heap_up reads 0 if the block is released early.
        memset(state->block, 0, sizeof(*state->block));
        state->block->release = glespq_heap_destroy;
        state->block->refcount = 1;
        status = cmem_heap_init(&state->block->heap, ctx->device_context, glespq_heap_log2_chunk, glespq_heap_flags);
        state->block->heap_up = status == 0 ? 1 : 0;
    }
    // Stored before the status is checked, because gles_query_state_term finds the state through
    // the context. names_up, heap_up and a null block tell it how far the setup got.
    ctx->fb.queries = state;
    if (status != 0)
        gles_query_state_term(ctx);
    return status;
}

// Gives up the references of the slots, the class chains, the names and the record. A query that a
// batch callback still holds survives this, and its block reference keeps the heap up until it is
// released.
void gles_query_state_term(gles_context *ctx)
{
    gles_query_state *state = glespq_state(ctx);
    if (state == nullptr)
        return;
    for (gles_query *&query : state->active) {
        gles_query_release(query);
        query = nullptr;
    }
    for (cmar_event *&event : state->last_ended)
        glespq_drop_event(&event);
    if (state->names_up != 0) {
        // The objects are released while the name space still exists, since its own end comes
        // right after.
        gles_namespace_for_each_object(&state->names, glespq_drop_named, nullptr);
        gles_namespace_term(&state->names);
    }
    glespq_record_clear(&state->record);
    // Drops the state's own reference; the heap ends here if no query is left.
    if (state->block != nullptr)
        glespq_block_release(state->block);
    ctx->fb.queries = nullptr;
    cmem_heap_free(state);
}

// slot is a query type. Out-of-range and empty slots give 0, which is no query name. A query
// deleted while active still reports the name it began with.
uint32_t gles_query_get_active_name(gles_context *ctx, uint32_t slot)
{
    gles_query_state *state = glespq_state(ctx);
    if (state == nullptr || slot >= GLES_QUERY_TYPES || state->active[slot] == nullptr)
        return 0;
    return state->active[slot]->name;
}

// Reserves names without creating objects. The object appears at the first begin or counter call,
// so gles_is_query is false until then.
void gles_gen_queries(gles_context *ctx, GLsizei n, GLuint *ids)
{
    gles_namespace_gen_for_entry(ctx, &glespq_state(ctx)->names, n, ids);
}

void gles_delete_queries(gles_context *ctx, GLsizei n, const GLuint *ids)
{
    if (!gles_check_name_array(ctx, n, ids, GLES_MESSAGE_NULL_INPUT))
        return;
    gles_namespace *ns = &glespq_state(ctx)->names;
    for (GLsizei i = 0; i < n; i++) {
        // Zeros are skipped silently. Names without an object go through the same steps, and the
        // release accepts null.
        if (ids[i] == 0)
            continue;
        pthread_mutex_lock(&ns->mutex);
        auto *query = static_cast<gles_query *>(gles_namespace_get_object(ns, ids[i]));
        // The object is detached before the name is deleted, so the name space's reference passes
        // to this loop, which releases it after unlocking.
        if (query != nullptr)
            gles_namespace_set_object(ns, ids[i], nullptr);
        (void)gles_namespace_delete_name(ns, ids[i]);
        pthread_mutex_unlock(&ns->mutex);
        // An active query keeps its slot's reference and runs until ended.
        gles_query_release(query);
    }
}

GLboolean gles_is_query(gles_context *ctx, GLuint id)
{
    return glespq_find(glespq_state(ctx), id) != nullptr ? GL_TRUE : GL_FALSE;
}

void gles_begin_query(gles_context *ctx, GLenum target, GLuint id)
{
    uint32_t type = 0;
    if (!glespq_begin_end_type(ctx, target, &type))
        return;
    gles_query_state *state = glespq_state(ctx);
    // The two any-samples types exclude each other, so both test bits 0 and 1. The rest test their
    // own bit: time elapsed, type 4, tests 16.
    uint32_t busy = type <= GLES_QUERY_ANY_SAMPLES_CONSERVATIVE ? 3u : 1u << type;
    if ((state->active_bits & busy) != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_QUERY_ACTIVE_TYPE);
        return;
    }
    // Raised before the backend begins and taken back below if the object or the begin fails.
    // After a success, glespq_end_slot clears it.
    if (type == GLES_QUERY_TIME_ELAPSED)
        ctx->draw_flags |= GLES_DRAW_TIMER_QUERY;
    bool created = false;
    gles_query *query = glespq_object_for_begin(ctx, id, type, &created);
    if (query == nullptr || !glespq_begin(ctx, query, created)) {
        if (type == GLES_QUERY_TIME_ELAPSED)
            ctx->draw_flags &= ~GLES_DRAW_TIMER_QUERY;
    }
}

void gles_end_query(gles_context *ctx, GLenum target)
{
    uint32_t type = 0;
    if (!glespq_begin_end_type(ctx, target, &type))
        return;
    // Each type has its own slot, so ending GL_ANY_SAMPLES_PASSED while the conservative variant
    // is active ends up here too.
    if (glespq_state(ctx)->active[type] == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_QUERY_NAME_0);
        return;
    }
    glespq_end_slot(ctx, type);
}

// A begin and an end in one call: the value is written in the begin, and the end attaches the
// query to the open batches and puts it in its class order.
void gles_query_counter(gles_context *ctx, GLuint id, GLenum target)
{
    if (target != GL_TIMESTAMP_EXT) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_query_state *state = glespq_state(ctx);
    if (state->active[GLES_QUERY_TIMESTAMP] != nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_QUERY_ACTIVE_TYPE);
        return;
    }
    ctx->draw_flags |= GLES_DRAW_TIMER_QUERY;
    bool created = false;
    gles_query *query = glespq_object_for_begin(ctx, id, GLES_QUERY_TIMESTAMP, &created);
    if (query != nullptr && glespq_begin(ctx, query, created))
        glespq_end_slot(ctx, GLES_QUERY_TIMESTAMP);
    // glespq_end_slot has cleared the flag already on success; this covers the paths where the
    // object or the begin failed.
    ctx->draw_flags &= ~GLES_DRAW_TIMER_QUERY;
}

void gles_get_query_objectiv_ext(gles_context *ctx, GLuint id, GLenum pname, GLint *params)
{
    glespq_get_object(ctx, id, pname, params, GLES_VALUE_INT);
}

void gles_get_query_objectuiv(gles_context *ctx, GLuint id, GLenum pname, GLuint *params)
{
    glespq_get_object(ctx, id, pname, params, GLES_VALUE_UINT);
}

void gles_get_query_objecti64v_ext(gles_context *ctx, GLuint id, GLenum pname, GLint64 *params)
{
    glespq_get_object(ctx, id, pname, params, GLES_VALUE_INT64);
}

void gles_get_query_objectui64v_ext(gles_context *ctx, GLuint id, GLenum pname, GLuint64 *params)
{
    glespq_get_object(ctx, id, pname, params, GLES_VALUE_UINT64);
}

// An unknown name reaches setter as a null slot, so setter has to handle that case. The label it
// stores is freed by glespq_destroy with cmem_heap_free and must come from a matching allocation.
void gles_query_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_query *query = glespq_find(glespq_state(ctx), name);
    setter(ctx, query != nullptr ? &query->label : nullptr, label);
}

// As with setting, getter receives null for a name without an object and deals with it itself.
void gles_query_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                          gles_label_get_fn getter)
{
    gles_query *query = glespq_find(glespq_state(ctx), name);
    getter(ctx, query != nullptr ? &query->label : nullptr, buffer_size, length, label);
}

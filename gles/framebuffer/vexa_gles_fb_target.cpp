// Render-target states: the GPU-side description of a framebuffer's
// attachments, built from its surface lists when they change and recycled
// through a pool once neither the framebuffer nor any batch holds them;
// the cache of compiled render pass descriptions and the choice of each
// attachment's load and store operations from a frame's content masks.

#include <string.h>

#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// The format given to the pixel local storage record. That record has view -1, so it names no slot
// and no surface stands behind it.
const uint32_t glesp_pls_format = 129;
// This id counts as combined in glesp_is_combined whatever flags its descriptor carries.
const uint16_t glesp_combined_depth_stencil = 155;

// Returns zeroed memory for count elements, or null on failure. No constructor runs, so T has to
// be valid as all zero bytes; callers rely on the zeros, such as in_use 0 marking a new state as
// free.
template <typename T> T *glesp_alloc(const gfx_host_allocator *allocator, uint64_t count)
{
    auto *p = static_cast<T *>(gfx_host_alloc(allocator, count * sizeof(T), 8));
    if (p != nullptr)
        memset(static_cast<void *>(p), 0, count * sizeof(T));
    return p;
}

// State 1 marks the record as in use; gles_fb_derive_load_store skips records whose state is 0.
// The load operations stay underived in the prototype because they depend on a frame's content
// masks, which are known only when that function runs.
gfx_attachment_record glesp_record(uint16_t format, uint8_t samples, int32_t view)
{
    gfx_attachment_record record = {};
    record.format = format;
    record.samples = samples;
    record.state = 1;
    record.load[0] = GFX_LOAD_UNDERIVED;
    record.load[1] = GFX_LOAD_UNDERIVED;
    record.store[0] = ATTACHMENT_STORE_OP_WRITE;
    record.store[1] = ATTACHMENT_STORE_OP_WRITE;
    record.view = view;
    return record;
}

// An id without a descriptor yields no flags, so it counts as having neither a depth nor a stencil
// aspect.
uint32_t glesp_format_flags(uint16_t id)
{
    const cobj_gpu_format_desc *desc = cobj_gpu_format_get_desc(id);
    return desc != nullptr ? desc->flags : 0;
}

bool glesp_is_combined(uint16_t id)
{
    return id == glesp_combined_depth_stencil ||
           (glesp_format_flags(id) & (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL)) ==
               (COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL);
}

// Frees the slot's pointer array but releases no instance: glesp_build_slot copies the pointers
// from the list entries without a retain, and the entries keep the references. The image
// description is cleared after the memset, which would otherwise overwrite what the clear sets.
void glesp_slot_release(gles_fb_target_state *state, gles_fb_target_slot *slot)
{
    if (slot->surfaces != nullptr)
        gfx_host_free(&state->pool->allocator, static_cast<void *>(slot->surfaces));
    memset(static_cast<void *>(slot), 0, sizeof(*slot));
    gfx_image_desc_clear(&slot->image);
}

// Brings a state back to empty, whether it is new, partly filled by a failed build or complete. It
// reads the allocator through state->pool, so the pool pointer has to be set first. On a new state
// the slot arrays are null and nothing is freed for them.
void glesp_state_reset(gles_fb_target_state *state)
{
    for (gles_fb_target_slot &slot : state->slots)
        glesp_slot_release(state, &slot);
    state->slot_count = 0;
    state->defined_mask = 0;
    state->layer_count = 1;
    gfx_render_pass_desc_release(&state->prototype);
    gfx_render_pass_desc_reset(&state->prototype);
    gfx_attachment_table_release(&state->table);
    state->rotation = 0;
    state->rect = {};
    state->external_mask = 0;
    state->pls_slot = GLES_FB_SLOT_NONE;
}

// The state starts zeroed, so in_use is 0 and gles_fb_target_state_pool_get can take it as soon as
// it is in the pool. The pool pointer and the table's allocator are set before the reset because
// the reset releases through them.
gles_fb_target_state *glesp_state_create(gles_fb_target_state_pool *pool)
{
    auto *state = glesp_alloc<gles_fb_target_state>(&pool->allocator, 1);
    if (state == nullptr)
        return nullptr;
    state->pool = pool;
    (void)gfx_render_pass_desc_init(&state->prototype, pool->context, &pool->allocator, 0, 1, 1, 0);
    state->table.allocator = pool->allocator;
    glesp_state_reset(state);
    return state;
}

// Appends one free state at index count, growing the entry array by a fixed step when it is full.
// Growth moves only the entries, not the states they point to, so state pointers already handed
// out stay valid. If creating the state fails after a growth, count is unchanged and the larger
// array is kept.
uint32_t glesp_pool_add(gles_fb_target_state_pool *pool)
{
    if (pool->count == pool->capacity) {
        uint32_t capacity = pool->capacity + GLES_FB_TARGET_POOL_STEP;
        auto *grown = glesp_alloc<gles_fb_target_state_entry>(&pool->allocator, capacity);
        if (grown == nullptr)
            return 2;
        if (pool->count != 0)
            memcpy(static_cast<void *>(grown), pool->entries, pool->count * sizeof(*grown));
        if (pool->entries != nullptr)
            gfx_host_free(&pool->allocator, pool->entries);
        pool->entries = grown;
        pool->capacity = capacity;
    }
    gles_fb_target_state *state = glesp_state_create(pool);
    if (state == nullptr)
        return 2;
    pool->entries[pool->count++] = {state};
    return 0;
}

} // namespace

// An image instance is recognised by its copy operation, and only then is the cast to
// cobj_image_instance valid; other instances and null give 0. The mask is read under the image's
// mutex and is a snapshot that may be out of date once the lock is dropped.
uint32_t gles_fb_instance_contents(cobj_instance *instance)
{
    if (instance == nullptr || instance->ops.copy != cobj_image_copy)
        return 0;
    auto *image = reinterpret_cast<cobj_image_instance *>(instance);
    pthread_mutex_lock(&image->mutex);
    uint32_t contents = image->contents;
    pthread_mutex_unlock(&image->mutex);
    return contents;
}

// Prefers the instance the render target holds over the template's current one, and gives null
// when there is neither. No reference is taken, so a caller that keeps the result has to retain
// it, as gles_fb_surface_get does.
cobj_instance *gles_fb_surface_entry_instance(const gles_fb_surface_entry *entry)
{
    return entry->instance != nullptr ? entry->instance : entry->tmpl != nullptr ? entry->tmpl->current : nullptr;
}

// The pool starts with one step of ready states. When one cannot be made, those already added are
// freed again and the pool is left empty.
uint32_t gles_fb_target_state_pool_init(gles_fb_target_state_pool *pool, gfx_backend_context *context,
                                        const gfx_host_allocator *allocator)
{
    memset(static_cast<void *>(pool), 0, sizeof(*pool));
    pool->allocator = *allocator;
    pool->context = context;
    for (uint32_t i = 0; i < GLES_FB_TARGET_POOL_STEP; i++) {
        if (glesp_pool_add(pool) != 0) {
            gles_fb_target_state_pool_destroy_all(pool);
            return 2;
        }
    }
    return 0;
}

// Hands out the first state not in use, with one reference owned by the caller. The test and the
// store of in_use are separate steps, not one exchange, so only one thread at a time may take
// states; releases may come from other threads because they touch the state and not the entry
// array.
uint32_t gles_fb_target_state_pool_get(gles_fb_target_state_pool *pool, gles_fb_target_state **out)
{
    *out = nullptr;
    uint32_t index = 0;
    // The acquire load pairs with the release store in gles_fb_target_state_recycle, so a state
    // seen as free is also seen fully reset.
    while (index < pool->count && __atomic_load_n(&pool->entries[index].state->in_use, __ATOMIC_ACQUIRE) != 0)
        index++;
    // With 3 states all in use, index ends at 3, glesp_pool_add appends the new state at entry 3,
    // and the read below finds it there. The entry array may have moved, so it is read again
    // through the pool.
    if (index == pool->count &&
        (gles_step_hook_call("gles_fb_target_state_pool_get") != 0 || glesp_pool_add(pool) != 0))
        return 2;
    gles_fb_target_state *state = pool->entries[index].state;
    __atomic_store_n(&state->in_use, 1, __ATOMIC_RELAXED);
    state->recycle = gles_fb_target_state_recycle;
    __atomic_store_n(&state->refcount, 1u, __ATOMIC_RELEASE);
    *out = state;
    return 0;
}

// The reset has to finish before in_use is cleared; otherwise the pool could hand the state out
// while its slots and table are still being torn down.
void gles_fb_target_state_recycle(gles_fb_target_state *state)
{
    glesp_state_reset(state);
    // The state is published whole before the recording thread may take
    // it again.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&state->in_use, 0, __ATOMIC_RELEASE);
}

// The caller must already hold a reference. Once the count has reached 0 the state has gone to its
// recycle function and may belong to another framebuffer.
void gles_fb_target_state_retain(gles_fb_target_state *state)
{
    __atomic_add_fetch(&state->refcount, 1u, __ATOMIC_RELAXED);
}

// Accepts null. The acquire-release decrement makes what other holders did with the state visible
// to the thread that drops the last reference, which then runs the reset on its own thread.
void gles_fb_target_state_release(gles_fb_target_state *state)
{
    if (state != nullptr && __atomic_sub_fetch(&state->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        state->recycle(state);
}

// Frees the states without looking at in_use or the reference counts, so no framebuffer or batch
// may still hold one. Each is reset first because its slot arrays, prototype and table have memory
// of their own.
void gles_fb_target_state_pool_destroy_all(gles_fb_target_state_pool *pool)
{
    for (uint32_t i = 0; i < pool->count; i++) {
        gles_fb_target_state *state = pool->entries[i].state;
        glesp_state_reset(state);
        gfx_host_free(&pool->allocator, state);
    }
    if (pool->entries != nullptr)
        gfx_host_free(&pool->allocator, pool->entries);
    pool->entries = nullptr;
    pool->count = 0;
    pool->capacity = 0;
}

// The states are read one after another, so the count is approximate while other threads release
// some.
uint32_t gles_fb_target_state_pool_in_use(const gles_fb_target_state_pool *pool)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < pool->count; i++)
        count += __atomic_load_n(&pool->entries[i].state->in_use, __ATOMIC_ACQUIRE) != 0 ? 1 : 0;
    return count;
}

// Surface lists.

namespace {

// Clearing the pointer makes a second drop do nothing and lets glesp_acquire fetch a new instance
// later.
void glesp_drop(cobj_instance **instance)
{
    if (*instance != nullptr)
        cobj_instance_release(*instance);
    *instance = nullptr;
}

// The index matters for colour only. A colour index of 4 or more gives null, which callers report
// as status 3.
gles_fb_surface_list *glesp_list(gles_framebuffer *fb, uint32_t kind, uint32_t index)
{
    if (kind == GLES_FB_KIND_STENCIL)
        return &fb->lists[GLES_FB_LIST_STENCIL];
    if (kind == GLES_FB_KIND_DEPTH)
        return &fb->lists[GLES_FB_LIST_DEPTH];
    return index < 4 ? &fb->lists[index] : nullptr;
}

// Two lists are equal when templates, trackers and layers match in order; missing layers count as
// 0. Companion surfaces are not compared, as they are set separately by
// gles_fb_surface_list_set_companions.
bool glesp_list_equal(const gles_fb_surface_list *list, void *const *surfaces, void *const *views,
                      const uint32_t *layers, uint32_t count)
{
    if (list->count != count)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        const gles_fb_surface_entry &entry = list->entries[i];
        if (entry.tmpl != surfaces[i] || entry.tracker != views[i] ||
            entry.layer != (layers != nullptr ? layers[i] : 0))
            return false;
    }
    return true;
}

} // namespace

// Replaces the surfaces of one attachment; a count of 0 detaches it. The templates and trackers
// are stored as given, without a reference taken here. New entries start without companions, so
// those have to be set again after a change.
uint32_t gles_fb_surface_list_set(gles_framebuffer *fb, uint32_t kind, uint32_t index, void *const *surfaces,
                                  void *const *views, const uint32_t *layers, uint32_t count, uint8_t implicit_resolve)
{
    gles_fb_surface_list *list = glesp_list(fb, kind, index);
    if (list == nullptr)
        return 3;
    // A test point for a back end that cannot take the surfaces.
    uint32_t status = gles_step_hook_call(count != 0 ? "gles_fb_surface_list_set" : "gles_fb_surface_list_clear");
    if (status != 0)
        return status;
    // Setting the same surfaces again keeps their instances and leaves attachments_changed alone,
    // so no new target state is asked for. A change of implicit_resolve by itself is stored but
    // does not ask for one either.
    if (glesp_list_equal(list, surfaces, views, layers, count)) {
        list->implicit_resolve = implicit_resolve;
        return 0;
    }
    gles_fb_surface_list_release(fb, list, kind == GLES_FB_KIND_COLOUR ? 1 : 0, 0);
    if (count > list->capacity) {
        auto *grown = static_cast<gles_fb_surface_entry *>(
            cmem_heap_alloc(fb->context->heap, count * sizeof(gles_fb_surface_entry)));
        if (grown == nullptr)
            return 2;
        cmem_heap_free(list->entries);
        list->entries = grown;
        list->capacity = count;
    }
    for (uint32_t i = 0; i < count; i++) {
        gles_fb_surface_entry &entry = list->entries[i];
        entry = {};
        entry.tmpl = static_cast<cobj_template *>(surfaces[i]);
        entry.tracker = static_cast<cdeps_tracker *>(views[i]);
        entry.layer = layers != nullptr ? layers[i] : 0;
    }
    list->count = count;
    list->implicit_resolve = implicit_resolve;
    fb->attachments_changed = 1;
    return 0;
}

// A colour index out of range gives status 3, while a surface past the end of the list is no
// error: the status is 0 and both outputs are null. The writable path retains the instance, so the
// caller owns a reference to release. The tracker is passed on without one.
uint32_t gles_fb_surface_get(gles_framebuffer *fb, uint32_t kind, uint32_t index, uint32_t surface, cobj_instance **out,
                             cdeps_tracker **tracker, uint8_t writable)
{
    *out = nullptr;
    *tracker = nullptr;
    gles_fb_surface_list *list = glesp_list(fb, kind, index);
    if (list == nullptr)
        return 3;
    // A stencil held by the depth surface is found in the depth list.
    if (kind == GLES_FB_KIND_STENCIL && list->count == 0)
        list = &fb->lists[GLES_FB_LIST_DEPTH];
    if (surface >= list->count)
        return 0;
    const gles_fb_surface_entry &entry = list->entries[surface];
    // A write goes to the instance the render target holds; a read takes
    // the surface's newest contents.
    cobj_instance *instance = nullptr;
    if (writable != 0 || entry.tmpl == nullptr) {
        instance = gles_fb_surface_entry_instance(&entry);
        if (instance != nullptr)
            cobj_instance_retain(instance);
    } else {
        instance = cobj_template_get_instance(entry.tmpl);
    }
    *out = instance;
    *tracker = entry.tracker;
    return 0;
}

// Companions belong to the first entry only, and an empty list ignores them. Here list indexes the
// framebuffer's lists directly and is not a kind.
void gles_fb_surface_list_set_companions(gles_framebuffer *fb, uint32_t list, cobj_template *second,
                                         cobj_template *third, cdeps_tracker *third_tracker)
{
    gles_fb_surface_list *target = &fb->lists[list];
    if (target->count == 0)
        return;
    gles_fb_surface_entry &entry = target->entries[0];
    if (entry.tmpl2 == second && entry.tmpl3 == third && entry.tracker3 == third_tracker)
        return;
    // glesp_acquire keeps an instance that is already held, so without these drops the next build
    // would go on using the instances of the former companion templates.
    glesp_drop(&entry.instance2);
    glesp_drop(&entry.instance3);
    entry.tmpl2 = second;
    entry.tmpl3 = third;
    entry.tracker3 = third_tracker;
    fb->attachments_changed = 1;
}

// With free_array 0 the entries keep their templates, trackers and layers and lose just the
// instances, so the next build can take new ones. With free_array set the list becomes empty. The
// second flag decides whether the entries' second instances are dropped as well.
void gles_fb_surface_list_release(gles_framebuffer *fb, gles_fb_surface_list *list, uint8_t second, uint8_t free_array)
{
    for (uint32_t i = 0; i < list->count; i++) {
        glesp_drop(&list->entries[i].instance);
        glesp_drop(&list->entries[i].instance3);
        if (second != 0)
            glesp_drop(&list->entries[i].instance2);
    }
    if (free_array != 0) {
        cmem_heap_free(list->entries);
        list->entries = nullptr;
        list->capacity = 0;
        list->count = 0;
    }
    (void)fb;
}

void gles_fb_surface_list_release_instances(gles_framebuffer *fb, gles_fb_surface_list *list, uint8_t free_array)
{
    gles_fb_surface_list_release(fb, list, 0, free_array);
}

void gles_fb_surface_list_release_all(gles_framebuffer *fb, uint8_t free_arrays)
{
    for (uint32_t i = 0; i < 4; i++)
        gles_fb_surface_list_release(fb, &fb->lists[i], 1, free_arrays);
    // A depth-stencil surface's second instance is the stencil's: dropped
    // with the entries' own.
    gles_fb_surface_list_release(fb, &fb->lists[GLES_FB_LIST_DEPTH], 1, free_arrays);
    gles_fb_surface_list_release_instances(fb, &fb->lists[GLES_FB_LIST_STENCIL], free_arrays);
}

// Building the render-target state.

namespace {

// Takes the instance a frame writes, checking the layer it renders.
uint32_t glesp_acquire(cobj_template *tmpl, uint32_t layer, cobj_instance **slot)
{
    // An instance already held is kept, so rebuilding the state goes on with the same one until
    // the list releases it.
    if (*slot == nullptr)
        *slot = cobj_template_get_instance(tmpl);
    if (*slot == nullptr)
        return 2;
    if ((*slot)->ops.copy == cobj_image_copy) {
        auto *image = reinterpret_cast<cobj_image_instance *>(*slot);
        // An image depth of 0 counts as one layer: layer 0 passes and layer 1 gives status 3. The
        // instance stays in the entry on failure and is dropped later with the list.
        if (layer >= (image->depth != 0 ? image->depth : 1))
            return 3;
    }
    return 0;
}

// What one build passes from slot to slot. next_slot is shared by colours, companions, depth and
// pixel local storage, so a slot index is not a colour index: when colour 0 has one companion,
// colour 0 takes slot 0, the companion slot 1 and colour 1 slot 2.
struct glesp_builder {
    gles_framebuffer *fb;
    gles_fb_target_state *state;
    uint32_t next_slot;
};

// One slot from the entries' first (which 0), second (1) or third (2)
// surfaces; the record describes it.
uint32_t glesp_build_slot(glesp_builder *b, gles_fb_surface_list *list, uint32_t which, gfx_attachment_record *out,
                          gles_fb_surface_list *second_list)
{
    gles_fb_target_state *state = b->state;
    uint32_t index = b->next_slot++;
    if (index >= GLES_FB_TARGET_SLOTS)
        return 3;
    gles_fb_target_slot *slot = &state->slots[index];
    // The main surface may have several entries, one pointer for each, while a companion comes
    // from the first entry alone. The list must not be empty, since surfaces[0] is read below.
    uint32_t count = which == 0 ? list->count : 1;
    slot->surfaces = static_cast<cobj_instance **>(gfx_host_alloc(&state->pool->allocator, count * sizeof(void *), 8));
    if (slot->surfaces == nullptr)
        return 2;
    slot->surface_count = count;
    for (uint32_t i = 0; i < count; i++) {
        gles_fb_surface_entry &entry = list->entries[i];
        cobj_template *tmpl = which == 0 ? entry.tmpl : which == 1 ? entry.tmpl2 : entry.tmpl3;
        cobj_instance **held = which == 0 ? &entry.instance : which == 1 ? &entry.instance2 : &entry.instance3;
        uint32_t status = glesp_acquire(tmpl, which == 0 ? entry.layer : 0, held);
        // A separate stencil surface gets no slot of its own here: its instance is held in the
        // depth entry of the same index, and depth entries past the end of the stencil list go
        // without one.
        if (status == 0 && second_list != nullptr && i < second_list->count)
            status = glesp_acquire(second_list->entries[i].tmpl, second_list->entries[i].layer, &entry.instance2);
        if (status != 0)
            return status;
        slot->surfaces[i] = *held;
    }
    // The first surface alone supplies the slot's format, size, memory handles and external flag.
    cobj_instance *first = slot->surfaces[0];
    if (first->ops.copy == cobj_image_copy) {
        auto *image = reinterpret_cast<cobj_image_instance *>(first);
        uint8_t kind = 0;
        slot->image.format = cobj_gpu_format_from_format(image->format, &kind);
        slot->image.width = image->width;
        slot->image.height = image->height;
    }
    // With a sample count of 4 the main and third surfaces are described with 4 samples and the
    // second companion surface with 1. Sample counts of 0 and 1 both become 1.
    slot->image.samples = static_cast<uint8_t>(b->fb->sample_count > 1 && which != 1 ? b->fb->sample_count : 1);
    uint64_t handles[4];
    uint64_t n = cobj_instance_get_memory_handles(first, handles, 4);
    // The returned number may exceed the room given, so it is capped before the copy: 6 handles
    // would be kept as 4.
    slot->handle_count = static_cast<uint32_t>(n > 4 ? 4 : n);
    memcpy(slot->handles, handles, slot->handle_count * sizeof(uint64_t));
    if (first->external_count != 0) {
        slot->external = 1;
        state->external_mask |= 1u << index;
    }
    gfx_attachment_table_set(&state->table, index, first);
    *out = glesp_record(slot->image.format, slot->image.samples, static_cast<int32_t>(index));
    // The third surface is not written by default. gles_fb_derive_load_store turns its store into
    // a write in frames that resolve colour 0.
    if (which == 2) {
        out->resolve = ATTACHMENT_STORE_OP_PRESERVE;
        out->store[0] = ATTACHMENT_STORE_OP_PRESERVE;
    }
    list->slot = which == 0 ? index : list->slot;
    return 0;
}

// Fills an empty state from the framebuffer's lists. An error returns at once with the state half
// filled; the caller releases it, and the reset on recycling frees what was built.
uint32_t glesp_fill_target(gles_framebuffer *fb, gles_fb_target_state *state)
{
    gles_context *ctx = fb->context;
    // The rectangle's corners are inclusive: a 64 x 32 framebuffer gives 0, 0, 63, 31.
    state->rect = {0, 0, int32_t(fb->width) - 1, int32_t(fb->height) - 1};
    gles_framebuffer *draw = ctx != nullptr ? ctx->fb.draw : nullptr;
    state->layer_count = draw != nullptr && draw->view_count > 1 ? 1 : (fb->layer_count != 0 ? fb->layer_count : 1);
    state->rotation = static_cast<uint8_t>(gles_fb_rotation_code(fb));
    gfx_render_pass_desc *proto = &state->prototype;
    uint32_t status = gfx_render_pass_desc_init(proto, state->pool->context, &state->pool->allocator, 0, 1, 1, 0);
    if (status != 0)
        return status;

    int32_t highest = -1;
    uint32_t slots = 0;
    for (uint32_t i = 0; i < 4; i++) {
        if (fb->lists[i].count == 0)
            continue;
        highest = int32_t(i);
        state->defined_mask |= GLES_FB_MASK_COLOUR(i);
        slots +=
            (fb->lists[i].entries[0].tmpl2 != nullptr ? 1 : 0) + (fb->lists[i].entries[0].tmpl3 != nullptr ? 1 : 0);
    }
    // Unused colours below the highest one take a slot too: with colours 0 and 2 set and no
    // companions, highest is 2 and this adds 3. The sum has to match the steps of next_slot below,
    // because the table is sized by it and filled at those indices.
    slots += uint32_t(highest + 1);
    gles_fb_surface_list *depth = &fb->lists[GLES_FB_LIST_DEPTH];
    gles_fb_surface_list *stencil = &fb->lists[GLES_FB_LIST_STENCIL];
    if (depth->count != 0)
        state->defined_mask |= GLES_FB_MASK_DEPTH;
    if (stencil->count != 0)
        state->defined_mask |= GLES_FB_MASK_STENCIL;
    if (depth->count != 0 || stencil->count != 0)
        slots++;
    // Pixel local storage is prepared only for a single-sampled framebuffer with no colour above
    // 0. Whether a frame uses it is decided later, in gles_fb_derive_load_store.
    bool pls = highest <= 0 && fb->sample_count < 2;
    if (pls)
        slots++;
    status = gfx_attachment_table_init(&state->table, slots, &state->pool->allocator);
    if (status != 0)
        return status;

    glesp_builder b = {fb, state, 0};
    for (int32_t i = 0; i <= highest; i++) {
        gles_fb_surface_list *list = &fb->lists[i];
        if (list->count == 0) {
            // The gap is kept in both the slots and the colour records. Later code finds an
            // attachment's content mask by the record's position, so dropping the empty record
            // would shift the following colours onto the wrong masks.
            b.next_slot++;
            gfx_render_pass_desc_add_empty_color(proto);
            continue;
        }
        gfx_attachment_record record;
        status = glesp_build_slot(&b, list, 0, &record, nullptr);
        if (status != 0)
            return status;
        gfx_render_pass_desc_add_color(proto, &record);
        if (list->entries[0].tmpl2 != nullptr) {
            status = glesp_build_slot(&b, list, 1, &record, nullptr);
            if (status != 0)
                return status;
            gfx_render_pass_desc_set_attachment_load(proto, uint32_t(i), &record);
        }
        if (list->entries[0].tmpl3 != nullptr) {
            status = glesp_build_slot(&b, list, 2, &record, nullptr);
            if (status != 0)
                return status;
            gfx_render_pass_desc_set_extra(proto, &record);
        }
    }

    if (depth->count != 0 || stencil->count != 0) {
        gfx_attachment_record record;
        // When both lists name the same template, the two aspects share one slot and the stencil
        // list is pointed at the depth's slot. Otherwise the stencil list goes along as the second
        // list.
        bool shared = depth->count != 0 && stencil->count != 0 && depth->entries[0].tmpl == stencil->entries[0].tmpl;
        if (depth->count != 0) {
            gles_fb_surface_list *second = stencil->count != 0 && !shared ? stencil : nullptr;
            status = glesp_build_slot(&b, depth, 0, &record, second);
            if (status == 0 && shared)
                stencil->slot = depth->slot;
        } else {
            status = glesp_build_slot(&b, stencil, 0, &record, nullptr);
        }
        if (status != 0)
            return status;
        gfx_render_pass_desc_set_depth(proto, &record);
        // One half of a combined surface attached alone still holds the
        // other half's contents.
        cobj_instance *surface = state->slots[record.view].surfaces[0];
        // With depth alone attached and 0x20 set in the contents, the stencil bit joins
        // defined_mask. A frame that stores depth then also loads and stores the stencil half, so
        // its contents survive the write of the whole surface.
        uint32_t contents = gles_fb_instance_contents(surface);
        if (glesp_is_combined(record.format)) {
            if (depth->count != 0 && stencil->count == 0 && (contents & 0x20) != 0)
                state->defined_mask |= GLES_FB_MASK_STENCIL;
            if (stencil->count != 0 && depth->count == 0 && (contents & 0x10) != 0)
                state->defined_mask |= GLES_FB_MASK_DEPTH;
        }
    }

    if (pls) {
        // The empty record keeps the pixel local storage record at colour index 1, where
        // gles_rp_cache_key looks for it.
        if (highest < 0)
            gfx_render_pass_desc_add_empty_color(proto);
        gfx_attachment_record record = glesp_record(glesp_pls_format, 1, -1);
        record.flags = GFX_ATTACHMENT_PIXEL_LOCAL_STORAGE;
        gfx_render_pass_desc_add_color(proto, &record);
        b.next_slot++;
    }
    state->slot_count = b.next_slot;
    // One bit per view: 3 views give (1 << 3) - 1 = 7, while 0 or 1 view gives 0, meaning no
    // multiview. The mask has room for 8 views.
    proto->view_mask = static_cast<uint8_t>(fb->view_count > 1 ? (1u << fb->view_count) - 1 : 0);
    return gfx_render_pass_desc_build(proto, 0);
}

} // namespace

// Gives a distinct code for each mix of quarter turns and flip: turns 0 to 3 give 0, 5, 6, 3
// unflipped and 4, 7, 2, 1 flipped. For one turn with a flip, 5 ^ 2 = 7. The rotation is expected
// to be 0 to 3.
uint32_t gles_fb_rotation_code(const gles_framebuffer *fb)
{
    static const uint8_t codes[4] = {0, 5, 6, 3};
    uint32_t code = codes[fb->rotation & 3];
    if (fb->y_flip != 0)
        code ^= (fb->rotation == 1 || fb->rotation == 3) ? 2u : 4u;
    return code;
}

uint32_t gles_fb_build_target_state(gles_framebuffer *fb)
{
    gles_frame_state *fs = fb->context->frame_state;
    // The old state is released before a new one is taken, so if no batch holds it, it returns to
    // the pool and can be reused at once. If a batch does hold it, it lives on unchanged until
    // that batch lets go.
    gles_fb_target_state_release(fb->target);
    fb->target = nullptr;
    gles_fb_target_state *state = nullptr;
    uint32_t status = gles_fb_target_state_pool_get(&fs->target_pool, &state);
    if (status != 0)
        return status;
    status = glesp_fill_target(fb, state);
    if (status != 0) {
        gles_fb_target_state_release(state);
        return status;
    }
    fb->target = state;
    // Cleared only on success. After a failure the target stays null and the flag stays as it was,
    // so a pending rebuild is still asked for.
    fb->attachments_changed = 0;
    return 0;
}

// Load and store operations.

namespace {

// A clear wins over everything else, since it replaces the old contents. Contents are loaded only
// if they were written and are not marked undefined; a bit set in both written and
// undefined_on_load gives don't care.
uint32_t glesp_load(const gles_fb_content_state *content, uint32_t mask)
{
    if ((content->clear_on_load & mask) != 0)
        return GFX_LOAD_CLEAR;
    if ((content->written & ~content->undefined_on_load & mask) != 0)
        return GFX_LOAD_LOAD;
    return GFX_LOAD_DONT_CARE;
}

// A required store wins over a discard. An attachment with neither bit gets the preserve
// operation.
uint8_t glesp_store(const gles_fb_content_state *content, uint32_t mask)
{
    if ((content->must_store & mask) != 0)
        return ATTACHMENT_STORE_OP_WRITE;
    if ((content->discarded & mask) != 0)
        return ATTACHMENT_STORE_OP_DISCARD;
    return ATTACHMENT_STORE_OP_PRESERVE;
}

// A value that is 0 when none of the mask's bits is set, else `code`.
uint64_t glesp_bit(uint32_t word, uint32_t mask, uint64_t code)
{
    return (word & mask) != 0 ? code : 0;
}

} // namespace

// Starts from a full copy of the prototype, so operations derived for an earlier frame cannot
// linger. The description keeps its own build counter, and built is cleared because the changed
// operations need a new build.
void gles_fb_derive_load_store(gfx_render_pass_desc *desc, const gfx_render_pass_desc *prototype,
                               const gles_fb_content_state *content, uint32_t defined_mask)
{
    uint32_t builds = desc->builds;
    *desc = *prototype;
    desc->builds = builds;
    desc->built = 0;
    for (uint32_t i = 0; i < desc->colour_count; i++) {
        gfx_attachment_record *record = &desc->colour[i];
        bool pls = (record->flags & GFX_ATTACHMENT_PIXEL_LOCAL_STORAGE) != 0;
        uint32_t mask = pls ? GLES_FB_MASK_PLS : GLES_FB_MASK_COLOUR(i);
        // Cutting the count here loses no other colour, because glesp_fill_target adds the pixel
        // local storage record last.
        if (pls && (content->written & GLES_FB_MASK_PLS) == 0) {
            // A frame without pixel local storage leaves its record out.
            desc->colour_count = static_cast<uint8_t>(i);
            break;
        }
        if (record->state == 0)
            continue;
        record->load[0] = record->load[1] = glesp_load(content, mask);
        record->store[0] = glesp_store(content, mask);
    }
    if (desc->extra.state != 0) {
        desc->extra.store[0] = ATTACHMENT_STORE_OP_PRESERVE;
        // For a resolving frame the write moves from colour 0 to the extra surface. This has to
        // follow the loop above, which sets colour 0's store from the masks.
        if ((content->resolve_on_store & GLES_FB_MASK_COLOUR(0)) != 0) {
            desc->extra.store[0] = ATTACHMENT_STORE_OP_WRITE;
            desc->colour[0].store[0] = ATTACHMENT_STORE_OP_PRESERVE;
        }
    }
    gfx_attachment_record *ds = &desc->depth;
    if (ds->state == 0)
        return;
    uint32_t flags = glesp_format_flags(ds->format);
    const uint32_t masks[2] = {GLES_FB_MASK_DEPTH, GLES_FB_MASK_STENCIL};
    const uint32_t aspects[2] = {COBJ_GPU_FORMAT_DEPTH, COBJ_GPU_FORMAT_STENCIL};
    for (uint32_t k = 0; k < 2; k++) {
        // An aspect the format lacks ignores the content masks, so a stencil bit left set cannot
        // cause a load or store on a depth-only surface.
        bool present = (flags & aspects[k]) != 0;
        ds->load[k] = present ? glesp_load(content, masks[k]) : GFX_LOAD_DONT_CARE;
        ds->store[k] = present ? glesp_store(content, masks[k]) : ATTACHMENT_STORE_OP_PRESERVE;
    }
    // A combined surface is stored whole: the half the frame left alone is
    // stored too, loaded first when it holds anything.
    if (glesp_is_combined(ds->format)) {
        for (uint32_t k = 0; k < 2; k++) {
            uint32_t other = 1 - k;
            // Only a half with the preserve operation is raised to a write, and only when the
            // other half is written. If depth is written and stencil untouched, k = 0 is skipped
            // and k = 1 becomes a write. A half marked as discarded keeps its discard.
            if (ds->store[k] != ATTACHMENT_STORE_OP_PRESERVE || ds->store[other] != ATTACHMENT_STORE_OP_WRITE)
                continue;
            ds->store[k] = ATTACHMENT_STORE_OP_WRITE;
            // A clear stays a clear. A half without defined contents keeps its don't-care load, as
            // there is nothing worth loading.
            if (ds->load[k] != GFX_LOAD_CLEAR && (defined_mask & masks[k]) != 0)
                ds->load[k] = GFX_LOAD_LOAD;
        }
    }
}

// Packs what decides the operations into one number and returns false for shapes it does not
// cover: an extra surface, multiview, multisampled depth, or colours other than none or the pair
// tested below. The key holds no surface or size, so framebuffers that differ only in those share
// an entry.
bool gles_rp_cache_key(const gfx_render_pass_desc *prototype, const gles_fb_content_state *content,
                       uint32_t defined_mask, uint64_t *out_key)
{
    if (prototype->extra.state != 0 || prototype->view_mask != 0 ||
        (prototype->depth.state != 0 && prototype->depth.samples > 1))
        return false;
    bool pls_pair =
        prototype->colour_count == 2 && (prototype->colour[1].flags & GFX_ATTACHMENT_PIXEL_LOCAL_STORAGE) != 0;
    if (!(prototype->colour_count == 0 || pls_pair))
        return false;
    // The key has no field for pixel local storage, and a frame that uses it keeps one more colour
    // record, so such frames are not cached.
    if (pls_pair && (content->written & GLES_FB_MASK_PLS) != 0)
        return false;
    uint64_t key = 0;
    const gfx_attachment_record &colour = prototype->colour[0];
    if (prototype->colour_count != 0 && colour.state != 0) {
        const uint32_t c = GLES_FB_MASK_COLOUR(0);
        // A clear hides the undefined and written bits because they no longer affect the load,
        // which lets those frames share a key. Clear plus required store gives 1 | 8 = 9 before
        // samples and format are added.
        key |= (content->clear_on_load & c) != 0
                   ? 1
                   : glesp_bit(content->undefined_on_load, c, 2) | glesp_bit(content->written, c, 4);
        key |= (content->must_store & c) != 0 ? 8 : glesp_bit(content->discarded, c, 16);
        key |= uint64_t(cobj_sample_count_to_pattern(colour.samples)) << 5;
        // The stencil fields start at bit 15, so the format has bits 6 to 14 and ids have to stay
        // below 512.
        key |= uint64_t(colour.format) << 6;
    }
    const gfx_attachment_record &ds = prototype->depth;
    if (ds.state != 0) {
        uint32_t flags = glesp_format_flags(ds.format);
        if ((flags & COBJ_GPU_FORMAT_STENCIL) != 0) {
            const uint32_t s = GLES_FB_MASK_STENCIL;
            key |= (content->clear_on_load & s) != 0
                       ? 0x8000
                       : glesp_bit(content->undefined_on_load, s, 0x10000) | glesp_bit(content->written, s, 0x20000);
            key |= (content->must_store & s) != 0 ? 0x40000 : glesp_bit(content->discarded, s, 0x80000);
        }
        if ((flags & COBJ_GPU_FORMAT_DEPTH) != 0) {
            const uint32_t d = GLES_FB_MASK_DEPTH;
            key |= (content->clear_on_load & d) != 0
                       ? 0x100000
                       : glesp_bit(content->undefined_on_load, d, 0x200000) | glesp_bit(content->written, d, 0x400000);
            // The discard enters the key as the mask's own bit instead of a separate code, so the
            // value of GLES_FB_MASK_DEPTH is part of the key layout and has to stay clear of the
            // other fields.
            key |= (content->must_store & d) != 0 ? 0x800000 : (content->discarded & d);
        }
        if (glesp_is_combined(ds.format)) {
            // The defined halves matter for combined surfaces because gles_fb_derive_load_store
            // uses them to choose whether an untouched half is loaded. With both defined, the two
            // lines add 0x2000000 | 0xc000000 = 0xe000000.
            uint32_t both = defined_mask & GLES_FB_MASK_DEPTH_STENCIL;
            key |= 0x2000000;
            key |= both == GLES_FB_MASK_DEPTH_STENCIL ? 0xc000000
                   : both == GLES_FB_MASK_STENCIL     ? 0x8000000
                   : both == GLES_FB_MASK_DEPTH       ? 0x4000000
                                                      : 0;
        } else {
            key |= uint64_t(ds.format) << 25;
        }
    }
    *out_key = key;
    return true;
}

// The entry array has a fixed size and does not grow. If it cannot be allocated, capacity stays 0
// and a lookup takes the cache for full before it touches an entry.
uint32_t gles_rp_cache_init(gles_rp_cache *cache, gfx_backend_context *context, const gfx_host_allocator *allocator)
{
    memset(static_cast<void *>(cache), 0, sizeof(*cache));
    cache->allocator = *allocator;
    cache->context = context;
    cache->entries = glesp_alloc<gles_rp_cache_entry>(&cache->allocator, GLES_RP_CACHE_CAPACITY);
    if (cache->entries == nullptr)
        return 2;
    cache->capacity = GLES_RP_CACHE_CAPACITY;
    return 0;
}

// Frees the compiled descriptions but keeps the entry array for new ones. Pointers returned by
// gles_rp_cache_lookup are invalid afterwards, so nothing may still be using them.
void gles_rp_cache_clear(gles_rp_cache *cache)
{
    for (uint32_t i = 0; i < cache->count; i++) {
        gfx_render_pass_desc_release(cache->entries[i].desc);
        gfx_host_free(&cache->allocator, cache->entries[i].desc);
    }
    cache->count = 0;
}

void gles_rp_cache_term(gles_rp_cache *cache)
{
    gles_rp_cache_clear(cache);
    if (cache->entries != nullptr)
        gfx_host_free(&cache->allocator, cache->entries);
    cache->entries = nullptr;
    cache->capacity = 0;
}

// There are three outcomes. True gives a cached description. False with a description gives a new,
// empty entry that the caller has to fill and build before the same key is looked up again, as
// that lookup will return true. False with null means nothing was cached and the caller needs its
// own description.
bool gles_rp_cache_lookup(gles_rp_cache *cache, const gfx_render_pass_desc *prototype,
                          const gles_fb_content_state *content, const gfx_attachment_table *table,
                          uint32_t defined_mask, gfx_render_pass_desc **out)
{
    (void)table;
    *out = nullptr;
    uint64_t key = 0;
    if (!gles_rp_cache_key(prototype, content, defined_mask, &key))
        return false;
    for (uint32_t i = 0; i < cache->count; i++) {
        if (cache->entries[i].key == key) {
            *out = cache->entries[i].desc;
            // The prototype is applied on a hit as well, because the entry may have been made for
            // another framebuffer with the same key.
            gfx_render_pass_desc_apply(*out, prototype);
            return true;
        }
    }
    // A full cache compiles into the scratch description.
    if (cache->count == cache->capacity)
        return false;
    auto *desc = glesp_alloc<gfx_render_pass_desc>(&cache->allocator, 1);
    if (desc == nullptr)
        return false;
    if (gfx_render_pass_desc_init(desc, cache->context, &cache->allocator, 0, 1, 0, 0) != 0) {
        gfx_host_free(&cache->allocator, desc);
        return false;
    }
    gfx_render_pass_desc_reset(desc);
    // The entry is added only once its description is initialised, so gles_rp_cache_clear can
    // release every entry below count.
    cache->entries[cache->count++] = {key, desc};
    *out = desc;
    return false;
}

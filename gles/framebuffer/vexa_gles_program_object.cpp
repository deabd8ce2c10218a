// The program/shader record family: creation into the share group's name
// space, lookups, destruction, the per-context program instances that follow
// relinks by version, link results and their binding tables, and the
// program parts of context and share-group set-up.

#include "gles/framebuffer/vexa_gles_program.h"

#include <string.h>

#include "gfx/core/vexa_gfx_context.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "memory/vexa_cmem.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

void glesp_shader_destroy(gles_shared_object *object);
void glesp_program_destroy(gles_shared_object *object);

// The name leaves the name space with its object; share-group tear-down
// clears the pointer first.
void glesp_remove_name(gles_namespace *ns, uint32_t name)
{
    // The pointer is null during share-group tear-down and for an object whose creation failed
    // before it was entered; neither has a name to give back.
    if (ns == nullptr)
        return;
    // Taken here, so the last reference of an object that is still in the name space must not be
    // dropped by a thread already holding this mutex.
    pthread_mutex_lock(&ns->mutex);
    gles_namespace_set_object(ns, name, nullptr);
    gles_namespace_delete_name(ns, name);
    pthread_mutex_unlock(&ns->mutex);
}

// Runs when the last reference goes. The name is given back before the record is freed, because
// both the name and the name-space pointer are read from the record.
void glesp_shader_destroy(gles_shared_object *object)
{
    auto *shader = reinterpret_cast<gles_shader_object *>(object);
    cpom_shader_release(shader->cpom);
    cmem_heap_free(shader->header.label);
    glesp_remove_name(shader->ns, shader->header.name);
    cmem_heap_free(shader);
}

// All names live in one block that starts at the first name, so two frees cover the strings and
// the pointer array. The fields are then reset, so a second call finds nothing to free.
void glesp_program_free_varyings(gles_program_object *program)
{
    // Guards the read of element 0, which a program without varyings does not have.
    if (program->xfb_names != nullptr) {
        cmem_heap_free(program->xfb_names[0]);
        cmem_heap_free(program->xfb_names);
    }
    program->xfb_names = nullptr;
    program->xfb_count = 0;
}

// Undoes whatever creation and later calls put into the record. It also runs for a program whose
// creation failed halfway, so it has to cope with fields still zero from the memset.
void glesp_program_destroy(gles_shared_object *object)
{
    auto *program = reinterpret_cast<gles_program_object *>(object);
    cmem_heap_free(program->header.label);
    gles_link_result_release(program->link_result);
    cutils_strdict_term(&program->attribute_bindings);
    glesp_program_free_varyings(program);
    cmem_heap_free(program->info_log);
    for (gles_shader_object *&shader : program->shaders) {
        if (shader == nullptr)
            continue;
        // The attach count goes down while the program's reference still keeps the shader alive;
        // the release after it may destroy the shader.
        __atomic_fetch_sub(&shader->attach_count, 1u, __ATOMIC_ACQ_REL);
        gles_shader_object_release(shader);
        shader = nullptr;
    }
    // Left to the end, when the attached shaders are released and the mutex of the name space can
    // be taken on its own.
    glesp_remove_name(program->ns, program->header.name);
    cmem_heap_free(program);
}

void glesp_program_instance_destroy(gles_object_instance *object)
{
    auto *instance = reinterpret_cast<gles_program_instance *>(object);
    // The share group is reached through the context, so that context must still exist when its
    // instances are destroyed.
    gles_share_group *group = object->context->share_group;
    gles_object_instance_detach(object, &group->programs.mutex);
    // Drops the instance's own reference. The result lives on while the program or a context's
    // current_result still holds one.
    gles_link_result_release(instance->link_result);
    cmem_heap_free(instance);
}

// Runs with the program's mutex held (gles_shared_object_get_instance).
gles_object_instance *glesp_program_instance_create(gles_context *ctx, gles_shared_object *object)
{
    auto *instance = static_cast<gles_program_instance *>(cmem_heap_alloc(ctx->heap, sizeof(gles_program_instance)));
    if (instance == nullptr)
        return nullptr;
    // The zeroed link_result and counters are what the sync below starts from.
    memset(instance, 0, sizeof(*instance));
    gles_object_instance_init(&instance->header, ctx, object, glesp_program_instance_destroy);
    // A fresh instance picks up the program's link result and version at once, so the first
    // refresh finds nothing to do unless a relink came in between.
    gles_program_instance_sync(instance);
    return &instance->header;
}

// The row is the object kind, shader first, and the column is the failure: 0 for the name zero, 1
// for an unknown name, 2 for an object of the other kind. Only the last is an invalid operation;
// the other two are invalid values.
void glesp_report_lookup(gles_context *ctx, uint32_t kind, uint32_t which)
{
    static const uint32_t messages[2][3] = {
        {GLES_MESSAGE_SHADER_ZERO, GLES_MESSAGE_SHADER_UNKNOWN, GLES_MESSAGE_NOT_A_SHADER},
        {GLES_MESSAGE_PROGRAM_ZERO, GLES_MESSAGE_PROGRAM_UNKNOWN, GLES_MESSAGE_NOT_A_PROGRAM},
    };
    gles_set_error(ctx, which == 2 ? GLES_ERROR_INVALID_OPERATION : GLES_ERROR_INVALID_VALUE, messages[kind][which]);
}

// Kind of the object behind a shared header: both records put it first.
uint32_t glesp_kind_of(const gles_shared_object *object)
{
    // Reads through the shader record even for programs, so kind must stay at the same offset in
    // both records.
    return reinterpret_cast<const gles_shader_object *>(object)->kind;
}

// Shared by two walks over the name space: the first raises capacity, the second fills items and
// raises count. Both must run under one hold of the mutex, or the capacity could be out of date.
struct glesp_objects {
    gles_shared_object **items;
    uint32_t count;
    uint32_t capacity;
};

void glesp_count_object(gles_shared_object *object, void *data)
{
    (void)object;
    static_cast<glesp_objects *>(data)->capacity++;
}

// Keeps the object alive past the name space's lock: dropping an instance
// may drop the object's last reference, and its destroy function takes the
// lock again to give the name back.
void glesp_collect_object(gles_shared_object *object, void *data)
{
    auto *objects = static_cast<glesp_objects *>(data);
    // The bound also covers a failed allocation: capacity is then 0 and items is never written.
    if (objects->count < objects->capacity) {
        gles_shared_object_retain(object);
        objects->items[objects->count++] = object;
    }
}

// Clears the name-space pointer before the release, so this object's destroy function leaves the
// name space alone when the release turns out to be the last.
void glesp_release_share_group_object(gles_shared_object *object, void *data)
{
    (void)data;
    if (glesp_kind_of(object) == GLES_OBJECT_KIND_PROGRAM)
        reinterpret_cast<gles_program_object *>(object)->ns = nullptr;
    else
        reinterpret_cast<gles_shader_object *>(object)->ns = nullptr;
    // An object flagged as deleted is not released again here; only one still undeleted has this
    // reference to give up.
    if ((object->flags & GLES_SHARED_OBJECT_DELETED) == 0)
        gles_shared_object_release(object);
}

// Also frees results that were only partly filled, since gles_program_link_stages drops a result
// when a step fails. Fields not reached yet are still zero from gles_link_result_create.
void glesp_link_result_destroy(gles_link_result *result)
{
    gles_resource_binding_table_destroy(result->bindings);
    if (result->linked != nullptr)
        cpom_linked_program_release(result->linked);
    if (result->executable != nullptr)
        cpom_program_executable_release(result->executable);
    cpom_object_release(result->storage);
    gles_uniform_location_map_term(&result->location_map);
    cmem_heap_free(result->sampler_cells);
    // Stays null until the link has fully succeeded. Before that the link function destroys the
    // link object itself, so it is freed once on either path.
    if (result->link_state != nullptr)
        cpom_program_destroy(result->link_state);
    cmem_heap_free(result->setters);
    cmem_heap_free(result->samplers);
    cmem_heap_free(result->block_bindings);
    cmem_heap_free(result->binary);
    cmem_heap_free(result);
}

} // namespace

// Shaders and programs share this one name space, so a name alone does not tell the kind, and
// lookups have to compare it.
gles_namespace *gles_program_namespace(gles_context *ctx)
{
    return &ctx->share_group->programs;
}

gles_program_state *gles_program_get_state(gles_context *ctx)
{
    return ctx->program_state;
}

// Accepts null. The last release runs glesp_shader_destroy, which takes the name-space mutex, so
// callers must not hold that mutex when they may own the last reference.
void gles_shader_object_release(gles_shader_object *shader)
{
    if (shader != nullptr)
        gles_shared_object_release(&shader->header);
}

// Accepts null, under the same locking rule as for shaders: the last release gives the name back
// and needs the name-space mutex.
void gles_program_object_release(gles_program_object *program)
{
    if (program != nullptr)
        gles_shared_object_release(&program->header);
}

// Makes a zeroed record of the given size, which must be that of the kind's record type. The
// name-space mutex is held from taking the name to entering the object, so no other thread sees
// the name half made. On success the caller gets a reference of its own and has to release it.
void *gles_program_object_create(gles_context *ctx, uint32_t kind, uint64_t size)
{
    gles_namespace *ns = gles_program_namespace(ctx);
    pthread_mutex_lock(&ns->mutex);
    uint32_t name = 0;
    if (!gles_namespace_gen_names(ns, 1, &name)) {
        pthread_mutex_unlock(&ns->mutex);
        gles_set_error_from_status(ctx, 2);
        return nullptr;
    }
    auto *record = static_cast<uint8_t *>(cmem_heap_alloc(ctx->heap, size));
    bool made = record != nullptr;
    if (made) {
        // Lets a half-built record go through its destroy function: null pointers and a null name
        // space mean there is nothing to undo.
        memset(record, 0, size);
        auto *header = reinterpret_cast<gles_shared_object *>(record);
        made = gles_shared_object_init(header, name,
                                       kind == GLES_OBJECT_KIND_PROGRAM ? glesp_program_destroy : glesp_shader_destroy);
        // Without a working header there is no reference count to release, so the memory is freed
        // directly and record is cleared to keep the failure path below from releasing it.
        if (!made) {
            cmem_heap_free(record);
            record = nullptr;
        }
    }
    if (made && kind == GLES_OBJECT_KIND_PROGRAM) {
        auto *program = reinterpret_cast<gles_program_object *>(record);
        program->kind = kind;
        program->heap = ctx->heap;
        // The dictionary is initialised before anything else can fail, because
        // glesp_program_destroy terminates it without a check.
        cutils_strdict_init(&program->attribute_bindings, ctx->heap, gles_namespace_alloc_callback, cmem_heap_free);
        // The two built-in inputs are entered from the start at fixed locations. The dictionary's
        // values are pointers, so the location number is stored in the pointer itself and is never
        // dereferenced.
        made = cutils_strdict_insert(&program->attribute_bindings, "gl_VertexID",
                                     reinterpret_cast<void *>(uintptr_t(GLES_VERTEX_ID_LOCATION)), true) == 0 &&
               cutils_strdict_insert(&program->attribute_bindings, "gl_InstanceID",
                                     reinterpret_cast<void *>(uintptr_t(GLES_INSTANCE_ID_LOCATION)), true) == 0;
    } else if (made) {
        auto *shader = reinterpret_cast<gles_shader_object *>(record);
        shader->kind = kind;
        shader->heap = ctx->heap;
    }
    // Read before the object is entered, so the cache check below can compare with the state
    // before this change.
    uint32_t generation = __atomic_load_n(&ns->generation, __ATOMIC_ACQUIRE);
    if (made)
        made = gles_namespace_set_object(ns, name, reinterpret_cast<gles_shared_object *>(record));
    if (!made) {
        // Not entered: the destroy function must not look for the name.
        gles_namespace_delete_name(ns, name);
        // Unlocked before the release, which may run the destroy function. The record's ns is
        // still null at this point, so that function does not try to give the name back a second
        // time.
        pthread_mutex_unlock(&ns->mutex);
        if (record != nullptr)
            gles_shared_object_release(reinterpret_cast<gles_shared_object *>(record));
        gles_set_error_from_status(ctx, 2);
        return nullptr;
    }
    // This context's own creation does not flush its cache.
    gles_program_state *state = ctx->program_state;
    // A cache that was up to date is moved on by one along with this change. With both at 7 the
    // cache goes to 8 and keeps its entries; a cache still at 6 had missed another change and is
    // left behind, so that it gets flushed.
    if (name < GLES_NAME_CACHE_SLOTS && state->name_cache.generation == generation)
        state->name_cache.generation = generation + 1;
    auto *header = reinterpret_cast<gles_shared_object *>(record);
    // A second reference for the caller, beside the one from the initialisation that stays with
    // the name. It is taken under the mutex, so a deletion in another context cannot destroy the
    // object before it is returned.
    gles_shared_object_retain(header);
    // Set only once the object is in the name space; from here its destroy function gives the name
    // back.
    if (kind == GLES_OBJECT_KIND_PROGRAM)
        reinterpret_cast<gles_program_object *>(record)->ns = ns;
    else
        reinterpret_cast<gles_shader_object *>(record)->ns = ns;
    pthread_mutex_unlock(&ns->mutex);
    return record;
}

// Returns the object with a reference the caller must release. With keep_locked the name-space
// mutex is still held on success, and the caller unlocks it before that release; on every failure
// it is already unlocked.
void *gles_program_object_lookup(gles_context *ctx, uint32_t name, uint32_t kind, bool report, bool keep_locked)
{
    if (name == 0) {
        if (report)
            glesp_report_lookup(ctx, kind, 0);
        return nullptr;
    }
    gles_namespace *ns = gles_program_namespace(ctx);
    pthread_mutex_lock(&ns->mutex);
    auto *object = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, name));
    // An object on its way out counts as absent.
    uint32_t count = object != nullptr ? __atomic_load_n(&object->refcount, __ATOMIC_ACQUIRE) : 0;
    // The kind is read only when the count is not 0, so a null object is never touched. An object
    // with count 0 is being destroyed, but its record cannot be freed before glesp_remove_name
    // gets this mutex, so reading the count is still possible.
    uint32_t failure = count == 0 ? 1 : glesp_kind_of(object) != kind ? 2 : 0;
    if (failure != 0) {
        pthread_mutex_unlock(&ns->mutex);
        if (report)
            glesp_report_lookup(ctx, kind, failure);
        return nullptr;
    }
    // Retained while the mutex is held, so the object cannot leave the name space between the
    // check and the new reference.
    gles_shared_object_retain(object);
    if (!keep_locked)
        pthread_mutex_unlock(&ns->mutex);
    return object;
}

// Returns this context's instance of the program with a reference for the caller, from the name
// cache when possible and without the name-space lookup then. Otherwise the program is looked up
// and its instance is found or made.
gles_program_instance *gles_program_instance_lookup(gles_context *ctx, uint32_t name, bool report)
{
    gles_program_state *state = ctx->program_state;
    gles_namespace *ns = gles_program_namespace(ctx);
    gles_object_instance *cached = gles_name_cache_lookup(&state->name_cache, ns, name);
    if (cached != nullptr) {
        gles_shared_object *shared = cached->shared;
        // A cached instance counts only while it is still attached and its program is not flagged
        // as deleted.
        if (shared != nullptr && (__atomic_load_n(&shared->flags, __ATOMIC_ACQUIRE) & GLES_SHARED_OBJECT_DELETED) == 0)
            return reinterpret_cast<gles_program_instance *>(cached);
        // Another context deleted the program: the cache must not keep it
        // alive or hand it out.
        gles_object_instance_release(cached);
        // The whole cache is emptied, not just the one entry, and the normal lookup below then
        // decides whether the name still exists.
        gles_name_cache_flush(&state->name_cache, 0);
    }
    // Keeps the name space locked, so that finding or creating the instance and filling the cache
    // happen as one step as seen by other contexts.
    auto *program = static_cast<gles_program_object *>(
        gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_PROGRAM, report, true));
    if (program == nullptr)
        return nullptr;
    gles_object_instance *instance =
        gles_shared_object_get_instance(&program->header, ctx, glesp_program_instance_create);
    if (instance != nullptr)
        gles_name_cache_fill(&state->name_cache, instance);
    // Must come before the program's release: if that were the last reference, the destroy
    // function would wait for this same mutex.
    pthread_mutex_unlock(&ns->mutex);
    // The instance holds the program from here.
    gles_program_object_release(program);
    // Reached with a valid program but no instance, so memory ran out; a bad name was already
    // reported by the lookup.
    if (instance == nullptr && report)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    return reinterpret_cast<gles_program_instance *>(instance);
}

void gles_program_instance_release(gles_program_instance *instance)
{
    if (instance != nullptr)
        gles_object_instance_release(&instance->header);
}

// Must run with the program's mutex held, as its callers do: it reads the link result and takes a
// reference, which must not overlap a relink that drops it.
void gles_program_instance_sync(gles_program_instance *instance)
{
    auto *program = reinterpret_cast<gles_program_object *>(instance->header.shared);
    if (program == nullptr)
        return;
    // After a failed link the program has no result, and the instance keeps the last good one. An
    // unchanged result skips the exchange.
    if (program->link_result != nullptr && program->link_result != instance->link_result) {
        gles_link_result_retain(program->link_result);
        gles_link_result_release(instance->link_result);
        instance->link_result = program->link_result;
    }
    instance->separable = program->separable_in_effect;
    // Stored after the result has been exchanged. The program's version can be read relaxed
    // because the mutex already orders it.
    __atomic_store_n(&instance->header.version_seen, __atomic_load_n(&program->header.version, __ATOMIC_RELAXED),
                     __ATOMIC_RELEASE);
    // Called even when the result stayed the same, since separable may have changed.
    gles_pipelines_on_program_relinked(instance);
}

// The cheap check before use: two version numbers are compared without a lock, and only a
// difference leads to the mutex.
void gles_program_instance_refresh(gles_program_instance *instance)
{
    auto *program = reinterpret_cast<gles_program_object *>(instance->header.shared);
    if (program == nullptr || __atomic_load_n(&program->header.version, __ATOMIC_ACQUIRE) ==
                                  __atomic_load_n(&instance->header.version_seen, __ATOMIC_RELAXED))
        return;
    pthread_mutex_lock(&program->header.mutex);
    // After a failed link only the version is taken over. An instance at version 4 whose program
    // failed a relink and stands at 5 keeps its old result and records 5, so the next refresh
    // returns early.
    if (program->link_result != nullptr)
        gles_program_instance_sync(instance);
    else
        __atomic_store_n(&instance->header.version_seen, program->header.version, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&program->header.mutex);
}

// While the count is above zero, gles_program_link refuses to relink the program through this
// instance. Each use needs a matching unuse.
void gles_program_instance_xfb_use(gles_program_instance *instance)
{
    instance->xfb_use_count++;
}

void gles_program_instance_xfb_unuse(gles_program_instance *instance)
{
    // An unuse without a matching use leaves the count at 0; wrapping around would block relinking
    // for good.
    if (instance->xfb_use_count != 0)
        instance->xfb_use_count--;
}

// On true the caller holds both the program's mutex and a reference, and must unlock first and
// release second. On false it holds nothing. An unknown name raises a GL error, while a program
// without a link result raises none, so the caller has to choose that error.
bool gles_program_lock_linked(gles_context *ctx, uint32_t name, gles_program_object **out_object,
                              gles_link_result **out_result)
{
    auto *program = static_cast<gles_program_object *>(
        gles_program_object_lookup(ctx, name, GLES_OBJECT_KIND_PROGRAM, true, false));
    if (program == nullptr)
        return false;
    // The name space is already unlocked here, so a long link in another context blocks only those
    // who want this program.
    pthread_mutex_lock(&program->header.mutex);
    if (program->link_result == nullptr) {
        pthread_mutex_unlock(&program->header.mutex);
        // Released after the unlock, because the last release would free the mutex along with the
        // program.
        gles_program_object_release(program);
        return false;
    }
    *out_object = program;
    *out_result = program->link_result;
    return true;
}

// Replaces the log with a private copy, so the text does not depend on the link object it came
// from. A clear index, or one outside the known range, leaves the program without a log.
void gles_program_set_info_log(gles_context *ctx, gles_program_object *program, uint32_t index,
                               const cpom_program *link_state)
{
    // The entries must follow the log constants from the missing vertex shader to the bad binary
    // one by one, since the index is a plain difference: the first constant reads entry 0.
    static const char *const texts[] = {
        "Link failed because of missing vertex shader.",
        "Link failed because of invalid vertex shader.",
        "Link failed because of missing fragment shader.",
        "Link failed because of invalid fragment shader.",
        "Link failed because of invalid compute shader.",
        "Link failed because of missing tessellation control shader.",
        "Link failed because of invalid tessellation control shader.",
        "Link failed because of missing tessellation evaluation shader.",
        "Link failed because of invalid tessellation evaluation shader.",
        "Link failed because of invalid geometry shader.",
        "Link failed because of missing shader.",
        "Link failed because of the mix between a compute shader and a non-compute shader.",
        ("Link failed because the number of transform feedback varyings is > 0 and the program does not have a "
         "vertex, tessellation evaluation or geometry shader."),
        "Two or more active samplers of different type are assigned to the same texture unit.",
        "The program object is incomplete.",
        "Bad program binary.",
    };
    // The old text goes first, so a failed allocation further down leaves no log and not an
    // outdated one.
    cmem_heap_free(program->info_log);
    program->info_log = nullptr;
    const char *text = nullptr;
    uint64_t length = 0;
    if (index == GLES_PROGRAM_LOG_CPOM && link_state != nullptr) {
        uint32_t n = 0;
        cpom_program_get_link_log(link_state, &text, &n);
        // The link log counts its terminator.
        length = n != 0 ? n - 1 : 0;
    } else if (index >= GLES_PROGRAM_LOG_MISSING_VERTEX && index <= GLES_PROGRAM_LOG_BAD_BINARY) {
        text = texts[index - GLES_PROGRAM_LOG_MISSING_VERTEX];
        length = strlen(text);
    }
    if (text == nullptr)
        return;
    // One byte more than the text, as the terminator is written by hand below. An empty but
    // present link log thus becomes an empty string and not a null pointer.
    auto *copy = static_cast<char *>(cmem_heap_alloc(program->heap, length + 1));
    if (copy == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return;
    }
    memcpy(copy, text, length);
    copy[length] = '\0';
    program->info_log = copy;
}

// The caller owns the first reference; gles_program_link_stages hands it on to the program.
// Everything not set here is zero, which the destroy function relies on.
gles_link_result *gles_link_result_create(cmem_heap *heap)
{
    auto *result = static_cast<gles_link_result *>(cmem_heap_alloc(heap, sizeof(gles_link_result)));
    if (result == nullptr)
        return nullptr;
    memset(result, 0, sizeof(*result));
    result->destroy = glesp_link_result_destroy;
    result->refcount = 1;
    result->heap = heap;
    // Zero would be a valid location, so "none" needs a negative value and cannot come from the
    // memset.
    result->internal_uniform_location = -1;
    // Until the compiler reports the fragment shader's declarations, every
    // advanced equation is taken as declared.
    result->blend_support = GLES_BLEND_SUPPORT_ALL;
    return result;
}

void gles_link_result_retain(gles_link_result *result)
{
    // Relaxed is enough because the caller must already hold a reference, or the lock that
    // protects one.
    __atomic_fetch_add(&result->refcount, 1u, __ATOMIC_RELAXED);
}

void gles_link_result_release(gles_link_result *result)
{
    // Accepts null. The ordering makes the writes of all earlier holders visible to the thread
    // that destroys the result.
    if (result != nullptr && __atomic_sub_fetch(&result->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        result->destroy(result);
}

// Records one sampler's unit as a bit in the set of its class. Unit 37 lands in word 1 as bit 5. A
// class or unit out of range is ignored, which keeps the indices inside the array.
void gles_link_result_add_sampler_unit(gles_link_result *result, uint32_t target_class, uint32_t unit)
{
    if (target_class < GLES_SAMPLER_CLASSES && unit < GLES_TEXTURE_UNITS)
        result->unit_sets[target_class][unit / 32] |= 1u << (unit % 32);
}

// Tells whether no texture unit is used by samplers of two classes. Two samplers of the same class
// on one unit set the same bit and do not clash. With unit 3 in two classes, seen holds 0x8 from
// the first and the second hits it, which returns false.
bool gles_link_result_units_disjoint(const gles_link_result *result)
{
    for (uint32_t w = 0; w < GLES_UNIT_SET_WORDS; w++) {
        // Starts afresh for each word, as the same bit in another word is a different unit.
        uint32_t seen = 0;
        for (uint32_t c = 0; c < GLES_SAMPLER_CLASSES; c++) {
            if ((seen & result->unit_sets[c][w]) != 0)
                return false;
            seen |= result->unit_sets[c][w];
        }
    }
    return true;
}

// Separate capture writes each varying to a buffer of its own, interleaved capture writes all of
// them to one. Three varyings need 3 buffers or 1, and no varyings need none in either mode.
uint32_t gles_link_result_xfb_buffer_count(const gles_link_result *result)
{
    if (result == nullptr)
        return 0;
    if (result->xfb_separate != 0)
        return result->xfb_varying_count;
    return result->xfb_varying_count != 0 ? 1 : 0;
}

uint32_t gles_resource_binding_table_create(const gfx_host_allocator *allocator,
                                            const uint32_t counts[GLES_BINDING_KINDS],
                                            gles_resource_binding_table **out)
{
    *out = nullptr;
    auto *table = static_cast<gles_resource_binding_table *>(
        gfx_host_alloc(allocator, sizeof(gles_resource_binding_table), alignof(gles_resource_binding_table)));
    if (table == nullptr)
        return 2;
    // The null entry pointers let the destroy function clean up a table whose allocation failed
    // partway.
    memset(table, 0, sizeof(*table));
    table->allocator = allocator;
    for (uint32_t k = 0; k < GLES_BINDING_KINDS; k++) {
        // Counters start somewhere no other table's do.
        table->change_counters[k] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table));
        table->counts[k] = counts[k];
        // A kind without bindings keeps a null array; gles_resource_binding_set never reaches it,
        // because no index is below a count of 0.
        if (counts[k] == 0)
            continue;
        // Widened before multiplying, so a large count does not wrap in 32 bits.
        uint64_t bytes = uint64_t(counts[k]) * sizeof(gles_resource_binding);
        table->entries[k] =
            static_cast<gles_resource_binding *>(gfx_host_alloc(allocator, bytes, alignof(gles_resource_binding)));
        if (table->entries[k] == nullptr) {
            // Frees the table and the arrays of the kinds done so far; the caller sees *out as
            // null.
            gles_resource_binding_table_destroy(table);
            return 2;
        }
        memset(table->entries[k], 0, bytes);
    }
    *out = table;
    return 0;
}

void gles_resource_binding_table_destroy(gles_resource_binding_table *table)
{
    if (table == nullptr)
        return;
    // The allocator is stored in the table itself, so it is read out before the table is freed.
    const gfx_host_allocator *allocator = table->allocator;
    for (gles_resource_binding *entries : table->entries) {
        if (entries != nullptr)
            gfx_host_free(allocator, entries);
    }
    gfx_host_free(allocator, table);
}

void gles_resource_binding_set(gles_resource_binding_table *table, uint32_t kind, uint32_t index, uint32_t value)
{
    // An index out of range changes nothing and does not raise the counter.
    if (kind >= GLES_BINDING_KINDS || index >= table->counts[kind])
        return;
    table->entries[kind][index].value = value;
    // Raised on every set, even when the value is the same, so a reader that compares counters may
    // see a change where there is none but does not miss one.
    table->change_counters[kind]++;
}

uint32_t gles_share_group_programs_init(gles_context *ctx, gles_share_group *group)
{
    return gles_namespace_init(ctx, &group->programs);
}

// The walk releases the objects first; only then can the name space that lists them be torn down.
void gles_share_group_programs_term(gles_share_group *group)
{
    gles_namespace_for_each_object(&group->programs, glesp_release_share_group_object, nullptr);
    gles_namespace_term(&group->programs);
}

uint32_t gles_context_programs_init(gles_context *ctx)
{
    auto *state = static_cast<gles_program_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_program_state)));
    if (state == nullptr)
        return 2;
    memset(state, 0, sizeof(*state));
    gles_name_cache_init(&state->name_cache);
    // Gets the state as an argument because ctx->program_state is not set yet. It is set only
    // after everything has succeeded, so a failure leaves the context without a half-made state.
    if (gles_pipeline_state_init(ctx, state) != 0) {
        cmem_heap_free(state);
        return 2;
    }
    ctx->program_state = state;
    return 0;
}

// Takes this context out of the shared programs: first what it has bound, then its cache and
// pipelines, then its instances. The objects themselves stay for the other contexts of the share
// group.
void gles_context_programs_term(gles_context *ctx)
{
    gles_program_state *state = ctx->program_state;
    // Covers a context whose set-up failed before the state was stored.
    if (state == nullptr)
        return;
    // Unbound first, because the executable belongs to the link result released just below.
    gles_context_bind_program_executable(ctx, nullptr);
    gles_program_instance_release(state->current);
    gles_link_result_release(state->current_result);
    state->current = nullptr;
    state->current_result = nullptr;
    gles_name_cache_term(&state->name_cache);
    gles_pipeline_state_term(ctx, state);
    gles_namespace *ns = gles_program_namespace(ctx);
    glesp_objects objects = {};
    pthread_mutex_lock(&ns->mutex);
    gles_namespace_for_each_object(ns, glesp_count_object, &objects);
    // One element is added so that an empty name space does not ask for zero bytes, which keeps a
    // null return meaning failure only.
    objects.items = static_cast<gles_shared_object **>(
        cmem_heap_alloc(ctx->heap, sizeof(gles_shared_object *) * (objects.capacity + 1)));
    // With the capacity at 0 the second walk collects nothing, and the loops below do not run.
    if (objects.items == nullptr)
        objects.capacity = 0;
    gles_namespace_for_each_object(ns, glesp_collect_object, &objects);
    for (uint32_t i = 0; i < objects.count; i++)
        gles_shared_object_drop_instance(objects.items[i], ctx);
    pthread_mutex_unlock(&ns->mutex);
    // These references go only after the unlock: any of them may be the last, and the destroy
    // function takes the mutex.
    for (uint32_t i = 0; i < objects.count; i++)
        gles_shared_object_release(objects.items[i]);
    cmem_heap_free(objects.items);
    cmem_heap_free(state);
    ctx->program_state = nullptr;
}

// Zero stands for no current program, and is also returned when the current instance is detached
// from its program.
uint32_t gles_program_get_current_name(gles_context *ctx)
{
    gles_program_state *state = ctx->program_state;
    if (state == nullptr || state->current == nullptr || state->current->header.shared == nullptr)
        return 0;
    return state->current->header.shared->name;
}

namespace {

// The label callbacks report a name without an object of the kind.
void glesp_label_lookup_set(gles_context *ctx, uint32_t name, uint32_t kind, const void *label,
                            gles_label_set_fn setter)
{
    auto *object = static_cast<gles_shared_object *>(gles_program_object_lookup(ctx, name, kind, false, true));
    if (object == nullptr) {
        setter(ctx, nullptr, label);
        return;
    }
    setter(ctx, &object->label, label);
    // Unlocked before the release, as the last release needs this mutex itself.
    pthread_mutex_unlock(&gles_program_namespace(ctx)->mutex);
    gles_shared_object_release(object);
}

void glesp_label_lookup_get(gles_context *ctx, uint32_t name, uint32_t kind, int32_t buffer_size, int32_t *length,
                            char *label, gles_label_get_fn getter)
{
    // Same locking as for setting: the getter copies the label out under the mutex, so it cannot
    // be replaced in the middle of the copy.
    auto *object = static_cast<gles_shared_object *>(gles_program_object_lookup(ctx, name, kind, false, true));
    if (object == nullptr) {
        getter(ctx, nullptr, buffer_size, length, label);
        return;
    }
    getter(ctx, &object->label, buffer_size, length, label);
    pthread_mutex_unlock(&gles_program_namespace(ctx)->mutex);
    gles_shared_object_release(object);
}

} // namespace

// Only the kind separates this from the program version: a program's name passed here reaches the
// setter as null, like an unknown name.
void gles_shader_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    glesp_label_lookup_set(ctx, name, GLES_OBJECT_KIND_SHADER, label, setter);
}

void gles_shader_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                           gles_label_get_fn getter)
{
    glesp_label_lookup_get(ctx, name, GLES_OBJECT_KIND_SHADER, buffer_size, length, label, getter);
}

void gles_program_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    glesp_label_lookup_set(ctx, name, GLES_OBJECT_KIND_PROGRAM, label, setter);
}

void gles_program_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                            gles_label_get_fn getter)
{
    glesp_label_lookup_get(ctx, name, GLES_OBJECT_KIND_PROGRAM, buffer_size, length, label, getter);
}

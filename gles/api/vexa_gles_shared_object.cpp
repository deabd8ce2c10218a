// Shared parts of objects and their per-context instances, with the
// reference rules that tie them: the name map holds the shared part until
// glDelete*, every instance holds its shared part, and the shared part's
// list holds each instance until the object is deleted.

#include "gles/api/vexa_gles_namespace.h"

namespace {

void glesp_unlink(gles_shared_object *object, gles_object_instance *instance)
{
    if (instance->prev != nullptr)
        instance->prev->next = instance->next;
    else
        object->instances_head = instance->next;
    if (instance->next != nullptr)
        instance->next->prev = instance->prev;
    else
        object->instances_tail = instance->prev;
    instance->next = nullptr;
    instance->prev = nullptr;
}

gles_object_instance *glesp_instance_of(gles_shared_object *object, gles_context *ctx)
{
    for (gles_object_instance *it = object->instances_head; it != nullptr; it = it->next) {
        if (it->context == ctx)
            return it;
    }
    return nullptr;
}

// Drops the list's reference; the last one takes the instance out of the
// list and ends it.
void glesp_drop_list_reference(gles_shared_object *object, gles_object_instance *instance)
{
    if (__atomic_sub_fetch(&instance->refcount, 1u, __ATOMIC_ACQ_REL) != 0)
        return;
    glesp_unlink(object, instance);
    instance->shared = nullptr;
    gles_shared_object_release(object);
    instance->destroy(instance);
}

} // namespace

bool gles_shared_object_init(gles_shared_object *object, uint32_t name, void (*destroy)(gles_shared_object *))
{
    if (pthread_mutex_init(&object->mutex, nullptr) != 0)
        return false;
    object->destroy = destroy;
    object->refcount = 1;
    object->version = 1;
    object->name = name;
    object->label = nullptr;
    object->instances_head = nullptr;
    object->instances_tail = nullptr;
    object->flags = 0;
    return true;
}

void gles_shared_object_retain(gles_shared_object *object)
{
    __atomic_fetch_add(&object->refcount, 1u, __ATOMIC_RELAXED);
}

void gles_shared_object_release(gles_shared_object *object)
{
    if (object != nullptr && __atomic_sub_fetch(&object->refcount, 1u, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        pthread_mutex_destroy(&object->mutex);
        object->destroy(object);
    }
}

gles_object_instance *gles_shared_object_get_instance(gles_shared_object *object, gles_context *ctx,
                                                      gles_instance_create_fn create)
{
    gles_object_instance *instance = glesp_instance_of(object, ctx);
    if (instance != nullptr) {
        gles_object_instance_retain(instance);
        return instance;
    }
    pthread_mutex_lock(&object->mutex);
    instance = create(ctx, object);
    pthread_mutex_unlock(&object->mutex);
    return instance;
}

void gles_shared_object_delete(gles_shared_object *object, gles_context *ctx, gles_instance_unbind_fn unbind)
{
    // The name map's reference keeps the object alive through the walk.
    gles_object_instance *instance = object->instances_head;
    while (instance != nullptr) {
        gles_object_instance *next = instance->next;
        if (instance->context == ctx)
            unbind(instance);
        glesp_drop_list_reference(object, instance);
        instance = next;
    }
    // Bind paths of other contexts read the flag without the lock.
    __atomic_fetch_or(&object->flags, GLES_SHARED_OBJECT_DELETED, __ATOMIC_RELEASE);
    gles_shared_object_release(object);
}

void gles_shared_object_drop_instance(gles_shared_object *object, gles_context *ctx)
{
    gles_object_instance *instance = glesp_instance_of(object, ctx);
    if (instance == nullptr)
        return;
    // The context is going away, while recorded work may still hold its
    // instance: the instance leaves the list now, so that no later walk
    // (a deletion, a lookup by another context) meets it or its context.
    bool listed = (object->flags & GLES_SHARED_OBJECT_DELETED) == 0;
    glesp_unlink(object, instance);
    instance->shared = nullptr;
    gles_shared_object_release(object);
    // A deleted object's list holds no reference on its instances.
    if (listed)
        gles_object_instance_release(instance);
}

void gles_object_instance_init(gles_object_instance *instance, gles_context *ctx, gles_shared_object *object,
                               void (*destroy)(gles_object_instance *))
{
    instance->destroy = destroy;
    instance->refcount = 1;
    instance->version_seen = 0;
    instance->context = ctx;
    instance->shared = object;
    instance->cached = 0;
    instance->prev = nullptr;
    instance->next = object->instances_head;
    if (object->instances_head != nullptr)
        object->instances_head->prev = instance;
    else
        object->instances_tail = instance;
    object->instances_head = instance;
    gles_shared_object_retain(object);
    if ((object->flags & GLES_SHARED_OBJECT_DELETED) == 0)
        gles_object_instance_retain(instance);
}

void gles_object_instance_retain(gles_object_instance *instance)
{
    __atomic_fetch_add(&instance->refcount, 1u, __ATOMIC_RELAXED);
}

void gles_object_instance_release(gles_object_instance *instance)
{
    if (instance != nullptr && __atomic_sub_fetch(&instance->refcount, 1u, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        instance->destroy(instance);
    }
}

void gles_object_instance_detach(gles_object_instance *instance, pthread_mutex_t *ns_mutex)
{
    gles_shared_object *object = instance->shared;
    if (object == nullptr)
        return;
    pthread_mutex_lock(ns_mutex);
    glesp_unlink(object, instance);
    instance->shared = nullptr;
    pthread_mutex_unlock(ns_mutex);
    gles_shared_object_release(object);
}

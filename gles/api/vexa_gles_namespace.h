#ifndef VEXA_GLES_NAMESPACE_H
#define VEXA_GLES_NAMESPACE_H

// Object names and the two-level objects behind them: a shared part that
// every context of a share group sees and, per context using it, an
// instance holding that context's view. Name spaces hand names out and map
// them to shared parts; each context keeps a lock-free cache of its
// instances for the small names.

#include <pthread.h>
#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"
#include "memory/vexa_cmem.h"

struct gles_context;
struct gles_shared_object;
struct gles_object_instance;

// Names below this bump the generation and have a cache slot.
#define GLES_NAME_CACHE_SLOTS 1024u
// Lookups that skip the cache after every flush.
#define GLES_NAME_CACHE_BYPASS 50u
#define GLES_SHARED_OBJECT_DELETED (1u << 16)

struct gles_namespace {
    pthread_mutex_t mutex;
    cmem_heap node_heap;
    cutils_ptrdict name_map;   // name -> shared object, NULL when only generated
    cutils_ptrdict free_names; // deleted names, oldest first
    uint32_t highest_name;
    uint8_t wrapped;
    uint32_t generation; // atomic
};

// Callers hold the name space's mutex for everything but init, term and
// the label helpers.
uint32_t gles_namespace_init(gles_context *ctx, gles_namespace *ns);
void gles_namespace_term(gles_namespace *ns);
bool gles_namespace_gen_names(gles_namespace *ns, uint32_t count, uint32_t *names);
bool gles_namespace_delete_name(gles_namespace *ns, uint32_t name);
bool gles_namespace_set_object(gles_namespace *ns, uint32_t name, gles_shared_object *object);
bool gles_namespace_is_name_used(gles_namespace *ns, uint32_t name);
// The body of a glGen* entry: the count and array checks, then `n` new
// names under the mutex; GL_OUT_OF_MEMORY when they cannot be made.
void gles_namespace_gen_for_entry(gles_context *ctx, gles_namespace *ns, int32_t n, uint32_t *names);
// The object bound to a name, NULL for name 0, a free name or one only
// generated. Sync objects are bound as they are, other kinds by their
// shared part.
void *gles_namespace_get_object(gles_namespace *ns, uint32_t name);
typedef void (*gles_namespace_object_fn)(gles_shared_object *object, void *data);
void gles_namespace_for_each_object(gles_namespace *ns, gles_namespace_object_fn fn, void *data);
void *gles_namespace_alloc_callback(void *heap, size_t size);

// The setter and getter receive the object's label slot, or NULL when the
// name is 0 or has no object.
typedef void (*gles_label_set_fn)(gles_context *ctx, char **slot, const void *label);
typedef void (*gles_label_get_fn)(gles_context *ctx, char **slot, int32_t buffer_size, int32_t *length, char *label);
// The label functions of an object kind: find the object of `name` and hand
// its slot to the callback (under the name space's lock for shared kinds).
typedef void (*gles_object_label_set_fn)(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter);
typedef void (*gles_object_label_get_fn)(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length,
                                         char *label, gles_label_get_fn getter);
// Declares a kind's two label functions of the shapes above.
#define GLES_DECLARE_LABEL_FUNCTIONS(set, get)                                                                         \
    void set(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter);                           \
    void get(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,                      \
             gles_label_get_fn getter)
void gles_namespace_set_object_label(gles_namespace *ns, gles_context *ctx, uint32_t name, const void *label,
                                     gles_label_set_fn setter);
void gles_namespace_get_object_label(gles_namespace *ns, gles_context *ctx, uint32_t name, int32_t buffer_size,
                                     int32_t *length, char *label, gles_label_get_fn getter);

struct gles_shared_object {
    void (*destroy)(gles_shared_object *object);
    uint32_t refcount; // atomic: the name map's reference and one per instance
    uint32_t version;
    pthread_mutex_t mutex; // held while an instance is created
    uint32_t name;
    char *label;
    gles_object_instance *instances_head;
    gles_object_instance *instances_tail;
    uint32_t flags;
};

struct gles_object_instance {
    void (*destroy)(gles_object_instance *instance);
    uint32_t refcount; // atomic: the creator's, plus the list's until deletion
    uint32_t version_seen;
    gles_context *context;
    gles_shared_object *shared;
    gles_object_instance *next;
    gles_object_instance *prev;
    uint8_t cached;
};

bool gles_shared_object_init(gles_shared_object *object, uint32_t name, void (*destroy)(gles_shared_object *));
void gles_shared_object_retain(gles_shared_object *object);
void gles_shared_object_release(gles_shared_object *object);
typedef gles_object_instance *(*gles_instance_create_fn)(gles_context *ctx, gles_shared_object *object);
gles_object_instance *gles_shared_object_get_instance(gles_shared_object *object, gles_context *ctx,
                                                      gles_instance_create_fn create);
typedef void (*gles_instance_unbind_fn)(gles_object_instance *instance);
void gles_shared_object_delete(gles_shared_object *object, gles_context *ctx, gles_instance_unbind_fn unbind);
void gles_shared_object_drop_instance(gles_shared_object *object, gles_context *ctx);
void gles_object_instance_init(gles_object_instance *instance, gles_context *ctx, gles_shared_object *object,
                               void (*destroy)(gles_object_instance *));
void gles_object_instance_retain(gles_object_instance *instance);
void gles_object_instance_release(gles_object_instance *instance);
void gles_object_instance_detach(gles_object_instance *instance, pthread_mutex_t *ns_mutex);

// Used only on the thread the owning context is current on: no lock.
struct gles_name_cache {
    uint32_t generation;
    uint32_t cached_count;
    uint32_t bypass_countdown;
    gles_object_instance *slots[GLES_NAME_CACHE_SLOTS];
};

void gles_name_cache_init(gles_name_cache *cache);
gles_object_instance *gles_name_cache_lookup(gles_name_cache *cache, gles_namespace *ns, uint32_t name);
// What a kind's slow lookup does after finding or creating the instance,
// under the name space's mutex.
void gles_name_cache_fill(gles_name_cache *cache, gles_object_instance *instance);
void gles_name_cache_flush(gles_name_cache *cache, uint8_t deferred);
void gles_name_cache_term(gles_name_cache *cache);

// Hands a reference to the context's frame, released once the frame's GPU
// work no longer needs it.
void gles_frame_defer_release(gles_context *ctx, gles_object_instance *instance);

#endif

// Uniform storage as far as executables need it: the reference to its
// linked program. The per-stage CPU copies and setters come later.

#include "programs/objects/vexa_cpom_objects.h"

cpom_uniform_storage *cpom_uniform_storage_create(cctx_device_context *ctx, cpom_linked_program *linked)
{
    cpom_uniform_storage *storage = cpomp_new<cpom_uniform_storage>(ctx);
    if (storage == nullptr)
        return nullptr;
    cpom_ref_init(&storage->ref, cpom_uniform_storage_destroy);
    storage->linked = linked;
    cpom_linked_program_retain(linked);
    return storage;
}

void cpom_uniform_storage_destroy(void *record)
{
    auto *storage = static_cast<cpom_uniform_storage *>(record);
    cpom_linked_program_release(storage->linked);
    cmem_heap_free(storage);
}

// Program executables: what a draw or dispatch binds.

#include <semaphore.h>

#include "device/vexa_cctx.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"

cpom_program_executable *cpom_program_executable_create(cctx_device_context *ctx)
{
    cpom_program_executable *executable = cpomp_new<cpom_program_executable>(ctx);
    if (executable == nullptr)
        return nullptr;
    executable->ctx = ctx;
    executable->stage_list = cpom_stage_list_from_mask(0);
    cpom_ref_init(&executable->ref, cpom_program_executable_destroy_cb);
    return executable;
}

cpom_program_executable *cpom_program_executable_create_with_gpu_data(cctx_device_context *ctx,
                                                                      gfx_backend_context *backend)
{
    cpom_program_executable *executable = cpom_program_executable_create(ctx);
    if (executable == nullptr)
        return nullptr;
    cpom_gpu_program_data *data = cpom_gpu_program_data_create(ctx);
    executable->gpu_data = data;
    bool ok = data != nullptr && cpom_gpu_program_data_bind(data, backend) == 0;
    if (ok) {
        ok = osup_sem_init(&data->semaphore, 1) == 0;
        data->semaphore_ready = ok ? 1 : 0;
    }
    if (!ok) {
        cpom_program_executable_destroy(executable);
        return nullptr;
    }
    return executable;
}

void cpom_program_executable_attach_storage(cpom_program_executable *executable, cpom_uniform_storage *storage)
{
    uint8_t mask = storage->linked->stage_mask;
    for (uint32_t slot = cpom_stage_mask_next(mask, CPOM_STAGE_MASK_FIRST); slot < CPOM_SLOT_COUNT;
         slot = cpom_stage_mask_next(mask, slot)) {
        executable->storages[slot] = storage;
        cpom_ref_retain(&storage->ref);
    }
    executable->stage_mask |= mask;
    executable->stage_list = cpom_stage_list_from_mask(executable->stage_mask);
}

void cpom_program_executable_release_gpu_data(cpom_program_executable *executable)
{
    cpom_gpu_program_data *data = executable->gpu_data;
    if (data == nullptr)
        return;
    // The records and their tables live in the data's allocator; the tables'
    // own memory goes first.
    for (cutils_list_node *n = data->variant_caches.head; n != nullptr; n = n->next) {
        cpom_variant_cache *cache = cpom_variant_cache_of(n);
        for (uint64_t i = 0; i < cache->table_count; i++)
            cutils_ptrdict_term(&cache->tables[i]);
    }
    data->variant_caches = cutils_list{};
    // The active state of an executable is its own or a linked program's:
    // never a separable program to release.
    data->program = nullptr;
    cpom_gpu_program_data_destroy(data);
    executable->gpu_data = nullptr;
}

void cpom_program_executable_destroy(cpom_program_executable *executable)
{
    if (executable == nullptr)
        return;
    for (cpom_uniform_storage *&storage : executable->storages) {
        cpom_object_release(storage);
        storage = nullptr;
    }
    cpom_program_executable_release_gpu_data(executable);
    cmem_heap_free(executable);
}

void cpom_program_executable_destroy_cb(void *executable)
{
    cpom_program_executable_destroy(static_cast<cpom_program_executable *>(executable));
}

void cpom_program_executable_retain(cpom_program_executable *executable)
{
    cpom_ref_retain(&executable->ref);
}

void cpom_program_executable_release(cpom_program_executable *executable)
{
    if (executable != nullptr)
        cpom_ref_release(&executable->ref, executable);
}

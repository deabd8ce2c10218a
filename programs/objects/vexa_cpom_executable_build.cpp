// The GPU program of an executable: the state a monolithic or compute
// program's link built, or the combination of a pipeline's separable
// programs (with a do-nothing fragment stage when it has none); the
// per-context variant caches; and executables made from a binary pair.

#include <string.h>

#include "device/vexa_cctx.h"
#include "gfx/program/vexa_gfx_program_compile.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"

namespace {

const uint32_t cpomp_empty_fragment_length = 32;

// By shading-language version bit; each is 32 characters.
const char *cpomp_empty_fragment_source(uint32_t version)
{
    switch (version) {
    case 1:
        return "               \nvoid main () {}\n";
    case 2:
        return "#version 300 es\nvoid main () {}\n";
    case 4:
        return "#version 310 es\nvoid main () {}\n";
    case 8:
        return "#version 320 es\nvoid main () {}\n";
    default:
        return nullptr;
    }
}

// The host-only scratch memory of one build.
void cpomp_scratch_init(gfx_linear_allocator *scratch, gfx_backend_context *backend)
{
    gfx_linear_allocator_set_host_allocator(scratch, &backend->host_allocator, &backend->host_allocator);
}

// The executable's data is bound when the executable is made; a data
// whose GPU memory could not be set up then gets another try.
uint32_t cpomp_data_ready(cpom_gpu_program_data *data)
{
    return data->allocator.gpu_view != nullptr ? 0 : cpom_gpu_program_data_bind(data, data->backend);
}

bool cpomp_is_separable(const cpom_uniform_storage *storage)
{
    return storage != nullptr && storage->linked->gpu_data->separable != 0;
}

// The do-nothing fragment program of a pipeline without a fragment stage.
uint32_t cpomp_empty_fragment(cpom_gpu_program_data *data, uint32_t version, gfx_program **out)
{
    *out = nullptr;
    const char *text = cpomp_empty_fragment_source(version);
    if (text == nullptr)
        return 0;
    static const uint32_t lengths[1] = {cpomp_empty_fragment_length};
    cpom_stage_code source;
    cpom_stage_code_init_source(&source, CPOM_GPU_STAGE_FRAGMENT, text, cpomp_empty_fragment_length, 1, lengths);
    const cpom_stage_code *stages[CPOM_GPU_STAGE_COUNT] = {};
    stages[CPOM_GPU_STAGE_FRAGMENT] = &source;
    cpom_stage_code compiled;
    cpom_stage_code_init_none(&compiled);
    cpom_stage_code *outputs[CPOM_GPU_STAGE_COUNT] = {};
    outputs[CPOM_GPU_STAGE_FRAGMENT] = &compiled;
    gfx_program_compile_request request;
    memset(&request, 0, sizeof request);
    cpom_link_options options;
    memset(&options, 0, sizeof options);
    options.separable = 1;
    uint32_t status = gfx_program_compile_cached(&request, stages, outputs, 1, &options, nullptr, &data->allocator);
    if (status != 0)
        return status;
    const cpom_stage_code *built[CPOM_GPU_STAGE_COUNT] = {};
    built[CPOM_GPU_STAGE_FRAGMENT] = outputs[CPOM_GPU_STAGE_FRAGMENT];
    gfx_program_builder builder;
    memset(&builder, 0, sizeof builder);
    builder.context = data->backend;
    builder.stages = built;
    builder.mode = 1;
    gfx_program_created created;
    status = gfx_program_create(&builder, &data->allocator, &created);
    *out = created.program;
    return status;
}

uint32_t cpomp_build_pipeline(cpom_program_executable *executable, gfx_linear_allocator *scratch)
{
    cpom_gpu_program_data *data = executable->gpu_data;
    gfx_program_combine_list list;
    memset(&list, 0, sizeof list);
    list.context = data->backend;
    uint32_t version = 0;
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        cpom_uniform_storage *storage = executable->storages[slot];
        bool listed = storage == nullptr;
        for (uint32_t i = 0; i < slot && !listed; i++)
            listed = executable->storages[i] == storage;
        if (listed)
            continue;
        // Every program of a pipeline is separable: one that is not has no
        // stages of its own to combine.
        const cpom_gpu_program_data *linked = storage->linked->gpu_data;
        if (linked->separable == 0 || linked->program == nullptr)
            return 3;
        list.programs[list.count++] = static_cast<gfx_program *>(linked->program);
        if (version == 0)
            version = linked->language;
    }
    gfx_program *empty = nullptr;
    uint32_t status = 0;
    if ((executable->stage_mask & (1u << CPOM_SLOT_FRAGMENT)) == 0) {
        status = cpomp_empty_fragment(data, version, &empty);
        if (status == 0 && empty != nullptr && list.count < GFX_PROGRAM_STAGES)
            list.programs[list.count++] = empty;
    }
    if (status == 0)
        status = gfx_program_combine(&list, &data->allocator, scratch, &data->output.state);
    if (status == 0)
        data->program = &data->output.state;
    if (empty != nullptr)
        gfx_program_release_code(empty);
    return status;
}

// Appends a filled record; the store of the link that reaches it
// releases everything written to it before. The caller holds the
// semaphore.
void cpomp_append(cutils_list *list, cpom_variant_cache *record)
{
    record->node.next = nullptr;
    record->node.prev = list->tail;
    if (list->tail != nullptr)
        __atomic_store_n(&list->tail->next, &record->node, __ATOMIC_RELEASE);
    else
        __atomic_store_n(&list->head, &record->node, __ATOMIC_RELEASE);
    list->tail = &record->node;
}

cpom_variant_cache *cpomp_new_variant_cache(cpom_gpu_program_data *data, const void *gles_context)
{
    uint64_t count = static_cast<const gfx_program_state *>(data->program)->first_word;
    auto *record = static_cast<cpom_variant_cache *>(
        gfx_linear_allocator_alloc_tracked(&data->allocator, sizeof(cpom_variant_cache), 8));
    // One table's room at least, so that an executable without tables
    // still answers with an array.
    auto *tables = static_cast<cutils_ptrdict *>(
        gfx_linear_allocator_alloc_tracked(&data->allocator, sizeof(cutils_ptrdict) * (count != 0 ? count : 1), 8));
    if (record == nullptr || tables == nullptr)
        return nullptr;
    for (uint64_t i = 0; i < count; i++)
        cutils_ptrdict_init(&tables[i], data->backend, gfx_host_alloc_with_owner, gfx_host_free_with_owner);
    memset(record, 0, sizeof *record);
    record->context = gles_context;
    record->tables = tables;
    record->table_count = count;
    return record;
}

} // namespace

uint32_t cpom_program_executable_build(cpom_program_executable *executable)
{
    cpom_gpu_program_data *data = executable->gpu_data;
    if (data == nullptr || data->backend == nullptr)
        return 3;
    gfx_linear_allocator scratch;
    cpomp_scratch_init(&scratch, data->backend);
    uint32_t status = cpomp_data_ready(data);
    if (status != 0)
        return status;
    uint8_t mask = executable->stage_mask;
    bool separable = false;
    for (const cpom_uniform_storage *storage : executable->storages)
        separable = separable || cpomp_is_separable(storage);
    if ((mask & (1u << CPOM_SLOT_COMPUTE)) != 0 && executable->storages[CPOM_SLOT_COMPUTE] != nullptr) {
        data->program = &executable->storages[CPOM_SLOT_COMPUTE]->linked->gpu_data->output.state;
    } else if (!separable) {
        uint32_t slot = executable->storages[CPOM_SLOT_VERTEX] != nullptr
                            ? CPOM_SLOT_VERTEX
                            : cpom_stage_mask_next(mask, CPOM_STAGE_MASK_FIRST);
        if (slot >= CPOM_SLOT_COUNT || executable->storages[slot] == nullptr)
            return 3;
        data->program = &executable->storages[slot]->linked->gpu_data->output.state;
    } else {
        status = cpomp_build_pipeline(executable, &scratch);
    }
    gfx_linear_allocator_sync(&data->allocator);
    return status;
}

uint32_t cpom_program_build_gpu_program(cpom_program_executable *executable)
{
    return cpom_program_executable_build(executable);
}

void *cpom_program_get_gpu_state(const cpom_program_executable *executable)
{
    return executable->gpu_data != nullptr ? executable->gpu_data->program : nullptr;
}

cutils_ptrdict *cpom_program_get_context_variant_caches(const void *gles_context, cpom_program_executable *executable)
{
    cpom_gpu_program_data *data = executable->gpu_data;
    if (data == nullptr || data->program == nullptr)
        return nullptr;
    for (cutils_list_node *n = __atomic_load_n(&data->variant_caches.head, __ATOMIC_ACQUIRE); n != nullptr;
         n = __atomic_load_n(&n->next, __ATOMIC_ACQUIRE)) {
        cpom_variant_cache *cache = cpom_variant_cache_of(n);
        if (cache->context == gles_context)
            return cache->tables;
    }
    // Contexts of other threads append at the same time: the allocator
    // is shared, so the record is made under the semaphore too.
    if (data->semaphore_ready == 0 || osup_sem_wait(&data->semaphore) != 0)
        return nullptr;
    cpom_variant_cache *record = cpomp_new_variant_cache(data, gles_context);
    if (record != nullptr)
        cpomp_append(&data->variant_caches, record);
    osup_sem_post(&data->semaphore);
    return record != nullptr ? record->tables : nullptr;
}

uint32_t cpom_program_executable_from_binaries(cctx_device_context *ctx, gfx_backend_context *backend,
                                               const void *vertex, uint32_t vertex_length, const void *fragment,
                                               uint32_t fragment_length, gfx_resource_layout *layout,
                                               gfx_descriptor_set_layout *const set_layouts[GFX_PROGRAM_SET_LAYOUTS],
                                               uint8_t flag, cpom_program_executable **out)
{
    *out = nullptr;
    cpom_linked_program *linked =
        cpom_linked_program_create(ctx, (1u << CPOM_SLOT_VERTEX) | (1u << CPOM_SLOT_FRAGMENT));
    if (linked == nullptr)
        return 2;
    cpom_gpu_program_data *data = linked->gpu_data;
    gfx_linear_allocator scratch;
    cpomp_scratch_init(&scratch, backend);
    uint32_t status = cpom_gpu_program_data_bind(data, backend);
    if (status != 0) {
        cpom_linked_program_release(linked);
        return status;
    }
    cpom_stage_code codes[2];
    cpom_stage_code_init(&codes[0], CPOM_GPU_STAGE_VERTEX, vertex, vertex_length, CPOM_FORM_BINARY);
    cpom_stage_code_init(&codes[1], CPOM_GPU_STAGE_FRAGMENT, fragment, fragment_length, CPOM_FORM_BINARY);
    const cpom_stage_code *stages[CPOM_GPU_STAGE_COUNT] = {};
    stages[CPOM_GPU_STAGE_VERTEX] = &codes[0];
    stages[CPOM_GPU_STAGE_FRAGMENT] = &codes[1];
    gfx_program_builder builder;
    memset(&builder, 0, sizeof builder);
    builder.context = backend;
    builder.stages = stages;
    builder.fixed_layout = layout;
    if (set_layouts != nullptr)
        memcpy(builder.fixed_set_layouts, set_layouts, sizeof builder.fixed_set_layouts);
    builder.state_flag = flag;
    builder.mode = 1;
    status = gfx_program_build_monolithic(&builder, &data->allocator, &scratch, &data->output.state);
    if (status != 0) {
        cpom_linked_program_release(linked);
        return status;
    }
    cpom_uniform_storage *storage = cpom_uniform_storage_create(ctx, linked);
    cpom_linked_program_release(linked); // the storage holds it now
    if (storage == nullptr)
        return 2;
    cpom_program_executable *executable = cpom_program_executable_create_with_gpu_data(ctx, backend);
    if (executable == nullptr) {
        cpom_object_release(storage);
        return 2;
    }
    cpom_program_executable_attach_storage(executable, storage);
    cpom_object_release(storage);
    status = cpom_program_build_gpu_program(executable);
    if (status != 0) {
        cpom_program_executable_release(executable);
        return status;
    }
    gfx_linear_allocator_sync(&data->allocator);
    *out = executable;
    return 0;
}

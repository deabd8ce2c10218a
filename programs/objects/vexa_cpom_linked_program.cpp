// Linked programs, their GPU data, remap tables and symbol arrays.

#include <string.h>

#include "device/vexa_cctx.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

void cpomp_remap_table_destroy(void *record)
{
    auto *table = static_cast<cpom_remap_table *>(record);
    if (table->offsets != nullptr) {
        cmem_heap_free(table->offsets->first);
        cmem_heap_free(table->offsets->second);
        cmem_heap_free(table->offsets);
    }
    cmem_heap_free(table->entries);
    cmem_heap_free(table);
}

void cpomp_linked_stage_free(cpom_linked_stage *stage)
{
    if (stage == nullptr)
        return;
    for (cpom_symbol_array &array : stage->symbols)
        cpom_symbol_array_term(&array);
    cmem_heap_free(stage->uniform_sizes);
    cmem_heap_free(stage->buffer_kinds);
    cmem_heap_free(stage);
}

} // namespace

cpom_remap_table *cpom_remap_table_create(cctx_device_context *ctx, uint32_t count)
{
    cpom_remap_table *table = cpomp_new<cpom_remap_table>(ctx);
    if (table == nullptr)
        return nullptr;
    cpom_ref_init(&table->ref, cpomp_remap_table_destroy);
    if (count != 0) {
        table->entries = static_cast<void **>(cpom_host_alloc(ctx, sizeof(void *) * uint64_t(count)));
        if (table->entries == nullptr) {
            cmem_heap_free(table);
            return nullptr;
        }
    }
    table->count = count;
    return table;
}

void cpom_remap_table_release(cpom_remap_table *table)
{
    if (table != nullptr)
        cpom_ref_release(&table->ref, table);
}

uint32_t cpom_symbol_array_init(cpom_symbol_array *array, cctx_device_context *ctx, uint32_t rows, uint32_t columns,
                                cpom_remap_table *remap)
{
    array->rows = 0;
    array->cells = nullptr;
    array->remap = nullptr;
    uint64_t cells = uint64_t(rows) * columns;
    if (cells != 0) {
        if (cells > UINT64_MAX / sizeof(void *))
            return 2;
        array->cells = static_cast<void **>(cpom_host_alloc(ctx, sizeof(void *) * cells));
        if (array->cells == nullptr)
            return 2;
    }
    array->rows = rows;
    array->remap = remap;
    if (remap != nullptr)
        cpom_ref_retain(&remap->ref);
    return 0;
}

void cpom_symbol_array_term(cpom_symbol_array *array)
{
    cmem_heap_free(array->cells);
    array->cells = nullptr;
    array->rows = 0;
    cpom_remap_table_release(array->remap);
    array->remap = nullptr;
}

cpom_gpu_program_data *cpom_gpu_program_data_create(cctx_device_context *ctx)
{
    return cpomp_new<cpom_gpu_program_data>(ctx);
}

uint32_t cpom_gpu_program_data_bind(cpom_gpu_program_data *data, gfx_backend_context *backend)
{
    data->backend = backend;
    return gfx_linear_allocator_init(&data->allocator, backend, &backend->host_allocator, &backend->host_allocator, 1);
}

namespace {

void cpomp_gpu_data_drop_objects(cpom_gpu_program_data *data)
{
    for (uint32_t i = 0; i < data->object_count; i++) {
        cpom_gpu_reference &r = data->objects[i];
        // The owner's mutex orders this release against lookups in its cache.
        if (r.owner_mutex != nullptr)
            pthread_mutex_lock(r.owner_mutex);
        cpom_object_release(r.record);
        if (r.owner_mutex != nullptr)
            pthread_mutex_unlock(r.owner_mutex);
    }
    data->object_count = 0;
    if (data->release.free != nullptr)
        data->release.free(data->release.user_data, data->objects);
    data->objects = nullptr;
}

} // namespace

void cpom_gpu_program_data_destroy(cpom_gpu_program_data *data)
{
    if (data == nullptr)
        return;
    if (data->separable != 0 && data->program != nullptr)
        gfx_program_release_code(static_cast<gfx_program *>(data->program));
    data->program = nullptr;
    gfx_program_state_release(&data->output.state);
    cpomp_gpu_data_drop_objects(data);
    gfx_linear_allocator_term(&data->allocator);
    if (data->semaphore_ready != 0)
        osup_sem_term(&data->semaphore);
    cmem_heap_free(data);
}

void cpom_resource_tables_destroy(cpom_resource_tables *tables)
{
    if (tables == nullptr)
        return;
    cpom_resource_tables_term(tables);
    cmem_heap_free(tables);
}

cpom_linked_program *cpom_linked_program_create(cctx_device_context *ctx, uint8_t stage_mask)
{
    cpom_linked_program *linked = cpomp_new<cpom_linked_program>(ctx);
    if (linked == nullptr)
        return nullptr;
    cpom_ref_init(&linked->ref, cpom_linked_program_destroy);
    bool ok = (linked->tables = cpomp_new<cpom_resource_tables>(ctx)) != nullptr;
    if (ok) {
        cpom_resource_tables_init(linked->tables);
        linked->tables->owning = 1;
    }
    for (uint32_t slot = cpom_stage_mask_next(stage_mask, CPOM_STAGE_MASK_FIRST); ok && slot < CPOM_SLOT_COUNT;
         slot = cpom_stage_mask_next(stage_mask, slot)) {
        cpom_linked_stage *stage = cpomp_new<cpom_linked_stage>(ctx);
        ok = stage != nullptr;
        if (ok) {
            stage->slot = slot;
            linked->stages[slot] = stage;
            linked->stage_mask |= static_cast<uint8_t>(1u << slot);
        }
    }
    ok = ok && (linked->gpu_data = cpom_gpu_program_data_create(ctx)) != nullptr;
    if (!ok) {
        cpom_linked_program_release(linked);
        return nullptr;
    }
    return linked;
}

void cpom_linked_program_destroy(void *record)
{
    auto *linked = static_cast<cpom_linked_program *>(record);
    for (cpom_linked_stage *&stage : linked->stages) {
        cpomp_linked_stage_free(stage);
        stage = nullptr;
    }
    if (linked->tables != nullptr)
        cpom_resource_tables_destroy(linked->tables);
    cpom_linked_resources_term(&linked->resources);
    cpom_location_tables_term(&linked->locations);
    cmem_heap_free(linked->arena_block);
    if ((linked->stage_mask & (1u << CPOM_SLOT_GEOMETRY)) != 0 && linked->geometry_outputs.address != 0)
        cmem_gpu_mem_free(&linked->geometry_outputs);
    cpom_gpu_program_data_destroy(linked->gpu_data);
    cmem_heap_free(linked);
}

void cpom_linked_program_retain(cpom_linked_program *linked)
{
    cpom_ref_retain(&linked->ref);
}

void cpom_linked_program_release(cpom_linked_program *linked)
{
    cpom_object_release(linked);
}

cpom_gpu_build_output *cpom_linked_program_get_gpu_data(cpom_linked_program *linked)
{
    return &linked->gpu_data->output;
}

void cpom_linked_program_mark_stage_resources(cpom_linked_program *linked)
{
    static const struct {
        uint32_t slot, present, buffer;
    } marks[] = {{CPOM_SLOT_COMPUTE, 4, 8}, {CPOM_SLOT_VERTEX, 2, 4}, {CPOM_SLOT_FRAGMENT, 1, 1}};
    for (const auto &m : marks) {
        cpom_linked_stage *stage = linked->stages[m.slot];
        if ((linked->stage_mask & (1u << m.slot)) == 0 || stage == nullptr)
            continue;
        cpom_stage_resource_words &r = stage->resources;
        r.resources = r.found;
        bool present = r.resources != nullptr;
        bool buffer = present && *r.resources != nullptr &&
                      ((*r.resources)->size_and_flags & CPOM_STAGE_RESOURCE_BUFFER_BIT) != 0;
        r.words[0] = present ? m.present : 0;
        r.words[1] = buffer ? m.buffer : 0;
    }
}

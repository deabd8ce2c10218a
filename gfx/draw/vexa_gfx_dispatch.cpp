// Compute dispatch preparation: checks, sizing and the recording of the
// compute job with its parameter block, thread storage and auxiliary jobs.

#include "gfx/draw/vexa_gfx_dispatch.h"

#include <string.h>

#include "gfx/core/vexa_gfx_context.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// Prepares compute dispatches in two phases: sizing adds up the command memory, host memory and
// thread storage, and recording then advances cursors through that memory. What a writer takes
// must be counted by its sizing counterpart, so the two change together. Recording picks or makes
// a job chain, fills the parameter block and the thread-storage descriptor, builds the
// uniform-buffer table and links the dispatch job behind an indirect or pilot auxiliary job where
// one is needed. The memory cursor and the binding's stage resources carry state from step to
// step, so their order matters.
constexpr uint32_t gfxp_max_invocation_bits = 32;
constexpr uint32_t gfxp_small_registers = 32;
constexpr uint32_t gfxp_alloc_32_registers = 2;
constexpr uint32_t gfxp_aux_buffers = 2;
constexpr uint32_t gfxp_aux_uniform_bytes = 16;
// This field and the next are relative to the draw section at GFX_DRAW_IN_COMPUTE, not to the
// start of the job.
constexpr gfx_desc_field gfxp_draw_shader = {56, 0, 64};
constexpr gfx_desc_field gfxp_draw_thread_storage = {112, 0, 64};
// Extra table bits and what each adds beyond its size (also its alignment).
constexpr uint32_t gfxp_table_bits[] = {0, 1, 2, 3, 4, 6};
// Entry i belongs to entry i of gfxp_table_bits, so the two arrays must keep the same length and
// order: bit 3 has a pad of 8, and bit 6, at index 5, one of 16.
constexpr uint32_t gfxp_table_pads[] = {32, 32, 32, 8, 16, 16};

uint64_t gfxp_address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

uint32_t gfxp_floor_log2(uint64_t v)
{
    // The count of leading zeros is undefined for 0, so 0 is answered as 0, just like 1. A value
    // of 5 gives 2.
    return v == 0 ? 0 : 63u - uint32_t(__builtin_clzll(v));
}

uint64_t gfxp_align_up(uint64_t value, uint64_t alignment)
{
    // Holds for powers of two only. With an alignment of 64, 65 becomes 128 and 64 stays as it is.
    return (value + alignment - 1) & ~(alignment - 1);
}

// The stage writers bump their own cursor over the same command memory.
gfx_stage_memory gfxp_stage_memory(const gfx_dispatch_memory *memory)
{
    // The cursor is copied by value. After a stage writer has used the result, the caller must
    // store its cursor back into memory->cursor->gpu, or the next allocation overlaps what was
    // written.
    return {memory->cursor->gpu, memory->default_sampler, nullptr};
}

uint8_t *gfxp_take(gfx_dispatch_memory *memory, uint32_t size, uint32_t alignment)
{
    return gfxp_cursor_take_gpu(memory->cursor, size, alignment);
}

void gfxp_add_size_alignment(gfx_mem_requirements *r, const gfx_size_alignment &a)
{
    // A size of 0 adds nothing, not even its alignment; an alignment of 0 is raised to 1.
    if (a.size != 0)
        gfx_mem_requirements_add_gpu(r, uint32_t(a.size), uint32_t(a.alignment < 1 ? 1 : a.alignment));
}

void gfxp_add_stage_tables(gfx_mem_requirements *r, const gfx_compute_program *program)
{
    gfx_size_alignment ubo = {0, 0};
    gfx_stage_resources_ubo_table_size(&ubo, &program->ubo, program->per_view_records);
    gfxp_add_size_alignment(r, ubo);
    // Each push word takes 8 bytes, so 3 words add 24 bytes aligned to 8.
    uint32_t words = program->draw.push[GFX_SHADER_TYPE_COMPUTE].words;
    if (words != 0)
        gfx_mem_requirements_add_gpu(r, 8u * words, 8);
}

void gfxp_write_thread_storage(uint8_t *desc, uint64_t tls_bytes, uint64_t tls_address)
{
    memset(desc, 0, GFX_THREAD_STORAGE_DESC_SIZE);
    gfx_desc_set(desc, GFX_TLS_SIZE_LOG2, gfxp_ceil_log2(tls_bytes));
    gfx_desc_set(desc, GFX_TLS_ADDRESS, tls_address);
    // Starts without workgroup storage; gfx_dispatch_record overwrites this field when the program
    // has some.
    gfx_desc_set(desc, GFX_WLS_INSTANCES_LOG2, GFX_WLS_NONE);
}

// The dispatch job and its auxiliary jobs share the header rules: compute
// with 64-bit descriptors, the program's renderer state and thread storage.
uint8_t *gfxp_compute_job(gfx_dispatch_memory *memory, const uint8_t *renderer_state, const uint8_t *thread_storage)
{
    uint8_t *job = gfx_job_place(memory->cursor, GFX_JOB_SIZE_COMPUTE, GFX_JOB_COMPUTE);
    // The whole job is cleared here, so the type byte and any later flag must be written after
    // this point.
    memset(job, 0, GFX_JOB_SIZE_COMPUTE);
    job[GFX_JOB_TYPE.byte] = gfx_job_type_byte(GFX_JOB_COMPUTE);
    uint8_t *desc = job + GFX_DRAW_IN_COMPUTE;
    gfx_desc_set(desc, gfxp_draw_shader, gfxp_address(renderer_state));
    gfx_desc_set(desc, gfxp_draw_thread_storage, gfxp_address(thread_storage));
    return job;
}

void gfxp_fill_resources(gfx_dispatch_memory *memory, gfx_stage_resources *stage, const gfx_compute_program *program,
                         uint8_t *job)
{
    gfx_stage_memory sm = gfxp_stage_memory(memory);
    gfx_stage_resources_fill_draw_descriptor(stage, &sm, &program->draw, GFX_SHADER_TYPE_COMPUTE,
                                             job + GFX_DRAW_IN_COMPUTE);
    memory->cursor->gpu = sm.cursor;
}

// Links the job at the chain's end with its first dependency.
uint16_t gfxp_link(gfx_job_chain *chain, uint8_t *job, uint16_t dependency)
{
    uint16_t index = gfx_job_link(chain, job);
    // The dependency is the index of an earlier job in the same chain, with 0 for none.
    gfx_desc_set(job, GFX_JOB_DEPENDENCY1, dependency);
    return index;
}

uint16_t gfxp_start_dependency(const gfx_job_chain *chain)
{
    // In a chain whose start flag is 1, new jobs wait for job 1, the first index
    // gfx_compute_chain_init lets a chain hand out.
    return chain->start_flag == 1 ? 1 : 0;
}

// The chain's last job (the auxiliary job just linked) reads `target`'s
// address from word 0 of its uniform data: noted, so that a copy of both
// can be re-pointed. Where no note can be taken, copies are refused.
void gfxp_note_reference(gfx_job_chain *chain, gfx_cmd_cursor *cursor, const uint8_t *target,
                         gfx_internal_resources *record, const gfx_compute_program *internal)
{
    // The note takes the uniform block and the built table by pointer, so it does not depend on
    // the caller's local resource record living on.
    gfx_job_reference *note =
        gfx_job_reference_take(cursor, chain->last_job, target, record->uniform_data, gfxp_aux_uniform_bytes, 0,
                               &record->stage, &internal->ubo, GFX_DRIVER_UNIFORMS_UBO);
    if (note == nullptr) {
        chain->patched_jobs = 1;
        return;
    }
    // Notes are pushed at the front, so the newest comes first in the chain's list.
    note->next = chain->references;
    chain->references = note;
}

// The storage-buffer record of an indirect or pilot auxiliary job and the
// job itself, linked ahead of the dispatch job; with `target`, the job
// reads that job's address from its uniform data.
uint16_t gfxp_add_aux(const gfx_compute_program *internal, const gfx_pilot_data *pilot, gfx_dispatch_memory *memory,
                      const gfx_device *device, gfx_job_chain *chain, const uint64_t buffers[gfxp_aux_buffers],
                      const uint32_t sizes[gfxp_aux_buffers], const uint64_t uniforms[2], bool secondary,
                      const uint8_t *target)
{
    // Returning 0 tells gfx_dispatch_write_job that no job was added, and it then keeps its
    // original dependency. gfxp_size_aux skips the same case, so nothing was reserved either.
    if (internal == nullptr)
        return 0;
    gfx_internal_resources record;
    memset(&record, 0, sizeof record);
    gfx_stage_memory sm = gfxp_stage_memory(memory);
    gfx_internal_resources_storage_buffers(&record, &sm, gfxp_aux_buffers, gfxp_aux_uniform_bytes);
    memory->cursor->gpu = sm.cursor;
    for (uint32_t i = 0; i < gfxp_aux_buffers; i++) {
        record.stage.storage_buffer_addresses[i] = buffers[i];
        record.stage.storage_buffer_sizes[i] = sizes[i];
    }
    // The two 64-bit words fill the 16 uniform bytes exactly; a third would need a larger
    // gfxp_aux_uniform_bytes here and in the sizing.
    memcpy(record.uniform_data, uniforms, gfxp_aux_uniform_bytes);
    gfx_aux_job aux;
    // Thread storage is needed if either the internal program or the pilot data asks for it. This
    // condition must match the one in gfxp_size_aux, or the job writes a descriptor that was never
    // reserved.
    gfx_aux_job_init(&aux, internal, internal->tls_bytes != 0 || (pilot != nullptr && pilot->tls_bytes != 0), secondary,
                     pilot);
    // An auxiliary job runs as a single workgroup.
    const uint32_t one[3] = {1, 1, 1};
    const uint16_t index =
        gfx_aux_job_write(&aux, chain, false, gfxp_start_dependency(chain) != 0, device, memory, one, &record.stage);
    // Taken after the job is written, because the note uses the chain's last job as the referrer
    // and the uniform table built while writing it.
    if (target != nullptr && chain != nullptr)
        gfxp_note_reference(chain, memory->cursor, target, &record, internal);
    return index;
}

void gfxp_size_aux(gfx_dispatch_requirements *r, const gfx_compute_program *internal, const gfx_pilot_data *pilot,
                   const gfx_device *device, bool secondary)
{
    if (internal == nullptr)
        return;
    gfx_size_alignment a = {0, 0};
    // The layout array is indexed by the number of storage buffers, the same two that gfxp_add_aux
    // binds.
    gfx_internal_resources_size(&a, gfxp_aux_uniform_bytes, &gfx_builtin_storage_buffer_layouts[gfxp_aux_buffers]);
    gfxp_add_size_alignment(&r->memory, a);
    gfx_aux_job aux;
    gfx_aux_job_init(&aux, internal, internal->tls_bytes != 0 || (pilot != nullptr && pilot->tls_bytes != 0), secondary,
                     pilot);
    gfx_aux_job_size(&aux, r, device);
    // The note of the job address a pilot job reads.
    if (pilot != nullptr)
        gfx_mem_requirements_add_host(&r->memory, uint32_t(sizeof(gfx_job_reference)), 8);
}

} // namespace

// Fills a zeroed note in host memory that says where one job's address is stored in another job's
// uniform data. The note comes back unlinked, and the caller puts it on a list. Every refusal
// happens before host memory is taken, so a null result leaves the cursor unchanged.
gfx_job_reference *gfx_job_reference_take(gfx_cmd_cursor *cursor, uint8_t *referrer, const uint8_t *target,
                                          uint8_t *block, uint32_t block_bytes, uint32_t word,
                                          const gfx_stage_resources *stage, const gfx_stage_program *program,
                                          uint32_t slot)
{
    // One table per view, or a slot the table lacks: nothing to re-point.
    if (cursor->host == nullptr || referrer == nullptr || block == nullptr ||
        __builtin_popcount(program->view_mask) > 1 || program->uniform_buffer_count <= slot ||
        stage->built_uniform_buffers == nullptr)
        return nullptr;
    auto *note = static_cast<gfx_job_reference *>(gfxp_cursor_take_host(cursor, sizeof(gfx_job_reference)));
    memset(note, 0, sizeof *note);
    note->referrer = referrer;
    note->target = target;
    note->block = block;
    note->block_bytes = block_bytes;
    note->word = word;
    note->table = stage->built_uniform_buffers;
    note->entries = program->uniform_buffer_count;
    note->slot = slot;
    // Measured from the start of the referring job, hence the sum of the draw section's offset and
    // the field's offset inside it.
    note->table_field = GFX_DRAW_IN_COMPUTE + GFX_DRAW_DESC_UNIFORM_BUFFERS;
    return note;
}

void gfx_dispatch_requirements_merge(gfx_dispatch_requirements *requirements, const gfx_dispatch_requirements *other)
{
    gfx_mem_requirements_merge(&requirements->memory, &other->memory);
    for (uint32_t i = 0; i < 2; i++)
        gfx_tls_requirement_merge(&requirements->storage[i], &other->storage[i]);
}

uint32_t gfx_dispatch_check_size(const gfx_compute_program *program, const gfx_dispatch_params *params)
{
    // The counts of an indirect dispatch are not known yet.
    if (params->indirect)
        return 0;
    uint32_t bits = 0;
    // Each axis is rounded up to whole bits and the bits are added. 4096 x 4096 x 1 groups of 8 x
    // 8 x 1 need 15 + 15 + 0 = 30 and pass; with 64 groups in z they need 36 and fail. The 64-bit
    // product keeps a single axis from wrapping.
    for (uint32_t i = 0; i < 3; i++)
        bits += gfxp_ceil_log2(uint64_t(params->groups[i]) * program->local_size[i]);
    return bits > gfxp_max_invocation_bits ? GFX_STATUS_OUT_OF_CPU_MEMORY : 0;
}

void gfx_dispatch_wls_size(const gfx_compute_program *program, const gfx_device *device,
                           const gfx_dispatch_params *params, gfx_dispatch_wls *out)
{
    *out = {0, 0};
    // Shared workgroup storage comes from a device buffer when the dispatch is recorded, so
    // nothing is sized for it here.
    if (program->wls_bytes == 0 || program->wls_shared)
        return;
    // Aims for as many instances as fit the cache share, but at least one, even when a single
    // instance is larger than the share.
    uint64_t capacity = device->cache_share / program->wls_bytes;
    if (capacity == 0)
        capacity = 1;
    // An indirect dispatch keeps the full capacity since its group count is unknown; a direct one
    // needs no more instances than it has groups.
    uint64_t instances = capacity;
    if (!params->indirect) {
        uint64_t groups = uint64_t(params->groups[0]) * params->groups[1] * params->groups[2];
        if (groups < instances)
            instances = groups;
    }
    // Rounded down because only the exponent is stored. A share of 65536 and 4096 bytes per
    // instance allow 16; 5 groups cut that to 5, giving exponent 2 and 4 instances. That is 16384
    // bytes per core slot, or 131072 for 8 slots.
    out->log2_instances = gfxp_floor_log2(instances);
    out->bytes = uint64_t(program->wls_bytes) << out->log2_instances;
    out->bytes *= device->core_slots;
}

void gfx_dispatch_memory_size(gfx_dispatch_requirements *out, const gfx_compute_program *program,
                              const gfx_dispatch_binding *binding, const gfx_device *device,
                              const gfx_dispatch_params *params, const gfx_dispatch_wls *wls)
{
    gfx_mem_requirements_merge(&out->memory, &program->fixed);
    for (uint32_t i = 0; i < sizeof gfxp_table_bits / sizeof gfxp_table_bits[0]; i++) {
        uint32_t bit = gfxp_table_bits[i];
        if ((program->table_flags >> bit & 1u) == 0 || program->table_sizes[bit] == 0)
            continue;
        // The pad leaves room to move the table up to its alignment wherever the cursor stands:
        // 100 bytes with a pad of 32 count as 132.
        out->memory.gpu_size += program->table_sizes[bit] + gfxp_table_pads[i];
        if (out->memory.gpu_alignment < gfxp_table_pads[i])
            out->memory.gpu_alignment = gfxp_table_pads[i];
    }
    gfx_mem_requirements_add_gpu(&out->memory, GFX_DISPATCH_PARAMS_SIZE, GFX_DISPATCH_PARAMS_ALIGNMENT);
    gfx_mem_requirements_add_gpu(&out->memory, GFX_THREAD_STORAGE_DESC_SIZE, GFX_THREAD_STORAGE_DESC_ALIGNMENT);
    gfxp_add_stage_tables(&out->memory, program);
    gfx_job_size_add(&out->memory, GFX_JOB_SIZE_COMPUTE);

    const bool secondary = binding->secondary_storage != 0;
    gfx_tls_requirement *area = &out->storage[secondary ? 1 : 0];
    // The shared per-device buffers serve the primary area only.
    gfx_thread_storage_size_add(area, program->tls_bytes, device, !secondary);
    // The extra block covers the bytes lost when gfx_dispatch_record aligns the area before
    // placing workgroup storage.
    if (!program->wls_shared && wls->bytes != 0)
        gfx_tls_requirement_add(area, wls->bytes + uint64_t(GFX_WLS_BLOCK_ALIGNMENT), GFX_WLS_BLOCK_ALIGNMENT);
    // Adds the auxiliary job, if there is one, to the same totals and the same storage area.
    gfx_internal_dispatch_resources(out, program, device, params, secondary);
    out->memory.thread_storage_mask |= out->storage[0].mask;
}

void gfx_dispatch_memory_size_with_chain(gfx_dispatch_requirements *out, const gfx_compute_program *program,
                                         const gfx_dispatch_binding *binding, const gfx_device *device,
                                         gfx_job_chain_list *list, const gfx_dispatch_params *params,
                                         const gfx_dispatch_wls *wls)
{
    gfx_dispatch_memory_size(out, program, binding, device, params, wls);
    // A chain made while recording needs host memory; the 8 extra bytes allow for aligning it. The
    // reuse test has to give the same answer at recording time, or the chain has no room reserved.
    if (gfx_dispatch_reusable_chain(list) == nullptr)
        gfx_mem_requirements_add_host(&out->memory, uint32_t(sizeof(gfx_job_chain)) + 8u, 8);
}

void gfx_compute_chain_init(gfx_job_chain *chain)
{
    memset(chain, 0, sizeof *chain);
    // Indices start at 1, which leaves 0 free to mean no job or no dependency.
    chain->job_counter = 1;
    chain->compute_capable = 1;
    // Without a stream the queue would neither wait for the batch's
    // compute dependencies nor report its completion on that stream.
    chain->stream_mask = GFX_STREAM_COMPUTE;
    chain->event_index = -1;
}

// Returns the list's current chain if compute jobs may join it, or null if a new one is needed.
// Success also changes the chain: it is marked compute capable and gains the compute stream. This
// happens even when the caller is only sizing.
gfx_job_chain *gfx_dispatch_reusable_chain(gfx_job_chain_list *list)
{
    gfx_job_chain *chain = list->current;
    if (chain == nullptr || chain->kind != GFX_CHAIN_GPU)
        return nullptr;
    // A chain not yet marked for compute can be converted only while it is empty.
    if (!chain->compute_capable && chain->first_job != nullptr)
        return nullptr;
    chain->compute_capable = 1;
    chain->stream_mask |= GFX_STREAM_COMPUTE;
    return chain;
}

// Writes one dispatch into memory sized beforehand and returns its job index in the chain. It
// updates the binding's stage resources, the memory cursors, the storage area and the chain list,
// so it must run once per sizing, with the same program, parameters and workgroup sizes.
uint16_t gfx_dispatch_record(const gfx_compute_program *program, gfx_dispatch_memory *memory,
                             gfx_dispatch_binding *binding, const gfx_device *device, gfx_job_chain_list *list,
                             const gfx_dispatch_params *params, const gfx_dispatch_wls *wls)
{
    gfx_stage_resources *stage = binding->compute[binding->slot != 0 ? 1 : 0];
    const bool secondary = binding->secondary_storage != 0;

    // 1. The sets bound at the compute bind point.
    if (program->resource_layout != nullptr && binding->table != nullptr) {
        const gfx_resource_layout *rl = program->resource_layout;
        // Per-stage layouts are indexed by stage, compute being 5; otherwise layout 0 serves.
        const gfx_pipeline_layout *layout = &rl->layouts[rl->mode == GFX_RESOURCE_LAYOUT_PER_STAGE ? 5 : 0];
        gfx_stage_memory sm = gfxp_stage_memory(memory);
        gfx_stage_resources_update(stage, layout, &sm, binding->table, GFX_BIND_POINT_COMPUTE);
        memory->cursor->gpu = sm.cursor;
    }

    // 2. The chain.
    gfx_job_chain *chain = gfx_dispatch_reusable_chain(list);
    if (chain == nullptr) {
        chain = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(memory->cursor, sizeof(gfx_job_chain)));
        gfx_compute_chain_init(chain);
        // Appended before a job is linked, so the list already holds the chain when the steps
        // below add to it.
        gfx_job_chain_append(list, chain);
    }

    // 3. The parameter block.
    uint8_t *block = gfxp_take(memory, GFX_DISPATCH_PARAMS_SIZE, GFX_DISPATCH_PARAMS_ALIGNMENT);
    // An indirect dispatch leaves the block zeroed at this point, and its auxiliary job is given
    // the block's address to fill in the counts on the GPU.
    memset(block, 0, GFX_DISPATCH_PARAMS_SIZE);
    stage->dispatch_parameters = block;
    // The word takes the size in 16-byte rows, hence the division.
    stage->reserved_uniform_buffers[GFX_DISPATCH_PARAMS_UBO] =
        gfx_uniform_buffer_word(gfxp_address(block), GFX_DISPATCH_PARAMS_SIZE / 16);
    // A reserved uniform-buffer entry has just changed, so the stage may no longer count as
    // emitted; the driver uniforms below reset it for the same reason.
    stage->emitted = 0;
    if (!params->indirect) {
        memcpy(block + GFX_DISPATCH_COUNTS_OFFSET, params->groups, sizeof params->groups);
        memcpy(block + GFX_DISPATCH_EXTRA_OFFSET, params->extra, sizeof params->extra);
    }

    // 4. Thread storage.
    uint8_t *storage = gfxp_take(memory, GFX_THREAD_STORAGE_DESC_SIZE, GFX_THREAD_STORAGE_DESC_ALIGNMENT);
    // A pointer, because placing storage advances the area and later jobs must continue behind it.
    uint64_t *area = &memory->storage[secondary ? 1 : 0];
    gfxp_write_thread_storage(storage, program->tls_bytes,
                              gfx_thread_storage_place(area, program->tls_bytes, device, !secondary));
    bool encoded = false;
    if (program->wls_shared) {
        // The secondary area's buffer is the device's protected pages.
        uint64_t address = secondary ? device->protected_pages & ~uint64_t(GFX_WLS_BLOCK_ALIGNMENT - 1)
                                     : device->local_storage.address;
        // The protected pages are rounded down to the block alignment, while the primary buffer's
        // address is used as it is.
        gfx_desc_set(storage, GFX_WLS_ADDRESS, address);
        // Zero instances need the explicit none value, because gfxp_floor_log2 gives 0 for both 0
        // and 1, and an exponent of 0 would read as one instance.
        gfx_desc_set(storage, GFX_WLS_INSTANCES_LOG2,
                     program->wls_instances == 0 ? GFX_WLS_NONE : gfxp_floor_log2(program->wls_instances));
        encoded = true;
    } else if (wls->bytes != 0) {
        // Placed behind the thread storage taken above. Any gap from aligning comes out of the
        // extra block that sizing added.
        uint64_t at = gfxp_align_up(*area, GFX_WLS_BLOCK_ALIGNMENT);
        *area = at + wls->bytes;
        gfx_desc_set(storage, GFX_WLS_ADDRESS, at);
        gfx_desc_set(storage, GFX_WLS_INSTANCES_LOG2, wls->log2_instances);
        encoded = true;
    }
    // The size fields are written only along with an address; without workgroup storage they stay
    // zero from the clearing of the descriptor.
    if (encoded) {
        gfx_desc_set(storage, GFX_WLS_SIZE_MANTISSA, program->wls_fields[0]);
        gfx_desc_set(storage, GFX_WLS_SIZE_EXPONENT, program->wls_fields[1]);
    }

    // 5. Driver uniform data.
    if (binding->driver_uniforms != nullptr) {
        stage->driver_uniforms = binding->driver_uniforms;
        stage->reserved_uniform_buffers[GFX_DRIVER_UNIFORMS_UBO] =
            gfx_uniform_buffer_word(gfxp_address(binding->driver_uniforms), GFX_DRIVER_UNIFORMS_SIZE / 16);
        stage->emitted = 0;
        // Set here and not cleared, so it stays set once a program that reads the driver data has
        // been recorded with this binding.
        if (program->reads_driver_data)
            binding->data_used = 1;
    }

    // 6. The uniform-buffer table.
    gfx_stage_memory sm = gfxp_stage_memory(memory);
    // Comes after steps 3 and 5 because the reserved entries they set belong to the uniform
    // buffers this table describes.
    gfx_stage_resources_build_ubo_table(stage, &sm, &program->ubo);
    memory->cursor->gpu = sm.cursor;

    // 7. The job.
    return gfx_dispatch_write_job(program, memory, stage, device, chain, params, storage, secondary);
}

// The dispatch job is written first, as the auxiliary job needs its address, but linked last, so
// the auxiliary job gets the lower index and the dispatch can depend on it.
uint16_t gfx_dispatch_write_job(const gfx_compute_program *program, gfx_dispatch_memory *memory,
                                gfx_stage_resources *stage, const gfx_device *device, gfx_job_chain *chain,
                                const gfx_dispatch_params *params, uint8_t *thread_storage, bool secondary)
{
    uint8_t *job = gfxp_compute_job(memory, program->renderer_state, thread_storage);
    static const uint32_t one[3] = {1, 1, 1};
    // For an indirect dispatch 1 x 1 x 1 is a placeholder until the auxiliary job overwrites the
    // counts on the GPU.
    gfx_job_encode_invocation(job, program->local_size, params->indirect ? one : params->groups, true);
    gfxp_fill_resources(memory, stage, program, job);

    uint16_t dependency = gfxp_start_dependency(chain);
    uint16_t aux = 0;
    // Indirect wins over pilot: an indirect dispatch of a pilot program gets one auxiliary job,
    // which receives the pilot state through its uniforms. gfx_internal_dispatch_resources must
    // choose in the same order.
    if (params->indirect)
        aux = gfx_dispatch_add_indirect_job(program, memory, device, chain, params, job,
                                            static_cast<const uint8_t *>(stage->dispatch_parameters), secondary);
    else if ((program->flags & GFX_COMPUTE_FLAG_PILOT) != 0)
        aux = gfx_dispatch_add_pilot_job(program, memory, device, chain, job, secondary);
    // Replacing the start dependency loses no ordering, since the auxiliary job was linked with
    // that dependency itself.
    if (aux != 0)
        dependency = aux;
    return gfxp_link(chain, job, dependency);
}

uint16_t gfx_dispatch_add_indirect_job(const gfx_compute_program *program, gfx_dispatch_memory *memory,
                                       const gfx_device *device, gfx_job_chain *chain,
                                       const gfx_dispatch_params *params, const uint8_t *job,
                                       const uint8_t *parameter_block, bool secondary)
{
    const bool pilot = (program->flags & GFX_COMPUTE_FLAG_PILOT) != 0;
    const uint64_t buffers[gfxp_aux_buffers] = {params->indirect_address + params->indirect_offset,
                                                gfxp_address(parameter_block)};
    // The source is three 32-bit group counts, 12 bytes; the destination is the whole parameter
    // block.
    const uint32_t sizes[gfxp_aux_buffers] = {3u * 4u, GFX_DISPATCH_PARAMS_SIZE};
    // Both words are 0 for a program without a pilot. Otherwise they give the draw section of the
    // dispatch job and the pilot state.
    const uint64_t uniforms[2] = {pilot ? gfxp_address(job + GFX_DRAW_IN_COMPUTE) : 0,
                                  pilot ? program->pilot_state : 0};
    // The counts are written into the dispatch job where it lies.
    if (chain != nullptr)
        chain->patched_jobs = 1;
    // No target is passed: the chain is already marked as patched, so no reference note is taken.
    return gfxp_add_aux(program->indirect_program, nullptr, memory, device, chain, buffers, sizes, uniforms, secondary,
                        nullptr);
}

uint16_t gfx_dispatch_add_pilot_job(const gfx_compute_program *program, gfx_dispatch_memory *memory,
                                    const gfx_device *device, gfx_job_chain *chain, const uint8_t *job, bool secondary)
{
    // The pilot job uses no storage buffers, so the two entries gfxp_add_aux fills stay empty.
    const uint64_t buffers[gfxp_aux_buffers] = {0, 0};
    const uint32_t sizes[gfxp_aux_buffers] = {0, 0};
    // Word 0 points at the draw section inside the dispatch job, while the target handed on below
    // is the start of that job.
    const uint64_t uniforms[2] = {gfxp_address(job + GFX_DRAW_IN_COMPUTE), program->pilot_state};
    // The pilot job writes into the dispatch job through word 0 above.
    return gfxp_add_aux(program->pilot_program, &program->pilot, memory, device, chain, buffers, sizes, uniforms,
                        secondary, job);
}

void gfx_aux_job_init(gfx_aux_job *job, const gfx_compute_program *program, bool with_thread_storage,
                      bool secondary_storage, const gfx_pilot_data *pilot)
{
    memset(job, 0, sizeof *job);
    job->program = program;
    job->with_thread_storage = with_thread_storage;
    job->secondary_storage = secondary_storage;
    // Pilot data brings its own register and thread-storage needs, so the job gets a private
    // renderer state instead of sharing the program's.
    if (pilot != nullptr) {
        job->private_state = 1;
        job->pilot_tls_bytes = pilot->tls_bytes;
        job->registers = pilot->registers;
    }
}

// Counts what gfx_aux_job_write_unlinked takes under the same two flags: the job, a private
// renderer state, a thread-storage descriptor with its storage, and the stage tables. Uniform data
// and storage-buffer records are counted by the caller.
void gfx_aux_job_size(const gfx_aux_job *job, gfx_dispatch_requirements *accumulator, const gfx_device *device)
{
    gfx_mem_requirements *r = &accumulator->memory;
    gfx_job_size_add(r, GFX_JOB_SIZE_COMPUTE);
    if (job->private_state)
        gfx_mem_requirements_add_gpu(r, GFX_RENDER_STATE_SIZE, 64);
    if (job->with_thread_storage) {
        gfx_mem_requirements_add_gpu(r, GFX_THREAD_STORAGE_DESC_SIZE, GFX_THREAD_STORAGE_DESC_ALIGNMENT);
        const bool secondary = job->secondary_storage != 0;
        gfx_thread_storage_size_add(&accumulator->storage[secondary ? 1 : 0],
                                    job->program->tls_bytes + job->pilot_tls_bytes, device, !secondary);
    }
    gfxp_add_stage_tables(r, job->program);
}

uint8_t *gfx_aux_job_write_unlinked(const gfx_aux_job *job, const gfx_device *device, gfx_dispatch_memory *memory,
                                    const uint32_t groups[3], gfx_stage_resources *stage)
{
    const gfx_compute_program *program = job->program;
    uint8_t *state = program->renderer_state;
    if (job->private_state) {
        // Works on a copy because the register allocation is changed below, and the program's own
        // state is shared with other jobs that use it.
        state = gfxp_take(memory, GFX_RENDER_STATE_SIZE, 64);
        if (program->renderer_state != nullptr)
            memcpy(state, program->renderer_state, GFX_RENDER_STATE_SIZE);
        else
            memset(state, 0, GFX_RENDER_STATE_SIZE);
        // The small allocation needs both the program and the pilot data to fit 32 registers; 20
        // and 40 give the default of 0.
        bool small = program->registers <= gfxp_small_registers && job->registers <= gfxp_small_registers;
        gfx_desc_set(state, GFX_RS_REGISTER_ALLOCATION, small ? gfxp_alloc_32_registers : 0);
    }
    // Stays null without thread storage, so the job then carries a storage address of 0.
    uint8_t *storage = nullptr;
    if (job->with_thread_storage) {
        const bool secondary = job->secondary_storage != 0;
        // The program's and the pilot's needs are placed as one area, under the one descriptor.
        uint64_t bytes = uint64_t(program->tls_bytes) + job->pilot_tls_bytes;
        storage = gfxp_take(memory, GFX_THREAD_STORAGE_DESC_SIZE, GFX_THREAD_STORAGE_DESC_ALIGNMENT);
        gfxp_write_thread_storage(
            storage, bytes, gfx_thread_storage_place(&memory->storage[secondary ? 1 : 0], bytes, device, !secondary));
    }
    uint8_t *out = gfxp_compute_job(memory, state, storage);
    gfx_job_encode_invocation(out, program->local_size, groups, true);
    gfx_stage_memory sm = gfxp_stage_memory(memory);
    // Built before the job's draw section is filled, because filling it takes the table from the
    // stage; the cursor is stored back in between so the two do not overlap.
    gfx_stage_resources_build_ubo_table(stage, &sm, &program->ubo);
    memory->cursor->gpu = sm.cursor;
    gfxp_fill_resources(memory, stage, program, out);
    return out;
}

uint16_t gfx_aux_job_write(const gfx_aux_job *job, gfx_job_chain *chain, bool barrier, bool depends_on_first,
                           const gfx_device *device, gfx_dispatch_memory *memory, const uint32_t groups[3],
                           gfx_stage_resources *stage)
{
    uint8_t *out = gfx_aux_job_write_unlinked(job, device, memory, groups, stage);
    // Set after the job is written, since writing clears the whole job; the OR keeps the other
    // bits of that byte.
    if (barrier)
        out[GFX_JOB_BARRIER.byte] |= GFX_JOB_FLAG_BARRIER;
    return gfxp_link(chain, out, depends_on_first ? 1 : 0);
}

void gfx_internal_dispatch_resources(gfx_dispatch_requirements *record, const gfx_compute_program *program,
                                     const gfx_device *device, const gfx_dispatch_params *params, bool secondary)
{
    // Only the pilot branch passes pilot data, which adds the private renderer state and the host
    // memory for a reference note.
    if (params->indirect)
        gfxp_size_aux(record, program->indirect_program, nullptr, device, secondary);
    else if ((program->flags & GFX_COMPUTE_FLAG_PILOT) != 0)
        gfxp_size_aux(record, program->pilot_program, &program->pilot, device, secondary);
}

void gfx_builtin_pipeline_account(gfx_builtin_pipeline *pipeline, const gfx_device *device, uint32_t uniform_bytes)
{
    gfx_compute_program program;
    // An id without a built-in program leaves the pipeline's totals unchanged.
    if (!gfx_compute_program_from_builtin(&program, device, pipeline->builtin_id))
        return;
    gfx_dispatch_requirements r = {};
    gfx_size_alignment resources = {0, 0};
    // Layout 0 is the one without storage buffers, so just the uniform bytes and their tables
    // count here.
    gfx_internal_resources_size(&resources, uniform_bytes, &gfx_builtin_storage_buffer_layouts[0]);
    gfxp_add_size_alignment(&r.memory, resources);
    gfx_aux_job aux;
    gfx_aux_job_init(&aux, &program, program.tls_bytes != 0, false, nullptr);
    gfx_aux_job_size(&aux, &r, device);
    pipeline->uniform_bytes = uniform_bytes;
    // Only the GPU memory part goes into the pipeline's dispatch total; thread storage is tallied
    // apart in r.storage.
    gfx_desc_requirement_add(&pipeline->dispatch, r.memory.gpu_size, r.memory.gpu_alignment);
}

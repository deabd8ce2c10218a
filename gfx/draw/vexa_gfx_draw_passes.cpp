// The compute passes some draws need ahead of their vertex work: geometry,
// adjacency, tessellation, primitive counting and transform-feedback
// capture.

#include "gfx/draw/vexa_gfx_draw_passes.h"

#include <stddef.h>
#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_emulation_passes.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Both offsets count from the start of a compute job. The attribute array fields written elsewhere
// in these passes instead count from the draw descriptor, which starts at job +
// GFX_DRAW_IN_COMPUTE. Mixing the two bases would write into an unrelated field.
constexpr uint32_t gfxp_stage_local_storage = 176;
constexpr uint32_t gfxp_stage_shader = 120;
// One attribute buffer descriptor, with its attribute descriptor placed GFX_ATTRIBUTE_BUFFER_BYTES
// after it. Code that is handed such a block finds the second half by adding that constant.
constexpr uint32_t gfxp_index_attribute_size = 24;
constexpr uint32_t gfxp_component_uint32 = 5;

// A CPU pointer is used as a GPU address unchanged, so this holds only for memory that both sides
// see at the same address. A null pointer becomes 0, which the binding lists use for "not bound".
uint64_t gfxp_address(const void *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Copying the bytes lets a field be written at an offset without casting the byte pointer to a
// wider type, so neither alignment nor aliasing rules get in the way.
void gfxp_put64(uint8_t *p, uint32_t offset, uint64_t value)
{
    memcpy(p + offset, &value, 8);
}

void gfxp_put32(uint8_t *p, uint32_t offset, uint32_t value)
{
    memcpy(p + offset, &value, 4);
}

// Takes a block from the draw's command memory. The clearing matters as much as the space: callers
// write only the fields they have values for and rely on the rest, such as the descriptor of an
// unbound capture buffer, reading as zero.
uint8_t *gfxp_take(gfx_pass_context *ctx, uint32_t size, uint32_t alignment)
{
    uint8_t *p = gfxp_cursor_take_gpu(ctx->draw->cursor, size, alignment);
    memset(p, 0, size);
    return p;
}

// Links the job at the end of the sequence.
void gfxp_append(gfx_pass_context *ctx, uint8_t *job, uint32_t tag)
{
    // A job can only be linked by patching its predecessor, so calls must come in execution order,
    // whatever order the jobs were written in. The first job has no predecessor, so its address is
    // kept in first_job instead.
    if (ctx->job_count != 0)
        gfx_desc_set(ctx->jobs[ctx->job_count - 1].job, GFX_JOB_NEXT, gfxp_address(job));
    else
        ctx->first_job = job;
    if (ctx->job_count < GFX_PASS_MAX_JOBS)
        ctx->jobs[ctx->job_count++] = {job, tag};
}

bool gfxp_slot(const gfx_pipeline *pipeline, uint32_t slot)
{
    return gfxp_pipeline_slot(pipeline->program, slot);
}

// The draw's primitive type in the passes' numbering, which puts a line
// loop before a line strip.
uint32_t gfxp_primitive_type(const gfx_pipeline *pipeline)
{
    const uint32_t t = pipeline->input_assembly.topology;
    return t == GFX_TOPOLOGY_LINE_STRIP ? 3u : t == GFX_TOPOLOGY_LINE_LOOP ? 2u : t;
}

// The program facts the passes' rules read, as the program's flag bits.
uint32_t gfxp_program_flags(const gfx_pipeline *pipeline)
{
    uint32_t flags = 0;
    if (gfxp_slot(pipeline, GFX_PIPELINE_SLOT_TESS_EVAL))
        flags |= GFX_PROGRAM_FLAG_TESS_EVAL;
    if (gfxp_slot(pipeline, GFX_PIPELINE_SLOT_GEOMETRY))
        flags |= GFX_PROGRAM_FLAG_GEOMETRY;
    // A program in the counting slot marks a geometry stage whose output count varies.
    // gfx_counter_pass_emit returns early on this bit.
    if (gfxp_slot(pipeline, GFX_PIPELINE_SLOT_COUNTING))
        flags |= GFX_PROGRAM_FLAG_DYNAMIC_COUNT;
    return flags;
}

// Maps an index size in bytes to a component type code: 1 gives 3, 2 gives 4, and 4 or any other
// size gives 5. The size can be recovered as 1 << (code - 3), which gfx_attribute_patch_buffer
// relies on for its stride.
uint32_t gfxp_index_code(uint32_t index_size)
{
    switch (index_size) {
    case 1:
        return 3;
    case 2:
        return 4;
    default:
        return 5;
    }
}

uint32_t gfxp_uint32_format()
{
    return cobj_hw_format_for_component_type(gfxp_component_uint32, 1, 0);
}

// The descriptor pair through which a pass reads the draw's indices: the
// buffer from the 64-byte boundary below the indices, sized up by the
// misalignment, and the attribute of the index size at that offset.
void gfxp_index_pair(const gfx_pass_context *ctx, uint8_t *abd, uint8_t *ad, uint32_t buffer_index)
{
    const uint32_t size = ctx->draw->index_size;
    gfx_attribute_bind(abd, ad, buffer_index, cobj_hw_format_for_component_type(gfxp_index_code(size), 1, 0),
                       ctx->index_address, size, ctx->index_buffer_size);
}

// The same pair in one 24-byte block, 32-byte aligned.
uint8_t *gfxp_index_attribute(gfx_pass_context *ctx)
{
    uint8_t *a = gfxp_take(ctx, gfxp_index_attribute_size, 32);
    gfxp_index_pair(ctx, a, a + GFX_ATTRIBUTE_BUFFER_BYTES, 0);
    return a;
}

// Keeps the largest need seen so far instead of a sum, because the jobs of the sequence all point
// at the one local storage descriptor of view 0. Needs of 256 and then 64 bytes leave 256. Only
// internal jobs report here; stage jobs do not.
void gfxp_raise_storage(gfx_pass_context *ctx, const gfx_compute_program *program)
{
    if (program->tls_bytes > ctx->max_tls)
        ctx->max_tls = program->tls_bytes;
    if (program->wls_bytes > ctx->max_wls)
        ctx->max_wls = program->wls_bytes;
}

// The device's constant attribute descriptors of a chain (NULL when the
// device has none).
const uint8_t *gfxp_device_pass_attributes(const gfx_pass_context *ctx, uint32_t offset)
{
    // The base is tested before the offset is added. Otherwise a device without the table would
    // yield the bare offset as a pointer that looks valid.
    const uint64_t base = ctx->device->pass_attributes.address;
    return base != 0 ? reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(base + offset)) : nullptr;
}

// Points an internal job's primary attribute arrays at the chain's.
void gfxp_share_attributes(uint8_t *job, const uint8_t *abd, const uint8_t *ads)
{
    // This overwrites the arrays the job already had, so it has to run after the job has been
    // written. Null descriptors are stored as address 0.
    if (job == nullptr)
        return;
    gfxp_put64(job + GFX_DRAW_IN_COMPUTE, offsetof(gpu_dcd, primary_attr_buffer_array_address), gfxp_address(abd));
    gfxp_put64(job + GFX_DRAW_IN_COMPUTE, offsetof(gpu_dcd, primary_attr_array_address), gfxp_address(ads));
}

} // namespace

// Writes one single-group internal compute job and returns it unlinked; the caller appends it or
// keeps it apart. The program comes from a pipeline slot or, when slot is null, from the program
// argument, so one of the two must be given. The uniform block holds the push constants followed
// by one 32-bit value per binding: 16 push bytes and two bindings take 24 bytes, with the values
// at 16 and 20. The push size therefore decides where a shader finds its binding values.
uint8_t *gfxp_pass_internal_job(gfx_pass_context *ctx, const gfx_pipeline_internal *slot,
                                const gfx_compute_program *program, const void *push, uint32_t push_size,
                                const gfx_pass_binding *bindings, uint32_t binding_count)
{
    gfx_aux_job job;
    if (slot != nullptr) {
        // The slot's program replaces the argument because the storage maxima at the end must be
        // raised for the program that really runs.
        program = &slot->program;
        job = slot->job;
    } else {
        gfx_aux_job_init(&job, program, program->tls_bytes != 0, false, nullptr);
    }
    // Push constants first, then the bindings' value words.
    gfx_stage_memory sm = {ctx->draw->cursor->gpu, ctx->memory->default_sampler, nullptr};
    // The three destinations are tested separately below, since any of them may be absent for a
    // given program. A binding's value serves twice, as a word in the uniform block and as the
    // bound of its storage buffer, so an unbound entry needs value 0 along with address 0.
    gfx_internal_resources resources = {};
    gfx_internal_resources_storage_buffers(&resources, &sm, binding_count, push_size + 4u * binding_count);
    if (resources.uniform_data != nullptr) {
        if (push_size != 0)
            memcpy(resources.uniform_data, push, push_size);
        for (uint32_t i = 0; i < binding_count; i++)
            gfxp_put32(resources.uniform_data, push_size + 4 * i, bindings[i].value);
    }
    for (uint32_t i = 0; i < binding_count && resources.stage.storage_buffer_addresses != nullptr; i++)
        resources.stage.storage_buffer_addresses[i] = bindings[i].address;
    // The bound of each buffer, for the shaders that check it.
    for (uint32_t i = 0; i < binding_count && resources.stage.storage_buffer_sizes != nullptr; i++)
        resources.stage.storage_buffer_sizes[i] = bindings[i].value;
    // The resources were taken through the cursor in sm. Handing its new position back keeps the
    // next block taken from the draw's cursor from landing on the same bytes.
    ctx->draw->cursor->gpu = sm.cursor;
    static const uint32_t one_group[3] = {1, 1, 1};
    uint8_t *out = gfx_aux_job_write_unlinked(&job, ctx->device, ctx->memory, one_group, &resources.stage);
    // Written after the job writer has finished, so that view 0's storage descriptor is the one
    // that stays in the job.
    gfxp_put64(out, gfxp_stage_local_storage, ctx->draw->views[0].local_storage);
    gfxp_raise_storage(ctx, program);
    return out;
}

// Writes a job that runs one of the draw's shader stages as compute: a single group whose local
// size is the invocation count. It is returned unlinked, so that another job can bind it before
// the caller appends it.
uint8_t *gfxp_pass_stage_job(gfx_pass_context *ctx, uint32_t kind, uint32_t invocations)
{
    uint8_t *job = gfx_job_place(ctx->draw->cursor, GFX_JOB_SIZE_COMPUTE, GFX_JOB_COMPUTE);
    memset(job, 0, GFX_JOB_SIZE_COMPUTE);
    // The type byte has to follow the clear above, which would erase it.
    gfx_desc_set(job, GFX_JOB_TYPE, gfx_job_type_byte(GFX_JOB_COMPUTE));
    // An invocation count of 0 is raised to 1, so a stage that declares no count still runs once.
    const uint32_t local[3] = {invocations != 0 ? invocations : 1, 1, 1}, groups[3] = {1, 1, 1};
    gfx_job_encode_invocation(job, local, groups, true);
    job[GFX_DRAW_IN_COMPUTE] |= GFX_DRAW_FLAG_COMPUTE;
    // The test also bounds the index into the per-stage tables. The shader address is written even
    // when the stage has no resource record; only the filling of the draw descriptor is skipped
    // then.
    if (kind <= GFX_STAGE_KIND_GEOMETRY) {
        gfxp_put64(job, gfxp_stage_shader, ctx->stage_shaders[kind]);
        gfx_stage_resources *resources = ctx->stage_resources[kind];
        gfx_draw_emit_context *draw = ctx->draw;
        if (resources != nullptr && draw->stage_memory != nullptr)
            gfx_stage_resources_fill_draw_descriptor(resources, draw->stage_memory, draw->draw_program, kind,
                                                     job + GFX_DRAW_IN_COMPUTE);
    }
    gfxp_put64(job, gfxp_stage_local_storage, ctx->draw->views[0].local_storage);
    return job;
}

// Vertices per primitive of an output class: class 0 has 1, classes 1 to 3 have 2, 4 to 6 have 3,
// 7 and 8 have 4, 9 and 10 have 3. A class past the table gives 0. gfxp_geometry_input uses the
// result as the component count of one attribute element.
uint32_t gfx_output_class_vertices(uint32_t output_class)
{
    static const uint8_t vertices[11] = {1, 2, 2, 2, 3, 3, 3, 4, 4, 3, 3};
    return output_class < 11 ? vertices[output_class] : 0;
}

// Retargets an existing attribute at a new buffer so that one element holds all the indices of a
// primitive. The mask keeps the low 10 bits and the upper 32 bits, which hold the offset, and
// replaces only the 22 format bits between them. For 16-bit indices (type 4) and 3 vertices the
// stride is 3 << 1 = 6 bytes; types outside 3 to 5 get one byte per component.
void gfx_attribute_patch_buffer(uint64_t *attribute, uint8_t buffer[GFX_BUFFER_DESC_SIZE], uint32_t component_type,
                                uint32_t vertices, uint64_t address, uint32_t bytes)
{
    uint32_t format = cobj_hw_format_for_component_type(component_type, vertices, 0);
    *attribute = (*attribute & 0xFFFFFFFF000003FFull) | uint64_t(format & 0x3FFFFFu) << 10;
    // Types 3 to 5 are the 8-, 16- and 32-bit integers.
    uint32_t stride = component_type >= 3 && component_type <= 5 ? vertices << (component_type - 3) : vertices;
    gfx_buffer_desc_write(buffer, GFX_BUFFER_1D, address, stride, bytes);
}

// Makes the attribute read from no buffer at all, with the vertex count stored in the descriptor's
// third word. Unlike gfx_attribute_patch_buffer, this keeps only the low 10 bits, so an offset
// left in the upper half is cleared too.
void gfx_attribute_patch_bufferless(uint64_t *attribute, uint8_t buffer[GFX_BUFFER_DESC_SIZE], uint32_t vertices)
{
    uint32_t format = cobj_hw_format_for_component_type(gfxp_component_uint32, 4, 0);
    *attribute = (*attribute & 0x3FFull) | uint64_t(format & 0x3FFFFFu) << 10;
    uint64_t word = GFX_BUFFER_NONE | 1ull << 63;
    memcpy(buffer, &word, 8);
    gfxp_put32(buffer, 8, vertices);
    gfxp_put32(buffer, 12, 0);
}

// Gives the address of descriptor `index` in a stage's table, or 0 when the table is missing or
// the index is negative, so a caller can pass the index of an input that the stage lacks. The
// index is widened before the multiplication.
uint64_t gfx_stage_varying_slot(const void *table, int32_t index)
{
    return table == nullptr || index < 0 ? 0 : gfxp_address(table) + uint64_t(index) * GFX_ATTRIBUTE_DESC_SIZE;
}

uint64_t gfx_stage_buffer_slot(const void *table, int32_t index)
{
    return table == nullptr || index < 0 ? 0 : gfxp_address(table) + uint64_t(index) * GFX_BUFFER_DESC_SIZE;
}

// Applies the same strip and loop swap as gfxp_primitive_type, but to the pipeline's output class,
// not to its input topology. The two can differ, so they are not interchangeable.
uint32_t gfx_geometry_input_primitive(const gfx_pipeline *pipeline)
{
    // The topology numbers a strip before a loop.
    switch (pipeline->output_class) {
    case GFX_TOPOLOGY_LINE_STRIP:
        return 3;
    case GFX_TOPOLOGY_LINE_LOOP:
        return 2;
    default:
        return pipeline->output_class;
    }
}

namespace {

// Collects what the choice of geometry passes depends on. Both gfx_geometry_pass_emit and
// gfx_geometry_index_job build their facts here, which keeps the selected passes, the description
// and the reorder uniforms in agreement. Of the program flags only the dynamic count is set.
gfx_geom_facts gfxp_geom_facts(const gfx_pipeline *pipeline, const gfx_pass_context *ctx)
{
    gfx_geom_facts f = {};
    f.program_flags = gfxp_slot(pipeline, GFX_PIPELINE_SLOT_COUNTING) ? GFX_PROGRAM_FLAG_DYNAMIC_COUNT : 0u;
    f.input_primitive_type = gfx_geometry_input_primitive(pipeline);
    f.reorder_flag = pipeline->input_assembly.restart != 0;
    f.tessellation = (pipeline->flags & GFX_PIPELINE_TESSELLATION) != 0;
    f.indexed = ctx->draw->indexed != 0;
    // The mask is a result of emitting the draw's jobs, so it has to be in the draw context before
    // any pass reads it.
    f.restart_index = ctx->draw->restart_mask;
    return f;
}

// How the geometry stage reads its input primitives; the description
// names the index descriptor that later work completes or reads.
void gfxp_geometry_input(const gfx_pipeline *pipeline, gfx_pass_context *ctx, geom_description *desc)
{
    // Without both descriptors there is nothing to patch, and the description then names no input
    // index buffer.
    if (ctx->input_attribute == nullptr || ctx->input_buffer == nullptr)
        return;
    const gfx_draw_emit_context *draw = ctx->draw;
    const uint32_t v = gfx_output_class_vertices(pipeline->output_class);
    // This case is tested before the indexed one because an indexed draw can land here as well,
    // and the stage must then read the indices that a pass produces, not the draw's own. Address
    // and size stay 0, and the description names the buffer descriptor so that it can be
    // completed.
    if (pipeline->index_prep.builtin_id != 0 || (pipeline->flags & GFX_PIPELINE_TESSELLATION)) {
        // The index or tessellation jobs fill the buffer later.
        gfx_attribute_patch_buffer(ctx->input_attribute, ctx->input_buffer, gfxp_component_uint32, v, 0, 0);
        desc->input_index_buffer_abd_address = gpu_address_make(gfxp_address(ctx->input_buffer));
    } else if (draw->indexed) {
        // The draw's index buffer can be read directly. An indexed triangle draw with 16-bit
        // indices gets v = 3, so one element is three 16-bit values with a stride of 6, exactly
        // one primitive.
        gfx_attribute_patch_buffer(ctx->input_attribute, ctx->input_buffer, gfxp_index_code(draw->index_size), v,
                                   ctx->index_address, ctx->index_buffer_size);
        desc->input_index_buffer_ad_address = gpu_address_make(gfxp_address(ctx->input_attribute));
    } else {
        gfx_attribute_patch_bufferless(ctx->input_attribute, ctx->input_buffer, v);
    }
}

// The reorder pass's own input: one attribute buffer descriptor and one
// attribute descriptor, 32-byte aligned, in the job's primary arrays.
void gfxp_reorder_input(gfx_pass_context *ctx, bool tessellation, uint8_t *job, geom_description *desc)
{
    const gfx_draw_emit_context *draw = ctx->draw;
    if (!tessellation && !draw->indexed)
        return; // the pass makes its indices up
    uint8_t *abd = gfxp_take(ctx, gfxp_index_attribute_size, 32);
    uint8_t *ad = abd + GFX_ATTRIBUTE_BUFFER_BYTES;
    // Tessellation is tested first because the indices of a tessellated draw feed its control
    // stage; what gets reordered here is the tessellator's output. That output has 4-byte indices
    // whatever the draw's index size is.
    if (tessellation) {
        // Completed by the tessellation chain once its index buffer exists.
        gfx_attribute_bind(abd, ad, 0, cobj_hw_format_for_component_type(gfxp_component_uint32, 1, 0), 0, 4, 0);
        desc->input_index_buffer_abd_address = gpu_address_make(gfxp_address(abd));
    } else {
        gfxp_index_pair(ctx, abd, ad, 0);
        desc->input_index_buffer_ad_address = gpu_address_make(gfxp_address(ad));
    }
    // The job's own primary arrays are replaced, so the job must already be written when it is
    // passed in.
    gfxp_put64(job + GFX_DRAW_IN_COMPUTE, offsetof(gpu_dcd, primary_attr_buffer_array_address), gfxp_address(abd));
    gfxp_put64(job + GFX_DRAW_IN_COMPUTE, offsetof(gpu_dcd, primary_attr_array_address), gfxp_address(ad));
}

} // namespace

// Writes one of the passes that run between the count job and the allocator. Binding 0 is left
// empty on purpose: the record has to sit at index 1, as it does in gfx_geometry_final_job.
uint8_t *gfx_geometry_internal_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint32_t which, uint8_t *record)
{
    const gfx_pass_binding bindings[2] = {{0, 0}, {gfxp_address(record), GFX_GEOMETRY_RECORD_SIZE}};
    return gfxp_pass_internal_job(ctx, &pipeline->geometry[which], nullptr, nullptr, 0, bindings, 2);
}

// Writes the allocator, the last pass before the output job. It binds the output job's descriptor
// itself as a buffer, so that job must exist before this call even though it runs later. Absent
// inputs keep their place in the list with address and value 0, because shaders find bindings by
// position. With 3 outputs the semantics binding is 12 bytes long.
uint8_t *gfx_geometry_final_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint8_t *record,
                                const uint8_t *geometry)
{
    const uint32_t outputs = ctx->geometry_output_abd_count;
    const gfx_pass_binding bindings[6] = {
        {ctx->sync_record, ctx->sync_record != 0 ? uint32_t(sizeof(jit_memory_region)) : 0u},
        {gfxp_address(record), GFX_GEOMETRY_RECORD_SIZE},
        {gfxp_address(ctx->vertex_params), ctx->vertex_params != nullptr ? uint32_t(sizeof(non_rmu_buffer_t)) : 0u},
        {ctx->geometry_output_abd, GFX_ATTRIBUTE_BUFFER_BYTES * outputs},
        {gfxp_address(geometry), uint32_t(sizeof(gpu_compute_job))},
        {ctx->geometry_output_semantics, 4 * outputs}};
    return gfxp_pass_internal_job(ctx, &pipeline->geometry[3], nullptr, nullptr, 0, bindings, 6);
}

// Writes the reorder pass but leaves it unlinked. The geometry record reaches the shader as an
// address inside the uniforms, not as a binding. The input descriptors are attached last, since
// they are stored in the finished job and named in the record.
uint8_t *gfx_geometry_index_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint8_t *record)
{
    const gfx_geom_facts facts = gfxp_geom_facts(pipeline, ctx);
    geom_reorder_uniforms uniforms;
    gfx_geom_reorder_uniforms(&facts, gfxp_address(record), &uniforms);
    const gfx_pass_binding bindings[1] = {
        {ctx->sync_record, ctx->sync_record != 0 ? uint32_t(sizeof(jit_memory_region)) : 0u}};
    uint8_t *job = gfxp_pass_internal_job(ctx, &pipeline->index_prep, nullptr, &uniforms, sizeof uniforms, bindings, 1);
    gfxp_reorder_input(ctx, facts.tessellation, job, reinterpret_cast<geom_description *>(record));
    return job;
}

// Emits the geometry chain and fills the description its passes share. Memory is written in
// dependency order and linked in execution order: the output job is created first because the
// allocator binds it, yet appended last. The draw's tiler job must already exist, since its
// address goes into the description. Without dynamic counting the output job is the only one
// appended.
void gfx_geometry_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx)
{
    gfx_draw_emit_context *draw = ctx->draw;
    // 1: the description.
    uint8_t *record = gfxp_take(ctx, GFX_GEOMETRY_RECORD_SIZE, 64);
    auto *desc = reinterpret_cast<geom_description *>(record);
    ctx->geometry_record = record;
    // Cleared so that the check at the end sees only a reorder job made for this draw and not one
    // left by an earlier draw.
    ctx->index_job = nullptr;
    const gfx_geom_facts facts = gfxp_geom_facts(pipeline, ctx);
    gfx_geom_passes passes;
    gfx_geom_select_passes(&facts, &passes);

    // 2: the output job.
    uint8_t *geometry = gfxp_pass_stage_job(ctx, GFX_STAGE_KIND_GEOMETRY, ctx->geometry_invocations);
    gfxp_geometry_input(pipeline, ctx, desc);

    // Jobs are stored by their chain position relative to the reorder job, which therefore owns
    // entry 0. Entries of jobs that are not created stay 0.
    gfx_geom_chain_addresses a = {};
    a.jobs[GFX_JOB_POSITION_GEOM_OUTPUT - GFX_JOB_POSITION_GEOM_REORDER] = gfxp_address(geometry);
    // 3: count job -> layer -> block -> sum -> allocator -> output job.
    if (passes.counting) {
        // All four passes between the count job and the output job share this one array of buffer
        // descriptors.
        uint8_t *pass_abd = gfxp_take(ctx, GFX_GEOMETRY_PASS_ABD_SIZE, 32);
        a.pass_abd = gfxp_address(pass_abd);
        uint8_t *counting = gfxp_pass_stage_job(ctx, GFX_STAGE_KIND_COUNTING, ctx->geometry_invocations);
        gfxp_append(ctx, counting, GFX_TAG_STAGE + GFX_STAGE_KIND_COUNTING);
        a.jobs[GFX_JOB_POSITION_GEOM_COUNT - GFX_JOB_POSITION_GEOM_REORDER] = gfxp_address(counting);
        // count_array, offset_array, block_sum and block_block_sum.
        const uint8_t *ads = gfxp_device_pass_attributes(ctx, GFX_GEOM_PASS_ATTRIBUTES_OFFSET);
        const uint32_t tags[3] = {GFX_TAG_GEOMETRY_SETUP, GFX_TAG_GEOMETRY_COUNT, GFX_TAG_GEOMETRY_SCAN};
        // The loop relies on the layer, block and sum positions being consecutive and in the same
        // order as pipeline->geometry[0] to [2]; g picks both the program and the address entry.
        for (uint32_t g = 0; g < 3; g++) {
            uint8_t *job = gfx_geometry_internal_job(pipeline, ctx, g, record);
            gfxp_share_attributes(job, pass_abd, ads);
            gfxp_append(ctx, job, tags[g]);
            a.jobs[GFX_JOB_POSITION_GEOM_LAYER + g - GFX_JOB_POSITION_GEOM_REORDER] = gfxp_address(job);
        }
        uint8_t *allocator = gfx_geometry_final_job(pipeline, ctx, record, geometry);
        gfxp_share_attributes(allocator, pass_abd, ads);
        gfxp_append(ctx, allocator, GFX_TAG_GEOMETRY_FINAL);
        a.jobs[GFX_JOB_POSITION_GEOM_ALLOCATOR - GFX_JOB_POSITION_GEOM_REORDER] = gfxp_address(allocator);
    }
    gfxp_append(ctx, geometry, GFX_TAG_STAGE + GFX_STAGE_KIND_GEOMETRY);

    // 5: the reorder pass, recorded apart from the chain.
    if (passes.reorder && pipeline->index_prep.builtin_id != 0) {
        ctx->index_job = gfx_geometry_index_job(pipeline, ctx, record);
        a.jobs[0] = gfxp_address(ctx->index_job);
    }

    // 1 and 4: the description's fields and the draw's per-draw values.
    a.first_tiler_job = gfxp_address(draw->tiler_job);
    a.non_rmu_buffer = gfxp_address(ctx->vertex_params);
    a.static_counts = gfxp_address(pipeline->geometry_table);
    a.out_semantic = ctx->geometry_output_semantics;
    a.out_abd = ctx->geometry_output_abd;
    a.out_abd_count = ctx->geometry_output_abd_count;
    a.shader_uses_layers = ctx->geometry_layered;
    a.invocations_per_primitive = ctx->geometry_invocations;
    a.layer_count = ctx->layer_count;
    non_rmu_buffer_t scratch;
    // gfx_geom_record_chain is always given somewhere to write the per-draw values. A draw without
    // vertex parameters hands it a local that is then dropped.
    auto *values = ctx->vertex_params != nullptr ? reinterpret_cast<non_rmu_buffer_t *>(ctx->vertex_params) : &scratch;
    // The list of chain jobs is a required output but goes unused, because gfxp_append has already
    // linked the jobs.
    gfx_chain_job jobs[GFX_GEOM_CHAIN_MAX];
    (void)gfx_geom_record_chain(&facts, &a, jobs, desc, values);
    // A device without the reorder program records none.
    if (ctx->index_job == nullptr)
        desc->reorder_job_address = gpu_address_make(0);
}

// Adds the pass that removes adjacency vertices ahead of the draw. It binds the draw's tiler job,
// so that job has to be emitted first. When the recorder finds nothing to do, the function returns
// before taking any command memory.
void gfx_adjacency_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx)
{
    gfx_draw_emit_context *draw = ctx->draw;
    gfx_adjacency_facts facts = {};
    facts.primitive_type = gfxp_primitive_type(pipeline);
    facts.geometry = (pipeline->flags & GFX_PIPELINE_GEOMETRY) != 0;
    facts.indexed = draw->indexed != 0;
    facts.restart_index = draw->restart_mask;
    const gfx_remove_adjacency_addresses addresses = {ctx->sync_record, ctx->draw_parameters,
                                                      gfxp_address(draw->tiler_job)};
    gfx_remove_adjacency_pass pass;
    if (!gfx_remove_adjacency_record_pass(&facts, &addresses, &pass))
        return;
    // The sizes follow the recorder's binding order: sync record, indirect draw parameters, tiler
    // job. A binding without an address gets size 0 below.
    const uint32_t sizes[GFX_REMOVE_ADJACENCY_BINDINGS] = {uint32_t(sizeof(jit_memory_region)),
                                                           uint32_t(sizeof(draw_indexed_indirect_parameters)),
                                                           uint32_t(sizeof(gpu_tiler_job))};
    gfx_pass_binding bindings[GFX_REMOVE_ADJACENCY_BINDINGS];
    for (uint32_t b = 0; b < GFX_REMOVE_ADJACENCY_BINDINGS; b++)
        bindings[b] = {pass.bindings[b], pass.bindings[b] != 0 ? sizes[b] : 0u};
    uint8_t *job = gfxp_pass_internal_job(ctx, &pipeline->adjacency, nullptr, &pass.uniforms, sizeof pass.uniforms,
                                          bindings, GFX_REMOVE_ADJACENCY_BINDINGS);
    // A non-indexed draw makes its indices up: the pair stays unfilled.
    uint8_t *pair =
        pass.index_descriptor ? gfxp_index_attribute(ctx) : gfxp_take(ctx, GFX_REMOVE_ADJACENCY_DESCRIPTOR_BYTES, 32);
    // Both ways of obtaining the pair put the buffer descriptor first, so the attribute is found
    // at the same distance whether or not it was filled.
    gfxp_share_attributes(job, pair, pair + GFX_ATTRIBUTE_BUFFER_BYTES);
    gfxp_append(ctx, job, GFX_TAG_ADJACENCY);
}

namespace {

gfx_tess_variant_facts gfxp_tess_facts(const gfx_pipeline *pipeline)
{
    const gfx_pipeline_program *p = pipeline->program;
    gfx_tess_variant_facts f = {};
    f.primitive_mode = p->tess_domain;
    f.point_mode = p->tess_point_mode;
    f.geometry = (p->set_flags & GFX_PROGRAM_SET_GEOMETRY) != 0;
    // With an index-driven job the evaluation stage runs as part of the draw, which is also why
    // gfx_tess_eval_job returns no job in that case.
    f.eval_idvs = pipeline->uses_index_driven_job != 0;
    return f;
}

// Isolines are recognised by exclusion: any domain value that is neither triangles nor quads
// counts as isolines.
bool gfxp_tess_isolines(const gfx_pipeline *pipeline)
{
    const uint8_t m = pipeline->program->tess_domain;
    return m != GFX_TESS_DOMAIN_TRIANGLES && m != GFX_TESS_DOMAIN_QUADS;
}

// Binding values are 32 bits wide, so a larger table is clamped, not truncated. A 5 GiB table
// reports 0xFFFFFFFF; cutting off the high bits would report 1 GiB.
uint32_t gfxp_table_size(const cmem_gpu_mem *table)
{
    const uint64_t size = cmem_gpu_mem_get_size(table);
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
}

// The control stage reads its vertex index through an attribute: in an
// indexed draw it reads the draw's index buffer, which the description
// and the draw-call description name.
void gfxp_tess_control_index(gfx_pass_context *ctx, tess_description *desc)
{
    gfx_draw_emit_context *draw = ctx->draw;
    // A draw without indices, or a control stage that does not read its vertex index, leaves the
    // attribute and both descriptions as they are.
    if (ctx->control_index_attribute == nullptr || ctx->control_index_buffer == nullptr || !draw->indexed)
        return;
    const uint64_t address = ctx->index_address;
    // The part of the address below the descriptor's alignment is carried as an offset. With
    // 64-byte alignment, an index address ending in 0x1046 gives 6 and a base ending in 0x1040.
    const uint32_t misalignment = uint32_t(address & (GFX_ATTRIBUTE_ALIGNMENT - 1));
    gfx_attribute_patch_buffer(ctx->control_index_attribute, ctx->control_index_buffer,
                               gfxp_index_code(draw->index_size), 1, address, ctx->index_buffer_size);
    // gfx_attribute_patch_buffer leaves the upper half alone, so the offset is inserted
    // afterwards. The low half, which now holds the buffer index and the new format, is kept.
    uint64_t *attribute = ctx->control_index_attribute;
    *attribute = (*attribute & 0xFFFFFFFFull) | uint64_t(misalignment) << 32;
    desc->index_buffer_ad_address = gpu_address_make(gfxp_address(attribute));
    if (draw->draw_record != nullptr) {
        auto *record = static_cast<drawcall_description *>(draw->draw_record);
        record->index_buffer_address = gpu_address_make(address - misalignment);
        record->index_buffer_offset = misalignment;
    }
}

} // namespace

// Builds the uniform block that the tessellation passes receive as push constants. It combines
// fixed program properties with draw state such as the viewport, the depth range and the line
// width, so it has to be rebuilt when any of these change.
void gfx_tessellation_params(const gfx_pipeline *pipeline, const gfx_pass_context *ctx,
                             uint8_t out[GFX_TESS_PARAMS_SIZE])
{
    const gfx_pipeline_program *p = pipeline->program;
    gfx_tess_uniform_facts f = {};
    f.primitive_mode = p->tess_domain;
    // Clamped before narrowing to a byte: a plain cast would turn 0x100 into 0, a different
    // spacing value.
    f.spacing = ctx->spacing < 0xFF ? uint8_t(ctx->spacing) : 0xFF;
    f.vertex_order = ctx->clockwise;
    f.point_mode = p->tess_point_mode;
    f.bbox_location = ctx->position_output != 0;
    f.y_flipped = (ctx->draw->transform & GFX_TRANSFORM_FLIP_Y) != 0;
    f.clip_depth = (ctx->draw->device_flags & GFX_DEVICE_FLAG_GL_CONVENTIONS) != 0;
    memcpy(f.viewport, ctx->viewport, sizeof f.viewport);
    memcpy(f.depth_range, ctx->depth_range, sizeof f.depth_range);
    f.surface_height = ctx->pass_size[1];
    f.viewport_pixels[0] = int32_t(ctx->viewport[2]);
    f.viewport_pixels[1] = int32_t(ctx->viewport[3]);
    f.line_width = ctx->line_width;
    tess_pass_uniforms u;
    gfx_tess_pass_uniforms(&f, &u);
    // The block is pushed with GFX_TESS_PARAMS_SIZE as its length, so that constant and the
    // structure must stay equal.
    static_assert(sizeof u == GFX_TESS_PARAMS_SIZE, "");
    memcpy(out, &u, GFX_TESS_PARAMS_SIZE);
}

uint8_t *gfx_tess_stage_job(gfx_pass_context *ctx)
{
    // One invocation per output vertex of a patch.
    return gfxp_pass_stage_job(ctx, GFX_STAGE_KIND_TESS_CONTROL, ctx->control_output_vertices);
}

// Returns null when the evaluation stage runs in the index-driven job. gfx_tessellation_pass_emit
// then leaves it out of the chain, and gfx_tessellator_job leaves binding 7 empty.
uint8_t *gfx_tess_eval_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx)
{
    return pipeline->uses_index_driven_job ? nullptr : gfxp_pass_stage_job(ctx, GFX_STAGE_KIND_TESS_EVAL, 1);
}

// Writes one tessellation pass, with the flags choosing its inputs. The length and connectivity
// tables share binding 0, so a pass asks for one or the other. The description is at binding 1,
// and asking for it alone still passes two bindings, the first of them empty, so that the shader
// finds it in its place. The caller must have set ctx->tess_record and ctx->tess_params
// beforehand.
uint8_t *gfx_tess_internal_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint32_t slot, uint32_t flags)
{
    const gfx_device *device = ctx->device;
    const gfx_tess_variant_facts facts = gfxp_tess_facts(pipeline);
    gfx_pass_binding b[2] = {};
    uint32_t n = 0;
    if ((flags & GFX_TESS_BIND_LENGTH_TABLE) && gfx_tess_binds_connectivity_length(&facts, slot)) {
        b[0] = {device->tess.size_table.address, gfxp_table_size(&device->tess.size_table)};
        n = 1;
    }
    if (flags & GFX_TESS_BIND_CONNECTIVITY_TABLE) {
        b[0] = {device->tess.pattern_table.address, gfxp_table_size(&device->tess.pattern_table)};
        n = 1;
    }
    if (flags & GFX_TESS_BIND_DESCRIPTION) {
        b[1] = {gfxp_address(ctx->tess_record), GFX_TESS_PASS_RECORD_SIZE};
        n = 2;
    }
    // Pass 3 reads the block without its last member; the isoline pass-3
    // shaders have none.
    uint32_t push = 0;
    // The size must match the shader exactly, because the binding values start right behind the
    // push constants. Four bytes too many would shift every one of them.
    if (flags & GFX_TESS_PUSH_PARAMS) {
        const bool pass3 = slot == GFX_TESS_PASS3_INDEX || slot == GFX_TESS_PASS3_POINT;
        push = !pass3 ? GFX_TESS_PARAMS_SIZE : gfxp_tess_isolines(pipeline) ? 0 : GFX_TESS_PARAMS_SIZE - 4;
    }
    return gfxp_pass_internal_job(ctx, &pipeline->tess[slot], nullptr, push != 0 ? ctx->tess_params : nullptr, push, b,
                                  n);
}

uint8_t *gfx_tess_internal_job_ext(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint32_t slot, uint32_t flags)
{
    return gfx_tess_internal_job(pipeline, ctx, slot, flags | GFX_TESS_PUSH_PARAMS);
}

// Writes the allocator between the counting passes and the passes that produce the points and
// indices. It binds the descriptors of the jobs that follow it, so `after` and `evaluation` must
// be written already. The positions are fixed: a missing job keeps its entry with address and
// value 0 and does not move the later ones up.
uint8_t *gfx_tessellator_job(const gfx_pipeline *pipeline, gfx_pass_context *ctx, uint8_t *const after[4],
                             const uint8_t *params, const uint8_t *evaluation)
{
    const gfx_tess_variant_facts facts = gfxp_tess_facts(pipeline);
    const uint32_t job_bytes = sizeof(gpu_compute_job);
    gfx_pass_binding b[GFX_PASS_BINDINGS] = {};
    b[0] = {ctx->sync_record, ctx->sync_record != 0 ? uint32_t(sizeof(jit_memory_region)) : 0u};
    b[1] = {gfxp_address(ctx->tess_record), GFX_TESS_PASS_RECORD_SIZE};
    b[2] = {gfxp_address(params), GFX_TESS_PARAMETER_BLOCK_SIZE};
    for (uint32_t i = 0; i < 4; i++)
        b[3 + i] = {gfxp_address(after[i]), after[i] != nullptr ? job_bytes : 0u};
    if (evaluation != nullptr)
        b[7] = {gfxp_address(evaluation), job_bytes};
    // Emitted geometry is drawn by the geometry chain's tiler job set-up.
    if (!facts.geometry && ctx->draw->tiler_job != nullptr)
        b[8] = {gfxp_address(ctx->draw->tiler_job), uint32_t(sizeof(gpu_tiler_job))};
    b[9] = {ctx->control_output_abd, GFX_ATTRIBUTE_BUFFER_BYTES * ctx->control_output_abd_count};
    b[10] = {ctx->eval_output_abd, GFX_ATTRIBUTE_BUFFER_BYTES * ctx->eval_output_abd_count};
    // One 32-bit semantic per output buffer descriptor, so 3 control outputs make this binding 12
    // bytes long.
    b[11] = {ctx->control_output_semantics, 4 * ctx->control_output_abd_count};
    b[12] = {ctx->eval_output_semantics, 4 * ctx->eval_output_abd_count};
    return gfxp_pass_internal_job(ctx, &pipeline->tess[GFX_TESS_PASS_ALLOCATOR], nullptr, nullptr, 0, b,
                                  GFX_PASS_BINDINGS);
}

// Emits the tessellation chain: control stage, four counting passes, allocator, four generating
// passes and, unless it is index-driven, the evaluation stage. The draw's tiler job must exist,
// and a geometry pass must have run earlier for its record to be named here.
void gfx_tessellation_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx)
{
    // 1 and 2: the description and the chain's attribute buffer descriptors.
    uint8_t *record = gfxp_take(ctx, GFX_TESS_PASS_RECORD_SIZE, 64);
    auto *desc = reinterpret_cast<tess_description *>(record);
    // Set before any job is written, since the passes that bind the description take its address
    // from the context.
    ctx->tess_record = record;
    uint8_t *params = gfxp_take(ctx, GFX_TESS_PARAMETER_BLOCK_SIZE, 32);
    // 3: the uniforms; every patch reads the draw's one bounding box.
    gfx_tessellation_params(pipeline, ctx, ctx->tess_params);
    if (ctx->position_output) {
        uint8_t *box = gfxp_take(ctx, GFX_TESS_BBOX_SIZE, 64);
        // The box is copied into command memory because the GPU reads it through a descriptor
        // after this call has returned.
        memcpy(box, pipeline->input_assembly.data, GFX_TESS_BBOX_SIZE);
        gfx_attribute_buffer_pack(params + GFX_ATTRIBUTE_BUFFER_BYTES * GFX_TESS_BBOX_DESCRIPTOR, gfxp_address(box), 0,
                                  GFX_TESS_BBOX_SIZE);
    }

    // 4 and 5: the jobs; the allocator binds the jobs after it, so those are
    // written first and everything is linked in chain order below.
    uint8_t *control = gfx_tess_stage_job(ctx);
    gfxp_tess_control_index(ctx, desc);
    uint8_t *before[4] = {gfx_tess_internal_job_ext(pipeline, ctx, GFX_TESS_PASS1, GFX_TESS_BIND_LENGTH_TABLE),
                          gfx_tess_internal_job(pipeline, ctx, GFX_TESS_PASS2_PATCH, GFX_TESS_BIND_DESCRIPTION),
                          gfx_tess_internal_job(pipeline, ctx, GFX_TESS_PASS2_BLOCK, GFX_TESS_BIND_DESCRIPTION),
                          gfx_tess_internal_job(pipeline, ctx, GFX_TESS_PASS2_SUM, GFX_TESS_BIND_DESCRIPTION)};
    uint8_t *after[4] = {gfx_tess_internal_job_ext(pipeline, ctx, GFX_TESS_PASS3_INDEX, GFX_TESS_BIND_LENGTH_TABLE),
                         gfx_tess_internal_job_ext(pipeline, ctx, GFX_TESS_PASS3_POINT, 0),
                         gfx_tess_internal_job(pipeline, ctx, GFX_TESS_PASS4_INDEX, GFX_TESS_BIND_CONNECTIVITY_TABLE),
                         gfx_tess_internal_job(pipeline, ctx, GFX_TESS_PASS4_POINT, 0)};
    uint8_t *evaluation = gfx_tess_eval_job(pipeline, ctx);
    uint8_t *tessellator = gfx_tessellator_job(pipeline, ctx, after, params, evaluation);

    gfxp_append(ctx, control, GFX_TAG_STAGE + GFX_STAGE_KIND_TESS_CONTROL);
    const uint32_t before_tags[4] = {GFX_TAG_TESS_SETUP, 63, 62, 64};
    for (uint32_t i = 0; i < 4; i++)
        gfxp_append(ctx, before[i], before_tags[i]);
    gfxp_append(ctx, tessellator, GFX_TAG_TESSELLATOR);
    for (uint32_t i = 0; i < 4; i++)
        gfxp_append(ctx, after[i], 65 + i);
    if (evaluation != nullptr)
        gfxp_append(ctx, evaluation, GFX_TAG_STAGE + GFX_STAGE_KIND_TESS_EVAL);

    // Every internal pass reads and writes the same 18 locations, through
    // the device's constant attribute descriptors.
    const uint8_t *ads = gfxp_device_pass_attributes(ctx, 0);
    // Only the internal passes get the shared arrays. The control and evaluation jobs keep the
    // attribute arrays that their own stage resources supplied.
    for (uint8_t *job : before)
        gfxp_share_attributes(job, params, ads);
    gfxp_share_attributes(tessellator, params, ads);
    for (uint8_t *job : after)
        gfxp_share_attributes(job, params, ads);

    // 6: the description's fields.
    gfx_tess_chain_addresses a = {};
    a.geom_description = gfxp_address(ctx->geometry_record);
    // Position in this array is meaningful: entry 5 is the allocator and the last entry the
    // evaluation job. A null job becomes address 0 and still holds its place.
    uint8_t *const chain[GFX_TESS_CHAIN_MAX] = {control,  before[0], before[1], before[2], before[3], tessellator,
                                                after[0], after[1],  after[2],  after[3],  evaluation};
    for (uint32_t i = 0; i < GFX_TESS_CHAIN_MAX; i++)
        a.jobs[i] = gfxp_address(chain[i]);
    a.pass_abd = gfxp_address(params);
    a.semantic = ctx->control_output_semantics;
    a.ctrl_out_abd = ctx->control_output_abd;
    a.ctrl_out_abd_count = ctx->control_output_abd_count;
    a.input_points_per_patch = ctx->patch_size;
    a.output_points_per_patch = ctx->control_output_vertices;
    gfx_tess_variant_facts facts = gfxp_tess_facts(pipeline);
    // The geometry path is recorded only if a geometry description exists; otherwise the chain
    // would be described as feeding a record at address 0.
    facts.geometry = facts.geometry && ctx->geometry_record != nullptr;
    gfx_chain_job jobs[GFX_TESS_CHAIN_MAX];
    (void)gfx_tess_record_chain(&facts, &a, jobs, desc);
    if (ctx->vertex_params != nullptr)
        gfxp_put32(ctx->vertex_params, 56, 1);
}

// Adds two jobs that count the primitives the draw generates: one prepares the count, the other
// performs it. Their programs come from the device's builtins, not from the pipeline, so the jobs
// are written with a null slot. Memory use here has to stay within what
// gfx_counter_pass_mem_requirements reports.
void gfx_counter_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx)
{
    gfx_draw_emit_context *draw = ctx->draw;
    gfx_pg_query_facts facts = {};
    facts.program_flags = gfxp_program_flags(pipeline);
    facts.primitive_type = gfxp_primitive_type(pipeline);
    facts.indexed = draw->indexed != 0;
    // A dynamic geometry count counts by itself.
    if (facts.program_flags & GFX_PROGRAM_FLAG_DYNAMIC_COUNT)
        return;
    // A device without the counting programs counts nothing (and sized
    // nothing for it).
    gfx_compute_program programs[2];
    if (!gfx_compute_program_from_builtin(&programs[0], ctx->device, GFX_BUILTIN_QUERY_PREPARE) ||
        !gfx_compute_program_from_builtin(&programs[1], ctx->device, GFX_BUILTIN_QUERY))
        return;
    uint8_t *record = gfxp_take(ctx, GFX_COUNTER_RECORD_SIZE, GFX_PG_QUERY_DESCRIPTION_ALIGNMENT);
    uint8_t *pair = gfxp_take(ctx, gfxp_index_attribute_size, 32);
    gfx_pg_query_addresses addresses = {};
    addresses.description = gfxp_address(record);
    addresses.tiler_job = gfxp_address(draw->tiler_job);
    addresses.geom_description = gfxp_address(ctx->geometry_record);
    addresses.index_descriptors = gfxp_address(pair);
    addresses.result = ctx->counter_address;
    gfx_pg_query_passes passes;
    if (!gfx_pg_query_record_passes(&facts, &addresses, &passes))
        return;
    // Published only once the passes are recorded, so none of the early returns above changes the
    // context's record.
    ctx->counter_record = record;

    // The attribute gets one of three forms. Emulated indices have a 32-bit format and a buffer
    // that is filled in later, the draw's indices are bound directly, and a count that needs no
    // indices gets the format for an unused attribute.
    uint8_t *ad = pair + GFX_ATTRIBUTE_BUFFER_BYTES;
    if (passes.index_input == GFX_PG_INDEX_EMULATED)
        gfx_attribute_pack(ad, 0, gfxp_uint32_format(), 0); // its buffer is the prepare pass's
    else if (passes.index_input == GFX_PG_INDEX_DRAW)
        gfxp_index_pair(ctx, pair, ad, 0);
    else
        gfx_attribute_pack(ad, 0, cobj_hw_format_unused_attribute(), 0);

    static const uint32_t prepare_sizes[GFX_PG_PREPARE_BINDINGS] = {
        GFX_COUNTER_RECORD_SIZE, uint32_t(sizeof(gpu_tiler_job)), GFX_GEOMETRY_RECORD_SIZE, gfxp_index_attribute_size};
    gfx_pass_binding prepare[GFX_PG_PREPARE_BINDINGS] = {};
    // The prepare job may need fewer bindings than the maximum. The same count is given to the job
    // writer, so unused entries take no space in its uniform block.
    for (uint32_t b = 0; b < passes.prepare_binding_count; b++)
        prepare[b] = {passes.prepare_bindings[b], passes.prepare_bindings[b] != 0 ? prepare_sizes[b] : 0u};
    static const uint32_t count_sizes[GFX_PG_COUNT_BINDINGS] = {GFX_COUNTER_RECORD_SIZE, 0, 0, 0, 4};
    gfx_pass_binding count[GFX_PG_COUNT_BINDINGS] = {};
    for (uint32_t b = 0; b < GFX_PG_COUNT_BINDINGS; b++)
        count[b] = {passes.count_bindings[b], passes.count_bindings[b] != 0 ? count_sizes[b] : 0u};

    const pg_query_prepare_uniforms uniforms = {passes.flags};
    uint8_t *first = gfxp_pass_internal_job(ctx, nullptr, &programs[0], &uniforms, sizeof uniforms, prepare,
                                            passes.prepare_binding_count);
    gfxp_append(ctx, first, GFX_TAG_COUNTER);
    uint8_t *second = gfxp_pass_internal_job(ctx, nullptr, &programs[1], nullptr, 0, count, GFX_PG_COUNT_BINDINGS);
    // Only the counting job reads indices through its attribute arrays. The prepare job reaches
    // the same pair through a storage buffer binding.
    gfxp_share_attributes(second, pair, ad);
    gfxp_append(ctx, second, GFX_TAG_COUNTER_QUERY);
}

// Sizes the memory that gfx_counter_pass_emit takes, so a change to one must be matched in the
// other. It returns false when there is no device or a counting program is missing, the case in
// which emission takes nothing either.
bool gfx_counter_pass_mem_requirements(const gfx_device *device, gfx_mem_requirements *requirements)
{
    const uint32_t ids[2] = {GFX_BUILTIN_QUERY_PREPARE, GFX_BUILTIN_QUERY};
    const uint32_t push[2] = {uint32_t(sizeof(pg_query_prepare_uniforms)), 0};
    const uint32_t bindings[2] = {GFX_PG_PREPARE_BINDINGS, GFX_PG_COUNT_BINDINGS};
    // Totals are gathered locally and merged only at the end, so a failure leaves the caller's
    // requirements untouched even if the first program was already added.
    gfx_mem_requirements r = {};
    // The record and the index pair, each at its alignment.
    gfx_mem_requirements_add_gpu(&r, GFX_COUNTER_RECORD_SIZE + GFX_PG_QUERY_DESCRIPTION_ALIGNMENT,
                                 GFX_PG_QUERY_DESCRIPTION_ALIGNMENT);
    // The alignment is added to the size to cover the worst padding: a 24-byte pair reserves 56
    // bytes.
    gfx_mem_requirements_add_gpu(&r, gfxp_index_attribute_size + 32, 32);
    for (uint32_t i = 0; i < 2; i++) {
        gfx_compute_program program;
        if (device == nullptr || !gfx_compute_program_from_builtin(&program, device, ids[i]))
            return false;
        gfx_size_alignment resources = {0, 0};
        // Assumes the largest binding count, with 4 bytes of value per binding after the push
        // constants, which is the same layout gfxp_pass_internal_job builds. A draw that binds
        // fewer takes less than this.
        gfx_internal_resources_size(&resources, push[i] + 4 * bindings[i],
                                    &gfx_builtin_storage_buffer_layouts[bindings[i]]);
        gfx_mem_requirements_add_gpu(&r, uint32_t(resources.size + resources.alignment), uint32_t(resources.alignment));
        gfx_aux_job job;
        // Initialised with the same arguments as in gfxp_pass_internal_job, so the size measured
        // is that of the job written later.
        gfx_aux_job_init(&job, &program, program.tls_bytes != 0, false, nullptr);
        gfx_dispatch_requirements d = {};
        gfx_aux_job_size(&job, &d, device);
        gfx_mem_requirements_merge(&r, &d.memory);
    }
    gfx_mem_requirements_merge(requirements, &r);
    return true;
}

// Returns the limit in primitives and stores the matching vertex count. gfx_capture_pass_emit
// keeps the first in the context and uses the second to bound each capture buffer.
uint32_t gfx_capture_primitive_limit(const gfx_capture_buffer buffers[4], uint8_t mode, uint32_t *vertices)
{
    *vertices = gfx_xfb_capture_vertices(buffers, mode);
    return gfx_xfb_max_primitives(buffers, mode);
}

// Builds the capture job's secondary arrays: returns the buffer descriptors and hands back their
// count and the attribute descriptors. When an index slot is requested, its buffer descriptor goes
// last in the table but its attribute goes first, so `*attributes` points at the index attribute
// and the outputs start one entry later.
uint8_t *gfx_capture_buffers_emit(gfx_pass_context *ctx, uint32_t vertices, uint32_t index_input, uint32_t *buffers,
                                  uint8_t **attributes)
{
    // Descriptor k is buffer k, so the outputs' buffer indices hold; the
    // slow pass's index buffer comes after the last bound one.
    uint32_t count = 0;
    // The count is the highest bound buffer plus one, not the number bound. With buffers 0 and 2
    // bound it is 3, and descriptor 1 stays zero so that descriptor 2 keeps its number.
    for (uint32_t k = 0; k < GFX_XFB_BUFFERS; k++)
        if (ctx->capture_buffers[k].address != 0)
            count = k + 1;
    const bool index_slot = index_input != GFX_CAPTURE_NO_INDEX_SLOT;
    uint8_t *table = gfxp_take(ctx, GFX_ATTRIBUTE_BUFFER_BYTES * (count + (index_slot ? 1 : 0)), 32);
    uint32_t misalignment[GFX_XFB_BUFFERS] = {};
    for (uint32_t k = 0; k < count; k++) {
        // Each buffer is bounded by the vertices that fit the capture, not by its own size: 100
        // vertices at a stride of 16 bind 1600 bytes. Packing returns how far the address lies
        // above the aligned base stored in the descriptor.
        const gfx_capture_buffer &b = ctx->capture_buffers[k];
        if (b.address != 0)
            misalignment[k] = gfx_attribute_buffer_pack(table + GFX_ATTRIBUTE_BUFFER_BYTES * k, b.address, b.stride,
                                                        vertices * b.stride);
    }
    uint8_t *ads = gfxp_take(ctx, GFX_ATTRIBUTE_BYTES * (GFX_CAPTURE_OUTPUTS + (index_slot ? 1 : 0)), 32);
    uint8_t *out = ads + (index_slot ? GFX_ATTRIBUTE_BYTES : 0);
    for (uint32_t o = 0; o < GFX_CAPTURE_OUTPUTS && ctx->capture_outputs != nullptr; o++) {
        // The low 9 bits of an output word name its buffer and the upper 32 bits its offset. The
        // buffer's misalignment is added to that offset to make up for the rounded-down base:
        // offset 8 in a buffer 36 bytes past the boundary becomes 44. The adjusted word is a copy,
        // so the context's outputs stay valid for the next draw.
        uint64_t word = ctx->capture_outputs[o];
        uint32_t buffer = uint32_t(word & 0x1FFu);
        uint64_t offset = (word >> 32) + (buffer < GFX_XFB_BUFFERS ? misalignment[buffer] : 0);
        word = (word & 0xFFFFFFFFull) | offset << 32;
        memcpy(out + 8 * o, &word, 8);
    }
    if (index_slot) {
        uint8_t *abd = table + GFX_ATTRIBUTE_BUFFER_BYTES * count;
        if (index_input == GFX_XFB_INDEX_EMULATED)
            gfx_attribute_pack(ads, count, gfxp_uint32_format(), 0); // its buffer is the prepare pass's
        else if (index_input == GFX_XFB_INDEX_DRAW)
            gfxp_index_pair(ctx, abd, ads, count);
        else
            gfx_attribute_pack(ads, count, cobj_hw_format_unused_attribute(), 0);
    }
    *buffers = count;
    *attributes = ads;
    return table;
}

// Emits transform-feedback capture as a prepare job and a capture job. gfx_xfb_record_passes is
// called three times, because each call needs facts the previous step produced: first to learn
// which capture variant applies, then with the addresses of the records built from that answer,
// and last with the address of the finished capture job. The draw's tiler job has to exist
// beforehand.
void gfx_capture_pass_emit(const gfx_pipeline *pipeline, gfx_pass_context *ctx)
{
    gfx_draw_emit_context *draw = ctx->draw;
    gfx_xfb_facts facts = {};
    facts.program_flags = gfxp_program_flags(pipeline);
    facts.indexed = draw->indexed != 0;
    facts.primitive_type = gfxp_primitive_type(pipeline);
    facts.restart_index = draw->restart_mask;
    facts.copy_positions_in = ctx->offsets_changed != 0;
    facts.mode = ctx->capture_mode;
    memcpy(facts.buffers, ctx->capture_buffers, sizeof facts.buffers);
    facts.query_active = ctx->capture_query_address != 0;
    facts.query_type = ctx->capture_query_type;
    facts.num_attributes = ctx->capture_output_count;

    // 1 and 2: the description and the limit.
    uint8_t *record = gfxp_take(ctx, GFX_CAPTURE_RECORD_SIZE, GFX_XFB_DESCRIPTION_ALIGNMENT);
    auto *desc = reinterpret_cast<xfb_description *>(record);
    ctx->capture_record = record;
    uint32_t vertices = 0;
    ctx->primitive_limit = gfx_capture_primitive_limit(ctx->capture_buffers, ctx->capture_mode, &vertices);

    // 3: the capture job's secondary arrays.
    gfx_xfb_addresses addresses = {};
    gfx_xfb_passes passes;
    // All addresses are still 0 here. Only passes.slow and passes.index_input are used from this
    // call, as they decide whether the arrays need an index slot.
    gfx_xfb_record_passes(&facts, &addresses, &passes, desc);
    uint32_t buffers = 0;
    uint8_t *ads = nullptr;
    uint8_t *table = gfx_capture_buffers_emit(
        ctx, vertices, passes.slow ? passes.index_input : GFX_CAPTURE_NO_INDEX_SLOT, &buffers, &ads);

    // 4: the bindings, now that their records exist.
    addresses.description = gfxp_address(record);
    addresses.state = ctx->capture_state;
    // The slow variant puts its index attribute in front of the outputs, so it is skipped here to
    // make the binding start at the first output.
    addresses.outputs = gfxp_address(ads) + (passes.slow ? GFX_ATTRIBUTE_BYTES : 0);
    addresses.tiler_job = gfxp_address(draw->tiler_job);
    // The index buffer descriptor sits directly behind the capture buffers. With three of them it
    // is descriptor 3 of the table.
    addresses.index_buffer = passes.slow ? gfxp_address(table) + GFX_ATTRIBUTE_BUFFER_BYTES * buffers : 0;
    addresses.geom_description = gfxp_address(ctx->geometry_record);
    // The offsets are consecutive 32-bit values, so buffer 2's is at +8. The test keeps an absent
    // base from turning into the small addresses 4, 8 and 12.
    for (uint32_t k = 0; k < GFX_XFB_BUFFERS; k++)
        addresses.positions_in[k] = ctx->offsets_address != 0 ? ctx->offsets_address + 4 * k : 0;
    addresses.query_result = ctx->capture_query_address;
    gfx_xfb_record_passes(&facts, &addresses, &passes, desc);

    static const uint32_t sizes[GFX_XFB_BINDINGS] = {GFX_CAPTURE_RECORD_SIZE,
                                                     4 * GFX_XFB_BUFFERS,
                                                     GFX_ATTRIBUTE_BYTES * GFX_CAPTURE_OUTPUTS,
                                                     8,
                                                     uint32_t(sizeof(gpu_tiler_job)),
                                                     GFX_ATTRIBUTE_BUFFER_BYTES,
                                                     GFX_GEOMETRY_RECORD_SIZE,
                                                     0,
                                                     4,
                                                     4,
                                                     4,
                                                     4,
                                                     8,
                                                     4};
    // Pairs each address with the size for its position. GFX_XFB_NO_BUFFER is a marker and not a
    // buffer, so it is passed on as it is but with size 0, like an empty binding.
    const auto bind = [](const uint64_t *addresses, gfx_pass_binding *out, uint32_t n) {
        for (uint32_t b = 0; b < n; b++) {
            const bool buffer = addresses[b] != 0 && addresses[b] != GFX_XFB_NO_BUFFER;
            out[b] = {addresses[b], buffer ? sizes[b] : 0u};
        }
    };
    gfx_pass_binding prepare[GFX_XFB_BINDINGS], capture[GFX_XFB_BINDINGS];
    bind(passes.prepare_bindings, prepare, GFX_XFB_BINDINGS);
    // Only the first capture_binding_count entries are filled, and the capture job below is given
    // the same count, so the remaining entries are never read.
    bind(passes.capture_bindings, capture, passes.capture_binding_count);

    // 5: prepare, then capture.
    uint8_t *setup = gfxp_pass_internal_job(ctx, &pipeline->capture[0], nullptr, &passes.prepare, sizeof passes.prepare,
                                            prepare, GFX_XFB_BINDINGS);
    gfxp_append(ctx, setup, GFX_TAG_CAPTURE_SETUP);
    // Once the prepare job takes the new offsets in, the mark is cleared; otherwise the next draw
    // would load them again and capture over what this draw wrote.
    if (passes.positions_consumed)
        ctx->offsets_changed = 0;
    uint8_t *job = gfxp_pass_internal_job(ctx, &pipeline->capture[passes.slow ? 2 : 1], nullptr, &passes.capture,
                                          passes.capture_uniform_bytes, capture, passes.capture_binding_count);
    // The job's primary arrays are replaced only as a pair, because an attribute's buffer index
    // has a meaning only within the matching buffer array.
    if (ctx->capture_input_abd != 0 && ctx->capture_input_ad != 0) {
        gfxp_put64(job + GFX_DRAW_IN_COMPUTE, offsetof(gpu_dcd, primary_attr_buffer_array_address),
                   ctx->capture_input_abd);
        gfxp_put64(job + GFX_DRAW_IN_COMPUTE, offsetof(gpu_dcd, primary_attr_array_address), ctx->capture_input_ad);
    }
    // In the slow variant these arrays include the index slot, unlike the outputs binding above,
    // which starts after it.
    gfxp_put64(job + GFX_DRAW_IN_COMPUTE, offsetof(gpu_dcd, secondary_attr_buffer_array_address), gfxp_address(table));
    gfxp_put64(job + GFX_DRAW_IN_COMPUTE, offsetof(gpu_dcd, secondary_attr_array_address), gfxp_address(ads));
    gfxp_append(ctx, job, passes.slow ? GFX_TAG_CAPTURE_INDEXED : GFX_TAG_CAPTURE_PLAIN);

    // 6: the description names the capture job.
    addresses.capture_job = gfxp_address(job);
    // The description can name the capture job only now that the job has been written. The facts
    // are unchanged since the earlier calls, even though offsets_changed may have been cleared in
    // the context.
    gfx_xfb_record_passes(&facts, &addresses, &passes, desc);
    ctx->capture_pending = 1;
    if (facts.query_active)
        ctx->capture_query_updated = 1;
}

// Phase one of a graphics pipeline: its flags, the jobs a draw uses, the
// internal programs of the draw-time compute passes and the per-draw
// memory.

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_emulation_passes.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/draw/vexa_gfx_draw_passes.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/draw/vexa_gfx_pipeline.h"
#include "gfx/draw/vexa_gfx_set_layout.h"

namespace {

// Built-in programs.
static_assert(GFX_PIPELINE_CAPTURE_SLOTS == GFX_XFB_PASSES, "prepare, fast and slow capture");
// Indexed by capture slot, in step with the program list that gfx_xfb_bind_passes fills.
constexpr uint32_t gfxp_capture_push[GFX_PIPELINE_CAPTURE_SLOTS] = {
    uint32_t(sizeof(xfb_prepare_uniforms)), GFX_XFB_FAST_UNIFORM_BYTES, uint32_t(sizeof(xfb_capture_uniforms))};
// Entry g goes with entry g of gfxp_geometry_bindings, so the two tables must be reordered
// together.
constexpr uint32_t gfxp_geometry_programs[GFX_PIPELINE_GEOMETRY_SLOTS] = {78, 77, 82, 76};
constexpr uint32_t gfxp_index_program = 81;
constexpr uint32_t gfxp_index_push = 24;
constexpr uint32_t gfxp_adjacency_push = uint32_t(sizeof(remove_adjacency_uniforms));
constexpr uint32_t gfxp_tess_push = 56;
// Storage buffers the passes' jobs bind: the tessellation passes but the
// allocator at most a table and the description; the geometry layer,
// block and sum passes two, its allocator six.
constexpr uint32_t gfxp_tess_bindings = 2;
constexpr uint32_t gfxp_geometry_bindings[GFX_PIPELINE_GEOMETRY_SLOTS] = {2, 2, 2, 6};

constexpr uint32_t gfxp_job_alignment = 64;
constexpr uint32_t gfxp_table_alignment = 8;

// An empty mask still counts as one view; mask 0b1011 gives three.
uint32_t gfxp_views(uint32_t mask)
{
    return mask == 0 ? 1u : uint32_t(__builtin_popcount(mask));
}

bool gfxp_index_driven(const gfx_pipeline_program *program, uint32_t slot)
{
    // The slot is tested first, so the properties of an absent stage are not consulted.
    return gfxp_pipeline_slot(program, slot) && (program->properties[slot] & GFX_STAGE_PROP_INDEX_DRIVEN) != 0;
}

void gfxp_add_table(gfx_mem_requirements *r, uint32_t entries)
{
    // Eight bytes per entry and eight more: five entries reserve 48 bytes, and an empty table
    // reserves nothing.
    if (entries != 0)
        gfxp_pipeline_add(r, 8 * entries + 8, gfxp_table_alignment);
}

// Registers 64 or 32 from bits 4-5 of a stage's storage byte, 0 otherwise.
uint32_t gfxp_size_class(uint8_t storage_byte)
{
    // The shift binds tighter than the mask. Byte 0x20 gives 2 and so 32 registers, 0x0f gives 0
    // and so 64, while 0x10 and 0x30 give 0 registers.
    switch (storage_byte >> 4 & 3u) {
    case 0:
        return 64;
    case 2:
        return 32;
    default:
        return 0;
    }
}

} // namespace

// Sets up one internal program with its job and merges what a dispatch of it needs into the
// pipeline's memory and thread storage. The slot is cleared first, so it must not hold anything
// still in use.
void gfxp_pipeline_internal(gfx_pipeline *pipeline, gfx_pipeline_internal *slot, const gfx_device *device,
                            uint32_t builtin_id, uint32_t push_size, uint32_t bindings)
{
    memset(slot, 0, sizeof *slot);
    slot->builtin_id = builtin_id;
    slot->push_size = push_size;
    if (device == nullptr || !gfx_compute_program_from_builtin(&slot->program, device, builtin_id)) {
        // No status is returned, so this mark is how a caller learns that the program could not be
        // made. The pipeline's requirements are then unchanged.
        slot->missing = 1;
        return;
    }
    gfx_aux_job_init(&slot->job, &slot->program, slot->program.tls_bytes != 0, false, nullptr);
    gfx_dispatch_requirements r = {};
    gfx_size_alignment resources = {0, 0};
    // The job writes each binding's value word after the push constants,
    // and takes the prebuilt set of its binding count.
    const uint32_t set = bindings < GFX_BUILTIN_STORAGE_BUFFERS ? bindings : GFX_BUILTIN_STORAGE_BUFFERS;
    // Each binding adds four bytes to the push constants: 24 bytes with one binding make 28.
    gfx_internal_resources_size(&resources, push_size + 4 * bindings, &gfx_builtin_storage_buffer_layouts[set]);
    gfxp_pipeline_add(&r.memory, uint32_t(resources.size), uint32_t(resources.alignment));
    gfx_aux_job_size(&slot->job, &r, device);
    // The resources and the job are summed in a local record first, so the pipeline merges the
    // pass as one unit.
    gfx_mem_requirements_merge(&pipeline->requirements, &r.memory);
    gfx_tls_requirement_merge(&pipeline->storage, &r.storage[0]);
}

void gfx_pipeline_add_tessellation(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info)
{
    const gfx_pipeline_program *p = info->program;
    gfx_mem_requirements *r = &pipeline->requirements;
    gfxp_pipeline_add(r, 624, gfxp_job_alignment);
    gfxp_add_table(r, p->tess_table_entries);

    // The passes' shaders follow the chain's one selection rule.
    gfx_tess_variant_facts facts = {};
    // These facts must describe the same program as at draw time; otherwise memory would be
    // reserved for different passes than those that run.
    facts.primitive_mode = p->tess_domain;
    facts.point_mode = p->tess_point_mode;
    facts.geometry = (p->set_flags & GFX_PROGRAM_SET_GEOMETRY) != 0;
    facts.eval_idvs = gfxp_index_driven(p, GFX_PIPELINE_SLOT_TESS_EVAL);
    gfx_tess_passes passes;
    gfx_tess_select_passes(&facts, &passes);
    static_assert(GFX_PIPELINE_TESS_SLOTS == GFX_TESS_PASS_COUNT, "one slot per pass");
    const gfx_device *device = info->device;
    for (uint32_t t = 0; t < GFX_PIPELINE_TESS_SLOTS; t++) {
        if (t == GFX_TESS_PASS_ALLOCATOR)
            gfxp_add_table(r, p->tess_second_entries);
        // Every pass but the allocator reserves room for the uniform block.
        const uint32_t push = t == GFX_TESS_PASS_ALLOCATOR ? 0u : gfxp_tess_push;
        // Together with the push size this gives the ordinary passes 56 + 4 * 2 = 64 bytes of
        // constants; the allocator has only its binding words.
        const uint32_t bindings = t == GFX_TESS_PASS_ALLOCATOR ? GFX_PASS_BINDINGS : gfxp_tess_bindings;
        gfxp_pipeline_internal(pipeline, &pipeline->tess[t], device, passes.shader[t], push, bindings);
    }
}

void gfx_pipeline_add_geometry(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info)
{
    const gfx_pipeline_program *p = info->program;
    gfx_mem_requirements *r = &pipeline->requirements;
    gfxp_pipeline_add(r, 240, gfxp_job_alignment);
    gfxp_add_table(r, p->geometry_table_entries);
    // The four geometry passes are set up only for a program with a counting stage. Without one
    // their slots are not written here.
    if (gfxp_pipeline_slot(p, GFX_PIPELINE_SLOT_COUNTING)) {
        gfxp_pipeline_add(r, 104, gfxp_job_alignment);
        gfxp_add_table(r, p->counter_table_entries);
        for (uint32_t g = 0; g < GFX_PIPELINE_GEOMETRY_SLOTS; g++)
            gfxp_pipeline_internal(pipeline, &pipeline->geometry[g], info->device, gfxp_geometry_programs[g], 0,
                                   gfxp_geometry_bindings[g]);
    }
    // The reorder pass by the chain's one selection rule, over the
    // primitives the geometry stage receives.
    gfx_geom_facts facts = {};
    // Read from the pipeline and not from the create information, so gfx_pipeline_setup_fields
    // must have run before.
    facts.input_primitive_type = gfx_geometry_input_primitive(pipeline);
    // Any non-zero restart value becomes 1.
    facts.reorder_flag = info->input_assembly.restart != 0;
    facts.tessellation = (p->set_flags & GFX_PROGRAM_SET_TESSELLATION) != 0;
    gfx_geom_passes passes;
    gfx_geom_select_passes(&facts, &passes);
    // When the selection asks for no reorder pass, index_prep is left as it was and nothing is
    // reserved for it.
    if (passes.reorder) {
        gfxp_pipeline_internal(pipeline, &pipeline->index_prep, info->device, gfxp_index_program, gfxp_index_push, 1);
        gfxp_pipeline_add(r, 64, 32);
    }
}

void gfx_pipeline_add_capture(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info)
{
    gfxp_pipeline_add(&pipeline->requirements, 160, gfxp_job_alignment);
    uint32_t programs[GFX_XFB_PASSES];
    gfx_xfb_bind_passes(programs);
    // Program, push size and slot share the index c. The static assertion on the slot count keeps
    // the loop inside the programs array.
    for (uint32_t c = 0; c < GFX_PIPELINE_CAPTURE_SLOTS; c++)
        gfxp_pipeline_internal(pipeline, &pipeline->capture[c], info->device, programs[c], gfxp_capture_push[c],
                               GFX_XFB_BINDINGS);
}

// Reads the program and fragment_order from the pipeline, so both must be set before the call. The
// three results are reset first, which makes a repeated call harmless.
void gfx_pipeline_choose_jobs(gfx_pipeline *pipeline)
{
    const gfx_pipeline_program *p = pipeline->program;
    pipeline->needs_vertex_job = 1;
    pipeline->uses_index_driven_job = 0;
    pipeline->secondary_variant = 0;
    // One past the last slot, used to mean that no stage is index driven.
    uint32_t slot = GFX_PIPELINE_SLOTS;
    // The evaluation stage wins when both are index driven. The vertex job is then still needed,
    // because only an index-driven vertex stage replaces it.
    if (gfxp_index_driven(p, GFX_PIPELINE_SLOT_TESS_EVAL)) {
        slot = GFX_PIPELINE_SLOT_TESS_EVAL;
    } else if (gfxp_index_driven(p, GFX_PIPELINE_SLOT_VERTEX)) {
        slot = GFX_PIPELINE_SLOT_VERTEX;
        pipeline->needs_vertex_job = 0;
    }
    if (slot == GFX_PIPELINE_SLOTS)
        return;
    pipeline->uses_index_driven_job = 1;
    // The secondary variant is dropped when fragment_order is set, even if the stage has one.
    pipeline->secondary_variant = (p->properties[slot] & GFX_STAGE_PROP_SECONDARY) != 0 && !pipeline->fragment_order;
}

void gfx_pipeline_prepare(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info)
{
    // The requirements and flags are only added to from here on, so they must start at zero. The
    // contents of a pipeline prepared earlier are lost.
    memset(pipeline, 0, sizeof *pipeline);
    gfx_pipeline_setup_fields(pipeline, info);
    const gfx_pipeline_program *p = info->program;
    gfx_mem_requirements *r = &pipeline->requirements;

    if (p->properties[GFX_PIPELINE_SLOT_VERTEX] & GFX_STAGE_PROP_INDEX_DRIVEN)
        pipeline->flags |= GFX_PIPELINE_INDEX_DRIVEN;
    if (gfxp_pipeline_slot(p, GFX_PIPELINE_SLOT_TESS_CONTROL))
        pipeline->flags |= GFX_PIPELINE_TESSELLATION;
    if (gfxp_pipeline_slot(p, GFX_PIPELINE_SLOT_GEOMETRY))
        pipeline->flags |= GFX_PIPELINE_GEOMETRY;
    if (gfxp_pipeline_slot(p, GFX_PIPELINE_SLOT_VERTEX))
        pipeline->flags |= GFX_PIPELINE_VERTEX;
    const bool tessellation = (pipeline->flags & GFX_PIPELINE_TESSELLATION) != 0;
    const bool geometry = (pipeline->flags & GFX_PIPELINE_GEOMETRY) != 0;
    const bool tess_index_driven = gfxp_index_driven(p, GFX_PIPELINE_SLOT_TESS_EVAL);

    const uint32_t views = gfxp_views(pipeline->view_mask);
    // Only the cases without tessellation grow with the views. For two views an index-driven
    // vertex stage takes 448 * 2 + 32 = 928 bytes, and the ordinary one 576 * 2 + 64 = 1216.
    if (tessellation)
        gfxp_pipeline_add(r, tess_index_driven ? 736 : 608, gfxp_job_alignment);
    else if (gfxp_index_driven(p, GFX_PIPELINE_SLOT_VERTEX))
        gfxp_pipeline_add(r, 448 * views + 32, gfxp_job_alignment);
    else
        gfxp_pipeline_add(r, 576 * views + 64, gfxp_job_alignment);

    if (p->capture)
        gfx_pipeline_add_capture(pipeline, info);

    if (geometry) {
        // A counting stage doubles the records, and tessellation adds 272 more: with both, 544 +
        // 272 = 816 bytes.
        uint32_t records = gfxp_pipeline_slot(p, GFX_PIPELINE_SLOT_COUNTING) ? 544 : 272;
        gfxp_pipeline_add(r, tessellation ? 272 + records : records, gfxp_job_alignment);
    }

    // The adjacency types keep their numbers in the passes' numbering.
    if (gfx_remove_adjacency_needed(info->input_assembly.topology, geometry)) {
        gfxp_pipeline_internal(pipeline, &pipeline->adjacency, info->device, GFX_SHADER_REMOVE_ADJACENCY_DEFAULT,
                               gfxp_adjacency_push, GFX_REMOVE_ADJACENCY_BINDINGS);
        gfxp_pipeline_add(r, 64, 32);
    }

    // Left out when a geometry stage follows, or when the evaluation stage is index driven and the
    // larger 736 bytes were reserved above.
    if (tessellation && !geometry && !tess_index_driven)
        gfxp_pipeline_add(r, 272, gfxp_job_alignment);

    // Must follow gfx_pipeline_setup_fields, which fills the fields it reads.
    gfx_pipeline_choose_jobs(pipeline);

    // Program slots 0 and 9 map to words 0 and 1. An absent slot leaves its word as cleared at the
    // start.
    const uint32_t storage_slots[2] = {0, 9};
    for (uint32_t i = 0; i < 2; i++) {
        uint32_t s = storage_slots[i];
        if (!gfxp_pipeline_slot(p, s))
            continue;
        pipeline->storage_words[i].address = p->storage_address[s];
        pipeline->storage_words[i].size_class = gfxp_size_class(p->storage_byte[s]);
    }

    // Taken last, so the copy holds all that this function reserved. Later additions to
    // requirements do not change it.
    pipeline->saved = pipeline->requirements;
}

void gfx_pipeline_prepare_with_create_info(gfx_pipeline_build *build, const gfx_pipeline_create_info *info,
                                           const void *pipeline_record, const gfx_vertex_input_template *vertex_input,
                                           gfx_pipeline *pipeline)
{
    // The build keeps these pointers and does not copy what they point to, so the objects must
    // outlive its use of them.
    build->pipeline_record = pipeline_record;
    build->vertex_input = vertex_input;
    build->vertex_word = info->vertex_word;
    build->pipeline = pipeline;
    gfx_pipeline_prepare(pipeline, info);
    // Has to follow the prepare call, which clears the whole pipeline.
    pipeline->vertex_input = vertex_input;
}

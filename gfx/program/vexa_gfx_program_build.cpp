// Building GPU programs: the gfx_program of a program's stages and the
// gfx_program_state that draws and dispatches bind, with the four entry
// points of monolithic, separable, combined and internal programs.

#include <string.h>

#include "gfx/core/vexa_gfx_device.h"
#include "gfx/program/vexa_gfx_program.h"

namespace {

const uint32_t gfxp_code_growth = 64;
const uint8_t gfxp_primitive_any = 12;

// One bit per view: 0 views are treated as one and give 1, 3 views give 7. From 32 on the mask is
// all ones, since shifting a 32-bit value by 32 is undefined.
uint32_t gfxp_view_mask(uint32_t views)
{
    return views == 0 ? 1u : (views >= 32 ? 0xFFFFFFFFu : (1u << views) - 1);
}

bool gfxp_has(const gfx_program *program, uint32_t stage)
{
    return (program->stage_mask >> stage & 1u) != 0;
}

// Set-layout slot of a stage: compute shares the vertex slot.
uint32_t gfxp_layout_slot(uint32_t stage)
{
    // Compute programs have no vertex stage of their own to compete for slot 0, which lets five
    // slots serve six stages.
    return stage == CPOM_GPU_STAGE_COMPUTE ? 0 : stage;
}

// Both 0 and the mode's own unset value count as "not given", so neither can overwrite a mode that
// another stage has set.
bool gfxp_mode_set(uint8_t value, uint8_t unset)
{
    return value != 0 && value != unset;
}

// Runs for the control and the evaluation stage, as either may declare the modes. A given value
// replaces the target's, a missing one leaves it alone, and the point mode is ORed so that one
// stage asking for it is enough.
void gfxp_merge_tessellation(gfx_program *t, const gfx_program *s)
{
    if (s->tess_word != 0)
        t->tess_word = s->tess_word;
    if (gfxp_mode_set(s->tess_mode, GFX_TESS_MODE_UNSET))
        t->tess_mode = s->tess_mode;
    if (gfxp_mode_set(s->tess_spacing, GFX_TESS_SPACING_UNSET))
        t->tess_spacing = s->tess_spacing;
    if (gfxp_mode_set(s->tess_winding, GFX_TESS_WINDING_UNSET))
        t->tess_winding = s->tess_winding;
    t->tess_point_mode |= s->tess_point_mode;
}

// The compiled record of `stage` that variant k uses.
gfx_compiled_stage *gfxp_variant_record(gfx_program *program, uint32_t stage, uint64_t k)
{
    const gfx_stage_block &block = program->stages[stage];
    // Fragment records map one to one to variants, so k indexes them directly. The other stages
    // use the same record for every k, chosen by which stages the program has.
    if (stage == CPOM_GPU_STAGE_FRAGMENT)
        return k < block.compiled_count ? &block.compiled[k] : nullptr;
    return gfx_program_stage_compiled(program, stage);
}

uint32_t gfxp_retain_codes(gfx_program_state *state, gfx_compiled_stage *record)
{
    for (uint32_t i = 0; i < record->code_count; i++) {
        if (state->code_count == state->code_capacity)
            return GFX_STATUS_OUT_OF_CPU_MEMORY; // counted beforehand: never reached
        // The state takes its own reference, independent of the one the program holds. The
        // program's reference keeps the code alive while the count is raised, and
        // gfx_program_state_release later drops what is stored here.
        __atomic_add_fetch(&record->codes[i]->references, 1, __ATOMIC_SEQ_CST);
        state->codes[state->code_count++] = record->codes[i];
    }
    return GFX_STATUS_OK;
}

// Copies the parts that are the same for all variants. The memset leaves the programs, links, view
// mask and flags at zero for gfx_program_state_build to fill per variant, so this call has to come
// before those writes.
void gfxp_variant_desc(gfx_variant_desc *d, const gfx_program *p, const gfx_build_context *build)
{
    memset(d, 0, sizeof *d);
    d->workgroup_local_size = p->workgroup_local_size;
    memcpy(d->workgroup_size, p->workgroup_size, sizeof d->workgroup_size);
    d->vertex_flag = p->vertex_flag;
    memcpy(d->vertex_input_kinds, p->vertex_input_kinds, sizeof d->vertex_input_kinds);
    d->views = p->views;
    d->tess_word = p->tess_word;
    d->tess_output_size = p->tess_output_size;
    d->tess_modes[0] = p->tess_mode;
    d->tess_modes[1] = p->tess_spacing;
    d->tess_modes[2] = p->tess_winding;
    d->tess_modes[3] = p->tess_point_mode;
    d->geometry_invocations = p->geometry_invocations;
    d->geometry_max_vertices = p->geometry_max_vertices;
    d->geometry_modes[0] = p->geometry_input;
    d->geometry_modes[1] = p->geometry_output;
    d->geometry_modes[2] = p->geometry_layered;
    d->geometry_modes[3] = p->geometry_has_counts;
    d->storage_slot_count = p->storage_slot_count;
    // Only the pointer is copied; the slots stay in the memory of the program's allocator.
    d->storage_slots = p->storage_slots;
    for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++)
        d->stages[s] = p->stages[s].limits;
    d->stage_mask = p->stage_mask;
    d->gpu = build->gpu;
}

// Steps shared by every entry point: the gfx_program and its stage blocks.
uint32_t gfxp_build_program(const gfx_program_builder *builder, gfx_linear_allocator *state_allocator,
                            gfx_linear_allocator *scratch_allocator, uint8_t build_bindings, uint8_t internal,
                            gfx_program **out)
{
    *out = nullptr;
    auto *program =
        static_cast<gfx_program *>(gfx_linear_allocator_alloc_tracked(scratch_allocator, sizeof(gfx_program), 8));
    if (program == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    gfx_program_clear(program);
    const cpom_stage_code *const *stages = builder->stages;
    // A stage is absent either as a null pointer or as a code whose form is CPOM_FORM_NONE; both
    // are skipped alike.
    auto present = [&](uint32_t s) { return stages[s] != nullptr && stages[s]->form != CPOM_FORM_NONE; };
    gfx_backend_context *context = builder->context;
    // The tables live as long as the device, so they come from its heaps.
    if ((present(CPOM_GPU_STAGE_TESS_CONTROL) || present(CPOM_GPU_STAGE_TESS_EVALUATION)) && context != nullptr &&
        context->device != nullptr) {
        gfx_device *device = context->device;
        // Done before any stage is built, so a failure here can return without code references to
        // drop.
        uint32_t status = gfx_tess_tables_build(&device->tess, &device->heap, &device->second_heap);
        if (status != 0)
            return status;
    }
    gfx_build_context build;
    // The build context points at `program` and at both allocators, and the stage builds below
    // write their results through it.
    uint32_t status = gfx_program_builder_init(
        &build, context, state_allocator, scratch_allocator, nullptr, builder->capture, build_bindings,
        builder->reflection_wanted, 1,
        uint8_t(present(CPOM_GPU_STAGE_TESS_CONTROL) || present(CPOM_GPU_STAGE_TESS_EVALUATION)), internal, program);
    if (status != 0)
        return status;
    for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++) {
        if (!present(s))
            continue;
        status = gfx_program_stage_build(&build, s, stages[s]);
        if (status != 0) {
            // Earlier stages may already hold references to uploaded code. The program's memory
            // belongs to the scratch allocator, but those references must be dropped by hand or
            // the code would never be freed.
            gfx_program_release_code(program);
            return status;
        }
    }
    // The reflection lies in scratch memory, so the caller may read it only while that allocator's
    // memory lives. It is handed out only after every stage has been built.
    if (builder->reflection_wanted && builder->reflection_out != nullptr)
        *builder->reflection_out = program->reflection;
    *out = program;
    return GFX_STATUS_OK;
}

} // namespace

void gfx_range_reset(gfx_range *range)
{
    range->count = 0;
    range->data = nullptr;
}

uint64_t gfx_page_align_down(uint64_t address)
{
    // Rounds down, never up: 0x12345 becomes 0x12000, and an address already on a page boundary
    // stays as it is.
    return address & ~uint64_t(0xFFF);
}

void gfx_program_clear(gfx_program *program)
{
    // Zeroing alone is not enough, because the unset values of the three modes are 3, 4 and 2.
    // Each program must pass through here before stages are built or merged into it.
    memset(program, 0, sizeof *program);
    program->tess_mode = GFX_TESS_MODE_UNSET;
    program->tess_spacing = GFX_TESS_SPACING_UNSET;
    program->tess_winding = GFX_TESS_WINDING_UNSET;
}

uint32_t gfx_program_builder_init(gfx_build_context *build, gfx_backend_context *context,
                                  gfx_linear_allocator *state_allocator, gfx_linear_allocator *scratch_allocator,
                                  const void *link_data, const gfx_capture_request *capture, uint8_t build_bindings,
                                  uint8_t reflection_wanted, uint8_t winding_flip, uint8_t tessellation,
                                  uint8_t internal, gfx_program *program)
{
    // The GPU identity stays all zero when there is no context or no properties can be read.
    memset(build, 0, sizeof *build);
    build->context = context;
    build->state_allocator = state_allocator;
    build->scratch_allocator = scratch_allocator;
    build->link_data = link_data;
    build->capture = capture;
    build->program = program;
    build->build_bindings = build_bindings;
    build->winding_flip = winding_flip;
    build->tessellation = tessellation;
    build->internal = internal;
    if (context != nullptr && context->ctx != nullptr) {
        const base_gpu_props *props = base_get_gpu_props(context->ctx);
        if (props != nullptr)
            build->gpu = {props->product_id, props->major_revision, props->minor_revision};
    }
    // The only step that can fail. The block's 600 bytes are six roots of 96 bytes (576) followed
    // by six words of 4 bytes (24).
    if (reflection_wanted) {
        auto *reflection = static_cast<uint8_t *>(
            gfx_linear_allocator_alloc_tracked(scratch_allocator, GFX_PROGRAM_REFLECTION_SIZE, 8));
        if (reflection == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        memset(reflection, 0, GFX_PROGRAM_REFLECTION_SIZE);
        build->reflection = reflection;
        program->reflection = reflection;
    }
    return GFX_STATUS_OK;
}

// Takes over each stage the source has. When two sources carry the same stage, the one merged
// later replaces the earlier one. The copies are shallow: compiled records, interfaces and layer
// counts stay in the source's memory, which must outlive the target, and no code reference is
// added.
void gfx_program_merge(gfx_program *target, const gfx_program *source)
{
    for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++) {
        if (!gfxp_has(source, s))
            continue;
        switch (s) {
        case CPOM_GPU_STAGE_COMPUTE:
            target->workgroup_local_size = source->workgroup_local_size;
            memcpy(target->workgroup_size, source->workgroup_size, sizeof target->workgroup_size);
            break;
        case CPOM_GPU_STAGE_VERTEX:
            target->vertex_flag = source->vertex_flag;
            memcpy(target->vertex_input_kinds, source->vertex_input_kinds, sizeof target->vertex_input_kinds);
            target->views = source->views;
            break;
        case CPOM_GPU_STAGE_TESS_CONTROL:
            // The output size comes from the control stage alone; the evaluation case merges just
            // the shared modes.
            target->tess_output_size = source->tess_output_size;
            gfxp_merge_tessellation(target, source);
            break;
        case CPOM_GPU_STAGE_TESS_EVALUATION:
            gfxp_merge_tessellation(target, source);
            break;
        case CPOM_GPU_STAGE_GEOMETRY:
            target->geometry_invocations = source->geometry_invocations;
            target->geometry_max_vertices = source->geometry_max_vertices;
            target->geometry_input = source->geometry_input;
            target->geometry_output = source->geometry_output;
            target->geometry_layered = source->geometry_layered;
            target->geometry_has_counts = source->geometry_has_counts;
            target->geometry_vertex_count = source->geometry_vertex_count;
            target->geometry_primitives = source->geometry_primitives;
            target->geometry_layer_counts = source->geometry_layer_counts;
            target->geometry_layer_count = source->geometry_layer_count;
            break;
        default:
            break;
        }
        target->storage_slot_count = source->storage_slot_count;
        target->storage_slots = source->storage_slots;
        if (target->reflection != nullptr && source->reflection != nullptr) {
            // Roots lie at 96 * s and language words at 576 + 4 * s. For stage 2 that is byte 192
            // and byte 584.
            memcpy(target->reflection + 96 * s, source->reflection + 96 * s, 96);
            memcpy(target->reflection + 576 + 4 * s, source->reflection + 576 + 4 * s, 4);
        }
        // Layouts are merged slot by slot, and a null slot in the source leaves the target's
        // layout in place.
        for (uint32_t l = 0; l < GFX_PROGRAM_SET_LAYOUTS; l++)
            if (source->set_layouts[l] != nullptr)
                target->set_layouts[l] = source->set_layouts[l];
        // The block is copied whole, but its `compiled` pointer still refers to the source's
        // records. Clearing code_count through one program therefore shows in the other as well.
        target->stages[s] = source->stages[s];
        target->stage_mask |= 1u << s;
    }
}

// Picks the record for the stage's place in the program. The second one is used when a further
// geometry-side stage follows: vertex before evaluation or geometry, and evaluation before
// geometry. A vertex stage with two records uses record 1 if a geometry stage is present and
// record 0 if only a fragment stage follows. Null means that the stage has no record.
gfx_compiled_stage *gfx_program_stage_compiled(gfx_program *program, uint32_t stage)
{
    if (stage >= GFX_PROGRAM_STAGES)
        return nullptr;
    gfx_stage_block &block = program->stages[stage];
    if (block.compiled_count == 0)
        return nullptr;
    // With a single record the choice falls back to record 0, whatever stages follow.
    bool second = block.compiled_count >= 2 &&
                  ((stage == CPOM_GPU_STAGE_VERTEX && (gfxp_has(program, CPOM_GPU_STAGE_TESS_EVALUATION) ||
                                                       gfxp_has(program, CPOM_GPU_STAGE_GEOMETRY))) ||
                   (stage == CPOM_GPU_STAGE_TESS_EVALUATION && gfxp_has(program, CPOM_GPU_STAGE_GEOMETRY)));
    return &block.compiled[second ? 1 : 0];
}

// Drops the references the program itself holds, not those a state has retained. Stages missing
// from stage_mask are skipped.
void gfx_program_release_code(gfx_program *program)
{
    for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++) {
        if (!gfxp_has(program, s))
            continue;
        gfx_stage_block &block = program->stages[s];
        for (uint64_t r = 0; r < block.compiled_count; r++) {
            gfx_compiled_stage &record = block.compiled[r];
            for (uint32_t i = 0; i < record.code_count; i++)
                gfx_shader_code_release(record.codes[i]);
            // Resetting the count makes a second call harmless, but it also means the record no
            // longer lists its codes. A state that needs them must be built before this.
            record.code_count = 0;
        }
    }
}

// Works on a partly built state as well, since code_count covers exactly the references taken so
// far. The variants and the resource layout are left to the allocator they came from.
void gfx_program_state_release(gfx_program_state *state)
{
    for (uint64_t i = 0; i < state->code_count; i++)
        gfx_shader_code_release(state->codes[i]);
    if (state->codes != nullptr)
        gfx_host_free(state->code_allocator, state->codes);
    // The cleared fields let a repeated release find nothing to drop or free.
    state->codes = nullptr;
    state->code_count = 0;
    state->code_capacity = 0;
}

uint32_t gfx_program_state_build(gfx_program_state *out, gfx_backend_context *context,
                                 gfx_linear_allocator *state_allocator, gfx_linear_allocator *scratch_allocator,
                                 gfx_program *program, uint8_t primitive_type, const void *link_data,
                                 uint32_t view_mask, uint8_t build_layout, uint8_t flag)
{
    // The variants keep what this builds, links included: nothing goes to
    // the scratch allocator.
    (void)scratch_allocator;
    // Comes before any step that can fail, so that the caller can pass `out` to
    // gfx_program_state_release after every error return. This function does not clean up after
    // itself.
    memset(out, 0, sizeof *out);
    // The state keeps a pointer to the context's allocator and frees its code array through it, so
    // the context must outlive the state.
    out->code_allocator = &context->host_allocator;
    out->code_growth = gfxp_code_growth;
    gfx_build_context build;
    memset(&build, 0, sizeof build);
    if (context->ctx != nullptr) {
        const base_gpu_props *props = base_get_gpu_props(context->ctx);
        if (props != nullptr)
            build.gpu = {props->product_id, props->major_revision, props->minor_revision};
    }

    // 1. The resource layout: one pipeline layout per stage.
    if (build_layout) {
        auto *layout = static_cast<gfx_resource_layout *>(
            gfx_linear_allocator_alloc_tracked(state_allocator, sizeof(gfx_resource_layout), 8));
        if (layout == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        memset(layout, 0, sizeof *layout);
        // Layouts of stages that add nothing keep this unset type, unless the initialization that
        // follows changes it.
        for (gfx_pipeline_layout &pl : layout->layouts)
            pl.type = GFX_PIPELINE_LAYOUT_UNSET;
        gfx_resource_layout_init(layout, GFX_RESOURCE_LAYOUT_PER_STAGE);
        out->resource_layout = layout;
        for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++) {
            if (!gfxp_has(program, s))
                continue;
            // A stage without a set layout is skipped, not treated as an error.
            const gfx_descriptor_set_layout *set = program->set_layouts[gfxp_layout_slot(s)];
            if (set == nullptr)
                continue;
            uint32_t index = gfxp_layout_slot(s);
            uint32_t status = gfx_resource_layout_add(layout, state_allocator, &set, &index, 1, 0, 2, s);
            if (status != 0)
                return status;
        }
    }

    // 2. One variant per fragment record.
    uint64_t n =
        gfxp_has(program, CPOM_GPU_STAGE_FRAGMENT) ? program->stages[CPOM_GPU_STAGE_FRAGMENT].compiled_count : 0;
    // Programs without fragment records, such as compute programs, still get one variant. That
    // also makes reading variants[0] at the end valid.
    if (n == 0)
        n = 1;
    auto *variants = static_cast<gfx_program_variant *>(
        gfx_linear_allocator_alloc_tracked(state_allocator, n * sizeof(gfx_program_variant), 8));
    if (variants == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    memset(variants, 0, n * sizeof(gfx_program_variant));
    out->variants = variants;
    out->variant_count = n;

    // 3. Consecutive stages must fit together; their interfaces are linked.
    gfx_stage_link links[GFX_STAGE_LINKS];
    uint32_t link_count = 0;
    // Holds the last stage present, or -1 before the first one. Absent stages are passed over, so
    // a program of vertex and fragment stages gets a single link that joins the two directly.
    int32_t previous = -1;
    for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++) {
        if (!gfxp_has(program, s))
            continue;
        if (previous >= 0) {
            const gfx_stage_block &a = program->stages[previous], &b = program->stages[s];
            // Linked stages must have been compiled for the same GPU core and revision and from
            // the same language. This matters for combined programs, whose stages come from
            // separate builds.
            if (a.core != b.core || a.major != b.major || a.minor != b.minor || a.language != b.language)
                return GFX_STATUS_FAILED;
            // Five graphics stages in a row have four joins, which is what the array holds.
            if (link_count < GFX_STAGE_LINKS) {
                uint32_t status =
                    gfx_program_link_stages(links, &link_count, state_allocator, s, uint32_t(previous), &b, &a);
                if (status != 0)
                    return status;
            }
        }
        previous = int32_t(s);
    }

    // 4. Room for every code reference the variants take.
    uint64_t references = 0;
    // This walk has to select the same records as the variant loop below, or gfxp_retain_codes
    // runs out of room. Stages shared by the variants count once per variant: with two fragment
    // records of one code each and a vertex record of three codes, the total is 2 * (3 + 1) = 8.
    for (uint64_t k = 0; k < n; k++)
        for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++)
            if (gfxp_has(program, s))
                if (gfx_compiled_stage *record = gfxp_variant_record(program, s, k))
                    references += record->code_count;
    if (references != 0) {
        // Rounds up to a multiple of 64: 8 references get room for 64, and 65 get room for 128.
        uint64_t capacity = (references + gfxp_code_growth - 1) / gfxp_code_growth * gfxp_code_growth;
        out->codes = static_cast<gfx_shader_code **>(
            gfx_host_alloc(out->code_allocator, capacity * sizeof(gfx_shader_code *), 8));
        if (out->codes == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        out->code_capacity = capacity;
    }

    // 5. The variants.
    for (uint64_t k = 0; k < n; k++) {
        gfx_variant_desc desc;
        gfxp_variant_desc(&desc, program, &build);
        desc.primitive_type = primitive_type;
        desc.link_data = link_data;
        desc.view_mask = view_mask;
        desc.flag = flag;
        // The links are copied by value, but their record arrays are shared by all variants. That
        // is why they were allocated from the state allocator and not from scratch.
        memcpy(desc.links, links, sizeof links);
        desc.link_count = link_count;
        uint32_t c = 0;
        for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++) {
            if (!gfxp_has(program, s))
                continue;
            gfx_compiled_stage *record = gfxp_variant_record(program, s, k);
            if (record == nullptr)
                continue;
            // Programs are filed by shader kind, not by stage, since one stage can contribute up
            // to three. Kinds outside the table are ignored.
            for (uint32_t i = 0; i < record->program_count && i < GFX_COMPILED_PROGRAMS; i++)
                if (record->kinds[i] < GFX_SHADER_KINDS)
                    desc.programs[record->kinds[i]] = record->programs[i];
            // Collects the class bits of all stages into an index from 0 to 3. A vertex record
            // with bit 0 and a fragment record with bit 1 give class 3.
            c |= record->class_bits & 3u;
        }
        // A second pass is needed because fsha_flags is indexed by the class, which is known only
        // after every stage has been looked at.
        for (uint32_t s = 0; s < GFX_PROGRAM_STAGES; s++) {
            if (!gfxp_has(program, s))
                continue;
            gfx_compiled_stage *record = gfxp_variant_record(program, s, k);
            if (record == nullptr)
                continue;
            out->fsha_flags[s][c] = record->fsha_flags;
            // References are taken before the variant is initialized. If a later step fails they
            // are already listed in `out`, where the caller's release finds them.
            uint32_t status = gfxp_retain_codes(out, record);
            if (status != 0)
                return status;
        }
        uint32_t status = gfx_program_init(&variants[k], &desc, state_allocator);
        if (status != 0)
            return status;
        // When two variants fall into the same class, the later one takes the entry. Entries whose
        // class_mask bit is clear are zero and must not be read as variant 0.
        out->class_variants[c] = uint32_t(k);
        out->class_mask |= 1u << c;
    }

    // 6.
    out->first_word = variants[0].resource_max;
    out->vertex_output_size = variants[0].vertex_output_size;
    // Copied only when a layout was built here. Otherwise the caller supplies the set layouts or
    // leaves them null.
    if (out->resource_layout != nullptr)
        memcpy(out->set_layouts, program->set_layouts, sizeof out->set_layouts);
    return GFX_STATUS_OK;
}

uint32_t gfx_program_build_monolithic(const gfx_program_builder *builder, gfx_linear_allocator *state_allocator,
                                      gfx_linear_allocator *scratch_allocator, gfx_program_state *out)
{
    // With a fixed layout neither the stage bindings nor a resource layout are built; the caller's
    // own are put in afterwards.
    bool fixed = builder->fixed_layout != nullptr;
    gfx_program *program = nullptr;
    uint32_t status = gfxp_build_program(builder, state_allocator, scratch_allocator, !fixed, 0, &program);
    if (status != 0)
        return status;
    status =
        gfx_program_state_build(out, builder->context, state_allocator, scratch_allocator, program, gfxp_primitive_any,
                                nullptr, gfxp_view_mask(program->views), !fixed, builder->state_flag);
    // This has to follow the state build, which zeroes `out` and would wipe a layout stored
    // earlier. The fixed layout is borrowed, not copied.
    if (status == 0 && fixed) {
        out->resource_layout = builder->fixed_layout;
        memcpy(out->set_layouts, builder->fixed_set_layouts, sizeof out->set_layouts);
    }
    // Drops the references a failed build had already retained and frees their array.
    if (status != 0)
        gfx_program_state_release(out);
    // Runs on success and failure alike, and only after the state has taken its own references.
    // Released any earlier, a code used by this program alone could be destroyed before the state
    // retains it.
    gfx_program_release_code(program);
    return status;
}

// Builds the stages without a state, for a later gfx_program_combine. The single allocator serves
// as both state and scratch, because the program itself outlives the call. On success the program
// keeps its code references until gfx_program_release_code is called on it.
uint32_t gfx_program_create(const gfx_program_builder *builder, gfx_linear_allocator *allocator,
                            gfx_program_created *out)
{
    memset(out, 0, sizeof *out);
    gfx_program *program = nullptr;
    uint32_t status = gfxp_build_program(builder, allocator, allocator, 1, 0, &program);
    if (status != 0)
        return status;
    out->program = program;
    // The set layouts are repeated beside the program as pointers, so both refer to the same
    // objects.
    memcpy(out->set_layouts, program->set_layouts, sizeof out->set_layouts);
    return GFX_STATUS_OK;
}

uint32_t gfx_program_combine(const gfx_program_combine_list *list, gfx_linear_allocator *state_allocator,
                             gfx_linear_allocator *scratch_allocator, gfx_program_state *out)
{
    // Lives on the stack for this call only. The merge fills it with pointers into the source
    // programs, and the state build copies the values it needs out of it.
    gfx_program combined;
    gfx_program_clear(&combined);
    uint32_t count = list->count < GFX_PROGRAM_STAGES ? list->count : GFX_PROGRAM_STAGES;
    // Null entries are allowed and skipped. The list order matters only if two programs carry the
    // same stage or both give a shared value, in which case the later one wins.
    for (uint32_t i = 0; i < count; i++)
        if (list->programs[i] != nullptr)
            gfx_program_merge(&combined, list->programs[i]);
    // The combined program is not released afterwards, unlike in the other entry points: its code
    // references belong to the source programs, which can be combined again.
    uint32_t status = gfx_program_state_build(out, list->context, state_allocator, scratch_allocator, &combined,
                                              gfxp_primitive_any, nullptr, gfxp_view_mask(combined.views), 1, 0);
    if (status != 0)
        gfx_program_state_release(out);
    return status;
}

// Follows the monolithic path with the bindings and the resource layout switched off and the
// internal flag set. The state's resource_layout and set_layouts therefore stay null.
uint32_t gfx_program_create_internal(const gfx_program_builder *builder, gfx_linear_allocator *state_allocator,
                                     gfx_linear_allocator *scratch_allocator, gfx_program_state *out)
{
    gfx_program *program = nullptr;
    uint32_t status = gfxp_build_program(builder, state_allocator, scratch_allocator, 0, 1, &program);
    // gfxp_build_program has already dropped its references on failure, and `out` has not been
    // written yet, so there is nothing to release here.
    if (status != 0)
        return status;
    status = gfx_program_state_build(out, builder->context, state_allocator, scratch_allocator, program,
                                     gfxp_primitive_any, nullptr, gfxp_view_mask(program->views), 0, 0);
    if (status != 0)
        gfx_program_state_release(out);
    // The temporary program gives up its references in either case; after a success the state's
    // own keep the code alive.
    gfx_program_release_code(program);
    return status;
}

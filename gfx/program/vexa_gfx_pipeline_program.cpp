// The pipeline's view of a built program variant.

#include <string.h>

#include "gfx/draw/vexa_gfx_pipeline.h"
#include "gfx/program/vexa_gfx_program.h"

namespace {

// The outputs of `stage` are the varyings of the table of the link it
// produces: its buffers, and the descriptors after its attributes.
gfx_stage_outputs gfxp_stage_outputs(const gfx_program_variant *variant, uint32_t stage)
{
    // Starts zeroed, so a stage that produces no link, for example one that is absent, reports
    // null addresses and a count of 0.
    gfx_stage_outputs o = {};
    const uint32_t count = variant->table_count < GFX_STAGE_LINKS ? variant->table_count : GFX_STAGE_LINKS;
    for (uint32_t t = 0; t < count; t++) {
        // links[t] and tables[t] describe the same link, so the index of the matching producer
        // picks the table. The first match ends the search.
        if (variant->desc.links[t].producer != stage)
            continue;
        const gfx_stage_table &table = variant->tables[t];
        o.abd = reinterpret_cast<uintptr_t>(table.buffers);
        o.abd_count = table.buffers != nullptr ? table.buffer_count : 0u;
        // With an attribute_count of 3 the address is that of descriptors[3], the first entry past
        // the attributes.
        o.ad =
            table.descriptors != nullptr ? reinterpret_cast<uintptr_t>(table.descriptors + table.attribute_count) : 0;
        o.semantics = table.buffers != nullptr ? reinterpret_cast<uintptr_t>(table.buffer_kinds) : 0;
        break;
    }
    return o;
}

// Fills `f` in place and leaves the capture fields untouched when nothing is captured, so the
// caller must pass zeroed facts.
void gfxp_pass_facts(gfx_program_pass_facts *f, const gfx_program_variant *variant, uint32_t slot_mask)
{
    const gfx_variant_desc &d = variant->desc;
    f->spacing = d.tess_modes[1];
    f->clockwise = d.tess_modes[2];
    f->layered = d.geometry_modes[2];
    f->control_output_vertices = d.tess_output_size;
    // A count of 0 means the program gave none, and counts as one invocation.
    f->geometry_invocations = d.geometry_invocations != 0 ? d.geometry_invocations : 1u;
    f->vertex = gfxp_stage_outputs(variant, CPOM_GPU_STAGE_VERTEX);
    f->control = gfxp_stage_outputs(variant, CPOM_GPU_STAGE_TESS_CONTROL);
    f->eval = gfxp_stage_outputs(variant, CPOM_GPU_STAGE_TESS_EVALUATION);
    f->geometry = gfxp_stage_outputs(variant, CPOM_GPU_STAGE_GEOMETRY);
    // The last stage before the fragment stage.
    uint32_t last = CPOM_GPU_STAGE_VERTEX;
    // Geometry is tested first because it runs after tessellation: with both slots present its
    // outputs are the ones that reach the fragment stage.
    if (slot_mask & (1u << GFX_PIPELINE_SLOT_GEOMETRY))
        last = CPOM_GPU_STAGE_GEOMETRY;
    else if (slot_mask & (1u << GFX_PIPELINE_SLOT_TESS_EVAL))
        last = CPOM_GPU_STAGE_TESS_EVALUATION;
    f->last = gfxp_stage_outputs(variant, last);
    if (variant->capture_output_count != 0) {
        // Only the address of the outputs is kept, while the strides are copied. The variant must
        // therefore outlive these facts.
        f->capture_outputs = variant->capture_outputs;
        f->capture_output_count = variant->capture_output_count;
        memcpy(f->capture_strides, variant->capture_strides, sizeof f->capture_strides);
    }
}

} // namespace

void gfx_pipeline_program_from_variant(gfx_pipeline_program *out, const gfx_program_variant *variant)
{
    memset(out, 0, sizeof *out);
    for (uint32_t k = 0; k < GFX_PIPELINE_SLOTS && k < GFX_PROGRAM_SLOTS; k++) {
        const gfx_shader_program *p = variant->programs[k];
        // A slot counts only with both its flag bit and a program record; slot_mask is built from
        // that, and the tests below read it instead of slot_flags.
        if ((variant->slot_flags >> k & 1u) == 0 || p == nullptr)
            continue;
        out->slot_mask |= 1u << k;
        out->properties[k] = p->flags;
        // The shader descriptor carries the stage's register allocation.
        if (p->descriptor != nullptr) {
            out->storage_byte[k] = p->descriptor[18];
            out->storage_address[k] = reinterpret_cast<uintptr_t>(p->descriptor);
        }
        // One size serves all slots, so the largest request wins: 16, 64 and 32 bytes give 64.
        if (p->tls_size > out->tls_bytes)
            out->tls_bytes = p->tls_size;
    }
    const gfx_variant_desc &d = variant->desc;
    if (out->slot_mask & (1u << GFX_PIPELINE_SLOT_TESS_CONTROL | 1u << GFX_PIPELINE_SLOT_TESS_EVAL)) {
        out->set_flags |= GFX_PROGRAM_SET_TESSELLATION;
        // An unset domain becomes 1. This must come before tess_triangles, which is derived from
        // the resolved domain.
        out->tess_domain = d.tess_modes[0] == GFX_TESS_MODE_UNSET ? 1 : d.tess_modes[0];
        out->tess_point_mode = d.tess_modes[3];
        out->tess_points = d.tess_modes[3];
        out->tess_triangles = out->tess_domain != GFX_TESS_DOMAIN_ISOLINES;
    }
    if (out->slot_mask & (1u << 6 | 1u << GFX_PIPELINE_SLOT_COUNTING | 1u << GFX_PIPELINE_SLOT_GEOMETRY)) {
        out->set_flags |= GFX_PROGRAM_SET_GEOMETRY;
        out->geometry_output = d.geometry_modes[1];
    }

    // A mask of 0 still draws one view; 0b101 counts as two.
    const uint32_t views = variant->view_mask == 0 ? 1u : uint32_t(__builtin_popcount(uint32_t(variant->view_mask)));
    for (uint32_t t = 0; t < variant->table_count && t < GFX_STAGE_LINKS; t++) {
        const gfx_stage_table &table = variant->tables[t];
        // Tables need per-draw attributes when special outputs are written or when at least two
        // views are drawn.
        uint32_t per_draw = table.special_written != 0 || views >= 2 ? GFX_STAGE_TABLE_PER_DRAW_ATTRIBUTES : 0;
        gfx_stage_table_requirements(&table, per_draw, &out->table_requirements);
    }
    out->ubo.view_mask = uint32_t(variant->view_mask);
    // Starting at -1 makes a program without uniform buffers come out at just the reserved count;
    // a highest index of 2 adds three.
    int32_t last = -1;
    for (const gfx_stage_limits &l : d.stages)
        if (l.last_uniform_buffer > last)
            last = l.last_uniform_buffer;
    out->ubo.uniform_buffer_count = GFX_RESERVED_UNIFORM_BUFFERS + uint32_t(last + 1);

    gfxp_pass_facts(&out->passes, variant, out->slot_mask);
    // Transform feedback goes through the capture pass whenever the link
    // gave outputs a capture buffer.
    out->capture = variant->capture_output_count != 0 ? 1 : 0;

    // These pointers are borrowed from the variant's fragment record, which has to stay alive as
    // long as `out` is used.
    const gfx_shader_program *fragment = variant->programs[GFX_PIPELINE_SLOT_FRAGMENT];
    if (fragment != nullptr && (out->slot_mask >> GFX_PIPELINE_SLOT_FRAGMENT & 1u) != 0) {
        out->fragment_render_state = fragment->descriptor;
        out->fragment_record = fragment;
        out->fragment_registers = fragment->registers;
    }
}

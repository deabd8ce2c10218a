// What a graphics pipeline copies of its create information, and the
// per-draw memory its program's tables need.

#include <string.h>

#include "gfx/draw/vexa_gfx_pipeline.h"

namespace {

// A view record for pipelines without a view mask: one view, no offsets.
const uint8_t gfxp_default_view_record[64] = {};

// Every pipeline reserves this block once, through the first gfxp_pipeline_add in
// gfx_pipeline_setup_fields.
constexpr uint32_t gfxp_fields_size = 152;
constexpr uint32_t gfxp_fields_alignment = 16;
constexpr uint32_t gfxp_table_alignment = 8;

// Polygon fill applies only where the rasteriser sees triangles.
bool gfxp_draws_triangles(const gfx_pipeline_create_info *info)
{
    const gfx_pipeline_program *p = info->program;
    // The last stage before the rasteriser decides: geometry output overrides tessellation, which
    // in turn overrides the input topology. Tessellation in point mode is no triangle source even
    // when tess_triangles is set.
    if (p->set_flags & GFX_PROGRAM_SET_GEOMETRY)
        return p->geometry_output == 2;
    if (p->set_flags & GFX_PROGRAM_SET_TESSELLATION)
        return p->tess_points == 0 && p->tess_triangles != 0;
    switch (info->input_assembly.topology) {
    case GFX_TOPOLOGY_TRIANGLES:
    case GFX_TOPOLOGY_TRIANGLE_STRIP:
    case GFX_TOPOLOGY_TRIANGLE_FAN:
    case GFX_TOPOLOGY_TRIANGLES_ADJACENCY:
    case GFX_TOPOLOGY_TRIANGLE_STRIP_ADJACENCY:
        return true;
    default:
        return false;
    }
}

void gfxp_add_ubo_table(gfx_mem_requirements *r, const gfx_pipeline_program *program)
{
    gfx_size_alignment ubo = {0, 0};
    gfx_stage_resources_ubo_table_size(&ubo, &program->ubo, program->per_view_records);
    // A zero size is skipped so that an empty table cannot raise the alignment.
    if (ubo.size != 0)
        gfxp_pipeline_add(r, uint32_t(ubo.size), uint32_t(ubo.alignment));
}

} // namespace

// Sizes are summed without rounding and the alignment is the largest seen: 152 bytes at 16
// followed by 32 bytes at 8 gives 184 bytes at 16.
void gfxp_pipeline_add(gfx_mem_requirements *requirements, uint32_t size, uint32_t alignment)
{
    requirements->gpu_size += size;
    if (requirements->gpu_alignment < alignment)
        requirements->gpu_alignment = alignment;
}

bool gfxp_pipeline_slot(const gfx_pipeline_program *program, uint32_t slot)
{
    return program != nullptr && (program->slot_mask >> slot & 1u) != 0;
}

// Requirements and extra_storage are added to rather than reset, so a fresh pipeline must arrive
// with both at zero. The program, variant list and view record are kept as pointers and must
// outlive the pipeline. info->program must not be null.
void gfx_pipeline_setup_fields(gfx_pipeline *pipeline, const gfx_pipeline_create_info *info)
{
    const gfx_pipeline_program *program = info->program;
    const gfx_pipeline_raster &raster = info->raster;

    const bool fills = gfxp_draws_triangles(info);
    // Mode 1 selects lines, 2 points, and 3 sets both flags.
    pipeline->line_fill = fills && (raster.polygon_mode == 1 || raster.polygon_mode == 3);
    pipeline->point_fill = fills && (raster.polygon_mode == 2 || raster.polygon_mode == 3);
    pipeline->dynamic = info->dynamic;
    pipeline->front_ccw = raster.front_ccw;
    pipeline->provoking_vertex = raster.provoking_vertex & 3u;
    // Must run before fragment_order is chosen below, which reads a field of the template built
    // here.
    gfx_pipeline_fragment_state_init(&pipeline->fragment, info, fills);

    pipeline->multisample = info->multisample;
    // Changes the pipeline's copy; the create information keeps its own flags.
    if ((info->multisample.flags & GFX_MULTISAMPLE_COVERAGE) &&
        (program->properties[GFX_PIPELINE_SLOT_FRAGMENT] & GFX_STAGE_PROP_SAMPLE_SHADING))
        pipeline->multisample.flags |= GFX_MULTISAMPLE_SAMPLE_SHADING;

    pipeline->raster_flag = (raster.flags & GFX_RASTER_FLAG) != 0;
    pipeline->option = 0;
    // The first non-zero option wins: 0, 5, 7 stores 5.
    for (uint8_t o : info->options)
        if (o != 0) {
            pipeline->option = o;
            break;
        }
    pipeline->line_width = raster.line_width;
    pipeline->line_words[0] = raster.line_words[0];
    pipeline->line_words[1] = raster.line_words[1];
    pipeline->blend_fragment_flags = info->blend != nullptr ? info->blend->fragment_flags : 0;
    pipeline->input_assembly = info->input_assembly;
    // Keeps bits 0, 1 and 6, so 0xFF becomes 0x43.
    pipeline->option_bits = info->option_bits & 0x43u;
    pipeline->program = program;

    // A non-zero order gives 0. Order 0 gives 1 for a program with the ordered property, and
    // otherwise 1 only while the template's multisample flag is clear.
    if (info->order == 0 && (program->properties[GFX_PIPELINE_SLOT_FRAGMENT] & GFX_STAGE_PROP_ORDERED) == 0)
        pipeline->fragment_order =
            gfx_desc_get(pipeline->fragment.variants[0].render_state, GFX_RS_MULTISAMPLE_FLAG) == 0;
    else
        pipeline->fragment_order = info->order == 0;

    pipeline->discard = raster.discard == 1;
    // Same rule as coverage_word in gfx_pipeline_fragment_state_init; change the two together.
    pipeline->coverage_word = raster.coverage_off == 1 ? 0 : (info->multisample.flags & GFX_MULTISAMPLE_COVERAGE) == 0;
    pipeline->raster_option = raster.option;
    pipeline->stage_kind =
        (program->set_flags & (GFX_PROGRAM_SET_STAGE_KIND | GFX_PROGRAM_SET_GEOMETRY)) || info->own_stage_kind ? 2 : 0;
    pipeline->view_mask = info->view_mask;
    // Falling back to the zeroed record keeps this pointer from ever being null.
    pipeline->view_record =
        info->view_mask != 0 && info->view_record != nullptr ? info->view_record : gfxp_default_view_record;
    pipeline->variants = info->variants;
    pipeline->variant_mask = info->variant_mask;

    gfx_mem_requirements *r = &pipeline->requirements;
    gfxp_pipeline_add(r, gfxp_fields_size, gfxp_fields_alignment);
    gfx_mem_requirements_merge(r, &program->table_requirements);
    // With variants present the tables of all non-null variants are summed and the base program's
    // own is left out. Mask 0b101 counts variants 0 and 2.
    if (info->variants != nullptr && info->variant_mask != 0) {
        for (uint32_t m = info->variant_mask; m != 0; m &= m - 1) {
            const gfx_pipeline_program *v = info->variants[__builtin_ctz(m)];
            if (v != nullptr)
                gfxp_add_ubo_table(r, v);
        }
    } else {
        gfxp_add_ubo_table(r, program);
    }

    if (program->set_flags & GFX_PROGRAM_SET_TESSELLATION) {
        pipeline->topology = info->input_assembly.topology;
        pipeline->output_class = program->tess_points ? 0 : (program->tess_triangles ? 4 : 2);
    } else {
        pipeline->output_class = info->input_assembly.topology;
    }

    // Takes the larger of the two needs, then adds the blend's: program 64, pipeline 128 and blend
    // 32 give 160.
    uint32_t storage = program->tls_bytes > pipeline->extra_storage ? program->tls_bytes : pipeline->extra_storage;
    pipeline->extra_storage = storage + (info->blend != nullptr ? info->blend->extra_storage : 0);

    if (program->set_flags & GFX_PROGRAM_SET_TESSELLATION)
        gfx_pipeline_add_tessellation(pipeline, info);
    if (program->set_flags & GFX_PROGRAM_SET_GEOMETRY)
        gfx_pipeline_add_geometry(pipeline, info);

    for (uint32_t entries : program->program_table_entries)
        if (entries != 0)
            gfxp_pipeline_add(r, 8 * entries + 8, gfxp_table_alignment);
}

// Pipeline descriptions of internal draws and what one draw takes of
// command memory.

#include "gfx/blit/vexa_blit_pipeline.h"

#include "gfx/draw/vexa_gfx_set_layout.h"

namespace {

// Per vertex buffer: 24 bytes of attribute buffer and attribute at 32-byte
// alignment, then the four vertices at 64-byte alignment.
constexpr uint32_t gfxp_vertex_slack = 128;
// The 48-byte viewport record at 32-byte alignment.
constexpr uint32_t gfxp_viewport_bytes = 80;
constexpr uint32_t gfxp_viewport_alignment = 32;
// Without knowing the texture's format, sizing assumes three planes for a
// single-sampled draw.
constexpr uint32_t gfxp_worst_planes = 3;

void gfxp_max(uint32_t *alignment, uint32_t value)
{
    if (*alignment < value)
        *alignment = value;
}

// Reserves for the worst start address: size plus alignment minus one, so a block fits wherever
// the cursor stands. With 100 bytes counted, a 48-byte block at alignment 32 gives 100 + 48 + 31 =
// 179. An empty block changes neither total.
void gfxp_add(uint32_t *size, uint32_t *alignment, const gfx_size_alignment &a)
{
    if (a.size == 0)
        return;
    const uint64_t align = a.alignment < 1 ? 1 : a.alignment;
    *size = gfx_mem_size_saturate(uint64_t(*size) + a.size + align - 1);
    gfxp_max(alignment, uint32_t(align));
}

} // namespace

// Sets the scalar fields only; both resource records keep their contents, which is why the owner
// zeroes the description first.
void gfx_pipeline_desc_init(gfx_pipeline_desc *desc, uint8_t vertex_components, uint8_t sample_count,
                            uint8_t texture_count, uint8_t image_count, uint32_t uniform_bytes)
{
    desc->uniform_bytes = uniform_bytes;
    desc->vertex_components = vertex_components;
    desc->sample_count = sample_count;
    if (image_count != 0) {
        desc->texture_count = image_count;
        desc->variant = 0;
    } else {
        desc->texture_count = texture_count;
        desc->variant = 1;
    }
}

void gfx_pipeline_desc_set_uniform_bytes(gfx_pipeline_desc *desc, uint32_t bytes)
{
    desc->uniform_bytes = bytes;
}

bool gfx_pipeline_desc_uses_images(const gfx_pipeline_desc *desc)
{
    // The texture count is tested too, because a zeroed description also has variant 0 and must
    // count as drawing without images.
    return desc->texture_count != 0 && desc->variant == 0;
}

const gfx_descriptor_set_layout *gfxp_pipeline_image_layout(uint32_t images)
{
    // The count itself is the index, so the table is read from entry 0 up to and including
    // GFX_BUILTIN_STORAGE_IMAGES.
    return &gfx_builtin_storage_image_layouts[images > GFX_BUILTIN_STORAGE_IMAGES ? GFX_BUILTIN_STORAGE_IMAGES
                                                                                  : images];
}

// Adds to the totals already in the requirement and never resets them, so several draws can be
// summed by repeated calls.
uint32_t gfx_pipeline_descriptor_size(const gfx_pipeline_desc *desc, gfx_mem_requirements *requirements,
                                      const gfx_program_variant *program)
{
    gfx_mem_requirements *r = requirements;
    const gfx_pipeline_desc none = {};
    const gfx_pipeline_desc &d = desc != nullptr ? *desc : none;
    if (program != nullptr) {
        gfx_program_fragment_info info;
        gfx_program_fragment_info_get(program, &info);
        // The program's own stage resources: its uniform-buffer table.
        gfx_size_alignment table = {0, 0};
        gfx_stage_resources_ubo_table_size(&table, &info.stage, 0);
        gfxp_add(&r->gpu_size, &r->gpu_alignment, table);

        const uint32_t words = info.constant_words;
        if (words != 0) {
            // Its push-uniform table, 8-byte aligned.
            gfxp_max(&r->gpu_alignment, 8);
            // The extra 8 bytes are room for aligning the table: 3 words take 24 + 8 = 32 bytes.
            r->gpu_size = gfx_mem_size_saturate(uint64_t(r->gpu_size) + 8u * uint64_t(words) + 8u);
        }

        gfx_size_alignment main = {0, 0};
        if (gfx_pipeline_desc_uses_images(&d)) {
            gfx_internal_resources_size(&main, 0, gfxp_pipeline_image_layout(d.texture_count));
        } else {
            gfx_size_alignment second = {0, 0};
            // A sample count of 0 is sized like 1, with the three-plane assumption.
            const uint32_t planes = d.sample_count <= 1 ? gfxp_worst_planes : 1;
            gfx_internal_resources_textures_size(&main, &second, 0, d.texture_count, d.sample_count, planes);
            if (d.texture_count != 0)
                gfxp_add(&r->arena_size, &r->arena_alignment, second);
        }
        gfxp_add(&r->gpu_size, &r->gpu_alignment, main);

        if (d.vertex_components != 0) {
            gfxp_max(&r->gpu_alignment, 64);
            // Four vertices of 4-byte floats take 16 bytes per component, so a two-component quad
            // adds 32 + 128 = 160 bytes.
            r->gpu_size += 16u * d.vertex_components + gfxp_vertex_slack;
        }
        if (d.uniform_bytes != 0) {
            r->gpu_size = gfx_mem_size_saturate(uint64_t(r->gpu_size) + d.uniform_bytes + 16u);
            // With a vertex buffer the alignment is already at least 64, which covers the
            // uniforms' 16.
            if (d.vertex_components == 0)
                gfxp_max(&r->gpu_alignment, 16);
        }
    }
    // Counted outside the program test, since the viewport is needed even without a program; an
    // empty requirement then ends at 80 bytes, alignment 32.
    gfxp_max(&r->gpu_alignment, gfxp_viewport_alignment);
    r->gpu_size += gfxp_viewport_bytes;
    return r->gpu_alignment;
}

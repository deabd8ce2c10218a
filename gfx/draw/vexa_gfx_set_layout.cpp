// Descriptor set layouts and the layouts of the internal programs.

#include "gfx/draw/vexa_gfx_set_layout.h"

#include <pthread.h>
#include <string.h>

// Rows are indexed by the kind's enum value, so their order must follow gfx_descriptor_kind.
// gfx_stage_resources_place_kind repeats these sizes and alignments as literals, so a changed row
// needs the same change there.
const gfx_descriptor_kind_info gfx_descriptor_kinds[GFX_DESC_KIND_COUNT] = {
    {2, 32, {{32, 32}, {1, 16}}},                             // sampler descriptor, side byte
    {5, 32, {{32, 32}, {16, 16}, {4, 16}, {24, 16}, {1, 1}}}, // texture descriptor and side arrays
    {3, 32, {{32, 32}, {16, 16}, {8, 8}}},                    // buffer pair, size record, attribute
    {1, 8, {{8, 8}}},                                         // uniform-buffer descriptor
    {2, 16, {{8, 16}, {4, 16}}},                              // address, size
    {1, 16, {{8, 16}}},                                       // address
    {1, 16, {{8, 16}}},                                       // the inline block's own descriptor
};

// Index n holds the layout with n bindings, hence the extra entry for the empty layout. The three
// arrays are zero until gfx_builtin_set_layouts_init has run.
gfx_descriptor_set_layout gfx_builtin_storage_buffer_layouts[GFX_BUILTIN_STORAGE_BUFFERS + 1];
gfx_descriptor_set_layout gfx_builtin_texture_layouts[GFX_BUILTIN_TEXTURES + 1];
gfx_descriptor_set_layout gfx_builtin_storage_image_layouts[GFX_BUILTIN_STORAGE_IMAGES + 1];

namespace {

// Divides instead of masking, so any nonzero alignment works, not just a power of two.
uint64_t gfxp_align_up(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// A binding's extent within its kind: descriptors, or units for kind 6.
uint64_t gfxp_binding_extent(const gfx_descriptor_binding &binding)
{
    // A partial unit takes a whole one: 20 bytes give (20 + 15) / 16 = 2 units. The count is
    // widened first so that the addition cannot wrap.
    if (binding.kind == GFX_DESC_INLINE_UNIFORMS)
        return (uint64_t{binding.count} + GFX_DESC_INLINE_UNIT - 1) / GFX_DESC_INLINE_UNIT;
    return binding.count;
}

uint32_t gfxp_saturate32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

} // namespace

// Padding follows each array, the last one included, so the size of the first j arrays is also the
// offset of array j. Three textures over all five arrays take 96 + 48 + 16 + 80 + 3 = 243 bytes;
// the 12 and 72 bytes of arrays 2 and 3 are rounded up to 16. An unknown kind gives 0, and an
// array_count that is too large is clamped.
uint64_t gfx_descriptor_kind_size(uint32_t kind, uint32_t array_count, uint64_t count)
{
    if (kind >= GFX_DESC_KIND_COUNT)
        return 0;
    const gfx_descriptor_kind_info &info = gfx_descriptor_kinds[kind];
    uint32_t n = array_count < info.array_count ? array_count : info.array_count;
    uint64_t size = 0;
    for (uint32_t j = 0; j < n; j++)
        size += gfxp_align_up(count * info.arrays[j].size, info.arrays[j].alignment);
    return size;
}

uint64_t gfx_descriptor_element_size(uint32_t kind, uint32_t array_index)
{
    if (kind >= GFX_DESC_KIND_COUNT)
        return 0;
    const gfx_descriptor_kind_info &info = gfx_descriptor_kinds[kind];
    // Kinds with one array ignore array_index, while the others return 0 for an index past their
    // last array.
    if (info.array_count == 1)
        return info.arrays[0].size;
    return array_index < info.array_count ? info.arrays[array_index].size : 0;
}

void gfx_descriptor_set_layout_init(gfx_descriptor_set_layout *layout, gfx_descriptor_binding *bindings,
                                    uint32_t binding_count, bool assign_offsets, uint8_t flags)
{
    if (bindings == nullptr)
        binding_count = 0;
    memset(layout->kinds, 0, sizeof(layout->kinds));
    layout->total_size = 0;
    layout->bindings = bindings;
    layout->binding_count = binding_count;
    layout->flags = flags;
    layout->kind_mask = 0;

    // Counts are kept in 64 bits so that caller offsets near the top of the
    // range saturate instead of wrapping to a small table.
    uint64_t counts[GFX_DESC_KIND_COUNT] = {};
    for (uint32_t i = 0; i < binding_count; i++) {
        gfx_descriptor_binding &binding = bindings[i];
        uint64_t extent = gfxp_binding_extent(binding);
        // A skipped binding keeps the offset it came with. The kind check also keeps the shift and
        // the index into counts below in range.
        if (extent == 0 || binding.kind >= GFX_DESC_KIND_COUNT)
            continue;
        layout->kind_mask |= static_cast<uint16_t>(1u << binding.kind);
        uint64_t &count = counts[binding.kind];
        if (assign_offsets) {
            // The running count is the next free descriptor of the kind: texture bindings of 2 and
            // 3 get offsets 0 and 2 and leave a count of 5, even with bindings of other kinds
            // between them.
            binding.offset = gfxp_saturate32(count);
            count += extent;
        } else if (binding.offset + extent > count) {
            // The count is the furthest end rather than the sum, so gaps take space: 4 descriptors
            // at offset 8 give a count of 12.
            count = binding.offset + extent;
        }
    }

    uint64_t position = 0;
    uint32_t alignment = 1;
    for (uint32_t k = 0; k < GFX_DESC_KIND_COUNT; k++) {
        uint32_t count = gfxp_saturate32(counts[k]);
        layout->kinds[k].count = count;
        if (count == 0)
            continue;
        const gfx_descriptor_kind_info &info = gfx_descriptor_kinds[k];
        // Three samplers end at 96 + 16 = 112, so a texture block after them starts at 128.
        position = gfxp_align_up(position, info.block_alignment);
        layout->kinds[k].offset = gfxp_saturate32(position);
        // The kind table lists just the 8-byte descriptor of an inline block, so the data size has
        // to come from the unit.
        if (k == GFX_DESC_INLINE_UNIFORMS)
            position += uint64_t{GFX_DESC_INLINE_UNIT} * count;
        else
            position += gfx_descriptor_kind_size(k, info.array_count, count);
        if (info.block_alignment > alignment)
            alignment = info.block_alignment;
    }
    layout->alignment = static_cast<uint16_t>(alignment);
    // The total is not rounded up to the set's alignment, so placing sets back to back needs
    // padding between them.
    layout->total_size = position;
}

namespace {

// All layouts of a family share one bindings array, and layout n sees its first n entries. Each
// pass assigns the same offsets 0 to n-1 again, so the layouts built earlier stay valid. The array
// must outlive the layouts, and `layouts` needs size + 1 entries.
void gfxp_builtin_family_init(gfx_descriptor_set_layout *layouts, gfx_descriptor_binding *bindings, uint32_t size,
                              gfx_descriptor_kind kind)
{
    gfx_descriptor_set_layout_init(&layouts[0], bindings, 0, true, 0);
    for (uint32_t n = 1; n <= size; n++) {
        gfx_descriptor_binding &binding = bindings[n - 1];
        memset(&binding, 0, sizeof(binding));
        binding.offset = GFX_DESC_NONE;
        binding.count = 1;
        binding.linked_binding = GFX_DESC_NONE;
        binding.stage_mask = GFX_DESC_ALL_STAGES;
        binding.kind = kind;
        gfx_descriptor_set_layout_init(&layouts[n], bindings, n, true, 0);
    }
}

gfx_descriptor_binding gfxp_builtin_storage_buffer_bindings[GFX_BUILTIN_STORAGE_BUFFERS];
gfx_descriptor_binding gfxp_builtin_texture_bindings[GFX_BUILTIN_TEXTURES];
gfx_descriptor_binding gfxp_builtin_storage_image_bindings[GFX_BUILTIN_STORAGE_IMAGES];

void gfxp_builtin_set_layouts_build(void)
{
    gfxp_builtin_family_init(gfx_builtin_storage_buffer_layouts, gfxp_builtin_storage_buffer_bindings,
                             GFX_BUILTIN_STORAGE_BUFFERS, GFX_DESC_STORAGE_BUFFER);
    gfxp_builtin_family_init(gfx_builtin_texture_layouts, gfxp_builtin_texture_bindings, GFX_BUILTIN_TEXTURES,
                             GFX_DESC_TEXTURE);
    gfxp_builtin_family_init(gfx_builtin_storage_image_layouts, gfxp_builtin_storage_image_bindings,
                             GFX_BUILTIN_STORAGE_IMAGES, GFX_DESC_STORAGE_IMAGE);
}

pthread_once_t gfxp_builtin_set_layouts_once = PTHREAD_ONCE_INIT;

} // namespace

// Guarded so that a later call (a second loader, a test) never rewrites the
// layouts while other threads read them.
void gfx_builtin_set_layouts_init(void)
{
    // A thread that arrives during the build waits for it, so the layouts are complete whenever
    // this returns.
    pthread_once(&gfxp_builtin_set_layouts_once, gfxp_builtin_set_layouts_build);
}

// Pipeline layouts and the resource layout of a program.

#include "gfx/draw/vexa_gfx_pipeline_layout.h"

#include <string.h>

#include "gfx/core/vexa_gfx_context.h"

namespace {

// More sets than the per-kind lists hold, an index without a record, a
// missing layout or an index given twice would write outside the record or
// number one set's bindings twice.
bool gfxp_pipeline_sets_valid(const gfx_descriptor_set_layout *const *set_layouts, const uint32_t *set_indices,
                              uint32_t set_count)
{
    // Checked first, so that the loop below reads at most five entries of two arrays known to be
    // present.
    if (set_count > GFX_PIPELINE_MAX_SETS || set_layouts == nullptr || set_indices == nullptr)
        return false;
    // One bit per set index already met. Indices {2, 0, 2} leave bits 2 and 0 set, and the second
    // 2 is refused.
    uint32_t seen = 0;
    for (uint32_t j = 0; j < set_count; j++) {
        uint32_t s = set_indices[j];
        // The range test has to come first: it keeps the shift below within the six slots.
        if (s >= GFX_PIPELINE_SET_SLOTS || (seen & (1u << s)) != 0 || set_layouts[j] == nullptr)
            return false;
        seen |= 1u << s;
    }
    return true;
}

// Keeps each set once per kind, in the order added. With at most five validated sets, the list of
// five cannot overflow.
void gfxp_kind_add_set(gfx_pipeline_layout_kind &kind, uint32_t set_index)
{
    for (uint32_t i = 0; i < kind.set_count; i++) {
        if (kind.sets[i] == set_index)
            return;
    }
    kind.sets[kind.set_count++] = static_cast<uint8_t>(set_index);
}

// An inline block is numbered only when it has data: the per-draw merge
// copies the descriptors of blocks with a non-zero count, in this order.
bool gfxp_is_numbered_inline(const gfx_descriptor_binding &binding)
{
    return binding.kind == GFX_DESC_INLINE_UNIFORMS && binding.offset != GFX_DESC_NONE && binding.count != 0;
}

// Each binding's linked entry is its linked binding's first index.
void gfxp_set_fill_links(gfx_pipeline_layout_set &set, const gfx_descriptor_set_layout &set_layout)
{
    for (uint32_t i = 0; i < set.binding_count; i++) {
        uint32_t linked = set_layout.bindings[i].linked_binding;
        // A linked binding outside the set gives GFX_DESC_NONE. The value is a copy, so it must be
        // filled again whenever binding_indices changes.
        set.linked_indices[i] = linked < set.binding_count ? set.binding_indices[linked] : GFX_DESC_NONE;
    }
}

} // namespace

uint32_t gfx_pipeline_layout_init(gfx_pipeline_layout *layout, gfx_linear_allocator *allocator,
                                  const gfx_descriptor_set_layout *const *set_layouts, const uint32_t *set_indices,
                                  uint32_t set_count, uint8_t flag, uint8_t type)
{
    // A layout without sets skips the check, so both arrays may then be null.
    if (set_count != 0 && !gfxp_pipeline_sets_valid(set_layouts, set_indices, set_count))
        return GFX_STATUS_FAILED;
    layout->set_count = set_count;
    layout->flag = flag;
    layout->type = type == 1 ? 0 : type;
    layout->set_mask = 0;
    // With no sets, only the count, flag, type and set mask are written; the kind records,
    // kind_mask and layout_flags keep what they held.
    if (set_count == 0)
        return GFX_STATUS_OK;
    layout->layout_flags = 0;
    memset(layout->kinds, 0, sizeof(layout->kinds));

    // Next free index of each kind, carried from set to set. If the first set has three uniform
    // buffers they take 14 to 16, and the next set starts at 17.
    uint32_t counters[GFX_DESC_KIND_COUNT] = {};
    counters[GFX_DESC_UNIFORM_BUFFER] = GFX_RESERVED_UNIFORM_BUFFERS;
    uint32_t inline_blocks = 0;
    for (uint32_t j = 0; j < set_count; j++) {
        uint32_t s = set_indices[j];
        const gfx_descriptor_set_layout &set_layout = *set_layouts[j];
        gfx_pipeline_layout_set &set = layout->sets[s];
        layout->set_mask |= 1u << s;
        // A set without bindings leaves the loop with these values, so its last indices read as
        // absent.
        for (uint32_t &last : set.last_indices)
            last = GFX_DESC_NONE;
        uint32_t binding_count = set_layout.bindings != nullptr ? set_layout.binding_count : 0;
        if (binding_count == 0)
            continue;
        // One allocation serves both arrays, the linked half after the index half: three bindings
        // take 24 bytes and the links start at element 3. The 64-bit product cannot wrap.
        auto *arrays = static_cast<uint32_t *>(
            gfx_linear_allocator_alloc_tracked(allocator, uint64_t{binding_count} * 2 * sizeof(uint32_t), 4));
        if (arrays == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        set.binding_indices = arrays;
        set.linked_indices = arrays + binding_count;
        set.binding_count = binding_count;

        for (uint32_t i = 0; i < binding_count; i++) {
            const gfx_descriptor_binding &binding = set_layout.bindings[i];
            uint32_t index = GFX_DESC_NONE;
            if (binding.kind == GFX_DESC_INLINE_UNIFORMS) {
                if (gfxp_is_numbered_inline(binding))
                    index = inline_blocks++;
            } else if (binding.kind < GFX_DESC_INLINE_UNIFORMS && binding.offset != GFX_DESC_NONE) {
                index = binding.offset + counters[binding.kind];
            }
            set.binding_indices[i] = index;
        }
        // Runs after the bindings are numbered, because their offsets are relative to the counters
        // as they stood before this set.
        for (uint32_t k = 0; k < GFX_DESC_INLINE_UNIFORMS; k++) {
            uint32_t count = set_layout.kinds[k].count;
            layout->kinds[k].total_count += count;
            counters[k] += count;
            // Cumulative: a set with no uniform buffers that follows one ending at 16 also records
            // 16.
            set.last_indices[k] = counters[k] - 1;
            set.counts[k] = count;
            if (count != 0)
                gfxp_kind_add_set(layout->kinds[k], s);
        }
        uint32_t units = set_layout.kinds[GFX_DESC_INLINE_UNIFORMS].count;
        layout->kinds[GFX_DESC_INLINE_UNIFORMS].total_count += units;
        // For now a count of the blocks up to this set, not an index. It counts blocks, while the
        // totals around it count units.
        set.last_indices[GFX_DESC_INLINE_UNIFORMS] = inline_blocks;
        set.counts[GFX_DESC_INLINE_UNIFORMS] = units;
        if (units != 0)
            gfxp_kind_add_set(layout->kinds[GFX_DESC_INLINE_UNIFORMS], s);

        // Needs all of the set's indices in place, since a binding may link to a later one.
        gfxp_set_fill_links(set, set_layout);
        layout->layout_flags |= set_layout.flags;
    }

    if (inline_blocks != 0) {
        // Inline blocks follow every set uniform buffer in the same table.
        uint32_t first_inline = counters[GFX_DESC_UNIFORM_BUFFER];
        for (uint32_t j = 0; j < set_count; j++) {
            const gfx_descriptor_set_layout &set_layout = *set_layouts[j];
            gfx_pipeline_layout_set &set = layout->sets[set_indices[j]];
            // Asks the set layout, because the first pass wrote neither arrays nor a binding count
            // for an empty set.
            if (set_layout.bindings == nullptr || set_layout.binding_count == 0)
                continue;
            for (uint32_t i = 0; i < set.binding_count; i++) {
                if (gfxp_is_numbered_inline(set_layout.bindings[i]))
                    set.binding_indices[i] += first_inline;
            }
            // The first fill copied the unshifted inline numbers, so the links are taken again.
            gfxp_set_fill_links(set, set_layout);
            // The last inline index the set reaches, counted after every
            // set uniform buffer (not only the set's own).
            uint32_t &last = set.last_indices[GFX_DESC_INLINE_UNIFORMS];
            // Turns the count into an index: with first_inline 17 and two blocks so far, 2 becomes
            // 18, the second of 17 and 18. Zero means no block up to this set and stays.
            if (last != 0 && last != GFX_DESC_NONE)
                last += first_inline - 1;
        }
    }
    layout->kind_mask = 0;
    for (uint32_t k = 0; k < GFX_DESC_INLINE_UNIFORMS; k++) {
        // The uniform-buffer counter starts at 14, so that kind is present and gets a merged size
        // even when no set has a uniform buffer. Its size leaves out the inline blocks, which are
        // sized separately below.
        uint32_t n = counters[k];
        gfx_pipeline_layout_kind &kind = layout->kinds[k];
        bool merged = k == GFX_DESC_UNIFORM_BUFFER || k == GFX_DESC_STORAGE_BUFFER || kind.set_count >= 2;
        if (n != 0 && merged)
            kind.merged_size = gfx_descriptor_kind_size(k, gfx_descriptor_kinds[k].array_count, n);
        if (n != 0)
            layout->kind_mask |= 1u << k;
    }
    gfx_pipeline_layout_kind &inline_kind = layout->kinds[GFX_DESC_INLINE_UNIFORMS];
    inline_kind.merged_size = gfx_descriptor_kind_size(GFX_DESC_INLINE_UNIFORMS, 1, inline_blocks);
    inline_kind.inline_block_count = inline_blocks;
    if (inline_blocks != 0)
        layout->kind_mask |= 1u << GFX_DESC_INLINE_UNIFORMS;
    return GFX_STATUS_OK;
}

// The pipeline layouts themselves are left untouched; stage_mask tells which slots have been
// added.
void gfx_resource_layout_init(gfx_resource_layout *layout, uint8_t mode)
{
    layout->mode = mode;
    layout->stage_mask = 0;
}

uint32_t gfx_resource_layout_add(gfx_resource_layout *layout, gfx_linear_allocator *allocator,
                                 const gfx_descriptor_set_layout *const *set_layouts, const uint32_t *set_indices,
                                 uint32_t set_count, uint8_t flag, uint8_t type, uint32_t stage)
{
    // In the other modes all stages share slot 0: the stage is not checked, and a second add
    // replaces the first.
    uint32_t slot = 0;
    if (layout->mode == GFX_RESOURCE_LAYOUT_PER_STAGE) {
        if (stage >= GFX_STAGE_COUNT)
            return GFX_STATUS_FAILED;
        slot = stage;
    }
    // Set before the outcome is known, so the bit stays when the init below fails; the returned
    // status is what tells success.
    layout->stage_mask |= 1u << slot;
    return gfx_pipeline_layout_init(&layout->layouts[slot], allocator, set_layouts, set_indices, set_count, flag, type);
}

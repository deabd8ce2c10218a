/*
 * Points a stage at the descriptors of its bound sets and builds its uniform-buffer table.
 * gfx_stage_resources_update visits the dirty kinds and either points into a single set's memory
 * or merges several sets into a table taken from the stage memory. gfx_stage_resources_place_kind
 * then derives the array pointers and the reserved descriptors for side data.
 * gfx_stage_resources_build_ubo_table joins reserved descriptors, uniform buffers and inline
 * blocks, so it runs after the update. The emitted mask links the two: placing a kind that has
 * reserved descriptors clears it, and the build returns at once while it is nonzero.
 */
#include "gfx/draw/vexa_gfx_stage_resources.h"

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/draw/vexa_gfx_binding.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// Reserved uniform-buffer indices the stage tables describe.
enum : uint32_t {
    GFXP_UBO_BUFFER_ADDRESSES = GFX_RESERVED_UBO_BUFFER_ADDRESSES,
    GFXP_UBO_BUFFER_SIZES = 1,
    GFXP_UBO_IMAGE_SIZES = 2,
    GFXP_UBO_TEXTURE_SIDE16 = 3,
    GFXP_UBO_ADDRESS_ARRAY = 4,
    GFXP_UBO_TEXTURE_SIDE24 = 5,
    // Placing a kind does not touch this entry; the table build rewrites it for each view after
    // the first.
    GFXP_UBO_VIEW_DATA = 8,
    GFXP_UBO_TEXTURE_SIDE4 = 11,
    GFXP_UBO_SAMPLER_SIDE = 12,
};

const uint32_t gfxp_sampler_size = 32;
// The low 12 bits of a uniform-buffer word hold the entry count; the bits above hold the address
// divided by 16.
const uint64_t gfxp_ubo_count_mask = 0xFFFu;

uint64_t gfxp_round16(uint64_t size)
{
    return (size + 15u) & ~uint64_t(15);
}

uint64_t gfxp_align(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// A descriptor of `bytes` (a multiple of 16) at `data`.
void gfxp_reserve(gfx_stage_resources *stage, uint32_t index, const void *data, uint64_t bytes)
{
    uint64_t entries = bytes / 16u;
    stage->reserved_uniform_buffers[index] = gfx_uniform_buffer_word(
        reinterpret_cast<uint64_t>(data), entries > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(entries));
}

// The descriptor moved by `offset` bytes, truncated to its 16-byte unit.
uint64_t gfxp_ubo_moved(uint64_t word, uint32_t offset)
{
    // An address of 0x1000 moved by 40 gives 0x1028, stored as 0x102: the last 8 bytes of the
    // offset are lost. The count is carried over unchanged.
    uint64_t address = (word >> 12) * 16u + offset;
    return (address / 16u) << 12 | (word & gfxp_ubo_count_mask);
}

// Advances the same cursor that the push uniforms are taken from, so the two share one
// reservation. A size of 0 still aligns the cursor.
uint8_t *gfxp_take(gfx_stage_memory *memory, uint64_t size, uint64_t alignment)
{
    uint64_t at = gfxp_align(reinterpret_cast<uintptr_t>(memory->cursor), alignment);
    memory->cursor = reinterpret_cast<uint8_t *>(at + size);
    return reinterpret_cast<uint8_t *>(at);
}

// The index is tested first because it guards the array access. A set counts as used when it is
// bound, has memory and a layout, and its bit is set in set_usage.
bool gfxp_set_used(const gfx_bind_point &point, uint32_t set)
{
    return set < GFX_BIND_SET_SLOTS && point.sets[set].set != nullptr && point.sets[set].set->memory != nullptr &&
           point.sets[set].set->layout != nullptr && (point.set_usage >> set & 1u) != 0;
}

// Dereferences the bound set and its layout without a check, so gfxp_set_used must have returned
// true for this set.
uint8_t *gfxp_set_block(const gfx_bind_point &point, uint32_t set, uint32_t kind)
{
    const gfx_descriptor_set *bound = point.sets[set].set;
    return static_cast<uint8_t *>(bound->memory) + bound->layout->kinds[kind].offset;
}

// Bytes of the first `arrays` element arrays of `count` descriptors.
uint64_t gfxp_array_offset(uint32_t kind, uint32_t arrays, uint64_t count)
{
    const gfx_descriptor_kind_info &info = gfx_descriptor_kinds[kind];
    uint64_t offset = 0;
    for (uint32_t j = 0; j < arrays; j++)
        offset += gfxp_align(count * info.arrays[j].size, info.arrays[j].alignment);
    return offset;
}

void gfxp_merge_inline(gfx_stage_resources *stage, const gfx_pipeline_layout *layout, const gfx_bind_point &point,
                       uint8_t *table)
{
    const gfx_pipeline_layout_kind &record = layout->kinds[GFX_DESC_INLINE_UNIFORMS];
    uint64_t *next = reinterpret_cast<uint64_t *>(table);
    for (uint32_t i = 0; i < record.set_count && i < GFX_PIPELINE_MAX_SETS; i++) {
        uint32_t set = record.sets[i];
        if (!gfxp_set_used(point, set))
            continue;
        const gfx_descriptor_set_layout *set_layout = point.sets[set].set->layout;
        uint8_t *block = gfxp_set_block(point, set, GFX_DESC_INLINE_UNIFORMS);
        for (uint32_t b = 0; b < set_layout->binding_count; b++) {
            const gfx_descriptor_binding &binding = set_layout->bindings[b];
            if (binding.kind != GFX_DESC_INLINE_UNIFORMS || binding.count == 0)
                continue;
            // No more slots than the layout numbered blocks.
            if (uint32_t(next - reinterpret_cast<uint64_t *>(table)) >= record.inline_block_count)
                break;
            // Binding offsets count 16-byte units, so offset 3 is byte 48 of the block. The 8
            // bytes there are the inline block's own descriptor; the data itself stays in the set.
            memcpy(next++, block + uint64_t(binding.offset) * GFX_DESC_INLINE_UNIT, sizeof(uint64_t));
        }
        stage->merged_sets |= uint16_t(1u << set);
    }
    gfx_stage_resources_place_kind(stage, GFX_DESC_INLINE_UNIFORMS, record.inline_block_count, table);
}

// Copies set `set`'s array `j` of `count` descriptors to `dst` and adjusts
// what depends on the merged position.
void gfxp_merge_array(uint32_t kind, uint32_t j, const gfx_bound_set &bound, uint8_t *src, uint8_t *dst, uint32_t count,
                      uint32_t first)
{
    const gfx_descriptor_array &array = gfx_descriptor_kinds[kind].arrays[j];
    memcpy(dst, src, uint64_t(count) * array.size);
    // Bound offsets concern the descriptors themselves, which are array 0; the other arrays are
    // copied as they are.
    if (j == 0 && kind == GFX_DESC_UNIFORM_BUFFER && bound.uniform_buffer_offsets != nullptr) {
        uint64_t *words = reinterpret_cast<uint64_t *>(dst);
        for (uint32_t i = 0; i < count; i++)
            words[i] = gfxp_ubo_moved(words[i], bound.uniform_buffer_offsets[i]);
    } else if (j == 0 && kind == GFX_DESC_STORAGE_BUFFER && bound.storage_buffer_offsets != nullptr) {
        // Plain addresses take the byte offset in full, unlike uniform-buffer words, which drop
        // the part below 16.
        uint64_t *addresses = reinterpret_cast<uint64_t *>(dst);
        for (uint32_t i = 0; i < count; i++)
            addresses[i] += bound.storage_buffer_offsets[i];
    } else if (j == 2 && kind == GFX_DESC_STORAGE_IMAGE) {
        // Each image takes two attribute-buffer slots.
        uint64_t *attributes = reinterpret_cast<uint64_t *>(dst);
        // The low nine bits hold the slot index, and the copied value is replaced by one counted
        // over the merged table: image 1 of a set that follows 3 images gets 2 * (3 + 1) = 8. The
        // bits above are kept.
        for (uint32_t i = 0; i < count; i++)
            attributes[i] = (attributes[i] & ~uint64_t(0x1FF)) | (uint64_t(2u * (first + i)) & 0x1FFu);
    }
}

// Merges array by array: each element array of the result holds all sets' parts end to end. For
// sets with 3 and 2 textures, array 1 starts at 5 * 32 = 160 and the second set's part of it at
// 160 + 3 * 16 = 208.
void gfxp_merge(gfx_stage_resources *stage, const gfx_pipeline_layout *layout, const gfx_bind_point &point,
                gfx_stage_memory *memory, uint32_t kind)
{
    const gfx_pipeline_layout_kind &record = layout->kinds[kind];
    const gfx_descriptor_kind_info &info = gfx_descriptor_kinds[kind];
    // merged_size must cover the lead entries and the padding of each array, since the copies
    // below are not checked against it.
    uint8_t *table = gfxp_take(memory, record.merged_size, info.block_alignment);
    if (kind == GFX_DESC_INLINE_UNIFORMS) {
        gfxp_merge_inline(stage, layout, point, table);
        return;
    }
    // Merged uniform buffers leave room at the front for the reserved entries. They are not
    // written here, and the table build starts reading behind them.
    uint32_t lead = kind == GFX_DESC_UNIFORM_BUFFER ? GFX_RESERVED_UNIFORM_BUFFERS : 0;
    uint64_t total = uint64_t(record.total_count) + lead;
    bool copied_samplers = false, first_provided = false;
    for (uint32_t j = 0; j < info.array_count; j++) {
        uint8_t *dst = table + gfxp_array_offset(kind, j, total) + uint64_t(lead) * info.arrays[j].size;
        uint32_t first = 0;
        for (uint32_t i = 0; i < record.set_count && i < GFX_PIPELINE_MAX_SETS; i++) {
            uint32_t set = record.sets[i];
            uint32_t count = layout->sets[set].counts[kind];
            if (gfxp_set_used(point, set) && count != 0) {
                // The source offset comes from the pipeline layout's count for the set. It must
                // equal the count the set was laid out with, or the arrays after the first are
                // read from the wrong bytes.
                uint8_t *src = gfxp_set_block(point, set, kind) + gfxp_array_offset(kind, j, count);
                gfxp_merge_array(kind, j, point.sets[set], src, dst + uint64_t(first) * info.arrays[j].size, count,
                                 first);
                copied_samplers = true;
                first_provided |= i == 0;
                stage->merged_sets |= uint16_t(1u << set);
            }
            // Counted for unused sets too, so that the descriptors of later sets keep the
            // positions the pipeline layout gave them.
            first += count;
        }
    }
    // If the first listed set is unused while a later one supplied samplers, entry 0 was never
    // written. The default sampler's descriptor fills it.
    if (kind == GFX_DESC_SAMPLER && copied_samplers && !first_provided)
        memcpy(table, memory->default_sampler, gfxp_sampler_size);
    gfx_stage_resources_place_kind(stage, kind, record.total_count, table);
}

} // namespace

// `block` must be laid out for exactly `count` descriptors, because the array positions are
// computed from it. The pointers refer into the block, so it has to stay valid while the stage
// uses them.
void gfx_stage_resources_place_kind(gfx_stage_resources *stage, uint32_t kind, uint32_t count, uint8_t *block)
{
    uint64_t n = count;
    switch (kind) {
    case GFX_DESC_SAMPLER:
        stage->samplers = block;
        stage->sampler_side = block + 32u * n;
        // One side byte per sampler, rounded up to whole entries: 3 samplers describe 16 bytes,
        // one entry.
        gfxp_reserve(stage, GFXP_UBO_SAMPLER_SIDE, stage->sampler_side, gfxp_round16(n));
        break;
    case GFX_DESC_TEXTURE: {
        // For 3 textures the arrays start at 0, 96, 144, 160 and 240, the same positions that
        // gfx_descriptor_kind_size arrives at.
        uint8_t *side4 = block + 48u * n;
        uint8_t *side24 = side4 + gfxp_round16(4u * n);
        stage->textures = block;
        stage->texture_side16 = block + 32u * n;
        stage->texture_side4 = side4;
        stage->texture_side24 = side24;
        stage->texture_side1 = side24 + gfxp_round16(24u * n);
        gfxp_reserve(stage, GFXP_UBO_TEXTURE_SIDE16, stage->texture_side16, 16u * n);
        gfxp_reserve(stage, GFXP_UBO_TEXTURE_SIDE4, side4, gfxp_round16(4u * n));
        gfxp_reserve(stage, GFXP_UBO_TEXTURE_SIDE24, side24, gfxp_round16(24u * n));
        stage->texture_count = count;
        break;
    }
    case GFX_DESC_STORAGE_IMAGE:
        stage->image_buffers = block;
        stage->image_sizes = block + 32u * n;
        stage->image_attributes = block + 48u * n;
        gfxp_reserve(stage, GFXP_UBO_IMAGE_SIZES, stage->image_sizes, 16u * n);
        break;
    case GFX_DESC_UNIFORM_BUFFER:
        // The block is expected to begin with the reserved entries, while `count` leaves them out:
        // the table build skips them when it copies.
        stage->uniform_buffers = reinterpret_cast<uint64_t *>(block);
        stage->uniform_buffer_count = count;
        return;
    case GFX_DESC_STORAGE_BUFFER:
        stage->storage_buffer_addresses = reinterpret_cast<uint64_t *>(block);
        // The size table follows the address table as the passes read it.
        stage->storage_buffer_sizes = reinterpret_cast<uint32_t *>(block + gfx_ssbo_size_table_offset(n));
        // Five buffers give 40 bytes of addresses, described as 48 (3 entries), and 20 bytes of
        // sizes, described as 32 (2 entries).
        gfxp_reserve(stage, GFXP_UBO_BUFFER_ADDRESSES, block, gfxp_round16(8u * n));
        gfxp_reserve(stage, GFXP_UBO_BUFFER_SIZES, stage->storage_buffer_sizes, gfxp_round16(4u * n));
        break;
    case GFX_DESC_BUFFER_ADDRESS:
        stage->buffer_addresses = reinterpret_cast<uint64_t *>(block);
        gfxp_reserve(stage, GFXP_UBO_ADDRESS_ARRAY, block, gfxp_round16(8u * n));
        break;
    case GFX_DESC_INLINE_UNIFORMS:
        stage->inline_blocks = reinterpret_cast<uint64_t *>(block);
        stage->inline_block_count = count;
        return;
    default:
        return;
    }
    // Makes the next table build pick up the changed reserved descriptors, and the push uniforms
    // of every type be emitted again.
    stage->emitted = 0;
}

void gfx_stage_resources_place_default_sampler(gfx_stage_resources *stage, uint8_t *default_sampler)
{
    // With a count of 1 the side byte lies at offset 32 and is described as 16 bytes, so the
    // default sampler's memory has to span 48 bytes.
    gfx_stage_resources_place_kind(stage, GFX_DESC_SAMPLER, 1, default_sampler);
}

void gfx_stage_resources_update(gfx_stage_resources *stage, const gfx_pipeline_layout *layout, gfx_stage_memory *memory,
                                const gfx_binding_table *table, uint32_t bind_point)
{
    if (bind_point >= GFX_BIND_POINT_COUNT)
        return;
    const gfx_bind_point &point = table->points[bind_point];
    for (uint32_t kind = 0; kind < GFX_DESC_KIND_COUNT; kind++) {
        uint16_t bit = uint16_t(1u << kind);
        if ((stage->dirty_kinds & bit) == 0) {
            // Even a clean sampler kind needs a table, so a stage that has none yet gets the
            // default.
            if (kind == GFX_DESC_SAMPLER && stage->samplers == nullptr)
                gfx_stage_resources_place_default_sampler(stage, memory->default_sampler);
            continue;
        }
        // Cleared before the work, since each path below ends the handling of this kind.
        stage->dirty_kinds &= uint16_t(~bit);
        const gfx_pipeline_layout_kind &record = layout->kinds[kind];
        if (record.set_count == 0) {
            if (kind == GFX_DESC_SAMPLER)
                gfx_stage_resources_place_default_sampler(stage, memory->default_sampler);
            else if (kind == GFX_DESC_UNIFORM_BUFFER)
                stage->uniform_buffer_count = 0;
            continue;
        }
        // A nonzero merged_size selects the copying path. Offsets bound with a set are applied
        // there and not when a set is used in place.
        if (record.merged_size != 0) {
            gfxp_merge(stage, layout, point, memory, kind);
            continue;
        }
        uint32_t set = record.sets[0];
        if (gfxp_set_used(point, set)) {
            // Nothing is copied here: the stage points into the set's own memory, which must stay
            // valid as long as the stage uses it.
            gfx_stage_resources_place_kind(stage, kind, record.total_count, gfxp_set_block(point, set, kind));
            stage->merged_sets |= uint16_t(1u << set);
        } else if (kind == GFX_DESC_SAMPLER) {
            gfx_stage_resources_place_default_sampler(stage, memory->default_sampler);
        }
    }
}

namespace {

// Views the table is written for; a program without a view mask still
// gets one table, so the table is never written past what was reserved.
uint32_t gfxp_view_count(uint32_t view_mask)
{
    // Counts the set bits rather than taking the highest one: mask 0b1011 gives 3 views.
    uint32_t views = uint32_t(__builtin_popcount(view_mask));
    return views == 0 ? 1 : views;
}

} // namespace

void gfx_stage_resources_build_ubo_table(gfx_stage_resources *stage, gfx_stage_memory *memory,
                                         const gfx_stage_program *program)
{
    // Push-uniform bits count as well, so this must run before the stage's descriptors are filled.
    // Otherwise the stage keeps its old table.
    if (stage->emitted != 0)
        return;
    stage->emitted = 1;
    uint32_t n = program->uniform_buffer_count;
    uint32_t views = gfxp_view_count(program->view_mask);
    // Room for n entries per view, with the views end to end. gfx_stage_resources_ubo_table_size
    // has to reserve at least this much.
    uint64_t *table = reinterpret_cast<uint64_t *>(gfxp_take(memory, 8u * uint64_t(n) * views, 8));
    stage->built_uniform_buffers = table;
    // Entries no table provides describe nothing rather than stale memory.
    memset(table, 0, 8u * uint64_t(n));
    // A program with fewer entries than the reserved range gets just the first n of them.
    uint32_t reserved = n < GFX_RESERVED_UNIFORM_BUFFERS ? n : GFX_RESERVED_UNIFORM_BUFFERS;
    memcpy(table, stage->reserved_uniform_buffers, 8u * reserved);
    uint32_t next = reserved;
    if (stage->uniform_buffer_count != 0 && stage->uniform_buffers != nullptr && n > GFX_RESERVED_UNIFORM_BUFFERS) {
        // Limited by both sides, so neither the program's table nor the stage's is overrun.
        uint32_t count = n - GFX_RESERVED_UNIFORM_BUFFERS;
        if (count > stage->uniform_buffer_count)
            count = stage->uniform_buffer_count;
        memcpy(table + next, stage->uniform_buffers + GFX_RESERVED_UNIFORM_BUFFERS, 8u * uint64_t(count));
        next += count;
    }
    if (stage->inline_block_count != 0 && stage->inline_blocks != nullptr && n > GFX_RESERVED_UNIFORM_BUFFERS &&
        next < n) {
        // Inline blocks go right behind the uniform buffers that were copied and are cut at the
        // end of the table. With 5 entries past the reserved range, 3 uniform buffers and 4 inline
        // blocks, the first 2 blocks fit.
        uint32_t count = n - next;
        if (count > stage->inline_block_count)
            count = stage->inline_block_count;
        memcpy(table + next, stage->inline_blocks, 8u * uint64_t(count));
    }
    uint64_t *view_data = static_cast<uint64_t *>(stage->view_data);
    for (uint32_t i = 1; i < views; i++) {
        // Each view starts as a copy of the one before it, so the first view must be finished by
        // now.
        uint64_t *copy = table + uint64_t(n) * i;
        memcpy(copy, copy - n, 8u * uint64_t(n));
        // The view-data entry exists only in tables of more than 8 entries. Its address advances
        // 16 bytes per view, so view 2 starts 32 bytes into the view data.
        if (n > GFXP_UBO_VIEW_DATA)
            copy[GFXP_UBO_VIEW_DATA] =
                gfx_uniform_buffer_word(reinterpret_cast<uint64_t>(view_data) + 16u * i,
                                        uint32_t(copy[GFXP_UBO_VIEW_DATA] & gfxp_ubo_count_mask) + 1);
    }
}

void gfx_stage_resources_ubo_table_size(gfx_size_alignment *accumulator, const gfx_stage_program *program,
                                        uint32_t per_view_records)
{
    uint32_t views = gfxp_view_count(program->view_mask);
    // Uses the same view count as the build, so a zero mask still reserves one table. For 40
    // entries and 3 views, a running size of 20 becomes 24 + 960 + 8 = 992.
    accumulator->size = gfxp_align(accumulator->size, 8) + 8u * uint64_t(program->uniform_buffer_count) * views + 8;
    if (accumulator->alignment < 8)
        accumulator->alignment = 8;
    if (program->per_view && __builtin_popcount(program->view_mask) >= 2) {
        // Bit 0 is left out of the sum: mask 0b111 gives 2 others, and with 3 records each takes
        // 32 + 96 = 128 bytes, 256 in all.
        uint64_t others = uint64_t(__builtin_popcount(program->view_mask & ~1u));
        accumulator->size += others * (32u + 32u * uint64_t(per_view_records));
        if (accumulator->alignment < 32)
            accumulator->alignment = 32;
    }
}

// Filling a draw descriptor's resource fields from a stage's tables: push
// uniforms, the uniform-buffer, texture and sampler tables, the attribute
// and varying tables, and the per-view copies of multiview draws.

#include <string.h>

#include "gfx/draw/vexa_gfx_stage_resources.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// For vertex-side types the attribute pair holds the stage's own record and the varying pair the
// next one. The fragment type instead gets its fallback tables in the varying pair, which leaves
// the attribute pair free for storage images.
constexpr gfx_desc_field gfxp_flags = {0, 0, 8};
constexpr gfx_desc_field gfxp_uniform_buffers = {GFX_DRAW_DESC_UNIFORM_BUFFERS, 0, 64};
constexpr gfx_desc_field gfxp_textures = {32, 0, 64};
constexpr gfx_desc_field gfxp_samplers = {40, 0, 64};
constexpr gfx_desc_field gfxp_push_uniforms = {48, 0, 64};
constexpr gfx_desc_field gfxp_attribute_buffers = {64, 0, 64};
constexpr gfx_desc_field gfxp_attributes = {72, 0, 64};
constexpr gfx_desc_field gfxp_varying_buffers = {80, 0, 64};
constexpr gfx_desc_field gfxp_varyings = {88, 0, 64};

const uint32_t gfxp_type_vertex = 1;
const uint32_t gfxp_type_fragment = 10;
const uint32_t gfxp_type_compute = 12;
// These match arrays 0 and 2 of the storage-image row in gfx_descriptor_kinds, and the copies into
// the output record depend on that.
const uint32_t gfxp_image_buffer_size = 32;
const uint32_t gfxp_image_attribute_size = 8;

uint64_t gfxp_address(const void *p)
{
    return reinterpret_cast<uint64_t>(p);
}

// Bump allocation: the cursor is rounded up, then moved past the block. From 0x1004, 24 bytes
// aligned to 8 start at 0x1008 and leave the cursor at 0x1020. The caller must have reserved the
// room, padding included.
uint8_t *gfxp_take(gfx_stage_memory *memory, uint64_t size, uint64_t alignment)
{
    uint64_t at = (reinterpret_cast<uintptr_t>(memory->cursor) + alignment - 1) / alignment * alignment;
    memory->cursor = reinterpret_cast<uint8_t *>(at + size);
    return reinterpret_cast<uint8_t *>(at);
}

// Programs whose first slot of the type is present rewrite their push
// uniforms at every draw.
bool gfxp_always_emit(const gfx_draw_program *program, uint32_t type)
{
    // The slot bit is type - 1: bit 0 for type 1, bit 9 for type 10.
    return (type == gfxp_type_vertex && (program->slot_flags & 1u) != 0) ||
           (type == gfxp_type_fragment && (program->slot_flags >> 9 & 1u) != 0);
}

void gfxp_emit_push_uniforms(gfx_stage_resources *stage, gfx_stage_memory *memory, const gfx_draw_program *program,
                             uint32_t type)
{
    // Bit 0 of the mask belongs to the uniform-buffer table, so the types start at bit 1; type 10
    // uses bit 11.
    uint32_t bit = 1u << (1 + type);
    if ((stage->emitted & bit) != 0 && !gfxp_always_emit(program, type))
        return;
    const gfx_push_uniform_record &record = program->push[type];
    uint64_t *table = nullptr;
    if (record.words != 0) {
        uint64_t bytes = 8u * uint64_t(record.words);
        table = reinterpret_cast<uint64_t *>(gfxp_take(memory, bytes, 8));
        if (record.prepared != nullptr) {
            // The prepared data never reaches past the reserved words.
            uint64_t room = record.offset < bytes ? bytes - record.offset : 0;
            uint64_t n = record.prepared_size < room ? record.prepared_size : room;
            // Clearing first makes the words around the prepared data read as zero.
            memset(table, 0, bytes);
            memcpy(reinterpret_cast<uint8_t *>(table) + record.offset, record.prepared, n);
        } else if (program->emit != nullptr) {
            // The callback gets the table uncleared, so it has to write all record.words words
            // itself.
            program->emit(program->user_data, type, table, record.words);
        } else {
            memset(table, 0, bytes);
        }
    }
    // Later draws reuse this pointer while the type's bit stays set. A record without words stores
    // null.
    stage->push_uniforms[type] = table;
    stage->emitted |= bit;
}

bool gfxp_vertex_side(uint32_t type)
{
    return type == 1 || type == 3 || type == 5 || type == 7 || type == 8;
}

// The vertex-side record of the type: types 1, 3 and 5 the first three,
// types 7 and 8 the last two the program counts.
uint32_t gfxp_record_index(const gfx_draw_program *program, uint32_t type)
{
    // With four records, types 7 and 8 get 2 and 3. With fewer than two, type 7 falls back to
    // index 0, and the caller still checks the index against the count.
    uint32_t n = program->vertex_records;
    switch (type) {
    case 1:
        return 0;
    case 3:
        return 1;
    case 5:
        return 2;
    case 7:
        return n >= 2 ? n - 2 : 0;
    default:
        return n >= 1 ? n - 1 : 0;
    }
}

} // namespace

// gfx_stage_resources_build_ubo_table must run first. This writes the address of the table it
// built, and a push-uniform bit set here would make a later build return early. An unknown type
// leaves the descriptor untouched.
void gfx_stage_resources_fill_draw_descriptor(gfx_stage_resources *stage, gfx_stage_memory *memory,
                                              const gfx_draw_program *program, uint32_t type, uint8_t *desc)
{
    if (type >= GFX_SHADER_TYPE_COUNT)
        return;
    gfxp_emit_push_uniforms(stage, memory, program, type);
    // Read and written back so that the other flag bits survive.
    gfx_desc_set(desc, gfxp_flags, gfx_desc_get(desc, gfxp_flags) | 2u);
    gfx_desc_set(desc, gfxp_push_uniforms, gfxp_address(stage->push_uniforms[type]));
    gfx_desc_set(desc, gfxp_uniform_buffers, gfxp_address(stage->built_uniform_buffers));
    gfx_desc_set(desc, gfxp_textures, gfxp_address(stage->textures));
    gfx_desc_set(desc, gfxp_samplers, gfxp_address(stage->samplers));

    const auto *records = static_cast<const gfx_vertex_side_record *>(stage->vertex_buffer_records);
    if (records == nullptr) {
        if (type == gfxp_type_fragment) {
            gfx_desc_set(desc, gfxp_varying_buffers, gfxp_address(stage->fallback_attribute_buffers));
            gfx_desc_set(desc, gfxp_varyings, gfxp_address(stage->fallback_attributes));
        } else if (type == gfxp_type_compute) {
            gfx_desc_set(desc, gfxp_attribute_buffers, gfxp_address(stage->fallback_attribute_buffers));
            gfx_desc_set(desc, gfxp_attributes, gfxp_address(stage->fallback_attributes));
        }
        // Runs after the fallbacks because storage images replace the attribute pair; the fragment
        // type keeps its fallback varyings.
        if ((type == gfxp_type_fragment || type == gfxp_type_compute) && stage->image_buffers != nullptr) {
            gfx_desc_set(desc, gfxp_attribute_buffers, gfxp_address(stage->image_buffers));
            gfx_desc_set(desc, gfxp_attributes, gfxp_address(stage->image_attributes));
        }
        return;
    }
    if (!gfxp_vertex_side(type))
        return;
    // A type's inputs are its record; its outputs are the next stage's
    // inputs, the following record.
    uint32_t r = gfxp_record_index(program, type);
    if (r >= program->vertex_records)
        return;
    gfx_desc_set(desc, gfxp_attribute_buffers, records[r].buffers);
    gfx_desc_set(desc, gfxp_attributes, records[r].descriptors);
    // The last record has no follower, so the varying fields stay as they were.
    if (r + 1 >= program->vertex_records)
        return;
    const gfx_vertex_side_record &out = records[r + 1];
    gfx_desc_set(desc, gfxp_varying_buffers, out.buffers);
    gfx_desc_set(desc, gfxp_varyings, out.descriptors);
    uint32_t images = program->image_counts[type];
    if (stage->image_buffers != nullptr && images != 0 && out.buffers != 0 && out.descriptors != 0) {
        // The images take the front of the output record: 3 images overwrite its first 96 buffer
        // bytes and 24 descriptor bytes. Both addresses are written through directly, so they must
        // be mapped for the CPU.
        memcpy(reinterpret_cast<void *>(out.buffers), stage->image_buffers, uint64_t(images) * gfxp_image_buffer_size);
        memcpy(reinterpret_cast<void *>(out.descriptors), stage->image_attributes,
               uint64_t(images) * gfxp_image_attribute_size);
    }
}

// Call this after gfx_stage_resources_fill_draw_descriptor, which writes the same fields with
// values that ignore the view.
void gfx_stage_resources_fill_view_tables(gfx_stage_resources *stage, const gfx_view_table *table, uint32_t type,
                                          uint8_t *desc, uint32_t view)
{
    // The build lays the views' tables end to end, so uniform_buffer_count must equal the count it
    // used: with 20 entries, view 2 starts at byte 320.
    uint64_t ubo = gfxp_address(stage->built_uniform_buffers) + 8u * uint64_t(view) * table->uniform_buffer_count;
    gfx_desc_set(desc, gfxp_uniform_buffers, ubo);
    uint64_t per_view = uint64_t(table->fixed_entries) + table->per_view_entries;
    // With 6 fixed and 2 per-view entries, view 3 starts at entry 24 and its own entries at 30.
    uint64_t *slice = table->table + uint64_t(view) * per_view;
    if (type == gfxp_type_vertex) {
        // Just the tail of the slice is replaced; the fixed entries must already be in place.
        if (table->per_view_copies != nullptr)
            memcpy(slice + table->fixed_entries, table->per_view_copies + uint64_t(view) * table->per_view_entries,
                   8u * uint64_t(table->per_view_entries));
        gfx_desc_set(desc, gfxp_attributes, gfxp_address(slice));
    } else if (type == gfxp_type_fragment) {
        gfx_desc_set(desc, gfxp_varyings, gfxp_address(slice));
    }
}

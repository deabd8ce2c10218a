// Uniform storage: per-stage CPU copies of the default-block uniforms, the
// setters' conversions into them, and the per-stage maps of block
// buffers, sampler slots and storage blocks the draw path reads.

#include <string.h>

#include <initializer_list>

#include "device/vexa_cctx.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"

namespace {

// Builds, for each linked stage, a CPU copy of its default-block uniform buffers plus maps for
// block buffers, sampler slots and storage blocks. Creation allocates the stages first, then fills
// the maps from the linked program's location tables. A uniform write walks the stage list of its
// location entry, finds the buffer inside each stage's copy, checks the range, converts the values
// and advances that stage's counter. Simple single-stage uniforms can instead be reached through a
// direct pointer. The storage holds a reference on the linked program for as long as it lives.
const char *const cpomp_internal_names[CPOM_INTERNAL_UNIFORM_COUNT] = {
    "gl_vexa_rmu_data_area_ptr_frag", "gl_vexa_rmu_data_area_ptr_vert", "gl_vexa_rmu_data_area_ptr_comp",
    "gl_vexa_tb_icd"};

// Buffers of this kind get no room in the CPU copy; their buffer numbers go to block_buffers
// instead.
const uint8_t cpomp_buffer_is_block = 2;

// Counters of records that follow each other in memory start apart.
uint32_t cpomp_counter_start(const void *record)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)) - 0x97531u;
}

void cpomp_stage_storage_free(cpom_uniform_stage_storage *s)
{
    // Destroy passes every slot, including those of stages that were never made.
    if (s == nullptr)
        return;
    if (s->copy_not_owned == 0)
        cmem_heap_free(s->copy);
    cmem_heap_free(s->buffers);
    cmem_heap_free(s->sampler_slots);
    cmem_heap_free(s->block_buffers);
    cmem_heap_free(s->storage_blocks);
    cmem_heap_free(s);
}

// Stored bytes per source component.
uint32_t cpomp_stored_size(uint32_t conversion)
{
    // Both the conversion and the range check before it rely on this size, so a new conversion
    // must be given its right width here. Three floats stored as halves take 6 bytes at the
    // destination against 12 at the source.
    return conversion == CPOM_UNIFORM_COPY || conversion == CPOM_UNIFORM_INT_TO_BOOL32 ? 4u : 2u;
}

void cpomp_convert(uint8_t *dst, const uint8_t *src, uint32_t count, uint32_t conversion)
{
    if (conversion == CPOM_UNIFORM_COPY) {
        memcpy(dst, src, 4ull * count);
        return;
    }
    // Only groups of 4 and 16 have a vector routine; other counts take the loop below. The local
    // arrays let source and destination have any alignment.
    if (conversion == CPOM_UNIFORM_FLOAT_TO_HALF && (count == 4 || count == 16)) {
        float in[16];
        uint16_t out[16];
        memcpy(in, src, 4ull * count);
        if (count == 4)
            stdlibp_neon_f32x4_to_f16x4(out, in);
        else
            stdlibp_neon_f32x16_to_f16x16(out, in);
        memcpy(dst, out, 2ull * count);
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t bits;
        memcpy(&bits, src + 4ull * i, 4);
        float f;
        memcpy(&f, &bits, 4);
        uint32_t v;
        switch (conversion) {
        case CPOM_UNIFORM_FLOAT_TO_HALF:
            v = stdlibp_neon_soft_f32_to_f16(f);
            break;
        case CPOM_UNIFORM_INT_TO_BOOL16:
            v = bits != 0 ? 0xFFFFu : 0u;
            break;
        case CPOM_UNIFORM_FLOAT_TO_BOOL16:
            // Both zeros are false; NaN is true.
            v = (bits & 0x7FFFFFFFu) != 0 ? 0xFFFFu : 0u;
            break;
        case CPOM_UNIFORM_INT_TO_BOOL32:
            v = bits != 0 ? 0xFFFFFFFFu : 0u;
            break;
        default: // the low 16 bits of signed and unsigned integers
            // An integer that does not fit is cut, not clamped: 70000 is stored as 4464 and -1 as
            // 0xFFFF.
            v = bits & 0xFFFFu;
            break;
        }
        if (cpomp_stored_size(conversion) == 4) {
            memcpy(dst + 4ull * i, &v, 4);
        } else {
            uint16_t h = static_cast<uint16_t>(v);
            memcpy(dst + 2ull * i, &h, 2);
        }
    }
}

// Block buffers are left out of the array, so an entry's position can differ from its buffer index
// and the index has to be searched for. A null stage, or an index that has no copy, gives null.
const cpom_uniform_buffer_entry *cpomp_find_buffer(const cpom_uniform_stage_storage *s, int32_t index)
{
    for (uint32_t i = 0; s != nullptr && i < s->copied_count; i++)
        if (static_cast<int32_t>(s->buffers[i].index) == index)
            return &s->buffers[i];
    return nullptr;
}

struct cpomp_matrix_shape {
    uint32_t vector_bytes; // of source
    uint32_t count;
    uint32_t stride;
};

// Describes the matrix as vectors that are contiguous in memory. With 2 columns and 3 rows,
// column-major order gives 2 vectors of 12 source bytes, row-major order 3 vectors of 8.
cpomp_matrix_shape cpomp_matrix_shape_of(const cpom_symbol *matrix)
{
    uint32_t columns = static_cast<uint32_t>(matrix->b), rows = matrix->c.rows;
    bool row_major = matrix->f.matrix.row_major != 0;
    return {4u * (row_major ? columns : rows), row_major ? rows : columns, static_cast<uint32_t>(matrix->d)};
}

// Bytes a write of `length` source bytes covers at the destination.
uint64_t cpomp_written_extent(const cpom_uniform_element *element, uint32_t length, uint32_t conversion)
{
    uint32_t per = cpomp_stored_size(conversion);
    if (element->matrix_padding != 0 && element->symbol != nullptr && element->symbol->kind == CPOM_KIND_MATRIX) {
        cpomp_matrix_shape m = cpomp_matrix_shape_of(element->symbol);
        // Without this test, count - 1 would wrap around for an empty matrix.
        if (m.count == 0)
            return 0;
        // The last vector counts without the padding after it. Three vectors of three floats at
        // stride 16 cover 2 * 16 + 12 = 44 bytes when copied, and 2 * 16 + 6 = 38 when stored as
        // halves.
        return uint64_t(m.stride) * (m.count - 1) + uint64_t(m.vector_bytes / 4) * per;
    }
    return uint64_t(length / 4) * per;
}

// Returns 0 with the new record in *out, or 2 with *out untouched. Each step runs only while ok
// holds, so any failed allocation falls through to the one cleanup at the end, which frees
// whatever was already made.
uint32_t cpomp_stage_storage_make(cctx_device_context *ctx, const cpom_linked_program *linked, uint32_t slot,
                                  cpom_uniform_stage_storage **out)
{
    const cpom_linked_stage *stage = linked->stages[slot];
    cpom_uniform_stage_storage *s = cpomp_new<cpom_uniform_stage_storage>(ctx);
    if (s == nullptr)
        return 2;
    s->unset[0] = s->unset[1] = -1;
    s->counter = cpomp_counter_start(s);
    s->sampler_counter = cpomp_counter_start(s);
    bool ok = true;

    // Only buffers that also have a recorded size are visited, which keeps the reads of
    // uniform_sizes in range.
    uint32_t n = stage->uniform_buffer_count < stage->uniform_size_count ? stage->uniform_buffer_count
                                                                         : stage->uniform_size_count;
    s->buffer_count = stage->uniform_buffer_count;
    uint32_t copied = 0;
    // This count sizes the entry array, so its test must match the one in the filling loop below,
    // or entries would run past the end.
    for (uint32_t i = 0; i < n; i++)
        if (stage->buffer_kinds == nullptr || stage->buffer_kinds[i] != cpomp_buffer_is_block)
            copied++;
    if (copied != 0) {
        s->buffers =
            static_cast<cpom_uniform_buffer_entry *>(cpom_host_alloc(ctx, sizeof(cpom_uniform_buffer_entry) * copied));
        ok = s->buffers != nullptr;
        uint64_t offset = 0;
        for (uint32_t i = 0; ok && i < n; i++) {
            if (stage->buffer_kinds != nullptr && stage->buffer_kinds[i] == cpomp_buffer_is_block)
                continue;
            // Sizes round up to units of 16 bytes: a buffer of 20 bytes takes 2 units, and the
            // next one starts 32 bytes further on.
            uint64_t units = (stage->uniform_sizes[i] + 15) / 16;
            if (units == 0)
                units = 1; // a buffer of recorded size 0 still takes one unit
            cpom_uniform_buffer_entry &b = s->buffers[s->copied_count++];
            b.index = i;
            b.units = static_cast<uint32_t>(units);
            b.offset = static_cast<uint32_t>(offset);
            offset += units * 16;
            // Entry offsets and copy_size have 32 bits, so a stage whose buffers add up to more
            // fails here before anything is allocated for the copy.
            ok = offset <= UINT32_MAX;
        }
        if (ok) {
            s->copy_size = static_cast<uint32_t>(offset);
            // One block holds all copied buffers back to back; an entry's offset is where its
            // buffer starts in it.
            s->copy = static_cast<uint8_t *>(cpom_host_alloc(ctx, offset));
            ok = s->copy != nullptr;
        }
    }
    if (ok && stage->sampler_slots[0] != 0) {
        s->sampler_slots = static_cast<uint32_t *>(cpom_host_alloc(ctx, 4ull * stage->sampler_slots[0]));
        ok = s->sampler_slots != nullptr;
        s->sampler_slot_count = ok ? stage->sampler_slots[0] : 0;
    }
    if (ok && linked->tables != nullptr && stage->uniform_block_entries != 0) {
        s->block_buffers = static_cast<cpom_block_buffer_entry *>(
            cpom_host_alloc(ctx, sizeof(cpom_block_buffer_entry) * stage->uniform_block_entries));
        ok = s->block_buffers != nullptr;
        // -1 marks an instance without a buffer, since 0 would be a valid buffer number. Instances
        // that no location entry names keep it.
        for (uint32_t i = 0; ok && i < stage->uniform_block_entries; i++)
            s->block_buffers[i].buffer = -1;
        s->block_buffer_count = ok ? stage->uniform_block_entries : 0;
    }
    // Only compute and fragment get this map, the same two slots that cpomp_fill_storage_blocks
    // visits. The block count is left alone here, as the entries are added there.
    if (ok && (slot == CPOM_SLOT_COMPUTE || slot == CPOM_SLOT_FRAGMENT) && stage->storage_block_entries != 0) {
        s->storage_blocks = static_cast<cpom_storage_block_entry *>(
            cpom_host_alloc(ctx, sizeof(cpom_storage_block_entry) * stage->storage_block_entries));
        ok = s->storage_blocks != nullptr;
    }
    if (!ok) {
        cpomp_stage_storage_free(s);
        return 2;
    }
    *out = s;
    return 0;
}

// Every used block's buffer goes to the entry of its instance number.
void cpomp_fill_block_buffers(cpom_uniform_storage *storage)
{
    const cpom_location_tables &t = storage->linked->locations;
    for (uint32_t e = 0; e < t.entry_counts[CPOM_LOCATIONS_UNIFORM_BLOCKS]; e++) {
        const cpom_location_entry &entry = t.entries[CPOM_LOCATIONS_UNIFORM_BLOCKS][e];
        for (uint32_t slot = cpom_stage_mask_next(entry.stage_mask, CPOM_STAGE_MASK_FIRST); slot < CPOM_SLOT_COUNT;
             slot = cpom_stage_mask_next(entry.stage_mask, slot)) {
            cpom_uniform_stage_storage *s = storage->stages[slot];
            int32_t instance = cpom_location_entry_get_stage_value(&entry, slot);
            // The instance number comes from the location entry, so it is checked against the
            // array made for this stage. A negative one means there is nothing to record, and a
            // stage without the array has a count of 0 and is skipped too.
            if (s == nullptr || instance < 0 || static_cast<uint32_t>(instance) >= s->block_buffer_count)
                continue;
            s->block_buffers[instance].buffer = cpom_location_entry_get_stage_second_value(&entry, slot);
        }
    }
}

void cpomp_fill_storage_blocks(cpom_uniform_storage *storage)
{
    const cpom_linked_program *linked = storage->linked;
    const cpom_location_tables &t = linked->locations;
    if (linked->tables == nullptr)
        return;
    // The binding search reads the declarations of the block table.
    const cpom_block_table &blocks = linked->tables->storage_blocks;
    // A temporary view that borrows the block table's symbols, so nothing in it needs freeing.
    cpom_symbol_table declarations = {};
    declarations.kind = blocks.kind;
    declarations.count = blocks.count;
    declarations.symbols = blocks.symbols;
    for (uint32_t e = 0; e < t.entry_counts[CPOM_LOCATIONS_STORAGE_BLOCKS]; e++) {
        const cpom_location_entry &entry = t.entries[CPOM_LOCATIONS_STORAGE_BLOCKS][e];
        for (uint32_t slot : {CPOM_SLOT_COMPUTE, CPOM_SLOT_FRAGMENT}) {
            cpom_uniform_stage_storage *s = storage->stages[slot];
            const auto *record = static_cast<const cpom_block_entry *>(entry.stages[slot]);
            // A record whose first value is -1 is passed over. The last test stops at the number
            // of entries allocated for the stage.
            if (s == nullptr || s->storage_blocks == nullptr || record == nullptr || record->first == -1 ||
                s->storage_block_count == linked->stages[slot]->storage_block_entries)
                continue;
            // Entries are packed in table order, so blocks the stage skips leave no gaps and an
            // entry's position is not its table index e.
            cpom_storage_block_entry &b = s->storage_blocks[s->storage_block_count++];
            int32_t binding = 0;
            if (!cpom_symbol_table_binding_of_element(&declarations, e, &binding))
                binding = 0;
            // For an array of blocks, the size and the unsized-array stride are those of a single
            // block, so the array levels come off first.
            const cpom_symbol *block = cpom_symbol_strip_arrays(record->symbol);
            b.binding = binding;
            b.value = record->first;
            b.stride = block != nullptr ? block->f.block_data_size : 0;
            b.unsized_stride = block != nullptr ? cpom_block_unsized_array_stride(block) : 0;
        }
    }
}

void cpomp_find_internal_uniforms(cpom_uniform_storage *storage)
{
    const cpom_linked_program *linked = storage->linked;
    if (linked->tables == nullptr)
        return;
    const cpom_location_tables &t = linked->locations;
    // Names and results share their position i. A uniform the program lacks, or whose index lies
    // outside the location table, leaves its pointer unset.
    for (uint32_t i = 0; i < CPOM_INTERNAL_UNIFORM_COUNT; i++) {
        int32_t index = -1;
        if (cpom_symbol_table_find_location(&linked->tables->uniforms, cpomp_internal_names[i], &index) != nullptr &&
            index >= 0 && static_cast<uint32_t>(index) < t.entry_counts[CPOM_LOCATIONS_UNIFORMS])
            storage->internal[i] = &t.entries[CPOM_LOCATIONS_UNIFORMS][index];
    }
}

// Decides for both the ordinary write and the direct path whether a stage has a place for the
// uniform. A missing element, or one neither flagged on its symbol nor preloaded, is passed over.
bool cpomp_stage_stores(const cpom_uniform_element *element)
{
    return element != nullptr &&
           ((element->symbol != nullptr && element->symbol->instance_flag != 0) || element->preloaded != 0);
}

// 32-bit float, signed or unsigned integer components (a matrix by its
// columns).
bool cpomp_plain_32bit(const cpom_symbol *type)
{
    if (type == nullptr)
        return false;
    uint32_t kind = type->kind, size = type->a.scalar_size;
    // A matrix keeps its component kind and size in other fields than a scalar or vector, so both
    // values are replaced before the common test.
    if (kind == CPOM_KIND_MATRIX) {
        kind = type->a.column_kind;
        size = static_cast<uint32_t>(type->e);
    }
    return (kind == CPOM_KIND_FLOAT || kind == CPOM_KIND_INT || kind == CPOM_KIND_UINT) && size == 2;
}

} // namespace

cpom_uniform_storage *cpom_uniform_storage_create(cctx_device_context *ctx, cpom_linked_program *linked)
{
    cpom_uniform_storage *storage = cpomp_new<cpom_uniform_storage>(ctx);
    if (storage == nullptr)
        return nullptr;
    cpom_ref_init(&storage->ref, cpom_uniform_storage_destroy);
    storage->linked = linked;
    // The reference is taken before any stage is made, because destroy gives it back on the error
    // path as well.
    cpom_linked_program_retain(linked);
    for (uint32_t slot = cpom_stage_mask_next(linked->stage_mask, CPOM_STAGE_MASK_FIRST); slot < CPOM_SLOT_COUNT;
         slot = cpom_stage_mask_next(linked->stage_mask, slot)) {
        if (linked->stages[slot] == nullptr)
            continue;
        if (cpomp_stage_storage_make(ctx, linked, slot, &storage->stages[slot]) != 0) {
            cpom_object_release(storage);
            return nullptr;
        }
    }
    // The maps are filled only after the loop, since one location entry can reach into the storage
    // of several stages.
    cpomp_fill_block_buffers(storage);
    cpomp_fill_storage_blocks(storage);
    // The storage's resource words are the union over its stages: a bit set in one stage is set in
    // the result.
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        if (linked->stages[slot] == nullptr)
            continue;
        storage->stage_resources[0] |= linked->stages[slot]->resources.words[0];
        storage->stage_resources[1] |= linked->stages[slot]->resources.words[1];
    }
    cpomp_find_internal_uniforms(storage);
    return storage;
}

void cpom_uniform_storage_destroy(void *record)
{
    auto *storage = static_cast<cpom_uniform_storage *>(record);
    for (cpom_uniform_stage_storage *&s : storage->stages) {
        cpomp_stage_storage_free(s);
        s = nullptr;
    }
    cpom_linked_program_release(storage->linked);
    cmem_heap_free(storage);
}

// Spreads tightly packed source vectors over the stride of the destination: with 12-byte vectors
// and stride 16, source bytes 0, 12 and 24 land at 0, 16 and 32. Nothing is checked here, so the
// caller must have made sure that the element has a matrix symbol, the source holds the whole
// matrix and the buffer has room for it.
void cpom_uniform_write_strided(uint8_t *copy, const cpom_uniform_buffer_entry *buffer,
                                const cpom_uniform_element *element, const void *source, uint32_t conversion)
{
    cpomp_matrix_shape m = cpomp_matrix_shape_of(element->symbol);
    uint8_t *dst = copy + buffer->offset + element->byte_offset;
    const auto *src = static_cast<const uint8_t *>(source);
    for (uint32_t v = 0; v < m.count; v++) {
        cpomp_convert(dst, src, m.vector_bytes / 4, conversion);
        src += m.vector_bytes;
        dst += m.stride;
    }
}

// Length counts source bytes, four per component, whatever width is stored. Stages are handled
// independently: one that cannot take the value is skipped without stopping the others, and the
// caller is not told.
void cpom_uniform_write_storage(cpom_uniform_storage *storage, const cpom_location_entry *entry, uint32_t conversion,
                                uint32_t length, const void *source)
{
    // A list holds each slot once: at most six fields before its end.
    cpom_stage_list list = entry->stage_list;
    for (uint32_t n = 0; n < CPOM_SLOT_COUNT && (list & 7u) < CPOM_SLOT_COUNT; n++, list >>= 3) {
        uint32_t slot = list & 7u;
        auto *element = static_cast<const cpom_uniform_element *>(entry->stages[slot]);
        cpom_uniform_stage_storage *s = storage->stages[slot];
        if (!cpomp_stage_stores(element) || s == nullptr)
            continue;
        const cpom_uniform_buffer_entry *buffer = cpomp_find_buffer(s, element->buffer_index);
        bool strided =
            element->matrix_padding != 0 && element->symbol != nullptr && element->symbol->kind == CPOM_KIND_MATRIX;
        // A destination the stage's buffer does not hold, or a matrix given
        // fewer values than it has, is not written.
        if (buffer == nullptr ||
            (strided && length < uint64_t(cpomp_matrix_shape_of(element->symbol).vector_bytes) *
                                     cpomp_matrix_shape_of(element->symbol).count) ||
            uint64_t(element->byte_offset) + cpomp_written_extent(element, length, conversion) >
                uint64_t(buffer->units) * 16)
            continue;
        if (strided)
            cpom_uniform_write_strided(s->copy, buffer, element, source, conversion);
        else
            cpomp_convert(s->copy + buffer->offset + element->byte_offset, static_cast<const uint8_t *>(source),
                          length / 4, conversion);
        // Only a stage whose copy was written moves its counter, so skipped stages do not look
        // changed.
        s->counter++;
    }
}

// Gives out the address of the value and of its stage's counter, for uniforms that need neither
// conversion nor a walk over stages. Nothing is written or counted here, so whoever writes through
// the pointer has to advance the counter too.
bool cpom_uniform_get_direct_storage(cpom_uniform_storage *storage, const cpom_location_entry *entry,
                                     cpom_direct_storage *out)
{
    // Cleared first, so every false return leaves both pointers null.
    out->value = nullptr;
    out->counter = nullptr;
    // One pointer can reach one stage's copy only, so a uniform used by vertex and fragment, mask
    // 0x22, is refused and has to go through cpom_uniform_write_storage.
    if (!cpomp_plain_32bit(cpom_uniform_get_type(entry)) || __builtin_popcount(entry->stage_mask & 0x3Fu) != 1 ||
        entry->packed != 1)
        return false;
    uint32_t slot = cpom_stage_mask_next(entry->stage_mask, CPOM_STAGE_MASK_FIRST);
    auto *element = static_cast<const cpom_uniform_element *>(entry->stages[slot]);
    cpom_uniform_stage_storage *s = storage->stages[slot];
    if (!cpomp_stage_stores(element) || s == nullptr || s->copy == nullptr)
        return false;
    const cpom_uniform_buffer_entry *buffer = cpomp_find_buffer(s, cpom_location_entry_get_buffer_index(entry));
    // The whole element must fit, not just its first value, because later writes through the
    // pointer pass no check here.
    if (buffer == nullptr || uint64_t(element->byte_offset) + element->byte_size > uint64_t(buffer->units) * 16)
        return false;
    // The pointer leads into the stage's copy and is valid only while the storage lives.
    out->value = s->copy + buffer->offset + element->byte_offset;
    out->counter = &s->counter;
    return true;
}

// Uniform values: the location map and sampler records a link builds, the
// glUniform* full path that validates a call and leaves a writer in the
// location's setter cache, the writers that later calls of the same shape
// go straight to, and the reads of glGetUniform*.

#include "gles/framebuffer/vexa_gles_uniform.h"

#include <string.h>

#include <initializer_list>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "programs/objects/vexa_cpom_compile.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"

namespace {

// Sampler target classes by CPOM sampler kind.
struct glesp_kind_class {
    // The lookup compares this with a kind masked to its low seven bits, so an entry has to stay
    // below 128 to be found. A kind listed under no class makes sampler setup fail the link result
    // with code 3.
    uint32_t kind;
    uint32_t target_class;
};
const glesp_kind_class glesp_sampler_classes[] = {
    {5, 0},  {8, 0},  {35, 0}, {36, 0}, // 2D
    {7, 1},  {38, 1}, {40, 1}, {43, 1}, // cube
    {9, 2},  {89, 2},                   // external
    {6, 3},  {39, 3}, {42, 3},          // 3D
    {29, 4}, {33, 4}, {41, 4}, {44, 4}, // 2D array
    {37, 5}, {46, 5}, {47, 5},          // 2D multisample
    {31, 6}, {61, 6}, {62, 6},          // 2D multisample array
    {30, 7}, {34, 7}, {78, 7}, {79, 7}, // cube map array
    {86, 8}, {87, 8}, {88, 8},          // buffer
};
// Must equal the class that the table gives kinds 9 and 89, since sampler setup compares a
// record's class with it to decide whether colour conversion locations are needed.
constexpr uint32_t glesp_external_class = 2;

const cpom_resource_tables *glesp_tables(const gles_link_result *result)
{
    return result->linked != nullptr ? result->linked->tables : nullptr;
}

// Reads through result->linked without a check, so callers need a linked program;
// glesp_init_binding_uses tests for one first.
const cpom_location_entry *glesp_entries(const gles_link_result *result, uint32_t kind, uint32_t *count)
{
    *count = result->linked->locations.entry_counts[kind];
    return result->linked->locations.entries[kind];
}

// Components of a uniform's element type: vector size, or columns x rows.
uint32_t glesp_components(const cpom_symbol *type)
{
    // For a matrix, b holds the columns and c.rows the rows: 4 columns by 3 rows gives 12. For
    // other types b is the vector size, and 0 stands for a scalar, which counts as 1.
    if (type->kind == CPOM_KIND_MATRIX)
        return uint32_t(type->b) * type->c.rows;
    return type->b > 0 ? uint32_t(type->b) : 1;
}

const cpom_symbol *glesp_element_type(const cpom_location_entry *entry)
{
    // Arrays are stripped because sizes and base types are checked per element: a uniform declared
    // as an array of eight vec3 is treated as a vec3 with 3 components.
    const cpom_symbol *type = cpom_uniform_get_type(entry);
    return type != nullptr ? cpom_symbol_strip_arrays(type) : nullptr;
}

gles_uniform_slot *glesp_slot(const gles_link_result *result, int32_t location)
{
    const gles_uniform_location_map &map = result->location_map;
    // The negative test must come before the cast to unsigned and the table read. An empty map has
    // size 0, so every location is turned away here.
    if (location < 0 || location > GLES_MAX_UNIFORM_LOCATION || uint32_t(location) >= map.size)
        return nullptr;
    // slot_of is indexed by location and holds an index into the dense slots array; a negative
    // index marks a gap between mapped locations.
    int32_t index = map.slot_of[location];
    return index >= 0 ? &map.slots[index] : nullptr;
}

gles_sampler_record *glesp_sampler_at(gles_link_result *result, int32_t location)
{
    // A linear search over the records, used by the full path and by array writes. A cached single
    // write avoids it through the record pointer kept in its setter.
    for (uint32_t i = 0; i < result->sampler_count; i++)
        if (result->samplers[i].location == location)
            return &result->samplers[i];
    return nullptr;
}

// Packs the unit into bits 0 to 15, the class from bit 16 and the stage bits from bit 24. Unit 3
// of class 1 with stage bits 2 gives 0x02010003.
void glesp_set_cell(gles_sampler_record *record, uint32_t stage_bits)
{
    *record->cell = (record->unit & 0xFFFFu) | record->target_class << 16 | stage_bits << 24;
}

// A sampler's unit changes: its class's unit set follows every sampler of
// the class (another sampler may still use the old unit), the binding
// table and the draw path's cell follow the record.
void glesp_sampler_update(gles_context *ctx, gles_link_result *result, gles_sampler_record *record, uint32_t unit)
{
    ctx->program_state->sampler_bindings_changed = 1;
    // The record takes the new unit before the loop below rebuilds the class's set from the
    // records; in the other order the set would still hold the old unit.
    record->unit = unit;
    glesp_set_cell(record, record->stage_bits);
    uint32_t *set = result->unit_sets[record->target_class];
    // Clears one class's row, not the whole unit_sets array. Clearing the old unit's bit alone
    // would not do, as a second sampler of the class may still be on it.
    memset(set, 0, sizeof result->unit_sets[0]);
    for (uint32_t i = 0; i < result->sampler_count; i++)
        if (result->samplers[i].target_class == record->target_class)
            gles_link_result_add_sampler_unit(result, record->target_class, result->samplers[i].unit);
    result->sampler_units_changed = 1;
    // The table value joins unit and class in one number, unit + GLES_TEXTURE_UNITS * class, the
    // same form gles_link_result_init_samplers stores, so equal units of different classes stay
    // apart.
    gles_resource_binding_set(result->bindings, GLES_BINDING_SAMPLERS, record->index,
                              unit + GLES_TEXTURE_UNITS * record->target_class);
}

// Applies units[0..count) to the samplers from `location` on; false after
// reporting a unit out of range or when a location holds no sampler.
bool glesp_write_samplers(gles_context *ctx, gles_link_result *result, int32_t location, uint32_t count,
                          const int32_t *units, bool stop_at_error)
{
    bool ok = true;
    for (uint32_t i = 0; i < count; i++) {
        // The range test precedes the record lookup and the casts to unsigned. Elements already
        // applied before a bad one keep their new units; nothing is rolled back.
        if (units[i] < 0 || units[i] >= int32_t(GLES_TEXTURE_UNITS)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_TEXTURE_UNIT);
            ok = false;
            // The full path passes true and gives up at the first bad unit. The cached array
            // writer passes false, so a bad unit is reported and the elements after it are still
            // applied.
            if (stop_at_error)
                return false;
            continue;
        }
        gles_sampler_record *record = glesp_sampler_at(result, location + int32_t(i));
        if (record == nullptr)
            return false;
        // Setting the unit a sampler already has leaves the change flags alone and skips
        // rebuilding the class's unit set.
        if (uint32_t(units[i]) != record->unit)
            glesp_sampler_update(ctx, result, record, uint32_t(units[i]));
    }
    return ok;
}

// Reached through the setter cache for a count of 1. setter->sampler is not null here, because
// glesp_prepare_samplers withdraws the writer when it finds no record. The unit still needs its
// range check, since the value differs from call to call.
void glesp_write_sampler(gles_context *ctx, gles_link_result *result, const gles_uniform_setter *setter, int32_t,
                         const void *values)
{
    int32_t unit = *static_cast<const int32_t *>(values);
    if (unit < 0 || unit >= int32_t(GLES_TEXTURE_UNITS)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_TEXTURE_UNIT);
        return;
    }
    if (uint32_t(unit) != setter->sampler->unit)
        glesp_sampler_update(ctx, result, setter->sampler, uint32_t(unit));
}

void glesp_write_sampler_array(gles_context *ctx, gles_link_result *result, const gles_uniform_setter *setter,
                               int32_t location, const void *values)
{
    glesp_write_samplers(ctx, result, location, setter->count, static_cast<const int32_t *>(values), false);
}

// One element: into its shadow and CPOM's storage, only when it changed.
void glesp_write_element(gles_link_result *result, const cpom_location_entry *entry, void *shadow, uint32_t conversion,
                         uint32_t bytes, const void *value)
{
    // The comparison is bitwise, so -0.0 replaces 0.0 although they compare equal as floats, and a
    // NaN with unchanged bits is skipped. Shadows start as zeros, so a first write of zeros also
    // ends here and storage has to start out matching that.
    if (memcmp(shadow, value, bytes) == 0)
        return;
    memcpy(shadow, value, bytes);
    // The shadow keeps the call's 32-bit components; the conversion, such as float to half,
    // applies to the copy in storage. Reads can therefore return the value as it was set, without
    // lost precision.
    cpom_uniform_write_storage(result->storage, entry, conversion, bytes, value);
}

// A value that lives in one stage's storage alone is stored there as it
// is; the stored value serves as the shadow.
void glesp_store_direct(void *stored, uint32_t *counter, uint32_t bytes, const void *value)
{
    if (memcmp(stored, value, bytes) == 0)
        return;
    memcpy(stored, value, bytes);
    // Moves only when the stored bytes really changed, so repeating a value leaves the counter as
    // it was.
    ++*counter;
}

void glesp_write_slot(gles_link_result *result, const gles_uniform_slot *slot, uint32_t conversion, uint32_t bytes,
                      const void *value)
{
    // For a direct slot, value points into the stage's storage and there is no second copy to
    // update. A shadowed slot goes through its shadow and then to storage with the conversion.
    if (slot->kind == GLES_UNIFORM_SLOT_DIRECT)
        glesp_store_direct(slot->value, slot->counter, bytes, value);
    else
        glesp_write_element(result, slot->entry, slot->value, conversion, bytes, value);
}

void glesp_write_single(gles_context *, gles_link_result *result, const gles_uniform_setter *setter, int32_t,
                        const void *values)
{
    glesp_write_element(result, setter->entry, setter->shadow, setter->conversion, 4 * setter->components, values);
}

// Writers by size for values in one stage's storage.
template <uint32_t Bytes>
void glesp_write_direct_fixed(gles_context *, gles_link_result *, const gles_uniform_setter *setter, int32_t,
                              const void *values)
{
    // Bytes is a compile-time constant, which lets the compiler expand the compare and copy
    // inline. The setter's shadow pointer here is the stored value itself, taken from the direct
    // slot.
    glesp_store_direct(setter->shadow, setter->counter, Bytes, values);
}
void glesp_write_direct(gles_context *, gles_link_result *, const gles_uniform_setter *setter, int32_t,
                        const void *values)
{
    glesp_store_direct(setter->shadow, setter->counter, 4 * setter->components, values);
}

gles_uniform_writer_fn glesp_direct_writer(uint32_t components)
{
    // Sizes are in components of four bytes: a vec4 and a 2x2 matrix share the 16-byte writer, a
    // 4x4 matrix takes the 64-byte one. Others, such as a 3x3 matrix with 9, use the writer that
    // takes its size from the setter.
    switch (components) {
    case 1:
        return glesp_write_direct_fixed<4>;
    case 2:
        return glesp_write_direct_fixed<8>;
    case 3:
        return glesp_write_direct_fixed<12>;
    case 4:
        return glesp_write_direct_fixed<16>;
    case 16:
        return glesp_write_direct_fixed<64>;
    default:
        return glesp_write_direct;
    }
}

void glesp_write_array(gles_context *, gles_link_result *result, const gles_uniform_setter *setter, int32_t location,
                       const void *values)
{
    uint32_t bytes = 4 * setter->components;
    const auto *at = static_cast<const uint8_t *>(values);
    for (uint32_t k = 0; k < setter->count; k++) {
        // Each element's slot is looked up again because the setter holds the pointers of the
        // first element only. The source offset follows k, so a location without a slot is skipped
        // without shifting the values after it.
        const gles_uniform_slot *slot = glesp_slot(result, location + int32_t(k));
        if (slot != nullptr)
            glesp_write_slot(result, slot, setter->conversion, bytes, at + k * bytes);
    }
}

// Step 8's check of a call's base type against the uniform's basic kind.
uint32_t glesp_base_message(uint32_t kind, uint32_t base)
{
    // The order of the tests picks the message: a float call on an integer uniform is caught
    // first, which leaves the last two tests to signed against unsigned. A boolean uniform matches
    // none of them and accepts every base type.
    if ((kind == CPOM_KIND_INT || kind == CPOM_KIND_UINT) && base == GLES_UNIFORM_BASE_FLOAT)
        return GLES_MESSAGE_FLOAT_ON_INT_UNIFORM;
    if ((kind == CPOM_KIND_FLOAT || kind == CPOM_KIND_MATRIX) && base != GLES_UNIFORM_BASE_FLOAT)
        return GLES_MESSAGE_INT_ON_FLOAT_UNIFORM;
    if (kind == CPOM_KIND_UINT && base == GLES_UNIFORM_BASE_INT)
        return GLES_MESSAGE_INT_ON_UINT_UNIFORM;
    if (kind == CPOM_KIND_INT && base == GLES_UNIFORM_BASE_UINT)
        return GLES_MESSAGE_UINT_ON_INT_UNIFORM;
    return 0;
}

uint32_t glesp_conversion(const cpom_symbol *type, uint32_t base)
{
    // The 16-bit flag sits in a different field for matrices (e) than for scalars and vectors
    // (a.scalar_size), so the kind has to be known before either is read.
    bool half = type->kind == CPOM_KIND_MATRIX ? type->e == 1 : type->a.scalar_size == 1;
    switch (type->kind) {
    case CPOM_KIND_BOOL:
        // A call with unsigned values takes the integer conversion, as only the float base is told
        // apart. The result is for storage; the shadow of a boolean is filled separately.
        return base == GLES_UNIFORM_BASE_FLOAT ? CPOM_UNIFORM_FLOAT_TO_BOOL16 : CPOM_UNIFORM_INT_TO_BOOL16;
    case CPOM_KIND_INT:
        return half ? CPOM_UNIFORM_INT_TO_16 : CPOM_UNIFORM_COPY;
    case CPOM_KIND_UINT:
        return half ? CPOM_UNIFORM_UINT_TO_16 : CPOM_UNIFORM_COPY;
    default:
        return half ? CPOM_UNIFORM_FLOAT_TO_HALF : CPOM_UNIFORM_COPY;
    }
}

// The full path for a sampler location.
void glesp_prepare_samplers(gles_context *ctx, gles_link_result *result, const gles_uniform_call *call,
                            int32_t location, gles_uniform_setter *prepared)
{
    // type_word packs columns in bits 0 to 7, rows in bits 8 to 15, the base type in bits 16 to 23
    // and the transpose flag above them. A scalar integer call has 1 column and 1 row, the only
    // shape a sampler takes.
    uint32_t columns = call->type_word & 0xFF, rows = call->type_word >> 8 & 0xFF, base = call->type_word >> 16 & 0xFF;
    if (base != GLES_UNIFORM_BASE_INT || rows != 1 || columns != 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_SAMPLER_NOT_1I);
        return;
    }
    // The shape is checked before this, so a zero count with the wrong type still raises its
    // error. The setter keeps its null writer. Negative counts were refused by the caller.
    if (call->count == 0)
        return;
    prepared->count = uint32_t(call->count);
    prepared->sampler = glesp_sampler_at(result, location);
    prepared->writer = call->count == 1 ? glesp_write_sampler : glesp_write_sampler_array;
    // The null test comes first so that no unit is written when the first location has no record.
    // If writing fails, the writer is withdrawn and a later call has to go through the full checks
    // again.
    if (prepared->sampler == nullptr ||
        !glesp_write_samplers(ctx, result, location, prepared->count, static_cast<const int32_t *>(call->values), true))
        prepared->writer = nullptr;
}

} // namespace

// Returns -1 for a kind the table does not list, which callers must test before using the result
// as an index into unit_sets.
int32_t gles_sampler_kind_class(uint32_t kind)
{
    // Bits above the low seven are ignored: a kind of 0x85 is looked up as 5 and gives class 0.
    for (const glesp_kind_class &k : glesp_sampler_classes)
        if (k.kind == (kind & 0x7Fu))
            return int32_t(k.target_class);
    return -1;
}

namespace {

// Per stage slot, the default-block uniform an external sampler's colour
// conversion reads its coefficients from.
const char *const glesp_colour_space_names[6] = {
    "gl_vexa_ColorSpaceCoeffCompute",  "gl_vexa_ColorSpaceCoeffVertex",   "gl_vexa_ColorSpaceCoeffTessCtrl",
    "gl_vexa_ColorSpaceCoeffTessEval", "gl_vexa_ColorSpaceCoeffGeometry", "gl_vexa_ColorSpaceCoeffFragment",
};

void glesp_colour_space_locations(const cpom_resource_tables *tables, int32_t out[6])
{
    for (uint32_t slot = 0; slot < 6; slot++) {
        int32_t index = -1;
        // The -1 is set before the lookup, so a stage without the uniform, or a result without
        // tables, reads as having no coefficients.
        out[slot] = -1;
        if (tables != nullptr &&
            cpom_symbol_table_find_location(&tables->uniforms, glesp_colour_space_names[slot], &index) != nullptr)
            out[slot] = cpom_symbol_table_remap_location(&tables->uniforms, index);
    }
}

} // namespace

// Returns 0 on success, 2 when memory runs out and 3 for a sampler that cannot be supported. It
// must run before gles_uniform_location_map_init, which reads the records made here and keeps
// pointers to them.
uint32_t gles_link_result_init_samplers(gles_link_result *result, cmem_heap *heap)
{
    uint32_t count = 0;
    const cpom_location_entry *entries = glesp_entries(result, CPOM_LOCATIONS_SAMPLERS, &count);
    // The sets and flags are reset before the early return, so a program without samplers ends up
    // with empty sets and is still marked as changed.
    memset(result->unit_sets, 0, sizeof result->unit_sets);
    result->uses_external_samplers = 0;
    result->sampler_units_changed = 1;
    if (count == 0)
        return 0;
    result->samplers = static_cast<gles_sampler_record *>(cmem_heap_alloc(heap, count * sizeof(gles_sampler_record)));
    result->sampler_cells = static_cast<uint32_t *>(cmem_heap_alloc(heap, count * sizeof(uint32_t)));
    if (result->samplers == nullptr || result->sampler_cells == nullptr)
        return 2;
    memset(result->samplers, 0, count * sizeof(gles_sampler_record));
    // Raised only once both arrays exist and the records are zeroed, because other functions walk
    // samplers up to this count.
    result->sampler_count = count;
    const cpom_resource_tables *tables = glesp_tables(result);
    int32_t coefficients[6];
    glesp_colour_space_locations(tables, coefficients);
    for (uint32_t i = 0; i < count; i++) {
        const cpom_location_entry &entry = entries[i];
        gles_sampler_record &record = result->samplers[i];
        int32_t target_class = gles_sampler_kind_class(cpom_location_entry_get_sampler_type(&entry));
        if (target_class < 0)
            return 3;
        int32_t binding = 0;
        // A sampler with no declared binding, or a negative one, starts at unit 0, as GL's default
        // for sampler uniforms.
        if (tables == nullptr || !cpom_symbol_table_binding_of_element(&tables->samplers, i, &binding) || binding < 0)
            binding = 0;
        record.cell = &result->sampler_cells[i];
        // A declared binding beyond the last texture unit also falls back to unit 0, which keeps
        // record.unit in the range that the unit sets and table values rely on.
        record.unit = uint32_t(binding) < GLES_TEXTURE_UNITS ? uint32_t(binding) : 0;
        record.target_class = uint32_t(target_class);
        record.location = cpom_location_entry_get_location(&entry);
        record.index = i;
        uint32_t stage_bits = 0;
        for (uint32_t slot = 0; slot < 6; slot++) {
            // The record has six slots whatever CPOM_SLOT_COUNT is; those beyond it count as
            // unbound. An unbound -1 is stored as an unsigned value and has to be cast back to
            // int32_t before its sign is tested, as the external sampler code does.
            int32_t bound = slot < CPOM_SLOT_COUNT ? cpom_location_entry_get_stage_value(&entry, slot) : -1;
            record.bindings[slot] = uint32_t(bound);
            record.colour_space_locations[slot] = -1;
            // Bit 0 stands for compute and bit 1 for the other stages together, so a sampler used
            // by both the vertex and the fragment stage has stage bits 2.
            if (bound >= 0)
                stage_bits |= slot == CPOM_SLOT_COMPUTE ? 1u : 2u;
        }
        // Kept in the record because glesp_sampler_update rebuilds the whole cell when the unit
        // changes and needs these bits again.
        record.stage_bits = stage_bits;
        glesp_set_cell(&record, stage_bits);
        if (record.target_class == glesp_external_class) {
            // An external sampler's coefficients follow its binding slot,
            // three per slot; one no stage binds cannot be converted.
            if (stage_bits == 0)
                return 3;
            result->uses_external_samplers = 1;
            for (uint32_t slot = 0; slot < 6; slot++)
                if (int32_t(record.bindings[slot]) >= 0 && coefficients[slot] >= 0)
                    record.colour_space_locations[slot] = coefficients[slot] + 3 * int32_t(record.bindings[slot]);
        }
        gles_link_result_add_sampler_unit(result, record.target_class, record.unit);
        if (result->bindings != nullptr && i < result->bindings->counts[GLES_BINDING_SAMPLERS])
            result->bindings->entries[GLES_BINDING_SAMPLERS][i].value =
                record.unit + GLES_TEXTURE_UNITS * record.target_class;
    }
    return 0;
}

namespace {

// Instances of a block declaration: the product of its array sizes.
uint32_t glesp_instances(const cpom_symbol *s)
{
    uint32_t instances = 1;
    // An array of 2 by 3 blocks gives 6 instances and a plain block gives 1. A dimension of size 0
    // counts as 1, so the product never becomes zero through it.
    for (const cpom_symbol *a = s; a->kind == CPOM_KIND_ARRAY; a = a->a.element)
        instances *= a->c.array_size != 0 ? a->c.array_size : 1;
    return instances;
}

// The declared bindings of storage blocks, counter buffers and images as
// their binding-table values.
void glesp_init_other_bindings(gles_link_result *result, const cpom_resource_tables *t)
{
    gles_resource_binding_table *table = result->bindings;
    if (table == nullptr || t == nullptr)
        return;
    uint32_t index = 0;
    const cpom_block_table &storage = t->storage_blocks;
    for (uint32_t d = 0; d < storage.count; d++) {
        const cpom_symbol *s = storage.symbols[d];
        // Unused blocks take no table entry and do not advance index, so the entries of used
        // blocks stay packed and in declaration order.
        if (s->used_mask == 0)
            continue;
        uint32_t first = s->binding >= 0 ? uint32_t(s->binding) : 0;
        // A block array of 3 with binding 4 gets the values 4, 5 and 6 in consecutive entries.
        // Without a declared binding it counts up from 0.
        for (uint32_t k = 0; k < glesp_instances(s) && index < table->counts[GLES_BINDING_STORAGE_BLOCKS]; k++)
            table->entries[GLES_BINDING_STORAGE_BLOCKS][index++].value = first + k;
    }
    for (uint32_t i = 0; i < t->counter_buffers.count && i < table->counts[GLES_BINDING_COUNTER_BUFFERS]; i++)
        table->entries[GLES_BINDING_COUNTER_BUFFERS][i].value = t->counter_buffers.buffers[i].binding;
    for (uint32_t i = 0; i < table->counts[GLES_BINDING_IMAGES]; i++) {
        int32_t unit = 0;
        if (!cpom_symbol_table_binding_of_element(&t->images, i, &unit) || unit < 0)
            unit = 0;
        table->entries[GLES_BINDING_IMAGES][i].value = uint32_t(unit);
    }
}

// Copies the stages and hardware slots the link bound a resource to into
// its binding-table entry, and gathers the stages of each kind.
void glesp_copy_uses(gles_resource_binding_table *table, uint32_t kind, uint32_t index, uint32_t count,
                     const void *bindings)
{
    // The location map may list more resources than the binding table has entries for; the surplus
    // is ignored here.
    if (index >= table->counts[kind])
        return;
    gles_resource_binding &b = table->entries[kind][index];
    const auto *uses = static_cast<const cpom_binding_entry *>(bindings);
    // Starting from zero makes a second run replace the uses rather than append to them.
    b.use_count = 0;
    // At most GLES_BINDING_USES uses are kept. Later ones are dropped and do not reach the stage
    // masks either. A null bindings pointer leaves the entry with no uses.
    for (uint32_t u = 0; uses != nullptr && u < count && b.use_count < GLES_BINDING_USES; u++) {
        gles_binding_use &use = b.uses[b.use_count++];
        use.stage = uses[u].stage;
        use.slot = uses[u].symbol;
        use.sampler_stage = kind == GLES_BINDING_SAMPLERS ? uses[u].linked_stage : 0;
        use.sampler_slot = kind == GLES_BINDING_SAMPLERS ? uses[u].linked : 0;
        // Masks: samplers' second pairs, their first pairs, then images,
        // uniform blocks, storage blocks and counter buffers.
        static const uint32_t mask_of_kind[GLES_BINDING_KINDS] = {1, 3, 4, 5, 2};
        // mask_of_kind is indexed by the GLES_BINDING_* value, so its order must follow those
        // constants. Samplers are the only kind to fill two masks, this one and mask 0. The shift
        // needs stage numbers below 32.
        table->stage_masks[mask_of_kind[kind]] |= 1u << use.stage;
        if (kind == GLES_BINDING_SAMPLERS)
            table->stage_masks[0] |= 1u << use.sampler_stage;
    }
}

void glesp_init_binding_uses(gles_link_result *result)
{
    gles_resource_binding_table *table = result->bindings;
    if (table == nullptr || result->linked == nullptr)
        return;
    // The masks are gathered with OR over all kinds, so stale bits would survive if they were not
    // cleared first.
    memset(table->stage_masks, 0, sizeof table->stage_masks);
    static const struct {
        uint32_t kind;
        uint32_t locations;
    } kinds[] = {{GLES_BINDING_SAMPLERS, CPOM_LOCATIONS_SAMPLERS},
                 {GLES_BINDING_UNIFORM_BLOCKS, CPOM_LOCATIONS_UNIFORM_BLOCKS},
                 {GLES_BINDING_STORAGE_BLOCKS, CPOM_LOCATIONS_STORAGE_BLOCKS},
                 {GLES_BINDING_IMAGES, CPOM_LOCATIONS_IMAGES}};
    for (const auto &k : kinds) {
        uint32_t count = 0;
        const cpom_location_entry *entries = glesp_entries(result, k.locations, &count);
        for (uint32_t i = 0; i < count; i++) {
            glesp_copy_uses(table, k.kind, i, entries[i].binding_count, entries[i].bindings);
            if (k.kind == GLES_BINDING_SAMPLERS && i < table->counts[k.kind])
                table->entries[k.kind][i].sampler_property = cpom_location_entry_get_opaque_flag(&entries[i]);
        }
    }
    const cpom_resource_tables *t = glesp_tables(result);
    // Counter buffers have no list in the location map; their uses come from the resource tables,
    // which may be absent.
    for (uint32_t i = 0; t != nullptr && i < t->counter_buffers.count; i++)
        glesp_copy_uses(table, GLES_BINDING_COUNTER_BUFFERS, i, t->counter_buffers.buffers[i].binding_count,
                        t->counter_buffers.buffers[i].bindings);
}

} // namespace

uint32_t gles_link_result_init_blocks(gles_link_result *result, cmem_heap *heap)
{
    const cpom_resource_tables *tables = glesp_tables(result);
    // Both binding fills come before the test for uniform blocks, so a program that has none still
    // gets its storage, counter, image and sampler entries set up.
    glesp_init_other_bindings(result, tables);
    glesp_init_binding_uses(result);
    uint32_t count = tables != nullptr ? tables->uniform_blocks.instances : 0;
    if (count == 0)
        return 0;
    result->block_bindings = static_cast<uint32_t *>(cmem_heap_alloc(heap, count * sizeof(uint32_t)));
    if (result->block_bindings == nullptr)
        return 2;
    result->block_count = count;
    // Instances in declaration order, an array's elements bound from its
    // declared binding on.
    uint32_t index = 0;
    const cpom_block_table &blocks = tables->uniform_blocks;
    for (uint32_t d = 0; d < blocks.count && index < count; d++) {
        const cpom_symbol *s = blocks.symbols[d];
        // Skipped blocks must not advance index, since block_bindings and the binding table are
        // both numbered by used instances.
        if (s->used_mask == 0)
            continue;
        uint32_t instances = glesp_instances(s);
        uint32_t first = s->binding >= 0 ? uint32_t(s->binding) : 0;
        // The bound on index protects the array, which was sized from the table's own instance
        // total, should the declarations add up to more. If they add up to fewer, the loop after
        // this one sets the rest to binding 0.
        for (uint32_t k = 0; k < instances && index < count; k++, index++) {
            result->block_bindings[index] = first + k;
            if (result->bindings != nullptr && index < result->bindings->counts[GLES_BINDING_UNIFORM_BLOCKS])
                result->bindings->entries[GLES_BINDING_UNIFORM_BLOCKS][index].value = first + k;
        }
    }
    for (; index < count; index++)
        result->block_bindings[index] = 0;
    return 0;
}

namespace {

// Calls fn with every location that a shader declared explicitly for a
// uniform, sampler or image no stage uses: such locations stay taken, and
// setting them is no error.
template <typename Fn> void glesp_for_each_inactive_location(const gles_link_result *result, Fn fn)
{
    const cpom_resource_tables *t = glesp_tables(result);
    if (t == nullptr)
        return;
    for (const cpom_symbol_table *table : {&t->uniforms, &t->samplers, &t->images})
        for (uint32_t i = 0; i < table->count; i++) {
            const cpom_symbol *s = table->symbols[i];
            // Either mask being set means the symbol is in use and gets its slot elsewhere. A
            // negative location means none was declared, so nothing is reserved.
            if ((s->used_mask | s->storage_mask) != 0 || s->location < 0)
                continue;
            uint32_t n = s->location_count != 0 ? s->location_count : 1;
            // The sum is made in 64 bits so that a location near the top of the int32_t range
            // cannot overflow. A uniform with 4 locations that starts one below the maximum
            // reports just two.
            for (uint32_t k = 0; k < n && int64_t(s->location) + k <= GLES_MAX_UNIFORM_LOCATION; k++)
                fn(s->location + int32_t(k));
        }
}

} // namespace

// Works in two passes: the first finds the highest location and an upper bound on the slots, the
// second fills the arrays. Returns 0 or, when memory runs out, 2. The samplers and the binding
// table must already be in place and must not move afterwards, as slots point into them.
uint32_t gles_uniform_location_map_init(gles_uniform_location_map *map, cmem_heap *heap, gles_link_result *result)
{
    *map = gles_uniform_location_map{};
    uint32_t uniform_count = 0, image_count = 0;
    const cpom_location_entry *uniforms = glesp_entries(result, CPOM_LOCATIONS_UNIFORMS, &uniform_count);
    const cpom_location_entry *images = glesp_entries(result, CPOM_LOCATIONS_IMAGES, &image_count);
    int32_t highest = -1;
    // Counts candidates, duplicates included, while the second pass may drop some. The slots array
    // can thus be larger than needed, and both passes must walk the same sources for it never to
    // be too small.
    uint32_t slots = 0;
    auto consider = [&](const cpom_location_entry *entry) {
        int32_t location = cpom_location_entry_get_location(entry);
        if (location < 0 || location > GLES_MAX_UNIFORM_LOCATION)
            return false;
        highest = location > highest ? location : highest;
        slots++;
        return true;
    };
    for (uint32_t i = 0; i < uniform_count; i++)
        if (uniforms[i].category == CPOM_LOCATION_UNIFORM)
            consider(&uniforms[i]);
    for (uint32_t i = 0; i < result->sampler_count; i++)
        if (result->samplers[i].location >= 0 && result->samplers[i].location <= GLES_MAX_UNIFORM_LOCATION) {
            highest = result->samplers[i].location > highest ? result->samplers[i].location : highest;
            slots++;
        }
    for (uint32_t i = 0; i < image_count; i++)
        consider(&images[i]);
    glesp_for_each_inactive_location(result, [&](int32_t location) {
        highest = location > highest ? location : highest;
        slots++;
    });
    // A program with no usable location keeps the empty map, in which every lookup finds nothing;
    // that is a success.
    if (highest < 0)
        return 0;

    // Locations start at 0, so a highest location of 7 needs 8 entries.
    map->size = uint32_t(highest) + 1;
    map->slot_of = static_cast<int32_t *>(cmem_heap_alloc(heap, map->size * sizeof(int32_t)));
    map->slots = static_cast<gles_uniform_slot *>(cmem_heap_alloc(heap, slots * sizeof(gles_uniform_slot)));
    if (map->slot_of == nullptr || map->slots == nullptr) {
        gles_uniform_location_map_term(map);
        return 2;
    }
    memset(map->slots, 0, slots * sizeof(gles_uniform_slot));
    for (uint32_t i = 0; i < map->size; i++)
        map->slot_of[i] = -1;
    auto add = [&](uint32_t kind, int32_t location, void *value, const cpom_location_entry *entry, uint32_t *counter) {
        // The first slot to claim a location keeps it. The order of the calls below therefore sets
        // the precedence: used uniforms, then inactive locations, samplers and images.
        if (location < 0 || location > GLES_MAX_UNIFORM_LOCATION || map->slot_of[location] >= 0)
            return;
        map->slot_of[location] = int32_t(map->slot_count);
        map->slots[map->slot_count++] = {kind, value, entry, counter};
    };
    for (uint32_t i = 0; i < uniform_count; i++) {
        const cpom_location_entry *entry = &uniforms[i];
        int32_t location = cpom_location_entry_get_location(entry);
        const cpom_symbol *type = glesp_element_type(entry);
        if (entry->category != CPOM_LOCATION_UNIFORM || location < 0 || location > GLES_MAX_UNIFORM_LOCATION ||
            type == nullptr)
            continue;
        // Booleans keep GL booleans in a shadow; the storage holds them
        // converted.
        cpom_direct_storage direct = {};
        // Only a value kept in one place and unconverted may be its own shadow. Booleans are
        // excluded because a read expects GL booleans at slot->value.
        if (type->kind != CPOM_KIND_BOOL && result->storage != nullptr &&
            cpom_uniform_get_direct_storage(result->storage, entry, &direct)) {
            add(GLES_UNIFORM_SLOT_DIRECT, location, direct.value, entry, direct.counter);
            continue;
        }
        void *shadow = cmem_heap_alloc(heap, 4 * glesp_components(type));
        if (shadow == nullptr) {
            gles_uniform_location_map_term(map);
            return 2;
        }
        // Zeros match GL's initial uniform value, so a read before the first write returns 0.
        memset(shadow, 0, 4 * glesp_components(type));
        add(GLES_UNIFORM_SLOT_SHADOWED, location, shadow, entry, nullptr);
    }
    glesp_for_each_inactive_location(
        result, [&](int32_t location) { add(GLES_UNIFORM_SLOT_INACTIVE, location, nullptr, nullptr, nullptr); });
    // The slot points at the sampler's record rather than a copy, so a unit changed later is seen
    // by reads without touching the map.
    for (uint32_t i = 0; i < result->sampler_count; i++)
        add(GLES_UNIFORM_SLOT_SAMPLER, result->samplers[i].location, &result->samplers[i], nullptr, nullptr);
    // An image's unit is its binding-table value.
    gles_resource_binding_table *table = result->bindings;
    for (uint32_t i = 0; i < image_count; i++) {
        bool bound = table != nullptr && i < table->counts[GLES_BINDING_IMAGES];
        add(GLES_UNIFORM_SLOT_IMAGE, cpom_location_entry_get_location(&images[i]),
            bound ? &table->entries[GLES_BINDING_IMAGES][i].value : nullptr, nullptr, nullptr);
    }
    return 0;
}

void gles_uniform_location_map_term(gles_uniform_location_map *map)
{
    // Only shadowed slots own their value. Direct, sampler and image values point into storage or
    // arrays that belong to others and must not be freed here.
    for (uint32_t i = 0; map->slots != nullptr && i < map->slot_count; i++)
        if (map->slots[i].kind == GLES_UNIFORM_SLOT_SHADOWED)
            cmem_heap_free(map->slots[i].value);
    cmem_heap_free(map->slots);
    cmem_heap_free(map->slot_of);
    *map = gles_uniform_location_map{};
}

// Each exit that can leave something behind in the cache goes through finish, and the setter gets
// a writer only if this call could be repeated without the checks. The data is written here as
// well, so the caller need not call the writer afterwards.
void gles_uniform_prepare_and_write(gles_context *ctx, gles_link_result *result, const gles_uniform_call *call,
                                    int32_t location, bool cacheable)
{
    gles_uniform_setter prepared = {};
    // The setter cache is indexed before the location is checked, so the caller may pass cacheable
    // only for a location that lies inside the cache.
    gles_uniform_setter *entry = cacheable ? &result->setters[location] : nullptr;
    if (entry != nullptr)
        prepared.key = entry->key;
    // Copies the prepared setter over the cached one, keeping only its key. On an error this
    // replaces the writer of an earlier call shape with null, so that shape cannot be used by
    // mistake for this key.
    auto finish = [&]() {
        if (entry != nullptr)
            *entry = prepared;
    };
    if (call->count < 0) {
        finish();
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_COUNT);
        return;
    }
    gles_uniform_slot *slot = glesp_slot(result, location);
    if (slot == nullptr) {
        finish();
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_UNIFORM_LOCATION);
        return;
    }
    // Writing to a declared but unused uniform does nothing and raises no error, unlike an
    // unmapped location.
    if (slot->kind == GLES_UNIFORM_SLOT_INACTIVE) {
        finish();
        return;
    }
    if (slot->kind == GLES_UNIFORM_SLOT_IMAGE) {
        finish();
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_IMAGE_UNIFORM);
        return;
    }
    if (slot->kind == GLES_UNIFORM_SLOT_SAMPLER) {
        glesp_prepare_samplers(ctx, result, call, location, &prepared);
        finish();
        return;
    }

    uint32_t columns = call->type_word & 0xFF, rows = call->type_word >> 8 & 0xFF, base = call->type_word >> 16 & 0xFF;
    bool transpose = (call->type_word >> 24) != 0;
    const cpom_symbol *type = glesp_element_type(slot->entry);
    uint32_t message = 0;
    uint32_t count = uint32_t(call->count);
    if (type == nullptr || slot->entry->category != CPOM_LOCATION_UNIFORM) {
        message = GLES_MESSAGE_BAD_UNIFORM_LOCATION;
    } else if (count > 1) {
        // A count above 1 is an error on a uniform that is not an array; on an array the surplus
        // is cut off. With 3 elements remaining, a count of 5 writes 3 and raises nothing.
        uint32_t remaining = uint32_t(cpom_location_entry_get_remaining(slot->entry));
        if (remaining == 0)
            message = GLES_MESSAGE_UNIFORM_NOT_ARRAY;
        count = count < remaining ? count : remaining;
    }
    bool matrix = type != nullptr && type->kind == CPOM_KIND_MATRIX;
    // One column means a scalar or vector call, where rows is the vector size: a call with 3 rows
    // fits only a uniform of 3 components. A matrix is refused even if the component counts agree.
    if (message == 0 && columns == 1) {
        if (matrix || glesp_components(type) != rows)
            message = GLES_MESSAGE_UNIFORM_SIZE_MISMATCH;
    } else if (message == 0) {
        if (!matrix)
            message = GLES_MESSAGE_UNIFORM_NOT_MATRIX;
        else if (uint32_t(type->b) != columns || type->c.rows != rows)
            message = GLES_MESSAGE_UNIFORM_SIZE_MISMATCH;
    }
    // No message so far also means type is not null, since a null type was given a message above;
    // that makes the dereference valid.
    if (message == 0)
        message = glesp_base_message(type->kind, base);
    if (message != 0) {
        finish();
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
        return;
    }
    // Tested only after validation, so a call with count 0 still reports a wrong location, size or
    // type.
    if (count == 0) {
        finish();
        return;
    }

    prepared.conversion = glesp_conversion(type, base);
    prepared.count = count;
    prepared.components = glesp_components(type);
    prepared.entry = slot->entry;
    // For a direct slot this is the stage's stored value and counter comes with it; for a shadowed
    // slot counter is null. The writer chosen next must match the kind of slot.
    prepared.shadow = slot->value;
    prepared.counter = slot->counter;
    bool direct = slot->kind == GLES_UNIFORM_SLOT_DIRECT;
    prepared.writer = count != 1 ? glesp_write_array
                      : direct   ? glesp_direct_writer(prepared.components)
                                 : glesp_write_single;
    uint32_t bytes = 4 * prepared.components;
    const auto *values = static_cast<const uint8_t *>(call->values);
    for (uint32_t k = 0; k < count; k++) {
        const gles_uniform_slot *at = glesp_slot(result, location + int32_t(k));
        // Stops at the first location that holds no plain value, so the elements after it are left
        // unwritten.
        if (at == nullptr || (at->kind != GLES_UNIFORM_SLOT_SHADOWED && at->kind != GLES_UNIFORM_SLOT_DIRECT))
            break;
        const uint8_t *element = values + k * bytes;
        if (type->kind == CPOM_KIND_BOOL) {
            // The shadow keeps GL booleans, the storage converts the call's
            // own values.
            gles_convert_values(at->value, GLES_VALUE_BOOLEAN, element,
                                base == GLES_UNIFORM_BASE_FLOAT ? GLES_VALUE_FLOAT : GLES_VALUE_INT,
                                prepared.components);
            cpom_uniform_write_storage(result->storage, at->entry, prepared.conversion, bytes, element);
            // The cached writers compare and copy raw bytes, which would put numbers instead of GL
            // booleans into the shadow. With no writer, the next call comes through here again.
            prepared.writer = nullptr;
        } else if (transpose) {
            // Sixteen floats hold the largest GL matrix, 4 by 4.
            float transposed[16];
            const auto *source = reinterpret_cast<const float *>(element);
            for (uint32_t c = 0; c < columns; c++)
                for (uint32_t r = 0; r < rows; r++)
                    transposed[c * rows + r] = source[r * columns + c];
            memcpy(at->value, transposed, bytes);
            // Unlike the ordinary writers, this branch does not compare with the old value, so the
            // counter or the storage is updated even when the matrix is the same.
            if (at->kind == GLES_UNIFORM_SLOT_DIRECT)
                ++*at->counter;
            else
                cpom_uniform_write_storage(result->storage, at->entry, prepared.conversion, bytes, transposed);
            // The cached writers copy the values in the order given, so a transposed call must not
            // leave one behind.
            prepared.writer = nullptr;
        } else {
            glesp_write_slot(result, at, prepared.conversion, bytes, element);
        }
    }
    finish();
}

// Returns true only when out was written. A false result does not always come with a GL error:
// reading an inactive location fails silently.
bool gles_uniform_read(gles_context *ctx, const gles_link_result *result, int32_t location, int64_t buffer_size,
                       uint32_t output_type, void *out)
{
    const gles_uniform_slot *slot = glesp_slot(result, location);
    if (slot == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_UNIFORM_LOCATION);
        return false;
    }
    if (slot->kind == GLES_UNIFORM_SLOT_INACTIVE)
        return false;
    auto dst_type = static_cast<gles_value_type>(output_type);
    if (slot->kind == GLES_UNIFORM_SLOT_SAMPLER || slot->kind == GLES_UNIFORM_SLOT_IMAGE) {
        // A negative buffer_size means that no limit was given. A unit is one value, and 4 bytes
        // are asked for whatever the output type.
        if (buffer_size >= 0 && buffer_size < 4) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_OUTPUT_TOO_SMALL);
            return false;
        }
        // Stays 0 for an image that has no entry in the binding table, whose slot was given a null
        // value.
        int32_t unit = 0;
        if (slot->kind == GLES_UNIFORM_SLOT_SAMPLER)
            unit = int32_t(static_cast<const gles_sampler_record *>(slot->value)->unit);
        else if (slot->value != nullptr)
            unit = int32_t(*static_cast<const uint32_t *>(slot->value));
        gles_convert_values(out, dst_type, &unit, GLES_VALUE_INT, 1);
        return true;
    }
    // Only shadowed and direct slots get this far, and the map creates those only for entries with
    // an element type, so type is not null here.
    const cpom_symbol *type = glesp_element_type(slot->entry);
    uint32_t count = glesp_components(type);
    // The source type describes slot->value, not the storage: booleans are read as the GL booleans
    // in their shadow, and matrices fall to the float case.
    gles_value_type src_type = type->kind == CPOM_KIND_INT    ? GLES_VALUE_INT
                               : type->kind == CPOM_KIND_BOOL ? GLES_VALUE_BOOLEAN
                               : type->kind == CPOM_KIND_UINT ? GLES_VALUE_UINT
                                                              : GLES_VALUE_FLOAT;
    // The product is made in 64 bits. A vec3 read as a 4-byte type needs 12 bytes, so a buffer of
    // 8 is refused before anything is written to out.
    if (buffer_size >= 0 && uint64_t(buffer_size) < uint64_t(count) * gles_value_type_size(dst_type)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_OUTPUT_TOO_SMALL);
        return false;
    }
    gles_convert_values(out, dst_type, slot->value, src_type, count);
    return true;
}

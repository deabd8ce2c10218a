// Location entries of a linked program: numbering, the per-stage records
// they point to, and GL location assignment with explicit reservations.

#include "programs/link/vexa_cpom_locations.h"

#include <string.h>

#include "cutils/vexa_status.h"
#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_log.h"
#include "programs/vexa_cpom.h"

namespace {

// A symbol counts as present when at least one stage either uses it or holds storage for it.
// cpomp_number_list and cpom_link_apply_locations must agree on this test, since the first gives
// table indices to present symbols and the second reads them back.
bool cpomp_present(const cpom_symbol *s)
{
    return (s->used_mask | s->storage_mask) != 0;
}

// __builtin_ctz is undefined for 0, so an empty mask gives CPOM_SLOT_COUNT, which callers can test
// as "no slot". Mask 0x14 (bits 2 and 4) gives 2.
uint32_t cpomp_lowest_slot(uint8_t mask)
{
    return mask != 0 ? static_cast<uint32_t>(__builtin_ctz(mask)) : CPOM_SLOT_COUNT;
}

// The mask is widened to 32 bits before the leading zeros are counted, hence the 31: mask 0x14 has
// 27 leading zeros, so the result is 4. An empty mask gives CPOM_SLOT_COUNT, as in
// cpomp_lowest_slot.
uint32_t cpomp_highest_slot(uint8_t mask)
{
    return mask != 0 ? static_cast<uint32_t>(31 - __builtin_clz(mask)) : CPOM_SLOT_COUNT;
}

uint32_t cpomp_instances(const cpom_symbol *s)
{
    uint32_t count;
    cpom_symbol_strip_arrays_count(s, &count);
    return count;
}

// The count is 64 bits wide so that the byte size is not computed in 32 bits. No constructors run,
// and the caller releases the result with cmem_heap_free.
template <typename T> T *cpomp_array(cctx_device_context *ctx, uint64_t count)
{
    return static_cast<T *>(cpom_host_alloc(ctx, count * sizeof(T)));
}

// A count of 0 is a success that leaves the table null; cpom_link_build_stage_entries relies on
// that null to skip the table. Only stage_list and category are written here, while cpomp_attach
// later ORs into stage_mask, so the allocation has to come back zeroed.
uint32_t cpomp_alloc_entries(cctx_device_context *ctx, cpom_location_tables *t, uint32_t which, uint32_t count,
                             uint32_t category)
{
    t->entries[which] = nullptr;
    t->entry_counts[which] = 0;
    if (count == 0)
        return 0;
    cpom_location_entry *e = cpomp_array<cpom_location_entry>(ctx, count);
    if (e == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    for (uint32_t i = 0; i < count; i++) {
        e[i].stage_list = cpom_stage_list_from_mask(0);
        e[i].category = category;
    }
    // The table is published only after its entries are set up, so a failed allocation leaves a
    // null pointer with a count of 0.
    t->entries[which] = e;
    t->entry_counts[which] = count;
    return 0;
}

// Table indices by location count (blocks: by instance).
uint32_t cpomp_number_list(cctx_device_context *ctx, cpom_location_tables *t, cpom_symbol_list *list, uint32_t which,
                           uint32_t category)
{
    uint32_t count = 0;
    for (uint64_t i = 0; i < list->fill; i++) {
        cpom_symbol *s = list->entries[i].symbol;
        // An absent symbol takes no room in the table and keeps whatever table_index it had
        // before.
        if (!cpomp_present(s))
            continue;
        // The index is the running total before this symbol. Three present symbols with location
        // counts 4, 1 and 3 get indices 0, 4 and 5, and the table has 8 entries.
        s->table_index = static_cast<int32_t>(count);
        count += category == CPOM_LOCATION_BLOCK ? cpomp_instances(s) : s->location_count;
    }
    return cpomp_alloc_entries(ctx, t, which, count, category);
}

// Points the location entry at `index` to a stage's record.
void cpomp_attach(cpom_location_tables *t, uint32_t which, uint32_t index, uint32_t slot, void *record)
{
    // This bound also absorbs the UINT32_MAX that cpom_link_fill_interface_entries passes for a
    // symbol without a program entry, and it rejects any index into an empty table.
    if (index >= t->entry_counts[which])
        return;
    cpom_location_entry &e = t->entries[which][index];
    // The entry only borrows the record, which lives in one of the per-stage arrays. Those arrays
    // must therefore stay in place for as long as the entry is read. Attaching the same slot twice
    // keeps the later record.
    e.stages[slot] = record;
    e.stage_mask |= static_cast<uint8_t>(1u << slot);
    // stage_list is derived from stage_mask, so it has to be rebuilt whenever a bit is added.
    e.stage_list = cpom_stage_list_from_mask(e.stage_mask);
}

// The program entry a stage entry belongs to.
const cpom_symbol *cpomp_program_entry(const cpom_symbol_list *program, const cpom_symbol *s, uint32_t mode)
{
    // The find reports a miss as a negative position, which becomes null here. Callers still have
    // to check table_index, because a program symbol that was found may not have been numbered.
    int64_t at = cpom_symbol_list_find(program, s, mode);
    return at >= 0 ? program->entries[at].symbol : nullptr;
}

// Leaves of a tree in member order, arrays element by element.
template <typename Visit> void cpomp_leaves(const cpom_symbol *s, uint32_t address, Visit &visit)
{
    // Recursion carries the absolute address down. An array at address 32 with 3 elements and a
    // step of 16 visits its element at 32, 48 and 64, and a struct member at address 4 inside the
    // second one is visited at 52. An array of size 0 visits nothing.
    switch (s->kind) {
    case CPOM_KIND_ARRAY: {
        uint32_t step = static_cast<uint32_t>(s->e);
        for (uint32_t i = 0; i < s->c.array_size; i++)
            cpomp_leaves(s->a.element, address + i * step, visit);
        return;
    }
    case CPOM_KIND_STRUCT:
    case CPOM_KIND_BLOCK:
        for (uint32_t i = 0; s->c.members != nullptr && i < s->a.member_count; i++) {
            const cpom_symbol *m = s->c.members[i];
            // A member address of -1 means none is set, so the member is visited at its parent's
            // address.
            cpomp_leaves(m, address + (m->address != -1 ? static_cast<uint32_t>(m->address) : 0), visit);
        }
        return;
    default:
        visit(s, address);
        return;
    }
}

// Works in two passes over the stages. The first flattens the uniforms into t->elements and sets
// element_counts; the second links table entries to those elements. The order matters because
// cpom_link_fill_uniform_entries drops any element index at or above element_counts.
uint32_t cpomp_build_uniform_entries(cctx_device_context *ctx, cpom_link_input *in, cpom_location_tables *t)
{
    cpom_link_iter iter;
    cpom_link_iter_init(&iter, in, CPOM_MERGE_DEFAULT_UNIFORMS, in->stage_mask);
    uint32_t status = cpom_uniform_flatten_stages(ctx, &iter, t->elements, t->element_counts);
    if (status != 0)
        return status;
    const cpom_symbol_list *program = cpom_link_iter_program_list(&iter);
    cpom_link_iter_rewind(&iter);
    while (cpom_link_iter_valid(&iter)) {
        uint32_t slot;
        const cpom_symbol_list *list = cpom_link_iter_next(&iter, &slot);
        // Element numbers restart for each stage, since each slot has its own element array.
        uint32_t element = 0;
        for (uint64_t i = 0; i < list->fill; i++) {
            const cpom_symbol *s = list->entries[i].symbol;
            if (!cpom_link_iter_filter(&iter, s) || ((s->used_mask | s->storage_mask) & (1u << slot)) == 0)
                continue;
            const cpom_symbol *p = cpomp_program_entry(program, s, CPOM_FIND_BY_NAME);
            if (p == nullptr || p->table_index < 0)
                continue;
            cpom_link_fill_uniform_entries(t, p, slot, element);
            // Advances by the program entry's location count, the same number of table entries the
            // symbol was given. With counts 2 and 3, the first symbol links elements 0 and 1 and
            // the second starts at element 2.
            element += p->location_count;
        }
    }
    return 0;
}

// One array per stage of the kind's records, sized by the stage's entries
// (mode and storage_only as for counting), filled by fill(stage entry,
// program entry, slot, array, count, next).
template <typename T, typename Fill>
uint32_t cpomp_build_stage_arrays(cctx_device_context *ctx, cpom_link_input *in, uint32_t kind, uint32_t mode,
                                  bool storage_only, T **arrays, uint32_t *counts, Fill fill)
{
    cpom_link_iter iter;
    cpom_link_iter_init(&iter, in, kind, in->stage_mask);
    const cpom_symbol_list *program = cpom_link_iter_program_list(&iter);
    while (cpom_link_iter_valid(&iter)) {
        uint32_t slot;
        const cpom_symbol_list *list = cpom_link_iter_next(&iter, &slot);
        // The count must apply the same filter and presence test as the fill loop below, because
        // it fixes the array size. The fill callbacks also stop at count.
        uint32_t count = cpom_link_count_stage_entries(&iter, list, slot, mode, storage_only);
        // A stage without entries leaves its array pointer and count as the caller had them.
        if (count == 0)
            continue;
        T *array = cpomp_array<T>(ctx, count);
        if (array == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        // Stored before filling, so that if a later stage runs out of memory the caller's tables
        // already own this array and can free it.
        arrays[slot] = array;
        counts[slot] = count;
        uint32_t next = 0;
        uint8_t bit = static_cast<uint8_t>(1u << slot);
        for (uint64_t i = 0; i < list->fill; i++) {
            cpom_symbol *s = list->entries[i].symbol;
            uint8_t present = storage_only ? s->storage_mask : static_cast<uint8_t>(s->used_mask | s->storage_mask);
            if (!cpom_link_iter_filter(&iter, s) || (present & bit) == 0)
                continue;
            // One symbol can produce several records, so fill takes next by reference and moves it
            // on by the number it wrote.
            fill(s, cpomp_program_entry(program, s, CPOM_FIND_BY_NAME), slot, array, count, next);
        }
    }
    return 0;
}

// Only stages that hold storage for a block get records, one per array instance. Mode 2 makes the
// count go by instance too, matching how cpomp_number_list numbers block tables.
uint32_t cpomp_build_block_entries(cctx_device_context *ctx, cpom_link_input *in, cpom_location_tables *t,
                                   uint32_t kind, uint32_t which, cpom_block_entry **arrays, uint32_t *counts)
{
    auto fill = [t, which, kind](cpom_symbol *s, const cpom_symbol *p, uint32_t slot, cpom_block_entry *array,
                                 uint32_t count, uint32_t &next) {
        uint32_t address = static_cast<uint32_t>(s->address);
        for (uint32_t e = 0; e < cpomp_instances(s) && next < count; e++) {
            cpom_block_entry *b = &array[next];
            // Uniform blocks record their running index in the stage and the upper 16 bits of the
            // address plus the instance. With address 0x00030000, two instances and one record
            // already written, the pairs are (1, 3) and (2, 4). Storage blocks have no such split
            // and store address plus instance in both fields.
            if (kind == CPOM_MERGE_UNIFORM_BLOCKS) {
                b->first = static_cast<int32_t>(next);
                b->second = static_cast<int32_t>((address >> 16) + e);
            } else {
                b->first = b->second = static_cast<int32_t>(address + e);
            }
            b->symbol = s;
            next++;
            if (p != nullptr && p->table_index >= 0)
                cpomp_attach(t, which, static_cast<uint32_t>(p->table_index) + e, slot, b);
        }
    };
    return cpomp_build_stage_arrays(ctx, in, kind, 2, true, arrays, counts, fill);
}

// Clearing the struct afterwards lets a caller free again after a failed init without passing
// stale pointers.
void cpomp_reservation_free(cpom_link_reservation *r)
{
    cmem_heap_free(r->locations);
    cmem_heap_free(r->owners);
    *r = {};
}

// Capacity 0 succeeds with null arrays. Such a reservation can still serve cpomp_take_free, which
// then finds nothing reserved and simply counts upwards.
uint32_t cpomp_reservation_init(cctx_device_context *ctx, cpom_link_reservation *r, uint32_t capacity)
{
    *r = {};
    if (capacity == 0)
        return 0;
    r->locations = cpomp_array<int32_t>(ctx, capacity);
    r->owners = cpomp_array<const cpom_symbol *>(ctx, capacity);
    if (r->locations == nullptr || r->owners == nullptr) {
        cpomp_reservation_free(r);
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    }
    r->capacity = capacity;
    return 0;
}

// Arrays are stripped first, so an array of blocks is handled like a single block. Only the first
// member is looked at; cpomp_reserve_symbol deals with blocks where some members have locations
// and others do not.
bool cpomp_has_member_locations(const cpom_symbol *s)
{
    const cpom_symbol *b = cpom_symbol_strip_arrays(s);
    return b->kind == CPOM_KIND_BLOCK && b->c.members != nullptr && b->a.member_count != 0 &&
           b->c.members[0]->location != -1;
}

// Counting, reserving and applying all use this one test. If they differed, the capacity would be
// wrong or cpom_link_apply_locations would look for reservations that were never made.
bool cpomp_explicit(const cpom_symbol *s)
{
    return s->location != -1 || cpomp_has_member_locations(s);
}

// Reserves [start, start + n) for owner, naming `name` on an overlap.
uint32_t cpomp_reserve_range(cpom_link_reservation *r, int32_t start, uint32_t n, const cpom_symbol *owner,
                             const char *name, cpom_log *log)
{
    // The whole range is checked before anything is written, so a conflict adds nothing. With 5
    // already reserved, start 3 and n 3 covers 3 to 5 and fails, while n 2 covers 3 and 4 and
    // passes. Two members of one block that overlap are reported as well. The 64-bit sum keeps the
    // end of the range from overflowing.
    for (uint32_t i = 0; i < r->count; i++) {
        int64_t at = r->locations[i];
        if (at >= start && at < int64_t(start) + n) {
            cpom_log_append_format(log, "L0001", "Explicit location for variables '%s' and '%s' overlap.",
                                   name != nullptr ? name : "",
                                   r->owners[i]->name != nullptr ? r->owners[i]->name : "");
            return VEXA_STATUS_EXECUTION_FAILED;
        }
    }
    // Writing stops quietly at capacity, so the caller has to size the reservation with
    // cpomp_reserved_count over all lists that share it.
    for (uint32_t i = 0; i < n && r->count < r->capacity; i++) {
        r->locations[r->count] = start + static_cast<int32_t>(i);
        r->owners[r->count] = owner;
        r->count++;
    }
    return 0;
}

// Tries to reserve the symbol as one range and falls back to one range per block member when the
// members are not laid out back to back. Symbols without explicit locations succeed and reserve
// nothing; they are numbered later by cpom_link_apply_locations.
uint32_t cpomp_reserve_symbol(cpom_link_reservation *r, const cpom_symbol *s, cpom_log *log)
{
    if (!cpomp_explicit(s))
        return 0;
    const cpom_symbol *block = cpom_symbol_strip_arrays(s);
    if (block->kind != CPOM_KIND_BLOCK || block->c.members == nullptr)
        return cpomp_reserve_range(r, s->location, s->location_count, s, s->name, log);

    // Members consecutive from the block's location (or from the first
    // member's) make one range.
    int32_t start = s->location != -1 ? s->location : block->c.members[0]->location;
    int32_t position = start;
    bool consecutive = true;
    for (uint32_t i = 0; i < block->a.member_count && consecutive; i++) {
        const cpom_symbol *m = block->c.members[i];
        // A member with its own location must sit exactly at the running position. One without is
        // acceptable only if the block itself has a location to count from. A block at 4 with
        // unlocated members of 1, 2 and 1 locations is consecutive and covers 4 to 7.
        if (m->location != -1 ? m->location != position : s->location == -1)
            consecutive = false;
        position += static_cast<int32_t>(m->location_count);
    }
    if (consecutive)
        return cpomp_reserve_range(r, start, s->location_count, s, s->name, log);

    // An unlocated member follows the one before it. For a block at 4 whose members are unlocated
    // (1 location), at 10 (2 locations) and unlocated (1 location), the ranges are 4, 10 to 11,
    // and 12. When the block has no location this starts at -1, but that value is never reserved:
    // the first member either brings its own location or ends in the error below.
    position = s->location;
    for (uint32_t i = 0; i < block->a.member_count; i++) {
        const cpom_symbol *m = block->c.members[i];
        if (m->location != -1) {
            position = m->location;
        } else if (s->location == -1) {
            cpom_log_append_format(log, "L0001",
                                   "Interface block member %s is missing explicit location qualifier.\nWhen some "
                                   "members are declared with explicit location either the block must be declared with "
                                   "explicit location, or all members must be correctly declared with explicit "
                                   "locations.",
                                   m->name != nullptr ? m->name : "");
            return VEXA_STATUS_EXECUTION_FAILED;
        }
        // The owner is the whole symbol, not the member, because cpom_link_apply_locations finds
        // reservations by the symbol in the resource list. The member only lends its name to the
        // overlap message.
        uint32_t status = cpomp_reserve_range(r, position, m->location_count, s, m->name, log);
        if (status != 0)
            return status;
        position += static_cast<int32_t>(m->location_count);
    }
    // The loop covered one array element, so the remaining ones are reserved right behind the last
    // member. With 3 elements of 4 locations each, 8 more follow.
    if (s->kind == CPOM_KIND_ARRAY && s->location_count > block->location_count)
        return cpomp_reserve_range(r, position, s->location_count - block->location_count, s, s->name, log);
    return 0;
}

// Gives the capacity that reserving this list needs: location_count of each explicit symbol,
// including all array elements. Implicit symbols need no room because their numbers are not
// recorded in the reservation.
uint32_t cpomp_reserved_count(const cpom_resource_list *list)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < list->count; i++)
        if (cpomp_explicit(list->symbols[i]))
            n += list->symbols[i]->location_count;
    return n;
}

// next_free only moves forward, so a number is handed out once per reservation, even across
// several lists. With 0 and 2 reserved, successive calls return 1, 3 and 4.
int32_t cpomp_take_free(cpom_link_reservation *r)
{
    for (;;) {
        int32_t candidate = r->next_free++;
        bool reserved = false;
        for (uint32_t i = 0; i < r->count && !reserved; i++)
            reserved = r->locations[i] == candidate;
        if (!reserved)
            return candidate;
    }
}

const cpom_location_entry *cpomp_lowest(const cpom_location_entry *e, void **record)
{
    // A record from the lowest attached stage stands for the entry in queries that name no stage.
    // An entry with no stage attached yields null.
    uint32_t slot = cpomp_lowest_slot(e->stage_mask);
    *record = slot < CPOM_SLOT_COUNT ? e->stages[slot] : nullptr;
    return e;
}

const cpom_uniform_element *cpomp_lowest_element(const cpom_location_entry *e)
{
    void *record;
    cpomp_lowest(e, &record);
    // Records are untyped pointers, so the category has to be checked before the cast. An entry of
    // another category gives null, which the getters turn into 0.
    return e->category == CPOM_LOCATION_UNIFORM ? static_cast<const cpom_uniform_element *>(record) : nullptr;
}

const cpom_opaque_entry *cpomp_lowest_opaque(const cpom_location_entry *e)
{
    void *record;
    cpomp_lowest(e, &record);
    return e->category == CPOM_LOCATION_OPAQUE ? static_cast<const cpom_opaque_entry *>(record) : nullptr;
}

int32_t cpomp_stage_word(const cpom_location_entry *e, uint32_t slot, uint32_t word)
{
    // An invalid slot, a stage that is not attached and a null record all read as -1.
    if (slot >= CPOM_SLOT_COUNT || (e->stage_mask & (1u << slot)) == 0 || e->stages[slot] == nullptr)
        return -1;
    // Interface entries are single values.
    if (e->category == CPOM_LOCATION_INTERFACE && word != 0)
        return -1;
    int32_t value;
    // Reads the record as raw 32-bit words whatever its type, so the leading fields of the record
    // structs are part of what the stage value getters return. Reordering those fields changes the
    // results.
    memcpy(&value, static_cast<const uint8_t *>(e->stages[slot]) + 4 * word, sizeof value);
    return value;
}

void cpomp_list_term(cpom_resource_list *list)
{
    // Frees just the pointer array. The symbols are shared with the program lists and are not
    // freed here.
    cmem_heap_free(list->symbols);
    *list = {};
}

// Copies pointers, not symbols, so the source symbols must outlive the copy. The count is set
// last, leaving it at 0 if the allocation fails.
uint32_t cpomp_copy_list(cctx_device_context *ctx, cpom_resource_list *out, const cpom_symbol_list *list)
{
    *out = {};
    if (list->fill == 0)
        return 0;
    out->symbols = cpomp_array<cpom_symbol *>(ctx, list->fill);
    if (out->symbols == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    for (uint64_t i = 0; i < list->fill; i++) {
        out->symbols[i] = list->entries[i].symbol;
        // Symbols that merely have storage are listed but do not add to used.
        if (list->entries[i].symbol->used_mask != 0)
            out->used++;
    }
    out->count = static_cast<uint32_t>(list->fill);
    return 0;
}

} // namespace

// Besides allocating the table, this writes table_index into the list's symbols, which the later
// fill steps need.
uint32_t cpom_link_alloc_block_tables(cctx_device_context *ctx, cpom_location_tables *tables, cpom_symbol_list *list,
                                      uint32_t which)
{
    return cpomp_number_list(ctx, tables, list, which, CPOM_LOCATION_BLOCK);
}

void cpom_link_fill_uniform_entries(cpom_location_tables *t, const cpom_symbol *program_entry, uint32_t slot,
                                    uint32_t first_element)
{
    // k runs over the whole symbol and moves the stage element and the table entry together. With
    // table_index 6 and first_element 2, the third location links element 4 to entry 8.
    uint32_t k = 0;
    auto visit = [&](const cpom_symbol *leaf, uint32_t) {
        // The range test needs the scalar and vector kinds from CPOM_KIND_FLOAT to CPOM_KIND_UINT
        // to stay contiguous in the enum. Other leaves are skipped without advancing k.
        bool basic = (leaf->kind >= CPOM_KIND_FLOAT && leaf->kind <= CPOM_KIND_UINT) || leaf->kind == CPOM_KIND_MATRIX;
        if (!basic)
            return;
        for (uint32_t n = 0; n < leaf->location_count; n++, k++) {
            uint32_t element = first_element + k;
            uint32_t index = static_cast<uint32_t>(program_entry->table_index) + k;
            // Out-of-range positions are skipped, but k still advances, so the remaining locations
            // stay aligned.
            if (element >= t->element_counts[slot] || index >= t->entry_counts[CPOM_LOCATIONS_UNIFORMS])
                continue;
            cpom_uniform_element *el = &t->elements[slot][element];
            cpom_location_entry &e = t->entries[CPOM_LOCATIONS_UNIFORMS][index];
            // Must be read before cpomp_attach, which sets a bit in stage_mask and would make the
            // entry look as if it already had a stage.
            bool first = e.stage_mask == 0;
            cpomp_attach(t, CPOM_LOCATIONS_UNIFORMS, index, slot, el);
            // The first stage decides packed and later ones can only clear it. It ends up as 1
            // only if none of the attached elements has matrix padding.
            if (first)
                e.packed = el->matrix_padding ? 0 : 1;
            else if (el->matrix_padding)
                e.packed = 0;
        }
    };
    // Walks the program entry rather than the stage symbol, since its location counts are what the
    // table was numbered by.
    cpomp_leaves(program_entry, 0, visit);
}

// Serves samplers and images alike; the kind selects the symbols and the table. Counting goes by
// location here, not by instance, and stages that merely use the symbol are included.
uint32_t cpom_link_fill_opaque_entries(cctx_device_context *ctx, cpom_link_input *in, cpom_location_tables *t,
                                       uint32_t kind, uint32_t which, cpom_opaque_entry **arrays, uint32_t *counts)
{
    auto fill = [t, which](const cpom_symbol *s, const cpom_symbol *p, uint32_t slot, cpom_opaque_entry *array,
                           uint32_t count, uint32_t &next) {
        uint32_t k = 0;
        auto visit = [&](const cpom_symbol *leaf, uint32_t address) {
            if (leaf->kind != CPOM_KIND_SAMPLER)
                return;
            // k counts within the symbol while next counts within the stage's array, so each
            // record meets the table entry at the same offset from table_index.
            for (uint32_t n = 0; n < leaf->location_count && next < count; n++, k++) {
                cpom_opaque_entry *o = &array[next++];
                o->address = address;
                o->sampler_type = leaf->sampler_type;
                // The flag comes from the whole symbol, whereas address and sampler type come from
                // the leaf.
                o->flag7 = s->flag7;
                if (p != nullptr && p->table_index >= 0)
                    cpomp_attach(t, which, static_cast<uint32_t>(p->table_index) + k, slot, o);
            }
        };
        cpomp_leaves(s, s->address != -1 ? static_cast<uint32_t>(s->address) : 0, visit);
    };
    return cpomp_build_stage_arrays(ctx, in, kind, 0, false, arrays, counts, fill);
}

// Interface values: the address in the stage plus the location offset.
uint32_t cpom_link_fill_interface_entries(cctx_device_context *ctx, cpom_location_tables *t,
                                          const cpom_symbol_list *list, const cpom_symbol_list *program, uint32_t slot,
                                          uint32_t which, uint32_t mode, int32_t **values, uint32_t *value_count)
{
    // Sized by location_count, an upper limit that the fill loop checks again through next <
    // count.
    uint32_t count = 0;
    for (uint64_t i = 0; i < list->fill; i++) {
        const cpom_symbol *s = list->entries[i].symbol;
        if (((s->used_mask | s->storage_mask) & (1u << slot)) != 0)
            count += s->location_count;
    }
    *values = nullptr;
    *value_count = 0;
    if (count == 0)
        return 0;
    int32_t *array = cpomp_array<int32_t>(ctx, count);
    if (array == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    *values = array;
    *value_count = count;
    uint32_t next = 0;
    for (uint64_t i = 0; i < list->fill; i++) {
        const cpom_symbol *s = list->entries[i].symbol;
        if (((s->used_mask | s->storage_mask) & (1u << slot)) == 0)
            continue;
        const cpom_symbol *p = cpomp_program_entry(program, s, mode);
        uint32_t offset = 0;
        auto visit = [&](const cpom_symbol *leaf, uint32_t) {
            bool valued = leaf->kind == CPOM_KIND_MATRIX || leaf->kind == CPOM_KIND_SAMPLER ||
                          (leaf->kind >= CPOM_KIND_FLOAT && leaf->kind <= CPOM_KIND_UINT);
            // A matrix yields one value per location and other leaves yield one in total. A matrix
            // of 4 locations in a symbol at address 8 gives the values 8, 9, 10 and 11 for four
            // successive table entries.
            uint32_t n = leaf->kind == CPOM_KIND_MATRIX ? leaf->location_count : 1;
            for (uint32_t j = 0; valued && j < n && next < count; j++, offset++) {
                int32_t *v = &array[next++];
                *v = s->address + static_cast<int32_t>(offset);
                // UINT32_MAX stands for "no program entry": the value is still stored in the
                // array, but both the attach and the location write below turn it down.
                uint32_t index =
                    p != nullptr && p->table_index >= 0 ? static_cast<uint32_t>(p->table_index) + offset : UINT32_MAX;
                cpomp_attach(t, which, index, slot, v);
                // A later fill of the same table overwrites this. For a stage pair the consumer is
                // filled after the producer, so a matched entry ends with the consumer's value.
                if (index < t->entry_counts[which])
                    t->entries[which][index].location = *v;
            }
        };
        cpomp_leaves(s, 0, visit);
    }
    return 0;
}

// Lists that share a reservation must all pass through here before cpom_link_apply_locations runs
// on any of them. Otherwise an implicit symbol could take a number that a later list claims
// explicitly. The first conflict stops the walk.
uint32_t cpom_link_reserve_list_locations(cpom_link_reservation *r, const cpom_resource_list *list, cpom_log *log)
{
    for (uint32_t i = 0; i < list->count; i++) {
        uint32_t status = cpomp_reserve_symbol(r, list->symbols[i], log);
        if (status != 0)
            return status;
    }
    return 0;
}

void cpom_link_apply_locations(cpom_link_reservation *r, const cpom_resource_list *list, cpom_location_entry *entries,
                               uint32_t entry_count, bool assign_implicit)
{
    for (uint32_t i = 0; i < list->count; i++) {
        const cpom_symbol *s = list->symbols[i];
        if (!cpomp_present(s) || s->table_index < 0)
            continue;
        uint32_t first = static_cast<uint32_t>(s->table_index);
        // Restarts for each symbol and then moves through its reservations in the order they were
        // made. A block reserved at 4, 10 and 11 hands exactly those to its three entries, which
        // is why cpomp_reserve_range has to append in member order.
        uint32_t taken = 0;
        for (uint32_t k = 0; k < s->location_count && first + k < entry_count; k++) {
            int32_t location = -1;
            if (cpomp_explicit(s)) {
                while (taken < r->count && r->owners[taken] != s)
                    taken++;
                if (taken < r->count)
                    location = r->locations[taken++];
            } else if (assign_implicit && s->used_mask != 0) {
                // Implicit numbers go only to symbols that some stage uses; one that merely has
                // storage gets -1.
                location = cpomp_take_free(r);
            }
            // Written even when it is -1, replacing any value that
            // cpom_link_fill_interface_entries left there.
            entries[first + k].location = location;
        }
    }
}

// A fresh reservation of one list's explicit locations, then the values.
uint32_t cpom_link_reserve_explicit_locations(cctx_device_context *ctx, const cpom_resource_list *list,
                                              cpom_location_entry *entries, uint32_t entry_count, bool assign_implicit,
                                              cpom_log *log)
{
    cpom_link_reservation r;
    uint32_t status = cpomp_reservation_init(ctx, &r, cpomp_reserved_count(list));
    if (status == 0)
        status = cpom_link_reserve_list_locations(&r, list, log);
    if (status == 0)
        cpom_link_apply_locations(&r, list, entries, entry_count, assign_implicit);
    // Runs on failure too, which works because cpomp_reservation_init leaves the struct cleared
    // when it fails.
    cpomp_reservation_free(&r);
    return status;
}

// Storage always counts, and use counts only when storage_only is false. Mode 2 adds array
// instances and any other mode adds locations. cpomp_build_stage_arrays repeats this test in its
// fill loop, so the two have to change together.
uint32_t cpom_link_count_stage_entries(const cpom_link_iter *iter, const cpom_symbol_list *list, uint32_t slot,
                                       uint32_t mode, bool storage_only)
{
    uint32_t n = 0;
    uint8_t bit = static_cast<uint8_t>(1u << slot);
    for (uint64_t i = 0; i < list->fill; i++) {
        const cpom_symbol *s = list->entries[i].symbol;
        if (!cpom_link_iter_filter(iter, s))
            continue;
        if ((s->storage_mask & bit) == 0 && (storage_only || (s->used_mask & bit) == 0))
            continue;
        n += mode == 2 ? cpomp_instances(s) : s->location_count;
    }
    return n;
}

// Has to run before cpom_link_build_stage_entries, which needs both the tables and the table_index
// values set here. On failure the tables already built stay in t for cpom_location_tables_term to
// free.
uint32_t cpom_link_build_location_tables(cctx_device_context *ctx, cpom_link_input *in, cpom_location_tables *t)
{
    struct {
        uint32_t list, which, category;
    } rows[] = {
        {CPOM_MERGE_DEFAULT_UNIFORMS, CPOM_LOCATIONS_UNIFORMS, CPOM_LOCATION_UNIFORM},
        {CPOM_MERGE_SAMPLERS, CPOM_LOCATIONS_SAMPLERS, CPOM_LOCATION_OPAQUE},
        {CPOM_MERGE_IMAGES, CPOM_LOCATIONS_IMAGES, CPOM_LOCATION_OPAQUE},
        {CPOM_PROGRAM_LIST_INPUTS, CPOM_LOCATIONS_INPUTS, CPOM_LOCATION_INTERFACE},
        {CPOM_PROGRAM_LIST_OUTPUTS, CPOM_LOCATIONS_OUTPUTS, CPOM_LOCATION_INTERFACE},
        {CPOM_PROGRAM_LIST_PAIRS + 0, CPOM_LOCATIONS_PAIRS + 0, CPOM_LOCATION_INTERFACE},
        {CPOM_PROGRAM_LIST_PAIRS + 1, CPOM_LOCATIONS_PAIRS + 1, CPOM_LOCATION_INTERFACE},
        {CPOM_PROGRAM_LIST_PAIRS + 2, CPOM_LOCATIONS_PAIRS + 2, CPOM_LOCATION_INTERFACE},
        {CPOM_PROGRAM_LIST_PAIRS + 3, CPOM_LOCATIONS_PAIRS + 3, CPOM_LOCATION_INTERFACE},
        {CPOM_MERGE_UNIFORM_BLOCKS, CPOM_LOCATIONS_UNIFORM_BLOCKS, CPOM_LOCATION_BLOCK},
        {CPOM_MERGE_STORAGE_BLOCKS, CPOM_LOCATIONS_STORAGE_BLOCKS, CPOM_LOCATION_BLOCK},
    };
    for (const auto &row : rows) {
        uint32_t status = row.category == CPOM_LOCATION_BLOCK
                              ? cpom_link_alloc_block_tables(ctx, t, &in->program_lists[row.list], row.which)
                              : cpomp_number_list(ctx, t, &in->program_lists[row.list], row.which, row.category);
        if (status != 0)
            return status;
    }
    return 0;
}

// Fills the per-stage records and links them to the tables. Each step is skipped when its table is
// null or an earlier step failed, so the first error is the one returned.
uint32_t cpom_link_build_stage_entries(cctx_device_context *ctx, cpom_link_input *in, cpom_location_tables *t)
{
    uint32_t status = 0;
    if (t->entries[CPOM_LOCATIONS_UNIFORMS] != nullptr)
        status = cpomp_build_uniform_entries(ctx, in, t);
    if (status == 0 && t->entries[CPOM_LOCATIONS_SAMPLERS] != nullptr)
        status = cpom_link_fill_opaque_entries(ctx, in, t, CPOM_MERGE_SAMPLERS, CPOM_LOCATIONS_SAMPLERS, t->samplers,
                                               t->sampler_counts);
    if (status == 0 && t->entries[CPOM_LOCATIONS_IMAGES] != nullptr)
        status = cpom_link_fill_opaque_entries(ctx, in, t, CPOM_MERGE_IMAGES, CPOM_LOCATIONS_IMAGES, t->images,
                                               t->image_counts);
    if (status == 0 && t->entries[CPOM_LOCATIONS_UNIFORM_BLOCKS] != nullptr)
        status = cpomp_build_block_entries(ctx, in, t, CPOM_MERGE_UNIFORM_BLOCKS, CPOM_LOCATIONS_UNIFORM_BLOCKS,
                                           t->uniform_blocks, t->uniform_block_counts);
    if (status == 0 && t->entries[CPOM_LOCATIONS_STORAGE_BLOCKS] != nullptr)
        status = cpomp_build_block_entries(ctx, in, t, CPOM_MERGE_STORAGE_BLOCKS, CPOM_LOCATIONS_STORAGE_BLOCKS,
                                           t->storage_blocks, t->storage_block_counts);
    // Program inputs come from the first stage in the mask and program outputs from the last. With
    // a single stage both are the same slot.
    uint32_t lowest = cpomp_lowest_slot(in->stage_mask), highest = cpomp_highest_slot(in->stage_mask);
    if (status == 0 && t->entries[CPOM_LOCATIONS_INPUTS] != nullptr && lowest < CPOM_SLOT_COUNT)
        status = cpom_link_fill_interface_entries(
            ctx, t, &in->stage_lists[lowest][CPOM_STAGE_LIST_INPUTS], &in->program_lists[CPOM_PROGRAM_LIST_INPUTS],
            lowest, CPOM_LOCATIONS_INPUTS, CPOM_FIND_BY_NAME, &t->inputs, &t->input_count);
    if (status == 0 && t->entries[CPOM_LOCATIONS_OUTPUTS] != nullptr && highest < CPOM_SLOT_COUNT)
        status = cpom_link_fill_interface_entries(
            ctx, t, &in->stage_lists[highest][CPOM_STAGE_LIST_OUTPUTS], &in->program_lists[CPOM_PROGRAM_LIST_OUTPUTS],
            highest, CPOM_LOCATIONS_OUTPUTS, CPOM_FIND_BY_NAME, &t->outputs, &t->output_count);
    // Stage pairs in chain order: producer values, then consumer values.
    uint8_t rest = in->stage_mask;
    // The test on rest holds while at least two stages are left. Mask 0x13 (slots 0, 1 and 4)
    // gives the pairs 0 to 1 and 1 to 4, then stops with one bit left.
    for (uint32_t pair = 0; status == 0 && pair < CPOM_PROGRAM_PAIR_COUNT && (rest & (rest - 1)) != 0; pair++) {
        uint32_t p = cpomp_lowest_slot(rest);
        // Only the producer is removed, so this pair's consumer becomes the next pair's producer.
        // This happens before the null check, which keeps the pair number and the stages in step
        // when a table is skipped.
        rest = static_cast<uint8_t>(rest & ~(1u << p));
        uint32_t c = cpomp_lowest_slot(rest);
        uint32_t which = CPOM_LOCATIONS_PAIRS + pair;
        if (t->entries[which] == nullptr)
            continue;
        const cpom_symbol_list *program = &in->program_lists[CPOM_PROGRAM_LIST_PAIRS + pair];
        status = cpom_link_fill_interface_entries(ctx, t, &in->stage_lists[p][CPOM_STAGE_LIST_OUTPUTS], program, p,
                                                  which, CPOM_FIND_BY_NAME_OR_LOCATION, &t->producers[pair],
                                                  &t->producer_counts[pair]);
        if (status == 0)
            status = cpom_link_fill_interface_entries(ctx, t, &in->stage_lists[c][CPOM_STAGE_LIST_INPUTS], program, c,
                                                      which, CPOM_FIND_BY_NAME_OR_LOCATION, &t->consumers[pair],
                                                      &t->consumer_counts[pair]);
    }
    return status;
}

// Should follow cpom_link_build_stage_entries, because filling the interface tables writes the
// location field and would undo what is assigned here.
uint32_t cpom_link_assign_locations(cctx_device_context *ctx, cpom_location_tables *t,
                                    const cpom_linked_resources *resources, uint8_t stage_mask, cpom_log *log)
{
    // Samplers, images and default uniforms share one set of locations.
    const struct {
        const cpom_resource_list *list;
        uint32_t which;
    } uniforms[] = {
        {&resources->lists[CPOM_RESOURCES_SAMPLERS], CPOM_LOCATIONS_SAMPLERS},
        {&resources->lists[CPOM_RESOURCES_IMAGES], CPOM_LOCATIONS_IMAGES},
        {&resources->lists[CPOM_RESOURCES_UNIFORMS], CPOM_LOCATIONS_UNIFORMS},
    };
    uint32_t capacity = 0;
    for (const auto &u : uniforms)
        capacity += cpomp_reserved_count(u.list);
    cpom_link_reservation r;
    uint32_t status = cpomp_reservation_init(ctx, &r, capacity);
    // All three lists are reserved before any is applied, so implicit numbers avoid the explicit
    // ones of the other lists too. After a conflict no uniform location is changed.
    for (const auto &u : uniforms)
        if (status == 0)
            status = cpom_link_reserve_list_locations(&r, u.list, log);
    if (status == 0)
        for (const auto &u : uniforms)
            cpom_link_apply_locations(&r, u.list, t->entries[u.which], t->entry_counts[u.which], true);
    cpomp_reservation_free(&r);
    if (status != 0)
        return status;

    // With a vertex stage the input entries keep the values taken from that stage. Without one
    // they get their explicit locations, and inputs that have none are set to -1.
    if ((stage_mask & (1u << CPOM_SLOT_VERTEX)) == 0) {
        status = cpom_link_reserve_explicit_locations(ctx, &resources->lists[CPOM_RESOURCES_INPUTS],
                                                      t->entries[CPOM_LOCATIONS_INPUTS],
                                                      t->entry_counts[CPOM_LOCATIONS_INPUTS], false, log);
        if (status != 0)
            return status;
    }
    // Outputs without an explicit location are numbered only when a fragment stage is present;
    // otherwise they become -1.
    bool fragment = (stage_mask & (1u << CPOM_SLOT_FRAGMENT)) != 0;
    return cpom_link_reserve_explicit_locations(ctx, &resources->lists[CPOM_RESOURCES_OUTPUTS],
                                                t->entries[CPOM_LOCATIONS_OUTPUTS],
                                                t->entry_counts[CPOM_LOCATIONS_OUTPUTS], fragment, log);
}

// The tables own the per-stage arrays, while the entries merely point into them, so each array is
// freed once here. Clearing the struct at the end drops the stale pointers.
void cpom_location_tables_term(cpom_location_tables *t)
{
    for (uint32_t s = 0; s < CPOM_SLOT_COUNT; s++) {
        cmem_heap_free(t->elements[s]);
        cmem_heap_free(t->uniform_blocks[s]);
        cmem_heap_free(t->storage_blocks[s]);
        cmem_heap_free(t->samplers[s]);
        cmem_heap_free(t->images[s]);
    }
    cmem_heap_free(t->inputs);
    cmem_heap_free(t->outputs);
    for (uint32_t p = 0; p < CPOM_PROGRAM_PAIR_COUNT; p++) {
        cmem_heap_free(t->producers[p]);
        cmem_heap_free(t->consumers[p]);
    }
    for (cpom_location_entry *e : t->entries)
        cmem_heap_free(e);
    *t = {};
}

uint32_t cpom_link_copy_resource_lists(cctx_device_context *ctx, cpom_linked_resources *resources,
                                       const cpom_link_input *in)
{
    // Indexed by resource kind, so the order must follow the CPOM_RESOURCES_ constants. A new kind
    // needs its source list at the matching position.
    static const uint32_t sources[CPOM_RESOURCES_COUNT] = {
        CPOM_MERGE_DEFAULT_UNIFORMS, CPOM_MERGE_UNIFORM_BLOCKS, CPOM_MERGE_ATOMIC_COUNTERS, CPOM_MERGE_IMAGES,
        CPOM_MERGE_SAMPLERS,         CPOM_MERGE_STORAGE_BLOCKS, CPOM_PROGRAM_LIST_INPUTS,   CPOM_PROGRAM_LIST_OUTPUTS,
    };
    for (uint32_t k = 0; k < CPOM_RESOURCES_COUNT; k++) {
        uint32_t status = cpomp_copy_list(ctx, &resources->lists[k], &in->program_lists[sources[k]]);
        if (status != 0)
            return status;
    }
    uint8_t rest = in->stage_mask;
    resources->pair_count = 0;
    // Pairs are formed the same way as in cpom_link_build_stage_entries, so pairs[i] describes the
    // stages behind table CPOM_LOCATIONS_PAIRS + i.
    for (uint32_t pair = 0; pair < CPOM_PROGRAM_PAIR_COUNT && (rest & (rest - 1)) != 0; pair++) {
        cpom_interface_record &rec = resources->pairs[pair];
        rec.producer = cpomp_lowest_slot(rest);
        rest = static_cast<uint8_t>(rest & ~(1u << rec.producer));
        rec.consumer = cpomp_lowest_slot(rest);
        uint32_t status = cpomp_copy_list(ctx, &rec.list, &in->program_lists[CPOM_PROGRAM_LIST_PAIRS + pair]);
        // An early return leaves the later lists untouched. Since cpom_linked_resources_term frees
        // them all, the caller must pass in a cleared struct.
        if (status != 0)
            return status;
        resources->pair_count++;
    }
    return 0;
}

void cpom_linked_resources_term(cpom_linked_resources *resources)
{
    for (cpom_resource_list &list : resources->lists)
        cpomp_list_term(&list);
    // Goes through the full array instead of stopping at pair_count, so it also covers a pair that
    // was not counted because its copy failed.
    for (cpom_interface_record &rec : resources->pairs)
        cpomp_list_term(&rec.list);
    resources->pair_count = 0;
}

// The symbol comes from the lowest attached stage, so it is that stage's own symbol and not the
// program's. Opaque and interface entries carry no symbol and return null.
const cpom_symbol *cpom_uniform_get_type(const cpom_location_entry *entry)
{
    void *record;
    cpomp_lowest(entry, &record);
    if (record == nullptr)
        return nullptr;
    if (entry->category == CPOM_LOCATION_UNIFORM)
        return static_cast<const cpom_uniform_element *>(record)->symbol;
    if (entry->category == CPOM_LOCATION_BLOCK)
        return static_cast<const cpom_block_entry *>(record)->symbol;
    return nullptr;
}

// Returns 0 for a non-uniform entry or one without stages, so callers cannot tell that case from a
// real 0.
int32_t cpom_location_entry_get_remaining(const cpom_location_entry *entry)
{
    const cpom_uniform_element *e = cpomp_lowest_element(entry);
    return e != nullptr ? e->remaining : 0;
}

int32_t cpom_location_entry_get_buffer_index(const cpom_location_entry *entry)
{
    const cpom_uniform_element *e = cpomp_lowest_element(entry);
    return e != nullptr ? e->buffer_index : 0;
}

// Takes a slot, unlike the size query, because each stage has its own element and with it its own
// offset. A stage that is not attached gives 0.
uint32_t cpom_location_entry_get_byte_offset(const cpom_location_entry *entry, uint32_t slot)
{
    if (entry->category != CPOM_LOCATION_UNIFORM || slot >= CPOM_SLOT_COUNT || entry->stages[slot] == nullptr)
        return 0;
    return static_cast<const cpom_uniform_element *>(entry->stages[slot])->byte_offset;
}

uint32_t cpom_location_entry_get_byte_size(const cpom_location_entry *entry)
{
    const cpom_uniform_element *e = cpomp_lowest_element(entry);
    return e != nullptr ? e->byte_size : 0;
}

// Read through the element's symbol, which may be null, so there are two levels to check before
// falling back to 0.
uint32_t cpom_location_entry_get_size_value(const cpom_location_entry *entry)
{
    const cpom_uniform_element *e = cpomp_lowest_element(entry);
    return e != nullptr && e->symbol != nullptr ? e->symbol->size_value : 0;
}

// Answers for samplers and images, as both are stored as opaque entries; other categories give 0.
uint32_t cpom_location_entry_get_sampler_type(const cpom_location_entry *entry)
{
    const cpom_opaque_entry *o = cpomp_lowest_opaque(entry);
    return o != nullptr ? o->sampler_type : 0;
}

uint8_t cpom_location_entry_get_opaque_flag(const cpom_location_entry *entry)
{
    const cpom_opaque_entry *o = cpomp_lowest_opaque(entry);
    return o != nullptr ? o->flag7 : 0;
}

// Returns the first word of the stage's record, which for an interface entry is its value in that
// stage, or -1 if the stage is not attached.
int32_t cpom_location_entry_get_stage_value(const cpom_location_entry *entry, uint32_t slot)
{
    return cpomp_stage_word(entry, slot, 0);
}

// Interface entries hold a single value, so they give -1 here even when the stage is attached.
int32_t cpom_location_entry_get_stage_second_value(const cpom_location_entry *entry, uint32_t slot)
{
    return cpomp_stage_word(entry, slot, 1);
}

// A result of -1 marks an entry that cpom_link_apply_locations left without a location.
int32_t cpom_location_entry_get_location(const cpom_location_entry *entry)
{
    return entry->location;
}

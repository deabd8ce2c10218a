// Gathering: the symbol sets of every stage become trees of symbol records
// in the link arena, one per-stage list per resource kind. The same code
// runs twice, first only adding up what it would carve from the arena,
// then carving and filling; nothing is written in the first pass.

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "cutils/vexa_status.h"
#include "device/vexa_cctx.h"
#include "programs/link/vexa_cpom_link.h"
#include "programs/vexa_cpom.h"

namespace {

// Turns the parsed symbol chunks of the stages into trees of cpom_symbol records, with names,
// member arrays and pass-through tables all carved from one arena block. The arena is initialised,
// gathered into once to measure, given its block by cpom_link_arena_allocate, which also switches
// the mode, and then gathered into again over the same binaries. Filling must never request more
// than measuring added up, so both runs take the same path, and a null record marks the measuring
// run. cpom_link_gather_symbols walks the stages and sets the arena's stage and gather flags,
// which steer how the recursive cpom_link_build_symbol counts locations and marks use.
constexpr uint32_t cpomp_no_address = 0xFFFFFFFFu;
// Becomes -1 in the record, the value that merging takes as no binding yet.
constexpr uint16_t cpomp_no_binding = 0xFFFFu;

// Symbol flags of the binaries.
enum : uint32_t {
    CPOMP_SYM_INVARIANT = 1u << 0,
    CPOMP_SYM_HAS_LOCATION = 1u << 1,
    // On a top-level symbol this feeds the used mask, but on a block member it decides the storage
    // mask instead.
    CPOMP_SYM_USED = 1u << 2,
    // Carried into the record as flag3, where it also turns user semantics into
    // CPOM_SEMANTICS_SPECIAL.
    CPOMP_SYM_SPECIAL = 1u << 3,
    CPOMP_SYM_INSTANCE = 1u << 4,
    // Sets the referenced mask, and counts as use only for the semantics listed in
    // cpomp_used_when_referenced.
    CPOMP_SYM_REFERENCED = 1u << 5,
    CPOMP_SYM_PER_PATCH = 1u << 6,
    CPOMP_SYM_FLAG7 = 1u << 7,
};

// The fragment stage's flag word: the shader writes depth.
constexpr uint32_t cpomp_writes_depth = 1u << 3;
// Code records whose pass-through entries copy vertex outputs.
constexpr uint32_t cpomp_code_pass_through = 1u << 1;

// Pieces are rounded up to 8, so that every record that follows a name
// keeps its pointers aligned; past 4 GiB sizes saturate, so that a measured
// block that large fails to allocate instead of wrapping to a small one.
uint32_t cpomp_round_piece(uint64_t size)
{
    // 0xFFFFFFF8 is the largest multiple of 8 that fits 32 bits, so a larger size has no rounded
    // value to return.
    if (size > 0xFFFFFFF8ull)
        return 0xFFFFFFFFu;
    // Adding 7 and clearing the low three bits rounds up: 13 becomes 20 and then 16, while 16
    // becomes 23 and falls back to 16.
    return static_cast<uint32_t>((size + 7) & ~uint64_t(7));
}

uint32_t cpomp_kind_of_scalar(uint32_t scalar_type)
{
    switch (scalar_type) {
    case 1:
        return CPOM_KIND_FLOAT;
    case 3:
        return CPOM_KIND_UINT;
    case 4:
        return CPOM_KIND_BOOL;
    // Any unlisted scalar type is taken as CPOM_KIND_INT, so an unknown value raises no error
    // here.
    default:
        return CPOM_KIND_INT;
    }
}

// Semantics whose symbols count as used when the stage only references them.
bool cpomp_used_when_referenced(uint32_t semantics)
{
    switch (semantics) {
    case 32:
    case 34:
    case 42:
    case 46:
    case 50:
    case 53:
        return true;
    default:
        return false;
    }
}

void cpomp_record_init(cpom_symbol *rec, const cpom_link_arena *arena, cpom_build_flags flags)
{
    // Zero is a valid address, location, index and binding, so after the clear these fields are
    // set to -1 to mean none.
    memset(rec, 0, sizeof *rec);
    for (int32_t &v : rec->stage_values)
        v = -1;
    rec->address = -1;
    rec->location = -1;
    rec->table_index = -1;
    rec->block_index = -1;
    rec->binding = -1;
    // A fresh record knows just the stage being gathered: in slot 4 the bit is 0x10. Merging later
    // joins the masks of several stages, and it tests declared_mask to tell whether a slot has
    // already been taken in.
    uint8_t bit = static_cast<uint8_t>(1u << arena->stage);
    rec->declared_mask = bit;
    rec->used_mask = flags.used ? bit : 0;
    rec->storage_mask = flags.storage ? bit : 0;
    rec->referenced_mask = flags.referenced ? bit : 0;
    rec->flag3 = flags.flag3 ? 1 : 0;
}

void cpomp_set_binding(cpom_symbol *s, int32_t binding)
{
    // Walks down the array levels so that a two-level array stores the same binding in the outer
    // array, the inner array and the innermost element. Members of a struct or block are not
    // reached and keep -1.
    for (;;) {
        s->binding = binding;
        if (s->kind != CPOM_KIND_ARRAY)
            return;
        s = s->a.element;
    }
}

bool cpomp_type_is_block(const cmpbe_chunk_TYPE *type)
{
    // Looks through all array levels, so an array of blocks counts as a block too.
    while (type->tpar != nullptr)
        type = &type->tpar->element_type;
    return type->tpib != nullptr;
}

// Appends a record to a per-stage list: counted while measuring, stored
// while filling into the array allocated on the first store.
uint32_t cpomp_list_append(cctx_device_context *ctx, const cpom_link_arena *arena, cpom_symbol_list *list,
                           cpom_symbol *rec, cpom_symbol_list_entry **entry)
{
    *entry = nullptr;
    // While measuring there is no record to store, so the entry stays null with a success status.
    // Callers therefore test their record before they touch the entry.
    if (!cpom_link_arena_filling(arena))
        return 0;
    if (list->entries == nullptr) {
        // The count was summed over the whole measuring pass, so one allocation holds the full
        // list and pointers to its entries stay valid while it fills.
        uint64_t bytes = list->count * sizeof(cpom_symbol_list_entry);
        list->entries =
            static_cast<cpom_symbol_list_entry *>(cmem_chunk_pool_alloc(&cpomp_state(ctx)->host_chunks, bytes));
        if (list->entries == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        // The cleared table pointer and table count are what cpomp_table_append relies on to see
        // that an entry has no table yet.
        memset(list->entries, 0, bytes);
    }
    // More symbols than measured: the binaries changed between the passes.
    if (list->fill >= list->count)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    *entry = &list->entries[list->fill++];
    (*entry)->symbol = rec;
    return 0;
}

uint32_t cpomp_copy_name(cpom_link_arena *arena, const cmpbe_chunk_STRI &name, const char **out)
{
    // A null copy is normal while measuring and means the arena ran out only while filling, so the
    // mode has to be tested along with the pointer.
    const char *copy = cpom_link_arena_copy_name(arena, reinterpret_cast<const char *>(name.data), name.size);
    if (cpom_link_arena_filling(arena) && copy == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    *out = copy;
    return 0;
}

// The largest number of entries that share one name.
uint32_t cpomp_largest_share(std::vector<const char *> &names)
{
    // Sorting puts equal names next to each other, so one pass over the runs finds the largest
    // group. The comparison stops at the same limit constant that the names are bounded by
    // elsewhere in linking.
    std::sort(names.begin(), names.end(),
              [](const char *a, const char *b) { return strncmp(a, b, CPOM_NAME_COMPARE_LIMIT) < 0; });
    // Starting at 1 means an empty list still yields a share of 1.
    uint32_t best = 1;
    for (size_t i = 0; i < names.size();) {
        size_t j = i + 1;
        while (j < names.size() && cpom_names_equal(names[i], names[j]))
            j++;
        // With the names b, a, b the sorted order is a, b, b, the runs are 1 and 2 long, and the
        // result is 2.
        best = std::max(best, static_cast<uint32_t>(j - i));
        i = j;
    }
    return best;
}

const char *cpomp_stri_text(const cmpbe_chunk_STRI &s)
{
    // A name chunk without data reads as an empty string, so the name comparisons never receive a
    // null pointer from here.
    return s.data != nullptr ? reinterpret_cast<const char *>(s.data) : "";
}

cpom_symbol_list_entry *cpomp_find_by_name(cpom_symbol_list *list, const char *name)
{
    // Searches the filled part of the list only and returns the first match. The pointer leads
    // into the list's own array, so a table attached through it stays with the entry.
    for (uint64_t i = 0; i < list->fill; i++)
        if (cpom_names_equal(list->entries[i].symbol->name, name))
            return &list->entries[i];
    return nullptr;
}

uint32_t cpomp_table_append(cpom_link_arena *arena, cpom_symbol_list_entry *entry, uint32_t capacity,
                            const char *right_name, uint32_t left_offset)
{
    // The table is carved on the first item with room for the full capacity, because arena pieces
    // can't grow. An entry that no item names keeps a null table.
    if (entry->table == nullptr) {
        entry->table = static_cast<cpom_pass_through_item *>(
            cpom_link_arena_alloc(arena, uint64_t(capacity) * sizeof(cpom_pass_through_item)));
        if (entry->table == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    }
    // The capacity is the largest number of items sharing one left name, as measured, so this
    // bound keeps the writes inside the table if the items differ between the passes.
    if (entry->table_count < capacity)
        entry->table[entry->table_count++] = {right_name, left_offset};
    return 0;
}

// A structure or block member: its record, name, offset and semantics.
uint32_t cpomp_build_member(cpom_link_arena *arena, const cmpbe_chunk_TPSE &m, cpom_build_flags flags,
                            cpom_symbol **out)
{
    cpom_symbol *member = nullptr;
    // The type tree is requested before the name in both passes. A failure in either ends the
    // build, and the pieces already carved stay in the arena, to be released with the whole block.
    uint32_t status = cpom_link_build_symbol(arena, &m.type, flags, &member);
    const char *name = nullptr;
    if (status == 0)
        status = cpomp_copy_name(arena, m.name, &name);
    if (status != 0)
        return status;
    // Null while measuring. For a member, address holds its offset inside the enclosing type, not
    // a storage address of its own.
    if (member != nullptr) {
        member->name = name;
        member->address = static_cast<int32_t>(m.offset);
        member->semantics = m.semantics;
    }
    *out = member;
    return 0;
}

const cmpbe_chunk_EBIN *cpomp_pass_through_code(const cmpbe_chunk_CMMN *vertex)
{
    // The first code record with the flag wins, and null tells the caller that there are no
    // pass-through tables to attach.
    for (uint32_t i = 0; i < vertex->nof_ebin; i++)
        if ((vertex->ebin[i].fsha.flags & cpomp_code_pass_through) != 0)
            return &vertex->ebin[i];
    return nullptr;
}

} // namespace

const cmpbe_chunk_CMMN *cpom_link_stage_common(const cpom_link_input *input, uint32_t slot)
{
    // A slot whose stage chunk is absent gives null, as does a slot number outside the six, so
    // callers test the result before reading symbol sets from it.
    const cmpbe_chunk_VBS2 &r = input->root;
    switch (slot) {
    case CPOM_SLOT_COMPUTE:
        return r.ccom != nullptr ? &r.ccom->cmmn : nullptr;
    case CPOM_SLOT_VERTEX:
        return r.cver != nullptr ? &r.cver->cmmn : nullptr;
    case CPOM_SLOT_TESS_CONTROL:
        return r.ctsc != nullptr ? &r.ctsc->cmmn : nullptr;
    case CPOM_SLOT_TESS_EVALUATION:
        return r.ctse != nullptr ? &r.ctse->cmmn : nullptr;
    case CPOM_SLOT_GEOMETRY:
        return r.cgeo != nullptr ? &r.cgeo->cmmn : nullptr;
    case CPOM_SLOT_FRAGMENT:
        return r.cfra != nullptr ? &r.cfra->cmmn : nullptr;
    default:
        return nullptr;
    }
}

void cpom_link_arena_init(cpom_link_arena *arena)
{
    // Also clears the measured total and the block pointers, so an arena must not be initialised
    // again between measuring and filling.
    memset(arena, 0, sizeof *arena);
    arena->mode = CPOM_ARENA_MEASURING;
}

void *cpom_link_arena_alloc(cpom_link_arena *arena, uint64_t size)
{
    // Both modes round the same way, so the sum of the measured pieces is exactly the room that
    // the same requests take when filling.
    uint32_t rounded = cpomp_round_piece(size);
    if (!cpom_link_arena_filling(arena)) {
        // Added in 64 bits and clamped, since a wrapped total would allocate a small block for a
        // large set of records.
        uint64_t total = uint64_t(arena->measured) + rounded;
        arena->measured = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
        return nullptr;
    }
    // Null here means failure, unlike the null of the measuring mode. Comparing against the bytes
    // left, rather than advancing first, avoids forming a pointer past the end of the block. A
    // request of size 0 returns the current position and takes nothing.
    if (arena->base == nullptr || static_cast<uint64_t>(arena->end - arena->position) < rounded)
        return nullptr;
    void *piece = arena->position;
    arena->position += rounded;
    return piece;
}

const char *cpom_link_arena_copy_name(cpom_link_arena *arena, const char *name, uint32_t length)
{
    // The extra byte holds the terminator, as the source is given by length. The sum is done in 64
    // bits so that the largest 32-bit length can't wrap to 0. A name of 12 characters needs 13
    // bytes and takes 16.
    char *copy = static_cast<char *>(cpom_link_arena_alloc(arena, uint64_t(length) + 1));
    if (copy == nullptr)
        return nullptr;
    if (length != 0)
        memcpy(copy, name, length);
    copy[length] = 0;
    return copy;
}

uint32_t cpom_link_arena_allocate(cctx_device_context *ctx, cpom_link_arena *arena, cpom_link_input *input)
{
    // The mode changes even when nothing was measured, so the second gathering run always fills.
    // With a measured size of 0 the base stays null and any later request fails.
    arena->mode = CPOM_ARENA_FILLING;
    if (arena->measured == 0)
        return 0;
    uint8_t *block = static_cast<uint8_t *>(cmem_heap_alloc(&cpomp_state(ctx)->host_heap, arena->measured));
    if (block == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    // Member arrays are carved without being cleared one by one, so they depend on this to start
    // out as null pointers.
    memset(block, 0, arena->measured);
    arena->base = block;
    arena->position = block;
    arena->end = block + arena->measured;
    // The input keeps the start of the block, because the arena's position moves on while filling
    // and the records outlive the gathering.
    input->arena_block = block;
    return 0;
}

void cpom_symbol_propagate_index(cpom_symbol *s)
{
    // Children take the values of their direct parent before the walk goes deeper, so the whole
    // tree ends up with the index and instance flag of its top symbol.
    auto pass_down = [s](cpom_symbol *child) {
        child->declaration_index = s->declaration_index;
        child->instance_flag = s->instance_flag;
        cpom_symbol_propagate_index(child);
    };
    // The kind decides which field is read: an array holds one element record, while a struct or
    // block holds a counted array of members that may be null when it is empty.
    if (s->kind == CPOM_KIND_ARRAY)
        pass_down(s->a.element);
    else if ((s->kind == CPOM_KIND_STRUCT || s->kind == CPOM_KIND_BLOCK) && s->c.members != nullptr)
        for (uint32_t i = 0; i < s->a.member_count; i++)
            pass_down(s->c.members[i]);
}

uint32_t cpom_link_build_struct_members(cpom_link_arena *arena, const cmpbe_chunk_TPST *structure,
                                        cpom_build_flags flags, cpom_symbol *record)
{
    uint32_t n = structure->nof_members;
    // Eight bytes are taken per member pointer. The array is carved before the members themselves,
    // and the record is null while measuring, which is why the null check looks at the record as
    // well.
    cpom_symbol **members = static_cast<cpom_symbol **>(cpom_link_arena_alloc(arena, 8ull * n));
    if (record != nullptr && members == nullptr && n != 0)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    uint32_t locations = 0;
    for (uint32_t i = 0; i < n; i++) {
        cpom_symbol *member = nullptr;
        uint32_t status = cpomp_build_member(arena, structure->tpse[i], flags, &member);
        if (status != 0)
            return status;
        if (member == nullptr)
            continue;
        // Sums what the members occupy: a vector with 1 location and a three-column matrix counted
        // by columns make 4. The sum saturates so that it can't wrap below a limit.
        locations = cpom_saturating_add(locations, member->location_count);
        members[i] = member;
    }
    if (record != nullptr) {
        // Written after all members are built, so a failure part way leaves the record without a
        // member list.
        record->a.member_count = n;
        record->c.members = n != 0 ? members : nullptr;
        record->location_count = locations;
    }
    return 0;
}

uint32_t cpom_link_build_block_members(cpom_link_arena *arena, const cmpbe_chunk_TPIB *block, cpom_build_flags flags,
                                       cpom_symbol *record)
{
    uint32_t n = block->nof_members;
    cpom_symbol **members = static_cast<cpom_symbol **>(cpom_link_arena_alloc(arena, 8ull * n));
    if (record != nullptr && members == nullptr && n != 0)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    for (uint32_t i = 0; i < n; i++) {
        const cmpbe_chunk_TPSE &m = block->tpse[i];
        cpom_build_flags member_flags = flags;
        // Each member's own flag replaces the storage flag inherited from the block, so one block
        // can mix members with and without storage. The other flags pass down unchanged.
        member_flags.storage = (m.flags & CPOMP_SYM_USED) != 0;
        cpom_symbol *member = nullptr;
        uint32_t status = cpomp_build_member(arena, m, member_flags, &member);
        if (status != 0)
            return status;
        if (member == nullptr)
            continue;
        // A location counts only on members with user semantics; the rest are set to -1 whatever
        // the binary holds in that field.
        bool located = (m.flags & CPOMP_SYM_HAS_LOCATION) != 0 && m.semantics == CPOM_SEMANTICS_USER;
        member->location = located ? m.location : -1;
        // This flag is set for stage inputs and outputs alone, so uniform and storage blocks keep
        // a location count of 0. The record can't be null here, since the measuring pass has
        // already moved on above.
        if ((arena->gather_flags & CPOM_GATHER_BLOCK_LOCATIONS) != 0)
            record->location_count = cpom_saturating_add(record->location_count, member->location_count);
        members[i] = member;
    }
    if (record != nullptr) {
        record->a.member_count = n;
        record->c.members = n != 0 ? members : nullptr;
    }
    return 0;
}

uint32_t cpom_link_build_symbol(cpom_link_arena *arena, const cmpbe_chunk_TYPE *type, cpom_build_flags flags,
                                cpom_symbol **out)
{
    *out = nullptr;
    // The record is requested before anything below it, in both modes. Exactly one of the type
    // pointers is followed, in the order tested, and nested types recurse with the same flags and
    // arena.
    bool filling = cpom_link_arena_filling(arena);
    cpom_symbol *rec = static_cast<cpom_symbol *>(cpom_link_arena_alloc(arena, CPOM_SYMBOL_RECORD_BYTES));
    if (filling && rec == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    if (rec != nullptr)
        cpomp_record_init(rec, arena, flags);

    if (const cmpbe_chunk_TPGE *g = type->tpge) {
        if (rec != nullptr) {
            rec->kind = cpomp_kind_of_scalar(g->scalar_type);
            rec->a.scalar_size = g->scalar_size;
            rec->b = g->vector_size;
            rec->c.basic.integer_storage = g->scalar_type == 3 || g->scalar_type == 4;
            rec->c.basic.aux_qualifier = static_cast<uint8_t>(g->aux_qualifier);
            rec->precision = g->precision;
            // A scalar or vector takes one location whatever its vector size.
            rec->location_count = 1;
            rec->size_value = g->stride;
        }
    } else if (const cmpbe_chunk_TPMA *m = type->tpma) {
        if (rec != nullptr) {
            const cmpbe_chunk_TPGE &column = m->column_type;
            bool row_major = m->is_row_major != 0;
            rec->kind = CPOM_KIND_MATRIX;
            rec->a.column_kind = cpomp_kind_of_scalar(column.scalar_type);
            rec->b = m->nof_columns;
            rec->c.rows = column.vector_size;
            rec->d = m->major_stride;
            rec->e = static_cast<int32_t>(column.scalar_size);
            rec->f.matrix.integer_storage = column.scalar_type == 3 || column.scalar_type == 4;
            rec->f.matrix.row_major = row_major ? 1 : 0;
            rec->f.matrix.aux_qualifier = static_cast<uint8_t>(column.aux_qualifier);
            rec->precision = column.precision;
            // Stage inputs and outputs take a location per stored vector, so a column-major matrix
            // counts its columns and a row-major one its rows. In the other lists a matrix counts
            // as one.
            if ((arena->gather_flags & CPOM_GATHER_MATRIX_COLUMNS) != 0)
                rec->location_count = row_major ? column.vector_size : m->nof_columns;
            else
                rec->location_count = 1;
            // The stride separates stored vectors. With a stride of 16, four columns and three
            // rows, column-major storage gives 16 * 4 = 64 and row-major gives 16 * 3 = 48.
            rec->size_value =
                row_major ? uint32_t(m->major_stride) * column.vector_size : uint32_t(m->major_stride) * m->nof_columns;
        }
    } else if (const cmpbe_chunk_TPSA *sa = type->tpsa) {
        if (rec != nullptr) {
            rec->kind = CPOM_KIND_SAMPLER;
            rec->sampler_type = sa->kind;
            rec->size_value = 1;
            rec->location_count = cpom_sampler_type_takes_two(sa->kind) ? 2 : 1;
        }
    } else if (const cmpbe_chunk_TPST *st = type->tpst) {
        const char *struct_name = nullptr;
        uint32_t status = cpomp_copy_name(arena, st->type_name, &struct_name);
        // Sets the member count, member array and location total in the record; the kind, size and
        // name follow only once that has succeeded.
        if (status == 0)
            status = cpom_link_build_struct_members(arena, st, flags, rec);
        if (status != 0)
            return status;
        if (rec != nullptr) {
            rec->kind = CPOM_KIND_STRUCT;
            rec->size_value = st->stride;
            rec->struct_name = struct_name;
        }
    } else if (const cmpbe_chunk_TPAR *ar = type->tpar) {
        cpom_symbol *element = nullptr;
        // The element is built first because the array's size and location count are products of
        // the element's. An array of 3 matrices with 4 locations each takes 12.
        uint32_t status = cpom_link_build_symbol(arena, &ar->element_type, flags, &element);
        if (status != 0)
            return status;
        if (rec != nullptr) {
            rec->kind = CPOM_KIND_ARRAY;
            rec->c.array_size = ar->array_size;
            rec->d = static_cast<int32_t>(ar->array_size);
            rec->a.element = element;
            rec->e = static_cast<int32_t>(element->size_value);
            // Saturated: a product that wrapped would pass the limits.
            rec->location_count = cpom_saturating_mul(ar->array_size, element->location_count);
            rec->size_value = cpom_saturating_mul(ar->array_size, element->size_value);
            // An element block can be marked used because of its layout, after the array's own
            // record was initialised. Copying the stage bit up keeps the array and its element in
            // agreement.
            rec->used_mask |= element->used_mask & static_cast<uint8_t>(1u << arena->stage);
        }
    } else if (const cmpbe_chunk_TPAC *ac = type->tpac) {
        if (rec != nullptr) {
            rec->kind = CPOM_KIND_ATOMIC_COUNTER;
            rec->a.counter_offset = ac->offset;
            rec->size_value = 4;
        }
    } else if (const cmpbe_chunk_TPIB *ib = type->tpib) {
        uint8_t g = arena->gather_flags;
        // Of the low two layout bits, only the value 1 fails this test; 0, 2 and 3 pass.
        bool by_layout = (ib->layout & 2u) != 0 || (ib->layout & 3u) == 0;
        // Changed before the members are built, so they inherit the used flag. Internal symbols
        // are left out, which keeps them unused however their block is laid out.
        if ((g & CPOM_GATHER_LAYOUT_USE) != 0 && (g & CPOM_GATHER_INTERNAL) == 0 && by_layout)
            flags.used = true;
        if (rec != nullptr) {
            rec->kind = CPOM_KIND_BLOCK;
            rec->size_value = 0x10000;
            rec->has_instance_name = ib->instance_name != nullptr;
            rec->block_layout = static_cast<uint8_t>(ib->layout);
            rec->f.block_data_size = ib->stride;
            // The record was initialised before the flag could change, so the stage bit has to be
            // added here.
            if (flags.used)
                rec->used_mask |= static_cast<uint8_t>(1u << arena->stage);
        }
        uint32_t status = cpom_link_build_block_members(arena, ib, flags, rec);
        if (status != 0)
            return status;
    } else if (const cmpbe_chunk_TPPO *po = type->tppo) {
        // Pointers belong to kernels, which are never linked: measured like
        // an element, refused when filling.
        if (filling)
            return VEXA_STATUS_EXECUTION_FAILED;
        cpom_symbol *pointed = nullptr;
        return cpom_link_build_symbol(arena, &po->pointed_type, flags, &pointed);
    } else {
        // A type with none of the known descriptions can't be given a record, so the link stops
        // instead of guessing.
        return VEXA_STATUS_EXECUTION_FAILED;
    }
    *out = rec;
    return 0;
}

uint32_t cpom_link_gather_symbol_set(cctx_device_context *ctx, cpom_link_arena *arena, const cmpbe_chunk_SSYM *set,
                                     cpom_symbol_list *list)
{
    bool filling = cpom_link_arena_filling(arena);
    // Counted only while measuring. Adding to the count while filling would disturb the bound that
    // cpomp_list_append checks against.
    if (!filling)
        list->count += set->count;
    for (uint32_t i = 0; i < set->count; i++) {
        const cmpbe_chunk_SYMB &sym = set->symb[i];
        const char *text = cpomp_stri_text(sym.name);
        // Names that begin with this prefix are gathered as internal, and they stay unused even if
        // the binary flags them as used.
        bool internal = strncmp(text, "gl_vexa", 7) == 0;
        bool used = false;
        if (internal)
            arena->gather_flags |= CPOM_GATHER_INTERNAL;
        else
            used = (sym.flags & CPOMP_SYM_USED) != 0 ||
                   (cpomp_used_when_referenced(sym.semantics) && (sym.flags & CPOMP_SYM_REFERENCED) != 0);
        // A symbol has storage in this stage exactly when the binary gives it an address.
        cpom_build_flags flags = {sym.address != cpomp_no_address, used, (sym.flags & CPOMP_SYM_REFERENCED) != 0,
                                  (sym.flags & CPOMP_SYM_SPECIAL) != 0};
        cpom_symbol *rec = nullptr;
        const char *name = nullptr;
        uint32_t status = cpom_link_build_symbol(arena, &sym.type, flags, &rec);
        if (status == 0)
            status = cpomp_copy_name(arena, sym.name, &name);
        cpom_symbol_list_entry *entry = nullptr;
        if (status == 0)
            status = cpomp_list_append(ctx, arena, list, rec, &entry);
        // Cleared before the status check and for every symbol, since a flag left set would treat
        // the next symbol's blocks as internal.
        arena->gather_flags &= static_cast<uint8_t>(~CPOM_GATHER_INTERNAL);
        if (status != 0)
            return status;
        // Measuring ends here for this symbol: its type, name and list slot have been counted and
        // there is nothing to write.
        if (rec == nullptr)
            continue;

        // The no-address value 0xFFFFFFFF turns into -1 in this signed field, which merging takes
        // as no address.
        rec->address = static_cast<int32_t>(sym.address);
        rec->invariant = (sym.flags & CPOMP_SYM_INVARIANT) != 0;
        cpomp_set_binding(rec, sym.binding == cpomp_no_binding ? -1 : sym.binding);
        rec->location = (sym.flags & CPOMP_SYM_HAS_LOCATION) != 0 ? sym.location : -1;
        rec->instance_flag = (sym.flags & CPOMP_SYM_INSTANCE) != 0;
        rec->name = name;
        rec->semantics = sym.semantics;
        rec->flag7 = (sym.flags & CPOMP_SYM_FLAG7) != 0;
        rec->declaration_index = i;
        // Comes after the declaration index and the instance flag are set, as it copies both into
        // every nested record.
        cpom_symbol_propagate_index(rec);

        bool per_patch = (sym.flags & CPOMP_SYM_PER_PATCH) != 0;
        // Runs ahead of the per-patch test, so a symbol with both flags ends up special and not
        // per-patch.
        if (rec->semantics == CPOM_SEMANTICS_USER && rec->flag3)
            rec->semantics = CPOM_SEMANTICS_SPECIAL;
        if (rec->semantics == CPOM_SEMANTICS_USER && per_patch) {
            rec->semantics = CPOM_SEMANTICS_PER_PATCH;
            cpom_symbol_propagate_semantics(rec);
        }
        // Set for tessellation control inputs and outputs and for tessellation evaluation and
        // geometry inputs, where the caller turns the flag on. Per-patch symbols and built-in
        // semantics stay out of it.
        if ((arena->gather_flags & CPOM_GATHER_PER_VERTEX) != 0 && !per_patch &&
            (rec->semantics == CPOM_SEMANTICS_USER || rec->semantics == CPOM_SEMANTICS_ANY))
            rec->per_vertex = 1;
    }
    return 0;
}

uint32_t cpom_link_gather_fragment_outputs(cctx_device_context *ctx, cpom_link_arena *arena,
                                           const cmpbe_chunk_CFRA *fragment, cpom_symbol_list *list)
{
    const cmpbe_chunk_FOTV *set = fragment->output_vars;
    uint32_t count = set != nullptr ? set->nb_outputs : 0;
    // Written depth has no output variable of its own in the set, so it is added at the end as one
    // more record.
    bool depth = fragment->bldm != nullptr && (fragment->bldm->flags & cpomp_writes_depth) != 0;
    if (!cpom_link_arena_filling(arena))
        list->count += count + (depth ? 1 : 0);
    for (uint32_t i = 0; i < count; i++) {
        const cmpbe_chunk_OUTV &out = set->outputs[i];
        // Outputs count as stored in every case, and as used unless the type is a block or an
        // array of blocks.
        cpom_build_flags flags = {true, !cpomp_type_is_block(&out.type), false, false};
        cpom_symbol *rec = nullptr;
        const char *name = nullptr;
        uint32_t status = cpom_link_build_symbol(arena, &out.type, flags, &rec);
        if (status == 0)
            status = cpomp_copy_name(arena, out.name, &name);
        cpom_symbol_list_entry *entry = nullptr;
        if (status == 0)
            status = cpomp_list_append(ctx, arena, list, rec, &entry);
        if (status != 0)
            return status;
        if (rec == nullptr)
            continue;
        rec->name = name;
        rec->location = out.location;
        rec->declaration_index = i;
        entry->output_location = out.location;
        entry->output_index = out.nb_locations_used;
    }
    if (!depth)
        return 0;
    // Both pieces are requested in either mode, so that the measured size covers them; the
    // measuring run then leaves before anything is written.
    cpom_symbol *rec = static_cast<cpom_symbol *>(cpom_link_arena_alloc(arena, CPOM_SYMBOL_RECORD_BYTES));
    const char *name = cpom_link_arena_copy_name(arena, "gl_FragDepth", 12);
    if (!cpom_link_arena_filling(arena))
        return 0;
    if (rec == nullptr || name == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    memset(rec, 0, sizeof *rec);
    cpom_symbol_init_builtin(CPOM_SEMANTICS_FRAG_DEPTH, rec);
    // Set by hand because this record doesn't go through cpomp_record_init, and the clear above
    // would leave a valid-looking index 0.
    rec->table_index = -1;
    rec->name = name;
    cpom_symbol_list_entry *entry = nullptr;
    return cpomp_list_append(ctx, arena, list, rec, &entry);
}

uint32_t cpom_link_attach_vertex_tables(cpom_link_arena *arena, const cmpbe_chunk_EBIN *code,
                                        cpom_symbol_list *vertex_outputs, cpom_symbol_list *fragment_inputs)
{
    uint32_t n = code->nof_epta;
    if (!cpom_link_arena_filling(arena)) {
        std::vector<const char *> left(n), right(n);
        for (uint32_t i = 0; i < n; i++) {
            left[i] = cpomp_stri_text(code->epta[i].sym_lhs_name);
            right[i] = cpomp_stri_text(code->epta[i].sym_rhs_name);
        }
        // These two shares travel to the filling pass inside the lists, as the capacity of every
        // table has to be known before its first item arrives.
        uint32_t a = cpomp_largest_share(left);
        uint32_t c = cpomp_largest_share(right);
        for (cpom_symbol_list *list : {vertex_outputs, fragment_inputs}) {
            list->pass_through[0] = a;
            list->pass_through[1] = c;
        }
        // An upper bound: filling makes at most two tables of a items for each distinct left name.
        // With left names p, p, q, r and distinct right names, a is 2 and c is 1, so 16 * 4 * 7 =
        // 448 bytes are reserved, while six tables of two 16-byte items take 192.
        cpom_link_arena_alloc(arena, 16ull * n * (3ull * a + c));
        return 0;
    }
    uint32_t capacity = vertex_outputs->pass_through[0];
    for (uint32_t i = 0; i < n; i++) {
        const cmpbe_chunk_EPTA &e = code->epta[i];
        const char *left = cpomp_stri_text(e.sym_lhs_name);
        // The tables keep this pointer instead of a copy, so the stage binary must stay loaded for
        // as long as the tables are read.
        const char *right = cpomp_stri_text(e.sym_rhs_name);
        cpom_symbol_list_entry *output = cpomp_find_by_name(vertex_outputs, left);
        if (output == nullptr)
            return 0;
        uint32_t status = cpomp_table_append(arena, output, capacity, right, e.sym_lhs_offset);
        if (status != 0)
            return status;
        // The fragment stage may not declare the variable, in which case only the vertex output
        // gets the item.
        if (cpom_symbol_list_entry *input = cpomp_find_by_name(fragment_inputs, left)) {
            status = cpomp_table_append(arena, input, capacity, right, e.sym_lhs_offset);
            if (status != 0)
                return status;
        }
    }
    return 0;
}

uint32_t cpom_link_gather_symbols(cctx_device_context *ctx, cpom_link_arena *arena, cpom_link_input *input,
                                  cpom_log * /*log*/)
{
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        if ((input->stage_mask & (1u << slot)) == 0)
            continue;
        const cmpbe_chunk_CMMN *common = cpom_link_stage_common(input, slot);
        // A stage bit without its chunk is skipped, so the later steps can read the symbol sets
        // without further checks.
        if (common == nullptr)
            continue;
        cpom_symbol_list *lists = input->stage_lists[slot];
        arena->stage = slot;
        // Assigned and not added, so nothing left over from the previous stage's flags reaches
        // this one.
        arena->gather_flags = CPOM_GATHER_MATRIX_COLUMNS | CPOM_GATHER_BLOCK_LOCATIONS;
        bool arrayed =
            slot == CPOM_SLOT_TESS_CONTROL || slot == CPOM_SLOT_TESS_EVALUATION || slot == CPOM_SLOT_GEOMETRY;
        if (arrayed)
            arena->gather_flags |= CPOM_GATHER_PER_VERTEX;
        uint32_t status = cpom_link_gather_symbol_set(ctx, arena, &common->sinp, &lists[CPOM_STAGE_LIST_INPUTS]);
        if (status != 0)
            return status;
        // Tessellation control keeps the flag because its outputs are per vertex as well; the
        // other two have per-vertex inputs only.
        if (slot == CPOM_SLOT_TESS_EVALUATION || slot == CPOM_SLOT_GEOMETRY)
            arena->gather_flags &= static_cast<uint8_t>(~CPOM_GATHER_PER_VERTEX);
        if (slot == CPOM_SLOT_FRAGMENT)
            status = cpom_link_gather_fragment_outputs(ctx, arena, input->root.cfra, &lists[CPOM_STAGE_LIST_OUTPUTS]);
        else
            status = cpom_link_gather_symbol_set(ctx, arena, &common->sout, &lists[CPOM_STAGE_LIST_OUTPUTS]);
        if (status != 0)
            return status;

        // Location counting by column and by block member belongs to the interface between stages.
        // From here on the lists hold resources, where a matrix counts as one location.
        arena->gather_flags &= static_cast<uint8_t>(~(CPOM_GATHER_MATRIX_COLUMNS | CPOM_GATHER_BLOCK_LOCATIONS));
        status = cpom_link_gather_symbol_set(ctx, arena, &common->ssmp, &lists[CPOM_STAGE_LIST_SAMPLERS]);
        if (status == 0)
            status = cpom_link_gather_symbol_set(ctx, arena, &common->simg, &lists[CPOM_STAGE_LIST_IMAGES]);
        // Limited to uniforms and storage blocks, the two lists where a block's layout alone can
        // make it count as used.
        arena->gather_flags |= CPOM_GATHER_LAYOUT_USE;
        if (status == 0)
            status = cpom_link_gather_symbol_set(ctx, arena, &common->suni, &lists[CPOM_STAGE_LIST_UNIFORMS]);
        if (status == 0)
            status = cpom_link_gather_symbol_set(ctx, arena, &common->s3bo, &lists[CPOM_STAGE_LIST_STORAGE_BLOCKS]);
        arena->gather_flags &= static_cast<uint8_t>(~CPOM_GATHER_LAYOUT_USE);
        if (status != 0)
            return status;
    }

    constexpr uint8_t vertex_and_fragment = (1u << CPOM_SLOT_VERTEX) | (1u << CPOM_SLOT_FRAGMENT);
    const cmpbe_chunk_CMMN *vertex = cpom_link_stage_common(input, CPOM_SLOT_VERTEX);
    // The mask must match exactly, so a program with a tessellation or geometry stage between the
    // two gets no tables.
    if (input->stage_mask != vertex_and_fragment || vertex == nullptr || input->root.cfra == nullptr)
        return 0;
    const cmpbe_chunk_EBIN *code = cpomp_pass_through_code(vertex);
    if (code == nullptr || code->nof_epta == 0)
        return 0;
    arena->stage = CPOM_SLOT_VERTEX;
    // Runs after the loop because the tables hang on list entries, and both lists must be complete
    // before they can be searched by name.
    return cpom_link_attach_vertex_tables(arena, code, &input->stage_lists[CPOM_SLOT_VERTEX][CPOM_STAGE_LIST_OUTPUTS],
                                          &input->stage_lists[CPOM_SLOT_FRAGMENT][CPOM_STAGE_LIST_INPUTS]);
}

// Varying lists of stage pairs and their packing into varying tables.

#include "programs/link/vexa_cpom_varying.h"

#include <string.h>

#include "cutils/vexa_status.h"
#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/vexa_cpom.h"

namespace {

// Links the outputs of one stage to the inputs of the next and packs the links into tables with
// one 64-bit cell per location. The list builder makes the links; the pack function measures them,
// numbers the items, allocates the tables and then runs the packer over the list. A cell names an
// item in its low 9 bits, a format from bit 10 and a byte offset in its upper half, and both
// tables share one item table. Slot offsets and item numbers grow from link to link, so list order
// decides the layout. Transform-feedback places are filled in last because they replace links that
// emission leaves in the cells.
constexpr uint32_t cpomp_no_consumer = CPOM_SLOT_COUNT;

// The per-vertex slot must stay the last before the count: item numbering loops over the slots in
// front of it and then gives it a run of items, one per copy.
enum : uint32_t {
    CPOMP_SLOT_ORDINARY = 0,
    CPOMP_SLOT_PER_PATCH = 1,
    CPOMP_SLOT_LEVELS = 2,
    CPOMP_SLOT_TESS_COORD = 3,
    CPOMP_SLOT_INDEX_BUFFER = 4,
    CPOMP_SLOT_BOUNDING_BOX = 5,
    CPOMP_SLOT_PER_VERTEX = 6,
    CPOMP_SLOT_COUNT = 7,
};

// Indexed by slot number, so the order must follow the enum above.
const uint32_t cpomp_slot_kinds[CPOMP_SLOT_COUNT] = {
    CPOM_ITEM_ORDINARY,     CPOM_ITEM_PER_PATCH,    CPOM_ITEM_TESS_LEVELS, CPOM_ITEM_TESS_COORD,
    CPOM_ITEM_INDEX_BUFFER, CPOM_ITEM_BOUNDING_BOX, CPOM_ITEM_PER_VERTEX,
};

bool cpomp_basic(const cpom_symbol *s)
{
    return s->kind >= CPOM_KIND_FLOAT && s->kind <= CPOM_KIND_UINT;
}

const char *cpomp_name_or_null(const cpom_symbol *s)
{
    return s->name != nullptr ? s->name : "NULL";
}

uint32_t cpomp_round(uint32_t value, uint32_t exponent)
{
    // Rounds up to a power of two: 13 with exponent 2 gives (13 + 3) & ~3 = 16.
    uint32_t unit = 1u << exponent;
    return (value + unit - 1) & ~(unit - 1);
}

uint64_t cpomp_item_word(const cpom_varying_item &item)
{
    // The size takes the upper 32 bits, the flag bits 8 to 15 and the kind the low byte. The kind
    // is not masked here, so it must fit in 8 bits or it would run into the flag.
    return uint64_t(item.size) << 32 | uint64_t(item.flag) << 8 | item.kind;
}

void cpomp_item_set(cpom_remap_table *items, uint32_t index, cpom_varying_item item)
{
    // The entry holds the packed word itself, not a pointer to an item. A null table or an index
    // past its end is ignored.
    if (items != nullptr && index < items->count)
        items->entries[index] = reinterpret_cast<void *>(static_cast<uintptr_t>(cpomp_item_word(item)));
}

cpom_varying_item cpomp_item_at(const cpom_remap_table *items, uint32_t index)
{
    // An absent item reads as all zeros, so its size is 0 and its per-vertex flag is clear.
    if (items == nullptr || index >= items->count)
        return {};
    uint64_t w = reinterpret_cast<uintptr_t>(items->entries[index]);
    return {static_cast<uint32_t>(w & 0xFF), static_cast<uint32_t>(w >> 32), static_cast<uint8_t>(w >> 8)};
}

uint64_t cpomp_cell(const cpom_symbol_array *t, uint32_t index)
{
    // There is no bounds check here; callers compare the index with the row counts first.
    return reinterpret_cast<uintptr_t>(t->cells[index]);
}

void cpomp_set_cell(cpom_symbol_array *t, uint32_t index, uint64_t word, uint32_t cells)
{
    // The limit is the whole cell count, which for a consumer table means rows times copies.
    if (t != nullptr && index < cells)
        t->cells[index] = reinterpret_cast<void *>(static_cast<uintptr_t>(word));
}

// Running state of one memory slot. The offset is where the last component ended, and the exponent
// is the largest alignment met so far, to which the item size is rounded.
struct cpomp_slot {
    uint32_t item;
    uint32_t offset;
    uint32_t exponent;
    bool requested;
};

// State of one pack run. Slots, next_builtin and record carry over from link to link, while the
// fields from through onward are set again for each link.
struct cpomp_packer {
    cpom_symbol_array *producer;
    cpom_symbol_array *consumer;
    const cpom_varying_list *list;
    const cpom_xfb_table *xfb;
    cpom_remap_table *items;
    cpom_remap_offsets *record;
    // The two counts differ in meaning: producer_rows already includes the vertex copies of
    // per-vertex values, while consumer_rows is one copy, and the consumer table holds that many
    // rows for each copy.
    uint32_t producer_rows, consumer_rows, copies;
    cpomp_slot slots[CPOMP_SLOT_COUNT];
    // The next free item number after the capture and slot items; further_copies also moves it on
    // when it takes items for copies.
    uint32_t next_builtin;
    uint32_t levels_offset;
    // The entry being emitted: its pass-through pairs, where its parts are
    // counted from, its location count and whether it wrote any cell.
    const cpom_symbol_list_entry *through;
    int32_t origin_producer, origin_consumer;
    uint32_t entry_span;
    bool emitted;

    bool captured(int32_t location) const
    {
        // Capture is decided by producer location alone, so a part without one is not captured.
        return xfb != nullptr && location != -1 && cpom_xfb_table_covers(xfb, location);
    }

    void write(int32_t ploc, int32_t cloc, uint64_t word)
    {
        emitted = true;
        if (ploc != -1)
            cpomp_set_cell(producer, static_cast<uint32_t>(ploc), word, producer_rows);
        // The consumer cell is repeated in each copy's rows: with 5 rows, 2 copies and location 3,
        // cells 3 and 8 get the word.
        if (consumer != nullptr && cloc != -1)
            for (uint32_t i = 0; i < copies; i++)
                cpomp_set_cell(consumer, i * consumer_rows + static_cast<uint32_t>(cloc), word, consumer_rows * copies);
    }

    // A new built-in item, or none when the counted items are used up.
    int64_t new_item(uint32_t kind, uint32_t size, uint8_t flag)
    {
        // Callers must test for -1 and then write nothing, which leaves the cell empty.
        if (items == nullptr || next_builtin >= items->count)
            return -1;
        cpomp_item_set(items, next_builtin, {kind, size, flag});
        return next_builtin++;
    }

    // A part that the vertex stage copies straight from a vertex input:
    // its position from the start of the varying (consumer side when the
    // consumer has it) is the offset of one of the varying's pairs.
    bool pass_through_part(int32_t ploc, int32_t cloc) const
    {
        if (through == nullptr || through->pair_count == 0)
            return false;
        // A part at consumer location 6 of a varying that starts at 4 is at position 2. The
        // producer side serves when the consumer has no location.
        int32_t at = cloc != -1 && origin_consumer != -1   ? cloc - origin_consumer
                     : ploc != -1 && origin_producer != -1 ? ploc - origin_producer
                                                           : -1;
        for (uint32_t i = 0; at >= 0 && i < through->pair_count; i++)
            if (through->pairs[i].offset == static_cast<uint32_t>(at))
                return true;
        return false;
    }

    void record_value(uint32_t slot, int32_t ploc, int32_t cloc, uint32_t offset, uint32_t size, uint32_t exponent,
                      bool pass)
    {
        // A pass-through part takes no room in the tight layout, so from there on the running
        // offset falls behind the slot offset.
        if (record == nullptr || pass)
            return;
        uint32_t value = 0;
        if (slot == CPOMP_SLOT_ORDINARY || slot == CPOMP_SLOT_PER_VERTEX) {
            // Ordinary and per-vertex data keep separate running offsets; values in other slots
            // are recorded as 0.
            uint32_t &running = slot == CPOMP_SLOT_ORDINARY ? record->ordinary_offset : record->per_vertex_offset;
            running = cpomp_round(running, exponent);
            // The distance from the slot offset to the tight offset, in wrapping 32-bit
            // arithmetic. With a running offset of 0 and a slot offset of 16 it is 0xFFFFFFF0, and
            // adding that to 16 gives 0 again.
            value = running - offset;
            running += size;
        }
        // Per-vertex arrayed values: every vertex copy, one location count
        // apart, reads the same distance.
        uint32_t copies_here = slot == CPOMP_SLOT_PER_VERTEX ? copies : 1;
        for (uint32_t i = 0; ploc != -1 && i < copies_here; i++) {
            // Computed in 64 bits so that a large span cannot wrap back below producer_rows.
            uint64_t at = uint64_t(static_cast<uint32_t>(ploc)) + uint64_t(i) * entry_span;
            if (at < producer_rows)
                record->first[at] = value;
        }
        if (cloc != -1 && static_cast<uint32_t>(cloc) < consumer_rows)
            record->second[cloc] = value;
    }

    void component(uint32_t slot, uint32_t format, uint32_t size, uint32_t exponent, int32_t semantics, int32_t ploc,
                   int32_t cloc)
    {
        uint32_t item, offset;
        cpomp_slot &s = slots[slot];
        if (captured(ploc)) {
            // Captured parts get no slot space. Item 0 with the consumer location as offset is a
            // temporary link that xfb_place reads later; a missing consumer becomes 0xFFFFFFFF,
            // which fails the row check there.
            item = 0;
            offset = static_cast<uint32_t>(cloc);
        } else if (slot == CPOMP_SLOT_LEVELS) {
            // Semantics 60 fills offsets 0, 4, 8 and 12, and the other level semantics start at
            // 16. Four values and then two end at byte 24, the size the pack function presets for
            // this item.
            offset = levels_offset + (semantics == 60 ? 0 : 16);
            levels_offset += 4;
            item = s.item;
        } else {
            // If the slot ends at 6, a 12-byte component with exponent 2 starts at 8 and moves the
            // end to 20.
            offset = cpomp_round(s.offset, exponent);
            s.offset = offset + size;
            s.exponent = exponent > s.exponent ? exponent : s.exponent;
            cpom_varying_item it = cpomp_item_at(items, s.item);
            // The item size is brought up to date after each component, so it is right whichever
            // component turns out to be the last.
            it.size = cpomp_round(s.offset, s.exponent);
            cpomp_item_set(items, s.item, it);
            item = s.item;
        }
        record_value(slot, ploc, cloc, offset, size, exponent, pass_through_part(ploc, cloc));
        // Bit 9 stays clear between the item and the format.
        write(ploc, cloc, uint64_t(item & 0x1FF) | uint64_t(format & 0x3FFFFF) << 10 | uint64_t(offset) << 32);
    }

    void typed(const cpom_symbol *s, uint32_t slot, int32_t semantics, int32_t &ploc, int32_t &cloc)
    {
        // Moves both sides together, but a side without a location stays at -1 instead of turning
        // into a real one.
        auto advance = [&](uint32_t n) {
            ploc = ploc != -1 ? ploc + static_cast<int32_t>(n) : -1;
            cloc = cloc != -1 ? cloc + static_cast<int32_t>(n) : -1;
        };
        if (cpomp_basic(s)) {
            component(slot, cpom_attribute_format_of(s), static_cast<uint32_t>(s->b) << s->a.scalar_size,
                      s->a.scalar_size, semantics, ploc, cloc);
            advance(1);
        } else if (s->kind == CPOM_KIND_MATRIX) {
            uint32_t code = static_cast<uint32_t>(s->e);
            // Each column takes one location, whatever the memory order of the matrix is.
            for (int32_t col = 0; col < s->b; col++) {
                component(slot, cpom_attribute_format_matrix_column(s), s->c.rows << code, code, semantics, ploc, cloc);
                advance(1);
            }
        } else if (s->kind == CPOM_KIND_ARRAY) {
            // The locations are passed by reference, so each element goes on where the one before
            // it ended.
            for (uint32_t i = 0; i < s->c.array_size; i++)
                typed(s->a.element, slot, semantics, ploc, cloc);
        } else if ((s->kind == CPOM_KIND_STRUCT || s->kind == CPOM_KIND_BLOCK) && s->c.members != nullptr) {
            for (uint32_t i = 0; i < s->a.member_count; i++)
                typed(s->c.members[i], slot, semantics, ploc, cloc);
        }
    }

    // Captured parts as typed, the others keep their empty cells.
    void user(const cpom_symbol *s, int32_t semantics, int32_t &ploc, int32_t &cloc)
    {
        if (cpomp_basic(s) || s->kind == CPOM_KIND_MATRIX) {
            // Tested for each leaf, so one array or structure can have captured and uncaptured
            // parts.
            if (captured(ploc)) {
                typed(s, CPOMP_SLOT_ORDINARY, semantics, ploc, cloc);
                return;
            }
            // Skipped parts still move the locations on, by at least one, or the parts after them
            // would land in the wrong cells.
            uint32_t n = s->location_count != 0 ? s->location_count : 1;
            ploc = ploc != -1 ? ploc + static_cast<int32_t>(n) : -1;
            cloc = cloc != -1 ? cloc + static_cast<int32_t>(n) : -1;
        } else if (s->kind == CPOM_KIND_ARRAY) {
            for (uint32_t i = 0; i < s->c.array_size; i++)
                user(s->a.element, semantics, ploc, cloc);
        } else if ((s->kind == CPOM_KIND_STRUCT || s->kind == CPOM_KIND_BLOCK) && s->c.members != nullptr) {
            for (uint32_t i = 0; i < s->a.member_count; i++)
                user(s->c.members[i], semantics, ploc, cloc);
        }
    }

    void point_size(const cpom_symbol *s, int32_t semantics, int32_t ploc, int32_t cloc)
    {
        if (s->semantics == CPOM_SEMANTICS_POINT_SIZE && list->consumer == CPOM_SLOT_FRAGMENT) {
            // The item holds 2 bytes, matching the format written below, which is the one
            // cpom_attribute_format_float gives for a single 16-bit component.
            int64_t item = new_item(CPOM_ITEM_POINT_SIZE, 2, s->per_vertex);
            if (item >= 0)
                write(ploc, cloc, uint64_t(item) | uint64_t(0xC7000) << 10);
            return;
        }
        user(s, semantics, ploc, cloc);
    }

    void position(const cpom_symbol *s, int32_t semantics, int32_t ploc, int32_t cloc)
    {
        uint32_t format = cpom_attribute_format_of(s);
        if (semantics == CPOM_SEMANTICS_POSITION && list->consumer == CPOM_SLOT_FRAGMENT) {
            // The link's semantics and the symbol's own can differ; the dedicated position item is
            // given out only when both say position.
            if (s->semantics == CPOM_SEMANTICS_POSITION) {
                int64_t item =
                    new_item(CPOM_ITEM_POSITION, static_cast<uint32_t>(s->b) << s->a.scalar_size, s->per_vertex);
                if (item >= 0)
                    write(ploc, cloc, uint64_t(item) | uint64_t((format & ~0xFF000u) | 0x5E000u) << 10);
            } else {
                // Same form as a captured component: item 0, with the consumer location in the
                // offset for xfb_place to follow.
                write(ploc, cloc, uint64_t(format) << 10 | uint64_t(static_cast<uint32_t>(cloc)) << 32);
            }
            return;
        }
        if (semantics == CPOM_SEMANTICS_XFB_POSITION && list->consumer != CPOM_SLOT_FRAGMENT) {
            // A consumer other than the fragment stage reads this position from the ordinary
            // memory slot, like any other varying.
            typed(s, CPOMP_SLOT_ORDINARY, semantics, ploc, cloc);
            return;
        }
        user(s, semantics, ploc, cloc);
    }

    void builtin(const cpom_symbol *s, uint32_t kind, bool integer, int32_t ploc, int32_t cloc)
    {
        int64_t item = new_item(kind, static_cast<uint32_t>(s->b) << s->a.scalar_size, 0);
        if (item < 0)
            return;
        uint32_t format = cpom_attribute_format_of(s);
        if (integer) {
            static const uint32_t sint[4] = {0xC5000, 0xCD000, 0xD5000, 0xDD000};
            static const uint32_t uint[4] = {0x85000, 0x8D000, 0x95000, 0x9D000};
            uint32_t v = s->b >= 1 && s->b <= 4 ? static_cast<uint32_t>(s->b) - 1 : 0;
            // The primitive identifier uses the signed formats and the other integer built-ins the
            // unsigned ones, overriding the symbol's own type. A component count outside 1 to 4
            // falls back to the one-component format.
            format = kind == CPOM_ITEM_PRIMITIVE_ID ? sint[v] : uint[v];
        }
        write(ploc, cloc, uint64_t(item) | uint64_t(format) << 10);
    }

    uint32_t slot_of(int32_t semantics) const
    {
        // Semantics 0 and 58 have no case of their own and reach the ordinary slot through the
        // default.
        switch (semantics) {
        case 55:
            return CPOMP_SLOT_TESS_COORD;
        case 60:
        case 61:
            return CPOMP_SLOT_LEVELS;
        case 62:
            return CPOMP_SLOT_INDEX_BUFFER;
        case 63:
            return CPOMP_SLOT_BOUNDING_BOX;
        case CPOM_SEMANTICS_PER_PATCH:
            return CPOMP_SLOT_PER_PATCH;
        case CPOM_SEMANTICS_SPECIAL:
            return CPOMP_SLOT_PER_VERTEX;
        default:
            return CPOMP_SLOT_ORDINARY;
        }
    }

    // Semantics laid out in one of the memory slots.
    static bool slot_semantics(int32_t semantics)
    {
        // Each value accepted here must also make the pack function request its slot. Otherwise
        // the slot's item number would still be 0 and the component would grow item 0 instead.
        switch (semantics) {
        case 0:
        case 55:
        case 58:
        case 60:
        case 61:
        case 62:
        case 63:
        case CPOM_SEMANTICS_PER_PATCH:
        case CPOM_SEMANTICS_SPECIAL:
            return true;
        default:
            return false;
        }
    }

    void emit(const cpom_varying_link &e)
    {
        const cpom_symbol *s = e.symbol;
        int32_t ploc = e.producer_location, cloc = e.consumer_location;
        if (slot_semantics(e.semantics)) {
            uint32_t slot = slot_of(e.semantics);
            // Each level varying starts again at its own base; without this, the second one would
            // continue after the first.
            if (slot == CPOMP_SLOT_LEVELS)
                levels_offset = 0;
            typed(s, slot, e.semantics, ploc, cloc);
            return;
        }
        switch (e.semantics) {
        case 22:
            return builtin(s, CPOM_ITEM_VIEW_ID, true, ploc, cloc);
        case 30:
        case 32:
            return builtin(s, CPOM_ITEM_VERTEX_ID, true, ploc, cloc);
        case 31:
        case 34:
            return builtin(s, CPOM_ITEM_INSTANCE_ID, true, ploc, cloc);
        case 33:
        case 59:
            return builtin(s, CPOM_ITEM_PRIMITIVE_ID, true, ploc, cloc);
        case 39:
            return builtin(s, CPOM_ITEM_FRONT_FACING, true, ploc, cloc);
        case 41:
            return builtin(s, CPOM_ITEM_POINT_COORD, false, ploc, cloc);
        case 42:
            return builtin(s, CPOM_ITEM_FRAG_COORD, false, ploc, cloc);
        case CPOM_SEMANTICS_POSITION:
        case CPOM_SEMANTICS_XFB_POSITION:
            return position(s, e.semantics, ploc, cloc);
        case CPOM_SEMANTICS_POINT_SIZE:
        case CPOM_SEMANTICS_XFB_POINT_SIZE:
            return point_size(s, e.semantics, ploc, cloc);
        case CPOM_SEMANTICS_PER_VERTEX: {
            // The member count is capped by the block's location count, and a block without
            // members writes nothing.
            uint32_t n = s->c.members != nullptr ? s->a.member_count : 0;
            n = n < s->location_count ? n : s->location_count;
            for (uint32_t i = 0; i < n; i++) {
                const cpom_symbol *m = s->c.members[i];
                // A member's address counts locations from the start of the block. Its consumer
                // location is passed as -1, so this case writes producer cells only.
                int32_t at = ploc != -1 ? ploc + (m->address != -1 ? m->address : 0) : -1;
                if (m->semantics == CPOM_SEMANTICS_POINT_SIZE || m->semantics == CPOM_SEMANTICS_XFB_POINT_SIZE)
                    point_size(m, static_cast<int32_t>(m->semantics), at, -1);
                else if (m->semantics == CPOM_SEMANTICS_POSITION || m->semantics == CPOM_SEMANTICS_XFB_POSITION)
                    position(m, static_cast<int32_t>(m->semantics), at, -1);
            }
            return;
        }
        default: {
            int32_t p = ploc, c = cloc;
            user(s, e.semantics, p, c);
            return;
        }
        }
    }

    void emit_entry(const cpom_varying_link &e)
    {
        through = nullptr;
        const cpom_symbol_list *list_pt = list->pass_through;
        for (uint64_t i = 0; list_pt != nullptr && through == nullptr && i < list_pt->fill; i++) {
            const cpom_symbol *s = list_pt->entries[i].symbol;
            // The same symbol or an equal name is a match; the first match ends the search.
            if (s == e.symbol ||
                (s->name != nullptr && e.symbol->name != nullptr && cpom_names_equal(s->name, e.symbol->name)))
                through = &list_pt->entries[i];
        }
        // These fields must be set before emit, since the pass-through test and the offset record
        // measure from them while components are written.
        origin_producer = e.producer_location;
        origin_consumer = e.consumer_location;
        entry_span = e.symbol->location_count != 0 ? e.symbol->location_count : 1;
        emitted = false;
        emit(e);
        // Runs after emit because it copies the cells and items that emit has just written. It
        // changes item numbers, so the view offsets, which look up item sizes by cell, come last.
        further_copies(e);
        view_offsets(e);
    }

    // Semantics whose further vertex copies each read their own item of
    // the slot (the per-vertex arrayed slot reserves one per copy).
    static bool copy_per_item(int32_t semantics)
    {
        return slot_semantics(semantics) || semantics == CPOM_SEMANTICS_XFB_POSITION ||
               semantics == CPOM_SEMANTICS_XFB_POINT_SIZE || semantics == CPOM_SEMANTICS_ANY;
    }

    uint32_t cell_item(const cpom_symbol_array *t, uint32_t index) const
    {
        return static_cast<uint32_t>(cpomp_cell(t, index) & 0x1FF);
    }

    // The further vertex copies of a per-vertex arrayed value: the first
    // copy's cells repeated in every copy's rows, each copy on items of
    // its own, and those items sized like the first copy's.
    void further_copies(const cpom_varying_link &e)
    {
        const cpom_symbol *s = e.symbol;
        if (copies <= 1 || !s->per_vertex)
            return;
        const uint32_t span = entry_span;
        const bool located = e.producer_location != -1 || e.consumer_location != -1;
        // Tells whether a whole copy shares one item or each location has its own. A value with no
        // location on either side counts as one item per copy.
        const bool per_item = copy_per_item(e.semantics) || !located;
        const uint32_t p = static_cast<uint32_t>(e.producer_location);
        const uint32_t c0 = static_cast<uint32_t>(e.consumer_location);
        const bool has_producer = e.producer_location != -1 && p < producer_rows;
        const bool has_consumer = consumer != nullptr && e.consumer_location != -1 && c0 < consumer_rows;
        const uint32_t w = has_consumer ? cell_item(consumer, c0) : 0;
        // The producer cell names the first item; a link without a usable producer row takes the
        // consumer's instead.
        const uint32_t v = has_producer ? cell_item(producer, p) : w;
        for (uint32_t i = 1; has_producer && i < copies; i++)
            for (uint32_t j = 0; j < span && p + j < producer_rows; j++) {
                // Producer copies lie one span apart: start 2 and span 3 put copy 1 at row 5.
                // Consumer copies lie consumer_rows apart instead.
                uint64_t at = uint64_t(p) + uint64_t(span) * i + j;
                // With first item 4, copy 1 and span 2, the shared form gives item 5 to both
                // locations, while the other form gives items 6 and 7.
                uint32_t item = per_item ? v + i : v + j + span * i;
                if (at < producer_rows)
                    cpomp_set_cell(producer, static_cast<uint32_t>(at),
                                   (cpomp_cell(producer, p + j) & ~uint64_t(0x1FF)) | (item & 0x1FF), producer_rows);
            }
        // Emission has already put the same word in each consumer copy; here the copies get their
        // own item numbers, with format and offset kept from the first copy.
        for (uint32_t i = 1; has_consumer && i < copies; i++)
            for (uint32_t j = 0; j < span && c0 + j < consumer_rows; j++)
                cpomp_set_cell(consumer, i * consumer_rows + c0 + j,
                               (cpomp_cell(consumer, c0 + j) & ~uint64_t(0x1FF)) | ((w + i) & 0x1FF),
                               consumer_rows * copies);

        // Items: only what this entry filled, and only per-vertex data.
        if (!emitted || !cpomp_item_at(items, v).flag)
            return;
        if (!per_item) {
            for (uint32_t i = 1; i < copies; i++)
                for (uint32_t j = 0; j < span; j++)
                    cpomp_item_set(items, v + span * i + j, cpomp_item_at(items, v + j));
            // Both bounds are worked out and the larger is taken, so no later built-in gets an
            // item used here. With first item 4, span 1, 3 copies and next item 5, both give 7.
            uint32_t grown = next_builtin + span * (copies - 1), end = v + span * copies;
            next_builtin = grown > end ? grown : end;
        } else {
            // No item number is reserved on this path: the per-vertex slot was given one item per
            // copy before emission started.
            for (uint32_t i = 1; i < copies; i++)
                cpomp_item_set(items, v + i, cpomp_item_at(items, v));
        }
    }

    // Each view reads its own view identifier: copy i at i item sizes.
    void view_offsets(const cpom_varying_link &e)
    {
        if (e.semantics != 22 || consumer == nullptr || e.consumer_location == -1 ||
            static_cast<uint32_t>(e.consumer_location) >= consumer_rows)
            return;
        for (uint32_t i = 0; i < copies; i++) {
            uint32_t at = i * consumer_rows + static_cast<uint32_t>(e.consumer_location);
            uint64_t cell = cpomp_cell(consumer, at);
            // With a 4-byte item, copy 0 reads at 0 and copy 1 at 4. The low half of the cell,
            // item and format, stays as it was.
            uint64_t offset = uint64_t(i) * cpomp_item_at(items, cell_item(consumer, at)).size;
            cpomp_set_cell(consumer, at, (cell & 0xFFFFFFFFu) | offset << 32, consumer_rows * copies);
        }
    }

    // A captured producer cell takes its place in the capture buffer. Its
    // emission left item 0 and the consumer location in the offset, which
    // links it to the consumer cell; that cell reads the same place.
    void xfb_place(int32_t at, uint32_t item, uint32_t offset)
    {
        if (at == -1 || static_cast<uint32_t>(at) >= producer_rows)
            return;
        // Read before the cell is overwritten, because the old offset is the link to the consumer
        // and is lost with the write below.
        uint64_t cell = cpomp_cell(producer, static_cast<uint32_t>(at));
        uint64_t place = uint64_t(item & 0x1FF) | uint64_t(offset) << 32;
        // The mask keeps just the format bits 10 to 31; the old item and the old offset both go.
        cpomp_set_cell(producer, static_cast<uint32_t>(at), (cell & 0xFFFFFC00u) | place, producer_rows);
        const bool empty = ((cell >> 10) & 0x3FFFFF) == (CPOM_VARYING_EMPTY_CELL >> 10);
        const uint64_t linked = cell >> 32;
        // An empty cell, one that names an item other than 0, or one whose link lies past the
        // consumer rows has no consumer cell to update.
        if (consumer == nullptr || empty || (cell & 0x1FF) != 0 || linked >= consumer_rows)
            return;
        for (uint32_t i = 0; i < copies; i++) {
            uint32_t c = i * consumer_rows + static_cast<uint32_t>(linked);
            cpomp_set_cell(consumer, c, (cpomp_cell(consumer, c) & 0xFFFFFC00u) | place, consumer_rows * copies);
        }
    }

    // The cells of one captured varying from start; -> the end offset.
    uint32_t xfb_layout(const cpom_symbol *s, int32_t first, uint32_t item, uint32_t offset)
    {
        if (cpomp_basic(s)) {
            xfb_place(first, item, offset);
            // The offset moves on even when the symbol has no location, so the captures behind it
            // keep their places.
            return offset + (static_cast<uint32_t>(s->b) << s->a.scalar_size);
        }
        if (s->kind == CPOM_KIND_MATRIX) {
            bool row_major = s->f.matrix.row_major != 0;
            // Parts follow memory order: a column-major matrix of 4 columns and 3 rows with code 2
            // gives 4 parts of 12 bytes, 48 in all, without padding between them.
            uint32_t parts = static_cast<uint32_t>(row_major ? static_cast<int32_t>(s->c.rows) : s->b);
            uint32_t part = (row_major ? static_cast<uint32_t>(s->b) : s->c.rows) << static_cast<uint32_t>(s->e);
            for (uint32_t i = 0; i < parts; i++) {
                xfb_place(first != -1 ? first + static_cast<int32_t>(i) : -1, item, offset);
                offset += part;
            }
            return offset;
        }
        if (s->kind == CPOM_KIND_ARRAY) {
            for (uint32_t i = 0; i < s->c.array_size; i++) {
                // Elements are location_count locations apart, while the byte offset simply runs
                // on from the element before.
                int32_t at = first != -1 ? first + static_cast<int32_t>(i * s->a.element->location_count) : -1;
                offset = xfb_layout(s->a.element, at, item, offset);
            }
        }
        return offset;
    }
};

} // namespace

cpom_varying_item cpom_varying_item_get(const cpom_symbol_array *table, uint32_t index)
{
    // Producer and consumer tables of one pack share the item table, so an index means the same
    // item in either.
    return cpomp_item_at(table->remap, index);
}

uint32_t cpom_attribute_format_float(uint32_t vector_size, uint32_t size_code)
{
    static const uint32_t f16[4] = {0xC7000, 0xCF000, 0xD7000, 0xDF000};
    static const uint32_t f32[4] = {0xA7000, 0xAF000, 0xB7000, 0xBF000};
    // A format of 0 marks a component count outside 1 to 4. Size code 2 picks the 32-bit row and
    // any other code the 16-bit row.
    if (vector_size < 1 || vector_size > 4)
        return 0;
    return size_code == 2 ? f32[vector_size - 1] : f16[vector_size - 1];
}

uint32_t cpom_attribute_format_of(const cpom_symbol *s)
{
    // Rows go by size code and columns by component count: two components with code 1 give
    // 0xCC000.
    static const uint32_t sint[3][4] = {{0xC3000, 0xCB000, 0xD3000, 0xDB000},
                                        {0xC4000, 0xCC000, 0xD4000, 0xDC000},
                                        {0xC5000, 0xCD000, 0xD5000, 0xDD000}};
    static const uint32_t uint[3][4] = {{0x83000, 0x8B000, 0x93000, 0x9B000},
                                        {0x84000, 0x8C000, 0x94000, 0x9C000},
                                        {0x85000, 0x8D000, 0x95000, 0x9D000}};
    uint32_t n = static_cast<uint32_t>(s->b), code = s->a.scalar_size;
    // Bool uses the unsigned table. Kinds other than these three go on to the float formats, so
    // callers should pass a scalar or vector.
    if (s->kind == CPOM_KIND_INT || s->kind == CPOM_KIND_UINT || s->kind == CPOM_KIND_BOOL) {
        if (n < 1 || n > 4 || code > 2)
            return 0;
        return s->kind == CPOM_KIND_INT ? sint[code][n - 1] : uint[code][n - 1];
    }
    return cpom_attribute_format_float(n, code);
}

uint32_t cpom_attribute_format_matrix_column(const cpom_symbol *matrix)
{
    // A column has as many components as the matrix has rows.
    return cpom_attribute_format_float(matrix->c.rows, static_cast<uint32_t>(matrix->e));
}

bool cpom_varying_needs_memory_slot(const cpom_symbol *s, bool vertex_to_fragment, const cpom_xfb_table *xfb,
                                    int32_t ploc)
{
    uint32_t semantics = s->semantics;
    // Answering no here is what lets the pack function request the per-vertex slot for this
    // semantics.
    if (semantics == CPOM_SEMANTICS_SPECIAL)
        return false;
    // Between other stages the top symbol's semantics decide alone; captures and members are not
    // looked at.
    if (!vertex_to_fragment)
        return semantics == 0 || semantics == 58 || semantics == CPOM_SEMANTICS_XFB_POSITION ||
               semantics == CPOM_SEMANTICS_XFB_POINT_SIZE;
    // From vertex to fragment, a leaf needs memory only if it is an ordinary varying that is not
    // captured. One such leaf is enough for the whole symbol.
    if (cpomp_basic(s) || s->kind == CPOM_KIND_MATRIX)
        return semantics == 0 && !(xfb != nullptr && ploc != -1 && cpom_xfb_table_covers(xfb, ploc));
    if (s->kind == CPOM_KIND_ARRAY) {
        for (uint32_t i = 0; i < s->c.array_size; i++) {
            int32_t at = ploc != -1 ? ploc + static_cast<int32_t>(i * s->a.element->location_count) : -1;
            if (cpom_varying_needs_memory_slot(s->a.element, true, xfb, at))
                return true;
        }
        return false;
    }
    if ((s->kind == CPOM_KIND_STRUCT || s->kind == CPOM_KIND_BLOCK) && s->c.members != nullptr) {
        int32_t at = ploc;
        for (uint32_t i = 0; i < s->a.member_count; i++) {
            if (cpom_varying_needs_memory_slot(s->c.members[i], true, xfb, at))
                return true;
            // Members follow each other by location count; an unknown start stays unknown for the
            // members behind it.
            at = at != -1 ? at + static_cast<int32_t>(s->c.members[i]->location_count) : -1;
        }
    }
    return false;
}

uint32_t cpom_varying_list_build(cctx_device_context *ctx, cpom_varying_list *list, uint32_t producer,
                                 uint32_t consumer, cpom_symbol *const *outputs, uint32_t output_count,
                                 cpom_symbol *const *inputs, uint32_t input_count, uint32_t copies, uint32_t language)
{
    *list = {};
    list->producer = producer;
    list->consumer = consumer;
    list->copies = copies != 0 ? copies : 1;
    bool same = inputs == outputs || consumer == cpomp_no_consumer;
    // The extra entry keeps the allocation above zero bytes when there are no outputs or inputs.
    uint64_t room = uint64_t(output_count) + 1 + (same ? 0 : input_count);
    list->entries = static_cast<cpom_varying_link *>(cpom_host_alloc(ctx, room * sizeof(cpom_varying_link)));
    if (list->entries == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    auto add = [&](cpom_symbol *s, int32_t semantics, int32_t ploc, int32_t cloc, const char *pname,
                   const char *cname) {
        // Links past the allocated room are dropped without an error.
        if (list->count < room)
            list->entries[list->count++] = {s, semantics, ploc, cloc, pname, cname};
    };
    for (uint32_t i = 0; producer < CPOM_SLOT_COUNT && i < output_count; i++) {
        cpom_symbol *s = outputs[i];
        int32_t at = s->stage_values[producer];
        if (at == -1)
            continue;
        // A block with a position member is split into links for its position and point-size
        // members and gets no link of its own. Per-vertex arrayed blocks stay whole.
        if (cpom_block_find_position_member(s) != nullptr && !s->per_vertex) {
            for (uint32_t m = 0; m < s->a.member_count; m++) {
                cpom_symbol *member = s->c.members[m];
                uint32_t sem = member->semantics;
                bool position = sem == CPOM_SEMANTICS_POSITION || sem == CPOM_SEMANTICS_XFB_POSITION;
                bool size = (sem == CPOM_SEMANTICS_POINT_SIZE || sem == CPOM_SEMANTICS_XFB_POINT_SIZE) &&
                            member->used_mask != 0 &&
                            (producer == CPOM_SLOT_VERTEX || producer == CPOM_SLOT_TESS_EVALUATION ||
                             consumer == CPOM_SLOT_FRAGMENT);
                // Position is listed whether used or not; point size must be used and must also
                // suit the stage pair.
                if (position || size)
                    add(member, static_cast<int32_t>(sem), at + (member->address != -1 ? member->address : 0), -1,
                        cpomp_name_or_null(member), "");
            }
            continue;
        }
        add(s, static_cast<int32_t>(s->semantics), at, -1, cpomp_name_or_null(s), "");
    }
    // Without a separate input list there is nothing to match, and the consumer locations stay at
    // -1.
    if (same || consumer >= CPOM_SLOT_COUNT)
        return 0;
    for (uint32_t i = 0; i < input_count; i++) {
        cpom_symbol *s = inputs[i];
        int32_t at = s->stage_values[consumer];
        if (at == -1)
            continue;
        // The input is replaced by its position member, with the location moved to that member, so
        // it can match the split outputs above.
        if (cpom_symbol *member = cpom_block_find_position_member(s)) {
            at += member->stage_values[consumer] != -1 ? member->stage_values[consumer] : 0;
            s = member;
        }
        int32_t semantics = static_cast<int32_t>(s->semantics);
        if (producer == CPOM_SLOT_GEOMETRY && semantics == 59)
            continue;
        // After a geometry stage the consumer's semantics 33 is looked up as the producer's 59:
        // the two sides use different numbers for the linked value.
        int32_t wanted = producer == CPOM_SLOT_GEOMETRY && semantics == 33 ? 59 : semantics;
        cpom_varying_link *match = nullptr;
        for (uint32_t k = 0; k < list->count && match == nullptr; k++) {
            cpom_varying_link &e = list->entries[k];
            // Links added by this loop for unmatched inputs have no producer; skipping them keeps
            // a later input from pairing with an earlier input.
            if (e.producer_location == -1 && e.producer_name[0] == 0)
                continue;
            // These match by semantics alone; their names, types and locations are not compared.
            bool builtin = wanted == 64 || wanted == 65 || wanted == 70 || wanted == 71 ||
                           (producer == CPOM_SLOT_GEOMETRY && wanted == 59);
            if (builtin) {
                if (e.semantics == wanted)
                    match = &e;
            } else if (language == 7) {
                if (cpom_symbol_types_match(e.symbol, s))
                    match = &e;
            } else if (e.symbol->location != -1 ? e.symbol->location == s->location
                                                : cpom_names_equal(e.symbol->name, s->name)) {
                match = &e;
            }
        }
        if (match != nullptr) {
            match->consumer_location = at;
            match->consumer_name = cpomp_name_or_null(s);
        } else {
            // An input without a matching output is kept with producer location -1 and an empty
            // producer name, so it still gets a consumer cell.
            add(s, semantics, -1, at, "", cpomp_name_or_null(s));
        }
    }
    return 0;
}

void cpom_varying_list_free(cpom_varying_list *list)
{
    // Just the entry array is released; the symbols and names in it were borrowed. Clearing the
    // list also resets its count and pointer.
    cmem_heap_free(list->entries);
    *list = {};
}

uint32_t cpom_varying_table_size(cctx_device_context *ctx, cpom_symbol_array *table, uint32_t slot,
                                 cpom_symbol *const *symbols, uint32_t count, uint32_t copies)
{
    // The table is set up with no rows and only its row count is filled in at the end, so there
    // are no cells to read behind that number.
    uint32_t status = cpom_symbol_array_init(table, ctx, 0, 1, nullptr);
    if (status != 0)
        return status;
    // Locations and counts from the stage binaries, summed in 64 bits.
    uint64_t rows = 0;
    for (uint32_t i = 0; slot < CPOM_SLOT_COUNT && i < count; i++) {
        const cpom_symbol *s = symbols[i];
        int32_t at = s->stage_values[slot];
        if (at < 0)
            continue;
        uint64_t need = 0;
        if (s->kind == CPOM_KIND_BLOCK && cpom_names_equal(s->name, "gl_PerVertex") && s->c.members != nullptr) {
            for (uint32_t m = 0; m < s->a.member_count; m++) {
                const cpom_symbol *member = s->c.members[m];
                // The block needs as many rows as its furthest member reaches, whatever order the
                // members are in.
                uint64_t n = uint64_t(static_cast<uint32_t>(at)) +
                             static_cast<uint32_t>(member->address != -1 ? member->address : 0) +
                             member->location_count;
                need = n > need ? n : need;
            }
        } else {
            // A per-vertex symbol at location 2 with one location and 3 copies needs 2 + 3 = 5
            // rows.
            need = uint64_t(static_cast<uint32_t>(at)) + uint64_t(s->per_vertex ? copies : 1) * s->location_count;
        }
        rows = need > rows ? need : rows;
    }
    if (rows > CPOM_VARYING_MAX_ROWS)
        return VEXA_STATUS_EXECUTION_FAILED;
    table->rows = static_cast<uint32_t>(rows);
    return 0;
}

uint32_t cpom_varying_pack(cctx_device_context *ctx, cpom_symbol_array *producer, cpom_symbol_array *consumer,
                           const cpom_varying_list *list, const cpom_xfb_table *xfb, bool direct)
{
    cpomp_packer k = {};
    k.producer = producer;
    k.consumer = consumer;
    k.list = list;
    // An empty capture table is treated as none, so later code needs just a null test.
    k.xfb = xfb != nullptr && xfb->count != 0 ? xfb : nullptr;
    k.copies = list->copies != 0 ? list->copies : 1;
    bool v2f = list->producer == CPOM_SLOT_VERTEX && list->consumer == CPOM_SLOT_FRAGMENT;

    // Rows, requested slots and the number of built-in items. Locations and
    // counts come from the stage binaries: they are summed in 64 bits and
    // checked before anything is allocated for them.
    uint64_t producer_rows = 0, consumer_rows = 0, builtins = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        const cpom_varying_link &e = list->entries[i];
        const cpom_symbol *s = e.symbol;
        uint64_t span = s->location_count != 0 ? s->location_count : 1;
        if (e.producer_location != -1) {
            // Vertex copies are counted here for the producer but not for the consumer, whose
            // table is multiplied by the copies when it is created.
            uint64_t end = uint64_t(static_cast<uint32_t>(e.producer_location)) + span * (s->per_vertex ? k.copies : 1);
            producer_rows = end > producer_rows ? end : producer_rows;
        }
        if (e.consumer_location != -1) {
            uint64_t end = uint64_t(static_cast<uint32_t>(e.consumer_location)) + span;
            consumer_rows = end > consumer_rows ? end : consumer_rows;
        }
        switch (e.semantics) {
        case 0:
        case 58:
        case 70:
        case 71:
        case CPOM_SEMANTICS_ANY:
        case CPOM_SEMANTICS_SPECIAL:
            if (cpom_varying_needs_memory_slot(s, v2f, k.xfb, e.producer_location))
                k.slots[CPOMP_SLOT_ORDINARY].requested = true;
            else if (e.semantics == CPOM_SEMANTICS_SPECIAL)
                k.slots[CPOMP_SLOT_PER_VERTEX].requested = true;
            break;
        case 55:
            k.slots[CPOMP_SLOT_TESS_COORD].requested = true;
            break;
        case 60:
        case 61:
            k.slots[CPOMP_SLOT_LEVELS].requested = true;
            break;
        case 62:
            k.slots[CPOMP_SLOT_INDEX_BUFFER].requested = true;
            break;
        case 63:
            k.slots[CPOMP_SLOT_BOUNDING_BOX].requested = true;
            break;
        case CPOM_SEMANTICS_PER_PATCH:
            k.slots[CPOMP_SLOT_PER_PATCH].requested = true;
            break;
        default:
            // An upper bound: one item per slot of the symbol and copy, plus one for a block.
            // new_item stops at the end of the table.
            builtins +=
                uint64_t(cpom_symbol_slot_count(s)) * (s->per_vertex ? k.copies : 1) + (s->kind == CPOM_KIND_BLOCK);
            break;
        }
    }
    if (producer_rows > CPOM_VARYING_MAX_ROWS || consumer_rows * k.copies > CPOM_VARYING_MAX_ROWS ||
        builtins > CPOM_VARYING_MAX_ITEMS)
        return VEXA_STATUS_EXECUTION_FAILED;
    k.producer_rows = static_cast<uint32_t>(producer_rows);
    k.consumer_rows = static_cast<uint32_t>(consumer_rows);
    // Buffer mode 0 puts the captures together in one item; otherwise each capture has its own.
    uint32_t xfb_items = k.xfb == nullptr ? 0 : (k.xfb->buffer_mode == 0 ? 1 : k.xfb->count);
    uint32_t total = xfb_items;
    // Capture items come first, so item 0 can stand for a captured cell. One capture item, an
    // ordinary slot and 3 per-vertex copies give items 0, 1 and 2 to 4, with built-ins from 5.
    for (uint32_t slot = 0; slot < CPOMP_SLOT_PER_VERTEX; slot++)
        if (k.slots[slot].requested)
            k.slots[slot].item = total++;
    if (k.slots[CPOMP_SLOT_PER_VERTEX].requested) {
        k.slots[CPOMP_SLOT_PER_VERTEX].item = total;
        total += k.copies;
    }
    k.next_builtin = total;
    total += static_cast<uint32_t>(builtins);

    uint32_t status = cpom_symbol_array_init(producer, ctx, k.producer_rows, 1, nullptr);
    if (status == 0 && consumer != nullptr)
        status = cpom_symbol_array_init(consumer, ctx, k.consumer_rows, k.copies, nullptr);
    k.items = status == 0 ? cpom_remap_table_create(ctx, total) : nullptr;
    if (k.items == nullptr) {
        cpom_symbol_array_term(producer);
        if (consumer != nullptr)
            cpom_symbol_array_term(consumer);
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    }
    producer->remap = k.items; // takes the creation reference
    if (consumer != nullptr) {
        // The second table needs its own reference, since the creation reference went to the
        // producer.
        cpom_ref_retain(&k.items->ref);
        consumer->remap = k.items;
    }
    // Must come before emission, because skipped varyings leave their cells untouched and
    // xfb_place recognizes this empty value.
    for (uint32_t i = 0; i < k.producer_rows; i++)
        cpomp_set_cell(producer, i, CPOM_VARYING_EMPTY_CELL, k.producer_rows);
    for (uint32_t i = 0; consumer != nullptr && i < k.consumer_rows * k.copies; i++)
        cpomp_set_cell(consumer, i, CPOM_VARYING_EMPTY_CELL, k.consumer_rows * k.copies);
    for (uint32_t i = 0; i < xfb_items; i++)
        cpomp_item_set(k.items, i, {CPOM_ITEM_XFB, 0, 0});
    for (uint32_t slot = 0; slot < CPOMP_SLOT_COUNT; slot++) {
        if (!k.slots[slot].requested)
            continue;
        // The level item gets its full size now because component does not grow it. The flag on
        // per-vertex items is what further_copies tests before it copies sizes.
        cpom_varying_item item = {cpomp_slot_kinds[slot], slot == CPOMP_SLOT_LEVELS ? 24u : 0u,
                                  static_cast<uint8_t>(slot == CPOMP_SLOT_PER_VERTEX)};
        uint32_t n = slot == CPOMP_SLOT_PER_VERTEX ? k.copies : 1;
        for (uint32_t c = 0; c < n; c++)
            cpomp_item_set(k.items, k.slots[slot].item + c, item);
    }

    if (direct) {
        auto *record = static_cast<cpom_remap_offsets *>(cpom_host_alloc(ctx, sizeof(cpom_remap_offsets)));
        if (record != nullptr) {
            // One extra value keeps the request above zero bytes when a side has no rows.
            record->first = static_cast<uint32_t *>(cpom_host_alloc(ctx, 4ull * (k.producer_rows + 1)));
            record->second = static_cast<uint32_t *>(cpom_host_alloc(ctx, 4ull * (k.consumer_rows + 1)));
            // Attached before the null checks, so the error path below has no separate release for
            // a half-filled record.
            k.items->offsets = record;
        }
        if (record == nullptr || record->first == nullptr || record->second == nullptr) {
            cpom_symbol_array_term(producer);
            if (consumer != nullptr)
                cpom_symbol_array_term(consumer);
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        }
        k.record = record;
    }

    for (uint32_t i = 0; i < list->count; i++)
        k.emit_entry(list->entries[i]);

    // Transform-feedback buffers.
    if (k.xfb != nullptr) {
        if (k.xfb->buffer_mode == 0) {
            // One offset runs through the captures: 16 bytes and then 8 bytes give places 0 and 16
            // and an item size of 24. Null symbols take no room.
            uint32_t offset = 0;
            bool located = false;
            for (uint32_t i = 0; i < k.xfb->count; i++) {
                const cpom_symbol *s = k.xfb->symbols[i];
                if (s == nullptr)
                    continue;
                offset = k.xfb_layout(s, k.xfb->first_locations[i], 0, offset);
                // One located capture is enough to mark the whole shared item as located.
                located = located || (k.xfb->first_locations[i] != -1 && s->semantics != CPOM_SEMANTICS_ANY);
            }
            cpomp_item_set(k.items, 0, {located ? CPOM_ITEM_XFB_LOCATED : CPOM_ITEM_XFB, offset, 0});
        } else {
            for (uint32_t i = 0; i < k.xfb->count; i++) {
                const cpom_symbol *s = k.xfb->symbols[i];
                if (s == nullptr)
                    continue;
                // Each capture starts again at offset 0 in item i, and the end offset is its size.
                uint32_t size = k.xfb_layout(s, k.xfb->first_locations[i], i, 0);
                bool plain = k.xfb->first_locations[i] == -1 || s->semantics == CPOM_SEMANTICS_ANY;
                cpomp_item_set(k.items, i, {plain ? CPOM_ITEM_XFB : CPOM_ITEM_XFB_LOCATED, size, 0});
            }
        }
    }

    // The tight offsets end on their slots' alignment, as the items do.
    if (k.record != nullptr) {
        const cpomp_slot &ordinary = k.slots[CPOMP_SLOT_ORDINARY], &per_vertex = k.slots[CPOMP_SLOT_PER_VERTEX];
        // A slot offset of 0 means that no component was placed there. Otherwise a tight end of 6
        // with exponent 2 becomes 8.
        if (ordinary.offset != 0)
            k.record->ordinary_offset = cpomp_round(k.record->ordinary_offset, ordinary.exponent);
        if (per_vertex.offset != 0)
            k.record->per_vertex_offset = cpomp_round(k.record->per_vertex_offset, per_vertex.exponent);
    }
    return 0;
}

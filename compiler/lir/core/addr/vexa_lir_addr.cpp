// Symbol address allocation: classes, offsets, vertex slots, built-in
// uniform arrays, class placement and type-tree counting.

#include "compiler/lir/core/addr/vexa_lir_addr.h"

#include <string.h>

#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "cutils/cstr/vexa_cutils_cstr.h"
#include "cutils/vexa_cutils_dict.h"

namespace {

// Slots run from 0 to 31; the value 32 itself is stored as the address of an input that found no
// slot.
constexpr uint32_t LIRP_VERTEX_SLOTS = 32;
// Locations are cut to 16 bits before they are compared, so any value whose low 16 bits are all
// ones counts as no location.
constexpr uint32_t LIRP_NO_LOCATION = 0xffff;
constexpr uint64_t LIRP_TABLE = 0x10000;

// The class of each storage kind 0 to 10 (kind 9 is split by block type).
constexpr lir_addr_class LIRP_CLASS_OF_KIND[LIR_STORAGE_KIND_COUNT] = {
    LIR_ADDR_K0, LIR_ADDR_K1, LIR_ADDR_K2, LIR_ADDR_K3,  LIR_ADDR_K4,  LIR_ADDR_K5,
    LIR_ADDR_K6, LIR_ADDR_K7, LIR_ADDR_K8, LIR_ADDR_K9P, LIR_ADDR_K10,
};

// Member lists are TPIB or TPST records; their first and second words are
// what the allocation reads of them.
struct lirp_members {
    // For a TPIB this is the layout and second_word the kind; for a TPST they are the stride and
    // the member count. A test on either word therefore asks a different question depending on the
    // record it came from.
    uint32_t first_word;
    uint32_t second_word;
    uint32_t count;
    const cmpbe_chunk_TPSE *members;
};

// Leaves *out untouched when it returns false, so callers must check the result before reading it.
// A TPIB is preferred when a type carries both records.
bool lirp_member_list(const cmpbe_chunk_TYPE *type, lirp_members *out)
{
    if (type == nullptr)
        return false;
    if (const cmpbe_chunk_TPIB *b = type->tpib) {
        *out = {b->layout, b->kind, b->nof_members, b->tpse};
        return true;
    }
    if (const cmpbe_chunk_TPST *s = type->tpst) {
        *out = {s->stride, s->nof_members, s->nof_members, s->tpse};
        return true;
    }
    return false;
}

// The member list of the type or, for an array, of its element type.
bool lirp_member_info(const lir_symbol *symbol, lirp_members *out)
{
    const cmpbe_chunk_TYPE *type = symbol->type_desc;
    if (lirp_member_list(type, out))
        return true;
    // Looks through one array level only: a block or an array of blocks is found, an array of
    // arrays of blocks is not.
    return type != nullptr && type->tpar != nullptr && lirp_member_list(&type->tpar->element_type, out);
}

bool lirp_used(const lir_symbol *symbol)
{
    return (symbol->flags & LIR_SYMBOL_USED) != 0;
}

bool lirp_flag(const lir_symbol *symbol, const char *key)
{
    return lir_metadata_get_flag(symbol->metadata, key);
}

// The address test makes placement a one-time step: a symbol that got its place earlier, for
// instance from spirv_addr_alloc, is not moved by a later pass over its class.
bool lirp_placeable(const lir_symbol *symbol)
{
    return (lirp_used(symbol) || lirp_flag(symbol, "keep_symbol")) && symbol->address == LIR_SYMBOL_UNPLACED;
}

uint64_t lirp_align(uint64_t offset, uint32_t alignment)
{
    // Rounds up by division, so the alignment need not be a power of two: offset 5 at alignment 4
    // gives 8 / 4 * 4 = 8. Alignments 0 and 1 return the offset as it is, which also avoids
    // dividing by zero.
    return alignment > 1 ? (offset + alignment - 1) / alignment * alignment : offset;
}

int lirp_list_compare(const cmpbep_list_node *a, const cmpbep_list_node *b)
{
    // The casts rely on a symbol's link word lying where a list node keeps its next pointer.
    return lir_symbol_layout_compare(reinterpret_cast<const lir_symbol *>(a), reinterpret_cast<const lir_symbol *>(b));
}

// The set's symbols chained through their link words in layout order.
lir_symbol *lirp_sorted(const cmpbep_ptr_set *set)
{
    // Rewrites the link word of every symbol in the set. A symbol can thus be on one chain at a
    // time, and sorting a second set that shares symbols with this one destroys the first chain.
    lir_symbol *head = nullptr;
    lir_symbol **tail = &head;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, set);
    while (auto *s = static_cast<lir_symbol *>(cmpbep_ptr_set_iter_next(&it))) {
        *tail = s;
        tail = &s->link;
    }
    *tail = nullptr;
    return reinterpret_cast<lir_symbol *>(
        cmpbep_list_sort(reinterpret_cast<cmpbep_list_node *>(head), lirp_list_compare));
}

// Element counts of all array dimensions multiplied, 1 for no array.
uint64_t lirp_array_elements(const cmpbe_chunk_TYPE *type)
{
    // Follows nested arrays down to the first type that is no array: [3][4] gives 12. A zero-sized
    // dimension makes the product 0.
    uint64_t n = 1;
    for (; type != nullptr && type->tpar != nullptr; type = &type->tpar->element_type)
        n *= type->tpar->array_size;
    return n;
}

// Explicit location of a vertex input, LIRP_NO_LOCATION when it has none.
uint32_t lirp_vertex_location(const lir_symbol *symbol, const cutils_strdict *locations)
{
    uint32_t l = static_cast<uint32_t>(lir_metadata_get_int(symbol->metadata, "gfx.location") & 0xffff);
    // The metadata wins; the name table is asked only when the metadata has no location. The table
    // keeps the number itself in the value pointer, so it is converted and never dereferenced.
    void *value = nullptr;
    if (l == LIRP_NO_LOCATION && locations != nullptr && cutils_strdict_get(locations, symbol->name, &value) == 0)
        l = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value) & 0xffff);
    return l;
}

// Splits a class into the placeable built-in uniforms, chained through
// their link words, and the symbols without semantics, which get offsets.
bool lirp_split_builtins(const cmpbep_ptr_set *from, cmpbep_ptr_set *plain, lir_symbol **builtins)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, from);
    lir_symbol **tail = builtins;
    while (auto *s = static_cast<lir_symbol *>(cmpbep_ptr_set_iter_next(&it))) {
        // Plain symbols go on unchecked because lir_symbols_assign_offsets tests them itself.
        // Built-ins get their address directly from the chain, so they are tested here, and one
        // that is unused or already placed lands in neither list.
        if (s->semantics == 0) {
            if (!cmpbep_ptr_set_insert(plain, s))
                return false;
        } else if (lirp_placeable(s)) {
            *tail = s;
            tail = &s->link;
        }
    }
    *tail = nullptr;
    return true;
}

// Returns table number * 0x10000 plus a byte offset. The listed identifiers start a table of their
// own, whatever tables says; the rest share the built-in table, number 1 with resource tables and
// 9 without. Identifier 17 has offset 48, so it becomes 0x10030 or 0x90030.
uint64_t lirp_builtin_location(uint32_t id, bool tables)
{
    switch (id) {
    case 1:
        return 0;
    case 2:
        return 0x10000;
    case 3:
        return 0x20000;
    case 4:
        return 0x30000;
    case 5:
        return 0x40000;
    case 6:
        return 0x50000;
    case 12:
        return 0xb0000;
    case 13:
        return 0xc0000;
    default:
        return lir_builtin_offset(id) + (tables ? 0x10000 : 0x90000);
    }
}

bool lirp_place_k9b(lir_addr_state *state, bool tables)
{
    const lir_context *context = state->context;
    const char *lang = lir_metadata_get_string(context->module->metadata, "gfx.lang_desc");
    bool spirv_text = lang != nullptr && strcmp(lang, "VERSION_SPIRV") == 0;
    // The first table number for ordinary blocks; the lower ones are given out by fixed rules here
    // and in lirp_builtin_location.
    uint64_t table = tables ? 6 : 14;
    for (lir_symbol *s = lirp_sorted(&state->classes[LIR_ADDR_K9B]); s != nullptr; s = s->link) {
        if (!lirp_placeable(s))
            continue;
        if (s->semantics == 8) {
            s->address = tables ? 0x20000 : 0x70000;
        } else if (s->semantics == 9) {
            s->address = tables ? 0x30000 : 0x80000;
        } else if (lirp_flag(s, "gfx.is_push_constant") || context->target->options->essl_on_spirv) {
            s->address = tables ? 0 : 0xa0000;
        } else if (!spirv_text) {
            s->address = table * LIRP_TABLE;
            table += lirp_array_elements(s->type_desc);
        }
    }
    return true;
}

// Offsets from 1 of a class; 1 left means nothing was placed.
bool lirp_space(const cmpbep_ptr_set *set, uint64_t *size)
{
    // Starting at 1 keeps offset 0 free and makes an untouched end recognisable. The size counts
    // from 0, so one 16-byte symbol at alignment 16 is placed at 16 and gives a size of 32.
    uint64_t end = 1;
    if (!lir_symbols_assign_offsets(1, set, &end))
        return false;
    *size = end == 1 ? 0 : end;
    return true;
}

} // namespace

bool lir_addr_classify_symbol(lir_addr_state *state, lir_symbol *symbol)
{
    // An unknown storage kind is ignored and reported as success, since false is kept for running
    // out of memory.
    uint32_t kind = symbol->storage_kind;
    if (kind >= LIR_STORAGE_KIND_COUNT)
        return true;
    symbol->flags |= LIR_SYMBOL_USED;
    // Constant data can hold the addresses of other symbols. Those may have no node of their own
    // in any function, so they are filed from here, or they would never get a place.
    if (kind == 8 && symbol->members != nullptr) {
        for (lir_node **m = symbol->members; *m != nullptr; m++) {
            const lir_node *n = *m;
            if (n->opcode == CMPBE_OP_CONSTANT)
                continue;
            lir_symbol *named = nullptr;
            // A symbol plus an offset: the symbol address may be either operand, so both are tried
            // and the first one found is taken.
            if (n->opcode == CMPBE_OP_ADD) {
                for (uint32_t i = 0; i < 2 && named == nullptr; i++) {
                    const lir_use *e = lir_node_get_operand_edge(n, i);
                    if (e != nullptr && lir_use_source(e)->opcode == CMPBE_OP_SYMBOL_ADDRESS)
                        named = lir_use_source(e)->payload.symbol;
                }
            } else {
                named = n->payload.symbol;
            }
            if (named != nullptr && !lir_addr_classify_symbol(state, named))
                return false;
        }
    }
    lirp_members members;
    if (kind == 9 && lirp_member_info(symbol, &members)) {
        // Replaces the symbol's own alignment. With 0x10000 every block starts a new table when
        // lir_symbols_assign_offsets runs over the class, so from 0x10000 on two blocks land at
        // 0x10000 and 0x20000.
        symbol->alignment = lirp_flag(symbol, "gfx.is_inline_block") ? 32 : 0x10000;
        return cmpbep_ptr_set_insert(&state->classes[LIR_ADDR_K9B], symbol) != 0;
    }
    return cmpbep_ptr_set_insert(&state->classes[LIRP_CLASS_OF_KIND[kind]], symbol) != 0;
}

bool lir_addr_collect_symbols(lir_addr_state *state)
{
    // The class sets are set up here, so the caller provides just the context and the pool, and
    // anything filed before this call is lost.
    for (cmpbep_ptr_set &set : state->classes)
        cmpbep_ptr_set_init(&set, state->pool);
    lir_module *module = state->context->module;
    for (lir_function_entry *f = module->functions; f != nullptr; f = f->next)
        for (cmpbep_graph_node *b = f->function->cfg->graph->first_node; b != nullptr; b = b->next)
            for (lir_node *n = reinterpret_cast<lir_block *>(b)->first_node; n != nullptr; n = n->next) {
                if (n->opcode != CMPBE_OP_SYMBOL_ADDRESS && n->opcode != CMPBE_OP_SYMBOL_POINTER &&
                    n->opcode != CMPBE_OP_SYMBOL_INT_REF)
                    continue;
                lir_symbol *s = n->payload.symbol;
                // Inputs and outputs placed before (by their slots) stay.
                if (s == nullptr || (s->address != LIR_SYMBOL_UNPLACED && s->storage_kind <= 1))
                    continue;
                if (!lir_addr_classify_symbol(state, s))
                    return false;
            }
    // Second source of kind-9 symbols, for those no instruction mentions. Blocks are merely
    // flagged, not filed, so a block without a reference gets no address; plain uniforms are filed
    // when they carry data or the keep flag.
    for (lir_symbol_entry *e = module->symbols[9]; e != nullptr; e = e->next) {
        lir_symbol *s = e->symbol;
        lirp_members members;
        if (lirp_member_info(s, &members)) {
            if ((members.first_word & 1) == 0 && !lir_metadata_set_flag(s->metadata, "gfx.is_used", true))
                return false;
            continue;
        }
        // Setting the used bit matters: without it or the keep flag, lirp_placeable would pass
        // over the symbol although it is in the class.
        bool keep = s->data != nullptr && s->address == LIR_SYMBOL_UNPLACED;
        if (keep)
            s->flags |= LIR_SYMBOL_USED;
        if ((keep || lirp_flag(s, "keep_symbol")) && !cmpbep_ptr_set_insert(&state->classes[LIR_ADDR_K9P], s))
            return false;
    }
    return true;
}

int32_t lir_symbol_layout_compare(const lir_symbol *a, const lir_symbol *b)
{
    // Sizes 16 for a and 64 for b give 48, so b goes first. The difference is cut to 32 bits, so
    // the order holds only while sizes differ by less than 2^31.
    int32_t by_size = static_cast<int32_t>(static_cast<uint32_t>(b->size - a->size));
    if (by_size != 0)
        return by_size;
    // The bound takes in the terminating zero, so the whole of b's name is compared and a name
    // that is a prefix of the other still differs. Equal sizes thus get an order that doesn't
    // depend on how the set is iterated.
    return cutils_cstr_strncmp(a->name, b->name, strlen(b->name) + 1);
}

bool lir_symbols_assign_offsets(uint64_t start, const cmpbep_ptr_set *set, uint64_t *end)
{
    uint64_t offset = start;
    for (lir_symbol *s = lirp_sorted(set); s != nullptr; s = s->link) {
        // Aligned even for a symbol that is then skipped, so such a symbol can still push the next
        // one up.
        offset = lirp_align(offset, s->alignment);
        if (!lirp_placeable(s))
            continue;
        s->address = offset;
        // Blocks have alignment 0x10000, so an array of 3 whose second word is 0 moves the offset
        // by 0x30000 and each element gets its own table. Only the outermost dimension is counted.
        lirp_members element;
        const cmpbe_chunk_TYPE *type = s->type_desc;
        // An array of structures advances by whole aligned elements.
        if (type != nullptr && type->tpar != nullptr && lirp_member_list(&type->tpar->element_type, &element) &&
            element.second_word == 0)
            offset += static_cast<uint64_t>(s->alignment) * type->tpar->array_size;
        else
            offset += s->size;
    }
    if (end != nullptr)
        *end = offset;
    return true;
}

bool lir_symbols_assign_vertex_locations(uint32_t base, const cmpbep_ptr_set *set, const cutils_strdict *locations)
{
    // Works in two passes over the set: the first reserves the slots of used inputs with explicit
    // locations, the second hands out addresses. In a single pass, an input without a location
    // could take a slot that a later one asks for.
    bool taken[LIRP_VERTEX_SLOTS] = {};
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, set);
    while (auto *s = static_cast<lir_symbol *>(cmpbep_ptr_set_iter_next(&it))) {
        uint32_t l = lirp_vertex_location(s, locations);
        if (l == LIRP_NO_LOCATION || !(lirp_used(s) || lirp_flag(s, "gfx.is_used")))
            continue;
        // The sums are made in 64 bits so that they can't wrap, and slots past the table are
        // dropped. Base 0, location 2 and size 2 reserve slots 2 and 3.
        for (uint64_t slot = uint64_t(base) + l; slot < uint64_t(base) + l + s->size && slot < LIRP_VERTEX_SLOTS;
             slot++)
            taken[slot] = true;
    }
    uint32_t from = base;
    cmpbep_ptr_set_iter_init(&it, set);
    while (auto *s = static_cast<lir_symbol *>(cmpbep_ptr_set_iter_next(&it))) {
        uint32_t l = lirp_vertex_location(s, locations);
        // Comes before the test for use, so an unused input with a location gets its address too,
        // though the first pass reserved nothing for it.
        if (l != LIRP_NO_LOCATION) {
            uint32_t slot = (base + l) & 0xffff;
            s->address = slot < LIRP_VERTEX_SLOTS ? slot : LIRP_VERTEX_SLOTS;
            continue;
        }
        if (!(lirp_used(s) || lirp_flag(s, "gfx.is_used")))
            continue;
        if (from >= LIRP_VERTEX_SLOTS) {
            s->address = LIRP_VERTEX_SLOTS;
            continue;
        }
        // The first run of size free slots, starting again behind every
        // taken one.
        uint32_t start = from;
        // With slot 1 taken and a size of 2, the search from 0 counts slot 0, starts over at slot
        // 1, and ends with slots 2 and 3, so start is 2 and slot is 4.
        uint64_t run = 0;
        uint32_t slot = from;
        for (; slot < LIRP_VERTEX_SLOTS && run < s->size; slot++) {
            if (taken[slot]) {
                run = 0;
                start = slot + 1;
            } else {
                run++;
            }
        }
        // The search loop doesn't run for size 0. Such an input gets the next free slot number but
        // reserves nothing, so the following input may get the same one.
        if (s->size == 0) {
            while (start < LIRP_VERTEX_SLOTS && taken[start])
                start++;
            s->address = start;
            continue;
        }
        s->address = start;
        for (uint32_t t = start; t < slot; t++)
            taken[t] = true;
        // Later inputs search from here on, so a gap that was too small for this one stays empty
        // even if a smaller input would fit.
        from = slot;
    }
    return true;
}

bool lir_size_builtin_uniform_arrays(lir_context *context, uint32_t count1, uint32_t count6, uint32_t count3)
{
    auto grow = [context](uint32_t id, uint32_t elements) {
        lir_symbol *s = lir_get_builtin_uniform(context, id);
        if (s == nullptr)
            return false;
        if (s->type_desc != nullptr && s->type_desc->tpar != nullptr)
            s->type_desc->tpar->array_size = elements;
        // Multiplies the present size, so it must hold one element beforehand, and sizing the same
        // uniform twice would multiply twice. A zero count never reaches this line, because the
        // callers below leave the uniform alone then.
        s->size *= elements;
        return true;
    };
    if (!lir_target_has_shader_resource_tables(context)) {
        if (count1 != 0 && !grow(1, count1))
            return false;
        if (count3 != 0 && !grow(3, count3))
            return false;
    }
    // Uniform 6 gets three elements for each unit counted, so a count of 2 makes an array of 6.
    if (count6 != 0 && !grow(6, 3 * count6))
        return false;
    if (count1 != 0 && context->target->options->gfx_hal && !grow(2, count1))
        return false;
    return true;
}

uint32_t lir_builtin_offset(uint32_t identifier)
{
    switch (identifier) {
    case 10:
        return 92;
    case 11:
        return 104;
    case 14:
        return 96;
    case 15:
        return 100;
    case 16:
        return 88;
    case 17:
        return 48;
    case 18:
        return 128;
    case 21:
        return 106;
    case 23:
        return 0;
    case 24:
        return 56;
    case 25:
        return 64;
    case 26:
        return 72;
    case 27:
        return 32;
    case 29:
        return 80;
    case 94:
        return 108;
    case 95:
        return 130;
    case 98:
        return 124;
    default:
        // Every identifier without an entry shares this offset, which lies behind the highest one
        // listed, 130.
        return 132;
    }
}

// Needs classes filled by lir_addr_collect_symbols, since both the placement and the resource
// marks depend on the used bit it sets. Classes K0 and K1 are not touched; inputs and outputs are
// the caller's business.
bool lir_addr_assign_locations(lir_addr_state *state, bool place_k9p, bool place_k3_k4, bool place_k9b)
{
    lir_context *context = state->context;
    lir_module *module = context->module;
    cmpbep_ptr_set *k = state->classes;
    for (uint32_t i = 0; i < module->named_resource_count; i++)
        module->named_resources[i].used = 1;
    if (!lir_symbols_assign_offsets(0, &k[LIR_ADDR_K2], nullptr) ||
        !lir_symbols_assign_offsets(1, &k[LIR_ADDR_K7], nullptr) ||
        !lir_symbols_assign_offsets(0, &k[LIR_ADDR_K8], nullptr))
        return false;
    // On this path place_k9p and place_k9b are not consulted: both parts of kind 9 are placed in
    // any case.
    if (context->target->options->gfx_hal) {
        bool tables = lir_target_has_shader_resource_tables(context);
        cmpbep_ptr_set plain;
        cmpbep_ptr_set_init(&plain, state->pool);
        lir_symbol *builtins = nullptr;
        if (!lirp_split_builtins(&k[LIR_ADDR_K9P], &plain, &builtins) ||
            !lir_symbols_assign_offsets(tables ? 0 : 0xd0000, &plain, nullptr))
            return false;
        // The chain is still whole here because sorting the plain set relinked only symbols
        // without semantics, and the two groups are disjoint. Placing K9B before this loop would
        // work as well, but filing a built-in in both would not.
        for (lir_symbol *s = builtins; s != nullptr; s = s->link)
            s->address = lirp_builtin_location(s->semantics, tables);
        if (!lirp_place_k9b(state, tables))
            return false;
    } else {
        if (place_k9p && !lir_symbols_assign_offsets(0, &k[LIR_ADDR_K9P], nullptr))
            return false;
        // Blocks begin at table 1, which leaves table 0 to the plain uniforms placed from 0.
        if (place_k9b && !lir_symbols_assign_offsets(LIRP_TABLE, &k[LIR_ADDR_K9B], nullptr))
            return false;
    }
    if (place_k3_k4 && (!lir_symbols_assign_offsets(0, &k[LIR_ADDR_K3], nullptr) ||
                        !lir_symbols_assign_offsets(0, &k[LIR_ADDR_K4], nullptr)))
        return false;
    if (module->named_resource_count != 0) {
        // All named resources were marked used at the start; the mark is now taken back by name
        // for those whose symbol lacks the used bit. A name that matches no symbol in these lists
        // keeps its mark.
        static const uint32_t kinds[] = {9, 4, 3, 0, 7, 6};
        for (uint32_t kind : kinds)
            for (lir_symbol_entry *e = module->symbols[kind]; e != nullptr; e = e->next) {
                if (lirp_used(e->symbol))
                    continue;
                for (uint32_t i = 0; i < module->named_resource_count; i++)
                    if (strcmp(module->named_resources[i].name, e->symbol->name) == 0)
                        module->named_resources[i].used = 0;
            }
    }
    uint64_t k5 = 0;
    uint64_t k6 = 0;
    if (!lirp_space(&k[LIR_ADDR_K5], &k5) || !lirp_space(&k[LIR_ADDR_K6], &k6))
        return false;
    if (k5 != 0)
        k5 += 15;
    if (k6 > 1 && context->backend == LIR_BACKEND_GLES)
        k6 += 15;
    // With no K6 symbols and nothing in K5 the module's storage sizes are left as they were, not
    // set to 0.
    if (cmpbep_ptr_set_count(&k[LIR_ADDR_K6]) == 0 && k5 == 0)
        return true;
    module->storage_sizes[0] = static_cast<uint32_t>(k5);
    module->storage_sizes[1] = static_cast<uint32_t>(k6);
    return true;
}

uint64_t lir_symtype_count(const cmpbe_chunk_TYPE *type, bool bytes)
{
    if (type == nullptr)
        return 0;
    // scalar_size is a shift, the base-2 logarithm of the scalar's bytes: four components of 4
    // bytes give 4 << 2 = 16. Sums are of bare leaves, without padding for alignment.
    if (const cmpbe_chunk_TPGE *leaf = type->tpge)
        return bytes ? uint64_t(leaf->vector_size) << leaf->scalar_size : 1;
    if (const cmpbe_chunk_TPAR *array = type->tpar)
        return array->array_size * lir_symtype_count(&array->element_type, bytes);
    // Each column counts as one leaf, so four columns of four 4-byte scalars are 4 leaves or 64
    // bytes.
    if (const cmpbe_chunk_TPMA *packed = type->tpma)
        return packed->nof_columns *
               (bytes ? uint64_t(packed->column_type.vector_size) << packed->column_type.scalar_size : 1);
    lirp_members members;
    return lirp_member_list(type, &members) ? lir_symtype_count_members(type, members.count, bytes) : 0;
}

uint64_t lir_symtype_count_members(const cmpbe_chunk_TYPE *holder, uint32_t n, bool bytes)
{
    lirp_members members;
    if (!lirp_member_list(holder, &members))
        return 0;
    uint64_t sum = 0;
    // An n beyond the real member count is cut to it, so a caller may pass a larger number to get
    // the whole type.
    for (uint32_t i = 0; i < n && i < members.count; i++)
        sum += lir_symtype_count(&members.members[i].type, bytes);
    return sum;
}

const cmpbe_chunk_TPGE *lir_node_addressed_leaf(const lir_node *node)
{
    auto leaf_of = [](const cmpbe_chunk_TYPE *type) -> const cmpbe_chunk_TPGE * {
        if (type == nullptr)
            return nullptr;
        if (type->tpge != nullptr)
            return type->tpge;
        // A packed type is answered with its column type, so the result describes one column and
        // not the whole.
        return type->tpma != nullptr ? &type->tpma->column_type : nullptr;
    };
    if (node->opcode == CMPBE_OP_SYMBOL_ADDRESS)
        return node->payload.symbol != nullptr ? leaf_of(node->payload.symbol->type_desc) : nullptr;
    if (node->opcode != CMPBE_OP_ACCESS_CHAIN)
        return nullptr;
    const lir_use *base = lir_node_get_operand_edge(node, 0);
    if (base == nullptr || lir_use_source(base)->payload.symbol == nullptr)
        return nullptr;
    const cmpbe_chunk_TYPE *type = lir_use_source(base)->payload.symbol->type_desc;
    uint32_t count = lir_node_num_operands(node);
    // Follows the indices down the type tree. For a structure of a scalar and an array of vectors,
    // the indices 1 and i step to the array and then to its element, and the vector's leaf is
    // returned.
    for (uint32_t i = 1; i < count && type != nullptr; i++) {
        lirp_members members;
        if (lirp_member_list(type, &members)) {
            const lir_use *e = lir_node_get_operand_edge(node, i);
            // Members differ in type, so the index must be a constant to know which one is meant.
            // An array index may be anything, since all elements have the same type.
            if (e == nullptr || lir_use_source(e)->opcode != CMPBE_OP_CONSTANT)
                return nullptr;
            uint64_t index = lir_const_get_lane_bits(lir_use_source(e), 0);
            if (index >= members.count)
                return nullptr;
            type = &members.members[index].type;
        } else if (type->tpar != nullptr) {
            type = &type->tpar->element_type;
        } else {
            // An index into a packed type selects a column and ends the walk, whatever operands
            // follow. An index into a plain leaf has no record to return and gives NULL.
            return type->tpma != nullptr ? &type->tpma->column_type : nullptr;
        }
    }
    return leaf_of(type);
}

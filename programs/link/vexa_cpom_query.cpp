// Query tables of a linked program and the interface queries over them.

#include "programs/link/vexa_cpom_query.h"

#include <stdio.h>
#include <string.h>

#include "cutils/vexa_status.h"
#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_name_path.h"
#include "programs/vexa_cpom.h"

namespace {

bool cpomp_has_members(const cpom_symbol *s)
{
    // The kind is tested before the member array is read; a block or struct with no member array
    // is handled as having nothing to list.
    return (s->kind == CPOM_KIND_STRUCT || s->kind == CPOM_KIND_BLOCK) && s->c.members != nullptr;
}

uint8_t cpomp_mask(const cpom_symbol *s, bool stored)
{
    // Counts over used symbols and over stored symbols share their code and differ only in the
    // mask chosen here.
    return stored ? s->storage_mask : s->used_mask;
}

uint32_t cpomp_instances(const cpom_symbol *s)
{
    uint32_t count;
    cpom_symbol_strip_arrays_count(s, &count);
    return count;
}

// A name under construction; never written past its end.
struct cpomp_name {
    // The length is always the index of the terminator. Callers undo an append by restoring an
    // earlier length and writing a zero there, which is how the enumeration backtracks.
    char text[CPOM_NAME_COMPARE_LIMIT + 256];
    size_t length;

    void append(const char *s)
    {
        // Text that does not fit is cut, with one byte kept for the terminator. A null string
        // appends nothing.
        while (s != nullptr && *s != 0 && length + 1 < sizeof text)
            text[length++] = *s++;
        text[length] = 0;
    }
    void subscript(uint32_t i)
    {
        // Ten digits, two brackets and the terminator need 13 bytes at most.
        char digits[16];
        snprintf(digits, sizeof digits, "[%u]", i);
        append(digits);
    }
};

// One resource as the enumeration meets it.
struct cpomp_resource {
    const cpom_symbol *top;
    const cpom_symbol *leaf;
    // Points into the name buffer of the running enumeration, which changes after the visit; a
    // visitor that keeps the name has to copy it.
    const char *name;
    size_t name_length;
    int64_t address;   // offset from the top-level symbol
    uint32_t position; // of the resource within its top-level symbol
};

// Enumerates the resources of the used symbols in list order; visit
// returns true to stop.
template <typename Visit> struct cpomp_enumerator {
    uint32_t mode;
    Visit &visit;
    const cpom_symbol *top;
    uint32_t position;
    bool stopped;

    void leaf(const cpom_symbol *s, cpomp_name &name, int64_t address)
    {
        // The position advances with each leaf of the current top-level symbol and starts at 0
        // again for the next one.
        cpomp_resource r = {top, s, name.text, name.length, address, position++};
        stopped = visit(r);
    }

    // A node under `name`: arrays of basic types give a resource per
    // innermost array; structures and blocks give their members.
    void node(const cpom_symbol *s, cpomp_name &name, int64_t address, bool top_level, uint32_t node_mode)
    {
        // Once a visitor has stopped the walk, the recursion unwinds through this test and the
        // loop conditions without further visits.
        if (stopped)
            return;
        if (s->kind == CPOM_KIND_ARRAY) {
            const cpom_symbol *element = s->a.element;
            uint32_t size = s->c.array_size;
            // An array without a size still lists one element, and so does the outermost array of
            // a storage block member. A member "s[4]" of structs there yields the names under
            // "s[0]" and none for s[1] to s[3].
            if (size == 0 || (top_level && node_mode == CPOM_TABLE_STORAGE_BLOCKS))
                size = 1;
            bool innermost_basic =
                element->kind != CPOM_KIND_ARRAY && !cpomp_has_members(element) && element->kind != CPOM_KIND_BLOCK;
            // A whole innermost array is one resource named by its first element: "float a[2][3]"
            // outside storage blocks gives "a[0][0]" and "a[1][0]". The leaf handed on is the
            // array itself, so the visitor can still read its size.
            if (innermost_basic) {
                size_t mark = name.length;
                name.subscript(0);
                leaf(s, name, address);
                name.length = mark;
                name.text[mark] = 0;
                return;
            }
            // The instances of a block array share one set of members, so the members are listed
            // once, with no instance subscript and no added address.
            if (cpom_symbol_strip_arrays(s)->kind == CPOM_KIND_BLOCK) {
                node(cpom_symbol_strip_arrays(s), name, address, false, node_mode);
                return;
            }
            for (uint32_t i = 0; i < size && !stopped; i++) {
                size_t mark = name.length;
                name.subscript(i);
                // Elements lie element->size_value apart, so each step moves both the name and the
                // address.
                node(element, name, address + int64_t(i) * element->size_value, false, node_mode);
                name.length = mark;
                name.text[mark] = 0;
            }
            return;
        }
        if (cpomp_has_members(s)) {
            bool prefixed = s->kind == CPOM_KIND_STRUCT || s->has_instance_name;
            size_t mark = name.length;
            // Members of an unnamed block go by their own names: the
            // caller left the name empty.
            if (prefixed)
                name.append(".");
            // Below a struct the storage block rule for outermost arrays no longer applies, and
            // arrays among its members are listed in full.
            uint32_t member_mode = s->kind == CPOM_KIND_STRUCT ? CPOM_TABLE_STRUCT_MEMBERS : node_mode;
            // A block's members are top-level variables of their own: the
            // array a storage block member starts with lists one element,
            // as the resource count has it.
            bool member_top = s->kind == CPOM_KIND_BLOCK;
            for (uint32_t i = 0; i < s->a.member_count && !stopped; i++) {
                const cpom_symbol *m = s->c.members[i];
                size_t before = name.length;
                name.append(m->name);
                // A member address of -1 means none is recorded and adds nothing.
                node(m, name, address + (m->address != -1 ? m->address : 0), member_top, member_mode);
                name.length = before;
                name.text[before] = 0;
            }
            name.length = mark;
            name.text[mark] = 0;
            return;
        }
        leaf(s, name, address);
    }

    void symbol(const cpom_symbol *s)
    {
        top = s;
        position = 0;
        cpomp_name name;
        name.length = 0;
        name.text[0] = 0;
        // The block is looked for beneath any arrays, so an array of unnamed blocks also starts
        // with an empty name.
        const cpom_symbol *block = cpom_symbol_strip_arrays(s);
        bool unnamed_block = block->kind == CPOM_KIND_BLOCK && !block->has_instance_name;
        if (!unnamed_block)
            name.append(s->name);
        // The vertex level contributes "[0]" to the name and is not looped over; what follows is
        // one vertex, no longer treated as top level.
        if (s->per_vertex && s->kind == CPOM_KIND_ARRAY) {
            name.subscript(0);
            node(s->a.element, name, 0, false, mode);
            return;
        }
        node(unnamed_block ? block : s, name, 0, true, mode);
    }
};

template <typename Visit> void cpomp_enumerate(const cpom_symbol_table *t, Visit visit)
{
    cpomp_enumerator<Visit> e = {t->kind, visit, nullptr, 0, false};
    // Unused symbols are passed over without consuming an index, so active indices count the
    // resources of used symbols in list order.
    for (uint32_t i = 0; i < t->count && !e.stopped; i++)
        if (t->symbols[i]->used_mask != 0)
            e.symbol(t->symbols[i]);
}

// The resource of an active index, or false.
bool cpomp_active(const cpom_symbol_table *t, uint32_t active, cpomp_resource *out, cpomp_name *name)
{
    uint32_t index = 0;
    bool found = false;
    cpomp_enumerate(t, [&](const cpomp_resource &r) {
        // Index 0 is the first resource visited. Each lookup walks from the start of the list, so
        // a loop over all active indices costs quadratic time.
        if (index++ != active)
            return false;
        *out = r;
        name->length = r.name_length < sizeof name->text ? r.name_length : sizeof name->text - 1;
        // The name is copied because the enumeration's buffer is gone when this function returns.
        // The pointer in the copied resource must not be used after that; callers read the
        // separate name.
        memcpy(name->text, r.name, name->length);
        name->text[name->length] = 0;
        found = true;
        return true;
    });
    return found;
}

uint32_t cpomp_digits(uint32_t v)
{
    // Zero still takes one digit, so "[0]" is measured correctly.
    uint32_t n = 1;
    while (v >= 10) {
        v /= 10;
        n++;
    }
    return n;
}

uint32_t cpomp_longest_member(const cpom_symbol *s)
{
    uint32_t best = 0;
    for (uint32_t i = 0; cpomp_has_members(s) && i < s->a.member_count; i++) {
        // A member without a name counts as length 0.
        uint32_t n = static_cast<uint32_t>(strlen(s->c.members[i]->name != nullptr ? s->c.members[i]->name : ""));
        best = n > best ? n : best;
    }
    return best;
}

void cpomp_table_set(cpom_symbol_table *t, const cpom_resource_list &list, const cpom_location_tables *loc,
                     uint32_t which)
{
    // The table borrows the symbol array of the list, which must outlive it. The kind must already
    // be set, because the resource counts below depend on it.
    t->count = list.count;
    t->symbols = list.symbols;
    // Without location tables the entries stay null, and cpom_symbol_table_remap_location then
    // hands table indices through unchanged.
    t->entry_count = loc != nullptr ? loc->entry_counts[which] : 0;
    t->entries = loc != nullptr ? loc->entries[which] : nullptr;
    t->active = t->stored = t->named_used = 0;
    for (uint32_t i = 0; i < list.count; i++) {
        const cpom_symbol *s = list.symbols[i];
        // The two totals are independent: a symbol can be used, stored, both or neither, and is
        // counted by the same rules under the matching mask.
        if (s->used_mask != 0)
            t->active += cpom_symbol_count_resources(s, t->kind, false);
        if (s->storage_mask != 0)
            t->stored += cpom_symbol_count_resources(s, t->kind, true);
        // Built-in names are left out of this number, though they do count towards the active
        // resources.
        if (s->used_mask != 0 && !cpom_name_has_prefix(s->name, "gl_"))
            t->named_used++;
    }
}

void cpomp_block_set(cpom_block_table *b, const cpom_resource_list &list, const cpom_location_tables *loc,
                     uint32_t which)
{
    b->count = list.count;
    b->symbols = list.symbols;
    b->entry_count = loc != nullptr ? loc->entry_counts[which] : 0;
    b->entries = loc != nullptr ? loc->entries[which] : nullptr;
    b->active_variables = b->used_blocks = b->instances = 0;
    for (uint32_t i = 0; i < list.count; i++) {
        const cpom_symbol *s = list.symbols[i];
        if (s->used_mask == 0)
            continue;
        // An array of blocks is one used block but several instances: "Block[3]" adds 1 here and 3
        // to the instances.
        b->used_blocks++;
        b->instances += cpomp_instances(s);
        b->active_variables += static_cast<uint32_t>(cpom_symbol_strip_arrays(s)->e);
    }
}

// The declaration holding instance `index`, and the instance within it.
const cpom_symbol *cpomp_instance(const cpom_block_table *b, uint32_t index, uint32_t *within)
{
    // Instances are numbered through all declarations in the list, used or not. With declarations
    // of 1 and 3 instances, index 2 is instance 1 of the second. An index past the end gives null
    // and leaves the output unwritten.
    uint32_t first = 0;
    for (uint32_t i = 0; i < b->count; i++) {
        uint32_t n = cpomp_instances(b->symbols[i]);
        if (index < first + n) {
            *within = index - first;
            return b->symbols[i];
        }
        first += n;
    }
    return nullptr;
}

// Writes "Block[i][j]" of an instance.
void cpomp_instance_name(const cpom_symbol *s, uint32_t within, cpomp_name *name)
{
    name->length = 0;
    name->text[0] = 0;
    name->append(s->name);
    uint32_t sizes[8], levels = 0;
    // Sizes are collected from the outermost level inwards, and at most 8 levels fit. A block that
    // is no array collects none and keeps its plain name.
    for (const cpom_symbol *a = s; a->kind == CPOM_KIND_ARRAY && levels < 8; a = a->a.element)
        sizes[levels++] = a->c.array_size;
    uint32_t stride = 1;
    for (uint32_t l = 0; l < levels; l++)
        stride *= sizes[l] != 0 ? sizes[l] : 1;
    // The last subscript varies fastest. For "Block[2][3]" and instance 4 the stride goes from 6
    // to 3, giving 4 / 3 = 1 with 1 left, then to 1, giving 1: "Block[1][1]". A size of 0 counts
    // as 1, which keeps the divisions valid.
    for (uint32_t l = 0; l < levels; l++) {
        stride /= sizes[l] != 0 ? sizes[l] : 1;
        name->subscript(stride != 0 ? within / stride : 0);
        within = stride != 0 ? within % stride : 0;
    }
}

} // namespace

uint32_t cpom_symbol_count_resources(const cpom_symbol *s, uint32_t mode, bool stored)
{
    // The per-vertex array level only prefixes the names, as enumeration
    // has it; the resources are those of one vertex.
    if (s->per_vertex && s->kind == CPOM_KIND_ARRAY) {
        const cpom_symbol *vertex = s->a.element;
        // The mask is read from the outer array here, since the recursion below sees the vertex
        // type alone.
        if (cpomp_mask(s, stored) == 0)
            return 0;
        if (vertex->kind != CPOM_KIND_ARRAY && !cpomp_has_members(vertex))
            return 1;
        return cpom_symbol_count_resources(vertex, mode, stored);
    }
    uint32_t product = 1;
    bool outermost = true;
    while (s->kind == CPOM_KIND_ARRAY) {
        uint32_t size = s->c.array_size;
        // The same two cases as in the enumeration: an unsized outermost array, or any outermost
        // array in storage block mode, counts as one element.
        if (outermost && (size == 0 || mode == CPOM_TABLE_STORAGE_BLOCKS))
            size = 1;
        outermost = false;
        // A level multiplies the count only if its elements are arrays or have members. For "float
        // a[2][3]" the 2 multiplies and the 3 does not, giving 2 resources, one per innermost
        // array.
        if (s->a.element->kind == CPOM_KIND_ARRAY || cpomp_has_members(s->a.element))
            product *= size;
        else if (s->a.element->kind == CPOM_KIND_BLOCK)
            product *= 1;
        if (s->a.element->kind != CPOM_KIND_ARRAY && cpomp_has_members(s->a.element) &&
            s->a.element->kind == CPOM_KIND_STRUCT) {
            s = s->a.element;
            break;
        }
        s = s->a.element;
    }
    if (s->kind == CPOM_KIND_STRUCT) {
        uint32_t sum = 0;
        // Members are counted in struct mode, so an array inside a struct keeps its full size even
        // within a storage block. The struct's own mask is not consulted; those of its members
        // decide.
        for (uint32_t i = 0; cpomp_has_members(s) && i < s->a.member_count; i++)
            sum += cpom_symbol_count_resources(s->c.members[i], CPOM_TABLE_STRUCT_MEMBERS, stored);
        return product * sum;
    }
    if (s->kind == CPOM_KIND_BLOCK) {
        if (cpomp_mask(s, stored) == 0)
            return 0;
        uint32_t sum = 0;
        // The array product is dropped for blocks because their instances share one set of
        // members. The mode is passed on, so the outermost array of each storage block member
        // still counts as one.
        for (uint32_t i = 0; cpomp_has_members(s) && i < s->a.member_count; i++)
            sum += cpom_symbol_count_resources(s->c.members[i], mode, stored);
        return sum;
    }
    return cpomp_mask(s, stored) != 0 ? product : 0;
}

void cpom_resource_tables_init(cpom_resource_tables *t)
{
    // Counting and enumeration choose their rules by the kind, so these tags have to be in place
    // before a table is filled or queried.
    t->uniforms.kind = CPOM_TABLE_UNIFORMS;
    t->images.kind = CPOM_TABLE_IMAGES;
    t->samplers.kind = CPOM_TABLE_SAMPLERS;
    t->uniform_blocks.kind = CPOM_TABLE_UNIFORM_BLOCKS;
    t->storage_blocks.kind = CPOM_TABLE_STORAGE_BLOCKS;
    t->atomic_counters.kind = CPOM_TABLE_ATOMIC_COUNTERS;
    t->inputs.kind = CPOM_TABLE_INPUTS;
    t->outputs.kind = CPOM_TABLE_OUTPUTS;
    t->varyings.kind = CPOM_TABLE_VARYINGS;
    // A value of -1 marks both stage values as not set. Other fields of the tables are not touched
    // here.
    t->stage_values[0] = t->stage_values[1] = -1;
}

uint32_t cpom_resource_tables_build(cctx_device_context *ctx, cpom_resource_tables *t, const cpom_linked_resources *r,
                                    const cpom_location_tables *loc, uint8_t stage_mask)
{
    // Must run before the cpomp_table_set calls, which read the kinds when they count resources.
    cpom_resource_tables_init(t);
    t->owning = 0;
    cpomp_table_set(&t->uniforms, r->lists[CPOM_RESOURCES_UNIFORMS], loc, CPOM_LOCATIONS_UNIFORMS);
    cpomp_table_set(&t->images, r->lists[CPOM_RESOURCES_IMAGES], loc, CPOM_LOCATIONS_IMAGES);
    cpomp_table_set(&t->samplers, r->lists[CPOM_RESOURCES_SAMPLERS], loc, CPOM_LOCATIONS_SAMPLERS);
    cpomp_block_set(&t->uniform_blocks, r->lists[CPOM_RESOURCES_UNIFORM_BLOCKS], loc, CPOM_LOCATIONS_UNIFORM_BLOCKS);
    cpomp_block_set(&t->storage_blocks, r->lists[CPOM_RESOURCES_STORAGE_BLOCKS], loc, CPOM_LOCATIONS_STORAGE_BLOCKS);
    // Counters get no location tables, so their entry list is empty.
    cpomp_table_set(&t->atomic_counters, r->lists[CPOM_RESOURCES_ATOMIC_COUNTERS], nullptr, 0);
    cpomp_table_set(&t->inputs, r->lists[CPOM_RESOURCES_INPUTS], loc, CPOM_LOCATIONS_INPUTS);
    cpomp_table_set(&t->outputs, r->lists[CPOM_RESOURCES_OUTPUTS], loc, CPOM_LOCATIONS_OUTPUTS);
    constexpr uint8_t vertex_fragment = (1u << CPOM_SLOT_VERTEX) | (1u << CPOM_SLOT_FRAGMENT);
    // Varyings are filled only for a program of exactly one stage pair, vertex and fragment. The
    // equality test turns away a mask with any further stage bit.
    if (r->pair_count == 1 && stage_mask == vertex_fragment)
        cpomp_table_set(&t->varyings, r->pairs[0].list, loc, CPOM_LOCATIONS_PAIRS);

    t->leaf_total = t->resource_total = 0;
    const cpom_resource_list &uniforms = r->lists[CPOM_RESOURCES_UNIFORMS];
    // The loop ends at the first unused uniform instead of skipping it, so these totals cover the
    // leading run of used uniforms and depend on the list holding the used ones first.
    for (uint32_t i = 0; i < uniforms.count && uniforms.symbols[i]->used_mask != 0; i++) {
        t->leaf_total += cpom_symbol_count_leaves(uniforms.symbols[i]);
        t->resource_total += cpom_symbol_count_resources(uniforms.symbols[i], CPOM_TABLE_UNIFORMS, false);
    }

    // Counter buffers by distinct binding of the used counters, in order of
    // first appearance; no binding counts as binding 0.
    const cpom_resource_list &counters = r->lists[CPOM_RESOURCES_ATOMIC_COUNTERS];
    uint32_t bindings[64], n = 0;
    for (uint32_t i = 0; i < counters.count; i++) {
        const cpom_symbol *c = counters.symbols[i];
        if (c->used_mask == 0)
            continue;
        // The same mapping of -1 to 0 is repeated wherever a counter is matched to its buffer; the
        // places must agree or counters would land in different buffers.
        uint32_t b = c->binding == -1 ? 0 : static_cast<uint32_t>(c->binding);
        bool seen = false;
        for (uint32_t k = 0; k < n && !seen; k++)
            seen = bindings[k] == b;
        // Up to 64 distinct bindings are recorded. Their order here becomes the buffer index used
        // by all later counter buffer queries.
        if (!seen && n < 64)
            bindings[n++] = b;
    }
    cpom_counter_buffer_list &list = t->counter_buffers;
    // Emptied ahead of the early returns, so a program without used counters and a failed
    // allocation both leave a list of count 0, on which index queries give their out-of-range
    // answers.
    list = {};
    if (n == 0)
        return 0;
    list.buffers = static_cast<cpom_counter_buffer *>(cpom_host_alloc(ctx, n * sizeof(cpom_counter_buffer)));
    if (list.buffers == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    // Set only after the allocation succeeded, so the count never promises buffers that do not
    // exist.
    list.count = n;
    for (uint32_t j = 0; j < n; j++) {
        cpom_counter_buffer &buffer = list.buffers[j];
        buffer.binding = bindings[j];
        for (uint32_t i = 0; i < counters.count; i++) {
            const cpom_symbol *c = counters.symbols[i];
            uint32_t b = c->binding == -1 ? 0 : static_cast<uint32_t>(c->binding);
            if (c->used_mask == 0 || b != bindings[j])
                continue;
            buffer.active_counters += cpom_symbol_count_resources(c, CPOM_TABLE_ATOMIC_COUNTERS, false);
            // The buffer is referenced by each stage that uses at least one of its counters.
            buffer.stage_mask |= c->used_mask;
            uint32_t elements = cpomp_instances(c);
            const cpom_symbol *counter = cpom_symbol_strip_arrays(c);
            // A counter takes 4 bytes, and this is the end of its last element: offset 8 with 3
            // elements gives 8 + 8 + 4 = 20. The test for zero elements keeps the subtraction from
            // wrapping.
            uint32_t end = counter->a.counter_offset + 4 * (elements != 0 ? elements - 1 : 0) + 4;
            // The size is the furthest end of any counter, not a sum, so gaps between offsets are
            // included and declaration order does not matter.
            buffer.data_size = end > buffer.data_size ? end : buffer.data_size;
        }
        // Kept up to date while building, so cpom_counter_buffer_list_max_active needs no search.
        list.largest = buffer.active_counters > list.largest ? buffer.active_counters : list.largest;
    }
    return 0;
}

void cpom_resource_tables_term(cpom_resource_tables *t)
{
    // The counter buffer array was allocated by the build. The symbol arrays in the tables are
    // borrowed from the linked resources and are not freed here.
    cmem_heap_free(t->counter_buffers.buffers);
    // Cleared so that no pointer to the freed array remains and later index queries find an empty
    // list.
    t->counter_buffers = {};
    cpom_xfb_table_term(&t->xfb);
}

const cpom_symbol *cpom_symbol_table_find_location(const cpom_symbol_table *t, const char *name, int32_t *table_index)
{
    *table_index = -1;
    cpom_name_path path;
    // Null means the name did not resolve. A returned symbol with a table index of -1 means the
    // name is valid but has no location, so callers must check both results.
    if (name == nullptr || !cpom_name_path_resolve_symbols(t->symbols, t->count, name, &path))
        return nullptr;
    // One set bit in any of the four masks is enough; the variable as a whole may be used where
    // the named element is not.
    if ((path.element->used_mask | path.element->storage_mask | path.top->used_mask | path.top->storage_mask) == 0 ||
        path.top->table_index < 0)
        return path.element;
    *table_index = path.top->table_index + static_cast<int32_t>(path.offset);
    return path.element;
}

int32_t cpom_symbol_table_remap_location(const cpom_symbol_table *t, int32_t table_index)
{
    // Negative indices stay -1, so the result of cpom_symbol_table_find_location can be passed in
    // unchecked.
    if (table_index < 0)
        return -1;
    // With no entry table the table index is itself the location. Otherwise it must be within the
    // entry count, and the entry supplies the location.
    if (t->entries == nullptr)
        return table_index;
    if (static_cast<uint32_t>(table_index) >= t->entry_count)
        return -1;
    return t->entries[table_index].location;
}

int32_t cpom_symbol_table_location_of_active(const cpom_symbol_table *t, uint32_t active)
{
    uint32_t index = 0;
    for (uint32_t i = 0; i < t->count; i++) {
        const cpom_symbol *s = t->symbols[i];
        // The index here runs over stored symbols and their stored counts, unlike
        // cpom_symbol_table_get_active, which runs over used ones. The two numberings differ when
        // the masks do.
        if (s->storage_mask == 0)
            continue;
        uint32_t n = cpom_symbol_count_resources(s, t->kind, true);
        if (active < index + n) {
            // The symbol's locations are divided evenly among its resources. With 6 locations and
            // 2 resources each step is 3, so the second resource starts 3 past the symbol's table
            // index.
            uint32_t per = n != 0 ? s->location_count / n : 0;
            return s->table_index < 0 ? -1 : s->table_index + static_cast<int32_t>((active - index) * per);
        }
        index += n;
    }
    return -1;
}

bool cpom_symbol_table_binding_of_element(const cpom_symbol_table *t, uint32_t element, int32_t *binding)
{
    uint32_t first = 0;
    for (uint32_t i = 0; i < t->count; i++) {
        const cpom_symbol *s = t->symbols[i];
        uint32_t n = cpomp_instances(s);
        if (element < first + n) {
            *binding = s->binding == -1 ? 0 : s->binding + static_cast<int32_t>(element - first);
            return true;
        }
        first += n;
    }
    return false;
}

const cpom_symbol *cpom_symbol_table_get_active(const cpom_symbol_table *t, uint32_t active, char *buffer, size_t size,
                                                int64_t *address)
{
    cpomp_resource r;
    cpomp_name name;
    if (!cpomp_active(t, active, &r, &name)) {
        if (buffer != nullptr && size != 0)
            buffer[0] = 0;
        *address = -1;
        return nullptr;
    }
    if (buffer != nullptr && size != 0) {
        // The name is cut to size - 1 characters and is always terminated. A null buffer or a size
        // of 0 skips the name but still yields the symbol and address.
        size_t n = name.length < size - 1 ? name.length : size - 1;
        memcpy(buffer, name.text, n);
        buffer[n] = 0;
    }
    int64_t base = r.top->address != -1 ? r.top->address : 0;
    *address += base + r.address;
    return r.leaf;
}

const cpom_symbol *cpom_symbol_table_get_active_symbol(const cpom_symbol_table *t, uint32_t active, int64_t *address,
                                                       uint32_t *name_length)
{
    cpomp_resource r;
    cpomp_name name;
    // On failure the address becomes -1 and the name length is left as it was. On success both are
    // added to the caller's values; the length excludes the terminator.
    if (!cpomp_active(t, active, &r, &name)) {
        *address = -1;
        return nullptr;
    }
    *address += (r.top->address != -1 ? r.top->address : 0) + r.address;
    *name_length += static_cast<uint32_t>(name.length);
    return r.leaf;
}

int32_t cpom_symbol_table_index_of_name(const cpom_symbol_table *t, const char *name)
{
    if (name == nullptr)
        return -1;
    // Bounded, so an overlong name is not scanned to its end.
    size_t length = strnlen(name, CPOM_NAME_COMPARE_LIMIT + 1);
    int32_t index = 0, found = -1;
    cpomp_enumerate(t, [&](const cpomp_resource &r) {
        // Lengths are compared first, so memcmp does not read past either name. A query of "a[1]"
        // does not find an array listed as "a[0]"; other elements have no active index.
        bool same = r.name_length == length && memcmp(r.name, name, length) == 0;
        // "a" names the resource "a[0]".
        bool base =
            r.name_length == length + 3 && memcmp(r.name, name, length) == 0 && memcmp(r.name + length, "[0]", 3) == 0;
        if (same || base) {
            found = index;
            return true;
        }
        // Advances once per resource visited, giving the same numbering that
        // cpom_symbol_table_get_active takes.
        index++;
        return false;
    });
    return found;
}

uint32_t cpom_symbol_table_max_name_length(const cpom_symbol_table *t)
{
    uint32_t best = 0;
    for (uint32_t i = 0; i < t->count; i++) {
        const cpom_symbol *s = t->symbols[i];
        // Unused symbols and those with this reserved prefix do not affect the maximum.
        if (s->used_mask == 0 || cpom_name_has_prefix(s->name, "gl_vexa"))
            continue;
        const cpom_symbol *inner = s;
        uint32_t n = 0;
        for (; inner->kind == CPOM_KIND_ARRAY; inner = inner->a.element)
            if (cpom_symbol_strip_arrays(inner)->kind != CPOM_KIND_BLOCK)
                n += inner->c.array_size == 0 ? 3 : 2 + cpomp_digits(inner->c.array_size - 1);
        bool unnamed_block = inner->kind == CPOM_KIND_BLOCK && !inner->has_instance_name;
        if (unnamed_block)
            n = cpomp_longest_member(inner);
        else {
            n += static_cast<uint32_t>(strlen(s->name != nullptr ? s->name : ""));
            if (inner->kind == CPOM_KIND_STRUCT || inner->kind == CPOM_KIND_BLOCK)
                n += 1 + cpomp_longest_member(inner);
        }
        best = n > best ? n : best;
    }
    return best;
}

const cpom_symbol *cpom_symbol_table_get_buffer_variable(const cpom_symbol_table *t, uint32_t active)
{
    // Other table kinds hold no buffer variables, so their indices are refused before the
    // enumeration.
    if (t->kind != CPOM_TABLE_STORAGE_BLOCKS)
        return nullptr;
    cpomp_resource r;
    cpomp_name name;
    return cpomp_active(t, active, &r, &name) ? r.leaf : nullptr;
}

int32_t cpom_counter_table_get_offset(const cpom_symbol_table *t, uint32_t active)
{
    cpomp_resource r;
    cpomp_name name;
    if (!cpomp_active(t, active, &r, &name))
        return -1;
    const cpom_symbol *counter = cpom_symbol_strip_arrays(r.top);
    const cpom_symbol *innermost = cpom_symbol_innermost_array(r.top);
    // A resource is a whole innermost array, so stepping by one resource skips all its counters at
    // 4 bytes each. For "c[2][3]" at offset 16, resource 1 starts at 16 + 1 * 12 = 28.
    uint32_t bytes = innermost->kind == CPOM_KIND_ARRAY ? innermost->c.array_size * 4 : 4;
    return static_cast<int32_t>(counter->a.counter_offset + r.position * bytes);
}

int32_t cpom_block_table_index_of_name(const cpom_block_table *b, const char *name)
{
    if (name == nullptr)
        return -1;
    uint32_t first = 0;
    for (uint32_t i = 0; i < b->count; i++) {
        const cpom_symbol *s = b->symbols[i];
        uint32_t n = cpomp_instances(s);
        size_t length = strlen(s->name != nullptr ? s->name : "");
        // The prefix test spares building instance names for blocks that cannot match. It also
        // lets through "Blocks" for a block named "Block"; the full comparison below then rejects
        // it.
        if (s->name != nullptr && strncmp(name, s->name, length) == 0) {
            const char *rest = name + length;
            // The bare name of a block array stands for its first instance.
            if (*rest == 0)
                return static_cast<int32_t>(first);
            cpomp_name candidate;
            for (uint32_t k = 0; k < n; k++) {
                cpomp_instance_name(s, k, &candidate);
                if (strcmp(candidate.text, name) == 0)
                    return static_cast<int32_t>(first + k);
            }
        }
        // Advances for declarations that do not match too, so the result is in the numbering
        // cpomp_instance uses.
        first += n;
    }
    return -1;
}

int32_t cpom_block_table_get_name(const cpom_block_table *b, uint32_t index, char *buffer, size_t size)
{
    uint32_t within;
    const cpom_symbol *s = cpomp_instance(b, index, &within);
    // An index out of range gives -1, while 0 is returned when there is no buffer to write to.
    if (s == nullptr)
        return -1;
    if (size == 0 || buffer == nullptr)
        return 0;
    cpomp_name name;
    cpomp_instance_name(s, within, &name);
    // The return value is the number of characters written, without the terminator: "Block[1]"
    // into 4 bytes stores "Blo" and returns 3.
    size_t n = name.length < size - 1 ? name.length : size - 1;
    memcpy(buffer, name.text, n);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

uint32_t cpom_block_table_name_length(const cpom_block_table *b, uint32_t index)
{
    uint32_t within;
    const cpom_symbol *s = cpomp_instance(b, index, &within);
    if (s == nullptr)
        return 0;
    cpomp_name name;
    cpomp_instance_name(s, within, &name);
    // Includes the terminator, which leaves 0 free to mean an index out of range.
    return static_cast<uint32_t>(name.length + 1);
}

uint32_t cpom_block_table_max_name_length(const cpom_block_table *b)
{
    uint32_t best = 0, first = 0;
    for (uint32_t i = 0; i < b->count; i++) {
        uint32_t n = cpomp_instances(b->symbols[i]);
        for (uint32_t k = 0; k < n; k++) {
            uint32_t length = cpom_block_table_name_length(b, first + k);
            best = length > best ? length : best;
        }
        first += n;
    }
    // The terminator counted by cpom_block_table_name_length is taken off again: a longest name of
    // "Block[1]" gives 9 - 1 = 8. An empty table gives 0, and the test avoids wrapping below it.
    return best != 0 ? best - 1 : 0;
}

uint32_t cpom_block_table_get_active_variable_count(const cpom_block_table *b, uint32_t index)
{
    uint32_t within;
    const cpom_symbol *s = cpomp_instance(b, index, &within);
    // Read from the block beneath its arrays, so all instances of one declaration give the same
    // answer.
    return s != nullptr ? static_cast<uint32_t>(cpom_symbol_strip_arrays(s)->e) : 0;
}

bool cpom_block_table_get_active_variables(const cpom_block_table *b, uint32_t index, int32_t *indices, uint32_t first)
{
    uint32_t within;
    const cpom_symbol *s = cpomp_instance(b, index, &within);
    if (s == nullptr)
        return false;
    uint32_t count = static_cast<uint32_t>(cpom_symbol_strip_arrays(s)->e);
    // Variables of a block are taken to be numbered consecutively from the caller's first index:
    // first 5 and a count of 3 give 5, 6, 7. The array must have room for the number
    // cpom_block_table_get_active_variable_count returns.
    for (uint32_t k = 0; k < count; k++)
        indices[k] = static_cast<int32_t>(first + k);
    return true;
}

int32_t cpom_block_table_get_data_size(const cpom_block_table *b, uint32_t index)
{
    uint32_t within;
    const cpom_symbol *s = cpomp_instance(b, index, &within);
    // The result is -1 for an index out of range, so 0 can only come from the block itself.
    return s != nullptr ? static_cast<int32_t>(cpom_symbol_strip_arrays(s)->f.block_data_size) : -1;
}

bool cpom_block_table_is_referenced_by(const cpom_block_table *b, uint32_t index, uint32_t slot)
{
    uint32_t within;
    const cpom_symbol *s = cpomp_instance(b, index, &within);
    // The slot is checked before the shift, which would be undefined for a slot as wide as the
    // integer or wider. References are judged by the storage mask, not by the used mask.
    return s != nullptr && slot < CPOM_SLOT_COUNT && (s->storage_mask & (1u << slot)) != 0;
}

uint8_t cpom_block_table_referenced_stages(const cpom_block_table *b, uint32_t index, uint8_t stages)
{
    uint32_t within;
    const cpom_symbol *s = cpomp_instance(b, index, &within);
    // Keeps only those referencing stages that the caller asked about; an index out of range
    // references none.
    return s != nullptr ? static_cast<uint8_t>(s->storage_mask & stages) : 0;
}

bool cpom_block_table_is_active(const cpom_block_table *b, uint32_t index)
{
    uint32_t within;
    const cpom_symbol *s = cpomp_instance(b, index, &within);
    return s != nullptr && s->storage_mask != 0;
}

uint32_t cpom_block_table_max_active_variables(const cpom_block_table *b)
{
    uint32_t best = 0;
    for (uint32_t i = 0; i < b->count; i++) {
        // Unlike the totals in cpomp_block_set, this looks at unused blocks as well.
        uint32_t n = static_cast<uint32_t>(cpom_symbol_strip_arrays(b->symbols[i])->e);
        best = n > best ? n : best;
    }
    return best;
}

int32_t cpom_atomic_buffer_list_get_binding(const cpom_counter_buffer_list *l, uint32_t index)
{
    // An index past the end gives -1, which callers can tell from a counter buffer at binding 0.
    return index < l->count ? static_cast<int32_t>(l->buffers[index].binding) : -1;
}

int32_t cpom_counter_buffer_list_get_active_count(const cpom_counter_buffer_list *l, uint32_t index)
{
    return index < l->count ? static_cast<int32_t>(l->buffers[index].active_counters) : -1;
}

uint32_t cpom_counter_buffer_list_get_data_size(const cpom_counter_buffer_list *l, uint32_t index)
{
    return index < l->count ? l->buffers[index].data_size : 0;
}

bool cpom_counter_buffer_list_is_referenced_by(const cpom_counter_buffer_list *l, uint32_t index, uint32_t slot)
{
    // Both the index and the slot are checked before the buffer is read and the bit is shifted.
    return index < l->count && slot < CPOM_SLOT_COUNT && (l->buffers[index].stage_mask & (1u << slot)) != 0;
}

uint32_t cpom_counter_buffer_list_get_binding_count(const cpom_counter_buffer_list *l, uint32_t index)
{
    return index < l->count ? l->buffers[index].binding_count : 0;
}

void *cpom_counter_buffer_list_get_bindings(const cpom_counter_buffer_list *l, uint32_t index)
{
    return index < l->count ? l->buffers[index].bindings : nullptr;
}

int32_t cpom_counter_buffer_list_index_of_binding(const cpom_counter_buffer_list *l, uint32_t binding)
{
    // Bindings in the list are distinct, so the first match is the only one. The index follows the
    // order in which used counters first named the bindings, not their numeric order.
    for (uint32_t i = 0; i < l->count; i++)
        if (l->buffers[i].binding == binding)
            return static_cast<int32_t>(i);
    return -1;
}

uint32_t cpom_counter_buffer_list_max_active(const cpom_counter_buffer_list *l)
{
    return l->largest;
}

uint32_t cpom_counter_buffer_get_active_counters(const cpom_resource_tables *tables, uint32_t index, int32_t *indices)
{
    const cpom_counter_buffer_list &l = tables->counter_buffers;
    if (index >= l.count)
        return 0;
    const cpom_symbol_table &t = tables->atomic_counters;
    // Two counts run side by side: the resources of all used counters, and the indices stored for
    // this buffer.
    uint32_t written = 0, resource = 0;
    for (uint32_t i = 0; i < t.count; i++) {
        const cpom_symbol *c = t.symbols[i];
        if (c->used_mask == 0)
            continue;
        uint32_t n = cpom_symbol_count_resources(c, CPOM_TABLE_ATOMIC_COUNTERS, false);
        uint32_t b = c->binding == -1 ? 0 : static_cast<uint32_t>(c->binding);
        // The resource number advances for counters of other buffers too, which keeps it equal to
        // the active index in the counter table. With one resource at binding 0, two at binding 1
        // and one more at binding 0, the buffer for binding 0 receives 0 and 3.
        for (uint32_t k = 0; k < n; k++, resource++)
            if (b == l.buffers[index].binding)
                indices[written++] = static_cast<int32_t>(resource);
    }
    return written;
}

bool cpom_xfb_table_covers(const cpom_xfb_table *table, int32_t location)
{
    for (uint32_t i = 0; i < table->count; i++)
        if (table->first_locations[i] != -1 && location >= table->first_locations[i] &&
            location <= table->last_locations[i])
            return true;
    return false;
}

uint32_t cpom_xfb_table_max_name_length(const cpom_xfb_table *table)
{
    uint32_t best = 0;
    for (uint32_t i = 0; i < table->count; i++) {
        // The names must not be null here, and the terminator is not counted.
        uint32_t n = static_cast<uint32_t>(strlen(table->names[i]));
        best = n > best ? n : best;
    }
    return best;
}

// mem2reg: stack allocations whose address is only offset by constants and
// then loaded, stored or block-copied become SSA values. Each alloca is cut
// into byte slices of at most 16 bytes; copies between such allocas (or
// between one and other memory) are first rewritten into slice-sized loads
// and stores, then every slice is renamed through phis
// (vexa_lir_mem2reg_ssa.cpp). Iterations go on while an alloca is promoted,
// since removing one can free others.

#include <stdint.h>

#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/passes/vexa_lir_mem2regp.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// A memory copy reached from an alloca on one side or both; a side no alloca
// reaches has no alloca.
struct mem2reg_copy {
    // One record per copy node. The walks of its two allocas each fill one side, so an offset
    // means something only when the alloca beside it is set.
    lir_node *copy;
    lir_node *src_alloca;
    uint32_t src_offset;
    lir_node *dst_alloca;
    uint32_t dst_offset;
};

struct mem2reg_graph_edge;

// A pointer of the copy graph: an alloca, or the foreign pointer operand of
// a copy.
struct mem2reg_graph_node {
    lir_node *pointer;
    // Null stands for foreign memory: such a node has no slices to align and is never promoted.
    mem2reg_alloca_state *alloca;
    // Stays -1 until a component collects the node, which also serves as the visited test.
    int32_t component;
    uint8_t in_worklist;
    // Heads of two singly linked lists: in runs through next_in and out through next_out, so one
    // edge sits in a list at each end.
    mem2reg_graph_edge *in;
    mem2reg_graph_edge *out;
};

// Source pointer -> destination pointer, per copy.
struct mem2reg_graph_edge {
    mem2reg_graph_node *src;
    mem2reg_graph_node *dst;
    mem2reg_graph_edge *next_in;
    mem2reg_graph_edge *next_out;
    lir_node *copy;
    // Bytes copied. Filled in by mem2reg_component_is_promotable, so alignment and rewriting may
    // read it only after that check.
    uint64_t count;
    // Bytes from the start of the alloca, or 0 on a foreign side, whose node already is the exact
    // pointer the copy uses.
    uint32_t src_offset;
    uint32_t dst_offset;
};

struct mem2reg_copy_graph {
    // Pointer node -> mem2reg_graph_node.
    cutils_ptrdict *by_pointer;
    // The same nodes as in by_pointer, in the order they were made, so that components can be
    // started by index.
    cmpbep_ptr_array nodes;
};

// The lower number wins a merge: an integer view beats a float view, and either beats pointer and
// bool.
uint32_t mem2reg_kind_priority(uint32_t kind)
{
    switch (kind) {
    case LIR_TYPE_KIND_INT:
        return 0;
    case LIR_TYPE_KIND_FLOAT:
        return 1;
    case LIR_TYPE_KIND_POINTER:
        return 2;
    case LIR_TYPE_KIND_BOOL:
        return 3;
    default:
        return 4;
    }
}

// Rounds down to a size class: 3 bytes give the 16-bit class, and 8 or more give the 64-bit class.
uint32_t mem2reg_size_class_of_bytes(uint32_t bytes)
{
    return bytes >= 8 ? LIR_SIZE_CLASS_64 : bytes >= 4 ? LIR_SIZE_CLASS_32 : bytes >= 2 ? LIR_SIZE_CLASS_16 : 0;
}

// The slice's type becomes one that both the slice's and the access's
// values can be viewed in: the kind of lower priority, an element that
// divides the access's place in the slice and the slice's length.
void mem2reg_merge_slice_type(mem2reg_slice *s, lir_type t, uint32_t offset)
{
    // Type 0 means that no typed access has touched the slice yet. The first one gives its type
    // unchanged, so a slice with a single access keeps even a pointer type.
    if (s->type == 0) {
        s->type = t;
        return;
    }
    uint32_t kind = lir_type_get_kind(s->type);
    const uint32_t t_kind = lir_type_get_kind(t);
    if (mem2reg_kind_priority(t_kind) < mem2reg_kind_priority(kind))
        kind = t_kind;
    // Once two accesses are merged a pointer view is given up, even when both are pointers,
    // because the result may be cut into smaller elements.
    if (kind == LIR_TYPE_KIND_POINTER)
        kind = LIR_TYPE_KIND_INT;
    uint32_t bytes = lir_size_class_bytes(lir_type_get_element_size(s->type));
    const uint32_t t_bytes = lir_size_class_bytes(lir_type_get_element_size(t));
    if (t_bytes < bytes)
        bytes = t_bytes;
    const uint32_t length = s->last - s->first + 1;
    // The absolute distance: in a merge, the other range may begin on either side of the slice's
    // start.
    const uint32_t place = offset >= s->first ? offset - s->first : s->first - offset;
    // Halves the element until it fits both limits. With 8-byte integers at 0 and at 4, the slice
    // is [0, 11]: place 4 and length 12 do not divide by 8 but do by 4, which gives three 4-byte
    // elements. One byte always fits, so the loop ends.
    while (bytes > 1 && (place % bytes != 0 || length % bytes != 0))
        bytes >>= 1;
    s->type = lir_type_make(kind, mem2reg_size_class_of_bytes(bytes), length / bytes);
}

// Sets only the bounds and the link. Callers then read type and count as zero, so the pool's
// memory has to arrive zeroed; the other records of this pass lean on the same thing.
mem2reg_slice *mem2reg_new_slice(cmpbep_pool *pool, uint32_t first, uint32_t last, mem2reg_slice *next)
{
    auto *s = static_cast<mem2reg_slice *>(cmpbep_pool_alloc(pool, sizeof(mem2reg_slice)));
    if (s == nullptr)
        return nullptr;
    s->first = first;
    s->last = last;
    s->next = next;
    return s;
}

// The slice that covers [a, b] once every slice it overlaps is merged into
// one; NULL when out of memory.
mem2reg_slice *mem2reg_insert_slice(cmpbep_pool *pool, mem2reg_slice **list, uint32_t a, uint32_t b)
{
    // The list is sorted and its slices never overlap. Slices that end before a are skipped, and
    // one that ends at a - 1 stays separate: neighbours that merely touch are not joined.
    mem2reg_slice **link = list;
    while (*link != nullptr && (*link)->last < a)
        link = &(*link)->next;
    if (*link == nullptr || b < (*link)->first) {
        mem2reg_slice *s = mem2reg_new_slice(pool, a, b, *link);
        if (s != nullptr)
            *link = s;
        return s;
    }
    mem2reg_slice *s = *link;
    if (a < s->first)
        s->first = a;
    // Absorbs each following slice that starts within [a, b]. Inserting [2, 6] into [0, 3], [4,
    // 7], [12, 15] grows the first to [0, 7] and leaves [12, 15] alone.
    while (s->next != nullptr && s->next->first <= b) {
        mem2reg_slice *absorbed = s->next;
        s->last = absorbed->last;
        // The stores of the absorbed slice now belong to this one. The sum later sizes the slice's
        // store array, so none may be lost.
        s->count += absorbed->count;
        if (absorbed->type != 0)
            mem2reg_merge_slice_type(s, absorbed->type, absorbed->first);
        s->next = absorbed->next;
    }
    // Done after the loop, because the last absorbed slice may already reach past b, as [4, 7]
    // does for b = 6.
    if (b > s->last)
        s->last = b;
    return s;
}

} // namespace

// Looks for one slice that holds the whole range, and returns NULL when the range straddles two or
// lies partly outside. Since the slices are sorted, the search stops at the first one that starts
// after the range does.
mem2reg_slice *mem2reg_find_slice(mem2reg_slice *slices, uint32_t first, uint32_t last)
{
    for (mem2reg_slice *s = slices; s != nullptr && s->first <= first; s = s->next)
        if (s->last >= last)
            return s;
    return nullptr;
}

namespace {

mem2reg_alloca_state *mem2reg_alloca_of(const mem2reg_walker *w, const lir_node *alloca)
{
    if (alloca == nullptr || !mem2reg_has_record(w, alloca))
        return nullptr;
    return static_cast<mem2reg_alloca_state *>(mem2reg_record(alloca));
}

// The byte range of an access at offset of a value of type; false when it is
// empty or leaves the 32-bit offsets.
bool mem2reg_access_range(uint64_t offset, lir_type type, uint32_t *first, uint32_t *last)
{
    // The bounds are inclusive: 4 bytes at offset 8 give [8, 11]. A zero size is refused first,
    // since its last byte would lie before its first.
    const uint64_t size = lir_type_get_size_bytes(type);
    if (size == 0 || offset + size - 1 > UINT32_MAX)
        return false;
    *first = static_cast<uint32_t>(offset);
    *last = static_cast<uint32_t>(offset + size - 1);
    return true;
}

bool mem2reg_is_constant_offset(const lir_node *add, uint32_t walked, lir_node **other)
{
    // Only operand 0 or 1 can be the address, which makes 1 - walked the other operand. The
    // UINT32_MAX index that the walk gives to phi edges fails here too.
    if (add->opcode != CMPBE_OP_ADD || walked > 1 || lir_node_num_operands(add) != 2)
        return false;
    *other = lir_node_get_operand(add, 1 - walked);
    return *other != nullptr && (*other)->opcode == CMPBE_OP_CONSTANT;
}

// A copy between two allocas is reached twice, once from each walk, and the second visit completes
// the record made by the first. Operand 0 is the destination and operand 1 the source. The caller
// has already checked that offset fits in 32 bits.
bool mem2reg_record_copy(mem2reg_walker *w, lir_node *alloca, lir_node *copy, uint32_t index, uint64_t offset)
{
    void *found = nullptr;
    auto *record = cutils_ptrdict_get(w->copies, reinterpret_cast<uintptr_t>(copy), &found) == 0
                       ? static_cast<mem2reg_copy *>(found)
                       : nullptr;
    if (record == nullptr) {
        record = static_cast<mem2reg_copy *>(cmpbep_pool_alloc(w->pool, sizeof(mem2reg_copy)));
        if (record == nullptr || cutils_ptrdict_insert(w->copies, reinterpret_cast<uintptr_t>(copy), record) != 0)
            return false;
        record->copy = copy;
    }
    if (index == 0) {
        record->dst_alloca = alloca;
        record->dst_offset = static_cast<uint32_t>(offset);
    } else {
        record->src_alloca = alloca;
        record->src_offset = static_cast<uint32_t>(offset);
    }
    return true;
}

// A use still to be looked at: the node, the operand slot in which it takes the address, and how
// many bytes into the alloca that address points.
struct mem2reg_walk_item {
    lir_node *user;
    uint32_t index;
    uint64_t offset;
};

// The address walks' stack, by value and shared by every walk of an
// iteration: it grows to the widest walk only, where an item per use would
// take memory in proportion to the function.
struct mem2reg_walk_stack {
    mem2reg_walk_item *items;
    uint32_t count;
    uint32_t capacity;
};

// Doubles the storage when full: 16, 32, 64 and so on. The old array is not freed here but stays
// with the pool.
bool mem2reg_walk_push(cmpbep_pool *pool, mem2reg_walk_stack *stack, const mem2reg_walk_item &item)
{
    if (stack->count == stack->capacity) {
        const uint32_t capacity = stack->capacity != 0 ? stack->capacity * 2 : 16;
        // Doubling 2^31 wraps to 0, which is caught here before a far too small array is
        // allocated.
        if (capacity < stack->capacity)
            return false;
        auto *items =
            static_cast<mem2reg_walk_item *>(cmpbep_pool_alloc(pool, sizeof(mem2reg_walk_item) * size_t{capacity}));
        if (items == nullptr)
            return false;
        for (uint32_t i = 0; i < stack->count; i++)
            items[i] = stack->items[i];
        stack->items = items;
        stack->capacity = capacity;
    }
    stack->items[stack->count++] = item;
    return true;
}

// Pushes every use of value onto the address walk's stack, at offset bytes
// into the alloca. false only when memory runs out.
bool mem2reg_push_uses(mem2reg_walker *w, mem2reg_walk_stack *stack, lir_node *value, uint64_t offset)
{
    for (lir_use *u = lir_node_first_use(value); u != nullptr; u = lir_use_next_out(u)) {
        mem2reg_walk_item item;
        item.user = lir_use_target(u);
        // A phi's incoming edge or a terminator holder is no operand the
        // walk understands.
        item.index = u->incoming != 0 ? UINT32_MAX : u->index;
        item.offset = offset;
        if (!mem2reg_walk_push(w->pool, stack, item))
            return false;
    }
    return true;
}

// Classifies every use of the alloca's address, following constant offsets
// on an explicit stack; an address that goes anywhere else keeps the alloca
// in memory. false only when memory runs out.
bool mem2reg_collect_accesses(mem2reg_walker *w, mem2reg_walk_stack *stack, mem2reg_alloca_state *st, lir_node *alloca)
{
    // Only the count is reset, so the storage grown by earlier walks is used again.
    stack->count = 0;
    if (!mem2reg_push_uses(w, stack, alloca, 0))
        return false;
    // Stops as soon as the alloca is ruled out, with uses possibly left on the stack. Slices and
    // copy records are then incomplete, which is harmless only because the state keeps the alloca
    // out of every later step.
    while (stack->count > 0 && st->state == MEM2REG_CANDIDATE) {
        // Taken by value: the pushes below may overwrite this slot or move the whole array.
        const mem2reg_walk_item item = stack->items[--stack->count];
        lir_node *user = item.user;
        lir_node *other = nullptr;
        uint32_t first = 0, last = 0;
        if (mem2reg_is_constant_offset(user, item.index, &other)) {
            // Offsets add up along a chain. An alloca plus 8, plus 4, then loaded as a 4-byte
            // value, is an access to [12, 15].
            if (!mem2reg_push_uses(w, stack, user, item.offset + lir_const_get_lane_bits(other, 0)))
                return false;
        } else if ((user->opcode == CMPBE_OP_LOAD || user->opcode == CMPBE_OP_STORE) && item.index == 0) {
            // A load's width comes from its result, a store's from the stored value in operand 1.
            // Only the address operand gets here; a store that writes the address itself into
            // memory falls to the last branch.
            const lir_type type = user->opcode == CMPBE_OP_LOAD ? user->type : lir_node_get_operand(user, 1)->type;
            if (!mem2reg_access_range(item.offset, type, &first, &last)) {
                st->state = MEM2REG_NOT_PROMOTABLE;
                continue;
            }
            mem2reg_slice *s = mem2reg_insert_slice(w->pool, &st->slices, first, last);
            if (s == nullptr)
                return false;
            // Overlap can build a slice larger than any one access: [0, 15] and then [12, 19] join
            // to 20 bytes, and the alloca stays in memory.
            if (s->last - s->first + 1 > 16) {
                st->state = MEM2REG_NOT_PROMOTABLE;
                continue;
            }
            if (user->opcode == CMPBE_OP_STORE) {
                // The slice's count must match the stores found again when binding, since it sizes
                // their array. The total in defs is not lowered when an alloca drops out later, so
                // it is an upper bound for the promoted ones.
                s->count++;
                w->defs++;
            }
            // Comes after the insertion, as the merge measures place and length against the
            // slice's final bounds.
            mem2reg_merge_slice_type(s, type, first);
        } else if (user->opcode == CMPBE_OP_MEM_198 && item.index <= 1) {
            if (item.offset > UINT32_MAX)
                st->state = MEM2REG_NOT_PROMOTABLE;
            else if (!mem2reg_record_copy(w, alloca, user, item.index, item.offset))
                return false;
        } else {
            // Ends here, among others: the address stored as a value, passed on through a phi, or
            // offset by something that is not constant.
            st->state = MEM2REG_NOT_PROMOTABLE;
        }
    }
    return true;
}

// ---- the copy graph ----

mem2reg_graph_node *mem2reg_graph_node_of(mem2reg_walker *w, mem2reg_copy_graph *graph, lir_node *pointer,
                                          bool is_alloca)
{
    // One node per pointer, so all copies of an alloca meet in it. Foreign pointers are told apart
    // by node only; two nodes that compute the same address count as two pointers.
    void *found = nullptr;
    if (cutils_ptrdict_get(graph->by_pointer, reinterpret_cast<uintptr_t>(pointer), &found) == 0)
        return static_cast<mem2reg_graph_node *>(found);
    auto *n = static_cast<mem2reg_graph_node *>(cmpbep_pool_alloc(w->pool, sizeof(mem2reg_graph_node)));
    if (n == nullptr || cutils_ptrdict_insert(graph->by_pointer, reinterpret_cast<uintptr_t>(pointer), n) != 0 ||
        !cmpbep_ptr_array_push(&graph->nodes, n))
        return nullptr;
    n->pointer = pointer;
    n->component = -1;
    // The walk gave every alloca of the function its record. An alloca met
    // as the plain operand of a copy is one whose walk stopped before the
    // copy: it stays in memory, and so does the component.
    n->alloca = is_alloca || pointer->opcode == CMPBE_OP_ALLOCA ? mem2reg_alloca_of(w, pointer) : nullptr;
    return n;
}

bool mem2reg_build_copy_graph(mem2reg_walker *w, mem2reg_copy_graph *graph)
{
    graph->by_pointer = cmpbep_ptrdict_new(w->pool);
    if (graph->by_pointer == nullptr || !cmpbep_ptr_array_init(&graph->nodes, w->pool, 8))
        return false;
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, w->copies);
    uintptr_t key;
    void *value;
    // The iterator answers 3 once no entry is left.
    while (cutils_ptrdict_iter_next(&it, &key, &value) != 3) {
        auto *c = static_cast<mem2reg_copy *>(value);
        // The alloca itself stands for its side, even if the copy's operand is an addition on top
        // of it. Copies at different offsets thus share a node, and the edge carries the offset.
        lir_node *src = c->src_alloca != nullptr ? c->src_alloca : lir_node_get_operand(c->copy, 1);
        lir_node *dst = c->dst_alloca != nullptr ? c->dst_alloca : lir_node_get_operand(c->copy, 0);
        mem2reg_graph_node *s = mem2reg_graph_node_of(w, graph, src, c->src_alloca != nullptr);
        mem2reg_graph_node *d = mem2reg_graph_node_of(w, graph, dst, c->dst_alloca != nullptr);
        auto *e = static_cast<mem2reg_graph_edge *>(cmpbep_pool_alloc(w->pool, sizeof(mem2reg_graph_edge)));
        if (s == nullptr || d == nullptr || e == nullptr)
            return false;
        // A side that was reached by a walk must have an alloca record. If it has none the
        // bookkeeping is broken, and the pass fails just as it does without memory.
        if ((c->src_alloca != nullptr && s->alloca == nullptr) || (c->dst_alloca != nullptr && d->alloca == nullptr))
            return false;
        e->src = s;
        e->dst = d;
        e->copy = c->copy;
        e->src_offset = c->src_alloca != nullptr ? c->src_offset : 0;
        e->dst_offset = c->dst_alloca != nullptr ? c->dst_offset : 0;
        // Pushed at the front of the source's list, and below at the front of the destination's.
        e->next_out = s->out;
        s->out = e;
        e->next_in = d->in;
        d->in = e;
    }
    return true;
}

// A set of pointers linked by copies, accepted or refused as a whole: a copy is only rewritten
// when all allocas around it can go. Two allocas filled from the same foreign pointer node also
// belong together.
struct mem2reg_component {
    cmpbep_ptr_array nodes;
    cmpbep_ptr_array edges;
    int32_t index;
    bool not_promotable;
};

// Every node and edge reachable from start over in- and out-edges, on an
// explicit stack; each edge is listed once, at its source.
bool mem2reg_collect_component(mem2reg_walker *w, mem2reg_graph_node *start, mem2reg_component *c)
{
    cmpbep_ptr_array stack;
    if (!cmpbep_ptr_array_init(&stack, w->pool, 8) || !cmpbep_ptr_array_init(&c->nodes, w->pool, 4) ||
        !cmpbep_ptr_array_init(&c->edges, w->pool, 4))
        return false;
    // The number is given when a node is pushed, not when it is popped, so no node gets onto the
    // stack twice, even where copies form a cycle.
    start->component = c->index;
    if (!cmpbep_ptr_array_push(&stack, start))
        return false;
    while (stack.count > 0) {
        auto *n = static_cast<mem2reg_graph_node *>(cmpbep_ptr_array_pop(&stack));
        if (!cmpbep_ptr_array_push(&c->nodes, n))
            return false;
        for (mem2reg_graph_edge *e = n->out; e != nullptr; e = e->next_out) {
            if (!cmpbep_ptr_array_push(&c->edges, e))
                return false;
            if (e->dst->component < 0) {
                e->dst->component = c->index;
                if (!cmpbep_ptr_array_push(&stack, e->dst))
                    return false;
            }
        }
        for (mem2reg_graph_edge *e = n->in; e != nullptr; e = e->next_in)
            if (e->src->component < 0) {
                e->src->component = c->index;
                if (!cmpbep_ptr_array_push(&stack, e->src))
                    return false;
            }
    }
    return true;
}

// Reads the first lane of a constant; value is left untouched when the node is missing or not a
// constant.
bool mem2reg_const_lane0(const lir_node *node, uint64_t *value)
{
    if (node == nullptr || node->opcode != CMPBE_OP_CONSTANT)
        return false;
    *value = lir_const_get_lane_bits(node, 0);
    return true;
}

// The checks of the component's copies: constant counts, no second and third
// operand, no alloca that stays in memory, not both read from and written to
// foreign memory, and no copy of an alloca into itself.
bool mem2reg_component_is_promotable(mem2reg_component *c)
{
    bool foreign_src = false, foreign_dst = false;
    for (uint32_t i = 0; i < c->edges.count; i++) {
        auto *e = static_cast<mem2reg_graph_edge *>(c->edges.items[i]);
        uint64_t count = 0, three = 0, four = 0;
        // Operand 2 is the byte count; operands 3 and 4 must be constant zeros. The operand number
        // is checked first because the reads depend on it.
        if (lir_node_num_operands(e->copy) < 5 || !mem2reg_const_lane0(lir_node_get_operand(e->copy, 2), &count) ||
            count >= 0xffffffffu || !mem2reg_const_lane0(lir_node_get_operand(e->copy, 3), &three) || three != 0 ||
            !mem2reg_const_lane0(lir_node_get_operand(e->copy, 4), &four) || four != 0)
            return false;
        e->count = count;
        // With source and destination the same node, both sides would share one slice list, which
        // alignment would then change while walking it.
        if ((e->src->alloca != nullptr && e->src->alloca->state == MEM2REG_NOT_PROMOTABLE) ||
            (e->dst->alloca != nullptr && e->dst->alloca->state == MEM2REG_NOT_PROMOTABLE) || e->src == e->dst)
            return false;
        if (e->src->alloca == nullptr)
            foreign_src = true;
        if (e->dst->alloca == nullptr)
            foreign_dst = true;
        // Offsets past 32 bits cannot be sliced.
        if (count > 0 && (static_cast<uint64_t>(e->src_offset) + count - 1 > UINT32_MAX ||
                          static_cast<uint64_t>(e->dst_offset) + count - 1 > UINT32_MAX))
            return false;
    }
    // The flags gather over all edges, not per copy. An alloca filled from one foreign pointer and
    // copied out to another sets both, so it stays in memory although each copy alone would pass.
    return !(foreign_src && foreign_dst);
}

// Every slice of this side that the copy reads or writes, clipped to the
// copied range and mapped to the other side, must lie inside one slice
// there; one that does not is inserted (merging what it overlaps) as bytes.
bool mem2reg_project_slices(cmpbep_pool *pool, mem2reg_slice *mine, uint32_t my_offset, mem2reg_slice **other,
                            uint32_t other_offset, uint64_t count, bool *changed, bool *too_large)
{
    if (count == 0)
        return true;
    // Last byte copied, inclusive and in 64 bits. A zero count has already returned, so the
    // subtraction cannot go below the start.
    const uint64_t end = my_offset + count - 1;
    for (mem2reg_slice *s = mine; s != nullptr && s->first <= end; s = s->next) {
        if (s->last < my_offset)
            continue;
        const uint32_t a = s->first > my_offset ? s->first : my_offset;
        const uint32_t b = s->last < end ? s->last : static_cast<uint32_t>(end);
        // Moves the range by the difference of the offsets. With 8 bytes copied from 4 to 16,
        // slice [8, 11] here maps to [20, 23] there. If [16, 23] exists there, nothing changes; if
        // only [22, 25] does, the two join to [20, 25].
        const uint32_t ma = a - my_offset + other_offset;
        const uint32_t mb = b - my_offset + other_offset;
        if (mem2reg_find_slice(*other, ma, mb) != nullptr)
            continue;
        mem2reg_slice *merged = mem2reg_insert_slice(pool, other, ma, mb);
        if (merged == nullptr)
            return false;
        const uint32_t length = merged->last - merged->first + 1;
        *changed = true;
        if (length > 16) {
            *too_large = true;
            return true;
        }
        // A range that came from a copy has no type of its own, so the slice is typed as plain
        // bytes. Later merges leave it so, as integers have the lowest priority and one byte is
        // the smallest element.
        merged->type = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, length);
    }
    return true;
}

// Aligns the slices of every alloca of the component across its copies;
// false when out of memory, *too_large when a slice would pass 16 bytes.
bool mem2reg_align_component(mem2reg_walker *w, mem2reg_component *c, bool *too_large)
{
    // Repeats until no slice changes. Each change adds covered bytes or joins slices, and any
    // slice past 16 bytes stops the work, so the loop ends.
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, w->pool, c->nodes.count + 1))
        return false;
    for (uint32_t i = 0; i < c->nodes.count; i++) {
        auto *n = static_cast<mem2reg_graph_node *>(c->nodes.items[i]);
        if (n->alloca != nullptr) {
            n->in_worklist = 1;
            if (!cmpbep_ptr_array_push(&work, n))
                return false;
        }
    }
    while (work.count > 0) {
        auto *n = static_cast<mem2reg_graph_node *>(cmpbep_ptr_array_pop(&work));
        // Cleared at the pop, so that a later change to this node's slices can queue it again.
        n->in_worklist = 0;
        // Direction 0 takes the copies into this node, where its own offset is the destination's;
        // direction 1 takes the copies out of it. Both are needed, since a slice on either side
        // constrains the other.
        for (int dir = 0; dir < 2; dir++) {
            for (mem2reg_graph_edge *e = dir == 0 ? n->in : n->out; e != nullptr;
                 e = dir == 0 ? e->next_in : e->next_out) {
                mem2reg_graph_node *o = dir == 0 ? e->src : e->dst;
                if (o->alloca == nullptr)
                    continue;
                bool changed = false;
                const uint32_t mine = dir == 0 ? e->dst_offset : e->src_offset;
                const uint32_t theirs = dir == 0 ? e->src_offset : e->dst_offset;
                if (!mem2reg_project_slices(w->pool, n->alloca->slices, mine, &o->alloca->slices, theirs, e->count,
                                            &changed, too_large))
                    return false;
                // Leaves the slices half aligned. That does no harm, because the caller then keeps
                // the whole component in memory.
                if (*too_large)
                    return true;
                // The neighbour's new or larger slice has to be carried on to its own copies, so a
                // change travels along a chain of allocas.
                if (changed && o->in_worklist == 0) {
                    o->in_worklist = 1;
                    if (!cmpbep_ptr_array_push(&work, o))
                        return false;
                }
            }
        }
    }
    return true;
}

// Builds pointer plus constant, with the constant as wide as the pointer. The binding walk
// recognises this very shape, and so finds the new loads and stores behind it.
lir_node *mem2reg_offset_address(mem2reg_walker *w, lir_block *b, lir_node *pointer, uint64_t offset)
{
    lir_node *c = lir_build_int_const(w->context, b, offset, 1, lir_type_get_element_size(pointer->type));
    return c != nullptr ? lir_node_new_binary(w->context, b, CMPBE_OP_ADD, pointer->type, pointer, c) : nullptr;
}

// A load or store made for a copy stands where the copy stood.
bool mem2reg_take_copy_place(lir_node *copy, lir_node *node)
{
    // The order edges are taken from the copy, so it must still have them: callers make the copy
    // undefined only after its last load and store are placed.
    lir_node_pin_to_block_end(node, copy->block);
    return lir_node_copy_order_predecessors(copy, node) && lir_node_copy_order_successors(copy, node);
}

// One more store into the destination's slice that covers [a, b].
bool mem2reg_count_store(mem2reg_walker *w, mem2reg_alloca_state *dst, uint32_t a, uint32_t b, lir_type t)
{
    // Alignment left a slice that covers this range, so finding none is a failure. The bounds stay
    // as they are; only the store count and the type change.
    mem2reg_slice *s = mem2reg_find_slice(dst->slices, a, b);
    if (s == nullptr)
        return false;
    s->count++;
    w->defs++;
    mem2reg_merge_slice_type(s, t, a);
    return true;
}

bool mem2reg_rewrite_alloca_copy(mem2reg_walker *w, const mem2reg_graph_edge *e)
{
    lir_node *copy = e->copy;
    lir_block *b = copy->block;
    if (e->count > 0) {
        const uint64_t end = e->src_offset + e->count - 1;
        // The source's slices decide how the copy is cut. Alignment has already carried the
        // destination's slices over, so bytes outside every source slice are not accessed on
        // either side and need no load or store.
        for (mem2reg_slice *s = e->src->alloca->slices; s != nullptr && s->first <= end; s = s->next) {
            if (s->last < e->src_offset)
                continue;
            const uint32_t a = s->first > e->src_offset ? s->first : e->src_offset;
            const uint32_t z = s->last < end ? s->last : static_cast<uint32_t>(end);
            // Loaded as a vector of bytes, one per byte copied. For 8 bytes from 0 to 8 and a
            // source slice [4, 7], this is four bytes loaded at 4 and stored at 12, counted for
            // [12, 15].
            const lir_type t = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, z - a + 1);
            const uint32_t da = a - e->src_offset + e->dst_offset;
            lir_node *from = mem2reg_offset_address(w, b, e->src->pointer, a);
            lir_node *load =
                from != nullptr ? lir_node_new_unary_imm(w->context, b, CMPBE_OP_LOAD, t, 1, from) : nullptr;
            if (load == nullptr || !mem2reg_take_copy_place(copy, load))
                return false;
            lir_node *to = mem2reg_offset_address(w, b, e->dst->pointer, da);
            lir_node *store =
                to != nullptr ? lir_node_new_binary_imm(w->context, b, CMPBE_OP_STORE, t, 1, to, load) : nullptr;
            if (store == nullptr || !mem2reg_take_copy_place(copy, store) ||
                !mem2reg_count_store(w, e->dst->alloca, da, da + (z - a), t))
                return false;
        }
    }
    // Also reached with a zero count: such a copy vanishes with nothing in its place.
    lir_node_make_undef(copy);
    return true;
}

// The largest power of two that divides value: 12 gives 4. Zero gives 0.
uint32_t mem2reg_lowest_bit(uint32_t value)
{
    return value & (~value + 1);
}

// A read of foreign memory in address space 9 goes through its symbol.
lir_node *mem2reg_foreign_load(mem2reg_walker *w, lir_node *copy, lir_node *pointer, uint32_t offset, lir_type t,
                               uint32_t alignment)
{
    lir_block *b = copy->block;
    const uint8_t flags = copy->payload.imm.flags;
    const bool symbol = pointer->opcode == CMPBE_OP_SYMBOL_ADDRESS || pointer->opcode == CMPBE_OP_SYMBOL_POINTER ||
                        pointer->opcode == CMPBE_OP_SYMBOL_INT_REF;
    lir_node *load = nullptr;
    if (lir_type_get_address_space(pointer->type) == 9 && symbol) {
        const uint32_t size_class = lir_type_get_element_size(pointer->type);
        lir_symbol *sym = pointer->payload.symbol;
        // The load gets the symbol in two forms: a pointer as its first operand, and an integer
        // reference with the offset added as its second.
        lir_node *ref = lir_node_new_symbol_pointer(w->context, b, lir_type_make_pointer(size_class, 9), sym);
        lir_node *address =
            lir_node_new_symbol_int_ref(w->context, b, lir_type_make(LIR_TYPE_KIND_INT, size_class, 1), sym);
        lir_node *c = lir_build_int_const(w->context, b, offset, 1, size_class);
        lir_node *sum = ref != nullptr && address != nullptr && c != nullptr
                            ? lir_node_new_binary(w->context, b, CMPBE_OP_ADD, address->type, address, c)
                            : nullptr;
        load = sum != nullptr ? lir_node_new_binary(w->context, b, CMPBE_OP_MEM_194, t, ref, sum) : nullptr;
    } else {
        lir_node *from = mem2reg_offset_address(w, b, pointer, offset);
        load = from != nullptr ? lir_node_new_unary_imm(w->context, b, CMPBE_OP_LOAD, t, alignment, from) : nullptr;
        if (load != nullptr)
            lir_node_set_flags_byte(load, flags);
    }
    if (load == nullptr)
        return nullptr;
    // Only a load with side effects needs the copy's place in the order. The test comes after the
    // flags are set, so it sees the load as it will stay.
    if (lir_node_has_side_effects(w->context, load) && !mem2reg_take_copy_place(copy, load))
        return nullptr;
    return load;
}

bool mem2reg_rewrite_foreign_copy(mem2reg_walker *w, const mem2reg_graph_edge *e)
{
    lir_node *copy = e->copy;
    lir_block *b = copy->block;
    const bool into_alloca = e->dst->alloca != nullptr;
    // Names the alloca's side once, so that the clipping below serves both directions. The
    // component check made sure that one end is an alloca.
    const mem2reg_graph_node *side = into_alloca ? e->dst : e->src;
    const mem2reg_graph_node *foreign = into_alloca ? e->src : e->dst;
    const uint32_t side_offset = into_alloca ? e->dst_offset : e->src_offset;
    const uint8_t flags = copy->payload.imm.flags;
    if (e->count > 0) {
        const uint64_t end = side_offset + e->count - 1;
        // Only bytes that some slice covers are moved. If 16 bytes are copied in but just [0, 3]
        // is ever used, a single 4-byte load remains.
        for (mem2reg_slice *s = side->alloca->slices; s != nullptr && s->first <= end; s = s->next) {
            if (s->last < side_offset)
                continue;
            const uint32_t a = s->first > side_offset ? s->first : side_offset;
            const uint32_t z = s->last < end ? s->last : static_cast<uint32_t>(end);
            const lir_type t = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_8, z - a + 1);
            const uint32_t delta = a - side_offset;
            // The foreign address is only as aligned as both the copy and the distance into it
            // allow: alignment 16 at delta 4 gives 16 | 4 = 20, whose lowest bit is 4. At delta 0
            // the full 16 is kept.
            const uint32_t alignment = mem2reg_lowest_bit(delta | copy->payload.imm.value);
            lir_node *mine = mem2reg_offset_address(w, b, side->pointer, a);
            if (mine == nullptr)
                return false;
            if (into_alloca) {
                lir_node *load = mem2reg_foreign_load(w, copy, foreign->pointer, delta, t, alignment);
                lir_node *store = load != nullptr
                                      ? lir_node_new_binary_imm(w->context, b, CMPBE_OP_STORE, t, 1, mine, load)
                                      : nullptr;
                if (store == nullptr)
                    return false;
                lir_node_set_flags_byte(store, flags);
                // The store into the alloca defines its slice and must be counted. In the other
                // direction the store goes to foreign memory and defines no slice.
                if (!mem2reg_take_copy_place(copy, store) || !mem2reg_count_store(w, side->alloca, a, z, t))
                    return false;
            } else {
                lir_node *load = lir_node_new_unary_imm(w->context, b, CMPBE_OP_LOAD, t, 1, mine);
                lir_node *to = load != nullptr ? mem2reg_offset_address(w, b, foreign->pointer, delta) : nullptr;
                lir_node *store = to != nullptr
                                      ? lir_node_new_binary_imm(w->context, b, CMPBE_OP_STORE, t, alignment, to, load)
                                      : nullptr;
                if (store == nullptr)
                    return false;
                lir_node_set_flags_byte(load, flags);
                lir_node_set_flags_byte(store, flags);
                if (!mem2reg_take_copy_place(copy, load) || !mem2reg_take_copy_place(copy, store))
                    return false;
            }
        }
    }
    lir_node_make_undef(copy);
    return true;
}

// Steps of one component: checks, slice alignment, copy rewriting.
bool mem2reg_process_component(mem2reg_walker *w, mem2reg_component *c)
{
    bool too_large = false;
    // A refusal is a normal result, not an error: the allocas are marked, the copies stay as they
    // were, and the function still returns true.
    c->not_promotable = !mem2reg_component_is_promotable(c);
    if (!c->not_promotable) {
        if (!mem2reg_align_component(w, c, &too_large))
            return false;
        c->not_promotable = too_large;
    }
    if (c->not_promotable) {
        for (uint32_t i = 0; i < c->nodes.count; i++) {
            auto *n = static_cast<mem2reg_graph_node *>(c->nodes.items[i]);
            if (n->alloca != nullptr)
                n->alloca->state = MEM2REG_NOT_PROMOTABLE;
        }
        return true;
    }
    // Rewriting starts only after the whole component has passed and its slices are final, since
    // the loads and stores are cut along them.
    for (uint32_t i = 0; i < c->edges.count; i++) {
        auto *e = static_cast<mem2reg_graph_edge *>(c->edges.items[i]);
        if (e->src->alloca != nullptr && e->dst->alloca != nullptr && !mem2reg_rewrite_alloca_copy(w, e))
            return false;
    }
    for (uint32_t i = 0; i < c->edges.count; i++) {
        auto *e = static_cast<mem2reg_graph_edge *>(c->edges.items[i]);
        if ((e->src->alloca == nullptr || e->dst->alloca == nullptr) && !mem2reg_rewrite_foreign_copy(w, e))
            return false;
    }
    return true;
}

// Needs the walks of all allocas to be finished, as a copy's record is complete only once both of
// its sides have been visited. Allocas without copies never enter the graph and keep the state
// their walk gave them.
bool mem2reg_rewrite_copies(mem2reg_walker *w)
{
    mem2reg_copy_graph graph{};
    if (!mem2reg_build_copy_graph(w, &graph))
        return false;
    int32_t next_index = 0;
    for (uint32_t i = 0; i < graph.nodes.count; i++) {
        auto *n = static_cast<mem2reg_graph_node *>(graph.nodes.items[i]);
        // Already taken in by a component that started at an earlier node.
        if (n->component >= 0)
            continue;
        mem2reg_component c{};
        c.index = next_index++;
        if (!mem2reg_collect_component(w, n, &c) || !mem2reg_process_component(w, &c))
            return false;
    }
    return true;
}

// ---- binding of the accesses of promoted allocas ----

bool mem2reg_note_access(mem2reg_walker *w, lir_node *node, mem2reg_slice *s, uint32_t first, uint32_t last)
{
    auto *access = static_cast<mem2reg_access *>(cmpbep_pool_alloc(w->pool, sizeof(mem2reg_access)));
    if (access == nullptr || !cmpbep_ptr_array_push(&w->accesses, node))
        return false;
    access->slice = s;
    access->first = first;
    access->last = last;
    // The record leads from the load or store back to its slice and byte range; the SSA step needs
    // both.
    mem2reg_set_record(w, node, access);
    const bool is_store = node->opcode == CMPBE_OP_STORE;
    if (is_store) {
        // Allocated at the first store, from the count gathered by the walk and the copy
        // rewriting.
        if (s->items == nullptr) {
            s->items = static_cast<lir_node **>(cmpbep_pool_alloc(w->pool, sizeof(lir_node *) * (s->count + 1u)));
            if (s->items == nullptr)
                return false;
        }
        // The count and the stores found must agree; one store more would write past the array.
        if (s->fill >= s->count)
            return false;
        s->items[s->fill++] = node;
    }
    // A partial store reads the old value: it neither kills nor hides a use.
    if (is_store && (first != s->first || last != s->last))
        return true;
    mem2reg_block_state *bs = mem2reg_block_state_get(w, node->block);
    if (bs == nullptr)
        return false;
    if (is_store)
        bs->def[s->index / 64] |= 1ull << (s->index % 64);
    // An empty list means this is the block's first listed access, so each block is entered just
    // once. The test has to come before the access is linked in.
    if (bs->accesses == nullptr && !cmpbep_ptr_array_push(&w->access_blocks, node->block))
        return false;
    access->node = node;
    // Pushed at the front in the order of the walk, which says nothing about the order of
    // execution in the block.
    access->next_in_block = bs->accesses;
    bs->accesses = access;
    return true;
}

// The second walk over a promoted alloca's address: every load and store
// learns its slice, through the additions the copy rewriting made as well.
bool mem2reg_bind_accesses(mem2reg_walker *w, mem2reg_walk_stack *stack, mem2reg_alloca_state *st, lir_node *alloca)
{
    for (mem2reg_slice *s = st->slices; s != nullptr; s = s->next) {
        s->fill = 0;
        s->items = nullptr;
    }
    stack->count = 0;
    if (!mem2reg_push_uses(w, stack, alloca, 0))
        return false;
    while (stack->count > 0) {
        const mem2reg_walk_item item = stack->items[--stack->count];
        lir_node *user = item.user;
        lir_node *other = nullptr;
        if (mem2reg_is_constant_offset(user, item.index, &other)) {
            if (!mem2reg_push_uses(w, stack, user, item.offset + lir_const_get_lane_bits(other, 0)))
                return false;
            continue;
        }
        // Nothing else needs binding: the first walk refused every other use of the address, and
        // the copies have already been replaced.
        if (user->opcode != CMPBE_OP_LOAD && user->opcode != CMPBE_OP_STORE)
            continue;
        const lir_type type = user->opcode == CMPBE_OP_LOAD ? user->type : lir_node_get_operand(user, 1)->type;
        uint32_t first = 0, last = 0;
        mem2reg_slice *s = mem2reg_access_range(item.offset, type, &first, &last)
                               ? mem2reg_find_slice(st->slices, first, last)
                               : nullptr;
        // The first walk or the copy rewriting made a slice for each access, so a missing one is
        // an inconsistency that fails the pass.
        if (item.index != 0 || s == nullptr || !mem2reg_note_access(w, user, s, first, last))
            return false;
    }
    return true;
}

// One iteration; *promoted tells whether an alloca was promoted.
bool mem2reg_iteration(mem2reg_walker *w, bool *promoted)
{
    lir_function *function = w->function;
    *promoted = false;
    // Comes before the walks, so that a node nobody uses does not count as a use of an alloca's
    // address.
    if (!lir_function_remove_unused_nodes(function))
        return false;
    cutils_ptrdict_clear(w->copies);
    w->defs = 0;
    w->slice_count = 0;
    if (!cmpbep_ptr_array_init(&w->accesses, w->pool, 16) || !cmpbep_ptr_array_init(&w->access_blocks, w->pool, 16))
        return false;
    mem2reg_walk_stack stack{};
    cmpbep_ptr_array allocas;
    if (!cmpbep_ptr_array_init(&allocas, w->pool, cmpbep_ptr_set_count(&function->allocas) + 1))
        return false;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &function->allocas);
    // The set is copied into an array first, which gives all later loops one fixed order that does
    // not depend on changes to the function's set.
    for (void *a = cmpbep_ptr_set_iter_next(&it); a != nullptr; a = cmpbep_ptr_set_iter_next(&it)) {
        auto *st = static_cast<mem2reg_alloca_state *>(cmpbep_pool_alloc(w->pool, sizeof(mem2reg_alloca_state)));
        if (st == nullptr || !cmpbep_ptr_array_push(&allocas, a))
            return false;
        // Every alloca gets its record before the first walk, since the copy graph looks up both
        // ends of a copy.
        mem2reg_set_record(w, static_cast<lir_node *>(a), st);
    }
    for (uint32_t i = 0; i < allocas.count; i++) {
        auto *a = static_cast<lir_node *>(allocas.items[i]);
        if (!mem2reg_collect_accesses(w, &stack, static_cast<mem2reg_alloca_state *>(mem2reg_record(a)), a))
            return false;
    }
    // Must come before the numbering below: alignment still adds and joins slices.
    if (!mem2reg_rewrite_copies(w))
        return false;
    for (uint32_t i = 0; i < allocas.count; i++) {
        auto *st = static_cast<mem2reg_alloca_state *>(mem2reg_record(static_cast<lir_node *>(allocas.items[i])));
        // Numbers run through all candidate allocas, because the bit sets of the blocks are
        // indexed by slice. Slice 70 is bit 6 of word 1.
        if (st->state == MEM2REG_CANDIDATE)
            for (mem2reg_slice *s = st->slices; s != nullptr; s = s->next)
                s->index = w->slice_count++;
    }
    cmpbep_ptr_array promoted_states;
    if (!cmpbep_ptr_array_init(&promoted_states, w->pool, allocas.count + 1))
        return false;
    for (uint32_t i = 0; i < allocas.count; i++) {
        auto *a = static_cast<lir_node *>(allocas.items[i]);
        auto *st = static_cast<mem2reg_alloca_state *>(mem2reg_record(a));
        if (st->state != MEM2REG_CANDIDATE)
            continue;
        // An alloca without any slice, such as one that is never read or written, passes as well
        // and is simply removed.
        st->state = MEM2REG_PROMOTED;
        if (!mem2reg_bind_accesses(w, &stack, st, a) || !cmpbep_ptr_array_push(&promoted_states, st))
            return false;
    }
    if (promoted_states.count == 0)
        return true;
    mem2reg_mark_uses(w);
    if (!mem2reg_build_ssa(w, reinterpret_cast<mem2reg_alloca_state *const *>(promoted_states.items),
                           promoted_states.count))
        return false;
    // Done last: until the SSA step is finished, the loads and stores still hang on these
    // addresses.
    for (uint32_t i = 0; i < allocas.count; i++) {
        auto *a = static_cast<lir_node *>(allocas.items[i]);
        if (static_cast<mem2reg_alloca_state *>(mem2reg_record(a))->state == MEM2REG_PROMOTED)
            lir_node_make_undef(a);
    }
    *promoted = true;
    return true;
}

} // namespace

int lir_pass_mem2reg(lir_pass_state *state)
{
    lir_function *function = state->function;
    // A function without a body has nothing to promote, which counts as success; 0 is returned
    // only for a failure.
    if (function == nullptr || function->cfg == nullptr || function->cfg->entry == nullptr)
        return 1;
    mem2reg_walker w{};
    w.context = state->context;
    w.function = function;
    w.pool = state->scratch_pool;
    w.copies = cmpbep_ptrdict_new(w.pool);
    // The pass never changes the CFG: one dominator tree serves every
    // iteration.
    if (w.copies == nullptr || !lir_function_compute_dominators(w.pool, function) ||
        !lir_function_compute_dom_trees(w.pool, function, false))
        return 0;
    bool ok = true;
    // Each further round needs an alloca promoted in the one before, and a promoted alloca is
    // gone, so the number of rounds is bounded by the number of allocas.
    for (bool promoted = true; ok && promoted;) {
        // New marks for each round separate its records on nodes and blocks from those of the
        // round before.
        w.node_mark = cmpbep_graph_new_visit_mark(function->node_graph);
        w.block_mark = cmpbep_graph_new_visit_mark(function->cfg->graph);
        ok = w.node_mark != CMPBEP_GRAPH_NO_MARK && w.block_mark != CMPBEP_GRAPH_NO_MARK &&
             mem2reg_iteration(&w, &promoted);
        // Each mark is released if it was obtained, also when the other one or the round itself
        // failed.
        if (w.block_mark != CMPBEP_GRAPH_NO_MARK)
            cmpbep_graph_release_visit_mark(function->cfg->graph, w.block_mark);
        if (w.node_mark != CMPBEP_GRAPH_NO_MARK)
            cmpbep_graph_release_visit_mark(function->node_graph, w.node_mark);
    }
    // The tree records lived in the pass pool.
    lir_function_invalidate_dom_trees(function);
    return ok ? 1 : 0;
}

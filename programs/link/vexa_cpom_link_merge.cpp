// Merging: the per-stage lists of one resource kind become one program
// list in which every variable appears once, carrying the union of the
// stages' masks and each stage's storage address; and the orders the
// later link steps want of those lists.

#include <string.h>

#include <algorithm>
#include <vector>

#include "cutils/vexa_status.h"
#include "device/vexa_cctx.h"
#include "programs/link/vexa_cpom_link.h"
#include "programs/vexa_cpom.h"

namespace {

// Folds the stages' lists of one resource kind into a single program list and puts such lists in
// order. An iterator maps the kind and a stage mask to the source lists and the destination, and
// cpom_link_merge_kind uses it twice, once to size the program list and once to fill it. The
// program list copies the entries but shares the symbol records, so merging changes the record of
// the first stage that declared a variable. The ordering functions change only the entry array,
// never the records.
uint32_t cpomp_lowest_slot(uint8_t mask)
{
    return mask != 0 ? static_cast<uint32_t>(__builtin_ctz(mask)) : CPOM_SLOT_COUNT;
}

uint8_t cpomp_highest_bit(uint8_t mask)
{
    // The mask widens to 32 bits, so 31 minus the leading zeros is the index of the top set bit:
    // 0b010010 has 27 leading zeros, which gives index 4 and the result 0b010000. Zero is handled
    // apart because __builtin_clz is undefined for it.
    return mask != 0 ? static_cast<uint8_t>(1u << (31 - __builtin_clz(mask))) : 0;
}

bool cpomp_is_image_type(uint32_t sampler_type)
{
    // The top bit of the type is ignored, so 0xB1 is tested as 49 and counts as an image.
    uint32_t t = sampler_type & ~0x80u;
    return (t >= 49 && t <= 60) || (t >= 80 && t <= 85);
}

bool cpomp_has_members(const cpom_symbol *s)
{
    // Tests the kind first, since the member fields have this meaning only in structs and blocks.
    return (s->kind == CPOM_KIND_STRUCT || s->kind == CPOM_KIND_BLOCK) && s->c.members != nullptr;
}

bool cpomp_block_with_position(const cpom_symbol *s)
{
    return cpom_block_find_position_member(s) != nullptr;
}

// A block arrayed or given an instance name.
bool cpomp_block_named(const cpom_symbol *s)
{
    return s->kind == CPOM_KIND_ARRAY || cpom_symbol_strip_arrays(s)->has_instance_name == 1;
}

cpom_symbol_list_entry *cpomp_pool_entries(cctx_device_context *ctx, uint64_t count)
{
    // Entries come from the context's chunk pool and are cleared, so unused ones hold no symbol
    // and no table.
    uint64_t bytes = count * sizeof(cpom_symbol_list_entry);
    auto *entries = static_cast<cpom_symbol_list_entry *>(cmem_chunk_pool_alloc(&cpomp_state(ctx)->host_chunks, bytes));
    if (entries != nullptr)
        memset(entries, 0, bytes);
    return entries;
}

// Signed character order over at most the compare limit.
bool cpomp_name_less(const char *a, const char *b)
{
    // Compared as signed characters, a byte of 0x80 or more is negative and sorts before the plain
    // letters. Names that agree up to the terminator or the limit are equal, and returning false
    // for them keeps the order valid for sorting.
    for (uint32_t i = 0; i < CPOM_NAME_COMPARE_LIMIT; i++) {
        signed char x = static_cast<signed char>(a[i]);
        signed char y = static_cast<signed char>(b[i]);
        if (x != y)
            return x < y;
        if (x == 0)
            return false;
    }
    return false;
}

// Replaces the list's entries by `order`, copied into a new pool array.
uint32_t cpomp_reorder(cctx_device_context *ctx, cpom_symbol_list *list,
                       const std::vector<const cpom_symbol_list_entry *> &order)
{
    // The order has to hold exactly as many pointers as the list has filled entries. They point
    // into the old array, which is why the result is built in a new one and swapped in at the end.
    cpom_symbol_list_entry *entries = cpomp_pool_entries(ctx, list->fill);
    if (entries == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    for (size_t i = 0; i < order.size(); i++)
        entries[i] = *order[i];
    list->entries = entries;
    return 0;
}

void cpomp_merge_into(cpom_symbol *p, cpom_symbol *n, uint32_t kind, uint32_t slot)
{
    // Gives n its own address in this slot first, because the later merge of stage values copies
    // whatever n holds there.
    cpom_symbol_set_stage_value(n, slot);
    // When no earlier stage stores the variable but this one does, its sizes and precision are the
    // ones that matter. The test needs the old storage mask of p, so it comes before the masks are
    // joined.
    if (kind != CPOM_MERGE_STAGE_PAIR && p->storage_mask == 0 && n->storage_mask != 0 && p->precision != n->precision)
        cpom_symbol_copy_values(p, n);
    p->used_mask |= n->used_mask;
    p->storage_mask |= n->storage_mask;
    p->declared_mask |= n->declared_mask;
    p->referenced_mask |= n->referenced_mask;
    cpom_symbol_propagate_masks(p);
    // The first stage with an explicit location wins, and the same holds for the binding below. A
    // differing value in a later stage is not reported here.
    if (p->location == -1)
        p->location = n->location;
    if (p->binding == -1)
        p->binding = n->binding;
    cpom_symbol_merge_stage_values(p, n);
    // Reads the joined storage mask: a stage with storage supplies the semantics if p had none in
    // particular, and a variable stored in no stage so far is set back to CPOM_SEMANTICS_ANY.
    if (n->storage_mask != 0 && p->semantics == CPOM_SEMANTICS_ANY)
        p->semantics = n->semantics;
    else if (p->storage_mask == 0)
        p->semantics = CPOM_SEMANTICS_ANY;
}

} // namespace

void cpom_link_iter_init(cpom_link_iter *iter, cpom_link_input *input, uint32_t kind, uint8_t stage_mask)
{
    iter->input = input;
    iter->kind = kind;
    // Program inputs come from the first stage alone, so the mask keeps only its lowest set bit:
    // 0b100010 becomes 0b000010. Outputs keep only the highest.
    if (kind == CPOM_MERGE_PROGRAM_INPUTS)
        stage_mask = static_cast<uint8_t>(stage_mask & -stage_mask);
    else if (kind == CPOM_MERGE_PROGRAM_OUTPUTS)
        stage_mask = cpomp_highest_bit(stage_mask);
    iter->mask = static_cast<uint8_t>(stage_mask & ((1u << CPOM_SLOT_COUNT) - 1));
    iter->remaining = iter->mask;
}

void cpom_link_iter_rewind(cpom_link_iter *iter)
{
    iter->remaining = iter->mask;
}

bool cpom_link_iter_valid(const cpom_link_iter *iter)
{
    return iter->remaining != 0;
}

cpom_symbol_list *cpom_link_iter_next(cpom_link_iter *iter, uint32_t *slot)
{
    uint32_t s = cpomp_lowest_slot(iter->remaining);
    // Clears the lowest set bit, so the stages come in ascending slot order. Call this only while
    // cpom_link_iter_valid holds, since an empty mask gives no slot to index with.
    iter->remaining = static_cast<uint8_t>(iter->remaining & (iter->remaining - 1));
    *slot = s;
    uint32_t list;
    switch (iter->kind) {
    case CPOM_MERGE_DEFAULT_UNIFORMS:
    case CPOM_MERGE_UNIFORM_BLOCKS:
    case CPOM_MERGE_ATOMIC_COUNTERS:
        list = CPOM_STAGE_LIST_UNIFORMS;
        break;
    case CPOM_MERGE_IMAGES:
        list = CPOM_STAGE_LIST_IMAGES;
        break;
    case CPOM_MERGE_SAMPLERS:
        list = CPOM_STAGE_LIST_SAMPLERS;
        break;
    case CPOM_MERGE_STORAGE_BLOCKS:
        list = CPOM_STAGE_LIST_STORAGE_BLOCKS;
        break;
    case CPOM_MERGE_STAGE_PAIR:
        // A pair joins the outputs of the earlier stage with the inputs of the later one. It
        // compares with the full mask because the remaining mask shrinks during the walk.
        list = s == cpomp_lowest_slot(iter->mask) ? CPOM_STAGE_LIST_OUTPUTS : CPOM_STAGE_LIST_INPUTS;
        break;
    case CPOM_MERGE_PROGRAM_INPUTS:
        list = CPOM_STAGE_LIST_INPUTS;
        break;
    default:
        list = CPOM_STAGE_LIST_OUTPUTS;
        break;
    }
    return &iter->input->stage_lists[s][list];
}

cpom_symbol_list *cpom_link_iter_next_list(cpom_link_iter *iter)
{
    uint32_t slot;
    return cpom_link_iter_next(iter, &slot);
}

cpom_symbol_list *cpom_link_iter_program_list(const cpom_link_iter *iter)
{
    cpom_link_input *in = iter->input;
    switch (iter->kind) {
    case CPOM_MERGE_STAGE_PAIR: {
        uint32_t lower = cpomp_lowest_slot(iter->mask);
        // Pairs are numbered by the program stages below them, not by slot. With stage mask
        // 0b010110 and a pair starting at slot 2, one lower stage is present, so the pair takes
        // position 1.
        uint32_t position = static_cast<uint32_t>(__builtin_popcount(in->stage_mask & ((1u << lower) - 1)));
        if (lower >= CPOM_SLOT_COUNT || position >= CPOM_PROGRAM_PAIR_COUNT)
            return nullptr;
        return &in->program_lists[CPOM_PROGRAM_LIST_PAIRS + position];
    }
    case CPOM_MERGE_PROGRAM_INPUTS:
        return &in->program_lists[CPOM_PROGRAM_LIST_INPUTS];
    case CPOM_MERGE_PROGRAM_OUTPUTS:
        return &in->program_lists[CPOM_PROGRAM_LIST_OUTPUTS];
    default:
        // For these kinds the value of the kind is itself the index of the program list.
        return iter->kind < CPOM_PROGRAM_LIST_PAIRS ? &in->program_lists[iter->kind] : nullptr;
    }
}

bool cpom_link_iter_filter(const cpom_link_iter *iter, const cpom_symbol *s)
{
    // The kind is judged beneath any arrays, so an array of blocks or counters is sorted like a
    // single one.
    const cpom_symbol *inner = cpom_symbol_strip_arrays(s);
    switch (iter->kind) {
    case CPOM_MERGE_DEFAULT_UNIFORMS:
        return inner->kind != CPOM_KIND_BLOCK && inner->kind != CPOM_KIND_ATOMIC_COUNTER;
    case CPOM_MERGE_UNIFORM_BLOCKS:
        // Blocks with other semantics are dropped from the program's lists, since the default
        // uniforms leave out all blocks.
        return inner->kind == CPOM_KIND_BLOCK && s->semantics == CPOM_SEMANTICS_USER;
    case CPOM_MERGE_ATOMIC_COUNTERS:
        return inner->kind == CPOM_KIND_ATOMIC_COUNTER;
    case CPOM_MERGE_IMAGES:
        return inner->kind == CPOM_KIND_SAMPLER && cpomp_is_image_type(inner->sampler_type);
    default:
        return true;
    }
}

int64_t cpom_symbol_list_find(const cpom_symbol_list *list, const cpom_symbol *s, uint32_t mode)
{
    for (uint64_t i = 0; i < list->fill; i++)
        if (cpom_names_equal(list->entries[i].symbol->name, s->name))
            return static_cast<int64_t>(i);
    if (mode != CPOM_FIND_BY_NAME_OR_LOCATION || s->location == -1)
        return -1;
    // Reached only if no name matches, so a shared name outranks a shared location. This search
    // runs from the end, and with two entries at the same location it returns the later one.
    for (uint64_t i = list->fill; i-- > 0;)
        if (list->entries[i].symbol->location == s->location)
            return static_cast<int64_t>(i);
    return -1;
}

uint32_t cpom_link_merge_kind(cctx_device_context *ctx, cpom_link_input *input, uint32_t kind, uint8_t stage_mask)
{
    cpom_link_iter iter;
    cpom_link_iter_init(&iter, input, kind, stage_mask);
    cpom_symbol_list *program = cpom_link_iter_program_list(&iter);
    if (program == nullptr)
        return VEXA_STATUS_EXECUTION_FAILED;
    // The list is rebuilt from nothing, so merging a kind again doesn't add to earlier entries.
    memset(program, 0, sizeof *program);

    uint64_t total = 0;
    while (cpom_link_iter_valid(&iter)) {
        cpom_symbol_list *list = cpom_link_iter_next_list(&iter);
        // The sum is an upper bound, reached when no two stages share a variable, so the fill
        // below needs no check for room.
        total += list->fill;
        program->pass_through[0] = std::max(program->pass_through[0], list->pass_through[0]);
        program->pass_through[1] = std::max(program->pass_through[1], list->pass_through[1]);
    }
    if (total == 0)
        return 0;
    program->entries = cpomp_pool_entries(ctx, total);
    if (program->entries == nullptr)
        return VEXA_STATUS_OUT_OF_CPU_MEMORY;
    program->count = total;

    // Only neighbouring stages may match a variable by location under different names; uniforms
    // and other resources match by name.
    uint32_t mode = kind == CPOM_MERGE_STAGE_PAIR ? CPOM_FIND_BY_NAME_OR_LOCATION : CPOM_FIND_BY_NAME;
    bool first = true;
    cpom_link_iter_rewind(&iter);
    while (cpom_link_iter_valid(&iter)) {
        uint32_t slot;
        cpom_symbol_list *list = cpom_link_iter_next(&iter, &slot);
        for (uint64_t i = 0; i < list->fill; i++) {
            const cpom_symbol_list_entry &entry = list->entries[i];
            cpom_symbol *n = entry.symbol;
            if (!cpom_link_iter_filter(&iter, n))
                continue;
            // The first stage's entries are added without a search, as there is no earlier stage
            // to match them with.
            int64_t at = first ? -1 : cpom_symbol_list_find(program, n, mode);
            if (at < 0) {
                cpom_symbol_set_stage_value(n, slot);
                // Copies the entry with its pass-through table but keeps the same symbol record,
                // so later merges into it are visible in the stage's own list.
                program->entries[program->fill++] = entry;
                continue;
            }
            cpom_symbol *p = program->entries[at].symbol;
            // A block must be named or arrayed in all stages or in none; a mismatch ends the merge
            // with an error.
            if (kind == CPOM_MERGE_UNIFORM_BLOCKS && cpomp_block_named(p) != cpomp_block_named(n))
                return VEXA_STATUS_EXECUTION_FAILED;
            // A stage already folded into p is skipped, so a second match from the same stage
            // changes nothing.
            if ((p->declared_mask & (1u << slot)) == 0)
                cpomp_merge_into(p, n, kind, slot);
        }
        first = false;
    }
    // Lowers the count from the upper bound to the entries really kept, after filtered and matched
    // symbols have dropped out.
    program->count = program->fill;
    return 0;
}

void cpom_symbol_set_stage_value(cpom_symbol *s, uint32_t slot)
{
    s->stage_values[slot] = s->address;
    // Members get stage values of their own only in blocks that contain a position member;
    // elsewhere the value of the whole symbol is enough.
    if (!cpomp_block_with_position(s))
        return;
    for (uint32_t i = 0; i < s->a.member_count; i++)
        cpom_symbol_set_stage_value(s->c.members[i], slot);
}

void cpom_symbol_merge_stage_values(cpom_symbol *to, const cpom_symbol *from)
{
    // Only slots that the source knows are copied, so -1 never erases an address from another
    // stage.
    for (uint32_t i = 0; i < CPOM_SLOT_COUNT; i++)
        if (from->stage_values[i] != -1)
            to->stage_values[i] = from->stage_values[i];
    if (!cpomp_block_with_position(to) || !cpomp_block_with_position(from))
        return;
    // Stages may declare different subsets of the built-in block, so members are paired by
    // semantics and not by index. A member without a partner keeps its values.
    for (uint32_t i = 0; i < to->a.member_count; i++) {
        cpom_symbol *member = to->c.members[i];
        if (const cpom_symbol *match = cpom_symbol_find_member_by_semantics(from, member->semantics))
            cpom_symbol_merge_stage_values(member, match);
    }
}

void cpom_symbol_copy_values(cpom_symbol *to, const cpom_symbol *from)
{
    for (;;) {
        to->precision = from->precision;
        to->size_value = from->size_value;
        // Precision and size are copied even when the kinds differ, but the fields below mean
        // different things for each kind and must not be.
        if (to->kind != from->kind)
            return;
        switch (to->kind) {
        case CPOM_KIND_FLOAT:
        case CPOM_KIND_INT:
        case CPOM_KIND_BOOL:
        case CPOM_KIND_UINT:
            to->a.scalar_size = from->a.scalar_size;
            return;
        case CPOM_KIND_MATRIX:
            to->d = from->d;
            to->e = from->e;
            return;
        case CPOM_KIND_ARRAY:
            to->e = from->e;
            // Moves both sides down one array level and repeats, which handles arrays of arrays
            // without recursion.
            to = to->a.element;
            from = from->a.element;
            continue;
        case CPOM_KIND_STRUCT:
            if (cpomp_has_members(to) && cpomp_has_members(from))
                for (uint32_t i = 0; i < std::min(to->a.member_count, from->a.member_count); i++)
                    cpom_symbol_copy_values(to->c.members[i], from->c.members[i]);
            return;
        default:
            return;
        }
    }
}

void cpom_symbol_merge_usage(cpom_symbol *p, const cpom_symbol *q)
{
    for (;;) {
        // Keeps the smaller size and the higher precision value: sizes 16 and 8 with precisions 1
        // and 2 give 8 and 2. Both are updated even if the kinds then turn out to differ.
        p->size_value = std::min(p->size_value, q->size_value);
        p->precision = std::max(p->precision, q->precision);
        if (p->kind != q->kind)
            return;
        switch (p->kind) {
        case CPOM_KIND_FLOAT:
        case CPOM_KIND_INT:
        case CPOM_KIND_BOOL:
        case CPOM_KIND_UINT:
            p->a.scalar_size = std::min(p->a.scalar_size, q->a.scalar_size);
            return;
        case CPOM_KIND_MATRIX:
            p->e = std::min(p->e, q->e);
            return;
        case CPOM_KIND_ARRAY:
            p->e = std::min(p->e, q->e);
            p = p->a.element;
            q = q->a.element;
            continue;
        case CPOM_KIND_STRUCT:
            if (cpomp_has_members(p) && cpomp_has_members(q))
                for (uint32_t i = 0; i < std::min(p->a.member_count, q->a.member_count); i++)
                    cpom_symbol_merge_usage(p->c.members[i], q->c.members[i]);
            return;
        case CPOM_KIND_BLOCK: {
            if (!cpomp_has_members(p) || !cpomp_has_members(q))
                return;
            // Point size and its capture copy pair only with their own kind;
            // an unpaired member of p leaves q's member for the next one.
            uint32_t j = 0;
            // With position, point size and clip distance in p, and position and clip distance in
            // q, the positions pair, point size is passed over, and clip distance pairs with q's
            // second member.
            for (uint32_t i = 0; i < p->a.member_count && j < q->a.member_count; i++) {
                cpom_symbol *pm = p->c.members[i];
                const cpom_symbol *qm = q->c.members[j];
                bool special =
                    pm->semantics == CPOM_SEMANTICS_POINT_SIZE || pm->semantics == CPOM_SEMANTICS_XFB_POINT_SIZE;
                if (special && qm->semantics != pm->semantics)
                    continue;
                cpom_symbol_merge_usage(pm, qm);
                j++;
            }
            return;
        }
        default:
            return;
        }
    }
}

void cpom_symbol_set_block_index(cpom_symbol *s, int32_t index)
{
    // Set on every nested record, so a member found on its own still tells which block it belongs
    // to.
    s->block_index = index;
    if (s->kind == CPOM_KIND_ARRAY)
        cpom_symbol_set_block_index(s->a.element, index);
    else if (cpomp_has_members(s))
        for (uint32_t i = 0; i < s->a.member_count; i++)
            cpom_symbol_set_block_index(s->c.members[i], index);
}

uint32_t cpom_symbol_list_order_active_first(cctx_device_context *ctx, cpom_symbol_list *list)
{
    if (list->fill < 2)
        return 0;
    std::vector<const cpom_symbol_list_entry *> order;
    order.reserve(list->fill);
    for (int group = 0; group < 3; group++)
        for (uint64_t i = 0; i < list->fill; i++) {
            const cpom_symbol *s = list->entries[i].symbol;
            // Used symbols form group 0, unused ones group 1 and unused internal ones group 2.
            // Each symbol falls in exactly one group, so the three passes collect every entry once
            // and keep the original order inside a group.
            int g = s->used_mask != 0 ? 0 : (cpom_name_has_prefix(s->name, "gl_vexa") ? 2 : 1);
            if (g == group)
                order.push_back(&list->entries[i]);
        }
    return cpomp_reorder(ctx, list, order);
}

uint32_t cpom_symbol_list_order_interface(cctx_device_context *ctx, cpom_symbol_list *list)
{
    if (list->fill < 2)
        return 0;
    std::vector<const cpom_symbol_list_entry *> located, named, builtin;
    for (uint64_t i = 0; i < list->fill; i++) {
        const cpom_symbol *s = list->entries[i].symbol;
        // A location outranks the name, so a symbol with the built-in prefix and a location still
        // sorts among the located ones.
        if (s->location != -1)
            located.push_back(&list->entries[i]);
        else if (cpom_name_has_prefix(s->name, "gl_"))
            builtin.push_back(&list->entries[i]);
        else
            named.push_back(&list->entries[i]);
    }
    // A stable sort keeps entries with equal locations in their original order, so the result
    // doesn't vary between runs.
    std::stable_sort(located.begin(), located.end(),
                     [](const cpom_symbol_list_entry *a, const cpom_symbol_list_entry *b) {
                         return a->symbol->location < b->symbol->location;
                     });
    std::stable_sort(named.begin(), named.end(), [](const cpom_symbol_list_entry *a, const cpom_symbol_list_entry *b) {
        return cpomp_name_less(a->symbol->name != nullptr ? a->symbol->name : "",
                               b->symbol->name != nullptr ? b->symbol->name : "");
    });
    located.insert(located.end(), named.begin(), named.end());
    // Built-ins keep their original order at the end: locations 3 and 0, names b and a, and one
    // built-in come out as 0, 3, a, b and the built-in.
    located.insert(located.end(), builtin.begin(), builtin.end());
    return cpomp_reorder(ctx, list, located);
}

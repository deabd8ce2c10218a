// Questions about symbol trees: kinds below arrays, counts of components,
// slots and leaves, type equality between stages, and the propagations that
// make members see their parent's stages and semantics.

#include <string.h>

#include "programs/link/vexa_cpom_symbol.h"

namespace {

// Relies on FLOAT, INT, BOOL and UINT being the consecutive kinds 1 to 4; a new kind numbered
// between them would be taken for a scalar or vector, and its field b for a width.
bool cpomp_is_basic(uint32_t kind)
{
    return kind >= CPOM_KIND_FLOAT && kind <= CPOM_KIND_UINT;
}

bool cpomp_has_members(const cpom_symbol *s)
{
    return s->kind == CPOM_KIND_STRUCT || s->kind == CPOM_KIND_BLOCK;
}

// Only meaningful for structures and blocks: c is a union, so on an array or matrix the pointer
// test would read the array size or row count instead. A NULL member list counts as empty, which
// spares the loops below a test of their own.
uint32_t cpomp_member_count(const cpom_symbol *s)
{
    return s->c.members != nullptr ? s->a.member_count : 0;
}

// Depth-first sum with arrays multiplying; `leaf` answers for every node
// that is neither an array nor has members. Saturates at UINT32_MAX.
template <typename Leaf> uint32_t cpomp_count(const cpom_symbol *s, Leaf leaf)
{
    // Array levels are folded into one factor before the members are visited. Components of an
    // array of 3 structures {vec4, mat3} come to 3 * (4 + 9) = 39. An unsized array has size 0 and
    // so brings its whole subtree to 0.
    uint32_t factor = 1;
    while (s->kind == CPOM_KIND_ARRAY) {
        factor = cpom_saturating_mul(factor, s->c.array_size);
        s = s->a.element;
    }
    if (!cpomp_has_members(s))
        return cpom_saturating_mul(factor, leaf(s));
    // The sum is 64 bits wide because each member may itself return UINT32_MAX. The loop stops
    // once the sum reaches that value, so it stays below 2^33 and is clamped only once, at the
    // end.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < cpomp_member_count(s) && sum < UINT32_MAX; i++)
        sum += cpomp_count(s->c.members[i], leaf);
    return cpom_saturating_mul(factor, sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum));
}

struct cpomp_builtin_row {
    uint32_t semantics;
    uint32_t kind;
    uint32_t scalar_size;
    int32_t vector_size;
    uint8_t integer_storage;
    uint8_t aux_qualifier;
    uint8_t slot;
};

constexpr cpomp_builtin_row cpomp_builtins[] = {
    {CPOM_SEMANTICS_FRONT_FACING, CPOM_KIND_FLOAT, 1, 1, 1, 10, 5},
    {CPOM_SEMANTICS_POINT_COORD, CPOM_KIND_FLOAT, 1, 2, 0, 10, 5},
    {CPOM_SEMANTICS_FRAG_COORD, CPOM_KIND_FLOAT, 2, 4, 0, 9, 5},
    {CPOM_SEMANTICS_HELPER_INVOCATION, CPOM_KIND_FLOAT, 1, 1, 1, 10, 5},
    {CPOM_SEMANTICS_FRAG_DEPTH, CPOM_KIND_FLOAT, 1, 1, 0, 0, 5},
};

} // namespace

bool cpom_names_equal(const char *a, const char *b)
{
    // Two NULL names are equal, a NULL and a real name are not. Names that differ only after
    // CPOM_NAME_COMPARE_LIMIT characters count as equal.
    if (a == nullptr || b == nullptr)
        return a == b;
    return strncmp(a, b, CPOM_NAME_COMPARE_LIMIT) == 0;
}

bool cpom_name_has_prefix(const char *name, const char *prefix)
{
    return name != nullptr && strncmp(name, prefix, strlen(prefix)) == 0;
}

// Arrays are descended by looping, members by recursion, so location, kind and semantics are
// compared again at every level reached.
bool cpom_symbol_types_match(const cpom_symbol *a, const cpom_symbol *b)
{
    for (;;) {
        if (a->location != b->location || a->kind != b->kind)
            return false;
        // CPOM_SEMANTICS_ANY on either side acts as a wildcard, but only for this comparison; the
        // locations and kinds must still agree.
        if (a->semantics != b->semantics && a->semantics != CPOM_SEMANTICS_ANY && b->semantics != CPOM_SEMANTICS_ANY)
            return false;
        switch (a->kind) {
        case CPOM_KIND_FLOAT:
        case CPOM_KIND_INT:
        case CPOM_KIND_BOOL:
        case CPOM_KIND_UINT:
            return true;
        case CPOM_KIND_SAMPLER:
            return a->sampler_type == b->sampler_type;
        case CPOM_KIND_MATRIX:
            return a->a.column_kind == b->a.column_kind && a->b == b->b && a->c.rows == b->c.rows &&
                   a->f.matrix.row_major == b->f.matrix.row_major;
        case CPOM_KIND_ATOMIC_COUNTER:
            return a->a.counter_offset == b->a.counter_offset;
        case CPOM_KIND_ARRAY:
            // An unsized array matches only another unsized one, since both hold size 0.
            if (a->c.array_size != b->c.array_size)
                return false;
            a = a->a.element;
            b = b->a.element;
            continue;
        case CPOM_KIND_STRUCT:
        case CPOM_KIND_BLOCK: {
            uint32_t n = cpomp_member_count(a);
            if (n != cpomp_member_count(b))
                return false;
            // Members are paired by position and their names are not compared, so the same members
            // in another order match only if their types happen to line up.
            for (uint32_t i = 0; i < n; i++)
                if (!cpom_symbol_types_match(a->c.members[i], b->c.members[i]))
                    return false;
            return true;
        }
        default:
            return false;
        }
    }
}

uint32_t cpom_saturating_mul(uint32_t a, uint32_t b)
{
    // The product of two 32-bit values always fits in 64 bits, so the test sees the true result:
    // 65536 * 65536 gives 2^32 and returns UINT32_MAX rather than 0.
    uint64_t p = uint64_t(a) * b;
    return p > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(p);
}

bool cpom_sampler_type_takes_two(uint32_t sampler_type)
{
    // Bit 7 is a separate flag and is cleared first, so 63 and 191 (63 with the flag) give the
    // same answer.
    uint32_t t = sampler_type & ~0x80u;
    return (t >= 63 && t <= 68) || t == 71 || t == 74;
}

uint32_t cpom_saturating_add(uint32_t a, uint32_t b)
{
    // Unsigned addition wraps exactly when the result is smaller than an operand: UINT32_MAX + 2
    // gives 1, which is below a.
    return a + b < a ? UINT32_MAX : a + b;
}

uint32_t cpom_symbol_count_leaves(const cpom_symbol *s)
{
    return cpomp_count(s, [](const cpom_symbol *leaf) -> uint32_t {
        // An unused sampler adds nothing, while leaves of other kinds count even when unused. The
        // mask read is the leaf's own, so the usage of an enclosing array or structure matters
        // only once cpom_symbol_propagate_masks has carried it down.
        return leaf->kind == CPOM_KIND_SAMPLER ? (leaf->used_mask != 0 ? 1u : 0u) : 1u;
    });
}

uint32_t cpom_symbol_component_count(const cpom_symbol *s)
{
    return cpomp_count(s, [](const cpom_symbol *leaf) -> uint32_t {
        if (cpomp_is_basic(leaf->kind))
            return static_cast<uint32_t>(leaf->b);
        if (leaf->kind == CPOM_KIND_MATRIX)
            return static_cast<uint32_t>(leaf->b) * leaf->c.rows;
        // Samplers and atomic counters hold no components.
        return 0;
    });
}

uint32_t cpom_symbol_slot_count(const cpom_symbol *s)
{
    return cpomp_count(s, [](const cpom_symbol *leaf) -> uint32_t {
        // A scalar or vector takes one slot whatever its width, and a matrix one per column,
        // row-major or not. An array of 2 structures {vec3, mat4} takes 2 * (1 + 4) = 10.
        if (cpomp_is_basic(leaf->kind))
            return 1;
        if (leaf->kind == CPOM_KIND_MATRIX)
            return static_cast<uint32_t>(leaf->b);
        return 0;
    });
}

void cpom_type_get_matrix_size(const cpom_symbol *s, uint32_t *columns, uint32_t *rows)
{
    *columns = static_cast<uint32_t>(s->b);
    *rows = s->c.rows;
}

uint32_t cpom_symbol_get_semantics(const cpom_symbol *s)
{
    return s->semantics;
}

bool cpom_symbol_is_active_leaf(const cpom_symbol *s)
{
    if (s->used_mask == 0)
        return false;
    while (s->kind == CPOM_KIND_ARRAY) {
        if (s->used_mask == 0)
            return false;
        s = s->a.element;
    }
    // Arrays are looked through, so a used array of vectors is one active leaf; a structure or
    // block, or an array of them, is not.
    return !cpomp_has_members(s);
}

const char *cpom_symbol_kind_name(const cpom_symbol *s)
{
    switch (s->kind) {
    case CPOM_KIND_FLOAT:
        return "floating-point";
    case CPOM_KIND_INT:
    case CPOM_KIND_UINT:
        return "integer";
    case CPOM_KIND_BOOL:
        return "boolean";
    case CPOM_KIND_SAMPLER:
        return "sampler";
    case CPOM_KIND_STRUCT:
        return "structure";
    case CPOM_KIND_MATRIX:
        return "matrix";
    case CPOM_KIND_ARRAY:
        return "array";
    case CPOM_KIND_ATOMIC_COUNTER:
        return "atomic counter";
    case CPOM_KIND_BLOCK:
        return "interface block";
    default:
        return "unknown";
    }
}

const cpom_symbol *cpom_symbol_strip_arrays(const cpom_symbol *s)
{
    uint32_t count;
    return cpom_symbol_strip_arrays_count(s, &count);
}

const cpom_symbol *cpom_symbol_strip_arrays_count(const cpom_symbol *s, uint32_t *count)
{
    *count = 1;
    // The NULL test lets callers pass on a failed lookup and get NULL back.
    while (s != nullptr && s->kind == CPOM_KIND_ARRAY) {
        *count *= s->c.array_size;
        s = s->a.element;
    }
    return s;
}

const cpom_symbol *cpom_symbol_innermost_array(const cpom_symbol *s)
{
    // For a [2][3] array this returns the [3] level, whose element is no longer an array. A symbol
    // that is not an array comes back unchanged.
    while (s->kind == CPOM_KIND_ARRAY && s->a.element->kind == CPOM_KIND_ARRAY)
        s = s->a.element;
    return s;
}

bool cpom_symbol_is_block(const cpom_symbol *s)
{
    // The symbol must not be NULL: stripping would hand the NULL back and its kind is read at
    // once.
    return cpom_symbol_strip_arrays(s)->kind == CPOM_KIND_BLOCK;
}

bool cpom_symbol_is_counter_array(const cpom_symbol *s)
{
    return s->kind == CPOM_KIND_ARRAY && cpom_symbol_strip_arrays(s)->kind == CPOM_KIND_ATOMIC_COUNTER;
}

// Fields not written here keep their contents, which is why the record must arrive zeroed.
void cpom_symbol_init_builtin(uint32_t semantics, cpom_symbol *out)
{
    out->address = -1;
    out->location = -1;
    out->block_index = -1;
    out->binding = -1;
    for (int32_t &v : out->stage_values)
        v = 0;
    out->location_count = 1;
    out->size_value = 1;
    // Semantics without a row in the table leave the kind at 0 and the masks at 1. A matching row
    // replaces the mask with its slot's bit, 1 << 5 = 32.
    uint8_t mask = 1;
    for (const cpomp_builtin_row &row : cpomp_builtins) {
        if (row.semantics != semantics)
            continue;
        out->kind = row.kind;
        out->a.scalar_size = row.scalar_size;
        out->b = row.vector_size;
        out->c.basic.integer_storage = row.integer_storage;
        out->c.basic.aux_qualifier = row.aux_qualifier;
        out->semantics = row.semantics;
        mask = static_cast<uint8_t>(1u << row.slot);
    }
    out->used_mask = mask;
    out->storage_mask = mask;
    out->declared_mask = mask;
}

void cpom_symbol_propagate_masks(cpom_symbol *s)
{
    // Masks are added, not replaced, so a child keeps bits of its own: 0x20 from the parent and
    // 0x02 in the child give 0x22. The child is updated before the recursion so that deeper levels
    // receive the combined bits.
    auto pass_down = [s](cpom_symbol *child) {
        child->used_mask |= s->used_mask;
        child->storage_mask |= s->storage_mask;
        child->referenced_mask |= s->referenced_mask;
        child->declared_mask |= s->declared_mask;
        cpom_symbol_propagate_masks(child);
    };
    if (s->kind == CPOM_KIND_ARRAY)
        pass_down(s->a.element);
    else if (cpomp_has_members(s))
        for (uint32_t i = 0; i < cpomp_member_count(s); i++)
            pass_down(s->c.members[i]);
}

void cpom_symbol_propagate_semantics(cpom_symbol *s)
{
    // Unlike the masks, semantics overwrite the child's value. Run on a block with
    // CPOM_SEMANTICS_USER, this erases a member's CPOM_SEMANTICS_POSITION, and
    // cpom_block_find_position_member no longer finds it.
    auto pass_down = [s](cpom_symbol *child) {
        child->semantics = s->semantics;
        cpom_symbol_propagate_semantics(child);
    };
    if (s->kind == CPOM_KIND_ARRAY)
        pass_down(s->a.element);
    else if (cpomp_has_members(s))
        for (uint32_t i = 0; i < cpomp_member_count(s); i++)
            pass_down(s->c.members[i]);
}

// Takes the block itself, not an array of blocks, because the member list is read without checking
// the kind.
uint32_t cpom_block_unsized_array_stride(const cpom_symbol *block)
{
    uint32_t n = cpomp_member_count(block);
    if (n == 0)
        return 0;
    // Only the last member is examined. A size of 0 marks it as unsized, and its e field then
    // holds the element size; a result of 0 means there is no such array.
    const cpom_symbol *last = block->c.members[n - 1];
    if (last->kind != CPOM_KIND_ARRAY || last->c.array_size != 0)
        return 0;
    return static_cast<uint32_t>(last->e);
}

cpom_symbol *cpom_symbol_find_member_by_semantics(const cpom_symbol *s, uint32_t semantics)
{
    // Searches direct members only and returns the first match. Arrays are not looked through, so
    // an array of blocks gives NULL.
    if (!cpomp_has_members(s))
        return nullptr;
    for (uint32_t i = 0; i < cpomp_member_count(s); i++)
        if (s->c.members[i]->semantics == semantics)
            return s->c.members[i];
    return nullptr;
}

cpom_symbol *cpom_block_find_position_member(const cpom_symbol *s)
{
    if (s->kind != CPOM_KIND_BLOCK)
        return nullptr;
    // CPOM_SEMANTICS_POSITION wins wherever it stands among the members; the transform-feedback
    // position is tried only when it is absent.
    cpom_symbol *m = cpom_symbol_find_member_by_semantics(s, CPOM_SEMANTICS_POSITION);
    return m != nullptr ? m : cpom_symbol_find_member_by_semantics(s, CPOM_SEMANTICS_XFB_POSITION);
}

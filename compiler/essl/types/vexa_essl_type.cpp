/*
 * Creates type records in a compile's pool and answers questions about them: names, sampler and
 * image classes, equality, and slot, scalar, sampler and image counts. Composite types reach their
 * part through element, structs and blocks list theirs through members, and the queries walk these
 * links down to a leaf. Questions about a kind number go through one static table. What size and
 * precision hold depends on the kind, so the kind has to be known before either is read.
 */
#include "compiler/essl/types/vexa_essl_type.h"

#include <string.h>

#include "compiler/essl/types/vexa_essl_qualifiers.h"

namespace {

struct essl_ptype_kind_entry {
    const char *name;
    uint8_t is_image;
    uint8_t is_sampler;
    uint8_t carries_precision;
    uint8_t precision_qualifiable;
};

constexpr bool essl_pin(uint32_t kind, uint32_t low, uint32_t high)
{
    return kind >= low && kind <= high;
}

constexpr bool essl_pkind_is_image(uint32_t kind)
{
    return essl_pin(kind, 49, 60) || essl_pin(kind, 80, 85);
}

// The ranges have holes: 45 is the interface block and 48 the atomic counter. The table's flags
// are derived from these ranges, so a new sampler kind needs a change here as well as a table row.
constexpr bool essl_pkind_is_sampler(uint32_t kind)
{
    return essl_pin(kind, 4, 9) || essl_pin(kind, 27, 44) || kind == 46 || kind == 47 || kind == 61 || kind == 62 ||
           kind == 78 || kind == 79 || essl_pin(kind, 86, 93);
}

constexpr essl_ptype_kind_entry essl_pentry(uint32_t kind, const char *name)
{
    // carries_precision is wider than precision_qualifiable: the bool and mat entries have the
    // first flag but not the second.
    return {name, essl_pkind_is_image(kind), essl_pkind_is_sampler(kind),
            !(kind == ESSL_TYPE_UNKNOWN || kind == ESSL_TYPE_STRUCT || kind == ESSL_TYPE_ARRAY ||
              kind == ESSL_TYPE_INTERFACE_BLOCK || kind == ESSL_TYPE_VOID || kind == ESSL_TYPE_UNSIZED_ARRAY),
            kind == ESSL_TYPE_FLOAT || kind == ESSL_TYPE_INT || kind == ESSL_TYPE_ATOMIC_UINT ||
                essl_pkind_is_sampler(kind) || essl_pkind_is_image(kind)};
}

// Three runs: kinds 0-12, 27-62 and 78-96.
#define ESSL_PRUN2_BASE 27u
#define ESSL_PRUN3_BASE 78u
#define ESSL_PRUN1_END 13u
#define ESSL_PRUN2_END 63u
#define ESSL_PLAST_KIND 96u

// Position matters: essl_ptype_kind finds an entry by its place, while the number given to
// essl_pentry only sets the flags. A row out of order would give wrong answers for its neighbours,
// and the assertion below checks the count, 13 + 36 + 19 = 68, but not the order.
const essl_ptype_kind_entry essl_ptype_kinds[] = {
    essl_pentry(0, "unknown"),
    essl_pentry(1, "float"),
    essl_pentry(2, "int"),
    essl_pentry(3, "bool"),
    essl_pentry(4, "sampler1D"),
    essl_pentry(5, "sampler2D"),
    essl_pentry(6, "sampler3D"),
    essl_pentry(7, "samplerCube"),
    essl_pentry(8, "sampler2DShadow"),
    essl_pentry(9, "samplerExternalOES"),
    essl_pentry(10, "struct"),
    essl_pentry(11, "mat"),
    essl_pentry(12, "array"),
    essl_pentry(27, "sampler1DShadow"),
    essl_pentry(28, "sampler1DArray"),
    essl_pentry(29, "sampler2DArray"),
    essl_pentry(30, "samplerCubeArray"),
    essl_pentry(31, "sampler2DMSArray"),
    essl_pentry(32, "sampler1DArrayShadow"),
    essl_pentry(33, "sampler2DArrayShadow"),
    essl_pentry(34, "samplerCubeArrayShadow"),
    essl_pentry(35, "isampler2D"),
    essl_pentry(36, "usampler2D"),
    essl_pentry(37, "sampler2DMS"),
    essl_pentry(38, "samplerCubeShadow"),
    essl_pentry(39, "isampler3D"),
    essl_pentry(40, "isamplerCube"),
    essl_pentry(41, "isampler2DArray"),
    essl_pentry(42, "usampler3D"),
    essl_pentry(43, "usamplerCube"),
    essl_pentry(44, "usampler2DArray"),
    essl_pentry(45, "interface_block"),
    essl_pentry(46, "isampler2DMS"),
    essl_pentry(47, "usampler2DMS"),
    essl_pentry(48, "atomic_uint"),
    essl_pentry(49, "image2D"),
    essl_pentry(50, "iimage2D"),
    essl_pentry(51, "uimage2D"),
    essl_pentry(52, "image2DArray"),
    essl_pentry(53, "iimage2DArray"),
    essl_pentry(54, "uimage2DArray"),
    essl_pentry(55, "image3D"),
    essl_pentry(56, "iimage3D"),
    essl_pentry(57, "uimage3D"),
    essl_pentry(58, "imageCube"),
    essl_pentry(59, "iimageCube"),
    essl_pentry(60, "uimageCube"),
    essl_pentry(61, "isampler2DMSArray"),
    essl_pentry(62, "usampler2DMSArray"),
    essl_pentry(78, "isamplerCubeArray"),
    essl_pentry(79, "usamplerCubeArray"),
    essl_pentry(80, "imageCubeArray"),
    essl_pentry(81, "iimageCubeArray"),
    essl_pentry(82, "uimageCubeArray"),
    essl_pentry(83, "imageBuffer"),
    essl_pentry(84, "uimageBuffer"),
    essl_pentry(85, "iimageBuffer"),
    essl_pentry(86, "samplerBuffer"),
    essl_pentry(87, "isamplerBuffer"),
    essl_pentry(88, "usamplerBuffer"),
    essl_pentry(89, "__samplerExternal2DY2YEXT"),
    essl_pentry(90, "isampler1D"),
    essl_pentry(91, "usampler1D"),
    essl_pentry(92, "isampler1DArray"),
    essl_pentry(93, "usampler1DArray"),
    essl_pentry(94, "void"),
    essl_pentry(95, "unresolved array"),
    essl_pentry(96, "yuvCscStandardEXT"),
};
static_assert(sizeof(essl_ptype_kind_entry) * 68 == sizeof(essl_ptype_kinds), "68 named kinds");

// Kinds outside the three runs (the unused 13-26 and 63-77, and anything past
// 96) read as "unknown" instead of landing on a neighbouring run's entry.
const essl_ptype_kind_entry &essl_ptype_kind(uint32_t kind)
{
    if (kind < ESSL_PRUN1_END)
        return essl_ptype_kinds[kind];
    // Kind 27 gives 27 - 27 + 13 = 13, the first entry after run one, and kind 62 gives 48.
    // Without the lower-bound test, kind 20 would wrap round to index 6 and read as a sampler.
    if (kind < ESSL_PRUN2_END)
        return kind >= ESSL_PRUN2_BASE ? essl_ptype_kinds[kind - ESSL_PRUN2_BASE + ESSL_PRUN1_END]
                                       : essl_ptype_kinds[0];
    // The third run starts at 13 + 63 - 27 = 49, so kind 78 lands on 49 and kind 96 on 67, the
    // last entry.
    if (kind >= ESSL_PRUN3_BASE && kind <= ESSL_PLAST_KIND)
        return essl_ptype_kinds[kind - ESSL_PRUN3_BASE + (ESSL_PRUN1_END + ESSL_PRUN2_END - ESSL_PRUN2_BASE)];
    return essl_ptype_kinds[0];
}

// Below every array level, but not into matrices.
const essl_type *essl_ptype_skip_arrays(const essl_type *type)
{
    // An unsized array ends the walk, so essl_type_is_sampler and essl_type_is_image give 0 for
    // one, whatever its elements are.
    while (type->kind == ESSL_TYPE_ARRAY && type->element != nullptr)
        type = type->element;
    return type;
}

bool essl_ptype_has_members(uint32_t kind)
{
    return kind == ESSL_TYPE_STRUCT || kind == ESSL_TYPE_INTERFACE_BLOCK;
}

uint64_t essl_psat_mul(uint64_t a, uint64_t b)
{
    uint64_t r;
    // The maximum stands for too large to count. Four nested arrays of 65536 would wrap to 0 at
    // the fourth multiplication; here they give UINT64_MAX. A factor of 0 still gives 0.
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t essl_psat_add(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Walks arrays (multiplying), struct members (summing) and counts leaves;
// matrices and member-less structs give 0 unless `leaf` is asked for them.
template <typename Leaf> uint64_t essl_pcount_leaves(const essl_type *type, Leaf leaf)
{
    // A struct holding sampler2D s[3] and one samplerCube, in an array of 2, counts as 2 * (3 + 1)
    // = 8 samplers.
    if (type->kind == ESSL_TYPE_ARRAY)
        return type->element == nullptr ? 0 : essl_psat_mul(type->size.count, essl_pcount_leaves(type->element, leaf));
    if (type->kind == ESSL_TYPE_STRUCT) {
        uint64_t sum = 0;
        for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
            if (m->type != nullptr)
                sum = essl_psat_add(sum, essl_pcount_leaves(m->type, leaf));
        return sum;
    }
    if (type->kind == ESSL_TYPE_MATRIX)
        return 0;
    // Unsized arrays and interface blocks also end here. Their own kinds are neither sampler nor
    // image, so both counters give 0 for them without looking inside.
    return leaf(type) ? 1 : 0;
}

} // namespace

// ---- creation ----

essl_type *essl_type_alloc(cmpbep_pool *pool)
{
    return static_cast<essl_type *>(cmpbep_pool_alloc(pool, sizeof(essl_type)));
}

// Writes four fields only. element has to come out of the pool as null, because
// essl_type_get_innermost follows it until it is.
essl_type *essl_type_new_basic(cmpbep_pool *pool, uint32_t kind, uint32_t vector_size, uint32_t precision,
                               uint32_t is_unsigned)
{
    essl_type *type = essl_type_alloc(pool);
    if (type == nullptr)
        return nullptr;
    type->kind = kind;
    type->vector_size = static_cast<uint8_t>(vector_size);
    type->precision = precision;
    type->is_unsigned = is_unsigned;
    return type;
}

essl_type *essl_type_new_opaque(essl_type_store *store, uint32_t kind, uint8_t unique)
{
    essl_type *type = essl_type_new_basic(store->pool, kind, 1, 0, 0);
    if (type != nullptr)
        type->unique = unique;
    return type;
}

// Matrices, arrays and unsized arrays: one declaration's element makes the
// whole type belong to it.
static essl_type *essl_ptype_new_composite(cmpbep_pool *pool, uint32_t kind, essl_type *element)
{
    essl_type *type = essl_type_alloc(pool);
    if (type == nullptr)
        return nullptr;
    type->kind = kind;
    type->element = element;
    type->unique = element != nullptr ? element->unique : 0;
    return type;
}

// A matrix is stored by columns: for three columns of a two-component vector, size.count is 3 and
// the row count, 2, is read from the column's vector_size.
essl_type *essl_type_new_matrix(cmpbep_pool *pool, essl_type *column, uint32_t columns)
{
    essl_type *type = essl_ptype_new_composite(pool, ESSL_TYPE_MATRIX, column);
    if (type != nullptr)
        type->size.count = columns;
    return type;
}

essl_type *essl_type_new_array(cmpbep_pool *pool, essl_type *element, uint32_t count)
{
    essl_type *type = essl_ptype_new_composite(pool, ESSL_TYPE_ARRAY, element);
    if (type != nullptr)
        type->size.count = count;
    return type;
}

// The size expression takes the place of the count, so size.count means nothing for this kind
// until the size is resolved.
essl_type *essl_type_new_unsized_array(cmpbep_pool *pool, essl_type *element, essl_node *size_expression)
{
    essl_type *type = essl_ptype_new_composite(pool, ESSL_TYPE_UNSIZED_ARRAY, element);
    if (type != nullptr)
        type->size.expression = size_expression;
    return type;
}

essl_type *essl_type_clone(cmpbep_pool *pool, const essl_type *type)
{
    essl_type *copy = essl_type_alloc(pool);
    // The copy is shallow: element and members still point to the original's records, so a change
    // to one of those shows through both types.
    if (copy != nullptr)
        *copy = *type;
    return copy;
}

// ---- queries ----

essl_type *essl_type_get_element_type(const essl_type *type)
{
    return type->element;
}

// Unlike essl_ptype_skip_arrays, this also passes through unsized arrays and matrices: an array of
// mat4 ends at the four-component column.
const essl_type *essl_type_get_innermost(const essl_type *type)
{
    while (type->element != nullptr)
        type = type->element;
    return type;
}

uint32_t essl_type_get_innermost_kind(const essl_type *type)
{
    return essl_type_get_innermost(type)->kind;
}

uint32_t essl_type_get_vector_size(const essl_type *type)
{
    return type->vector_size;
}

uint32_t essl_type_get_column_count(const essl_type *type)
{
    return type->size.count;
}

uint32_t essl_type_get_row_count(const essl_type *matrix)
{
    return matrix->element != nullptr ? matrix->element->vector_size : 0;
}

// For a struct or block this field holds the length of its name, so the result is a precision only
// where essl_type_carries_precision is true.
uint32_t essl_type_get_precision(const essl_type *type)
{
    return essl_type_get_innermost(type)->precision;
}

uint32_t essl_precision_scalar_size(uint32_t precision)
{
    // Low and unset precision give 4, the same as high; only medium is halved.
    return precision == ESSL_PRECISION_MEDIUM ? 2 : 4;
}

// vector_size is not looked at, so a vec4 passes as well as a float.
int essl_type_is_basic_scalar(const essl_type *type)
{
    return type->kind == ESSL_TYPE_FLOAT || type->kind == ESSL_TYPE_INT || type->kind == ESSL_TYPE_BOOL;
}

const char *essl_type_get_name(uint32_t kind)
{
    return essl_ptype_kind(kind).name;
}

int essl_type_is_sampler(const essl_type *type)
{
    return essl_ptype_kind(essl_ptype_skip_arrays(type)->kind).is_sampler;
}

int essl_type_is_image(const essl_type *type)
{
    return essl_ptype_kind(essl_ptype_skip_arrays(type)->kind).is_image;
}

int essl_type_kind_is_sampler(uint32_t kind)
{
    return essl_ptype_kind(kind).is_sampler;
}

int essl_type_kind_is_image(uint32_t kind)
{
    return essl_ptype_kind(kind).is_image;
}

int essl_type_carries_precision(const essl_type *type)
{
    return essl_ptype_kind(essl_type_get_innermost_kind(type)).carries_precision;
}

int essl_type_kind_precision_qualifiable(uint32_t kind)
{
    return essl_ptype_kind(kind).precision_qualifiable;
}

int essl_type_kind_is_layered_image(uint32_t kind)
{
    return essl_pin(kind, 52, 54) || kind == 61 || kind == 62 || essl_pin(kind, 78, 82);
}

int essl_type_kind_is_layered_or_cube_image(uint32_t kind)
{
    return essl_pin(kind, 52, 54) || essl_pin(kind, 58, 62) || essl_pin(kind, 78, 82);
}

// Counts direct members, a nested struct as one. An interface block gives 0 although it has a
// member list.
uint32_t essl_type_get_member_count(const essl_type *type)
{
    if (type->kind != ESSL_TYPE_STRUCT)
        return 0;
    uint32_t count = 0;
    for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
        count++;
    return count;
}

// Operator numbers of the syntax tree's whole-value comparisons.
static uint32_t essl_ptype_comparison(const essl_type *type, bool equal)
{
    // The pairs follow no common order: equality has the higher number for float (41 over 40) and
    // for int and bool (42 over 39) but the lower one elsewhere, so neither can be computed from
    // the other. Only the outermost kind decides, so a vector gets its scalar's number.
    switch (type->kind) {
    case ESSL_TYPE_FLOAT:
        return equal ? 41 : 40;
    case ESSL_TYPE_INT:
    case ESSL_TYPE_BOOL:
        return equal ? 42 : 39;
    case ESSL_TYPE_MATRIX:
        return equal ? 43 : 44;
    case ESSL_TYPE_STRUCT:
        return equal ? 45 : 46;
    case ESSL_TYPE_ARRAY:
        return equal ? 47 : 48;
    default:
        return equal ? 23 : 24;
    }
}

uint32_t essl_type_equal_operator(const essl_type *type)
{
    return essl_ptype_comparison(type, true);
}

uint32_t essl_type_not_equal_operator(const essl_type *type)
{
    return essl_ptype_comparison(type, false);
}

// Structs (and blocks) are one type exactly when they are one declaration:
// same scope and same name; members are not compared.
static bool essl_ptype_same_declaration(const essl_type *a, const essl_type *b)
{
    // For these kinds precision is the length of the name. Comparing it first keeps memcmp within
    // both names. Two distinct records without names never match.
    return a->scope == b->scope && a->size.name != nullptr && b->size.name != nullptr && a->precision == b->precision &&
           memcmp(a->size.name, b->size.name, a->precision) == 0;
}

// Walks both types in step, one element level per turn, until a difference, a leaf or a
// declaration decides. Signed and unsigned integers share a kind, so they are equal unless
// ESSL_TYPE_EQUAL_SIGNEDNESS is given.
int essl_type_equal(const essl_type *a, const essl_type *b, uint32_t flags)
{
    const bool unsized_matches = (flags & ESSL_TYPE_EQUAL_UNSIZED_MATCHES) != 0;
    // Identical pointers end the walk early; this also covers two chains that run out together,
    // since both are then null.
    while (a != b) {
        if (a == nullptr || b == nullptr)
            return 0;
        if (a->kind != b->kind) {
            const bool array_pair = (a->kind == ESSL_TYPE_ARRAY && b->kind == ESSL_TYPE_UNSIZED_ARRAY) ||
                                    (a->kind == ESSL_TYPE_UNSIZED_ARRAY && b->kind == ESSL_TYPE_ARRAY);
            // With the flag set, a sized and an unsized array match whatever the count, and the
            // walk goes on to compare their elements.
            if (!unsized_matches || !array_pair)
                return 0;
        } else if (a->kind == ESSL_TYPE_MATRIX || a->kind == ESSL_TYPE_ARRAY) {
            if (a->size.count != b->size.count)
                return 0;
        } else if (a->kind == ESSL_TYPE_UNSIZED_ARRAY) {
            // Two open sizes are compared as nodes, not values: separate expressions that would
            // both yield 4 still differ.
            if (!unsized_matches && a->size.expression != b->size.expression)
                return 0;
        } else if (essl_ptype_has_members(a->kind)) {
            return essl_ptype_same_declaration(a, b);
        } else {
            if ((flags & ESSL_TYPE_EQUAL_PRECISION) != 0 && a->precision != b->precision)
                return 0;
            if ((flags & ESSL_TYPE_EQUAL_SIGNEDNESS) != 0 && a->is_unsigned != b->is_unsigned)
                return 0;
            // mat3 and mat3x2 both have 3 columns and are told apart here, by column sizes 3 and
            // 2.
            return a->vector_size == b->vector_size;
        }
        a = a->element;
        b = b->element;
    }
    return 1;
}

// ---- counting ----

uint64_t essl_type_count(const essl_type *type, int count_scalars)
{
    // A struct of a mat3 and a float[2] has 3 + 2 = 5 slots, one for each column and array
    // element, and 9 + 2 = 11 scalars.
    switch (type->kind) {
    case ESSL_TYPE_ARRAY:
    case ESSL_TYPE_MATRIX:
        return type->element == nullptr
                   ? 0
                   : essl_psat_mul(type->size.count, essl_type_count(type->element, count_scalars));
    case ESSL_TYPE_UNSIZED_ARRAY:
        // No count yet: nothing to hold.
        return 0;
    case ESSL_TYPE_STRUCT:
    case ESSL_TYPE_INTERFACE_BLOCK: {
        uint64_t sum = 0;
        for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
            if (m->type != nullptr)
                sum = essl_psat_add(sum, essl_type_count(m->type, count_scalars));
        return sum;
    }
    default:
        return count_scalars ? type->vector_size : 1;
    }
}

uint64_t essl_type_get_slot_count(const essl_type *type)
{
    return essl_type_count(type, 0);
}

uint64_t essl_type_get_scalar_count(const essl_type *type)
{
    return essl_type_count(type, 1);
}

uint64_t essl_type_count_samplers(const essl_type *type, uint32_t kind_filter)
{
    return essl_pcount_leaves(type, [kind_filter](const essl_type *leaf) {
        // Filter 0 can stand for every sampler kind because kind 0 is the unknown type, which is
        // no sampler.
        return essl_type_kind_is_sampler(leaf->kind) && (kind_filter == 0 || kind_filter == leaf->kind);
    });
}

uint64_t essl_type_count_images(const essl_type *type)
{
    return essl_pcount_leaves(type, [](const essl_type *leaf) { return essl_type_kind_is_image(leaf->kind) != 0; });
}

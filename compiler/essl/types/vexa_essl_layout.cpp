/*
 * Computes alignment, size and member offsets of types under the std140, std430, shared and packed
 * layouts. Alignment and size are two recursions over elements and members; the size side uses the
 * alignment side to place members and round strides, and a mode passed down decides how trailing
 * padding counts. In location-counted address spaces a vector counts as 1 instead of its bytes.
 * Member offsets repeat the walk of the struct size, so the two have to stay in step.
 */
#include "compiler/essl/types/vexa_essl_layout.h"

namespace {

// PADDED rounds arrays and structs up to their alignment, LAST leaves out the padding behind the
// very last member or element, and COMPACT serves the packed layouts. For an array of two
// three-component vectors of 4-byte scalars, std430 gives 2 * 16 = 32 when PADDED and 16 + 12 = 28
// when LAST; packed gives 2 * 12 = 24.
enum essl_psize_mode { ESSL_PMODE_COMPACT, ESSL_PMODE_PADDED, ESSL_PMODE_LAST };

// Sums and products that overflow stick at UINT64_MAX, so a huge array cannot wrap round to a
// small size.
uint64_t essl_psat_add(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t essl_psat_mul(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// With x = 20 and a = 16 the rest is 4, and 20 + 12 gives 32. Alignment 0 occurs for a struct
// without members, whose largest alignment stays 0; returning 0 avoids a division by zero.
uint64_t essl_pround_up(uint64_t x, uint64_t a)
{
    if (a == 0) {
        return 0;
    }
    uint64_t rest = x % a;
    return rest == 0 ? x : essl_psat_add(x, a - rest);
}

int essl_pis_packed(uint32_t layout)
{
    return layout == ESSL_LAYOUT_PACKED || layout == ESSL_LAYOUT_PACKED_ALT;
}

int essl_pis_array(const essl_type *type)
{
    return type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY;
}

int essl_pis_struct(const essl_type *type)
{
    return type->kind == ESSL_TYPE_STRUCT || type->kind == ESSL_TYPE_INTERFACE_BLOCK;
}

// An unsized array is laid out with one element, as one declared without a count.
uint64_t essl_parray_count(const essl_type *type)
{
    return type->kind == ESSL_TYPE_ARRAY && type->size.count != 0 ? type->size.count : 1;
}

// Block members carry their own matrix layout; struct members take the one that applies.
uint32_t essl_pmember_row_major(const essl_type *owner, const essl_var_decl *member, uint32_t row_major)
{
    return owner->kind == ESSL_TYPE_INTERFACE_BLOCK ? member->qualifiers.row_major : row_major;
}

// Uniform, buffer and pixel-local-storage blocks in an array each have their own binding.
int essl_pis_block_array(const essl_type *type)
{
    const essl_type *element = type->element;
    return element != nullptr && element->kind == ESSL_TYPE_INTERFACE_BLOCK &&
           element->block_kind != ESSL_BLOCK_INPUT && element->block_kind != ESSL_BLOCK_OUTPUT;
}

uint64_t essl_pscalar_size(const essl_type *type)
{
    if (type->kind == ESSL_TYPE_MATRIX && type->element != nullptr) {
        return essl_precision_scalar_size(type->element->precision);
    }
    return essl_precision_scalar_size(type->precision);
}

uint64_t essl_palignment(const essl_type *type, uint32_t space, uint32_t row_major, uint32_t layout);

// The alignment before the type's own minimum is applied. std140 raises arrays, structs and
// matrices to at least 16, even a packed struct whose members all count as 1.
uint64_t essl_palignment_raw(const essl_type *type, uint32_t space, uint32_t row_major, uint32_t layout)
{
    int std140 = layout == ESSL_LAYOUT_STD140;
    if (essl_pis_array(type)) {
        uint64_t a = type->element != nullptr ? essl_palignment(type->element, space, row_major, layout) : 1;
        return std140 && a < 16 ? 16 : a;
    }
    if (essl_pis_struct(type)) {
        uint64_t largest = 1;
        for (const essl_var_decl *m = type->members; m != nullptr; m = m->next) {
            uint64_t a =
                type->packed ? 1 : essl_palignment(m->type, space, essl_pmember_row_major(type, m, row_major), layout);
            largest = a > largest ? a : largest;
        }
        return std140 && largest < 16 ? 16 : largest;
    }
    if (type->kind == ESSL_TYPE_MATRIX) {
        if (std140) {
            return 16;
        }
        if (row_major) {
            // A row holds one scalar per column, and three are aligned like four: with 4-byte
            // scalars, 3 columns give 16 and 2 give 8.
            uint64_t columns = type->size.count == 3 ? 4 : type->size.count;
            return essl_psat_mul(columns, essl_pscalar_size(type));
        }
        return type->element != nullptr ? essl_palignment(type->element, space, 0, layout) : 1;
    }
    uint64_t n = type->vector_size;
    if (n == 3) {
        n = 4;
    } else if (n >= 5 && n <= 7) {
        n = 8;
    } else if (n >= 9 && n <= 15) {
        n = 16;
    }
    return n * essl_pscalar_size(type);
}

uint64_t essl_palignment(const essl_type *type, uint32_t space, uint32_t row_major, uint32_t layout)
{
    if (!essl_pis_array(type) && !essl_pis_struct(type) && type->kind != ESSL_TYPE_MATRIX &&
        essl_address_space_is_location_counted(space)) {
        return 1;
    }
    uint64_t a = essl_palignment_raw(type, space, row_major, layout);
    if (type->min_align_log2 != 0) {
        // The minimum can only raise the alignment: min_align_log2 4 turns 8 into 16 and leaves 32
        // alone. The cap at 63 avoids a shift by the full width, which is undefined.
        uint64_t minimum = type->min_align_log2 >= 63 ? (uint64_t)1 << 63 : (uint64_t)1 << type->min_align_log2;
        a = a < minimum ? minimum : a;
    }
    return a;
}

uint64_t essl_psize(const essl_type *type, uint32_t space, uint32_t row_major, uint32_t layout, essl_psize_mode mode);

// Sizes the matrix as vectors of a given length, rows when row_major is set and columns otherwise.
// Only length 3 depends on the mode outside std140: a 3 by 3 matrix of 4-byte scalars takes 48
// padded or shared, 12 + 2 * 16 = 44 as LAST and 36 compact.
uint64_t essl_pmatrix_size(const essl_type *type, uint32_t space, uint32_t row_major, uint32_t layout,
                           essl_psize_mode mode)
{
    uint64_t columns = type->size.count;
    uint64_t rows = essl_type_get_row_count(type);
    uint64_t vectors = row_major ? rows : columns;
    uint64_t length = row_major ? columns : rows;
    if (essl_address_space_is_location_counted(space)) {
        return vectors;
    }
    uint64_t scalar = essl_pscalar_size(type);
    uint64_t sixteen = 4 * scalar;
    uint64_t twelve = 3 * scalar;
    if (layout == ESSL_LAYOUT_STD140) {
        return vectors * sixteen;
    }
    if (length != 3) {
        return vectors * length * scalar;
    }
    if (mode == ESSL_PMODE_PADDED || layout == ESSL_LAYOUT_SHARED) {
        return vectors * sixteen;
    }
    if (mode == ESSL_PMODE_LAST) {
        return vectors == 0 ? 0 : twelve + (vectors - 1) * sixteen;
    }
    return vectors * twelve;
}

uint64_t essl_parray_size(const essl_type *type, uint32_t space, uint32_t row_major, uint32_t layout,
                          essl_psize_mode mode)
{
    const essl_type *element = type->element;
    if (element == nullptr) {
        return 0;
    }
    uint64_t count = essl_parray_count(type);
    if (type->kind != ESSL_TYPE_ARRAY || type->size.count == 0) {
        mode = mode == ESSL_PMODE_LAST ? ESSL_PMODE_PADDED : mode;
    }
    int packed = essl_pis_packed(layout);
    // With a binding for each block, the size is that of a single block and the element count
    // plays no part.
    if (essl_pis_block_array(type)) {
        return essl_psize(element, space, row_major, layout, packed ? ESSL_PMODE_COMPACT : ESSL_PMODE_LAST);
    }
    int standard = layout == ESSL_LAYOUT_STD140 || layout == ESSL_LAYOUT_STD430;
    uint64_t ea = essl_palignment(element, space, row_major, layout);
    if (layout == ESSL_LAYOUT_STD140 && ea < 16) {
        ea = 16;
    }
    uint64_t es = essl_psize(element, space, row_major, layout, packed ? ESSL_PMODE_COMPACT : ESSL_PMODE_PADDED);
    if (standard) {
        es = essl_pround_up(es, ea);
    }
    switch (mode) {
    case ESSL_PMODE_LAST:
        return essl_psat_add(essl_psize(element, space, row_major, layout, ESSL_PMODE_LAST),
                             essl_psat_mul(count - 1, es));
    case ESSL_PMODE_PADDED:
        return essl_pround_up(essl_psat_mul(count, es), essl_palignment(type, space, row_major, layout));
    default:
        return essl_psat_mul(count, es);
    }
}

// Places the members in order, aligning before each unless the struct is packed. Only the final
// member inherits LAST, because whatever follows a member needs its padding. In std430 a 4-byte
// float and then a three-component vector end at 16 + 12 = 28, or 32 when PADDED.
uint64_t essl_pstruct_size(const essl_type *type, uint32_t space, uint32_t row_major, uint32_t layout,
                           essl_psize_mode mode)
{
    uint64_t offset = 0;
    uint64_t largest = 0;
    for (const essl_var_decl *m = type->members; m != nullptr; m = m->next) {
        uint32_t member_row_major = essl_pmember_row_major(type, m, row_major);
        uint64_t a = 1;
        if (!type->packed) {
            a = essl_palignment(m->type, space, member_row_major, layout);
            offset = essl_pround_up(offset, a);
        }
        largest = a > largest ? a : largest;
        essl_psize_mode member_mode = mode;
        if (mode == ESSL_PMODE_LAST && m->next != nullptr) {
            member_mode = ESSL_PMODE_PADDED;
        }
        offset = essl_psat_add(offset, essl_psize(m->type, space, member_row_major, layout, member_mode));
    }
    if (mode == ESSL_PMODE_PADDED) {
        if (layout == ESSL_LAYOUT_STD140 && largest < 16) {
            largest = 16;
        }
        return essl_pround_up(offset, largest);
    }
    return type->round_size ? essl_pround_up(offset, largest) : offset;
}

uint64_t essl_psize(const essl_type *type, uint32_t space, uint32_t row_major, uint32_t layout, essl_psize_mode mode)
{
    if (essl_pis_array(type)) {
        return essl_parray_size(type, space, row_major, layout, mode);
    }
    if (essl_pis_struct(type)) {
        return essl_pstruct_size(type, space, row_major, layout, mode);
    }
    if (type->kind == ESSL_TYPE_MATRIX) {
        return essl_pmatrix_size(type, space, row_major, layout, mode);
    }
    if (essl_address_space_is_location_counted(space)) {
        return 1;
    }
    uint64_t n = type->vector_size;
    // In the shared layout a padded three-component vector fills four scalars, so a float after it
    // starts at 16; in std430 it starts at 12.
    if (n == 3 && layout == ESSL_LAYOUT_SHARED && mode == ESSL_PMODE_PADDED) {
        n = 4;
    }
    return n * essl_pscalar_size(type);
}

// The mode a member or a whole type is sized in when the caller wants padding.
essl_psize_mode essl_ppadded_mode(uint32_t layout)
{
    return essl_pis_packed(layout) ? ESSL_PMODE_COMPACT : ESSL_PMODE_PADDED;
}

} // namespace

// In the spaces listed here a vector of any width has size 1 and a matrix one per column or row,
// so callers must not read those results as bytes.
int essl_address_space_is_location_counted(uint32_t address_space)
{
    switch (address_space) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 16:
    case 17:
    case 18:
    case 20:
    case 21:
    case 22:
    case 25:
        return 1;
    default:
        return 0;
    }
}

uint64_t essl_type_get_alignment(const essl_type *type, uint32_t address_space, uint32_t row_major, uint32_t layout)
{
    return essl_palignment(type, address_space, row_major, layout);
}

uint64_t essl_type_get_size(const essl_type *type, uint32_t address_space, uint32_t row_major, uint32_t layout)
{
    return essl_psize(type, address_space, row_major, layout,
                      essl_pis_packed(layout) ? ESSL_PMODE_COMPACT : ESSL_PMODE_LAST);
}

// The stride form of the size, with padding at the end. The std layouts round once more for types
// that the mode leaves unpadded: a 4-byte float becomes 16 in std140.
uint64_t essl_type_get_aligned_size(const essl_type *type, uint32_t address_space, uint32_t row_major, uint32_t layout)
{
    uint64_t a = essl_palignment(type, address_space, row_major, layout);
    if (layout == ESSL_LAYOUT_STD140 && a < 16) {
        a = 16;
    }
    uint64_t size = essl_psize(type, address_space, row_major, layout, essl_ppadded_mode(layout));
    if (layout == ESSL_LAYOUT_STD140 || layout == ESSL_LAYOUT_STD430) {
        size = essl_pround_up(size, a);
    }
    return size;
}

// Members before the wanted one are sized as essl_pstruct_size sizes members that are not last;
// changing one walk without the other would make offsets and sizes disagree. Since -1 means that
// the member has no owner or is not in its list, a saturated offset is capped at INT64_MAX to stay
// positive.
int64_t essl_member_get_offset(const essl_var_decl *member, uint32_t address_space, uint32_t row_major, uint32_t layout)
{
    const essl_type *owner = member->owner;
    if (owner == nullptr) {
        return -1;
    }
    uint64_t offset = 0;
    for (const essl_var_decl *m = owner->members; m != nullptr; m = m->next) {
        uint32_t member_row_major = essl_pmember_row_major(owner, m, row_major);
        if (!owner->packed) {
            offset = essl_pround_up(offset, essl_palignment(m->type, address_space, member_row_major, layout));
        }
        if (m == member) {
            return offset > INT64_MAX ? INT64_MAX : (int64_t)offset;
        }
        offset = essl_psat_add(offset,
                               essl_psize(m->type, address_space, member_row_major, layout, essl_ppadded_mode(layout)));
    }
    return -1;
}

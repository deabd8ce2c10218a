/*
 * Turns front-end types into the nested chunk records of the shader binary. A recursive converter
 * fills one cmpbe_chunk_TYPE, sets the pointer that fits the type's kind and descends into array
 * elements. Structs and blocks go through the member builder, which fills in name, offset, flags
 * and location and calls the converter again for the member's type. Strides and offsets come from
 * the layout functions under one address space and layout, and a failure at any depth fails the
 * entire call.
 */
#include "compiler/essl/types/vexa_essl_binary_type.h"

#include <string.h>

#include "compiler/essl/types/vexa_essl_layout.h"

namespace {

// Binary codes of the descriptions.
const uint32_t ESSL_PSCALAR_FLOAT = 1;
const uint32_t ESSL_PSCALAR_INT = 2;
const uint32_t ESSL_PSCALAR_UINT = 3;
const uint32_t ESSL_PSCALAR_BOOL = 4;
const uint32_t ESSL_PPRECISION_HIGH_CODE = 1;
const uint32_t ESSL_PAUX_NONE = 8;
const uint32_t ESSL_PLAYOUT_COLUMN_MAJOR = 4;
const uint32_t ESSL_PLAYOUT_ROW_MAJOR = 8;
const uint32_t ESSL_PFLAG_INVARIANT = 1;
const uint32_t ESSL_PFLAG_LOCATION = 2;

// The settings one description is built under. A counter forces highp and
// no auxiliary qualifier on every scalar it describes.
struct essl_pbinary_ctx {
    cmpbep_pool *pool;
    uint32_t space;
    uint32_t row_major;
    uint32_t layout;
    int counter;
};

int essl_pconvert(const essl_pbinary_ctx *ctx, const essl_type *type, uint32_t precision, uint32_t row_major,
                  uint32_t interpolation, uint32_t auxiliary, cmpbe_chunk_TYPE *out);

// The records hold 32- and 16-bit fields; larger values stay at the top.
uint32_t essl_pclamp32(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : (uint32_t)value;
}

uint16_t essl_pclamp16(uint64_t value)
{
    return value > UINT16_MAX ? UINT16_MAX : (uint16_t)value;
}

template <typename T> T *essl_pnew(cmpbep_pool *pool, size_t count = 1)
{
    return static_cast<T *>(cmpbep_pool_alloc(pool, sizeof(T) * count));
}

// A terminated copy: the name may be a slice of the source text.
int essl_pstring(cmpbep_pool *pool, const char *text, uint32_t length, cmpbe_chunk_STRI *out)
{
    u8 *data = essl_pnew<u8>(pool, (size_t)length + 1);
    if (data == nullptr) {
        return 0;
    }
    // An unnamed type or member can arrive with a null text and length 0, and memcpy must not be
    // given a null pointer even for zero bytes.
    if (length != 0) {
        memcpy(data, text, length);
    }
    out->size = length;
    out->data = data;
    return 1;
}

// The stored codes run opposite to the qualifier values: 1 becomes 3, 2 stays 2 and 3 becomes 1.
// Any other value, 0 included, is stored as 0.
uint32_t essl_pprecision_code(uint32_t precision)
{
    switch (precision) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 1;
    default:
        return 0;
    }
}

// Combines both qualifiers in one word. The masks keep each index within its four entries, so 5 is
// read as 1. Interpolation 2 with auxiliary 1 gives 2 | 16 = 18; with both 0 the word is 0 | 8 =
// 8.
uint32_t essl_paux_code(uint32_t interpolation, uint32_t auxiliary)
{
    static const uint32_t interpolations[4] = {0, 1, 2, 4};
    // none, centroid, patch, sample.
    static const uint32_t auxiliaries[4] = {ESSL_PAUX_NONE, 16, ESSL_PAUX_NONE, 32};
    return interpolations[interpolation & 3] | auxiliaries[auxiliary & 3];
}

// Two precisions are at work: type->precision sets the scalar size and must be medium or high,
// otherwise the whole description fails, while the precision argument is the variable's qualifier
// and is only recorded.
int essl_pfill_tpge(const essl_pbinary_ctx *ctx, const essl_type *type, uint32_t precision, uint32_t interpolation,
                    uint32_t auxiliary, uint64_t stride, cmpbe_chunk_TPGE *ge)
{
    if (type->precision != ESSL_PRECISION_MEDIUM && type->precision != ESSL_PRECISION_HIGH) {
        return 0;
    }
    switch (type->kind) {
    case ESSL_TYPE_FLOAT:
        ge->scalar_type = ESSL_PSCALAR_FLOAT;
        break;
    case ESSL_TYPE_BOOL:
        ge->scalar_type = ESSL_PSCALAR_BOOL;
        break;
    default:
        ge->scalar_type = type->is_unsigned ? ESSL_PSCALAR_UINT : ESSL_PSCALAR_INT;
        break;
    }
    ge->vector_size = type->vector_size;
    ge->scalar_size = type->precision == ESSL_PRECISION_MEDIUM ? 1 : 2;
    ge->precision = ctx->counter ? ESSL_PPRECISION_HIGH_CODE : essl_pprecision_code(precision);
    ge->stride = essl_pclamp32(stride);
    ge->aux_qualifier = ctx->counter ? ESSL_PAUX_NONE : essl_paux_code(interpolation, auxiliary);
    return 1;
}

// The column stride is measured on the column vector alone; the major stride is the distance
// between columns, or between rows when row_major is 1. In std430 with 4-byte scalars, four
// columns of two rows have a column stride of 8, and the row-major major stride is that of a
// four-component row, 16.
int essl_pconvert_matrix(const essl_pbinary_ctx *ctx, const essl_type *type, uint32_t precision, uint32_t row_major,
                         uint32_t interpolation, uint32_t auxiliary, cmpbe_chunk_TYPE *out)
{
    const essl_type *column = type->element;
    if (column == nullptr ||
        (column->kind != ESSL_TYPE_FLOAT && column->kind != ESSL_TYPE_INT && column->kind != ESSL_TYPE_BOOL)) {
        return 0;
    }
    cmpbe_chunk_TPMA *ma = essl_pnew<cmpbe_chunk_TPMA>(ctx->pool);
    if (ma == nullptr) {
        return 0;
    }
    uint64_t column_stride = essl_type_get_aligned_size(column, ctx->space, 0, ctx->layout);
    if (!essl_pfill_tpge(ctx, column, precision, interpolation, auxiliary, column_stride, &ma->column_type)) {
        return 0;
    }
    ma->nof_columns = (u8)type->size.count;
    ma->is_row_major = row_major == 1;
    uint64_t major = column_stride;
    if (row_major == 1) {
        // A row: the column's scalars, one per column.
        essl_type row = *column;
        row.vector_size = (uint8_t)type->size.count;
        major = essl_type_get_aligned_size(&row, ctx->space, 0, ctx->layout);
    }
    ma->major_stride = essl_pclamp16(major);
    out->tpma = ma;
    return 1;
}

int essl_pconvert_members(const essl_pbinary_ctx *ctx, const essl_type *type, int is_block, uint32_t row_major,
                          uint32_t interpolation, uint32_t auxiliary, uint32_t *count, cmpbe_chunk_TPSE **members)
{
    uint64_t n = 0;
    for (const essl_var_decl *m = type->members; m != nullptr; m = m->next) {
        ++n;
    }
    *count = essl_pclamp32(n);
    if (n == 0) {
        *members = nullptr;
        return 1;
    }
    *members = essl_members_to_binary_members(ctx->pool, *count, type->members, ctx->space, is_block, row_major,
                                              ctx->layout, interpolation, auxiliary);
    return *members != nullptr;
}

uint32_t essl_pblock_kind(uint32_t block_kind)
{
    return block_kind <= ESSL_BLOCK_UNIFORM ? 0 : block_kind - 1;
}

// A record is hooked into out only once it is filled, so after a failure out is still all zero. On
// success exactly one pointer is set, which is how essl_counter_type_to_binary_type tells arrays
// from leaves.
int essl_pconvert(const essl_pbinary_ctx *ctx, const essl_type *type, uint32_t precision, uint32_t row_major,
                  uint32_t interpolation, uint32_t auxiliary, cmpbe_chunk_TYPE *out)
{
    memset(out, 0, sizeof *out);
    switch (type->kind) {
    case ESSL_TYPE_FLOAT:
    case ESSL_TYPE_INT:
    case ESSL_TYPE_BOOL:
    case ESSL_TYPE_YUV_CSC_STANDARD: {
        cmpbe_chunk_TPGE *ge = essl_pnew<cmpbe_chunk_TPGE>(ctx->pool);
        if (ge == nullptr ||
            !essl_pfill_tpge(ctx, type, precision, interpolation, auxiliary,
                             essl_type_get_aligned_size(type, ctx->space, row_major, ctx->layout), ge)) {
            return 0;
        }
        out->tpge = ge;
        return 1;
    }
    case ESSL_TYPE_STRUCT: {
        cmpbe_chunk_TPST *st = essl_pnew<cmpbe_chunk_TPST>(ctx->pool);
        if (st == nullptr) {
            return 0;
        }
        st->stride = essl_pclamp32(essl_type_get_aligned_size(type, ctx->space, row_major, ctx->layout));
        // For a struct, size.name and precision hold the name and its length, not a count and a
        // precision.
        if (!essl_pstring(ctx->pool, type->size.name, type->size.name != nullptr ? type->precision : 0,
                          &st->type_name) ||
            !essl_pconvert_members(ctx, type, 0, row_major, interpolation, auxiliary, &st->nof_members, &st->tpse)) {
            return 0;
        }
        out->tpst = st;
        return 1;
    }
    case ESSL_TYPE_INTERFACE_BLOCK: {
        cmpbe_chunk_TPIB *ib = essl_pnew<cmpbe_chunk_TPIB>(ctx->pool);
        if (ib == nullptr) {
            return 0;
        }
        uint32_t layout = ctx->layout == ESSL_LAYOUT_PACKED_ALT ? ESSL_LAYOUT_PACKED : ctx->layout;
        ib->layout = (row_major == 1 ? ESSL_PLAYOUT_ROW_MAJOR : ESSL_PLAYOUT_COLUMN_MAJOR) | layout;
        ib->kind = essl_pblock_kind(type->block_kind);
        // Unlike the struct stride above, this leaves out the padding after the last member. A
        // std140 block holding one three-component vector of 4-byte scalars gives 12 here, not 16,
        // as long as round_size is not set.
        ib->stride = essl_pclamp32(essl_type_get_size(type, ctx->space, row_major, ctx->layout));
        if (!essl_pconvert_members(ctx, type, 1, row_major, interpolation, auxiliary, &ib->nof_members, &ib->tpse)) {
            return 0;
        }
        out->tpib = ib;
        return 1;
    }
    case ESSL_TYPE_MATRIX:
        return essl_pconvert_matrix(ctx, type, precision, row_major, interpolation, auxiliary, out);
    case ESSL_TYPE_ARRAY:
    case ESSL_TYPE_UNSIZED_ARRAY: {
        cmpbe_chunk_TPAR *ar = essl_pnew<cmpbe_chunk_TPAR>(ctx->pool);
        if (ar == nullptr || type->element == nullptr) {
            return 0;
        }
        // An unsized array's size word is its size expression, not a count.
        ar->array_size = type->kind == ESSL_TYPE_ARRAY ? type->size.count : 0;
        // The stride between elements is found in the element's record: a 4-byte float in a std140
        // array is described with stride 16. Arrays of arrays nest through element_type.
        if (!essl_pconvert(ctx, type->element, precision, row_major, interpolation, auxiliary, &ar->element_type)) {
            return 0;
        }
        out->tpar = ar;
        return 1;
    }
    case ESSL_TYPE_ATOMIC_UINT: {
        cmpbe_chunk_TPAC *ac = essl_pnew<cmpbe_chunk_TPAC>(ctx->pool);
        if (ac == nullptr) {
            return 0;
        }
        out->tpac = ac;
        return 1;
    }
    default: {
        cmpbe_chunk_TPSA *sa = essl_pnew<cmpbe_chunk_TPSA>(ctx->pool);
        if (sa == nullptr) {
            return 0;
        }
        sa->kind = type->kind;
        out->tpsa = sa;
        return 1;
    }
    }
}

} // namespace

int essl_type_to_binary_type(cmpbep_pool *pool, const essl_type *type, uint32_t address_space, uint32_t precision,
                             uint32_t row_major, uint32_t layout, uint32_t interpolation, uint32_t auxiliary,
                             cmpbe_chunk_TYPE *out)
{
    essl_pbinary_ctx ctx = {pool, address_space, row_major, layout, 0};
    return essl_pconvert(&ctx, type, precision, row_major, interpolation, auxiliary, out);
}

// Builds one contiguous array in list order. count must not exceed the length of the list: running
// out of members early returns nullptr, whereas members past count are left out.
cmpbe_chunk_TPSE *essl_members_to_binary_members(cmpbep_pool *pool, uint32_t count, const essl_var_decl *first,
                                                 uint32_t address_space, int is_block, uint32_t row_major,
                                                 uint32_t layout, uint32_t interpolation, uint32_t auxiliary)
{
    cmpbe_chunk_TPSE *records = essl_pnew<cmpbe_chunk_TPSE>(pool, count);
    if (records == nullptr) {
        return nullptr;
    }
    essl_pbinary_ctx ctx = {pool, address_space, row_major, layout, 0};
    const essl_var_decl *m = first;
    for (uint32_t i = 0; i < count; ++i, m = m->next) {
        if (m == nullptr) {
            return nullptr;
        }
        const essl_qualifiers *q = &m->qualifiers;
        // This has to match the rule of the layout code, block members by their own qualifier and
        // struct members by the enclosing one, or the offset and the described type would
        // disagree.
        uint32_t member_row_major = is_block ? q->row_major : row_major;
        uint32_t member_interpolation = q->interpolation != 0 ? q->interpolation : interpolation;
        cmpbe_chunk_TPSE *se = &records[i];
        uint32_t name_length = m->name.ptr != nullptr && m->name.len > 0 ? (uint32_t)m->name.len : 0;
        if (!essl_pstring(pool, m->name.ptr, name_length, &se->name)) {
            return nullptr;
        }
        // Each call walks the owner's list from its start. A negative result means that the member
        // has no owner or is not in its list; it is stored as UINT32_MAX, as is an offset too
        // large for the field.
        int64_t offset = essl_member_get_offset(m, address_space, member_row_major, layout);
        se->offset = offset < 0 ? UINT32_MAX : essl_pclamp32((uint64_t)offset);
        se->xfb_offset = 0xffff;
        int has_location = q->location != ESSL_QUALIFIER_UNSET;
        // Bit 0 is invariant, bit 1 tells that a location was given and member_flag starts at bit
        // 2: an invariant member without a location and with member_flag 1 gets 1 | 4 = 5.
        se->flags = (q->invariant ? ESSL_PFLAG_INVARIANT : 0) | (has_location ? ESSL_PFLAG_LOCATION : 0) |
                    ((uint32_t)m->member_flag << 2);
        se->location = essl_pclamp16(q->location);
        se->semantics = m->builtin_id;
        if (m->type == nullptr ||
            !essl_pconvert(&ctx, m->type, q->precision, member_row_major, member_interpolation, auxiliary, &se->type)) {
            return nullptr;
        }
    }
    return records;
}

// Converts the type like any other, then follows the array records down to the innermost one and
// writes the offset there. For a counter array of arrays the path is out->tpar, element_type.tpar,
// element_type.tpac, so the offset is stored once.
int essl_counter_type_to_binary_type(cmpbep_pool *pool, const essl_type *type, uint32_t offset, cmpbe_chunk_TYPE *out)
{
    essl_pbinary_ctx ctx = {pool, 0, 0, ESSL_LAYOUT_SHARED, 1};
    if (!essl_pconvert(&ctx, type, 0, 0, 0, 0, out)) {
        return 0;
    }
    cmpbe_chunk_TYPE *inner = out;
    while (inner->tpar != nullptr) {
        inner = &inner->tpar->element_type;
    }
    // A type that does not end in an atomic counter fails only here, when out has already been
    // filled.
    if (inner->tpac == nullptr) {
        return 0;
    }
    inner->tpac->offset = offset;
    return 1;
}

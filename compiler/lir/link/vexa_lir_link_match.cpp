// Which output of a stage feeds which input of the next, and the type
// comparisons and qualifier copy that go with it.

#include <string.h>

#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/link/vexa_lir_link.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// A location of 0xffff stands for none. Blocks then fall back from their first member to the
// symbol, and plain varyings fall back to names when both sides lack one.
constexpr uint32_t lirp_no_location = 0xffff;
constexpr uint32_t lirp_backend_spirv = 1;
// Bits 0-2 of a leaf's qualifier: the interpolation.
constexpr uint32_t lirp_interpolation_bits = 7;

// Kind 3 is folded into 2 on both sides, so 2 and 3 compare equal, while any other kind equals
// only itself.
bool lirp_kinds_equal(uint32_t a, uint32_t b)
{
    // Signed and unsigned integers meet at the interface.
    auto canonical = [](uint32_t k) { return k == 3 ? 2u : k; };
    return canonical(a) == canonical(b);
}

bool lirp_stri_equal(const cmpbe_chunk_STRI &a, const cmpbe_chunk_STRI &b)
{
    // The size test comes first, so memcmp never reads past the shorter string, and empty strings
    // skip it, whatever their data pointers are.
    return a.size == b.size && (a.size == 0 || memcmp(a.data, b.data, a.size) == 0);
}

// Blocks and structs share one member layout, so callers can walk either. Any other type gives
// null with a count of 0, which makes their loops run zero times.
const cmpbe_chunk_TPSE *lirp_members(const cmpbe_chunk_TYPE *t, uint32_t *count)
{
    if (t->tpib != nullptr) {
        *count = t->tpib->nof_members;
        return t->tpib->tpse;
    }
    if (t->tpst != nullptr) {
        *count = t->tpst->nof_members;
        return t->tpst->tpse;
    }
    *count = 0;
    return nullptr;
}

// Both types take the same alternative of the record.
bool lirp_same_alternative(const cmpbe_chunk_TYPE *a, const cmpbe_chunk_TYPE *b)
{
    return (a->tpar != nullptr) == (b->tpar != nullptr) && (a->tpge != nullptr) == (b->tpge != nullptr) &&
           (a->tpib != nullptr) == (b->tpib != nullptr) && (a->tpst != nullptr) == (b->tpst != nullptr) &&
           (a->tpma != nullptr) == (b->tpma != nullptr);
}

// Walks both types in step. Array sizes, column counts and member counts have to agree in either
// mode; equal adds scalar kinds and the members' names, locations, semantics and flags. The vector
// size of a leaf is not compared in either mode, so a caller that depends on it has to test it, as
// lirp_pack does.
bool lirp_shape_or_equal(const cmpbe_chunk_TYPE *a, const cmpbe_chunk_TYPE *b, bool equal)
{
    // Two missing types are equal; a missing one never equals a present one.
    if (a == nullptr || b == nullptr)
        return a == b;
    if (!lirp_same_alternative(a, b))
        return false;
    if (a->tpar != nullptr)
        return a->tpar->array_size == b->tpar->array_size &&
               lirp_shape_or_equal(&a->tpar->element_type, &b->tpar->element_type, equal);
    if (a->tpge != nullptr)
        return !equal || lirp_kinds_equal(a->tpge->scalar_type, b->tpge->scalar_type);
    if (a->tpma != nullptr)
        return a->tpma->nof_columns == b->tpma->nof_columns &&
               (!equal || lirp_kinds_equal(a->tpma->column_type.scalar_type, b->tpma->column_type.scalar_type));
    // Only blocks, structs and records with no alternative set get here. The last have 0 members
    // on both sides and so compare equal.
    uint32_t na = 0;
    uint32_t nb = 0;
    const cmpbe_chunk_TPSE *ma = lirp_members(a, &na);
    const cmpbe_chunk_TPSE *mb = lirp_members(b, &nb);
    if (na != nb)
        return false;
    for (uint32_t i = 0; i < na; i++) {
        if (equal && (!lirp_stri_equal(ma[i].name, mb[i].name) || ma[i].location != mb[i].location ||
                      ma[i].semantics != mb[i].semantics || ma[i].flags != mb[i].flags))
            return false;
        if (!lirp_shape_or_equal(&ma[i].type, &mb[i].type, equal))
            return false;
    }
    return true;
}

bool lirp_view_dependent(const lir_symbol *s)
{
    return lir_metadata_get_flag(s->metadata, "gfx.is_view_dependent");
}

// The symbol's type with the per-view array level of a view-dependent
// symbol taken off.
const cmpbe_chunk_TYPE *lirp_interface_type(const lir_symbol *s)
{
    const cmpbe_chunk_TYPE *t = s->type_desc;
    if (t != nullptr && t->tpar != nullptr && lirp_view_dependent(s))
        return &t->tpar->element_type;
    return t;
}

const cmpbe_chunk_TPIB *lirp_block(const cmpbe_chunk_TYPE *t)
{
    // Strips every array level, so a block inside an array of arrays is still found.
    while (t != nullptr && t->tpar != nullptr)
        t = &t->tpar->element_type;
    return t != nullptr ? t->tpib : nullptr;
}

uint32_t lirp_location(const lir_symbol *s)
{
    return static_cast<uint32_t>(lir_metadata_get_int(s->metadata, "gfx.location"));
}

uint32_t lirp_block_location(const lir_symbol *s, const cmpbe_chunk_TPIB *block)
{
    // The first member's location takes precedence: with 4 on the member and 2 on the symbol, the
    // block sits at 4.
    if (block->nof_members != 0 && block->tpse[0].location != lirp_no_location)
        return block->tpse[0].location;
    return lirp_location(s);
}

// The name in the metadata, where there is one, replaces the symbol's own. A symbol with neither
// matches nothing, not even another unnamed symbol.
bool lirp_names_equal(const lir_symbol *a, const lir_symbol *b)
{
    const char *na = lir_metadata_get_string(a->metadata, "gfx.is_named_name");
    const char *nb = lir_metadata_get_string(b->metadata, "gfx.is_named_name");
    if (na == nullptr)
        na = a->name;
    if (nb == nullptr)
        nb = b->name;
    return na != nullptr && nb != nullptr && strcmp(na, nb) == 0;
}

// Only the low three bits change: 0x1A receiving from 0x05 becomes 0x18 | 0x05 = 0x1D.
void lirp_copy_interpolation(cmpbe_chunk_TPGE *to, const cmpbe_chunk_TPGE *from)
{
    to->aux_qualifier =
        (to->aux_qualifier & ~lirp_interpolation_bits) | (from->aux_qualifier & lirp_interpolation_bits);
}

} // namespace

bool lir_type_same_shape(const cmpbe_chunk_TYPE *a, const cmpbe_chunk_TYPE *b)
{
    return lirp_shape_or_equal(a, b, false);
}

bool lir_type_interface_equal(const cmpbe_chunk_TYPE *a, const cmpbe_chunk_TYPE *b)
{
    return lirp_shape_or_equal(a, b, true);
}

// Changes the first type in place and descends only where both sides have the same form. For a
// pair such as an array and a struct, one side has no members, so nothing is copied.
void lir_type_copy_interpolation(cmpbe_chunk_TYPE *to, const cmpbe_chunk_TYPE *from)
{
    if (to == nullptr || from == nullptr)
        return;
    if (to->tpge != nullptr && from->tpge != nullptr) {
        lirp_copy_interpolation(to->tpge, from->tpge);
        return;
    }
    if (to->tpma != nullptr && from->tpma != nullptr) {
        lirp_copy_interpolation(&to->tpma->column_type, &from->tpma->column_type);
        return;
    }
    if (to->tpar != nullptr && from->tpar != nullptr) {
        lir_type_copy_interpolation(&to->tpar->element_type, &from->tpar->element_type);
        return;
    }
    uint32_t nt = 0;
    uint32_t nf = 0;
    const cmpbe_chunk_TPSE *mt = lirp_members(to, &nt);
    const cmpbe_chunk_TPSE *mf = lirp_members(from, &nf);
    // Stops at the shorter member list, so types of different lengths are not overrun. The cast is
    // needed because lirp_members hands out const members.
    for (uint32_t i = 0; i < nt && i < nf; i++)
        lir_type_copy_interpolation(const_cast<cmpbe_chunk_TYPE *>(&mt[i].type), &mf[i].type);
}

// Decides in three steps: both sides are blocks or neither is, their location or name agrees, and
// their types are equal apart from a per-view array level.
bool lir_symbol_interface_match(const lir_symbol *output, const lir_symbol *input, uint32_t backend)
{
    const bool spirv = backend == lirp_backend_spirv;
    // This compares the full types, before any per-view level is removed, so for SPIR-V a
    // view-dependent array does not match a plain element.
    if (spirv && !lir_type_same_shape(output->type_desc, input->type_desc))
        return false;
    const cmpbe_chunk_TYPE *ot = lirp_interface_type(output);
    const cmpbe_chunk_TYPE *it = lirp_interface_type(input);
    const cmpbe_chunk_TPIB *ob = lirp_block(ot);
    const cmpbe_chunk_TPIB *ib = lirp_block(it);
    if ((ob == nullptr) != (ib == nullptr))
        return false;
    if (ob != nullptr) {
        // Blocks pair by location for SPIR-V and by name for other backends.
        if (spirv ? lirp_block_location(output, ob) != lirp_block_location(input, ib)
                  : !lirp_names_equal(output, input))
            return false;
    } else {
        const uint32_t ol = lirp_location(output);
        const uint32_t il = lirp_location(input);
        // Names count only when both locations are missing. If just one is missing, 0xffff is
        // compared with, say, 3 and the pair is refused.
        if (ol == lirp_no_location && il == lirp_no_location ? !lirp_names_equal(output, input) : ol != il)
            return false;
    }
    return lir_type_interface_equal(ot, it);
}

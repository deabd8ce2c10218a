// Default-block uniforms broken down, stage by stage, into the vectors,
// matrices and array elements the uniform setters write.

#include <string.h>

#include "cutils/vexa_status.h"
#include "programs/link/vexa_cpom_locations.h"
#include "programs/vexa_cpom.h"

namespace {

// Turns the symbol trees of default-block uniforms into flat element arrays, one array per stage.
// The stage loop counts a stage's entries, allocates that many elements, and sends each symbol the
// stage uses down through structures and arrays until a vector or matrix is reached. The leaves
// take elements from one shared walker, whose cursor and end bound the writes and whose buffer
// index is set before each descent. Each leaf sets its byte size before the preload test, which
// reads it.
uint32_t cpomp_lowest_slot(uint8_t mask)
{
    // __builtin_ctz is undefined for 0, hence the separate case; a mask of 0b0110 gives 1.
    return mask != 0 ? static_cast<uint32_t>(__builtin_ctz(mask)) : 0;
}

// Array elements carry no address of their own.
uint32_t cpomp_own_address(const cpom_symbol *s)
{
    // Without the -1 case the cast would give 0xFFFFFFFF, and callers add this result to a base
    // address without looking at it.
    return s->address != -1 ? static_cast<uint32_t>(s->address) : 0;
}

cpom_uniform_element *cpomp_next(cpom_uniform_walker *w, const cpom_symbol *s, uint32_t address, int32_t remaining,
                                 uint32_t relative)
{
    // The count of the stage bounds what is written whatever the trees say.
    if (w->cursor == w->end)
        return nullptr;
    cpom_uniform_element *e = w->cursor++;
    e->remaining = remaining;
    e->buffer_index = w->buffer_index;
    // The low half of the address is the byte offset. The high half was already taken as the
    // buffer index from the top-level symbol.
    e->byte_offset = address & 0xFFFFu;
    e->relative_offset = relative;
    e->symbol = const_cast<cpom_symbol *>(s);
    // Both masks count, so a symbol that is in one of them still gets its lowest stage. The
    // preload test looks in that stage's binaries.
    e->first_stage = cpomp_lowest_slot(static_cast<uint8_t>(s->used_mask | s->storage_mask));
    return e;
}

void cpomp_basic(cpom_uniform_walker *w, const cpom_symbol *s, uint32_t address, int32_t remaining, uint32_t relative)
{
    cpom_uniform_element *e = cpomp_next(w, s, address, remaining, relative);
    if (e == nullptr)
        return;
    // The scalar size is a power-of-two code: 3 components with code 2 give 3 << 2 = 12 bytes.
    e->byte_size = static_cast<uint32_t>(s->b) << s->a.scalar_size;
    cpom_uniform_element_format(e, s);
    e->preloaded = cpom_uniform_element_preloaded(w->input, e);
}

} // namespace

void cpom_uniform_flatten_matrix(cpom_uniform_walker *w, const cpom_symbol *s, uint32_t address, int32_t remaining,
                                 uint32_t relative)
{
    cpom_uniform_element *e = cpomp_next(w, s, address, remaining, relative);
    if (e == nullptr)
        return;
    uint32_t columns = static_cast<uint32_t>(s->b), rows = s->c.rows, code = static_cast<uint32_t>(s->e);
    uint32_t stride = static_cast<uint32_t>(s->d);
    bool row_major = s->f.matrix.row_major != 0;
    // A major vector is a row in row-major order and a column otherwise; this is its size without
    // padding.
    uint32_t packed = (row_major ? columns : rows) << code;
    uint32_t majors = row_major ? rows : columns;
    // The last vector has no padding after it. Three columns of 12 bytes at stride 16 take 12 + 16
    // * 2 = 44 bytes, not 48. Zero majors must not wrap the subtraction.
    e->byte_size = packed + stride * (majors != 0 ? majors - 1 : 0);
    e->matrix_padding = stride != packed;
    e->format = CPOM_FORMAT_OTHER;
    // Square matrices follow the basic formats, which end at 31. A 3x3 matrix with code 2 gets 32
    // + 2 * 1 + 1 = 35; other shapes keep CPOM_FORMAT_OTHER.
    if (columns == rows && columns >= 2 && columns <= 4 && (code == 1 || code == 2))
        e->format = 32 + 2 * (columns - 2) + (code - 1);
    e->preloaded = cpom_uniform_element_preloaded(w->input, e);
}

namespace {

void cpomp_flatten_node(cpom_uniform_walker *w, const cpom_symbol *s, uint32_t address, int32_t remaining,
                        uint32_t relative);

void cpomp_flatten_array(cpom_uniform_walker *w, const cpom_symbol *s, uint32_t address, uint32_t relative)
{
    uint32_t stride = static_cast<uint32_t>(s->e);
    // The remaining count includes the element itself, so an array of 4 passes 4, 3, 2, 1. In
    // nested arrays the innermost array's count is the one that reaches the leaf. A full walker
    // ends the loop early.
    for (uint32_t i = 0; i < s->c.array_size && w->cursor != w->end; i++)
        cpom_uniform_flatten_element(w, s->a.element, address + i * stride, static_cast<int32_t>(s->c.array_size - i),
                                     relative + i * stride);
}

} // namespace

void cpom_uniform_flatten_element(cpom_uniform_walker *w, const cpom_symbol *s, uint32_t address, int32_t remaining,
                                  uint32_t relative)
{
    // An element's own address field is 0 by construction; added all the same.
    cpomp_flatten_node(w, s, address + cpomp_own_address(s), remaining, relative);
}

void cpom_uniform_flatten_struct(cpom_uniform_walker *w, const cpom_symbol *s, uint32_t address, uint32_t relative)
{
    for (uint32_t i = 0; s->c.members != nullptr && i < s->a.member_count; i++) {
        const cpom_symbol *m = s->c.members[i];
        // The member offset goes into both the address and the relative offset, so the two stay in
        // step. Members start with a remaining count of 0, even inside an array of structures.
        uint32_t offset = cpomp_own_address(m);
        cpomp_flatten_node(w, m, address + offset, 0, relative + offset);
    }
}

namespace {

// One node at its address: vectors and matrices give an element, structures
// and arrays recurse, other kinds give nothing.
void cpomp_flatten_node(cpom_uniform_walker *w, const cpom_symbol *s, uint32_t address, int32_t remaining,
                        uint32_t relative)
{
    switch (s->kind) {
    case CPOM_KIND_FLOAT:
    case CPOM_KIND_INT:
    case CPOM_KIND_BOOL:
    case CPOM_KIND_UINT:
        cpomp_basic(w, s, address, remaining, relative);
        break;
    case CPOM_KIND_STRUCT:
        cpom_uniform_flatten_struct(w, s, address, relative);
        break;
    case CPOM_KIND_MATRIX:
        cpom_uniform_flatten_matrix(w, s, address, remaining, relative);
        break;
    case CPOM_KIND_ARRAY:
        cpomp_flatten_array(w, s, address, relative);
        break;
    default:
        break;
    }
}

} // namespace

void cpom_uniform_element_format(cpom_uniform_element *element, const cpom_symbol *s)
{
    static const uint32_t bases[] = {0, 0, 8, 24, 16}; // by kind: float, int, bool, uint
    uint32_t code = s->a.scalar_size;
    uint32_t size = static_cast<uint32_t>(s->b);
    bool basic = s->kind >= CPOM_KIND_FLOAT && s->kind <= CPOM_KIND_UINT;
    // These checks also keep the index into bases within the table.
    if (!basic || (code != 1 && code != 2) || size < 1 || size > 4) {
        element->format = CPOM_FORMAT_OTHER;
        return;
    }
    // A three-component int with code 2 gets 8 + 4 + 2 = 14.
    element->format = bases[s->kind] + 4 * (code - 1) + (size - 1);
}

bool cpom_uniform_element_preloaded(const cpom_link_input *input, const cpom_uniform_element *element)
{
    const cmpbe_chunk_CMMN *common = cpom_link_stage_common(input, element->first_stage);
    // A size of 0 would make last smaller than first, so it is turned away before the range is
    // formed.
    if (common == nullptr || element->byte_size == 0)
        return false;
    uint64_t first = element->relative_offset, last = first + element->byte_size - 1;
    for (uint32_t b = 0; b < common->nof_ebin; b++) {
        const cmpbe_chunk_EBIN &code = common->ebin[b];
        for (uint32_t r = 0; r < code.nof_rloc; r++) {
            const cmpbe_chunk_RLOC &range = code.rloc[r];
            if (range.sym_idx != element->symbol->declaration_index || range.size == 0)
                continue;
            uint64_t from = range.uni_offset, to = from + range.size - 1;
            // Both ranges are inclusive: bytes 16 to 31 overlap a preload range of 28 to 35, and
            // one shared byte is enough.
            if (first <= to && from <= last)
                return true;
        }
    }
    return false;
}

uint32_t cpom_uniform_flatten_stages(cctx_device_context *ctx, cpom_link_iter *iter,
                                     cpom_uniform_element *elements[CPOM_SLOT_COUNT], uint32_t counts[CPOM_SLOT_COUNT])
{
    cpom_link_iter_rewind(iter);
    while (cpom_link_iter_valid(iter)) {
        uint32_t slot;
        const cpom_symbol_list *list = cpom_link_iter_next(iter, &slot);
        // Cleared before anything can fail, so a stage without entries or memory reads as empty.
        // Arrays of earlier stages stay in elements for the caller.
        elements[slot] = nullptr;
        counts[slot] = 0;
        // This count sizes the array and is also what the caller gets, so it must agree with the
        // walk below on which symbols give elements.
        uint32_t count = cpom_link_count_stage_entries(iter, list, slot, 0, false);
        if (count == 0)
            continue;
        auto *array =
            static_cast<cpom_uniform_element *>(cpom_host_alloc(ctx, uint64_t(count) * sizeof(cpom_uniform_element)));
        if (array == nullptr)
            return VEXA_STATUS_OUT_OF_CPU_MEMORY;
        cpom_uniform_walker w = {iter->input, array, array + count, 0};
        uint8_t bit = static_cast<uint8_t>(1u << slot);
        for (uint64_t i = 0; i < list->fill; i++) {
            const cpom_symbol *s = list->entries[i].symbol;
            if (!cpom_link_iter_filter(iter, s) || ((s->used_mask | s->storage_mask) & bit) == 0)
                continue;
            uint32_t address = cpomp_own_address(s);
            // An address of 0x00030020 means buffer 3, byte 0x20. The node function is called
            // directly because the symbol's own address is already in the argument; the relative
            // offset starts at 0 for each symbol.
            w.buffer_index = static_cast<int32_t>(address >> 16);
            cpomp_flatten_node(&w, s, address, 0, 0);
        }
        elements[slot] = array;
        counts[slot] = count;
    }
    return 0;
}

#include "tests/surfaces/cobj_layout_fuzz_one.h"

#include <string.h>

#include "surfaces/vexa_cobj_format.h"

namespace cobj_fuzz {

namespace {

// Input bytes, zero past the end.
struct reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint64_t take(unsigned bytes)
    {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i, ++at)
            v |= (uint64_t)(at < size ? data[at] : 0) << (8 * i);
        return v;
    }
};

uint64_t magnitude(int64_t v)
{
    return v < 0 ? (uint64_t)-v : (uint64_t)v;
}

// A stride kept or raised: same sign, at least as large, aligned when it was
// raised.
bool stride_ok(int32_t given, int32_t got, bool raised, uint32_t log2_align)
{
    if (!raised)
        return got == given;
    if ((given < 0) != (got < 0) || magnitude(got) <= magnitude(given))
        return false;
    return (magnitude(got) & ((1ull << log2_align) - 1)) == 0;
}

} // namespace

bool layout_one(const uint8_t *data, size_t size)
{
    static const uint8_t layouts[] = {COBJ_LAYOUT_TILED,     COBJ_LAYOUT_LINEAR,   6, 7, COBJ_LAYOUT_QFBC,
                                      COBJ_LAYOUT_TILED_420, COBJ_LAYOUT_TILED_422};
    reader in{data, size};
    // The word is built from fields so that most inputs make a valid one:
    // order and code, a layout the validity test knows, layout parameters.
    cobj_format f = in.take(3) & 0x1FFFFF;
    f |= (cobj_format)layouts[in.take(1) % sizeof layouts] << 23;
    f |= (in.take(2) & 0x3FF) << 27;
    uint32_t usage = (uint32_t)in.take(1) & 0x9D;
    uint32_t plane_count = cobj_format_get_plane_count(&f);
    uint32_t plane = plane_count ? (uint32_t)in.take(1) % plane_count : 0;
    uint32_t extent[3];
    for (uint32_t &e : extent)
        e = (uint32_t)in.take(4);
    uint8_t use_pair_b = in.take(1) & 1;
    int32_t row_in = (int32_t)in.take(4), slice_in = (int32_t)in.take(4);
    uint64_t size_in = in.take(8);
    uint8_t pass = (uint8_t)in.take(1); // which outputs are given
    if (!cobj_format_is_supported(&f) || plane_count == 0)
        return true;

    cobj_plane_layout layout;
    cobj_plane_layout_init(&layout, &f, usage, plane);
    int32_t row = row_in, slice = slice_in;
    uint64_t bytes = size_in, offset = ~0ull;
    uint32_t r = cobj_plane_layout_compute(&layout, extent, use_pair_b, (pass & 1) ? &row : nullptr,
                                           (pass & 2) ? &slice : nullptr, (pass & 4) ? &bytes : nullptr,
                                           (pass & 8) ? &offset : nullptr);
    if (r == COBJ_LAYOUT_STRIDE_TOO_LARGE)
        return row == row_in && slice == slice_in && bytes == size_in && offset == ~0ull;
    if (r & ~7u)
        return false;
    const cobj_alignment_pair &pair = use_pair_b ? layout.b : layout.a;
    if ((pass & 1) && !stride_ok(row_in, row, r & COBJ_LAYOUT_ROW_RAISED, pair.row))
        return false;
    if ((pass & 2) && !stride_ok(slice_in, slice, r & COBJ_LAYOUT_SLICE_RAISED, pair.surface))
        return false;
    if ((pass & 8) && (offset & ((1ull << pair.surface) - 1)) != 0)
        return false;
    if (pass & 4) {
        bool raised = r & COBJ_LAYOUT_SIZE_RAISED;
        if (raised ? bytes <= size_in : bytes != size_in)
            return false;
        // The plane's start lies within what it is given.
        if ((pass & 8) && offset > bytes)
            return false;
    }
    return true;
}

} // namespace cobj_fuzz

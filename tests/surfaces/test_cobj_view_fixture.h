#ifndef TEST_COBJ_VIEW_FIXTURE_H
#define TEST_COBJ_VIEW_FIXTURE_H

// Views over plain slot arrays, with every slot holding a surface of exactly
// the size its level needs, so that a test changes only what it is about.

#include <vector>

#include "surfaces/vexa_cobj_view.h"

namespace view_test {

constexpr cobj_format word(uint32_t code, uint32_t layout, uint64_t extra = 0)
{
    return (cobj_format)code << 12 | (cobj_format)layout << 23 | extra;
}

constexpr cobj_format kRgba8Tiled = word(0xBB, COBJ_LAYOUT_TILED);
constexpr cobj_format kRgba8Linear = word(0xBB, COBJ_LAYOUT_LINEAR);
constexpr cobj_format kSrgb = 1ull << 20;

// Bytes of one 16 x 16 tile of a 32-bit format.
constexpr int32_t kTileBytes = 1024;

inline uint32_t level_size(uint32_t base, uint32_t level)
{
    uint32_t s = level < 32 ? base >> level : 0;
    return s ? s : 1;
}

// A tiled 32-bit surface of w x h x d at `address`, in its own memory object.
inline cobj_view_slot surface(cobj_format f, uint32_t w, uint32_t h, uint32_t d, uint64_t address)
{
    cobj_view_slot s{};
    s.present = 1;
    s.format = f;
    s.width = w;
    s.height = h;
    s.depth = d;
    s.region_width = w;
    s.region_height = h;
    s.region_depth = d;
    int32_t row = ((int32_t)w + 15) / 16 * kTileBytes;
    int32_t slice = row * (((int32_t)h + 15) / 16);
    s.planes[0] = {address, (uint64_t)slice * d, row, slice, 0};
    return s;
}

struct fixture {
    cobj_view v{};
    std::vector<cobj_view_slot> slots;

    // A complete view: every layer, level and face filled, surfaces 1 MiB apart.
    fixture(uint8_t flags, cobj_format f, uint32_t w, uint32_t h, uint32_t d, uint8_t levels, uint32_t layers)
    {
        v.format = f;
        for (uint32_t i = 0; i < 4; ++i)
            v.swizzle[i] = i;
        v.base_width = w;
        v.base_height = h;
        v.base_depth = d;
        v.layers = layers;
        v.layers_in_use = layers;
        v.levels = levels;
        v.flags = flags;
        v.max_lod = (uint16_t)((levels - 1) << 8);
        uint32_t faces = (flags & COBJ_VIEW_CUBE) ? 6 : 1;
        uint32_t dim = flags & COBJ_VIEW_DIM_MASK;
        slots.resize((size_t)levels * layers * faces);
        for (uint32_t layer = 0; layer < layers; ++layer)
            for (uint32_t j = 0; j < levels; ++j)
                for (uint32_t face = 0; face < faces; ++face) {
                    size_t i = index(layer, j, face);
                    slots[i] = surface(f, level_size(w, j), dim >= 2 ? level_size(h, j) : h,
                                       dim == 3 ? level_size(d, j) : d, 0x100000ull * (i + 1));
                }
        sync();
    }

    size_t index(uint32_t layer, uint32_t level, uint32_t face = 0) const
    {
        uint32_t faces = (v.flags & COBJ_VIEW_CUBE) ? 6 : 1;
        return ((size_t)layer * v.levels + level) * faces + face;
    }
    cobj_view_slot &at(uint32_t layer, uint32_t level, uint32_t face = 0) { return slots[index(layer, level, face)]; }
    // The view, pointing at this fixture's slots (also after a copy).
    const cobj_view *view()
    {
        sync();
        return &v;
    }
    void sync()
    {
        v.slot_count = slots.size();
        v.slot = cobj_view_array_slot;
        v.slot_owner = slots.data();
    }
};

} // namespace view_test

#endif

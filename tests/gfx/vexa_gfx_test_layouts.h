#ifndef VEXA_GFX_TEST_LAYOUTS_H
#define VEXA_GFX_TEST_LAYOUTS_H

// Bindings, set layouts and a host allocator shared by the layout tests.

#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>

#include "gfx/core/vexa_gfx_linear.h"
#include "gfx/draw/vexa_gfx_set_layout.h"

namespace gfx_test {

inline constexpr uint32_t kNone = GFX_DESC_NONE;

inline gfx_descriptor_binding Binding(uint8_t kind, uint32_t count, uint32_t offset = kNone, uint32_t linked = kNone)
{
    gfx_descriptor_binding b;
    memset(&b, 0, sizeof(b));
    b.offset = offset;
    b.count = count;
    b.linked_binding = linked;
    b.stage_mask = GFX_DESC_ALL_STAGES;
    b.kind = kind;
    return b;
}

// A layout over its own copy of the bindings, as a program keeps both.
struct SetLayout {
    std::vector<gfx_descriptor_binding> bindings;
    gfx_descriptor_set_layout layout;

    explicit SetLayout(std::vector<gfx_descriptor_binding> list, bool assign = true, uint8_t flags = 0)
        : bindings(std::move(list))
    {
        memset(&layout, 0xCD, sizeof(layout)); // needs no initialisation before the call
        gfx_descriptor_set_layout_init(&layout, bindings.empty() ? nullptr : bindings.data(),
                                       static_cast<uint32_t>(bindings.size()), assign, flags);
    }
};

// A host allocator that gives a set number of blocks and then refuses.
struct BudgetAllocator {
    gfx_host_allocator record;
    int budget = 1 << 30;

    BudgetAllocator() : record{Alloc, Free, this, 0} {}

    static void *Alloc(void *user, uint64_t size, uint64_t alignment, uint32_t)
    {
        auto *self = static_cast<BudgetAllocator *>(user);
        if (self->budget-- <= 0)
            return nullptr;
        return aligned_alloc(alignment < 8 ? 8 : alignment, (size + 63) & ~63ull);
    }
    static void Free(void *, void *pointer) { free(pointer); }
};

} // namespace gfx_test

#endif

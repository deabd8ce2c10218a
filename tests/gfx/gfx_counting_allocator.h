/*
 * Serves host allocations through the callbacks in record and tracks them for the test. The
 * callbacks find the object through the stored this, so it must not be copied or moved while in
 * use.
 */
#ifndef TEST_GFX_COUNTING_ALLOCATOR_H
#define TEST_GFX_COUNTING_ALLOCATOR_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <vector>

#include "gfx/core/vexa_gfx_context.h"

// A host allocator that counts what is live and can refuse one call.
struct CountingAllocator {
    gfx_host_allocator record;
    std::set<void *> live;
    std::vector<uint64_t> sizes;
    int fail_at = -1; // index of the call to refuse
    int calls = 0;

    CountingAllocator() : record{Alloc, Free, this, 7} {}

    static void *Alloc(void *user, uint64_t size, uint64_t alignment, uint32_t scope)
    {
        auto *self = static_cast<CountingAllocator *>(user);
        EXPECT_EQ(scope, 7u);
        // Counted from 0: fail_at 0 refuses the first call, and -1 none.
        if (self->calls++ == self->fail_at)
            return nullptr;
        // Rounds the size up to a multiple of 64, as 65 to 128; sizes keeps the request.
        void *p = aligned_alloc(alignment < 8 ? 8 : alignment, (size + 63) & ~63ull);
        self->live.insert(p);
        self->sizes.push_back(size);
        return p;
    }
    static void Free(void *user, void *pointer)
    {
        auto *self = static_cast<CountingAllocator *>(user);
        EXPECT_EQ(self->live.erase(pointer), 1u) << "freed once, by the allocator that gave it";
        free(pointer);
    }
};

#endif

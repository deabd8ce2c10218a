/*
 * Serves both kinds of allocation from the host heap and frees the blocks together in the
 * destructor, so pointers stay valid as long as the allocator.
 */
#ifndef TEST_GFX_TEST_ALLOCATOR_H
#define TEST_GFX_TEST_ALLOCATOR_H

#include <stdlib.h>

#include <vector>

#include "gfx/core/vexa_gfx_linear.h"

// An allocator over malloc that can refuse the n-th call of either kind.
class TestAllocator : public gfx_linear_allocator {
  public:
    ~TestAllocator() override
    {
        for (void *p : blocks)
            free(p);
    }
    void *alloc_tracked(uint64_t size, uint64_t alignment) override
    {
        // Counts from 0, so fail_host 2 refuses the third call and -1 none.
        return host_calls++ == fail_host ? nullptr : Take(size, alignment);
    }
    void *alloc_gpu(uint64_t size, uint64_t alignment) override
    {
        return gpu_calls++ == fail_gpu ? nullptr : Take(size, alignment);
    }

    int fail_host = -1, fail_gpu = -1;
    int host_calls = 0, gpu_calls = 0;

  private:
    void *Take(uint64_t size, uint64_t alignment)
    {
        // Rounds 65 bytes up to 128.
        void *p = aligned_alloc(alignment < 16 ? 16 : alignment, (size + 63) & ~63ull);
        blocks.push_back(p);
        return p;
    }
    std::vector<void *> blocks;
};

#endif

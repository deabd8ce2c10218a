#ifndef VEXA_GFX_TEST_PROGRAM_H
#define VEXA_GFX_TEST_PROGRAM_H

// A linear allocator whose GPU memory is plain host memory, with a budget
// for each kind, for the program tests that need no device.

#include <stdlib.h>

#include <vector>

#include "gfx/core/vexa_gfx_linear.h"
#include "tests/gfx/vexa_gfx_test_layouts.h"

namespace gfx_test {

class HostGpuAllocator : public gfx_linear_allocator {
  public:
    HostGpuAllocator() { gfx_linear_allocator_set_host_allocator(this, &host.record, &host.record); }
    ~HostGpuAllocator() override
    {
        gfx_linear_allocator_reset(this); // while the host allocator is still there
        for (void *p : gpu_blocks)
            free(p);
    }
    void *alloc_gpu(uint64_t size, uint64_t alignment) override
    {
        if (gpu_budget-- <= 0)
            return nullptr;
        void *p = aligned_alloc(alignment < 8 ? 8 : alignment, (size + 63) & ~63ull);
        gpu_blocks.push_back(p);
        return p;
    }
    BudgetAllocator host;
    int gpu_budget = 1 << 30;
    std::vector<void *> gpu_blocks;
};

} // namespace gfx_test

#endif

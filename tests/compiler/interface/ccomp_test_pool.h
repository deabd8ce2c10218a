#ifndef CCOMP_TEST_POOL_H
#define CCOMP_TEST_POOL_H

// A pool on an allocator whose callbacks record every chunk request and can
// be told to refuse the next one.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "compiler/interface/vexa_ccomp.h"

namespace ccomp_test {

struct AllocLog {
    std::vector<uint32_t> sizes;
    // Blocks in the order they were allocated, and in the order freed.
    std::vector<void *> blocks;
    std::vector<void *> freed;
    // Requests still granted before every further one fails; < 0 never.
    int fail_after = -1;
    int live = 0;
};

inline AllocLog &alloc_log()
{
    static AllocLog log;
    return log;
}

inline void *test_alloc(uint32_t size)
{
    AllocLog &log = alloc_log();
    log.sizes.push_back(size);
    if (log.fail_after == 0)
        return nullptr;
    if (log.fail_after > 0)
        log.fail_after--;
    void *p = malloc(size);
    if (p != nullptr) {
        log.blocks.push_back(p);
        // Chunks come back dirty, as from any allocator.
        memset(p, 0xa5, size);
        log.live++;
    }
    return p;
}

inline void test_free(void *p)
{
    if (p != nullptr) {
        alloc_log().live--;
        alloc_log().freed.push_back(p);
    }
    free(p);
}

class PoolTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        alloc_log() = AllocLog{};
        cmpbep_allocator_init(&allocator, test_alloc, test_free);
        ASSERT_EQ(cmpbep_pool_init(&pool, 0, &allocator), 1);
    }
    void TearDown() override
    {
        cmpbep_pool_destroy(&pool);
        EXPECT_EQ(alloc_log().live, 0) << "a chunk was not freed";
    }

    cmpbep_allocator allocator;
    cmpbep_pool pool;
};

} // namespace ccomp_test

#endif

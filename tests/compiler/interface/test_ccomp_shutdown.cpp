// Shutting the back end's LLVM state down: before any compile, after one,
// and again. An executable of its own, since nothing may compile after the
// shutdown; the sanitizer builds check that the objects are released.

#include <gtest/gtest.h>

#include "compiler/interface/vexa_ccomp_compile.h"
#include "compiler/interface/vexa_ccomp_llvm.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

uint32_t CachedObjects()
{
    uint32_t objects = 0;
    for (uint32_t kind = 1; kind <= CMPBEP_PIPELINE_KINDS; kind++)
        objects += cmpbep_backend_cache_objects(kind);
    return objects;
}

TEST(CcompShutdown, BeforeAnyCompileAfterOneAndTwice)
{
    // Nothing was compiled: every entry is empty.
    cmpbep_shutdown_llvm();
    cmpbep_shutdown_llvm();
    EXPECT_EQ(CachedObjects(), 0u);

    ccomp_test::CountingAllocator::reset();
    ccomp_test::Compiled c =
        ccomp_test::compile(ccomp_test::counting_request(), {{ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT},
                                                             {ccomp_test::vertex_300(), CMPBE_STAGE_VERTEX}});
    ASSERT_EQ(c.status, 0) << c.logs[0] << c.logs[1];
    EXPECT_FALSE(c.binaries[0].empty());
    EXPECT_EQ(cmpbep_backend_cache_objects(1), 1u);
    EXPECT_EQ(cmpbep_backend_cache_objects(2), 1u);
    EXPECT_EQ(CachedObjects(), 2u);

    cmpbep_shutdown_llvm();
    EXPECT_EQ(CachedObjects(), 0u);
    // The second call finds every entry empty; the exit handler makes a
    // third.
    cmpbep_shutdown_llvm();
    EXPECT_EQ(CachedObjects(), 0u);
    EXPECT_EQ(ccomp_test::CountingAllocator::live.load(), 0);
}

} // namespace

// Shutting the back end's LLVM state down: before any compile, after one,
// and again. An executable of its own, since nothing may compile after the
// shutdown; the sanitizer builds check that the objects are released.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "compiler/interface/driver/vexa_ccomp_llvm.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

uint32_t CachedObjects()
{
    uint32_t objects = 0;
    for (uint32_t kind = 1; kind <= CMPBEP_PIPELINE_KINDS; kind++)
        objects += cmpbep_backend_cache_objects(kind);
    return objects;
}

// Nothing may compile after a shutdown, so the one before any compile runs
// in a child of its own: it exits with the number of objects left.
TEST(CcompShutdown, BeforeAnyCompile)
{
    EXPECT_EXIT(
        {
            cmpbep_shutdown_llvm();
            cmpbep_shutdown_llvm();
            exit(int(CachedObjects()));
        },
        ::testing::ExitedWithCode(0), "");
}

// A shutdown before the first compile destroys LLVM's registry with the
// records LLVM made at load: the first compile after it still builds the
// real pipelines (their "aa" and the other analyses among them). In a
// process of its own, where no compile ran before.
TEST(CcompShutdown, BeforeTheFirstCompileTheRealPipelinesStillBuild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::vector<ccomp_corpus::Shader> corpus =
                ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
            ccomp_corpus::ListedPair listed;
            if (!ccomp_corpus::find_listed_pair(corpus, CCOMP_REAL_PIPELINE_OBJECTS, &listed))
                exit(2);
            cmpbep_shutdown_llvm();
            cmpbe_v2_compile_request request = ccomp_test::counting_request();
            request.gpu_id = listed.fragment.gpu_id;
            ccomp_test::Compiled c = ccomp_test::compile(
                request,
                {{listed.vertex.shader.text, CMPBE_STAGE_VERTEX}, {listed.fragment.shader.text, CMPBE_STAGE_FRAGMENT}},
                CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END, listed.blocks);
            if (c.status != 0)
                fprintf(stderr, "%s%s\n", c.logs[0].c_str(), c.logs[1].c_str());
            exit(c.status == 0 && !c.binaries[0].empty() && !c.binaries[1].empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A vertex and a fragment shader the real pipelines compile, on the GPU the
// list gives for both, leave one object of each kind; the shutdown releases
// them, and repeated it finds nothing.
TEST(CcompShutdown, AfterACompileAndTwice)
{
    const std::vector<ccomp_corpus::Shader> corpus = ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
    ccomp_corpus::ListedPair listed;
    ASSERT_TRUE(ccomp_corpus::find_listed_pair(corpus, CCOMP_REAL_PIPELINE_OBJECTS, &listed));
    const ccomp_corpus::Listed &vertex = listed.vertex, &fragment = listed.fragment;

    ccomp_test::CountingAllocator::reset();
    cmpbe_v2_compile_request request = ccomp_test::counting_request();
    request.gpu_id = fragment.gpu_id;
    ccomp_test::Compiled c = ccomp_test::compile(
        request, {{vertex.shader.text, CMPBE_STAGE_VERTEX}, {fragment.shader.text, CMPBE_STAGE_FRAGMENT}},
        CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END, listed.blocks);
    ASSERT_EQ(c.status, 0) << vertex.shader.name << ": " << c.logs[0] << fragment.shader.name << ": " << c.logs[1];
    EXPECT_FALSE(c.binaries[0].empty());
    EXPECT_FALSE(c.binaries[1].empty());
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

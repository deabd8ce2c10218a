// Compile contexts made from their parameters, and the result records of
// compile runs.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

using ccomp_test::CountingAllocator;

// Creates compile contexts and result records through a counting allocator and checks both their
// fields and their release. The fixture fills a params record with that allocator, default options
// and the fragment kind; a test changes what it needs, creates a context and, for a run, asks that
// context for a result. Results and contexts have to be freed inside the test body, because
// TearDown fails on a block still live.
class CcompContextTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CountingAllocator::reset();
        cmpbe_v2_init_options(&options, 0, nullptr);
        // Clearing first leaves target, error_log and user_value null, so a test that sets none of
        // them gets a target made by the context and passes no log.
        memset(&params, 0, sizeof params);
        params.alloc = CountingAllocator::alloc;
        params.free = CountingAllocator::release;
        params.options = &options;
        params.kind = LIR_SHADER_FRAGMENT;
    }
    void TearDown() override { EXPECT_EQ(CountingAllocator::live.load(), 0) << "a block was not released"; }

    // The params hold a pointer to this record and creating a context writes to it, so it has to
    // stay in place as long as the context does.
    essl_compiler_options options;
    lir_context_params params;
};

TEST_F(CcompContextTest, AContextHasItsOwnPoolTargetAndModule)
{
    // The log gets a pool separate from the context's, so it outlasts both contexts made below and
    // is destroyed by hand before TearDown counts blocks.
    cmpbep_allocator log_allocator;
    cmpbep_allocator_init(&log_allocator, CountingAllocator::alloc, CountingAllocator::release);
    cmpbep_pool log_pool;
    ASSERT_EQ(cmpbep_pool_init(&log_pool, 0, &log_allocator), 1);
    essl_error_log log;
    ASSERT_EQ(_essl_error_init(&log, &log_pool, nullptr, nullptr, 0), 1);
    essl_compiler_options given_options;
    cmpbe_v2_init_options(&given_options, 0, nullptr);
    lir_target given{};
    // Differs from params.kind, which is geometry, so the kind read back tells which one won:
    // compute for the caller's target, geometry for a new one.
    given.kind = LIR_SHADER_COMPUTE;
    given.options = &given_options;

    struct Case {
        const char *what;
        lir_target *target;
        uint32_t kind;
    } cases[] = {
        {"a new target of the kind", nullptr, LIR_SHADER_GEOMETRY},
        {"the caller's target", &given, LIR_SHADER_COMPUTE},
    };
    int user = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Creation sets finite_math and unsafe_math to 1 in these options. Without a fresh start
        // in each round, the second case would pass on values left by the first.
        cmpbe_v2_init_options(&options, 0, nullptr);
        ASSERT_EQ(options.finite_math | options.unsafe_math, 0);
        params.kind = LIR_SHADER_GEOMETRY;
        params.target = c.target;
        params.user_value = &user;
        params.error_log = &log;
        params.target_flag_a = 0x5a;
        params.target_flag_b = 0xa5;
        params.statistics_gate = 1;
        lir_context *context = lir_context_create(&params);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->alloc, params.alloc);
        EXPECT_EQ(context->free, params.free);
        EXPECT_EQ(context->user_value, &user);
        EXPECT_EQ(context->error_log, &log);
        EXPECT_EQ(context->statistics_gate, 1);
        EXPECT_EQ(context->backend, LIR_BACKEND_GLES);
        EXPECT_EQ(options.finite_math, 1);
        EXPECT_EQ(options.unsafe_math, 1);
        EXPECT_EQ(context->pool, &context->compile_pool);
        // Both pointers lead back into the context record, so a bytewise copy of it would still
        // refer to the original's pool and allocator.
        EXPECT_EQ(context->compile_pool.allocator, &context->allocator) << "a pool of its own";

        lir_target *target = context->target;
        ASSERT_NE(target, nullptr);
        if (c.target != nullptr) {
            EXPECT_EQ(target, c.target);
        } else {
            EXPECT_EQ(target->options, &options);
            EXPECT_EQ(target->backend, cmpbep_default_backend);
        }
        EXPECT_EQ(target->kind, c.kind);
        // The flags are expected in both cases: creation writes them into a caller's target too,
        // although it leaves that target's kind alone. Two different values would show a swap.
        EXPECT_EQ(target->flag_a, 0x5a);
        EXPECT_EQ(target->flag_b, 0xa5);

        lir_module *module = context->module;
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->target, target);
        EXPECT_EQ(module->context, context);
        ASSERT_NE(module->call_graph, nullptr);
        EXPECT_EQ(module->call_graph->n_edge_kinds, 1u);
        EXPECT_EQ(module->call_graph->pool, context->pool);
        EXPECT_EQ(module->functions, nullptr) << "the initialiser function is not listed";
        // The initialiser block is the entry of a function of the module
        // whose nodes the IR core can make.
        ASSERT_NE(context->init_block, nullptr);
        lir_function *init = context->init_block->function;
        ASSERT_NE(init, nullptr);
        EXPECT_STREQ(init->name, "__sym_init_dummy_func");
        EXPECT_EQ(init->module, module);
        EXPECT_EQ(init->is_entry, 0);
        ASSERT_NE(init->cfg, nullptr);
        EXPECT_EQ(init->cfg->entry, context->init_block);
        lir_node *node = lir_node_new(context->init_block, CMPBE_OP_UNDEF, lir_type_make(2, 2, 1));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(context->init_block->first_node, node);
        EXPECT_EQ(node->block, context->init_block);
        // Present after creation, but cleared once a result is made for a run, as the workgroup
        // test checks.
        EXPECT_NE(module->last_side_effect, nullptr);
        ASSERT_NE(module->metadata, nullptr);
        EXPECT_TRUE(lir_metadata_set_int(module->metadata, "gfx.vert.num_views", 2));
        EXPECT_EQ(lir_metadata_get_int(module->metadata, "gfx.vert.num_views"), 2u);
        lir_context_destroy(context);
    }
    EXPECT_EQ(given.kind, LIR_SHADER_COMPUTE) << "a given target keeps its kind";
    cmpbep_pool_destroy(&log_pool);
}

// Refuses call 1, then call 2 and so on until creation succeeds. If creation needed two blocks,
// rounds 1 and 2 would return null and round 3 would end the loop with refused at 3, the least the
// final check accepts.
TEST_F(CcompContextTest, EachFailedAllocationReleasesWhatWasMade)
{
    int64_t refused = 1;
    for (;; refused++) {
        CountingAllocator::reset();
        CountingAllocator::fail_at = refused;
        CountingAllocator::fail_from = true;
        lir_context *context = lir_context_create(&params);
        if (context != nullptr) {
            lir_context_destroy(context);
            break;
        }
        // Checked in every failing round, so that a leak is reported with the number of the
        // refused call.
        EXPECT_EQ(CountingAllocator::live.load(), 0) << "refusing call " << refused;
    }
    EXPECT_GE(refused, 3) << "the record and the first chunk can each fail";
    CountingAllocator::reset();
}

TEST_F(CcompContextTest, ComputeRunsRecordTheirWorkgroupSize)
{
    const lir_workgroup_size size = {{8, 8, 1}};
    struct Case {
        const char *what;
        uint32_t kind;
        const lir_workgroup_size *size;
        uint64_t x, y, z;
    } cases[] = {
        {"compute with sizes", LIR_SHADER_COMPUTE, &size, 8, 8, 1},
        {"compute without", LIR_SHADER_COMPUTE, nullptr, 0, 0, 0},
        {"vertex with sizes", LIR_SHADER_VERTEX, &size, 0, 0, 0},
    };
    // Sizes are recorded only when the kind is compute and the request has them. A 0 read back
    // does not tell a missing entry from a stored zero.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        params.kind = c.kind;
        lir_context *context = lir_context_create(&params);
        ASSERT_NE(context, nullptr);
        lir_run_request run{};
        run.workgroup_size = c.size;
        // Making the result also prepares the context for the run: it writes the workgroup
        // metadata into the module and drops the side-effect map.
        lir_compile_result *result = lir_compile_result_new(context, &run);
        ASSERT_NE(result, nullptr);
        // The result carries its own release function, which is why freeing it takes no context or
        // allocator.
        EXPECT_EQ(result->free, context->free);
        EXPECT_EQ(result->status, 0u);
        EXPECT_EQ(result->text, nullptr);
        EXPECT_EQ(result->statistics, nullptr);
        EXPECT_EQ(result->context, nullptr);
        EXPECT_EQ(context->module->last_side_effect, nullptr) << "a run starts without a side-effect map";
        const lir_metadata *metadata = context->module->metadata;
        EXPECT_EQ(lir_metadata_get_int(metadata, "workgroup_size.x"), c.x);
        EXPECT_EQ(lir_metadata_get_int(metadata, "workgroup_size.y"), c.y);
        EXPECT_EQ(lir_metadata_get_int(metadata, "workgroup_size.z"), c.z);
        lir_compile_result_free(result);
        lir_context_destroy(context);
    }
}

TEST_F(CcompContextTest, AResultFreesWhatItOwns)
{
    params.kind = LIR_SHADER_COMPUTE;
    lir_context *context = lir_context_create(&params);
    ASSERT_NE(context, nullptr);
    lir_run_request run{};
    struct Case {
        const char *what;
        bool text;
        bool statistics;
    } cases[] = {{"bare", false, false}, {"text", true, false}, {"both", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_compile_result *result = lir_compile_result_new(context, &run);
        ASSERT_NE(result, nullptr);
        // Attached blocks must come from the allocator whose release function the result holds.
        // Their sizes do not matter, since blocks are counted, not bytes.
        if (c.text)
            result->text = static_cast<char *>(CountingAllocator::alloc(16));
        if (c.statistics)
            result->statistics = CountingAllocator::alloc(64);
        // Taken after the attachments, so it counts the shared context's blocks, the result and
        // what the result owns. With 5 live, freeing "both" must leave 2 and freeing "bare" must
        // leave 4.
        const int64_t live = CountingAllocator::live.load();
        lir_compile_result_free(result);
        EXPECT_EQ(CountingAllocator::live.load(), live - 1 - (c.text ? 1 : 0) - (c.statistics ? 1 : 0));
    }
    // Null must be accepted; there is no expectation here, as a crash would be the failure.
    lir_compile_result_free(nullptr);
    // A result that cannot be allocated is no result.
    CountingAllocator::fail_at = CountingAllocator::calls.load() + 1;
    EXPECT_EQ(lir_compile_result_new(context, &run), nullptr);
    // Calls are numbered from 1, so 0 refuses none. The context outlives the failed request and
    // still has to be destroyed.
    CountingAllocator::fail_at = 0;
    lir_context_destroy(context);
}

} // namespace

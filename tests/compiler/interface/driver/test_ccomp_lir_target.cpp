// The compile target of a context and the predicates the pass lists ask
// of it.
#include "tests/compiler/interface/ccomp_test_pool.h"

#include <string.h>

#include <vector>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir.h"

namespace {

using ccomp_test::alloc_log;
using ccomp_test::PoolTest;

essl_compiler_options init_options(uint32_t gpu_id, const char *override)
{
    essl_compiler_options options;
    // The 0xa5 fill gives every byte a non-zero value, so a field that cmpbe_v2_init_options left
    // unset would not pass for a zero default.
    memset(&options, 0xa5, sizeof(options));
    cmpbe_v2_init_options(&options, gpu_id, override);
    return options;
}

// Contexts of the compile interface, on the fixture's allocator.
class LirTargetTest : public PoolTest {
  protected:
    void TearDown() override
    {
        // The contexts were created with the fixture's test_alloc and test_free, so they go before
        // PoolTest tears its side down.
        for (lir_context *context : contexts_)
            lir_context_destroy(context);
        PoolTest::TearDown();
    }

    lir_context *context_for(uint32_t kind, uint32_t gpu_id)
    {
        // The one options member is overwritten on each call, and contexts are handed its address,
        // not a copy. Finish asking about one context before making the next, since the earlier
        // one's options pointer then leads to the new GPU's settings.
        options = init_options(gpu_id, nullptr);
        lir_context_params params;
        memset(&params, 0, sizeof params);
        params.alloc = ccomp_test::test_alloc;
        params.free = ccomp_test::test_free;
        params.options = &options;
        params.gpu_id = gpu_id;
        params.kind = kind;
        lir_context *context = lir_context_create(&params);
        // ASSERT_NE needs a function returning void, so a failed creation is recorded here without
        // ending the test.
        EXPECT_NE(context, nullptr);
        contexts_.push_back(context);
        return context;
    }
    static void set_views(lir_context *context, uint64_t views)
    {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(lir_metadata_set_int(context->module->metadata, "gfx.vert.num_views", views));
    }

    essl_compiler_options options;
    std::vector<lir_context *> contexts_;
};

// A predicate's answer for a compile context, asked as the runner asks it.
int ask(lir_pass_predicate predicate, lir_context *context)
{
    lir_pass_state state{};
    state.context = context;
    state.module = context->module;
    // Any true answer becomes 1, so it compares directly with the integers in the tests' tables.
    return predicate(&state, nullptr) ? 1 : 0;
}

TEST_F(LirTargetTest, NewTargetFromThePool)
{
    essl_compiler_options o = init_options(0, nullptr);
    lir_target *target = lir_target_new(&pool, LIR_SHADER_GEOMETRY, &o);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->kind, LIR_SHADER_GEOMETRY);
    EXPECT_EQ(target->options, &o);
    EXPECT_EQ(target->layout_version, 1u);
    // The OR is zero only if all three flags are zero.
    EXPECT_EQ(target->skip_addr_alloc | target->flag_a | target->flag_b, 0);
    EXPECT_EQ(target->backend, cmpbep_default_backend);
    // Set last, because the pool's allocation has to succeed for the checks above.
    allocator.out_of_memory = 1;
    EXPECT_EQ(lir_target_new(&pool, LIR_SHADER_VERTEX, &o), nullptr);
}

TEST_F(LirTargetTest, PassPredicatesReadTheTarget)
{
    // At most one of the three predicates holds for a kind; a blend shader does not count as a
    // fragment shader.
    struct Case {
        uint32_t kind;
        int fragment;
        int tess_control;
        int geometry;
    } cases[] = {
        {LIR_SHADER_VERTEX, 0, 0, 0},   {LIR_SHADER_FRAGMENT, 1, 0, 0},     {LIR_SHADER_BLEND, 0, 0, 0},
        {LIR_SHADER_COMPUTE, 0, 0, 0},  {LIR_SHADER_TESS_CONTROL, 0, 1, 0}, {LIR_SHADER_TESS_EVALUATION, 0, 0, 0},
        {LIR_SHADER_GEOMETRY, 0, 0, 1},
    };
    for (const Case &c : cases) {
        lir_context *context = context_for(c.kind, 0);
        EXPECT_EQ(ask(lir_pass_pred_fragment, context), c.fragment) << c.kind;
        EXPECT_EQ(ask(lir_pass_pred_tess_control, context), c.tess_control) << c.kind;
        EXPECT_EQ(ask(lir_pass_pred_geometry, context), c.geometry) << c.kind;
    }
    lir_context *context = context_for(LIR_SHADER_FRAGMENT, 0);
    EXPECT_EQ(ask(lir_pass_pred_addr_alloc, context), 1);
    // The flag is changed on the live target, so the predicate has to read it at each call, not
    // when the context is created.
    context->target->skip_addr_alloc = 1;
    EXPECT_EQ(ask(lir_pass_pred_addr_alloc, context), 0);

    EXPECT_EQ(ask(lir_pass_pred_drovane_family, context), 1);
    context = context_for(LIR_SHADER_FRAGMENT, 0x110000);
    EXPECT_EQ(ask(lir_pass_pred_drovane_family, context), 0);
    context = context_for(LIR_SHADER_FRAGMENT, 0x1e0000);
    EXPECT_EQ(ask(lir_pass_pred_drovane_family, context), 0);
}

TEST_F(LirTargetTest, MultiviewNeedsAVertexShaderWithViewsAndNoForcedView)
{
    lir_context *context = context_for(LIR_SHADER_VERTEX, 0x190000);
    EXPECT_EQ(ask(lir_pass_pred_multiview, context), 0);
    set_views(context, 2);
    EXPECT_EQ(ask(lir_pass_pred_multiview, context), 1);
    EXPECT_EQ(lir_context_is_multiview_vertex(context), 1);
    // This reaches the existing context through the options pointer it was created with; the next
    // context_for call sets the options up afresh.
    options.force_one_view = 1;
    EXPECT_EQ(ask(lir_pass_pred_multiview, context), 0);
    // Gx07 has no multiview IDVS, so its options force one view.
    context = context_for(LIR_SHADER_VERTEX, 0x110000);
    set_views(context, 2);
    EXPECT_EQ(lir_features_have_multiview_idvs(options.gpu.features), 0);
    EXPECT_EQ(ask(lir_pass_pred_multiview, context), 0);
    context = context_for(LIR_SHADER_FRAGMENT, 0x190000);
    set_views(context, 2);
    // The GPU has the feature and the views are set, so the 0 below comes from the shader kind
    // alone.
    EXPECT_EQ(lir_features_have_multiview_idvs(options.gpu.features), 1);
    EXPECT_EQ(ask(lir_pass_pred_multiview, context), 0);
}

TEST_F(LirTargetTest, FixedSlicesArePushedAtTheFront)
{
    lir_context *context = context_for(LIR_SHADER_FRAGMENT, 0);
    lir_symbol symbol{};
    // Three four-lane 16-bit slices from location 64 on.
    ASSERT_EQ(hwfeat_symbol_add_fixed_slices(context, &symbol, 4, 3, 4, 1, 64), 1);
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> locations;
    for (const hwfeat_fixed_slice *s = symbol.slices; s != nullptr; s = s->next) {
        offsets.push_back(s->offset);
        locations.push_back(s->location);
        EXPECT_EQ(s->size_class, 1u);
        EXPECT_EQ(s->lanes, 4u);
        EXPECT_EQ(s->fixed, 1);
    }
    // A slice takes lanes << size_class bytes, here 4 << 1 = 8. Offsets are made as 4, 12, 20 and
    // locations as 64, 72, 80; pushing at the front makes the list read backwards.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{20, 12, 4}));
    EXPECT_EQ(locations, (std::vector<uint32_t>{80, 72, 64}));

    // A count of zero succeeds and leaves the list as it was, so the same head must still be there
    // after the two refusals as well.
    const hwfeat_fixed_slice *head = symbol.slices;
    EXPECT_EQ(hwfeat_symbol_add_fixed_slices(context, &symbol, 0, 0, 4, 3, 0), 1);
    EXPECT_EQ(symbol.slices, head);
    // Slices that would reach past 32-bit offsets are refused whole.
    EXPECT_EQ(hwfeat_symbol_add_fixed_slices(context, &symbol, 0xfffffff0u, 3, 1, 3, 0), 0);
    // Here the total is 0x10000 * 0x10000 * 8 = 2^35 bytes; a product kept in 32 bits would wrap
    // to 0 and look acceptable.
    EXPECT_EQ(hwfeat_symbol_add_fixed_slices(context, &symbol, 0, 0x10000, 0x10000, 3, 0), 0);
    EXPECT_EQ(symbol.slices, head);
    // The upper edge is still accepted: one 8-byte slice at location 0xfffffff8 ends exactly at
    // 2^32.
    ASSERT_EQ(hwfeat_symbol_add_fixed_slices(context, &symbol, 0, 1, 1, 3, 0xfffffff8u), 1);
    EXPECT_EQ(symbol.slices->location, 0xfffffff8u);
}

TEST_F(LirTargetTest, FixedSlicesAddedBeforeExhaustionStay)
{
    lir_context *context = context_for(LIR_SHADER_FRAGMENT, 0);
    lir_symbol symbol{};
    // More slices than the head chunk holds, and no further chunk: exactly
    // those that fit in its room are added.
    const cmpbep_pool_chunk *head = context->pool->head;
    const uint64_t slot = (sizeof(hwfeat_fixed_slice) + 7) & ~uint64_t(7);
    // The comparison keeps the unsigned subtraction from wrapping when the chunk is full. The room
    // is measured after the context is made, as creating it may use the pool too.
    const uint64_t room = head->used < head->capacity ? head->capacity - head->used : 0;
    // The last slice needs its own size but not the padding up to the next slot. If a slice were
    // 36 bytes in a 40-byte slot, a room of 116 would take (116 - 36) / 40 + 1 = 3, where 116 / 40
    // gives 2.
    const uint32_t fits =
        room >= sizeof(hwfeat_fixed_slice) ? static_cast<uint32_t>((room - sizeof(hwfeat_fixed_slice)) / slot + 1) : 0;
    // One slice would read the same in either order, so at least two are needed. The upper bound
    // makes the request for 1000 below run out of room.
    ASSERT_GE(fits, 2u) << "the head chunk must have room for the order to show";
    ASSERT_LT(fits, 1000u);
    // Set only now, since context_for allocates through the same test allocator.
    alloc_log().fail_after = 0;
    // Running out of memory also returns 0, but unlike a range refusal it keeps the slices already
    // pushed.
    EXPECT_EQ(hwfeat_symbol_add_fixed_slices(context, &symbol, 0, 1000, 1, 2, 0), 0);
    uint32_t count = 0;
    uint32_t expected_offset = 0;
    std::vector<uint32_t> offsets;
    for (const hwfeat_fixed_slice *s = symbol.slices; s != nullptr; s = s->next)
        offsets.push_back(s->offset);
    count = static_cast<uint32_t>(offsets.size());
    EXPECT_EQ(count, fits);
    for (uint32_t i = 0; i < count; i++) {
        // Each slice is 1 << 2 = 4 bytes, and the newest comes first: three slices would read 8,
        // 4, 0. A gap or a lost slice would break the sequence.
        expected_offset = (count - 1 - i) * 4;
        EXPECT_EQ(offsets[i], expected_offset);
    }
}

} // namespace

#include <gtest/gtest.h>

#include <errno.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cl/src/vexa_vcl_module.h"
#include "device/vexa_cctx.h"
#include "gfx/blend/vexa_cblend.h"
#include "lib/vexa_cctx_module_table.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "tests/support/vexa_kgate_standin.h"

namespace {

// A module table of recording entries with the real table's names and masks,
// one of which can be made to fail.
struct Recorder {
    std::vector<std::string> events;
    int fail_at = -1;
    bool fail_executor = false;
    int executor_creations = 0;
    // Observations made from inside the terminators.
    bool global_was_null_in_term = true;
    bool mutex0_free_in_term = true;
};
Recorder *g_rec;

template <int I> bool rec_init(cctx_device_context *)
{
    g_rec->events.push_back("init " + std::to_string(I));
    return I != g_rec->fail_at;
}

template <int I> void rec_term(cctx_device_context *)
{
    g_rec->events.push_back("term " + std::to_string(I));
    if (cctxp_global_peek() != nullptr)
        g_rec->global_was_null_in_term = false;
    pthread_mutex_t *m0 = osup_mutex_static_get(0);
    if (pthread_mutex_trylock(m0) == 0)
        pthread_mutex_unlock(m0);
    else
        g_rec->mutex0_free_in_term = false;
}

cmar_executor *rec_executor(cctx_device_context *)
{
    g_rec->executor_creations++;
    if (g_rec->fail_executor)
        return nullptr;
    static int token;
    return reinterpret_cast<cmar_executor *>(&token);
}

template <int... I> std::array<cctx_module_desc, sizeof...(I)> make_table(std::integer_sequence<int, I...>)
{
    return {{{rec_init<I>, rec_term<I>, cctx_module_table[I].name, cctx_module_table[I].api_mask}...}};
}

const auto g_table = make_table(std::make_integer_sequence<int, CCTX_MODULE_COUNT>());
const cctxp_creation_ops g_ops = {g_table.data(), CCTX_MODULE_COUNT, rec_executor, nullptr, nullptr};

std::vector<std::string> seq(const char *what, std::vector<int> idx)
{
    std::vector<std::string> out;
    for (int i : idx)
        out.push_back(std::string(what) + " " + std::to_string(i));
    return out;
}

std::vector<int> range(int from, int to) // inclusive, either direction
{
    std::vector<int> out;
    for (int i = from;; i += from <= to ? 1 : -1) {
        out.push_back(i);
        if (i == to)
            break;
    }
    return out;
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CctxTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        vexa_test_use_kgate_standin();
        g_rec = &rec;
    }
    void TearDown() override
    {
        cctxp_global_ops_set(nullptr);
        g_rec = nullptr;
    }
    Recorder rec;
};

TEST_F(CctxTest, ModulesComeUpInOrderAndGoDownInReverse)
{
    cctx_device_context *ctx = cctxp_device_context_create_with(3, &g_ops);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->refcount, 1);
    EXPECT_EQ(ctx->api_mask, 3u);
    EXPECT_EQ(rec.events, seq("init", range(0, 14)));
    rec.events.clear();
    cctx_retain(ctx);
    cctx_release(ctx);
    EXPECT_TRUE(rec.events.empty());
    cctx_release(ctx);
    EXPECT_EQ(rec.events, seq("term", range(14, 0)));
}

TEST_F(CctxTest, FailingInitialiserUnwindsExactlyTheModulesThatCameUp)
{
    struct Case {
        int fail_at;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {12, cat(seq("init", range(0, 12)), seq("term", range(11, 0)))},
        {0, seq("init", {0})},
        {1, cat(seq("init", {0, 1}), seq("term", {0}))},
        {14, cat(seq("init", range(0, 14)), seq("term", range(13, 0)))},
    };
    for (const Case &c : cases) {
        rec.events.clear();
        rec.fail_at = c.fail_at;
        EXPECT_EQ(cctxp_device_context_create_with(3, &g_ops), nullptr) << c.fail_at;
        EXPECT_EQ(rec.events, c.want) << c.fail_at;
    }
    EXPECT_EQ(rec.executor_creations, 0);
}

TEST_F(CctxTest, FailingGlExecutorTerminatesEveryModule)
{
    rec.fail_executor = true;
    EXPECT_EQ(cctxp_device_context_create_with(3, &g_ops), nullptr);
    EXPECT_EQ(rec.events, cat(seq("init", range(0, 14)), seq("term", range(14, 0))));
    EXPECT_EQ(rec.executor_creations, 1);
}

TEST_F(CctxTest, ApiMaskSelectsEntries)
{
    struct Case {
        uint32_t mask;
        std::vector<int> entries;
    };
    const Case cases[] = {
        {1, range(0, 14)},
        {2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14}},
        {4, {0, 1, 2, 3, 4, 5, 6, 7, 11, 14}},
    };
    for (const Case &c : cases) {
        rec.events.clear();
        cctx_device_context *ctx = cctxp_device_context_create_with(c.mask, &g_ops);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(rec.events, seq("init", c.entries)) << c.mask;
        rec.events.clear();
        cctx_release(ctx);
        std::vector<int> rev(c.entries.rbegin(), c.entries.rend());
        EXPECT_EQ(rec.events, seq("term", rev)) << c.mask;
    }
}

TEST_F(CctxTest, MaskWithoutModulesIsRefused)
{
    EXPECT_EQ(cctxp_device_context_create_with(0, &g_ops), nullptr);
    EXPECT_EQ(cctxp_device_context_create_with(0x80000000u, &g_ops), nullptr);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(rec.executor_creations, 0);
}

// The blend cache is brought up and down through its own entries, so that
// the cache's module, when it replaces the stand-in, is what the table calls.
TEST(CctxTable, BlendEntryIsTheBlendCacheOwn)
{
    const cctx_module_desc *blend = nullptr;
    for (const cctx_module_desc &m : cctx_module_table)
        if (strcmp(m.name, "CBLEND") == 0)
            blend = &m;
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->init, &cblend_init);
    EXPECT_EQ(blend->term, &cblend_term);
    EXPECT_EQ(blend->api_mask, 0x5u);
}

TEST_F(CctxTest, RealTableBringsUpAContextWithNamedChannels)
{
    cctx_device_context *ctx = cctx_device_context_create_default();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->api_mask, 3u);
    EXPECT_NE(cctx_get_gl_executor(ctx), nullptr);
    EXPECT_STREQ(ctx->channels[0]->histogram.name, "Channel: Unnamed");
    EXPECT_STREQ(ctx->channels[1]->histogram.name, "Channel: Default Heap");
    EXPECT_STREQ(ctx->channels[52]->histogram.name, "Channel: CMAR Metadata List Memory");
    for (uint32_t i = 0; i < CCTX_MEM_CHANNEL_COUNT; i++) {
        EXPECT_EQ(ctx->channels[i], &ctx->channel_records[i]);
        EXPECT_EQ(ctx->channels[i]->histogram.bucket_count, 64);
        EXPECT_EQ(cctx_mem_channel_table[i].enabled, 1);
    }
    // Accounting goes through the bit-length rule.
    cutils_histogram_add(&ctx->channels[8]->histogram, 4096);
    EXPECT_EQ(ctx->channels[8]->histogram.buckets[13].count, 1u);
    EXPECT_EQ(cctx_get_mem_group_id(53), 0);
    EXPECT_EQ(cctx_get_mem_group_id(63), 0);
    EXPECT_STREQ(cctx_module_table[8].name, "COBJ");
    EXPECT_EQ(cctx_module_table[11].api_mask, 5u);
    cctx_release(ctx);
    cctx_release(nullptr);
}

uint64_t channel_count(cctx_device_context *ctx, uint32_t id)
{
    uint64_t n = 0;
    for (const cutils_histogram_bucket &b : ctx->channels[id]->histogram.buckets)
        n += b.count;
    return n;
}

TEST_F(CctxTest, OpenclEntryMemoryCountsOnItsChannel)
{
    cctx_device_context *ctx = cctx_device_context_create_default();
    ASSERT_NE(ctx, nullptr);
    const uint64_t before = channel_count(ctx, 32);
    void *obj = cmem_heap_alloc(&vclp_state(ctx)->memory.heap, 200);
    ASSERT_NE(obj, nullptr);
    void *rec = cmem_chunk_pool_alloc(&vclp_state(ctx)->chunk_pool_256, 48);
    ASSERT_NE(rec, nullptr);
    void *big = cmem_chunk_pool_alloc(&vclp_state(ctx)->memory.chunk_pool_1k, 512);
    ASSERT_NE(big, nullptr);
    EXPECT_GT(channel_count(ctx, 32), before);
    memset(obj, 0xab, 200);
    memset(rec, 0xcd, 48);
    memset(big, 0xef, 512);
    cmem_heap_free(obj);
    cctx_release(ctx);
}

TEST_F(CctxTest, ConcurrentGlobalCallersShareOneContext)
{
    cctxp_global_ops_set(&g_ops);
    ASSERT_EQ(cctxp_global_peek(), nullptr);
    cctx_device_context *got[2] = {};
    std::thread a([&] { got[0] = cctx_get_global(); });
    std::thread b([&] { got[1] = cctx_get_global(); });
    a.join();
    b.join();
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0]->refcount, 3);
    EXPECT_EQ(rec.executor_creations, 1);

    cctx_release(got[0]);
    cctx_release(got[1]);
    EXPECT_EQ(cctxp_global_peek(), got[0]);
    rec.events.clear();
    // Only the unload callback gives the creation reference back.
    cctxp_global_unload(nullptr);
    osup_deregister_unload_callback(cctxp_global_unload, nullptr);
    EXPECT_EQ(rec.events, seq("term", range(14, 0)));
    EXPECT_TRUE(rec.global_was_null_in_term);
    EXPECT_EQ(cctxp_global_peek(), nullptr);

    cctx_device_context *again = cctx_get_global();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rec.executor_creations, 2);
    EXPECT_EQ(again->refcount, 2);
    cctx_release(again);
    cctxp_global_unload(nullptr);
    osup_deregister_unload_callback(cctxp_global_unload, nullptr);
    EXPECT_EQ(cctxp_global_peek(), nullptr);
}

TEST_F(CctxTest, GlobalTerminatorsRunWithoutStaticMutexZero)
{
    cctxp_global_ops_set(&g_ops);
    cctx_device_context *ctx = cctx_get_global();
    ASSERT_NE(ctx, nullptr);
    cctx_release(ctx);
    rec.events.clear();
    // A module thread that asks for the process-wide context while the
    // terminators run must not find static mutex 0 held.
    cctxp_global_unload(nullptr);
    osup_deregister_unload_callback(cctxp_global_unload, nullptr);
    EXPECT_EQ(rec.events.size(), 15u);
    EXPECT_TRUE(rec.mutex0_free_in_term);
}

TEST_F(CctxTest, GlobalCreationFailureLeavesNoInstance)
{
    cctxp_global_ops_set(&g_ops);
    rec.fail_at = 6;
    EXPECT_EQ(cctx_get_global(), nullptr);
    EXPECT_EQ(cctxp_global_peek(), nullptr);
    rec.fail_at = -1;
}

// A module whose thread may drop the last reference and whose terminator
// joins that thread.
struct OwnedThreadModule {
    pthread_t thread;
    sem_t go;
    osup_sync_object terminated;
    pthread_t term_thread;
    bool joined = false;
};
OwnedThreadModule *g_owned;

void *owned_thread_main(void *arg)
{
    auto *ctx = static_cast<cctx_device_context *>(arg);
    cctx_thread_bind(ctx);
    osup_sem_wait(&g_owned->go);
    cctx_release(ctx);
    return nullptr;
}

bool owned_init(cctx_device_context *ctx)
{
    return osup_thread_create(&g_owned->thread, owned_thread_main, ctx) == 0;
}

void owned_term(cctx_device_context *)
{
    g_owned->term_thread = pthread_self();
    g_owned->joined = pthread_join(g_owned->thread, nullptr) == 0;
    osup_sync_object_set_and_broadcast(&g_owned->terminated);
}

TEST_F(CctxTest, LastReleaseOnAModuleThreadIsDeferred)
{
    OwnedThreadModule mod;
    g_owned = &mod;
    ASSERT_EQ(osup_sem_init(&mod.go, 0), 0);
    ASSERT_EQ(osup_sync_object_init(&mod.terminated), 0);
    const cctx_module_desc table[] = {{owned_init, owned_term, "OWNED", 0x7fffffff}};
    const cctxp_creation_ops ops = {table, 1, rec_executor, nullptr, nullptr};
    cctx_device_context *ctx = cctxp_device_context_create_with(3, &ops);
    ASSERT_NE(ctx, nullptr);

    // The module thread takes over the only reference and drops it.
    osup_sem_post(&mod.go);
    ASSERT_EQ(osup_sync_object_timedwait(&mod.terminated, 20ull * 1000000000ull), 0)
        << "destruction on the module's own thread never finished";
    EXPECT_TRUE(mod.joined);
    EXPECT_FALSE(pthread_equal(mod.term_thread, mod.thread));
    osup_sync_object_term(&mod.terminated);
    osup_sem_term(&mod.go);
    g_owned = nullptr;
}

TEST_F(CctxTest, ModuleArrayUnwindsOnFailure)
{
    const cctx_module_pair pairs[] = {
        {rec_init<0>, rec_term<0>}, {rec_init<1>, rec_term<1>}, {rec_init<2>, rec_term<2>}};
    cctx_device_context *ctx = nullptr;
    EXPECT_TRUE(cctx_module_array_init(ctx, pairs, 0));
    EXPECT_TRUE(rec.events.empty());

    rec.fail_at = 2;
    EXPECT_FALSE(cctx_module_array_init(ctx, pairs, 3));
    EXPECT_EQ(rec.events, cat(seq("init", {0, 1, 2}), seq("term", {1, 0})));

    rec.events.clear();
    rec.fail_at = -1;
    EXPECT_TRUE(cctx_module_array_init(ctx, pairs, 3));
    cctx_module_array_term(ctx, pairs, 3);
    EXPECT_EQ(rec.events, cat(seq("init", {0, 1, 2}), seq("term", {2, 1, 0})));
}

} // namespace

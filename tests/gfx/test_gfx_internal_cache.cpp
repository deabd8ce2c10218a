/*
 * Exercises the cache of internal programs that a backend context creates, through its operation
 * table: look up, build from a ready record, and build from source text. Two counts are watched
 * together, the cache's entries and the code store's entries, because identical code is stored
 * once however many programs use it. The context already holds the built-in programs after setup,
 * so tests compare against a count taken at their start. The last test checks that preloaded set
 * itself against the built-in table.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gfx/blit/vexa_blit_builtin.h"
#include "gfx/core/vexa_gfx_program_cache.h"
#include "gfx/program/vexa_gfx_program.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/gfx/vexa_gfx_test_binaries.h"
#include "tests/gfx/vexa_gfx_test_compiler.h"

namespace {

using namespace gfx_test;

class GfxInternalCacheTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        // The cache belongs to the context, so it exists only after this call succeeds.
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, kFlags, 0), 0u);
        cache = bc.program_cache;
        ASSERT_NE(cache, nullptr);
    }

    // A fragment program whose code starts at `seed`.
    cmpbe_chunk_VBS2 *Record(uint8_t seed)
    {
        Binaries::Stage s;
        // The seed decides the code bytes, so two records with different seeds are different
        // programs to the code store.
        s.bins.push_back(bin.Bin(0, seed));
        // The record is built from the stored copy, not from the local one that ends with this
        // call. A deque keeps references to its elements valid while more are added at the end,
        // which a vector would not.
        return bin.Root(CPOM_GPU_STAGE_FRAGMENT, stages_.emplace_back(s));
    }
    int32_t Entries() const { return cache->dict.live; }
    int32_t StoreEntries() const { return cutils_strdict_count(&bc.code_store->dict); }

    Binaries bin;
    std::deque<Binaries::Stage> stages_;
    gfx_internal_program_cache *cache = nullptr;
};

TEST_F(GfxInternalCacheTest, EntriesAreBuiltOnceAndFoundByTheirIdentifier)
{
    const int32_t entries = Entries(), codes = StoreEntries();
    // Makes sure that no built-in already uses this identifier, as the next call would then return
    // that program.
    EXPECT_EQ(cache->ops->lookup(cache, 1000), nullptr) << "never inserted";

    gfx_program_variant *first = nullptr, *again = nullptr, *other = nullptr;
    ASSERT_EQ(cache->ops->get_from_record(cache, 1000, Record(0x10), CPOM_GPU_STAGE_FRAGMENT, &first), 0u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache->ops->lookup(cache, 1000), first);
    EXPECT_NE(first->slot_flags, 0u);
    EXPECT_EQ(StoreEntries(), codes + 1);

    // The same identifier again keeps the first program and drops the new
    // one's code.
    ASSERT_EQ(cache->ops->get_from_record(cache, 1000, Record(0x40), CPOM_GPU_STAGE_FRAGMENT, &again), 0u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(StoreEntries(), codes + 1);

    // The same code that was dropped above is accepted under a free identifier.
    ASSERT_EQ(cache->ops->get_from_record(cache, 1001, Record(0x40), CPOM_GPU_STAGE_FRAGMENT, &other), 0u);
    EXPECT_NE(other, first);
    EXPECT_EQ(cache->ops->lookup(cache, 1001), other);
    EXPECT_EQ(Entries(), entries + 2);

    // A record that cannot be built adds nothing.
    cmpbe_chunk_VBS2 *wrong = Record(0x70);
    gfx_program_variant *none = nullptr;
    EXPECT_EQ(cache->ops->get_from_record(cache, 1002, wrong, CPOM_GPU_STAGE_VERTEX, &none), 3u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(cache->ops->lookup(cache, 1002), nullptr);
    EXPECT_EQ(Entries(), entries + 2);
}

TEST_F(GfxInternalCacheTest, GeneratedSourceIsCompiledThenCached)
{
    TestCompiler compiler;
    Binaries::Stage s;
    s.bins.push_back(bin.Bin(0, 0x22));
    const std::vector<uint8_t> &bytes = bin.Write(CPOM_GPU_STAGE_FRAGMENT, s);
    compiler.binary = bytes;
    const int32_t entries = Entries();
    // Generated programs take keys above the built-ins' identifiers.
    const uintptr_t key = GFX_INTERNAL_PROGRAM_COUNT + 7;

    // A compile error leaves the cache as it was.
    compiler.status = 3;
    compiler.log = "0:1: L0002: syntax error\n";
    gfx_program_variant *variant = nullptr;
    EXPECT_EQ(cache->ops->get_from_source(cache, key, "void main() {", CPOM_GPU_STAGE_FRAGMENT, &variant), 3u);
    EXPECT_EQ(variant, nullptr);
    EXPECT_EQ(cache->ops->lookup(cache, key), nullptr);
    EXPECT_EQ(Entries(), entries);

    compiler.status = 0;
    const char text[] = "void main() {}";
    // The same key works after the failure, so a failed compile leaves no entry that would block a
    // later try.
    ASSERT_EQ(cache->ops->get_from_source(cache, key, text, CPOM_GPU_STAGE_FRAGMENT, &variant), 0u);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(cache->ops->lookup(cache, key), variant);
    // The failed call is recorded too, so index 1 is the successful one. A count of 2 also shows
    // that the lookup did not compile again.
    ASSERT_EQ(compiler.calls.size(), 2u);
    EXPECT_EQ(compiler.calls[1].sources[0], text) << "the whole text, up to its terminator";
    EXPECT_EQ(compiler.calls[1].stages[0], 5u);
}

TEST_F(GfxInternalCacheTest, ThreadsMissingOnOneIdentifierShareTheFirstProgram)
{
    // Both records are made before the threads start, because building one changes the fixture's
    // shared containers without a lock.
    cmpbe_chunk_VBS2 *records[2] = {Record(0x31), Record(0x52)};
    gfx_program_variant *got[2] = {};
    // Starts at a value other than 0, so a thread that never stored its result is noticed.
    uint32_t status[2] = {9, 9};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&, t] {
            // Each thread writes its own slot, and the slots are read only after the joins. Either
            // thread may win, so the test compares the two results and not a particular record.
            status[t] = cache->ops->get_from_record(cache, 55, records[t], CPOM_GPU_STAGE_FRAGMENT, &got[t]);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], 0u);
    EXPECT_NE(got[0], nullptr);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(cache->ops->lookup(cache, 55), got[0]);
}

TEST_F(GfxInternalCacheTest, TheDeviceLoadsEveryListedBuiltInAndNothingElse)
{
    std::vector<bool> listed(GFX_BUILTIN_PROGRAM_COUNT, false);
    ASSERT_GT(gfx_builtin_program_count, 0u);
    // The checked access throws on an identifier beyond the table, where plain indexing would
    // write outside the vector.
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
        listed.at(gfx_builtin_program_table[i].id) = true;
    const gfx_device *device = bc.device;
    for (uint32_t id = 0; id < GFX_BUILTIN_PROGRAM_COUNT; id++) {
        SCOPED_TRACE(id);
        if (!listed[id]) {
            EXPECT_EQ(device->builtin_programs[id], nullptr);
            continue;
        }
        ASSERT_NE(device->builtin_programs[id], nullptr);
        EXPECT_EQ(cache->ops->lookup(cache, id), device->builtin_programs[id]);
    }
    for (uint32_t id : {0u, 45u, 46u, 59u, 89u, 102u, 132u})
        EXPECT_TRUE(listed[id]) << id;
    // Entries are keyed by identifier, so this equality also fails if the table lists an
    // identifier twice.
    EXPECT_EQ(Entries(), int32_t(gfx_builtin_program_count));
    // Built-ins whose compiled code is the same (a raw integer copy to a
    // signed or an unsigned target) share one upload of it.
    std::set<std::string> codes;
    for (uint32_t i = 0; i < gfx_builtin_program_count; i++) {
        const cmpbe_chunk_VBS2 *root = gfx_builtin_program_table[i].binary;
        // A built-in is either a fragment or a compute program; the fragment part is taken when
        // there is one.
        const cmpbe_chunk_EBIN &b = (root->cfra != nullptr ? root->cfra->cmmn : root->ccom->cmmn).ebin[0];
        // The size is passed along because compiled code can contain zero bytes, at which a plain
        // C string would end.
        codes.insert(std::string(reinterpret_cast<const char *>(b.objc.data), b.objc.size));
    }
    // Keeps the next check meaningful: if the code could not be read and came out empty, the set
    // would shrink to one element.
    EXPECT_GT(codes.size(), gfx_builtin_program_count / 2);
    EXPECT_EQ(StoreEntries(), int32_t(codes.size())) << "one store entry per distinct code";
}

} // namespace

/*
 * Eight threads allocate from shared heaps or a shared slab pool and swap blocks through an array
 * of atomic slots, so that one thread often frees what another made. Workers count failures in
 * atomics, which the main thread compares with zero after joining them. Each test then empties the
 * slots, terminates the pools before the registry and checks that the channel counters are back at
 * zero.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/vexa_cmem_fixture.h"

namespace {

constexpr int kHeaps = 4;
constexpr int kThreads = 8;
constexpr int kSteps = 4000;
// Small against the number of exchanges: a slot is empty only until its first use, so nearly every
// later exchange gets an older block back to free.
constexpr int kSlots = 64;

// Blocks carry their size and a fill byte so a block handed to the wrong
// owner, or overlapping another, shows.
struct Tag {
    uint64_t size;
    uint8_t fill;
};

// The size counts only the payload, so the heap is asked for sizeof(Tag) bytes more; a payload of
// 0 still gives a block with a tag.
void *Make(cmem_heap *heap, uint64_t size, uint8_t fill)
{
    auto *p = static_cast<uint8_t *>(cmem_heap_alloc(heap, size + sizeof(Tag)));
    if (p == nullptr)
        return nullptr;
    Tag t{size, fill};
    memcpy(p, &t, sizeof t);
    memset(p + sizeof t, fill, size);
    return p;
}

// The caller must be the only holder of the block. A payload of 0 passes without a byte being
// compared.
bool Intact(void *block)
{
    auto *p = static_cast<uint8_t *>(block);
    Tag t;
    memcpy(&t, p, sizeof t);
    for (uint64_t i = 0; i < t.size; i++)
        if (p[sizeof t + i] != t.fill)
            return false;
    return true;
}

class ConcurrencyTest : public CmemRegistryTest {};

TEST_F(ConcurrencyTest, ThreadsAcrossHeapsLoseNoBlock)
{
    cmem_heap heaps[kHeaps];
    // Each heap books on its own channel, 1 to 4, so that its bytes can be checked apart from the
    // others.
    for (int h = 0; h < kHeaps; h++)
        ASSERT_EQ(cmem_heap_init(&heaps[h], ctx, 12, CMEM_CHANNEL_FLAGS(1 + h) | (h == 3 ? CMEM_FLAG_KEEP : 0)), 0u);

    // Blocks pass between threads through these slots, so frees land on
    // heaps and threads other than the allocating ones.
    std::atomic<void *> slots[kSlots];
    for (auto &s : slots)
        s.store(nullptr);
    std::atomic<int> corrupt{0};
    std::atomic<int> failed{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            // The seed depends only on the thread number (1 for thread 0, 7920 for thread 1), so
            // each thread draws the same numbers in every run; only the interleaving differs.
            std::mt19937 rng(static_cast<unsigned>(t * 7919 + 1));
            std::vector<void *> own;
            for (int step = 0; step < kSteps; step++) {
                // 0 allocates and keeps, 1 allocates and trades through a slot, 2 and 3 free a
                // kept block. Frees are drawn twice as often as keeps, so the own list stays
                // short.
                uint32_t op = rng() % 4;
                if (op < 2) {
                    // One size in eight is 2000 to 21999 bytes, the others are 0 to 255.
                    uint64_t size = rng() % 8 == 0 ? 2000 + rng() % 20000 : rng() % 256;
                    void *p = Make(&heaps[rng() % kHeaps], size, static_cast<uint8_t>(rng()));
                    if (p == nullptr) {
                        failed++;
                        continue;
                    }
                    // The exchange gives an old pointer to exactly one thread, which may then
                    // check and free it without a lock.
                    if (op == 0)
                        own.push_back(p);
                    else if (void *old = slots[rng() % kSlots].exchange(p)) {
                        if (!Intact(old))
                            corrupt++;
                        cmem_heap_free(old);
                    }
                } else if (!own.empty()) {
                    size_t i = rng() % own.size();
                    if (!Intact(own[i]))
                        corrupt++;
                    cmem_heap_free(own[i]);
                    // The last entry fills the gap, so removal costs the same wherever i lies.
                    own[i] = own.back();
                    own.pop_back();
                }
            }
            for (void *p : own) {
                if (!Intact(p))
                    corrupt++;
                cmem_heap_free(p);
            }
        });
    for (auto &th : threads)
        th.join();
    // The workers are joined, so what is still in a slot belongs to this thread; it must be freed
    // before its heap is terminated.
    for (auto &s : slots)
        if (void *p = s.exchange(nullptr)) {
            EXPECT_TRUE(Intact(p));
            cmem_heap_free(p);
        }
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(failed.load(), 0);

    // With every block freed, only the kept heap still holds chunks.
    for (int h = 0; h < 3; h++)
        EXPECT_EQ(ChannelBytes(1 + h), 0u) << h;
    for (int h = 0; h < kHeaps; h++)
        cmem_heap_term(&heaps[h]);
    // Checked only now, because the kept heap holds on to its chunks until it is terminated.
    EXPECT_EQ(ChannelBytes(4), 0u);
    EXPECT_EQ(ChannelBytes(CMEM_CHANNEL_SUBALLOCATORS), 0u);
    cmemp_registry_term(registry);
    for (uint32_t id = 0; id < CCTX_MEM_CHANNEL_COUNT; id++)
        EXPECT_EQ(ChannelCount(id), 0u) << id;
}

TEST_F(ConcurrencyTest, PoolsOfAllKindsShareOneRegistry)
{
    cmem_slab_pool slabs;
    ASSERT_EQ(cmem_slab_init(&slabs, ctx, 40, CMEM_CHANNEL_FLAGS(20)), 0u);
    std::atomic<void *> slots[kSlots];
    for (auto &s : slots)
        s.store(nullptr);
    std::atomic<int> bad{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t + 11));
            // One producer per linear allocator; chunks recycled across frames.
            cmem_linear_allocator lin;
            cmem_linear_view *view;
            if (cmem_linear_allocator_init(&lin, ctx, 12, CMEM_CHANNEL_FLAGS(21) | CMEM_FLAG_KEEP, &view) != 0) {
                bad++;
                return;
            }
            for (int step = 0; step < kSteps; step++) {
                auto *obj = static_cast<uint8_t *>(cmem_slab_alloc(&slabs));
                if (obj == nullptr) {
                    bad++;
                    continue;
                }
                memset(obj, t, 40);
                // Objects are not kept by the threads, so at most 72 are live at once: 64 in the
                // slots and one in the hands of each of the 8 threads.
                if (void *old = slots[rng() % kSlots].exchange(obj))
                    cmem_slab_free(old);
                // Sizes run from 0 to 2999, and null counts as a failure even for 0.
                auto *l = static_cast<uint8_t *>(cmem_linear_allocator_alloc(&lin, rng() % 3000));
                if (l == nullptr)
                    bad++;
                if (step % 50 == 49)
                    cmem_linear_allocator_new_frame(&lin, &view);
            }
            cmem_linear_allocator_term(&lin);
        });
    for (auto &th : threads)
        th.join();
    for (auto &s : slots)
        if (void *p = s.exchange(nullptr))
            cmem_slab_free(p);
    EXPECT_EQ(bad.load(), 0);
    // Read before cmem_slab_term: the frees alone must have emptied the pool. Channel 21 is at
    // zero because each worker terminated its own linear allocator.
    EXPECT_EQ(ChannelBytes(20), 0u);
    EXPECT_EQ(ChannelBytes(21), 0u);
    cmem_slab_term(&slabs);
    cmemp_registry_term(registry);
    for (uint32_t id = 0; id < CCTX_MEM_CHANNEL_COUNT; id++)
        EXPECT_EQ(ChannelCount(id), 0u) << id;
}

} // namespace

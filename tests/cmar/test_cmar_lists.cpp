/*
 * Checks the recycled dependency and callback lists, the growable array beneath them, and the
 * metadata lists whose values are passed to registered handlers. The list tests go through the
 * public calls and then read the raw entries, the capacity and the reference counts of the events.
 * An entry holds one reference on its event until its list is released, so a count that does not
 * return to 1 means a reference was leaked or dropped twice. Memory failures come from a global
 * hook that is switched on for single calls, and handlers report into a vector that the running
 * test points them to.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/cmar/cmar_fixture.h"

namespace {

using cmartest::CmarTest;

// Takes no references, so the pointers in the result serve for comparison only. The type byte is
// kept whole, which keeps 1 | 4 distinct from plain 1.
std::vector<std::pair<cmar_event *, uint8_t>> entries_of(const cmar_dependency_list *list)
{
    std::vector<std::pair<cmar_event *, uint8_t>> out;
    for (uint32_t i = 0; i < list->entries.count; i++) {
        auto *e = static_cast<cmar_dependency_entry *>(cmarp_array_at(&list->entries, i));
        out.emplace_back(e->event, e->type);
    }
    return out;
}

TEST_F(CmarTest, DependencyListKeepsRepeatsOnlyWhenNotAdjacent)
{
    cmar_event *a = cmar_user_event_create(ctx);
    cmar_event *b = cmar_user_event_create(ctx);
    struct Case {
        std::vector<std::pair<int, uint8_t>> adds; // 0 = a, 1 = b
        std::vector<std::pair<int, uint8_t>> expected;
    };
    // A second add of the event that is already last merges into that entry, and type 1 wins over
    // type 2 in either order. The extra bit 4 arrives only with a winning type: 2 then 2 | 4 stays
    // 2, while 2 then 1 | 4 becomes 5. In the last case b stands between the two adds of a, so all
    // three entries stay.
    const Case cases[] = {
        {{{0, 2}, {0, 1}}, {{0, 1}}},
        {{{0, 1}, {0, 2}}, {{0, 1}}},
        {{{0, 2}, {0, 2 | 4}}, {{0, 2}}},
        {{{0, 2}, {0, 1 | 4}}, {{0, 1 | 4}}},
        {{{0, 1}, {1, 1}, {0, 1}}, {{0, 1}, {1, 1}, {0, 1}}},
    };
    for (const Case &c : cases) {
        cmar_dependency_list *list = cmar_dependency_list_get(ctx);
        ASSERT_NE(list, nullptr);
        for (auto [which, type] : c.adds)
            ASSERT_EQ(cmar_dependency_list_add(list, which == 0 ? a : b, type), 0u);
        std::vector<std::pair<cmar_event *, uint8_t>> expected;
        // The test's own reference is the 1, and each entry that survives adds one more. A merged
        // add takes none: the first case ends with a at 2, the last with a at 3 and b at 2.
        uint32_t refs_a = 1, refs_b = 1;
        for (auto [which, type] : c.expected) {
            expected.emplace_back(which == 0 ? a : b, type);
            (which == 0 ? refs_a : refs_b)++;
        }
        EXPECT_EQ(entries_of(list), expected);
        EXPECT_EQ(a->refcount, refs_a);
        EXPECT_EQ(b->refcount, refs_b);
        cmar_dependency_list_release(list);
        EXPECT_EQ(a->refcount, 1u);
        EXPECT_EQ(b->refcount, 1u);
    }
    cmar_event_release(a);
    cmar_event_release(b);
}

TEST_F(CmarTest, DependencyListAppendFollowsTheSameRule)
{
    cmar_event *a = cmar_user_event_create(ctx);
    cmar_event *b = cmar_user_event_create(ctx);
    cmar_dependency_list *dst = cmar_dependency_list_get(ctx);
    cmar_dependency_list *src = cmar_dependency_list_get(ctx);
    ASSERT_EQ(cmar_dependency_list_add(dst, a, 2), 0u);
    ASSERT_EQ(cmar_dependency_list_add(src, a, 1), 0u);
    ASSERT_EQ(cmar_dependency_list_add(src, b, 2), 0u);
    // A null event is accepted as an entry, and append has to carry it over without touching a
    // reference count.
    ASSERT_EQ(cmar_dependency_list_add(src, nullptr, 2), 0u);
    ASSERT_EQ(cmar_dependency_list_append(dst, src), 0u);
    // The first entry of src meets a as the last entry of dst and merges, raising its type from 2
    // to 1. The other two are appended in order.
    EXPECT_EQ(entries_of(dst), (std::vector<std::pair<cmar_event *, uint8_t>>{{a, 1}, {b, 2}, {nullptr, 2}}));
    // One reference each for the test, dst and src. The merge in dst keeps the reference it
    // already had.
    EXPECT_EQ(a->refcount, 3u);
    EXPECT_EQ(b->refcount, 3u);
    cmar_dependency_list_release(src);
    cmar_dependency_list_release(dst);
    cmar_dependency_list_release(nullptr);
    EXPECT_EQ(a->refcount, 1u);
    cmar_event_release(a);
    cmar_event_release(b);
}

TEST_F(CmarTest, ListsAreRecycledAndKeepTheirCapacity)
{
    cmar_dependency_list *d = cmar_dependency_list_get(ctx);
    std::vector<cmar_event *> events;
    for (int i = 0; i < 20; i++) {
        events.push_back(cmar_user_event_create(ctx));
        ASSERT_EQ(cmar_dependency_list_add(d, events.back(), 2), 0u);
    }
    uint32_t capacity = d->entries.capacity;
    EXPECT_GE(capacity, 20u);
    cmar_dependency_list_release(d);
    // The list just released is the one handed out again, with its count reset but its grown
    // storage kept, so refilling it needs no new growth.
    EXPECT_EQ(cmar_dependency_list_get(ctx), d);
    EXPECT_EQ(d->entries.count, 0u);
    EXPECT_EQ(d->entries.capacity, capacity);
    cmar_dependency_list_release(d);
    for (cmar_event *e : events)
        cmar_event_release(e);

    cmar_callback_list *c = cmar_callback_list_get(ctx);
    auto fn = [](void *, int32_t, void *) {};
    for (uint32_t i = 0; i < 5; i++)
        ASSERT_EQ(cmar_callback_list_add(c, i, fn, nullptr), 0u);
    EXPECT_EQ(c->entries.count, 5u);
    // Each entry was added with its index as the level, so finding 2 at index 2 checks both the
    // order and the element stride.
    auto *third = static_cast<cmar_callback_entry *>(cmarp_array_at(&c->entries, 2));
    EXPECT_EQ(third->when, 2u);
    cmar_callback_list_release(c);
    cmar_callback_list *again = cmar_callback_list_get(ctx);
    EXPECT_EQ(again, c);
    EXPECT_EQ(again->entries.count, 0u);
    cmar_callback_list_release(again);
    cmar_callback_list_release(nullptr);
}

// Growth past what a 32-bit count indexes is refused without touching the
// array; a capacity whose doubling wraps in 32 bits must not shrink it.
TEST_F(CmarTest, ArrayGrowthBeyondThirtyTwoBitsIsRefused)
{
    struct Case {
        uint32_t capacity;
        uint32_t max_step;
    };
    // In 32 bits, capacity plus max_step wraps in each case: to 0, to 0 and to 0x10. Taking such a
    // sum as the new capacity would shrink the array.
    const Case cases[] = {{0x80000000u, 0x80000000u}, {0xffffffffu, 1u}, {0xfffffff0u, 0x20u}};
    for (const Case &c : cases) {
        cmarp_array a{};
        a.heap = &cm()->heap.heap;
        a.element_size = 1;
        // With count equal to capacity the array is full and must try to grow. The sizes are
        // pretended: data stays null, so a refusal has to come before any storage is used.
        a.count = c.capacity;
        a.capacity = c.capacity;
        EXPECT_EQ(cmarp_array_reserve_one(&a, c.max_step), 2u) << c.capacity;
        EXPECT_EQ(a.capacity, c.capacity);
        EXPECT_EQ(a.count, c.capacity);
        EXPECT_EQ(a.data, nullptr);
    }
    // Below the limit the array still grows by its step.
    cmarp_array small{};
    ASSERT_EQ(cmarp_array_init(&small, ctx, 8, 2), 0u);
    // Setting the count by hand fills the array. Capacity 2 then doubles to 4, since 1024 is just
    // an upper bound on the step.
    small.count = 2;
    ASSERT_EQ(cmarp_array_reserve_one(&small, 1024), 0u);
    EXPECT_EQ(small.capacity, 4u);
    cmarp_array_term(&small);
}

// The hook takes no arguments, so the switch it reads has to be a global. It must be false again
// before any call that is expected to succeed.
bool g_fail;
bool fail_when_asked()
{
    return g_fail;
}

TEST_F(CmarTest, ListGrowthFailureChangesNothing)
{
    cmarp_mem_fault_hook = fail_when_asked;
    cmar_callback_list *c = cmar_callback_list_get(ctx);
    auto fn = [](void *, int32_t, void *) {};
    ASSERT_EQ(cmar_callback_list_add(c, 0, fn, nullptr), 0u); // fits the initial capacity
    g_fail = true;
    // The first entry filled the initial capacity, so this one needs growth. The refusal comes
    // back as 2 and the count stays at 1.
    EXPECT_EQ(cmar_callback_list_add(c, 1, fn, nullptr), 2u);
    EXPECT_EQ(c->entries.count, 1u);
    cmar_event *e = cmar_user_event_create(ctx);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(cmar_dependency_list_get(ctx), nullptr);
    EXPECT_EQ(cmar_metadata_list_create(ctx), nullptr);
    g_fail = false;
    cmar_callback_list_release(c);

    cmar_dependency_list *d = cmar_dependency_list_get(ctx);
    e = cmar_user_event_create(ctx);
    std::vector<cmar_event *> events;
    for (int i = 0; i < 8; i++) {
        events.push_back(cmar_user_event_create(ctx));
        ASSERT_EQ(cmar_dependency_list_add(d, events.back(), 2), 0u);
    }
    g_fail = true;
    // Eight entries fill the list, and e differs from the last one, so the add cannot merge and
    // must grow. The reference on e may be taken only once there is room, which is why its count
    // is still 1 below.
    EXPECT_EQ(cmar_dependency_list_add(d, e, 1), 2u);
    g_fail = false;
    EXPECT_EQ(d->entries.count, 8u);
    EXPECT_EQ(e->refcount, 1u);
    cmar_dependency_list_release(d);
    cmar_event_release(e);
    for (cmar_event *x : events)
        cmar_event_release(x);
}

std::vector<std::pair<int, void *>> *g_handled;
// A handler receives just the value, so its slot number is built in as a template argument and the
// destination comes from g_handled, which must point to a live vector before handlers run.
template <int Slot> void handler(void *value)
{
    g_handled->emplace_back(Slot, value);
}

TEST_F(CmarTest, MetadataListsAndHandlers)
{
    cmar_metadata_list *m = cmar_metadata_list_create(ctx);
    ASSERT_NE(m, nullptr);
    for (void *s : m->slots)
        EXPECT_EQ(s, nullptr);
    int values[8];
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(cmar_metadata_list_set(m, i, &values[i]), 0u);
    EXPECT_EQ(cmar_metadata_list_set(m, CMAR_METADATA_SLOTS, &values[0]), 3u);
    // Slot 3 keeps its handler but loses its value, while slot 5 below has a value and no handler.
    // Either half missing means no call.
    m->slots[3] = nullptr;

    std::vector<std::pair<int, void *>> handled;
    g_handled = &handled;
    cmar_metadata_handler_fn fns[8] = {handler<0>, handler<1>, handler<2>, handler<3>,
                                       handler<4>, handler<5>, handler<6>, handler<7>};
    for (uint32_t slot = 0; slot < 8; slot++) {
        if (slot != 5)
            cmar_set_metadata_handler(ctx, slot, 1, fns[slot]);
    }
    cmar_set_metadata_handler(ctx, CMAR_METADATA_SLOTS, 1, fns[0]); // out of range: ignored
    // This registration under 3 must not show up in the run at 1, where slot 0 is reported once.
    cmar_set_metadata_handler(ctx, 0, 3, fns[0]);

    // The handlers were registered under 1, so a run at 0 calls none of them even though the
    // values are present.
    cmarp_run_metadata_handlers(ctx, m->slots, 0);
    EXPECT_TRUE(handled.empty());
    cmarp_run_metadata_handlers(ctx, m->slots, 1);
    // No value in slot 3, no handler for slot 5, slot 7 never handled.
    EXPECT_EQ(handled, (std::vector<std::pair<int, void *>>{
                           {0, &values[0]}, {1, &values[1]}, {2, &values[2]}, {4, &values[4]}, {6, &values[6]}}));

    // Clearing removes the values and leaves the handlers registered, so the next run finds
    // nothing to pass on.
    cmar_metadata_list_clear(m);
    handled.clear();
    cmarp_run_metadata_handlers(ctx, m->slots, 1);
    EXPECT_TRUE(handled.empty());
    cmar_metadata_list_free(m);
}

TEST_F(CmarTest, TheBackEndSemaphoreSlotHasAHandlerOfItsOwn)
{
    cmar_metadata_list *m = cmar_metadata_list_create(ctx);
    ASSERT_NE(m, nullptr);
    int semaphore = 0, sync_object = 0;
    EXPECT_EQ(cmar_metadata_list_set(m, CMAR_SLOT_BACKEND_SEMAPHORE, &semaphore), 0u);
    std::vector<std::pair<int, void *>> handled;
    g_handled = &handled;
    cmar_set_metadata_handler(ctx, 1, 1, handler<1>);
    cmar_set_metadata_handler(ctx, CMAR_SLOT_BACKEND_SEMAPHORE, 1, handler<8>);
    cmarp_run_metadata_handlers(ctx, m->slots, 1);
    EXPECT_EQ(handled, (std::vector<std::pair<int, void *>>{{8, &semaphore}})) << "slot 1's handler sees nothing";
    handled.clear();
    EXPECT_EQ(cmar_metadata_list_set(m, 1, &sync_object), 0u);
    cmarp_run_metadata_handlers(ctx, m->slots, 1);
    // The handler of slot 1 runs first although its value was set last: the order follows the
    // slots, not the calls that filled them.
    EXPECT_EQ(handled, (std::vector<std::pair<int, void *>>{{1, &sync_object}, {8, &semaphore}}));
    cmar_set_metadata_handler(ctx, 1, 1, nullptr);
    cmar_set_metadata_handler(ctx, CMAR_SLOT_BACKEND_SEMAPHORE, 1, nullptr);
    cmar_metadata_list_free(m);
}

} // namespace

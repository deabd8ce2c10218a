// COBJ surfaces made, renamed, shared and released from many threads at
// once: nothing may be lost or counted twice.

#include <thread>
#include <vector>

#include "tests/surfaces/test_cobj_surface_fixture.h"

namespace {

using cobj_test::kFlags;
using cobj_test::kRgba8Tiled;

// Eight threads work on one shared surface and one shared view while each also makes and releases
// private objects. Every round renames the surface, refreshes the instance the thread holds, puts
// the surface into view slot 0 and takes a composite. Failures are counted per thread and judged
// after the joins, when the surface's generation and reference count show whether a renaming or a
// reference went missing.
constexpr int kThreads = 8;
constexpr int kRounds = 60;

TEST_F(CobjSurfaceTest, ManyThreadsCreateRenameAndReleaseWithoutLoss)
{
    cobj_image_surface_template *shared =
        cobj_image_surface_create(ctx, kFlags, 32, 32, 1, kRgba8Tiled, COBJ_USAGE_TEXEL);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(cobj_template_enable_locking(&shared->base), 0u);
    const uint32_t size[3] = {32, 32, 1};
    cobj_image_view_template *view = nullptr;
    ASSERT_EQ(cobj_image_template_create(&view, ctx, 0, size, kRgba8Tiled, 1, 1), 0u);
    ASSERT_EQ(cobj_template_enable_locking(&view->base), 0u);

    // Each thread writes only its own element and the vector is never resized, so the counters
    // need no lock.
    std::vector<uint32_t> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the joins.
        threads.emplace_back([&, t] {
            cobj_instance *held = cobj_template_get_instance(&shared->base);
            for (int i = 0; i < kRounds; ++i) {
                cobj_buffer_template *b = cobj_buffer_template_create(ctx, kFlags, 256 + 64 * t, 6);
                cobj_image_surface_template *im =
                    cobj_image_surface_create(ctx, kFlags, 16 + t, 16, 1, kRgba8Tiled, COBJ_USAGE_TEXEL);
                failures[t] += b == nullptr || im == nullptr;
                if (b != nullptr && cobj_template_new_instance(&b->base, nullptr) != 0)
                    failures[t]++;
                cobj_template_release(&b->base);
                cobj_template_release(&im->base);

                if (cobj_template_new_instance(&shared->base, nullptr) != 0)
                    failures[t]++;
                // Other threads rename shared as well, so the instance returned may come from a
                // renaming other than the one just made here.
                held = cobj_template_refresh_instance(&shared->base, held);
                cobj_instance_mark_written(held, nullptr, nullptr, nullptr);
                const cobj_memory_range *crc = nullptr;
                if (cobj_instance_get_crc_buffer(held, &crc) != 0)
                    failures[t]++;

                cobj_image_template_set_surface(view, 0, &shared->base);
                cobj_composite_instance *c = cobj_image_template_get_instance(view);
                failures[t] += c == nullptr;
                if (c != nullptr)
                    cobj_instance_release(&c->base);
            }
            cobj_instance_release(held);
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0u) << "thread " << t;
    // The generation starts at 1, so 8 threads with 60 renamings each must end at 481.
    EXPECT_EQ(shared->base.generation, 1u + kThreads * kRounds) << "every renaming got a generation of its own";
    // The view goes first because its slot can still hold a surface instance, which would raise
    // the count read next.
    cobj_template_release(&view->base);
    EXPECT_EQ(Refs(shared->base.current), 1u) << "no thread or view left a reference behind";
    cobj_template_release(&shared->base);
    // The fixture checks channels 7 to 10 are back at 0.
}

} // namespace

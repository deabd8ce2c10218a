// Native client buffers imported as GL buffer storage through the window
// system's descriptor slot.

#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "tests/egl/egl_fixture.h"
#include "tests/support/vexa_egl_fake_winsys.h"

// Drives the size query and the import of a native client buffer against a fake window system. The
// fixture points its display at the fake's table and makes a bare context current by writing it
// into the calling thread's state. A call therefore goes from the thread state to the context, to
// its display and then to the table's slot. The tests set the fake's answers first, then check
// results, outputs and the fake's call counts. Templates and colour buffers obtained on the way
// are released by the test that got them.
class EglNativeBufferTest : public EglTest {
  protected:
    void SetUp() override
    {
        EglTest::SetUp();
        fake.display = &display;
        display.winsys = &fake.table;
        make_current(&display);
    }

    void TearDown() override
    {
        // The thread state outlives the fixture, so the pointer to the member context has to go
        // before that member does.
        eglp_thread_state_get()->context = nullptr;
        EglTest::TearDown();
    }

    // The import reads the display of the calling thread's current context.
    void make_current(egl_display *d)
    {
        context.display = d;
        eglp_thread_state *state = eglp_thread_state_get();
        ASSERT_NE(state, nullptr);
        state->context = &context;
    }

    egl_fake_winsys fake;
    egl_context context = {};
    int client = 0;
};

TEST_F(EglNativeBufferTest, SizeAndImportOfTheSlotsDescriptor)
{
    // The size is deliberately no multiple of 4096: 3 * 4096 + 100 = 12388 must come back exactly,
    // not rounded to pages.
    fake.set_native_buffer(3 * 4096 + 100);
    ASSERT_GE(fake.native_fd, 0);
    uint64_t size = 1;
    ASSERT_EQ(eglp_native_buffer_get_size(&client, &size), EGLP_SUCCESS);
    EXPECT_EQ(size, 3u * 4096 + 100);
    cobj_buffer_template *t = nullptr;
    ASSERT_EQ(eglp_native_buffer_import(&client, size, 0xF, &t), EGLP_SUCCESS);
    ASSERT_NE(t, nullptr);
    auto *inst = reinterpret_cast<cobj_buffer_instance *>(t->base.current);
    EXPECT_EQ(inst->memory.size, size);
    cobj_template_release(&t->base);
    // One call from the size query and one from the import: the import asks the slot again instead
    // of reusing the first descriptor.
    EXPECT_EQ(fake.count("get_native_buffer_fd"), 2u);
}

TEST_F(EglNativeBufferTest, ClientBufferEntriesOfGlesGoThroughTheSlot)
{
    uint64_t size = 1;
    cobj_buffer_template *t = nullptr;
    EXPECT_EQ(egl_client_buffer_get_size(nullptr, &size), EGLP_BAD_PARAMETER);
    fake.set_native_buffer(2 * 4096);
    ASSERT_EQ(egl_client_buffer_get_size(&client, &size), EGLP_SUCCESS);
    EXPECT_EQ(size, 2u * 4096);
    // A failed import is an error, never a success without a template.
    EXPECT_EQ(egl_client_buffer_import(&client, 4 * 4096, 0xF, &t), EGLP_BAD_ALLOC);
    EXPECT_EQ(t, nullptr);
    // Importing less than the buffer holds is fine: 4096 of its 8192 bytes. The 16384 asked for
    // above were too many.
    ASSERT_EQ(egl_client_buffer_import(&client, 4096, 0x100000000Full, &t), EGLP_SUCCESS);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cobj_template_can_renew(&t->base), 0u) << "imported memory cannot move";
    cobj_template_release(&t->base);
}

TEST_F(EglNativeBufferTest, FailingStepsAreReported)
{
    uint64_t size = 7;
    // A non-null start value, never followed, shows that a failed import itself writes null. The 7
    // in size serves the same purpose.
    cobj_buffer_template *t = reinterpret_cast<cobj_buffer_template *>(&client);
    EXPECT_EQ(eglp_native_buffer_get_size(nullptr, &size), EGLP_BAD_PARAMETER);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(eglp_native_buffer_get_size(&client, &size), EGLP_BAD_PARAMETER) << "the slot's error";
    EXPECT_EQ(eglp_native_buffer_import(&client, 4096, 0xF, &t), EGLP_BAD_PARAMETER);
    EXPECT_EQ(t, nullptr);

    fake.set_native_buffer(4096);
    t = reinterpret_cast<cobj_buffer_template *>(&client);
    EXPECT_EQ(eglp_native_buffer_import(&client, 8 * 4096, 0xF, &t), EGLP_BAD_ALLOC) << "past the buffer";
    EXPECT_EQ(t, nullptr);

    // A copy loses its table, so the fixture's own display keeps the one set in SetUp.
    egl_display bare = display;
    bare.winsys = nullptr;
    make_current(&bare);
    EXPECT_EQ(eglp_native_buffer_get_size(&client, &size), EGLP_BAD_PARAMETER) << "no table";

    // No current context on the calling thread: no display to ask.
    fake.set_native_buffer(4096);
    eglp_thread_state_get()->context = nullptr;
    EXPECT_EQ(eglp_native_buffer_get_size(&client, &size), EGLP_BAD_PARAMETER) << "no current context";
    EXPECT_EQ(size, 0u);
}

TEST_F(EglNativeBufferTest, FakeHandsOutBuffersWithTheSetAnswers)
{
    // Two ages serve three acquisitions: the buffers get 0, 2 and again 2.
    fake.ages = {0, 2};
    fake.sync_method = 1;
    egl_color_buffer *first = nullptr, *second = nullptr, *third = nullptr;
    ASSERT_EQ(fake.table.acquire_buffer(nullptr, nullptr, &first), EGLP_SUCCESS);
    ASSERT_EQ(fake.table.acquire_buffer(nullptr, nullptr, &second), EGLP_SUCCESS);
    ASSERT_EQ(fake.table.acquire_buffer(nullptr, nullptr, &third), EGLP_SUCCESS);
    EXPECT_EQ(egl_color_buffer_get_age(first), 0);
    EXPECT_EQ(egl_color_buffer_get_age(second), 2);
    EXPECT_EQ(egl_color_buffer_get_age(third), 2) << "the last age repeats";
    EXPECT_EQ(egl_color_buffer_get_early_display(third), 1u);
    EXPECT_EQ(egl_color_buffer_get_width(first), 64);
    EXPECT_EQ(fake.table.present_buffer(nullptr, nullptr, second, 0, nullptr), 1);
    EXPECT_EQ(fake.presented, std::vector<egl_color_buffer *>{second});

    egl_color_buffer_group *g = nullptr;
    EXPECT_EQ(fake.table.get_native_color_buffers(nullptr, 0x30B1, nullptr, nullptr, nullptr, &g), EGLP_BAD_PARAMETER);
    ASSERT_EQ(fake.table.get_native_color_buffers(nullptr, 0x30B0, nullptr, nullptr, nullptr, &g), EGLP_SUCCESS);
    ASSERT_EQ(egl_color_buffer_group_get_num_layers(g), 1u);
    // The layer is reached through the group, so it is released before the group is freed.
    egl_color_buffer_release(egl_color_buffer_group_get_layer(g, 0));
    egl_color_buffer_group_free(g);
    for (egl_color_buffer *b : {first, second, third})
        egl_color_buffer_release(b);
    EXPECT_EQ(fake.count("acquire_buffer"), 3u);
}

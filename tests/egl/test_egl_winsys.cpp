// The window-system table of one build: its shape, its getters and the fake
// table the EGL tests put in the default's place.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "egl/src/vexa_egl_winsys.h"
#include "tests/support/vexa_egl_fake_winsys.h"

namespace {

#if defined(VEXA_WINSYS_X11)
// The X11 table holds one pointer more than the others, so from that extra entry on a slot number
// means another member there. The tests reach members behind it by counting back from kSlots.
constexpr uint32_t kSlots = 27;
#else
constexpr uint32_t kSlots = 26;
#endif

// Reads the table as an array of pointers so that a loop can test slots by number. This relies on
// each member being one pointer wide, which the size and offset checks of the first test back up.
const void *const *Slots(const egl_winsys_implementation *t)
{
    return reinterpret_cast<const void *const *>(t);
}

} // namespace

TEST(EglWinsys, TableHasTheBuildsSlotCount)
{
    EXPECT_EQ(sizeof(egl_winsys_implementation), kSlots * sizeof(void *));
    EXPECT_EQ(eglp_winsys_slot_count(), kSlots);
    // The slots after the X11-only one keep their names' places.
    EXPECT_EQ(offsetof(egl_winsys_implementation, get_native_config_formats), (kSlots - 1) * sizeof(void *));
    EXPECT_EQ(offsetof(egl_winsys_implementation, release_buffer), 17 * sizeof(void *));
    // release_buffer sits in slot 17 in either layout, while this member is at 27 - 8 = 19 with
    // X11 and at 26 - 8 = 18 without. The extra X11 entry is therefore slot 18.
    EXPECT_EQ(offsetof(egl_winsys_implementation, convert_platform_pixmap), (kSlots - 8) * sizeof(void *));
}

TEST(EglWinsys, GettersAlwaysReturnOneTable)
{
    const egl_winsys_implementation *def = egl_winsys_get_implementation();
    ASSERT_NE(def, nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(egl_winsys_get_implementation(), def);
#if defined(VEXA_WINSYS_X11)
    EXPECT_EQ(egl_winsys_get_implementation_x11(), def);
#elif defined(VEXA_WINSYS_DUMMY)
    EXPECT_EQ(egl_winsys_get_implementation_linux(), def);
#elif defined(VEXA_WINSYS_WAYLAND)
    EXPECT_EQ(egl_winsys_get_implementation_wayland(), def);
#endif
#if defined(VEXA_WINSYS_X11) || defined(VEXA_WINSYS_WAYLAND) || defined(VEXA_WINSYS_GBM)
    const egl_winsys_implementation *gbm = egl_winsys_get_implementation_gbm();
    ASSERT_NE(gbm, nullptr);
    EXPECT_EQ(egl_winsys_get_implementation_gbm(), gbm);
#if defined(VEXA_WINSYS_GBM)
    EXPECT_EQ(gbm, def);
#else
    // These builds carry the GBM table beside their default one, so the two must be separate
    // objects.
    EXPECT_NE(gbm, def);
#endif
#endif
    // The display-less back end offers its display, configuration, window,
    // present and pixmap operations, the GBM one its display, configuration
    // and window operations, presents, native buffers and the device's
    // services, the X11 one all but the configuration information, swap
    // interval and the device's services, the Wayland one all but pixmaps,
    // native waits and the device's services.
#if defined(VEXA_WINSYS_DUMMY)
    const uint32_t filled[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17};
#elif defined(VEXA_WINSYS_GBM)
    const uint32_t filled[] = {0, 1, 3, 4, 5, 6, 8, 9, 10, 12, 16, 20, 21};
#elif defined(VEXA_WINSYS_X11)
    const uint32_t filled[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17, 18, 19, 20};
#else
    const uint32_t filled[] = {0, 1, 3, 4, 5, 6, 8, 9, 10, 15, 16, 17};
#endif
    // The check works both ways: a listed slot that is null fails, and so does a filled one that
    // is not listed. On X11, 18 of 27 slots are listed, so 2, 13, 15 and 21 to 26 must be null.
    // Filling a slot means extending the list.
    for (uint32_t i = 0; i < kSlots; i++) {
        bool offered = std::find(std::begin(filled), std::end(filled), i) != std::end(filled);
        EXPECT_EQ(Slots(def)[i] != nullptr, offered) << "slot " << i;
    }
#if defined(VEXA_WINSYS_X11) || defined(VEXA_WINSYS_WAYLAND) || defined(VEXA_WINSYS_GBM)
    // When GBM is not the default, the loop above has not looked into this table, so its entries
    // are checked here by name.
    const egl_winsys_implementation *g = egl_winsys_get_implementation_gbm();
    EXPECT_NE(g->present_buffer, nullptr);
    EXPECT_NE(g->get_native_device, nullptr);
    EXPECT_NE(g->auth_magic, nullptr);
    EXPECT_EQ(g->create_pixmap_surface, nullptr) << "GBM displays have no pixmaps";
    EXPECT_EQ(g->set_swap_interval, nullptr);
    EXPECT_EQ(g->wait_native, nullptr);
    EXPECT_EQ(g->release_buffer, nullptr);
#endif
}

TEST(EglWinsys, FakeTableTakesTheDefaultsPlace)
{
    const egl_winsys_implementation *def = egl_winsys_get_implementation();
    EXPECT_EQ(eglp_winsys_get_default(), def);
    {
        // The block ends the fake's life before the last expectation. Nothing in it uninstalls the
        // fake, so its destruction has to restore the default.
        egl_fake_winsys fake;
        fake.install();
        EXPECT_EQ(eglp_winsys_get_default(), &fake.table);
        EXPECT_EQ(egl_winsys_get_implementation(), def) << "the build's getter is unchanged";
        int32_t valid = 0;
        fake.native_valid = 0;
        EXPECT_EQ(eglp_winsys_get_default()->probe_native_display(nullptr, nullptr, &valid), EGLP_SUCCESS);
        EXPECT_EQ(valid, 0);
        fake.present_result = 0;
        EXPECT_EQ(eglp_winsys_get_default()->present_buffer(nullptr, nullptr, nullptr, 0, nullptr), 0);
        void *surface = nullptr;
        int window = 0;
        EXPECT_EQ(fake.table.create_window_surface(nullptr, &window, nullptr, nullptr, 0, &surface, 1, 0),
                  EGLP_BAD_ALLOC);
        EXPECT_EQ(fake.table.query_window_attribute(nullptr, 0x3057), 64);
        EXPECT_EQ(fake.table.query_window_attribute(nullptr, 0x3092), -1);
        // The log keeps the order of the calls, repeats and the refused creation included.
        EXPECT_EQ(fake.calls,
                  (std::vector<std::string>{"probe_native_display", "present_buffer", "create_window_surface",
                                            "query_window_attribute", "query_window_attribute"}));
        // Compares function pointers only; nothing is called, so the log does not grow.
        EXPECT_EQ(eglp_winsys_get_native_buffer_fd(&fake.table), fake.table.get_native_buffer_fd);
    }
    EXPECT_EQ(eglp_winsys_get_default(), def) << "the fake gives the place back";
}

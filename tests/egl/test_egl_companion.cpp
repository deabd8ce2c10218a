// Exports for companion components that need no surface: the checksum pass
// over a mapped colour buffer and configuration values.

#include "egl/src/vexa_egl_api.h"

#include <cstring>

#include "cdbg/src/vexa_cdbg.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "tests/egl/egl_fixture.h"

// Runs the pass twice over one mapped buffer for each format: the first call must return the XOR
// of the pixels written here and leave them all ones, and the second call then reads those ones
// back.
TEST_F(EglTest, ReadWriteBufferChecksumsAndOverwritesEveryPixel)
{
    const struct {
        const char *fourcc;
        uint32_t bytes;
    } formats[] = {{"AB24", 4}, {"RG16", 2}};
    for (const auto &f : formats) {
        SCOPED_TRACE(f.fourcc);
        uint64_t format =
            egl_cobj_surface_format_create(eglp_fourcc(f.fourcc[0], f.fourcc[1], f.fourcc[2], f.fourcc[3]), 0, 0);
        ASSERT_NE(format, 0u);
        egl_color_buffer *b = egl_color_buffer_new(&display, format, 5, 3, nullptr, 0, 0, 0, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(eglp_read_write_buffer(b), 0u) << "not mapped";
        ASSERT_EQ(egl_color_buffer_map(b), EGLP_SUCCESS);
        auto *base = static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, 0));
        uint32_t stride = egl_color_buffer_get_line_stride(b, 0);
        uint32_t expected = 0;
        for (uint32_t y = 0; y < 3; y++)
            for (uint32_t x = 0; x < 5; x++) {
                // The factor repeats one byte four times. The largest byte is 2 * 77 + 4 * 13 + 1
                // = 207, so nothing carries into the next. At x 2, y 1 it is 104, giving
                // 0x68686868, or 0x6868 once cut for RG16.
                uint32_t v = (y * 77 + x * 13 + 1) * 0x01010101u;
                v &= f.bytes == 4 ? 0xFFFFFFFFu : 0xFFFFu;
                memcpy(base + y * stride + x * f.bytes, &v, f.bytes);
                expected ^= v;
            }
        EXPECT_EQ(eglp_read_write_buffer(b), expected);
        // Rows start one stride apart; the check covers the 5 pixels of each row and leaves out
        // padding after them.
        for (uint32_t y = 0; y < 3; y++)
            for (uint32_t x = 0; x < 5 * f.bytes; x++)
                EXPECT_EQ(base[y * stride + x], 0xFF) << x << "," << y;
        // An odd count of equal values XORs to the value itself; an even count would give 0.
        EXPECT_EQ(eglp_read_write_buffer(b), f.bytes == 4 ? 0xFFFFFFFFu : 0xFFFFu) << "15 pixels of all ones";
        egl_color_buffer_unmap(b);
        egl_color_buffer_release(b);
    }
}

TEST(EglCompanion, EnvSetReachesTheConfigurationStore)
{
    EXPECT_EQ(egl_env_set("VEXA_EGL_COMPANION_TEST", "on"), 0u);
    char v[8] = {};
    ASSERT_GE(cdbg_env_get("VEXA_EGL_COMPANION_TEST", v, sizeof(v)), 0);
    EXPECT_STREQ(v, "on");
    // A null value removes the entry, so the lookup after it must return a negative result.
    EXPECT_EQ(egl_env_set("VEXA_EGL_COMPANION_TEST", nullptr), 0u);
    EXPECT_LT(cdbg_env_get("VEXA_EGL_COMPANION_TEST", v, sizeof(v)), 0) << "removed";
}

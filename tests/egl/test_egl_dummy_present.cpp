// Presents of the display-less back end: the copy of each plane into the
// display's memory at the window's pitch, turning pre-rotated buffers
// upright, damage rectangles, the buffers that are never copied, and the
// buffer count every present gives back. Runs over the build's own table.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <semaphore.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_format.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_kgate_fixture.h"

// Declared outside the unnamed namespace, because inside it the name would mean a separate
// function local to this file. A test passes a replacement to make mapping fail, and nullptr to
// end that.
void eglp_color_buffer_map_fn_set(uint32_t (*fn)(const cmem_gpu_mem *, cmem_mapping *));

namespace {

// Reads the first four characters without checking the length, so the literal needs at least four.
constexpr uint32_t Fourcc(const char *s)
{
    return eglp_fourcc(s[0], s[1], s[2], s[3]);
}

constexpr int32_t kNoCompression = 0x34B1;
// Fills the display's memory before a present, so a byte that no longer holds it has been written.
// Value can yield the same byte, which is why the tests compare whole frames and not just single
// bytes.
constexpr uint8_t kUntouched = 0xEE;
constexpr int32_t kDisplayWidth = 1920, kDisplayHeight = 1080;
// The environment variable whose regular expression picks a window's format. It is read when a
// window is made, so it has to be set before the creation.
const char kPattern[] = "VEXA_EGL_DUMMY_WINDOW_FORMAT";

// The byte a test writes at (row, byte) of a plane.
uint8_t Value(uint32_t plane, uint32_t row, uint32_t byte)
{
    // The sum wraps at 256. Value(0, 0, 0) is 1, Value(0, 0, 1) is 8, Value(0, 1, 0) is 14 and
    // Value(1, 0, 0) is 72, so a shift by a byte, a row or a plane shows. The row >> 4 term
    // separates rows 256 apart, which row * 13 alone would make equal.
    return static_cast<uint8_t>(plane * 71 + row * 13 + byte * 7 + (row >> 4) + 1);
}

// Width and height count blocks, bytes is the size of one block and stride is the distance between
// rows in bytes. The second plane of a 640 by 480 NV12 buffer is 320 by 240 blocks of 2 bytes, so
// its rows hold 640 bytes too.
struct Plane {
    uint32_t width, height, bytes, stride;
};

Plane PlaneOf(const egl_color_buffer *b, uint32_t p)
{
    Plane out = {};
    egl_color_buffer_get_plane_dims(b, p, &out.width, &out.height);
    cobj_format f = egl_color_buffer_get_format(b);
    out.bytes = cobj_format_get_plane_bits_per_block(&f, p) / 8;
    out.stride = egl_color_buffer_get_line_stride(b, p);
    return out;
}

// A non-zero result is a failure to the caller, and the mapping argument is left unfilled.
uint32_t MapFails(const cmem_gpu_mem *, cmem_mapping *)
{
    return 1;
}

class EglDummyPresentTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        // Both settings are cleared before the display is opened, so that values from the
        // surrounding environment cannot change format or rotation.
        unsetenv(kPattern);
        unsetenv("VEXA_PREROTATE");
        // Room for a full display at 4 bytes per pixel, 1920 * 1080 * 4 = 8294400 bytes. Formats
        // with 1 byte per pixel use a pitch of 1920 and fill only part of it.
        frame.assign(static_cast<size_t>(kDisplayWidth) * kDisplayHeight * 4, kUntouched);
        description = {};
        description.width = kDisplayWidth;
        description.height = kDisplayHeight;
        description.fourcc = Fourcc("AB24");
        // This is the vector's own storage, so tests refill frame with std::fill and must not
        // resize it while the display is open.
        description.memory = frame.data();
        // The description's address serves as the native display, so it has to outlive the
        // display. Later changes to it are seen by windows made afterwards.
        display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(&description));
        ASSERT_NE(display, EGL_NO_DISPLAY);
        ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
        egl = static_cast<egl_display *>(display);
        handle = static_cast<dummy_display *>(egl_get_winsys_display(egl));
        ASSERT_NE(handle, nullptr);
        // Stops at the first match. The pattern setting overrides the format this configuration
        // would give, but creation still needs one that serves windows.
        for (uint32_t i = 0; i < egl->config_count && config == nullptr; i++)
            if (egl->configs[i].red_size == 8 && egl->configs[i].alpha_size == 8 &&
                (egl->configs[i].surface_type & EGL_WINDOW_BIT) != 0)
                config = &egl->configs[i];
        ASSERT_NE(config, nullptr);
    }

    // Undoes SetUp in reverse: buffers and windows go while the display is still open, then the
    // display, the library and last the base fixture.
    void TearDown() override
    {
        // Comes first because a failed assertion can end a test before it restores the mapping
        // itself, and the replacement would then stay for later tests.
        eglp_color_buffer_map_fn_set(nullptr);
        // Present does not release a buffer here, so each reference that Acquire took is dropped
        // at this point, also for windows a test has already destroyed.
        for (egl_color_buffer *b : acquired)
            egl_color_buffer_release(b);
        for (dummy_window *w : windows)
            table->destroy_surface(handle, w);
        // A matching pattern marks the configuration as open to any format. The mark would
        // otherwise carry over into the next test.
        for (uint32_t i = 0; i < egl->config_count; i++)
            eglp_config_set_any_format(&egl->configs[i], 0);
        EXPECT_EQ(eglTerminate(display), EGL_TRUE);
        unsetenv(kPattern);
        unsetenv("VEXA_PREROTATE");
        egl_test_unload_library();
        KgateTest::TearDown();
    }

    // A window of the named format, made through the table as EGL does.
    dummy_window *Make(const char *format, uint16_t width, uint16_t height)
    {
        // "NV12_BT601_NARROW" becomes "^EGL_COLOR_BUFFER_FORMAT_NV12_BT601_NARROW$". The anchors
        // keep out longer names that contain the same text, such as those of compressed layouts.
        setenv(kPattern, (std::string("^EGL_COLOR_BUFFER_FORMAT_") + format + "$").c_str(), 1);
        // The window goes on reading its size through this address, so the element has to stay in
        // place as more windows are made.
        natives.push_back({width, height});
        void *out = nullptr;
        // EXPECT is used because ASSERT cannot return from a function that has a result. On
        // failure out stays null, and the caller has to check it.
        EXPECT_EQ(table->create_window_surface(handle, &natives.back(), nullptr, config, 0, &out, 0, kNoCompression),
                  EGL_SUCCESS)
            << format;
        auto *w = static_cast<dummy_window *>(out);
        if (w != nullptr)
            windows.push_back(w);
        return w;
    }

    // The next buffer of the window, filled with the test's bytes.
    egl_color_buffer *Acquire(dummy_window *w)
    {
        egl_color_buffer *b = nullptr;
        EXPECT_EQ(table->acquire_buffer(handle, w, &b), EGL_SUCCESS);
        if (b != nullptr) {
            // Recorded before Fill, so the reference is released in TearDown even when filling
            // fails.
            acquired.push_back(b);
            Fill(b);
        }
        return b;
    }

    // Writes only the bytes that hold blocks. Padding between the end of a row and the stride
    // keeps what it had, and must not turn up in a present.
    static void Fill(egl_color_buffer *b)
    {
        ASSERT_EQ(egl_color_buffer_map(b), EGL_SUCCESS);
        for (uint32_t p = 0; p < egl_color_buffer_get_num_planes(b); p++) {
            Plane pl = PlaneOf(b, p);
            auto *base = static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, p));
            for (uint32_t r = 0; r < pl.height; r++)
                for (uint32_t x = 0; x < pl.width * pl.bytes; x++)
                    base[static_cast<size_t>(r) * pl.stride + x] = Value(p, r, x);
        }
        // After this the present has to map the buffer itself, which the test of failed mappings
        // depends on.
        egl_color_buffer_unmap(b);
    }

    // Returns 1 on success and 0 on failure. By default the whole buffer is presented; a count of
    // 0 stands for no damage, and rects otherwise holds four integers per rectangle.
    int Present(dummy_window *w, egl_color_buffer *b, int32_t count = 1, const int32_t *rects = nullptr)
    {
        return table->present_buffer(handle, w, b, count, rects);
    }

    // Buffers free to be acquired: an acquisition lowers the count by one and a present raises it
    // by one. The result stays -1 if the semaphore cannot be read.
    static int FreeBuffers(dummy_window *w)
    {
        int value = -1;
        sem_getvalue(&w->free_buffers, &value);
        return value;
    }

    // The memory a present of the upright buffer produces, plane after plane
    // at the pitch; YV12's chroma planes change places.
    std::vector<uint8_t> Upright(const dummy_window *w, const egl_color_buffer *b, bool exchange) const
    {
        // Starts out untouched everywhere, so the comparison also catches bytes written beside or
        // below the planes.
        std::vector<uint8_t> out(frame.size(), kUntouched);
        // The pitch comes from the display's width, not the window's: 4 * 1920 = 7680 for
        // ABGR8888, even when the window is 640 wide.
        size_t pitch = static_cast<size_t>(w->bytes_per_pixel) * w->display_width, offset = 0;
        uint32_t planes = egl_color_buffer_get_num_planes(b);
        for (uint32_t p = 0; p < planes; p++) {
            Plane pl = PlaneOf(b, p);
            // 3 - p swaps planes 1 and 2 and leaves plane 0 alone. The size can still come from
            // plane p, as both chroma planes of YV12 are equally large.
            uint32_t source = exchange && p != 0 ? 3 - p : p;
            for (uint32_t r = 0; r < pl.height; r++)
                for (uint32_t x = 0; x < pl.width * pl.bytes; x++)
                    out[offset + r * pitch + x] = Value(source, r, x);
            // The next plane starts right below the last row of this one: after 480 rows at 1920
            // bytes it begins at 921600.
            offset += pl.height * pitch;
        }
        return out;
    }

    // Index of the first byte where the frame differs from what was expected,
    // or -1.
    long FirstDifference(const std::vector<uint8_t> &expected) const
    {
        // The expected vector needs at least as many bytes as the frame. Dividing a reported index
        // by the pitch gives the row: 3225640 at 7680 is row 420, byte 40.
        for (size_t i = 0; i < frame.size(); i++)
            if (frame[i] != expected[i])
                return static_cast<long>(i);
        return -1;
    }

    const egl_winsys_implementation *table = egl_winsys_get_implementation_linux();
    std::vector<uint8_t> frame;
    dummy_native_display description = {};
    EGLDisplay display = EGL_NO_DISPLAY;
    egl_display *egl = nullptr;
    dummy_display *handle = nullptr;
    eglp_config *config = nullptr;
    std::deque<dummy_native_window> natives; // stable addresses
    std::vector<dummy_window *> windows;
    std::vector<egl_color_buffer *> acquired;
};

TEST_F(EglDummyPresentTest, PlanesLandOneAfterAnotherAtTheWindowPitch)
{
    struct Case {
        const char *format;
        // In bytes: 4 * 1920 for ABGR8888 and 1 * 1920 for the planar formats, whose pitch follows
        // the first plane.
        uint32_t pitch;
        uint32_t planes;
        size_t second_plane; // where the second plane starts, 0 for one plane
        bool exchange;
    };
    const Case cases[] = {
        {"ABGR8888", 7680, 1, 0, false},
        {"NV12_BT601_NARROW", 1920, 2, 480 * 1920, false},
        {"YV12_BT601_NARROW", 1920, 3, 480 * 1920, true},
    };
    for (const Case &c : cases) {
        std::fill(frame.begin(), frame.end(), kUntouched);
        dummy_window *w = Make(c.format, 640, 480);
        ASSERT_NE(w, nullptr);
        egl_color_buffer *b = Acquire(w);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(egl_color_buffer_get_num_planes(b), c.planes) << c.format;
        ASSERT_EQ(static_cast<uint32_t>(w->bytes_per_pixel * w->display_width), c.pitch) << c.format;
        // Read after the acquisition has taken its count, so the present has to raise it by
        // exactly one.
        int before = FreeBuffers(w);
        EXPECT_EQ(Present(w, b), 1) << c.format;
        EXPECT_EQ(FreeBuffers(w), before + 1) << c.format;
        EXPECT_EQ(FirstDifference(Upright(w, b, c.exchange)), -1) << c.format;
        // Spelled out for the first rows of each plane.
        EXPECT_EQ(frame[0], Value(0, 0, 0)) << c.format;
        EXPECT_EQ(frame[c.pitch], Value(0, 1, 0)) << c.format;
        // With 4 bytes per pixel the last pixel of the first row starts at byte 2556, and byte
        // 2560 already lies outside the window.
        EXPECT_EQ(frame[639 * PlaneOf(b, 0).bytes], Value(0, 0, 639 * PlaneOf(b, 0).bytes)) << c.format;
        EXPECT_EQ(frame[640 * PlaneOf(b, 0).bytes], kUntouched) << c.format;
        if (c.second_plane != 0) {
            EXPECT_EQ(frame[c.second_plane], Value(c.exchange ? 2 : 1, 0, 0)) << c.format;
            // The last byte of the first plane, at 921600 - 1920 + 639 = 920319, directly above
            // the start of the second plane.
            EXPECT_EQ(frame[c.second_plane - c.pitch + 639], Value(0, 479, 639)) << c.format;
        }
        if (c.exchange) {
            // Chroma planes have 240 rows here, so the third begins at row 480 + 240 = 720 of the
            // memory.
            size_t third = c.second_plane + PlaneOf(b, 1).height * c.pitch;
            EXPECT_EQ(frame[third], Value(1, 0, 0)) << "plane 1 after plane 2";
        }
    }
}

TEST_F(EglDummyPresentTest, RotatedBuffersAreTurnedUpright)
{
    struct Case {
        const char *setting;
        uint32_t rotation;
    };
    // The buffer reports the turn that completes the setting to 360 degrees, so "90" gives 270 and
    // "270" gives 90.
    const Case cases[] = {{"180", 180}, {"90", 270}, {"270", 90}};
    for (const char *format : {"ABGR8888", "NV12_BT601_NARROW"}) {
        for (const Case &c : cases) {
            std::fill(frame.begin(), frame.end(), kUntouched);
            setenv("VEXA_PREROTATE", c.setting, 1);
            dummy_window *w = Make(format, 640, 480);
            ASSERT_NE(w, nullptr);
            egl_color_buffer *b = Acquire(w);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(egl_color_buffer_get_rotation(b), c.rotation);
            bool quarter = c.rotation != 180;
            ASSERT_EQ(egl_color_buffer_get_width(b), quarter ? 480 : 640);
            EXPECT_EQ(Present(w, b), 1) << format << " " << c.setting;
            // T(i, j) in blocks of each plane, from the source bytes.
            size_t pitch = static_cast<size_t>(w->bytes_per_pixel) * kDisplayWidth, offset = 0;
            std::vector<uint8_t> expected(frame.size(), kUntouched);
            for (uint32_t p = 0; p < egl_color_buffer_get_num_planes(b); p++) {
                Plane s = PlaneOf(b, p);
                // A quarter turn exchanges the sides: a buffer 480 wide and 640 high gives 480
                // rows of 640 columns.
                uint32_t rows = quarter ? s.width : s.height, cols = quarter ? s.height : s.width;
                for (uint32_t i = 0; i < rows; i++)
                    for (uint32_t j = 0; j < cols; j++) {
                        // Source row and column for the upright position (i, j). Position (0, 0)
                        // comes from row 479, column 639 at 180 in a 640 by 480 buffer. In a 480
                        // by 640 buffer it comes from row 0, column 479 at 270, and from row 639,
                        // column 0 at 90.
                        uint32_t si = c.rotation == 180 ? s.height - 1 - i : c.rotation == 270 ? j : s.height - 1 - j;
                        uint32_t sj = c.rotation == 180 ? s.width - 1 - j : c.rotation == 270 ? s.width - 1 - i : i;
                        // Bytes inside a block keep their order, so the chroma pairs of NV12 move
                        // as a whole.
                        for (uint32_t k = 0; k < s.bytes; k++)
                            expected[offset + i * pitch + j * s.bytes + k] = Value(p, si, sj * s.bytes + k);
                    }
                offset += rows * pitch;
            }
            EXPECT_EQ(FirstDifference(expected), -1) << format << " " << c.setting;
            table->destroy_surface(handle, w);
            // Make has just added this window at the end. Taking it off the list keeps TearDown
            // from destroying it a second time.
            windows.pop_back();
        }
    }
    // The frame of 640 by 480 from a 480 by 640 buffer rendered at 270:
    // T(i, j) = Bf(j, 479 - i), for one pixel spelled out.
    std::fill(frame.begin(), frame.end(), kUntouched);
    setenv("VEXA_PREROTATE", "90", 1);
    dummy_window *w = Make("ABGR8888", 640, 480);
    egl_color_buffer *b = Acquire(w);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Present(w, b), 1);
    const uint32_t i = 5, j = 7;
    // Frame byte 5 * 7680 + 7 * 4 + 1 = 38429 has to come from row 7, byte 474 * 4 + 1 = 1897 of
    // the buffer.
    EXPECT_EQ(frame[i * 7680 + j * 4 + 1], Value(0, j, (479 - i) * 4 + 1));
}

TEST_F(EglDummyPresentTest, WindowAsLargeAsTheDisplayRendersAtAQuarterTurn)
{
    // Its buffers are 1080 by 1920; the frame it presents is upright and
    // fits the display.
    setenv("VEXA_PREROTATE", "90", 1);
    dummy_window *w = Make("ABGR8888", kDisplayWidth, kDisplayHeight);
    ASSERT_NE(w, nullptr);
    egl_color_buffer *b = Acquire(w);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(egl_color_buffer_get_width(b), kDisplayHeight);
    EXPECT_EQ(egl_color_buffer_get_height(b), kDisplayWidth);
    EXPECT_EQ(Present(w, b), 1);
    // T(i, j) = Bf(j, 1079 - i) at the corners and inside.
    const uint32_t points[][2] = {{0, 0}, {0, 1919}, {1079, 0}, {1079, 1919}, {517, 1203}};
    // The point (1079, 1919) covers the last four bytes of the memory, from 8294396 on, and comes
    // from row 1919, bytes 0 to 3 of the buffer.
    for (const auto &p : points)
        for (uint32_t k = 0; k < 4; k++)
            EXPECT_EQ(frame[p[0] * 7680 + p[1] * 4 + k], Value(0, p[1], (1079 - p[0]) * 4 + k)) << p[0] << "," << p[1];
}

TEST_F(EglDummyPresentTest, DamageRectanglesCopyTheirRowsCountedFromTheBottom)
{
    for (const char *format : {"ABGR8888", "NV12_BT601_NARROW"}) {
        std::fill(frame.begin(), frame.end(), kUntouched);
        dummy_window *w = Make(format, 640, 480);
        egl_color_buffer *b = Acquire(w);
        ASSERT_NE(b, nullptr);
        // The second rectangle reaches past the buffer: only its inside is
        // copied.
        const int32_t rects[] = {10, 20, 30, 40, 600, 470, 100, 100};
        EXPECT_EQ(Present(w, b, 2, rects), 1);
        // Neither format exchanges its planes, so the upright image serves as it is, and the loops
        // below pick the damaged parts out of it.
        std::vector<uint8_t> full = Upright(w, b, false);
        std::vector<uint8_t> expected(frame.size(), kUntouched);
        size_t pitch = static_cast<size_t>(w->bytes_per_pixel) * kDisplayWidth, offset = 0;
        for (uint32_t p = 0; p < egl_color_buffer_get_num_planes(b); p++) {
            Plane s = PlaneOf(b, p);
            // Pixels per block in each direction: 1 and 1 for the first plane, 2 and 2 for the
            // chroma plane of NV12.
            uint32_t fx = 640 / s.width, fy = 480 / s.height;
            for (int r = 0; r < 2; r++) {
                const int32_t *rc = rects + 4 * r;
                // Starts round down and ends round up, so a chroma block that is only partly
                // damaged is copied whole. The first rectangle covers chroma columns 5 to 19. The
                // second would end at 350 and is cut to 320.
                uint32_t x0 = rc[0] / fx, x1 = std::min<uint32_t>((rc[0] + rc[2] + fx - 1) / fx, s.width);
                uint32_t y0 = rc[1] / fy, y1 = std::min<uint32_t>((rc[1] + rc[3] + fy - 1) / fy, s.height);
                // Rectangles count y from the bottom while memory starts at the top. With y from
                // 20 to 60 in 480 rows, the copy covers rows 420 to 459.
                for (uint32_t row = s.height - y1; row < s.height - y0; row++)
                    for (uint32_t x = x0 * s.bytes; x < x1 * s.bytes; x++)
                        expected[offset + row * pitch + x] = full[offset + row * pitch + x];
            }
            offset += s.height * pitch;
        }
        EXPECT_EQ(FirstDifference(expected), -1) << format;
        // The first rectangle of the RGB window: rows 420 to 459, bytes 40 to
        // 159.
        if (w->bytes_per_pixel == 4) {
            EXPECT_EQ(frame[420 * 7680 + 40], Value(0, 420, 40));
            EXPECT_EQ(frame[459 * 7680 + 159], Value(0, 459, 159));
            // The three checks look one row above, one row below and one byte to the right of the
            // first rectangle.
            EXPECT_EQ(frame[419 * 7680 + 40], kUntouched);
            EXPECT_EQ(frame[460 * 7680 + 40], kUntouched);
            EXPECT_EQ(frame[420 * 7680 + 160], kUntouched);
        }
    }
}

TEST_F(EglDummyPresentTest, RowsNeverLeaveThePitch)
{
    // A buffer wider than the display, presented into a window of the full
    // width: every row stops at the pitch instead of running into the next.
    dummy_window *w = Make("ABGR8888", 1920, 4);
    ASSERT_NE(w, nullptr);
    // Its rows hold 8000 bytes against a pitch of 7680. It is made without the window, so it is
    // not in the acquired list and has to be released below.
    egl_color_buffer *wide = egl_color_buffer_new(egl, egl_cobj_surface_format_create(Fourcc("AB24"), 0, 0), 2000, 4,
                                                  config, 1, 0, 0, nullptr);
    ASSERT_NE(wide, nullptr);
    Fill(wide);
    EXPECT_EQ(Present(w, wide), 1);
    for (uint32_t row = 0; row < 4; row++) {
        EXPECT_EQ(frame[row * 7680], Value(0, row, 0)) << row;
        EXPECT_EQ(frame[row * 7680 + 7679], Value(0, row, 7679)) << row;
    }
    // An overrun of the last row would land here, where no further row could cover it up.
    EXPECT_EQ(frame[4 * 7680], kUntouched);
    egl_color_buffer_release(wide);
}

TEST_F(EglDummyPresentTest, BuffersThatCannotBeCopiedLeaveTheMemoryAndSucceed)
{
    dummy_window *w = Make("ABGR8888", 64, 32);
    ASSERT_NE(w, nullptr);
    const uint64_t plain = egl_cobj_surface_format_create(Fourcc("AB24"), 0, 0);
    struct Case {
        const char *what;
        uint64_t format;
        int32_t is_protected;
        int32_t count;
    };
    std::vector<Case> cases = {
        {"no damage left", plain, 0, 0},
        {"a protected buffer", plain, 1, 1},
    };
    // The compressed layouts, where the table has them for this fourcc.
    for (const dummy_format_entry &e : dummy_format_table) {
        // A format word of 0 means that the entry cannot be expressed, so it is skipped along with
        // those that colour buffers cannot hold.
        uint64_t f = egl_cobj_surface_format_create(e.fourcc, e.modifier, e.yuv_info);
        uint32_t layout = cobj_format_layout(f);
        if (f == 0 || e.fourcc != Fourcc("AB24") || egl_color_buffer_validate_format(f) == 0)
            continue;
        // The size is 2 only until the first block-compressed entry has been added, so one such
        // layout is tried.
        if (layout == COBJ_LAYOUT_QFBC && cases.size() == 2)
            cases.push_back({"a block-compressed buffer", f, 0, 1});
    }
    // The fixed-rate layout: its window has no pixel size to make a pitch
    // of; the word is given to a plain buffer, as its present sees it.
    const uint64_t fixed_rate = (plain & ~(0xFull << 23)) | static_cast<uint64_t>(COBJ_LAYOUT_QFRC) << 23;
    cases.push_back({"a fixed-rate buffer", fixed_rate, 0, 1});
    ASSERT_GE(cases.size(), 4u) << "both compressed layouts are tried";
    for (const Case &c : cases) {
        bool fixed = cobj_format_layout(c.format) == COBJ_LAYOUT_QFRC;
        egl_color_buffer *b = egl_color_buffer_new(egl, fixed ? plain : c.format, 64, 32, config, 1, 0, 0, nullptr);
        ASSERT_NE(b, nullptr) << c.what;
        // Fill writes row by row at the stride, which suits a linear layout but not a
        // block-compressed one.
        if (cobj_format_layout(c.format) != COBJ_LAYOUT_QFBC)
            Fill(b);
        // The word the buffer was created with is put back before the release, so that it is freed
        // as what it was made as.
        const uint64_t made = b->format;
        b->format = c.format;
        // The stand-in kernel has no protected memory: the flag alone marks
        // the buffer, as its present sees it.
        b->is_protected = static_cast<uint32_t>(c.is_protected);
        int before = FreeBuffers(w);
        EXPECT_EQ(Present(w, b, c.count), 1) << c.what;
        EXPECT_EQ(FreeBuffers(w), before + 1) << c.what;
        EXPECT_EQ(FirstDifference(std::vector<uint8_t>(frame.size(), kUntouched)), -1) << c.what;
        b->format = made;
        b->is_protected = 0;
        egl_color_buffer_release(b);
    }

    // Quarter turns of formats whose planes do not turn into the exchanged
    // buffer: nothing is copied, the count still comes back.
    setenv("VEXA_PREROTATE", "90", 1);
    // In a 32 by 64 NV16 buffer the chroma plane is 16 by 64 blocks. Turned, it would be 64 by 16,
    // while an upright 64 by 32 buffer needs 32 by 32.
    for (const char *format : {"NV16_BT601_NARROW", "YUYV_BT601_NARROW"}) {
        dummy_window *yuv = Make(format, 64, 32);
        ASSERT_NE(yuv, nullptr) << format;
        egl_color_buffer *b = Acquire(yuv);
        ASSERT_NE(b, nullptr);
        int before = FreeBuffers(yuv);
        EXPECT_EQ(Present(yuv, b), 1) << format;
        EXPECT_EQ(FreeBuffers(yuv), before + 1) << format;
        EXPECT_EQ(FirstDifference(std::vector<uint8_t>(frame.size(), kUntouched)), -1) << format;
    }
}

TEST_F(EglDummyPresentTest, WindowsWithoutMemoryCopyNothing)
{
    // Has to precede the creation, because a window takes its memory from the description when it
    // is set up.
    description.memory = nullptr;
    dummy_window *w = Make("ABGR8888", 64, 32);
    ASSERT_NE(w, nullptr);
    egl_color_buffer *b = Acquire(w);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Present(w, b), 1);
    EXPECT_EQ(FirstDifference(std::vector<uint8_t>(frame.size(), kUntouched)), -1);
}

TEST_F(EglDummyPresentTest, FailedMappingFailsThePresentAndStillGivesTheCountBack)
{
    // The two rounds reach different mappings: without rotation the window's own buffer, with a
    // quarter turn the extra buffer that takes the upright image.
    for (const char *rotation : {"0", "90"}) {
        setenv("VEXA_PREROTATE", rotation, 1);
        dummy_window *w = Make("ABGR8888", 64, 32);
        ASSERT_NE(w, nullptr);
        egl_color_buffer *b = Acquire(w);
        ASSERT_NE(b, nullptr);
        if (strcmp(rotation, "0") == 0) {
            eglp_color_buffer_map_fn_set(MapFails);
        } else {
            // The buffer maps; the upright buffer cannot be.
            ASSERT_EQ(egl_color_buffer_map(b), EGL_SUCCESS);
            eglp_color_buffer_map_fn_set(MapFails);
        }
        int before = FreeBuffers(w);
        EXPECT_EQ(Present(w, b), 0) << rotation;
        // The count comes back even on failure. Each one lost would leave a buffer fewer to
        // acquire, until an acquisition waited for good.
        EXPECT_EQ(FreeBuffers(w), before + 1) << rotation;
        EXPECT_EQ(FirstDifference(std::vector<uint8_t>(frame.size(), kUntouched)), -1);
        // Restored inside the loop, since the next round has to map its buffer in Fill.
        eglp_color_buffer_map_fn_set(nullptr);
    }
}

TEST_F(EglDummyPresentTest, WindowNotListedInTheDisplayIsNotTouched)
{
    // Has memory, pixel size and width as a copy needs them, so only its absence from the
    // display's list can stop the present.
    dummy_window stray = {};
    // Starts at 0, so a single post would show as 1.
    ASSERT_EQ(sem_init(&stray.free_buffers, 0, 0), 0);
    stray.memory = frame.data();
    stray.bytes_per_pixel = 4;
    stray.display_width = kDisplayWidth;
    egl_color_buffer *b =
        egl_color_buffer_new(egl, egl_cobj_surface_format_create(Fourcc("AB24"), 0, 0), 8, 8, config, 1, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    Fill(b);
    EXPECT_EQ(Present(&stray, b), 0);
    EXPECT_EQ(FreeBuffers(&stray), 0) << "nothing posted";
    EXPECT_EQ(FirstDifference(std::vector<uint8_t>(frame.size(), kUntouched)), -1);
    egl_color_buffer_release(b);
    sem_destroy(&stray.free_buffers);
}

} // namespace

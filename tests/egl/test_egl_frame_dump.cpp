// Frame dumps: the switch, the selection of frames by range, frequency and
// list, and the TGA files of presented window frames, written into a
// directory of the test's own. In a process of its own: frame numbers and
// the selection settings are process-wide.

#include "tests/egl/egl_window_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdbg/src/vexa_cdbg.h"
#include "egl/src/vexa_egl_frame_dump.h"
#include "surfaces/vexa_cobj_host_image.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// TearDown clears each of these, so a value set by one test does not reach the next; a variable
// that a test newly sets belongs in this list.
const char *const kVariables[] = {"VEXA_SAVE_FRAMES_TO_FILE", "VEXA_SAVE_FRAMES_TO_FILE_RANGE",
                                  "VEXA_SAVE_FRAMES_TO_FILE_FREQUENCY", "VEXA_SAVE_FRAMES_LIST"};

class EglFrameDumpTest : public EglWindowTest {
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the name must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vexa-frames-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
        // The tests look for the dumps in dir, so it becomes the working directory before the
        // window exists and a frame can be shown.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        EglWindowTest::SetUp();
    }

    void TearDown() override
    {
        EglWindowTest::TearDown();
        for (const char *v : kVariables)
            cdbg_env_set(v, nullptr);
        // Comes after the variables are cleared, since the dump takes up changed variables at a
        // reset.
        eglp_frame_dump_reset();
        for (const std::string &f : Files())
            unlink((dir + "/" + f).c_str());
        EXPECT_EQ(chdir(previous), 0);
        // rmdir removes an empty directory and nothing else, so the dumps are unlinked first.
        rmdir(dir.c_str());
    }

    // Probes the possible names for numbers 0 to 15 instead of reading the directory. The result
    // is therefore in order of frame number, which the list comparison and back() rely on; a dump
    // numbered 16 or more would not be found.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        for (uint32_t n = 0; n < 16; n++) {
            for (const char *extension : {".tga", ".yuv", ".qfb", ".qfrc"}) {
                std::string name = "frame_" + std::to_string(n) + extension;
                struct stat st;
                if (stat((dir + "/" + name).c_str(), &st) == 0)
                    out.push_back(name);
            }
        }
        return out;
    }

    // A file that cannot be opened gives an empty vector, which the callers' size checks turn into
    // a failure.
    static std::vector<uint8_t> Read(const std::string &name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // One frame shown on the window, whose buffer holds `pixels` when given.
    void Frame(EGLSurface s, const std::vector<uint32_t> *pixels = nullptr, bool y_inverted = false)
    {
        // The age query acquires the next buffer, so surface_buffer is set before the swap and can
        // still be filled or flagged.
        EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0);
        egl_color_buffer *b = S(s)->surface_buffer;
        ASSERT_NE(b, nullptr);
        if (y_inverted)
            egl_color_buffer_set_transform(b, 0, 1);
        if (pixels != nullptr) {
            cobj_template *surface = eglp_color_buffer_get_surface(b);
            ASSERT_NE(surface, nullptr);
            cobj_instance *instance = cobj_template_get_instance(surface);
            // The instance has a reference of its own, released after the write, so the surface's
            // can go at once.
            cobj_template_release(surface);
            ASSERT_NE(instance, nullptr);
            cobj_region region;
            cobj_region_init(&region, instance);
            cobj_host_image host{};
            host.base = reinterpret_cast<uintptr_t>(pixels->data());
            // Both pitches count bits: 32 for a pixel, and 64 pixels of 32 bits, 2048, for a row.
            // The second 32 is not the window's height.
            host.element_pitch = 32;
            host.row_pitch = 64 * 32;
            host.format = egl_color_buffer_get_format(b);
            EXPECT_EQ(cobj_region_write(&region, &host), 0);
            cobj_instance_release(instance);
        }
        cmar_event *frame = Gpu();
        ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << std::hex << eglGetError();
        Finish(s, frame);
    }

    std::string dir;
    char previous[4096] = {};
};

TEST_F(EglFrameDumpTest, PresentedFramesAreWrittenAsTgaFiles)
{
    // Only a one-character value other than "0" switches dumping on.
    EGLSurface s = Current(0x101);
    for (const char *off : {"10", "0"}) {
        ASSERT_EQ(cdbg_env_set("VEXA_SAVE_FRAMES_TO_FILE", off), 0u);
        eglp_frame_dump_reset();
        EXPECT_FALSE(eglp_frame_dump_enabled()) << off;
        Frame(s);
    }
    EXPECT_TRUE(Files().empty());

    ASSERT_EQ(cdbg_env_set("VEXA_SAVE_FRAMES_TO_FILE", "1"), 0u);
    eglp_frame_dump_reset();
    ASSERT_TRUE(eglp_frame_dump_enabled());
    std::vector<uint32_t> pixels(64 * 32);
    // The low byte of the index goes to blue and the rest to green, so all 2048 pixels differ and
    // a shifted row or swapped channel shows. Pixel 300, 0x12C, becomes 0x802C0111.
    for (uint32_t i = 0; i < pixels.size(); i++)
        pixels[i] = 0x80000000u | (i & 0xFF) << 16 | (i >> 8) << 8 | 0x11u; // A, B, G, R from the top byte
    Frame(s, &pixels);
    Frame(s, &pixels, true);
    // A protected buffer takes its number but is not written.
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0);
    // The flag has to be set between the acquisition and the swap, so this frame is spelled out
    // instead of going through Frame. It is number 2, the gap in the list below.
    S(s)->surface_buffer->is_protected = 1;
    cmar_event *frame = Gpu();
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE);
    Finish(s, frame);
    Frame(s);
    EXPECT_EQ(Files(), std::vector<std::string>({"frame_0.tga", "frame_1.tga", "frame_3.tga"}));

    // Pixels in the order blue, green, red, alpha, first row first; a
    // y-inverted buffer bottom-up.
    for (const char *name : {"frame_0.tga", "frame_1.tga"}) {
        SCOPED_TRACE(name);
        // Character 6 is the digit after "frame_"; frame 1 was the y-inverted one.
        const bool flipped = name[6] == '1';
        std::vector<uint8_t> tga = Read(dir + "/" + name);
        ASSERT_EQ(tga.size(), 18u + 64 * 32 * 4);
        // Type 2 is uncompressed true colour; width 64 and height 32 are little-endian at bytes 12
        // and 14, and byte 16 gives 32 bits a pixel.
        const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 32, 0, 0, 0, 0, 64, 0, 32, 0, 32, 0};
        EXPECT_EQ(std::vector<uint8_t>(tga.begin(), tga.begin() + 18), std::vector<uint8_t>(header, header + 18));
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < pixels.size(); i++) {
            const uint32_t p = pixels[i];
            // Pixel 300, 0x802C0111, must appear as the bytes 2C 01 11 80.
            const uint8_t expected[4] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                         static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 24)};
            const uint32_t row = flipped ? 31 - i / 64 : i / 64;
            // Counting the mismatches gives one failure for a bad file instead of up to 2048.
            wrong += memcmp(&tga[18 + 4 * (row * 64 + i % 64)], expected, 4) != 0;
        }
        EXPECT_EQ(wrong, 0u);
    }

    // A dump holds the buffer's surface only while it writes the file.
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0); // acquires the next buffer
    egl_color_buffer *b = S(s)->surface_buffer;
    cobj_template *surface = eglp_color_buffer_get_surface(b);
    ASSERT_NE(surface, nullptr);
    // The count includes the reference just taken here, so an equal count after the dump means
    // that the dump gave back what it took.
    const uint32_t references = __atomic_load_n(&surface->refcount, __ATOMIC_ACQUIRE);
    // Called directly, without a swap, the dump names the file after the number it is given; 15 is
    // the last one Files looks for.
    eglp_frame_dump(b, 15);
    EXPECT_EQ(__atomic_load_n(&surface->refcount, __ATOMIC_ACQUIRE), references);
    cobj_template_release(surface);
    EXPECT_EQ(Files().back(), "frame_15.tga");
}

TEST_F(EglFrameDumpTest, TheSelectionRuleTakesRangeFrequencyAndList)
{
    // A usable list decides alone: with range 10,20 and frequency 1000, the list 3,9,12 selects
    // just those three and not frame 0 or 10. The list of six entries is passed over, and the
    // frequency of 10 decides.
    const struct {
        const char *range, *frequency, *list;
        std::vector<uint32_t> selected; // of frames 0 to 30
    } cases[] = {
        {nullptr, nullptr, nullptr, {}},
        {"5,7", nullptr, nullptr, {5, 6, 7}},
        {"5", nullptr, nullptr, {}},
        {nullptr, "10", nullptr, {0, 10, 20, 30}},
        {nullptr, "0", nullptr, {}},
        {nullptr, "-3", nullptr, {}},
        {"100,200", "1000", "3,9", {3, 9}},
        {"10,20", "1000", "3,9,12", {3, 9, 12}},
        {"100,200", "10", "1,2,3,4,5,6", {0, 10, 20, 30}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.range ? k.range : "-") + " " + (k.frequency ? k.frequency : "-") + " " +
                     (k.list ? k.list : "-"));
        // All three are set in each pass, because a null value has to clear what the previous case
        // left.
        cdbg_env_set("VEXA_SAVE_FRAMES_TO_FILE_RANGE", k.range);
        cdbg_env_set("VEXA_SAVE_FRAMES_TO_FILE_FREQUENCY", k.frequency);
        cdbg_env_set("VEXA_SAVE_FRAMES_LIST", k.list);
        eglp_frame_dump_settings settings;
        eglp_frame_dump_read_settings(&settings);
        std::vector<uint32_t> selected;
        for (uint32_t n = 0; n <= 30; n++)
            if (eglp_frame_dump_is_selected(&settings, n))
                selected.push_back(n);
        std::vector<uint32_t> expected = k.selected;
        // An empty expectation stands for every frame: a range without a comma or a frequency of 0
        // or below restricts nothing.
        if (expected.empty())
            for (uint32_t n = 0; n <= 30; n++)
                expected.push_back(n);
        EXPECT_EQ(selected, expected);
    }
}

// A YUV window buffer is written plane by plane, rows back to back.
TEST_F(EglFrameDumpTest, YuvFramesAreWrittenPlaneByPlane)
{
    // The format has to be in place before Current makes the window, whose buffers take it.
    fake.format = egl_cobj_surface_format_create(eglp_fourcc('N', 'V', '1', '2'), 0, 0);
    ASSERT_EQ(cdbg_env_set("VEXA_SAVE_FRAMES_TO_FILE", "1"), 0u);
    eglp_frame_dump_reset();
    EGLSurface s = Current(0x201);
    ASSERT_EQ(gles_fb_get_draw_framebuffer(Gles()), gles_fb_get_default(Gles(), 0));
    Frame(s);
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".yuv");
    // NV12 interleaves its two chroma components, so a chroma row is as long as a luma row: 2048
    // bytes and 1024 bytes, 3072 in all.
    EXPECT_EQ(Read(dir + "/" + files[0]).size(), 64u * 32 + 64 * 16) << "a luma plane and a half-height chroma plane";
}

} // namespace

// Pixmaps of the display-less back end: the process-wide identifier mapping,
// the formats a description names, and the colour buffers over its dma-buf
// planes, through the table and through EGL's pixmap entries. The mapping is
// process-wide, so the identifier sequence is checked first, in a process of
// its own.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_format.h"
#include "tests/egl/egl_unload.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Takes exactly the first four characters, so the literals passed in must have at least that many.
constexpr uint32_t Fourcc(const char *s)
{
    return eglp_fourcc(s[0], s[1], s[2], s[3]);
}

// Pixmap identifiers travel in a pointer-sized argument. The result is a number in disguise and
// must not be dereferenced; going through intptr_t widens the int to the pointer's size first.
void *Native(int id)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(id));
}

TEST(EglDummyPixmapIds, IdentifiersCountUpAndReuseTheLastReleasedFirst)
{
    int a = 0, b = 0, c = 0;
    // The literal 1, 2, 3 hold only while nothing else in the process has registered a pixmap.
    EXPECT_EQ(egl_create_pixmap_ID_mapping(&a), 1);
    EXPECT_EQ(egl_create_pixmap_ID_mapping(&b), 2);
    EXPECT_EQ(egl_create_pixmap_ID_mapping(&c), 3);
    EXPECT_EQ(egl_lookup_pixmap_ID_mapping(2), &b);
    // Releasing 2 and then 1 makes 1 the most recent free identifier, so the next registrations
    // get 1, then 2, and only then the unused 4.
    EXPECT_EQ(egl_destroy_pixmap_ID_mapping(2), 1);
    EXPECT_EQ(egl_destroy_pixmap_ID_mapping(1), 1);
    EXPECT_EQ(egl_lookup_pixmap_ID_mapping(1), nullptr);
    EXPECT_EQ(egl_destroy_pixmap_ID_mapping(1), 0) << "already free";
    // The reused identifiers take other pointers than before, so the lookups below also show that
    // no old pointer survives a release.
    EXPECT_EQ(egl_create_pixmap_ID_mapping(&c), 1);
    EXPECT_EQ(egl_create_pixmap_ID_mapping(&b), 2);
    EXPECT_EQ(egl_create_pixmap_ID_mapping(&a), 4);
    EXPECT_EQ(egl_lookup_pixmap_ID_mapping(1), &c);
    EXPECT_EQ(egl_lookup_pixmap_ID_mapping(4), &a);

    EXPECT_EQ(egl_lookup_pixmap_ID_mapping(0), nullptr);
    // Zero, a negative number, one past the highest handed out and the largest int: each is turned
    // down with 0 and leaves the mapping as it was.
    for (int never : {0, -1, 5, 2147483647})
        EXPECT_EQ(egl_destroy_pixmap_ID_mapping(never), 0) << never;
    // NULL registers like any pointer and looks up as NULL.
    int null_id = egl_create_pixmap_ID_mapping(nullptr);
    // 1 to 4 are all in use at this point, so the next one is new.
    EXPECT_EQ(null_id, 5);
    // A lookup can't tell a registered null from an unknown identifier. Only the release below,
    // which answers 1, shows that it was there.
    EXPECT_EQ(egl_lookup_pixmap_ID_mapping(null_id), nullptr);
    EXPECT_EQ(egl_destroy_pixmap_ID_mapping(null_id), 1);
    for (int id : {1, 2, 3, 4})
        EXPECT_EQ(egl_destroy_pixmap_ID_mapping(id), 1) << id;
}

TEST(EglDummyPixmapIds, ConcurrentCallersGetDistinctIdentifiers)
{
    constexpr int kThreads = 4, kEach = 200;
    // The outer vector has its full size before the threads start and each thread appends to its
    // own element, so the test needs no lock and any clash comes from the mapping.
    std::vector<std::vector<int>> ids(kThreads);
    std::vector<std::thread> threads;
    // Being static, it can be used in the lambda without a capture. All identifiers stand for this
    // one address, as only the numbers matter here.
    static int target = 0;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kEach; i++) {
                ids[t].push_back(egl_create_pixmap_ID_mapping(&target));
                // Round 2 releases the identifier of round 1, round 5 that of round 4, and so on.
                // Reuse of freed identifiers thus runs against registrations in the other threads.
                if (i % 3 == 2)
                    egl_destroy_pixmap_ID_mapping(ids[t][i - 1]);
            }
        });
    for (std::thread &t : threads)
        t.join();
    // Identifiers from rounds 1, 4, 7 and so on are left out, since a released number may rightly
    // be handed out again. The others stay registered, so a number seen twice among them is an
    // error.
    std::set<int> live;
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kEach; i++)
            if (i % 3 != 1) {
                EXPECT_GT(ids[t][i], 0);
                EXPECT_TRUE(live.insert(ids[t][i]).second) << "handed out twice: " << ids[t][i];
            }
    for (int id : live) {
        // Each surviving identifier must still resolve after all the traffic, and is then released
        // so that it doesn't stay in the process-wide mapping.
        EXPECT_EQ(egl_lookup_pixmap_ID_mapping(id), &target);
        EXPECT_EQ(egl_destroy_pixmap_ID_mapping(id), 1);
    }
}

// A memfd standing for a dma-buf, holding `size` bytes.
class Memfd {
  public:
    // The object owns the descriptor and closes it when it goes. ftruncate gives the file its
    // size, and until Fill is called its bytes read as zero.
    explicit Memfd(size_t size) : fd_(memfd_create("pixmap", 0)) { EXPECT_EQ(ftruncate(fd_, size), 0); }
    ~Memfd() { close(fd_); }
    // Writes at an absolute offset without moving a file position, so calls can come in any order.
    // The range should stay inside the size given at construction, since a write past the end
    // would enlarge the file.
    void Fill(size_t offset, size_t length, uint8_t value)
    {
        std::vector<uint8_t> bytes(length, value);
        EXPECT_EQ(pwrite(fd_, bytes.data(), length, static_cast<off_t>(offset)), static_cast<ssize_t>(length));
    }
    // Lends the descriptor: the Memfd has to outlive its use, and the borrower must not close it.
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Opens a display over a description of its own and picks a configuration with 8 bits per channel
// and pixmap support. Tests call the back end through table and handle, or EGL through display and
// config. Pixmaps registered with Register are released at the end.
class EglDummyPixmapTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        description = {};
        description.width = 256;
        description.height = 256;
        description.fourcc = Fourcc("AB24");
        // The description is a member, not a local, so that its address stays good until TearDown
        // has terminated the display.
        display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(&description));
        ASSERT_NE(display, EGL_NO_DISPLAY);
        ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
        egl = static_cast<egl_display *>(display);
        handle = egl_get_winsys_display(egl);
        // The loop condition also watches config, so the first match is kept and the search ends
        // there.
        for (uint32_t i = 0; i < egl->config_count && config == nullptr; i++) {
            const eglp_config &c = egl->configs[i];
            if (c.red_size == 8 && c.green_size == 8 && c.blue_size == 8 && c.alpha_size == 8 &&
                (c.surface_type & EGL_PIXMAP_BIT) != 0)
                config = &egl->configs[i];
        }
        ASSERT_NE(config, nullptr);
    }

    // The mapping outlives the display and the library's unloading doesn't stand in for a release,
    // so identifiers go first; left behind, they would refer to pixmaps of a finished test.
    void TearDown() override
    {
        for (int id : ids)
            EXPECT_EQ(egl_destroy_pixmap_ID_mapping(id), 1);
        EXPECT_EQ(eglTerminate(display), EGL_TRUE);
        egl_test_unload_library();
        KgateTest::TearDown();
    }

    // The mapping keeps the pointer itself, so the description must stay alive while its
    // identifier is used. A null pointer may be registered too, and gets an identifier like the
    // rest.
    int Register(dummy_native_pixmap *p)
    {
        int id = egl_create_pixmap_ID_mapping(p);
        EXPECT_GT(id, 0);
        ids.push_back(id);
        return id;
    }

    // A one-plane "AB24" description over the memfd.
    static dummy_native_pixmap Rgba(const Memfd &memory, uint32_t width, uint32_t height)
    {
        dummy_native_pixmap p = {};
        p.width = width;
        p.height = height;
        // Four bytes a pixel with no padding: a width of 16 gives rows of 64 bytes, and 16 rows
        // take 1024.
        p.planes[0].stride = width * 4;
        p.fds[0] = p.fds[1] = p.fds[2] = memory.fd();
        p.fourcc = Fourcc("AB24");
        return p;
    }

    const egl_winsys_implementation *table = egl_winsys_get_implementation_linux();
    dummy_native_display description = {};
    EGLDisplay display = EGL_NO_DISPLAY;
    egl_display *egl = nullptr;
    void *handle = nullptr;
    eglp_config *config = nullptr;
    std::vector<int> ids;
};

TEST_F(EglDummyPixmapTest, MatchAnswersTheFormatTheDescriptionNames)
{
    struct Case {
        uint64_t word;
        uint32_t fourcc; // with the format field 0
        uint64_t expected;
    };
    const uint64_t ab24 = egl_cobj_surface_format_create(Fourcc("AB24"), 0, 0);
    // The format word is looked at first. With 0 the fourcc decides; a known word gives the whole
    // triple even though the fourcc is 0; another word is passed through, so 0x12345 comes back
    // unchanged despite the valid "AB24" beside it.
    const Case cases[] = {
        {0, Fourcc("AB24"), ab24},
        {0, Fourcc("BG16"), egl_cobj_surface_format_create(Fourcc("BG16"), 0, 0)},
        {0x10bb688, 0, ab24},
        {0x1027a88, 0, egl_cobj_surface_format_create(Fourcc("YV12"), 0, 1)},
        {0x760bb688, 0, egl_cobj_surface_format_create(Fourcc("AB24"), 0x800000000000071ull, 0)},
        {0xc96026a88, 0, egl_cobj_surface_format_create(Fourcc("YU08"), 0x800000000000042ull, 0x10002)},
        {0x20001037690, 0, egl_cobj_surface_format_create(Fourcc("P010"), 0, 0x10003)},
        {0x12345, Fourcc("AB24"), 0x12345}, // not a known word: the pixel format itself
    };
    for (const Case &c : cases) {
        // Neither size, planes nor descriptors are filled in: matching depends on the format
        // fields alone.
        dummy_native_pixmap p = {};
        p.format = c.word;
        p.fourcc = c.fourcc;
        int id = Register(&p);
        EXPECT_EQ(table->match_native_pixmap(handle, Native(id), nullptr), c.expected) << std::hex << c.word;
    }
    // 0 is the answer for no pixmap, whether the identifier is 0 or merely unregistered.
    EXPECT_EQ(table->match_native_pixmap(handle, Native(0), nullptr), 0u);
    EXPECT_EQ(table->match_native_pixmap(handle, Native(999999), nullptr), 0u);

    // Every known word stands for a distinct triple.
    std::set<std::tuple<uint32_t, uint64_t, uint32_t>> triples;
    uint32_t known = 0;
    const uint64_t words[] = {0x10bb688, 0x1f60bb688, 0x1b6040a88, 0x10a3b20, 0xc01026a50, 0x1019602a690};
    for (uint64_t word : words) {
        uint32_t fourcc = 0, yuv = 0;
        uint64_t modifier = 0;
        ASSERT_EQ(dummy_pixmap_known_word(word, &fourcc, &modifier, &yuv), 1) << std::hex << word;
        EXPECT_TRUE(triples.insert({fourcc, modifier, yuv}).second);
        known++;
    }
    EXPECT_EQ(known, 6u);
    uint32_t fourcc = 0, yuv = 0;
    uint64_t modifier = 0;
    // The lookup itself reports an unknown word with 0; passing the word through is left to the
    // matching above.
    EXPECT_EQ(dummy_pixmap_known_word(0x12345, &fourcc, &modifier, &yuv), 0);
}

TEST_F(EglDummyPixmapTest, ColorBuffersWrapTheDescribedPlanes)
{
    // "YV12" of 64 by 32: luma at 0, the planes at 2048 and 2560 hold the
    // bytes 0x11 and 0x22; the buffer takes them the other way round.
    Memfd memory(4096);
    memory.Fill(0, 2048, 0x99);
    memory.Fill(2048, 512, 0x11);
    memory.Fill(2560, 512, 0x22);
    dummy_native_pixmap p = {};
    p.width = 64;
    p.height = 32;
    // The luma takes 64 * 32 = 2048 bytes and each chroma plane 32 * 16 = 512, hence the offsets
    // 2048 and 2560. The result must not depend on the middle value, so it is filled with 0xdead.
    p.planes[0] = {64, 0xdead, 0};
    p.planes[1] = {32 | 0xffffffff00000000ull, 0xdead, 2048 | 0x500000000ull}; // the high halves are not read
    p.planes[2] = {32, 0xdead, 2560};
    p.format = 0x1027a88;
    p.fds[0] = p.fds[1] = p.fds[2] = memory.fd();
    // No open file has this number. The format has three planes, so the fourth descriptor must not
    // be touched.
    p.fds[3] = -77;
    int id = Register(&p);
    egl_color_buffer_group *group = nullptr;
    ASSERT_EQ(table->get_native_color_buffers(handle, EGL_NATIVE_PIXMAP_KHR, config, Native(id), nullptr, &group),
              EGL_SUCCESS);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(egl_color_buffer_group_get_num_layers(group), 1u);
    egl_color_buffer *b = egl_color_buffer_group_get_layer(group, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(egl_color_buffer_get_format(b), egl_cobj_surface_format_create(Fourcc("YV12"), 0, 1));
    EXPECT_EQ(egl_color_buffer_get_width(b), 64);
    EXPECT_EQ(egl_color_buffer_get_height(b), 32);
    ASSERT_EQ(egl_color_buffer_get_num_planes(b), 3u);
    ASSERT_EQ(egl_color_buffer_map(b), EGL_SUCCESS);
    // Plane 1 shows 0x22 from offset 2560 and plane 2 shows 0x11 from 2048: the second and third
    // described planes are exchanged, the luma stays first.
    const uint8_t expected[] = {0x99, 0x22, 0x11};
    for (uint32_t plane = 0; plane < 3; plane++)
        EXPECT_EQ(*static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, plane)), expected[plane]) << plane;
    // The stride is 32, so the set upper half of the described value was dropped.
    EXPECT_EQ(egl_color_buffer_get_line_stride(b, 1), 32u);
    // The addresses read above hold only while the buffer is mapped, and b belongs to the group,
    // so it is unmapped first and not used after the group is freed.
    egl_color_buffer_unmap(b);
    egl_color_buffer_group_free(group);

    // One plane, named by fourcc.
    memory.Fill(0, 4096, 0x5a);
    dummy_native_pixmap rgba = Rgba(memory, 16, 16);
    int rgba_id = Register(&rgba);
    ASSERT_EQ(table->get_native_color_buffers(handle, EGL_NATIVE_PIXMAP_KHR, config, Native(rgba_id), nullptr, &group),
              EGL_SUCCESS);
    b = egl_color_buffer_group_get_layer(group, 0);
    ASSERT_EQ(egl_color_buffer_map(b), EGL_SUCCESS);
    // Byte 63 is the last of the first row, 16 pixels of 4 bytes, so the mapping reaches beyond
    // the first pixel.
    EXPECT_EQ(static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(b, 0))[63], 0x5a);
    egl_color_buffer_unmap(b);
    egl_color_buffer_group_free(group);
}

TEST_F(EglDummyPixmapTest, ColorBufferRequestsThatCannotBeServed)
{
    Memfd memory(4096);
    dummy_native_pixmap good = Rgba(memory, 16, 16);
    dummy_native_pixmap unsupported = good;
    unsupported.fourcc = Fourcc("ZZZZ");
    dummy_native_pixmap negative = good;
    // The value fits the 64-bit field as a large positive number. Only its low 32 bits, taken as
    // signed, make it -16.
    negative.planes[0].offset = 0xfffffff0; // -16 in the low half
    int good_id = Register(&good);
    struct Case {
        const char *what;
        uint32_t target;
        int id;
        int32_t result;
    };
    // The first three fail on the target or the identifier and the fourth on its format, all with
    // EGL_BAD_PARAMETER. The bad offset sits in an otherwise usable description and gives
    // EGL_BAD_ALLOC instead.
    const Case cases[] = {
        {"a dma-buf target", 0x3270, good_id, EGL_BAD_PARAMETER},
        {"identifier 0", EGL_NATIVE_PIXMAP_KHR, 0, EGL_BAD_PARAMETER},
        {"an unregistered identifier", EGL_NATIVE_PIXMAP_KHR, 999999, EGL_BAD_PARAMETER},
        {"an unsupported fourcc", EGL_NATIVE_PIXMAP_KHR, Register(&unsupported), EGL_BAD_PARAMETER},
        {"a negative offset", EGL_NATIVE_PIXMAP_KHR, Register(&negative), EGL_BAD_ALLOC},
    };
    for (const Case &c : cases) {
        // The output starts as a non-null dummy, so the null found afterwards was written by the
        // failed call. Callers have nothing to free after an error.
        egl_color_buffer_group *group = reinterpret_cast<egl_color_buffer_group *>(0x1);
        EXPECT_EQ(table->get_native_color_buffers(handle, c.target, config, Native(c.id), nullptr, &group), c.result)
            << c.what;
        EXPECT_EQ(group, nullptr) << c.what;
    }
}

TEST_F(EglDummyPixmapTest, PixmapSurfacesAndImagesThroughEgl)
{
    // Exactly the 8192 bytes that 32 rows of 64 four-byte pixels need.
    Memfd memory(64 * 32 * 4);
    dummy_native_pixmap p = Rgba(memory, 64, 32);
    int id = Register(&p);
    int null_id = Register(nullptr);
    // A registered null is treated like an identifier never handed out, with the same error for
    // both.
    for (int bad : {999999, null_id}) {
        EXPECT_EQ(eglCreatePixmapSurface(display, config, static_cast<EGLNativePixmapType>(bad), nullptr),
                  EGL_NO_SURFACE);
        EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_PIXMAP) << bad;
    }
    void *out = reinterpret_cast<void *>(0x1);
    // Success comes with a null handle here, so callers must go by the result code and not take
    // null for a failure.
    EXPECT_EQ(table->create_pixmap_surface(handle, Native(id), nullptr, &out), EGL_SUCCESS);
    EXPECT_EQ(out, nullptr) << "pixmap surfaces need no handle of the back end";

    EGLSurface s = eglCreatePixmapSurface(display, config, static_cast<EGLNativePixmapType>(id), nullptr);
    ASSERT_NE(s, EGL_NO_SURFACE) << std::hex << eglGetError();
    EGLint width = 0, height = 0;
    EXPECT_EQ(eglQuerySurface(display, s, EGL_WIDTH, &width), EGL_TRUE);
    EXPECT_EQ(eglQuerySurface(display, s, EGL_HEIGHT, &height), EGL_TRUE);
    // The surface takes its size from the description, as no size is passed when it is created.
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(eglDestroySurface(display, s), EGL_TRUE);

    // Here the identifier is passed as a client buffer, a pointer type, and is widened as in
    // Native. Images from native pixmaps belong to no context, hence EGL_NO_CONTEXT.
    EGLImageKHR image = eglCreateImageKHR(display, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR,
                                          reinterpret_cast<EGLClientBuffer>(static_cast<intptr_t>(id)), nullptr);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
    EXPECT_EQ(eglDestroyImageKHR(display, image), EGL_TRUE);
    EXPECT_EQ(eglCreateImageKHR(display, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR,
                                reinterpret_cast<EGLClientBuffer>(static_cast<intptr_t>(999999)), nullptr),
              EGL_NO_IMAGE_KHR);

    // The pixmap's format picks the configurations.
    const EGLint attributes[] = {EGL_MATCH_NATIVE_PIXMAP, id, EGL_NONE};
    EGLint count = 0;
    // With no array and a size of 0 the call only counts the matches. The identifier is passed as
    // the attribute's value, so the pixmap must still be registered at this point.
    EXPECT_EQ(eglChooseConfig(display, attributes, nullptr, 0, &count), EGL_TRUE) << std::hex << eglGetError();
    EXPECT_GT(count, 0);
}

} // namespace

// glTexBuffer and glTexBufferRange on real contexts: the order of the
// checks, the range against the buffer's store, attach, re-attach and
// detach with the references they move, and an immutable texture.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <functional>

#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_texture.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

namespace {

// Gives each test a buffer with a 256-byte store, which the expected ranges are worked out from.
// No test here binds a texture by name, so the texture under test is the one that a_ has for
// buffer textures from the start.
class GlesTextureBufferTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
        glGenBuffers(1, &name_);
        // The bind turns the generated name into a buffer object, which has to exist before it can
        // be given a store and looked up.
        glBindBuffer(GL_TEXTURE_BUFFER, name_);
        give_storage(name_, std::vector<uint8_t>(256, 7));
        shared_ = shared_of(a_, name_);
        // Drops an error left over from the setup, so each test starts with none pending.
        take_error(a_);
    }

    void TearDown() override
    {
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    gles_texture_shared *texture() { return gles_texture_get_shared(gles_texture_get_bound_buffer_texture(a_)); }
    // The setup's own bindings hold references too, so tests compare this with an earlier reading
    // and expect no fixed number.
    uint32_t refcount() const { return __atomic_load_n(&shared_->header.refcount, __ATOMIC_ACQUIRE); }

    uint32_t name_ = 0;
    // Borrowed: the fixture takes no reference, so the count that the tests watch isn't changed by
    // it.
    gles_buffer_shared *shared_ = nullptr;
};

TEST_F(GlesTextureBufferTest, ChecksComeInTheirOrder)
{
    struct Case {
        const char *what;
        std::function<void()> call;
        uint32_t error;
        const char *message;
    };
    const GLuint n = name_;
    // The first row is wrong in both offset and target and has to report the offset. The range
    // rows use the 256-byte store: 192 + 65 = 257 is one byte too many, and an offset of 256
    // leaves no room for 4 bytes. With 64 + INT64_MAX the sum doesn't fit a signed 64-bit integer,
    // so the end has to be checked without letting it overflow.
    const Case cases[] = {
        {"negative offset before the target", [] { glTexBufferRange(GL_TEXTURE_2D, GL_RGBA8, 0, -4, 64); },
         GLES_ERROR_INVALID_VALUE, "<offset> is negative"},
        {"size 0", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA8, n, 0, 0); }, GLES_ERROR_INVALID_VALUE,
         "<size> is zero or negative"},
        {"offset 32", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA8, n, 32, 64); }, GLES_ERROR_INVALID_VALUE,
         "invalid buffer offset alignment"},
        {"target", [&] { glTexBuffer(GL_TEXTURE_2D, GL_RGBA8, n); }, GLES_ERROR_INVALID_ENUM,
         "<target> is not an accepted value"},
        {"RGB8", [&] { glTexBuffer(GL_TEXTURE_BUFFER, GL_RGB8, n); }, GLES_ERROR_INVALID_ENUM,
         "<internalformat> is not an accepted value"},
        {"unknown buffer", [] { glTexBuffer(GL_TEXTURE_BUFFER, GL_R32F, 999); }, GLES_ERROR_INVALID_OPERATION,
         "invalid buffer"},
        {"one byte past the end", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_R32F, n, 192, 65); },
         GLES_ERROR_INVALID_VALUE,
         "<offset> + <size> define a region of memory that extends beyond the allocated buffer"},
        {"offset at the end", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_R32F, n, 256, 4); },
         GLES_ERROR_INVALID_VALUE,
         "<offset> + <size> define a region of memory that extends beyond the allocated buffer"},
        {"huge size does not wrap", [&] { glTexBufferRange(GL_TEXTURE_BUFFER, GL_R32F, n, 64, INT64_MAX); },
         GLES_ERROR_INVALID_VALUE,
         "<offset> + <size> define a region of memory that extends beyond the allocated buffer"},
    };
    // Some rows fail after the buffer has been looked up, so each must leave the count exactly at
    // this value.
    const uint32_t refs = refcount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(take_error(a_), std::make_pair(c.error, std::string(c.message)));
        EXPECT_EQ(texture()->tex_buffer, nullptr);
        EXPECT_EQ(refcount(), refs) << "every reference taken was dropped";
    }
}

TEST_F(GlesTextureBufferTest, AttachReattachAndDetachMoveTheReference)
{
    const uint32_t refs = refcount();
    // 64 + 192 = 256, the exact size of the store.
    glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA32F, name_, 64, 192);
    EXPECT_EQ(take_error(a_).first, 0u);
    gles_texture_shared *t = texture();
    EXPECT_EQ(t->tex_buffer, shared_);
    EXPECT_EQ(t->tex_buffer_offset, 64u);
    EXPECT_EQ(t->tex_buffer_size, 192u) << "ending exactly at the end passes";
    EXPECT_EQ(t->tex_buffer_is_range, 1u);
    // The attachment holds one reference of its own, so the buffer outlives its name while it is
    // attached.
    EXPECT_EQ(refcount(), refs + 1);
    // An unchanged version after the next call shows that no other context is made to derive its
    // texture again.
    const uint32_t version = t->header.version;

    // The same attachment keeps the storage: no version change, no second
    // reference.
    glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA32F, name_, 64, 192);
    EXPECT_EQ(t->header.version, version);
    EXPECT_EQ(refcount(), refs + 1);
    // The whole-buffer form resets the offset to 0 and clears the range mark. The format changes
    // as well, so this is a new attachment and raises the version.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGB32F, name_);
    EXPECT_EQ(take_error(a_).first, 0u);
    EXPECT_EQ(t->tex_buffer_is_range, 0u);
    EXPECT_EQ(t->tex_buffer_offset, 0u);
    EXPECT_GT(t->header.version, version);

    // Buffer 0 detaches. The format is still passed, and the attachment's reference must be given
    // back.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R8, 0);
    EXPECT_EQ(take_error(a_).first, 0u);
    EXPECT_EQ(t->tex_buffer, nullptr);
    EXPECT_EQ(t->tex_buffer_offset, 0u);
    EXPECT_EQ(t->tex_buffer_size, 0u);
    EXPECT_EQ(t->tex_buffer_is_range, 0u) << "left as it was";
    EXPECT_EQ(refcount(), refs);
}

TEST_F(GlesTextureBufferTest, EmptyStoresAndImmutableTexturesAreRefused)
{
    GLuint empty = 0;
    glGenBuffers(1, &empty);
    // The bind creates the buffer object but gives it no store. The call therefore gets past the
    // check for an unknown buffer and fails on the range instead.
    glBindBuffer(GL_ARRAY_BUFFER, empty);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32F, empty);
    EXPECT_EQ(take_error(a_).second,
              "<offset> + <size> define a region of memory that extends beyond the allocated buffer");

    // Attached first, so that the refused detach below has something it could wrongly remove.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, name_);
    ASSERT_EQ(texture()->tex_buffer, shared_);
    // The flag is set by hand on the shared texture and cleared again below, because the flush
    // case has to get past the immutable check.
    texture()->header.flags |= GLES_TEXTURE_FLAG_IMMUTABLE;
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, 0);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_OPERATION,
                                             std::string("the buffer/texture bound to <target> is immutable")));
    EXPECT_EQ(texture()->tex_buffer, shared_) << "nothing detached";
    texture()->header.flags &= ~GLES_TEXTURE_FLAG_IMMUTABLE;

    // A failed update start is reported by its status: here the flush of
    // the draw framebuffer the texture is attached to.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gles_fb_attach_request request = {};
    // With the texture on the draw framebuffer, the start of an update has to flush, and that is
    // the step made to fail next.
    ASSERT_EQ(gles_fb_attach_texture(gles_fb_get_draw_framebuffer(a_), GLES_FB_COLOUR0,
                                     &gles_texture_get_bound_buffer_texture(a_)->fb_object, &request),
              0u);
    GlesStepRecorder::get().status = 1;
    GlesStepRecorder::get().failing.insert("gles_fb_flush");
    const uint32_t refs = refcount();
    // The range and the format are valid and differ from the present attachment, so the call
    // really starts an update. The failed flush gives status 1, reported as out of memory, and the
    // reference taken on the way is dropped.
    glTexBufferRange(GL_TEXTURE_BUFFER, GL_RG16F, name_, 0, 64);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_OUT_OF_MEMORY, std::string("failed to allocate GPU memory")));
    EXPECT_EQ(refcount(), refs);
    EXPECT_EQ(texture()->tex_buffer, shared_) << "nothing changed";
    // The recorder is shared by the process, so the forced failure is removed before the
    // framebuffer is deleted and before other tests run.
    GlesStepRecorder::get().failing.clear();
    glDeleteFramebuffers(1, &fbo);
}

} // namespace

namespace {

class GlesTextureBufferStorageTest : public GlesTextureBufferTest {
  protected:
    // Looked up again at each call, because a new attachment or a new data store may replace the
    // storage object.
    const gles_level_storage *storage() { return texture()->level_storage[0]; }
};

TEST_F(GlesTextureBufferStorageTest, TheViewCoversTheRangeInUse)
{
    // 256 bytes: 16 texels of GL_RGBA32F, 64 of GL_R32F.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, name_);
    ASSERT_EQ(take_error(a_).first, 0u);
    ASSERT_NE(storage(), nullptr);
    EXPECT_EQ(storage()->width, 16u);
    EXPECT_EQ(storage()->height, 1u);
    ASSERT_NE(storage()->surface, nullptr);
    EXPECT_EQ(cobj_surface_get_width(storage()->surface), 16u);
    // 64 bytes / 4 bytes a texel = 16, the same width as before, so the format is what tells this
    // view from the last one.
    glTexBufferRange(GL_TEXTURE_BUFFER, GL_R32F, name_, 64, 64);
    ASSERT_EQ(take_error(a_).first, 0u);
    EXPECT_EQ(storage()->width, 16u);
    EXPECT_EQ(storage()->format, GLES_SPF_R32F);
    // A new data store is viewed anew.
    const cobj_template *old = storage()->surface;
    // Holding the old surface keeps its address from being reused, which could make the new
    // surface look like the old one in the comparison below.
    cobj_template_retain(const_cast<cobj_template *>(old));
    give_storage(name_, std::vector<uint8_t>(512, 1));
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32F, name_);
    ASSERT_EQ(take_error(a_).first, 0u);
    // 512 / 4 = 128 texels.
    EXPECT_EQ(storage()->width, 128u);
    EXPECT_NE(storage()->surface, old);
    cobj_template_release(const_cast<cobj_template *>(old));
}

// GL_TEXTURE_BUFFER_SIZE and the draw path re-derive the storage from the
// buffer's store of now: a range larger than the store at attachment time
// grows with it, up to what was asked for.
TEST_F(GlesTextureBufferStorageTest, TheStorageFollowsANewDataStore)
{
    // Starts at -1 so that a failed query can't pass for a size. The query does more than read: it
    // brings the storage up to date with the buffer.
    auto size = [] {
        GLint value = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE, &value);
        return value;
    };
    give_storage(name_, std::vector<uint8_t>(512u << 10, 3));
    glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA32F, name_, 0, 1 << 20);
    EXPECT_EQ(take_error(a_).second,
              "<offset> + <size> define a region of memory that extends beyond the allocated buffer");
    // 256 KiB / 16 bytes a texel = 16384 texels, half of the 512 KiB store.
    glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA32F, name_, 0, 256u << 10);
    ASSERT_EQ(take_error(a_).first, 0u);
    EXPECT_EQ(size(), 256 << 10);
    EXPECT_EQ(storage()->width, 16384u);
    // A smaller store holds less of the range; a larger one all of it again.
    const struct {
        uint32_t bytes;
        GLint in_use;
        uint32_t texels;
    } stores[] = {
        {64u << 10, 64 << 10, 4096},
        {2u << 20, 256 << 10, 16384},
        {64, 64, 4},
    };
    for (const auto &store : stores) {
        SCOPED_TRACE(store.bytes);
        const cobj_template *old = storage()->surface;
        cobj_template_retain(const_cast<cobj_template *>(old));
        give_storage(name_, std::vector<uint8_t>(store.bytes, 5));
        // This query has to come before the storage is read, since giving the buffer a store
        // doesn't by itself update the texture here.
        EXPECT_EQ(size(), store.in_use);
        EXPECT_EQ(take_error(a_).first, 0u);
        EXPECT_EQ(storage()->width, store.texels);
        ASSERT_NE(storage()->surface, nullptr);
        EXPECT_NE(storage()->surface, old) << "a view of the new store";
        EXPECT_EQ(cobj_surface_get_width(storage()->surface), store.texels);
        cobj_template_release(const_cast<cobj_template *>(old));
    }

    // Following the buffer asks whether it is still the texture's.
    gles_texture *t = gles_texture_get_bound_buffer_texture(a_);
    GLuint other = 0;
    glGenBuffers(1, &other);
    glBindBuffer(GL_ARRAY_BUFFER, other);
    give_storage(other, std::vector<uint8_t>(128, 1));
    // Returns a reference of the caller's, given back below with gles_buffer_release.
    gles_buffer *foreign = gles_buffer_get_instance_locked(a_, shared_of(a_, other));
    ASSERT_NE(foreign, nullptr);
    gles_texture_buffer_result result = {};
    uint32_t offset = 99;
    // A buffer that isn't attached to the texture counts as success with nothing done: offset
    // keeps its 99 and the width stays at the 4 texels of the last store.
    EXPECT_EQ(gles_texture_update_buffer_storage(a_, t, foreign, shared_of(a_, other), &offset, &result), 0u);
    EXPECT_EQ(result.success, 1u);
    EXPECT_EQ(offset, 99u) << "not the texture's buffer: nothing read";
    EXPECT_EQ(storage()->width, 4u);
    gles_buffer_release(a_, foreign);
    gles_buffer *instance = nullptr;
    // Also hands out the context's instance of the attached buffer, with a reference that the test
    // gives back at its end.
    ASSERT_TRUE(gles_texture_refresh_buffer_storage(a_, t, &instance));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(gles_buffer_get_shared(instance), shared_);
    // An immutable texture cannot follow its buffer.
    texture()->header.flags |= GLES_TEXTURE_FLAG_IMMUTABLE;
    // The return value is still 0; the refusal shows in result.success, and the GL error has
    // already been reported. A caller has to look at both.
    EXPECT_EQ(gles_texture_update_buffer_storage(a_, t, instance, shared_, &offset, &result), 0u);
    EXPECT_EQ(result.success, 0u);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_OPERATION,
                                             std::string("the buffer/texture bound to <target> is immutable")));
    // The instance output may be null when the caller doesn't want the buffer.
    EXPECT_FALSE(gles_texture_refresh_buffer_storage(a_, t, nullptr));
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
    texture()->header.flags &= ~GLES_TEXTURE_FLAG_IMMUTABLE;
    gles_buffer_release(a_, instance);
}

TEST_F(GlesTextureBufferStorageTest, TexelCountsAreLimited)
{
    // Counts are rounded down and capped at 65536: 2 MiB / 16 = 131072 is cut to the cap, 512 KiB
    // / 16 = 32768 stays, and 15 bytes hold no whole 16-byte texel. 512 MiB is 2^32 bits, which
    // would become 0 in 32-bit arithmetic, so the byte count is 64 bits wide.
    struct Case {
        uint64_t bytes;
        gles_spf format;
        uint32_t texels;
    } cases[] = {
        {1u << 20, GLES_SPF_RGBA32F, 65536},
        {2u << 20, GLES_SPF_RGBA32F, 65536},
        {1u << 19, GLES_SPF_RGBA32F, 32768},
        // 512 MiB and 4 GiB: their bit counts do not fit 32 bits.
        {512ull << 20, GLES_SPF_R8, 65536},
        {4ull << 30, GLES_SPF_RGBA32F, 65536},
        {15, GLES_SPF_RGBA32F, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gles_texture_buffer_texel_count(c.bytes, c.format), c.texels) << c.bytes;
}

} // namespace

// Texture objects on real contexts of one share group: targets and kinds,
// units, the name entries and their bindings, the growth of the image grid,
// the version protocol between contexts, and two threads meeting on one
// texture.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gles/api/vexa_gles1_matrix.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

namespace {

// EGL's side of eglBindTexImage, as the texture code calls it.
std::mutex g_released_mutex;
// Filled in call order by whichever thread ends a binding, so it is read and written under
// g_released_mutex. The share group pointer is kept for comparison and nothing here releases it.
std::vector<std::pair<uint32_t, gles_share_group *>> g_released;

} // namespace

// C linkage lets the texture code's call resolve to this function at link time. It records the
// call and ends no real pbuffer binding, so a test can count the calls and compare their
// arguments.
extern "C" void eglp_release_tex_image_binding(uint32_t texture, gles_share_group *group)
{
    std::lock_guard<std::mutex> lock(g_released_mutex);
    g_released.emplace_back(texture, group);
}

// Copies the names out under the lock, so the caller can look at the result without holding the
// mutex. The share groups are left behind; a name appears once for each recorded call, duplicates
// included.
std::vector<uint32_t> gles_test_released_binding_names()
{
    std::lock_guard<std::mutex> lock(g_released_mutex);
    std::vector<uint32_t> names;
    for (const auto &each : g_released)
        names.push_back(each.first);
    return names;
}

namespace {

// Adds texture helpers to the two contexts of one share group, a_ and b_, that the buffer fixture
// provides. Tests make GL calls on a context by assigning gles_current_context themselves, so a
// test that switches to b_ has to switch back before it goes on with a_.
class GlesTextureTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
        // The record is global and outlives a single test, so releases left by an earlier test
        // would otherwise be counted in the next one.
        std::lock_guard<std::mutex> lock(g_released_mutex);
        g_released.clear();
    }

    void TearDown() override
    {
        // No context stays current while the base fixture tears its contexts down. The surfaces go
        // first because they were created on the base fixture's device_.
        gles_current_context = nullptr;
        for (cobj_image_surface_template *s : surfaces_)
            cobj_template_release(&s->base);
        GlesBufferTest::TearDown();
    }

    static GLint get_int(GLenum pname)
    {
        // A GL query that fails leaves its output untouched, so a refused pname comes back as -1
        // instead of an indeterminate value.
        GLint v = -1;
        glGetIntegerv(pname, &v);
        return v;
    }

    // The returned pointer is borrowed: the reference from the creation stays in surfaces_ until
    // TearDown. Tests can therefore compare surface addresses to the end without holding
    // references of their own. The widths differ between surfaces so that an image can be matched
    // to its source.
    cobj_template *new_surface(uint32_t width)
    {
        cobj_image_surface_template *s = cobj_image_surface_create(
            device_, 0xF, width, 4, 1, gles_format_default_pixel_format(false), COBJ_USAGE_TEXEL);
        EXPECT_NE(s, nullptr);
        surfaces_.push_back(s);
        return &s->base;
    }

    // What glTexImage* does to an image: the level storage of (level, face,
    // layer) of the texture bound to `kind` on the active unit, changed on
    // the shared texture and on the context's own instance.
    static uint32_t specify(gles_context *ctx, uint32_t kind, uint32_t level, uint32_t face, uint32_t layer,
                            cobj_template *surface, uint32_t width)
    {
        // The texture is looked up through the active unit, so the caller must have bound it there
        // under the same kind, on the same context. A result of 0 means success.
        gles_texture *texture = gles_texture_get_bound(ctx, kind, gles_get_active_texture_unit(ctx));
        return gles_test_specify_image(ctx, texture, level, face, layer, surface, width);
    }

    // The namespace mutex covers the lookup and is dropped before the pointer is returned, and
    // callers release nothing afterwards. Use the result only while the name, an instance or a
    // reference of the test's own still keeps the shared texture alive.
    static gles_texture_shared *shared_texture(gles_context *ctx, uint32_t name)
    {
        gles_namespace *ns = &ctx->share_group->textures;
        pthread_mutex_lock(&ns->mutex);
        auto *shared = static_cast<gles_texture_shared *>(gles_namespace_get_object(ns, name));
        pthread_mutex_unlock(&ns->mutex);
        return shared;
    }

    static uint32_t version_of(const gles_texture_shared *shared)
    {
        // Read atomically because a context on another thread may raise the version at the same
        // time.
        return __atomic_load_n(&shared->header.version, __ATOMIC_ACQUIRE);
    }

    // Holds one reference for each surface, dropped in TearDown.
    std::vector<cobj_image_surface_template *> surfaces_;
};

TEST_F(GlesTextureTest, TargetsMapToKindsUnderEachUsageMask)
{
    // One target under one usage mask, with the kind expected from an OpenGL ES 3.2 style context
    // and from an OpenGL ES 1 one. The face counts only where a kind is accepted; a refusal has to
    // give face 0.
    struct Case {
        uint32_t mask;
        GLenum target;
        int32_t gles2_kind; // -1: refused
        int32_t gles1_kind;
        uint32_t face;
    };
    // Cube faces are numbered in the order of their GL tokens, +X, -X, +Y, -Y, +Z, -Z, so
    // POSITIVE_Y gives 2 and NEGATIVE_Z gives 5. The whole cube map is a bind target and a single
    // face is an image target, never the other way round in these rows.
    const Case cases[] = {
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_2D, 0, 0, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_CUBE_MAP, 1, 1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_CUBE_MAP_POSITIVE_X, -1, -1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_BINDING_CUBE_MAP, -1, -1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_EXTERNAL_OES, 2, 2, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_3D, 3, -1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_2D_ARRAY, 4, -1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_2D_MULTISAMPLE, 5, -1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 6, -1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_CUBE_MAP_ARRAY, 7, -1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_TEXTURE_BUFFER, 8, -1, 0},
        {GLES_TEXTURE_MASK_BIND, GL_RENDERBUFFER, -1, -1, 0},
        {GLES_TEXTURE_MASK_IMAGE_2D, GL_TEXTURE_2D, 0, 0, 0},
        {GLES_TEXTURE_MASK_IMAGE_2D, GL_TEXTURE_CUBE_MAP, -1, -1, 0},
        {GLES_TEXTURE_MASK_IMAGE_2D, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 1, 1, 5},
        {GLES_TEXTURE_MASK_IMAGE_2D, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 1, 1, 2},
        {GLES_TEXTURE_MASK_IMAGE_2D, GL_TEXTURE_EXTERNAL_OES, -1, -1, 0},
        {GLES_TEXTURE_MASK_IMAGE_2D, GL_TEXTURE_2D_MULTISAMPLE, -1, -1, 0},
        {GLES_TEXTURE_MASK_IMAGE_3D, GL_TEXTURE_3D, 3, -1, 0},
        {GLES_TEXTURE_MASK_IMAGE_3D, GL_TEXTURE_CUBE_MAP_ARRAY, 7, -1, 0},
        {GLES_TEXTURE_MASK_IMAGE_3D, GL_TEXTURE_2D, -1, -1, 0},
        {GLES_TEXTURE_MASK_IMAGE_3D, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, -1, -1, 0},
        {GLES_TEXTURE_MASK_GENERATE_MIPMAP, GL_TEXTURE_CUBE_MAP, 1, 1, 0},
        {GLES_TEXTURE_MASK_GENERATE_MIPMAP, GL_TEXTURE_EXTERNAL_OES, -1, -1, 0},
        {GLES_TEXTURE_MASK_EGL_IMAGE, GL_TEXTURE_EXTERNAL_OES, 2, 2, 0},
        {GLES_TEXTURE_MASK_EGL_IMAGE, GL_TEXTURE_BUFFER, -1, -1, 0},
        {GLES_TEXTURE_MASK_PARAMETER, GL_TEXTURE_2D_MULTISAMPLE, 5, -1, 0},
        {GLES_TEXTURE_MASK_PARAMETER, GL_TEXTURE_BUFFER, -1, -1, 0},
    };
    // Created without a share context, so it stands apart from a_ and b_ and the test has to
    // destroy it itself.
    gles_context *gles1 = gles_context_create(device_, nullptr, 1, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(gles1, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " target 0x" << std::hex << c.target);
        for (gles_context *ctx : {a_, gles1}) {
            int32_t expected = ctx == a_ ? c.gles2_kind : c.gles1_kind;
            // 99 is neither a kind nor the refusal value, so an output left unwritten shows up. A
            // refused target must still write both outputs: kind -1 and face 0.
            int32_t kind = 99;
            uint32_t face = 99;
            EXPECT_EQ(gles_texture_target_to_kind(ctx, c.mask, c.target, &kind, &face), expected >= 0);
            EXPECT_EQ(kind, expected);
            EXPECT_EQ(face, expected >= 0 ? c.face : 0u);
        }
    }
    gles_context_destroy(gles1);
    EXPECT_EQ(take_error(a_).first, 0u) << "the rule itself reports nothing";
}

TEST_F(GlesTextureTest, ActiveTextureStopsAtTheUnitCount)
{
    gles_context *gles1 = gles_context_create(device_, nullptr, 1, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(gles1, nullptr);
    struct Case {
        gles_context *ctx;
        uint32_t last;
    };
    // The last unit is 95 for a_ and 7 for the OpenGL ES 1 context, so they have 96 and 8 units.
    for (const Case &c : {Case{a_, 95}, Case{gles1, 7}}) {
        SCOPED_TRACE(c.last);
        gles_current_context = c.ctx;
        glActiveTexture(GL_TEXTURE0 + c.last);
        EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0 + c.last));
        // One token past each end of the range. The lower one matters because the unit is an
        // unsigned difference from GL_TEXTURE0: one below it would wrap to a huge number and has
        // to be refused, not used as an index.
        for (GLenum bad : {GL_TEXTURE0 + c.last + 1, static_cast<GLenum>(GL_TEXTURE0 - 1)}) {
            glActiveTexture(bad);
            EXPECT_EQ(take_error(c.ctx),
                      std::make_pair(GLES_ERROR_INVALID_ENUM, std::string("<texture> is not an accepted value")));
            EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0 + c.last)) << "unit kept";
        }
    }
    // The texture matrix of OpenGL ES 1.1 follows the unit.
    gles1->matrix_mode = GLES1_MATRIX_TEXTURE;
    // The OpenGL ES 1 context is still current from the loop's second pass. With the matrix mode
    // already on texture, changing the unit alone must move current_matrix to the stack of unit 2.
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(gles1->current_matrix, &gles1->texture_stacks[2][0]);
    // Switched back before the destroy, so the current context never points at freed memory.
    gles_current_context = a_;
    gles_context_destroy(gles1);
}

TEST_F(GlesTextureTest, BindRefusesFaceTargetsAndKindMismatches)
{
    GLuint names[2] = {};
    glGenTextures(2, names);
    // These first binds settle the kind of each name: names[0] becomes 2D and names[1] a cube map.
    // The refusals below depend on that.
    glBindTexture(GL_TEXTURE_2D, names[0]);
    glBindTexture(GL_TEXTURE_CUBE_MAP, names[1]);
    ASSERT_EQ(take_error(a_).first, 0u);

    // The name is a cube map already, so the face target alone is the reason for the refusal.
    glBindTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, names[1]);
    EXPECT_EQ(take_error(a_),
              std::make_pair(GLES_ERROR_INVALID_ENUM, std::string("<target> is not an accepted value")));
    glBindTexture(GL_TEXTURE_CUBE_MAP, names[0]);
    EXPECT_EQ(take_error(a_),
              std::make_pair(GLES_ERROR_INVALID_OPERATION,
                             std::string("<texture> was previously created with a target that doesn't match that "
                                         "of <target>")));
    EXPECT_EQ(get_int(GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(names[1])) << "old binding kept";
    EXPECT_EQ(get_int(GL_TEXTURE_BINDING_2D), static_cast<GLint>(names[0]));

    // OpenGL ES 1.1 has no 3D textures.
    gles_context *gles1 = gles_context_create(device_, nullptr, 1, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(gles1, nullptr);
    gles_current_context = gles1;
    // Name 5 has no kind yet, so the error can come from the target alone and not from a mismatch.
    glBindTexture(GL_TEXTURE_3D, 5);
    EXPECT_EQ(take_error(gles1).first, GLES_ERROR_INVALID_ENUM);
    gles_current_context = a_;
    gles_context_destroy(gles1);

    // Binding 0 puts the kind's default texture back; binding the bound
    // texture again changes nothing.
    gles_texture *bound = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0);
    // Taken while names[0] is already bound to unit 0. The rebind must leave the count exactly
    // here; one extra reference for each repeated bind would keep the texture alive after its
    // deletion.
    const uint32_t refs = __atomic_load_n(&bound->header.refcount, __ATOMIC_ACQUIRE);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    EXPECT_EQ(__atomic_load_n(&bound->header.refcount, __ATOMIC_ACQUIRE), refs);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Compared by address: unit 0 has to point at the very instance in the default slot, not at
    // another texture that also has name 0.
    EXPECT_EQ(gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0),
              gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, GLES_TEXTURE_DEFAULT_SLOT));
    EXPECT_EQ(get_int(GL_TEXTURE_BINDING_2D), 0);
    glDeleteTextures(2, names);
}

TEST_F(GlesTextureTest, NamesBecomeTexturesAtTheirFirstBind)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    EXPECT_EQ(glIsTexture(name), GL_FALSE) << "generated only";
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    // b_ has never bound the name, so the answer can't come from an instance of its own.
    gles_current_context = b_;
    EXPECT_EQ(glIsTexture(name), GL_TRUE) << "the share group's name";
    gles_current_context = a_;
    // Deleted while still bound in a_. The name stops being a texture at once, and name 0 is never
    // one, although default textures are bound under it.
    glDeleteTextures(1, &name);
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
    EXPECT_EQ(glIsTexture(0), GL_FALSE);
    // A name never generated is a texture once bound too.
    glBindTexture(GL_TEXTURE_2D, 777);
    EXPECT_EQ(glIsTexture(777), GL_TRUE);
    EXPECT_EQ(take_error(a_).first, 0u);

    // Error 0 with an empty message stands for a call that reports nothing.
    struct Case {
        const char *what;
        std::function<void()> call;
        uint32_t error;
        const char *message;
    };
    // The rows with NULL show the order of the checks: a negative n is reported even though the
    // pointer is NULL too, and n 0 returns before the pointer is looked at. With n 1 the pointer
    // itself is the error.
    const Case cases[] = {
        {"gen, n negative", [] { glGenTextures(-1, nullptr); }, GLES_ERROR_INVALID_VALUE, "<n> is negative"},
        {"gen, n 0 with NULL", [] { glGenTextures(0, nullptr); }, 0, ""},
        {"gen, NULL", [] { glGenTextures(1, nullptr); }, GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"},
        {"delete, n negative", [] { glDeleteTextures(-2, nullptr); }, GLES_ERROR_INVALID_VALUE, "<n> is negative"},
        {"delete, n 0 with NULL", [] { glDeleteTextures(0, nullptr); }, 0, ""},
        {"delete, NULL", [] { glDeleteTextures(1, nullptr); }, GLES_ERROR_INVALID_VALUE,
         "input buffer pointer is NULL"},
        {"delete 0 and unknown names",
         [] {
             // Zeros and a name nobody generated are skipped silently, as OpenGL ES asks, and the
             // entries after them are still handled.
             const GLuint some[] = {0, 4242, 0};
             glDeleteTextures(3, some);
         },
         0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(take_error(a_), std::make_pair(c.error, std::string(c.message)));
    }
}

TEST_F(GlesTextureTest, DeletingRebindsTheDefaultOnEveryUnitOfTheDeletingContext)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    // The three units cover the first and last bit of the bound_units mask, which holds 32 units
    // in each word: unit 95 is word 2, bit 31, because 95 = 2 * 32 + 31.
    for (GLenum unit : {0u, 3u, 95u}) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, name);
    }
    gles_current_context = b_;
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, name);
    gles_texture *in_b = gles_texture_get_bound(b_, GLES_TEXTURE_KIND_2D, 5);
    gles_current_context = a_;
    // A context has one instance of a texture however many units it is bound to, so the instance
    // found on unit 3 also carries the bits of units 0 and 95.
    gles_texture *in_a = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 3);
    // Units 0 and 3 give 1 + 8 = 9 in the first word.
    EXPECT_EQ(in_a->bound_units[0], (1u << 0) | (1u << 3));
    EXPECT_EQ(in_a->bound_units[2], 1u << 31);

    glDeleteTextures(1, &name);
    EXPECT_EQ(take_error(a_).first, 0u);
    gles_texture *fallback = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, GLES_TEXTURE_DEFAULT_SLOT);
    // Checks each unit, not just the three that were used, so a fallback written to the wrong unit
    // is found as well.
    for (uint32_t unit = 0; unit < GLES_TEXTURE_UNITS; unit++)
        EXPECT_EQ(gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, unit), fallback) << "unit " << unit;
    // Three full words are 96 units: the default texture is bound everywhere again, and its mask
    // has to agree with the unit table checked above.
    EXPECT_EQ(fallback->bound_units[0], ~0u);
    EXPECT_EQ(fallback->bound_units[1], ~0u);
    EXPECT_EQ(fallback->bound_units[2], ~0u);

    // The other context keeps its binding until it rebinds.
    EXPECT_EQ(gles_texture_get_bound(b_, GLES_TEXTURE_KIND_2D, 5), in_b);
    // The shared texture keeps its name after the namespace has let go of it, so the instance in
    // b_ can still be identified.
    EXPECT_EQ(in_b->header.shared->name, name);
    gles_current_context = b_;
    // Binding 0 in b_ drops the last binding of the deleted texture. in_b must not be used after
    // this.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(take_error(b_).first, 0u);
    gles_current_context = a_;
}

TEST_F(GlesTextureTest, DeletingATexturePbufferBoundEndsTheBinding)
{
    GLuint names[2] = {};
    // The cube map is deleted in the same call but never gets the flags, which shows that the
    // release call depends on them.
    glGenTextures(2, names);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    glBindTexture(GL_TEXTURE_CUBE_MAP, names[1]);
    // Context B keeps an instance, so the shared texture outlives the name.
    gles_current_context = b_;
    glBindTexture(GL_TEXTURE_2D, names[0]);
    gles_current_context = a_;
    gles_texture_shared *shared = shared_texture(a_, names[0]);
    ASSERT_NE(shared, nullptr);
    // The flags are set by hand in place of an eglBindTexImage, since no real pbuffer takes part.
    shared->header.flags |= GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_EGL_SHARED;
    const uint32_t version = version_of(shared);

    glDeleteTextures(2, names);
    {
        // The inner block ends the lock before the test goes on to other GL calls.
        std::lock_guard<std::mutex> lock(g_released_mutex);
        ASSERT_EQ(g_released.size(), 1u) << "only the pbuffer-bound texture";
        EXPECT_EQ(g_released[0], std::make_pair(names[0], a_->share_group));
    }
    // Reading the shared texture after its name is deleted works here because the instance in b_
    // still refers to it. Once b_ binds 0 below, the pointer must not be used.
    EXPECT_EQ(shared->header.flags & (GLES_TEXTURE_FLAG_PBUFFER | GLES_TEXTURE_FLAG_EGL_SHARED), 0u);
    EXPECT_GT(version_of(shared), version) << "B re-derives at its next use";
    gles_current_context = b_;
    glBindTexture(GL_TEXTURE_2D, 0);
    gles_current_context = a_;
}

TEST_F(GlesTextureTest, SpecifyingGrowsTheImageGridAndKeepsLowerImages)
{
    GLuint names[3] = {};
    glGenTextures(3, names);

    glBindTexture(GL_TEXTURE_2D, names[0]);
    gles_texture_shared *two_d = shared_texture(a_, names[0]);
    // A texture starts with one level before any image is given to it.
    EXPECT_EQ(two_d->level_count, 1u);
    cobj_template *base = new_surface(8);
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D, 0, 0, 0, base, 8), 0u);
    // Level 3 is specified while levels 1 and 2 are still empty, so the grid has to grow to 3 + 1
    // = 4 levels across a gap. A null surface still makes an image with a width.
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D, 3, 0, 0, nullptr, 1), 0u);
    EXPECT_EQ(two_d->level_count, 4u);
    EXPECT_EQ(two_d->layer_count, 1u);
    gles_texture *t = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0);
    EXPECT_EQ(t->level_count, 4u);
    ASSERT_NE(t->images[0], nullptr);
    EXPECT_EQ(t->images[0]->surface, base) << "level 0 kept its place";
    EXPECT_EQ(t->images[3]->width, 1u);
    // Single-layer kinds: the level's tracker is its image's, under the root.
    EXPECT_EQ(t->level_trackers[0], t->images[0]->tracker);
    EXPECT_EQ(t->images[0]->tracker->parent, &t->tracker);

    glBindTexture(GL_TEXTURE_2D_ARRAY, names[1]);
    gles_texture_shared *array = shared_texture(a_, names[1]);
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D_ARRAY, 0, 0, 0, nullptr, 16), 0u);
    // Level 1 of layer 2 makes the grid 2 levels by 3 layers.
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D_ARRAY, 1, 0, 2, nullptr, 8), 0u);
    // The last two index arguments are the level count and the face count. The layer count is not
    // among them, so adding layers later leaves these indexes as they are, while adding levels may
    // move them.
    gles_level_storage *kept[2] = {array->level_storage[0],
                                   array->level_storage[gles_texture_image_index(1, 0, 2, 2, 1)]};
    // Layer 7 raises the layers to 8 and touches level 0, so the level count has to stay at 2
    // instead of falling to 1.
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D_ARRAY, 0, 0, 7, nullptr, 16), 0u);
    EXPECT_EQ(array->layer_count, 8u);
    EXPECT_EQ(array->level_count, 2u);
    // The addresses are compared, not the contents: growth has to carry the same storage objects
    // over, because the instances in other contexts may still refer to them.
    EXPECT_EQ(array->level_storage[gles_texture_image_index(0, 0, 0, 2, 1)], kept[0]);
    EXPECT_EQ(array->level_storage[gles_texture_image_index(1, 0, 2, 2, 1)], kept[1]);
    gles_texture *a = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D_ARRAY, 0);
    // The context's own image grid uses the same index rule as the shared storage, so one index
    // finds both.
    gles_image *layer2 = a->images[gles_texture_image_index(1, 0, 2, 2, 1)];
    ASSERT_NE(layer2, nullptr);
    EXPECT_EQ(layer2->width, 8u);
    // Layered kinds: each level has a tracker of its own under the root.
    EXPECT_EQ(layer2->tracker->parent, a->level_trackers[1]);
    EXPECT_EQ(a->level_trackers[1]->parent, &a->tracker);
    EXPECT_NE(a->level_trackers[0], a->level_trackers[1]);

    // A cube map array's layer-face 17 is face 5 of cube layer 2.
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARRAY, names[2]);
    gles_texture_shared *cubes = shared_texture(a_, names[2]);
    EXPECT_EQ(cubes->layer_count, 1u);
    EXPECT_EQ(cubes->face_count, 6u);
    gles_texture *c = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_CUBE_MAP_ARRAY, 0);
    // 17 = 2 * 6 + 5, so the texture needs 3 cube layers. The begin call grows the grid; nothing
    // is specified afterwards.
    ASSERT_EQ(gles_texture_begin_level_update(a_, c, 0, 17), 0u);
    // The last argument says that the caller changed nothing, yet the growth made by the begin
    // call must still reach this context's instance.
    gles_texture_end_update(a_, c, 0);
    EXPECT_EQ(cubes->layer_count, 3u);
    EXPECT_EQ(c->layer_count, 3u) << "the updating context re-derived";
    // 1 level * 3 cube layers * 6 faces = 18 slots.
    EXPECT_EQ(c->image_template->slot_count, 18u);
    glDeleteTextures(3, names);
}

TEST_F(GlesTextureTest, AnotherContextReDerivesAtItsNextUse)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    cobj_template *first = new_surface(8);
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D, 0, 0, 0, first, 8), 0u);

    gles_current_context = b_;
    // The first bind in b_ builds an instance of its own from the shared texture, images included,
    // which is why level 0 is already there.
    glBindTexture(GL_TEXTURE_2D, name);
    gles_texture *in_b = gles_texture_get_bound(b_, GLES_TEXTURE_KIND_2D, 0);
    ASSERT_NE(in_b->images[0], nullptr);
    EXPECT_EQ(in_b->images[0]->surface, first);

    gles_current_context = a_;
    gles_texture_shared *shared = shared_texture(a_, name);
    // Read before the second specification, because the change is seen as a rise of this number
    // and not as a given value.
    const uint32_t before = version_of(shared);
    cobj_template *second = new_surface(16);
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D, 0, 0, 0, second, 16), 0u);
    EXPECT_GT(version_of(shared), before);
    gles_texture *in_a = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0);
    // An instance is up to date when its version_seen equals the shared version. The updating
    // context has to record its own change, or it would derive its instance again for nothing at
    // its next use.
    EXPECT_EQ(in_a->header.version_seen, version_of(shared)) << "the updating context stays in sync";
    EXPECT_NE(in_b->header.version_seen, version_of(shared));
    EXPECT_EQ(in_b->images[0]->surface, first) << "nothing moves under B until it uses the texture";

    // B's next use: the same binding re-derives its instance.
    gles_current_context = b_;
    // The name is already bound here, so a bind that returned early on an unchanged binding,
    // without comparing versions, would leave b_ on the first surface.
    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(take_error(b_).first, 0u);
    EXPECT_EQ(gles_texture_get_bound(b_, GLES_TEXTURE_KIND_2D, 0), in_b);
    EXPECT_EQ(in_b->header.version_seen, version_of(shared));
    EXPECT_EQ(in_b->images[0]->surface, second);
    EXPECT_EQ(in_b->images[0]->width, 16u);
    cobj_region slot = {};
    // Slot 0 is level 0, the one image of this texture. The image objects and the template are
    // separate records of the same state, so both are checked.
    cobj_image_template_get_slot(in_b->image_template, 0, &slot);
    EXPECT_EQ(slot.instance, second->current) << "the template the GPU sees follows";
    glBindTexture(GL_TEXTURE_2D, 0);
    gles_current_context = a_;
    glDeleteTextures(1, &name);
}

TEST_F(GlesTextureTest, UpdatesBumpTheVersionOnlyWhenTheyChangeSomething)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    gles_texture *t = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0);
    gles_texture_shared *shared = gles_texture_get_shared(t);
    const uint32_t version = version_of(shared);

    ASSERT_EQ(gles_texture_begin_update(a_, t), 0u);
    // The last argument tells whether the caller changed something; with 0 the version stays, so
    // other contexts are not made to derive their instances again.
    gles_texture_end_update(a_, t, 0);
    EXPECT_EQ(version_of(shared), version) << "a change of nothing";
    // pthread_mutex_trylock returns 0 when it takes the lock, so the test now owns the mutex and
    // has to unlock it.
    EXPECT_EQ(pthread_mutex_trylock(&shared->header.mutex), 0) << "the end released the lock";
    pthread_mutex_unlock(&shared->header.mutex);

    shared->header.flags |= GLES_TEXTURE_FLAG_IMMUTABLE;
    // Level 1 would need the grid to grow from 1 to 2 levels. The refusal comes as a status before
    // anything grows, and a caller that gets a status must not call the end function, since no
    // lock is held.
    const uint32_t status = gles_texture_begin_level_update(a_, t, 1, 0);
    EXPECT_EQ(status, GLES_TEXTURE_STATUS_IMMUTABLE);
    // The begin function only returns the status; turning it into a GL error is this separate
    // step, left to the caller.
    gles_texture_report_update_error(a_, status);
    EXPECT_EQ(take_error(a_), std::make_pair(GLES_ERROR_INVALID_OPERATION,
                                             std::string("the buffer/texture bound to <target> is immutable")));
    EXPECT_EQ(version_of(shared), version);
    EXPECT_EQ(shared->level_count, 1u) << "no growth";
    EXPECT_EQ(pthread_mutex_trylock(&shared->header.mutex), 0) << "nothing held";
    pthread_mutex_unlock(&shared->header.mutex);

    // Immutable storage still takes parameter changes.
    ASSERT_EQ(gles_texture_begin_update(a_, t), 0u);
    gles_texture_end_update(a_, t, 1);
    // One update with a change raises the version by exactly one.
    EXPECT_EQ(version_of(shared), version + 1);
    glDeleteTextures(1, &name);
}

TEST_F(GlesTextureTest, AnAttachedDrawFramebufferIsFlushedBeforeTheTextureChanges)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D, 0, 0, 0, new_surface(4), 4), 0u);
    gles_texture *t = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D, 0);
    gles_texture_shared *shared = gles_texture_get_shared(t);

    // Not attached: no flush.
    GlesStepRecorder &rec = GlesStepRecorder::get();
    rec.reset();
    ASSERT_EQ(gles_texture_begin_update(a_, t), 0u);
    gles_texture_end_update(a_, t, 1);
    EXPECT_FALSE(rec.called("gles_fb_flush"));

    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gles_fb_attach_request request = {};
    // Attached through the internal call, which returns 0 on success, so the texture's own
    // instance is the attached object and no GL check of the entry point gets in between.
    ASSERT_EQ(gles_fb_attach_texture(gles_fb_get_draw_framebuffer(a_), GLES_FB_COLOUR0, &t->fb_object, &request), 0u);
    // The image keeps a list of the framebuffers it is attached to; the attach call has to enter
    // the draw framebuffer there.
    EXPECT_TRUE(gles_fb_attachment_list_contains(&t->images[0]->fb_attachments, gles_fb_get_draw_framebuffer(a_)));
    rec.reset();
    ASSERT_EQ(gles_texture_begin_level_update(a_, t, 0, 0), 0u);
    gles_texture_end_update(a_, t, 1);
    // The same kind of update as before, now with an attachment, calls for a flush: draws already
    // recorded for the framebuffer have to use the image as it was.
    EXPECT_TRUE(rec.called("gles_fb_flush"));

    // A failing flush ends the update before anything is locked or grown.
    rec.status = 1;
    rec.failing.insert("gles_fb_flush");
    const uint32_t version = version_of(shared);
    // Level 2 would grow the grid to 3 levels, so a level_count still at 1 shows that the flush
    // comes before the growth.
    EXPECT_EQ(gles_texture_begin_level_update(a_, t, 2, 0), 1u);
    EXPECT_EQ(shared->level_count, 1u);
    EXPECT_EQ(version_of(shared), version);
    EXPECT_EQ(pthread_mutex_trylock(&shared->header.mutex), 0);
    pthread_mutex_unlock(&shared->header.mutex);
    // Cleared so that a flush during the deletion below doesn't fail as well.
    rec.failing.clear();

    // Deleting the texture detaches it from the bound framebuffer.
    glDeleteTextures(1, &name);
    // points[0] is the first colour attachment, the one used above.
    EXPECT_EQ(gles_fb_get_draw_framebuffer(a_)->points[0].object_type, static_cast<uint32_t>(GLES_FB_OBJECT_NONE));
    glDeleteFramebuffers(1, &fbo);
}

// Recorded GPU work can hold a context's texture past the context: its last
// release then needs nothing of the context.
TEST_F(GlesTextureTest, AnInstanceOutlivingItsContextEndsSafely)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    // Level 1 of layer 1 leaves a grid of 2 levels by 2 layers with gaps, so the late teardown has
    // to cope with empty image slots too.
    ASSERT_EQ(specify(a_, GLES_TEXTURE_KIND_2D_ARRAY, 1, 0, 1, new_surface(4), 4), 0u);
    gles_current_context = b_;
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    gles_texture *held = gles_texture_get_bound(b_, GLES_TEXTURE_KIND_2D_ARRAY, 0);
    ASSERT_NE(held->images[gles_texture_image_index(1, 0, 1, 2, 1)], nullptr);
    // This reference plays the part of the recorded GPU work.
    gles_object_instance_retain(&held->header);
    gles_texture_shared *shared = gles_texture_get_shared(held);
    // Keeps the shared texture alive past its last instance, so that its list can still be read at
    // the end.
    gles_shared_object_retain(&shared->header);
    gles_current_context = a_;
    // Deleted by A, so B's ending finds no name to let go of its instance by.
    glDeleteTextures(1, &name);
    gles_context_destroy(b_);
    // Set to null so that nothing later uses the destroyed context.
    b_ = nullptr;
    EXPECT_EQ(held->header.shared, &shared->header) << "still listed on the shared texture";
    // The last reference goes while b_ no longer exists, so the release may reach the shared
    // texture but nothing of the context.
    gles_object_instance_release(&held->header);
    // A null head also shows that a_ has given up its own instance when it deleted the name.
    EXPECT_EQ(shared->header.instances_head, nullptr) << "the last release unlinked it";
    gles_shared_object_release(&shared->header);
}

TEST_F(GlesTextureTest, TwoThreadsRespecifyAndBindOneSharedTexture)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The main thread lets go of a_ before a worker makes it current, so no context is current on
    // two threads.
    gles_current_context = nullptr;
    const int rounds = 200;
    // Each thread writes a level of its own, 0 or 2, so the widths at the end don't depend on how
    // the threads interleave. What they contend for is the shared texture's lock, its version and
    // the growth of its grid.
    auto work = [&](gles_context *ctx, uint32_t level) {
        gles_current_context = ctx;
        for (int i = 0; i < rounds; i++) {
            glBindTexture(GL_TEXTURE_2D, name);
            // The width is i + 1, so the last round leaves 200 on the thread's level.
            EXPECT_EQ(specify(ctx, GLES_TEXTURE_KIND_2D, level, 0, 0, nullptr, static_cast<uint32_t>(i + 1)), 0u);
            // Run while the other thread may be updating; a result of 1 means that the sync
            // succeeded.
            EXPECT_EQ(gles_texture_sync_shared_state(gles_texture_get_bound(ctx, GLES_TEXTURE_KIND_2D, 0)), 1u);
            // Dropping the binding in rounds 0, 8, 16 and so on sends the next bind through the
            // path that changes a binding, while the other rounds rebind the same texture.
            if (i % 8 == 0)
                glBindTexture(GL_TEXTURE_2D, 0);
        }
        // Leaves the texture bound on unit 0, where the checks after the joins look for it.
        glBindTexture(GL_TEXTURE_2D, name);
        gles_current_context = nullptr;
    };
    std::thread first(work, a_, 0);
    std::thread second(work, b_, 2);
    first.join();
    second.join();

    // Both ends agree on the last storage given to each level.
    for (gles_context *ctx : {a_, b_}) {
        gles_texture *t = gles_texture_get_bound(ctx, GLES_TEXTURE_KIND_2D, 0);
        // Whichever context updated first may still be behind the other's last change, so each
        // instance is brought up to date before it is read.
        ASSERT_EQ(gles_texture_sync_shared_state(t), 1u);
        // Level 2 makes 3 levels; level 1 is never specified and its image is not read.
        EXPECT_EQ(t->level_count, 3u);
        EXPECT_EQ(t->images[0]->width, static_cast<uint32_t>(rounds));
        EXPECT_EQ(t->images[2]->width, static_cast<uint32_t>(rounds));
    }
    gles_current_context = a_;
    glDeleteTextures(1, &name);
}

} // namespace

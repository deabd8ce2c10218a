// Image units: glBindImageTexture's checks and records, the getters, the
// reset when the texture is deleted, and the image slots a draw writes
// (seen through the slot writers' test observers).

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <memory>
#include <vector>

#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_draw_textures.h"
#include "gles/objects/vexa_gles_image_unit.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

namespace {

// Holds copies of the record's values, so the tests can look at them after the hook has returned.
// For a cleared slot, only set and unit carry information.
struct ImageSlot {
    bool set;
    uint32_t unit;
    int32_t slice;
    uint32_t kind;
};

// Global because the hooks are plain functions and cannot reach the fixture. Entries stay in the
// order of the slot writes, which the draw test depends on.
std::vector<ImageSlot> g_slots;

void record_set(gles_context *, const gles_image_unit_record *record)
{
    g_slots.push_back({true, record->unit, record->slice, record->kind});
}

// Slice and kind are filled with 0, as the hook receives only the unit.
void record_clear(gles_context *, uint32_t unit)
{
    g_slots.push_back({false, unit, 0, 0});
}

class GlesImageUnitTest : public GlesTextureTest {
  protected:
    // The list is emptied after the hooks are in place, so a test starts without entries from its
    // own setup or from the test before it.
    void SetUp() override
    {
        GlesTextureTest::SetUp();
        glesp_set_image_slot_hooks(record_set, record_clear);
        g_slots.clear();
    }

    // The hooks are taken out before the base class tears down, so slot writes during teardown are
    // not recorded.
    void TearDown() override
    {
        glesp_set_image_slot_hooks(nullptr, nullptr);
        GlesTextureTest::TearDown();
    }

    // A new texture bound to the target; with `levels`, immutable storage
    // of GL_RGBA8 (layers: the depth of array kinds).
    GLuint make(GLenum target, uint32_t kind, uint32_t levels, uint32_t layers = 1)
    {
        GLuint name = 0;
        (void)bind_new(target, kind, &name);
        if (levels != 0)
            gles_tex_storage(a_, 8, 8, layers, 0, levels, kind, gles_format_from_spf(GLES_SPF_RGBA8), 1, 0);
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        return name;
    }

    // These are the initial values GLES gives an image unit; note that the default format is
    // GL_R32UI and not zero. The same check serves for units never bound, reset or refused.
    void expect_default(uint32_t unit)
    {
        EXPECT_EQ(gles_image_unit_get_texture_name(a_, unit), 0u);
        EXPECT_EQ(gles_image_unit_get_level(a_, unit), 0u);
        EXPECT_EQ(gles_image_unit_get_layered(a_, unit), 0u);
        EXPECT_EQ(gles_image_unit_get_layer(a_, unit), 0u);
        EXPECT_EQ(gles_image_unit_get_access(a_, unit), static_cast<uint32_t>(GL_READ_ONLY));
        EXPECT_EQ(gles_image_unit_get_format(a_, unit), static_cast<uint32_t>(GL_R32UI));
    }

    // A fresh draw state is made for each call, so the read and write counts start from zero. Bit
    // n of the mask selects unit n. The state stays in draw_ for the test to inspect after the
    // call.
    bool prepare(uint32_t mask, uint8_t compute = 1)
    {
        draw_.reset(new gles_draw_call_state());
        return gles_texture_prepare_image_units(a_, draw_.get(), compute, mask);
    }

    std::unique_ptr<gles_draw_call_state> draw_;
};

TEST_F(GlesImageUnitTest, ChecksInOrderLeaveTheUnitUnchanged)
{
    const GLuint tex = make(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 2);
    // Level 1 and write-only differ both from the defaults and from what the failing calls below
    // pass, so a record that was partly overwritten or reset would show.
    glBindImageTexture(20, tex, 1, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE) << "unit 20 is the last";
    // Each row corrects the argument the row before was refused for and, up to the format row,
    // keeps later arguments wrong too. The reported message therefore proves the order: unit,
    // level, layer, access, format. GL_READ_ONLY + 3 is the first value after GL_READ_WRITE. The
    // unknown name is tested alone, with everything else valid.
    struct Case {
        GLuint unit;
        GLuint texture;
        GLint level;
        GLint layer;
        GLenum access;
        GLenum format;
        uint32_t error;
        const char *message;
    } cases[] = {
        {21, tex, -1, 0, 0, GL_RGB8, GLES_ERROR_INVALID_VALUE,
         "image unit assigned to uniform is outside allowed range"},
        {20, tex, -1, -1, 0, GL_RGB8, GLES_ERROR_INVALID_VALUE, "<level> is not an accepted value"},
        {20, tex, 0, -1, 0, GL_RGB8, GLES_ERROR_INVALID_VALUE, "<layer> is not an accepted value"},
        {20, tex, 0, 0, GL_READ_ONLY + 3, GL_RGB8, GLES_ERROR_INVALID_ENUM, "<access> is not an accepted value"},
        {20, tex, 0, 0, GL_READ_ONLY, GL_RGB8, GLES_ERROR_INVALID_VALUE, "<format> is not an accepted value"},
        {20, 999, 0, 0, GL_READ_ONLY, GL_R32F, GLES_ERROR_INVALID_VALUE, "<name> is not an accepted value"},
    };
    for (const Case &c : cases) {
        glBindImageTexture(c.unit, c.texture, c.level, GL_FALSE, c.layer, c.access, c.format);
        const auto error = take_error(a_);
        EXPECT_EQ(error.first, c.error) << c.message;
        EXPECT_EQ(error.second, c.message);
        EXPECT_EQ(gles_image_unit_get_texture_name(a_, 20), tex) << c.message;
        EXPECT_EQ(gles_image_unit_get_level(a_, 20), 1u) << c.message;
        EXPECT_EQ(gles_image_unit_get_access(a_, 20), static_cast<uint32_t>(GL_WRITE_ONLY)) << c.message;
    }
}

TEST_F(GlesImageUnitTest, RecordsAndResetsWithNameZero)
{
    const GLuint tex = make(GL_TEXTURE_2D_ARRAY, GLES_TEXTURE_KIND_2D_ARRAY, 3, 4);
    // Level 2 and layer 3 are the last ones of this 3-level, 4-layer array. The format differs
    // from the storage's GL_RGBA8, which binding accepts.
    glBindImageTexture(5, tex, 2, GL_TRUE, 3, GL_READ_WRITE, GL_RGBA8UI);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_EQ(gles_image_unit_get_texture_name(a_, 5), tex);
    EXPECT_EQ(gles_image_unit_get_level(a_, 5), 2u);
    EXPECT_EQ(gles_image_unit_get_layered(a_, 5), 1u);
    EXPECT_EQ(gles_image_unit_get_layer(a_, 5), 3u);
    EXPECT_EQ(gles_image_unit_get_access(a_, 5), static_cast<uint32_t>(GL_READ_WRITE));
    EXPECT_EQ(gles_image_unit_get_format(a_, 5), static_cast<uint32_t>(GL_RGBA8UI));
    // Starts at -1 so that a query that writes nothing cannot pass.
    GLint value = -1;
    glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 5, &value);
    EXPECT_EQ(value, static_cast<GLint>(tex));
    // Whatever the other arguments, name 0 stores the default record.
    glBindImageTexture(5, 0, 4, GL_TRUE, 7, GL_WRITE_ONLY, GL_RGBA32F);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    expect_default(5);
    // Unit 0 was never bound in this test, so it shows that the initial state equals the state
    // after a reset.
    expect_default(0);
}

TEST_F(GlesImageUnitTest, MutableTexturesAreRefusedBufferTexturesAccepted)
{
    const GLuint mutable_2d = make(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 0);
    // Gives the bound texture an ordinary level, so the refusal below is about mutability and not
    // about missing images.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    (void)take_error(a_);
    glBindImageTexture(1, mutable_2d, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    const auto error = take_error(a_);
    EXPECT_EQ(error.first, GLES_ERROR_INVALID_OPERATION);
    EXPECT_EQ(error.second, "the texture bound to image unit is not immutable");
    expect_default(1);
    // At this point the texture has neither storage nor a buffer attached, and binding still
    // succeeds.
    const GLuint buffer_texture = make(GL_TEXTURE_BUFFER, GLES_TEXTURE_KIND_BUFFER, 0);
    glBindImageTexture(1, buffer_texture, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE) << "no storage needed";
    EXPECT_EQ(gles_image_unit_get_texture_name(a_, 1), buffer_texture);
}

TEST_F(GlesImageUnitTest, DeletingTheTextureResetsItsUnitsOnly)
{
    const GLuint first = make(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 1);
    const GLuint second = make(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D, 1);
    // The same texture sits on two units that are not neighbours, so the reset must look through
    // the units and not stop at the first match. Unit 8 holds another texture and must survive.
    glBindImageTexture(0, first, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    glBindImageTexture(7, first, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    glBindImageTexture(8, second, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    glDeleteTextures(1, &first);
    expect_default(0);
    expect_default(7);
    EXPECT_EQ(gles_image_unit_get_texture_name(a_, 8), second);
    // The other context's units are its own.
    EXPECT_EQ(gles_image_unit_get_texture_name(b_, 8), 0u);
}

TEST_F(GlesImageUnitTest, DrawWritesLayeredUnitsFirstAndResetsUnusableOnes)
{
    const GLuint array = make(GL_TEXTURE_2D_ARRAY, GLES_TEXTURE_KIND_2D_ARRAY, 2, 3);
    // The array has levels 0 and 1 and layers 0 to 2. Unit 1 takes the last layer alone, unit 3
    // the whole of level 1. Its GL_RGBA8UI is usable on GL_RGBA8 storage because both have 32-bit
    // texels.
    glBindImageTexture(1, array, 0, GL_FALSE, 2, GL_READ_ONLY, GL_RGBA8);
    glBindImageTexture(3, array, 1, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8UI);
    // 64-bit texels on a 32-bit image, a level past the storage, a layer
    // past the array, and an empty unit.
    glBindImageTexture(4, array, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F);
    glBindImageTexture(5, array, 2, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    glBindImageTexture(6, array, 0, GL_FALSE, 3, GL_READ_ONLY, GL_RGBA8);
    // Binding accepts all five records; the mismatches are found only when a draw is prepared.
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // Unit 9 was never bound. Preparation still succeeds with unusable units in the mask: their
    // slots are cleared and no GL error is raised.
    ASSERT_TRUE(prepare((1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 9)));
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    ASSERT_EQ(g_slots.size(), 6u);
    EXPECT_TRUE(g_slots[0].set);
    EXPECT_EQ(g_slots[0].unit, 3u);
    EXPECT_EQ(g_slots[0].slice, GLES_IMAGE_UNIT_ALL_LAYERS);
    EXPECT_TRUE(g_slots[1].set);
    EXPECT_EQ(g_slots[1].unit, 1u);
    EXPECT_EQ(g_slots[1].slice, 2);
    EXPECT_EQ(g_slots[1].kind, static_cast<uint32_t>(GLES_TEXTURE_KIND_2D_ARRAY));
    // The cleared slots follow the two written ones in ascending unit order, so entry i belongs to
    // element i - 2 of the list.
    for (size_t i = 2; i < g_slots.size(); i++) {
        EXPECT_FALSE(g_slots[i].set) << "unit " << g_slots[i].unit;
        EXPECT_EQ(g_slots[i].unit, std::vector<uint32_t>({4, 5, 6, 9})[i - 2]);
    }
    // The read-only unit reads, the write-only one writes its view and its
    // level's layered view.
    EXPECT_EQ(draw_->read_count, 1u);
    EXPECT_EQ(draw_->write_count, 2u);
}

TEST_F(GlesImageUnitTest, BufferImageUnitKeepsItsBufferUntilTheNextDraw)
{
    GLuint buffer_name = 0;
    glGenBuffers(1, &buffer_name);
    glBindBuffer(GL_TEXTURE_BUFFER, buffer_name);
    std::vector<uint8_t> data(256, 0x22);
    glBufferData(GL_TEXTURE_BUFFER, 256, data.data(), GL_STATIC_DRAW);
    const GLuint texture = make(GL_TEXTURE_BUFFER, GLES_TEXTURE_KIND_BUFFER, 0);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32F, buffer_name);
    glBindImageTexture(2, texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // The lookup takes a reference, which the release at the end of the test gives back. The count
    // read next already includes it, so the later checks measure only what the draw adds.
    gles_buffer *buffer = gles_buffer_get(a_, buffer_name, 0, 0);
    ASSERT_NE(buffer, nullptr);
    const uint32_t before = __atomic_load_n(&buffer->header.refcount, __ATOMIC_RELAXED);
    ASSERT_TRUE(prepare(1u << 2));
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // The write points at the buffer's tracker: the context holds the
    // buffer until the next draw is prepared.
    ASSERT_EQ(draw_->write_count, 1u);
    EXPECT_EQ(draw_->writes[0].tracker, &buffer->tracker);
    gles_texture_state *state = a_->texture_state;
    ASSERT_EQ(state->draw_buffer_count, 1u);
    EXPECT_EQ(state->draw_buffers[0], buffer);
    EXPECT_EQ(__atomic_load_n(&buffer->header.refcount, __ATOMIC_RELAXED), before + 1);
    // Called directly in place of preparing another draw, so the drop back to the earlier count
    // comes from this release alone.
    gles_draw_release_buffer_texture_views(a_);
    EXPECT_EQ(state->draw_buffer_count, 0u);
    EXPECT_EQ(__atomic_load_n(&buffer->header.refcount, __ATOMIC_RELAXED), before);
    gles_buffer_release(a_, buffer);
}

} // namespace

// glCopyImageSubData on a real context: the checks of both ends, and the
// copy requests the transfer batch hands the copy-image helper.

#include "gfx/blit/vexa_blit_copy_image.h"
#include "gles/objects/vexa_gles_copy_image.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

namespace {

const char *const kBlockSize = "surfaces have a different number of bits per pixel/block";
const char *const kUnaligned = "texture coordinates not aligned to block coordinates of compressed texture";
const char *const kDims = "invalid dimensions";
const char *const kLevel = "<level> is not an accepted value";

// The rectangles hold inclusive corners, left, top, right, bottom: 8 x 4 texels at (4, 8) read {4,
// 8, 11, 11}.
struct SeenCopy {
    int32_t source_rect[4];
    int32_t destination_rect[4];
    uint64_t source_address, destination_address;
    uint16_t source_format, destination_format;
    int32_t source_layer_stride, destination_layer_stride;
};

// Each test issues GL calls and reads what reached the helper from copies_, which the hook appends
// to. A refused copy must leave copies_ empty. Tests clear it themselves before a call whose
// requests they count from zero.
class GlesCopyImage : public GlesTextureCallTest {
  protected:
    void SetUp() override
    {
        GlesTextureCallTest::SetUp();
        // The lambda captures nothing, so it converts to the plain function pointer the hook
        // takes; the fixture reaches it through the data pointer.
        gfxp_copy_image_set_hook(
            [](const gfx_copy_image_request *r, void *data) {
                const gfx_copy_image_side &a = r->source, &b = r->destination;
                SeenCopy s = {{int32_t(a.rect[0]), int32_t(a.rect[1]), int32_t(a.rect[2]), int32_t(a.rect[3])},
                              {int32_t(b.rect[0]), int32_t(b.rect[1]), int32_t(b.rect[2]), int32_t(b.rect[3])},
                              a.view.planes[0].address,
                              b.view.planes[0].address,
                              a.format,
                              b.format,
                              a.view.planes[0].layer_stride,
                              b.view.planes[0].layer_stride};
                static_cast<GlesCopyImage *>(data)->copies_.push_back(s);
            },
            this);
    }

    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it is taken out before anything else is
        // undone.
        gfxp_copy_image_set_hook(nullptr, nullptr);
        for (GLuint name : textures_)
            glDeleteTextures(1, &name);
        GlesTextureCallTest::TearDown();
    }

    // Leaves the new texture bound to `target`, so the caller's storage and parameter calls apply
    // to it, and notes the name for deletion in TearDown.
    GLuint bind_new(GLenum target)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        textures_.push_back(name);
        return name;
    }

    // Taking the error also clears it, so each expectation covers the calls since the previous
    // one. Code and message must both match; success is GLES_ERROR_NONE with an empty message.
    void expect_error(uint32_t error, const char *message)
    {
        EXPECT_EQ(take_error(a_), std::make_pair(error, std::string(message)));
    }

    // A 2D texture sampled without mipmaps, its level 0 w x h of `format`.
    GLuint texture(GLenum format, GLsizei w, GLsizei h)
    {
        const GLuint name = bind_new(GL_TEXTURE_2D);
        glTexStorage2D(GL_TEXTURE_2D, 1, format, w, h);
        // GL's default minification filter samples mipmaps, and IncompleteTextures shows that the
        // copy judges completeness by the filter. With GL_NEAREST level 0 is enough.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
        return name;
    }

    // Plane 0's GPU address of (layer, face) of the texture's level 0 as it
    // is now.
    uint64_t address_of(GLuint name, uint32_t layer = 0, uint32_t face = 0)
    {
        // The lookup and the instance getter each hand over a reference, and both are released
        // before returning. The result is a bare number for comparison, valid as long as the
        // texture keeps this instance.
        gles_texture *t = gles_texture_lookup(a_, name);
        const uint32_t index = gles_texture_image_index(0, face, layer, t->level_count, t->face_count);
        auto *surface = static_cast<cobj_template *>(t->images[index]->surface);
        cobj_instance *instance = cobj_template_get_instance(surface);
        const auto *image = reinterpret_cast<const cobj_image_instance *>(instance);
        // A plane's start is its base address plus its offset, which is the form in which a
        // request's view gives its address.
        const uint64_t address = image->planes[0].address + image->planes[0].offset;
        cobj_instance_release(instance);
        gles_texture_release(a_, t);
        return address;
    }

    std::vector<SeenCopy> copies_;
    std::vector<GLuint> textures_;
};

// ETC2 blocks are 8 bytes: they copy to 8-byte texels, one texel a block,
// and not to 4-byte ones.
TEST_F(GlesCopyImage, CompressedBlocksCopyToTexelsOfTheirSize)
{
    struct Case {
        GLenum destination;
        const char *message; // nullptr: copied
    };
    // An ETC2 RGB8 block and a texel of RG32UI or RGBA16UI have 64 bits each; an RGBA8 texel has
    // 32 and is refused.
    const Case cases[] = {
        {GL_RG32UI, nullptr},
        {GL_RGBA16UI, nullptr},
        {GL_RGBA8, kBlockSize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.destination);
        const GLuint source = texture(GL_COMPRESSED_RGB8_ETC2, 16, 16);
        const GLuint destination = texture(c.destination, 8, 8);
        copies_.clear();
        // The size 8 x 4 counts source texels. Divided by the 4 x 4 block it is 2 x 1 units, so
        // the destination rectangle starting at (1, 2) ends at (2, 2).
        glCopyImageSubData(source, GL_TEXTURE_2D, 0, 4, 8, 0, destination, GL_TEXTURE_2D, 0, 1, 2, 0, 8, 4, 1);
        if (c.message != nullptr) {
            expect_error(GLES_ERROR_INVALID_OPERATION, c.message);
            EXPECT_TRUE(copies_.empty());
            continue;
        }
        expect_error(GLES_ERROR_NONE, "");
        ASSERT_EQ(copies_.size(), 1u);
        const SeenCopy &s = copies_[0];
        // 8 x 4 texels of the source are 2 x 1 blocks, 2 x 1 texels here.
        EXPECT_EQ(std::vector<int32_t>(s.source_rect, s.source_rect + 4), (std::vector<int32_t>{4, 8, 11, 11}));
        EXPECT_EQ(std::vector<int32_t>(s.destination_rect, s.destination_rect + 4), (std::vector<int32_t>{1, 2, 2, 2}));
        // Both addresses are those of the level's start: the position inside the level travels in
        // the rectangles and not in the address.
        EXPECT_EQ(s.source_address, address_of(source));
        EXPECT_EQ(s.destination_address, address_of(destination));
        // Matching sizes don't make the formats one: each side is described with its own code.
        EXPECT_NE(s.source_format, s.destination_format);
    }
}

TEST_F(GlesCopyImage, ChecksOfBothEnds)
{
    const GLuint etc = texture(GL_COMPRESSED_RGB8_ETC2, 16, 16);
    const GLuint rg = texture(GL_RG32UI, 8, 8);
    const GLuint rgba = texture(GL_RGBA8, 8, 8);
    // Each row breaks one rule. Offset 2 is no multiple of the 4-texel block. Sixteen texels of
    // ETC2 are four blocks, so at x = 6 they would end at column 10 of 8. A width of 2 copied to x
    // = 4 of a 16-wide ETC2 texture is half a block that stops at 6, far from the edge.
    run({
        {"negative size",
         [&] { glCopyImageSubData(rgba, GL_TEXTURE_2D, 0, 0, 0, 0, rgba, GL_TEXTURE_2D, 0, 0, 0, 0, -1, 1, 1); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"negative offset",
         [&] { glCopyImageSubData(rgba, GL_TEXTURE_2D, 0, 0, -1, 0, rgba, GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"never generated",
         [&] { glCopyImageSubData(999, GL_TEXTURE_2D, 0, 0, 0, 0, rgba, GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1); },
         GLES_ERROR_INVALID_VALUE, "the name has not been generated"},
        {"kind mismatch",
         [&] { glCopyImageSubData(rgba, GL_TEXTURE_3D, 0, 0, 0, 0, rgba, GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1); },
         GLES_ERROR_INVALID_ENUM, "<texture> was previously created with a target that doesn't match that of <target>"},
        {"unknown target",
         [&] { glCopyImageSubData(rgba, GL_TEXTURE_BUFFER + 1, 0, 0, 0, 0, rgba, GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1); },
         GLES_ERROR_INVALID_ENUM, "<target> is not an accepted value"},
        {"level past the count",
         [&] { glCopyImageSubData(rgba, GL_TEXTURE_2D, 20, 0, 0, 0, rgba, GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1); },
         GLES_ERROR_INVALID_VALUE, kLevel},
        {"source offset inside a block",
         [&] { glCopyImageSubData(etc, GL_TEXTURE_2D, 0, 2, 0, 0, rg, GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1); },
         GLES_ERROR_INVALID_VALUE, kUnaligned},
        {"past the destination",
         [&] { glCopyImageSubData(etc, GL_TEXTURE_2D, 0, 0, 0, 0, rg, GL_TEXTURE_2D, 0, 6, 0, 0, 16, 4, 1); },
         GLES_ERROR_INVALID_VALUE, kDims},
        {"partial block not at the edge",
         [&] { glCopyImageSubData(etc, GL_TEXTURE_2D, 0, 0, 0, 0, etc, GL_TEXTURE_2D, 0, 4, 4, 0, 2, 4, 1); },
         GLES_ERROR_INVALID_VALUE, kUnaligned},
    });
    // The refusals come before any request is handed on, so nine bad calls leave no copy behind.
    EXPECT_TRUE(copies_.empty());
    // A partial block reaching the edge is whole enough.
    glCopyImageSubData(etc, GL_TEXTURE_2D, 0, 0, 0, 0, etc, GL_TEXTURE_2D, 0, 12, 12, 0, 4, 4, 1);
    expect_error(GLES_ERROR_NONE, "");
    EXPECT_EQ(copies_.size(), 1u);
}

// A partial block at the source's right edge copies to one whole texel:
// the destination must have room for it, and a copy of fewer texels than
// one block still copies that block.
TEST_F(GlesCopyImage, PartialEdgeBlocksCopyToWholeTexels)
{
    struct Case {
        const char *name;
        GLsizei source_width, source_height, destination_width;
        GLint destination_x;
        GLsizei copy_width, copy_height;
        int32_t right; // last destination column written; -1: refused
    };
    // Sizes round up to blocks of four: 2 texels give one block and column 0, 6 give two blocks
    // and columns 0 to 1. The same two blocks placed at x = 1 would need column 2 of a texture
    // that is 2 wide.
    const Case cases[] = {
        {"one block of 2 x 2 texels", 2, 2, 1, 0, 2, 2, 0},
        {"two blocks, the second partial", 6, 4, 2, 0, 6, 4, 1},
        {"the partial block past the edge", 6, 4, 2, 1, 6, 4, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GLuint source = texture(GL_COMPRESSED_RGB8_ETC2, c.source_width, c.source_height);
        const GLuint destination = texture(GL_RG32UI, c.destination_width, 1);
        copies_.clear();
        glCopyImageSubData(source, GL_TEXTURE_2D, 0, 0, 0, 0, destination, GL_TEXTURE_2D, 0, c.destination_x, 0, 0,
                           c.copy_width, c.copy_height, 1);
        if (c.right < 0) {
            expect_error(GLES_ERROR_INVALID_VALUE, kDims);
            EXPECT_TRUE(copies_.empty());
            continue;
        }
        expect_error(GLES_ERROR_NONE, "");
        EXPECT_EQ(copies_.size(), 1u);
        // Skips the row instead of asserting, so that the remaining rows still run and copies_[0]
        // is not read from an empty list.
        if (copies_.size() != 1u)
            continue;
        const SeenCopy &s = copies_[0];
        EXPECT_EQ(std::vector<int32_t>(s.destination_rect, s.destination_rect + 4),
                  (std::vector<int32_t>{c.destination_x, 0, c.right, 0}));
    }
}

// A multisampled texture and a single-sampled renderbuffer do not mix; a
// renderbuffer has only level 0.
TEST_F(GlesCopyImage, SampleCountsAndRenderbufferLevels)
{
    const GLuint ms = bind_new(GL_TEXTURE_2D_MULTISAMPLE);
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 8, 8, GL_TRUE);
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // Size and format agree on both sides, which leaves the 4 samples against a single one as the
    // reason for the refusal.
    glCopyImageSubData(ms, GL_TEXTURE_2D_MULTISAMPLE, 0, 0, 0, 0, rb, GL_RENDERBUFFER, 0, 0, 0, 0, 8, 8, 1);
    expect_error(GLES_ERROR_INVALID_OPERATION, "surfaces have a different number of samples");
    // The sample counts still differ here, so the message shows that the level is judged before
    // them.
    glCopyImageSubData(rb, GL_RENDERBUFFER, 1, 0, 0, 0, ms, GL_TEXTURE_2D_MULTISAMPLE, 0, 0, 0, 0, 8, 8, 1);
    expect_error(GLES_ERROR_INVALID_VALUE, kLevel);
    EXPECT_TRUE(copies_.empty());
    // Between two renderbuffers the copy goes through.
    GLuint rb2 = 0;
    glGenRenderbuffers(1, &rb2);
    glBindRenderbuffer(GL_RENDERBUFFER, rb2);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    // 4 x 4 texels at (2, 2) end at (5, 5), corners included.
    glCopyImageSubData(rb, GL_RENDERBUFFER, 0, 0, 0, 0, rb2, GL_RENDERBUFFER, 0, 2, 2, 0, 4, 4, 1);
    expect_error(GLES_ERROR_NONE, "");
    ASSERT_EQ(copies_.size(), 1u);
    EXPECT_EQ(std::vector<int32_t>(copies_[0].destination_rect, copies_[0].destination_rect + 4),
              (std::vector<int32_t>{2, 2, 5, 5}));
    // Renderbuffers are not in textures_, so TearDown doesn't delete them.
    glDeleteRenderbuffers(1, &rb);
    glDeleteRenderbuffers(1, &rb2);
}

// Level 1 of a texture whose levels do not chain is refused; level 0 is
// fine while the minification filter takes no mipmaps.
TEST_F(GlesCopyImage, IncompleteTextures)
{
    const GLuint name = bind_new(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Below a level of 4 x 4 the chain needs 2 x 2; a level 1 of 1 x 1 breaks it.
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLuint other = texture(GL_RGBA8, 4, 4);
    // texture() left its own texture bound, and the later glTexParameteri has to reach `name`.
    glBindTexture(GL_TEXTURE_2D, name);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    glCopyImageSubData(name, GL_TEXTURE_2D, 1, 0, 0, 0, other, GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1);
    expect_error(GLES_ERROR_INVALID_OPERATION, "texture is not complete");
    // The default filter samples mipmaps.
    glCopyImageSubData(name, GL_TEXTURE_2D, 0, 0, 0, 0, other, GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1);
    expect_error(GLES_ERROR_INVALID_OPERATION, "texture is not complete");
    EXPECT_TRUE(copies_.empty());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glCopyImageSubData(name, GL_TEXTURE_2D, 0, 0, 0, 0, other, GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1);
    expect_error(GLES_ERROR_NONE, "");
    EXPECT_EQ(copies_.size(), 1u);
}

// Layers of arrays copy one record each, between the layers' own
// surfaces; a 3D image is one surface whose slices the requests reach by
// layer strides.
TEST_F(GlesCopyImage, LayersAndSlices)
{
    const GLuint from = bind_new(GL_TEXTURE_2D_ARRAY);
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 4, 4, 3);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const GLuint to = bind_new(GL_TEXTURE_2D_ARRAY);
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 4, 4, 3);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const GLuint volume = bind_new(GL_TEXTURE_3D);
    glTexStorage3D(GL_TEXTURE_3D, 1, GL_RGBA8, 4, 4, 4);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);

    // Two layers starting at 1 go to layers 0 and 1, so request i pairs source layer 1 + i with
    // destination layer i.
    glCopyImageSubData(from, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, to, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 2);
    expect_error(GLES_ERROR_NONE, "");
    ASSERT_EQ(copies_.size(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copies_[i].source_address, address_of(from, 1 + i));
        EXPECT_EQ(copies_[i].destination_address, address_of(to, i));
    }
    // Past the last layer.
    copies_.clear();
    // Starting at layer 2 of 3, two layers would reach index 3. The whole copy is refused,
    // including the layer that exists.
    glCopyImageSubData(from, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 2, to, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 2);
    expect_error(GLES_ERROR_INVALID_VALUE, kDims);
    EXPECT_TRUE(copies_.empty());

    // Slices 1 and 2 of the volume into layers 1 and 2 of the array.
    glCopyImageSubData(volume, GL_TEXTURE_3D, 0, 0, 0, 1, to, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 4, 4, 2);
    expect_error(GLES_ERROR_NONE, "");
    ASSERT_EQ(copies_.size(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // A slice is whole layer strides into the volume's level.
        EXPECT_NE(copies_[i].source_layer_stride, 0);
        // Slice 1 lies one stride past the start of the volume and slice 2 lies two strides past
        // it. A stride of zero would make both addresses equal and the comparison meaningless,
        // hence the check before.
        EXPECT_EQ(copies_[i].source_address, address_of(volume) + uint64_t(copies_[i].source_layer_stride) * (1 + i));
        EXPECT_EQ(copies_[i].destination_address, address_of(to, 1 + i));
    }

    // Layer-face 7 of a cube map array is face 1 of cube 1.
    const GLuint cubes = bind_new(GL_TEXTURE_CUBE_MAP_ARRAY);
    // Twelve layer-faces are two cubes of six, so 7 = 1 * 6 + 1.
    glTexStorage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 1, GL_RGBA8, 4, 4, 12);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    copies_.clear();
    glCopyImageSubData(cubes, GL_TEXTURE_CUBE_MAP_ARRAY, 0, 0, 0, 7, to, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 2, 4, 4, 1);
    expect_error(GLES_ERROR_NONE, "");
    ASSERT_EQ(copies_.size(), 1u);
    EXPECT_EQ(copies_[0].source_address, address_of(cubes, 1, 1));
    // The same face of the two cubes must lie at different addresses; otherwise the match above
    // would not tell which cube was copied.
    EXPECT_NE(address_of(cubes, 1, 1), address_of(cubes, 0, 1));
}

} // namespace

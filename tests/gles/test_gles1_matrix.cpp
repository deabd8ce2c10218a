// OpenGL ES 1.1 matrix stacks and the matrix palette through the gl*
// entries: selection, depths, identity and linear flags, change bits, the
// float and fixed-point commands and their errors.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_texture.h"
#include "tests/gles/vexa_gles_state_fixture.h"

namespace {

// Tests the OpenGL ES 1.1 matrix commands by calling them and reading the context's stacks, depths
// and flags directly. glMatrixMode chooses a stack, and later commands change its top through
// current_matrix and raise that stack's bit in matrix_dirty. Each matrix also carries an identity
// and a linear flag, which must stay in step with its elements or with the command that made it.
// Since matrix_dirty accumulates, tests clear it just before the command they examine. Elements
// are stored by column, so a translation sits at 12, 13 and 14.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Works on the state fixture's context set to OpenGL ES 1.1. The change bits are cleared at the
// start so that the bits a test sees come from its own commands.
class Gles1MatrixTest : public GlesStateTest {
  protected:
    void SetUp() override
    {
        use(GLES_API_GLES1);
        ctx_.matrix_dirty = 0;
    }

    // glGetError clears the error code but the message is reset by hand, so that a later check
    // can't pass on an old message.
    void expect_error(GLenum error, uint32_t message)
    {
        EXPECT_EQ(ctx_.error_message, message);
        EXPECT_EQ(glGetError(), error);
        ctx_.error_message = 0;
    }

    // Compares the top of the selected stack. The default tolerance of 0 demands exact values, so
    // pass one where trigonometry or division is involved.
    void expect_matrix(const float (&expected)[16], float tolerance = 0.0f)
    {
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(ctx_.current_matrix->m[i], expected[i], tolerance) << "element " << i;
    }

    // The flags and the change bit after one command from the identity.
    struct FlagCase {
        const char *what;
        void (*command)();
        // Expected identity flag after the command.
        uint8_t identity;
        // Expected linear flag: 1 while the matrix has no translation or projective part.
        uint8_t linear;
    };
};

TEST_F(Gles1MatrixTest, NewContextSelectsModelviewWithEveryStackOneIdentityDeep)
{
    // Repeated because SetUp cleared the change bits, and this test needs their initial value.
    use(GLES_API_GLES1);
    EXPECT_EQ(ctx_.matrix_mode, GLES1_MATRIX_MODELVIEW);
    // Eleven bits: modelview, projection and palette in bits 0 to 2, then one for each of eight
    // texture units in bits 3 to 10.
    EXPECT_EQ(ctx_.matrix_dirty, 0x7FFu) << "everything uploads at the first draw";
    EXPECT_EQ(ctx_.current_matrix, &ctx_.modelview_stack[0]);
    EXPECT_EQ(ctx_.current_stack_depth, &ctx_.modelview_depth);
    EXPECT_EQ(ctx_.current_stack_limit, 32u);
    EXPECT_EQ(ctx_.current_matrix_bit, 1u);
    const cutils_matrix4 *firsts[] = {&ctx_.modelview_stack[0], &ctx_.projection_stack[0], &ctx_.texture_stacks[7][0],
                                      &ctx_.palette_matrices[31]};
    for (const cutils_matrix4 *m : firsts) {
        EXPECT_EQ(memcmp(m->m, kIdentity, sizeof(kIdentity)), 0);
        EXPECT_EQ(m->identity, 1u);
        EXPECT_EQ(m->linear, 1u);
    }
    EXPECT_EQ(ctx_.projection_depth, 1u);
    EXPECT_EQ(ctx_.texture_depths[3], 1u);
    EXPECT_EQ(ctx_.current_palette_matrix, 0u);
}

TEST_F(Gles1MatrixTest, ModeSelectsTheStackAndItsChangeBit)
{
    // Modelview comes last on purpose, since the refused mode below must leave it selected. The
    // palette has a limit of 1 because it has no stack.
    struct {
        GLenum mode;
        cutils_matrix4 *matrix;
        uint32_t limit;
        uint32_t bit;
    } cases[] = {
        {GL_PROJECTION, &ctx_.projection_stack[0], 32, 0x2},
        {GL_MATRIX_PALETTE_OES, &ctx_.palette_matrices[0], 1, 0x4},
        {GL_TEXTURE, &ctx_.texture_stacks[0][0], 32, 0x8},
        {GL_MODELVIEW, &ctx_.modelview_stack[0], 32, 0x1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        glMatrixMode(c.mode);
        EXPECT_EQ(ctx_.current_matrix, c.matrix);
        EXPECT_EQ(ctx_.current_stack_limit, c.limit);
        // Any command that changes the matrix would do; it has to raise the selected stack's bit
        // and no other.
        glTranslatef(1, 2, 3);
        EXPECT_EQ(ctx_.matrix_dirty, c.bit);
        ctx_.matrix_dirty = 0;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glMatrixMode(GL_COLOR_ARRAY);
    expect_error(GL_INVALID_ENUM, GLES_MESSAGE_BAD_MODE);
    EXPECT_EQ(ctx_.matrix_mode, GLES1_MATRIX_MODELVIEW);
}

TEST_F(Gles1MatrixTest, StacksHoldThirtyTwoAndTheTopIsCopiedOnPush)
{
    glMatrixMode(GL_PROJECTION);
    glTranslatef(5, 0, 0);
    ctx_.matrix_dirty = 0;
    // 31 pushes on top of the first entry fill the stack to 32.
    for (int i = 0; i < 31; i++)
        glPushMatrix();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ctx_.projection_depth, 32u);
    EXPECT_EQ(ctx_.current_matrix, &ctx_.projection_stack[31]);
    EXPECT_EQ(ctx_.current_matrix->m[12], 5.0f);
    EXPECT_EQ(ctx_.matrix_dirty, 0u) << "a push leaves the top matrix as it was";

    glPushMatrix();
    expect_error(GL_STACK_OVERFLOW, GLES_MESSAGE_STACK_OVERFLOW);
    EXPECT_EQ(ctx_.projection_depth, 32u);

    // Only the top entry is scaled, so the pop has to bring back the unscaled copy beneath it,
    // where element 0 is 1.
    glScalef(2, 2, 2);
    glPopMatrix();
    EXPECT_EQ(ctx_.projection_depth, 31u);
    EXPECT_EQ(ctx_.current_matrix->m[0], 1.0f) << "the scale went with the popped entry";
    EXPECT_EQ(ctx_.matrix_dirty, 0x2u);
    // 30 pops go from depth 31 down to 1, the last entry, which can't be popped.
    for (int i = 0; i < 30; i++)
        glPopMatrix();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Cleared so that the refused pop can be shown to mark nothing.
    ctx_.matrix_dirty = 0;
    glPopMatrix();
    expect_error(GL_STACK_UNDERFLOW, GLES_MESSAGE_STACK_UNDERFLOW);
    EXPECT_EQ(ctx_.projection_depth, 1u);
    EXPECT_EQ(ctx_.matrix_dirty, 0u);
}

TEST_F(Gles1MatrixTest, PaletteModeHasNoStackButChangesTheSelectedMatrix)
{
    glMatrixMode(GL_MATRIX_PALETTE_OES);
    glCurrentPaletteMatrixOES(31);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ctx_.current_matrix, &ctx_.palette_matrices[31]);
    // Run twice to show that a refused push or pop leaves no trace: the second round gives the
    // same errors.
    for (int i = 0; i < 2; i++) {
        glPushMatrix();
        expect_error(GL_STACK_OVERFLOW, GLES_MESSAGE_STACK_OVERFLOW);
        glPopMatrix();
        expect_error(GL_STACK_UNDERFLOW, GLES_MESSAGE_STACK_UNDERFLOW);
    }
    glRotatef(90, 0, 0, 1);
    EXPECT_EQ(ctx_.palette_matrices[31].identity, 0u);
    EXPECT_EQ(ctx_.palette_matrices[0].identity, 1u);
    EXPECT_EQ(ctx_.matrix_dirty, 0x4u);

    // Valid indices are 0 to 31, and a refused one keeps the previous selection.
    glCurrentPaletteMatrixOES(32);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_PALETTE_INDEX);
    EXPECT_EQ(ctx_.current_palette_matrix, 31u);

    // The copy from the modelview top works in any mode and carries the flags.
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    // Outside palette mode this changes only the index, which the load below uses as its
    // destination.
    glCurrentPaletteMatrixOES(4);
    EXPECT_EQ(ctx_.current_matrix, &ctx_.modelview_stack[0]) << "selection stays with the mode";
    ctx_.matrix_dirty = 0;
    glLoadPaletteFromModelViewMatrixOES();
    EXPECT_EQ(ctx_.palette_matrices[4].m[14], 3.0f);
    EXPECT_EQ(ctx_.palette_matrices[4].identity, 0u);
    EXPECT_EQ(ctx_.palette_matrices[4].linear, 0u);
    // Only the palette bit rises, as the modelview matrix is read and not changed.
    EXPECT_EQ(ctx_.matrix_dirty, 0x4u);
}

TEST_F(Gles1MatrixTest, TextureModeFollowsTheActiveUnit)
{
    glMatrixMode(GL_TEXTURE);
    auto units = std::make_unique<gles_texture_state>();
    units->unit_count = GLES1_TEXTURE_UNITS;
    units->active_unit = 1;
    // The context only borrows this pointer. It is set back to null at the end of the test, before
    // the unique_ptr frees the object, so that the context isn't left with a dangling pointer.
    ctx_.texture_state = units.get();
    // The active unit was written straight into the structure, so the current matrix pointer must
    // be selected again by hand.
    gles1_matrix_select_current(&ctx_);
    // Makes the matrix differ from the identity first; otherwise glLoadIdentity would find nothing
    // to do and mark nothing.
    glScalef(2, 2, 2);
    ctx_.matrix_dirty = 0;
    glLoadIdentity();
    // Texture bits start at 3, so unit 1 has bit 4.
    EXPECT_EQ(ctx_.matrix_dirty, 1u << 4);
    EXPECT_EQ(ctx_.current_matrix, &ctx_.texture_stacks[1][0]);
    glPushMatrix();
    EXPECT_EQ(ctx_.texture_depths[1], 2u);
    EXPECT_EQ(ctx_.texture_depths[0], 1u);
    ctx_.texture_state = nullptr;
}

TEST_F(Gles1MatrixTest, IdentityFlagSkipsRedundantWork)
{
    glLoadIdentity();
    EXPECT_EQ(ctx_.matrix_dirty, 0u) << "an identity loaded on an identity marks nothing";

    // Unlike glLoadIdentity, a load marks the matrix even when the values are the same, though it
    // still recognises the identity.
    glLoadMatrixf(kIdentity);
    EXPECT_EQ(ctx_.current_matrix->identity, 1u);
    EXPECT_EQ(ctx_.matrix_dirty, 1u);

    // -0.0 counts as zero; any other off-diagonal value clears the flag.
    float negative_zero[16];
    memcpy(negative_zero, kIdentity, sizeof(kIdentity));
    // This fails if the elements are compared as bytes, since -0.0 differs from 0.0 in its sign
    // bit.
    negative_zero[4] = -0.0f;
    glLoadMatrixf(negative_zero);
    EXPECT_EQ(ctx_.current_matrix->identity, 1u);
    float projective[16];
    memcpy(projective, kIdentity, sizeof(kIdentity));
    // Element 3 is in the bottom row, so the matrix is projective and loses the linear flag too.
    projective[3] = 0.5f;
    glLoadMatrixf(projective);
    EXPECT_EQ(ctx_.current_matrix->identity, 0u);
    EXPECT_EQ(ctx_.current_matrix->linear, 0u);
    glLoadIdentity();
    EXPECT_EQ(ctx_.current_matrix->identity, 1u);
    // The elements must be rewritten along with the flag, or the 0.5 would remain under a matrix
    // marked as identity.
    EXPECT_EQ(ctx_.current_matrix->m[3], 0.0f);

    glLoadMatrixf(nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    glMultMatrixf(nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
    glLoadMatrixx(nullptr);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_INPUT);
}

TEST_F(Gles1MatrixTest, CommandsSetTheFlagsTheyClaim)
{
    // The flags follow the command and not the result. glOrthof with near 1 and far -1 gives a z
    // scale of -2 / (-1 - 1) = 1 and so the exact identity, yet both flags are 0. Only a
    // multiplication by a matrix that is itself the identity keeps them.
    const FlagCase cases[] = {
        {"rotate", [] { glRotatef(30, 1, 0, 0); }, 0, 1},
        {"translate", [] { glTranslatef(1, 0, 0); }, 0, 0},
        {"scale", [] { glScalef(1, 2, 3); }, 0, 1},
        {"frustum", [] { glFrustumf(-1, 1, -1, 1, 1, 10); }, 0, 0},
        {"ortho", [] { glOrthof(-1, 1, -1, 1, -1, 1); }, 0, 0},
        {"ortho of the identity box", [] { glOrthof(-1, 1, -1, 1, 1, -1); }, 0, 0},
        {"multiply by the identity", [] { glMultMatrixf(kIdentity); }, 1, 1},
        {"fixed scale", [] { glScalex(0x10000, 0x20000, 0x10000); }, 0, 1},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.what);
        glLoadIdentity();
        // Cleared after the load, because glLoadIdentity marks the matrix when the previous case
        // left something else there.
        ctx_.matrix_dirty = 0;
        c.command();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(ctx_.current_matrix->identity, c.identity);
        EXPECT_EQ(ctx_.current_matrix->linear, c.linear);
        EXPECT_EQ(ctx_.matrix_dirty, 1u);
    }
    // A rotation after a translation keeps the translation's linear flag.
    glLoadIdentity();
    glTranslatef(1, 0, 0);
    glRotatef(90, 0, 0, 1);
    // A product is linear only if both factors are, so the rotation can't restore the flag.
    EXPECT_EQ(ctx_.current_matrix->linear, 0u);
}

TEST_F(Gles1MatrixTest, ProductsAreTheStandardMatrices)
{
    // A rotation about a non-unit axis is one about the unit axis.
    glRotatef(90, 0, 0, 2);
    // Read by column: x goes to (0, 1, 0) and y to (-1, 0, 0). The tolerance covers the rounding
    // of cos 90 degrees.
    const float rotated[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_matrix(rotated, 1e-6f);

    // current = current x T: the translation is rotated.
    glTranslatex(0x10000, 0, 0);
    // The new matrix is multiplied on the right, so the step along x is turned by the earlier
    // rotation and ends up on y.
    EXPECT_NEAR(ctx_.current_matrix->m[12], 0.0f, 1e-6f);
    EXPECT_NEAR(ctx_.current_matrix->m[13], 1.0f, 1e-6f);

    glLoadIdentity();
    glFrustumf(-1, 1, -1, 1, 1, 3);
    // With near 1 and far 3, element 10 is -(3 + 1) / (3 - 1) = -2 and element 14 is -2 x 3 x 1 /
    // (3 - 1) = -3.
    const float frustum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    expect_matrix(frustum, 1e-6f);

    glLoadIdentity();
    glOrthox(0, 0x20000, 0, 0x20000, -0x10000, 0x10000);
    // The box is 2 wide and 2 high, so the scale is 2 / 2 = 1 and the offset -(2 + 0) / 2 = -1. In
    // z, from -1 to 1, the scale is -2 / 2 = -1 with no offset.
    const float ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    expect_matrix(ortho, 1e-6f);

    const GLfixed doubled[16] = {0x20000, 0, 0, 0, 0, 0x20000, 0, 0, 0, 0, 0x20000, 0, 0, 0, 0, 0x10000};
    glMultMatrixx(doubled);
    EXPECT_NEAR(ctx_.current_matrix->m[0], 2.0f, 1e-6f);
    // The scale is on the right, so it doubles the axes but leaves the translation at -1. The load
    // that follows replaces everything.
    EXPECT_NEAR(ctx_.current_matrix->m[12], -1.0f, 1e-6f);
    glLoadMatrixx(doubled);
    EXPECT_EQ(ctx_.current_matrix->m[5], 2.0f);
    EXPECT_EQ(ctx_.current_matrix->linear, 1u);
}

TEST_F(Gles1MatrixTest, FrustumAndOrthoRejectDegenerateVolumes)
{
    // A frustum needs near and far above 0 and different from each other. An orthographic box may
    // have a negative near and is refused only when two opposite sides coincide.
    struct {
        float l, r, b, t, n, f;
        bool ortho;
        uint32_t message;
    } cases[] = {
        {0, 0, -1, 1, 1, 10, false, GLES_MESSAGE_BAD_FRUSTUM},  {-1, 1, -1, 1, 0, 10, false, GLES_MESSAGE_BAD_FRUSTUM},
        {-1, 1, -1, 1, 1, -1, false, GLES_MESSAGE_BAD_FRUSTUM}, {-1, 1, 2, 2, 1, 10, false, GLES_MESSAGE_BAD_FRUSTUM},
        {-1, 1, -1, 1, 5, 5, false, GLES_MESSAGE_BAD_FRUSTUM},  {-1, 1, -1, 1, 1, 1, true, GLES_MESSAGE_BAD_ORTHO},
        {3, 3, -1, 1, -1, 1, true, GLES_MESSAGE_BAD_ORTHO},     {-1, 1, 0, 0, -1, 1, true, GLES_MESSAGE_BAD_ORTHO},
    };
    // Starting from a matrix other than the identity shows up a refused command that resets it.
    glTranslatef(1, 2, 3);
    cutils_matrix4 before = *ctx_.current_matrix;
    ctx_.matrix_dirty = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << " " << c.r << " " << c.b << " " << c.t << " " << c.n << " " << c.f);
        if (c.ortho)
            glOrthof(c.l, c.r, c.b, c.t, c.n, c.f);
        else
            glFrustumf(c.l, c.r, c.b, c.t, c.n, c.f);
        expect_error(GL_INVALID_VALUE, c.message);
    }
    // The fixed-point forms check the converted values.
    glFrustumx(0, 0, -0x10000, 0x10000, 0x10000, 0xA0000);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_BAD_FRUSTUM);
    EXPECT_EQ(memcmp(&before, ctx_.current_matrix, sizeof(before)), 0);
    EXPECT_EQ(ctx_.matrix_dirty, 0u);
}

TEST_F(Gles1MatrixTest, QueryMatrixGivesMantissaAndExponent)
{
    GLfixed mantissa[16];
    GLint exponent[16];
    EXPECT_EQ(glQueryMatrixxOES(mantissa, exponent), 0u);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(mantissa[i], 65536) << i;
        // Elements 0, 5, 10 and 15 are the ones, 1.0 x 2^0. A zero keeps the mantissa 1.0 and is
        // told apart by its exponent: an exponent field of 0 less the bias of 127 gives -127.
        EXPECT_EQ(exponent[i], i % 5 == 0 ? 0 : -127) << i;
    }

    float values[16];
    memcpy(values, kIdentity, sizeof(kIdentity));
    values[1] = -3.0f;                   // -1.5 x 2^1
    values[2] = 0.75f;                   // 1.5 x 2^-1
    values[3] = 1.0f + 1.0f / 131072.0f; // below the mantissa's 16 fraction bits
    values[4] = std::numeric_limits<float>::infinity();
    values[6] = std::numeric_limits<float>::quiet_NaN();
    glLoadMatrixf(values);
    GLbitfield status = glQueryMatrixxOES(mantissa, exponent);
    // -1.5 x 65536 = -98304 = -0x18000; the sign is carried by the mantissa.
    EXPECT_EQ(mantissa[1], -0x18000);
    EXPECT_EQ(exponent[1], 1);
    EXPECT_EQ(mantissa[2], 0x18000);
    EXPECT_EQ(exponent[2], -1);
    EXPECT_EQ(mantissa[3], 0x10000) << "the low fraction bits are truncated";
    // Elements that are not finite are flagged in the result.
    EXPECT_EQ(status, (1u << 4) | (1u << 6));

    // A null pointer also returns 0, the same as success, so only the GL error tells the two
    // apart.
    EXPECT_EQ(glQueryMatrixxOES(nullptr, exponent), 0u);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
    EXPECT_EQ(glQueryMatrixxOES(mantissa, nullptr), 0u);
    expect_error(GL_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
}

TEST_F(Gles1MatrixTest, RefusedOnOpenGlEs2)
{
    // The push is refused before it touches the stack, whose depth stays at 0.
    use(GLES_API_GLES2);
    glPushMatrix();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(ctx_.modelview_depth, 0u) << "no matrix stacks on OpenGL ES 2.0-3.2";
}

} // namespace

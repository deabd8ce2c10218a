// The entry-point layer: identifiers, name lookup and the prologue's checks,
// on contexts built by hand (the prologue reads only the header).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

// The Khronos headers in the order they need, with every prototype.
#include "gles/api/vexa_gles1_matrix.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/objects/vexa_gles_texture.h"
#include "tests/gles/vexa_gles_fixture.h"

namespace {

// Identifier 0 names nothing, and record k of the table belongs to identifier k + 1: table[0] is
// glActiveShaderProgram with identifier 1, table[643] is glWeightPointerOES with identifier 644.
// An entry added in the middle shifts the identifiers behind it, so the literal names and counts
// here have to move with it.
TEST(GlesEntryTable, IdentifiersFollowTheSortedNames)
{
    EXPECT_EQ(gles_entry_point_get_name(0), nullptr);
    EXPECT_STREQ(gles_entry_point_get_name(1), "glActiveShaderProgram");
    EXPECT_STREQ(gles_entry_point_get_name(2), "glActiveTexture");
    EXPECT_STREQ(gles_entry_point_get_name(3), "glAlphaFunc");
    EXPECT_STREQ(gles_entry_point_get_name(643), "glWaitSync");
    EXPECT_STREQ(gles_entry_point_get_name(644), "glWeightPointerOES");
    ASSERT_EQ(gles_get_proc_table_size(), 644u);
    const gles_proc_entry *table = gles_get_proc_table();
    for (uint32_t k = 0; k < 644; k++) {
        SCOPED_TRACE(table[k].name);
        // Compares pointers, not text: both lookups must hand out the same string rather than
        // equal copies.
        EXPECT_EQ(table[k].name, gles_entry_point_get_name(k + 1));
        EXPECT_EQ(table[k].length, strlen(table[k].name));
        if (k > 0) {
            // The strict comparison rules out a duplicate name as well as a wrong order.
            EXPECT_LT(strcmp(table[k - 1].name, table[k].name), 0);
        }
        // Every record is found by its own name, and only it.
        EXPECT_EQ(gles_get_proc_address(nullptr, table[k].name), table[k].function);
    }
    // The loop compares the table only with the lookup; these two checks tie its ends to the real
    // functions.
    EXPECT_EQ(table[0].function, reinterpret_cast<gles_proc_fn>(&glActiveShaderProgram));
    EXPECT_EQ(table[643].function, reinterpret_cast<gles_proc_fn>(&glWeightPointerOES));
}

TEST(GlesEntryTable, LookupIsExactAndCaseSensitive)
{
    EXPECT_EQ(gles_get_proc_address(nullptr, "glMatrixMode"), reinterpret_cast<gles_proc_fn>(&glMatrixMode));
    // A cut name such as glActiveTextur and a real name with one more letter must both miss, so a
    // comparison that stops at the shorter length fails here. The byte 0xff is negative where char
    // is signed and tests the lookup outside ASCII.
    const char *absent[] = {nullptr,
                            "",
                            "glactiveshaderprogram",
                            "GLWEIGHTPOINTEROES",
                            "glActiveTextur",
                            "gl",
                            "glActiveTextureX",
                            "glWeightPointerOESX",
                            "glBlendFuncSepar",
                            "eglGetError",
                            "\xff"};
    for (const char *name : absent) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        EXPECT_EQ(gles_get_proc_address(nullptr, name), nullptr);
    }
}

// A context with only the header the prologue reads.
class GlesPrologue : public ::testing::Test {
  protected:
    void SetUp() override
    {
        GlesStepRecorder::get().install();
        memset(&group_, 0, sizeof(group_));
        group_.refcount = 1;
        use(GLES_API_GLES2);
    }

    // ctx_ dies with the fixture, so the current-context pointer must not outlive the test.
    void TearDown() override
    {
        gles_current_context = nullptr;
        gles_step_hook_set(nullptr);
    }

    // Starts a context over from zero for one generation and makes it current, which drops any
    // error, entry identifier and flag of the one before. api_kind and ops have to name the same
    // generation. group_ is left alone, so its lost flag survives from one call of use() to the
    // next.
    void use(uint32_t api)
    {
        memset(&ctx_, 0, sizeof(ctx_));
        ctx_.api_kind = api;
        ctx_.ops = api == GLES_API_GLES1 ? gles_get_ops_table_gles1() : gles_get_ops_table_gles2();
        ctx_.share_group = &group_;
        gles_current_context = &ctx_;
    }

    GlesStepRecorder &rec() { return GlesStepRecorder::get(); }

    gles_context ctx_;
    gles_share_group group_;
};

// The locations fail with -1 because 0 is a valid location; the other values are 0, GL_FALSE or
// null. The two void entries simply return, and the empty recorder shows that no recorded step was
// reached.
TEST_F(GlesPrologue, WithoutContextEveryEntryGivesItsFailureValue)
{
    gles_current_context = nullptr;
    EXPECT_EQ(glGetUniformLocation(1, "u"), -1);
    EXPECT_EQ(glGetAttribLocation(1, "a"), -1);
    EXPECT_EQ(glCreateProgram(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(glGetGraphicsResetStatus(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
    EXPECT_EQ(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), nullptr);
    glFinish();
    glMatrixMode(GL_MODELVIEW);
    EXPECT_TRUE(rec().calls.empty());
}

// One call with the state it starts from and what it must leave in the context. The test takes
// GL_NO_ERROR to mean that the body's effect or name is seen, and any other error to mean that it
// is not.
struct CheckCase {
    const char *what;
    uint32_t api;
    // A loss refuses a call only when robust is set together with one of the two lost flags: 1, 1,
    // 0 and 1, 0, 1 give GL_CONTEXT_LOST for glCreateShader, while 0, 1, 1 lets glPixelStorei run.
    uint8_t robust;
    uint8_t own_lost;
    uint8_t group_lost;
    std::function<void()> call;
    // Expected in the context after a refused call too, since the identifier is stored either way.
    uint32_t id;
    const char *body; // NULL: a real body, seen in the state it sets (glClientActiveTexture's
                      // unit, glPixelStorei's pack alignment)
    GLenum error;     // GL_NO_ERROR: the body runs
    uint32_t message;
};

TEST_F(GlesPrologue, ChecksRunInOrderAndRefuseWithoutCallingTheBody)
{
    // An unknown name gives 0, which belongs to no entry, so a misspelt name in a row fails the
    // identifier check. The 0u keeps both returns of one type, as the deduced result needs.
    auto id_of = [](const char *name) {
        for (uint32_t i = 1; i <= GLES_ENTRY_POINT_COUNT; i++) {
            if (strcmp(gles_entry_point_get_name(i), name) == 0)
                return i;
        }
        return 0u;
    };
    // The rows also fix the order of the checks: glDrawArraysIndirect on a GLES1 context is a
    // version mismatch, but with the group lost as well the same call reports the loss.
    const CheckCase cases[] = {
        {"GLES1 entry on GLES2+", GLES_API_GLES2, 0, 0, 0, [] { glClientActiveTexture(GL_TEXTURE1); },
         id_of("glClientActiveTexture"), nullptr, GL_INVALID_OPERATION, GLES_MESSAGE_API_MISMATCH},
        {"GLES1 entry on GLES1", GLES_API_GLES1, 0, 0, 0, [] { glClientActiveTexture(GL_TEXTURE1); },
         id_of("glClientActiveTexture"), nullptr, GL_NO_ERROR, 0},
        {"GLES2+ entry on GLES1", GLES_API_GLES1, 0, 0, 0, [] { glDrawArraysIndirect(GL_TRIANGLES, nullptr); },
         id_of("glDrawArraysIndirect"), "gles_draw_arrays_indirect", GL_INVALID_OPERATION, GLES_MESSAGE_API_MISMATCH},
        {"robust, own loss", GLES_API_GLES2, 1, 1, 0, [] { EXPECT_EQ(glCreateShader(GL_VERTEX_SHADER), 0u); },
         id_of("glCreateShader"), "gles_shader_create", GL_CONTEXT_LOST, GLES_MESSAGE_CONTEXT_LOST},
        {"robust, sibling's loss", GLES_API_GLES2, 1, 0, 1, [] { EXPECT_EQ(glCreateShader(GL_VERTEX_SHADER), 0u); },
         id_of("glCreateShader"), "gles_shader_create", GL_CONTEXT_LOST, GLES_MESSAGE_CONTEXT_LOST},
        {"both generations, lost", GLES_API_GLES1, 1, 1, 0, [] { glPixelStorei(GL_PACK_ALIGNMENT, 8); },
         id_of("glPixelStorei"), nullptr, GL_CONTEXT_LOST, GLES_MESSAGE_CONTEXT_LOST},
        {"loss before generation", GLES_API_GLES1, 1, 0, 1, [] { glDrawArraysIndirect(GL_TRIANGLES, nullptr); },
         id_of("glDrawArraysIndirect"), "gles_draw_arrays_indirect", GL_CONTEXT_LOST, GLES_MESSAGE_CONTEXT_LOST},
        {"GLES1 entries ignore loss", GLES_API_GLES1, 1, 1, 1, [] { glClientActiveTexture(GL_TEXTURE1); },
         id_of("glClientActiveTexture"), nullptr, GL_NO_ERROR, 0},
        {"non-robust is never blocked", GLES_API_GLES2, 0, 1, 1, [] { glPixelStorei(GL_PACK_ALIGNMENT, 8); },
         id_of("glPixelStorei"), nullptr, GL_NO_ERROR, 0},
        // The body itself refuses the empty buffer: only it gives that message.
        {"alias stores its own identifier", GLES_API_GLES2, 0, 0, 0,
         [] { glReadnPixelsEXT(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, nullptr); }, id_of("glReadnPixelsEXT"),
         "gles_fb_readn_pixels", GL_INVALID_OPERATION, 171},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the flags are set, because it zeroes the context.
        use(c.api);
        ctx_.robust_access = c.robust;
        ctx_.context_lost = c.own_lost;
        // Written for every row, even as 0, since use() does not clear the group.
        group_.group_context_lost = c.group_lost;
        rec().reset();
        // Unit 0 and alignment 4 are values the calls below do not ask for, so unit 1 or alignment
        // 8 afterwards proves that the real body ran.
        ctx_.client_active_texture = 0;
        ctx_.pack_state.alignment = 4;
        c.call();
        // Read before glGetError, which stores its own identifier.
        EXPECT_EQ(ctx_.entry_point_id, c.id);
        // Only the low byte of the alignment field is compared. The last row must also give false
        // here, although its error comes from the body.
        bool ran = c.body != nullptr ? rec().called(c.body)
                                     : ctx_.client_active_texture == 1 || (ctx_.pack_state.alignment & 0xFFu) == 8;
        EXPECT_EQ(ran, c.error == GL_NO_ERROR);
        EXPECT_EQ(ctx_.error_message, c.message);
        // glGetError works on a lost context of either generation.
        EXPECT_EQ(glGetError(), c.error);
        // The first read emptied the error, even while the context stays lost.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_STREQ(gles_entry_point_get_name(ctx_.entry_point_id), "glGetError");
    }
}

// The operations slot reaches each generation's body: only OpenGL ES 1.1's
// moves the texture matrix selection with the unit.
TEST_F(GlesPrologue, OperationsSlotReachesEachGenerationsBody)
{
    // The body of glActiveTexture writes the active unit here, so the hand-built context needs a
    // texture state, zeroed again for each generation.
    auto units = std::make_unique<gles_texture_state>();
    for (uint32_t api : {GLES_API_GLES2, GLES_API_GLES1}) {
        SCOPED_TRACE(api);
        use(api);
        memset(units.get(), 0, sizeof(gles_texture_state));
        units->unit_count = api == GLES_API_GLES1 ? GLES1_TEXTURE_UNITS : GLES_TEXTURE_UNITS;
        ctx_.texture_state = units.get();
        ctx_.matrix_mode = GLES1_MATRIX_TEXTURE;
        // With a depth of 1 the top of a unit's stack is element 0, which is why unit 1 selects
        // texture_stacks[1][0] below.
        for (uint32_t &depth : ctx_.texture_depths)
            depth = 1;
        glActiveTexture(GL_TEXTURE1);
        EXPECT_STREQ(gles_entry_point_get_name(ctx_.entry_point_id), "glActiveTexture");
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(units->active_unit, 1u);
        // On GLES2 the pointer keeps the null that use() gave it.
        EXPECT_EQ(ctx_.current_matrix, api == GLES_API_GLES1 ? &ctx_.texture_stacks[1][0] : nullptr);
        // units is freed at the end of the test, while ctx_ lives until the fixture is gone.
        ctx_.texture_state = nullptr;
    }
}

TEST_F(GlesPrologue, FirstErrorSticksUntilRead)
{
    use(GLES_API_GLES2);
    // This entry exists only in GLES1, so the mismatch is already pending when the loss refuses
    // glCreateProgram.
    glMatrixMode(GL_MODELVIEW);
    ctx_.robust_access = 1;
    ctx_.context_lost = 1;
    EXPECT_EQ(glCreateProgram(), 0u);
    EXPECT_EQ(ctx_.error_message, GLES_MESSAGE_API_MISMATCH);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // A lost context records the loss again on every refused call.
    EXPECT_EQ(glCreateProgram(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_CONTEXT_LOST));
    EXPECT_EQ(glCreateProgram(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_CONTEXT_LOST));
    // Setting context_lost by hand is not a reset, so the query has none to report; it is also not
    // refused on the lost context.
    EXPECT_EQ(glGetGraphicsResetStatusKHR(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_STREQ(gles_entry_point_get_name(ctx_.entry_point_id), "glGetGraphicsResetStatusKHR");
}

TEST_F(GlesPrologue, EntriesPassArgumentsToTheirBodies)
{
    // A value-returning entry that cannot answer on this bare context gives
    // its failure value.
    use(GLES_API_GLES2);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A written body gets the arguments in their places: the buffer size,
    // then the height.
    glReadnPixelsKHR(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, nullptr);
    // One RGBA pixel of unsigned bytes takes 4 bytes, so a size of 0 is too small. The next call
    // offers 4 bytes and a height of -1, and the height becomes the complaint.
    EXPECT_EQ(ctx_.error_message, 171u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    glReadnPixelsKHR(0, 0, 1, -1, GL_RGBA, GL_UNSIGNED_BYTE, 4, nullptr);
    EXPECT_EQ(ctx_.error_message, static_cast<uint32_t>(GLES_MESSAGE_NEGATIVE_HEIGHT));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

} // namespace

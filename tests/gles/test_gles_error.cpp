// GL errors: the sticky error, errors from internal status codes, the
// pending-error pair, and the message table with what reaches the debug
// output's callback. Contexts are built by hand: errors touch only the
// header and the debug state.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/gles/vexa_gles_message_cases.h"

namespace {

// One call of the debug callback. The strings are copies, because the text handed to a callback
// belongs to the GL and need not outlive the call.
struct Reported {
    const void *user;
    uint32_t id;
    uint32_t length;
    std::string full; // "Error:<entry>::<message>"
    std::string text; // the message
};

// Global because the callback is a plain function; fresh() empties it.
std::vector<Reported> reported;

// Expects the same source, type and severity for each report, then splits the text. In
// "Error:glCreateProgram::..." the search starts at 6, finds the "::" at 21 and takes the message
// from 23; with an empty entry name the "::" is at 6 and the message starts at 8. A text without
// the prefix leaves the message empty.
void record_report(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar *text,
                   const void *user)
{
    EXPECT_EQ(source, static_cast<GLenum>(GL_DEBUG_SOURCE_API));
    EXPECT_EQ(type, static_cast<GLenum>(GL_DEBUG_TYPE_ERROR));
    EXPECT_EQ(severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_HIGH));
    std::string full(text, static_cast<size_t>(length));
    // The length does not count the terminating zero, which must still be there.
    EXPECT_EQ(text[length], '\0');
    // The message follows the entry name's "::" (entry names hold no colon).
    size_t at = full.rfind("Error:", 0) == 0 ? full.find("::", 6) : std::string::npos;
    reported.push_back(
        {user, id, static_cast<uint32_t>(length), full, at == std::string::npos ? std::string() : full.substr(at + 2)});
}

class GlesErrorTest : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }

    // A context with no error, nothing reported and nothing lost.
    void fresh()
    {
        GlesStepRecorder::get().install();
        reported.clear();
        memset(&group_, 0, sizeof(group_));
        group_.refcount = 1;
        // Errors, loss flags and the entry identifier all go back to zero, so a table test can
        // call fresh() for each row.
        memset(&ctx_, 0, sizeof(ctx_));
        ctx_.api_kind = GLES_API_GLES2;
        ctx_.ops = gles_get_ops_table_gles2();
        ctx_.share_group = &group_;
        ctx_.robust_access = 1;
        // A debug context: every error reaches the callback.
        ctx_.debug_context = 1;
        // A failing ASSERT leaves only fresh(), and the context would then not become current.
        ASSERT_EQ(gles_debug_state_init(&ctx_), 0u);
        // The context is its own user pointer, which lets a report be matched to it.
        gles_debug_message_callback(&ctx_, record_report, &ctx_);
        gles_current_context = &ctx_;
    }

    // The context stops being current before its debug state goes, so no entry can report through
    // a state already ended.
    void TearDown() override
    {
        gles_current_context = nullptr;
        gles_debug_state_term(&ctx_);
        gles_step_hook_set(nullptr);
    }

    // The ids in order of arrival, so one comparison checks number, order and content.
    std::vector<uint32_t> reported_ids()
    {
        std::vector<uint32_t> ids;
        for (const Reported &r : reported)
            ids.push_back(r.id);
        return ids;
    }

    gles_context ctx_;
    gles_share_group group_;
};

TEST_F(GlesErrorTest, FirstErrorSticksAndEveryMessageIsReported)
{
    // The context keeps the first pair of error and message, while the callback sees both.
    gles_set_error(&ctx_, GLES_ERROR_INVALID_ENUM, 11);
    gles_set_error(&ctx_, GLES_ERROR_INVALID_VALUE, 12);
    EXPECT_EQ(ctx_.error, GLES_ERROR_INVALID_ENUM);
    EXPECT_EQ(ctx_.error_message, 11u);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].user, &ctx_);
    EXPECT_EQ(reported[0].id, 11u);
    // No entry is being executed: its field is empty.
    EXPECT_EQ(reported[0].full, "Error:::<pname> is not an accepted value");
    EXPECT_EQ(reported[0].length, strlen("Error:::<pname> is not an accepted value"));
    EXPECT_EQ(reported[1].id, 12u);
    EXPECT_EQ(reported[1].text, "<index> is invalid");

    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // Reading the error clears its message with it.
    EXPECT_EQ(ctx_.error_message, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Reading errors reports nothing.
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(GlesErrorTest, EveryIndexReadsAsItsEnum)
{
    // The indices map onto consecutive enums: 1 gives 0x0500, GL_INVALID_ENUM, and 8 gives 0x0507,
    // GL_CONTEXT_LOST. Each read empties the error, so the next index can be recorded.
    for (uint32_t index = 1; index <= 8; index++) {
        gles_set_error(&ctx_, index, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(0x04FF + index));
    }
    EXPECT_EQ(GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION + 0x4FFu,
              static_cast<uint32_t>(GL_INVALID_FRAMEBUFFER_OPERATION));
    EXPECT_EQ(GLES_ERROR_CONTEXT_LOST + 0x4FFu, static_cast<uint32_t>(GL_CONTEXT_LOST));
}

// One internal status with the state it meets. An error of GL_CONTEXT_LOST does not imply lost:
// after a sibling's loss the call reports the loss, but this context's own flag stays 0.
struct StatusCase {
    const char *what;
    uint32_t status;
    // Decides what status 3 becomes: with it the context is lost, without it the result is
    // GL_OUT_OF_MEMORY unless a sibling is already lost.
    uint8_t lose_on_reset;
    uint8_t sibling_lost;
    GLenum error;
    // The ids the callback must see; the first is also the pending message, and an empty list
    // means 0.
    std::vector<uint32_t> messages;
    bool lost;
};

TEST_F(GlesErrorTest, StatusCodesBecomeErrors)
{
    const StatusCase cases[] = {
        {"success records nothing", 0, 1, 0, GL_NO_ERROR, {}, false},
        {"GPU memory", 1, 1, 0, GL_OUT_OF_MEMORY, {GLES_MESSAGE_GPU_MEMORY}, false},
        {"CPU memory", 2, 1, 0, GL_OUT_OF_MEMORY, {GLES_MESSAGE_CPU_MEMORY}, false},
        {"failed execution without the strategy", 3, 0, 0, GL_OUT_OF_MEMORY, {GLES_MESSAGE_EXECUTION_FAILED}, false},
        {"failed execution loses the context", 3, 1, 0, GL_CONTEXT_LOST, {GLES_MESSAGE_CONTEXT_LOST}, true},
        {"a lost sibling makes it a loss", 3, 0, 1, GL_CONTEXT_LOST, {GLES_MESSAGE_CONTEXT_LOST}, false},
        {"another status", 9, 1, 0, GL_OUT_OF_MEMORY, {GLES_MESSAGE_EXECUTION_FAILED}, false},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Without a new context the loss flags and the reset counter would carry over into the
        // next row.
        fresh();
        ctx_.lose_context_on_reset = c.lose_on_reset;
        group_.group_context_lost = c.sibling_lost;
        gles_set_error_from_status(&ctx_, c.status);
        EXPECT_EQ(ctx_.error_message, c.messages.empty() ? 0u : c.messages[0]);
        EXPECT_EQ(reported_ids(), c.messages);
        EXPECT_EQ(ctx_.context_lost, c.lost ? 1u : 0u);
        // Only a loss of this context's own raises the group's flag and counts a reset; a
        // sibling's earlier loss leaves the counter at 0.
        EXPECT_EQ(group_.group_context_lost, c.lost || c.sibling_lost ? 1u : 0u);
        EXPECT_EQ(group_.reset_counter, c.lost ? 1u : 0u);
        // The guilty status goes to the context whose execution failed, not to one that merely
        // finds its group lost.
        EXPECT_EQ(gles_get_graphics_reset_status(&ctx_),
                  static_cast<GLenum>(c.lost ? GL_GUILTY_CONTEXT_RESET : GL_NO_ERROR));
        // glGetError reports the error even on a lost context.
        EXPECT_EQ(glGetError(), c.error);
        // A context that was not lost still runs its commands.
        ctx_.pack_state.alignment = 4;
        // Serves as a probe: the context is robust, so a loss of its own or of its group refuses
        // the call and the alignment stays 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        EXPECT_EQ((ctx_.pack_state.alignment & 0xFFu) == 8, !c.lost && c.sibling_lost == 0);
    }
}

TEST_F(GlesErrorTest, LossKeepsTheFirstErrorPending)
{
    // Turns status 3 into a loss instead of an out-of-memory error.
    ctx_.lose_context_on_reset = 1;
    gles_set_error(&ctx_, GLES_ERROR_INVALID_ENUM, 11);
    gles_set_error_from_status(&ctx_, 3);
    EXPECT_EQ(ctx_.context_lost, 1u);
    EXPECT_EQ(ctx_.error_message, 11u);
    EXPECT_EQ(reported_ids(), (std::vector<uint32_t>{11, GLES_MESSAGE_CONTEXT_LOST}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // Robust entries now fail with the loss, and glGetError still reads it.
    glCopyImageSubData(0, GL_TEXTURE_2D, 0, 0, 0, 0, 0, GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1);
    // The first error has been read by now, which leaves room for the loss to be recorded.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_CONTEXT_LOST));
}

TEST_F(GlesErrorTest, PendingErrorIsReadAndReplacedAsIs)
{
    gles_set_error(&ctx_, GLES_ERROR_INVALID_ENUM, 11);
    reported.clear();
    uint32_t index = 0;
    uint32_t message = 0;
    // Looks without taking: the error is still pending afterwards.
    gles_get_pending_error(&ctx_, &index, &message);
    EXPECT_EQ(index, GLES_ERROR_INVALID_ENUM);
    EXPECT_EQ(message, 11u);
    EXPECT_EQ(ctx_.error, GLES_ERROR_INVALID_ENUM);
    // Either result may be left out with a null pointer.
    gles_get_pending_error(&ctx_, nullptr, &message);
    gles_get_pending_error(&ctx_, &index, nullptr);

    // Unlike gles_set_error, it replaces a pending error and reports nothing.
    gles_set_pending_error(&ctx_, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_API_MISMATCH);
    gles_get_pending_error(&ctx_, &index, &message);
    EXPECT_EQ(index, GLES_ERROR_INVALID_OPERATION);
    EXPECT_EQ(message, GLES_MESSAGE_API_MISMATCH);
    EXPECT_TRUE(reported.empty());

    // Index 0 with message 0 empties the pending error.
    gles_set_pending_error(&ctx_, GLES_ERROR_NONE, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A cleared error lets the next one stick again.
    gles_set_error(&ctx_, GLES_ERROR_INVALID_VALUE, 12);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(GlesErrorTest, MessageTableIdById)
{
    // An ASSERT, as the loop below runs to GLES_MESSAGE_COUNT and would read past a shorter case
    // table.
    ASSERT_EQ(sizeof(gles_message_cases) / sizeof(gles_message_cases[0]), static_cast<size_t>(GLES_MESSAGE_COUNT));
    for (uint32_t k = 0; k < GLES_MESSAGE_COUNT; k++) {
        const GlesMessageCase &c = gles_message_cases[k];
        SCOPED_TRACE(c.id);
        // Stops at the first gap, since each later row would otherwise be compared with the wrong
        // message.
        ASSERT_EQ(c.id, k);
        EXPECT_STREQ(gles_get_message_text(c.id), c.text);
        EXPECT_EQ(gles_get_message_text(c.id), gles_messages[c.id]);
        // Each fits the debug output whole.
        EXPECT_LT(strlen(c.text), 1024u);
    }
    EXPECT_STREQ(gles_get_message_text(GLES_MESSAGE_API_MISMATCH), "OpenGL ES API version mismatch");
    EXPECT_STREQ(gles_get_message_text(GLES_MESSAGE_CONTEXT_LOST), "The GLES context has been lost");
    EXPECT_STREQ(gles_get_message_text(GLES_MESSAGE_INVALID_INDEX), "<index> is invalid");
}

TEST_F(GlesErrorTest, PrologueRefusalsReportTheirMessages)
{
    // The generation is switched in place instead of through fresh(), so the mismatch is still
    // pending when the second refusal arrives.
    ctx_.api_kind = GLES_API_GLES1;
    ctx_.ops = gles_get_ops_table_gles1();
    glCreateProgram();
    ctx_.api_kind = GLES_API_GLES2;
    ctx_.ops = gles_get_ops_table_gles2();
    ctx_.context_lost = 1;
    glCreateProgram();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].id, GLES_MESSAGE_API_MISMATCH);
    EXPECT_EQ(reported[0].full, "Error:glCreateProgram::OpenGL ES API version mismatch");
    EXPECT_EQ(reported[1].id, GLES_MESSAGE_CONTEXT_LOST);
    EXPECT_EQ(reported[1].full, "Error:glCreateProgram::The GLES context has been lost");
    // Both refusals were reported, but the pending error is still the first one, the mismatch.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

} // namespace

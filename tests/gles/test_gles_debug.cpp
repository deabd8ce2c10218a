// Debug output and object labels: defaults, filtering by the matrix, the
// error ids and the per-id lists, the group stack with its markers, the
// message log, and labels of syncs and of the other object kinds.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <GLES3/gl32.h>

#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_debug.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_sync.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Calls the debug and label entry points on a real context and compares what comes out with what
// the filters, limits and error rules allow. Messages reach a recording callback that appends them
// to a global list; with no callback set they go to the context's log, which is read back through
// queries. Errors are read separately, as an enum and a message number, and reading clears them. A
// fault hook makes one chosen allocation fail. The gl entry points act on gles_current_context and
// the gles ones on the context passed in, so the fixture keeps both the same.
struct Message {
    GLenum source;
    GLenum type;
    GLuint id;
    GLenum severity;
    std::string text;
    // All five fields count, the text included, so one comparison checks a whole delivery.
    bool operator==(const Message &o) const
    {
        return source == o.source && type == o.type && id == o.id && severity == o.severity && text == o.text;
    }
};

std::ostream &operator<<(std::ostream &os, const Message &m)
{
    // Enums print in hex and the id in decimal, so an id such as 58 reads like the numbers in the
    // tests; the stream is put back to decimal at the end.
    return os << std::hex << "{0x" << m.source << ", 0x" << m.type << ", " << std::dec << m.id << ", 0x" << std::hex
              << m.severity << std::dec << ", \"" << m.text << "\"}";
}

// Global because the callback is a plain function and is installed with a null user pointer.
std::vector<Message> g_delivered;

void record(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar *text, const void *)
{
    // The text is terminated right after its length.
    EXPECT_EQ(text[length], '\0');
    // Copies the text, so the message can be compared after the callback has returned.
    g_delivered.push_back({source, type, id, severity, std::string(text, static_cast<size_t>(length))});
}

// The allocation step to fail once, after g_fail_after successes; empty for none.
std::string g_failing;
// Counts down only on calls for the step named in g_failing: with 2, the first two succeed and the
// third fails.
uint32_t g_fail_after = 0;

// Returns 0 to let the step go on and 2 to make it fail, which the tests then see as
// GL_OUT_OF_MEMORY.
uint32_t fault(const char *step)
{
    if (g_failing != step)
        return 0;
    if (g_fail_after > 0) {
        g_fail_after--;
        return 0;
    }
    // Disarmed before failing, so later allocations of the same step succeed again.
    g_failing.clear();
    return 2;
}

class GlesDebugTest : public KgateTest {
  protected:
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
        // These globals outlive a test, so what the previous one left must not be counted here.
        g_delivered.clear();
        g_failing.clear();
        g_fail_after = 0;
        glesp_debug_set_fault_hook(fault);
        make(3, 1);
    }

    void TearDown() override
    {
        // The current pointer is dropped before the context is destroyed, so it never refers to a
        // dead one.
        gles_current_context = nullptr;
        // SetUp can stop at a failed assertion and TearDown still runs, so either pointer may be
        // null here.
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        if (device_ != nullptr)
            cctx_release(device_);
        glesp_debug_set_fault_hook(nullptr);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    // A fresh current context with the recording callback installed.
    void make(uint32_t major, uint8_t debug, bool with_callback = true)
    {
        // Tests call this again to start over with default filters, so the old context is first
        // made non-current and then destroyed.
        gles_current_context = nullptr;
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        ctx_ = gles_context_create(device_, nullptr, major, 0, debug, 0, 0, 0, 0);
        ASSERT_NE(ctx_, nullptr);
        if (with_callback)
            gles_debug_message_callback(ctx_, record, nullptr);
        gles_current_context = ctx_;
    }

    // The pending error's enum and message, cleared.
    std::pair<GLenum, uint32_t> error()
    {
        uint32_t message = 0;
        // The message has to be read before gles_get_error, which clears the error.
        gles_get_pending_error(ctx_, nullptr, &message);
        GLenum e = gles_get_error(ctx_);
        // Without an error the message number is forced to 0, so the pair equals kNoError whatever
        // the query left in it.
        return {e, e == GL_NO_ERROR ? 0u : message};
    }

    void insert(GLenum source, GLenum type, GLuint id, GLenum severity, const char *text = "m")
    {
        // The length of -1 has the text measured up to its terminator.
        gles_debug_message_insert(ctx_, source, type, id, severity, -1, text);
    }

    std::vector<GLuint> delivered_ids()
    {
        std::vector<GLuint> ids;
        for (const Message &m : g_delivered)
            ids.push_back(m.id);
        // Emptied on each call, so a result covers only the messages since the previous one.
        g_delivered.clear();
        return ids;
    }

    GLint integer(GLenum pname)
    {
        // Starts at -1 so that a query that writes nothing is not mistaken for an answer of 0.
        GLint value = -1;
        gles2_get_integerv(ctx_, pname, &value);
        return value;
    }

    cctx_device_context *device_ = nullptr;
    gles_context *ctx_ = nullptr;
};

const std::pair<GLenum, uint32_t> kNoError = {GL_NO_ERROR, 0u};

TEST_F(GlesDebugTest, DebugContextsStartWithOutputOnAndLowSeverityOff)
{
    EXPECT_EQ(integer(GL_DEBUG_OUTPUT), GL_TRUE);
    EXPECT_EQ(integer(GL_DEBUG_GROUP_STACK_DEPTH), 1);
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 0);
    const GLenum severities[] = {GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SEVERITY_MEDIUM, GL_DEBUG_SEVERITY_LOW,
                                 GL_DEBUG_SEVERITY_NOTIFICATION};
    for (GLuint k = 0; k < 4; k++)
        insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, k, severities[k]);
    // The second round uses another source and type, to show that the default goes by severity and
    // not by one source or type.
    for (GLuint k = 0; k < 4; k++)
        insert(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_MARKER, 10 + k, severities[k]);
    // Ids 2 and 12 carry the third severity, LOW, and are the two that are missing.
    EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{0, 1, 3, 10, 11, 13}));
    EXPECT_EQ(error(), kNoError);
}

TEST_F(GlesDebugTest, OtherContextsSendNothingUntilOutputIsOn)
{
    // No callback, so that whatever is sent would show up in the log count.
    make(3, 0, false);
    EXPECT_EQ(integer(GL_DEBUG_OUTPUT), GL_FALSE);
    // Off: a bad source is not even looked at, and errors go nowhere.
    gles_debug_message_insert(ctx_, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, 1, 0x1234, -1, nullptr);
    EXPECT_EQ(error(), kNoError);
    // This entry point does not belong to a version 3 context, which makes it a handy way to raise
    // an error here and in later tests.
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(error().first, static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 0);

    glEnable(GL_DEBUG_OUTPUT);
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(error().first, static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 1);
    const char expected[] = "Error:glMatrixMode::OpenGL ES API version mismatch";
    // The logged length counts the terminator, as sizeof does for the array.
    EXPECT_EQ(integer(GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH), static_cast<GLint>(sizeof(expected)));
    gles_debug_message_insert(ctx_, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, 1, GL_DEBUG_SEVERITY_HIGH, -1, "x");
    // The same kind of call passed without an error while output was off; the arguments are
    // checked only once it is on.
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_ENUM), 247u));
}

TEST_F(GlesDebugTest, AnErrorReachesTheCallbackWithItsEntryName)
{
    glMatrixMode(GL_MODELVIEW);
    ASSERT_EQ(g_delivered.size(), 1u);
    // The id of an error message is its message number, 58 here, and the text names the entry
    // point that raised it.
    EXPECT_EQ(g_delivered[0], (Message{GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 58, GL_DEBUG_SEVERITY_HIGH,
                                       "Error:glMatrixMode::OpenGL ES API version mismatch"}));
    // Through the KHR twin of the callback setter, with the user parameter.
    static const void *seen = nullptr;
    int tag = 0;
    // A lambda without captures converts to the callback type, which is why the variable it writes
    // has to be static.
    glDebugMessageCallbackKHR(
        [](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar *, const void *user) { seen = user; }, &tag);
    void *pointer = nullptr;
    glGetPointerv(GL_DEBUG_CALLBACK_USER_PARAM, &pointer);
    EXPECT_EQ(pointer, &tag);
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(seen, &tag);
    // A NULL callback sends messages to the log again; nothing is logged while one is set.
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 0);
    glDebugMessageCallback(nullptr, nullptr);
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 1);
}

TEST_F(GlesDebugTest, TheLogKeepsTheOldest256AndGivesThemBackInOrder)
{
    gles_debug_message_callback(ctx_, nullptr, nullptr);
    // One more than the log holds: ids 0 to 255 fill it and id 256 is dropped, rather than pushing
    // out the oldest.
    for (GLuint k = 0; k < 257; k++) {
        std::string text = "message " + std::to_string(k);
        insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, k, GL_DEBUG_SEVERITY_MEDIUM, text.c_str());
    }
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 256);
    EXPECT_EQ(integer(GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH), static_cast<GLint>(strlen("message 0") + 1));

    // Too small for the oldest: nothing is returned or removed.
    char buffer[64 * 1024];
    GLuint ids[300];
    // "message 0" needs 10 bytes with its terminator and 5 are offered, so even the first message
    // does not fit.
    EXPECT_EQ(gles_get_debug_message_log(ctx_, 10, 5, nullptr, nullptr, ids, nullptr, nullptr, buffer), 0u);
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 256);
    // A negative bufSize with a buffer is refused; without one it does not matter.
    EXPECT_EQ(gles_get_debug_message_log(ctx_, 10, -1, nullptr, nullptr, ids, nullptr, nullptr, buffer), 0u);
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_VALUE), 40u));

    // No buffer: min(count, logged) are removed.
    GLenum sources[300];
    GLenum types[300];
    GLenum severities[300];
    GLsizei lengths[300];
    // With no buffer the size of -1 is not an error, and the messages are still consumed.
    EXPECT_EQ(gles_get_debug_message_log(ctx_, 2, -1, sources, types, ids, severities, lengths, nullptr), 2u);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 1u);
    EXPECT_EQ(sources[1], static_cast<GLenum>(GL_DEBUG_SOURCE_APPLICATION));
    EXPECT_EQ(types[1], static_cast<GLenum>(GL_DEBUG_TYPE_OTHER));
    EXPECT_EQ(severities[1], static_cast<GLenum>(GL_DEBUG_SEVERITY_MEDIUM));
    // Lengths in the log include the terminator: 10 for a text of 9 characters.
    EXPECT_EQ(lengths[1], static_cast<GLsizei>(strlen("message 1") + 1));
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 254);

    // Room for exactly two texts with their terminators.
    EXPECT_EQ(gles_get_debug_message_log(ctx_, 5, 20, nullptr, nullptr, ids, nullptr, lengths, buffer), 2u);
    EXPECT_STREQ(buffer, "message 2");
    // Texts are packed one after the other, so the second starts right behind the first
    // terminator.
    EXPECT_STREQ(buffer + 10, "message 3");

    // The ring wraps: two new messages land after the 252 left; the 257th never came in.
    insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1000, GL_DEBUG_SEVERITY_MEDIUM);
    insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1001, GL_DEBUG_SEVERITY_MEDIUM);
    // 254 less the two just read leaves 252, and the two new ones bring it back to 254.
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 254);
    // A negative count asks for everything.
    EXPECT_EQ(gles_get_debug_message_log(ctx_, static_cast<GLuint>(-1), sizeof(buffer), nullptr, nullptr, ids, nullptr,
                                         nullptr, buffer),
              254u);
    // Four messages were taken out before, so the rest of the first batch runs from id 4 to id
    // 255.
    for (GLuint k = 0; k < 252; k++)
        ASSERT_EQ(ids[k], k + 4);
    EXPECT_EQ(ids[252], 1000u);
    EXPECT_EQ(ids[253], 1001u);
    EXPECT_EQ(integer(GL_DEBUG_LOGGED_MESSAGES), 0);
    EXPECT_EQ(integer(GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH), 0);
}

// The length passed and the real size of the text are set apart, so a case can have the text
// measured or give no text at all.
struct InsertCase {
    const char *what;
    GLenum source;
    GLenum type;
    GLenum severity;
    GLsizei length;
    size_t text_size; // characters of 'a'; ~0 for a NULL text
    uint32_t message; // 0: accepted
};

TEST_F(GlesDebugTest, InsertChecksItsArgumentsBeforeAnything)
{
    const GLenum app = GL_DEBUG_SOURCE_APPLICATION;
    const GLenum other = GL_DEBUG_TYPE_OTHER;
    const GLenum high = GL_DEBUG_SEVERITY_HIGH;
    // The limit is 1023 characters, whether given or measured, and any negative length means
    // measure. GL_DONT_CARE is refused in all three enum positions, since a message needs real
    // values. The last case breaks two rules at once and shows that the source is checked before
    // the text.
    const InsertCase cases[] = {
        {"1023 characters", app, other, high, 1023, 1023, 0},
        {"1024 characters", app, other, high, 1024, 1024, 251},
        {"measured 1023", app, other, high, -1, 1023, 0},
        {"measured 1024", app, other, high, -1, 1024, 251},
        {"measured far longer", app, other, high, -5, 5000, 251},
        {"a NULL text", app, other, high, 0, ~size_t(0), 59},
        {"a NULL text to measure", app, other, high, -1, ~size_t(0), 59},
        {"API source", GL_DEBUG_SOURCE_API, other, high, 1, 1, 247},
        {"GL_DONT_CARE source", GL_DONT_CARE, other, high, 1, 1, 247},
        {"GL_DONT_CARE type", app, GL_DONT_CARE, high, 1, 1, 248},
        {"bad type", app, GL_DEBUG_SOURCE_API, high, 1, 1, 248},
        {"GL_DONT_CARE severity", app, other, GL_DONT_CARE, 1, 1, 249},
        {"bad source before NULL", 0, other, high, 1, ~size_t(0), 247},
    };
    for (const InsertCase &c : cases) {
        SCOPED_TRACE(c.what);
        g_delivered.clear();
        // For the NULL cases this string is empty and is not passed on.
        std::string text(c.text_size == ~size_t(0) ? 0 : c.text_size, 'a');
        gles_debug_message_insert(ctx_, c.source, c.type, 5, c.severity, c.length,
                                  c.text_size == ~size_t(0) ? nullptr : text.c_str());
        if (c.message == 0) {
            EXPECT_EQ(error(), kNoError);
            ASSERT_EQ(g_delivered.size(), 1u);
            EXPECT_EQ(g_delivered[0], (Message{c.source, c.type, 5, c.severity, text}));
        } else {
            auto e = error();
            EXPECT_EQ(e.second, c.message);
            // The error itself reaches the callback; nothing else does.
            ASSERT_EQ(g_delivered.size(), 1u);
            // A refused message is replaced by the error about it: the id is the message number
            // and not the 5 that was given.
            EXPECT_EQ(g_delivered[0].id, c.message);
            EXPECT_EQ(g_delivered[0].type, static_cast<GLenum>(GL_DEBUG_TYPE_ERROR));
        }
    }
    // Only the given characters are delivered, terminated.
    g_delivered.clear();
    gles_debug_message_insert(ctx_, app, other, 6, high, 3, "abcdef");
    ASSERT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_delivered[0].text, "abc");
}

TEST_F(GlesDebugTest, GroupsStackTo64WithMatchingMarkers)
{
    glPushDebugGroupKHR(GL_DEBUG_SOURCE_THIRD_PARTY, 77, -1, "outer pass");
    ASSERT_EQ(g_delivered.size(), 1u);
    const Message push = {GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PUSH_GROUP, 77, GL_DEBUG_SEVERITY_NOTIFICATION,
                          "outer pass"};
    EXPECT_EQ(g_delivered[0], push);
    // The depth counts the bottom group, so it is 1 at the start and 2 after the first push.
    EXPECT_EQ(integer(GL_DEBUG_GROUP_STACK_DEPTH), 2);
    // These 62 pushes take the depth from 2 to 64, the limit.
    for (GLuint k = 2; k < 64; k++)
        gles_push_debug_group(ctx_, GL_DEBUG_SOURCE_APPLICATION, k, 4, "levelXX");
    EXPECT_EQ(error(), kNoError);
    EXPECT_EQ(integer(GL_DEBUG_GROUP_STACK_DEPTH), 64);
    // Only the first 4 characters of "levelXX" were asked for.
    EXPECT_EQ(g_delivered.back().text, "leve");
    g_delivered.clear();
    gles_push_debug_group(ctx_, GL_DEBUG_SOURCE_APPLICATION, 99, -1, "one too many");
    // With the stack full the push is refused and the depth stays at 64.
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_STACK_OVERFLOW), 253u));
    EXPECT_EQ(integer(GL_DEBUG_GROUP_STACK_DEPTH), 64);
    // Undoes the 62 inner pushes and leaves the outer group on top.
    for (GLuint k = 2; k < 64; k++)
        gles_pop_debug_group(ctx_);
    g_delivered.clear();
    glPopDebugGroup();
    ASSERT_EQ(g_delivered.size(), 1u);
    // The marker of a pop repeats the source, id and text of the matching push; only the type
    // differs.
    Message pop = push;
    pop.type = GL_DEBUG_TYPE_POP_GROUP;
    EXPECT_EQ(g_delivered[0], pop);
    g_delivered.clear();
    // The bottom group cannot be popped, so the depth stays at 1.
    glPopDebugGroup();
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_STACK_UNDERFLOW), 254u));
    EXPECT_EQ(integer(GL_DEBUG_GROUP_STACK_DEPTH), 1);

    // Refused pushes leave the stack alone.
    const struct {
        GLenum source;
        // The last case gives 1024 for a text of one character: a length that is not negative is
        // judged as given.
        GLsizei length;
        const char *text;
        uint32_t message;
    } refused[] = {{GL_DEBUG_SOURCE_API, 1, "x", 247},
                   {GL_DEBUG_SOURCE_APPLICATION, 1, nullptr, 59},
                   {GL_DEBUG_SOURCE_APPLICATION, -1, nullptr, 59},
                   {GL_DEBUG_SOURCE_APPLICATION, 1024, "x", 251}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.message);
        gles_push_debug_group(ctx_, r.source, 1, r.length, r.text);
        EXPECT_EQ(error().second, r.message);
        EXPECT_EQ(integer(GL_DEBUG_GROUP_STACK_DEPTH), 1);
    }
}

TEST_F(GlesDebugTest, FiltersSetInAGroupAreGoneAfterItsPop)
{
    const GLenum app = GL_DEBUG_SOURCE_APPLICATION;
    // Markers of the push are filtered by the new group, of the pop by the group left.
    gles_push_debug_group(ctx_, app, 1, -1, "g");
    // Turns off the application's messages in the new group only; the push marker has already gone
    // out by now.
    gles_debug_message_control(ctx_, app, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    const GLuint id = 40;
    // An entry for a single id overrides the control above, so marker 40 still passes while 41
    // does not.
    gles_debug_message_control(ctx_, app, GL_DEBUG_TYPE_MARKER, GL_DONT_CARE, 1, &id, GL_TRUE);
    gles_debug_message_control(ctx_, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    insert(app, GL_DEBUG_TYPE_MARKER, 40, GL_DEBUG_SEVERITY_HIGH);
    insert(app, GL_DEBUG_TYPE_MARKER, 41, GL_DEBUG_SEVERITY_HIGH);
    gles_pop_debug_group(ctx_);
    // Id 1 is the push marker and 40 the enabled id. The pop marker is missing because the group
    // being left still filters it out.
    EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{1, 40}));
    // Back in the bottom group: everything as before the push.
    insert(app, GL_DEBUG_TYPE_MARKER, 41, GL_DEBUG_SEVERITY_HIGH);
    glMatrixMode(GL_MODELVIEW);
    // Both filters are gone with the group: marker 41 passes again, and so does the API error 58.
    EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{41, 58}));
    EXPECT_EQ(error().second, 58u);
    // The slot above the top must not keep the entries of the popped group, since the next push
    // uses it again.
    EXPECT_EQ(ctx_->debug_groups[1].application.head, nullptr);

    // The lists are copied into a new group, and a failed copy leaves the stack as it was.
    gles_debug_message_control(ctx_, app, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, &id, GL_FALSE);
    const GLuint ids[] = {1, 2};
    gles_debug_message_control(ctx_, GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 2, ids, GL_FALSE);
    g_failing = "group_copy";
    // One application id and two third-party ids are listed, so the copy fails at its third step,
    // after some entries have been made.
    g_fail_after = 2;
    gles_push_debug_group(ctx_, app, 2, -1, "h");
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_OUT_OF_MEMORY), 1u));
    EXPECT_EQ(integer(GL_DEBUG_GROUP_STACK_DEPTH), 1);
    // The entries that were already copied must be dropped again, from both lists.
    EXPECT_EQ(ctx_->debug_groups[1].application.head, nullptr);
    EXPECT_EQ(ctx_->debug_groups[1].third_party.head, nullptr);
    g_failing.clear();
    g_delivered.clear();
    gles_push_debug_group(ctx_, app, 9, -1, "h");
    insert(app, GL_DEBUG_TYPE_OTHER, 40, GL_DEBUG_SEVERITY_HIGH);
    insert(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_OTHER, 2, GL_DEBUG_SEVERITY_HIGH);
    insert(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_OTHER, 3, GL_DEBUG_SEVERITY_HIGH);
    // Id 9 is the push marker. Ids 40 and 2 are stopped by the copied entries, and 3 has none, so
    // it passes.
    EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{9, 3}));
}

TEST_F(GlesDebugTest, ErrorIdsFollowTheirOwnBits)
{
    // Everything off silences errors too.
    gles_debug_message_control(ctx_, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glMatrixMode(GL_MODELVIEW);
    // A second error with another number, to tell a filter on one id from a filter on all errors.
    gles_set_error(ctx_, GLES_ERROR_INVALID_ENUM, 11);
    insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 3, GL_DEBUG_SEVERITY_HIGH);
    EXPECT_TRUE(g_delivered.empty());
    // One id back on: exactly that error is let through.
    const GLuint id = 58;
    gles_debug_message_control(ctx_, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 1, &id, GL_TRUE);
    glMatrixMode(GL_MODELVIEW);
    gles_set_error(ctx_, GLES_ERROR_INVALID_ENUM, 11);
    EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{58}));
    // Ids past the table, and ids of other sources, change nothing.
    const GLuint more[] = {11, 313, 5000};
    gles_debug_message_control(ctx_, GL_DEBUG_SOURCE_OTHER, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 3, more, GL_TRUE);
    gles_debug_message_control(ctx_, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 3, more, GL_TRUE);
    gles_set_error(ctx_, GLES_ERROR_INVALID_ENUM, 11);
    gles_set_error(ctx_, GLES_ERROR_INVALID_ENUM, 12);
    // Only the second control counts, and of its three ids only 11: errors for 12 are still off,
    // and 313 and 5000 are ignored.
    EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{11}));
    // A control on the API's errors with HIGH turns all error ids on again.
    gles_debug_message_control(ctx_, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, 0, nullptr,
                               GL_TRUE);
    gles_set_error(ctx_, GLES_ERROR_INVALID_ENUM, 12);
    EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{12}));
    (void)error();
}

TEST_F(GlesDebugTest, PerIdFiltersOverrideTheMatrix)
{
    const GLenum app = GL_DEBUG_SOURCE_APPLICATION;
    const GLenum third = GL_DEBUG_SOURCE_THIRD_PARTY;
    const GLenum other = GL_DEBUG_TYPE_OTHER;
    const GLenum marker = GL_DEBUG_TYPE_MARKER;
    const GLenum high = GL_DEBUG_SEVERITY_HIGH;
    const GLenum low = GL_DEBUG_SEVERITY_LOW;
    const GLuint seven = 7;
    const GLuint nine = 9;
    // Application and third party keep separate lists, so the same steps are run for each.
    for (GLenum source : {app, third}) {
        SCOPED_TRACE(source);
        // A fresh context, or the filters of the first round would still be there in the second.
        make(3, 1);
        // Explicitly enabled: delivered though the cell is off, LOW included.
        gles_debug_message_control(ctx_, source, other, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        gles_debug_message_control(ctx_, source, other, GL_DONT_CARE, 1, &seven, GL_TRUE);
        insert(source, other, 7, high);
        insert(source, other, 7, low);
        // Id 8 has no entry of its own, so the disabled cell decides and it is dropped.
        insert(source, other, 8, high);
        // Disabled for one type: the other types of the id are as the matrix says.
        gles_debug_message_control(ctx_, source, marker, GL_DONT_CARE, 1, &nine, GL_FALSE);
        insert(source, marker, 9, high);
        insert(source, GL_DEBUG_TYPE_PERFORMANCE, 9, high);
        insert(source, GL_DEBUG_TYPE_PERFORMANCE, 9, low);
        // Both messages of id 7 pass through its entry. Of id 9 only the HIGH performance message
        // does: its marker is disabled and LOW is off by default.
        EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{7, 7, 9}));
        // A control without ids takes severities out of the entries too.
        gles_debug_message_control(ctx_, source, other, low, 0, nullptr, GL_FALSE);
        insert(source, other, 7, low);
        insert(source, other, 7, high);
        // And one for the other source leaves these alone.
        gles_debug_message_control(ctx_, source == app ? third : app, other, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        insert(source, other, 7, high);
        // The LOW message of id 7 is now dropped, while the HIGH ones before and after the other
        // source's control both pass.
        EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{7, 7}));
        EXPECT_EQ(error(), kNoError);
    }
}

struct ControlCase {
    const char *what;
    GLenum source;
    GLenum type;
    GLenum severity;
    GLsizei count;
    // When false, NULL is passed for the ids, whatever the count.
    bool with_ids;
    GLenum error;
    uint32_t message;
};

TEST_F(GlesDebugTest, RefusedControlsChangeNothing)
{
    const GLenum app = GL_DEBUG_SOURCE_APPLICATION;
    const GLenum other = GL_DEBUG_TYPE_OTHER;
    const GLenum care = GL_DONT_CARE;
    // A list of ids needs a definite source and type and no severity; each of the last three cases
    // breaks one of these.
    const ControlCase cases[] = {
        {"bad source", 0x8245, other, care, 0, false, GL_INVALID_ENUM, 247},
        {"bad type", app, 0x8252, care, 0, false, GL_INVALID_ENUM, 248},
        {"bad severity", app, other, 0x9149, 0, false, GL_INVALID_ENUM, 249},
        {"negative count", app, other, care, -1, true, GL_INVALID_VALUE, 17},
        {"ids with any source", care, other, care, 1, true, GL_INVALID_OPERATION, 250},
        {"ids with any type", app, care, care, 1, true, GL_INVALID_OPERATION, 250},
        {"ids with a severity", app, other, GL_DEBUG_SEVERITY_HIGH, 1, true, GL_INVALID_OPERATION, 250},
    };
    const GLuint id = 3;
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Every call tries to turn messages off, so the insert of id 3 below would go missing if a
        // refused call had any effect.
        gles_debug_message_control(ctx_, c.source, c.type, c.severity, c.count, c.with_ids ? &id : nullptr, GL_FALSE);
        EXPECT_EQ(error(), std::make_pair(c.error, c.message));
        // Drops the error message that the refusal itself sent to the callback.
        g_delivered.clear();
        insert(app, other, 3, GL_DEBUG_SEVERITY_HIGH);
        EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{3}));
        // No entry for the id may be left behind either.
        EXPECT_EQ(ctx_->debug_groups[0].application.head, nullptr);
    }
    // Count > 0 with NULL ids is a control without ids.
    gles_debug_message_control(ctx_, app, other, GL_DEBUG_SEVERITY_HIGH, 4, nullptr, GL_FALSE);
    EXPECT_EQ(error(), kNoError);
    insert(app, other, 3, GL_DEBUG_SEVERITY_HIGH);
    EXPECT_TRUE(g_delivered.empty());
}

TEST_F(GlesDebugTest, AFilterThatCannotBeMadeSkipsOnlyItsId)
{
    const GLuint ids[] = {1, 2, 3};
    g_failing = "filter";
    // Id 1 gets its filter, id 2 hits the failure, and id 3 succeeds because the fault fires just
    // once.
    g_fail_after = 1;
    gles_debug_message_control(ctx_, GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 3, ids, GL_FALSE);
    g_failing.clear();
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_OUT_OF_MEMORY), 1u));
    g_delivered.clear();
    for (GLuint k : ids)
        insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, k, GL_DEBUG_SEVERITY_HIGH);
    // Ids 1 and 3 are silenced; 2 has no filter and is still delivered.
    EXPECT_EQ(delivered_ids(), (std::vector<GLuint>{2}));
}

// Adds a fence sync to the debug fixture, as an object that is labelled by pointer and not by
// name.
class GlesLabelTest : public GlesDebugTest {
  protected:
    void SetUp() override
    {
        GlesDebugTest::SetUp();
        sync_ = gles_fence_sync(ctx_, GL_SYNC_GPU_COMMANDS_COMPLETE, 0, 1);
        ASSERT_NE(sync_, nullptr);
        g_delivered.clear();
    }

    void TearDown() override
    {
        // The sync was made on the context, so it is deleted while that still exists.
        if (ctx_ != nullptr)
            gles_delete_sync(ctx_, sync_);
        GlesDebugTest::TearDown();
    }

    // The label read back with a roomy buffer.
    std::string label(GLsizei *length = nullptr)
    {
        char buffer[512];
        memset(buffer, 'z', sizeof(buffer));
        // Starts at -1, so a length that was never written is noticed.
        GLsizei n = -1;
        glGetObjectPtrLabel(sync_, sizeof(buffer), &n, buffer);
        if (length != nullptr)
            *length = n;
        return std::string(buffer);
    }

    GLsync sync_ = nullptr;
};

TEST_F(GlesLabelTest, SyncLabelsAreKeptCutAndRemoved)
{
    // 255 characters is the longest label that is accepted; one more is refused.
    const std::string longest(255, 'q');
    glObjectPtrLabel(sync_, -1, longest.c_str());
    EXPECT_EQ(error(), kNoError);
    GLsizei length = 0;
    EXPECT_EQ(label(&length), longest);
    EXPECT_EQ(length, 255);
    // Too long, by length or measured: refused with the old label kept.
    const std::string too_long(256, 'r');
    // -1 has the 256 characters measured, 256 gives them exactly, and 5000 is more than the text
    // holds and is refused as a number.
    for (GLsizei given : {-1, 256, 5000}) {
        glObjectPtrLabel(sync_, given, too_long.c_str());
        EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_VALUE), 252u));
        EXPECT_EQ(label(), longest);
    }

    // The first `length` characters, ending early at a terminator.
    glObjectPtrLabelKHR(sync_, 5, "shadow pass");
    EXPECT_EQ(label(), "shado");
    glObjectPtrLabel(sync_, 30, "short");
    EXPECT_EQ(label(&length), "short");
    // The length that comes back is that of the text kept, 5, and not the 30 given.
    EXPECT_EQ(length, 5);

    // A NULL buffer gets the full length; a small one a cut copy.
    glObjectPtrLabel(sync_, -1, "frame fence");
    length = -1;
    glGetObjectPtrLabel(sync_, 100, &length, nullptr);
    // Label lengths leave out the terminator, unlike those of the message log: "frame fence" gives
    // 11.
    EXPECT_EQ(length, 11);
    char small[8];
    memset(small, 'z', sizeof(small));
    glGetObjectPtrLabelKHR(sync_, 4, &length, small);
    EXPECT_STREQ(small, "fra");
    // A size of 4 holds three characters and the terminator, and the length tells what was
    // written, not the full 11.
    EXPECT_EQ(length, 3);
    // No room at all: nothing is written and the length is 0.
    for (GLsizei size : {0, -3}) {
        memset(small, 'z', sizeof(small));
        length = -1;
        glGetObjectPtrLabel(sync_, size, &length, small);
        EXPECT_EQ(small[0], 'z');
        EXPECT_EQ(length, 0);
    }
    // An empty label is a label of no characters.
    glObjectPtrLabel(sync_, 0, "ignored");
    EXPECT_EQ(label(&length), "");
    EXPECT_EQ(length, 0);

    // NULL removes it, whatever the length.
    glObjectPtrLabel(sync_, -1, "gone soon");
    // A NULL text is a removal, so the 3 is not used.
    glObjectPtrLabel(sync_, 3, nullptr);
    EXPECT_EQ(label(&length), "");
    EXPECT_EQ(length, 0);
    length = -1;
    glGetObjectPtrLabel(sync_, 0, &length, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(error(), kNoError);

    // A copy that cannot be made removes the label.
    glObjectPtrLabel(sync_, -1, "kept?");
    g_delivered.clear();
    // The old label is already set at this point and is not brought back when the copy fails.
    g_failing = "label";
    glObjectPtrLabel(sync_, -1, "new");
    g_failing.clear();
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_OUT_OF_MEMORY), 1u));
    EXPECT_EQ(label(), "");
    // One failure sends exactly one message, with the number of the out of memory error as its id.
    EXPECT_TRUE(g_delivered.size() == 1 && g_delivered[0].id == 1u);
}

TEST_F(GlesLabelTest, NamesWithoutObjectsAndUnknownKindsAreRefused)
{
    // Buffer and length start with known contents, so any write by a refused query shows up.
    char buffer[16] = "untouched";
    GLsizei length = 7;
    // Not the address of any sync, so the call has to look the handle up before it reads through
    // it.
    GLsync bad = reinterpret_cast<GLsync>(static_cast<uintptr_t>(0x1234));
    glObjectPtrLabel(bad, -1, "x");
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_VALUE), 52u));
    glGetObjectPtrLabel(bad, sizeof(buffer), &length, buffer);
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_VALUE), 52u));
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(length, 7);

    // Every kind of the table looks the name up; none has an object for it.
    const GLenum kinds[] = {GL_BUFFER,           GL_SHADER,       GL_PROGRAM,           GL_QUERY,
                            GL_PROGRAM_PIPELINE, GL_SAMPLER,      GL_TEXTURE,           GL_VERTEX_ARRAY,
                            GL_FRAMEBUFFER,      GL_RENDERBUFFER, GL_TRANSFORM_FEEDBACK};
    for (GLenum kind : kinds) {
        SCOPED_TRACE(kind);
        // Both the zero name and a name that was never generated are refused in the same way.
        for (GLuint name : {0u, 5u}) {
            glObjectLabel(kind, name, -1, "x");
            EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_VALUE), 52u));
            glGetObjectLabelKHR(kind, name, sizeof(buffer), &length, buffer);
            EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_VALUE), 52u));
        }
    }
    EXPECT_STREQ(buffer, "untouched");
    // Syncs are labelled by pointer, so their enum is no valid identifier for the calls that take
    // a name.
    for (GLenum identifier : {0u, static_cast<GLuint>(GL_SYNC_FENCE), 0x82E5u}) {
        glObjectLabel(identifier, 1, -1, "x");
        EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_ENUM), 246u));
        glGetObjectLabel(identifier, 1, sizeof(buffer), &length, buffer);
        EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_ENUM), 246u));
    }
    // A label that is too long is refused before the identifier is looked at.
    const std::string too_long(300, 'x');
    glObjectLabel(0, 1, -1, too_long.c_str());
    // The identifier 0 would give 246; getting 252 shows that the length is checked first.
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_VALUE), 252u));
}

TEST_F(GlesLabelTest, SharedKindsLabelTheObjectOfTheirNameSpace)
{
    // A buffer object as the buffer module will enter it.
    gles_shared_object object = {};
    gles_namespace *buffers = &ctx_->share_group->buffers;
    uint32_t name = 0;
    // Names and objects of the shared name space are changed with its mutex held, here and at the
    // end of the test.
    pthread_mutex_lock(&buffers->mutex);
    ASSERT_TRUE(gles_namespace_gen_names(buffers, 1, &name));
    // Generating only reserves the name; the object has to be attached before a label can find it.
    ASSERT_TRUE(gles_namespace_set_object(buffers, name, &object));
    pthread_mutex_unlock(&buffers->mutex);

    glObjectLabel(GL_BUFFER, name, -1, "vertices");
    EXPECT_EQ(error(), kNoError);
    ASSERT_NE(object.label, nullptr);
    // The label is kept on the object itself, so it can be checked directly as well as through the
    // query.
    EXPECT_STREQ(object.label, "vertices");
    char buffer[32];
    GLsizei length = 0;
    glGetObjectLabel(GL_BUFFER, name, sizeof(buffer), &length, buffer);
    EXPECT_STREQ(buffer, "vertices");
    EXPECT_EQ(length, 8);
    // The same name is no texture.
    glGetObjectLabel(GL_TEXTURE, name, sizeof(buffer), &length, buffer);
    EXPECT_EQ(error(), std::make_pair(static_cast<GLenum>(GL_INVALID_VALUE), 52u));
    // Removes the label while the object still exists, so no copy of the text is left on it.
    glObjectLabel(GL_BUFFER, name, 0, nullptr);
    EXPECT_EQ(object.label, nullptr);

    pthread_mutex_lock(&buffers->mutex);
    // The object lives on this function's stack, so its name has to go before the function
    // returns, or the name space would keep a dangling pointer.
    EXPECT_TRUE(gles_namespace_delete_name(buffers, name));
    pthread_mutex_unlock(&buffers->mutex);
}

} // namespace

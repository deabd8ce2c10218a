// Draw validation: the entry bodies' own checks, the order of the checks of
// gles_draw_common, the indirect buffer, the stage-mode, multiview and
// transform-feedback checks on hand-built stage sets, and what reaches the
// recording.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES3/gl32.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gfx/program/vexa_gfx_program.h"
#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_hw.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "tests/gles/objects/vexa_gles1_draw_fixture.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"
#include "tests/gles/objects/vexa_gles_draw_target.h"
#include "tests/gles/objects/vexa_gles_record_seams.h"

namespace {

using Error = std::pair<uint32_t, std::string>;
const Error kNoError = {GLES_ERROR_NONE, ""};

// Pairs an error code with its message, in the form take_error results are compared with, so a
// test fails when either the code or the exact wording differs.
Error error(uint32_t index, const char *text)
{
    return {index, text};
}

const Error kCount = error(GLES_ERROR_INVALID_VALUE, "<count> is less than 0");
const Error kMode = error(GLES_ERROR_INVALID_ENUM, "<mode> is not an accepted value");
const Error kType = error(GLES_ERROR_INVALID_ENUM, "<type> is not an accepted value");
// The expected result whenever a command or its offset runs past the indirect buffer; draws also
// give it for offsets with the top bit set.
const Error kRegion = error(GLES_ERROR_INVALID_OPERATION,
                            "<offset> + <size> define a region of memory that extends beyond the allocated buffer");
const Error kOutOfMemory = error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory");
const Error kGeometryMode = error(GLES_ERROR_INVALID_OPERATION,
                                  "The prim mode sent to GS is not compatible with the current input geometry mode");

// A stage of a hand-built stage set: a link result whose linked program
// carries the stage values the checks read.
struct FakeStage {
    // The result holds a pointer to the linked program next to it, so a copied FakeStage would
    // still point at the linked program of the object it was copied from. Tests pass these by
    // pointer for that reason and change linked.values in place between checks.
    gles_link_result result = {};
    cpom_linked_program linked = {};
    FakeStage() { result.linked = &linked; }
};

// Fixture for draws on context a_ that a test drives through hand-built stage sets. The draw state
// keeps raw pointers into the FakeStage members; they stay valid through TearDown because the
// fixture object is destroyed after it.
class GlesDrawTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        seams_ = std::make_unique<GlesRecordSeams>();
    }

    void TearDown() override
    {
        // The seams go first, while the context still exists, and the base class tears down last.
        seams_.reset();
        // One test switches transform feedback on by hand. Switching it off here keeps a test that
        // stops early from handing an active capture to the base teardown. The null check covers a
        // setup that produced no context.
        if (a_ != nullptr)
            glesp_transform_feedback_set_active(a_, 0);
        GlesBufferTest::TearDown();
    }

    // A buffer of `size` bytes on `target`.
    uint32_t bind_buffer(GLenum target, uint32_t size)
    {
        // Leaves the new buffer bound on the target, which callers rely on for the draws that
        // follow. With size 0 only the name is bound and no storage is created, a state the
        // element buffer check treats differently from having no buffer at all.
        GLuint name = 0;
        gles_gen_buffers(a_, 1, &name);
        gles_bind_buffer(a_, target, name);
        if (size != 0) {
            std::vector<uint8_t> bytes(size);
            gles_buffer_data(a_, target, size, bytes.data(), GL_STATIC_DRAW);
        }
        EXPECT_EQ(take_error(a_), kNoError);
        return name;
    }

    // A draw state whose stage set the draws keep: the stage refresh finds
    // nothing changed.
    gles_draw_call_state *stage_set(std::initializer_list<std::pair<uint32_t, FakeStage *>> stages)
    {
        // The state belongs to the context, so a pointer kept from an earlier call still sees the
        // stages a later call installs; several tests rely on this. Slots not named in the list
        // become null, which the checks read as an absent stage. The FakeStage objects must
        // outlive the draws.
        gles_draw_call_state *draw = gles_draw_get_state(a_);
        memset(&draw->stages, 0, sizeof(draw->stages));
        for (const auto &s : stages)
            draw->stages.results[s.first] = &s.second->result;
        // Without this mark the draw would refresh its stages and the hand-built ones would be
        // lost.
        draw->program_prepared = 1;
        return draw;
    }

    FakeStage vertex_, control_, evaluation_, geometry_;
    std::unique_ptr<GlesRecordSeams> seams_;
};

TEST_F(GlesDrawTest, EntryChecksComeBeforeTheCommonOnes)
{
    // Most cases carry more than one fault, and the error that comes back tells which check ran
    // first. For example, "negative instances" also has a bad mode, first and count, yet reports
    // <primcount>. An instance count of 0 ends the call before the mode is looked at, while a
    // vertex count of 0 does not.
    const struct {
        const char *what;
        std::function<void(gles_context *)> call;
        Error expected;
    } cases[] = {
        {"instance count 0 and a bad mode", [](gles_context *c) { gles_draw_arrays_instanced(c, 99, 0, 3, 0); },
         kNoError},
        {"count 0 and a bad mode", [](gles_context *c) { gles_draw_arrays_instanced(c, 99, 0, 0, 1); }, kMode},
        {"negative instances", [](gles_context *c) { gles_draw_arrays_instanced(c, 99, -1, -1, -1); },
         error(GLES_ERROR_INVALID_VALUE, "<primcount> is less than 0")},
        {"first -1 and count -1", [](gles_context *c) { gles_draw_arrays(c, GL_TRIANGLES, -1, -1); }, kCount},
        {"first -1", [](gles_context *c) { gles_draw_arrays(c, GL_TRIANGLES, -1, 3); },
         error(GLES_ERROR_INVALID_VALUE, "<first> is negative")},
        {"float indices and a bad mode", [](gles_context *c) { gles_draw_elements(c, 99, 3, GL_FLOAT, nullptr); },
         kType},
        {"bad mode", [](gles_context *c) { gles_draw_elements(c, 7, 3, GL_UNSIGNED_SHORT, nullptr); }, kMode},
        {"mode above 14", [](gles_context *c) { gles_draw_arrays(c, 15, 0, 3); }, kMode},
        {"end before start",
         [](gles_context *c) { gles_draw_range_elements(c, GL_TRIANGLES, 5, 4, 3, GL_UNSIGNED_BYTE, nullptr); },
         error(GLES_ERROR_INVALID_VALUE, "<end> is less than <start>")},
        {"2^32 indices",
         [](gles_context *c) {
             // The range 0 to 0xFFFFFFFF covers 0xFFFFFFFF + 1 = 2^32 indices, one more than a
             // 32-bit count can hold, and is reported as out of memory.
             gles_draw_range_elements(c, GL_TRIANGLES, 0, 0xFFFFFFFFu, 3, GL_UNSIGNED_BYTE, nullptr);
         },
         kOutOfMemory},
        {"shifted range wraps",
         [](gles_context *c) {
             // Both ends leave the 32-bit range: 0xFFFFFFF0 + 0x20 = 0x100000010 and 0xFFFFFFFF +
             // 0x20 = 0x10000001F.
             gles_draw_range_elements_base_vertex(c, GL_TRIANGLES, 0xFFFFFFF0u, 0xFFFFFFFFu, 3, GL_UNSIGNED_BYTE,
                                                  nullptr, 0x20);
         },
         kOutOfMemory},
        {"shifted range below 0",
         [](gles_context *c) {
             // The base vertex moves the start to 0 - 1 = -1. The end, 4 - 1 = 3, is still valid,
             // so the start alone is enough to refuse the draw.
             gles_draw_range_elements_base_vertex(c, GL_TRIANGLES, 0, 4, 3, GL_UNSIGNED_BYTE, nullptr, -1);
         },
         kOutOfMemory},
        {"shifted range fits",
         [](gles_context *c) {
             // The end lands exactly on the largest 32-bit value, 0xFFFFFFDF + 0x20 = 0xFFFFFFFF,
             // so the range is accepted. The bad mode is there to show it: its error can only
             // appear once the range check has let the call through.
             gles_draw_range_elements_base_vertex(c, 99, 0xFFFFFF00u, 0xFFFFFFDFu, 3, GL_UNSIGNED_BYTE, nullptr, 0x20);
         },
         kMode},
        {"instanced base vertex count",
         [](gles_context *c) {
             gles_draw_elements_instanced_base_vertex(c, GL_TRIANGLES, -1, GL_UNSIGNED_INT, nullptr, 2, 0);
         },
         kCount},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.call(a_);
        // Taking the error also resets it, so each case starts from a clean state and the table
        // order does not matter.
        EXPECT_EQ(take_error(a_), c.expected);
    }
    // Holds for the case without an error too: a draw of zero instances is dropped, not recorded.
    EXPECT_TRUE(seams_->draws.empty());
}

// Runs past the last mode, 14, so that refusal is covered both for the gap at 7 to 9 and for
// values above the table.
TEST_F(GlesDrawTest, ModeTableGivesPrimitiveAndTopologyCodes)
{
    // Indexed by GL mode. The zeros at 7, 8 and 9 belong to refused modes and are not compared;
    // the zero at 14 is the real code of GL_PATCHES.
    const uint32_t primitive_codes[15] = {1, 2, 6, 4, 8, 10, 12, 0, 0, 0, 3, 5, 9, 11, 0};
    for (uint32_t mode = 0; mode < 20; mode++) {
        SCOPED_TRACE(mode);
        // 99 is no valid code, so an accepted mode that left an output unwritten would fail the
        // comparison below.
        uint32_t primitive = 99, topology = 99;
        const bool accepted = mode <= 14 && (mode < 7 || mode > 9);
        EXPECT_EQ(gles_draw_mode_codes(mode, &primitive, &topology), accepted);
        if (accepted) {
            EXPECT_EQ(primitive, primitive_codes[mode]);
            // Topology codes run from 0 to 11 without a gap. Line loop and line strip swap places
            // (2 gives 3, 3 gives 2), and the modes after the gap move down by three, so 10 gives
            // 7 and 14 gives 11.
            EXPECT_EQ(topology, mode < 2 ? mode : mode == 2 ? 3u : mode == 3 ? 2u : mode < 7 ? mode : mode - 3);
        }
    }
}

// Walks the checks of an indirect draw in order: each step removes the cause of the previous error
// so that the next check is reached. The steps build on the bindings left by earlier ones and
// cannot be reordered freely.
TEST_F(GlesDrawTest, IndirectDrawsNeedANamedArrayAndTheirCommandInTheBuffer)
{
    gles_draw_elements_indirect(a_, GL_TRIANGLES, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(take_error(a_),
              error(GLES_ERROR_INVALID_OPERATION, "default VAO is not allowed to use with draw indirect"));
    bind_new_array();
    // Attribute 1 is enabled with no buffer behind it. It has to be disabled again below, or this
    // error would hide all the later ones.
    gles_enable_vertex_attrib_array(a_, 1);
    gles_draw_arrays_indirect(a_, GL_TRIANGLES, nullptr);
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION, "not all vertex attributes are backed by buffers"));
    gles_disable_vertex_attrib_array(a_, 1);

    // Offset 2 is not a multiple of 4. No indirect buffer is bound yet either, so this also shows
    // that alignment is checked before the binding.
    gles_draw_arrays_indirect(a_, GL_TRIANGLES, reinterpret_cast<void *>(2));
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_VALUE, "invalid buffer offset alignment"));
    gles_draw_arrays_indirect(a_, GL_TRIANGLES, nullptr);
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION, "buffer with indirect commands is not bound"));
    // The offset is a multiple of 4 and negative when read as signed. It is reported although no
    // buffer is bound, so the sign is looked at before the binding.
    gles_draw_arrays_indirect(a_, GL_TRIANGLES, reinterpret_cast<void *>(UINT64_C(0x8000000000000000)));
    EXPECT_EQ(take_error(a_), kRegion) << "a negative offset of a draw is a region beyond the buffer";

    // A non-indexed command is four 32-bit words, 16 bytes, so only offset 0 fits: 4 + 16 = 20 is
    // past the end.
    bind_buffer(GL_DRAW_INDIRECT_BUFFER, 16);
    gles_draw_arrays_indirect(a_, GL_TRIANGLES, reinterpret_cast<void *>(4));
    EXPECT_EQ(take_error(a_), kRegion);
    // Here the offset itself lies beyond the 16 bytes, where an unsigned size minus offset would
    // wrap to a huge remainder; the draw must still be refused.
    gles_draw_arrays_indirect(a_, GL_TRIANGLES, reinterpret_cast<void *>(20));
    EXPECT_EQ(take_error(a_), kRegion);
    gles_draw_arrays_indirect(a_, 99, nullptr);
    EXPECT_EQ(take_error(a_), kMode) << "offset 0 passes the buffer check";
    gles_draw_elements_indirect(a_, GL_TRIANGLES, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(take_error(a_), kRegion) << "an indexed command takes 20 bytes";

    // 20 bytes hold exactly one indexed command of five words, so the indirect buffer passes and
    // the missing element buffer is the next thing reported.
    bind_buffer(GL_DRAW_INDIRECT_BUFFER, 20);
    gles_draw_elements_indirect(a_, GL_TRIANGLES, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION, "index buffer is not bound"));
    // An element array buffer without storage ends the draw silently.
    bind_buffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The bad mode shows where the draw stops: no error means it ended before the mode check. The
    // same call reports the mode once the element buffer has storage.
    gles_draw_elements_indirect(a_, 99, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(take_error(a_), kNoError);

    std::vector<uint8_t> bytes(8);
    gles_buffer_data(a_, GL_ELEMENT_ARRAY_BUFFER, 8, bytes.data(), GL_STATIC_DRAW);
    gles_draw_elements_indirect(a_, 99, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(take_error(a_), kMode);
    // Mapping 4 of the 20 bytes, for reading only, is enough to make the whole buffer unusable as
    // a command source.
    ASSERT_NE(gles_map_buffer_range(a_, GL_DRAW_INDIRECT_BUFFER, 0, 4, GL_MAP_READ_BIT), nullptr);
    gles_draw_elements_indirect(a_, GL_TRIANGLES, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION, "the buffer is already mapped"));
    EXPECT_TRUE(seams_->draws.empty());
}

// Unlike the draws, which report a negative offset as a region error, this form of the check names
// the sign.
TEST_F(GlesDrawTest, DispatchIndirectOffsetsReportNegativeOffsets)
{
    // The offset is -4 as a signed value, a multiple of 4, so alignment cannot be what fails. The
    // size of 12 is the three 32-bit group counts of a dispatch command. The null buffer is not
    // reported because the sign is checked first.
    EXPECT_FALSE(gles_indirect_buffer_check(a_, nullptr, UINT64_C(0xFFFFFFFFFFFFFFFC), 1, 12));
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_VALUE, "<offset> is negative"));
}

// Calls the check directly, without a draw, so the order against the other draw checks plays no
// part. The stage set is local and grows step by step: vertex, then geometry, then tessellation
// evaluation.
TEST_F(GlesDrawTest, StageModeFollowsTessellationAndTheGeometryInput)
{
    gles_draw_stage_set stages = {};
    EXPECT_TRUE(gles_draw_check_stage_mode(a_, 99, &stages)) << "no vertex stage: nothing to check";
    stages.results[GLES_PIPELINE_SLOT_VERTEX] = &vertex_.result;
    EXPECT_FALSE(gles_draw_check_stage_mode(a_, GL_PATCHES, &stages));
    EXPECT_EQ(take_error(a_),
              error(GLES_ERROR_INVALID_OPERATION, "<mode> is not compatible with tesselation disabled"));

    // Triangles into a geometry stage: the triangle modes fit, lines do not.
    geometry_.linked.values.geometry_input_mode = 4;
    stages.results[GLES_PIPELINE_SLOT_GEOMETRY] = &geometry_.result;
    // Strips and fans count as triangles here because the comparison is on the kind of primitive a
    // geometry stage receives, not on the mode itself.
    for (uint32_t mode : {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN})
        EXPECT_TRUE(gles_draw_check_stage_mode(a_, mode, &stages)) << mode;
    EXPECT_FALSE(gles_draw_check_stage_mode(a_, GL_LINES, &stages));
    EXPECT_EQ(take_error(a_), kGeometryMode);
    // Input code 3 takes lines with adjacency, and the strip form fits it just as strips fit code
    // 4.
    geometry_.linked.values.geometry_input_mode = 3;
    EXPECT_TRUE(gles_draw_check_stage_mode(a_, GL_LINE_STRIP_ADJACENCY, &stages));
    geometry_.linked.values.geometry_input_mode = 9;
    EXPECT_TRUE(gles_draw_check_stage_mode(a_, GL_POINTS, &stages)) << "other codes count as points";

    // With tessellation only patches draw, and the tessellator's output
    // must be what the geometry stage takes.
    stages.results[GLES_PIPELINE_SLOT_TESS_EVALUATION] = &evaluation_.result;
    // The geometry input is still 9 and would not fit triangles, but the tessellation error is the
    // one reported, so that rule is tested first.
    EXPECT_FALSE(gles_draw_check_stage_mode(a_, GL_TRIANGLES, &stages));
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION, "<mode> is not compatible with tesselation enabled"));
    geometry_.linked.values.geometry_input_mode = 4;
    // Quad domains are tessellated into triangles, which is what geometry input code 4 takes.
    evaluation_.linked.values.tess_primitive_mode = 3; // quads
    EXPECT_TRUE(gles_draw_check_stage_mode(a_, GL_PATCHES, &stages));
    // Point mode overrides the domain: the same quads now come out as points and no longer fit the
    // triangle input.
    evaluation_.linked.values.tess_point_mode = 1;
    EXPECT_FALSE(gles_draw_check_stage_mode(a_, GL_PATCHES, &stages));
    EXPECT_EQ(take_error(a_), kGeometryMode);
    EXPECT_EQ(gles_tess_output_primitive(&evaluation_.result), static_cast<uint32_t>(GL_POINTS));
    evaluation_.linked.values.tess_point_mode = 0;
    // With point mode off again, domain code 1 gives lines.
    evaluation_.linked.values.tess_primitive_mode = 1;
    EXPECT_EQ(gles_tess_output_primitive(&evaluation_.result), static_cast<uint32_t>(GL_LINES));
}

// Goes through gles_draw_arrays to show where the stage check sits in the common body and when the
// simple_mode shortcut applies.
TEST_F(GlesDrawTest, TheCommonBodyChecksTheStagesBeforeTheMode)
{
    // A simple stage set skips the stage-mode check for triangles (the draw
    // then meets the incomplete default framebuffer), not for patches.
    gles_draw_call_state *draw = stage_set({{GLES_PIPELINE_SLOT_VERTEX, &vertex_}});
    gles_draw_arrays(a_, GL_TRIANGLES, 0, 3);
    // Only the code is compared. Reaching the framebuffer check at all is what shows that the
    // stage and mode checks let the draw through.
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION);
    gles_draw_arrays(a_, GL_PATCHES, 0, 3);
    EXPECT_EQ(take_error(a_),
              error(GLES_ERROR_INVALID_OPERATION, "<mode> is not compatible with tesselation disabled"));
    // The flag describes the stage set, not the last draw: it stays 1 even though the patch draw
    // was just refused.
    EXPECT_EQ(draw->simple_mode, 1u);

    // A geometry stage makes every draw take the check.
    geometry_.linked.values.geometry_input_mode = 4;
    stage_set({{GLES_PIPELINE_SLOT_VERTEX, &vertex_}, {GLES_PIPELINE_SLOT_GEOMETRY, &geometry_}});
    // Lines do not fit the triangle input. Had the shortcut still applied, this draw would have
    // ended at the framebuffer error instead.
    gles_draw_arrays(a_, GL_LINES, 0, 2);
    EXPECT_EQ(take_error(a_), kGeometryMode);
    EXPECT_EQ(draw->simple_mode, 0u);

    // With tessellation even a mode no draw accepts meets the stage error first.
    stage_set({{GLES_PIPELINE_SLOT_VERTEX, &vertex_},
               {GLES_PIPELINE_SLOT_TESS_CONTROL, &control_},
               {GLES_PIPELINE_SLOT_TESS_EVALUATION, &evaluation_}});
    // Mode 8 lies in the gap of the mode table, yet the tessellation error comes back, which
    // places the stage check before the mode check.
    gles_draw_arrays(a_, 8, 0, 3);
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION, "<mode> is not compatible with tesselation enabled"));
    EXPECT_EQ(draw->simple_mode, 0u);
    EXPECT_TRUE(seams_->draws.empty());
}

// Covers the view count match in both directions, then the things that rule out a multiview draw
// even when the counts agree.
TEST_F(GlesDrawTest, MultiviewNeedsMatchingViewsAndNothingElseInTheWay)
{
    gles_draw_call_state *draw = stage_set({{GLES_PIPELINE_SLOT_VERTEX, &vertex_}});
    const Error kViews = error(GLES_ERROR_INVALID_OPERATION,
                               "the number of views declared in VS is not matching the number of views the drawcall "
                               "is addressing");
    vertex_.linked.values.view_count = 2;
    EXPECT_TRUE(gles_draw_check_multiview(a_, draw, 2));
    // An accepted check also stores the view count in the draw state.
    EXPECT_EQ(draw->view_count, 2u);
    // A shader that declares two views cannot draw to a framebuffer without multiview, for which
    // the caller passes 0.
    EXPECT_FALSE(gles_draw_check_multiview(a_, draw, 0));
    EXPECT_EQ(take_error(a_), kViews);
    vertex_.linked.values.view_count = 1;
    EXPECT_FALSE(gles_draw_check_multiview(a_, draw, 2));
    EXPECT_EQ(take_error(a_), kViews);

    // Two views drawn: a geometry stage, a running capture, tessellation and
    // a timer query each refuse, in that order.
    vertex_.linked.values.view_count = 2;
    // All the stage obstacles are present at once and are removed one at a time, so each error
    // proves its check comes before those still pending.
    stage_set({{GLES_PIPELINE_SLOT_VERTEX, &vertex_},
               {GLES_PIPELINE_SLOT_TESS_CONTROL, &control_},
               {GLES_PIPELINE_SLOT_TESS_EVALUATION, &evaluation_},
               {GLES_PIPELINE_SLOT_GEOMETRY, &geometry_}});
    glesp_transform_feedback_set_active(a_, 1);
    EXPECT_FALSE(gles_draw_check_multiview(a_, draw, 2));
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION,
                                    "a geometry shader is present in the program and an OVR multiview drawcall is "
                                    "being performed"));
    draw->stages.results[GLES_PIPELINE_SLOT_GEOMETRY] = nullptr;
    EXPECT_FALSE(gles_draw_check_multiview(a_, draw, 2));
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION,
                                    "transform feedback is active and OVR multiview drawcall is being performed"));
    glesp_transform_feedback_set_active(a_, 0);
    EXPECT_FALSE(gles_draw_check_multiview(a_, draw, 2));
    EXPECT_EQ(take_error(a_),
              error(GLES_ERROR_INVALID_OPERATION, "mixing tessellation and OVR multiview drawcalls are not allowed"));
    // Clearing the control stage is enough to pass the tessellation check; the evaluation stage is
    // still set when the timer query is reported.
    draw->stages.results[GLES_PIPELINE_SLOT_TESS_CONTROL] = nullptr;
    gfx_query_pool *held = a_->frame_state->active_queries[3];
    // Slot 3 holds the timer query, and the check only needs it to be non-null. The address is
    // that of a local variable, so the old value must be put back before the test returns and
    // before teardown looks at the slot.
    a_->frame_state->active_queries[3] = reinterpret_cast<gfx_query_pool *>(&held);
    EXPECT_FALSE(gles_draw_check_multiview(a_, draw, 2));
    a_->frame_state->active_queries[3] = held;
    EXPECT_EQ(take_error(a_), error(GLES_ERROR_INVALID_OPERATION,
                                    "a timer query is active and an OVR multiview drawcall is being performed"));
}

// The primitive compared with the capture mode comes from the last stage present: geometry first,
// then tessellation, and the drawn mode only when neither exists.
TEST_F(GlesDrawTest, CaptureModeMeetsTheLastStagesOutput)
{
    const Error kXfb = error(GLES_ERROR_INVALID_OPERATION,
                             "<mode> is not compatible with the primitive mode for current transform feedback "
                             "operation");
    gles_draw_call_state *draw = stage_set({{GLES_PIPELINE_SLOT_VERTEX, &vertex_}});
    glesp_transform_feedback_set_primitive_mode(a_, GL_TRIANGLES);
    // With only a vertex stage the drawn mode decides, reduced to its basic kind: a fan is
    // captured as triangles, a line loop is not.
    EXPECT_TRUE(gles_draw_check_xfb_mode(a_, draw, GL_TRIANGLE_FAN));
    EXPECT_FALSE(gles_draw_check_xfb_mode(a_, draw, GL_LINE_LOOP));
    EXPECT_EQ(take_error(a_), kXfb);

    geometry_.linked.values.geometry_output_mode = 2; // line strip
    draw->stages.results[GLES_PIPELINE_SLOT_GEOMETRY] = &geometry_.result;
    // The drawn mode and the capture mode are both triangles, but the geometry stage emits line
    // strips, so the draw is refused. With the capture set to lines the same draw passes.
    EXPECT_FALSE(gles_draw_check_xfb_mode(a_, draw, GL_TRIANGLES));
    EXPECT_EQ(take_error(a_), kXfb);
    glesp_transform_feedback_set_primitive_mode(a_, GL_LINES);
    EXPECT_TRUE(gles_draw_check_xfb_mode(a_, draw, GL_TRIANGLES));
    EXPECT_EQ(gles_geometry_output_primitive(&geometry_.result), static_cast<uint32_t>(GL_LINE_STRIP));
    geometry_.linked.values.geometry_output_mode = 3;
    EXPECT_EQ(gles_geometry_output_primitive(&geometry_.result), static_cast<uint32_t>(GL_TRIANGLE_STRIP));

    // Without a geometry stage the tessellator's output is captured.
    draw->stages.results[GLES_PIPELINE_SLOT_GEOMETRY] = nullptr;
    draw->stages.results[GLES_PIPELINE_SLOT_TESS_EVALUATION] = &evaluation_.result;
    evaluation_.linked.values.tess_primitive_mode = 2;
    // The capture mode is still GL_LINES from above. Domain code 2 with point mode off produces
    // neither lines nor points, so the points capture set below is refused as well.
    EXPECT_FALSE(gles_draw_check_xfb_mode(a_, draw, GL_PATCHES));
    EXPECT_EQ(take_error(a_), kXfb);
    glesp_transform_feedback_set_primitive_mode(a_, GL_POINTS);
    EXPECT_FALSE(gles_draw_check_xfb_mode(a_, draw, GL_PATCHES));
    EXPECT_EQ(take_error(a_), kXfb);
}

// Adds nothing to its base; it gives the fixed-function draw tests their own suite name. These
// tests use ctx_ and seams_ and run with real draw state, not hand-built stages.
class Gles1DrawCallTest : public Gles1DrawContextTest {};

// Mixes two valid draws with an empty one and two refused ones, then counts what was recorded:
// only the two valid draws may show up.
TEST_F(Gles1DrawCallTest, AcceptedDrawsReachTheRecordingAndEmptyOnesDoNot)
{
    static const uint16_t indices[3] = {0, 1, 2};
    gles_draw_arrays(ctx_, GL_TRIANGLE_STRIP, 2, 5);
    // Code 10 is the primitive code of mode 5 in the mode table, and the line loop below, mode 2,
    // gives 6.
    EXPECT_EQ(ctx_->draw_state->primitive, 10u);
    gles_draw_elements(ctx_, GL_LINE_LOOP, 3, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(ctx_->draw_state->primitive, 6u);
    gles_draw_arrays(ctx_, GL_POINTS, 0, 0);
    EXPECT_EQ(take_error(ctx_), kNoError);
    // A failed check records nothing.
    gles_draw_elements(ctx_, GL_TRIANGLES, 3, GL_FLOAT, indices);
    EXPECT_EQ(take_error(ctx_), kType);
    gles_draw_arrays(ctx_, 9, 0, 3);
    EXPECT_EQ(take_error(ctx_), kMode);
    // An assertion, because the entries are indexed right after it and a shorter list would be
    // read out of bounds.
    ASSERT_EQ(seams_->draws.size(), 2u);
    const gfx_draw_params &arrays = seams_->draws[0];
    EXPECT_EQ(arrays.count, 5u);
    EXPECT_EQ(arrays.first, 2u);
    EXPECT_EQ(arrays.instance_count, 1u);
    EXPECT_EQ(arrays.indexed, 0u);
    EXPECT_EQ(seams_->draws[1].indexed, 1u);
    EXPECT_EQ(seams_->draws[1].count, 3u);
    // Every draw pushes the vertex and the fragment constant blocks.
    EXPECT_EQ(seams_->pushed_stages(), (std::vector<uint32_t>{0, 4, 0, 4}));
    for (const auto &push : seams_->pushes) {
        EXPECT_EQ(push.buffer, &ctx_->fb.draw->render_stream->commands);
        EXPECT_EQ(push.size, push.stage == 0 ? GLES1_CONSTANT_BLOCK_SIZE : GLES1_DRAW_CONSTANTS_SIZE);
    }
    // A failed push ends the draw.
    seams_->clear();
    // Any push now reports failure, which the draw turns into an out of memory error. The empty
    // draw list below shows that constants are pushed before the draw is recorded.
    seams_->push_status = 2;
    gles_draw_arrays(ctx_, GL_TRIANGLES, 0, 3);
    EXPECT_EQ(take_error(ctx_), error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    EXPECT_TRUE(seams_->draws.empty());
}

// OpenGL ES 1.1 fixed-function programs have no GPU program state yet:
// their draws, indexed by client or buffer indices or not, add no vertex
// memory to the batch's estimate.
TEST_F(Gles1DrawCallTest, DrawsOfFixedFunctionProgramsEstimateNoVertexMemory)
{
    // The indices span 0 to 100, so an estimate based on the index range would count 101 vertices
    // and be easy to notice against the expected zero.
    static const uint16_t indices[3] = {0, 100, 7};
    gles_draw_arrays(ctx_, GL_TRIANGLES, 0, 3); // opens the batch
    gles_cmd_batch *batch = ctx_->fb.draw->render_stream->batch;
    // The stream has a batch only after the first draw, so the baseline size cannot be read any
    // earlier.
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(gles_draw_vertex_output_size(ctx_), 0u);
    const uint64_t before = batch->estimated_size;
    gles_draw_elements(ctx_, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
    EXPECT_EQ(take_error(ctx_), kNoError);
    gles_draw_arrays(ctx_, GL_TRIANGLE_STRIP, 2, 5);
    EXPECT_EQ(take_error(ctx_), kNoError);
    // The size comparison means something only if the later draws went into the same batch, so
    // that is checked first.
    EXPECT_EQ(ctx_->fb.draw->render_stream->batch, batch);
    EXPECT_EQ(batch->estimated_size, before);
    EXPECT_EQ(seams_->draws.size(), 3u) << "the draws were recorded";
}

// The vertex pieces read their state as uniform buffer 0 of the vertex
// stage's set: each draw binds there a copy of the block packed for it.
struct VertexStateBinding {
    // The raw 64-bit descriptor, with the address and size decoded from it. A null block means the
    // set held no uniform buffer 0, which callers must assert on before reading.
    uint64_t word = 0;
    const uint8_t *block = nullptr;
    uint32_t bytes = 0;
};

// Finds the descriptor of uniform buffer 0 in the bound set's memory and decodes it. Missing
// memory, a missing layout or too few binding kinds give the empty result, so the test fails on
// its assertion instead of crashing here.
VertexStateBinding vertex_state_binding(const GlesRecordSeams::SetBind &bind)
{
    VertexStateBinding out;
    const gfx_descriptor_set_layout *layout = bind.set.layout;
    if (layout == nullptr || bind.set.memory == nullptr || layout->bindings == nullptr ||
        layout->binding_count <= GFX_DESC_UNIFORM_BUFFER)
        return out;
    const gfx_descriptor_binding &b = layout->bindings[GFX_DESC_UNIFORM_BUFFER];
    // The kind's offset is in bytes, while the binding's offset counts 8-byte descriptors from
    // there. The widening keeps the product in 64 bits.
    const uint64_t at = layout->kinds[GFX_DESC_UNIFORM_BUFFER].offset + 8u * uint64_t(b.offset);
    memcpy(&out.word, static_cast<const uint8_t *>(bind.set.memory) + at, sizeof out.word);
    // The upper 52 bits are the address in 16-byte units and the low 12 bits are the size in the
    // same units minus one. For example, word 0x1234003 gives address 0x1234 << 4 = 0x12340 and (3
    // + 1) * 16 = 64 bytes.
    out.block = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>((out.word >> 12) << 4));
    out.bytes = static_cast<uint32_t>((out.word & 0xFFFu) + 1) * 16u;
    return out;
}

// The offset is in bytes and the count in floats; the caller must keep offset + 4 * count within
// the block. Copying avoids reading the raw bytes through a float pointer.
std::vector<float> block_floats(const uint8_t *block, uint32_t offset, uint32_t count)
{
    std::vector<float> v(count);
    memcpy(v.data(), block + offset, count * sizeof(float));
    return v;
}

// Sets state through the GL entry points, which act on the current context, and then decodes what
// the draw bound. It covers the contents of the block, its independence from later draws, and a
// bind that fails.
TEST_F(Gles1DrawCallTest, TheVertexStageReadsThePackedStateAsUniformBufferZero)
{
    using V = std::vector<float>;
    // Column-major: a scale by 2, 3 and 4, with the translation 5, 6, 7 in the last column. All
    // values are exact in floating point, so the results can be compared for equality.
    const float modelview[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview);
    // Taken into eye space with the modelview current at the call.
    const float position[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    const float diffuse[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    const float material[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
    glEnable(GL_LIGHTING);
    // Only light 1 is enabled. The checks below find it at the start of the light arrays with a
    // count of 1, so enabled lights are packed together and do not keep their GL number.
    glEnable(GL_LIGHT1);
    gles_draw_arrays(ctx_, GL_TRIANGLES, 0, 3);
    ASSERT_EQ(take_error(ctx_), kNoError);
    // The pushed blocks stay as they were.
    EXPECT_EQ(seams_->pushed_stages(), (std::vector<uint32_t>{0, 4}));
    ASSERT_EQ(seams_->sets.size(), 1u);
    const GlesRecordSeams::SetBind &bind = seams_->sets[0];
    EXPECT_EQ(bind.buffer, &ctx_->fb.draw->render_stream->commands);
    EXPECT_EQ(bind.bind_point, static_cast<uint32_t>(GFX_BIND_POINT_GRAPHICS));
    EXPECT_EQ(bind.set_index, 0u);
    const VertexStateBinding first = vertex_state_binding(bind);
    ASSERT_NE(first.block, nullptr);
    EXPECT_EQ(first.bytes, GLES1_VS_STATE_SIZE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first.block) % 16, 0u);
    // A copy, not the state record's own block, which the next draw packs
    // again.
    const gles1_fixed_state *ff = gles1_get_state(ctx_);
    EXPECT_NE(first.block, ff->vertex_state);
    EXPECT_EQ(memcmp(first.block, ff->vertex_state, GLES1_VS_STATE_SIZE), 0);
    EXPECT_EQ(block_floats(first.block, GLES1_VS_STATE_MODELVIEW, 16), V(modelview, modelview + 16));
    int32_t lights = 0;
    memcpy(&lights, first.block + GLES1_VS_STATE_NUM_LIGHTS, sizeof lights);
    EXPECT_EQ(lights, 1);
    // The position in eye space: 2 * 1 + 5 = 7, 3 * 2 + 6 = 12, 4 * 3 + 7 = 19.
    EXPECT_EQ(block_floats(first.block, GLES1_VS_STATE_LIGHT_POSITION, 4), V({7.0f, 12.0f, 19.0f, 1.0f}));
    // Light times material: 0.5 * 0.5 = 0.25, 0.25 * 0.5 = 0.125 and 1 * 0.5 = 0.5. The alpha is
    // stored as 0, not as the product of the two alphas.
    EXPECT_EQ(block_floats(first.block, GLES1_VS_STATE_LIGHT_DIFFUSE, 4), V({0.25f, 0.125f, 0.5f, 0.0f}));
    const V mvp = block_floats(first.block, GLES1_VS_STATE_MVP_VIEWPORT, 16);
    // The vertex state and the pushed constants each carry this matrix, and the two must agree.
    const V expected_mvp = block_floats(ff->constants, GLES1_CB_MVP, 16);
    EXPECT_EQ(mvp, expected_mvp);

    // The next draw binds its own copy; the first draw's keeps its state.
    glLoadIdentity();
    glDisable(GL_LIGHT1);
    gles_draw_arrays(ctx_, GL_TRIANGLES, 0, 3);
    ASSERT_EQ(take_error(ctx_), kNoError);
    ASSERT_EQ(seams_->sets.size(), 2u);
    const VertexStateBinding second = vertex_state_binding(seams_->sets[1]);
    ASSERT_NE(second.block, nullptr);
    EXPECT_NE(second.block, first.block);
    EXPECT_EQ(block_floats(second.block, GLES1_VS_STATE_MODELVIEW, 4), V({1.0f, 0.0f, 0.0f, 0.0f}));
    memcpy(&lights, second.block + GLES1_VS_STATE_NUM_LIGHTS, sizeof lights);
    // Lighting itself is still enabled; the count drops to 0 because no single light is.
    EXPECT_EQ(lights, 0);
    // Read again after the second draw: the modelview was replaced by the identity in between, yet
    // the first draw's memory must be unchanged, since its recorded commands still refer to it.
    EXPECT_EQ(block_floats(first.block, GLES1_VS_STATE_MODELVIEW, 16), V(modelview, modelview + 16));

    // A failed bind ends the draw.
    seams_->clear();
    seams_->bind_status = 2;
    gles_draw_arrays(ctx_, GL_TRIANGLES, 0, 3);
    EXPECT_EQ(take_error(ctx_), error(GLES_ERROR_OUT_OF_MEMORY, "failed to allocate CPU memory"));
    // The failed attempt is itself logged, hence one entry, while nothing reaches the draw list.
    EXPECT_EQ(seams_->sets.size(), 1u);
    EXPECT_TRUE(seams_->draws.empty());
}

// Takes the place of the vertex buffer bind through the hook. It records nothing and returns a
// nonzero status, which the draw must treat as failure.
uint32_t failing_bind(gfx_command_buffer *buffer, uint32_t first, uint32_t count, const gfx_buffer_range *buffers,
                      const uint64_t *offsets)
{
    (void)buffer;
    (void)first;
    (void)count;
    (void)buffers;
    (void)offsets;
    return 2;
}

TEST_F(Gles1DrawCallTest, AFailedVertexBufferBindingRecordsNoDraw)
{
    glesp_vertex_set_bind_hook(failing_bind);
    gles_draw_arrays(ctx_, GL_TRIANGLES, 0, 3);
    // The hook is set without a context, so it must be cleared before anything else draws. Doing
    // it ahead of the checks means a failing expectation cannot leave it installed.
    glesp_vertex_set_bind_hook(nullptr);
    EXPECT_EQ(take_error(ctx_), kOutOfMemory);
    EXPECT_TRUE(seams_->draws.empty());
    // The next draw binds them and is recorded.
    gles_draw_arrays(ctx_, GL_TRIANGLES, 0, 3);
    EXPECT_EQ(take_error(ctx_), kNoError);
    EXPECT_EQ(seams_->draws.size(), 1u);
}

} // namespace

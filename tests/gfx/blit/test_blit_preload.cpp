// Render-pass preload and resolve draws over render-pass descriptions and
// render targets built by hand: the decisions, the programs asked for,
// the requirement, and what the emission writes into the pre-frame slots,
// the mode words and the texture bindings.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_preload.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/blit/blit_draw_fixture.h"
#include "tests/gfx/blit/blit_fixture.h"

namespace {

using namespace blit_test;
using blit_draw_test::Area;

// Format ids that the colour tests pass by number. The two differ so that a check on a texture or
// on the recorded formats can tell one attachment from another.
constexpr uint16_t kRgba8 = 12, kFloat = 40;
// Depth and stencil ids. By their format flags, 151 holds depth alone, 153 stencil alone, and 155,
// 156 and 157 both. 152 is expected as the depth view of 157.
constexpr uint16_t kDepth32 = 151, kDepth24 = 152, kStencil8 = 153, kD24S8 = 155, kD32S8 = 156, kD24X8S8 = 157;
constexpr uint32_t kPattern = 2;

// An id without a descriptor counts as having no flags, so callers can test bits without a null
// check.
uint32_t FormatFlags(uint16_t format)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
    return d != nullptr ? d->flags : 0;
}

// The first colour format whose flags have `flag` as `want`, or 0.
uint16_t ColourFormat(uint32_t flag, bool want)
{
    const uint32_t special = COBJ_GPU_FORMAT_YUV | COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL;
    // The search starts at 1 because 0 is the answer for "none found". Depth, stencil and YUV
    // formats are passed over, so what comes back is usable as a plain colour attachment.
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++)
        if ((FormatFlags(id) & special) == 0 && ((FormatFlags(id) & flag) != 0) == want)
            return id;
    return 0;
}

// The modes are packed three bits each in the first descriptor word: slot 0 at bit 0, slot 1 at
// bit 3. In these tests slot 0 belongs to the depth/stencil draw and slot 1 to the colour draw; 0
// means the slot has no draw.
uint32_t SlotMode(const uint8_t *descriptor, uint32_t slot)
{
    return uint32_t(gfx_desc_get(descriptor, {0, uint8_t(3 * slot), 3}));
}

// Holds one preload state with a zeroed pass and target. A test describes the pass with Colour and
// DepthStencil, calls Prepare to turn it into decisions, programs and a memory requirement, and
// then Emit to write one view. The pass has to be filled before Prepare, and Prepare has to run
// before Emit, which sizes its memory from the state's requirement.
class PreloadTest : public BlitTest {
  protected:
    void SetUp() override
    {
        // The base set-up has to come first: the device and the fragment used below are inherited,
        // not members of this class.
        BlitTest::SetUp();
        gfx_builtin_set_layouts_init();
        compiler = std::make_unique<Compiler>(fragment);
        generator = std::make_unique<Generator>();
        memset(&state, 0, sizeof state);
        memset(&pass, 0, sizeof pass);
        memset(&target, 0, sizeof target);
        memset(descriptors, 0, sizeof descriptors);
        memset(pre_frame, 0, sizeof pre_frame);
        // Each view owns 1408 descriptor bytes and 768 pre-frame bytes, so view 1 starts at
        // offsets 1408 and 768. Descriptor() and Slot() repeat these strides and must change
        // together with them.
        for (uint32_t v = 0; v < 8; v++) {
            views[v] = {0, descriptors + 704 * 2 * v, pre_frame + 384 * 2 * v};
        }
        // Every layer and plane gets an address of its own, so a test can tell from the address
        // which record was used: layer 3 plane 0 is 0x400000, layer 2 plane 1 is 0x300001.
        for (uint32_t layer = 0; layer < 16; layer++)
            for (uint32_t p = 0; p < GFX_PLANES; p++)
                planes[layer][p] = {0x100000ull * (layer + 1) + p, 4096, 256, 0, 0};
        // The five attachments share one plane table. Colour attachments from 3 on keep the null
        // pointer from the memset, so a test that binds one of those has to give it planes first.
        for (gfx_preload_attachment *a :
             {&target.colour[0], &target.colour[1], &target.colour[2], &target.depth, &target.stencil})
            a->planes = planes;
        target.width = 100;
        target.height = 60;
        // Four different values, so that a swapped or dropped coordinate shows when the area is
        // looked for in the draw uniforms.
        const uint32_t area[4] = {4, 8, 40, 50};
        memcpy(target.area, area, sizeof area);
        frame = {device, 100, 60, views};
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, so the state is released while the generator, the
        // compiler and the device still exist.
        gfx_preload_state_release(&state);
        generator.reset();
        compiler.reset();
        BlitTest::TearDown();
    }

    // Describes colour attachment k. The word holds one 4-bit group per view, view 0 in the lowest
    // bits. As the cases below show, bit 2 of a group asks for a load and bit 1 for a clear. The
    // count grows to k + 1, so setting 0 and 2 gives a count of 3 with attachment 1 left zeroed
    // and therefore no candidate.
    void Colour(uint32_t k, uint16_t format, uint32_t word, uint8_t candidate = 1, uint8_t resolved = 0)
    {
        pass.colour[k] = {format, candidate, word, resolved};
        if (pass.colour_count <= k)
            pass.colour_count = uint8_t(k + 1);
    }
    // Marks the attachment as a candidate every time; a test that needs a non-candidate sets the
    // pass fields directly.
    void DepthStencil(uint16_t format, uint32_t depth_word, uint32_t stencil_word, uint8_t resolved = 0)
    {
        pass.depth_stencil_format = format;
        pass.depth_stencil_candidate = 1;
        pass.depth_state = depth_word;
        pass.stencil_state = stencil_word;
        pass.depth_stencil_resolved = resolved;
    }
    // Returns 0 on success and 2 when a load program can't be had. The extra bits force depth
    // (0x2) or stencil (0x4) to load whatever the state words say, provided the attachment is a
    // candidate.
    uint32_t Prepare(uint8_t samples = 1, uint8_t extra = 0)
    {
        return gfx_preload_prepare(&state, device, &pass, kPattern, samples, extra);
    }

    // Reserves exactly the state's requirement (guard bytes behind), emits
    // view `view` and checks that nothing was written past it.
    uint32_t Emit(uint32_t view, uint8_t mode_flag = 0, uint32_t *tls = nullptr)
    {
        // Both areas are replaced on each call, so pointers into an earlier emission's memory are
        // dead afterwards. They and the cursor are members so that a test can still read the
        // written bytes once this returns.
        const gfx_mem_requirements &r = state.requirement;
        gpu = std::make_unique<Area>(r.gpu_size, 0);
        arena = std::make_unique<Area>(r.arena_size, 0);
        cursor = {};
        cursor.gpu = gpu->start;
        cursor.gpu_end = gpu->End();
        cursor.arena = arena->start;
        cursor.arena_end = arena->End();
        // Stands in for the thread storage size when the caller doesn't check it.
        uint32_t local = 0;
        const uint32_t result =
            gfx_preload_emit(&state, &target, &cursor, &frame, tls != nullptr ? tls : &local, view, mode_flag);
        // The cursor checks catch an emission that advances too far, the guard checks one that
        // writes too far without advancing. Neither alone shows that the requirement was large
        // enough.
        EXPECT_LE(cursor.gpu, gpu->End());
        EXPECT_TRUE(gpu->GuardIntact()) << "written past the descriptor reservation";
        EXPECT_LE(static_cast<uint8_t *>(cursor.arena), arena->End());
        EXPECT_TRUE(arena->GuardIntact()) << "written past the last area";
        return result;
    }
    // Slots are 128 bytes apart within a view's 768, so view 1 slot 1 is at 768 + 128 = 896.
    uint8_t *Slot(uint32_t view, uint32_t slot) { return pre_frame + 384 * 2 * view + 128 * slot; }
    const uint8_t *Descriptor(uint32_t view) const { return descriptors + 704 * 2 * view; }

    std::unique_ptr<Compiler> compiler;
    std::unique_ptr<Generator> generator;
    gfx_preload_state state;
    gfx_preload_pass_desc pass;
    gfx_preload_target target;
    // Sixteen layers leave room for view plus level: the deepest lookup in the tests is view 2 at
    // level 7, which reads layer 9.
    gfx_plane planes[16][GFX_PLANES];
    gfx_preload_view_record views[8];
    gfx_preload_frame frame;
    // Eight views at the strides that SetUp hands out; shrinking either array without changing the
    // loop there would leave views pointing past the end.
    alignas(64) uint8_t descriptors[704 * 2 * 8];
    alignas(64) uint8_t pre_frame[384 * 2 * 8];
    std::unique_ptr<Area> gpu, arena;
    gfx_cmd_cursor cursor;
};

// The words ask for loads, the area is partial and both extra bits are set, yet without a
// candidate none of it may count. The later emission must then leave the cursor, the thread
// storage value, the slots and the descriptors as they were.
TEST_F(PreloadTest, NoCandidateWritesNothingAndNeedsNoMemory)
{
    Colour(0, kRgba8, 0x44444444, 0);
    Colour(1, kRgba8, 0x66666666, 0);
    pass.partial_area = 1;
    pass.depth_stencil_format = kD24S8;
    pass.depth_state = 0x44444444;
    ASSERT_EQ(Prepare(4, 0x6), 0u);
    EXPECT_EQ(state.colour_mask, 0u);
    EXPECT_EQ(state.flags, 0u) << "the extra flags count only for a depth/stencil candidate";
    EXPECT_EQ(state.colour_program, nullptr);
    EXPECT_EQ(state.depth_stencil_program, nullptr);
    const gfx_mem_requirements zero = {};
    EXPECT_EQ(memcmp(&state.requirement, &zero, sizeof zero), 0);
    EXPECT_TRUE(generator->Calls().empty());

    // A value no default would give, so a reset to zero would show as clearly as a raise.
    uint32_t tls = 77;
    EXPECT_EQ(Emit(0, 1, &tls), 0u);
    EXPECT_EQ(tls, 77u);
    EXPECT_EQ(cursor.gpu, gpu->start);
    const uint8_t empty[sizeof pre_frame] = {};
    EXPECT_EQ(memcmp(pre_frame, empty, sizeof empty), 0);
    // The zero buffer is as long as pre_frame, 6144 bytes, so the comparison covers the first 6144
    // of the 11264 descriptor bytes. That includes all 1408 bytes of view 0, the view emitted
    // here.
    EXPECT_EQ(memcmp(descriptors, empty, sizeof descriptors < sizeof empty ? sizeof descriptors : sizeof empty), 0);
}

// A word of pure clears (2) needs a draw just when the area is partial, and then the draw carries
// the clear. A 4 in a group loads in either case, even if it belongs to view 1 alone as in 0x40. A
// zero word loads under a partial area. A candidate value other than 1 rules everything out.
TEST_F(PreloadTest, ColourDecisionsFollowTheStateWordAndTheRenderArea)
{
    const struct {
        uint32_t word;
        uint8_t partial, candidate;
        bool preloaded, clear;
    } cases[] = {
        {0x22222222, 0, 1, false, false}, {0x22222222, 1, 1, true, true},   {0x44444444, 0, 1, true, false},
        {0x00000040, 0, 1, true, false},  {0x00000000, 1, 1, true, false},  {0x66666666, 1, 1, true, true},
        {0x44444444, 0, 0, false, false}, {0x44444444, 1, 2, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " partial " << int(c.partial) << " candidate "
                                        << int(c.candidate));
        // Each case starts from a released and zeroed state, so that no program, mask or
        // requirement of the previous case can satisfy the checks. Releasing has to come before
        // the memset, which wipes what the release needs.
        gfx_preload_state_release(&state);
        memset(&state, 0, sizeof state);
        memset(&pass, 0, sizeof pass);
        pass.partial_area = c.partial;
        // Attachment 0 asks for a load without being a candidate, so bit 0 of the mask has to stay
        // clear in every case.
        Colour(0, kRgba8, 0x44444444, 0);
        Colour(1, kFloat, c.word, c.candidate);
        ASSERT_EQ(Prepare(), 0u);
        EXPECT_EQ(state.colour_mask, c.preloaded ? 0x2u : 0u);
        EXPECT_EQ(state.clear[1], c.clear ? 1 : 0);
        // Formats are recorded for attachments that are not preloaded as well, because the program
        // lookup takes the whole list.
        EXPECT_EQ(state.colour_formats[1], kFloat);
        if (!c.preloaded) {
            EXPECT_EQ(state.colour_program, nullptr);
            continue;
        }
        // A clear needs 144 uniform bytes: eight colours of 16 bytes make 128, and the render area
        // adds 16. A plain load needs none.
        EXPECT_EQ(state.colour_pipeline.uniform_bytes, c.clear ? 144u : 0u);
        EXPECT_EQ(state.colour_pipeline.texture_count, 8u);
        EXPECT_EQ(state.colour_pipeline.vertex_components, 2u);
        // Asking for the same key again has to give the same pointer, so equality shows that the
        // formats, the pattern, the mask, the sample flag and the clear flags were all passed on
        // unchanged.
        EXPECT_EQ(state.colour_program,
                  gfx_glsl_get_colour_load(device, state.colour_formats, kPattern, 0x2, 0, state.clear));
        EXPECT_EQ(state.colour_blend.target_count, 8u);
        EXPECT_EQ(state.colour_blend.enabled_mask, 0x2u);
        // Eight blend targets of 16 bytes on top of a fixed 128 give at least 256 bytes; uniforms
        // and texture descriptors may add to it.
        EXPECT_GE(state.requirement.gpu_size, 128u + 16u * 8u);
        EXPECT_EQ(state.requirement.gpu_alignment % 64, 0u);
    }
}

// Mode 2 takes three conditions at once: no attachment clears, the caller passes the mode flag,
// and the view's layout flags don't forbid it. The last three rows start from the case that meets
// them all and then take away one condition at a time.
TEST_F(PreloadTest, ColourSlotModeAndUniforms)
{
    const struct {
        uint32_t word;
        uint8_t partial, mode_flag;
        uint32_t layout_flags, mode;
    } cases[] = {
        {0x22222222, 1, 1, 0, 1}, // a clear always draws in mode 1
        {0x44444444, 0, 1, 0, 2},
        {0x44444444, 0, 1, GFX_PRELOAD_FRAME_NO_SLOT_MODE_2, 1},
        {0x44444444, 0, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " flag " << int(c.mode_flag) << " layout "
                                        << c.layout_flags);
        gfx_preload_state_release(&state);
        memset(&state, 0, sizeof state);
        memset(&pass, 0, sizeof pass);
        // The slot and descriptor memory is zeroed for each case, since a leftover from the case
        // before would spoil the checks that slot 0 was not written.
        memset(descriptors, 0, sizeof descriptors);
        memset(pre_frame, 0, sizeof pre_frame);
        pass.partial_area = c.partial;
        Colour(0, kRgba8, c.word);
        ASSERT_EQ(Prepare(), 0u);
        // The view record outlives the loop round, so the flags are written for each case,
        // including those with 0.
        views[0].layout_flags = c.layout_flags;
        EXPECT_EQ(Emit(0, c.mode_flag), 1u);
        EXPECT_EQ(SlotMode(Descriptor(0), 1), c.mode);
        EXPECT_EQ(SlotMode(Descriptor(0), 0), 0u) << "no depth/stencil draw";
        EXPECT_NE(Slot(0, 1)[1] & 0x08, 0) << "slot 1 extends its quad";
        EXPECT_EQ(Slot(0, 0)[1], 0) << "slot 0 untouched";
        EXPECT_EQ(state.colour_pipeline.uniform_bytes, c.word == 0x22222222 ? 144u : 0u);
    }
}

// The descriptor word is split: its low 16 bits become view_word_b and the next 8 view_byte, so
// 0x00AB1234 gives 0x1234 and 0xAB. The size comes from the frame, not from the target's 100 by
// 60.
TEST_F(PreloadTest, ColourTexturesTakeTheViewsPlanesAndTheFramesSize)
{
    Colour(0, kRgba8, 0x44444444);
    Colour(2, kFloat, 0x44444444);
    target.colour[0].descriptor_word = 0x00AB1234;
    target.colour[2].descriptor_word = 0x00020077;
    // A nonzero first layout entry asks for sizes in whole tiles of 16: the width 33 becomes 48,
    // and the height 0 becomes 16.
    target.colour[2].layout[0] = 1;
    target.colour[2].layout_flags = 0x55;
    ASSERT_EQ(Prepare(), 0u);
    frame.width = 33;
    frame.height = 0;
    // Left uninitialised on purpose of the check: the zero aspects expected below for attachments
    // that are not preloaded have to be written by the binding itself.
    gfx_internal_texture t[GFX_PRELOAD_COLOURS];
    gfx_preload_bind_colour_views(&state, &target, &frame, 3, state.colour_mask, t);
    EXPECT_EQ(t[0].aspect, 1u);
    EXPECT_EQ(t[0].format, kRgba8);
    EXPECT_EQ(t[0].view_word_b, 0x1234u);
    EXPECT_EQ(t[0].view_byte, 0xABu);
    EXPECT_EQ(t[0].width, 33u);
    EXPECT_EQ(t[0].height, 1u) << "a zero height becomes 1";
    EXPECT_EQ(t[0].depth, 1u);
    EXPECT_EQ(t[0].surface[0].address, planes[3][0].address) << "the plane record of the view";
    EXPECT_EQ(t[0].swizzle[3], 3u);
    EXPECT_EQ(t[1].aspect, 0u) << "not preloaded";
    EXPECT_EQ(t[2].format, kFloat);
    EXPECT_EQ(t[2].width, 48u) << "rounded to whole tiles";
    EXPECT_EQ(t[2].height, 16u) << "a zero rounded size is one tile";
    EXPECT_EQ(t[2].layout_flags, 0x55u);
    for (uint32_t k = 3; k < GFX_PRELOAD_COLOURS; k++)
        EXPECT_EQ(t[k].aspect, 0u);
}

// With several views, an attachment loads for a view when that view's group has bit 2 set and bit
// 1 clear. View 1's groups 6 and 2 fail this, while 4 and C pass, which leaves attachments 2 and
// 3, the mask 0xC.
TEST_F(PreloadTest, SeveralViewsLoadOnlyWhatTheirGroupLoads)
{
    // View 1's group per attachment; view 0 loads all of them.
    const uint32_t groups[4] = {0x6, 0x2, 0x4, 0xC};
    // The shift binds before the or, so view 0's group is 4 in each word and view 1's comes from
    // the table: 0x64, 0x24, 0x44 and 0xC4.
    for (uint32_t k = 0; k < 4; k++)
        Colour(k, kRgba8, 0x4u | groups[k] << 4);
    ASSERT_EQ(Prepare(), 0u);
    EXPECT_EQ(state.colour_mask, 0xFu);
    target.view_mask = 0x3;
    EXPECT_EQ(gfx_preload_view_colours(&state, &target, 1), 0xCu);
    EXPECT_EQ(gfx_preload_view_colours(&state, &target, 0), 0xFu);
    target.view_mask = 0x2;
    EXPECT_EQ(gfx_preload_view_colours(&state, &target, 1), 0xFu) << "one view takes the whole mask";
    target.view_mask = 0;
    EXPECT_EQ(gfx_preload_view_colours(&state, &target, 1), 0xFu);

    // A view none of whose attachments loads writes nothing.
    target.view_mask = 0x3;
    // The states are changed behind Prepare's back while the colour mask stays 0xF. An emission
    // that returns 0 must therefore have filtered by view and not by the mask.
    for (uint32_t k = 0; k < 4; k++)
        state.colour_states[k] = 0x24;
    EXPECT_EQ(Emit(1, 0), 0u);
    EXPECT_EQ(SlotMode(Descriptor(1), 1), 0u);
}

// A resolved attachment is read with one sample, and the last preloaded one decides for the whole
// draw. With flags 1 then 0 the count stays 4; with 0 then 1 it drops to 1.
TEST_F(PreloadTest, TheLastPreloadedAttachmentsResolvedFlagSetsTheSampleCount)
{
    const struct {
        uint8_t resolved0, resolved1, candidate2;
        uint8_t samples;
    } cases[] = {{1, 0, 0, 4}, {0, 1, 0, 1}, {0, 0, 1, 4}, {1, 1, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.resolved0) * 100 + c.resolved1 * 10 + c.candidate2);
        gfx_preload_state_release(&state);
        memset(&state, 0, sizeof state);
        memset(&pass, 0, sizeof pass);
        Colour(0, kRgba8, 0x4, 1, c.resolved0);
        Colour(1, kRgba8, 0x4, 1, c.resolved1);
        // In both cases the candidate argument is 0 and the resolved flag 1; candidate2 merely
        // picks the state word. If this attachment counted, the sample count would drop to 1 in
        // every row.
        Colour(2, kRgba8, c.candidate2 != 0 ? 0x0u : 0x4u, 0, 1); // never preloaded
        ASSERT_EQ(Prepare(4), 0u);
        EXPECT_EQ(state.colour_pipeline.sample_count, c.samples);
        EXPECT_EQ(state.colour_program,
                  gfx_glsl_get_colour_load(device, state.colour_formats, kPattern, 0x3, c.resolved1, state.clear));
    }
}

// The result flags are 0x2 for depth and 0x4 for stencil, and a part the format lacks is dropped
// whatever its word says. Formats 156 and 157 are read through two textures, one per part, while
// 155 takes a single texture with both aspects, 6.
TEST_F(PreloadTest, DepthAndStencilPickTheirProgramAndTextures)
{
    // The table relies on these format flags, 0x80 for depth and 0x100 for stencil, so a change in
    // the format table stops the test here and not in a confusing later check.
    ASSERT_EQ(FormatFlags(kDepth32) & 0x180u, 0x80u);
    ASSERT_EQ(FormatFlags(kStencil8) & 0x180u, 0x100u);
    for (uint16_t f : {kD24S8, kD32S8, kD24X8S8})
        ASSERT_EQ(FormatFlags(f) & 0x180u, 0x180u);
    const struct {
        uint16_t format;
        uint32_t depth_word, stencil_word;
        uint32_t flags;
        uint8_t textures;
        uint16_t formats[2];
        uint8_t aspects[2];
        uint32_t uniforms;
    } cases[] = {
        {kDepth32, 0x4, 0x4, 0x2, 1, {kDepth32}, {2}, 0},
        {kDepth32, 0x2, 0x0, 0x2, 1, {kDepth32}, {2}, 24},
        {kStencil8, 0x4, 0x2, 0x4, 1, {kStencil8}, {4}, 24},
        {kD32S8, 0x4, 0x4, 0x6, 2, {kDepth32, kStencil8}, {2, 4}, 0},
        {kD24X8S8, 0x4, 0x2, 0x6, 2, {kDepth24, kStencil8}, {2, 4}, 24},
        {kD24S8, 0x4, 0x4, 0x6, 1, {kD24S8}, {6}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        gfx_preload_state_release(&state);
        memset(&state, 0, sizeof state);
        memset(&pass, 0, sizeof pass);
        memset(descriptors, 0, sizeof descriptors);
        pass.partial_area = 1;
        DepthStencil(c.format, c.depth_word, c.stencil_word);
        ASSERT_EQ(Prepare(), 0u);
        EXPECT_EQ(state.flags, c.flags);
        EXPECT_EQ(state.depth_stencil_textures, c.textures);
        EXPECT_EQ(state.depth_stencil_pipeline.texture_count, c.textures);
        // A clear of either part brings the full 24 bytes: the area's 16, then 4 for the depth
        // value and 4 for the stencil value.
        EXPECT_EQ(state.depth_stencil_pipeline.uniform_bytes, c.uniforms);
        // The flags choose which of three lookups applies; only the combined one takes the format.
        const gfx_program_variant *want =
            c.flags == 0x2   ? gfx_glsl_get_depth_load(device, kPattern, 0, state.depth_clear)
            : c.flags == 0x4 ? gfx_glsl_get_stencil_load(device, kPattern, 0, state.stencil_clear)
                             : gfx_glsl_get_depth_stencil_load(device, c.format, kPattern, 0, state.depth_clear,
                                                               state.stencil_clear);
        EXPECT_EQ(state.depth_stencil_program, want);
        EXPECT_NE(want, nullptr);
        gfx_internal_texture t[2];
        ASSERT_EQ(gfx_preload_depth_stencil_textures(&state, &target, 0, state.flags, 0, t), c.textures);
        for (uint32_t i = 0; i < c.textures; i++) {
            EXPECT_EQ(t[i].format, c.formats[i]);
            EXPECT_EQ(t[i].aspect, c.aspects[i]);
        }
        EXPECT_EQ(Emit(0), 1u);
        EXPECT_EQ(SlotMode(Descriptor(0), 0), 3u);
        EXPECT_EQ(SlotMode(Descriptor(0), 1), 0u) << "no colour draw";
        EXPECT_NE(Slot(0, 0)[1] & 0x08, 0);
    }
}

// Clear words without a partial area would normally need no draw. The extra bit makes stencil load
// anyway, as a load and not a clear, and leaves depth out, so one stencil texture remains of the
// two-part format.
TEST_F(PreloadTest, ForcedDepthOrStencilNeedsNoPartialArea)
{
    DepthStencil(kD32S8, 0x22222222, 0x22222222);
    ASSERT_EQ(Prepare(4, GFX_PRELOAD_STENCIL), 0u);
    EXPECT_EQ(state.flags, GFX_PRELOAD_STENCIL);
    EXPECT_EQ(state.stencil_clear, 0) << "no clear without a partial area";
    EXPECT_EQ(state.depth_stencil_textures, 1u);
    EXPECT_EQ(state.depth_stencil_pipeline.sample_count, 4u);
    gfx_internal_texture t[2];
    ASSERT_EQ(gfx_preload_depth_stencil_textures(&state, &target, 0, state.flags, 0, t), 1u);
    EXPECT_EQ(t[0].format, kStencil8);
    EXPECT_EQ(t[0].aspect, 4u);
}

// The binding reads the format straight from the state, so this test sets that field and needs no
// Prepare. When both parts are asked for at once, the depth record and the depth format win.
TEST_F(PreloadTest, DepthStencilViewBindingByFormatFlagsAndLevel)
{
    const struct {
        uint16_t format;
        uint8_t flags;
        uint16_t want;
    } formats[] = {
        {kD24X8S8, 4, kStencil8}, {kD24X8S8, 2, kDepth24}, {kD24X8S8, 6, kDepth24}, {kD32S8, 4, kStencil8},
        {kD32S8, 2, kDepth32},    {kD24S8, 6, kD24S8},     {kDepth32, 2, kDepth32},
    };
    target.depth.descriptor_word = 0x00010D0D;
    target.stencil.descriptor_word = 0x00025151;
    for (const auto &c : formats) {
        SCOPED_TRACE(testing::Message() << c.format << " flags " << int(c.flags));
        state.depth_stencil_format = c.format;
        gfx_internal_texture t;
        gfx_preload_bind_depth_stencil_view(&state, &t, &target, 1, c.flags, 0);
        EXPECT_EQ(t.format, c.want);
        EXPECT_EQ(t.aspect, c.flags);
        EXPECT_EQ(t.view_word_b, (c.flags & 2) != 0 ? 0x0D0Du : 0x5151u) << "depth record when F has bit 1";
    }
    state.depth_stencil_format = kDepth32;
    target.width = 100;
    target.height = 3;
    const struct {
        // The size is shifted by the level, held at 1 or more, and then rounded up to 16 if asked.
        // At level 2, 100 by 3 becomes 25 by 1, or 32 by 16 when rounded; at level 7 both sides
        // reach 1.
        uint32_t level, rounded, width, height;
    } levels[] = {{0, 0, 100, 3}, {2, 0, 25, 1}, {7, 0, 1, 1}, {2, 1, 32, 16}, {0, 1, 112, 16}};
    for (const auto &l : levels) {
        SCOPED_TRACE(l.level * 10 + l.rounded);
        target.depth.layout[0] = l.rounded;
        gfx_internal_texture t;
        gfx_preload_bind_depth_stencil_view(&state, &t, &target, 2, 2, l.level);
        EXPECT_EQ(t.width, l.width);
        EXPECT_EQ(t.height, l.height);
        EXPECT_EQ(t.depth, 1u);
        // The level is added to the view to find the plane record: view 2 at level 2 reads layer
        // 4, whose plane 1 is 0x500001.
        EXPECT_EQ(t.surface[1].address, planes[2 + l.level][1].address) << "the plane record of view plus level";
    }
}

// Mixes a clear and a load in each draw: colour 0 clears and colour 1 loads, depth clears and
// stencil loads. This makes both draws carry uniforms as well as textures within a single
// reservation.
TEST_F(PreloadTest, BothDrawsFitTheirRequirementAndRaiseTheThreadStorage)
{
    pass.partial_area = 1;
    Colour(0, kRgba8, 0x22222222);
    Colour(1, kFloat, 0x44444444);
    DepthStencil(kD32S8, 0x2, 0x4);
    ASSERT_EQ(Prepare(4), 0u);
    EXPECT_EQ(state.colour_mask, 0x3u);
    EXPECT_EQ(state.flags, 0x6u);
    for (uint32_t c = 0; c < 4; c++)
        target.clear_colours[0][c] = 0x3f800000u + c;
    target.depth_clear = 0x3f000000;
    target.stencil_clear = 0x7f;

    // Set by hand so the result doesn't depend on what the test compiler reports. The first
    // emission starts below it and is raised, the second starts above it and is left alone.
    state.tls_max = 300;
    uint32_t tls = 0;
    ASSERT_EQ(Emit(0, 1, &tls), 1u);
    EXPECT_EQ(tls, 300u) << "raised to the state's";
    EXPECT_EQ(SlotMode(Descriptor(0), 0), 3u);
    EXPECT_EQ(SlotMode(Descriptor(0), 1), 1u) << "clears draw in mode 1";
    EXPECT_GT(cursor.gpu, gpu->start);
    tls = 5000;
    ASSERT_EQ(Emit(0, 1, &tls), 1u);
    EXPECT_EQ(tls, 5000u) << "never lowered";

    // The clear values travel as the draws' uniforms: find them in what
    // was written.
    auto contains = [&](const void *bytes, size_t n) {
        // The tests don't fix where the uniforms land, so every byte offset up to the cursor is
        // tried. What is searched is the second emission, since Emit replaced the first one's
        // memory.
        for (uint8_t *p = gpu->start; p + n <= cursor.gpu; p++)
            if (memcmp(p, bytes, n) == 0)
                return true;
        return false;
    };
    // Eight colours of four words, then the area at byte 128. Attachments 1 to 7 contribute zeros
    // from the zeroed target, so the whole block has to match and not merely the one colour that
    // was set.
    uint8_t colour_uniforms[144];
    memcpy(colour_uniforms, target.clear_colours, 128);
    memcpy(colour_uniforms + 128, target.area, 16);
    // The stencil value travels with the draw although stencil is loaded here and only depth
    // clears.
    const uint32_t depth_uniforms[6] = {4, 8, 40, 50, 0x3f000000, 0x7f};
    EXPECT_TRUE(contains(colour_uniforms, sizeof colour_uniforms));
    EXPECT_TRUE(contains(depth_uniforms, sizeof depth_uniforms));
}

// The compiler is made to fail, once for a colour load and once for a depth load, so that both
// paths are seen to report 2.
TEST_F(PreloadTest, AMissingLoadProgramIsStatusTwo)
{
    compiler->status = 3;
    Colour(0, kRgba8, 0x4);
    EXPECT_EQ(Prepare(), 2u);
    EXPECT_EQ(state.colour_program, nullptr);
    gfx_preload_state_release(&state);
    memset(&state, 0, sizeof state);
    memset(&pass, 0, sizeof pass);
    pass.partial_area = 1;
    DepthStencil(kDepth32, 0x4, 0);
    EXPECT_EQ(Prepare(), 2u);
}

// ---- Colour resolve ---------------------------------------------------

class ColourResolveTest : public PreloadTest {
  protected:
    void SetUp() override
    {
        PreloadTest::SetUp();
        // Comes after the base set-up because it needs the device.
        gfx_colour_resolve_init(&resolve, device);
    }
    void TearDown() override
    {
        // Released before the base fixture takes down the compiler, the generator and the device.
        gfx_colour_resolve_release(&resolve);
        PreloadTest::TearDown();
    }
    gfx_colour_resolve resolve;
};

TEST_F(ColourResolveTest, SetUpFillsItsRequirementEvenWithoutAProgram)
{
    for (uint32_t targets : {1u, 3u, 8u}) {
        SCOPED_TRACE(targets);
        // A sample count of its own per round: a key no round compiled.
        compiler->status = 3;
        EXPECT_EQ(gfx_colour_resolve_setup(&resolve, kRgba8, 0, targets, targets == 1 ? 2 : targets == 3 ? 8 : 16), 2u);
        EXPECT_EQ(resolve.program, nullptr);
        // The draw uses 64 bytes of renderer state and 16 per blend target. The other 64 leave
        // room for aligning the start, so three targets need 176 bytes.
        EXPECT_EQ(resolve.requirement.gpu_size, 16u * targets + 128u);
        EXPECT_EQ(resolve.requirement.gpu_alignment, 64u);
        EXPECT_EQ(resolve.requirement.host_size, 0u);
        EXPECT_EQ(resolve.requirement.arena_size, 0u);
        compiler->status = 0;
        // Set up again without a release in between. The requirement has to be the same as after
        // the failed attempt: 176 for three targets, not 352.
        EXPECT_EQ(gfx_colour_resolve_setup(&resolve, kRgba8, 0, targets, 4), 0u);
        EXPECT_EQ(resolve.program, gfx_glsl_get_colour_resolve(device, kRgba8, 0, 4));
        EXPECT_EQ(resolve.requirement.gpu_size, 16u * targets + 128u) << "set, not added";
        EXPECT_EQ(resolve.blend.target_count, targets);
        // Only the first target is written, however many the blend state describes.
        EXPECT_EQ(resolve.blend.enabled_mask, 1u);
    }
}

// The resolve is set up for format 12 while the request names 40, which shows that the texture
// takes its format from the request.
TEST_F(ColourResolveTest, EmissionFillsTheDrawAndItsTexture)
{
    ASSERT_EQ(gfx_colour_resolve_setup(&resolve, kRgba8, 1, 2, 4), 0u);
    gfx_colour_resolve_request request;
    memset(&request, 0, sizeof request);
    request.width = 64;
    request.height = 32;
    request.depth = 1;
    for (uint32_t i = 0; i < 8; i++)
        request.quad[i] = float(i);
    // The request's rectangle ends outside the area, the draw's ends on its last pixel: 20 and 30
    // become 19 and 29.
    const uint32_t rect[4] = {3, 5, 20, 30};
    memcpy(request.rect, rect, sizeof rect);
    request.aspect = 1;
    request.transposed = 1;
    request.format = kFloat;
    request.view_byte = 2;
    const uint32_t conversion = 0x102;
    request.conversion = &conversion;
    request.surface[0] = {0xabc000, 1, 2, 3, 4};
    request.layout[7] = 99;
    request.layout_flags = 7;

    // Bit 1 is set for any nonzero filter, bits 0 and 1 of the incoming flags are dropped and bit
    // 2 is kept. So 0x07 without a filter gives 0x04, and 0x05 with filter 3 gives 0x06.
    const struct {
        uint8_t filter, flags_in, flags_out;
    } flags[] = {{0, 0x00, 0x00}, {1, 0x00, 0x02}, {0, 0x07, 0x04}, {3, 0x05, 0x06}};
    for (const auto &f : flags) {
        SCOPED_TRACE(int(f.filter) * 100 + f.flags_in);
        request.filter = f.filter;
        std::vector<uint8_t> memory(1024 + 64);
        // The arena stays null, which fits the requirement of zero arena bytes.
        cursor = {};
        cursor.gpu = memory.data();
        uint8_t *start = cursor.gpu;
        gfx_renderer_state rs;
        gfx_internal_draw draw;
        memset(&draw, 0, sizeof draw);
        draw.flags = f.flags_in;
        gfx_internal_texture texture;
        gfx_colour_resolve_emit(&resolve, &cursor, &frame, &request, &rs, &draw, &texture);
        EXPECT_EQ(draw.flags, f.flags_out);
        EXPECT_EQ(draw.rect[0], 3u);
        EXPECT_EQ(draw.rect[1], 5u);
        EXPECT_EQ(draw.rect[2], 19u);
        EXPECT_EQ(draw.rect[3], 29u);
        EXPECT_EQ(draw.width, frame.width);
        EXPECT_EQ(draw.height, frame.height);
        // The draw points at the request's quad, the texture and the renderer state instead of
        // copying them, so the caller has to keep all three alive until the draw has been
        // recorded.
        EXPECT_EQ(draw.vertices, request.quad);
        EXPECT_EQ(draw.transposed, 1u);
        EXPECT_EQ(draw.device, device);
        EXPECT_EQ(draw.textures, &texture);
        EXPECT_EQ(draw.renderer_state, &rs);
        EXPECT_EQ(draw.renderer_state_address % 64, 0u);
        EXPECT_EQ(draw.blend_address, draw.renderer_state_address + 64);
        EXPECT_EQ(draw.blend_target_count, 2u);
        // From the aligned start, 64 bytes of state and two blend targets of 16 bytes make 96.
        // Skipped alignment bytes come on top, which is why the end is measured from the aligned
        // address.
        EXPECT_EQ(cursor.gpu, reinterpret_cast<uint8_t *>(draw.renderer_state_address) + 64 + 16 * 2);
        EXPECT_GE(reinterpret_cast<uint8_t *>(draw.renderer_state_address), start);
        EXPECT_EQ(texture.format, kFloat);
        EXPECT_EQ(texture.view_word_b, kFloat);
        EXPECT_EQ(texture.view_byte, 2u);
        EXPECT_EQ(texture.width, 64u);
        EXPECT_EQ(texture.height, 32u);
        EXPECT_EQ(texture.depth, 1u);
        EXPECT_EQ(texture.aspect, 1u);
        EXPECT_EQ(texture.conversion, &conversion);
        EXPECT_EQ(texture.surface[0].address, 0xabc000u);
        EXPECT_EQ(texture.layout[7], 99u);
        EXPECT_EQ(texture.layout_flags, 7u);
    }
}

// ---- Tile resolve -----------------------------------------------------

class TileResolveTest : public PreloadTest {
  protected:
    void SetUp() override
    {
        PreloadTest::SetUp();
        memset(&tile, 0, sizeof tile);
        memset(&end, 0, sizeof end);
        // The formats are searched for by flag 0x10, the one that marks a source needing
        // conversion in the decision table, so the tests don't depend on particular ids.
        convert = ColourFormat(0x10, true);
        plain = ColourFormat(0x10, false);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with
        // format 0.
        ASSERT_NE(convert, 0u);
        ASSERT_NE(plain, 0u);
    }
    void TearDown() override
    {
        gfx_tile_resolve_release(&tile);
        PreloadTest::TearDown();
    }
    gfx_tile_resolve tile;
    gfx_pass_end_desc end;
    uint16_t convert = 0, plain = 0;
};

// R means the source is a candidate, not skipped and requested; D means the destination is a
// candidate and not skipped. A PQ destination under D wins in every row. Otherwise the source
// resolves into its own format if it needs conversion, except where it is an unskipped candidate
// nobody requested, which resolves nothing.
TEST_F(TileResolveTest, DecisionTable)
{
    constexpr uint16_t kDestination = 77;
    // Source: candidate, skip, requested, format needs conversion;
    // destination: candidate, skip, PQ -> resolve, PQ, 'a' / 'b' / 0 format.
    const struct {
        uint8_t ac, as, ar, x, bc, bs, bp;
        uint8_t resolve, pq;
        char format;
    } rows[] = {
        // R and D
        {1, 0, 1, 1, 1, 0, 1, 1, 1, 'b'},
        {1, 0, 1, 1, 1, 0, 0, 1, 0, 'a'},
        {1, 0, 1, 0, 1, 0, 1, 1, 1, 'b'},
        {1, 0, 1, 0, 1, 0, 0, 0, 0, 0},
        // R and not D (not a candidate, or skipped)
        {1, 0, 1, 1, 0, 0, 1, 1, 0, 'a'},
        {1, 0, 1, 1, 1, 1, 0, 1, 0, 'a'},
        {1, 0, 1, 0, 0, 0, 1, 0, 0, 0},
        {1, 0, 1, 0, 1, 1, 1, 0, 0, 0},
        // not R, D, a candidate source that was not asked for
        {1, 0, 0, 1, 1, 0, 1, 1, 1, 'b'},
        {1, 0, 0, 0, 1, 0, 1, 1, 1, 'b'},
        {1, 0, 0, 1, 1, 0, 0, 0, 0, 0},
        {1, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        // not R, D, otherwise (skipped or not a candidate)
        {1, 1, 1, 1, 1, 0, 1, 1, 1, 'b'},
        {0, 0, 1, 1, 1, 0, 0, 1, 0, 'a'},
        {2, 0, 0, 0, 1, 0, 1, 1, 1, 'b'},
        {1, 1, 0, 0, 1, 0, 0, 0, 0, 0},
        // neither
        {0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
        {1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
        {2, 0, 1, 1, 2, 0, 1, 0, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.ac) << int(r.as) << int(r.ar) << int(r.x) << " " << int(r.bc)
                                        << int(r.bs) << int(r.bp));
        const uint16_t source_format = r.x ? convert : plain;
        const gfx_tile_resolve_source a = {4, source_format, r.ac, r.as, r.ar};
        const gfx_tile_resolve_destination b = {kDestination, r.bc, r.bs, r.bp};
        // Started at 9 so that both results have to be written even when nothing is resolved.
        uint8_t resolve = 9, pq = 9;
        const uint16_t got = gfx_tile_resolve_decide(&a, &b, &resolve, &pq);
        EXPECT_EQ(resolve, r.resolve);
        EXPECT_EQ(pq, r.pq);
        EXPECT_EQ(got, r.format == 'a' ? source_format : r.format == 'b' ? kDestination : 0);
    }
}

// Without a resolving target there is no program to look up, and the last argument alone decides
// whether the pre-pass and its 128 bytes are added.
TEST_F(TileResolveTest, NoTargetsTakeNoProgramAndOnlyThePrePass)
{
    end.copied_a = 3;
    end.copied_b = 4;
    ASSERT_EQ(gfx_tile_resolve_setup(&tile, &end, device, 0), 0u);
    EXPECT_EQ(tile.program, nullptr);
    EXPECT_EQ(tile.tls_size, 0u);
    EXPECT_EQ(tile.requirement.gpu_size, 0u);
    EXPECT_EQ(tile.copied_a, 3u);
    EXPECT_EQ(tile.copied_b, 4u);
    EXPECT_EQ(tile.device, device);
    EXPECT_TRUE(generator->Calls().empty());

    memset(&tile, 0, sizeof tile);
    // A stale value, which shows that set-up writes the size and doesn't just leave a zeroed field
    // alone.
    tile.tls_size = 55;
    ASSERT_EQ(gfx_tile_resolve_setup(&tile, &end, device, 1), 0u);
    EXPECT_EQ(tile.program, nullptr);
    EXPECT_EQ(tile.tls_size, 0u);
    EXPECT_EQ(tile.requirement.gpu_size, 128u);
    EXPECT_EQ(tile.requirement.gpu_alignment, 64u);
    EXPECT_EQ(tile.pre_pass, device->builtin_programs[GFX_SHADER_DWB_SHADER_DEFAULT]);
    const uint64_t word = gfx_desc_get(tile.pre_pass_state.image, {18, 0, 16});
    EXPECT_EQ(word & 0x1e8u, 0x1e0u) << "bits 5-8 set, bit 3 clear";

    // Targets that resolve nothing are the same.
    memset(&tile, 0, sizeof tile);
    end.target_count = 2;
    // Requested but in need of no conversion, with a destination that is not PQ: the decision
    // gives nothing. The two targets still count towards the blend space, 128 + 32 = 160 bytes.
    end.sources[0] = {4, plain, 1, 0, 1};
    end.destinations[0] = {plain, 1, 0, 0};
    ASSERT_EQ(gfx_tile_resolve_setup(&tile, &end, device, 1), 0u);
    EXPECT_EQ(tile.program, nullptr);
    EXPECT_EQ(tile.requirement.gpu_size, 128u + 16u * 2);
    EXPECT_TRUE(generator->Calls().empty());
}

// The three sources have different sample counts, so the program key shows which one was used.
// Target 2 has 16 but doesn't resolve, which leaves the 8 of target 1.
TEST_F(TileResolveTest, ResolveProgramFormatsAndBlend)
{
    end.target_count = 3;
    end.sources[0] = {2, convert, 1, 0, 1}; // into its own format
    end.sources[1] = {8, plain, 1, 0, 1};   // through a PQ destination of 266
    end.destinations[1] = {GFX_BLEND_FORMAT_FORCED_SHADER, 1, 0, 1};
    end.sources[2] = {16, plain, 0, 0, 0}; // nothing
    ASSERT_EQ(gfx_tile_resolve_setup(&tile, &end, device, 0), 0u);
    EXPECT_EQ(tile.resolve_mask, 0x3u);
    EXPECT_EQ(tile.pq_mask, 0x2u);
    EXPECT_EQ(tile.formats[0], convert);
    EXPECT_EQ(tile.formats[1], GFX_BLEND_FORMAT_FORCED_SHADER) << "the program still gets 266";
    EXPECT_EQ(tile.formats[2], 0u);
    const uint32_t pattern = cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(8));
    EXPECT_EQ(tile.program, gfx_glsl_get_tile_resolve(device, tile.formats, 0x3, pattern))
        << "the last resolving target's samples";
    EXPECT_EQ(tile.requirement.gpu_size, 128u + 16u * 3);
    EXPECT_EQ(tile.blend.target_count, 3u);
    EXPECT_EQ(tile.blend.enabled_mask, 0x3u);
    // The forced format is swapped for the blend state alone; the program key above keeps the
    // original id.
    EXPECT_EQ(tile.blend.targets[1].format, cobj_gpu_format_make_format(101, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0))
        << "the blend unit sees 101";
    EXPECT_EQ(tile.blend.targets[0].format,
              cobj_gpu_format_make_format(convert, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0));
}

// Target 0 resolves through its PQ destination and target 1 into its own format, so the resolve
// mask is 0x3 and the PQ mask 0x1. Transfers 2 and 3 then pick different generated shaders for the
// same masks.
TEST_F(TileResolveTest, TransferKindsTakeThePqProgramsWithoutAPattern)
{
    end.target_count = 2;
    end.sources[0] = {4, plain, 1, 0, 1};
    end.destinations[0] = {kRgba8, 1, 0, 1};
    end.sources[1] = {4, convert, 1, 0, 1};
    for (uint8_t transfer : {2, 3}) {
        SCOPED_TRACE(transfer);
        gfx_tile_resolve_release(&tile);
        memset(&tile, 0, sizeof tile);
        end.transfer = transfer;
        ASSERT_EQ(gfx_tile_resolve_setup(&tile, &end, device, 0), 0u);
        EXPECT_EQ(tile.transfer, transfer);
        EXPECT_EQ(tile.program, gfx_glsl_get_tile_resolve_pq(device, tile.formats, 0x3, transfer, 0x1));
        const GenCall last = generator->Last();
        EXPECT_EQ(int(last.kind),
                  transfer == 2 ? int(GFX_GLSL_TILE_RESOLVE_PQ_SRGB) : int(GFX_GLSL_TILE_RESOLVE_PQ_GAMMA22));
    }
    compiler->status = 3;
    gfx_tile_resolve_release(&tile);
    memset(&tile, 0, sizeof tile);
    // Back at transfer 0 the program depends on the samples again. The last resolving target now
    // has 2, a key not compiled earlier in this test, so the lookup has to compile and meets the
    // failing compiler.
    end.transfer = 0;
    end.sources[1].sample_count = 2;
    EXPECT_EQ(gfx_tile_resolve_setup(&tile, &end, device, 0), 2u) << "no resolve program";
    EXPECT_EQ(tile.program, nullptr);
}

} // namespace

// The mipmap helper: variant selection with its offsets, the plan of a
// request, and the passes of every level over real command memory: their
// vertex data, programs, renderer states, slots and barrier jobs.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "compiler/vbs2/vexa_vbs2_chunks.h"
#include "gfx/blit/vexa_blit_builtin.h"
#include "gfx/blit/vexa_blit_mipmap.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_cmd_blit.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "tests/gfx/blit/blit_draw_fixture.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

using blit_draw_test::FragmentProgram;

// The format number a request gets unless a test passes another. With it bit 3 of the variant
// index stays clear, unlike with 110, 117 and 131 in the table below.
constexpr uint16_t kRgba8 = 12;

// The index is a sum of bits: 1 for a depth above 1, 2 for an odd width, 4 for an odd height and 8
// for the formats 110, 117 and 131. A 5 x 3 x 3 source in format 117 sets all four and gives 15. A
// size of 1 does not count as odd: 1 x 5 gives 4, not 6.
TEST(MipmapVariantTest, OddSizesDepthAndFloatFormatsPickTheirVariant)
{
    // For an odd size n the expected offset equals (n + 1) / (2 * n * n): 8 / 98 = 0.0816327 for
    // 7, 6 / 50 = 0.12 for 5, and 4 / 18 = 0.2222 for 3, which the rows with a 3 write as (1 - 1 /
    // 9) * 0.25.
    const struct {
        uint32_t w, h, d;
        uint16_t format;
        uint32_t index;
        float x, y; // expected offsets, -1: left alone
    } cases[] = {
        {5, 4, 1, kRgba8, 2, 0.12f, -1},
        {2, 2, 1, kRgba8, 0, -1, -1},
        {7, 4, 1, kRgba8, 2, 0.0816327f, -1},
        {1, 5, 1, kRgba8, 4, -1, 0.12f},
        {1, 1, 1, kRgba8, 0, -1, -1},
        {8, 8, 2, 131, 9, -1, -1},
        {4, 4, 1, 110, 8, -1, -1},
        {4, 4, 1, 117, 8, -1, -1},
        {5, 3, 3, 117, 15, 0.12f, float((1 - 1 / 9.0) * 0.25)},
        {3, 2, 1, kRgba8, 2, float((1 - 1 / 9.0) * 0.25), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.d << " " << c.format);
        // Filled with a value no offset can take, so that a component the call leaves alone still
        // reads -1 afterwards. A caller must therefore not expect zeros for an even size.
        float offset[2] = {-1, -1};
        EXPECT_EQ(gfx_mipmap_variant(c.w, c.h, c.d, c.format, offset), c.index);
        EXPECT_NEAR(offset[0], c.x, 1e-6);
        EXPECT_NEAR(offset[1], c.y, 1e-6);
    }
    // The array turns a variant index into the identifier of a built-in program, which is also its
    // slot in the device. The numbers follow no order, so code has to go through the array rather
    // than compute an identifier.
    EXPECT_EQ(gfx_mipmap_shader_ids[2], 74u);
    EXPECT_EQ(gfx_mipmap_shader_ids[4], 62u);
    EXPECT_EQ(gfx_mipmap_shader_ids[9], 65u);
    EXPECT_EQ(gfx_mipmap_shader_ids[15], 69u);
}

// The table's mipmap entries name "texcoord", "tex" and, for odd sizes,
// the "offset" block preloaded into the registers they read; each source
// is the variant its identifier stands for.
TEST(MipmapShaderTest, EntriesCarryTheirInterfaceAndSource)
{
    // Indexed by the odd bits computed below. The block holds x at byte 0 and y at byte 4, and a
    // program preloads just the part it reads: width alone takes 4 bytes from 0, height alone 4
    // bytes from 4, both take all 8. The destination register offset is 0 in each case.
    const struct {
        uint32_t reg, uni, size;
    } preloads[4] = {{0, 0, 0}, {0, 0, 4}, {0, 4, 4}, {0, 0, 8}};
    for (uint32_t v = 0; v < GFX_MIPMAP_VARIANTS; v++) {
        const uint32_t id = gfx_mipmap_shader_ids[v];
        SCOPED_TRACE(id);
        const gfx_builtin_program_entry *entry = nullptr;
        // The table is searched by identifier, since a position in it need not equal the
        // identifier stored there.
        for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
            if (gfx_builtin_program_table[i].id == id)
                entry = &gfx_builtin_program_table[i];
        ASSERT_NE(entry, nullptr);
        const cmpbe_chunk_CMMN &c = entry->binary->cfra->cmmn;
        ASSERT_EQ(c.sinp.count, 1u);
        // The name is compared through its stored size, so the check does not depend on a
        // terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.sinp.symb[0].name.data), c.sinp.symb[0].name.size),
                  "texcoord");
        EXPECT_EQ(c.sinp.symb[0].flags, 0x24u);
        EXPECT_EQ(c.sinp.symb[0].type.tpge->vector_size, 4u);
        EXPECT_EQ(c.sinp.symb[0].type.tpge->stride, 16u);
        ASSERT_EQ(c.ssmp.count, 1u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.ssmp.symb[0].name.data), c.ssmp.symb[0].name.size),
                  "tex");
        EXPECT_EQ(c.ssmp.symb[0].flags, 0xa4u);
        // Bit 0 of the variant decides the sampler's kind, the same bit that decides below whether
        // the source must contain sampler3D.
        EXPECT_EQ(c.ssmp.symb[0].type.tpsa->kind, (v & 1u) != 0 ? 6u : 5u);
        // Drops the depth bit and masks off the format bit: variant 15 gives 7 & 3 = 3, variant 9
        // gives 4 & 3 = 0. Zero means the program has no offset block at all, so neither a uniform
        // nor a preload may appear.
        const uint32_t odd = (v >> 1) & 3u; // 1 width, 2 height, 3 both
        ASSERT_EQ(c.nof_ebin, 1u);
        const cmpbe_chunk_EBIN &b = c.ebin[0];
        if (odd == 0) {
            EXPECT_EQ(c.suni.count, 0u);
            EXPECT_EQ(b.nof_rloc, 0u);
        } else {
            ASSERT_EQ(c.suni.count, 1u);
            EXPECT_EQ(c.suni.symb[0].address, 0xa0000u);
            EXPECT_EQ(c.suni.symb[0].type.tpib->stride, 8u);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.suni.symb[0].type.tpib->tpse[0].name.data),
                                  c.suni.symb[0].type.tpib->tpse[0].name.size),
                      "offset");
            // Ten empty entries come before the one that counts: entry 10 holds the two floats of
            // the offset, 8 bytes, equal to the stride of the block checked above.
            ASSERT_EQ(c.ubuf.count, 11u);
            for (uint32_t k = 0; k < 11; k++)
                EXPECT_EQ(c.ubuf.sizes[k], k == 10 ? 8u : 0u) << k;
            ASSERT_EQ(b.nof_rloc, 1u);
            EXPECT_EQ(b.rloc[0].reg_offset, preloads[odd].reg);
            EXPECT_EQ(b.rloc[0].uni_offset, preloads[odd].uni);
            EXPECT_EQ(b.rloc[0].size, preloads[odd].size);
        }
        // The text ties each index bit to the source: bit 0 to the 3D sampler, bits 1 and 2 to the
        // use of offset.x and offset.y, bit 3 to the highp output. Each is compared both ways, so
        // a feature in a variant that should lack it fails too.
        char text[GFX_BUILTIN_SOURCE_MAX];
        ASSERT_GT(gfx_builtin_source(id, text, sizeof text), 0u);
        const std::string source(text);
        EXPECT_EQ(source.find("sampler3D") != std::string::npos, (v & 1u) != 0) << source;
        EXPECT_EQ(source.find("offset.x") != std::string::npos, (odd & 1u) != 0) << source;
        EXPECT_EQ(source.find("offset.y") != std::string::npos, (odd & 2u) != 0) << source;
        EXPECT_EQ(source.find("out highp vec4") != std::string::npos, (v & 8u) != 0) << source;
    }
}

// Requests over a command buffer whose device's mipmap slots hold test
// programs.
class MipmapTest : public GfxCmdTest {
  protected:
    // The order matters. The base sets up the context that supplies the device, the slots are
    // saved before they are overwritten, and the helper is initialised last because it sizes a
    // pass from the programs it finds in the slots.
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        device = bc.device;
        ASSERT_NE(device, nullptr);
        gfx_builtin_set_layouts_init();
        memcpy(saved, device->builtin_programs, sizeof saved);
        for (uint32_t v = 0; v < GFX_MIPMAP_VARIANTS; v++) {
            // Each program is allocated on its own because the device keeps a pointer into it. The
            // vector may move its elements while it grows, but the variants stay where they are.
            programs.emplace_back(new FragmentProgram());
            device->builtin_programs[gfx_mipmap_shader_ids[v]] = &programs.back()->variant;
        }
        helper.reset(new gfx_mipmap_helper());
        gfx_mipmap_init(helper.get(), device, 0);
    }

    // The helper goes first, while its device still holds the test programs. The slots are then
    // restored before the base takes its context down, so the device is not left pointing into
    // programs that die with the fixture.
    void TearDown() override
    {
        gfx_mipmap_release(helper.get());
        memcpy(device->builtin_programs, saved, sizeof saved);
        GfxCmdTest::TearDown();
    }

    // Views of every level and layer, each at an address of its own with a
    // slice stride of 0x100.
    gfx_mipmap_request Request(uint32_t w, uint32_t h, uint32_t d, uint32_t layers, uint32_t levels,
                               uint16_t format = kRgba8)
    {
        // Views are ordered layer by layer with the levels of a layer side by side, so level l of
        // layer j is element j * levels + l. With 3 levels, level 1 of layer 2 is element 7, at
        // 0x170000. The request points into these vectors, so a second call to Request makes the
        // earlier request unusable.
        views.assign(size_t(layers) * levels, gfx_surface_view());
        pointers.clear();
        for (size_t i = 0; i < views.size(); i++) {
            memset(&views[i], 0, sizeof views[i]);
            views[i].planes[0].address = 0x100000 + 0x10000 * i;
            views[i].planes[0].layer_stride = 0x100;
            pointers.push_back(&views[i]);
        }
        gfx_mipmap_request r = {};
        r.surfaces = pointers.data();
        r.width = w;
        r.height = h;
        r.depth = d;
        r.layer_count = layers;
        r.level_count = levels;
        r.format = format;
        r.view_byte = 1;
        return r;
    }

    const gfx_program_variant *Program(uint32_t variant) const { return &programs[variant]->variant; }

    gfx_device *device = nullptr;
    gfx_program_variant *saved[GFX_BUILTIN_PROGRAM_COUNT] = {};
    std::vector<std::unique_ptr<FragmentProgram>> programs;
    std::unique_ptr<gfx_mipmap_helper> helper;
    std::vector<gfx_surface_view> views;
    std::vector<const gfx_surface_view *> pointers;
};

// A request takes one pass per layer and destination slice for each level after the first, and the
// depth halves down to 1. For 8 x 8 x 4 with five levels that is 2 + 1 + 1 + 1 = 5. The helper is
// reused for all rows, so the exact products also show that planning starts its total anew instead
// of adding to the last one.
TEST_F(MipmapTest, ThePlanCountsPassesAndScalesThePerPassRequirement)
{
    const struct {
        uint32_t w, h, d, layers, levels;
        uint32_t passes;
    } cases[] = {
        {8, 8, 8, 1, 4, 7},    // 4 + 2 + 1 slices
        {16, 16, 1, 6, 3, 12}, // two levels of six layers
        {5, 4, 1, 1, 3, 2},
        {16, 16, 1, 4, 1, 0}, // one level: nothing
        {8, 8, 4, 1, 5, 2 + 1 + 1 + 1},
    };
    const gfx_mem_requirements one = helper->per_pass;
    ASSERT_GE(one.gpu_alignment, 64u);
    ASSERT_GT(one.gpu_size, 264u + 144u);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.d << " " << c.layers << " " << c.levels);
        const gfx_mipmap_request r = Request(c.w, c.h, c.d, c.layers, c.levels);
        ASSERT_EQ(gfx_mipmap_plan(helper.get(), &r), 0u);
        EXPECT_EQ(helper->pass_count, c.passes);
        const gfx_mem_requirements total = gfx_mipmap_requirement(helper.get());
        EXPECT_EQ(total.gpu_size, one.gpu_size * c.passes);
        EXPECT_EQ(total.host_size, one.host_size * c.passes);
        // A plan without passes asks for no alignment either, so its whole requirement is zero.
        EXPECT_EQ(total.gpu_alignment, c.passes != 0 ? one.gpu_alignment : 0u);
        // Preparing goes beyond planning: it is given the command buffer's chains and adds host
        // memory for a chain record. The totals from the plan must be read before this call.
        ASSERT_EQ(gfx_mipmap_prepare(helper.get(), &r, cb.chains), 0u);
        EXPECT_GE(gfx_mipmap_requirement(helper.get()).host_size, total.host_size + sizeof(gfx_job_chain))
            << "a chain record";
    }
    EXPECT_EQ(helper->target_format, kRgba8);
}

// The total is a pass count times one fixed size, whatever variants the levels pick, so that size
// has to fit the largest of them. One larger program in any tested slot must raise it by exactly
// the difference between the two draws.
TEST_F(MipmapTest, EveryPassReservesTheLargestDrawOfTheSixteenPrograms)
{
    // One variant with a constant block takes more descriptor memory.
    FragmentProgram big(0, std::vector<uint8_t>(256, 1));
    gfx_mem_requirements small_draw = {}, big_draw = {};
    gfx_pipeline_descriptor_size(&helper->pipeline.main_draw.desc, &small_draw, Program(0));
    gfx_pipeline_descriptor_size(&helper->pipeline.main_draw.desc, &big_draw, &big.variant);
    // Without a real difference in size the comparison in the loop would hold trivially.
    ASSERT_GT(big_draw.gpu_size, small_draw.gpu_size);
    for (uint32_t v : {5u, 15u}) {
        SCOPED_TRACE(v);
        // The slot must be changed before the new helper is initialised, as that is when the sizes
        // are taken. The fixture's helper was initialised with the small programs and serves as
        // the reference.
        device->builtin_programs[gfx_mipmap_shader_ids[v]] = &big.variant;
        std::unique_ptr<gfx_mipmap_helper> other(new gfx_mipmap_helper());
        gfx_mipmap_init(other.get(), device, 0);
        EXPECT_EQ(other->per_pass.gpu_size - helper->per_pass.gpu_size, big_draw.gpu_size - small_draw.gpu_size);
        EXPECT_EQ(other->per_pass.gpu_alignment, helper->per_pass.gpu_alignment);
        gfx_mipmap_release(other.get());
        // Puts the small program back so that the next round has one large program again, and so
        // that the slot does not outlive the local it points to.
        device->builtin_programs[gfx_mipmap_shader_ids[v]] = &programs[v]->variant;
    }
}

TEST_F(MipmapTest, AMissingProgramStopsTheRequestBeforeAnythingIsRecorded)
{
    // 5 x 4 needs WODD at level 1; without it nothing is planned.
    device->builtin_programs[74] = nullptr;
    // Level 1 is reduced from level 0, so the width of 5 selects variant 2, identifier 74, at the
    // very first pass. The empty chain list and the zero total show that the programs are checked
    // before memory is planned.
    const gfx_mipmap_request r = Request(5, 4, 1, 1, 3);
    EXPECT_EQ(gfx_mipmap_record(helper.get(), &cb, &r), 2u);
    EXPECT_TRUE(Chains().empty());
    EXPECT_EQ(helper->total.gpu_size, 0u);
    // An even texture does not need it.
    const gfx_mipmap_request even = Request(8, 8, 1, 1, 4);
    // The same helper works again after the refusal. The sources are 8 x 8, 4 x 4 and 2 x 2, all
    // variant 0, so the empty slot 74 is not needed.
    EXPECT_EQ(gfx_mipmap_record(helper.get(), &cb, &even), 0u);
    EXPECT_EQ(Chains().size(), 1u);
}

TEST_F(MipmapTest, EveryPassIsABarrierFragmentJobOfOneChain)
{
    const struct {
        uint32_t w, h, d, layers, levels;
        size_t jobs;
    } cases[] = {
        {8, 8, 8, 1, 4, 7},
        {16, 16, 1, 6, 3, 12},
        {5, 4, 1, 1, 3, 2},
        {16, 16, 1, 4, 1, 0},
    };
    // A running total, because the requests share one command buffer and its chain keeps growing:
    // 7, 19, 21, and still 21 after the request with a single level.
    size_t jobs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jobs);
        const gfx_mipmap_request r = Request(c.w, c.h, c.d, c.layers, c.levels);
        const uint8_t *before = GpuCursor();
        ASSERT_EQ(gfx_mipmap_record(helper.get(), &cb, &r), 0u);
        jobs += c.jobs;
        const std::vector<gfx_job_chain *> chains = Chains();
        if (jobs == 0) {
            EXPECT_TRUE(chains.empty());
            EXPECT_EQ(GpuCursor(), before) << "one level records nothing";
            continue;
        }
        ASSERT_EQ(chains.size(), 1u) << "the stream's chain takes every request";
        EXPECT_EQ(chains[0]->kind, GFX_CHAIN_FRAGMENT);
        EXPECT_NE(chains[0]->stream_mask & 8u, 0u);
        const std::vector<uint8_t *> all = Jobs(chains[0]);
        ASSERT_EQ(all.size(), jobs);
        // A level samples the one before it, so its jobs may not overtake those that write their
        // source. The barrier is therefore checked on each job and not just on the first of a
        // level.
        for (const uint8_t *job : all) {
            EXPECT_EQ(Kind(job), GFX_JOB_FRAGMENT);
            EXPECT_EQ(job[16], 0x13u);
            EXPECT_EQ(gfx_desc_get(job, GFX_JOB_BARRIER), 1u);
            EXPECT_EQ(gfx_desc_get(job, GFX_JOB_DEPENDENCY1), 1u);
        }
    }
}

// The command buffer's generation builds the request from the view: on
// its stack for a few subresources, from its allocator for many.
TEST_F(MipmapTest, TheCommandBufferRecordsAViewsLevelsAndLayers)
{
    // The jobs are the layers times the levels after the first: 4 * 2 = 8 and 70 * 1 = 70. The
    // chain is shared here as well, so it holds 78 jobs after the second row.
    const struct {
        uint32_t layers, levels;
        size_t jobs;
    } cases[] = {
        {4, 3, 8},   // 12 subresources
        {70, 2, 70}, // 140: more than the stack holds
    };
    size_t jobs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layers);
        std::vector<gfx_surface_desc> surfaces(size_t(c.layers) * c.levels);
        std::vector<gfx_surface_desc *> list;
        for (size_t i = 0; i < surfaces.size(); i++) {
            memset(&surfaces[i], 0, sizeof surfaces[i]);
            surfaces[i].depth = 1;
            surfaces[i].colour.planes[0].address = 0x100000 + 0x1000 * i;
            list.push_back(&surfaces[i]);
        }
        gfx_image_view view = {};
        view.format = kRgba8;
        view.width = view.height = 16;
        view.levels = c.levels;
        view.range.layer_count = c.layers;
        view.surfaces = list.data();
        view.surface_count = uint32_t(list.size());
        ASSERT_EQ(gfx_cmd_generate_mipmaps(&cb, &view, 0), 0u);
        jobs += c.jobs;
        const std::vector<gfx_job_chain *> chains = Chains();
        ASSERT_EQ(chains.size(), 1u);
        EXPECT_EQ(Jobs(chains[0]).size(), jobs);
        // A view missing subresources records nothing.
        view.surface_count -= 1;
        // With 11 surfaces for 4 layers of 3 levels the call returns 3, and the unchanged job
        // count shows that it refused before adding a pass.
        EXPECT_EQ(gfx_cmd_generate_mipmaps(&cb, &view, 0), 3u);
        EXPECT_EQ(Jobs(Chains()[0]).size(), jobs);
    }
}

// The stages one by one over one reservation of the request's total.
class MipmapStageTest : public MipmapTest {
  protected:
    // Does by hand what recording a request needs before its first level. Preparing comes first
    // because it fixes the total that is then reserved in one piece, and the cursor hands that
    // memory out to the levels and passes. Cursor and level state are cleared because a test may
    // begin a second request.
    void Begin(const gfx_mipmap_request &r)
    {
        ASSERT_EQ(gfx_mipmap_prepare(helper.get(), &r, cb.chains), 0u);
        total = gfx_mipmap_requirement(helper.get());
        cursor = {};
        cursor.memory = &mem;
        cursor.context = &bc;
        ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &total), 0u);
        start = cursor.gpu;
        memset(&level, 0, sizeof level);
        gfx_mipmap_build_target(helper.get(), &level, &r);
    }

    // Starts destination level i. The sizes passed in are those of its source, level i - 1. Call
    // it before emitting any pass of that level, since it selects the program, renderer state and
    // rectangle the passes use.
    void Level(const gfx_mipmap_request &r, uint32_t i, uint32_t w, uint32_t h, uint32_t d)
    {
        const uint32_t source[3] = {w, h, d};
        for (uint32_t k = 0; k < 3; k++) {
            level.source[k] = source[k];
            // Half the source rounded down, but at least 1: 5 x 4 x 1 becomes 2 x 2 x 1.
            level.destination[k] = source[k] >> 1 != 0 ? source[k] >> 1 : 1;
        }
        gfx_mipmap_begin_level(helper.get(), &level, &cursor, &r, i);
    }

    // Checks that the passes stayed inside the reserved GPU memory, then commits both streams up
    // to where the cursor stopped. A test that begins a second request calls this first.
    void End()
    {
        EXPECT_LE(cursor.gpu, start + total.gpu_size) << "within the reservation";
        gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu);
        gfx_cmd_stream_commit(&mem.host_stream, cursor.host);
    }

    gfx_mem_requirements total = {};
    gfx_cmd_cursor cursor = {};
    uint8_t *start = nullptr;
    // Holds no defined contents until Begin clears it. It then carries over from level to level,
    // which is why values a level does not set are still those of an earlier one.
    gfx_mipmap_level_state level;
};

TEST_F(MipmapStageTest, OddLevelsTakeTheirOffsetsAndCoordinates)
{
    const gfx_mipmap_request r = Request(5, 4, 1, 1, 3);
    Begin(r);
    EXPECT_EQ(level.texture.format, kRgba8);
    EXPECT_EQ(level.texture.aspect, 1u);
    EXPECT_EQ(level.draw.flags, GFX_INTERNAL_DRAW_SAMPLER_BIT0);

    Level(r, 1, 5, 4, 1);
    EXPECT_EQ(level.program, Program(2)) << "WODD";
    EXPECT_FLOAT_EQ(level.offset[0], 0.12f);
    EXPECT_EQ(level.texture.surface[0].address, views[0].planes[0].address) << "reads level 0";
    EXPECT_EQ(level.texture.width, 5u);
    // The corners are inclusive, so the 2 x 2 destination ends at 1, 1.
    const uint32_t rect[4] = {0, 0, 1, 1};
    EXPECT_EQ(memcmp(level.rect, rect, sizeof rect), 0);
    const uint64_t first_state = level.draw.renderer_state_address;
    EXPECT_NE(first_state, 0u);
    gfx_fbd_result result;
    gfx_mipmap_emit_pass(helper.get(), &level, &cursor, &r, 1, 0, &result);
    // Four vertices of x, y and two depth coordinates, both 0.5 for a flat source. The odd width
    // moves x inwards by 1 / (2 * 5 * 5) = 0.02 at either edge, while the even height keeps y at 0
    // and 1.
    const float expected[16] = {0.02f, 0, 0.5f, 0.5f, 0.98f, 0, 0.5f, 0.5f, 0.02f, 1, 0.5f, 0.5f, 0.98f, 1, 0.5f, 0.5f};
    for (uint32_t k = 0; k < 16; k++)
        EXPECT_FLOAT_EQ(level.vertices[k], expected[k]) << k;
    const uint8_t *fbd = reinterpret_cast<const uint8_t *>(result.descriptor);
    EXPECT_EQ(gfx_desc_get(fbd, {0, 3, 3}), 1u) << "slot 1 draws";
    EXPECT_EQ(gfx_desc_get(fbd, {0, 0, 3}), 0u) << "nothing preloaded";
    EXPECT_NE(gfx_internal_slot_descriptor(&result, 1)[0] & 0x2u, 0u) << "the draw is emitted";

    // Level 2 from 2 x 2: DEFAULT, with a renderer state of its own; the
    // offset it does not read stays.
    Level(r, 2, 2, 2, 1);
    EXPECT_EQ(level.program, Program(0));
    EXPECT_FLOAT_EQ(level.offset[0], 0.12f);
    // The program changed from variant 2 to variant 0, and a renderer state belongs to one
    // program, so the earlier address cannot be reused.
    EXPECT_NE(level.draw.renderer_state_address, first_state);
    EXPECT_EQ(level.texture.surface[0].address, views[1].planes[0].address) << "reads level 1";
    gfx_mipmap_emit_pass(helper.get(), &level, &cursor, &r, 2, 0, &result);
    // The inset of 0.02 from level 1 is gone: the vertex data is computed again for each level.
    EXPECT_FLOAT_EQ(level.vertices[0], 0);
    EXPECT_FLOAT_EQ(level.vertices[5], 0);
    End();
}

TEST_F(MipmapStageTest, ThreeDimensionalPassesTakeSlicePairsAndMovedDestinations)
{
    const gfx_mipmap_request r = Request(8, 8, 8, 1, 4);
    Begin(r);
    Level(r, 1, 8, 8, 8);
    EXPECT_EQ(level.program, Program(1)) << "T3D";
    EXPECT_EQ(level.texture.depth, 8u);
    // Destination slice j is made from source slices 2j and 2j + 1, and the pair holds their
    // centres: (2j + 0.5) / 8 and (2j + 1.5) / 8. Slice 1 gives 0.3125 and 0.4375. The four
    // vertices carry the same pair, so interpolation across the rectangle leaves it constant.
    const float pairs[4][2] = {{0.0625f, 0.1875f}, {0.3125f, 0.4375f}, {0.5625f, 0.6875f}, {0.8125f, 0.9375f}};
    for (uint32_t j = 0; j < 4; j++) {
        SCOPED_TRACE(j);
        gfx_fbd_result result;
        gfx_mipmap_emit_pass(helper.get(), &level, &cursor, &r, 1, j, &result);
        for (uint32_t v = 0; v < 4; v++) {
            EXPECT_FLOAT_EQ(level.vertices[4 * v + 2], pairs[j][0]);
            EXPECT_FLOAT_EQ(level.vertices[4 * v + 3], pairs[j][1]);
        }
    }
    // The odd depth 3 of a 6 x 6 x 3 level averages around its footprint.
    const gfx_mipmap_request odd = Request(6, 6, 3, 1, 2);
    End();
    Begin(odd);
    Level(odd, 1, 6, 6, 3);
    gfx_fbd_result result;
    gfx_mipmap_emit_pass(helper.get(), &level, &cursor, &odd, 1, 0, &result);
    // For a depth of 3, q is 1 / (2 * 3 * 3), which puts the two coordinates at about 0.2778 and
    // 0.7222. A linear sample at the first weighs slices 0 and 1 by 2/3 and 1/3, the second
    // mirrors it over slices 2 and 1, and their mean gives each slice one third.
    const double q = 1 / 18.0;
    EXPECT_FLOAT_EQ(level.vertices[2], float(q * 0.75 + (1 - q) * 0.25));
    EXPECT_FLOAT_EQ(level.vertices[3], float(q * 0.25 + (1 - q) * 0.75));
    End();
}

TEST_F(MipmapStageTest, ArrayLayersShareTheLevelsVertexDataAndState)
{
    const gfx_mipmap_request r = Request(16, 16, 1, 6, 3);
    Begin(r);
    uint64_t state = 0;
    for (uint32_t i = 1; i < 3; i++) {
        SCOPED_TRACE(i);
        // The source of level i has the size of level i - 1: 16 for level 1 and 8 for level 2.
        Level(r, i, 16 >> (i - 1), 16 >> (i - 1), 1);
        EXPECT_EQ(level.program, Program(0));
        // Both levels take DEFAULT: its renderer state is written once.
        if (i == 1)
            state = level.draw.renderer_state_address;
        EXPECT_EQ(level.draw.renderer_state_address, state);
        for (uint32_t j = 0; j < 6; j++) {
            gfx_fbd_result result;
            gfx_mipmap_emit_pass(helper.get(), &level, &cursor, &r, i, j, &result);
            // Layer j reads level i - 1 of layer j.
            EXPECT_EQ(level.texture.surface[0].address, views[(i - 1) + 3 * j].planes[0].address);
            if (j == 0) {
                EXPECT_FLOAT_EQ(level.vertices[4], 1);
                // A mark in the x of the second vertex. It survives passes 1 to 5, so the first
                // layer's pass alone writes the vertex data. At the next level the value is 1
                // again, which shows that the data is renewed per level.
                level.vertices[4] = 42; // later layers leave the vertex data alone
            } else {
                EXPECT_FLOAT_EQ(level.vertices[4], 42);
            }
        }
    }
    End();
}

} // namespace

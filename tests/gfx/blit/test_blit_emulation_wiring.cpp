// The tessellation and geometry chains as a draw records them: the
// descriptions their passes read, the storage buffers and uniforms each
// pass is given, the shared attribute descriptors, and the order and
// waits the job sorter gives the chain's jobs.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <utility>
#include <vector>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_draw_emit.h"
#include "gfx/draw/vexa_gfx_draw_passes.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Address;
using gfx_test::Get;
using gfx_test::Ptr;

using Binding = std::pair<uint64_t, uint32_t>;

// Records real passes into the fixture's memory and reads the bytes back. SetUp fills the pass
// context with distinct addresses and counts that the tests later look for. A test then calls
// Tessellation(), or prepares the pipeline itself, calls an emit function and follows the pointers
// in the recorded jobs. The order matters: preparing decides which passes exist, and the
// description pointers are valid only after the emit.
class BlitEmulationWiringTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        // The chain's passes bind these tables by their device addresses, so they have to exist
        // before anything is recorded.
        ASSERT_EQ(gfx_tess_tables_build(&device->tess, &device->heap, &device->second_heap), 0u);
        program.slot_mask = 1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT;
        info.device = device;
        info.program = &program;
        info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
        // The pipeline, draw and pass members have no initialiser, unlike program and info, so
        // they are cleared here. Each memset has to come before the assignments to the same
        // object.
        memset(&pipeline, 0, sizeof pipeline);
        memset(&draw, 0, sizeof draw);
        draw.cursor = &cursor;
        draw.view_count = 1;
        // Recording starts well past the tiler job at gpu + 2048, so the emitted data does not
        // overwrite it.
        cursor.gpu = gpu + 8192;
        draw.tiler_job = gpu + 2048;
        draw.draw_record = record;
        memset(record, 0, sizeof record);
        memset(&pass, 0, sizeof pass);
        pass.draw = &draw;
        pass.device = device;
        pass.memory = &memory;
        pass.sync_record = 0x7f0000003000ull;
        pass.vertex_params = vertex_params;
        // The counts differ on purpose: 4 input points, 3 output points, 5 control and 2
        // evaluation buffers. The binding sizes the allocator test expects derive from the last
        // two.
        pass.patch_size = 4;
        pass.control_output_vertices = 3;
        pass.control_output_abd = 0x61000;
        pass.control_output_abd_count = 5;
        pass.control_output_semantics = 0x62000;
        pass.eval_output_abd = 0x63000;
        pass.eval_output_abd_count = 2;
        pass.eval_output_semantics = 0x64000;
        memset(vertex_params, 0, sizeof vertex_params);
    }

    // Selects a variant and prepares the pipeline for it. set_flags is replaced on each call,
    // while slot_mask only gains bits, so a geometry bit set for an earlier case stays in the mask
    // for later ones.
    void Tessellation(uint8_t domain, uint8_t point_mode, bool geometry, bool idvs)
    {
        program.set_flags = GFX_PROGRAM_SET_TESSELLATION | (geometry ? GFX_PROGRAM_SET_GEOMETRY : 0u);
        program.slot_mask |= 1u << GFX_PIPELINE_SLOT_TESS_CONTROL | 1u << GFX_PIPELINE_SLOT_TESS_EVAL;
        if (geometry)
            program.slot_mask |= 1u << GFX_PIPELINE_SLOT_GEOMETRY;
        program.tess_domain = domain;
        program.tess_point_mode = point_mode;
        program.properties[GFX_PIPELINE_SLOT_TESS_EVAL] = idvs ? GFX_STAGE_PROP_INDEX_DRIVEN : 0u;
        gfx_pipeline_prepare(&pipeline, &info);
        // Tests run several cases on one context and address jobs from index 0, so the count has
        // to start again for each chain.
        pass.job_count = 0;
    }

    // The storage buffers a pass job was given: addresses behind reserved
    // uniform buffer 0, sizes behind buffer 1.
    static std::vector<Binding> Bindings(const uint8_t *job, uint32_t n)
    {
        // Table entries are eight bytes and keep the address in units of 16 bytes above bit 12,
        // hence the shift down by 12 and up by 4. An entry whose upper part is 0x700 points at
        // 0x7000.
        const uint8_t *ubos = Ptr(Get(job + GFX_DRAW_IN_COMPUTE, 24, 8));
        std::vector<Binding> out;
        // A job without a table gives an empty vector, which is why callers assert the size before
        // they index into the result.
        if (ubos == nullptr)
            return out;
        const uint8_t *addresses = Ptr((Get(ubos, 0, 8) >> 12) << 4);
        const uint8_t *sizes = Ptr((Get(ubos, 8, 8) >> 12) << 4);
        // Addresses take eight bytes per binding and sizes four. Nothing in the record limits n,
        // so the caller must not ask for more bindings than the pass has.
        for (uint32_t i = 0; i < n && addresses != nullptr && sizes != nullptr; i++)
            out.emplace_back(Get(addresses, 8 * i, 8), uint32_t(Get(sizes, 4 * i, 4)));
        return out;
    }

    // The pass's own uniforms sit behind byte 80 of the same table, which is entry 10, packed like
    // the two reserved entries. A job without a table yields null.
    static const uint8_t *Uniforms(const uint8_t *job)
    {
        const uint8_t *ubos = Ptr(Get(job + GFX_DRAW_IN_COMPUTE, 24, 8));
        return ubos == nullptr ? nullptr : Ptr((Get(ubos, 80, 8) >> 12) << 4);
    }

    // Reads the pointer anew on each call, since an emit may place the record elsewhere. Don't
    // keep the result across a second emit.
    const tess_description *Description() const { return reinterpret_cast<const tess_description *>(pass.tess_record); }

    gfx_pipeline_program program = {};
    gfx_pipeline_create_info info = {};
    gfx_pipeline pipeline;
    gfx_draw_emit_context draw;
    gfx_pass_context pass;
    alignas(64) uint8_t record[sizeof(drawcall_description)];
    // The 112 bytes match the size the dynamic-count test expects in the allocator's binding of
    // this buffer.
    alignas(16) uint8_t vertex_params[112];
};

TEST_F(BlitEmulationWiringTest, TheTessellationDescriptionNamesTheChain)
{
    struct Case {
        const char *name;
        uint8_t domain, point_mode;
        bool geometry, idvs;
        uint32_t jobs;
    } cases[] = {
        {"isolines in point mode", 0, 1, false, false, 11},
        {"triangles before a geometry shader", 1, 0, true, false, 11},
        {"quads in IDVS", 2, 0, false, true, 10},
    };
    // Only the address is used here. The 176 bytes are the size with which other tests expect a
    // geometry description to be bound.
    alignas(64) static uint8_t geometry_record[176];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tessellation(c.domain, c.point_mode, c.geometry, c.idvs);
        // The record must be null without geometry, because the chain's geom_address is expected
        // to be zero in those rows.
        pass.geometry_record = c.geometry ? geometry_record : nullptr;
        gfx_tessellation_pass_emit(&pipeline, &pass);
        ASSERT_EQ(pass.job_count, c.jobs);
        const tess_description *d = Description();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Address(d) % 64, 0u);
        // This array runs parallel to chain_index below, which gives the place in pass.jobs of the
        // job each field must name. It jumps from 4 to 6 because the allocator, job 5, is not
        // among these seven fields.
        const gpu_address *fields[] = {&d->ctrl_job_address,        &d->pass1_job_address,
                                       &d->pass2_patch_job_address, &d->pass2_block_job_address,
                                       &d->pass2_sum_job_address,   &d->pass3_index_job_address,
                                       &d->pass3_point_job_address};
        // Chain order: control, pass 1, pass 2 x 3, allocator, pass 3 x 2.
        const uint32_t chain_index[] = {0, 1, 2, 3, 4, 6, 7};
        for (uint32_t i = 0; i < 7; i++)
            EXPECT_EQ(gpu_address_value(*fields[i]), Address(pass.jobs[chain_index[i]].job)) << "field " << i;
        EXPECT_EQ(gpu_address_value(d->geom_address), c.geometry ? Address(geometry_record) : 0u);
        const uint64_t abd = gpu_address_value(d->pass_abd_address);
        EXPECT_NE(abd, 0u);
        EXPECT_EQ(abd % 32, 0u);
        // These five values come unchanged from SetUp: the control stage's output tables and
        // count, the patch size of 4 and the 3 control output vertices.
        EXPECT_EQ(gpu_address_value(d->semantic_address), 0x62000u);
        EXPECT_EQ(gpu_address_value(d->ctrl_out_abd_address), 0x61000u);
        EXPECT_EQ(d->ctrl_out_abd_count, 5u);
        EXPECT_EQ(d->input_points_per_patch, 4u);
        EXPECT_EQ(d->output_points_per_patch, 3u);
        EXPECT_EQ(gpu_address_value(d->index_buffer_ad_address), 0u) << "not an indexed draw";
        EXPECT_EQ(pass.jobs[c.jobs - 1].tag, c.idvs ? 68u : uint32_t(GFX_TAG_STAGE + GFX_STAGE_KIND_TESS_EVAL))
            << "the pass-4 point job ends an IDVS chain";
    }
}

TEST_F(BlitEmulationWiringTest, EveryPassGetsItsTablesDescriptionAndUniforms)
{
    const uint64_t lengths = device->tess.size_table.address, connectivity = device->tess.pattern_table.address;
    // Both must be nonzero, or the check for "table not bound", which expects address 0, could not
    // be told from a bound table.
    ASSERT_NE(lengths, 0u);
    ASSERT_NE(connectivity, 0u);
    struct Case {
        const char *name;
        uint8_t domain, point_mode;
        bool lengths; // pass 1 and pass-3 index bind the length table
        // Pass 3 repeats the first 52 bytes of pass 1's uniforms. The comparison ends just before
        // the bounding box flag, which lies at byte 52. Zero means the row makes no claim about
        // pass 3.
        uint32_t pass3_uniform_bytes;
    } cases[] = {
        {"triangles", 1, 0, true, 52},
        {"quads in point mode", 2, 1, false, 52},
        {"isolines", 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tessellation(c.domain, c.point_mode, false, false);
        // Spacing 1 maps to partitioning 3, the value read back below at byte 4 of pass 1's
        // uniforms.
        pass.spacing = 1;
        gfx_tessellation_pass_emit(&pipeline, &pass);
        ASSERT_EQ(pass.job_count, 11u);
        const uint64_t desc = Address(pass.tess_record);
        // Pass 1 and pass-3 index: the length table at 0, only for surfaces
        // outside point mode.
        for (uint32_t j : {1u, 6u}) {
            const std::vector<Binding> b = Bindings(pass.jobs[j].job, 1);
            ASSERT_EQ(b.size(), 1u) << "job " << j;
            EXPECT_EQ(b[0].first, c.lengths ? lengths : 0u) << "job " << j;
        }
        // Pass 2: the description at binding 1.
        for (uint32_t j : {2u, 3u, 4u}) {
            const std::vector<Binding> b = Bindings(pass.jobs[j].job, 2);
            ASSERT_EQ(b.size(), 2u);
            // Binding 0 is left empty in these passes, so the description keeps binding number 1
            // instead of moving down.
            EXPECT_EQ(b[0].first, 0u) << "job " << j;
            EXPECT_EQ(b[1], Binding(desc, 136u)) << "job " << j;
        }
        // Pass-4 index: the connectivity table, always.
        const std::vector<Binding> p4 = Bindings(pass.jobs[8].job, 1);
        ASSERT_EQ(p4.size(), 1u);
        EXPECT_EQ(p4[0].first, connectivity);
        // Uniforms: pass 1 always, pass 3 without isolines.
        const uint8_t *u1 = Uniforms(pass.jobs[1].job);
        ASSERT_NE(u1, nullptr);
        EXPECT_EQ(Get(u1, 4, 4), 3u) << "fractional even spacing";
        // Fetched for every domain but only looked at when the row expects uniforms, so isolines
        // may leave it null.
        const uint8_t *u3 = Uniforms(pass.jobs[6].job);
        if (c.pass3_uniform_bytes != 0) {
            ASSERT_NE(u3, nullptr);
            EXPECT_EQ(memcmp(u3, u1, c.pass3_uniform_bytes), 0);
        }
    }
}

TEST_F(BlitEmulationWiringTest, TheAllocatorBindsTheRegionTheLaterJobsAndBothStagesOutputs)
{
    struct Case {
        const char *name;
        bool geometry, idvs;
    } cases[] = {{"default", false, false}, {"geometry", true, false}, {"IDVS", false, true}};
    alignas(64) static uint8_t geometry_record[176];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tessellation(1, 0, c.geometry, c.idvs);
        pass.geometry_record = c.geometry ? geometry_record : nullptr;
        gfx_tessellation_pass_emit(&pipeline, &pass);
        // The allocator has 13 fixed slots. One without a use in the variant holds address 0 and
        // size 0, so the later binding numbers never shift.
        const std::vector<Binding> b = Bindings(pass.jobs[5].job, 13);
        ASSERT_EQ(b.size(), 13u);
        EXPECT_EQ(b[0], Binding(0x7f0000003000ull, 32u)) << "the region";
        EXPECT_EQ(b[1], Binding(Address(pass.tess_record), 136u));
        EXPECT_EQ(b[2], Binding(gpu_address_value(Description()->pass_abd_address), 288u));
        // Bindings 3 to 6 name chain jobs 6 to 9, the two pass-3 and two pass-4 jobs, at 184 bytes
        // each.
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(b[3 + i], Binding(Address(pass.jobs[6 + i].job), 184u)) << "later job " << i;
        // An IDVS chain has only ten jobs. The conditional also keeps jobs[10] from being read in
        // that case.
        EXPECT_EQ(b[7], c.idvs ? Binding(0, 0) : Binding(Address(pass.jobs[10].job), 184u)) << "evaluation job";
        // With a geometry shader this allocator is not given the tiler job, and the slot stays
        // empty.
        EXPECT_EQ(b[8], c.geometry ? Binding(0, 0) : Binding(Address(draw.tiler_job), 256u)) << "tiler job";
        // Sizes follow the counts from SetUp at 16 bytes per buffer descriptor and 4 per semantic:
        // 5 x 16 = 80 and 2 x 16 = 32 here, then 5 x 4 = 20 and 2 x 4 = 8 below.
        EXPECT_EQ(b[9], Binding(0x61000, 80u));
        EXPECT_EQ(b[10], Binding(0x63000, 32u));
        EXPECT_EQ(b[11], Binding(0x62000, 20u));
        EXPECT_EQ(b[12], Binding(0x64000, 8u));
    }
}

TEST_F(BlitEmulationWiringTest, TheInternalPassesShareTheChainsAttributeArrays)
{
    Tessellation(2, 0, false, false);
    gfx_tessellation_pass_emit(&pipeline, &pass);
    ASSERT_EQ(pass.job_count, 11u);
    const uint64_t abd = gpu_address_value(Description()->pass_abd_address);
    // The gpu_dcd starts 64 bytes into the job, so its field offsets are added to job + 64. Job 1
    // is taken as the reference for the other internal passes.
    const uint8_t *ads = Ptr(Get(pass.jobs[1].job + 64, offsetof(gpu_dcd, primary_attr_array_address), 8));
    ASSERT_NE(ads, nullptr);
    EXPECT_EQ(Address(ads), device->pass_attributes.address) << "the device's constant array";
    // Jobs 1 to 9 are the internal passes. They share two arrays with different lifetimes: the
    // attribute descriptors are the device's constant ones, while the buffer descriptors belong to
    // this draw's description.
    for (uint32_t j = 1; j <= 9; j++) {
        const uint8_t *dcd = pass.jobs[j].job + 64;
        EXPECT_EQ(Get(dcd, offsetof(gpu_dcd, primary_attr_buffer_array_address), 8), abd) << "job " << j;
        EXPECT_EQ(Get(dcd, offsetof(gpu_dcd, primary_attr_array_address), 8), Address(ads)) << "job " << j;
    }
    // The application's stages keep their own tables.
    for (uint32_t j : {0u, 10u})
        EXPECT_NE(Get(pass.jobs[j].job + 64, offsetof(gpu_dcd, primary_attr_buffer_array_address), 8), abd);
    // Location i reads buffer i from its start, as its element type.
    struct Row {
        uint32_t location, format;
    } rows[] = {{1, cobj_hw_format_for_special_type(5, 4)},       {2, cobj_hw_format_for_special_type(5, 2)},
                {5, cobj_hw_format_for_component_type(5, 2, 0)},  {10, cobj_hw_format_for_component_type(5, 4, 0)},
                {12, cobj_hw_format_for_component_type(5, 1, 0)}, {16, cobj_hw_format_for_component_type(5, 2, 0)}};
    // Bits 0 to 8 of the word hold the buffer index and the bits from 10 up the format. Shifting a
    // 32-bit word by 10 leaves 22 bits, so the expected format is masked with 0x3FFFFF.
    for (const Row &r : rows) {
        const uint32_t word = uint32_t(Get(ads, 8 * r.location, 4));
        EXPECT_EQ(word & 0x1FFu, r.location);
        EXPECT_EQ(word >> 10, r.format & 0x3FFFFFu) << "location " << r.location;
        EXPECT_EQ(Get(ads, 8 * r.location + 4, 4), 0u);
    }
}

TEST_F(BlitEmulationWiringTest, ABoundingBoxIsReadThroughDescriptorThree)
{
    for (const bool bbox : {false, true}) {
        SCOPED_TRACE(bbox);
        // Isolines outside point mode. This has to come before the box bytes are written, because
        // it prepares the pipeline that holds them.
        Tessellation(0, 0, false, false);
        for (uint32_t i = 0; i < 32; i++)
            pipeline.input_assembly.data[i] = uint8_t(i + 1);
        // Whether a box exists is decided by this field alone. The pipeline's 32 bytes are filled
        // in both rounds, so the first round proves that they are ignored without it.
        pass.position_output = bbox ? 1 : 0;
        gfx_tessellation_pass_emit(&pipeline, &pass);
        const uint8_t *abd = Ptr(gpu_address_value(Description()->pass_abd_address));
        ASSERT_NE(abd, nullptr);
        const uint8_t zero[16] = {};
        EXPECT_EQ(memcmp(abd, zero, 16), 0) << "descriptor 0 is not the box's";
        // Buffer descriptors are 16 bytes each, so descriptor 3 starts at byte 48.
        const uint8_t *box = abd + 48;
        const uint8_t *u = Uniforms(pass.jobs[1].job);
        ASSERT_NE(u, nullptr);
        // The flag follows the 52 bytes that pass 1 and pass 3 have in common.
        EXPECT_EQ(Get(u, 52, 4), bbox ? 1u : 0u);
        if (!bbox) {
            EXPECT_EQ(memcmp(box, zero, 16), 0);
            continue;
        }
        EXPECT_EQ(Get(box, 0, 1) & 63u, 1u) << "a linear buffer";
        // The mask drops the low six bits, which carry the descriptor type, and the top byte. What
        // remains is an address on a 64-byte boundary.
        const uint8_t *copy = Ptr((Get(box, 0, 8) & 0x00FFFFFFFFFFFFC0ull));
        ASSERT_NE(copy, nullptr);
        // Compares contents through the descriptor's own address. Each byte was given a different
        // nonzero value, so a shifted or partial copy fails.
        EXPECT_EQ(memcmp(copy, pipeline.input_assembly.data, 32), 0);
        EXPECT_EQ(Get(box, 8, 4), 0u) << "stride 0: every patch reads the one box";
        EXPECT_EQ(Get(box, 12, 4), 32u);
    }
}

TEST_F(BlitEmulationWiringTest, AnIndexedControlStageReadsTheIndexBuffer)
{
    Tessellation(1, 0, false, false);
    // The low bits name buffer 1 and the upper 32 bits are the offset. The emit must fill in the
    // offset and leave the buffer number alone.
    alignas(8) uint64_t attributes[2] = {0x1, 0};
    alignas(16) uint8_t buffers[2][GFX_BUFFER_DESC_SIZE] = {};
    // The pass patches these caller-owned tables in place, so both must be writable and outlive
    // the emit.
    pass.control_index_attribute = &attributes[0];
    pass.control_index_buffer = buffers[0];
    // Buffer addresses must lie on a 64-byte boundary. 0x40014 is lowered to 0x40000, the
    // remaining 0x14 = 20 bytes become the attribute's offset, and the size grows from 300 to 320
    // so that the end of the data stays in range.
    pass.index_address = 0x40014;
    pass.index_buffer_size = 300;
    draw.indexed = 1;
    draw.index_size = 2;
    gfx_tessellation_pass_emit(&pipeline, &pass);
    EXPECT_EQ(gpu_address_value(Description()->index_buffer_ad_address), Address(&attributes[0]));
    EXPECT_EQ(attributes[0] & 0x1FFu, 1u) << "the attribute keeps its buffer";
    EXPECT_EQ(attributes[0] >> 32, 20u) << "offset = misalignment";
    // The field stores the address in units of 64 bytes, so it is shifted up by 6 before the
    // comparison.
    EXPECT_EQ(gfx_desc_get(buffers[0], GFX_BUFFER_ADDRESS) << 6, 0x40000u);
    EXPECT_EQ(gfx_desc_get(buffers[0], GFX_BUFFER_STRIDE), 2u);
    EXPECT_EQ(gfx_desc_get(buffers[0], GFX_BUFFER_SIZE), 320u);
    const auto *r = reinterpret_cast<const drawcall_description *>(record);
    EXPECT_EQ(gpu_address_value(r->index_buffer_address), 0x40000u);
    EXPECT_EQ(r->index_buffer_offset, 20u);

    // A non-indexed draw leaves both alone.
    memset(record, 0, sizeof record);
    // The draw record was cleared just before, so a zero offset afterwards shows that the second
    // emit did not write it. The pointer r stays valid because it refers to the fixture's own
    // storage.
    draw.indexed = 0;
    gfx_tessellation_pass_emit(&pipeline, &pass);
    EXPECT_EQ(gpu_address_value(Description()->index_buffer_ad_address), 0u);
    EXPECT_EQ(r->index_buffer_offset, 0u);
}

TEST_F(BlitEmulationWiringTest, TheSorterLinksTheChainWithItsWaits)
{
    std::unique_ptr<gfx_job_sorter> sorter(new gfx_job_sorter);
    // One sorter takes both chains in turn. The checks compare waits with indices read from the
    // same chain, so they don't depend on the numbers the first chain used up.
    gfx_job_sorter_init(sorter.get(), device);
    for (const bool idvs : {false, true}) {
        SCOPED_TRACE(idvs);
        Tessellation(1, 0, false, idvs);
        gfx_tessellation_pass_emit(&pipeline, &pass);
        gfx_draw_jobs filed = {};
        // Filing turns the emitted jobs into the sorter's input lists. It has to follow the emit
        // and precede the sorter call, which assigns the indices read below.
        gfx_draw_file_pass_jobs(&pass, &filed);
        ASSERT_EQ(filed.sequence_count, idvs ? 10u : 11u);
        gfx_job_sorter_add_draw(sorter.get(), &list, &memory, &filed, false);
        // A job keeps its own index in the two bytes at 18 and the index it waits for in the two
        // bytes at 20.
        auto index = [&](uint32_t k) { return uint32_t(Get(filed.sequence[k], 18, 2)); };
        auto waits = [&](uint32_t k) { return uint32_t(Get(filed.sequence[k], 20, 2)); };
        // Chain indices: 5 allocator, 6 and 7 pass 3, 8 and 9 pass 4.
        EXPECT_EQ(waits(7), index(5)) << "pass-3 point waits for the allocator";
        EXPECT_EQ(waits(8), index(6)) << "pass-4 index waits for pass-3 index";
        EXPECT_EQ(waits(9), index(7)) << "pass-4 point waits for pass-3 point";
        // A job can name just one index to wait for here. Sharing one between the two pass-4 jobs
        // is what lets the evaluation job wait for both.
        EXPECT_EQ(index(8), index(9)) << "both pass-4 jobs share one index";
        if (!idvs) {
            EXPECT_EQ(waits(10), index(9)) << "the evaluation job waits for both";
        }
    }
}

TEST_F(BlitEmulationWiringTest, ADrawRecordsBothChainsInsideItsReservationAndFilesThem)
{
    // Tessellated points feed a geometry shader with static counts.
    program.tess_points = 1;
    // tess_points has to be set before this call, which prepares the pipeline from the program.
    Tessellation(1, 1, true, false);
    ASSERT_NE(pipeline.flags & GFX_PIPELINE_GEOMETRY, 0u);
    std::unique_ptr<gfx_job_sorter> sorter(new gfx_job_sorter);
    gfx_job_sorter_init(sorter.get(), device);
    gfx_job_chain chain = {};
    chain.job_counter = 1;
    draw.views[0].chain = &chain;
    draw.sorter = sorter.get();
    // SetUp pointed this at the fixture's record. It is cleared because the whole draw makes its
    // own record, read later through state.record.
    draw.draw_record = nullptr;
    gfx_stage_resources stage = {};
    gfx_draw_emit_state state;
    memset(&state, 0, sizeof state);
    state.jobs = &draw;
    state.memory = &memory;
    // Links the pass context to the draw, so that the records written by gfx_draw_emit can be
    // inspected through pass afterwards.
    state.passes = &pass;
    state.width = 400;
    state.height = 300;
    state.layer_count = 1;
    state.viewport = {10, 20, 100, 50, 0.25f, 0.75f};
    state.scissor[2] = 400;
    state.scissor[3] = 300;
    state.stages[0] = &stage;
    gfx_draw_params params = {};
    params.count = 3;
    params.instance_count = 1;
    // The size is asked for with the same pipeline, state and parameters as the emit below. A
    // difference between the two calls would make the limit check meaningless.
    const gfx_mem_requirements r = gfx_draw_mem_requirements(&pipeline, &state, &params, &list);
    // The alignment is raised to at least 1 because the rounding uses a - 1 as a mask, and 0 would
    // wrap to all ones and clear the address.
    const uintptr_t a = r.gpu_alignment > 1 ? r.gpu_alignment : 1;
    cursor.gpu = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(cursor.gpu) + a - 1) & ~(a - 1));
    // The limit is set after the start has been rounded up, so the padding is not taken out of the
    // reserved size.
    cursor.gpu_end = cursor.gpu + r.gpu_size;
    gfx_draw_emit(&pipeline, &cursor, &state, &list, &params);
    EXPECT_LE(cursor.gpu, cursor.gpu_end) << "the chains stay inside the draw's reservation";

    // This local hides the fixture member of the same name. It is the record the draw itself
    // allocated.
    const auto *record = reinterpret_cast<const drawcall_description *>(state.record);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(pass.tess_record, nullptr);
    ASSERT_NE(pass.geometry_record, nullptr);
    // Three links have to agree: the draw record names both descriptions, and the tessellation
    // description names the geometry one as well, since its output feeds that chain.
    EXPECT_EQ(gpu_address_value(record->tess_address), Address(pass.tess_record));
    EXPECT_EQ(gpu_address_value(record->geom_address), Address(pass.geometry_record));
    EXPECT_EQ(gpu_address_value(Description()->geom_address), Address(pass.geometry_record));
    // Filed at their positions: the tessellation chain at 4 to 14, the
    // reorder pass at 16, the output job alone at 22.
    const auto *geom = reinterpret_cast<const geom_description *>(pass.geometry_record);
    EXPECT_EQ(Address(sorter->lists[GFX_JOB_POSITION_TESS_CONTROL].first),
              gpu_address_value(Description()->ctrl_job_address));
    EXPECT_EQ(Address(sorter->lists[GFX_JOB_POSITION_TESS_PASS3_POINT].first),
              gpu_address_value(Description()->pass3_point_job_address));
    ASSERT_NE(pass.index_job, nullptr) << "tessellated points are reordered";
    EXPECT_EQ(sorter->lists[GFX_JOB_POSITION_GEOM_REORDER].first, pass.index_job);
    EXPECT_EQ(Address(sorter->lists[GFX_JOB_POSITION_GEOM_OUTPUT].first), gpu_address_value(geom->output_job_address));
    // Static counts need no counting jobs, so this position stays empty.
    EXPECT_EQ(sorter->lists[GFX_JOB_POSITION_GEOM_COUNT].count, 0u);
    EXPECT_EQ(sorter->lists[GFX_JOB_POSITION_TILER].last, draw.tiler_job);
}

// Adds geometry pipelines to the wiring fixture. Geometry() takes the place of Tessellation(), and
// this class's Description() hides the inherited one, so tests here decode the geometry record and
// not the tessellation record.
class BlitGeometryWiringTest : public BlitEmulationWiringTest {
  protected:
    void Geometry(uint8_t topology, bool counting, bool tessellation, uint8_t restart)
    {
        // Starts from an empty program, so no slot or flag carries over from an earlier case and
        // the rows can stand in any order.
        program = {};
        program.slot_mask =
            1u << GFX_PIPELINE_SLOT_VERTEX | 1u << GFX_PIPELINE_SLOT_FRAGMENT | 1u << GFX_PIPELINE_SLOT_GEOMETRY;
        program.set_flags = GFX_PROGRAM_SET_GEOMETRY;
        // The counting slot is what turns a geometry program into one with dynamic counts. Without
        // it the static count table is used.
        if (counting)
            program.slot_mask |= 1u << GFX_PIPELINE_SLOT_COUNTING;
        if (tessellation) {
            program.set_flags |= GFX_PROGRAM_SET_TESSELLATION;
            program.slot_mask |= 1u << GFX_PIPELINE_SLOT_TESS_CONTROL | 1u << GFX_PIPELINE_SLOT_TESS_EVAL;
            program.tess_points = 1;
            program.tess_point_mode = 1;
        }
        info.input_assembly.topology = topology;
        info.input_assembly.restart = restart;
        gfx_pipeline_prepare(&pipeline, &info);
        // Assigned after the prepare call, which works on the same pipeline object. With static
        // counts, the description is expected to hold exactly this address.
        pipeline.geometry_table = static_counts;
        pass.job_count = 0;
        // These values reappear in derived form: 3 buffers give binding sizes of 3 x 16 = 48 and 3
        // x 4 = 12 bytes, and 4 layers give a LayerMax of 3.
        pass.geometry_invocations = 2;
        pass.geometry_output_abd = 0x71000;
        pass.geometry_output_abd_count = 3;
        pass.geometry_output_semantics = 0x72000;
        pass.geometry_layered = 1;
        pass.layer_count = 4;
    }

    const geom_description *Description() const
    {
        return reinterpret_cast<const geom_description *>(pass.geometry_record);
    }

    // Covers the jobs in pass.jobs only. The reorder job is kept apart in pass.index_job and never
    // shows up in this list.
    std::vector<uint32_t> Tags() const
    {
        std::vector<uint32_t> tags;
        for (uint32_t i = 0; i < pass.job_count; i++)
            tags.push_back(pass.jobs[i].tag);
        return tags;
    }

    // Its contents stay zero because the tests compare only its address.
    alignas(64) uint32_t static_counts[8] = {};
};

TEST_F(BlitGeometryWiringTest, StaticCountsRecordTheReorderPassAndTheOutputJobOnly)
{
    Geometry(GFX_TOPOLOGY_TRIANGLE_STRIP, false, false, 0);
    draw.restart_mask = 0xFFFF;
    gfx_geometry_pass_emit(&pipeline, &pass);
    // One tag although two jobs are recorded: the strip's reorder pass is reached through
    // index_job, which the next check requires.
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{GFX_TAG_STAGE + GFX_STAGE_KIND_GEOMETRY}));
    ASSERT_NE(pass.index_job, nullptr) << "a strip is reordered";
    const geom_description *d = Description();
    EXPECT_EQ(gpu_address_value(d->reorder_job_address), Address(pass.index_job));
    EXPECT_EQ(gpu_address_value(d->output_job_address), Address(pass.jobs[0].job));
    EXPECT_EQ(gpu_address_value(d->count_job_address), 0u);
    EXPECT_EQ(gpu_address_value(d->pass_abd_address), 0u);
    EXPECT_EQ(gpu_address_value(d->static_count_address), Address(static_counts));
    EXPECT_EQ(gpu_address_value(d->out_abd_address), 0x71000u);
    EXPECT_EQ(gpu_address_value(d->out_semantic_address), 0x72000u);
    EXPECT_EQ(d->out_abd_count, 3u);
    EXPECT_EQ(gpu_address_value(d->first_tiler_job_address), Address(draw.tiler_job));
    EXPECT_EQ(gpu_address_value(d->non_rmu_buffer_address), Address(vertex_params));
    EXPECT_EQ(d->shader_uses_layers, 1u);
    EXPECT_EQ(d->invocations_per_primitive, 2u);
    EXPECT_EQ(d->input_primitive_type, 5u);
    // The emit writes these values into the vertex parameter buffer supplied by the fixture, not
    // into the geometry description.
    const auto *values = reinterpret_cast<const non_rmu_buffer_t *>(vertex_params);
    EXPECT_EQ(values->NumWorkGroups_g[1], 1u);
    EXPECT_EQ(values->NumWorkGroups_g[2], 1u);
    EXPECT_EQ(values->LayerMax, 3u) << "layers - 1";

    // The reorder pass: the region at binding 0, its uniforms.
    const std::vector<Binding> b = Bindings(pass.index_job, 1);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], Binding(0x7f0000003000ull, 32u));
    const auto *u = reinterpret_cast<const geom_reorder_uniforms *>(Uniforms(pass.index_job));
    ASSERT_NE(u, nullptr);
    // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(uint64_t(u->geom_desc_address[1]) << 32 | u->geom_desc_address[0], Address(d));
    EXPECT_EQ(u->primitive_type, 5u);
    // SetUp leaves the draw non-indexed, so the pass generates the indices. The restart value is
    // still the draw's mask.
    EXPECT_EQ(u->implicit_indices, 1u);
    EXPECT_EQ(u->restart_index, 0xFFFFu);
}

TEST_F(BlitGeometryWiringTest, TheReorderPassReadsWhatTheDrawGives)
{
    // The triangle rows differ only in restart, which alone forces a reorder pass for a plain
    // list. In the tessellation row the draw's topology and index size have no effect: the type is
    // points and the restart value is 32 bits wide.
    struct Case {
        const char *name;
        uint8_t topology;
        bool tessellation, indexed;
        uint8_t restart;
        bool reorder;
        uint32_t implicit, restart_index, type;
    } cases[] = {
        {"triangles", GFX_TOPOLOGY_TRIANGLES, false, true, 0, false, 0, 0, 4},
        {"triangles with restart", GFX_TOPOLOGY_TRIANGLES, false, true, 1, true, 0, 0xFFFF, 4},
        {"points", GFX_TOPOLOGY_POINTS, false, false, 0, false, 0, 0, 0},
        {"points from tessellation", GFX_TOPOLOGY_TRIANGLES, true, true, 0, true, 0, 0xFFFFFFFFu, 0},
        {"a non-indexed fan", GFX_TOPOLOGY_TRIANGLE_FAN, false, false, 0, true, 1, 0xFFFF, 6},
        {"an 8-bit indexed line strip", GFX_TOPOLOGY_LINE_STRIP, false, true, 0, true, 0, 0xFFFF, 3},
        {"a line loop", GFX_TOPOLOGY_LINE_LOOP, false, false, 0, true, 1, 0xFFFF, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Geometry(c.topology, false, c.tessellation, c.restart);
        draw.indexed = c.indexed;
        // Only the line strip row uses 8-bit indices. Its restart value is expected to stay
        // 0xFFFF, the mask exactly as the draw supplies it.
        draw.index_size = c.topology == GFX_TOPOLOGY_LINE_STRIP ? 1 : 2;
        draw.restart_mask = 0xFFFF;
        // 0x50028 lies 0x28 = 40 bytes above the boundary at 0x50000. The size therefore becomes
        // 90 + 40 = 130 and the attribute offset 40.
        pass.index_address = 0x50028;
        pass.index_buffer_size = 90;
        gfx_geometry_pass_emit(&pipeline, &pass);
        const geom_description *d = Description();
        EXPECT_EQ(d->input_primitive_type, c.type);
        ASSERT_EQ(pass.index_job != nullptr, c.reorder);
        // Checked without a reorder pass too, where index_job is null and the description must
        // name no job.
        EXPECT_EQ(gpu_address_value(d->reorder_job_address), Address(pass.index_job));
        if (!c.reorder)
            continue;
        const auto *u = reinterpret_cast<const geom_reorder_uniforms *>(Uniforms(pass.index_job));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->primitive_type, c.type);
        EXPECT_EQ(u->implicit_indices, c.implicit);
        EXPECT_EQ(u->restart_index, c.restart_index);
        const uint8_t *abd = Ptr(Get(pass.index_job + 64, offsetof(gpu_dcd, primary_attr_buffer_array_address), 8));
        const uint8_t *ad = Ptr(Get(pass.index_job + 64, offsetof(gpu_dcd, primary_attr_array_address), 8));
        // Generated indices need no input, so the job has neither attribute array and the
        // description names no index buffer.
        if (c.implicit == 1) {
            EXPECT_EQ(abd, nullptr) << "the pass makes its indices up";
            EXPECT_EQ(ad, nullptr);
            EXPECT_EQ(gpu_address_value(d->input_index_buffer_ad_address), 0u);
            continue;
        }
        ASSERT_NE(abd, nullptr);
        ASSERT_NE(ad, nullptr);
        EXPECT_EQ(Address(abd) % 32, 0u);
        // The size code follows the index width: 3 for one byte, 4 for two and 5 for four.
        // Tessellation writes four-byte indices whatever the draw's own index size is.
        const uint32_t size_code = c.tessellation ? 5u : c.topology == GFX_TOPOLOGY_LINE_STRIP ? 3u : 4u;
        EXPECT_EQ(Get(ad, 0, 4) >> 10, cobj_hw_format_for_component_type(size_code, 1, 0) & 0x3FFFFFu);
        if (c.tessellation) {
            EXPECT_EQ(gpu_address_value(d->input_index_buffer_abd_address), Address(abd));
            EXPECT_EQ(Get(abd, 0, 8) & 0x00FFFFFFFFFFFFC0ull, 0u) << "completed by the tessellation chain";
            // The stride is known at record time, but address and size are not, so the tessellated
            // descriptor holds 4 here and zero in the other two. The description points at the
            // buffer descriptor itself so that it can be found and filled in later.
            EXPECT_EQ(Get(abd, 8, 4), 4u);
            EXPECT_EQ(Get(abd, 12, 4), 0u);
        } else {
            EXPECT_EQ(gpu_address_value(d->input_index_buffer_ad_address), Address(ad));
            EXPECT_EQ(Get(abd, 0, 8) & 0x00FFFFFFFFFFFFC0ull, 0x50000u);
            EXPECT_EQ(Get(abd, 8, 4), uint32_t(draw.index_size));
            EXPECT_EQ(Get(abd, 12, 4), 90u + 40u) << "enlarged by the misalignment";
            EXPECT_EQ(Get(ad, 4, 4), 40u) << "offset = misalignment";
        }
    }
}

TEST_F(BlitGeometryWiringTest, DynamicCountsRunTheCountingChainBeforeTheOutputJob)
{
    Geometry(GFX_TOPOLOGY_TRIANGLES, true, false, 0);
    gfx_geometry_pass_emit(&pipeline, &pass);
    // A plain triangle list without restart needs no reorder pass, so these six jobs are the whole
    // chain.
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{GFX_TAG_STAGE + GFX_STAGE_KIND_COUNTING, GFX_TAG_GEOMETRY_SETUP,
                                             GFX_TAG_GEOMETRY_COUNT, GFX_TAG_GEOMETRY_SCAN, GFX_TAG_GEOMETRY_FINAL,
                                             GFX_TAG_STAGE + GFX_STAGE_KIND_GEOMETRY}));
    EXPECT_EQ(pipeline.geometry[0].builtin_id, uint32_t(GFX_SHADER_GEOM_LAYER_DEFAULT));
    EXPECT_EQ(pipeline.geometry[3].builtin_id, uint32_t(GFX_SHADER_GEOM_ALLOCATOR_DEFAULT));
    const geom_description *d = Description();
    // The four fields match jobs 0 to 3. Job 4, the allocator, is not among them, so the output
    // job checked next is number 5.
    const gpu_address *jobs[] = {&d->count_job_address, &d->layer_job_address, &d->block_job_address,
                                 &d->sum_job_address};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(gpu_address_value(*jobs[i]), Address(pass.jobs[i].job)) << i;
    EXPECT_EQ(gpu_address_value(d->output_job_address), Address(pass.jobs[5].job));
    EXPECT_NE(gpu_address_value(d->pass_abd_address), 0u);
    EXPECT_EQ(gpu_address_value(d->pass_abd_address) % 32, 0u);
    EXPECT_EQ(gpu_address_value(d->static_count_address), 0u) << "no static counts";
    EXPECT_EQ(gpu_address_value(d->out_abd_address), 0u) << "the allocator is given them";
    for (uint32_t j = 1; j <= 3; j++) {
        const std::vector<Binding> b = Bindings(pass.jobs[j].job, 2);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[1], Binding(Address(d), 176u)) << "job " << j;
    }
    // Here the allocator gets the output tables that the static-count path stores in the
    // description. Their sizes come from the three buffers set in Geometry(): 3 x 16 = 48 and 3 x
    // 4 = 12.
    const std::vector<Binding> b = Bindings(pass.jobs[4].job, 6);
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0], Binding(0x7f0000003000ull, 32u));
    EXPECT_EQ(b[1], Binding(Address(d), 176u));
    EXPECT_EQ(b[2], Binding(Address(vertex_params), 112u));
    EXPECT_EQ(b[3], Binding(0x71000, 48u));
    EXPECT_EQ(b[4], Binding(Address(pass.jobs[5].job), 184u));
    EXPECT_EQ(b[5], Binding(0x72000, 12u));

    // The layer, block, sum and allocator passes share four locations.
    const uint8_t *ads = Ptr(Get(pass.jobs[1].job + 64, offsetof(gpu_dcd, primary_attr_array_address), 8));
    ASSERT_NE(ads, nullptr);
    for (uint32_t j = 1; j <= 4; j++) {
        const uint8_t *dcd = pass.jobs[j].job + 64;
        EXPECT_EQ(Get(dcd, offsetof(gpu_dcd, primary_attr_buffer_array_address), 8),
                  gpu_address_value(d->pass_abd_address))
            << "job " << j;
        EXPECT_EQ(Get(dcd, offsetof(gpu_dcd, primary_attr_array_address), 8), Address(ads)) << "job " << j;
    }
    // The device's constant array starts with 18 tessellation descriptors of eight bytes each, so
    // the geometry run begins at byte 144.
    EXPECT_EQ(Address(ads), device->pass_attributes.address + 18 * 8) << "behind the tessellation chain's";
    // Location l reads buffer l, and all four use the same single-component format.
    for (uint32_t l = 0; l < 4; l++)
        EXPECT_EQ(Get(ads, 8 * l, 4), l | (cobj_hw_format_for_component_type(5, 1, 0) & 0x3FFFFFu) << 10);

    // Filed, the chain takes positions 17 to 22.
    gfx_draw_jobs filed = {};
    gfx_draw_file_pass_jobs(&pass, &filed);
    // The chain is filed as one run in recorded order, which the loop below checks job by job.
    ASSERT_EQ(filed.trailing_count, 6u);
    for (uint32_t i = 0; i < 6; i++)
        EXPECT_EQ(filed.trailing[i], pass.jobs[i].job);
}

// ---- Adjacency removal, capture and primitives-generated counting ----------

// The attribute descriptor word a pass's packer writes.
uint32_t AttributeWord(uint32_t buffer, uint32_t format)
{
    // The format is cut to 22 bits before it moves above bit 10, so it fits the 32-bit word
    // exactly. The buffer number must stay below 1024 or it would run into the format.
    return buffer | (format & 0x3FFFFFu) << 10;
}

TEST_F(BlitEmulationWiringTest, AdjacencyRemovalDescribesTheIndicesItReads)
{
    struct Case {
        const char *name;
        uint8_t indexed, index_size;
        uint32_t implicit;
    } cases[] = {{"not indexed", 0, 0, 1}, {"8-bit indices", 1, 1, 0}, {"32-bit indices", 1, 4, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES_ADJACENCY;
        // Preparing again with an adjacency topology is what selects the removal shader. Without
        // that shader there would be no pass to record.
        gfx_pipeline_prepare(&pipeline, &info);
        ASSERT_EQ(pipeline.adjacency.builtin_id, uint32_t(GFX_SHADER_REMOVE_ADJACENCY_DEFAULT));
        pass.job_count = 0;
        draw.indexed = c.indexed;
        draw.index_size = c.index_size;
        draw.restart_mask = 0xFFFF;
        // Six bytes past a 64-byte boundary, to test the split: the descriptor starts at the
        // boundary, its size becomes 96 + 6 = 102 and the attribute offset is 6.
        pass.index_address = 0x7f0000040000ull + 6;
        pass.index_buffer_size = 96;
        pass.draw_parameters = 0x7f0000005000ull;
        gfx_adjacency_pass_emit(&pipeline, &pass);
        ASSERT_EQ(pass.job_count, 1u);
        const uint8_t *job = pass.jobs[0].job;
        const std::vector<Binding> b = Bindings(job, 3);
        ASSERT_EQ(b.size(), 3u);
        EXPECT_EQ(b[0], Binding(0x7f0000003000ull, 32u)) << "the region";
        EXPECT_EQ(b[1], Binding(0x7f0000005000ull, 20u)) << "the parameters";
        EXPECT_EQ(b[2], Binding(Address(draw.tiler_job), 256u));
        const uint8_t *u = Uniforms(job);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(Get(u, 0, 4), 9u);
        // Without an index buffer the pass counts vertices itself, which this flag tells it. The
        // restart value is the draw's mask in all three rows.
        EXPECT_EQ(Get(u, 4, 4), c.implicit);
        EXPECT_EQ(Get(u, 8, 4), 0xFFFFu);
        const uint8_t *abd = Ptr(Get(job + 64, offsetof(gpu_dcd, primary_attr_buffer_array_address), 8));
        const uint8_t *ad = Ptr(Get(job + 64, offsetof(gpu_dcd, primary_attr_array_address), 8));
        ASSERT_NE(abd, nullptr);
        EXPECT_EQ(Address(abd) % 32, 0u);
        // The 16-byte buffer descriptor and the 8-byte attribute descriptor share one allocation,
        // so only the first needs aligning.
        EXPECT_EQ(ad, abd + 16) << "one 24-byte pair";
        // The pair is allocated even without indices, but both descriptors must then read as zero.
        if (!c.indexed) {
            EXPECT_EQ(Get(abd, 0, 8), 0u) << "left unfilled";
            EXPECT_EQ(Get(ad, 0, 8), 0u);
            continue;
        }
        // Size code 3 stands for one-byte and 5 for four-byte indices, the two widths used in
        // these rows.
        const uint32_t code = c.index_size == 1 ? 3 : 5;
        EXPECT_EQ(Get(abd, 0, 8), (0x7f0000040000ull) | 1u) << "from the boundary below, linear";
        EXPECT_EQ(Get(abd, 8, 4), c.index_size);
        EXPECT_EQ(Get(abd, 12, 4), 96u + 6);
        EXPECT_EQ(Get(ad, 0, 4), AttributeWord(0, cobj_hw_format_for_component_type(code, 1, 0)));
        EXPECT_EQ(Get(ad, 4, 4), 6u);
        // Filed at position 15.
        gfx_draw_jobs filed = {};
        gfx_draw_file_pass_jobs(&pass, &filed);
        EXPECT_EQ(filed.single, job);
    }
}

TEST_F(BlitEmulationWiringTest, CountingReadsTheIndicesThroughItsPair)
{
    struct Case {
        const char *name;
        uint8_t indexed, index_size;
        uint32_t topology;
        bool geometry;
        uint32_t flags;
    } cases[] = {
        {"plain, not indexed", 0, 0, GFX_TOPOLOGY_TRIANGLES, false, 0},
        {"16-bit indices past a boundary", 1, 2, GFX_TOPOLOGY_TRIANGLES, false, 0},
        {"lines with adjacency", 1, 2, GFX_TOPOLOGY_LINES_ADJACENCY, false, 4},
        {"geometry", 0, 0, GFX_TOPOLOGY_POINTS, true, 2},
    };
    alignas(64) static uint8_t geometry_record[176];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        info.input_assembly.topology = c.topology;
        // These bits are added and never taken away, so the geometry row has to stay last. The
        // dynamic-count check after the loop builds on them.
        if (c.geometry) {
            program.set_flags |= GFX_PROGRAM_SET_GEOMETRY;
            program.slot_mask |= 1u << GFX_PIPELINE_SLOT_GEOMETRY;
        }
        gfx_pipeline_prepare(&pipeline, &info);
        pass.job_count = 0;
        pass.geometry_record = c.geometry ? geometry_record : nullptr;
        draw.indexed = c.indexed;
        draw.index_size = c.index_size;
        pass.index_address = 0x7f0000040000ull + 6;
        pass.index_buffer_size = 64;
        pass.counter_address = 0x7f0000009000ull;
        gfx_counter_pass_emit(&pipeline, &pass);
        ASSERT_EQ(pass.job_count, 2u);
        ASSERT_NE(pass.counter_record, nullptr);
        EXPECT_EQ(Address(pass.counter_record) % 64, 0u);
        const uint64_t desc = Address(pass.counter_record);
        // The prepare job comes first and the counting job second. They are filed as a pair in
        // that order.
        const uint8_t *prepare = pass.jobs[0].job, *count = pass.jobs[1].job;
        EXPECT_EQ(Get(Uniforms(prepare), 0, 4), c.flags);
        const std::vector<Binding> pb = Bindings(prepare, 1);
        ASSERT_EQ(pb.size(), 1u);
        EXPECT_EQ(pb[0], Binding(desc, 20u));
        const std::vector<Binding> cb = Bindings(count, 5);
        ASSERT_EQ(cb.size(), 5u);
        EXPECT_EQ(cb[0], Binding(desc, 20u));
        EXPECT_EQ(cb[4], Binding(0x7f0000009000ull, 4u)) << "the result word";
        const uint8_t *abd = Ptr(Get(count + 64, offsetof(gpu_dcd, primary_attr_buffer_array_address), 8));
        const uint8_t *ad = Ptr(Get(count + 64, offsetof(gpu_dcd, primary_attr_array_address), 8));
        ASSERT_NE(abd, nullptr);
        EXPECT_EQ(ad, abd + 16);
        // The geometry output is not known at record time, so the buffer descriptor stays zero.
        // The prepare pass gets the 24-byte descriptor pair at binding 3, beside the tiler job and
        // the geometry description, so that it can fill it in.
        if (c.geometry) {
            // All eight bytes are compared with a 32-bit word, so the upper half, the offset, has
            // to be zero.
            EXPECT_EQ(Get(ad, 0, 8), AttributeWord(0, cobj_hw_format_for_component_type(5, 1, 0)))
                << "32-bit indices at offset 0, the buffer the prepare pass's";
            EXPECT_EQ(Get(abd, 0, 8), 0u);
            const std::vector<Binding> gb = Bindings(prepare, 4);
            ASSERT_EQ(gb.size(), 4u);
            EXPECT_EQ(gb[1], Binding(Address(draw.tiler_job), 256u));
            EXPECT_EQ(gb[2], Binding(Address(geometry_record), 176u));
            EXPECT_EQ(gb[3], Binding(Address(abd), 24u));
        } else if (c.indexed) {
            // Same split as for adjacency removal: 6 bytes below the given address, 64 + 6 = 70
            // bytes long, with the attribute skipping the first 6.
            EXPECT_EQ(Get(abd, 0, 8), 0x7f0000040000ull | 1u) << "6 bytes lower";
            EXPECT_EQ(Get(abd, 12, 4), 64u + 6);
            EXPECT_EQ(Get(ad, 4, 4), 6u) << "the attribute's offset";
            EXPECT_EQ(Get(ad, 0, 4), AttributeWord(0, cobj_hw_format_for_component_type(4, 1, 0)));
        } else {
            EXPECT_EQ(Get(abd, 0, 8), 0u) << "no buffer";
            // Without indices the attribute stays present but carries the unused format, so the
            // shader has no buffer to fetch from.
            EXPECT_EQ(Get(ad, 0, 4), AttributeWord(0, cobj_hw_format_unused_attribute()));
        }
        // Filed as the counting pair.
        gfx_draw_jobs filed = {};
        gfx_draw_file_pass_jobs(&pass, &filed);
        EXPECT_EQ(filed.second_pair[0], prepare);
        EXPECT_EQ(filed.second_pair[1], count);
    }

    // A dynamic geometry count records nothing.
    program.slot_mask |= 1u << GFX_PIPELINE_SLOT_COUNTING;
    // The geometry slot is still set from the last row. With the counting slot beside it, the
    // geometry counts are dynamic.
    gfx_pipeline_prepare(&pipeline, &info);
    pass.job_count = 0;
    // Cleared because the loop left a record behind; otherwise the null check could not show that
    // nothing was allocated.
    pass.counter_record = nullptr;
    gfx_counter_pass_emit(&pipeline, &pass);
    EXPECT_EQ(pass.job_count, 0u);
    EXPECT_EQ(pass.counter_record, nullptr);
}

TEST_F(BlitEmulationWiringTest, CaptureBindsItsDescriptionBuffersAndIndexInput)
{
    // Has to be set before the first prepare call, which reads it from the program.
    program.capture = 1;
    struct Case {
        const char *name;
        uint32_t topology;
        uint8_t indexed;
        // Only a non-indexed triangle list takes the fast path. A strip, an index buffer or
        // removed adjacency each needs the indexed variant.
        bool slow;
    } cases[] = {
        {"fast triangles", GFX_TOPOLOGY_TRIANGLES, 0, false},
        {"slow strip", GFX_TOPOLOGY_TRIANGLE_STRIP, 0, true},
        {"slow indexed", GFX_TOPOLOGY_TRIANGLES, 1, true},
        {"adjacency removed", GFX_TOPOLOGY_LINES_ADJACENCY, 0, true},
    };
    // An output holds its buffer number in the low 32 bits and its byte offset in the high 32. The
    // two entries leave buffer 1 unused, to show that buffers are not packed together.
    uint64_t outputs[GFX_CAPTURE_OUTPUTS] = {};
    outputs[0] = 0 | uint64_t(4) << 32; // buffer 0, offset 4
    outputs[1] = 2 | uint64_t(8) << 32; // buffer 2, offset 8
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        info.input_assembly.topology = c.topology;
        gfx_pipeline_prepare(&pipeline, &info);
        pass.job_count = 0;
        draw.indexed = c.indexed;
        draw.index_size = 2;
        draw.restart_mask = 0xFFFF;
        pass.index_address = 0x7f0000040000ull + 6;
        pass.index_buffer_size = 64;
        // The fields are address, size and stride. The address lies 8 bytes past a boundary, which
        // has to raise both the descriptor's size and the offsets of outputs in this buffer.
        pass.capture_buffers[0] = {0x7f0000050000ull + 8, 100, 12};
        pass.capture_buffers[1] = {};
        pass.capture_buffers[2] = {0x7f0000060000ull, 64, 0};
        pass.capture_mode = GFX_XFB_MODE_TRIANGLES;
        pass.capture_outputs = outputs;
        pass.capture_output_count = 2;
        pass.capture_state = 0x7f0000007000ull;
        // Reset for each row so that the query bindings are empty. The part after the loop sets
        // it.
        pass.capture_query_address = 0;
        pass.capture_input_abd = 0x7f0000009000ull;
        pass.capture_input_ad = 0x7f0000009400ull;
        gfx_capture_pass_emit(&pipeline, &pass);
        ASSERT_EQ(pass.job_count, 2u);
        const uint8_t *prepare = pass.jobs[0].job, *capture = pass.jobs[1].job;
        // The captured outputs come through the vertex stage's output arrays.
        EXPECT_EQ(Get(capture + 64, offsetof(gpu_dcd, primary_attr_buffer_array_address), 8), 0x7f0000009000ull);
        EXPECT_EQ(Get(capture + 64, offsetof(gpu_dcd, primary_attr_array_address), 8), 0x7f0000009400ull);
        EXPECT_EQ(Get(prepare + 64, offsetof(gpu_dcd, primary_attr_array_address), 8), 0u)
            << "the prepare pass reads no attributes";
        EXPECT_EQ(pass.jobs[1].tag, uint32_t(c.slow ? GFX_TAG_CAPTURE_INDEXED : GFX_TAG_CAPTURE_PLAIN));
        const auto *d = reinterpret_cast<const xfb_description *>(pass.capture_record);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Address(d) % 64, 0u);
        EXPECT_EQ(gpu_address_value(d->xfb_capture_job_address), Address(capture));
        EXPECT_EQ(d->buffer_strides[0], 12u);
        EXPECT_EQ(d->buffer_strides[2], 0u);
        // 100 / 12 leaves room for 8 whole vertices, and 8 / 3 for 2 whole triangles. Buffer 1 is
        // absent and buffer 2 has stride 0, so neither limits the count.
        EXPECT_EQ(pass.primitive_limit, 2u) << "100 bytes at stride 12 hold 2 triangles";
        EXPECT_EQ(pass.capture_pending, 1);
        EXPECT_EQ(pass.capture_query_updated, 0) << "no query was active";

        const uint8_t *u = Uniforms(prepare);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(Get(u, 0, 4), c.slow ? 1u : 0u);
        EXPECT_EQ(Get(u, 12, 4), c.topology == GFX_TOPOLOGY_LINES_ADJACENCY ? 1u : 0u);
        EXPECT_EQ(Get(u, 20, 4), 2u);
        // Here an empty slot holds GFX_XFB_NO_BUFFER with size 0, not the zero address used by the
        // tessellation allocator. Bindings 3, 12 and 13 are the query's and have no target in
        // these rows.
        const std::vector<Binding> b = Bindings(prepare, 14);
        ASSERT_EQ(b.size(), 14u);
        EXPECT_EQ(b[0], Binding(Address(d), 96u));
        EXPECT_EQ(b[1], Binding(0x7f0000007000ull, 16u));
        for (uint32_t k : {3u, 12u, 13u})
            EXPECT_EQ(b[k], Binding(GFX_XFB_NO_BUFFER, 0u)) << "binding " << k;

        // The secondary arrays: buffer k at index k, sized for 6 vertices.
        const uint8_t *abd = Ptr(Get(capture + 64, offsetof(gpu_dcd, secondary_attr_buffer_array_address), 8));
        const uint8_t *ads = Ptr(Get(capture + 64, offsetof(gpu_dcd, secondary_attr_array_address), 8));
        ASSERT_NE(abd, nullptr);
        ASSERT_NE(ads, nullptr);
        EXPECT_EQ(Get(abd, 0, 8), 0x7f0000050000ull | 1u);
        // Sized for the 2 whole triangles that fit, not for the buffer: 6 x 12 = 72 bytes, plus
        // the 8 bytes by which the address was lowered.
        EXPECT_EQ(Get(abd, 12, 4), 6u * 12 + 8);
        EXPECT_EQ(Get(abd, 32 + 12, 4), 0u) << "stride 0: no elements, no misalignment";
        // In the slow variant the index attribute takes the first eight bytes of the array, and
        // the output descriptors move up behind it.
        const uint8_t *copied = ads + (c.slow ? 8 : 0);
        EXPECT_EQ(b[2], Binding(Address(copied), 512u)) << "the copied output descriptors";
        // Output 0 asked for offset 4, and its buffer starts 8 bytes early, giving 12. Output 1 is
        // in the aligned buffer 2 and keeps its offset of 8.
        EXPECT_EQ(Get(copied, 4, 4), 4u + 8) << "raised by buffer 0's misalignment";
        EXPECT_EQ(Get(copied, 12, 4), 8u);
        if (!c.slow)
            continue;
        // The index attribute ahead of them names the buffer after buffer 2.
        const uint8_t *index_abd = abd + 3 * 16;
        const uint32_t index_word = uint32_t(Get(ads, 0, 4));
        EXPECT_EQ(index_word & 0x1FFu, 3u);
        // With adjacency removed, the indices are 32-bit and their buffer is not known yet. The
        // prepare pass therefore gets the empty descriptor at binding 5 and the tiler job at
        // binding 4.
        if (c.topology == GFX_TOPOLOGY_LINES_ADJACENCY) {
            EXPECT_EQ(index_word, AttributeWord(3, cobj_hw_format_for_component_type(5, 1, 0)));
            EXPECT_EQ(b[4], Binding(Address(draw.tiler_job), 256u));
            EXPECT_EQ(b[5], Binding(Address(index_abd), 16u)) << "filled by the prepare pass";
        } else if (c.indexed) {
            // The draw's own 16-bit indices are known at record time, so the descriptor is
            // complete and binding 5 has nothing to fill.
            EXPECT_EQ(index_word, AttributeWord(3, cobj_hw_format_for_component_type(4, 1, 0)));
            EXPECT_EQ(Get(index_abd, 0, 8), 0x7f0000040000ull | 1u);
            EXPECT_EQ(Get(ads, 4, 4), 6u);
            EXPECT_EQ(b[5], Binding(GFX_XFB_NO_BUFFER, 0u));
        } else {
            // The strip is slow without having indices, so its index attribute is marked unused.
            EXPECT_EQ(index_word, AttributeWord(3, cobj_hw_format_unused_attribute()));
        }
        // Read only on the slow path, since the fast rows have left the loop by now.
        const uint8_t *cu = Uniforms(capture);
        ASSERT_NE(cu, nullptr);
        EXPECT_EQ(Get(cu, 0, 4), 2u) << "num_attributes";
    }

    // With a query of two values active, the capture writes its counters.
    info.input_assembly.topology = GFX_TOPOLOGY_TRIANGLES;
    gfx_pipeline_prepare(&pipeline, &info);
    pass.job_count = 0;
    draw.indexed = 0;
    pass.capture_query_address = 0x7f0000008000ull;
    // Two values use three bindings: the counters at the query address and 8 bytes after it, and a
    // 4-byte word at offset 16. The last has a higher binding number than the first, so the order
    // in memory is 3, 12, 13.
    pass.capture_query_type = GFX_XFB_QUERY_TWO_VALUES;
    gfx_capture_pass_emit(&pipeline, &pass);
    ASSERT_EQ(pass.job_count, 2u);
    const std::vector<Binding> b = Bindings(pass.jobs[0].job, 14);
    ASSERT_EQ(b.size(), 14u);
    EXPECT_EQ(b[3], Binding(0x7f0000008000ull, 8u));
    EXPECT_EQ(b[12], Binding(0x7f0000008008ull, 8u));
    EXPECT_EQ(b[13], Binding(0x7f0000008010ull, 4u));
    // The same flag was 0 in each row without a query, so here it shows that the pass noticed the
    // active one.
    EXPECT_EQ(pass.capture_query_updated, 1);
}

} // namespace

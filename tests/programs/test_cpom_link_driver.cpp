// The link driver over stage binaries written and read back through VBS2.

#include <gtest/gtest.h>

#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_link_driver.h"
#include "programs/link/vexa_cpom_varying.h"
#include "tests/programs/cpom_link_builder.h"

namespace {

using namespace linktest;

// Builds small programs from hand-made stages, runs them through stage collection, program
// creation and linking, and checks the status, the log text and the linked result. Run performs
// the three steps in that order and leaves the program in linked, which the tests then read. In
// these tests status 3 goes with a logged link error and 0 with success. Run resets the fixture
// and releases the previous program first, so one test can link several times.
class DriverTest : public LinkTest {
  protected:
    // The program was created from ctx, so it is released before the base fixture is torn down.
    // This also runs with linked still null, as after the language mismatch test.
    void TearDown() override
    {
        cpom_linked_program_release(linked);
        LinkTest::TearDown();
    }

    // Returns the status of the first step that fails: the collection's own code, 2 when no
    // program could be created, otherwise the code of the link itself.
    uint32_t Run(const Program &p, uint8_t validate = 1)
    {
        Reset();
        cpom_linked_program_release(linked);
        const cmpbe_chunk_VBS2 *roots[CPOM_SLOT_COUNT];
        for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++)
            roots[slot] = p.Root(slot);
        input.stage_mask = p.Mask();
        uint32_t status = cpom_link_collect_stages(roots, &input, &log);
        if (status != 0)
            return status;
        linked = cpom_linked_program_create(ctx, input.stage_mask);
        if (linked == nullptr)
            return 2;
        return cpom_link_stages(ctx, linked, &input, nullptr, nullptr, nullptr, &log, 0, validate);
    }

    cpom_linked_program *linked = nullptr;
};

// Run creates a program only after collection succeeds, so the null pointer at the end shows that
// the mismatch of languages 2 and 4 is caught while collecting.
TEST_F(DriverTest, MixedLanguagesFailFirst)
{
    Stage vs, fs;
    Program p(r);
    p.Add(kVertex, vs, 2);
    p.Add(kFragment, fs, 4);
    EXPECT_EQ(Run(p), 3u);
    EXPECT_EQ(LogText(), "L0001 Shader languages do not match.\n");
    EXPECT_EQ(linked, nullptr) << "nothing is linked";
}

TEST_F(DriverTest, ComputeNeedsALocalSize)
{
    Stage cs;
    Program without(r);
    without.Add(CPOM_SLOT_COMPUTE, cs, 4);
    EXPECT_EQ(Run(without), 3u);
    EXPECT_EQ(LogText(), " Program object contains compute shader without an input layout qualifier specifying  a "
                         "fixed local size.\n");

    cs.has_local_size = true;
    cs.local_size[0] = 8;
    cs.local_size[1] = 4;
    Program with(r);
    with.Add(CPOM_SLOT_COMPUTE, cs, 4);
    EXPECT_EQ(Run(with), 0u);
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(linked->values.local_size[0], 8u);
    EXPECT_EQ(linked->values.local_size[1], 4u);
    EXPECT_EQ(linked->values.language, 4u);
}

TEST_F(DriverTest, MissingPrimitiveModeOnlyWithValidation)
{
    Stage tes;
    tes.tess_primitive_mode = 0;
    Program p(r);
    p.Add(CPOM_SLOT_TESS_EVALUATION, tes);
    EXPECT_EQ(Run(p, 1), 3u);
    EXPECT_EQ(LogText(), "L0002 No primitive mode specified in tessellation evaluation shader\n");
    // The same program now links with status 0, so the missing mode is an error of the validation
    // step and not of linking as such.
    EXPECT_EQ(Run(p, 0), 0u);
    EXPECT_EQ(LogText(), "");
}

TEST_F(DriverTest, SeparableFragmentProgramMarksAndOrdersItsInputs)
{
    Stage fs;
    Symbol late{"late", r.vec(4), 0, 0, 0}, early{"early", r.vec(4), 0, 0, 1},
        coord{"gl_FragCoord", r.vec(4), 0, 42, 2};
    // The location puts this symbol ahead of "late", which was declared first but has none; the
    // built-in goes last.
    early.location = 1;
    fs.sets[kInputs] = {late, early, coord};
    fs.fragment_outputs = {Symbol{"color", r.vec(4)}};
    Program p(r);
    p.Add(kFragment, fs);
    ASSERT_EQ(Run(p), 0u) << LogText();
    const cpom_resource_list &inputs = linked->resources.lists[CPOM_RESOURCES_INPUTS];
    ASSERT_EQ(inputs.count, 3u);
    EXPECT_STREQ(inputs.symbols[0]->name, "early");
    EXPECT_STREQ(inputs.symbols[1]->name, "late");
    EXPECT_STREQ(inputs.symbols[2]->name, "gl_FragCoord");
    // 0x20 is bit 5, the fragment slot. It is set although the symbol was declared with flags 0.
    EXPECT_EQ(inputs.symbols[0]->used_mask, 0x20);
    EXPECT_EQ(inputs.symbols[2]->used_mask, 0) << "built-ins are not marked";
    EXPECT_EQ(linked->tables->inputs.kind, CPOM_TABLE_INPUTS) << "the query record is built";
}

TEST_F(DriverTest, GeometryOutputTable)
{
    for (const std::vector<uint32_t> &counts : {std::vector<uint32_t>{}, std::vector<uint32_t>{3, 5}}) {
        Stage gs;
        gs.has_gsvc = true;
        gs.index_counts = counts;
        gs.gsvc_vertices = 7;
        gs.gsvc_primitives = 9;
        Program p(r);
        p.Add(CPOM_SLOT_GEOMETRY, gs);
        ASSERT_EQ(Run(p), 0u) << LogText();
        ASSERT_NE(linked->geometry_outputs.address, 0u);
        // The table is four header words followed by one word per count. For {3, 5} that is 16 + 8
        // = 24 bytes holding 7, 2, 8, 9, 3, 5; with no counts the header stands alone.
        EXPECT_EQ(cmem_gpu_mem_get_size(&linked->geometry_outputs) >= 16 + 4 * counts.size(), true);
        cmem_mapping map;
        ASSERT_EQ(cmem_gpu_mem_map(&linked->geometry_outputs, &map), 0u);
        const uint32_t *words = static_cast<const uint32_t *>(map.cpu);
        uint32_t sum = 0;
        for (uint32_t c : counts)
            sum += c;
        EXPECT_EQ(words[0], 7u);
        EXPECT_EQ(words[1], counts.size());
        EXPECT_EQ(words[2], sum);
        EXPECT_EQ(words[3], 9u);
        for (size_t i = 0; i < counts.size(); i++)
            EXPECT_EQ(words[4 + i], counts[i]);
        cmem_mapping_release(&map);
    }
}

TEST_F(DriverTest, VertexAndFragmentProgramLinksEndToEnd)
{
    Stage vs, fs;
    vs.sets[kInputs] = {Symbol{"a_pos", r.vec(4), kUsed, 0, 0}};
    vs.sets[kOutputs] = {Symbol{"gl_Position", r.vec(4), kUsed, CPOM_SEMANTICS_POSITION, 0},
                         Symbol{"v_color", r.vec(4), kUsed, 0, 1}};
    vs.sets[kUniforms] = {Symbol{"u_mvp", r.mat(4, 4), kUsed, 0, 0}};
    fs.sets[kInputs] = {Symbol{"v_color", r.vec(4), kUsed, 0, 0}};
    fs.sets[kSamplers] = {Symbol{"tex", r.sampler(1), kUsed, 0, 0}};
    fs.fragment_outputs = {Symbol{"color", r.vec(4)}};
    Program p(r);
    p.Add(kVertex, vs);
    p.Add(kFragment, fs);
    ASSERT_EQ(Run(p), 0u) << LogText();
    EXPECT_EQ(linked->resources.pair_count, 1u);
    EXPECT_EQ(linked->values.input_location_mask, 0x1u);
    // Samplers are given locations before plain uniforms, so tex takes 0 and u_mvp takes 1.
    EXPECT_EQ(linked->locations.entries[CPOM_LOCATIONS_SAMPLERS][0].location, 0);
    EXPECT_EQ(linked->locations.entries[CPOM_LOCATIONS_UNIFORMS][0].location, 1);
    const cpom_symbol_array &out = linked->stages[kVertex]->symbols[0];
    ASSERT_GE(out.rows, 2u);
    // The low nine bits of a cell hold the item's index, which is why the pointer is turned into
    // an integer and masked.
    cpom_varying_item position =
        cpom_varying_item_get(&out, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out.cells[0])) & 0x1FF);
    EXPECT_EQ(position.kind, CPOM_ITEM_POSITION);
    // Both ends of the interface must share one remap, or they would disagree on where a varying
    // lives.
    EXPECT_EQ(linked->stages[kFragment]->symbols[1].remap, out.remap);
    EXPECT_EQ(linked->stages[kFragment]->sampler_slots[0], 1u);
    EXPECT_EQ(input.arena_block, nullptr) << "the linked program took the symbol records";
}

} // namespace

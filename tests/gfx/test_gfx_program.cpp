/*
 * Writes small shader binaries in memory, builds programs from them and checks the records,
 * layouts and uploaded code that result. A test describes stages, has bin serialise them, hands
 * the bytes to SetStage and then either builds one monolithic state or creates separate programs
 * and combines them. The builder reads its stages through stage_pointers, so a stage stays set
 * until it is replaced or ClearStages is called. Uploaded code is reference counted in the backend
 * context's code store, which all programs of a test share. A test therefore has to release each
 * program and state it built, and TearDown checks that the store is back at its starting count.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "gfx/program/vexa_gfx_program.h"
#include "gfx/submit/vexa_gfx_tess.h"
#include "memory/vexa_cmem_heap_engine.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/gfx/vexa_gfx_test_binaries.h"
#include "tests/gfx/vexa_gfx_test_program.h"

namespace {

using namespace gfx_test;

class GfxProgramTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, kFlags, 0), 0u);
        // The device's built-in programs keep their code in the store.
        store_baseline = cutils_strdict_count(&bc.code_store->dict);
        for (auto &c : codes)
            cpom_stage_code_init_none(&c);
        // Clearing the builder leaves capture, reflection and fixed layouts unset; a test that
        // wants one sets it on top of this.
        memset(&builder, 0, sizeof builder);
        builder.context = &bc;
        // The builder gets the address of the array, so later changes by SetStage and ClearStages
        // reach it without touching the builder again.
        builder.stages = stage_pointers;
    }
    void TearDown() override
    {
        // The count reads bc's store, so it is checked before the base fixture is torn down.
        EXPECT_EQ(StoreEntries(), 0) << "every code reference was dropped";
        GfxTest::TearDown();
    }

    // What the test's own programs keep in the store.
    int32_t StoreEntries() const { return cutils_strdict_count(&bc.code_store->dict) - store_baseline; }

    // Stages are numbered 0 vertex, 1 tessellation control, 2 tessellation evaluation, 3 geometry
    // and 4 fragment. Only the given stage is replaced; to build a stage alone after a build with
    // others, call ClearStages first.
    void SetStage(uint32_t stage, const std::vector<uint8_t> &bytes)
    {
        cpom_stage_code_init(&codes[stage], uint8_t(stage), bytes.data(), bytes.size(), CPOM_FORM_BINARY);
        stage_pointers[stage] = &codes[stage];
    }
    void ClearStages()
    {
        // Dropping the pointers is enough, because the builder reaches the codes only through
        // them.
        for (auto &p : stage_pointers)
            p = nullptr;
    }

    // A vertex stage writing `out` (a vec of `components`) at location 0, and
    // gl_Position.
    Binaries::Stage Vertex(uint8_t components = 4)
    {
        Binaries::Stage s;
        s.outputs.push_back(bin.Sym("gl_Position", 70, 0, kNoBinding, bin.Vec(1, 4)));
        s.outputs.push_back(bin.Sym("colour", 0, 1, kNoBinding, bin.Vec(1, components)));
        // The first argument is the variant key, the second the first code byte. The bytes count
        // up from there, 0x10 to 0x1F over the first 16, so a test can recognise the code after
        // upload.
        s.bins.push_back(bin.Bin(0, 0x10));
        return s;
    }
    Binaries::Stage Fragment(uint8_t components = 4, std::vector<uint32_t> variants = {0})
    {
        Binaries::Stage s;
        s.inputs.push_back(bin.Sym("colour", 0, 1, kNoBinding, bin.Vec(1, components)));
        // Each variant starts at a byte of its own, 0x80, 0x81 and so on. Equal code would share
        // one entry in the store and upset the counts that tests expect.
        uint8_t seed = 0x80;
        for (uint32_t v : variants)
            s.bins.push_back(bin.Bin(v, seed++));
        return s;
    }

    Binaries bin;
    HostGpuAllocator state, scratch;
    cpom_stage_code codes[GFX_PROGRAM_STAGES];
    const cpom_stage_code *stage_pointers[GFX_PROGRAM_STAGES] = {};
    gfx_program_builder builder;
    int32_t store_baseline = 0;
};

TEST_F(GfxProgramTest, TwoFragmentVariantsGiveTwoProgramVariantsWithTheirClasses)
{
    Binaries::Stage v = Vertex(), f = Fragment(4, {0, 0x800});
    SetStage(0, bin.Write(0, v));
    SetStage(4, bin.Write(4, f));
    gfx_program_state st;
    ASSERT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &st), 0u);
    ASSERT_EQ(st.variant_count, 2u);
    // Variant 0 falls in class 0 and variant 0x800 in class 2, so the mask is 1 + 4 = 5.
    // class_variants then leads from a class to the index of its program variant.
    EXPECT_EQ(st.class_mask, 1u << 0 | 1u << 2);
    EXPECT_EQ(st.class_variants[0], 0u);
    EXPECT_EQ(st.class_variants[2], 1u);
    for (uint32_t k = 0; k < 2; k++) {
        const gfx_program_variant &var = st.variants[k];
        // The bits are indices into programs: 1 for the vertex program and 10 for the fragment
        // program, together 0x402. Only these two slots are filled.
        EXPECT_EQ(var.slot_flags, 1u << 1 | 1u << 10) << k;
        ASSERT_EQ(var.table_count, 1u);
        // The vertex-to-fragment table: colour matched (location 1), the
        // position kept for the fragment stage.
        const gfx_stage_table &t = var.tables[0];
        EXPECT_EQ(t.attribute_count, 2u);
        EXPECT_EQ(t.varying_count, 2u);
    }
    EXPECT_NE(st.variants[0].programs[10], st.variants[1].programs[10]);
    EXPECT_EQ(st.variants[0].programs[1], st.variants[1].programs[1]) << "one vertex record for both";
    // The state lists code per variant, 2 stages x 2 variants = 4, without merging repeats. The
    // store holds the shared vertex code once, so it counts 3.
    EXPECT_EQ(st.code_count, 4u) << "vertex and fragment code per variant";
    EXPECT_EQ(StoreEntries(), 3) << "one vertex and two fragment codes, uploaded once each";
    ASSERT_NE(st.resource_layout, nullptr);
    EXPECT_EQ(st.resource_layout->stage_mask, 1u << 0 | 1u << 4);

    // The uploaded code is the binary's.
    gfx_shader_code *code = st.codes[0];
    std::vector<uint8_t> bytes = Read(code->mem, 16);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[15], 0x1F);
    EXPECT_EQ(code->references, 2) << "two variants";
    gfx_program_state_release(&st);
}

TEST_F(GfxProgramTest, StagesThatDoNotFitTogetherFailWithStatus3)
{
    struct Case {
        const char *what;
        uint32_t fragment_major;
        uint8_t fragment_components;
        uint32_t status;
    } cases[] = {
        {"fits", 1, 4, 0},
        {"another GPU revision", 2, 4, 3},
        {"more input than output components", 1, 4, 3},
    };
    // Runs parallel to cases. In the last case the vertex stage writes 2 components and the
    // fragment stage reads 4, which is what makes the build fail.
    uint8_t vertex_components[] = {4, 4, 2};
    for (uint32_t i = 0; i < 3; i++) {
        const Case &c = cases[i];
        Binaries::Stage v = Vertex(vertex_components[i]), f = Fragment(c.fragment_components);
        // Only the fragment stage's major revision changes. The vertex stage keeps the default,
        // which matches 1 and not 2.
        f.major = c.fragment_major;
        SetStage(0, bin.Write(0, v));
        SetStage(4, bin.Write(4, f));
        gfx_program_state st;
        EXPECT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &st), c.status) << c.what;
        // Only a successful build leaves a state to release. The count below then shows that a
        // failed build also gave back any code it had uploaded.
        if (c.status == 0)
            gfx_program_state_release(&st);
        EXPECT_EQ(StoreEntries(), 0) << c.what;
    }
}

TEST_F(GfxProgramTest, ExcessiveThreadStorageAndMissingBinaries)
{
    Binaries::Stage v = Vertex();
    // The two sizes sit on either side of the limit: 0x100010 is refused with status 1 and
    // 0x10000F, one byte less, is accepted.
    v.bins[0].fsha.tls_size = 0x100010;
    SetStage(0, bin.Write(0, v));
    gfx_program_state st;
    EXPECT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &st), 1u);
    v.bins[0].fsha.tls_size = 0x10000F;
    // The stage has to be written again, because the bytes made by the earlier Write still carry
    // the old size.
    SetStage(0, bin.Write(0, v));
    ASSERT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &st), 0u);
    gfx_program_state_release(&st);

    // A stage without binaries still gets one compiled record.
    Binaries::Stage empty = Fragment(4, {});
    ClearStages();
    SetStage(4, bin.Write(4, empty));
    gfx_program_created created;
    ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
    // With no binary to take, the record exists but has no programs. Language and core are still
    // filled in from the stage itself.
    const gfx_stage_block &block = created.program->stages[4];
    ASSERT_EQ(block.compiled_count, 1u);
    EXPECT_EQ(block.compiled[0].program_count, 0u);
    EXPECT_EQ(block.language, 2u);
    EXPECT_EQ(block.core, 3u);
    gfx_program_release_code(created.program);

    // A binary whose variant no key finds.
    Binaries::Stage odd = Fragment(4, {0x20});
    // Overwrites the 0x20 that Bin was given. Creation fails, so there is no program to release
    // afterwards.
    odd.bins[0].fsha.variant = 0x40;
    SetStage(4, bin.Write(4, odd));
    EXPECT_EQ(gfx_program_create(&builder, &state, &created), 3u) << "no binary of key 0";
}

TEST_F(GfxProgramTest, ProgramsWithTheSameCodeShareOneUploadAndReleaseItTogether)
{
    Binaries::Stage v = Vertex(), f = Fragment();
    SetStage(0, bin.Write(0, v));
    gfx_program_created vertex;
    ASSERT_EQ(gfx_program_create(&builder, &state, &vertex), 0u);
    ClearStages();
    SetStage(4, bin.Write(4, f));
    gfx_program_created fragment_a, fragment_b;
    ASSERT_EQ(gfx_program_create(&builder, &state, &fragment_a), 0u);
    ASSERT_EQ(gfx_program_create(&builder, &state, &fragment_b), 0u);
    // Both fragment programs were made from the same bytes, so the second creation finds the first
    // upload and adds a reference instead of uploading again.
    gfx_shader_code *code = fragment_a.program->stages[4].compiled[0].codes[0];
    EXPECT_EQ(code, fragment_b.program->stages[4].compiled[0].codes[0]);
    EXPECT_EQ(code->references, 2);
    EXPECT_EQ(StoreEntries(), 2);

    // fragment_b is left out of the list, so combining adds one reference to the shared code and
    // not two.
    gfx_program_combine_list list = {&bc, 2, {vertex.program, fragment_a.program}};
    gfx_program_state st;
    ASSERT_EQ(gfx_program_combine(&list, &state, &scratch, &st), 0u);
    EXPECT_EQ(code->references, 3) << "plus the state's reference";

    gfx_program_release_code(fragment_a.program);
    gfx_program_release_code(fragment_b.program);
    // The count goes 2 after both creations, 3 after combining and 1 after the two releases. What
    // remains is the state's own reference, so the programs can go before the state that was
    // combined from them.
    EXPECT_EQ(code->references, 1);
    gfx_program_release_code(vertex.program);
    EXPECT_EQ(StoreEntries(), 2) << "the state still holds both codes";
    gfx_program_state_release(&st);
    EXPECT_EQ(StoreEntries(), 0);
}

TEST_F(GfxProgramTest, CombinedSeparableStagesLayOutLikeTheMonolithicProgram)
{
    Binaries::Stage v = Vertex(), f = Fragment(4, {0, 0x800});
    // The sampler sits at binding 1, not 0, so the layouts compared below also have an empty slot
    // in front of it.
    v.samplers.push_back(bin.Sym("tex", 0, kNoBinding, 1, bin.Vec(1, 1)));
    SetStage(0, bin.Write(0, v));
    SetStage(4, bin.Write(4, f));
    gfx_program_state mono;
    ASSERT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &mono), 0u);

    gfx_program_created parts[2];
    // The monolithic build left both stages set. Each part must hold one stage only, so the array
    // is cleared before each of the two creations.
    ClearStages();
    SetStage(0, bin.Write(0, v));
    ASSERT_EQ(gfx_program_create(&builder, &state, &parts[0]), 0u);
    ClearStages();
    SetStage(4, bin.Write(4, f));
    ASSERT_EQ(gfx_program_create(&builder, &state, &parts[1]), 0u);
    gfx_program_combine_list list = {&bc, 2, {parts[0].program, parts[1].program}};
    gfx_program_state combined;
    ASSERT_EQ(gfx_program_combine(&list, &state, &scratch, &combined), 0u);

    EXPECT_EQ(combined.variant_count, mono.variant_count);
    EXPECT_EQ(combined.class_mask, mono.class_mask);
    // Both class tables are compared whole, so entries of classes that have no variant must agree
    // as well.
    EXPECT_EQ(memcmp(combined.class_variants, mono.class_variants, sizeof mono.class_variants), 0);
    EXPECT_EQ(combined.code_count, mono.code_count);
    for (uint64_t k = 0; k < mono.variant_count; k++) {
        const gfx_program_variant &a = mono.variants[k], &b = combined.variants[k];
        EXPECT_EQ(a.slot_flags, b.slot_flags);
        ASSERT_EQ(a.table_count, b.table_count);
        for (uint32_t t = 0; t < a.table_count; t++) {
            const gfx_stage_table &x = a.tables[t], &y = b.tables[t];
            // The counts must agree before memcmp runs, as they set how many bytes are read from
            // both tables.
            ASSERT_EQ(x.attribute_count + x.varying_count, y.attribute_count + y.varying_count);
            // Attributes and varyings share one descriptor array of 8 bytes per entry, hence the
            // length is the sum of both counts.
            EXPECT_EQ(memcmp(x.descriptors, y.descriptors, 8u * (x.attribute_count + x.varying_count)), 0);
            ASSERT_EQ(x.buffer_count, y.buffer_count);
            EXPECT_EQ(memcmp(x.buffer_kinds, y.buffer_kinds, 4u * x.buffer_count), 0);
        }
    }
    ASSERT_NE(combined.resource_layout, nullptr);
    EXPECT_EQ(combined.resource_layout->stage_mask, mono.resource_layout->stage_mask);
    const gfx_pipeline_layout &pa = mono.resource_layout->layouts[0], &pb = combined.resource_layout->layouts[0];
    EXPECT_EQ(pa.kinds[GFX_DESC_SAMPLER].total_count, 1u) << "binding 1 of the sampler list";
    EXPECT_EQ(pb.kinds[GFX_DESC_SAMPLER].total_count, pa.kinds[GFX_DESC_SAMPLER].total_count);
    EXPECT_EQ(pb.kinds[GFX_DESC_TEXTURE].total_count, pa.kinds[GFX_DESC_TEXTURE].total_count);

    // The vertex stage's set: textures and samplers of slots 0 and 1, slot 1
    // filled, its texture sampling with its sampler.
    const gfx_descriptor_set_layout *set = parts[0].set_layouts[0];
    ASSERT_NE(set, nullptr);
    // Two slots give two texture bindings, 0 and 1, followed by two sampler bindings, 2 and 3.
    // Slot 1 therefore has its texture at 1 and its sampler at 2 + 1 = 3, which is the value of
    // linked_binding.
    ASSERT_EQ(set->binding_count, 4u);
    // Slot 0 is declared by nothing. It keeps its binding with a count of 0, so that a binding's
    // position still follows from its slot.
    EXPECT_EQ(set->bindings[0].count, 0u);
    EXPECT_EQ(set->bindings[1].kind, GFX_DESC_TEXTURE);
    EXPECT_EQ(set->bindings[1].count, 1u);
    EXPECT_EQ(set->bindings[1].linked_binding, 3u);
    EXPECT_EQ(set->bindings[3].kind, GFX_DESC_SAMPLER);
    // The mask is by stage number: bit 0 is the vertex stage.
    EXPECT_EQ(set->bindings[3].stage_mask, 1u);
    EXPECT_EQ(set->kinds[GFX_DESC_SAMPLER].count, 1u);
    // A stage without samplers still gets a set layout, only with no bindings in it.
    EXPECT_EQ(parts[1].set_layouts[4]->binding_count, 0u);

    gfx_program_state_release(&mono);
    gfx_program_state_release(&combined);
    gfx_program_release_code(parts[0].program);
    gfx_program_release_code(parts[1].program);
}

TEST_F(GfxProgramTest, CapturedOutputsTakeTheirBufferAndOffset)
{
    Binaries::Stage v;
    v.outputs.push_back(bin.Sym("gl_Position", 70, 0, kNoBinding, bin.Vec(1, 4)));
    v.outputs.push_back(bin.Sym("gl_PointSize", 71, 1, kNoBinding, bin.Vec(1, 1)));
    v.bins.push_back(bin.Bin(0, 0x10));
    SetStage(0, bin.Write(0, v));
    const char *names[] = {"gl_Position", "gl_PointSize"};
    // Mode 0 packs both outputs into buffer 0, where the point size follows the four 4-byte floats
    // of the position at offset 16. Mode 1 gives each output a buffer of its own, so both offsets
    // are 0.
    struct Case {
        uint32_t mode;
        int32_t slots[2];
        uint32_t offsets[2];
    } cases[] = {{0, {0, 0}, {0, 16}}, {1, {0, 1}, {0, 0}}};
    for (const Case &c : cases) {
        gfx_capture_request capture = {0, c.mode, 2, names};
        // The builder keeps only the address, so the request and its names must outlive the create
        // call.
        builder.capture = &capture;
        gfx_program_created created;
        ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
        const gfx_stage_block &b = created.program->stages[0];
        ASSERT_EQ(b.output_count, 2u);
        for (uint32_t i = 0; i < 2; i++) {
            EXPECT_EQ(b.outputs[i].special_slot, c.slots[i]) << c.mode << " " << i;
            EXPECT_EQ(b.outputs[i].special_offset, c.offsets[i]) << c.mode << " " << i;
            // The logarithm of the component width: 2^5 = 32 bits.
            EXPECT_EQ(b.outputs[i].log2_bits, 5u);
        }
        gfx_program_release_code(created.program);
    }
}

TEST_F(GfxProgramTest, CaptureNamesMatchArrayElementsAndMembersExactly)
{
    Binaries::Stage v;
    // An array gives one output record per element, so v takes records 0 to 2 and vv becomes
    // record 3, four in all.
    v.outputs.push_back(bin.Sym("v", 0, 0, kNoBinding, bin.Array(bin.Vec(1, 1), 3)));
    v.outputs.push_back(bin.Sym("vv", 0, 3, kNoBinding, bin.Vec(1, 2)));
    v.bins.push_back(bin.Bin(0, 0x10));
    SetStage(0, bin.Write(0, v));
    // The bare name v captures all three elements but not vv, so names are not matched by prefix.
    // An index must be written as the element itself would be: v[2] matches, while v[02], v[] and
    // the out-of-range v[3] match nothing.
    struct Case {
        const char *name;
        std::vector<int32_t> slots; // of v[0], v[1], v[2], vv
    } cases[] = {
        {"v[2]", {-1, -1, 0, -1}}, {"v[02]", {-1, -1, -1, -1}}, {"v", {0, 0, 0, -1}},      {"v[3]", {-1, -1, -1, -1}},
        {"vv", {-1, -1, -1, 0}},   {"v[]", {-1, -1, -1, -1}},   {"v.x", {-1, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        const char *names[] = {c.name};
        gfx_capture_request capture = {0, 0, 1, names};
        builder.capture = &capture;
        gfx_program_created created;
        // A name that matches no output is no error here: creation still returns 0 and the records
        // keep slot -1.
        ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
        const gfx_stage_block &b = created.program->stages[0];
        ASSERT_EQ(b.output_count, 4u);
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_EQ(b.outputs[i].special_slot, c.slots[i]) << c.name << " record " << i;
        EXPECT_EQ(b.outputs[2].element, 2);
        gfx_program_release_code(created.program);
    }
}

TEST_F(GfxProgramTest, OnlyFinalBinariesAndParsedRootsAreRead)
{
    Binaries::Stage v = Vertex();
    const std::vector<uint8_t> &bytes = bin.Write(0, v);
    gfx_program_created created;
    // The first two cases pass bytes that are otherwise accepted under another form, and the third
    // is a binary cut short by one byte. All three give status 3.
    struct Case {
        uint8_t form;
        uint64_t length;
        uint32_t status;
    } cases[] = {{CPOM_FORM_INTERMEDIATE, bytes.size(), 3},
                 {CPOM_FORM_SOURCE, bytes.size(), 3},
                 {CPOM_FORM_BINARY, bytes.size() - 1, 3}};
    for (const Case &c : cases) {
        cpom_stage_code_init(&codes[0], 0, bytes.data(), c.length, c.form);
        stage_pointers[0] = &codes[0];
        EXPECT_EQ(gfx_program_create(&builder, &state, &created), c.status) << int(c.form);
    }
    // A parsed root is handed over as a structure in memory and not as a byte stream, so the
    // length is 0 and is not held against it.
    cpom_stage_code_init(&codes[0], 0, bin.Root(0, v), 0, GFX_FORM_PARSED);
    ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
    EXPECT_EQ(created.program->stages[0].compiled[0].program_count, 1u);
    gfx_program_release_code(created.program);

    // A stage array whose record holds another stage's chunk.
    cpom_stage_code_init(&codes[4], 4, bytes.data(), bytes.size(), CPOM_FORM_BINARY);
    ClearStages();
    stage_pointers[4] = &codes[4];
    EXPECT_EQ(gfx_program_create(&builder, &state, &created), 3u);
}

TEST_F(GfxProgramTest, AFragmentStageOfAnyLanguageTakesItsBestBinaryUnderKeyZero)
{
    // The preferred binary comes second in the list, so taking simply the first one would fail the
    // test.
    Binaries::Stage f = Fragment(4, {0x80, 0x800});
    f.lang = 7;
    SetStage(4, bin.Write(4, f));
    gfx_program_created created;
    ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
    const gfx_stage_block &b = created.program->stages[4];
    ASSERT_EQ(b.compiled_count, 1u) << "one key, 0";
    // The number is the class, the same class 2 that variant 0x800 gets in a monolithic build.
    EXPECT_EQ(b.compiled[0].class_bits, 2u) << "0x800 before 0x80";
    gfx_program_release_code(created.program);

    // Of language 2 the same binaries make two keys.
    f.lang = 2;
    // The language is part of the written bytes, so the stage has to be written again after
    // changing it.
    SetStage(4, bin.Write(4, f));
    ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
    EXPECT_EQ(created.program->stages[4].compiled_count, 2u);
    gfx_program_release_code(created.program);
}

TEST_F(GfxProgramTest, AVertexStageKeepsASecondRecordAndPairsItsCompanion)
{
    Binaries::Stage v = Vertex();
    // Replaces the single binary that Vertex supplied. The starting bytes 0x10, 0x20 and 0x30 tell
    // the three codes apart once they are uploaded.
    v.bins = {bin.Bin(0, 0x10), bin.Bin(0x100, 0x20), bin.Bin(0x81, 0x30)};
    SetStage(0, bin.Write(0, v));
    gfx_program_created created;
    ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
    gfx_program *p = created.program;
    const gfx_stage_block &b = p->stages[0];
    ASSERT_EQ(b.compiled_count, 2u);
    // The first record: the 0x100 binary with its 0x81 companion in one
    // program; the second, used before later geometry stages, the plain one.
    const gfx_compiled_stage &first = b.compiled[0], &second = b.compiled[1];
    ASSERT_EQ(first.program_count, 1u);
    // One program with two codes: the companion gets no program of its own but is reached through
    // the secondary address of the first.
    ASSERT_EQ(first.code_count, 2u);
    EXPECT_EQ(Read(first.codes[0]->mem, 1)[0], 0x20);
    EXPECT_EQ(Read(first.codes[1]->mem, 1)[0], 0x30);
    const gfx_shader_program *sp = first.programs[0];
    EXPECT_EQ(sp->code_address, first.codes[0]->mem.address);
    EXPECT_EQ(sp->secondary_code_address, first.codes[1]->mem.address);
    uint64_t secondary;
    // The descriptor holds the secondary address as 8 bytes at offset 56. It is copied out, which
    // avoids any question of alignment in the byte array.
    memcpy(&secondary, sp->descriptor + 56, 8);
    EXPECT_EQ(secondary, first.codes[1]->mem.address);
    ASSERT_EQ(second.code_count, 1u);
    EXPECT_EQ(Read(second.codes[0]->mem, 1)[0], 0x10);
    EXPECT_EQ(gfx_program_stage_compiled(p, 0), &first);
    // Only the mask bit is set, with no geometry stage behind it, because the choice of record
    // depends on the mask. It is cleared again before the program is released.
    p->stage_mask |= 1u << 3; // with a geometry stage the second record is used
    EXPECT_EQ(gfx_program_stage_compiled(p, 0), &second);
    p->stage_mask &= ~(1u << 3);
    gfx_program_release_code(p);
}

TEST_F(GfxProgramTest, ViewsReflectionAndInternalPrograms)
{
    Binaries::Stage v = Vertex(), f = Fragment();
    v.views = 2;
    SetStage(0, bin.Write(0, v));
    SetStage(4, bin.Write(4, f));
    uint8_t *reflection = nullptr;
    builder.reflection_out = &reflection;
    builder.reflection_wanted = 1;
    gfx_program_state st;
    ASSERT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &st), 0u);
    // Two views set the lowest two bits: (1 << 2) - 1 = 3.
    EXPECT_EQ(st.variants[0].view_mask, 3u);
    EXPECT_EQ(st.variants[0].tables[0].views, 2u);
    ASSERT_NE(reflection, nullptr);
    uint32_t language;
    // The languages are 4-byte words, one per stage, starting at offset 576. The fragment stage's
    // word is therefore at 576 + 4 * 4 = 592.
    memcpy(&language, reflection + 576 + 4 * 4, 4);
    EXPECT_EQ(language, 2u);
    uint32_t core;
    memcpy(&core, reflection + 4, 4); // the root's hardware record follows its version word
    EXPECT_EQ(core, 3u);
    gfx_program_state_release(&st);

    // Internal programs: no interfaces, no resource layout.
    builder.reflection_wanted = 0;
    // The stages are still the ones set above, so what differs from the first build comes from the
    // internal path. The table between the stages still exists, but has no attributes.
    ASSERT_EQ(gfx_program_create_internal(&builder, &state, &scratch, &st), 0u);
    EXPECT_EQ(st.resource_layout, nullptr);
    ASSERT_EQ(st.variants[0].table_count, 1u);
    EXPECT_EQ(st.variants[0].tables[0].attribute_count, 0u);
    EXPECT_EQ(st.variants[0].slot_flags, 1u << 1 | 1u << 10);
    gfx_program_state_release(&st);
}

TEST_F(GfxProgramTest, TessellationStagesBuildTheDeviceTablesFromItsHeaps)
{
    struct Case {
        const char *name;
        uint32_t stage;
        bool built;
    } cases[] = {
        {"tessellation control", 1, true},
        {"tessellation evaluation", 2, true},
        {"geometry", 3, false},
    };
    gfx_tess_tables *tables = &bc.device->tess;
    // Tells which heap an allocation came from by comparing the engine behind its block. Memory
    // that was not allocated counts as coming from neither.
    auto from = [](const cmem_gpu_mem &mem, const cmem_gpu_heap &heap) {
        return mem.block != nullptr && mem.block->chunk->engine == &heap.engine;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tables belong to the device and stay built once a program needed them. Without this
        // reset the geometry case would find them already built by the case before it.
        gfx_tess_tables_term(tables);
        // Unlike the build calls, which report success as 0, this one is expected to return 1.
        ASSERT_EQ(gfx_tess_tables_init(tables), 1u);
        ClearStages();
        Binaries::Stage stage;
        if (c.stage != 3)
            stage.mtes = {3, 2, 1, 1, 0};
        else
            stage.mgeo = {1, 3, 0, 4, 3};
        stage.bins.push_back(bin.Bin(0, 0x40));
        SetStage(c.stage, bin.Write(c.stage, stage));
        gfx_program_created created;
        ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
        // A geometry stage alone must not build the tables, while either tessellation stage is
        // enough by itself.
        EXPECT_EQ(tables->built, c.built ? 1 : 0);
        if (c.built) {
            // They outlive any one backend context: the device's own heaps.
            EXPECT_TRUE(from(tables->pattern_table, bc.device->heap));
            EXPECT_TRUE(from(tables->size_table, bc.device->heap));
            EXPECT_TRUE(from(tables->desc_block, bc.device->second_heap));
        }
        gfx_program_release_code(created.program);
    }
}

TEST_F(GfxProgramTest, TessellationAndGeometryWordsMergeIntoTheProgram)
{
    Binaries::Stage tc, te, geo;
    // A zero in these words means not set. That lets the evaluation stage supply the modes while
    // the control stage's patch size of 3 survives the merge.
    tc.mtes = {3, 0, 0, 0, 0}; // patch size only: the modes stay unset
    tc.word = 0x44;
    te.mtes = {0, 2, 3, 1, 1};
    geo.mgeo = {5, 12, 1, 6, 3};
    geo.layer_counts = {4, 8};
    for (Binaries::Stage *s : {&tc, &te, &geo})
        s->bins.push_back(bin.Bin(0, 0x40));
    SetStage(1, bin.Write(1, tc));
    SetStage(2, bin.Write(2, te));
    SetStage(3, bin.Write(3, geo));
    gfx_program_created created;
    ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
    const gfx_program *p = created.program;
    // Bits 1, 2 and 3: 2 + 4 + 8 = 0xE. There is neither a vertex nor a fragment stage.
    EXPECT_EQ(p->stage_mask, 0xEu);
    EXPECT_EQ(p->tess_output_size, 0x44u);
    EXPECT_EQ(p->tess_word, 3u) << "the evaluation stage's 0 does not replace it";
    // Mode and spacing are stored one lower than in the binary, where 0 is taken by the unset
    // value: 2 becomes 1 here and 3 becomes 2 below.
    EXPECT_EQ(p->tess_mode, 1u) << "triangles";
    EXPECT_EQ(p->tess_spacing, 2u);
    EXPECT_EQ(p->tess_winding, 0u) << "ordering 1, flipped";
    EXPECT_EQ(p->tess_point_mode, 1u);
    EXPECT_EQ(p->geometry_invocations, 5u);
    EXPECT_EQ(p->geometry_max_vertices, 12u);
    EXPECT_EQ(p->geometry_layered, 1u);
    EXPECT_EQ(p->geometry_input, 4u) << "triangles with adjacency";
    EXPECT_EQ(p->geometry_output, 2u) << "triangle strip";
    EXPECT_EQ(p->geometry_vertex_count, 7u);
    EXPECT_EQ(p->geometry_primitives, 9u);
    ASSERT_EQ(p->geometry_layer_count, 2u);
    EXPECT_EQ(p->geometry_layer_counts[1], 8u);
    EXPECT_TRUE(bc.device->tess.built) << "tessellation programs set up the device's tables";

    // Merged into a fresh record the same words come across.
    gfx_program merged;
    // The record starts with undefined contents, so it has to be cleared before anything is merged
    // into it.
    gfx_program_clear(&merged);
    gfx_program_merge(&merged, p);
    EXPECT_EQ(merged.tess_mode, 1u);
    EXPECT_EQ(merged.tess_word, 3u);
    EXPECT_EQ(merged.geometry_input, 4u);
    EXPECT_EQ(merged.stage_mask, 0xEu);
    // The merge copies the pointer, so both records share the compiled stages. Only
    // created.program is released; releasing merged as well would drop the same references twice.
    EXPECT_EQ(merged.stages[2].compiled, p->stages[2].compiled);
    gfx_program_release_code(created.program);
}

TEST(GfxProgramCacheKey, LittleEndianStateWordsInBase64)
{
    // 28 characters and the terminating zero. Four characters stand for three bytes, so 28 with
    // one padding character hold 20 bytes.
    char key[29];
    gfx_program_cache_key("abc", 3, key);
    EXPECT_STREQ(key, "Nj6ZqWqBBkdxJT66bMJQeJ3Y0Jw=");
}

TEST_F(GfxProgramTest, AnInsertThatFindsTheKeyPresentReturnsThatEntry)
{
    // What a second thread sees when the first uploaded the same code while
    // it was uploading: the present entry with one more reference.
    const uint8_t code[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    char key[29];
    gfx_program_cache_key(code, sizeof code, key);
    gfx_code_key k = {key, code, sizeof code};
    // Starts at a value that is not expected back, so the checks show that insert really writes
    // the status.
    uint32_t status = 9;
    gfx_shader_code *a = gfx_code_store_insert(bc.code_store, &k, code, sizeof code, &status);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(status, 0u);
    // The second insert passes the same key and gets the entry already there, so two callers own
    // one reference each.
    gfx_shader_code *b = gfx_code_store_insert(bc.code_store, &k, code, sizeof code, &status);
    EXPECT_EQ(b, a);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(a->references, 2);
    EXPECT_STREQ(a->key, key);
    EXPECT_EQ(Read(a->mem, 16)[15], 16);
    EXPECT_EQ(gfx_code_store_lookup(bc.code_store, key), a);
    // A successful lookup takes a reference too, which is why three releases are needed below. The
    // lookup that finds nothing adds none.
    EXPECT_EQ(a->references, 3);
    EXPECT_EQ(gfx_code_store_lookup(bc.code_store, "no such key"), nullptr);
    for (int i = 0; i < 3; i++)
        gfx_shader_code_release(a);
    EXPECT_EQ(StoreEntries(), 0);
}

TEST_F(GfxProgramTest, CopyListsAndBlendTargetsComeFromTheBinary)
{
    Binaries::Stage f = Fragment();
    cmpbe_chunk_SYMB u = bin.Sym("u", 0, kNoBinding, kNoBinding, bin.Vec(1, 4));
    u.address = 0x00020010; // source 2, base 0x10
    f.uniforms.push_back(u);
    // The fields are uniform index, destination, offset and length. The first entry gives source
    // offset 0x10 + 4 = 0x14. 0xFFFE and 0xFFFF mark immediates, the latter with its low half
    // first: 0x5678 and 0x9ABC make 0x9ABC5678. Index 7 is dropped, as there is one uniform.
    cmpbe_chunk_RLOC rloc[4] = {{0, 8, 4, 12}, {0xFFFE, 20, 0x1234, 0}, {0xFFFF, 24, 0x5678, 0x9ABC}, {7, 0, 0, 4}};
    f.bins[0].nof_rloc = 4;
    f.bins[0].rloc = rloc;
    // Entry i of the size, type and return arrays belongs to target rt_index[i], so the second
    // entry describes target 2 and target 1 stays empty.
    u8 rt_index[2] = {0, 2};
    u32 sizes[2] = {3, 2}, types[2] = {2, 1}, returns[2] = {0x40, 0x80};
    cmpbe_chunk_SPDf spdf = {};
    spdf.preload_fragment = 0x77;
    spdf.rt_count = 2;
    spdf.rt_index = rt_index;
    spdf.size = sizes;
    spdf.type = types;
    spdf.return_addr = returns;
    cmpbe_chunk_BFRE bfre = {};
    bfre.spdf = &spdf;
    f.bins[0].bfre = &bfre;
    cmpbe_chunk_OUTV out = {};
    out.name = bin.Str("o");
    out.type = bin.Vec(2, 4);
    out.location = 2;
    cmpbe_chunk_FOTV outputs = {};
    outputs.nb_outputs = 1;
    outputs.outputs = &out;
    f.output_vars = &outputs;
    SetStage(4, bin.Write(4, f));
    gfx_program_created created;
    ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
    const gfx_compiled_stage &record = created.program->stages[4].compiled[0];
    ASSERT_EQ(record.program_count, 1u);
    const gfx_shader_program *p = record.programs[0];
    ASSERT_EQ(p->copies.count, 3u) << "the entry naming no uniform is dropped";
    const gfx_uniform_copy_item *c = p->copies.items;
    EXPECT_EQ(c[0].source, 2u);
    EXPECT_EQ(c[0].source_offset, 0x14u);
    EXPECT_EQ(c[0].destination_offset, 8u);
    EXPECT_EQ(c[0].length, 12u);
    EXPECT_EQ(c[1].source, GFX_UNIFORM_IMMEDIATE16);
    EXPECT_EQ(c[1].source_offset, 0x1234u);
    EXPECT_EQ(c[1].destination_offset, 20u);
    EXPECT_EQ(c[1].length, 2u);
    EXPECT_EQ(c[2].source, GFX_UNIFORM_IMMEDIATE32);
    EXPECT_EQ(c[2].source_offset, 0x9ABC5678u);
    EXPECT_EQ(c[2].length, 4u);
    // One copy takes its value from a uniform, so the list cannot be turned into constant data
    // ahead of time.
    EXPECT_EQ(p->constants.data, nullptr) << "not only immediates";
    uint64_t code = record.codes[0]->mem.address;
    // The binary gives return addresses relative to the start of the code, so they are final only
    // once the code has its GPU address.
    EXPECT_EQ(p->blend_addresses[0], code + 0x40);
    EXPECT_EQ(p->blend_formats[0], 5u) << "type 2, size 3";
    EXPECT_EQ(p->blend_addresses[2], code + 0x80);
    EXPECT_EQ(p->blend_formats[2], 1u) << "type 1, size 2";
    EXPECT_EQ(p->blend_addresses[1], 0u);
    EXPECT_EQ(p->blend_code, 1u) << "one output";
    EXPECT_EQ(p->preload, 0x77u);
    EXPECT_EQ(p->flags & (1u << 17), 0u) << "a BFRE record that asks for no PDSC";
    uint16_t word0;
    memcpy(&word0, p->descriptor + 60, 2);
    // It is 1 although two render targets are listed: the count follows the declared outputs, not
    // rt_count.
    EXPECT_EQ(word0, 1u) << "the output count";
    gfx_program_release_code(created.program);
}

TEST_F(GfxProgramTest, ExplicitCaptureLayoutsGiveBufferOffsetAndStride)
{
    Binaries::Stage v;
    v.outputs.push_back(bin.Sym("a", 0, 0, kNoBinding, bin.Vec(1, 4)));
    v.outputs.push_back(bin.Sym("b", 0, 1, kNoBinding, bin.Vec(1, 2)));
    v.bins.push_back(bin.Bin(0, 0x10));
    // One entry per output, in the order of the outputs: buffer, then offset. No capture request
    // is set on the builder, so the layout comes from the binary alone.
    cmpbe_chunk_CXFE entries[2] = {{1, 4}, {0xFFFF, 0}};
    cmpbe_chunk_CXFB xfb = {};
    xfb.stride_1 = 32;
    xfb.count = 2;
    xfb.cxfe = entries;
    v.cxfb = &xfb;
    SetStage(0, bin.Write(0, v));
    gfx_program_created created;
    ASSERT_EQ(gfx_program_create(&builder, &state, &created), 0u);
    const gfx_stage_block &b = created.program->stages[0];
    ASSERT_EQ(b.output_count, 2u);
    EXPECT_EQ(b.outputs[0].special_slot, 1);
    EXPECT_EQ(b.outputs[0].special_offset, 4u);
    // The stride of buffer 1, taken from stride_1, and not the size of the output, which is 16
    // bytes.
    EXPECT_EQ(b.outputs[0].special_size, 32u);
    EXPECT_EQ(b.outputs[0].log2_bits, 5u);
    EXPECT_EQ(b.outputs[1].special_slot, -1) << "buffer 0xFFFF: not captured";
    // An output that is not captured still keeps its place as a varying at location 1.
    EXPECT_EQ(b.outputs[1].varying, 1);
    gfx_program_release_code(created.program);
}

TEST_F(GfxProgramTest, AFixedFunctionLayoutIsTakenAsItStands)
{
    Binaries::Stage v = Vertex(), f = Fragment();
    v.samplers.push_back(bin.Sym("tex", 0, kNoBinding, 0, bin.Vec(1, 1)));
    SetStage(0, bin.Write(0, v));
    SetStage(4, bin.Write(4, f));
    gfx_resource_layout fixed;
    memset(&fixed, 0, sizeof fixed);
    gfx_descriptor_set_layout set;
    gfx_descriptor_set_layout_init(&set, nullptr, 0, true, 0);
    // The builder and then the state hold bare pointers to these two locals, so both must stay
    // alive until the state is released.
    builder.fixed_layout = &fixed;
    builder.fixed_set_layouts[4] = &set;
    gfx_program_state st;
    ASSERT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &st), 0u);
    EXPECT_EQ(st.resource_layout, &fixed);
    EXPECT_EQ(st.set_layouts[4], &set);
    // The vertex stage does declare a sampler, but with a fixed layout given nothing is derived
    // from the binaries.
    EXPECT_EQ(st.set_layouts[0], nullptr) << "no layout of its own";
    // Must leave the fixed layout and its set alone: they are stack objects that the state only
    // borrows.
    gfx_program_state_release(&st);
}

} // namespace

namespace {

using namespace gfx_test;

// A varying of `components` 32-bit floats at `location`, flat or smooth.
cmpbe_chunk_SYMB Varying(Binaries &bin, const char *name, uint16_t location, uint8_t components, bool flat = false)
{
    // Location goes in and the binding stays unset, so the two stages are matched by location.
    cmpbe_chunk_SYMB s = bin.Sym(name, 0, location, kNoBinding, bin.Vec(1, components));
    if (flat)
        s.flags = cmpbe_chunk_symbol_flags(1u << 6);
    return s;
}

} // namespace

// What a vertex takes in varying memory: the 16-byte position record and
// the varyings packed for the fragment stage, per view.
TEST_F(GfxProgramTest, TheVertexOutputSizeIsThePositionRecordAndThePackedVaryings)
{
    struct Varyings {
        const char *name;
        uint16_t location;
        uint8_t components;
        bool flat;
    };
    // Components take 4 bytes each. A vec4 and a vec2 add 16 + 8 to the 16-byte record, 40 in all,
    // and two views double that to 80. The flat vec3 counts its 12 bytes in the total as well as
    // in its own buffer.
    const struct {
        const char *what;
        std::vector<Varyings> varyings;
        uint32_t views;
        uint32_t size;
        uint32_t flat_bytes; // of the flat varyings' own buffer
    } cases[] = {
        {"none: the position record", {}, 0, 16, 0},
        {"a vec4 and a vec2", {{"a", 0, 4, false}, {"b", 1, 2, false}}, 0, 16 + 16 + 8, 0},
        {"a flat vec3 beside a float", {{"f", 0, 3, true}, {"s", 1, 1, false}}, 0, 16 + 12 + 4, 12},
        {"two views of a vec4 and a vec2", {{"a", 0, 4, false}, {"b", 1, 2, false}}, 2, 2 * (16 + 16 + 8), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Binaries::Stage v, f;
        v.outputs.push_back(bin.Sym("gl_Position", 64, kNoBinding, kNoBinding, bin.Vec(1, 4)));
        // Both stages declare the same varyings, because the packing is made for what the fragment
        // stage reads.
        for (const Varyings &x : c.varyings) {
            v.outputs.push_back(Varying(bin, x.name, x.location, x.components, x.flat));
            f.inputs.push_back(Varying(bin, x.name, x.location, x.components, x.flat));
        }
        v.views = c.views;
        v.bins.push_back(bin.Bin(0, 0x10));
        f.bins.push_back(bin.Bin(0, 0x80));
        // A second fragment variant gives the state a second program variant, so the loop at the
        // end compares the size in more than one.
        f.bins.push_back(bin.Bin(0x800, 0x90));
        ClearStages();
        SetStage(0, bin.Write(0, v));
        SetStage(4, bin.Write(4, f));
        gfx_program_state st;
        ASSERT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &st), 0u);
        EXPECT_EQ(st.vertex_output_size, c.size);
        ASSERT_EQ(st.variants[0].table_count, 1u);
        EXPECT_EQ(gfx_stage_table_buffer_stride(&st.variants[0].tables[0], 9), c.flat_bytes);
        for (uint64_t k = 0; k < st.variant_count; k++)
            EXPECT_EQ(st.variants[k].vertex_output_size, c.size) << "variant " << k;
        gfx_program_state_release(&st);
    }

    // A fragment stage alone writes no vertices.
    Binaries::Stage f;
    f.inputs.push_back(Varying(bin, "a", 0, 4));
    f.bins.push_back(bin.Bin(0, 0x80));
    ClearStages();
    SetStage(4, bin.Write(4, f));
    gfx_program_state st;
    ASSERT_EQ(gfx_program_build_monolithic(&builder, &state, &scratch, &st), 0u);
    // The input that the fragment stage reads does not count: the size describes what a vertex
    // stage writes, and there is none.
    EXPECT_EQ(st.vertex_output_size, 0u);
    gfx_program_state_release(&st);
}

// Blend states of graphics pipelines over CBLEND, their joins to the
// fragment program and renderer state, and the blend and fragment state of
// internal pipelines.

#include <stdlib.h>

#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_draw_blend.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "tests/gfx/blend_fixture.h"

using namespace blend_test;

namespace {

// Checks how blend descriptions become target states and 16-byte descriptors, and how those are
// joined to fragment programs and renderer states. The draw tests edit one description, run Update
// and read back the state; a few fill a state by hand to test a single patch step. The internal
// pipeline tests build on the same fixture and add a stub program table, whose answer supplies the
// renderer state that setup copies and changes. Blend states, dependency lists and internal
// records hold resources, so each is released before the base fixture is torn down.
constexpr uint32_t kAllChanges = GFX_BLEND_UPDATE_FORMATS | GFX_BLEND_UPDATE_EQUATIONS | GFX_BLEND_UPDATE_OUTPUTS;
// An API factor code, an index into the factor table checked in ApiCodesBecomeCblendCodes, where
// entry 12 is 0x16.
constexpr uint8_t kConstantAlpha = 12;

// Keeps a description, a state and a dependency list ready for one-target updates; tests change
// only the fields they are about.
class DrawBlendTest : public BlendTest {
  protected:
    void SetUp() override
    {
        // The base class comes first because the device takes its ctx, and the state is then
        // initialised against that device.
        BlendTest::SetUp();
        memset(&device, 0, sizeof device);
        device.ctx = ctx;
        gfx_draw_blend_state_init(&state, &device, false);
        rgba8 = FindFormat(COBJ_TYPE_UNORM, 8, 8, 8, 8, false);
        info.target_count = 1;
        info.multisample.samples = 1;
        // All targets get a format and write access, not just the one in use, so a test can raise
        // the number of targets or outputs without further setup.
        for (uint32_t i = 0; i < GFX_DRAW_BLEND_TARGETS; i++) {
            info.formats[i] = rgba8;
            info.targets[i].flags = GFX_BLEND_TARGET_WRITE;
        }
    }

    void TearDown() override
    {
        // The state and the list are let go while the base fixture's objects still exist; the base
        // teardown has to stay last.
        gfx_draw_blend_state_term(&state);
        gfx_blend_dependency_list_release(&dependencies);
        BlendTest::TearDown();
    }

    // The defaults update everything without a fragment program. The format records are all null
    // unless a test stores one.
    uint32_t Update(uint32_t flags = kAllChanges, const gfx_blend_program *program = nullptr)
    {
        return gfx_draw_blend_state_update(&state, &info, program, flags, records, &dependencies);
    }

    // The low two bits of a descriptor's second word select how the target blends: 3 is off, 2 is
    // fixed function and 0 runs a blend shader.
    static uint64_t Mode(const uint8_t *descriptor) { return Word64(descriptor, 8) & 3; }

    gfx_device device;
    gfx_draw_blend_state state;
    gfx_blend_description_info info = {};
    gfx_blend_format_record *records[GFX_DRAW_BLEND_TARGETS] = {};
    gfx_blend_dependency_list dependencies = {};
    uint16_t rgba8 = 0;
};

// Even with no colour targets one descriptor remains. Target 0 loses its format and its blending,
// although the description enables both, and ends up switched off.
TEST_F(DrawBlendTest, NoColourTargetsStillUpdatesTargetZeroWithoutAFormat)
{
    info.target_count = 0;
    info.targets[0].enable = 1;
    ASSERT_EQ(Update(), 0u);
    EXPECT_EQ(gfx_draw_blend_state_descriptor_count(&state), 1u);
    const cblend_target_state *t = state.targets[0];
    EXPECT_EQ(t->format, 0u);
    EXPECT_EQ(t->blend_enabled, 0);
    EXPECT_EQ(t->write_mask, 15);
    EXPECT_EQ(Mode(state.descriptors[0]), 3u) << "a target without a format is off";
    // Only target 0 is touched, whatever the description holds for others.
    EXPECT_EQ(state.targets[1]->format, 0u);
    EXPECT_EQ(state.shader_mask, 0);
}

// A factor that reads the constants can be built into the fixed-function state only if their
// values are known. Both factors here read alpha alone, so the differing colour constants do not
// matter in the static run; the dynamic run needs a shader.
TEST_F(DrawBlendTest, ConstantFactorsForceAShaderOnlyWithDynamicConstants)
{
    const float constants[4] = {0.25f, 0.25f, 0.25f, 0.5f};
    memcpy(info.constants, constants, sizeof constants);
    gfx_blend_target_desc &d = info.targets[0];
    d.enable = 1;
    d.rgb_src = d.alpha_src = kConstantAlpha;
    d.rgb_dst = d.alpha_dst = 0;
    for (uint8_t dynamic : {0, 1}) {
        SCOPED_TRACE(int(dynamic));
        // The counter is reset on each pass so that it shows the shader work of this update alone.
        Hook().calls = 0;
        info.dynamic_constants = dynamic;
        ASSERT_EQ(Update(), 0u);
        const cblend_target_state *t = state.targets[0];
        EXPECT_EQ(t->rgb_src, 0x16) << "CONSTANT_ALPHA's CBLEND code";
        if (dynamic) {
            EXPECT_NE(t->entry, nullptr);
            EXPECT_EQ(Hook().calls.load(), 1u);
            EXPECT_EQ(state.shader_mask, 1);
            EXPECT_EQ(Mode(state.descriptors[0]), 0u);
        } else {
            EXPECT_EQ(memcmp(t->constants, constants, sizeof constants), 0);
            EXPECT_EQ(t->entry, nullptr);
            EXPECT_EQ(Hook().calls.load(), 0u);
            EXPECT_EQ(state.shader_mask, 0);
        }
    }
}

// One target and two extra outputs give three descriptors. The extra ones are zero except for the
// mode, which switches them off.
TEST_F(DrawBlendTest, ExtraOutputsFollowTheTargets)
{
    info.extra_second = 2;
    ASSERT_EQ(Update(), 0u);
    ASSERT_EQ(gfx_draw_blend_state_descriptor_count(&state), 3u);
    for (uint32_t j = 1; j < 3; j++) {
        EXPECT_EQ(Word64(state.descriptors[j], 0), 0u);
        EXPECT_EQ(Word64(state.descriptors[j], 8), 3u);
    }
    uint8_t copy[64];
    memset(copy, 0xAA, sizeof copy);
    gfx_draw_blend_state_copy_descriptors(&state, copy);
    // Three descriptors of 16 bytes make 48; the 0xAA filling behind them must survive the copy.
    EXPECT_EQ(memcmp(copy, state.descriptors, 48), 0);
    for (uint32_t b = 48; b < 64; b++)
        EXPECT_EQ(copy[b], 0xAA) << "copied past the descriptors at " << b;

    // Extra outputs of the first kind alone are derived from the
    // description record when its flag asks for them.
    info.extra_second = 0;
    info.extra_first = 1;
    // Both passes use one extra output and differ only in the flag: without it the descriptor is
    // off, with it the descriptor is a real one carrying index 1 in bits 16 to 19.
    for (uint32_t flag : {0u, GFX_BLEND_DESC_EXTRA_OUTPUTS}) {
        SCOPED_TRACE(int(flag));
        info.flags = uint8_t(flag);
        ASSERT_EQ(Update(), 0u);
        ASSERT_EQ(gfx_draw_blend_state_descriptor_count(&state), 2u);
        if (flag) {
            EXPECT_EQ(Word64(state.descriptors[1], 8) >> 16 & 0xF, 1u) << "its own target index";
            EXPECT_EQ(state.descriptors[1][1] & 2, 2);
        } else {
            EXPECT_EQ(Mode(state.descriptors[1]), 3u);
        }
    }
}

// Patching goes by the mode already in the descriptor, so each row sets only the second word and
// compares all of it afterwards. The state is zeroed by hand and holds no resources, so it needs
// no release.
TEST_F(DrawBlendTest, PatchingTheProgramReachesOnlyWhatEachModeCarries)
{
    gfx_draw_blend_state s = {};
    s.target_count = 1;
    gfx_blend_output out[GFX_DRAW_BLEND_TARGETS] = {};
    // The first value is the address used in shader mode, the second the shader word, and the
    // third, 5, the output code for fixed function.
    out[0] = {0x12340, 0xABCDEF0Fu, 5, 0};
    struct Case {
        uint64_t word;
        uint64_t expected;
    } cases[] = {
        {3 | 6ull << 56, 3 | 6ull << 56},                           // off: kept
        {2 | 1ull << 40, 2 | 1ull << 40 | 5ull << 56},              // fixed function takes the output code
        {1 | 1ull << 54 | 2ull << 56, 1 | 1ull << 54 | 2ull << 56}, // a format flag keeps it
        {0 | 7ull << 32 | 0x1FFFFFFFFull << 36, 0 | 7ull << 32 | 0xABCDEF08ull | 0x1234ull << 36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        memcpy(s.descriptors[0] + 8, &c.word, 8);
        gfx_draw_blend_state_patch_program(&s, out);
        EXPECT_EQ(Word64(s.descriptors[0], 8), c.expected);
    }
}

TEST(DrawBlendCodes, ApiCodesBecomeCblendCodes)
{
    const uint8_t factors[] = {0x00, 0x01, 0x06, 0x07, 0x0A, 0x0B, 0x0E, 0x0F, 0x12,
                               0x13, 0x1A, 0x1B, 0x16, 0x17, 0x1E, 0x24, 0x24};
    // The last round passes 200 to stand for an unknown code, which gets the same result as code
    // 15.
    for (uint32_t f = 0; f < sizeof factors; f++)
        EXPECT_EQ(gfx_blend_factor_code(f == 16 ? 200 : f), factors[f]) << f;
    EXPECT_EQ(gfx_blend_equation_code(19), 19u);
    EXPECT_EQ(gfx_blend_equation_code(20), 20u);
    // Codes past the end of the range are held at its last value, 20 for equations and 16 for
    // logic operations, instead of being passed on.
    EXPECT_EQ(gfx_blend_equation_code(77), 20u);
    EXPECT_EQ(gfx_blend_logic_op_code(15), 15u);
    EXPECT_EQ(gfx_blend_logic_op_code(16), 16u);
    EXPECT_EQ(gfx_blend_logic_op_code(40), 16u);
}

// The register allocation follows the larger of the blend and program demands: 16 and 32 fit 32
// registers, while 16 and 40, or 48 and 8, need 64. A deferred state leaves the allocation alone
// and clears the two shape bits.
TEST(DrawBlendRsd, ShapeFlagsAndRegisterDemandReachTheRenderState)
{
    struct Case {
        uint8_t summary[4];
        uint32_t blend_registers;
        uint32_t program_registers;
        uint8_t deferred;
        uint64_t allocation; // 2: 32 registers, 0: 64, 1: untouched
        bool multisample_flag;
    } cases[] = {
        {{0, 0, 1, 0}, 16, 32, 0, 2, true},
        {{0, 1, 0, 1}, 16, 40, 0, 0, false},
        {{0, 0, 0, 0}, 48, 8, 0, 0, true},
        {{0, 0, 1, 1}, 8, 8, 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program_registers);
        gfx_draw_blend_state s = {};
        memcpy(s.summary, c.summary, 4);
        s.register_need = c.blend_registers;
        s.deferred = c.deferred;
        uint8_t rs[GFX_RENDER_STATE_SIZE] = {};
        // The field starts at 1, a value that neither allocation uses, so an untouched field can
        // be told from a written one.
        gfx_desc_set(rs, GFX_RS_REGISTER_ALLOCATION, 1);
        gfx_draw_blend_state_patch_rsd(&s, rs, c.program_registers);
        EXPECT_EQ(gfx_desc_get(rs, GFX_RS_REGISTER_ALLOCATION), c.allocation);
        EXPECT_EQ(gfx_desc_get(rs, GFX_RS_MULTISAMPLE_FLAG) != 0, c.multisample_flag);
        EXPECT_EQ(gfx_desc_get(rs, {34, 6, 1}), c.deferred ? 0u : c.summary[2]);
        EXPECT_EQ(gfx_desc_get(rs, {34, 7, 1}), c.deferred ? 0u : c.summary[3]);
    }
}

// The program's output mode selects the destination alpha mode, and modes 1 to 3 also set bit 22
// of the control word. Mode 9, which has no entry of its own, falls back to 0 with the bit clear.
TEST_F(DrawBlendTest, FragmentOutputsSetTheTargetsOutputFields)
{
    struct Case {
        uint8_t mode;
        int32_t output_mode;
        uint32_t dst_alpha_mode;
        bool bit22;
    } cases[] = {{1, 0, 1, true}, {2, 4, 2, true}, {3, 5, 0, true}, {4, 2, 3, false}, {9, 1, 0, false}};
    gfx_blend_output outputs[GFX_DRAW_BLEND_TARGETS] = {};
    const gfx_blend_program program = {outputs, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        outputs[0] = {0x4000, 0x77700, c.output_mode, c.mode};
        // Only the outputs are updated, so the changes seen below come from the program and not
        // from formats or equations.
        ASSERT_EQ(Update(GFX_BLEND_UPDATE_OUTPUTS, &program), 0u);
        const cblend_target_state *t = state.targets[0];
        EXPECT_EQ(t->dst_alpha_mode, c.dst_alpha_mode);
        EXPECT_EQ(t->sample_field, uint32_t(c.output_mode));
        EXPECT_EQ(t->shader_word, 0x77700u);
        EXPECT_EQ((t->control_word >> 22 & 1) != 0, c.bit22);
        EXPECT_EQ(state.fragment_flags >> 22 & 1, 0u) << "the flags word never carries bit 22";
    }

    // A deferred state records no output of the program.
    gfx_draw_blend_state deferred;
    gfx_draw_blend_state_init(&deferred, &device, true);
    outputs[0] = {0x4000, 0x77700, 0, 2};
    ASSERT_EQ(gfx_draw_blend_state_update(&deferred, &info, &program, kAllChanges, nullptr, nullptr), 0u);
    EXPECT_EQ(deferred.targets[0]->dst_alpha_mode, 1u);
    EXPECT_EQ(deferred.targets[0]->control_word >> 22 & 1, 0u);
    gfx_draw_blend_state_term(&deferred);
}

// An immediate state takes a reference on each format record it uses and lists it as a dependency;
// releasing the list gives the reference back. A deferred state takes none, even when it is handed
// the same records and list.
TEST_F(DrawBlendTest, OnlyImmediateStatesHoldTheirFormatRecords)
{
    gfx_blend_format_record record = {0};
    records[0] = &record;
    ASSERT_EQ(Update(), 0u);
    ASSERT_EQ(dependencies.count, 1u);
    EXPECT_EQ(dependencies.records[0], &record);
    EXPECT_EQ(record.references, 1);
    // Emptying the list here also gives the deferred part a count of zero to start from.
    gfx_blend_dependency_list_release(&dependencies);
    EXPECT_EQ(record.references, 0);

    // A deferred state keeps conversion words and keys instead; the key's
    // bit 23 says whether the constants are dynamic.
    gfx_blend_target_desc &d = info.targets[0];
    d.enable = 1;
    d.rgb_src = d.alpha_src = kConstantAlpha;
    for (uint8_t dynamic : {1, 0}) {
        SCOPED_TRACE(int(dynamic));
        info.dynamic_constants = dynamic;
        // Both passes need a shader entry to compare with the key. Dynamic constants force one
        // with the ordinary format; the static pass gets it from a format that always asks for a
        // shader.
        info.formats[0] = dynamic ? rgba8 : uint16_t(GFX_BLEND_FORMAT_FORCED_SHADER);
        gfx_draw_blend_state deferred;
        gfx_draw_blend_state_init(&deferred, &device, true);
        ASSERT_EQ(gfx_draw_blend_state_update(&deferred, &info, nullptr, kAllChanges, records, &dependencies), 0u);
        EXPECT_EQ(dependencies.count, 0u);
        EXPECT_EQ(record.references, 0);
        ASSERT_NE(deferred.targets[0]->entry, nullptr);
        EXPECT_EQ(deferred.conversion_words[0], deferred.targets[0]->conversion_word);
        // The key's first word repeats the equation word of the entry, which ties the stored key
        // to the shader chosen for the target.
        EXPECT_EQ(Word(deferred.keys[0], 0), deferred.targets[0]->entry->equation_word);
        EXPECT_EQ(Word(deferred.keys[0], 4) >> 23 & 1, dynamic);
        EXPECT_EQ(deferred.extra_storage, 0u);
        gfx_draw_blend_state_term(&deferred);
    }
}

// ---- Internal pipelines ---------------------------------------------------

struct ProgramTable {
    gfx_internal_fragment_program program = {};
    // Starts with a value that no test asks for, so a lookup that never happened would show.
    uint32_t asked_mask = 0xFFFFFFFF;
    bool have = true;

    // A static function, because the table holds a plain function pointer; the object comes back
    // through the user pointer. It notes the requested mask before deciding on null, so failed
    // lookups can be checked too.
    static const gfx_internal_fragment_program *Get(void *user, gfx_device *device, uint32_t mask)
    {
        (void)device;
        auto *self = static_cast<ProgramTable *>(user);
        self->asked_mask = mask;
        return self->have ? &self->program : nullptr;
    }
};

// Extends the draw fixture with an internal record, a creation record whose targets all start
// disabled, and the stub table that hands out this object's renderer state.
class InternalBlendTest : public DrawBlendTest {
  protected:
    void SetUp() override
    {
        DrawBlendTest::SetUp();
        memset(&record, 0, sizeof record);
        // The device is set once per record; tests release the record and set it up again without
        // repeating this.
        gfx_internal_blend_set_device(&record, &device);
        table = {ProgramTable::Get, &programs};
        // Only the top four bits are set, above the fields that a stencil write replaces, so tests
        // can see whether the rest of each word is kept. Front and back differ to reveal a swap.
        gfx_desc_set(rs, GFX_RS_STENCIL_FRONT, 0xA0000000u);
        gfx_desc_set(rs, GFX_RS_STENCIL_BACK, 0x50000000u);
        programs.program.render_state = rs;
        programs.program.outputs = outputs;
        for (uint16_t &f : create.formats)
            f = rgba8;
        create.write_mask = 15;
        create.samples = 1;
    }

    void TearDown() override
    {
        // The record goes before the base teardown, which ends the state and context it was built
        // with.
        gfx_internal_blend_release(&record);
        DrawBlendTest::TearDown();
    }

    gfx_internal_blend_record record;
    gfx_internal_create_record create = {};
    ProgramTable programs;
    gfx_internal_program_table table;
    uint8_t rs[GFX_RENDER_STATE_SIZE] = {};
    gfx_blend_output outputs[GFX_DRAW_BLEND_TARGETS] = {};
};

// The lookup mask has one bit per enabled target: targets 0 and 2 give 1 + 4 = 5. The target count
// is the highest enabled index plus one, so it is 3, and the gap at target 1 is filled with a
// descriptor that is off.
TEST_F(InternalBlendTest, TheBlitEngineChoosesTheProgramByEnabledTargets)
{
    create.target_enables[0] = create.target_enables[2] = 1;
    programs.have = false;
    // A table that returns null makes setup fail with a status; the same record can be set up
    // again once a program is available.
    EXPECT_EQ(gfx_internal_blend_setup(&record, &create, &table), GFX_INTERNAL_STATUS_NO_PROGRAM);
    EXPECT_EQ(programs.asked_mask, 5u);

    programs.have = true;
    ASSERT_EQ(gfx_internal_blend_setup(&record, &create, &table), 0u);
    EXPECT_EQ(record.blend.target_count, 3);
    EXPECT_EQ(record.blend.enabled_mask, 5);
    EXPECT_EQ(Word64(record.blend.descriptors[1], 8) & 3, 3u) << "target 1 is not enabled";
    EXPECT_EQ(record.pixel_kill, 0xFFFFFFFFu);
}

// Setup builds one face word and merges it into both stencil words of the program. The compare
// code and the stencil-fail operation depend on whether colour or depth is written as well: with
// either the code is 7 and the requested operation is used, with neither they are 5 and 0.
TEST_F(InternalBlendTest, StencilWritesReplaceWithTheReference)
{
    create.target_enables[0] = 1;
    create.stencil_reference = 0x42;
    const uint32_t fail_ops = 2u << GFX_INTERNAL_STENCIL_FAIL_SHIFT | 3u << GFX_INTERNAL_DEPTH_FAIL_SHIFT;
    struct Case {
        uint8_t target;
        uint32_t flags;
        uint32_t compare, stencil_fail;
    } cases[] = {
        {1, GFX_INTERNAL_STENCIL_WRITE | GFX_INTERNAL_DEPTH_WRITE | fail_ops, 7, 2},
        {1, GFX_INTERNAL_STENCIL_WRITE | fail_ops, 7, 2},
        {0, GFX_INTERNAL_STENCIL_WRITE | GFX_INTERNAL_DEPTH_WRITE | fail_ops, 7, 2},
        {0, GFX_INTERNAL_STENCIL_WRITE | fail_ops, 5, 0}, // nothing else written
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        create.target_enables[0] = c.target;
        create.flags = c.flags;
        // Each pass lets go of the previous setup first. On the first pass nothing has been set up
        // yet, so release must also cope with a record that only has its device.
        gfx_internal_blend_release(&record);
        ASSERT_EQ(gfx_internal_blend_setup(&record, &create, &table), 0u);
        // For the first row the parts add up to 0x02D7FF42, so the front word is 0xA2D7FF42. The
        // last row gives 0x02C5FF42. In both, the reference 0x42 fills the low byte and the top
        // four bits come from the program.
        const uint32_t face = 0x42 | 0xFFu << 8 | c.compare << 16 | c.stencil_fail << 19 | 3u << 22 | 1u << 25;
        EXPECT_EQ(record.stencil[0], 0xA0000000u | face);
        EXPECT_EQ(record.stencil[1], 0x50000000u | face);
        EXPECT_EQ(gfx_desc_get(record.render_state, GFX_RS_STENCIL_FRONT), record.stencil[0]);
        EXPECT_EQ(gfx_desc_get(record.render_state, GFX_RS_DEPTH_FUNC), 7u);
        EXPECT_EQ(gfx_desc_get(record.render_state, GFX_RS_DEPTH_WRITE),
                  (c.flags & GFX_INTERNAL_DEPTH_WRITE) ? 1u : 0u);
    }

    // Without stencil writes the program's stencil words stay as they are.
    create.flags = 0;
    gfx_internal_blend_release(&record);
    ASSERT_EQ(gfx_internal_blend_setup(&record, &create, &table), 0u);
    EXPECT_EQ(gfx_desc_get(record.render_state, GFX_RS_STENCIL_FRONT), 0xA0000000u);
}

// Colours of the enabled targets are packed without gaps: targets 1 and 3 take 16 bytes each, at
// offsets 0 and 16, for 32 bytes in total.
TEST_F(InternalBlendTest, ConstantColoursOfTheEnabledTargetsBecomeUniforms)
{
    create.target_enables[1] = create.target_enables[3] = 1;
    // Each target's colour is filled with its own byte value, index plus one, so a colour taken
    // from the wrong target would not match.
    for (uint32_t i = 0; i < GFX_DRAW_BLEND_TARGETS; i++)
        memset(create.constant_colours[i], int(i + 1), 16);
    ASSERT_EQ(gfx_internal_blend_setup(&record, &create, &table), 0u);
    gfx_builtin_set_layouts_init();
    // aligned_alloc wants a size that is a multiple of the alignment, and 4096 is one of 64.
    auto *area = static_cast<uint8_t *>(aligned_alloc(64, 4096));
    memset(area, 0, 4096);
    gfx_stage_memory memory = {area, nullptr, nullptr};
    gfx_internal_resources resources = {};
    const gfx_stage_program program = {1, 14, false};
    gfx_internal_blend_uniforms(&record, &create, &resources, &memory, &program);
    ASSERT_EQ(resources.uniform_size, 32u);
    EXPECT_EQ(memcmp(resources.uniform_data, create.constant_colours[1], 16), 0);
    EXPECT_EQ(memcmp(resources.uniform_data + 16, create.constant_colours[3], 16), 0);
    free(area);
}

} // namespace

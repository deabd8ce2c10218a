// Shader variants: the variant table, the flag sets a program's shaders
// get, and the splits of functions and modules by flag.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/interface/support/vexa_ccomp_variant.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

using ccomp_test::CountingAllocator;

const uint64_t kAbsent = ~uint64_t(0);

uint32_t stage_of_kind(uint32_t kind)
{
    switch (kind) {
    case LIR_SHADER_VERTEX:
        return CMPBE_STAGE_VERTEX;
    case LIR_SHADER_FRAGMENT:
        return CMPBE_STAGE_FRAGMENT;
    case LIR_SHADER_TESS_CONTROL:
        return CMPBE_STAGE_TESS_CONTROL;
    case LIR_SHADER_TESS_EVALUATION:
        return CMPBE_STAGE_TESS_EVALUATION;
    case LIR_SHADER_GEOMETRY:
        return CMPBE_STAGE_GEOMETRY;
    default:
        return CMPBE_STAGE_COMPUTE;
    }
}

// Compile contexts with functions of our choosing in their modules.
class VariantTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CountingAllocator::reset();
        request = ccomp_test::counting_request();
    }
    void TearDown() override
    {
        for (lir_context *c : contexts)
            lir_context_destroy(c);
        contexts.clear();
        EXPECT_EQ(CountingAllocator::live.load(), 0);
    }

    lir_context *context(uint32_t kind)
    {
        options.emplace_back();
        cmpbe_v2_init_options(&options.back(), 0, nullptr);
        lir_context_params params;
        memset(&params, 0, sizeof params);
        params.alloc = CountingAllocator::alloc;
        params.free = CountingAllocator::release;
        params.options = &options.back();
        params.kind = kind;
        lir_context *c = lir_context_create(&params);
        EXPECT_NE(c, nullptr);
        contexts.push_back(c);
        return c;
    }

    // Appended to the module's function list.
    static lir_function *function(lir_context *c, const char *name, bool entry = true,
                                  const std::vector<const char *> &flags = {})
    {
        lir_function *f = lir_function_new(c, 0, nullptr, name, entry ? 1 : 0, 0, nullptr);
        EXPECT_NE(f, nullptr);
        EXPECT_NE(lir_block_new(c, f), nullptr);
        for (const char *flag : flags)
            EXPECT_TRUE(lir_metadata_set_flag(f->metadata, flag, true));
        auto *entry_record = static_cast<lir_function_entry *>(cmpbep_pool_alloc(c->pool, sizeof(lir_function_entry)));
        entry_record->function = f;
        lir_function_entry **tail = &c->module->functions;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = entry_record;
        return f;
    }

    static std::vector<std::string> names(const lir_module *module)
    {
        std::vector<std::string> out;
        for (const lir_function_entry *e = module->functions; e != nullptr; e = e->next)
            out.push_back(e->function->name);
        return out;
    }

    static std::string targets(const lir_function *f)
    {
        const char *t = lir_metadata_get_string(f->metadata, "target_variants_flags");
        return t != nullptr ? t : "<none>";
    }

    static uint64_t current(const lir_function *f)
    {
        return lir_metadata_get_int(f->metadata, "current_variant_flags");
    }

    static std::vector<cmpbe_v2_variant_request> requests(const std::vector<uint32_t> &flags)
    {
        std::vector<cmpbe_v2_variant_request> out;
        for (uint32_t f : flags)
            out.push_back({f, nullptr, 0});
        return out;
    }

    int assign(const std::vector<uint32_t> &flags)
    {
        uint32_t stage_set = 0;
        for (lir_context *c : contexts)
            stage_set |= 1u << stage_of_kind(c->target->kind);
        std::vector<cmpbe_v2_variant_request> r = requests(flags);
        return cmpbep_variant_assign(&request, contexts.data(), uint32_t(contexts.size()), stage_set,
                                     uint32_t(r.size()), r.data());
    }

    cmpbe_v2_compile_request request;
    std::deque<essl_compiler_options> options;
    std::vector<lir_context *> contexts;
};

TEST_F(VariantTest, TheTableNamesTwelveVariantsWithTheirBits)
{
    const char *const *names = nullptr;
    const uint32_t *flags = nullptr;
    ASSERT_EQ(cmpbep_v2_get_variant_info(&names, &flags), 12u);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"normal", 0x0},
        {"epta", 0x2},
        {"nolod", 0x20},
        {"per_fragment_shader", 0x800},
        {"pilot", 0x80},
        {"geometry_count", 0x4},
        {"no_index_buffer", 0x400},
        {"no_sampler_transform", 0x40},
        {"position_shader", 0x100},
        {"attribute_shader", 0x1},
        {"noatest", 0x1000},
        {"fast_external_sampler_transform", 0x2000},
    };
    for (uint32_t i = 0; i < 12; i++) {
        EXPECT_EQ(names[i], expected[i].first) << i;
        EXPECT_EQ(flags[i], expected[i].second) << i;
    }
    // Either table alone.
    const uint32_t *only_flags = nullptr;
    EXPECT_EQ(cmpbep_v2_get_variant_info(nullptr, &only_flags), 12u);
    EXPECT_EQ(only_flags, flags);
    const char *const *only_names = nullptr;
    EXPECT_EQ(cmpbep_v2_get_variant_info(&only_names, nullptr), 12u);
    EXPECT_EQ(only_names, names);
}

TEST(VariantPasses, PassesAboveTheShadersLevelMakeTheirVariantsUnreachable)
{
    const lir_pass a = {"a", 1, nullptr, 0x20};
    const lir_pass b = {"b", 1, nullptr, 0x1000};
    const lir_pass c = {"c", 1, nullptr, 0x400};
    const lir_pass d = {"d", 1, nullptr, 0x8};
    // The level is the entry's: one pass may stand at several levels.
    const lir_gles_pass_entry early[] = {{&a, nullptr, 3}, {&b, nullptr, 1}, {&d, nullptr, 0}, {nullptr, nullptr, 0}};
    const lir_gles_pass_entry late[] = {{&c, nullptr, 2}, {&d, nullptr, 4}, {nullptr, nullptr, 0}};
    const struct {
        uint32_t level;
        uint32_t bits;
    } cases[] = {{0, 0x1428}, {1, 0x428}, {2, 0x28}, {3, 0x8}, {4, 0}, {9, 0}};
    for (const auto &t : cases)
        EXPECT_EQ(cmpbep_variant_unreachable_bits(early, late, t.level), t.bits) << "level " << t.level;
    // The two sampler variants of the GLES late list need level 2.
    for (uint32_t level = 0; level < 3; level++)
        EXPECT_EQ(cmpbep_variant_unreachable_bits(lir_get_gles_early_passes(), lir_get_gles_late_passes(), level),
                  level < 2 ? 0x2040u : 0u)
            << "level " << level;
}

struct SetCase {
    const char *name;
    // The program's shader kinds; the sets of shader 0 are checked.
    std::vector<uint32_t> kinds;
    // Module flags, by shader.
    std::vector<std::pair<uint32_t, const char *>> module_flags;
    uint64_t kill_mask;
    std::vector<uint32_t> flags;
    bool split;
    bool pilot;
    const char *expected;
};

TEST_F(VariantTest, EachShaderGetsItsRequestsLessWhatItCannotBe)
{
    const uint32_t V = LIR_SHADER_VERTEX, F = LIR_SHADER_FRAGMENT, C = LIR_SHADER_COMPUTE;
    const uint32_t TC = LIR_SHADER_TESS_CONTROL, TE = LIR_SHADER_TESS_EVALUATION, G = LIR_SHADER_GEOMETRY;
    const SetCase cases[] = {
        {"fragment", {F}, {}, 0, {0x0, 0x1000}, false, false, "$0x0$0x1000"},
        {"fragment with coverage", {F}, {{0, "coverage_modified"}}, 0, {0x0, 0x1000}, false, false, "$0x0"},
        {"shader's own kill mask", {F}, {}, 0x1000, {0x0, 0x1000}, false, false, "$0x0"},
        {"duplicates after masking", {F}, {}, 0, {0x1000, 0x1002, 0x1000}, false, false, "$0x1000"},
        {"vertex pairs", {V}, {}, 0, {0x0}, true, false, "$0x100$0x1"},
        {"vertex before geometry", {V, G}, {}, 0, {0x0}, true, false, "$0x0"},
        {"vertex before tessellation", {V, TC, TE}, {}, 0, {0x0}, true, false, "$0x0"},
        {"vertex with captured varyings", {V, F}, {{1, "gfx.has_xfb_variables"}}, 0, {0x0}, true, false, "$0x0"},
        {"multiview without IDVS", {V}, {{0, "gfx.vert.multiview_disables_IDVS"}}, 0, {0x0}, true, false, "$0x0"},
        {"fragment pilot", {F}, {}, 0, {0x2}, false, true, "$0x80"},
        {"vertex pilot", {V}, {}, 0, {0x2}, false, true, "$0x82"},
        {"pilot and pairs", {V}, {}, 0, {0x0, 0x2}, true, true, "$0x180$0x182$0x81$0x83"},
        {"jump forbids pilot", {F}, {{0, "gfx.has.jumpQOR"}}, 0, {0x2, 0x1000}, false, true, "$0x0$0x1000"},
        {"another module's jump", {V, F}, {{1, "gfx.has.jumpQOR"}}, 0, {0x2}, false, true, "$0x82"},
        {"tessellation evaluation", {TE}, {}, 0, {0x1, 0x1000}, false, false, "$0x1$0x0"},
        {"evaluation before geometry", {TE, G}, {}, 0, {0x1, 0x1000}, false, false, "$0x0"},
        {"tessellation control", {TC}, {}, 0, {0x1000, 0x200, 0x400}, false, false, "$0x0$0x200$0x400"},
        {"geometry, counting sets aside", {G}, {}, 0, {0x4, 0x2000}, false, false, "$0x2000"},
        {"compute", {C}, {}, 0, {0x0, 0x1}, false, true, "$0x80$0x81"},
        {"no requests", {F}, {}, 0, {}, true, true, "<none>"},
    };
    for (const SetCase &t : cases) {
        SCOPED_TRACE(t.name);
        for (uint32_t kind : t.kinds) {
            lir_context *c = context(kind);
            function(c, "main");
        }
        for (const auto &flag : t.module_flags)
            ASSERT_TRUE(lir_metadata_set_flag(contexts[flag.first]->module->metadata, flag.second, true));
        if (t.kill_mask != 0) {
            ASSERT_TRUE(lir_metadata_set_int(contexts[0]->module->metadata, "variant_kill_mask", t.kill_mask));
        }
        request.split_idvs_variants = t.split;
        request.allow_pilot_variants = t.pilot;
        ASSERT_EQ(assign(t.flags), 0);
        const lir_function *main = contexts[0]->module->functions->function;
        EXPECT_EQ(targets(main), t.expected);
        EXPECT_EQ(current(main), 0u);
        TearDown();
    }
}

struct EntryCase {
    std::vector<uint32_t> flags;
    std::vector<std::string> listed;
    // main, gc, nl and helper; "-" for a function that left the list.
    std::vector<std::string> targets;
    std::vector<uint64_t> current;
};

TEST_F(VariantTest, EntryFunctionsTakeTheSetsOfTheirKind)
{
    const EntryCase cases[] = {
        {{0x0, 0x4, 0x20, 0x24, 0x1},
         {"main", "gc", "nl", "both", "helper"},
         {"$0x0$0x1", "$0x4$0x24", "$0x20$0x24", "$0x4$0x24", "<none>"},
         {0, 0x4, 0x20, 0x4, kAbsent}},
        {{}, {"main", "helper"}, {"<none>", "-", "-", "-", "<none>"}, {0, 0, 0, 0, kAbsent}},
        {{0x4}, {"main", "gc", "both", "helper"}, {"<none>", "$0x4", "-", "$0x4", "<none>"}, {0, 0x4, 0, 0x4, kAbsent}},
        {{0x20, 0x1}, {"main", "nl", "helper"}, {"$0x1", "-", "$0x20", "-", "<none>"}, {0, 0, 0x20, 0, kAbsent}},
    };
    for (const EntryCase &t : cases) {
        SCOPED_TRACE(::testing::PrintToString(t.flags));
        // Compute: no stage forbids anything.
        lir_context *c = context(LIR_SHADER_COMPUTE);
        std::vector<lir_function *> fs = {
            function(c, "main"),
            function(c, "gc", true, {"gfx.geometry_count"}),
            function(c, "nl", true, {"gfx.is_no_lod"}),
            function(c, "both", true, {"gfx.is_no_lod", "gfx.geometry_count"}),
            function(c, "helper", false),
        };
        ASSERT_EQ(assign(t.flags), 0);
        EXPECT_EQ(names(c->module), t.listed);
        for (size_t i = 0; i < fs.size(); i++) {
            if (t.targets[i] == "-")
                continue;
            EXPECT_EQ(targets(fs[i]), t.targets[i]) << fs[i]->name;
            EXPECT_EQ(current(fs[i]), t.current[i]) << fs[i]->name;
        }
        TearDown();
    }
}

TEST_F(VariantTest, NoMoreThanSixtyFourSets)
{
    const struct {
        uint32_t kind;
        bool split;
        uint32_t distinct;
        int status;
    } cases[] = {
        {LIR_SHADER_COMPUTE, false, 64, 0},
        {LIR_SHADER_COMPUTE, false, 65, 3},
        // Paired: every set twice.
        {LIR_SHADER_VERTEX, true, 32, 0},
        {LIR_SHADER_VERTEX, true, 33, 3},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.distinct);
        lir_function *main = function(context(t.kind), "main");
        request.split_idvs_variants = t.split;
        std::vector<uint32_t> flags;
        for (uint32_t i = 0; i < t.distinct; i++)
            flags.push_back(i << 16);
        ASSERT_EQ(assign(flags), t.status);
        if (t.status == 0) {
            std::string written = targets(main);
            EXPECT_EQ(size_t(std::count(written.begin(), written.end(), '$')), 64u) << written;
        }
        TearDown();
    }
    // Many requests that mask to few sets are no more than those sets.
    function(context(LIR_SHADER_FRAGMENT), "main");
    EXPECT_EQ(assign(std::vector<uint32_t>(500, 0x2)), 0);
    EXPECT_EQ(targets(contexts[0]->module->functions->function), "$0x0");
}

TEST_F(VariantTest, AFailedMetadataWriteFailsTheCompile)
{
    lir_context *c = context(LIR_SHADER_FRAGMENT);
    function(c, "main");
    // Every further allocation of the context's pool fails.
    c->allocator.out_of_memory = 1;
    EXPECT_EQ(assign({0x0}), 3);
    // Without entry functions nothing is written.
    lir_context *empty = context(LIR_SHADER_FRAGMENT);
    function(empty, "helper", false);
    empty->allocator.out_of_memory = 1;
    contexts.erase(contexts.begin());
    EXPECT_EQ(assign({0x0}), 0);
    lir_context_destroy(c);
}

// ---- through the compile entry points ----

std::mutex g_seen_lock;
std::vector<std::pair<uint32_t, std::string>> g_seen;

int RecordTargets(lir_context *context, const lir_run_request *, llvm::Module *)
{
    std::lock_guard<std::mutex> hold(g_seen_lock);
    for (const lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
        if (e->function->is_entry != 0) {
            const char *t = lir_metadata_get_string(e->function->metadata, "target_variants_flags");
            g_seen.emplace_back(context->target->kind, t != nullptr ? t : "<none>");
        }
    return 1;
}

struct ProgramCase {
    const char *name;
    std::vector<uint32_t> stages;
    std::vector<uint32_t> flags;
    bool split;
    bool pilot;
    int status;
    // By shader kind, in shader order.
    std::vector<std::pair<uint32_t, std::string>> seen;
};

TEST_F(VariantTest, TheCompileDriverGivesEveryShaderItsSets)
{
    const std::string vertex = ccomp_test::vertex_300();
    const std::string fragment = ccomp_test::fragment_300();
    const std::string declared = "//! out vec4 colour\n";
    const ProgramCase cases[] = {
        {"fragment", {CMPBE_STAGE_FRAGMENT}, {0x0, 0x1000}, false, false, 0, {{LIR_SHADER_FRAGMENT, "$0x0$0x1000"}}},
        {"vertex pairs", {CMPBE_STAGE_VERTEX}, {0x0}, true, false, 0, {{LIR_SHADER_VERTEX, "$0x100$0x1"}}},
        {"geometry follows",
         {CMPBE_STAGE_VERTEX, CMPBE_STAGE_GEOMETRY},
         {0x0},
         true,
         false,
         0,
         {{LIR_SHADER_VERTEX, "$0x0"}, {LIR_SHADER_GEOMETRY, "$0x0"}}},
        {"pilots",
         {CMPBE_STAGE_VERTEX, CMPBE_STAGE_FRAGMENT},
         {0x2},
         false,
         true,
         0,
         {{LIR_SHADER_VERTEX, "$0x82"}, {LIR_SHADER_FRAGMENT, "$0x80"}}},
        {"too many", {CMPBE_STAGE_FRAGMENT}, std::vector<uint32_t>(65), false, false, 3, {}},
    };
    lir2llvm_set_test_hook(RecordTargets);
    for (ProgramCase t : cases) {
        SCOPED_TRACE(t.name);
        if (t.status == 3)
            for (uint32_t i = 0; i < t.flags.size(); i++)
                t.flags[i] = i << 16;
        g_seen.clear();
        std::vector<const char *> sources;
        std::vector<uint64_t> lengths;
        for (uint32_t stage : t.stages) {
            const std::string &text = stage == CMPBE_STAGE_VERTEX     ? vertex
                                      : stage == CMPBE_STAGE_FRAGMENT ? fragment
                                                                      : declared;
            sources.push_back(text.c_str());
            lengths.push_back(text.size());
        }
        // These shaders are small enough for the cross-stage kill mask to
        // drop every variant of the vertex shader; the sets here are the
        // driver's own.
        essl_compiler_options options;
        cmpbe_v2_init_options(&options, request.gpu_id, nullptr);
        options.disable_lto_skip_variants = 1;
        std::vector<cmpbe_v2_shader_options> blocks(t.stages.size());
        for (cmpbe_v2_shader_options &block : blocks)
            block.options = &options;
        std::vector<cmpbe_v2_variant_request> r = requests(t.flags);
        request.split_idvs_variants = t.split;
        request.allow_pilot_variants = t.pilot;
        request.single_threaded = 1;
        cmpbe_v2_compilation_result *result = nullptr;
        int status =
            cmpbe_v2_compile_multiple_shaders(&request, uint32_t(t.stages.size()), sources.data(), lengths.data(),
                                              blocks.data(), t.stages.data(), 7, uint32_t(r.size()), r.data(), &result);
        ccomp_test::Compiled compiled = ccomp_test::take(status, result, uint32_t(t.stages.size()));
        EXPECT_EQ(compiled.status, t.status) << ::testing::PrintToString(compiled.logs);
        EXPECT_EQ(g_seen, t.seen);
    }
    // A count without an array asks for nothing.
    g_seen.clear();
    const char *source = fragment.c_str();
    const uint64_t length = fragment.size();
    const uint32_t stage = CMPBE_STAGE_FRAGMENT;
    cmpbe_v2_compilation_result *result = nullptr;
    int status =
        cmpbe_v2_compile_multiple_shaders(&request, 1, &source, &length, nullptr, &stage, 7, 5, nullptr, &result);
    EXPECT_EQ(ccomp_test::take(status, result, 1).status, 0);
    EXPECT_EQ(g_seen, (std::vector<std::pair<uint32_t, std::string>>{{LIR_SHADER_FRAGMENT, "<none>"}}));
    lir2llvm_set_test_hook(nullptr);
}

// A small vertex and fragment pair compiled together: the cross-stage
// optimisation's kill mask leaves the vertex shader only the normal
// variant; with the option set the requests stand.
TEST_F(VariantTest, TheProgramKillMaskReachesTheVariantSets)
{
    const std::string vertex = ccomp_test::vertex_300();
    const std::string fragment = ccomp_test::fragment_300();
    const char *sources[2] = {vertex.c_str(), fragment.c_str()};
    const uint64_t lengths[2] = {vertex.size(), fragment.size()};
    const uint32_t stages[2] = {CMPBE_STAGE_VERTEX, CMPBE_STAGE_FRAGMENT};
    lir2llvm_set_test_hook(RecordTargets);
    for (uint8_t disable : {0, 1}) {
        SCOPED_TRACE(int(disable));
        essl_compiler_options options;
        cmpbe_v2_init_options(&options, request.gpu_id, nullptr);
        options.disable_lto_skip_variants = disable;
        cmpbe_v2_shader_options blocks[2] = {};
        blocks[0].options = blocks[1].options = &options;
        std::vector<cmpbe_v2_variant_request> r = requests({0x2});
        request.single_threaded = 1;
        g_seen.clear();
        cmpbe_v2_compilation_result *result = nullptr;
        int status = cmpbe_v2_compile_multiple_shaders(&request, 2, sources, lengths, blocks, stages, 7,
                                                       uint32_t(r.size()), r.data(), &result);
        EXPECT_EQ(ccomp_test::take(status, result, 2).status, 0);
        const std::string expected = disable != 0 ? "$0x2" : "$0x0";
        EXPECT_EQ(g_seen, (std::vector<std::pair<uint32_t, std::string>>{{LIR_SHADER_VERTEX, expected},
                                                                         {LIR_SHADER_FRAGMENT, "$0x0"}}));
    }
    lir2llvm_set_test_hook(nullptr);
}

// ---- splits ----

class VariantSplitTest : public VariantTest {
  protected:
    void SetUp() override
    {
        VariantTest::SetUp();
        c = context(LIR_SHADER_FRAGMENT);
    }

    // main: entry block x, y = x * x, a jump to the exit block, which
    // returns z = y + x.
    lir_function *with_body(const char *name)
    {
        lir_function *f = function(c, name);
        lir_block *entry = f->cfg->entry;
        lir_block *exit = lir_block_new(c, f);
        const lir_type type = lir_type_make(2, 2, 1);
        lir_node *x = lir_node_new(entry, CMPBE_OP_ADD, type);
        lir_node *y = lir_node_new(entry, CMPBE_OP_MUL, type);
        lir_node *z = lir_node_new(exit, CMPBE_OP_ADD, type);
        EXPECT_TRUE(lir_node_add_operand(y, 0, x) && lir_node_add_operand(y, 1, x));
        EXPECT_TRUE(lir_node_add_operand(z, 0, y) && lir_node_add_operand(z, 1, x));
        EXPECT_NE(lir_block_set_terminator(c, entry, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr), nullptr);
        EXPECT_NE(lir_block_set_terminator(c, exit, CMPBE_TERM_KIND_EXIT, z, nullptr, nullptr), nullptr);
        EXPECT_EQ(f->cfg->exit, exit);
        return f;
    }

    static void set(lir_function *f, const char *targets_text, uint64_t current_flags)
    {
        if (targets_text != nullptr) {
            ASSERT_TRUE(lir_metadata_set_string(f->metadata, "target_variants_flags", targets_text));
        }
        if (current_flags != kAbsent) {
            ASSERT_TRUE(lir_metadata_set_int(f->metadata, "current_variant_flags", current_flags));
        }
    }

    static uint32_t node_count(const lir_function *f)
    {
        uint32_t n = 0;
        for (const cmpbep_graph_node *b = f->cfg->graph->first_node; b != nullptr; b = b->next)
            n += reinterpret_cast<const lir_block *>(b)->node_count;
        return n;
    }

    lir_context *c = nullptr;
};

TEST_F(VariantSplitTest, TargetsAreWrittenAsHexSets)
{
    lir_function *f = function(c, "main");
    EXPECT_TRUE(cmpbep_variant_write_targets(f, 0, nullptr));
    EXPECT_EQ(targets(f), "<none>");
    const uint32_t three[] = {0x0, 0x100, 0x1};
    EXPECT_TRUE(cmpbep_variant_write_targets(f, 3, three));
    EXPECT_EQ(targets(f), "$0x0$0x100$0x1");
    std::vector<uint32_t> many(65, 0xffffffffu);
    EXPECT_FALSE(cmpbep_variant_write_targets(f, 65, many.data()));
    EXPECT_EQ(targets(f), "$0x0$0x100$0x1");
    ASSERT_TRUE(cmpbep_variant_write_targets(f, 64, many.data()));
    std::string all;
    for (int i = 0; i < 64; i++)
        all += "$0xffffffff";
    EXPECT_EQ(targets(f), all);
}

TEST_F(VariantSplitTest, ASplitIsNeededForAFlagNotImplementedThatATargetHas)
{
    const struct {
        uint64_t current;
        const char *targets;
        uint32_t flag;
        bool needed;
    } cases[] = {
        {0, "$0x0$0x100", 0x100, true},
        {0, "$0x101", 0x1, true},
        // A bit of the flag is enough.
        {0, "$0x2$0x1", 0x101, true},
        {0, "$0x0$0x1", 0x100, false},
        {0x100, "$0x100", 0x100, false},
        // Unknown current flags implement everything.
        {kAbsent, "$0x100", 0x100, false},
        {0, nullptr, 0x100, false},
    };
    for (const auto &t : cases) {
        lir_function *f = function(c, "f");
        set(f, t.targets, t.current);
        EXPECT_EQ(cmpbep_variant_needs_split(f, t.flag), t.needed)
            << (t.targets != nullptr ? t.targets : "no targets") << " current " << t.current << " flag " << t.flag;
    }
}

struct SplitCase {
    const char *targets;
    uint64_t current;
    uint32_t flag;
    // NULL: no clone.
    const char *clone_targets;
    const char *function_targets;
};

TEST_F(VariantSplitTest, TheSetsWithTheFlagGoToAClone)
{
    std::string sixty_four;
    for (int i = 0; i < 64; i++)
        sixty_four += "$0x100";
    const std::string sixty_five = sixty_four + "$0x0";
    const SplitCase cases[] = {
        {"$0x0$0x100", 0, 0x100, "$0x100", "$0x0"},
        // Any base strtoull reads.
        {"$256$0x10", 0, 0x10, "$0x10", "$0x100"},
        // Also the current flags must be in a set that moves.
        {"$0x1$0x101$0x100", 0x1, 0x100, "$0x101", "$0x1$0x100"},
        // Nothing stays behind: no clone.
        {"$0x100$0x101", 0, 0x100, nullptr, "$0x100$0x101"},
        {nullptr, 0, 0x100, nullptr, "<none>"},
        {"0x100$0x0", 0, 0x100, nullptr, "0x100$0x0"},
        // The 65th set is never read.
        {sixty_five.c_str(), 0, 0x100, nullptr, sixty_five.c_str()},
    };
    for (const SplitCase &t : cases) {
        SCOPED_TRACE(t.targets != nullptr ? t.targets : "no targets");
        lir_function *f = with_body("main");
        set(f, t.targets, t.current);
        lir_function *clone = reinterpret_cast<lir_function *>(uintptr_t(1));
        ASSERT_TRUE(cmpbep_variant_split_function(c, f, &clone, t.flag));
        EXPECT_EQ(targets(f), t.function_targets);
        EXPECT_EQ(current(f), t.current);
        if (t.clone_targets == nullptr) {
            EXPECT_EQ(clone, nullptr);
            continue;
        }
        ASSERT_NE(clone, nullptr);
        char name[32];
        snprintf(name, sizeof name, "main_0x%x", t.flag);
        EXPECT_STREQ(clone->name, name);
        EXPECT_EQ(targets(clone), t.clone_targets);
        // The clone implements what its source does until the split ends.
        EXPECT_EQ(current(clone), t.current);
        EXPECT_EQ(clone->dominators_valid, 1);
        EXPECT_EQ(clone->is_entry, 1);
    }
}

TEST_F(VariantSplitTest, TheCloneIsAFunctionOfItsOwn)
{
    lir_function *f = with_body("main");
    set(f, "$0x0$0x100", 0);
    ASSERT_TRUE(lir_metadata_set_flag(f->metadata, "gfx.is_no_lod", true));
    lir_function *clone = nullptr;
    ASSERT_TRUE(cmpbep_variant_split_function(c, f, &clone, 0x100));
    ASSERT_NE(clone, nullptr);
    // Not in the list: the module's splitter decides where it goes.
    EXPECT_EQ(names(c->module), (std::vector<std::string>{"main"}));
    EXPECT_TRUE(lir_metadata_get_flag(clone->metadata, "gfx.is_no_lod"));
    EXPECT_EQ(node_count(clone), node_count(f));
    // Blocks, edges and values of its own: the exit returns y' + x' where
    // y' = x' * x' in the clone's entry block.
    lir_block *entry = clone->cfg->entry;
    lir_block *exit = clone->cfg->exit;
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    EXPECT_NE(entry, f->cfg->entry);
    EXPECT_EQ(entry->function, clone);
    ASSERT_NE(lir_block_find_edge(entry, exit), nullptr);
    lir_node *z = lir_block_get_terminator_value(exit);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->block, exit);
    EXPECT_EQ(z->opcode, uint32_t(CMPBE_OP_ADD));
    lir_node *y = lir_node_get_operand(z, 0);
    lir_node *x = lir_node_get_operand(z, 1);
    EXPECT_EQ(y->block, entry);
    EXPECT_EQ(y->opcode, uint32_t(CMPBE_OP_MUL));
    EXPECT_EQ(lir_node_get_operand(y, 0), x);
    EXPECT_EQ(lir_node_get_operand(y, 1), x);
    EXPECT_EQ(x->block, entry);
    // Writing the clone's metadata leaves the source's alone.
    ASSERT_TRUE(lir_metadata_set_flag(clone->metadata, "gfx.is_no_lod", false));
    EXPECT_TRUE(lir_metadata_get_flag(f->metadata, "gfx.is_no_lod"));
}

// A module of a function to split (main), one that has nothing to split for
// the flag and one that implements every variant already.
class ModuleSplitTest : public VariantSplitTest {
  protected:
    void SetUp() override
    {
        VariantSplitTest::SetUp();
        main = with_body("main");
        set(main, "$0x0$0x100", 0);
        other = function(c, "other");
        set(other, "$0x0", 0);
        helper = function(c, "helper", false);
    }
    lir_function *main = nullptr;
    lir_function *other = nullptr;
    lir_function *helper = nullptr;
};

TEST_F(ModuleSplitTest, DuringTheSplitTheModuleListsTheClones)
{
    cmpbep_variant_splitter splitter;
    ASSERT_TRUE(cmpbep_variant_split_begin(&splitter, c, 0x100));
    ASSERT_EQ(splitter.split.count, 1u);
    auto *entry = static_cast<cmpbep_variant_split_entry *>(splitter.split.items[0]);
    EXPECT_EQ(entry->function, main);
    EXPECT_STREQ(entry->saved_targets, "$0x0$0x100");
    ASSERT_NE(entry->clone, nullptr);
    EXPECT_EQ(splitter.kept.count, 2u);
    EXPECT_EQ(names(c->module), (std::vector<std::string>{"main_0x100"}));
    EXPECT_EQ(targets(main), "$0x0");
    // Only what the module lists now can be marked.
    EXPECT_EQ(cmpbep_variant_mark_clone(&splitter, main), nullptr);
    EXPECT_EQ(cmpbep_variant_mark_clone(&splitter, other), nullptr);
    EXPECT_EQ(entry->marked, 0);
    EXPECT_EQ(cmpbep_variant_mark_clone(&splitter, entry->clone), entry);
    EXPECT_EQ(entry->marked, 1);
}

TEST_F(ModuleSplitTest, TheEndKeepsMarkedClonesAndDropsTheRest)
{
    enum Mark { None, Clone, All };
    for (Mark mark : {None, Clone, All}) {
        SCOPED_TRACE(mark);
        if (mark != None) {
            TearDown();
            SetUp();
        }
        cmpbep_variant_splitter splitter;
        ASSERT_TRUE(cmpbep_variant_split_begin(&splitter, c, 0x100));
        lir_function *clone = static_cast<cmpbep_variant_split_entry *>(splitter.split.items[0])->clone;
        ASSERT_NE(clone, nullptr);
        const uint32_t clone_nodes = node_count(clone);
        ASSERT_GT(clone_nodes, 0u);
        const uint64_t free_before = c->module->nodes_free;
        // What the pass adds itself stays in front.
        lir_function *extra = function(c, "extra", false);
        if (mark == Clone) {
            ASSERT_NE(cmpbep_variant_mark_clone(&splitter, clone), nullptr);
        }
        if (mark == All)
            cmpbep_variant_mark_all(&splitter);
        ASSERT_TRUE(cmpbep_variant_split_end(&splitter));
        EXPECT_EQ(current(main), 0u);
        EXPECT_EQ(current(other), 0u);
        EXPECT_EQ(current(helper), kAbsent);
        EXPECT_EQ(current(extra), kAbsent);
        if (mark == None) {
            EXPECT_EQ(names(c->module), (std::vector<std::string>{"extra", "main", "other", "helper"}));
            EXPECT_EQ(targets(main), "$0x0$0x100");
            EXPECT_EQ(node_count(clone), 0u);
            EXPECT_EQ(c->module->nodes_free, free_before + clone_nodes);
            EXPECT_EQ(node_count(main), clone_nodes);
        } else {
            EXPECT_EQ(names(c->module), (std::vector<std::string>{"extra", "main", "main_0x100", "other", "helper"}));
            EXPECT_EQ(targets(main), "$0x0");
            EXPECT_EQ(targets(clone), "$0x100");
            EXPECT_EQ(current(clone), 0x100u);
            EXPECT_EQ(node_count(clone), clone_nodes);
        }
    }
}

TEST_F(ModuleSplitTest, AMarkedFunctionWithoutACloneImplementsTheFlag)
{
    set(main, "$0x100$0x101", 0);
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked);
        cmpbep_variant_splitter splitter;
        ASSERT_TRUE(cmpbep_variant_split_begin(&splitter, c, 0x100));
        EXPECT_EQ(names(c->module), (std::vector<std::string>{"main"}));
        if (marked) {
            cmpbep_variant_split_entry *entry = cmpbep_variant_mark_clone(&splitter, main);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->clone, nullptr);
        }
        ASSERT_TRUE(cmpbep_variant_split_end(&splitter));
        EXPECT_EQ(names(c->module), (std::vector<std::string>{"main", "other", "helper"}));
        EXPECT_EQ(current(main), marked ? 0x100u : 0u);
        EXPECT_EQ(targets(main), "$0x100$0x101");
    }
    // Once it implements the flag, nothing is left to split for it.
    EXPECT_FALSE(cmpbep_variant_needs_split(main, 0x100));
}

} // namespace

// The compile runner: the four pass lists, the runs of a list and of one
// pass (pass numbers, levels, predicates, scratch pools, variant scopes,
// the unused-node sweep and dominators), the run modes of lir_compile_run,
// the trivial-function test and the IR-state word.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/interface/support/vexa_ccomp_variant.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Counts live blocks; can fail one call.
struct Counting {
    // Blocks handed out and not yet released. The counters are static because the allocator
    // callbacks are plain functions with no user pointer, so they outlive a test and the fixture
    // has to reset them.
    static inline std::atomic<int64_t> live{0};
    static inline std::atomic<int64_t> calls{0};
    // Number of the call that fails, counted from 1 in calls; 0 turns failing off. With calls at
    // 40, setting 41 makes the next allocation fail, and the 42nd works again.
    static inline std::atomic<int64_t> fail_at{0};
    static void *alloc(uint32_t size)
    {
        // The call is counted before the failure check, so a refused call uses up its number and a
        // single setting fails a single call. A refused call does not touch live.
        int64_t n = ++calls;
        if (fail_at.load() != 0 && n == fail_at.load())
            return nullptr;
        // malloc(0) may return null, which a caller would take for a failure, so a request for no
        // bytes asks for one.
        void *p = malloc(size != 0 ? size : 1);
        if (p != nullptr)
            ++live;
        return p;
    }
    static void release(void *p)
    {
        // Null is accepted, as with free, and must not lower live; otherwise the balance checked
        // at the end of a test would go negative.
        if (p != nullptr)
            --live;
        free(p);
    }
};

// ---- what the back end saw ----

struct BackendCall {
    // Copied out of the pass state during the call, because the state's counter can change
    // afterwards. The tests compare it with the number expected after the passes that came before.
    uint32_t pass_number;
    lir_module *module;
    cmpbep_word_buffer *output;
};
// Filled by RecordingBackend in call order and shared by all tests in this program; SetUp empties
// it, and tests with several runs clear it themselves between them.
std::vector<BackendCall> backend_calls;
// What the next back-end calls return. 1 is success; with 0 the compile run ends with status 1.
int backend_answer = 1;

// Stands in for the target's code generator: it writes nothing to the output buffer and only logs
// the call. The pass state arrives as an untyped pointer, so the cast relies on the runner handing
// over its lir_pass_state.
int RecordingBackend(cmpbep_pool *, void *pass_state, void *, lir_target *, lir_module *module,
                     cmpbep_word_buffer *output, essl_compiler_options *)
{
    backend_calls.push_back({static_cast<lir_pass_state *>(pass_state)->pass_number, module, output});
    return backend_answer;
}

// GPU ids: 0 is of the Drovane family, 0x110000 is not.
constexpr uint32_t kDrovaneGpu = 0;
constexpr uint32_t kOtherGpu = 0x110000;
// A GPU with multiview IDVS, so that views are not forced to one.
constexpr uint32_t kMultiviewGpu = 0x190000;

// Owns every context and options object that make() creates and destroys them after the test. A
// context consumed by a run must be taken out with forget(), or TearDown would destroy it a second
// time.
class PassRunTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The counters and back-end globals keep their values from one test to the next, so each
        // test starts by putting them back, including a failure left armed by a test that stopped
        // early.
        Counting::live = 0;
        Counting::calls = 0;
        Counting::fail_at = 0;
        backend_calls.clear();
        backend_answer = 1;
    }
    void TearDown() override
    {
        // A test stopped by a fatal assertion may leave the hook installed; removing it here keeps
        // it from failing lir2llvm in the tests that follow.
        lir2llvm_set_test_hook(nullptr);
        // Contexts go before the options they were created with, so no options object is deleted
        // while a context made from it still exists.
        for (lir_context *c : contexts_)
            lir_context_destroy(c);
        contexts_.clear();
        for (essl_compiler_options *o : options_)
            delete o;
        // Checked after the contexts are gone, so what is still live was leaked by a run, a result
        // or a text. The options come from new and are not part of this count.
        EXPECT_EQ(Counting::live.load(), 0) << "a block was not released";
    }

    // A context with the entry function "main": one block, an exit and an
    // unused node the sweep after a pass removes.
    lir_context *make(uint32_t kind, uint32_t level = 2, uint32_t gpu = kDrovaneGpu, bool spirv = false,
                      uint8_t gate = 1)
    {
        // Kept in options_ before anything can fail, so the object is deleted even when the
        // context cannot be made.
        auto *options = new essl_compiler_options;
        options_.push_back(options);
        cmpbe_v2_init_options(options, gpu, nullptr);
        options->optimization_level = level;
        lir_context_params params;
        // Zeroing first gives the parameters that are not set below a defined value.
        memset(&params, 0, sizeof params);
        params.alloc = Counting::alloc;
        params.free = Counting::release;
        params.options = options;
        params.gpu_id = gpu;
        params.kind = kind;
        params.statistics_gate = gate;
        lir_context *context = spirv ? lir_context_create_for_spirv(&params) : lir_context_create(&params);
        EXPECT_NE(context, nullptr);
        if (context == nullptr)
            return nullptr;
        contexts_.push_back(context);
        // Replaced before any run, so reaching the back end adds a record to backend_calls and
        // generates no code.
        context->target->backend = RecordingBackend;
        lir_function *main = add_function(context, "main");
        EXPECT_NE(main, nullptr);
        return context;
    }

    // Adds a function holding one exit block with one node, or returns null if any step fails. The
    // node has no user, so nodes_of() gives 1 until a sweep has run and 0 afterwards, which is how
    // tests tell whether passes ran.
    static lir_function *add_function(lir_context *context, const char *name)
    {
        lir_function *f = lir_module_add_function(context, 0, nullptr, name, 1, 0, nullptr);
        if (f == nullptr)
            return nullptr;
        lir_block *b = lir_block_new(context, f);
        if (b == nullptr ||
            lir_block_set_terminator(context, b, CMPBE_TERM_KIND_EXIT, nullptr, nullptr, nullptr) == nullptr)
            return nullptr;
        if (lir_node_new(b, CMPBE_OP_ADD, lir_type_make(2, 2, 1)) == nullptr)
            return nullptr;
        return f;
    }

    // The context is the runner's now (mode 1 consumes it).
    void forget(lir_context *context)
    {
        // Takes the context out of the list without destroying it. A context that is not in the
        // list is ignored.
        for (auto it = contexts_.begin(); it != contexts_.end(); ++it)
            if (*it == context) {
                // Erasing invalidates the iterator, so the loop must end here and not go on to the
                // increment.
                contexts_.erase(it);
                return;
            }
    }

    // The first entry of the module's list. make() adds "main" before a test can add others, so
    // this is "main". The module must have at least one function.
    static lir_function *main_of(lir_context *context) { return context->module->functions->function; }

    static uint32_t nodes_of(const lir_function *f)
    {
        uint32_t n = 0;
        // The graph links its blocks through their embedded graph nodes. The cast back to
        // lir_block holds only while that node is the block's first member.
        for (cmpbep_graph_node *b = f->cfg->graph->first_node; b != nullptr; b = b->next)
            n += reinterpret_cast<lir_block *>(b)->node_count;
        return n;
    }

    // Names in the order of the module's list, which is also the order in which a per-function
    // pass visits the functions. Variant tests use it to see where a clone was put.
    static std::vector<std::string> function_names(const lir_context *context)
    {
        std::vector<std::string> names;
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            names.push_back(e->function->name);
        return names;
    }

    // A state as it stands before the first pass: number 1, and through the value initialization
    // no current function, no scratch pool and changed at 0. Tests that call the runner directly
    // start from it.
    static lir_pass_state state_for(lir_context *context)
    {
        lir_pass_state state{};
        state.error_log = context->error_log;
        state.context = context;
        state.pass_number = 1;
        state.module = context->module;
        return state;
    }

    // The request is value-initialized, so the report flags are off and only the mode and the
    // output differ from zero. The caller has to free the result, which is null if its record
    // cannot be allocated.
    static lir_compile_result *run(lir_context *context, lir_run_mode mode, cmpbep_word_buffer *output = nullptr)
    {
        lir_run_request request{};
        request.output = output;
        request.run_mode = mode;
        return lir_compile_run(context, &request);
    }

    // Contexts that TearDown destroys; make() adds to it and forget() removes from it.
    std::vector<lir_context *> contexts_;
    std::vector<essl_compiler_options *> options_;
};

// ---- the lists as they stand ----

struct ListRow {
    const char *name;
    uint32_t level;
    // Null where the entry has no condition beyond its level.
    lir_pass_predicate predicate;
};

// Walks to the entry whose pass is null, which ends a list; the end entry gets no row.
std::vector<ListRow> rows_of(lir_gles_pass_list list)
{
    std::vector<ListRow> rows;
    for (; list->pass != nullptr; list++)
        rows.push_back({list->pass->name, list->min_optimization_level, list->predicate});
    return rows;
}

// Compares a list with the expected rows, entry by entry. Predicates are compared by address, so a
// different function with the same answers would still fail.
void expect_rows(lir_gles_pass_list list, const std::vector<ListRow> &want, const char *what)
{
    SCOPED_TRACE(what);
    std::vector<ListRow> got = rows_of(list);
    // Fatal, because the loop below indexes both vectors by the wanted size. A shorter list would
    // be read past its end.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(lir_pass_list_length(list), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        // Counts from 1, so a failure names the same entry number as the tests that record which
        // entries ran.
        SCOPED_TRACE(i + 1);
        EXPECT_STREQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].level, want[i].level);
        EXPECT_EQ(got[i].predicate, want[i].predicate);
    }
}

const auto kFrag = lir_pass_pred_fragment;
const auto kGeom = lir_pass_pred_geometry;
const auto kTess = lir_pass_pred_tess_control;
const auto kMulti = lir_pass_pred_multiview;
const auto kDrov = lir_pass_pred_drovane_family;
// Holds while the target's skip_addr_alloc is 0. With the flag at 1, entry 10 of the GLES late
// list, gles_addr_alloc, is left out.
const auto kNotFixed = lir_pass_pred_addr_alloc;
// Unlike the stage and GPU predicates, this one depends on the pass state's current function, so
// its answer changes with the passes that ran before it.
const auto kTrivial = lir_pass_pred_many_trivial_blocks;

// The order is part of what is checked. The tests further down name entries by their 1-based
// position here, so inserting or removing a row shifts the entry numbers they expect, and often
// the pass numbers too.
TEST(LirPassLists, TheFourListsInOrderWithLevelsAndPredicates)
{
    expect_rows(lir_get_gles_early_passes(),
                {{"legalize_cfg", 0, nullptr},
                 {"split_blocks", 0, nullptr},
                 {"inline_functions", 0, nullptr},
                 {"tls2alloca", 0, nullptr},
                 {"mem2reg", 0, nullptr},
                 {"transform_for_multiview", 0, kMulti},
                 {"mix_fast_path", 2, nullptr},
                 {"simplify_nodes", 0, nullptr},
                 {"rewrite_tex_ops", 2, nullptr},
                 {"split_vector_combine", 0, nullptr},
                 {"alloca2const", 0, nullptr},
                 {"constant_fold_blocks", 1, nullptr},
                 {"loop_unroll", 2, nullptr},
                 {"constant_fold_blocks", 2, nullptr},
                 {"optimize_basic_block_sequences", 1, nullptr},
                 {"optimize_basic_block_joins", 0, nullptr},
                 {"cse_nodes", 1, nullptr},
                 {"simplify_nodes", 1, nullptr},
                 {"motion_blur_opt", 2, kFrag},
                 {"geometry_static_vertex_count", 0, kGeom},
                 {"simplify_nodes", 1, nullptr},
                 {"mem2reg", 1, nullptr},
                 {"simplify_nodes", 1, nullptr},
                 {"varying_precision", 0, kFrag},
                 {"remove_undefs", 1, nullptr},
                 {"cmpbep_sampler_srgb_workaround", 0, kDrov}},
                "GLES early");
    expect_rows(lir_get_gles_late_passes(),
                {{"fast_external_sampler_transform_variant", 2, kFrag},
                 {"no_index_buffer_variant", 0, kTess},
                 {"conditional_select", 0, nullptr},
                 {"optimize_precision", 0, nullptr},
                 {"rewrite_sampler_transform_variant", 2, kFrag},
                 {"remove_dead_code", 0, nullptr},
                 {"simplify_nodes", 0, nullptr},
                 {"normalize_before_llvm", 0, nullptr},
                 {"program_metadata_pass", 0, nullptr},
                 {"gles_addr_alloc", 0, kNotFixed},
                 {"lir2llvm", 0, nullptr}},
                "GLES late");
    expect_rows(lir_spirv_early_pass_list(),
                {{"legalize_cfg", 0, nullptr},
                 {"split_blocks", 0, nullptr},
                 {"inline_functions", 0, nullptr},
                 {"tls2alloca", 0, nullptr},
                 {"optimize_basic_block_sequences", 0, kTrivial},
                 {"mem2reg", 0, nullptr},
                 {"transform_for_multiview", 0, kMulti},
                 {"simplify_nodes", 0, nullptr},
                 {"split_vector_combine", 0, nullptr},
                 {"alloca2const", 0, nullptr},
                 {"constant_fold_blocks", 0, nullptr},
                 {"loop_unroll", 2, nullptr},
                 {"constant_fold_blocks", 2, nullptr},
                 {"optimize_basic_block_sequences", 1, nullptr},
                 {"optimize_basic_block_joins", 0, nullptr},
                 {"cse_nodes", 1, nullptr},
                 {"simplify_nodes", 1, nullptr},
                 {"mem2reg", 1, nullptr},
                 {"simplify_nodes", 1, nullptr},
                 {"varying_precision", 0, kFrag},
                 {"remove_undefs", 1, nullptr},
                 {"geometry_static_vertex_count", 0, kGeom}},
                "SPIR-V early");
    expect_rows(lir_spirv_late_pass_list(),
                {{"inline_functions", 0, nullptr},
                 {"conditional_select", 0, nullptr},
                 {"optimize_precision", 1, nullptr},
                 {"remove_dead_code", 0, nullptr},
                 {"spirv_addr_alloc", 0, nullptr},
                 {"simplify_nodes", 0, nullptr},
                 {"program_metadata_pass", 0, nullptr},
                 {"normalize_before_llvm", 0, nullptr},
                 {"lir2llvm", 0, nullptr}},
                "SPIR-V late");
}

// Several names occur more than once, as simplify_nodes does four times in the GLES early list.
// Each use must point to the same descriptor, so the kind and variant bits are properties of the
// pass and not of its entry.
TEST(LirPassLists, ThirtyTwoDescriptorsWithTheirKindsAndVariantBits)
{
    const struct {
        const char *name;
        uint32_t per_function;
        // The variant flag the pass works for; 0 makes it an ordinary pass. Three of the rows have
        // a bit.
        uint32_t variant;
    } table[] = {
        {"legalize_cfg", 1, 0},
        {"split_blocks", 1, 0},
        {"inline_functions", 0, 0},
        {"tls2alloca", 1, 0},
        {"mem2reg", 1, 0},
        {"transform_for_multiview", 1, 0},
        {"mix_fast_path", 1, 0},
        {"simplify_nodes", 1, 0},
        {"rewrite_tex_ops", 1, 0},
        {"split_vector_combine", 1, 0},
        {"alloca2const", 1, 0},
        {"constant_fold_blocks", 1, 0},
        {"loop_unroll", 1, 0},
        {"optimize_basic_block_sequences", 1, 0},
        {"optimize_basic_block_joins", 1, 0},
        {"cse_nodes", 1, 0},
        {"motion_blur_opt", 1, 0},
        {"geometry_static_vertex_count", 0, 0},
        {"varying_precision", 1, 0},
        {"remove_undefs", 1, 0},
        {"cmpbep_sampler_srgb_workaround", 1, 0},
        {"fast_external_sampler_transform_variant", 1, 0x2000},
        {"no_index_buffer_variant", 1, 0x400},
        {"conditional_select", 1, 0},
        {"optimize_precision", 1, 0},
        {"rewrite_sampler_transform_variant", 1, 0x40},
        {"remove_dead_code", 1, 0},
        {"normalize_before_llvm", 1, 0},
        {"program_metadata_pass", 1, 0},
        {"gles_addr_alloc", 0, 0},
        {"spirv_addr_alloc", 0, 0},
        {"lir2llvm", 0, 0},
    };
    // One descriptor per name across all four lists.
    std::map<std::string, std::set<const lir_pass *>> by_name;
    for (lir_gles_pass_list list : {lir_get_gles_early_passes(), lir_get_gles_late_passes(),
                                    lir_spirv_early_pass_list(), lir_spirv_late_pass_list()})
        for (; list->pass != nullptr; list++)
            by_name[list->pass->name].insert(list->pass);
    // Together with the loop below this fixes the set of names: 32 are found and each of the 32
    // rows must be among them, so neither an extra nor a missing pass goes unnoticed.
    ASSERT_EQ(by_name.size(), 32u);
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        // A second descriptor under the same name would give 2. A name that is in no list gives 0,
        // because operator[] adds an empty set; the fatal check stops before begin() is
        // dereferenced.
        ASSERT_EQ(by_name[row.name].size(), 1u);
        const lir_pass *pass = *by_name[row.name].begin();
        EXPECT_EQ(pass->per_function, row.per_function);
        EXPECT_EQ(pass->variant_bits, row.variant);
        EXPECT_NE(pass->run, nullptr);
    }
}

// ---- which entries run: the real lists with recording passes ----

// A copy of a list whose passes record which entry ran under which pass
// number; each keeps the original's kind, level and predicate. Every entry
// asks a predicate first (the original's, or true), which tells the run
// function which entry it is.
struct RecordedList {
    // A deque, because push_back leaves the addresses of existing elements alone. The entries and
    // the keys of copies point at these descriptors; in a vector they would dangle after the first
    // growth.
    std::deque<lir_pass> passes;
    std::vector<lir_gles_pass_entry> entries;
};

struct Copy {
    // Position in the copied list, counted from 1.
    int number;
    lir_pass_predicate original;
};
// Keyed by the address of the copied descriptor. A RecordedList may be gone while its keys remain;
// if a later copy lands on the same address, record() overwrites the old value.
std::map<const lir_pass *, Copy> copies;
// The descriptor whose predicate was asked last. RecordEntry is given only the state and finds its
// entry through this.
const lir_pass *asked = nullptr;
// One pair of entry number and pass number for each call of RecordEntry, so an entry that runs per
// function appears once for every function in the module.
std::vector<std::pair<int, uint32_t>> ran;
// Entry number whose run fails; 0 none.
int failing_entry = 0;

bool AskOriginal(lir_pass_state *state, const lir_pass *pass)
{
    // Noted before the original predicate is asked. If that one says no, the value is harmless:
    // the next entry to run overwrites it by asking its own predicate first.
    asked = pass;
    // at() throws for a descriptor that record() did not register and so never invents an entry.
    const Copy &c = copies.at(pass);
    return c.original == nullptr || c.original(state, pass);
}

int RecordEntry(lir_pass_state *state)
{
    // Relies on the runner asking an entry's predicate before its run, with no other entry asked
    // in between.
    const int number = copies.at(asked).number;
    ran.push_back({number, state->pass_number});
    // Entry numbers begin at 1, so the default failing_entry of 0 matches none and every entry
    // succeeds.
    return number != failing_entry ? 1 : 0;
}

void record(RecordedList *out, lir_gles_pass_list list)
{
    int number = 1;
    for (; list->pass != nullptr; list++, number++) {
        // The variant bits are set to 0 on purpose of the copy: entries for variant passes then
        // run on the function itself, without clones, and the record shows only the effect of
        // level and predicate.
        out->passes.push_back({list->pass->name, list->pass->per_function, RecordEntry, 0});
        copies[&out->passes.back()] = {number, list->predicate};
        // The level goes into the copy unchanged, so the runner under test does the level check
        // itself; AskOriginal only covers the predicate.
        out->entries.push_back({&out->passes.back(), AskOriginal, list->min_optimization_level});
    }
    // The runner finds the end by a null pass, so the copy needs its own end entry.
    out->entries.push_back({nullptr, nullptr, 0});
}

std::vector<int> entries_run()
{
    std::vector<int> numbers;
    for (const auto &r : ran)
        numbers.push_back(r.first);
    return numbers;
}

class ListRunTest : public PassRunTest {
  protected:
    void SetUp() override
    {
        // The base part must run as well, since it resets the allocator counters and the back-end
        // globals.
        PassRunTest::SetUp();
        copies.clear();
        ran.clear();
        asked = nullptr;
        failing_entry = 0;
    }

    // Runs a recorded copy of the list from pass number 1 and returns the entries that ran. The
    // record is cleared first, so one test can call it repeatedly. end_number, if given, receives
    // the number the next pass would have.
    std::vector<int> run_list(lir_context *context, lir_gles_pass_list list, uint32_t *end_number = nullptr)
    {
        RecordedList copy;
        record(&copy, list);
        ran.clear();
        lir_pass_state state = state_for(context);
        EXPECT_TRUE(lir_run_pass_list(&state, copy.entries.data()));
        if (end_number != nullptr)
            *end_number = state.pass_number;
        return entries_run();
    }
};

TEST_F(ListRunTest, LevelZeroRunsOnlyTheLevelZeroEntriesWhosePredicatesHold)
{
    lir_context *vertex = make(LIR_SHADER_VERTEX, 0);
    uint32_t end = 0;
    EXPECT_EQ(run_list(vertex, lir_get_gles_early_passes(), &end),
              (std::vector<int>{1, 2, 3, 4, 5, 8, 10, 11, 16, 26}));
    // A predicate skip counts (6, 20, 24), a level skip does not.
    const std::vector<uint32_t> numbers = {1, 2, 3, 4, 5, 7, 8, 9, 10, 13};
    std::vector<uint32_t> got;
    for (const auto &r : ran)
        got.push_back(r.second);
    EXPECT_EQ(got, numbers);
    // Worked through: entries 1 to 5 take numbers 1 to 5, the skipped 6 takes 6, then 8, 10, 11
    // and 16 take 7 to 10, the skipped 20 and 24 take 11 and 12, and 26 takes 13. Entry 19 fails
    // both its level and its stage and takes no number, so the level is decided first.
    EXPECT_EQ(end, 14u);

    // Each predicate held once: the thirteen level-0 entries. The multiview
    // GPU is not of the Drovane family.
    lir_context *multiview = make(LIR_SHADER_VERTEX, 0, kMultiviewGpu);
    // Two views make the multiview predicate hold and bring in entry 6. The GPU change drops entry
    // 26 at the same time.
    ASSERT_TRUE(lir_metadata_set_int(multiview->module->metadata, "gfx.vert.num_views", 2));
    EXPECT_EQ(run_list(multiview, lir_get_gles_early_passes()), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 10, 11, 16}));
    EXPECT_EQ(run_list(make(LIR_SHADER_GEOMETRY, 0), lir_get_gles_early_passes()),
              (std::vector<int>{1, 2, 3, 4, 5, 8, 10, 11, 16, 20, 26}));
    EXPECT_EQ(run_list(make(LIR_SHADER_FRAGMENT, 0), lir_get_gles_early_passes()),
              (std::vector<int>{1, 2, 3, 4, 5, 8, 10, 11, 16, 24, 26}));
}

// Expected entries follow from the two checks. At level 2 a fragment shader runs all 26 early
// entries except 6 (no multiview) and 20 (not geometry); a vertex shader also loses 19 and 24.
// Level 1 loses the level-2 entries 7, 9, 13, 14 and 19.
TEST_F(ListRunTest, StageLevelAndGpuGateTheEntries)
{
    struct Case {
        const char *what;
        uint32_t kind;
        uint32_t level;
        uint32_t gpu;
        // Written to the target's skip_addr_alloc; 1 stands for a fixed-function target.
        uint8_t fixed_function;
        bool late;
        // Positions in the chosen list. The late list counts from 1 again, so 10 is
        // gles_addr_alloc there and cse_nodes would be 17 in the early one.
        std::vector<int> entries;
    } cases[] = {
        {"fragment, level 2: motion blur and varying precision",
         LIR_SHADER_FRAGMENT,
         2,
         kDrovaneGpu,
         0,
         false,
         {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26}},
        {"vertex, level 2: neither", LIR_SHADER_VERTEX, 2, kDrovaneGpu, 0, false, {1,  2,  3,  4,  5,  7,  8,  9,
                                                                                   10, 11, 12, 13, 14, 15, 16, 17,
                                                                                   18, 21, 22, 23, 25, 26}},
        {"level 1",
         LIR_SHADER_VERTEX,
         1,
         kDrovaneGpu,
         0,
         false,
         {1, 2, 3, 4, 5, 8, 10, 11, 12, 15, 16, 17, 18, 21, 22, 23, 25, 26}},
        {"not of the Drovane family: no sRGB workaround",
         LIR_SHADER_FRAGMENT,
         0,
         kOtherGpu,
         0,
         false,
         {1, 2, 3, 4, 5, 8, 10, 11, 16, 24}},
        {"fragment late, level 2: both sampler variants",
         LIR_SHADER_FRAGMENT,
         2,
         kDrovaneGpu,
         0,
         true,
         {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"fragment late, level 0: neither variant",
         LIR_SHADER_FRAGMENT,
         0,
         kDrovaneGpu,
         0,
         true,
         {3, 4, 6, 7, 8, 9, 10, 11}},
        {"vertex late: no variant", LIR_SHADER_VERTEX, 2, kDrovaneGpu, 0, true, {3, 4, 6, 7, 8, 9, 10, 11}},
        {"tessellation control late: no index buffer",
         LIR_SHADER_TESS_CONTROL,
         2,
         kDrovaneGpu,
         0,
         true,
         {2, 3, 4, 6, 7, 8, 9, 10, 11}},
        {"fixed-function fragment: no address allocation",
         LIR_SHADER_FRAGMENT,
         2,
         kDrovaneGpu,
         1,
         true,
         {1, 3, 4, 5, 6, 7, 8, 9, 11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_context *context = make(c.kind, c.level, c.gpu);
        // Set after creation and before the run, because the predicate reads the target while the
        // list is being walked.
        context->target->skip_addr_alloc = c.fixed_function;
        EXPECT_EQ(run_list(context, c.late ? lir_get_gles_late_passes() : lir_get_gles_early_passes()), c.entries);
    }
}

TEST_F(ListRunTest, SpirvListsByLevel)
{
    // Entry 5 is absent here and at level 2 although its level is 0: its predicate wants thousands
    // of small blocks, and "main" has one block.
    EXPECT_EQ(run_list(make(LIR_SHADER_VERTEX, 0, kDrovaneGpu, true), lir_spirv_early_pass_list()),
              (std::vector<int>{1, 2, 3, 4, 6, 8, 9, 10, 11, 15}));
    EXPECT_EQ(run_list(make(LIR_SHADER_GEOMETRY, 2, kDrovaneGpu, true), lir_spirv_early_pass_list()),
              (std::vector<int>{1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22}));
    // Only entry 3, optimize_precision, has a level above 0 in this list, so level 0 runs eight
    // entries and level 1 all nine.
    EXPECT_EQ(run_list(make(LIR_SHADER_FRAGMENT, 0, kDrovaneGpu, true), lir_spirv_late_pass_list()),
              (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(run_list(make(LIR_SHADER_FRAGMENT, 1, kDrovaneGpu, true), lir_spirv_late_pass_list()),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(ListRunTest, AFailingPassStopsTheList)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT, 2);
    RecordedList copy;
    record(&copy, lir_get_gles_early_passes());
    // Entries 1 to 8 use up numbers 1 to 8, since the skipped entry 6 counts and level 2 skips
    // nothing. Entry 9 therefore runs under number 9, and the state must still say 9 after its
    // failure.
    failing_entry = 9;
    lir_pass_state state = state_for(context);
    EXPECT_FALSE(lir_run_pass_list(&state, copy.entries.data()));
    EXPECT_EQ(entries_run(), (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9}));
    EXPECT_EQ(state.pass_number, 9u) << "the failing pass is not counted";
    // The scratch pool has to be released on the failure path too; a pool left behind would also
    // show up as live blocks at the end.
    EXPECT_EQ(state.scratch_pool, nullptr);
}

// ---- many trivial blocks ----

// A function whose entry jumps through a chain of count blocks to its exit;
// the chain's blocks qualify unless spoiled: the first gets three nodes.
lir_function *chain_function(lir_context *context, const char *name, uint32_t count, bool spoil)
{
    // Returns null if a function, block or terminator cannot be made. A count of 0 gives two
    // blocks, with the entry jumping straight to the exit.
    lir_function *f = lir_module_add_function(context, 0, nullptr, name, 0, 0, nullptr);
    if (f == nullptr)
        return nullptr;
    lir_block *entry = lir_block_new(context, f);
    std::vector<lir_block *> chain;
    for (uint32_t i = 0; i < count; i++)
        chain.push_back(lir_block_new(context, f));
    lir_block *exit = lir_block_new(context, f);
    if (entry == nullptr || exit == nullptr)
        return nullptr;
    // from is the block still lacking a terminator. Each round ends it with a jump to the next
    // chain block, and after the loop the last one is joined to the exit.
    lir_block *from = entry;
    for (lir_block *b : chain) {
        if (b == nullptr ||
            lir_block_set_terminator(context, from, CMPBE_TERM_KIND_JUMP, nullptr, b, nullptr) == nullptr)
            return nullptr;
        from = b;
    }
    if (lir_block_set_terminator(context, from, CMPBE_TERM_KIND_JUMP, nullptr, exit, nullptr) == nullptr ||
        lir_block_set_terminator(context, exit, CMPBE_TERM_KIND_EXIT, nullptr, nullptr, nullptr) == nullptr)
        return nullptr;
    // Two nodes still leave the block trivial, so every unspoiled chain also covers the upper end
    // of the allowed node count. The count test guards chain[0] for an empty chain.
    for (uint32_t i = 0; i < 2 && count != 0; i++)
        lir_node_new(chain[0], CMPBE_OP_ADD, lir_type_make(2, 2, 1));
    // The third node takes this one block out of the count, leaving count - 1 qualifying blocks.
    if (spoil && count != 0)
        lir_node_new(chain[0], CMPBE_OP_ADD, lir_type_make(2, 2, 1));
    return f;
}

// The limit is more than 5120 qualifying blocks. A chain of 5120 is not enough, which also shows
// that entry and exit do not count. Spoiling one block of 5121 leaves 5120 and fails; spoiling one
// of 5122 leaves 5121 and passes.
TEST_F(PassRunTest, ManyTrivialBlocksCountsQualifyingBlocksOfTheCurrentFunction)
{
    struct Case {
        uint32_t count;
        bool spoil;
        bool want;
    } cases[] = {{5120, false, false}, {5121, false, true}, {5121, true, false}, {5122, true, true}, {0, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        lir_function *f = chain_function(context, "chain", c.count, c.spoil);
        ASSERT_NE(f, nullptr);
        lir_pass_state state = state_for(context);
        // state_for() leaves the function null, and the predicate must answer false without
        // looking for a graph.
        EXPECT_FALSE(lir_pass_pred_many_trivial_blocks(&state, nullptr)) << "no current function";
        state.function = f;
        EXPECT_EQ(lir_pass_pred_many_trivial_blocks(&state, nullptr), c.want);
    }
    // A block that branches on a value has two successors.
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    // Starts just above the limit, so losing a single block must turn the answer from true to
    // false.
    lir_function *f = chain_function(context, "chain", 5121, false);
    ASSERT_NE(f, nullptr);
    lir_block *last = nullptr;
    for (cmpbep_graph_node *n = f->cfg->graph->first_node; n != nullptr; n = n->next) {
        lir_block *b = reinterpret_cast<lir_block *>(n);
        // Picks a chain block without nodes. The entry is excluded by comparison, the exit by its
        // terminator kind, and the first chain block by its two nodes.
        if (b != f->cfg->entry && b->term_kind == CMPBE_TERM_KIND_JUMP && b->node_count == 0) {
            last = b;
            break;
        }
    }
    ASSERT_NE(last, nullptr);
    // The block's present successor, read from its outgoing edge before the terminator is
    // replaced.
    lir_block *target = reinterpret_cast<lir_block *>(last->cfg_edges.heads[1]->ends[1]);
    // The block now holds one node, still below the limit of three, so only its second successor
    // can disqualify it.
    lir_node *condition = lir_node_new(last, CMPBE_OP_ADD, lir_type_make(1, 2, 1));
    ASSERT_NE(lir_block_set_terminator(context, last, CMPBE_TERM_KIND_JUMP, condition, target, f->cfg->exit), nullptr);
    lir_pass_state state = state_for(context);
    state.function = f;
    EXPECT_FALSE(lir_pass_pred_many_trivial_blocks(&state, nullptr));
}

// The predicate looks at whichever function the preceding pass left current. Entry 3 is a module
// pass and leaves none, but entry 4, tls2alloca, runs per function and leaves the last one in the
// module's list, so a large function earlier in the list goes unseen.
TEST_F(ListRunTest, SpirvRunsTheEarlySequenceMergeOnlyForTheLastVisitedFunction)
{
    struct Case {
        const char *what;
        uint32_t count;
        bool big_last;
        bool runs;
    } cases[] = {
        {"5121 blocks in the last function", 5121, true, true},
        {"5120 blocks", 5120, true, false},
        {"5121 blocks, but another function visited last", 5121, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_context *context = make(LIR_SHADER_VERTEX, 0, kDrovaneGpu, true);
        ASSERT_NE(chain_function(context, "chain", c.count, false), nullptr);
        if (!c.big_last) {
            // Added after the chain, so this one-block function becomes the last one visited.
            ASSERT_NE(add_function(context, "other"), nullptr);
        }
        std::vector<int> got = run_list(context, lir_spirv_early_pass_list());
        // With two or three functions a per-function entry is recorded several times, so only its
        // presence is compared.
        std::set<int> entries(got.begin(), got.end());
        EXPECT_EQ(entries.count(5), c.runs ? 1u : 0u);
    }
}

// ---- one pass ----

struct PassSeen {
    std::string function;
    // The state's changed flag as the pass found it, before the pass sets it itself.
    uint8_t changed_on_entry;
    uint8_t dominators_valid;
    // True if a scratch pool was there and could serve 64 bytes, so a pool pointer that cannot
    // allocate does not count.
    bool scratch;
    uint32_t pass_number;
};
// One record per call of ObservingPass, in call order; tests with several cases clear it before
// each.
std::vector<PassSeen> seen;
// Functions by name that the pass says it changed; "*" all.
std::set<std::string> changes;

int ObservingPass(lir_pass_state *state)
{
    // Everything is noted before the pass alters the state, so the record shows what the runner
    // set up.
    PassSeen s;
    s.function = state->function != nullptr ? state->function->name : "";
    s.changed_on_entry = state->changed;
    s.dominators_valid = state->function != nullptr ? state->function->dominators_valid : 0;
    s.scratch = state->scratch_pool != nullptr && cmpbep_pool_alloc(state->scratch_pool, 64) != nullptr;
    s.pass_number = state->pass_number;
    seen.push_back(s);
    // A module pass has no function name to look up, so only "*" can make it report a change.
    if (changes.count("*") != 0 || (state->function != nullptr && changes.count(state->function->name) != 0))
        state->changed = 1;
    // A node nothing uses, for the sweep.
    lir_function *f = state->function != nullptr ? state->function : state->module->functions->function;
    // A module pass puts the node into the module's first function. Returning whether the node was
    // made turns a failed allocation into a failed pass.
    return lir_node_new(f->cfg->entry, CMPBE_OP_ADD, lir_type_make(2, 2, 1)) != nullptr;
}

class OnePassTest : public PassRunTest {
  protected:
    void SetUp() override
    {
        PassRunTest::SetUp();
        seen.clear();
        changes.clear();
    }
};

TEST_F(OnePassTest, PerFunctionAndModulePassesWithTheirBookkeeping)
{
    // The same checks for a per-function pass, called twice here, and a module pass, called once.
    // The pass number goes up by one either way.
    for (uint32_t per_function : {1u, 0u}) {
        SCOPED_TRACE(per_function);
        seen.clear();
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        ASSERT_NE(add_function(context, "second"), nullptr);
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            ASSERT_TRUE(lir_function_compute_dominators(context->pool, e->function));
        // The first function reports a change, so a 0 on entry to the second shows that the flag
        // was cleared between the calls.
        changes = {"main"};
        const lir_pass pass = {"observe", per_function, ObservingPass, 0};
        lir_pass_state state = state_for(context);
        state.pass_number = 5;
        // Set so that the module case can show the runner resetting it to null; it would be null
        // anyway in a fresh state.
        state.function = main_of(context);
        ASSERT_TRUE(lir_run_pass(&state, &pass));
        if (per_function != 0) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].function, "main");
            EXPECT_EQ(seen[1].function, "second");
            EXPECT_EQ(seen[1].changed_on_entry, 0) << "cleared before every call";
            EXPECT_EQ(seen[0].dominators_valid, 0) << "analyses are invalidated before the pass";
            EXPECT_EQ(std::string(state.function->name), "second") << "the last function stays current";
        } else {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].function, "") << "a module pass has no current function";
            EXPECT_EQ(state.function, nullptr);
        }
        EXPECT_TRUE(seen[0].scratch);
        EXPECT_EQ(seen[0].pass_number, 5u);
        EXPECT_EQ(state.pass_number, 6u);
        EXPECT_EQ(state.scratch_pool, nullptr);
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next) {
            SCOPED_TRACE(e->function->name);
            // Each function had one unused node, and the pass added another wherever it ran. The
            // module pass never touches "second", yet its node goes as well: the sweep covers the
            // whole module.
            EXPECT_EQ(nodes_of(e->function), 0u) << "unused nodes are swept";
            EXPECT_EQ(e->function->dominators_valid, 1) << "dominators are recomputed";
        }
    }
}

TEST_F(OnePassTest, AScratchPoolThatCannotBeMadeFailsThePass)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    const lir_pass pass = {"observe", 1, ObservingPass, 0};
    lir_pass_state state = state_for(context);
    // Making the scratch pool is the first allocation of lir_run_pass, so failing the next call
    // hits it before the pass can run.
    Counting::fail_at = Counting::calls.load() + 1;
    EXPECT_FALSE(lir_run_pass(&state, &pass));
    // Switched off before the checks, so that nothing later in the test runs into the armed
    // failure.
    Counting::fail_at = 0;
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(state.pass_number, 1u);
    EXPECT_EQ(state.scratch_pool, nullptr);
}

int FailingPass(lir_pass_state *)
{
    return 0;
}

// A failure has to leave the state as it was before the pass: same number and no scratch pool.
TEST_F(OnePassTest, AFailingRunFailsThePassUncounted)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    const lir_pass pass = {"fail", 1, FailingPass, 0};
    lir_pass_state state = state_for(context);
    EXPECT_FALSE(lir_run_pass(&state, &pass));
    EXPECT_EQ(state.pass_number, 1u);
    EXPECT_EQ(state.scratch_pool, nullptr);
}

// ---- variant passes ----

struct VariantCase {
    const char *what;
    // "main"'s target sets; "helper" has none.
    std::vector<uint32_t> targets;
    // 1 calls the pass for each function that takes part, 0 calls it once for the module.
    uint32_t per_function;
    // Names for which ObservingPass reports a change. A clone goes by its own name, main_0x2000.
    std::set<std::string> changes;
    // Function names in the order the pass was called; "" is the single call of a module pass.
    std::vector<std::string> during;
    std::vector<std::string> after;
    // "main"'s targets and flags afterwards, and the clone's.
    const char *main_targets;
    uint64_t main_flags;
    // Compared only if main_0x2000 exists after the pass; elsewhere the 0 is not looked at.
    uint64_t clone_flags;
};

// If only some of main's target sets have the pass's bit, those sets move to a clone and the pass
// works on the clone. Reported as changed, the clone stays and main keeps the rest: {0x0, 0x2000}
// becomes "$0x0" plus main_0x2000. Unchanged, the clone goes and main gets its sets back. If all
// sets have the bit, main itself is used and gains the flag only on a change.
TEST_F(OnePassTest, VariantPassesWorkOnClones)
{
    const VariantCase cases[] = {
        {"unchanged: no clone, targets restored",
         {0x0, 0x2000},
         1,
         {},
         {"main_0x2000"},
         {"main", "helper"},
         "$0x0$0x2000",
         0,
         0},
        {"changed: the clone stays with the bit",
         {0x0, 0x2000},
         1,
         {"main_0x2000"},
         {"main_0x2000"},
         {"main", "main_0x2000", "helper"},
         "$0x0",
         0,
         0x2000},
        {"every set has the bit: the function itself, changed",
         {0x2000, 0x2040},
         1,
         {"main"},
         {"main"},
         {"main", "helper"},
         "$0x2000$0x2040",
         0x2000,
         0},
        {"every set has the bit, unchanged", {0x2000}, 1, {}, {"main"}, {"main", "helper"}, "$0x2000", 0, 0},
        {"no set has the bit: nothing takes part", {0x0, 0x40}, 1, {"*"}, {}, {"main", "helper"}, "$0x0$0x40", 0, 0},
        {"module pass that changed: every clone kept",
         {0x0, 0x2000},
         0,
         {"*"},
         {""},
         {"main", "main_0x2000", "helper"},
         "$0x0",
         0,
         0x2000},
        {"module pass unchanged", {0x0, 0x2000}, 0, {}, {""}, {"main", "helper"}, "$0x0$0x2000", 0, 0},
    };
    for (const VariantCase &c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        // Set per case, because ObservingPass reads this global when it decides whether to report
        // a change.
        changes = c.changes;
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        lir_function *main = main_of(context);
        ASSERT_NE(add_function(context, "helper"), nullptr);
        ASSERT_TRUE(cmpbep_variant_write_targets(main, uint32_t(c.targets.size()), c.targets.data()));
        // Starts at 0, so a nonzero value afterwards was written by the variant handling.
        ASSERT_TRUE(lir_metadata_set_int(main->metadata, "current_variant_flags", 0));
        const lir_pass pass = {"variant", c.per_function, ObservingPass,
                               CMPBEP_VARIANT_FAST_EXTERNAL_SAMPLER_TRANSFORM};
        lir_pass_state state = state_for(context);
        ASSERT_TRUE(lir_run_pass(&state, &pass));
        std::vector<std::string> during;
        // "helper" appears in none of the expected lists: a function without target sets takes no
        // part in a variant pass.
        for (const PassSeen &s : seen)
            during.push_back(s.function);
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(function_names(context), c.after);
        EXPECT_STREQ(lir_metadata_get_string(main->metadata, "target_variants_flags"), c.main_targets);
        EXPECT_EQ(lir_metadata_get_int(main->metadata, "current_variant_flags"), c.main_flags);
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next) {
            // Holds for functions the pass did not visit and for a kept clone too, so later passes
            // can rely on dominators everywhere.
            EXPECT_EQ(e->function->dominators_valid, 1) << e->function->name;
            if (std::string(e->function->name) == "main_0x2000") {
                EXPECT_EQ(lir_metadata_get_int(e->function->metadata, "current_variant_flags"), c.clone_flags);
            }
        }
    }
}

// ---- the compile run ----

TEST_F(PassRunTest, TheLateListFollowsTheEarlyListsNumbers)
{
    // The late list starts at the early list's length plus one, whatever the level skipped. GLES
    // starts at 27: eleven late entries give 38, and level 0 skips two of them for 36. SPIR-V
    // starts at 23: nine entries give 32, eight give 31. A predicate skip counts, so the
    // fixed-function vertex case still ends at 38.
    struct Case {
        const char *what;
        uint32_t kind;
        uint32_t level;
        bool spirv;
        uint8_t fixed_function;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"GLES, level 2", LIR_SHADER_FRAGMENT, 2, false, 0, {38}},
        {"GLES, level 0: two late entries below their level", LIR_SHADER_VERTEX, 0, false, 0, {36}},
        {"SPIR-V, level 2", LIR_SHADER_FRAGMENT, 2, true, 0, {32}},
        {"SPIR-V, level 0", LIR_SHADER_FRAGMENT, 0, true, 0, {31}},
        {"fixed-function vertex: the back end before the late list too", LIR_SHADER_VERTEX, 2, false, 1, {27, 38}},
        {"fixed-function fragment: once", LIR_SHADER_FRAGMENT, 2, false, 1, {38}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        backend_calls.clear();
        lir_context *context = make(c.kind, c.level, kDrovaneGpu, c.spirv);
        context->target->skip_addr_alloc = c.fixed_function;
        cmpbep_word_buffer buffer{};
        cmpbep_word_buffer *output = &buffer;
        lir_compile_result *result = run(context, LIR_COMPILE_RUN_ALL, output);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->status, 0u);
        // A full run does not pass the context on in the result; the fixture still owns it, and
        // the module is read below.
        EXPECT_EQ(result->context, nullptr);
        std::vector<uint32_t> numbers;
        for (const BackendCall &b : backend_calls) {
            numbers.push_back(b.pass_number);
            EXPECT_EQ(b.module, context->module);
            EXPECT_EQ(b.output, output);
        }
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_NE(context->codegen[0], nullptr) << "lir2llvm left the LLVM module for the back end";
        lir_compile_result_free(result);
    }
}

// The token form of a context's module.
std::string module_text(lir_context *context)
{
    uint32_t size = 0;
    char *text = lir_context_write_text(context, &size, 1, Counting::alloc, Counting::release);
    // A nonfatal check, because fatal ones need a function returning void. On null the text is
    // empty, and release() accepts the null pointer.
    EXPECT_NE(text, nullptr);
    // Built with the reported size, since the token form is not treated as a terminated string.
    std::string out = text != nullptr ? std::string(text, size) : std::string();
    Counting::release(text);
    return out;
}

TEST_F(PassRunTest, EarlyThenLateOnAnotherThreadIsOneWholeRun)
{
    lir_context *whole = make(LIR_SHADER_FRAGMENT);
    lir_context *split = make(LIR_SHADER_FRAGMENT);
    // Both contexts must start out equal, or the comparison at the end would not say anything
    // about the runs.
    ASSERT_EQ(module_text(whole), module_text(split));
    const std::string before = module_text(whole);

    lir_compile_result *result = run(whole, LIR_COMPILE_RUN_ALL);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, 0u);
    lir_compile_result_free(result);
    ASSERT_EQ(backend_calls.size(), 1u);

    result = run(split, LIR_COMPILE_RUN_EARLY);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, 0u);
    // After an early run the result names the context to continue with. Freeing the result leaves
    // the context alive, as the late run below uses it.
    EXPECT_EQ(result->context, split);
    EXPECT_EQ(backend_calls.size(), 1u) << "the early run has no back end";
    EXPECT_EQ(nodes_of(main_of(split)), 0u) << "the early passes ran";
    lir_compile_result_free(result);
    lir_compile_result *late = nullptr;
    std::thread worker([&] { late = run(split, LIR_COMPILE_RUN_LATE); });
    // Joined before late is read, so the worker has finished with both the pointer and the shared
    // back-end record.
    worker.join();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->status, 0u);
    lir_compile_result_free(late);
    EXPECT_EQ(backend_calls.size(), 2u);
    // The late run arrives at the same number without having run the early list itself: 27 plus
    // eleven entries, 38 in both cases.
    EXPECT_EQ(backend_calls[0].pass_number, backend_calls[1].pass_number);

    EXPECT_EQ(module_text(whole), module_text(split));
    EXPECT_NE(module_text(whole), before) << "the runs changed the module (the sweep)";
}

TEST_F(PassRunTest, ModeOneGivesTheTextAndConsumesTheContext)
{
    // An early run followed by writing the text gives the reference: mode 1 on an equal context
    // must produce the same bytes.
    lir_context *twin = make(LIR_SHADER_VERTEX);
    lir_compile_result *early = run(twin, LIR_COMPILE_RUN_EARLY);
    ASSERT_NE(early, nullptr);
    lir_compile_result_free(early);
    uint32_t size = 0;
    char *want = lir_context_write_text(twin, &size, 1, Counting::alloc, Counting::release);
    ASSERT_NE(want, nullptr);
    const std::string expected(want, size);
    EXPECT_EQ(expected.compare(0, 4, std::string("BIR\x01", 4)), 0) << "the token form";
    Counting::release(want);
    // Taken after the reference text is released and while the twin is still alive, so what is
    // added from here on belongs to the mode 1 run.
    const int64_t live_before = Counting::live.load();

    lir_context *context = make(LIR_SHADER_VERTEX);
    lir_compile_result *result = run(context, LIR_COMPILE_RUN_WRITE_TEXT);
    // Comes before the checks. If one of them ended the test first, TearDown would destroy a
    // context the run has already consumed.
    forget(context);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, 0u);
    ASSERT_NE(result->text, nullptr);
    EXPECT_EQ(std::string(result->text, result->text_size), expected);
    EXPECT_EQ(result->context, nullptr);
    EXPECT_TRUE(backend_calls.empty());
    // One block for the result record and one for the text. Any more would mean that part of the
    // consumed context survived.
    EXPECT_EQ(Counting::live.load(), live_before + 2) << "only the result and its text are left";
    lir_compile_result_free(result);
}

TEST_F(PassRunTest, AnUnknownModeRunsNothing)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    // 7 is none of the run modes. The run reports status 0 all the same, so a caller cannot tell
    // from the status that nothing was done.
    lir_compile_result *result = run(context, 7);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, 0u);
    EXPECT_EQ(result->context, nullptr);
    EXPECT_EQ(nodes_of(main_of(context)), 1u) << "no pass swept the module";
    EXPECT_TRUE(backend_calls.empty());
    lir_compile_result_free(result);
}

// Installed through lir2llvm_set_test_hook; its 0 makes the lir2llvm pass fail.
int FailTheRun(lir_context *, const lir_run_request *, llvm::Module *)
{
    return 0;
}

TEST_F(PassRunTest, FailuresGiveStatusOneAndStopTheRun)
{
    // The back end answers other than 1.
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    // The passes all succeed here, and the single recorded call shows that the failure comes from
    // the back end's answer.
    backend_answer = 0;
    lir_compile_result *result = run(context, LIR_COMPILE_RUN_ALL);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, 1u);
    EXPECT_EQ(backend_calls.size(), 1u);
    lir_compile_result_free(result);

    // A late pass fails (lir2llvm): no back end.
    backend_answer = 1;
    backend_calls.clear();
    lir2llvm_set_test_hook(FailTheRun);
    // Both modes walk the late list, whose last entry is lir2llvm, so both must fail there and
    // never reach the back end.
    for (lir_run_mode mode : {LIR_COMPILE_RUN_ALL, LIR_COMPILE_RUN_LATE}) {
        context = make(LIR_SHADER_FRAGMENT);
        result = run(context, mode);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->status, 1u) << mode;
        lir_compile_result_free(result);
    }
    EXPECT_TRUE(backend_calls.empty());
    lir2llvm_set_test_hook(nullptr);

    // The fixed-function vertex back end fails before the late list.
    context = make(LIR_SHADER_VERTEX);
    // With this flag a vertex shader has a back-end call between the two lists. Its failure must
    // end the run there, hence one call and no LLVM module.
    context->target->skip_addr_alloc = 1;
    backend_answer = 0;
    result = run(context, LIR_COMPILE_RUN_ALL);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, 1u);
    EXPECT_EQ(backend_calls.size(), 1u);
    EXPECT_EQ(context->codegen[0], nullptr) << "lir2llvm did not run";
    lir_compile_result_free(result);

    // No result record: nothing runs.
    backend_answer = 1;
    backend_calls.clear();
    context = make(LIR_SHADER_FRAGMENT);
    // The result record is the first allocation of lir_compile_run. Without it there is nowhere to
    // put a status, so the run returns null and the module keeps its unswept node.
    Counting::fail_at = Counting::calls.load() + 1;
    EXPECT_EQ(run(context, LIR_COMPILE_RUN_ALL), nullptr);
    Counting::fail_at = 0;
    EXPECT_EQ(nodes_of(main_of(context)), 1u);
    EXPECT_TRUE(backend_calls.empty());
}

TEST_F(PassRunTest, ReportFlagsFollowTheRequestWhileReportsAreEnabled)
{
    struct Case {
        const char *what;
        // Passed to make() as statistics_gate; 0 disables the reports whatever the request asks
        // for.
        uint8_t gate;
        uint32_t kind;
        uint8_t fixed_function;
        uint8_t collect, time;
    } cases[] = {
        {"enabled", 1, LIR_SHADER_FRAGMENT, 0, 1, 1},
        {"reports disabled", 0, LIR_SHADER_FRAGMENT, 0, 0, 0},
        {"fixed-function vertex", 1, LIR_SHADER_VERTEX, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_context *context = make(c.kind, 2, kDrovaneGpu, false, c.gate);
        context->target->skip_addr_alloc = c.fixed_function;
        // Set before the run, so that an expected 0 shows the flags being cleared and not merely
        // left alone.
        context->collect_statistics = 1;
        context->time_passes = 1;
        // Any nonzero count would do; it lets the check below see that the run resets it.
        context->cycle_record_count = 5;
        lir_run_request request{};
        request.print = 1;
        request.collect = 1;
        request.time = 1;
        request.run_mode = LIR_COMPILE_RUN_LATE;
        lir_compile_result *result = lir_compile_run(context, &request);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->status, 0u);
        EXPECT_EQ(context->collect_statistics, c.collect);
        EXPECT_EQ(context->time_passes, c.time);
        // The print flag and the cycle-count list are checked only where reports are in force; the
        // other two cases make no statement about them.
        if (c.gate != 0 && c.fixed_function == 0) {
            EXPECT_EQ(context->print_statistics, 1);
            EXPECT_EQ(context->cycle_record_count, 0u) << "the cycle-count list starts empty";
        }
        lir_compile_result_free(result);
    }
}

TEST_F(PassRunTest, AVariantPassThatChangesNothingLeavesTheFunctions)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    lir_function *main = main_of(context);
    // At level 2 a fragment shader runs the passes for bits 0x2000 and 0x40, and each has one
    // matching set here. Neither changes anything, so both clones must go and the target string
    // must come back with its sets in the original order.
    const uint32_t sets[] = {0x0, 0x2000, 0x40};
    ASSERT_TRUE(cmpbep_variant_write_targets(main, 3, sets));
    ASSERT_TRUE(lir_metadata_set_int(main->metadata, "current_variant_flags", 0));
    lir_compile_result *result = run(context, LIR_COMPILE_RUN_ALL);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->status, 0u);
    lir_compile_result_free(result);
    EXPECT_EQ(function_names(context), std::vector<std::string>{"main"});
    EXPECT_STREQ(lir_metadata_get_string(main->metadata, "target_variants_flags"), "$0x0$0x2000$0x40");
    EXPECT_EQ(lir_metadata_get_int(main->metadata, "current_variant_flags"), 0u);
}

// ---- trivial functions and the IR-state word ----

TEST_F(PassRunTest, AFunctionOfOneBlockIsTrivial)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    lir_pass_state state = state_for(context);
    // A function without any block, unlike the ones add_function() makes.
    lir_function *empty = lir_module_add_function(context, 0, nullptr, "empty", 0, 0, nullptr);
    ASSERT_NE(empty, nullptr);
    struct Case {
        lir_function *function;
        bool trivial;
    } cases[] = {
        {empty, true}, {main_of(context), true}, {chain_function(context, "two", 0, false), false}, {nullptr, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function != nullptr ? c.function->name : "none");
        // Null counts as trivial as well. A chain of length 0 has an entry and an exit, and these
        // two blocks are already enough for false.
        state.function = c.function;
        EXPECT_EQ(lir_pass_function_is_trivial(&state), c.trivial);
    }
}

TEST_F(PassRunTest, IrStateFlags)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    EXPECT_EQ(context->ir_state, 0u);
    // Clearing must mask the bit out. Subtracting 8 from 0 or toggling the bit would leave a
    // nonzero word.
    lir_context_set_ir_state(context, 8, 0);
    EXPECT_EQ(context->ir_state, 0u) << "clearing a flag that is not set";
    lir_context_set_ir_state(context, 4, 1);
    // Only 4 is set, yet asking for 6, which is 2 and 4, succeeds: one matching bit is enough. The
    // next query shares no bit with the word and fails.
    EXPECT_TRUE(lir_context_has_ir_state(context, 6));
    EXPECT_FALSE(lir_context_has_ir_state(context, 2 | 8 | 16));
    lir_context_set_ir_state(context, 2, 1);
    // The word goes from 6 to 2, so the neighbouring flag survives. Clearing 4 once more keeps it
    // at 2, where a toggle would bring back 6.
    lir_context_set_ir_state(context, 4, 0);
    EXPECT_EQ(context->ir_state, 2u);
    lir_context_set_ir_state(context, 4, 0);
    EXPECT_EQ(context->ir_state, 2u);
}

} // namespace

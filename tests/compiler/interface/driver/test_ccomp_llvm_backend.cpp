// The default back end over LLVM: target machines and pipelines built once
// and reused, a failed target machine or pipeline run failing only its own
// compile, at most four compiles of a pipeline kind at once, the target
// machine's triple, CPU and features, the LLVM options, and the timing and
// statistics the pipeline leaves in the module.

#include <gtest/gtest.h>

#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <llvm/ADT/StringMap.h>
#include <llvm/ADT/Triple.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/EndianStream.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include "compiler/backend/drovane/target/vexa_drovane_target_hook.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "compiler/interface/driver/vexa_ccomp_llvm.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

using ccomp_test::Compiled;

// All three phases are asked for so that a compile gets as far as the back end, where the run
// hooks of these tests are called.
const uint32_t kAll = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END;
// The same number serves three lookups below: the pipeline kind of a GLES fragment run, the shader
// kind set on the target machine, and the kind the entry cache counts and waits by.
const uint32_t kFragmentKind = 2;

// A version 100 text differs from the 300 ones in two ways the tests rely on: it runs the module
// pipeline, and its target machine gets "+suppress-inf-and-nan".
const char kFragment100[] = "#version 100\n"
                            "precision mediump float;\n"
                            "void main() { gl_FragColor = vec4(1.0); }\n";

// What the pipeline stand-in saw of each run.
struct Run {
    // The three pointers are kept as identities only: tests compare them between runs and never
    // follow them. What is needed of the machine itself is copied into the strings while the run
    // is going on.
    const void *pipeline;
    const llvm::TargetMachine *machine;
    const void *stream;
    unsigned kind;
    unsigned opt_level;
    bool module_pipeline;
    std::string triple;
    std::string cpu;
    std::string features;
    // The Drovane machine's shader kind.
    uint32_t shader_kind;
};

// Guards the recording, as a hook may be called from several compiling threads. Tests read the
// list without it, once their compiles have returned.
std::mutex runs_mutex;
std::vector<Run> runs;

// Records and then returns the action that lets the back end's own pipeline run, so the compiles
// still produce the binaries the tests compare.
cmpbep_backend_run_action RecordRun(const cmpbep_backend_run &run, std::string *)
{
    std::lock_guard<std::mutex> lock(runs_mutex);
    // The values are matched to the members of Run by position, so a new member needs its value at
    // the same place here. The shader kind is read back from the machine, not from the run, to
    // show what the machine was really set to.
    runs.push_back({run.pipeline, run.target_machine, run.out, run.pipeline_kind, run.opt_level, run.module_pipeline,
                    run.target_machine->getTargetTriple().str(), run.target_machine->getTargetCPU().str(),
                    run.target_machine->getTargetFeatureString().str(), drovane_get_shader_kind(run.target_machine)});
    return CMPBEP_BACKEND_RUN_PIPELINE;
}

// Every test starts with RecordRun installed and may put another hook in its place. TearDown
// removes every hook a test here can set, so a test that returns early from a failed ASSERT leaves
// none behind for the next one.
class CcompLlvmBackendTest : public ccomp_test::CountingCompileTest {
  protected:
    void SetUp() override
    {
        CountingCompileTest::SetUp();
        // The list is a global that outlives each test, and the tests index it from 0.
        runs.clear();
        cmpbep_backend_set_run_hook(RecordRun);
    }
    void TearDown() override
    {
        cmpbep_backend_set_run_hook(nullptr);
        drovane_set_target_machine_hook(nullptr);
        cmpbep_set_cache_wait_hook(nullptr);
        cmpbep_set_language_wait_hook(nullptr);
        CountingCompileTest::TearDown();
    }
    // Each compile goes through the fixture's one request, so a GPU id that a test writes there
    // holds for all its later compiles. Without options the shader's options pointer stays null.
    Compiled Compile(const std::string &text, uint32_t stage = CMPBE_STAGE_FRAGMENT,
                     const essl_compiler_options *options = nullptr)
    {
        cmpbe_v2_shader_options shader{};
        shader.options = options;
        return ccomp_test::compile(request, {{text, stage}}, kAll, {shader});
    }
};

TEST_F(CcompLlvmBackendTest, CompilesOfOneKindAndLevelReuseTheirTargetMachineAndPipeline)
{
    Compiled first = Compile(ccomp_test::fragment_300());
    Compiled second = Compile(ccomp_test::fragment_300());
    ASSERT_EQ(first.status, 0) << first.logs[0];
    ASSERT_EQ(second.status, 0) << second.logs[0];
    // Runs 0 and 1 are the identical compiles; further down run 2 is the version 100 shader, run 3
    // the one at level 0 and run 4 the vertex shader.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].kind, kFragmentKind);
    EXPECT_EQ(runs[0].shader_kind, kFragmentKind);
    EXPECT_FALSE(runs[0].module_pipeline);
    EXPECT_EQ(runs[1].pipeline, runs[0].pipeline);
    EXPECT_EQ(runs[1].machine, runs[0].machine);
    // The output stream stands for the cache entry: one entry keeps one stream but a pipeline for
    // each slot. Runs 0, 2 and 3 therefore share a stream while their pipelines all differ.
    EXPECT_EQ(runs[1].stream, runs[0].stream) << "the same cache entry";
    EXPECT_EQ(first.binaries[0], second.binaries[0]);
    EXPECT_FALSE(first.binaries[0].empty());

    // A "100" shader takes the module pipeline: another slot of the same
    // back-end object.
    Compiled module = Compile(kFragment100);
    ASSERT_EQ(module.status, 0) << module.logs[0];
    // Another optimisation level: another slot again.
    essl_compiler_options level0;
    // Fills the whole structure, which is uninitialised until then, so the level has to be written
    // after it.
    cmpbe_v2_init_options(&level0, 0, nullptr);
    // Level 0 without the module flag is slot 3 in the slot table further down. Levels 2 and 3
    // share a slot, so a change between those two would not show a new pipeline.
    level0.optimization_level = 0;
    Compiled unoptimised = Compile(ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT, &level0);
    ASSERT_EQ(unoptimised.status, 0) << unoptimised.logs[0];
    // A vertex shader has its own cache.
    Compiled vertex = Compile(ccomp_test::vertex_300(), CMPBE_STAGE_VERTEX);
    ASSERT_EQ(vertex.status, 0) << vertex.logs[0];
    // An ASSERT, because the checks after it index up to run 4.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_TRUE(runs[2].module_pipeline);
    EXPECT_EQ(runs[2].stream, runs[0].stream);
    EXPECT_NE(runs[2].pipeline, runs[0].pipeline);
    EXPECT_EQ(runs[3].opt_level, 0u);
    EXPECT_EQ(runs[3].stream, runs[0].stream);
    EXPECT_NE(runs[3].pipeline, runs[0].pipeline);
    EXPECT_NE(runs[3].pipeline, runs[2].pipeline);
    EXPECT_EQ(runs[4].kind, 1u);
    EXPECT_EQ(runs[4].shader_kind, 1u);
    EXPECT_NE(runs[4].stream, runs[0].stream);
}

// Refuses whatever triple, CPU and features are asked for. It is consulted only when a machine has
// to be made, so the compile under test must need a new one.
bool RefuseTargetMachines(const llvm::Triple &, llvm::StringRef, llvm::StringRef)
{
    return false;
}

// The order matters: a good compile fills the cache entry, a refused one follows on another GPU,
// and the same GPU is then tried again without the hook. The last step shows that the refusal is
// not remembered.
TEST_F(CcompLlvmBackendTest, ATargetMachineThatCannotBeMadeFailsOnlyItsCompile)
{
    Compiled before = Compile(ccomp_test::fragment_300());
    ASSERT_EQ(before.status, 0) << before.logs[0];
    ASSERT_EQ(runs.size(), 1u);
    // Another GPU needs a target machine of its own, which is refused.
    request.gpu_id = 0x0e0000;
    drovane_set_target_machine_hook(RefuseTargetMachines);
    Compiled refused = Compile(ccomp_test::fragment_300());
    EXPECT_EQ(refused.status, 3);
    // A failed pipeline run also ends with status 3, so the absence of L0005 is what tells a
    // refused machine from one.
    EXPECT_EQ(refused.logs[0].find("L0005"), std::string::npos) << refused.logs[0];
    // Either no binary at all or an empty one counts as no output.
    EXPECT_TRUE(refused.binaries.empty() || refused.binaries[0].empty());
    EXPECT_EQ(runs.size(), 1u) << "no pipeline ran";
    drovane_set_target_machine_hook(nullptr);
    Compiled after = Compile(ccomp_test::fragment_300());
    ASSERT_EQ(after.status, 0) << after.logs[0];
    ASSERT_EQ(runs.size(), 2u);
    // Had the refused compile kept its entry, this one would have had to use another, with a
    // different stream.
    EXPECT_EQ(runs[1].stream, runs[0].stream) << "the entry went back to its cache";
    EXPECT_EQ(runs[1].cpu, "Gx02.r0p0");
}

// A pattern to search binaries for: it is written as little-endian words by WriteThenFail and
// looked up with contains_word.
const uint32_t kMarker = 0x5eadbeefu;
// A global, because the hook is a plain function and cannot capture the case being tested.
std::string pipeline_failure = "x";

// Puts 12 bytes into the entry's output before failing, so that there is something left over which
// a later compile on the same entry could pick up.
cmpbep_backend_run_action WriteThenFail(const cmpbep_backend_run &run, std::string *failure)
{
    for (int i = 0; i < 3; i++)
        llvm::support::endian::write<uint32_t>(*run.out, kMarker, llvm::support::little);
    *failure = pipeline_failure;
    return CMPBEP_BACKEND_RUN_FAIL;
}

// A pipeline's failure is one report that ends with its line end, whatever
// the message ends with: the link log takes a shader log less its last
// character, which once cut the message's last letter or digit ("... not
// valid on this targe", intrinsic 1430 shown as 143).
TEST_F(CcompLlvmBackendTest, APipelineErrorGoesToTheLogAndNoneOfItsWordsReachTheNextCompile)
{
    // Made before any failure; each compile that follows a failed one must give these same bytes.
    Compiled reference = Compile(ccomp_test::fragment_300());
    ASSERT_EQ(reference.status, 0) << reference.logs[0];
    struct Case {
        const char *failure;
        const char *log;
    } cases[] = {
        {"x", "0:1: L0005: x\n"},
        {"Instruction not valid on this target", "0:1: L0005: Instruction not valid on this target\n"},
        {"Cannot select: intrinsic %llvm.drovane.1430", "0:1: L0005: Cannot select: intrinsic %llvm.drovane.1430\n"},
        // A message with its own line end keeps one.
        {"Cannot select: t7\nIn function: main\n", "0:1: L0005: Cannot select: t7\nIn function: main\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        pipeline_failure = c.failure;
        cmpbep_backend_set_run_hook(WriteThenFail);
        Compiled failed = Compile(ccomp_test::fragment_300());
        // With no hook set the next compile runs its own pipeline again, on the entry the failed
        // run has just used.
        cmpbep_backend_set_run_hook(nullptr);
        EXPECT_EQ(failed.status, 3);
        EXPECT_EQ(failed.logs[0], c.log);
        Compiled next = Compile(ccomp_test::fragment_300());
        ASSERT_EQ(next.status, 0) << next.logs[0];
        EXPECT_EQ(next.binaries[0], reference.binaries[0]);
        // Equal bytes already leave no room for the marker. The separate check tells leftover
        // output apart from other differences when the comparison fails.
        EXPECT_FALSE(ccomp_test::contains_word(next.binaries[0], kMarker));
    }
}

// Five fragment compiles at once: each run holds until the test lets them
// go, so four hold together and the fifth waits for a returned entry.
struct Latch {
    // One mutex guards all the fields and one condition variable serves both directions: the hooks
    // announce arrivals to the test, and the test announces the opening to the held runs.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    // The highest value running has had. It is kept because running has dropped again by the time
    // the test looks after the joins.
    int most_running = 0;
    int waits = 0;
    // Stays set once opened, so the fifth run passes straight through when it finally gets an
    // entry.
    bool open = false;
};
Latch latch;

// Counts itself in, holds until the latch is open, and counts itself out before returning. Since
// the count drops before the compile can give its entry back, a compile that was waiting for that
// entry cannot push the count past four.
cmpbep_backend_run_action HoldRun(const cmpbep_backend_run &, std::string *)
{
    std::unique_lock<std::mutex> lock(latch.mutex);
    latch.running++;
    latch.most_running = std::max(latch.most_running, latch.running);
    latch.changed.notify_all();
    // The wait releases the mutex while it sleeps, which is what lets the other runs come in and
    // be counted.
    latch.changed.wait(lock, [] { return latch.open; });
    latch.running--;
    return CMPBEP_BACKEND_RUN_PIPELINE;
}

// Called for a compile that has to wait for a cache entry; waits for entries of other kinds are
// ignored.
void CountWait(uint32_t kind)
{
    if (kind != kFragmentKind)
        return;
    std::lock_guard<std::mutex> lock(latch.mutex);
    latch.waits++;
    latch.changed.notify_all();
}

TEST_F(CcompLlvmBackendTest, FourCompilesOfAKindRunAtOnceAndTheFifthWaits)
{
    cmpbep_backend_set_run_hook(HoldRun);
    cmpbep_set_cache_wait_hook(CountWait);
    const std::string text = ccomp_test::fragment_300();
    Compiled results[5];
    std::vector<std::thread> threads;
    // Each thread writes only its own element of results. The array and the text are captured by
    // reference, so both must outlive the joins below.
    for (Compiled &result : results)
        threads.emplace_back([this, &result, &text] { result = Compile(text); });
    {
        std::unique_lock<std::mutex> lock(latch.mutex);
        // Both halves are needed. Four running alone could just mean that the fifth thread has not
        // started yet; a counted wait shows that it arrived and was held back.
        latch.changed.wait(lock, [] { return latch.running == 4 && latch.waits > 0; });
        EXPECT_EQ(latch.most_running, 4);
        // Set under the mutex, so that no run can test the flag and fall asleep between the change
        // and the notification. The block ends before the joins because the held runs need this
        // mutex to wake.
        latch.open = true;
        latch.changed.notify_all();
    }
    for (std::thread &thread : threads)
        thread.join();
    // Checked again now that the fifth has run too: it must have taken a returned entry, not
    // joined four others.
    EXPECT_EQ(latch.most_running, 4);
    for (const Compiled &result : results) {
        EXPECT_EQ(result.status, 0) << (result.logs.empty() ? "" : result.logs[0]);
        ASSERT_EQ(result.binaries.size(), 1u);
        EXPECT_FALSE(result.binaries[0].empty());
    }
    // Five compiles, yet only four objects: the waiting one did not cause another to be made.
    EXPECT_EQ(cmpbep_backend_cache_objects(kFragmentKind), 4u);
}

TEST_F(CcompLlvmBackendTest, TheTargetMachineGetsTheTripleRevisionAndFeatures)
{
    // One override item not in the GPU's defaults.
    essl_compiler_options options;
    cmpbe_v2_init_options(&options, 0, "+ISA_implements_large_cvt_unit");
    // This and the check on the defaults below are preconditions. The feature string names only
    // what differs from the GPU's defaults, so an item on by default would not appear in it.
    ASSERT_EQ(hwfeat_has_feature(options.gpu.features, HWFEAT_ISA_LARGE_CVT_UNIT), 1);
    uint32_t defaults[HWFEAT_FEATURE_WORDS];
    hwfeat_get_default_features(defaults, HWFEAT_DEFAULT_GPU_ID);
    ASSERT_EQ(hwfeat_has_feature(defaults, HWFEAT_ISA_LARGE_CVT_UNIT), 0);
    Compiled c = Compile(kFragment100, CMPBE_STAGE_FRAGMENT, &options);
    ASSERT_EQ(c.status, 0) << c.logs[0];
    ASSERT_EQ(runs.size(), 1u);
    // The first item comes from the version 100 shader, the second from the override, written in
    // lower case.
    EXPECT_EQ(runs[0].features, "+suppress-inf-and-nan,+isa_implements_large_cvt_unit");
    EXPECT_EQ(runs[0].cpu, "Gx06.r1p0");
    EXPECT_EQ(runs[0].triple, "drovane---vbs2");

    // The parts of the string have a fixed order: the module flag's item, then full register
    // mode's, then the overrides that change a default. With all three off the string is empty.
    struct Case {
        int module_flag;
        uint8_t full_register_mode;
        const char *override;
        const char *features;
    } cases[] = {
        {0, 0, nullptr, ""},
        {1, 0, nullptr, "+suppress-inf-and-nan"},
        {0, 1, nullptr, "-numregsvsnumthreads"},
        {1, 1, "+ISA_implements_large_cvt_unit",
         "+suppress-inf-and-nan,-numregsvsnumthreads,+isa_implements_large_cvt_unit"},
        // A default feature taken away, one added: in feature order.
        {0, 0, "+ISA_implements_large_cvt_unit,-Family_drovane", "-family_drovane,+isa_implements_large_cvt_unit"},
        // An override of the default state changes nothing.
        {0, 0, "+Family_drovane", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.features);
        essl_compiler_options o;
        cmpbe_v2_init_options(&o, 0, k.override);
        // Written after the init call, which fills the structure anew for each case.
        o.full_register_mode = k.full_register_mode;
        EXPECT_EQ(cmpbep_target_features(k.module_flag, &o), k.features);
    }
}

TEST_F(CcompLlvmBackendTest, SylmarkGpusGetTheSylmarkArchitectureOfTheSameWidth)
{
    essl_compiler_options sylmark;
    cmpbe_v2_init_options(&sylmark, 0x110000, nullptr);
    // The architecture is chosen by this feature, so the cases mean something only if the GPU id
    // really sets it.
    ASSERT_EQ(hwfeat_has_feature(sylmark.gpu.features, HWFEAT_FAMILY_SYLMARK), 1);
    essl_compiler_options drovane;
    cmpbe_v2_init_options(&drovane, 0, nullptr);
    struct Case {
        const char *module;
        const essl_compiler_options *options;
        const char *triple;
    } cases[] = {
        {"drovane---vbs2", &sylmark, "sylmark---vbs2"},
        {"drovane32---vbs2", &sylmark, "sylmark32---vbs2"},
        {"drovane32---vbs2", &drovane, "drovane32---vbs2"},
        {"drovane---vbs2", &drovane, "drovane---vbs2"},
    };
    llvm::LLVMContext context;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.module);
        llvm::Module module("m", context);
        module.setTargetTriple(c.module);
        // Only the architecture name changes and only for the Sylmark options: "drovane32---vbs2"
        // becomes "sylmark32---vbs2", keeping its 32 and its last part, while the Drovane options
        // leave both triples as they are.
        EXPECT_EQ(cmpbep_target_triple(module, c.options).str(), c.triple);
    }

    // Through a compile: the Sylmark target machine has no pipeline (the
    // pipelines are for the Drovane architectures), and a run of none would
    // write nothing and pass for a success: the compile fails and says so.
    request.gpu_id = 0x110000;
    Compiled c = Compile(ccomp_test::fragment_300());
    EXPECT_EQ(c.status, 3);
    EXPECT_EQ(c.logs[0], "0:1: L0005: no back-end pipeline could be built for GPU 'Gx07.r0p0' and pipeline kind 2\n");
    // The compile failed before any run was handed to the hook.
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(c.binaries.empty() || c.binaries[0].empty());
}

TEST(CcompLlvmPipelineKind, ByShaderKindBackEndAndAddressAllocation)
{
    // Only vertex, fragment and compute differ between the two back ends, the SPIR-V kind being
    // the GLES kind plus 8: fragment is 2 and 10. A shader kind that is not known, here 99, gets
    // the blend kind 8.
    struct Case {
        uint32_t shader;
        uint32_t gles;
        uint32_t spirv;
    } cases[] = {
        {LIR_SHADER_VERTEX, 1, 9},          {LIR_SHADER_FRAGMENT, 2, 10},
        {LIR_SHADER_COMPUTE, 3, 11},        {LIR_SHADER_TESS_CONTROL, 5, 5},
        {LIR_SHADER_TESS_EVALUATION, 6, 6}, {LIR_SHADER_GEOMETRY, 4, 4},
        {LIR_SHADER_BLEND, 8, 8},           {99, 8, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shader);
        lir_target target{};
        target.kind = c.shader;
        EXPECT_EQ(cmpbep_pipeline_kind(&target, LIR_BACKEND_GLES), c.gles);
        EXPECT_EQ(cmpbep_pipeline_kind(&target, LIR_BACKEND_SPIRV), c.spirv);
        // Skipping address allocation overrides both the shader kind and the back end: every row
        // then gives 7.
        target.skip_addr_alloc = 1;
        EXPECT_EQ(cmpbep_pipeline_kind(&target, LIR_BACKEND_GLES), 7u);
        EXPECT_EQ(cmpbep_pipeline_kind(&target, LIR_BACKEND_SPIRV), 7u);
    }
    // Module flag first, then the optimisation class.
    const uint32_t slots[2][4] = {{3, 4, 5, 5}, {0, 1, 2, 2}};
    // The slot is 0 with the module flag or 3 without it, plus the level capped at 2. Flag 0 at
    // level 3 gives 3 + 2 = 5, the same slot as level 2.
    for (int flag = 0; flag < 2; flag++)
        for (uint32_t level = 0; level < 4; level++)
            EXPECT_EQ(cmpbep_pipeline_slot(flag, level), slots[flag][level]) << flag << " " << level;
}

// ---- LLVM options ----

// LLVM is built without type information, so the undefined-behaviour
// checker cannot see that the option is of the type its name says.
template <typename T> __attribute__((no_sanitize("vptr"))) T OptionValue(const char *name)
{
    llvm::StringMap<llvm::cl::Option *> &options = llvm::cl::getRegisteredOptions();
    auto found = options.find(name);
    EXPECT_NE(found, options.end()) << name;
    // The cast is unchecked, so T must be the exact type the option was declared with:
    // "join-splitedges" is a boolOrDefault, "enable-pre" a bool. An unknown name fails the test
    // and yields a default value, so the end iterator is never followed.
    return found != options.end() ? static_cast<llvm::cl::opt<T> *>(found->second)->getValue() : T();
}

// A failed ASSERT in here returns from this helper only; the calling test goes on.
void SetOption(const char *name, const char *value)
{
    llvm::StringMap<llvm::cl::Option *> &options = llvm::cl::getRegisteredOptions();
    auto found = options.find(name);
    ASSERT_NE(found, options.end()) << name;
    // The last argument keeps LLVM from counting this as a further occurrence. An option that may
    // occur only once would otherwise be refused the second time it is set.
    found->second->addOccurrence(0, name, value, true);
}

TEST_F(CcompLlvmBackendTest, TheFirstCompileSetsTheLlvmOptions)
{
    Compiled c = Compile(ccomp_test::fragment_300());
    ASSERT_EQ(c.status, 0) << c.logs[0];
    // This option has three states, so it is read with another type than the plain switches below.
    EXPECT_EQ(OptionValue<llvm::cl::boolOrDefault>("join-splitedges"), llvm::cl::BOU_TRUE);
    for (const char *name : {"enable-pre", "machine-sink-split", "simplifycfg-sink-common", "enable-load-pre",
                             "consthoist-with-block-frequency"})
        EXPECT_FALSE(OptionValue<bool>(name)) << name;
}

// What GVN would read of LLVM's PRE options during each run.
struct PreSeen {
    bool pre;
    bool load_pre;
};
std::mutex pre_mutex;
std::vector<PreSeen> pre_seen;

// Reads the options from inside the run, since their values after the compile do not show what the
// passes would have seen.
cmpbep_backend_run_action RecordPre(const cmpbep_backend_run &, std::string *)
{
    std::lock_guard<std::mutex> lock(pre_mutex);
    pre_seen.push_back({OptionValue<bool>("enable-pre"), OptionValue<bool>("enable-load-pre")});
    return CMPBEP_BACKEND_RUN_PIPELINE;
}

// An OpenCL C compile turns PRE on for its own runs and leaves it so.
TEST_F(CcompLlvmBackendTest, EveryRunHasPreOffWhateverAnOpenClCompileLeft)
{
    pre_seen.clear();
    cmpbep_backend_set_run_hook(RecordPre);
    // The first compile of the process sets the options; the ones after
    // must not depend on it.
    for (int compile = 0; compile < 2; compile++) {
        // Turned on again before each compile. The second round is the telling one: by then the
        // process has compiled already, so only work done for every compile can turn them off.
        SetOption("enable-pre", "true");
        SetOption("enable-load-pre", "true");
        Compiled c = Compile(ccomp_test::fragment_300());
        ASSERT_EQ(c.status, 0) << c.logs[0];
    }
    ASSERT_EQ(pre_seen.size(), 2u);
    for (const PreSeen &seen : pre_seen) {
        EXPECT_FALSE(seen.pre);
        EXPECT_FALSE(seen.load_pre);
    }
}

// A shader compile that comes while an OpenCL C step runs on PRE waits
// for it, rather than turning PRE off under it.
struct LanguageWait {
    // The counts are indexed by the language's enumerator, so there must be one element for each
    // language that can wait.
    std::mutex mutex;
    std::condition_variable changed;
    int waits[2] = {0, 0};
};
LanguageWait language_wait;

void CountLanguageWait(cmpbep_llvm_language language)
{
    std::lock_guard<std::mutex> lock(language_wait.mutex);
    language_wait.waits[language]++;
    language_wait.changed.notify_all();
}

// The test holds the OpenCL C settings itself, starts a shader compile on another thread, waits
// until that compile reports that it is waiting, and only then checks that nothing has changed or
// run.
TEST_F(CcompLlvmBackendTest, AShaderCompileWaitsForAnOpenClStepOnItsPreSettings)
{
    pre_seen.clear();
    cmpbep_backend_set_run_hook(RecordPre);
    cmpbep_set_language_wait_hook(CountLanguageWait);
    Compiled result;
    // Declared outside the block because it is joined after it: the compile can go on only when
    // the scope object inside is destroyed, so a join within the block would never return.
    std::thread shader;
    {
        cmpbep_llvm_language_scope opencl(CMPBEP_LLVM_LANGUAGE_OPENCL_C);
        // Placed before the thread starts, so that a return from here leaves no running thread to
        // destroy.
        ASSERT_TRUE(OptionValue<bool>("enable-pre"));
        shader = std::thread([this, &result] { result = Compile(ccomp_test::fragment_300()); });
        {
            std::unique_lock<std::mutex> lock(language_wait.mutex);
            language_wait.changed.wait(lock, [] { return language_wait.waits[CMPBEP_LLVM_LANGUAGE_GLSL_ES] > 0; });
        }
        // The waiting compile has changed nothing yet.
        EXPECT_TRUE(OptionValue<bool>("enable-pre"));
        EXPECT_TRUE(OptionValue<bool>("enable-load-pre"));
        // Declared after the scope object and so released before it. The shader compile, once let
        // go, takes this mutex in RecordPre.
        std::lock_guard<std::mutex> lock(pre_mutex);
        EXPECT_TRUE(pre_seen.empty());
    }
    shader.join();
    EXPECT_EQ(result.status, 0);
    // Exactly one run, and it saw both options off although they were on when the compile began.
    ASSERT_EQ(pre_seen.size(), 1u);
    EXPECT_FALSE(pre_seen[0].pre);
    EXPECT_FALSE(pre_seen[0].load_pre);
}

// In these cases the threshold stays at 2 only where the GPU has issue 0 and the warp width is not
// 4; everywhere else it becomes 10, which is what "lowered" stands for in the table.
TEST(CcompLlvmOptions, ThePhiFoldingThresholdByWarpWidthAndHardwareIssues)
{
    struct Case {
        uint32_t gpu_id;
        bool warp_width_4;
        bool lowered;
    } cases[] = {
        // Gx01: issue 1 without issue 0.
        {0x0c0000, false, true},
        {0x0c0000, true, true},
        // Gx07: issues 0 and 1; warp width 4 decides.
        {0x110000, true, true},
        {0x110000, false, false},
        // Gx05: issues 0 and 1.
        {0x0f0000, false, false},
        {0x0f0000, true, true},
        // Gx11: issue 2 alone.
        {0x170000, false, true},
        // A GPU the tables do not know has no issues.
        {0x2a0000, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gpu_id);
        SCOPED_TRACE(c.warp_width_4);
        essl_compiler_options options{};
        options.gpu.gpu_id = c.gpu_id;
        hwfeat_get_default_features(options.gpu.features, c.gpu_id);
        // Overrides the GPU's own default, so that the same GPU can be tried with and without the
        // feature.
        hwfeat_set_feature(options.gpu.features, HWFEAT_ARCH_WARP_WIDTH_4, c.warp_width_4);
        lir_target target{};
        target.options = &options;
        lir_context context{};
        context.target = &target;
        // The option is process-wide. Starting each case from 2 keeps the 10 of an earlier case
        // from passing for this one's result, and a 2 afterwards means the call left it alone.
        SetOption("phi-node-folding-threshold", "2");
        cmpbep_set_llvm_options(&context);
        EXPECT_EQ(OptionValue<unsigned>("phi-node-folding-threshold"), c.lowered ? 10u : 2u);
    }
}

// ---- timing and statistics from the module ----

llvm::Metadata *Number(llvm::LLVMContext &context, double value)
{
    return llvm::ConstantAsMetadata::get(llvm::ConstantFP::get(llvm::Type::getDoubleTy(context), value));
}

// The hook notes the name here so that the test can build the expected report without knowing what
// the compile calls its entry point.
std::string g_entry_name;

// Stands in for a pipeline by leaving only metadata: two timing records, one without a name, and
// one set of counts tied to the entry function.
cmpbep_backend_run_action LeaveTimingAndCounts(const cmpbep_backend_run &run, std::string *)
{
    llvm::Module &module = *run.module;
    llvm::LLVMContext &context = module.getContext();
    llvm::NamedMDNode *timing = module.getOrInsertNamedMetadata("vexa.pass.timing");
    // The operands are the name followed by user, system and wall time.
    llvm::Metadata *named[] = {llvm::MDString::get(context, "register allocation"), Number(context, 0.5),
                               Number(context, 0.25), Number(context, 1.0)};
    timing->addOperand(llvm::MDTuple::get(context, named));
    // The first operand is a number where a name belongs. The reader reports the record as
    // "no-name" and still takes the times from the later positions: user 2, wall 4.
    llvm::Metadata *unnamed[] = {Number(context, 1), Number(context, 2), Number(context, 3), Number(context, 4)};
    timing->addOperand(llvm::MDTuple::get(context, unnamed));

    // Twelve 32-bit integers whose meaning lies in their position. The fourth to sixth, 6, 64 and
    // 3, come back in the printed report as the work registers used, their limit and the uniform
    // registers used.
    std::vector<llvm::Metadata *> counts;
    for (int64_t n : {8, 2, 1, 6, 64, 3, 0, 0, 0, 1, 1, 1})
        counts.push_back(llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(llvm::Type::getInt32Ty(context), n)));
    // The counts belong to the module's entry point, its first defined
    // function.
    llvm::Function *entry_point = nullptr;
    // The loop runs on to the end, but the null test keeps the first function that has a body.
    for (llvm::Function &f : module)
        if (!f.isDeclaration() && entry_point == nullptr)
            entry_point = &f;
    if (entry_point == nullptr)
        return CMPBEP_BACKEND_RUN_PIPELINE;
    g_entry_name = entry_point->getName().str();
    // The counts are nested under a reference to the function itself, which is how the report can
    // name the entry point.
    llvm::Metadata *entry[] = {llvm::ConstantAsMetadata::get(entry_point), llvm::MDTuple::get(context, counts)};
    module.getOrInsertNamedMetadata("drovane.static.alt.cycle.count")->addOperand(llvm::MDTuple::get(context, entry));
    // The pipeline would count the module's code itself: the counts read
    // back are the ones left here.
    return CMPBEP_BACKEND_RUN_NOTHING;
}

TEST_F(CcompLlvmBackendTest, PassTimesAndCycleCountsBecomeResults)
{
    cmpbep_backend_set_run_hook(LeaveTimingAndCounts);
    // The metadata is turned into results only on request: these three fields bring the cycle
    // record, the printed report and the phase timings that are checked below.
    request.collect_statistics = 1;
    request.print_statistics = 1;
    request.time_phases = 1;
    const std::string text = ccomp_test::fragment_300();
    cmpbe_v2_compilation_result *result = nullptr;
    testing::internal::CaptureStdout();
    // Called directly and not through Compile, because the checks need the result object itself.
    int status = cmpbe_v2_compile_single_shader(&request, text.c_str(), text.size(), nullptr, CMPBE_STAGE_FRAGMENT,
                                                kAll, 0, nullptr, &result);
    std::string report = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(g_entry_name.empty());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: more text may follow.
    EXPECT_EQ(report.rfind("\nEntry point: " + g_entry_name +
                               "\n6 (out of 64) work registers used, 3 uniform registers used\n",
                           0),
              0u)
        << report;
    ASSERT_EQ(result->cycle_record_count, 1u);
    const auto *record = static_cast<const cmpbe_v2_static_cycle_count *>(result->cycle_records);
    EXPECT_EQ(record->arithmetic1[0], 2.0f);
    EXPECT_EQ(record->load_store[0], 2.0f);
    EXPECT_EQ(record->arithmetic1[1], -1.0f);
    EXPECT_EQ(record->fp16_share, 0.5f);

    const cmpbep_timing_phase *llvm_phase = nullptr;
    // The phases form a linked list, searched by name because the place of the "llvm" phase is not
    // fixed here.
    for (const cmpbep_timing_phase *phase = result->phase_timings; phase != nullptr; phase = phase->next)
        if (strcmp(phase->name, "llvm") == 0)
            llvm_phase = phase;
    ASSERT_NE(llvm_phase, nullptr);
    // The records keep the order in which the hook added them: the named one, then the unnamed
    // one.
    ASSERT_EQ(llvm_phase->record_count, 2u);
    EXPECT_STREQ(llvm_phase->records[0].name, "register allocation");
    EXPECT_EQ(llvm_phase->records[0].user, 0.5);
    EXPECT_EQ(llvm_phase->records[0].system, 0.25);
    EXPECT_EQ(llvm_phase->records[0].wall, 1.0);
    EXPECT_STREQ(llvm_phase->records[1].name, "no-name");
    EXPECT_EQ(llvm_phase->records[1].user, 2.0);
    EXPECT_EQ(llvm_phase->records[1].wall, 4.0);
    // The list is freed first, with the result's own free function, and the pointer is then
    // cleared so that the result is not freed while still pointing at it.
    cmpbep_timing_list_free(result->phase_timings, result->free);
    result->phase_timings = nullptr;
    cmpbe_v2_free_compilation_result(result);

    // Without the requests the pipeline's metadata gives nothing.
    request.collect_statistics = 0;
    request.print_statistics = 0;
    request.time_phases = 0;
    result = nullptr;
    testing::internal::CaptureStdout();
    // The hook is still installed and leaves the same metadata, so the empty results below come
    // from the cleared requests alone.
    status = cmpbe_v2_compile_single_shader(&request, text.c_str(), text.size(), nullptr, CMPBE_STAGE_FRAGMENT, kAll, 0,
                                            nullptr, &result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(result->cycle_record_count, 0u);
    // With no list there is nothing to free before the result this time.
    EXPECT_EQ(result->phase_timings, nullptr);
    cmpbe_v2_free_compilation_result(result);
}

} // namespace

// The lir2llvm pass's frame: the compile's LLVM context kept across runs,
// a new module per run with its name, triple and debug-info version, the
// debug compile unit, the hardware features, the builder's fast-math flags
// and the release with the compile context.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "compiler/interface/vexa_ccomp_hwfeat.h"
#include "compiler/interface/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp_options.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir2llvm.h"
#include "compiler/lir/vexa_lir_function.h"
#include "compiler/lir/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir_pass.h"

namespace {

// malloc may return null for a size of zero, which a caller could not tell from running out of
// memory, so an empty request is raised to one byte.
void *Alloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

void Release(void *p)
{
    free(p);
}

// The fixture keeps each context and its options alive for the whole test. TearDown destroys the
// contexts before the members go, because the contexts still refer to the options stored in
// options_.
class Lir2LlvmTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        for (lir_context *c : contexts_)
            lir_context_destroy(c);
    }

    lir_context *make(uint32_t kind, bool spirv = false, uint32_t gpu = 0)
    {
        // The address is taken after the element is in the deque. Adding at the end of a deque
        // leaves references to earlier elements valid, so a test may make several contexts; a
        // vector could move the options while a context still points at them.
        options_.emplace_back();
        essl_compiler_options *options = &options_.back();
        cmpbe_v2_init_options(options, gpu, nullptr);
        lir_context_params params;
        // Fields of the parameters that are not set below must read as zero.
        memset(&params, 0, sizeof params);
        params.alloc = Alloc;
        params.free = Release;
        params.options = options;
        params.gpu_id = gpu;
        params.kind = kind;
        lir_context *context = spirv ? lir_context_create_for_spirv(&params) : lir_context_create(&params);
        EXPECT_NE(context, nullptr);
        // Only contexts that were created are recorded, so TearDown never passes a null to
        // lir_context_destroy.
        if (context != nullptr)
            contexts_.push_back(context);
        return context;
    }

    // Runs the pass once on the context's own LIR module. The request and the state are fresh
    // zeroed locals, so whatever a later run still finds from an earlier one must have been kept
    // in the context.
    static bool run(lir_context *context)
    {
        lir_run_request request{};
        lir_pass_state state{};
        state.context = context;
        state.module = context->module;
        state.pass_number = 1;
        state.request = &request;
        return lir2llvm_run(&state) != 0;
    }

    // codegen[0] holds the LLVM module and codegen[1] the LLVMContext, both as void pointers. The
    // cast is unchecked, and an empty slot comes back as null, so it has meaning only after a run.
    static llvm::Module *module_of(lir_context *context) { return static_cast<llvm::Module *>(context->codegen[0]); }

    std::vector<lir_context *> contexts_;
    // Stable addresses: the targets point at them.
    std::deque<essl_compiler_options> options_;
};

TEST_F(Lir2LlvmTest, TheModuleByBackEndAndStage)
{
    struct Case {
        uint32_t kind;
        bool spirv;
        const char *name;
        const char *file;
    } cases[] = {
        {LIR_SHADER_FRAGMENT, false, "GLES shader", "frag"},
        {LIR_SHADER_VERTEX, true, "SPIR-V shader", "vert"},
        {LIR_SHADER_BLEND, false, "GLES shader", "blend"},
        {LIR_SHADER_COMPUTE, false, "GLES shader", "compute"},
        {LIR_SHADER_TESS_CONTROL, false, "GLES shader", "tesc"},
        {LIR_SHADER_TESS_EVALUATION, false, "GLES shader", "tese"},
        {LIR_SHADER_GEOMETRY, false, "GLES shader", "geom"},
    };
    // Each case gets its own context, so no module or flag carries over from one stage to the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        lir_context *context = make(c.kind, c.spirv);
        ASSERT_TRUE(run(context));
        llvm::Module *module = module_of(context);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->getModuleIdentifier(), c.name);
        EXPECT_EQ(module->getTargetTriple(), "drovane---vbs2");
        // A missing flag yields null here, so the assertion below reports it instead of the
        // extraction failing on it.
        auto *version = llvm::mdconst::extract_or_null<llvm::ConstantInt>(module->getModuleFlag("Debug Info Version"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->getZExtValue(), 3u);
        // getModuleFlag looks a flag up by its key and would not show a second entry with the same
        // key. Walking the full list proves that there is exactly one and that its merge behaviour
        // is Warning.
        llvm::SmallVector<llvm::Module::ModuleFlagEntry, 4> flags;
        module->getModuleFlagsMetadata(flags);
        int seen = 0;
        for (const auto &f : flags) {
            if (f.Key->getString() == "Debug Info Version") {
                EXPECT_EQ(f.Behavior, llvm::Module::Warning);
                seen++;
            }
        }
        EXPECT_EQ(seen, 1);
        llvm::NamedMDNode *units = module->getNamedMetadata("llvm.dbg.cu");
        ASSERT_NE(units, nullptr);
        ASSERT_EQ(units->getNumOperands(), 1u);
        auto *unit = llvm::cast<llvm::DICompileUnit>(units->getOperand(0));
        EXPECT_EQ(unit->getFilename(), c.file);
        EXPECT_EQ(unit->getDirectory(), "-");
        EXPECT_EQ(unit->getProducer(), "vizavo");
        std::string errors;
        // verifyModule returns true when the module is broken and writes the reasons to this
        // stream, so the check expects false and prints the text on failure.
        llvm::raw_string_ostream out(errors);
        EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str();
    }
}

TEST_F(Lir2LlvmTest, EveryEnabledFeatureByItsPrefixedName)
{
    for (uint32_t gpu : {0u, 0x110000u, 0x190000u}) {
        SCOPED_TRACE(gpu);
        lir_context *context = make(LIR_SHADER_FRAGMENT, false, gpu);
        ASSERT_TRUE(run(context));
        llvm::NamedMDNode *named = module_of(context)->getNamedMetadata("drovane.features");
        ASSERT_NE(named, nullptr);
        std::vector<std::string> names;
        for (const llvm::MDNode *node : named->operands()) {
            ASSERT_EQ(node->getNumOperands(), 1u);
            names.push_back(llvm::cast<llvm::MDString>(node->getOperand(0))->getString().str());
        }
        // The expected set is read back from the options the context's target points at, which
        // make() initialised for this GPU id, so the test needs no feature table of its own.
        const uint32_t *features = context->target->options->gpu.features;
        uint32_t set = 0;
        // One metadata node is expected per enabled feature. The count catches missing or surplus
        // names, and the loop below checks that each name belongs to a feature that is switched
        // on.
        for (uint32_t i = 0; i < HWFEAT_FEATURE_COUNT; i++)
            set += uint32_t(hwfeat_has_feature(features, i));
        EXPECT_EQ(names.size(), set);
        for (const std::string &name : names) {
            // rfind with position 0 can match only at the start, so this is a prefix test. The + 7
            // below skips the seven letters of "Feature" to get the name that hwfeat_feature_index
            // looks up.
            EXPECT_EQ(name.rfind("Feature", 0), 0u) << name;
            EXPECT_NE(hwfeat_feature_index(name.c_str() + 7), HWFEAT_FEATURE_UNKNOWN) << name;
            EXPECT_EQ(hwfeat_has_feature(features, hwfeat_feature_index(name.c_str() + 7)), 1) << name;
        }
        // One name is spelled out in full, so the prefix and the spelling are also checked against
        // a literal and not only through the lookup. It must be present once or not at all,
        // depending on the GPU.
        const bool drovane = hwfeat_has_feature(features, HWFEAT_FAMILY_DROVANE) != 0;
        EXPECT_EQ(std::count(names.begin(), names.end(), "FeatureFamily_drovane"), drovane ? 1 : 0);
    }
}

TEST_F(Lir2LlvmTest, ASecondRunReplacesTheModuleAndKeepsTheContext)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    ASSERT_TRUE(run(context));
    void *llvm_context = context->codegen[1];
    ASSERT_NE(llvm_context, nullptr);
    // Plants a marker in the first module. A second run that reused that module would still carry
    // it, while a new module does not.
    module_of(context)->getOrInsertNamedMetadata("left.by.the.first.run");
    ASSERT_TRUE(run(context));
    EXPECT_EQ(context->codegen[1], llvm_context);
    EXPECT_EQ(module_of(context)->getNamedMetadata("left.by.the.first.run"), nullptr);
    // Comparing the slot alone would not show which context the new module was built in, so the
    // module is asked for its own.
    EXPECT_EQ(&module_of(context)->getContext(), static_cast<llvm::LLVMContext *>(llvm_context));

    lir_context_release_llvm(context);
    EXPECT_EQ(context->codegen[0], nullptr);
    EXPECT_EQ(context->codegen[1], nullptr);
    // The second release finds both slots already null and must do nothing. The run after it has
    // to create a new LLVMContext, which TearDown then destroys with the LIR context.
    lir_context_release_llvm(context);
    // A fresh context after a release.
    ASSERT_TRUE(run(context));
    EXPECT_NE(context->codegen[1], nullptr);
}

// The table spells out three rules: nnan follows unsafe_math, nsz needs unsafe_math without
// signed_zeros, and contract depends only on the module's disallow_contract flag. For example {1,
// 1, false} gives nnan and contract but not nsz, and {0, 0, false} still gives contract.
TEST(Lir2LlvmFlags, FastMathFlagsFollowTheOptionsAndTheContractFlag)
{
    struct Case {
        uint8_t unsafe_math;
        uint8_t signed_zeros;
        bool disallow_contract;
        bool nnan, nsz, contract;
    } cases[] = {
        {0, 0, false, false, false, true}, {0, 1, false, false, false, true}, {0, 0, true, false, false, false},
        {1, 0, false, true, true, true},   {1, 0, true, true, true, false},   {1, 1, false, true, false, true},
        {1, 1, true, true, false, false},
    };
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, Alloc, Release);
    cmpbep_pool pool;
    ASSERT_EQ(cmpbep_pool_init(&pool, 0, &allocator), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.unsafe_math) << int(c.signed_zeros) << c.disallow_contract);
        essl_compiler_options options;
        cmpbe_v2_init_options(&options, 0, nullptr);
        options.unsafe_math = c.unsafe_math;
        options.signed_zeros = c.signed_zeros;
        // A new metadata object per case keeps the flag set by one case from reaching the next.
        // The pool is shared and destroyed once after the loop.
        lir_metadata *module = lir_metadata_new(&pool);
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(lir_metadata_set_flag(module, "disallow_contract", c.disallow_contract));
        llvm::FastMathFlags flags = lir2llvm_fast_math_flags(&options, module);
        EXPECT_EQ(flags.noNaNs(), c.nnan);
        EXPECT_EQ(flags.noSignedZeros(), c.nsz);
        EXPECT_EQ(flags.allowContract(), c.contract);
        // Even with unsafe_math on, these four must stay off, so the option never turns into the
        // full set of fast-math flags.
        EXPECT_FALSE(flags.noInfs() || flags.allowReassoc() || flags.allowReciprocal() || flags.approxFunc());
    }
    cmpbep_pool_destroy(&pool);
}

} // namespace

// The lir2llvm pass's frame: the compile's LLVM context kept across runs,
// a new module per run with its name, triple and debug-info version, the
// debug compile unit, the hardware features, the builder's fast-math flags
// and the release with the compile context.

#include <gtest/gtest.h>

#include <iterator>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opcode.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_symbol.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "compiler/lir/llvm/vexa_lir2llvm.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

namespace {

// Rounds a request for zero bytes up to one, so that a null result means the memory ran out and is
// not one of malloc's permitted answers to an empty request.
void *Alloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

// Counterpart of Alloc, handed to contexts and pools beside it. free takes null, so releasing
// nothing does nothing.
void Release(void *p)
{
    free(p);
}

// Owns the compile contexts a test makes and the options they refer to. A test calls make, adds
// symbols, functions or metadata to the result, calls run and reads the LLVM module back through
// module_of. Several contexts may live side by side; they stay until TearDown, so values taken
// from an earlier one can still be read at the end of the test.
class Lir2LlvmTest : public ::testing::Test {
  protected:
    // gtest calls this before the fixture's members are destroyed, so options_ still exists while
    // the contexts whose targets point into it go away.
    void TearDown() override
    {
        for (lir_context *c : contexts_)
            lir_context_destroy(c);
    }

    // Makes a context for a stage and registers it for TearDown. The GPU id goes into the options
    // as well as the parameters. A failed creation is reported here and gives null, which is not
    // stored.
    lir_context *make(uint32_t kind, bool spirv = false, uint32_t gpu = 0)
    {
        options_.emplace_back();
        essl_compiler_options *options = &options_.back();
        cmpbe_v2_init_options(options, gpu, nullptr);
        lir_context_params params;
        memset(&params, 0, sizeof params);
        params.alloc = Alloc;
        params.free = Release;
        params.options = options;
        params.gpu_id = gpu;
        params.kind = kind;
        // The back end is chosen by the creating function and not by a field of the parameters, so
        // both kinds start from the same values.
        lir_context *context = spirv ? lir_context_create_for_spirv(&params) : lir_context_create(&params);
        EXPECT_NE(context, nullptr);
        if (context != nullptr)
            contexts_.push_back(context);
        return context;
    }

    // Runs the pass once over the whole module. Request and state are zeroed locals, so what
    // survives from one run to the next is what the pass keeps in the context itself.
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

    // The compile context keeps its LLVM objects as untyped pointers: slot 0 is the module, slot 1
    // the LLVM context. The module belongs to the compile context and is replaced by the next run.
    static llvm::Module *module_of(lir_context *context) { return static_cast<llvm::Module *>(context->codegen[0]); }

    std::vector<lir_context *> contexts_;
    // Stable addresses: the targets point at them.
    std::deque<essl_compiler_options> options_;
};

// Runs the pass on an empty module for each stage. The module's name follows the front end and the
// compile unit's file name the stage, while triple, debug version, directory and producer are the
// same in every row.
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        lir_context *context = make(c.kind, c.spirv);
        ASSERT_TRUE(run(context));
        llvm::Module *module = module_of(context);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->getModuleIdentifier(), c.name);
        EXPECT_EQ(module->getTargetTriple(), "drovane---vbs2");
        // Gives null for an absent flag, so the assertion below reports it instead of the read
        // failing on a null pointer.
        auto *version = llvm::mdconst::extract_or_null<llvm::ConstantInt>(module->getModuleFlag("Debug Info Version"));
        ASSERT_NE(version, nullptr);
        // 3 is LLVM's own version number for debug metadata; LLVM drops debug info from a module
        // whose flag holds another number.
        EXPECT_EQ(version->getZExtValue(), 3u);
        llvm::SmallVector<llvm::Module::ModuleFlagEntry, 4> flags;
        module->getModuleFlagsMetadata(flags);
        // Counts the flag by hand, because getModuleFlag returns a single match and would not show
        // a second entry of the same name.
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
        llvm::raw_string_ostream out(errors);
        // verifyModule returns true for a broken module, hence the false expected here; its
        // findings are collected in out and printed with the failure.
        EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str();
    }
}

// Compares the feature list in the module's metadata with the bits in the options, in both
// directions: a feature that was dropped shows in the count, a name that should not be there shows
// in the lookup.
TEST_F(Lir2LlvmTest, EveryEnabledFeatureByItsPrefixedName)
{
    for (uint32_t gpu : {0u, 0x110000u, 0x190000u}) {
        SCOPED_TRACE(gpu);
        lir_context *context = make(LIR_SHADER_FRAGMENT, false, gpu);
        ASSERT_TRUE(run(context));
        llvm::NamedMDNode *named = module_of(context)->getNamedMetadata("drovane.features");
        ASSERT_NE(named, nullptr);
        std::vector<std::string> names;
        // The named metadata holds one node per feature, and each node holds one string.
        for (const llvm::MDNode *node : named->operands()) {
            ASSERT_EQ(node->getNumOperands(), 1u);
            names.push_back(llvm::cast<llvm::MDString>(node->getOperand(0))->getString().str());
        }
        const uint32_t *features = context->target->options->gpu.features;
        uint32_t set = 0;
        for (uint32_t i = 0; i < HWFEAT_FEATURE_COUNT; i++)
            set += uint32_t(hwfeat_has_feature(features, i));
        EXPECT_EQ(names.size(), set);
        for (const std::string &name : names) {
            // rfind with position 0 tests for a prefix. The seven characters of "Feature" are then
            // skipped, so what is looked up is the bare name, such as Family_drovane.
            EXPECT_EQ(name.rfind("Feature", 0), 0u) << name;
            EXPECT_NE(hwfeat_feature_index(name.c_str() + 7), HWFEAT_FEATURE_UNKNOWN) << name;
            EXPECT_EQ(hwfeat_has_feature(features, hwfeat_feature_index(name.c_str() + 7)), 1) << name;
        }
        // The expected count follows the feature bit, so the check holds for a GPU id inside the
        // family as well as one outside it.
        const bool drovane = hwfeat_has_feature(features, HWFEAT_FAMILY_DROVANE) != 0;
        EXPECT_EQ(std::count(names.begin(), names.end(), "FeatureFamily_drovane"), drovane ? 1 : 0);
    }
}

// Follows the two context slots through a run, a second run, a release and a third run. The module
// is new each time, while the LLVM context lasts until it is released.
TEST_F(Lir2LlvmTest, ASecondRunReplacesTheModuleAndKeepsTheContext)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    ASSERT_TRUE(run(context));
    void *llvm_context = context->codegen[1];
    ASSERT_NE(llvm_context, nullptr);
    // Leaves a mark in the first module. Looking for the mark is a firmer test than comparing
    // module pointers, since a new module may be given the address of the old one.
    module_of(context)->getOrInsertNamedMetadata("left.by.the.first.run");
    ASSERT_TRUE(run(context));
    EXPECT_EQ(context->codegen[1], llvm_context);
    EXPECT_EQ(module_of(context)->getNamedMetadata("left.by.the.first.run"), nullptr);
    // The new module was made in the kept LLVM context, so types and constants of that context
    // stay valid across runs.
    EXPECT_EQ(&module_of(context)->getContext(), static_cast<llvm::LLVMContext *>(llvm_context));

    // Releases the module and the context together and clears both slots. The second call below
    // finds them null and has to accept that.
    lir_context_release_llvm(context);
    EXPECT_EQ(context->codegen[0], nullptr);
    EXPECT_EQ(context->codegen[1], nullptr);
    lir_context_release_llvm(context);
    // A fresh context after a release.
    ASSERT_TRUE(run(context));
    EXPECT_NE(context->codegen[1], nullptr);
}

// In the table, no-NaNs follows unsafe_math, no-signed-zeros needs unsafe_math without
// signed_zeros, and contraction depends on nothing but the module's disallow_contract flag.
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
    // Metadata needs a pool, and there is no compile context here to borrow one from, so the test
    // sets one up itself.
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
        lir_metadata *module = lir_metadata_new(&pool);
        ASSERT_NE(module, nullptr);
        // The flag is stored even when it is false, so the rows also cover a key that is present
        // with the value false.
        ASSERT_TRUE(lir_metadata_set_flag(module, "disallow_contract", c.disallow_contract));
        llvm::FastMathFlags flags = lir2llvm_fast_math_flags(&options, module);
        EXPECT_EQ(flags.noNaNs(), c.nnan);
        EXPECT_EQ(flags.noSignedZeros(), c.nsz);
        EXPECT_EQ(flags.allowContract(), c.contract);
        // The remaining fast-math freedoms stay off in every row, unsafe_math included.
        EXPECT_FALSE(flags.noInfs() || flags.allowReassoc() || flags.allowReciprocal() || flags.approxFunc());
    }
    cmpbep_pool_destroy(&pool);
}

// ---- the module record from the gfx keys ----

struct RecordRun {
    // Holds what one run of the metadata writer needs. The LLVM context is declared first and so
    // destroyed last, after the writer that points at it; the record is allocated from that same
    // context.
    vexa::VexaContext context;
    cmpbe_chunk_VBS2 *record = nullptr;
    GfxMetadataWriter writer;
};

// Drives the metadata writer alone, without the pass. A test sets keys on the module's metadata
// through md, calls write and reads the record that comes back.
class GfxRecordTest : public Lir2LlvmTest {
  protected:
    // The writer's record for a context whose module metadata the caller set.
    std::unique_ptr<RecordRun> write(lir_context *context)
    {
        // Made on the heap because the writer keeps the address of the context beside it;
        // returning the pointer leaves that address unchanged.
        auto run = std::make_unique<RecordRun>();
        run->record = static_cast<cmpbe_chunk_VBS2 *>(vexa::allocateRecord(run->context, sizeof(cmpbe_chunk_VBS2)));
        EXPECT_NE(run->record, nullptr);
        run->writer.context = &run->context;
        run->writer.record = run->record;
        // The non-fatal form of the check is needed because this function returns a value, and
        // gtest's fatal assertions compile just in functions that return nothing.
        EXPECT_TRUE(run->writer.writeModuleRecord(context));
        return run;
    }
    static lir_metadata *md(lir_context *context) { return context->module->metadata; }
};

// Sets the same two blend flags in every row, so the outcome depends on the language string alone.
// An absent string gives the same code as VERSION_100 and is told apart by languageGiven.
TEST_F(GfxRecordTest, LanguageAndAdvancedBlending)
{
    struct Case {
        const char *desc;
        uint32_t lang;
        uint32_t bldm;
    } cases[] = {
        {"VERSION_310_ES", 4, 3}, {"VERSION_100", 1, 0},   {"VERSION_300_ES", 2, 3},
        {"VERSION_320_ES", 8, 3}, {"VERSION_SPIRV", 7, 0}, {nullptr, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc != nullptr ? c.desc : "absent");
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        if (c.desc != nullptr) {
            ASSERT_TRUE(lir_metadata_set_string(md(context), "gfx.lang_desc", c.desc));
        }
        ASSERT_TRUE(lir_metadata_set_flag(md(context), "gfx.blend_advanced.multiply", true));
        ASSERT_TRUE(lir_metadata_set_flag(md(context), "gfx.blend_advanced.screen", true));
        auto run = write(context);
        ASSERT_NE(run->record->cfra, nullptr);
        EXPECT_EQ(run->record->cfra->cmmn.vela.lang, c.lang);
        EXPECT_EQ(run->writer.languageGiven, c.desc != nullptr);
        // Two rows with a string and the one without it give no blend record at all, although both
        // blend flags are set.
        if (c.bldm == 0) {
            EXPECT_EQ(run->record->cfra->bldm, nullptr);
        } else {
            ASSERT_NE(run->record->cfra->bldm, nullptr);
            // Multiply is bit 0 and screen bit 1, so the two together give 3.
            EXPECT_EQ(run->record->cfra->bldm->flags, c.bldm);
        }
        // Writing the record removes the key from the metadata, so a second write of the same
        // context would see no language.
        EXPECT_EQ(lir_metadata_get_string(md(context), "gfx.lang_desc"), nullptr) << "the key is read once";
    }
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    ASSERT_TRUE(lir_metadata_set_string(md(context), "gfx.lang_desc", "VERSION_300_ES"));
    ASSERT_TRUE(lir_metadata_set_flag(md(context), "gfx.blend_advanced.hsl_luminosity", true));
    ASSERT_TRUE(lir_metadata_set_flag(md(context), "gfx.blend_advanced.overlay", true));
    auto run = write(context);
    ASSERT_NE(run->record->cfra->bldm, nullptr);
    // Luminosity lands on bit 14 and overlay on bit 2, which makes 16384 + 4 = 16388.
    EXPECT_EQ(run->record->cfra->bldm->flags, (1u << 14) | (1u << 2));
}

// Checks how the numbers of the metadata keys become the numbers of the record. The two sets are
// different, so each row gives the value put in and the value wanted.
TEST_F(GfxRecordTest, TessellationAndGeometryKeys)
{
    // Mode 1 becomes 2, 2 becomes 3 and 3 becomes 1. The last row uses 4, 4 and 3, and all three
    // fields come out as 0.
    struct Tess {
        uint64_t mode, spacing, ordering;
        uint32_t want_mode, want_spacing, want_ordering;
    } tess[] = {{1, 1, 2, 2, 1, 1}, {2, 2, 1, 3, 2, 2}, {3, 3, 0, 1, 3, 0}, {4, 4, 3, 0, 0, 0}};
    for (const Tess &t : tess) {
        // Both tessellation stages carry the same kind of block in different stage records, so
        // each row runs once for either stage.
        for (uint32_t kind : {LIR_SHADER_TESS_CONTROL, LIR_SHADER_TESS_EVALUATION}) {
            SCOPED_TRACE(testing::Message() << kind << " mode " << t.mode);
            lir_context *context = make(kind);
            ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.tess.n_vertices", 3));
            ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.tess.primitive_mode", t.mode));
            ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.tess.vertex_spacing", t.spacing));
            ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.tess.ordering", t.ordering));
            // True in the second row alone, so that the flag is seen both set and clear.
            ASSERT_TRUE(lir_metadata_set_flag(md(context), "gfx.tess.point_mode", t.mode == 2));
            auto run = write(context);
            const cmpbe_chunk_MTES &mtes =
                kind == LIR_SHADER_TESS_CONTROL ? run->record->ctsc->mtes : run->record->ctse->mtes;
            EXPECT_EQ(mtes.n_vertices, 3u);
            EXPECT_EQ(mtes.primitive_mode, t.want_mode);
            EXPECT_EQ(mtes.vertex_spacing, t.want_spacing);
            EXPECT_EQ(mtes.ordering, t.want_ordering);
            EXPECT_EQ(mtes.point_mode, t.mode == 2 ? 1 : 0);
        }
    }
    // The input modes 3 and 4 change places and 5 becomes 6. The output modes 1 to 3 are kept, and
    // 0 and 7 both come out as 3.
    struct Geom {
        uint64_t in, out;
        uint32_t want_in, want_out;
    } geom[] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 4, 3}, {4, 0, 3, 3}, {5, 7, 6, 3}};
    for (const Geom &g : geom) {
        SCOPED_TRACE(g.in);
        lir_context *context = make(LIR_SHADER_GEOMETRY);
        ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.geom.in_primitive_mode", g.in));
        ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.geom.out_primitive_mode", g.out));
        ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.geom.invocations", 5));
        ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.geom.max_vertices", 64));
        ASSERT_TRUE(lir_metadata_set_flag(md(context), "gfx.geom.layered_rendering", true));
        auto run = write(context);
        const cmpbe_chunk_MGEO &mgeo = run->record->cgeo->mgeo;
        EXPECT_EQ(mgeo.input_primitive_mode, g.want_in);
        EXPECT_EQ(mgeo.output_primitive_mode, g.want_out);
        // The count was stored as a 64-bit metadata integer and is read here from the record's own
        // field.
        EXPECT_EQ(mgeo.n_invocations, 5);
        EXPECT_EQ(mgeo.max_vertices, 64);
        EXPECT_EQ(mgeo.layered_rendering, 1);
        EXPECT_EQ(run->record->cgeo->gsvc, nullptr) << "no static counts without geometry_info.is_present";
    }
    lir_context *context = make(LIR_SHADER_GEOMETRY);
    ASSERT_TRUE(lir_metadata_set_flag(md(context), "geometry_info.is_present", true));
    ASSERT_TRUE(lir_metadata_set_int(md(context), "geometry_info.nof_layers", 2));
    ASSERT_TRUE(lir_metadata_set_int(md(context), "geometry_info.nof_vertices", 6));
    ASSERT_TRUE(lir_metadata_set_int(md(context), "geometry_info.nof_primitives_generated", 2));
    // Two little-endian 32-bit words: 3, 0, 0, 0 is 3, and 4, 1, 0, 0 is 4 + 256 = 0x104.
    const uint8_t counts[] = {3, 0, 0, 0, 0x04, 0x01, 0, 0};
    ASSERT_TRUE(lir_metadata_set_bytes(md(context), "geometry_info.index_counts", counts, sizeof counts));
    auto run = write(context);
    const cmpbe_chunk_GSVC *gsvc = run->record->cgeo->gsvc;
    // The same stage without geometry_info.is_present gave no such record above; the flag is what
    // makes it.
    ASSERT_NE(gsvc, nullptr);
    EXPECT_EQ(gsvc->nof_layers, 2);
    EXPECT_EQ(gsvc->nof_vertices, 6u);
    EXPECT_EQ(gsvc->primitives_generated, 2u);
    EXPECT_EQ(gsvc->index_counts[0], 3u);
    EXPECT_EQ(gsvc->index_counts[1], 0x104u);
}

// Each stage fills its own record, and optional parts hang off it as pointers that stay null when
// no key asks for them. The test sets some keys, then repeats the stage without them.
TEST_F(GfxRecordTest, StageRecordsByKind)
{
    lir_context *vertex = make(LIR_SHADER_VERTEX);
    ASSERT_TRUE(lir_metadata_set_int(md(vertex), "gfx.vert.num_views", 2));
    ASSERT_TRUE(lir_metadata_set_flag(md(vertex), "gfx.has_xfb_variables", true));
    ASSERT_TRUE(lir_metadata_set_int(md(vertex), "gfx.xfb_stride_0", 16));
    // Strides 0 and 3 are given and 1 is left out, which shows that each stride goes to its own
    // field and an absent one reads as 0.
    ASSERT_TRUE(lir_metadata_set_int(md(vertex), "gfx.xfb_stride_3", 48));
    auto run = write(vertex);
    ASSERT_NE(run->record->cver, nullptr);
    ASSERT_NE(run->record->cver->vmvw, nullptr);
    EXPECT_EQ(run->record->cver->vmvw->num_views, 2);
    ASSERT_NE(run->record->cver->cmmn.cxfb, nullptr);
    EXPECT_EQ(run->record->cver->cmmn.cxfb->stride_0, 16);
    EXPECT_EQ(run->record->cver->cmmn.cxfb->stride_1, 0);
    EXPECT_EQ(run->record->cver->cmmn.cxfb->stride_3, 48);
    EXPECT_NE(run->record->momd, nullptr);
    // The writer remembers the common part of the stage record, which here lies inside the vertex
    // record.
    EXPECT_EQ(run->writer.stage, &run->record->cver->cmmn);

    // The same stage without the keys: the optional parts are null and not zeroed records.
    lir_context *plain = make(LIR_SHADER_VERTEX);
    run = write(plain);
    EXPECT_EQ(run->record->cver->vmvw, nullptr);
    EXPECT_EQ(run->record->cver->cmmn.cxfb, nullptr);

    lir_context *compute = make(LIR_SHADER_COMPUTE);
    // One dimension is enough to make the workgroup record; the x that was not given reads as 0 in
    // it.
    ASSERT_TRUE(lir_metadata_set_int(md(compute), "workgroup_size.y", 4));
    run = write(compute);
    ASSERT_NE(run->record->ccom, nullptr);
    // The size does not count the terminator, but the data carries one, since the next check reads
    // it as a C string.
    EXPECT_EQ(run->record->ccom->kern.name.size, 4u);
    EXPECT_STREQ(reinterpret_cast<const char *>(run->record->ccom->kern.name.data), "main");
    ASSERT_NE(run->record->ccom->kern.workgroup_size, nullptr);
    EXPECT_EQ(run->record->ccom->kern.workgroup_size->x, 0u);
    EXPECT_EQ(run->record->ccom->kern.workgroup_size->y, 4u);
    run = write(make(LIR_SHADER_COMPUTE));
    EXPECT_EQ(run->record->ccom->kern.workgroup_size, nullptr);

    lir_context *blend = make(LIR_SHADER_BLEND);
    blend->target->flag_a = 1;
    ASSERT_TRUE(lir_metadata_set_string(md(blend), "gfx.lang_desc", "VERSION_300_ES"));
    run = write(blend);
    ASSERT_NE(run->record->cble, nullptr);
    // Without a stage record, the blend flag is found in the module part of the record instead.
    EXPECT_EQ(run->writer.stage, nullptr) << "a blend shader has no stage record";
    EXPECT_EQ(run->record->momd->ble_preserve_registers, 1);
}

// Output names come in one string separated by '$'. A name that begins with '.' takes up a
// location but is not listed: here color is 0, .unused is 1 and normal is 2.
TEST_F(GfxRecordTest, FragmentOutputsStorageAndSubpassMasks)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    ASSERT_TRUE(lir_metadata_set_string(md(context), "entry_point_output_syms", "$color$.unused$normal"));
    ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.local_storage_size", 96));
    // The subpass record is wanted here with the option and the GPU feature both on; the second
    // half of the test keeps the option and turns the feature off.
    context->target->options->improved_subpass_fusion = 1;
    hwfeat_set_feature(context->target->options->gpu.features, HWFEAT_SUBPASS_FUSION, 1);
    ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.read_resources", 0x5));
    ASSERT_TRUE(lir_metadata_set_int(md(context), "gfx.written_resources", 0x3));
    auto run = write(context);
    const cmpbe_chunk_MOMD *momd = run->record->momd;
    ASSERT_EQ(momd->nof_syms, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(momd->syms[0].data), momd->syms[0].size), "color");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(momd->syms[1].data), momd->syms[1].size), "normal");
    EXPECT_EQ(momd->sym_rt[0], 0u);
    EXPECT_EQ(momd->sym_rt[1], 2u);
    // Pairs of location and type: locations 0 and 2, each with type 1. Location 1 has no pair.
    EXPECT_EQ(run->writer.outputs, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 1}}));
    ASSERT_NE(run->record->cfra->lcal, nullptr);
    EXPECT_EQ(run->record->cfra->lcal->local_storage_size, 96);
    ASSERT_NE(run->record->cfra->spas, nullptr);
    EXPECT_EQ(run->record->cfra->spas->resource_read_mask, 0x5);
    EXPECT_EQ(run->record->cfra->spas->resource_write_mask, 0x3);
    // Ties the constant used above to the feature's name, so a shifted feature table shows up
    // here.
    EXPECT_EQ(hwfeat_feature_index("SubpassFusion"), HWFEAT_SUBPASS_FUSION);

    // Without the GPU feature no subpass record; SPIR-V outputs by scalar
    // type.
    lir_context *spirv = make(LIR_SHADER_FRAGMENT, true);
    spirv->target->options->improved_subpass_fusion = 1;
    hwfeat_set_feature(spirv->target->options->gpu.features, HWFEAT_SUBPASS_FUSION, 0);
    ASSERT_TRUE(lir_metadata_set_string(md(spirv), "gfx.lang_desc", "VERSION_SPIRV"));
    // One byte per location. The entries holding 'A' give no output, and the two others come out
    // as location 1 with type 2 and location 4 with type 5.
    const uint8_t types[8] = {'A', 2, 'A', 'A', 5, 'A', 'A', 'A'};
    ASSERT_TRUE(lir_metadata_set_bytes(md(spirv), "gfx.spdf_scalar_types", types, 8));
    run = write(spirv);
    EXPECT_EQ(run->record->cfra->spas, nullptr);
    EXPECT_EQ(run->record->cfra->lcal, nullptr);
    EXPECT_EQ(run->record->momd->nof_syms, 0u);
    EXPECT_EQ(run->writer.outputs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {4, 5}}));
}

// Reaches the module record through the whole pass and not through the writer alone, so it also
// covers storing the record in the module's metadata and finding it again.
TEST_F(Lir2LlvmTest, TheModuleRecordCarriesTheOptionsFlags)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    essl_compiler_options *o = context->target->options;
    o->gfx_hal = 1;
    o->enable_robustness = 1;
    o->unsafe_math = 0;
    o->signed_zeros = 1;
    // This field comes from the module's metadata, while the four set before it come from the
    // options.
    ASSERT_TRUE(lir_metadata_set_flag(context->module->metadata, "gfx.per_sample_shading", true));
    ASSERT_TRUE(run(context));
    vexa::VexaModuleMD node = vexa::getModuleMD(*module_of(context));
    ASSERT_TRUE(node);
    const cmpbe_chunk_VBS2 *record = node.getRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->version, uint32_t(VBS2_FORMAT_VERSION));
    ASSERT_NE(record->cfra, nullptr);
    ASSERT_NE(record->momd, nullptr);
    EXPECT_EQ(record->momd->gfx_hal, 1);
    EXPECT_EQ(record->momd->robustness, 1);
    EXPECT_EQ(record->momd->unsafe_math, 0);
    EXPECT_EQ(record->momd->signed_zeros, 1);
    EXPECT_EQ(record->momd->per_sample_shading, 1);
    // Nothing in this test switches these two on, and they read as 0.
    EXPECT_EQ(record->momd->atest_wait_on_6_7, 0);
    EXPECT_EQ(record->momd->essl_on_spirv, 0);
}

// ---- memory ----

TEST(Lir2LlvmMemory, AddressSpacesByLirIndex)
{
    // The position is the LIR index and the value the LLVM address space: 5 gives 0, 6 gives 3, 7
    // gives 1 and 8 gives 2.
    const unsigned want[] = {104, 105, 0, 106, 107, 0, 3, 1, 2, 100, 100};
    for (uint32_t i = 0; i < sizeof want / sizeof want[0]; i++)
        EXPECT_EQ(lir2llvm_address_space(i), want[i]) << i;
    // An index beyond the table's end gives 100, the same as its last two entries.
    EXPECT_EQ(lir2llvm_address_space(255), 100u);
}

// Tells whether a scope list contains a scope. The comparison is by address, so the scope has to
// be the very node the list was built from.
bool holds(const llvm::MDNode *tuple, const llvm::MDNode *scope)
{
    for (const llvm::MDOperand &op : tuple->operands())
        if (op.get() == scope)
            return true;
    return false;
}

// Builds the alias scopes straight from a module's symbols, without running the pass. Two buffers
// are marked restrict and one is not; the marked ones get a scope each, the other goes to the
// shared scope O.
TEST_F(Lir2LlvmTest, RestrictBuffersGetScopesOfTheirOwn)
{
    lir_context *context = make(LIR_SHADER_COMPUTE);
    lir_symbol *a = lir_module_new_symbol(context, "a", 7, 16, 4);
    lir_symbol *plain = lir_module_new_symbol(context, "plain", 7, 16, 4);
    lir_symbol *b = lir_module_new_symbol(context, "b", 7, 16, 4);
    ASSERT_TRUE(a != nullptr && b != nullptr && plain != nullptr);
    ASSERT_TRUE(lir_metadata_set_flag(a->metadata, "sym_restrict", true));
    ASSERT_TRUE(lir_metadata_set_flag(b->metadata, "sym_restrict", true));
    // The scopes need a context for their metadata nodes and no LLVM module, so the test supplies
    // its own.
    vexa::VexaContext llvm_context;
    Lir2LlvmAliasScopes scopes;
    scopes.build(llvm_context, context->module);

    // scopeOf gives a list of scopes, the form that alias metadata takes, so the scope itself is
    // the list's first operand.
    const llvm::MDNode *scope_a = llvm::cast<llvm::MDNode>(scopes.scopeOf.at(a)->getOperand(0));
    const llvm::MDNode *scope_b = llvm::cast<llvm::MDNode>(scopes.scopeOf.at(b)->getOperand(0));
    EXPECT_EQ(scopes.scopeOf.at(a)->getNumOperands(), 1u);
    EXPECT_NE(scope_a, scope_b);
    // Operand 1 of a scope node is its domain in LLVM's format. LLVM weighs a no-alias list one
    // domain at a time, so scopes that should count independently need domains of their own.
    EXPECT_NE(llvm::cast<llvm::MDNode>(scope_a->getOperand(1)), llvm::cast<llvm::MDNode>(scope_b->getOperand(1)))
        << "each scope in a domain of its own";
    // A store to a says it cannot meet b, the other buffers, W or P.
    const llvm::MDNode *no_a = scopes.noAliasOf.at(a);
    EXPECT_TRUE(holds(no_a, scope_b));
    EXPECT_TRUE(holds(no_a, scopes.scopeO));
    EXPECT_TRUE(holds(no_a, scopes.scopeW));
    EXPECT_FALSE(holds(no_a, scope_a));
    // The four are W, P, b's scope and O: all there are except a's own.
    EXPECT_EQ(no_a->getNumOperands(), 4u);
    // The other buffers share O.
    EXPECT_EQ(scopes.scopeOf.at(plain)->getNumOperands(), 1u);
    // The unmarked buffer refers to the very node kept in scopeO, so two unmarked buffers may
    // still overlap each other.
    EXPECT_EQ(scopes.scopeOf.at(plain)->getOperand(0).get(), scopes.scopeO);
    EXPECT_FALSE(holds(scopes.noAliasOf.at(plain), scopes.scopeO));
    EXPECT_TRUE(holds(scopes.noAliasOf.at(plain), scope_a));
    // The lists in creation order: W, P, a, b, O.
    ASSERT_EQ(scopes.allButW->getNumOperands(), 4u);
    EXPECT_EQ(scopes.allButW->getOperand(0).get(), scopes.scopeP);
    EXPECT_EQ(scopes.allButW->getOperand(1).get(), scope_a);
    EXPECT_EQ(scopes.allButW->getOperand(2).get(), scope_b);
    EXPECT_EQ(scopes.allButW->getOperand(3).get(), scopes.scopeO);
    // An access to a buffer of unknown identity shares this list, which therefore names P as well
    // as the buffers.
    EXPECT_EQ(scopes.buffers, scopes.allButW);
    EXPECT_FALSE(holds(scopes.allButP, scopes.scopeP));
    EXPECT_EQ(scopes.workgroup->getNumOperands(), 1u);
    EXPECT_EQ(scopes.onlyP->getOperand(0).get(), scopes.scopeP);
}

// Looks for the buffer symbol behind a pointer. The walk goes down through additions to the node
// that forms a buffer address, then into that node's index, where the symbol's address appears as
// a reinterpreted integer.
TEST_F(Lir2LlvmTest, APointerFindsItsBufferSymbolThroughTheIndex)
{
    lir_context *context = make(LIR_SHADER_COMPUTE);
    lir_symbol *buffer = lir_module_new_symbol(context, "buf", 7, 64, 4);
    ASSERT_NE(buffer, nullptr);
    lir_function *f = lir_module_add_function(context, 0, nullptr, "main", 1, 0, nullptr);
    ASSERT_NE(f, nullptr);
    lir_block *b = lir_block_new(context, f);
    ASSERT_NE(b, nullptr);
    const lir_type i32 = lir_type_make(2, 2, 1);
    // Gives every node the type i32, and the operands their position in the list as index.
    auto node = [&](uint32_t opcode, std::vector<lir_node *> operands) {
        lir_node *n = lir_node_new(b, opcode, i32);
        EXPECT_NE(n, nullptr);
        for (uint32_t i = 0; i < operands.size(); i++)
            EXPECT_TRUE(lir_node_add_operand(n, i, operands[i]));
        return n;
    };
    lir_node *address = node(CMPBE_OP_SYMBOL_ADDRESS, {});
    address->payload.symbol = buffer;
    lir_node *reinterpreted = node(CMPBE_OP_BITCAST, {address});
    lir_node *constant = node(CMPBE_OP_CONSTANT, {});
    lir_node *ref = node(CMPBE_OP_SYMBOL_INT_REF, {});
    // A product without operands stands for a value the walk knows nothing about.
    lir_node *other = node(CMPBE_OP_MUL, {});
    // The walk goes on past constants and symbol references. It stops at an unknown summand, and a
    // symbol address counts just when it has been through the reinterpretation.
    struct Case {
        const char *what;
        lir_node *index;
        bool found;
    } cases[] = {
        {"the reinterpreted address itself", reinterpreted, true},
        {"plus a constant", node(CMPBE_OP_ADD, {reinterpreted, constant}), true},
        {"times a symbol reference, then plus one",
         node(CMPBE_OP_ADD, {node(CMPBE_OP_MUL, {reinterpreted, ref}), constant}), true},
        {"a symbol reference plus it", node(CMPBE_OP_ADD, {ref, reinterpreted}), true},
        {"plus an unknown value", node(CMPBE_OP_ADD, {reinterpreted, other}), false},
        {"an address not reinterpreted", address, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_node *base = node(CMPBE_OP_MEM_194, {constant, c.index});
        // Two additions lie on top of the buffer address, so the walk has to take more than one
        // step before it reaches the base.
        lir_node *pointer = node(CMPBE_OP_ADD, {node(CMPBE_OP_ADD, {base, constant}), constant});
        EXPECT_EQ(lir2llvm_pointer_base_symbol(pointer), c.found ? buffer : nullptr);
        EXPECT_EQ(lir2llvm_pointer_base_symbol(base), c.found ? buffer : nullptr);
    }
    // The reinterpreted address alone does lead to the symbol, but without a node that forms a
    // buffer address it does not count as a pointer into the buffer.
    EXPECT_EQ(lir2llvm_pointer_base_symbol(reinterpreted), nullptr) << "no buffer address";
}

// Kind 6 symbols become writable workgroup arrays and kind 8 symbols constant tables. The table's
// element type is taken from its member constants, and their lanes are laid end to end.
TEST_F(Lir2LlvmTest, WorkgroupArraysAndConstantTablesBecomeGlobals)
{
    lir_context *context = make(LIR_SHADER_COMPUTE);
    lir_symbol *shared = lir_module_new_symbol(context, "shared", 6, 64, 16);
    lir_symbol *odd = lir_module_new_symbol(context, "odd", 6, 12, 12);
    lir_symbol *floats = lir_module_new_symbol(context, "floats", 8, 12, 4);
    lir_symbol *halves = lir_module_new_symbol(context, "halves", 8, 4, 2);
    lir_symbol *bytes = lir_module_new_symbol(context, "bytes", 8, 3, 1);
    ASSERT_TRUE(shared && odd && floats && halves && bytes);
    // A function that is no entry point, there to own the block in which the member constants are
    // built.
    lir_function *f = lir_module_add_function(context, 0, nullptr, "data", 0, 0, nullptr);
    ASSERT_NE(f, nullptr);
    lir_block *b = lir_block_new(context, f);
    ASSERT_NE(b, nullptr);
    auto members = [&](std::vector<lir_node *> nodes) {
        auto **list =
            static_cast<lir_node **>(cmpbep_pool_alloc(context->pool, (nodes.size() + 1) * sizeof(lir_node *)));
        for (size_t i = 0; i < nodes.size(); i++)
            list[i] = nodes[i];
        return list;
    };
    // Two lanes of 1.5 and one of -2.0 make three floats, which is the 12 bytes the symbol
    // declares.
    floats->members =
        members({lir_build_float_const(context, b, 2, 2, 1.5), lir_build_float_const(context, b, 1, 2, -2.0)});
    halves->members = members({lir_build_float_const(context, b, 2, 1, 0.5)});
    // Three 8-bit lanes of 0xfe, again matching the symbol's size of 3.
    bytes->members = members({lir_build_int_const(context, b, 0xfe, 3, 0)});
    ASSERT_TRUE(run(context));
    llvm::Module *module = module_of(context);

    // The second argument lets the lookup find globals with internal linkage; without it these
    // would come back as null.
    llvm::GlobalVariable *g = module->getGlobalVariable("shared", true);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getAddressSpace(), 3u);
    EXPECT_TRUE(g->hasInternalLinkage());
    EXPECT_FALSE(g->isConstant());
    // Workgroup memory has no starting contents, so the array is undefined at first and not zero.
    EXPECT_TRUE(llvm::isa<llvm::UndefValue>(g->getInitializer()));
    EXPECT_EQ(g->getValueType(), llvm::ArrayType::get(llvm::Type::getInt8Ty(module->getContext()), 64));
    EXPECT_EQ(g->getAlign()->value(), 16u);
    ASSERT_NE(module->getGlobalVariable("odd", true), nullptr);
    EXPECT_EQ(module->getGlobalVariable("odd", true)->getAlign()->value(), 4u) << "12 aligns to its power of two 4";

    g = module->getGlobalVariable("floats", true);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getAddressSpace(), 2u);
    EXPECT_TRUE(g->isConstant());
    EXPECT_TRUE(g->hasInternalLinkage());
    // Marks the table's address as of no importance, which allows LLVM to merge it with another
    // table of equal contents.
    EXPECT_EQ(g->getUnnamedAddr(), llvm::GlobalValue::UnnamedAddr::Global);
    EXPECT_EQ(g->getAlign()->value(), 4u);
    auto *init = llvm::cast<llvm::ConstantDataArray>(g->getInitializer());
    ASSERT_EQ(init->getNumElements(), 3u);
    EXPECT_TRUE(init->getElementType()->isFloatTy());
    EXPECT_EQ(init->getElementAsFloat(0), 1.5f);
    EXPECT_EQ(init->getElementAsFloat(1), 1.5f);
    EXPECT_EQ(init->getElementAsFloat(2), -2.0f);

    init = llvm::cast<llvm::ConstantDataArray>(module->getGlobalVariable("halves", true)->getInitializer());
    EXPECT_TRUE(init->getElementType()->isHalfTy());
    // Half has no matching C++ type here, so the lane is read through APFloat and compared as a
    // double, in which 0.5 is exact.
    EXPECT_EQ(init->getElementAsAPFloat(1).convertToDouble(), 0.5);
    init = llvm::cast<llvm::ConstantDataArray>(module->getGlobalVariable("bytes", true)->getInitializer());
    EXPECT_TRUE(init->getElementType()->isIntegerTy(8));
    EXPECT_EQ(init->getElementAsInteger(2), 0xfeu);
    std::string errors;
    llvm::raw_string_ostream out(errors);
    EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str();
}

// The first round puts an addition into the table, the second a float beside an integer. Both have
// to fail the whole pass and not give a table with a gap.
TEST_F(Lir2LlvmTest, ATableOfMixedOrNonConstantMembersFailsThePass)
{
    for (int mixed = 0; mixed < 2; mixed++) {
        SCOPED_TRACE(mixed);
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        lir_symbol *table = lir_module_new_symbol(context, "t", 8, 8, 4);
        lir_function *f = lir_module_add_function(context, 0, nullptr, "data", 0, 0, nullptr);
        lir_block *b = lir_block_new(context, f);
        ASSERT_TRUE(table && f && b);
        auto **list = static_cast<lir_node **>(cmpbep_pool_alloc(context->pool, 3 * sizeof(lir_node *)));
        list[0] = lir_build_int_const(context, b, 1, 1, 2);
        list[1] = mixed ? lir_build_float_const(context, b, 1, 2, 1.0)
                        : lir_node_new(b, CMPBE_OP_ADD, lir_type_make(2, 2, 1));
        table->members = list;
        EXPECT_FALSE(run(context));
    }
}

// Expected classes per opcode, for the fragment and the vertex stage; -1 stands for none. The kind
// of the symbol counts too: 188 gives a class for kind 9 and none for kind 0.
TEST_F(Lir2LlvmTest, ResourceAccessClassesAndTextureTableIndices)
{
    struct Case {
        uint32_t opcode;
        uint32_t symbol_kind;
        int32_t fragment, vertex;
    } cases[] = {
        {184, 9, -1, 61}, {199, 9, -1, 61}, {208, 9, -1, 61}, {188, 0, -1, -1}, {188, 9, 61, 61},
        {211, 1, 61, 61}, {190, 1, -1, -1}, {190, 0, 60, 60}, {213, 9, 60, 60}, {192, 9, 60, -1},
        {214, 9, 60, -1}, {196, 9, 60, 61}, {197, 9, -1, -1}, {0, 9, -1, -1},
    };
    for (const Case &c : cases) {
        for (uint32_t kind : {LIR_SHADER_FRAGMENT, LIR_SHADER_VERTEX}) {
            SCOPED_TRACE(testing::Message() << c.opcode << " kind " << c.symbol_kind << " stage " << kind);
            lir_context *context = make(kind);
            lir_symbol *symbol = lir_module_new_symbol(context, "r", c.symbol_kind, 16, 4);
            lir_function *f = lir_module_add_function(context, 0, nullptr, "main", 1, 0, nullptr);
            lir_block *b = lir_block_new(context, f);
            ASSERT_TRUE(symbol && f && b);
            lir_node *address = lir_node_new(b, CMPBE_OP_SYMBOL_ADDRESS, lir_type_make(2, 2, 1));
            address->payload.symbol = symbol;
            // Puts an addition between the access and the symbol's address, so the class is found
            // by following first operands.
            lir_node *offset = lir_node_new(b, CMPBE_OP_ADD, lir_type_make(2, 2, 1));
            ASSERT_TRUE(lir_node_add_operand(offset, 0, address));
            lir_node *access = lir_node_new(b, c.opcode, lir_type_make(2, 2, 1));
            ASSERT_TRUE(lir_node_add_operand(access, 0, offset));
            EXPECT_EQ(lir2llvm_resource_access_class(context, access),
                      kind == LIR_SHADER_FRAGMENT ? c.fragment : c.vertex);
        }
    }
    // Compute counts as fragment; a chain that reaches no symbol has none.
    lir_context *compute = make(LIR_SHADER_COMPUTE);
    lir_function *f = lir_module_add_function(compute, 0, nullptr, "main", 1, 0, nullptr);
    lir_block *b = lir_block_new(compute, f);
    ASSERT_TRUE(f && b);
    lir_node *loose = lir_node_new(b, 196, lir_type_make(2, 2, 1));
    // An access without operands still gets its class here, the same 60 as this opcode has in the
    // table for the fragment stage.
    EXPECT_EQ(lir2llvm_resource_access_class(compute, loose), 60);
    lir_node *unrooted = lir_node_new(b, 190, lir_type_make(2, 2, 1));
    // For this opcode the symbol decides, and without operands there is none to find.
    EXPECT_EQ(lir2llvm_resource_access_class(compute, unrooted), -1);

    lir_symbol *sampler = lir_module_new_symbol(compute, "s", 9, 4, 4);
    ASSERT_NE(sampler, nullptr);
    lir_node *address = lir_node_new(b, CMPBE_OP_SYMBOL_POINTER, lir_type_make(2, 2, 1));
    address->payload.symbol = sampler;
    lir_node *element = lir_node_new(b, CMPBE_OP_ADD, lir_type_make(2, 2, 1));
    ASSERT_TRUE(lir_node_add_operand(element, 0, address));
    // The node of opcode 74 gives 62 whatever default is passed, and a constant handle gives 0.
    // The default counts for a handle that leads to a symbol without an index, or to no symbol.
    lir_node *table = lir_node_new(b, 74, lir_type_make(2, 2, 1));
    lir_node *constant = lir_build_int_const(compute, b, 3, 1, 2);
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, table, 7), 62u);
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, constant, 7), 0u);
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, element, 7), 7u) << "no srt_index: the default";
    ASSERT_TRUE(lir_metadata_set_int(sampler->metadata, "srt_index", 5));
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, element, 7), 5u);
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, unrooted, 9), 9u);
    // With this option the symbol's own index 5 no longer matters: a default of 7 gives 2, while 4
    // and 0 give 0. Opcode 74 keeps its 62.
    compute->target->options->essl_on_spirv = 1;
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, element, 7), 2u);
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, element, 4), 0u);
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, element, 0), 0u);
    EXPECT_EQ(lir2llvm_texture_srt_index(compute, table, 4), 62u);
}

// The "symbols" entry of the name, or NULL.
const vexa::VexaSymbol *SymbolRecord(const llvm::Module *module, const char *name)
{
    // Walks the list in order and compares by length and bytes, since a record's name carries its
    // size.
    const llvm::NamedMDNode *symbols = module->getNamedMetadata("symbols");
    if (symbols == nullptr)
        return nullptr;
    for (const llvm::MDNode *entry : symbols->operands()) {
        // The record may be null for an entry, which is then passed over.
        const vexa::VexaSymbol *record = vexa::vexa_symbol_node_get_symbol(entry);
        if (record != nullptr &&
            std::string(reinterpret_cast<const char *>(record->name.data), record->name.size) == name)
            return record;
    }
    return nullptr;
}

// Assumes a module that has been through the pass. The record belongs to the module's metadata and
// goes with it.
cmpbe_chunk_VBS2 *ModuleRecord(const llvm::Module *module)
{
    return vexa::getModuleMD(*module).getRecord();
}

// Runs the pass on a module with a single symbol and asks whether that symbol has an entry and
// which address it got. Stage, front end, kind, semantics, use flag and location all have a say.
TEST_F(Lir2LlvmTest, WhichSymbolsGetEntriesAndTheirAddresses)
{
    // The record's address field uses all ones for a symbol whose location is not passed on.
    const uint32_t none = 0xffffffffu;
    // When present is false, the address and space of the row are not read.
    struct Case {
        const char *what;
        uint32_t stage;
        bool spirv;
        uint32_t kind;
        const char *name;
        uint32_t semantics;
        bool used;
        uint64_t location;
        bool present;
        uint32_t address;
        uint32_t space;
    } cases[] = {
        {"unused gl_FragCoord", LIR_SHADER_FRAGMENT, false, 0, "gl_FragCoord", 42, false, LIR_SYMBOL_UNPLACED, false, 0,
         0},
        {"used gl_FragCoord", LIR_SHADER_FRAGMENT, false, 0, "gl_FragCoord", 42, true, 4, true, none, 104},
        {"fragment input keeps no location", LIR_SHADER_FRAGMENT, false, 0, "v", 0, false, 4, true, none, 104},
        {"vertex input keeps its location", LIR_SHADER_VERTEX, false, 0, "a", 0, false, 3, true, 3, 104},
        {"SPIR-V input without location", LIR_SHADER_FRAGMENT, true, 0, "v", 0, false, LIR_SYMBOL_UNPLACED, false, 0,
         0},
        {"SPIR-V fragment input keeps it", LIR_SHADER_FRAGMENT, true, 0, "v", 0, false, 6, true, 6, 104},
        {"vertex output keeps none", LIR_SHADER_VERTEX, false, 1, "o", 0, false, 2, true, none, 105},
        {"SPIR-V geometry output keeps it", LIR_SHADER_GEOMETRY, true, 1, "o", 0, false, 2, true, 2, 105},
        {"fragment output without location", LIR_SHADER_FRAGMENT, false, 5, "color", 0, false, LIR_SYMBOL_UNPLACED,
         true, none, 0},
        {"gl_ output without location", LIR_SHADER_FRAGMENT, false, 5, "gl_FragDepth", 68, true, LIR_SYMBOL_UNPLACED,
         false, 0, 0},
        {"unused gl_FragDepth", LIR_SHADER_FRAGMENT, false, 5, "gl_FragDepth", 68, false, 1, false, 0, 0},
        {"kind 2 in a vertex shader", LIR_SHADER_VERTEX, false, 2, "gl_Position", 7, true, 1, false, 0, 0},
        {"kind 2 unused", LIR_SHADER_FRAGMENT, false, 2, "gl_x", 7, false, 1, false, 0, 0},
        {"kind 2 without semantics", LIR_SHADER_FRAGMENT, false, 2, "x", 0, true, 1, false, 0, 0},
        {"kind 2 counts as output in fragments", LIR_SHADER_FRAGMENT, false, 2, "gl_x", 7, true, 1, true, 1, 105},
        {"kind 2 counts as input elsewhere", LIR_SHADER_COMPUTE, false, 2, "gl_x", 7, true, 1, true, 1, 104},
        {"workgroup id has no address", LIR_SHADER_COMPUTE, false, 4, "gl_WorkGroupID", 48, true, 8, true, none, 107},
        {"a uniform keeps its location", LIR_SHADER_FRAGMENT, false, 9, "u", 0, false, 16, true, 16, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_context *context = make(c.stage, c.spirv);
        lir_symbol *symbol = lir_module_new_symbol(context, c.name, c.kind, 16, 4);
        ASSERT_NE(symbol, nullptr);
        symbol->semantics = c.semantics;
        symbol->address = c.location;
        // The key is left out for an unused symbol and not set to false.
        if (c.used) {
            ASSERT_TRUE(lir_metadata_set_flag(symbol->metadata, "gfx.is_used", true));
        }
        ASSERT_TRUE(run(context));
        const vexa::VexaSymbol *record = SymbolRecord(module_of(context), c.name);
        ASSERT_EQ(record != nullptr, c.present);
        // An expected absence ends the row, after the assertion above has compared it with the
        // table.
        if (record == nullptr)
            continue;
        EXPECT_EQ(record->address, c.address);
        // Kind 5 is left out of the address space check, so the 0 in those rows is a filler.
        if (c.kind != 5) {
            EXPECT_EQ(record->symd->addressspace, c.space);
        }
        EXPECT_EQ(record->symd->size, 16u);
        EXPECT_EQ(record->symd->alignment, 4u);
        EXPECT_EQ(record->semantics, c.semantics);
    }
}

// One symbol is left bare to show the defaults, one gets nearly every key, and three more show
// what depends on the kind of symbol and on the range of semantics.
TEST_F(Lir2LlvmTest, SymbolRecordDefaultsAndMetadataKeys)
{
    lir_context *context = make(LIR_SHADER_VERTEX);
    lir_symbol *plain = lir_module_new_symbol(context, "plain", 1, 16, 4);
    lir_symbol *keyed = lir_module_new_symbol(context, "keyed", 1, 16, 4);
    lir_symbol *uniform = lir_module_new_symbol(context, "uni", 9, 16, 4);
    lir_symbol *table = lir_module_new_symbol(context, "tab", 9, 16, 4);
    lir_symbol *late = lir_module_new_symbol(context, "late", 1, 16, 4);
    ASSERT_TRUE(plain && keyed && uniform && table && late);
    late->semantics = 90;
    lir_metadata *m = keyed->metadata;
    ASSERT_TRUE(lir_metadata_set_flag(m, "gfx.is_used", true));
    ASSERT_TRUE(lir_metadata_set_flag(m, "gfx.per_patch", true));
    ASSERT_TRUE(lir_metadata_set_flag(m, "gfx.is_view_dependent", true));
    ASSERT_TRUE(lir_metadata_set_flag(m, "gfx.is_invariant", true));
    ASSERT_TRUE(lir_metadata_set_flag(m, "gfx.stored_ssbo", true));
    // Stored as an integer although it works as a switch, unlike the flags above it.
    ASSERT_TRUE(lir_metadata_set_int(m, "non_texelFetch_use", 1));
    ASSERT_TRUE(lir_metadata_set_int(m, "gfx.location", 3));
    ASSERT_TRUE(lir_metadata_set_int(m, "gfx.xfb_binding", 2));
    // The value given is index 0, which is a real index; leaving out the key is what means no
    // structured buffer.
    ASSERT_TRUE(lir_metadata_set_int(m, "structured_buffer_idx", 0));
    ASSERT_TRUE(lir_metadata_set_int(m, "srt_index", 4));
    ASSERT_TRUE(lir_metadata_set_flag(m, "gfx.may_read_yuv", true));
    ASSERT_TRUE(lir_metadata_set_string(m, "gfx.is_named_name", "named"));
    ASSERT_TRUE(lir_metadata_set_int(table->metadata, "srt_index", 6));
    ASSERT_TRUE(lir_metadata_set_int(table->metadata, "gfx.binding", 9));
    ASSERT_TRUE(run(context));
    const llvm::Module *module = module_of(context);

    const vexa::VexaSymbol *p = SymbolRecord(module, "plain");
    ASSERT_NE(p, nullptr);
    // Bit 7 is the one flag of a symbol without keys; the symbol with keys below does not have it.
    EXPECT_EQ(p->flags, 0x80u);
    // Location and binding are 16 bits wide, so their value for not given is 0xffff, whereas the
    // table index uses 32 bits of ones.
    EXPECT_EQ(p->location, 0xffffu);
    EXPECT_EQ(p->binding, 0xffffu);
    EXPECT_EQ(p->symd->srt_index, 0xffffffffu);
    EXPECT_EQ(p->symd->named_name, nullptr);

    const vexa::VexaSymbol *k = SymbolRecord(module, "keyed");
    ASSERT_NE(k, nullptr);
    // The bits add up to 1 + 8 + 32 + 64 + 256 + 1024 + 2048 = 3433.
    EXPECT_EQ(k->flags, (1u << 0) | (1u << 3) | (1u << 5) | (1u << 6) | (1u << 8) | (1u << 10) | (1u << 11));
    EXPECT_EQ(k->location, 3u);
    // Here the binding comes from gfx.xfb_binding; for the uniform further down it comes from
    // gfx.binding.
    EXPECT_EQ(k->binding, 2u);
    EXPECT_EQ(k->symd->srt_index, 4u);
    EXPECT_TRUE(k->symd->may_read_yuv);
    ASSERT_NE(k->symd->named_name, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(k->symd->named_name->data), k->symd->named_name->size),
              "named");

    const vexa::VexaSymbol *u = SymbolRecord(module, "uni");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->symd->srt_index, 0u) << "a uniform without srt_index";
    const vexa::VexaSymbol *t = SymbolRecord(module, "tab");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->symd->srt_index, 6u);
    EXPECT_EQ(t->binding, 9u);
    const vexa::VexaSymbol *l = SymbolRecord(module, "late");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->semantics, 0u) << "codes from 82 on are not passed on";
}

// Neither symbol has an address of its own. The location key supplies one for the first, and the
// second keeps the value that means none.
TEST_F(Lir2LlvmTest, ComputeInputsTakeTheirLocationAsAddress)
{
    lir_context *context = make(LIR_SHADER_COMPUTE);
    lir_symbol *input = lir_module_new_symbol(context, "in", 0, 4, 4);
    lir_symbol *unlocated = lir_module_new_symbol(context, "loose", 0, 4, 4);
    ASSERT_TRUE(input && unlocated);
    ASSERT_TRUE(lir_metadata_set_int(input->metadata, "gfx.location", 5));
    ASSERT_TRUE(run(context));
    const vexa::VexaSymbol *located = SymbolRecord(module_of(context), "in");
    const vexa::VexaSymbol *other = SymbolRecord(module_of(context), "loose");
    ASSERT_TRUE(located && other);
    EXPECT_EQ(located->address, 5u);
    EXPECT_EQ(other->address, 0xffffffffu);
}

// Checks which registers the record announces for a uniform. Preallocated uniform buffers are
// wanted with the HAL option or with fixed slices, and the FAU flag with slices alone.
TEST_F(Lir2LlvmTest, UniformRegisterLocations)
{
    struct Case {
        bool hal;
        bool slices;
        uint8_t uni_buffers;
        uint8_t fau;
    } cases[] = {
        {false, false, 0, 0},
        {true, false, 1, 0},
        {false, true, 1, 1},
        {true, true, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "hal " << c.hal << " slices " << c.slices);
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        context->target->options->gfx_hal = c.hal ? 1 : 0;
        lir_symbol *uniform = lir_module_new_symbol(context, "u", 9, 64, 16);
        lir_symbol *unplaced = lir_module_new_symbol(context, "w", 9, 64, 16);
        ASSERT_TRUE(uniform && unplaced);
        uniform->address = 0x40;
        if (c.slices) {
            // Two vec4s at register 8 from uniform offset 0, and a float.
            ASSERT_TRUE(hwfeat_symbol_add_fixed_slices(context, uniform, 0, 2, 4, 2, 8));
            // A single float from uniform offset 48 to register 40, added after the vectors and so
            // listed before them.
            ASSERT_TRUE(hwfeat_symbol_add_fixed_slices(context, uniform, 48, 1, 1, 2, 40));
        }
        ASSERT_TRUE(run(context));
        const llvm::Module *module = module_of(context);
        const cmpbe_chunk_MOMD *momd = ModuleRecord(module)->momd;
        EXPECT_EQ(momd->prealloc_uni_buffers, c.uni_buffers);
        EXPECT_EQ(momd->prealloc_fau, c.fau);
        const vexa::VexaSymbol *record = SymbolRecord(module, "u");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->address, 0x40u);
        if (!c.slices) {
            EXPECT_EQ(record->nof_rloc, 0u);
            // Without slices there are no register entries to look at.
            continue;
        }
        // The two vec4s of the first call become two entries of their own, and the float makes the
        // third.
        ASSERT_EQ(record->nof_rloc, 3u);
        // Newest slice first, as the symbol keeps them.
        const uint16_t expect[3][4] = {{0, 40, 48, 4}, {0, 24, 16, 16}, {0, 8, 0, 16}};
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(record->rloc[i].sym_idx, expect[i][0]);
            EXPECT_EQ(record->rloc[i].reg_offset, expect[i][1]) << i;
            EXPECT_EQ(record->rloc[i].uni_offset, expect[i][2]) << i;
            EXPECT_EQ(record->rloc[i].size, expect[i][3]) << i;
        }
        // The other uniform has no slices and so no entries.
        EXPECT_EQ(SymbolRecord(module, "w")->nof_rloc, 0u);
    }
}

// The pass adds the viewport symbol when the module asks for view transform generation. The second
// half drives a translator by hand on the finished module and reads from the second built-in, the
// non-RMU buffer.
TEST_F(Lir2LlvmTest, ViewTransformGenerationAndBuiltInSymbols)
{
    // Without the HAL option both addresses are all ones. With it they depend on whether the GPU
    // has shader resource tables.
    struct Case {
        bool hal;
        bool tables;
        uint32_t viewport;
        uint32_t buffer;
    } cases[] = {
        {false, false, 0xffffffffu, 0xffffffffu},
        {false, true, 0xffffffffu, 0xffffffffu},
        {true, true, 0x10000u, 0x20000u},
        {true, false, 0x90000u, 0x70000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "hal " << c.hal << " tables " << c.tables);
        lir_context *context = make(LIR_SHADER_VERTEX);
        essl_compiler_options *options = context->target->options;
        options->gfx_hal = c.hal ? 1 : 0;
        hwfeat_set_feature(options->gpu.features, HWFEAT_SHADER_RESOURCE_TABLES, c.tables ? 1 : 0);
        ASSERT_TRUE(lir_metadata_set_flag(context->module->metadata, "gfx.viewtransformgen", true));
        ASSERT_TRUE(run(context));
        llvm::Module *module = module_of(context);
        const vexa::VexaSymbol *viewport = SymbolRecord(module, "gl_vexa_ViewportTransform");
        ASSERT_NE(viewport, nullptr);
        EXPECT_EQ(viewport->address, c.viewport);
        EXPECT_EQ(viewport->semantics, 23u);
        // Two vec4s of stride 16 make the 32 bytes, matching the array size checked below.
        EXPECT_EQ(viewport->symd->size, 32u);
        EXPECT_EQ(viewport->symd->alignment, 16u);
        EXPECT_EQ(viewport->symd->addressspace, 100u);
        EXPECT_EQ(viewport->symd->srt_index, 0u);
        ASSERT_NE(viewport->type.tpar, nullptr);
        EXPECT_EQ(viewport->type.tpar->array_size, 2u);
        ASSERT_NE(viewport->type.tpar->element_type.tpge, nullptr);
        EXPECT_EQ(viewport->type.tpar->element_type.tpge->vector_size, 4u);
        EXPECT_EQ(viewport->type.tpar->element_type.tpge->stride, 16u);
        ASSERT_EQ(viewport->nof_rloc, 1u);
        EXPECT_EQ(viewport->rloc[0].size, 32u);
        // The transform takes 32 bytes from register 0 on.
        EXPECT_EQ(viewport->rloc[0].reg_offset, 0u);
        EXPECT_EQ(ModuleRecord(module)->momd->prealloc_uni_buffers, c.hal ? 1 : 0);

        // The built-ins through the translator: one entry however often
        // they are asked for, and the reads of the non-RMU buffer.
        lir_run_request request{};
        lir_pass_state state{};
        state.context = context;
        state.module = context->module;
        state.request = &request;
        llvm::IRBuilder<> builder(module->getContext());
        // Needs its context, module, pass state, builder and module record set before its methods
        // are used; it has no constructor arguments that would do it.
        Lir2LlvmTranslator translator;
        translator.context = &module->getContext();
        translator.module = module;
        translator.passState = &state;
        translator.builder = &builder;
        translator.moduleRecord = ModuleRecord(module);
        const unsigned before = module->getNamedMetadata("symbols")->getNumOperands();
        EXPECT_NE(translator.viewportTransformSymbol(), nullptr);
        llvm::MDNode *buffer = translator.nonRmuBufferSymbol();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(translator.nonRmuBufferSymbol(), buffer);
        // The count grows by one and not two, because the pass had already entered the viewport
        // symbol.
        EXPECT_EQ(module->getNamedMetadata("symbols")->getNumOperands(), before + 1);
        EXPECT_EQ(translator.findSymbol("gl_vexa_non_rmu_buffer", 22), buffer);
        // The length is passed separately and has to match: the first 21 characters of the
        // 22-character name find nothing, and neither does an empty name.
        EXPECT_EQ(translator.findSymbol("gl_vexa_non_rmu_buffe", 21), nullptr);
        EXPECT_EQ(translator.findSymbol("", 0), nullptr);
        const vexa::VexaSymbol *record = vexa::vexa_symbol_node_get_symbol(buffer);
        EXPECT_EQ(record->address, c.buffer);
        EXPECT_EQ(record->binding, 216u);
        EXPECT_EQ(record->semantics, 8u);
        EXPECT_EQ(record->symd->size, 112u);
        ASSERT_NE(record->type.tpib, nullptr);
        ASSERT_EQ(record->type.tpib->nof_members, 1u);
        // Twenty-eight elements in a buffer of 112 bytes, so each takes 4.
        EXPECT_EQ(record->type.tpib->tpse[0].type.tpar->array_size, 28u);

        llvm::Function *f =
            llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getInt32Ty(module->getContext()), false),
                                   llvm::GlobalValue::ExternalLinkage, "reader", *module);
        // A read emits instructions, so the builder needs a block to put them in.
        builder.SetInsertPoint(llvm::BasicBlock::Create(module->getContext(), "entry", f));
        llvm::Value *word = translator.nonRmuBufferRead(12, "word");
        ASSERT_NE(word, nullptr);
        EXPECT_TRUE(word->getType()->isIntegerTy(32));
        builder.CreateRet(word);
        auto *load = llvm::cast<llvm::CallInst>(word);
        EXPECT_TRUE(load->getCalledFunction()->getName().startswith("llvm.drovane."));
        EXPECT_EQ(load->getName(), "word");
        // The position of the byte offset depends on the form: argument 2 with resource tables,
        // argument 1 with a base address.
        auto *offset = llvm::dyn_cast<llvm::ConstantInt>(load->getArgOperand(c.tables ? 2 : 1));
        ASSERT_NE(offset, nullptr);
        EXPECT_EQ(offset->getZExtValue(), 12u);
        if (c.tables) {
            // With tables the first argument is a constant index and no address is computed.
            EXPECT_EQ(llvm::cast<llvm::ConstantInt>(load->getArgOperand(0))->getZExtValue(), 2u);
        } else {
            auto *base = llvm::dyn_cast<llvm::CallInst>(load->getArgOperand(0));
            ASSERT_NE(base, nullptr);
            // Without tables the address comes from another intrinsic, whose result feeds the
            // load.
            EXPECT_NE(base->getCalledFunction()->getName(), load->getCalledFunction()->getName());
            EXPECT_EQ(llvm::cast<llvm::ConstantInt>(load->getArgOperand(2))->getSExtValue(), -1);
        }
    }
}

// Compares with what the decoder makes of the same id, so the test states no version numbers of
// its own.
TEST_F(Lir2LlvmTest, TheHardwareVersionFromTheGpuId)
{
    for (uint32_t gpu : {0x110000u, 0x190102u}) {
        SCOPED_TRACE(gpu);
        lir_context *context = make(LIR_SHADER_FRAGMENT, false, gpu);
        ASSERT_TRUE(run(context));
        const cmpbe_chunk_VEHW &vehw = ModuleRecord(module_of(context))->vehw;
        cmpbe_chunk_VEHW expect{};
        ASSERT_TRUE(vexa::vexa_decode_gpu_id(expect, context->target->options->gpu.gpu_id));
        // Guards against an empty comparison: a decoder that left zeros would otherwise agree with
        // a record of zeros.
        EXPECT_NE(expect.core, 0u);
        EXPECT_EQ(vehw.core, expect.core);
        EXPECT_EQ(vehw.major, expect.major);
        EXPECT_EQ(vehw.minor, expect.minor);
    }
}

// Needs no pass and no module: the table is filled from an LLVM context alone. Rows with a type
// must map to that type, and rows with null are shapes the table has no slot for.
TEST(Lir2LlvmTypes, TheTypeTableHoldsEveryShapeOnce)
{
    vexa::VexaContext context;
    Lir2LlvmTranslator translator;
    translator.context = &context;
    translator.initTypeTable();
    struct Case {
        uint32_t kind;
        uint32_t size_class;
        uint32_t lanes;
        const char *type;
    } cases[] = {
        {LIR_TYPE_KIND_INT, 0, 12, "<12 x i8>"},
        {LIR_TYPE_KIND_INT, 1, 6, "<6 x i16>"},
        {LIR_TYPE_KIND_INT, 2, 1, "i32"},
        {LIR_TYPE_KIND_INT, 3, 4, "<4 x i64>"},
        {LIR_TYPE_KIND_FLOAT, 1, 16, "<16 x half>"},
        {LIR_TYPE_KIND_FLOAT, 2, 8, "<8 x float>"},
        {LIR_TYPE_KIND_FLOAT, 3, 3, "<3 x double>"},
        {LIR_TYPE_KIND_BOOL, 2, 12, "<12 x i1>"},
        {LIR_TYPE_KIND_BOOL, 0, 1, "i1"},
        {LIR_TYPE_KIND_NONE, 0, 0, "void"},
        {LIR_TYPE_KIND_INT, 2, 8, nullptr},
        {LIR_TYPE_KIND_FLOAT, 0, 1, nullptr},
        {LIR_TYPE_KIND_FLOAT, 2, 6, nullptr},
    };
    std::vector<uint32_t> seen;
    for (const Case &c : cases) {
        const lir_type type = lir_type_make(c.kind, c.size_class, c.lanes);
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.size_class << " " << c.lanes);
        llvm::Type *mapped = translator.mappedType(type);
        if (c.type == nullptr) {
            EXPECT_EQ(mapped, nullptr);
            // The index function signals such a shape with a value of its own, to match the null
            // type.
            EXPECT_EQ(Lir2LlvmTranslator::lirTypeIndex(type), lir2llvm_no_type);
            continue;
        }
        ASSERT_NE(mapped, nullptr);
        std::string text;
        // The type is compared by its printed form, which shows lane count and lane type at once.
        llvm::raw_string_ostream out(text);
        mapped->print(out);
        EXPECT_EQ(out.str(), c.type);
        seen.push_back(Lir2LlvmTranslator::lirTypeIndex(type));
    }
    // The kind decides alone here: size class and lanes are ignored when there is no value.
    EXPECT_EQ(Lir2LlvmTranslator::lirTypeIndex(lir_type_make(LIR_TYPE_KIND_NONE, 2, 4)), lir2llvm_void_type);
    // Sorting brings equal indices together, so adjacent_find reports the first slot used twice,
    // and the end when there is none.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "one slot per shape";
    llvm::Type *pointer = translator.mappedType(lir_type_make_pointer(3, 7));
    ASSERT_NE(pointer, nullptr);
    // Index 7 maps to address space 1, as in the address space table further up.
    EXPECT_EQ(pointer->getPointerAddressSpace(), 1u);
}

// Checks the metadata that tells LLVM which accesses cannot meet. Loads and stores are emitted one
// by one through pointers of several address spaces and compared with the scope lists they should
// carry.
TEST_F(Lir2LlvmTest, LoadsAndStoresWithTheirAliasMetadata)
{
    lir_context *context = make(LIR_SHADER_COMPUTE);
    lir_symbol *a = lir_module_new_symbol(context, "a", 7, 64, 4);
    lir_symbol *b = lir_module_new_symbol(context, "b", 7, 64, 4);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(lir_metadata_set_flag(a->metadata, "sym_restrict", true));
    ASSERT_TRUE(lir_metadata_set_flag(b->metadata, "sym_restrict", true));
    // The pass runs first, to get an LLVM module. The function "lf" is added afterwards, so the
    // pass has not translated it and its nodes are free to be used here.
    ASSERT_TRUE(run(context));
    llvm::Module *module = module_of(context);
    llvm::LLVMContext &c = module->getContext();

    lir_function *f = lir_module_add_function(context, 0, nullptr, "lf", 1, 0, nullptr);
    ASSERT_NE(f, nullptr);
    lir_block *block = lir_block_new(context, f);
    ASSERT_NE(block, nullptr);
    auto node = [&](uint32_t opcode, lir_type type, std::vector<lir_node *> operands) {
        lir_node *n = lir_node_new(block, opcode, type);
        EXPECT_NE(n, nullptr);
        for (uint32_t i = 0; i < operands.size(); i++)
            EXPECT_TRUE(lir_node_add_operand(n, i, operands[i]));
        return n;
    };
    // A second lane type is needed for the booleans further down, which have no memory form of
    // their own.
    const lir_type i32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);
    const lir_type f32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 4);
    const lir_type bool2 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 2);
    // A pointer into buffer a.
    lir_node *symbol = node(CMPBE_OP_SYMBOL_ADDRESS, i32, {});
    // This link from the address to the symbol is what lets an access through in_a find buffer a.
    symbol->payload.symbol = a;
    lir_node *constant = node(CMPBE_OP_CONSTANT, i32, {});
    lir_node *in_a =
        node(CMPBE_OP_MEM_194, lir_type_make_pointer(3, 7), {constant, node(CMPBE_OP_BITCAST, i32, {symbol})});

    llvm::IRBuilder<> builder(c);
    lir_run_request request{};
    lir_pass_state state{};
    state.context = context;
    state.module = context->module;
    state.request = &request;
    Lir2LlvmTranslator t;
    t.context = &c;
    t.module = module;
    t.passState = &state;
    t.builder = &builder;
    t.initTypeTable();
    t.aliasScopes.build(c, context->module);
    // Cached values count just for the current visit mark of the node graph, so a mark has to be
    // taken before the first value is cached.
    t.nodeMark = cmpbep_graph_new_visit_mark(f->node_graph);

    std::vector<llvm::Type *> params;
    // LIR address indices in the order of the function's arguments: workgroup, private, buffer,
    // constant, and one that maps to address space 0.
    const uint32_t indices[] = {6, 5, 7, 8, 2};
    for (uint32_t index : indices)
        params.push_back(llvm::Type::getInt8PtrTy(c, lir2llvm_address_space(index)));
    params.push_back(llvm::FixedVectorType::get(llvm::Type::getInt1Ty(c), 2));
    llvm::Function *fn = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(c), params, false),
                                                llvm::GlobalValue::ExternalLinkage, "accesses", *module);
    builder.SetInsertPoint(llvm::BasicBlock::Create(c, "entry", fn));
    std::vector<lir_node *> pointers;
    for (uint32_t i = 0; i < 5; i++) {
        lir_node *p = node(CMPBE_OP_PARAMETER, lir_type_make_pointer(3, indices[i]), {});
        // Gives the parameter node its LLVM value by hand, where otherwise the translation of the
        // function would do it.
        t.cacheValue(p, fn->getArg(i));
        pointers.push_back(p);
    }
    // Uses the same LLVM argument as the buffer pointer without a base. What differs in the
    // metadata then comes from the LIR node and not from the LLVM value.
    t.cacheValue(in_a, fn->getArg(2));
    lir_node *flags = node(CMPBE_OP_PARAMETER, bool2, {});
    t.cacheValue(flags, fn->getArg(5));

    // Each load should name the scopes it may touch. The constant one instead counts as invariant,
    // and index 2 gets neither.
    struct Case {
        const char *what;
        lir_node *pointer;
        llvm::MDNode *scope;
        bool invariant;
    } loads[] = {
        {"workgroup", pointers[0], t.aliasScopes.onlyW, false},
        {"private", pointers[1], t.aliasScopes.onlyP, false},
        {"buffer without base", pointers[2], t.aliasScopes.buffers, false},
        {"buffer a", in_a, t.aliasScopes.scopeOf.at(a), false},
        {"constant", pointers[3], nullptr, true},
        {"index 2", pointers[4], nullptr, false},
    };
    for (const Case &l : loads) {
        SCOPED_TRACE(l.what);
        lir_node *load = node(197, f32x4, {l.pointer});
        // For memory nodes the immediate is the known alignment.
        load->payload.imm.value = 12;
        llvm::Instruction *inst = t.emitLoad(load);
        ASSERT_NE(inst, nullptr);
        auto *li = llvm::cast<llvm::LoadInst>(inst);
        EXPECT_EQ(li->getAlign().value(), 4u) << "the largest power of two dividing 12";
        EXPECT_FALSE(li->isVolatile());
        EXPECT_TRUE(li->getType()->isVectorTy());
        EXPECT_EQ(li->getMetadata(llvm::LLVMContext::MD_alias_scope), l.scope);
        // Invariant tells LLVM that the memory does not change while it can be read, which fits
        // constant storage and nothing else in this table.
        EXPECT_EQ(li->getMetadata(llvm::LLVMContext::MD_invariant_load) != nullptr, l.invariant);
        EXPECT_EQ(li->getMetadata(llvm::LLVMContext::MD_nontemporal), nullptr);
    }

    // A volatile non-temporal boolean load: i32 lanes compared with zero.
    lir_node *bool_load = node(215, bool2, {pointers[0]});
    // The flag asks for the non-temporal mark, which is a matter of its own; that the load is
    // volatile comes from the opcode.
    bool_load->payload.imm.flags = 1;
    llvm::Instruction *compare = t.emitLoad(bool_load);
    ASSERT_NE(compare, nullptr);
    auto *icmp = llvm::dyn_cast<llvm::ICmpInst>(compare);
    ASSERT_NE(icmp, nullptr);
    EXPECT_EQ(icmp->getPredicate(), llvm::CmpInst::ICMP_NE);
    auto *words = llvm::cast<llvm::LoadInst>(icmp->getOperand(0));
    EXPECT_TRUE(words->isVolatile());
    // A boolean lane has no size in memory, so 32-bit words are loaded and the comparison makes
    // lanes of i1 from them.
    EXPECT_EQ(words->getType()->getScalarSizeInBits(), 32u);
    EXPECT_NE(words->getMetadata(llvm::LLVMContext::MD_nontemporal), nullptr);

    // A store carries two lists, the scopes it may touch and those it cannot meet.
    struct StoreCase {
        const char *what;
        lir_node *pointer;
        llvm::MDNode *scope;
        llvm::MDNode *noalias;
    } stores[] = {
        {"workgroup", pointers[0], t.aliasScopes.onlyW, t.aliasScopes.allButW},
        {"private", pointers[1], t.aliasScopes.onlyP, t.aliasScopes.allButP},
        {"buffer without base", pointers[2], t.aliasScopes.buffers, t.aliasScopes.workgroup},
        {"buffer a", in_a, t.aliasScopes.scopeOf.at(a), t.aliasScopes.noAliasOf.at(a)},
        {"constant", pointers[3], nullptr, nullptr},
        {"index 2 is address space 0", pointers[4], t.aliasScopes.onlyP, t.aliasScopes.allButP},
    };
    for (const StoreCase &s : stores) {
        SCOPED_TRACE(s.what);
        // Opcode 216 gives a volatile store, while the 207 dispatched further down is not checked
        // for that.
        lir_node *store = node(216, lir_type_make(LIR_TYPE_KIND_NONE, 0, 0), {s.pointer, flags});
        store->payload.imm.value = 8;
        llvm::Instruction *inst = t.emitStore(store);
        ASSERT_NE(inst, nullptr);
        auto *si = llvm::cast<llvm::StoreInst>(inst);
        EXPECT_TRUE(si->isVolatile());
        EXPECT_EQ(si->getAlign().value(), 8u);
        EXPECT_EQ(si->getValueOperand()->getType()->getScalarSizeInBits(), 32u) << "booleans stored as words";
        EXPECT_EQ(si->getMetadata(llvm::LLVMContext::MD_alias_scope), s.scope);
        // A store to constant memory has neither list in the table, and both are then expected as
        // null.
        EXPECT_EQ(si->getMetadata(llvm::LLVMContext::MD_noalias), s.noalias);
    }
    // The store to a lists b's scope among those it cannot meet.
    EXPECT_TRUE(
        holds(t.aliasScopes.noAliasOf.at(a), llvm::cast<llvm::MDNode>(t.aliasScopes.scopeOf.at(b)->getOperand(0))));

    // The dispatch: memory nodes go to their emitters, opcodes without an
    // emitter yet fail.
    lir_node *dispatched = node(207, lir_type_make(LIR_TYPE_KIND_NONE, 0, 0), {pointers[1], flags});
    // isa_and_nonnull takes a null result as a failure and not as an error in the cast.
    EXPECT_TRUE(llvm::isa_and_nonnull<llvm::StoreInst>(t.translateNode(dispatched)));
    lir_node *read = node(215, i32, {pointers[1]});
    auto *dispatched_load = llvm::dyn_cast_or_null<llvm::LoadInst>(t.translateNode(read));
    ASSERT_NE(dispatched_load, nullptr);
    EXPECT_TRUE(dispatched_load->isVolatile());
    EXPECT_EQ(t.translateNode(node(CMPBE_OP_ADD, i32, {constant, constant})), nullptr);

    // A node without a value in this function, or of another mark.
    lir_node *loose = node(CMPBE_OP_PARAMETER, lir_type_make_pointer(3, 6), {});
    // The node was never given a value, so the load has no address to use, and nothing is emitted.
    EXPECT_EQ(t.emitLoad(node(197, i32, {loose})), nullptr);
    const uint32_t first = t.nodeMark;
    // The graph hands out visit marks and takes them back, so the old one is released before
    // another is requested.
    cmpbep_graph_release_visit_mark(f->node_graph, first);
    t.nodeMark = cmpbep_graph_new_visit_mark(f->node_graph);
    EXPECT_EQ(t.cachedValue(pointers[0]), nullptr) << "a value of an earlier mark does not count";
    cmpbep_graph_release_visit_mark(f->node_graph, t.nodeMark);
    // The block needs a terminator before the module can verify; nothing above has added one.
    builder.CreateRetVoid();
    std::string errors;
    llvm::raw_string_ostream out(errors);
    EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str();
}

// ---- functions ----

// Builds LIR functions node by node for the translation tests.
struct FunctionBuilder {
    // Context and function are borrowed, and nodes and blocks come from the context, so the
    // builder can be copied or dropped at will.
    lir_context *context;
    lir_function *function;

    lir_block *block() { return lir_block_new(context, function); }
    // Operands are attached in list order. A failed step is reported but does not stop the test,
    // because the function has to return the node.
    lir_node *node(lir_block *b, uint32_t opcode, lir_type type, std::vector<lir_node *> operands = {})
    {
        lir_node *n = lir_node_new(b, opcode, type);
        EXPECT_NE(n, nullptr);
        for (uint32_t i = 0; i < operands.size(); i++)
            EXPECT_TRUE(lir_node_add_operand(n, i, operands[i]));
        return n;
    }
    // Opcode 197 with an alignment of 4, which suits the 32-bit values the tests read.
    lir_node *load(lir_block *b, lir_type type, lir_node *pointer)
    {
        lir_node *n = node(b, 197, type, {pointer});
        n->payload.imm.value = 4;
        return n;
    }
    // Values are gathered in one return node that the terminator refers to; an empty list makes no
    // such node and gives the terminator null.
    void exit(lir_block *b, std::vector<lir_node *> values)
    {
        lir_node *ret = values.empty() ? nullptr : node(b, CMPBE_OP_RETURN_VALUES, lir_type_make(0, 0, 0), values);
        ASSERT_NE(lir_block_set_terminator(context, b, CMPBE_TERM_KIND_EXIT, ret, nullptr, nullptr), nullptr);
    }
};

// Shared by the tests below, with size class 2 meaning 32 bits; kPtr6 is a workgroup pointer of 64
// bits.
const lir_type kI32 = lir_type_make(LIR_TYPE_KIND_INT, 2, 1);
const lir_type kBool = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 1);
const lir_type kPtr6 = lir_type_make_pointer(3, 6);

// The printed function, used for searching and as the explanation of a failed check.
std::string ir(const llvm::Function *f)
{
    std::string text;
    llvm::raw_string_ostream out(text);
    f->print(out);
    return out.str();
}

// The name the pass gives to a block's LLVM counterpart, built from the id of the LIR block.
std::string bb(const lir_block *b)
{
    return "bb" + std::to_string(b->header.id);
}

// A diamond of four blocks checks how control flow carries over: block order and names, the
// direction of the branch, the phi's incoming values and the return.
TEST_F(Lir2LlvmTest, AFunctionsBlocksBranchesPhisAndReturn)
{
    lir_context *context = make(LIR_SHADER_COMPUTE);
    const lir_type params[] = {kPtr6, kI32};
    lir_function *f = lir_module_add_function(context, 1, &kI32, "main", 1, 2, params);
    ASSERT_NE(f, nullptr);
    FunctionBuilder fb{context, f};
    // entry: if (*p) { *p = x; } r = phi(x, *p); return r
    lir_block *entry = fb.block();
    lir_block *then = fb.block();
    lir_block *other = fb.block();
    lir_block *join = fb.block();
    lir_node *p = lir_node_new_parameter(context, entry, kPtr6, 0);
    lir_node *x = lir_node_new_parameter(context, entry, kI32, 1);
    // The flag and the old value are read through the same pointer, once as a boolean and once as
    // an integer.
    lir_node *flag = fb.load(entry, kBool, p);
    lir_node *old = fb.load(entry, kI32, p);
    ASSERT_NE(lir_block_set_terminator(context, entry, CMPBE_TERM_KIND_BRD, flag, then, other), nullptr);
    lir_node *store = fb.node(then, 207, lir_type_make(0, 0, 0), {p, x});
    store->payload.imm.value = 4;
    ASSERT_NE(lir_block_set_terminator(context, then, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr), nullptr);
    ASSERT_NE(lir_block_set_terminator(context, other, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr), nullptr);
    // Made after the terminators, so that both predecessors already lead to the join when their
    // values are added.
    lir_node *phi = lir_node_new_phi(context, join, kI32);
    ASSERT_NE(phi, nullptr);
    ASSERT_NE(lir_phi_add_incoming(context, join, phi, x, then), nullptr);
    ASSERT_NE(lir_phi_add_incoming(context, join, phi, old, other), nullptr);
    fb.exit(join, {phi});

    ASSERT_TRUE(run(context));
    llvm::Module *module = module_of(context);
    llvm::Function *main = module->getFunction("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(module->getFunction("main.1"), nullptr) << "the stand-in adds no second entry";
    EXPECT_EQ(main->getLinkage(), llvm::GlobalValue::ExternalLinkage);
    EXPECT_TRUE(main->getReturnType()->isIntegerTy(32));
    ASSERT_EQ(main->arg_size(), 2u);
    EXPECT_EQ(main->getArg(0)->getName(), "param_0");
    EXPECT_EQ(main->getArg(1)->getName(), "param_1");
    // The parameter's address index 6 has become LLVM address space 3.
    EXPECT_EQ(main->getArg(0)->getType()->getPointerAddressSpace(), 3u);

    std::vector<std::string> names;
    for (const llvm::BasicBlock &b : *main)
        names.push_back(b.getName().str());
    // Depth first from the entry: the false successor is listed first.
    EXPECT_EQ(names, (std::vector<std::string>{"entry", bb(entry), bb(other), bb(join), bb(then)})) << ir(main);
    // The pass puts a block of its own in front of the LIR blocks, so four LIR blocks give five
    // names, and this first one does nothing but jump on.
    auto *jump = llvm::cast<llvm::BranchInst>(main->getEntryBlock().getTerminator());
    ASSERT_TRUE(jump->isUnconditional());
    EXPECT_EQ(jump->getSuccessor(0)->getName(), bb(entry));

    llvm::BasicBlock *lentry = jump->getSuccessor(0);
    auto *branch = llvm::cast<llvm::BranchInst>(lentry->getTerminator());
    ASSERT_TRUE(branch->isConditional());
    EXPECT_TRUE(llvm::isa<llvm::ICmpInst>(branch->getCondition())) << "the boolean load's comparison";
    EXPECT_EQ(branch->getSuccessor(0)->getName(), bb(then)) << "true goes over the taken edge";
    EXPECT_EQ(branch->getSuccessor(1)->getName(), bb(other));

    // Reaches the join by way of the false side; getSingleSuccessor gives null if that block led
    // to more than one place.
    llvm::BasicBlock *ljoin = branch->getSuccessor(1)->getSingleSuccessor();
    ASSERT_NE(ljoin, nullptr);
    EXPECT_EQ(ljoin->getName(), bb(join));
    auto *lphi = llvm::dyn_cast<llvm::PHINode>(&ljoin->front());
    ASSERT_NE(lphi, nullptr);
    ASSERT_EQ(lphi->getNumIncomingValues(), 2u);
    // The order of a phi's incoming entries has no meaning, so they are told apart by their block
    // and not by their position.
    for (unsigned i = 0; i < 2; i++) {
        const bool from_then = lphi->getIncomingBlock(i)->getName() == bb(then);
        if (from_then)
            EXPECT_EQ(lphi->getIncomingValue(i), main->getArg(1));
        else
            EXPECT_TRUE(llvm::isa<llvm::LoadInst>(lphi->getIncomingValue(i)));
    }
    auto *ret = llvm::dyn_cast<llvm::ReturnInst>(ljoin->getTerminator());
    ASSERT_NE(ret, nullptr);
    // The return hands back the phi itself, with nothing in between.
    EXPECT_EQ(ret->getReturnValue(), lphi);
    EXPECT_TRUE(vexa::getFunctionMD(*main)) << "every function gets its record";

    std::string errors;
    llvm::raw_string_ostream out(errors);
    EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str() << ir(main);
}

// The last rewrites turn a dot product into multiplies and additions; what
// they build translates and verifies: the rounding-toward-zero forms through
// their target intrinsics, the plain forms as instructions, the sum of the
// last addition returned.
TEST_F(Lir2LlvmTest, DotProductsTranslateAfterTheLastRewrites)
{
    // Both shapes have four lanes and differ in lane width, which decides how the products are
    // added up.
    const lir_type f32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, 4);
    const lir_type f16x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4);
    struct Case {
        uint32_t opcode;
        lir_type operands;
        // Pair additions first on four 16-bit lanes, a chain otherwise.
        size_t additions;
    } cases[] = {
        {CMPBE_OP_DOT_TARGET, f32x4, 3},
        {CMPBE_OP_DOT_TARGET, f16x4, 2},
        {CMPBE_OP_DOT, f32x4, 3},
        {CMPBE_OP_DOT, f16x4, 2},
    };
    for (const Case &c : cases) {
        const bool target = c.opcode == CMPBE_OP_DOT_TARGET;
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << ", "
                                        << 8 * lir_size_class_bytes(lir_type_get_element_size(c.operands)) << " bits");
        lir_context *context = make(LIR_SHADER_COMPUTE);
        // The result has the operands' lane type with one lane.
        const lir_type scalar = lir_type_with_vector_width(c.operands, 1);
        const lir_type params[] = {c.operands, c.operands};
        lir_function *f = lir_module_add_function(context, 1, &scalar, "main", 1, 2, params);
        ASSERT_NE(f, nullptr);
        FunctionBuilder fb{context, f};
        lir_block *entry = fb.block();
        lir_node *a = lir_node_new_parameter(context, entry, c.operands, 0);
        lir_node *b = lir_node_new_parameter(context, entry, c.operands, 1);
        fb.exit(entry, {fb.node(entry, c.opcode, scalar, {a, b})});

        lir_pass_state state{};
        state.context = context;
        state.module = context->module;
        // Unlike the state built in run, this one names a function and a scratch pool, which the
        // rewriting pass is given here.
        state.function = f;
        state.scratch_pool = context->pool;
        ASSERT_EQ(normalize_before_llvm_run(&state), 1);
        // Walks the block after the rewrite; the old node has to be gone and not just unused.
        for (lir_node *n = entry->first_node; n != nullptr; n = n->next)
            EXPECT_NE(n->opcode, c.opcode) << "the dot product is rewritten";

        ASSERT_TRUE(run(context));
        llvm::Function *main = module_of(context)->getFunction("main");
        ASSERT_NE(main, nullptr);
        std::string errors;
        llvm::raw_string_ostream out(errors);
        EXPECT_FALSE(llvm::verifyFunction(*main, &out)) << out.str() << ir(main);

        size_t multiplies = 0, additions = 0, others = 0;
        const llvm::Value *last_addition = nullptr;
        llvm::Type *products = nullptr;
        for (const llvm::Instruction &i : llvm::instructions(*main)) {
            unsigned id = 0;
            if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&i))
                if (const llvm::Function *callee = call->getCalledFunction())
                    id = vexa::intrinsic::lookupIntrinsicID(callee->getName());
            // What counts as a multiply or an addition depends on the case: intrinsic 1435 and
            // 1426 for the target form, plain fmul and fadd otherwise.
            const bool multiply = target ? id == 1435 : i.getOpcode() == llvm::Instruction::FMul;
            const bool addition = target ? id == 1426 : i.getOpcode() == llvm::Instruction::FAdd;
            if (multiply) {
                multiplies++;
                products = i.getType();
            } else if (addition) {
                additions++;
                // Overwritten at each addition, so after the loop it holds the last one in program
                // order.
                last_addition = &i;
            } else if (i.getOpcode() == llvm::Instruction::FMul || i.getOpcode() == llvm::Instruction::FAdd ||
                       id == 1426 || id == 1435) {
                // Counts the operations of the form this case should not contain, such as a plain
                // fadd in a target case.
                others++;
            }
        }
        EXPECT_EQ(multiplies, 1u) << "one lane-wise multiply" << ir(main);
        EXPECT_EQ(products, main->getArg(0)->getType()) << ir(main);
        // Adding four products one after the other takes 3 additions. Adding them in pairs takes
        // 2: one on two lanes at once and one for the two sums.
        EXPECT_EQ(additions, c.additions) << ir(main);
        EXPECT_EQ(others, 0u) << "no form of the other rounding" << ir(main);
        const llvm::ReturnInst *ret = nullptr;
        for (const llvm::BasicBlock &bb : *main)
            if (const auto *r = llvm::dyn_cast<llvm::ReturnInst>(bb.getTerminator()))
                ret = r;
        ASSERT_NE(ret, nullptr);
        ASSERT_NE(last_addition, nullptr);
        EXPECT_EQ(ret->getReturnValue(), last_addition) << ir(main);
        // The products are a vector and the result a single lane, so the additions must have
        // reduced the vector completely.
        EXPECT_EQ(ret->getReturnValue()->getType(), products->getScalarType());
    }
}

// Collects small functions that stress one rule each. A row builds its function and gives either a
// piece of text the module must contain or the expectation that the pass fails.
TEST_F(Lir2LlvmTest, FunctionShapesAndTheirEnds)
{
    struct Case {
        const char *what;
        // Builds the function; the result is whether the pass succeeds.
        bool (*build)(lir_context *);
        // Searched for in the printed module; null in the rows where no successful result is
        // expected.
        const char *expect;
        bool ok;
    } cases[] = {
        {"no blocks after the entry and no terminator: a return without value",
         [](lir_context *c) {
             lir_function *f = lir_module_add_function(c, 0, nullptr, "main", 1, 0, nullptr);
             // A single block without a terminator: the pass has to supply the return.
             return lir_block_new(c, f) != nullptr;
         },
         "ret void", true},
        {"two results: a structure",
         [](lir_context *c) {
             // Two results come back as one LLVM structure whose fields follow this order.
             const lir_type results[] = {kI32, kBool};
             const lir_type params[] = {kI32, kBool};
             lir_function *f = lir_module_add_function(c, 2, results, "pair", 1, 2, params);
             FunctionBuilder fb{c, f};
             lir_block *b = fb.block();
             lir_node *x = lir_node_new_parameter(c, b, kI32, 0);
             lir_node *y = lir_node_new_parameter(c, b, kBool, 1);
             fb.exit(b, {x, y});
             return true;
         },
         "ret { i32, i1 }", true},
        {"a branch that lost its other edge goes to the one left",
         [](lir_context *c) {
             const lir_type params[] = {kBool};
             lir_function *f = lir_module_add_function(c, 0, nullptr, "main", 1, 1, params);
             FunctionBuilder fb{c, f};
             lir_block *b = fb.block();
             lir_block *end = fb.block();
             lir_node *y = lir_node_new_parameter(c, b, kBool, 0);
             // The second successor is null, so the condition no longer matters and an
             // unconditional branch is wanted.
             if (lir_block_set_terminator(c, b, CMPBE_TERM_KIND_BRD, y, end, nullptr) == nullptr)
                 return false;
             fb.exit(end, {});
             return true;
         },
         "br label %bb", true},
        {"a block no walk reaches gives its phi operand no entry",
         [](lir_context *c) {
             const lir_type params[] = {kI32};
             lir_function *f = lir_module_add_function(c, 1, &kI32, "main", 1, 1, params);
             FunctionBuilder fb{c, f};
             lir_block *b = fb.block();
             lir_block *join = fb.block();
             lir_block *dead = fb.block();
             lir_node *x = lir_node_new_parameter(c, b, kI32, 0);
             // A parameter node in the unreachable block, so the phi has an incoming value from a
             // place that gets no LLVM block.
             lir_node *u = lir_node_new_parameter(c, dead, kI32, 0);
             if (lir_block_set_terminator(c, b, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr) == nullptr ||
                 lir_block_set_terminator(c, dead, CMPBE_TERM_KIND_JUMP, nullptr, join, nullptr) == nullptr)
                 return false;
             lir_node *phi = lir_node_new_phi(c, join, kI32);
             // Both values are added, the live one first; just the live one may appear in the LLVM
             // phi.
             if (phi == nullptr || lir_phi_add_incoming(c, join, phi, x, b) == nullptr ||
                 lir_phi_add_incoming(c, join, phi, u, dead) == nullptr)
                 return false;
             fb.exit(join, {phi});
             return true;
         },
         "phi i32 [ %param_0, %bb", true},
        {"a parameter the signature does not have fails the pass",
         [](lir_context *c) {
             lir_function *f = lir_module_add_function(c, 0, nullptr, "main", 1, 0, nullptr);
             lir_block *b = lir_block_new(c, f);
             // Made with the general function, so that the index can be set by hand to 3 in a
             // function without parameters.
             lir_node *n = lir_node_new(b, CMPBE_OP_PARAMETER, kI32);
             n->payload.parameter_index = 3;
             return true;
         },
         nullptr, false},
        {"a return of another type than the function's fails the pass",
         [](lir_context *c) {
             const lir_type params[] = {kI32};
             lir_function *f = lir_module_add_function(c, 1, &kBool, "main", 1, 1, params);
             FunctionBuilder fb{c, f};
             lir_block *b = fb.block();
             // Returns an integer from a function declared to return a boolean.
             fb.exit(b, {lir_node_new_parameter(c, b, kI32, 0)});
             return true;
         },
         nullptr, false},
        {"a function with results and no return node fails the pass",
         [](lir_context *c) {
             lir_function *f = lir_module_add_function(c, 1, &kI32, "main", 1, 0, nullptr);
             // The block ends without a value although the signature promises one, which differs
             // from the first row just in the declared result.
             return lir_block_new(c, f) != nullptr;
         },
         nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        ASSERT_TRUE(c.build(context));
        ASSERT_EQ(run(context), c.ok);
        // A failed run leaves nothing to search, so the row ends here.
        if (!c.ok)
            continue;
        llvm::Module *module = module_of(context);
        std::string text;
        llvm::raw_string_ostream out(text);
        module->print(out, nullptr);
        EXPECT_NE(out.str().find(c.expect), std::string::npos) << out.str();
        std::string errors;
        llvm::raw_string_ostream err(errors);
        EXPECT_FALSE(llvm::verifyModule(*module, &err)) << err.str() << out.str();
    }
}

// A walk over the blocks that called itself for each successor would go 20000 calls deep here, so
// the pass has to keep its own list of work.
TEST_F(Lir2LlvmTest, ALongChainOfBlocksNeedsNoDeepStack)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    lir_function *f = lir_module_add_function(context, 0, nullptr, "main", 1, 0, nullptr);
    std::vector<lir_block *> blocks;
    for (int i = 0; i < 20000; i++)
        blocks.push_back(lir_block_new(context, f));
    for (size_t i = 0; i + 1 < blocks.size(); i++)
        ASSERT_NE(lir_block_set_terminator(context, blocks[i], CMPBE_TERM_KIND_JUMP, nullptr, blocks[i + 1], nullptr),
                  nullptr);
    ASSERT_NE(lir_block_set_terminator(context, blocks.back(), CMPBE_TERM_KIND_EXIT, nullptr, nullptr, nullptr),
              nullptr);
    ASSERT_TRUE(run(context));
    llvm::Function *main = module_of(context)->getFunction("main");
    ASSERT_NE(main, nullptr);
    // One more than the LIR blocks, for the block the pass puts in front.
    EXPECT_EQ(main->size(), blocks.size() + 1);
    // The last block in the chain is also the last in the LLVM function, so the order has been
    // kept over the whole length.
    EXPECT_EQ(main->back().getName(), bb(blocks.back()));
}

// Follows one failure twice. First through the pass, where the log must explain it, then through
// the translator directly, where the module, the visit marks and the flag for the cause are
// inspected.
TEST_F(Lir2LlvmTest, AnOpcodeWithoutEmitterFailsTheFunctionCleanly)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    const lir_type params[] = {kI32};
    lir_function *f = lir_module_add_function(context, 1, &kI32, "main", 1, 1, params);
    FunctionBuilder fb{context, f};
    lir_block *b = fb.block();
    lir_node *x = lir_node_new_parameter(context, b, kI32, 0);
    // An operation of the default list that is no depth and stencil
    // emission has no translation.
    fb.exit(b, {fb.node(b, 225, kI32, {x, x})});

    // Through the pass: the function fails the pass, the module stays
    // without it, and the log names the function and the operation.
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, Alloc, Release);
    // The log gets a pool of its own, so it can be given up in the middle of the test while the
    // compile context stays.
    cmpbep_pool pool;
    ASSERT_TRUE(cmpbep_pool_init(&pool, 0, &allocator));
    essl_error_log log;
    ASSERT_TRUE(_essl_error_init(&log, &pool, nullptr, nullptr, 0));
    context->error_log = &log;
    EXPECT_FALSE(run(context));
    // Detaches the log before its pool is destroyed, since the context outlives both.
    context->error_log = nullptr;
    // One byte more than the log's size, for the terminator; the resize then cuts the string to
    // the length that was copied.
    std::string text(_essl_error_get_log_size(&log) + 1, '\0');
    text.resize(_essl_error_copy_log(&log, &text[0], text.size()));
    cmpbep_pool_destroy(&pool);
    // Searching from the end with position 0 compares the start of the text, so more may follow
    // after the first message.
    EXPECT_EQ(text.rfind(std::string("0:1: F0002: Internal compiler error: The LLVM IR emission of function 'main' has "
                                     "no translation of operation '") +
                             lir_opcode_name(225) + "'\n",
                         0),
              0u)
        << text;
    llvm::Module *module = module_of(context);
    ASSERT_NE(module, nullptr);
    // The module itself exists after the failure, but the half-translated function has been taken
    // out of it.
    EXPECT_EQ(module->getFunction("main"), nullptr);

    // Direct: the function fails and leaves nothing behind.
    llvm::IRBuilder<> builder(module->getContext());
    // Set up by hand like the pass does it, including the metadata writer, which translateFunction
    // uses for the function's record.
    Lir2LlvmTranslator t;
    t.context = &module->getContext();
    t.module = module;
    lir_run_request request{};
    lir_pass_state state{};
    state.context = context;
    state.module = context->module;
    state.request = &request;
    t.passState = &state;
    t.builder = &builder;
    t.initTypeTable();
    t.metadataWriter.context = t.context;
    t.metadataWriter.module = context->module;
    // The size of a module is its number of functions, declarations included.
    const size_t before = module->size();
    EXPECT_FALSE(t.translateFunction(f));
    // Tells an operation without translation apart from other reasons to fail, such as an operand
    // without a value.
    EXPECT_TRUE(t.missingEmitter);
    EXPECT_EQ(module->size(), before);
    // Zero means that the translator holds no mark.
    EXPECT_EQ(t.nodeMark, 0u);
    // Both marks went back: three more can be taken.
    for (cmpbep_graph *g : {f->node_graph, f->cfg->graph}) {
        // Takes several marks at once and not one after the other, so one that was still held
        // would leave too few.
        uint32_t marks[3];
        for (uint32_t &m : marks) {
            m = cmpbep_graph_new_visit_mark(g);
            EXPECT_NE(m, CMPBEP_GRAPH_NO_MARK);
        }
        for (uint32_t m : marks)
            cmpbep_graph_release_visit_mark(g, m);
    }
}

// Sets a single key per round and compares the whole flag word, so each key is tied to one bit and
// must not touch another. The later parts cover variants, vertex pieces and descriptor sets.
TEST_F(Lir2LlvmTest, FunctionRecordsFromTheFunctionAndModuleKeys)
{
    struct Flag {
        const char *key;
        // Says whether the key is read from the module's metadata or from the function's.
        bool module;
        uint32_t bit;
    } flags[] = {
        {"coverage_modified", true, 1},
        {"buffer_usage.local_storage_read", true, 7},
        {"buffer_usage.local_storage_write", true, 8},
        {"non_rmu.BaseX_read", true, 9},
        {"gfx.per_sample_shading", true, 10},
        {"gfx.shadow_passthrough_one", false, 11},
        {"gfx.read_helper_invocation", true, 18},
        {"gfx.early_fragment_tests", true, 20},
        {"gfx.yuv_output", true, 22},
    };
    for (const Flag &flag : flags) {
        SCOPED_TRACE(flag.key);
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        lir_function *f = lir_module_add_function(context, 0, nullptr, "main", 1, 0, nullptr);
        ASSERT_NE(lir_block_new(context, f), nullptr);
        ASSERT_TRUE(lir_metadata_set_flag(flag.module ? context->module->metadata : f->metadata, flag.key, true));
        // The same key on the other table does nothing.
        ASSERT_TRUE(lir_metadata_set_flag(flag.module ? f->metadata : context->module->metadata, "unrelated", true));
        ASSERT_TRUE(run(context));
        const vexa::VexaFunctionMetadata *record =
            vexa::getFunctionMD(*module_of(context)->getFunction("main")).getRecord();
        ASSERT_NE(record, nullptr);
        // Equality with the one bit also shows that the other bits are clear.
        EXPECT_EQ(record->fsha.flags, 1u << flag.bit);
    }

    // Variants, render-target mode and vertex pieces.
    lir_context *vertex = make(LIR_SHADER_VERTEX);
    lir_function *entry = lir_module_add_function(vertex, 0, nullptr, "main", 1, 0, nullptr);
    // The second function is no entry point, which in a vertex shader makes it a vertex piece.
    lir_function *piece = lir_module_add_function(vertex, 0, nullptr, "piece", 0, 0, nullptr);
    ASSERT_TRUE(lir_block_new(vertex, entry) && lir_block_new(vertex, piece));
    ASSERT_TRUE(lir_metadata_set_int(entry->metadata, "current_variant_flags", 0x24));
    ASSERT_TRUE(lir_metadata_set_int(entry->metadata, "mrtt", 1));
    // The list takes decimal and hexadecimal numbers: "$4$0x20" gives 4 and 32.
    ASSERT_TRUE(lir_metadata_set_string(entry->metadata, "target_variants_flags", "$4$0x20"));
    ASSERT_TRUE(run(vertex));
    const vexa::VexaFunctionMetadata *main = vexa::getFunctionMD(*module_of(vertex)->getFunction("main")).getRecord();
    const vexa::VexaFunctionMetadata *other = vexa::getFunctionMD(*module_of(vertex)->getFunction("piece")).getRecord();
    ASSERT_TRUE(main && other && main->fnmd && other->fnmd);
    EXPECT_EQ(main->fsha.variant, 0x24u);
    // The function without the key gets all bits set and not zero.
    EXPECT_EQ(other->fsha.variant, 0xffffffffu) << "absent: all variants";
    EXPECT_EQ(main->fnmd->mrtt, 1u);
    ASSERT_EQ(main->fnmd->nof_tvar, 2u);
    EXPECT_EQ(main->fnmd->tvar[0], 4u);
    EXPECT_EQ(main->fnmd->tvar[1], 0x20u);
    EXPECT_EQ(main->fnmd->is_vertex_piece, 0);
    EXPECT_EQ(other->fnmd->is_vertex_piece, 1);

    // Used descriptor sets on SPIR-V modules only.
    for (const char *lang : {"VERSION_SPIRV", "VERSION_310_ES"}) {
        SCOPED_TRACE(lang);
        lir_context *context = make(LIR_SHADER_COMPUTE);
        lir_function *f = lir_module_add_function(context, 0, nullptr, "main", 1, 0, nullptr);
        ASSERT_NE(lir_block_new(context, f), nullptr);
        ASSERT_TRUE(lir_metadata_set_string(context->module->metadata, "gfx.lang_desc", lang));
        // The key is set in both rounds, so the language alone decides whether a record is made
        // from it.
        ASSERT_TRUE(lir_metadata_set_int(context->module->metadata, "gfx.used_sets", 0x5));
        ASSERT_TRUE(run(context));
        const vexa::VexaFunctionMetadata *record =
            vexa::getFunctionMD(*module_of(context)->getFunction("main")).getRecord();
        ASSERT_NE(record, nullptr);
        if (strcmp(lang, "VERSION_SPIRV") == 0) {
            ASSERT_NE(record->vlkn, nullptr);
        } else {
            EXPECT_EQ(record->vlkn, nullptr);
        }
    }
}

// The same list of outputs is read under different languages. VERSION_100 and an absent language
// give the single output 0; VERSION_300_ES gives the named ones.
TEST_F(Lir2LlvmTest, FragmentOutputsOfTheFunctionRecordByLanguage)
{
    struct Case {
        const char *lang;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> types;
    } cases[] = {
        {"VERSION_100", {0}, {1}},
        {nullptr, {0}, {1}},
        {"VERSION_300_ES", {0, 2}, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang != nullptr ? c.lang : "absent");
        lir_context *context = make(LIR_SHADER_FRAGMENT);
        lir_function *f = lir_module_add_function(context, 0, nullptr, "main", 1, 0, nullptr);
        ASSERT_NE(lir_block_new(context, f), nullptr);
        if (c.lang != nullptr) {
            ASSERT_TRUE(lir_metadata_set_string(context->module->metadata, "gfx.lang_desc", c.lang));
        }
        // Three places: a is 0, .b is passed over at 1, and c is 2, hence the indices 0 and 2 in
        // the last row.
        ASSERT_TRUE(lir_metadata_set_string(context->module->metadata, "entry_point_output_syms", "a$.b$c"));
        ASSERT_TRUE(run(context));
        const vexa::VexaFunctionMetadata *record =
            vexa::getFunctionMD(*module_of(context)->getFunction("main")).getRecord();
        ASSERT_TRUE(record && record->bfre && record->bfre->spdf);
        const cmpbe_chunk_SPDf *spdf = record->bfre->spdf;
        // Asserted before the loop, because the loop reads that many entries.
        ASSERT_EQ(spdf->rt_count, c.indices.size());
        for (size_t i = 0; i < c.indices.size(); i++) {
            EXPECT_EQ(spdf->rt_index[i], c.indices[i]);
            EXPECT_EQ(spdf->type[i], c.types[i]);
        }
    }
    // A compute shader's record gets no fragment outputs.
    lir_context *compute = make(LIR_SHADER_COMPUTE);
    lir_function *f = lir_module_add_function(compute, 0, nullptr, "main", 1, 0, nullptr);
    ASSERT_NE(lir_block_new(compute, f), nullptr);
    ASSERT_TRUE(run(compute));
    const vexa::VexaFunctionMetadata *record =
        vexa::getFunctionMD(*module_of(compute)->getFunction("main")).getRecord();
    // The outer record exists for compute shaders too; it is the part for fragment outputs that
    // stays null.
    ASSERT_TRUE(record && record->bfre);
    EXPECT_EQ(record->bfre->spdf, nullptr);
}

// Walks the output names and the locations together. A symbol that is an array takes several
// places, and the names standing at its further places are passed over.
TEST_F(GfxRecordTest, OutputVariablesWalkTheLocations)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    // The type records are locals of the test and the symbols point at them, so the record has to
    // be written while they are in scope.
    cmpbe_chunk_TPAR array{};
    array.array_size = 2;
    cmpbe_chunk_TYPE pair{};
    pair.tpar = &array;
    cmpbe_chunk_TPGE generic{};
    cmpbe_chunk_TYPE single{};
    single.tpge = &generic;
    lir_symbol *color = lir_module_new_symbol(context, "color", 5, 32, 16);
    lir_symbol *normal = lir_module_new_symbol(context, "normal", 5, 16, 16);
    lir_symbol *last = lir_module_new_symbol(context, "last", 5, 16, 16);
    lir_symbol *input = lir_module_new_symbol(context, "missing", 0, 16, 16);
    ASSERT_TRUE(color && normal && last && input);
    color->type_desc = &pair;
    normal->type_desc = &single;
    // Location 1 is color's second element, whatever name it has there;
    // "missing" is no output.
    ASSERT_TRUE(lir_metadata_set_string(md(context), "entry_point_output_syms", "color$normal$normal$missing$last"));
    auto run = write(context);
    const cmpbe_chunk_FOTV *vars = run->record->cfra->output_vars;
    ASSERT_NE(vars, nullptr);
    struct Want {
        const char *name;
        uint16_t location, used;
        // color covers locations 0 and 1, normal stands at 2, "missing" takes up 3 without being
        // listed, and last is at 4. No type was given for last, so its type is null.
        const void *type;
    } want[] = {{"color", 0, 2, &array}, {"normal", 2, 1, &generic}, {"last", 4, 1, nullptr}};
    ASSERT_EQ(vars->nb_outputs, 3);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(want[i].name);
        const cmpbe_chunk_OUTV &o = vars->outputs[i];
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(o.name.data), o.name.size), want[i].name);
        EXPECT_EQ(o.location, want[i].location);
        EXPECT_EQ(o.nb_locations_used, want[i].used);
        // The type is a record of pointers, one per form: the array is found in tpar and the
        // others in tpge.
        EXPECT_EQ(i == 0 ? static_cast<const void *>(o.type.tpar) : static_cast<const void *>(o.type.tpge),
                  want[i].type);
    }

    // Three ways to get no list: a SPIR-V module, names that all begin with '.', and no name
    // string.
    struct None {
        const char *lang;
        const char *syms;
    } none[] = {{"VERSION_SPIRV", "color"}, {"VERSION_300_ES", ".a$.b"}, {"VERSION_300_ES", nullptr}};
    for (const None &n : none) {
        SCOPED_TRACE(n.syms != nullptr ? n.syms : "absent");
        lir_context *other = make(LIR_SHADER_FRAGMENT);
        lir_symbol *out = lir_module_new_symbol(other, "color", 5, 16, 16);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(lir_metadata_set_string(md(other), "gfx.lang_desc", n.lang));
        if (n.syms != nullptr) {
            ASSERT_TRUE(lir_metadata_set_string(md(other), "entry_point_output_syms", n.syms));
        }
        EXPECT_EQ(write(other)->record->cfra->output_vars, nullptr);
    }
}

// Emitters can work on vectors throughout if a scalar is first given one lane; this checks that
// step for a vector, a scalar, a constant and null.
TEST_F(Lir2LlvmTest, AsVectorGivesScalarsOneLane)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    ASSERT_TRUE(run(context));
    llvm::Module *module = module_of(context);
    llvm::LLVMContext &c = module->getContext();
    llvm::IRBuilder<> builder(c);
    Lir2LlvmTranslator t;
    t.context = &c;
    t.builder = &builder;
    llvm::Type *f32 = llvm::Type::getFloatTy(c);
    llvm::Type *v4 = llvm::FixedVectorType::get(f32, 4);
    llvm::Function *fn = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(c), {f32, v4}, false),
                                                llvm::GlobalValue::ExternalLinkage, "v", *module);
    builder.SetInsertPoint(llvm::BasicBlock::Create(c, "entry", fn));
    // A vector comes back as the same value, with no instruction added.
    EXPECT_EQ(t.asVector(fn->getArg(1)), fn->getArg(1));
    llvm::Value *one = t.asVector(fn->getArg(0));
    auto *type = llvm::dyn_cast<llvm::FixedVectorType>(one->getType());
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getNumElements(), 1u);
    EXPECT_EQ(type->getElementType(), f32);
    auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(one);
    ASSERT_NE(insert, nullptr);
    // The scalar is put into lane 0 of a vector that is otherwise undefined, so nothing of its
    // value changes.
    EXPECT_EQ(insert->getOperand(1), fn->getArg(0));
    llvm::Value *constant = t.asVector(llvm::ConstantFP::get(f32, 2.0));
    // A constant scalar has to give a constant, or later folding would stop at an instruction.
    ASSERT_TRUE(llvm::isa<llvm::Constant>(constant));
    EXPECT_TRUE(constant->getType()->isVectorTy());
    // Null passes through, so the caller can check once after several steps.
    EXPECT_EQ(t.asVector(nullptr), nullptr);
    builder.CreateRetVoid();
    EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
}

// ---- basic value emitters ----

// A translator inside one LLVM function whose arguments stand for LIR
// parameter nodes, so that emitters can be run node by node.
class EmitterTest : public Lir2LlvmTest {
  protected:
    // Sets up an LLVM module by running the pass on an empty context and then attaches a
    // translator to it. It may be called again in the same test: the earlier context lives on
    // until TearDown, while t_ is turned to the new module.
    void start(uint32_t kind = LIR_SHADER_FRAGMENT, bool spirv = false)
    {
        context_ = make(kind, spirv);
        ASSERT_TRUE(run(context_));
        module_ = module_of(context_);
        c_ = &module_->getContext();
        builder_ = std::make_unique<llvm::IRBuilder<>>(*c_);
        state_.context = context_;
        state_.module = context_->module;
        state_.request = &request_;
        t_.context = c_;
        t_.module = module_;
        t_.passState = &state_;
        t_.builder = builder_.get();
        t_.initTypeTable();
        // Added after the run, so its nodes have not been translated. It is there to own the LIR
        // nodes of the test.
        function_ = lir_module_add_function(context_, 0, nullptr, "lf", 1, 0, nullptr);
        ASSERT_NE(function_, nullptr);
        block_ = lir_block_new(context_, function_);
        ASSERT_NE(block_, nullptr);
        t_.nodeMark = cmpbep_graph_new_visit_mark(function_->node_graph);
    }

    // A fresh function with one argument per type, each cached for a new
    // LIR parameter node of that type.
    std::vector<lir_node *> params(std::vector<lir_type> types)
    {
        // The LLVM argument types come from the translator's own table, so start has to have run.
        std::vector<llvm::Type *> llvm_types;
        for (lir_type type : types)
            llvm_types.push_back(t_.mappedType(type));
        llvm::Function *fn =
            llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(*c_), llvm_types, false),
                                   llvm::GlobalValue::ExternalLinkage, "f", *module_);
        // Two blocks are made: the entry block, where allocations go, and a body, where the
        // builder works.
        t_.entryBlock = llvm::BasicBlock::Create(*c_, "entry", fn);
        builder_->SetInsertPoint(llvm::BasicBlock::Create(*c_, "body", fn));
        // The jump between them is appended without the builder, whose position stays in the body.
        t_.entryBlock->getInstList().push_back(llvm::BranchInst::Create(&fn->back()));
        functions_.push_back(fn);
        std::vector<lir_node *> nodes;
        for (size_t i = 0; i < types.size(); i++) {
            // The LIR nodes of every call go into the same LIR block; the LLVM function is what is
            // new. A value from an earlier call belongs to an earlier function and must not be
            // mixed with these.
            lir_node *n = lir_node_new(block_, CMPBE_OP_PARAMETER, types[i]);
            t_.cacheValue(n, fn->getArg(unsigned(i)));
            nodes.push_back(n);
        }
        return nodes;
    }

    // The word is written to the first payload slot even when it is 0, so a test that needs other
    // payload fields sets them after this call.
    lir_node *node(uint32_t opcode, lir_type type, std::vector<lir_node *> operands, uint32_t word = 0)
    {
        lir_node *n = lir_node_new(block_, opcode, type);
        EXPECT_NE(n, nullptr);
        for (uint32_t i = 0; i < operands.size(); i++)
            EXPECT_TRUE(lir_node_add_operand(n, i, operands[i]));
        n->payload.words[0] = word;
        return n;
    }

    // Ends every function made and verifies the module.
    void verify()
    {
        // The body made by params is the last block and has no terminator yet. Emitters that open
        // further blocks append them, so the builder is put at the end of whichever is last.
        for (llvm::Function *fn : functions_) {
            builder_->SetInsertPoint(&fn->back());
            builder_->CreateRetVoid();
        }
        std::string errors;
        llvm::raw_string_ostream out(errors);
        EXPECT_FALSE(llvm::verifyModule(*module_, &out)) << out.str();
    }

    // For an instruction this prints the whole line, for a constant its type and value.
    static std::string text(const llvm::Value *v)
    {
        std::string s;
        llvm::raw_string_ostream out(s);
        v->print(out);
        return out.str();
    }

    // Borrowed from the base fixture, which destroys it.
    lir_context *context_ = nullptr;
    llvm::Module *module_ = nullptr;
    llvm::LLVMContext *c_ = nullptr;
    std::unique_ptr<llvm::IRBuilder<>> builder_;
    lir_run_request request_{};
    lir_pass_state state_{};
    // Not reset by start: symbolRecords and the like keep what an earlier round put in.
    Lir2LlvmTranslator t_;
    lir_function *function_ = nullptr;
    lir_block *block_ = nullptr;
    std::vector<llvm::Function *> functions_;
};

// Lane kind, size class and lane count: size class 1 is 16 bits and 2 is 32 bits.
const lir_type kF32 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 1);
const lir_type kF32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 4);
const lir_type kI32x2 = lir_type_make(LIR_TYPE_KIND_INT, 2, 2);
const lir_type kF16x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 2);
const lir_type kF16x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 4);
const lir_type kVoid = lir_type_make(LIR_TYPE_KIND_NONE, 0, 0);

// The predicate of every condition code: icmp (opcode 24) by codes 0 to 9,
// anything above as ult; fcmp (21) by codes 10 to 14, anything else as olt;
// the bit-pattern comparison (18) eq for its flag 0 and ne for any other.
TEST_F(EmitterTest, EveryComparisonCodeHasItsPredicate)
{
    start();
    using P = llvm::CmpInst::Predicate;
    // The codes 10, 15 and 99 lie outside 0 to 9 and check the fallback to unsigned less-than.
    const std::pair<uint32_t, P> integer[] = {
        {0, P::ICMP_EQ},   {1, P::ICMP_NE},   {2, P::ICMP_SGE},  {3, P::ICMP_SGT}, {4, P::ICMP_SLE},
        {5, P::ICMP_SLT},  {6, P::ICMP_UGE},  {7, P::ICMP_UGT},  {8, P::ICMP_ULE}, {9, P::ICMP_ULT},
        {10, P::ICMP_ULT}, {15, P::ICMP_ULT}, {99, P::ICMP_ULT},
    };
    // Code 11 is the one unordered predicate in the list: not-equal has to be true when a lane is
    // NaN. The others are false then.
    const std::pair<uint32_t, P> floating[] = {
        {10, P::FCMP_OEQ}, {11, P::FCMP_UNE}, {12, P::FCMP_OGE}, {13, P::FCMP_OGT}, {14, P::FCMP_OLE},
        {15, P::FCMP_OLT}, {0, P::FCMP_OLT},  {9, P::FCMP_OLT},  {99, P::FCMP_OLT},
    };
    const lir_type b32x2 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 2);
    const lir_type f32x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 2);
    // The nonzero flags 7, 9 and 99 mean other things or nothing as comparison codes; here they
    // just have to count as nonzero.
    const std::pair<uint32_t, P> bits[] = {{0, P::ICMP_EQ}, {1, P::ICMP_NE}, {2, P::ICMP_NE},
                                           {7, P::ICMP_NE}, {9, P::ICMP_NE}, {99, P::ICMP_NE}};
    const struct {
        uint32_t opcode;
        const std::pair<uint32_t, P> *codes;
        size_t count;
    } integers[] = {{24, integer, std::size(integer)}, {18, bits, std::size(bits)}};
    // Integer comparison and bit-pattern comparison both end in an integer compare, so one loop
    // serves the two tables.
    for (const auto &table : integers)
        for (size_t i = 0; i < table.count; i++) {
            const auto &c = table.codes[i];
            SCOPED_TRACE(testing::Message() << "opcode " << table.opcode << " code " << c.first);
            // Fresh arguments as operands keep LLVM from folding the comparison, so that there is
            // an instruction to look at.
            llvm::Value *v = t_.translateNode(node(table.opcode, b32x2, params({kI32x2, kI32x2}), c.first));
            auto *compare = llvm::dyn_cast_or_null<llvm::ICmpInst>(v);
            ASSERT_NE(compare, nullptr);
            EXPECT_EQ(compare->getPredicate(), c.second);
            EXPECT_EQ(v->getType(), t_.mappedType(b32x2));
        }
    for (const auto &c : floating) {
        SCOPED_TRACE(testing::Message() << "fcmp code " << c.first);
        llvm::Value *v = t_.translateNode(node(21, b32x2, params({f32x2, f32x2}), c.first));
        auto *compare = llvm::dyn_cast_or_null<llvm::FCmpInst>(v);
        ASSERT_NE(compare, nullptr);
        EXPECT_EQ(compare->getPredicate(), c.second);
        EXPECT_EQ(v->getType(), t_.mappedType(b32x2));
    }
    EXPECT_FALSE(t_.missingEmitter);
    verify();
}

// What the emitted comparisons compute is what the evaluator computes for
// the same node, code by code, over lanes that tell the predicates apart:
// signed against unsigned order, equality, NaN, signed zeros, infinities.
TEST_F(EmitterTest, EmittedComparisonsAgreeWithTheEvaluator)
{
    // Each case is computed twice: by the evaluator on a small LIR function, and by the emitter on
    // equal constants, which LLVM folds. The lanes of the two results are then compared.
    start();
    const lir_type i32x4 = lir_type_make(LIR_TYPE_KIND_INT, 2, 4);
    const lir_type f32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 4);
    const lir_type b32x4 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 4);
    using Lanes = std::vector<uint32_t>;
    // Lanes are given as bit patterns, because a NaN and the sign of a zero have to arrive exactly
    // as meant.
    const uint32_t nan = 0x7fc00000u, pz = 0, nz = 0x80000000u, one = 0x3f800000u, two = 0x40000000u,
                   pinf = 0x7f800000u, ninf = 0xff800000u;
    // In the first lane the left side is smaller when signed and larger when unsigned, and the
    // second lane has it the other way round. The third lane is equal.
    const std::vector<std::pair<Lanes, Lanes>> integers = {{{0x80000000u, 1, 5, 0xffffffffu}, {1, 0x80000000u, 5, 0}},
                                                           {{7, 0xfffffff9u, 0, 3}, {0xfffffff9u, 7, 0, 4}}};
    // Among the pairs are NaN with NaN, zeros of opposite sign, and infinities of opposite sign.
    const std::vector<std::pair<Lanes, Lanes>> floats = {{{nan, pz, nz, one}, {nan, nz, pz, two}},
                                                         {{two, one, ninf, nan}, {one, one, pinf, one}}};
    struct Case {
        uint32_t opcode;
        lir_type operands;
        const std::vector<std::pair<Lanes, Lanes>> *rows;
        std::vector<uint32_t> codes;
    };
    const Case cases[] = {
        {24, i32x4, &integers, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 42}},
        {18, i32x4, &integers, {0, 1, 2, 5, 7, 9, 42}},
        {21, f32x4, &floats, {10, 11, 12, 13, 14, 15, 3, 99}},
    };
    uint32_t made = 0;
    for (const Case &c : cases)
        for (const uint32_t code : c.codes)
            for (const auto &row : *c.rows) {
                SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " code " << code);
                // The evaluator: a function returning the comparison.
                const std::string name = "cmp" + std::to_string(made++);
                lir_function *f = lir_module_add_function(context_, 1, &b32x4, name.c_str(), 0, 0, nullptr);
                ASSERT_NE(f, nullptr);
                lir_block *b = lir_block_new(context_, f);
                ASSERT_NE(b, nullptr);
                lir_node *ea = lir_build_const_from_bytes(context_, b, c.operands, row.first.data());
                lir_node *eb = lir_build_const_from_bytes(context_, b, c.operands, row.second.data());
                lir_node *compare = lir_node_new(b, c.opcode, b32x4);
                ASSERT_NE(compare, nullptr);
                ASSERT_TRUE(lir_node_add_operand(compare, 0, ea));
                ASSERT_TRUE(lir_node_add_operand(compare, 1, eb));
                compare->payload.words[0] = code;
                ASSERT_NE(lir_block_make_exit(context_, b, 1, &compare), nullptr);
                lir_node *result = nullptr;
                // Starts as true, so an evaluator that never wrote it would be caught.
                bool incomplete = true;
                ASSERT_TRUE(lir_eval_function(context_, context_->pool, f, 1, &result, 100, &incomplete, nullptr,
                                              nullptr, nullptr, nullptr));
                ASSERT_FALSE(incomplete);
                ASSERT_NE(result, nullptr);
                // The emitter, on the same constants: folded by LLVM.
                lir_node *xa = lir_build_const_from_bytes(context_, block_, c.operands, row.first.data());
                lir_node *xb = lir_build_const_from_bytes(context_, block_, c.operands, row.second.data());
                // A new LLVM function without arguments, to give the builder a place to work.
                params({});
                for (lir_node *k : {xa, xb})
                    t_.cacheValue(k, t_.translateNode(k));
                llvm::Value *emitted = t_.translateNode(node(c.opcode, b32x4, {xa, xb}, code));
                ASSERT_NE(emitted, nullptr);
                auto *folded = llvm::dyn_cast<llvm::Constant>(emitted);
                // The folded value can be read lane by lane; an instruction here would mean that
                // the operands were not constants.
                ASSERT_NE(folded, nullptr) << text(emitted);
                for (uint32_t i = 0; i < 4; i++) {
                    auto *lane = llvm::dyn_cast_or_null<llvm::ConstantInt>(folded->getAggregateElement(i));
                    ASSERT_NE(lane, nullptr) << i;
                    // The evaluator may hold a true lane as a wider pattern, so it is tested
                    // against zero, while the LLVM lane is a single bit.
                    EXPECT_EQ(lane->isOne(), lir_const_get_lane_bits(result, i) != 0)
                        << "lane " << i << ": 0x" << std::hex << row.first[i] << " against 0x" << row.second[i];
                }
            }
    EXPECT_FALSE(t_.missingEmitter);
}

// One row per opcode, with the shortest text that identifies what should be emitted. Payload is
// needed by the comparisons alone; the others leave the word at 0.
TEST_F(EmitterTest, EveryBasicOpcodeOnItsUsualTypes)
{
    start();
    struct Case {
        uint32_t opcode;
        lir_type type;
        std::vector<lir_type> operands;
        uint32_t word;
        // A piece of the printed function. The arguments have no names, so they show as %0, %1 and
        // so on in operand order.
        const char *expect;
    } cases[] = {
        {1, kF32x4, {kF32x4, kF32x4}, 0, "fadd <4 x float>"},
        {5, kF32, {kF32, kF32}, 0, "fmul float"},
        {9, kF16x2, {kF16x2, kF16x2}, 0, "fsub <2 x half>"},
        {11, kI32, {kI32, kI32}, 0, "mul i32"},
        {13, kI32x2, {kI32x2, kI32x2}, 0, "sdiv <2 x i32>"},
        {14, kI32, {kI32, kI32}, 0, "sub i32"},
        {15, kI32, {kI32, kI32}, 0, "udiv i32"},
        {2, kF32, {kF32, kF32}, 0, "@llvm.drovane.1426"},
        {6, kF32, {kF32, kF32}, 0, "@llvm.drovane.1435"},
        {86, kF32x4, {kF32x4, kF32x4}, 0, "@llvm.drovane.1388"},
        {117, kF32, {kF32, kF32}, 0, "@llvm.maxnum.f32"},
        {118, kF32, {kF32, kF32}, 0, "@llvm.maximum.f32"},
        {119, kF16x2, {kF16x2, kF16x2}, 0, "@llvm.minnum.v2f16"},
        {8, kF32, {kF32}, 0, "@llvm.drovane.1617"},
        {83, kF32, {kF32}, 0, "@llvm.drovane.1382"},
        {84, kF32, {kF32}, 0, "@llvm.drovane.1385"},
        {85, kF32, {kF32}, 0, "@llvm.drovane.1387"},
        {95, kF32, {kF32}, 0, "@llvm.drovane.1622"},
        {96, kF32, {kF32}, 0, "@llvm.drovane.1638"},
        {106, kI32, {kI32}, 0, "@llvm.drovane.1379"},
        {114, kF32x4, {kF32x4}, 0, "@llvm.fabs.v4f32"},
        {123, kI32, {kI32}, 0, "@llvm.bitreverse.i32"},
        {124, kF32, {kF32}, 0, "@llvm.ceil.f32"},
        {129, kF32, {kF32}, 0, "@llvm.drovane.1458"},
        {130, kF32, {kF32}, 0, "@llvm.floor.f32"},
        {131, kF32, {kF32}, 0, "@llvm.drovane.1429"},
        {139, kI32, {kI32}, 0, "@llvm.ctpop.i32"},
        {141, kF32, {kF32}, 0, "@llvm.drovane.1459"},
        {142, kF32, {kF32}, 0, "@llvm.drovane.1459"},
        {147, kF32, {kF32}, 0, "@llvm.trunc.f32"},
        {7, kF32, {kF32}, 0, "fneg float"},
        {12, kI32, {kI32}, 0, "sub i32 0,"},
        {18, kBool, {kI32, kI32}, 9, "icmp ne i32"},
        {18, kBool, {kI32, kI32}, 0, "icmp eq i32"},
        {24, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 2), {kI32x2, kI32x2}, 6, "icmp uge <2 x i32>"},
        {24, kBool, {kI32, kI32}, 0, "icmp eq"},
        {21, kBool, {kF32, kF32}, 11, "fcmp une float"},
        {21, kBool, {kF32, kF32}, 13, "fcmp ogt float"},
        {21, kBool, {kF32, kF32}, 99, "fcmp olt float"},
        {37, kBool, {kF32}, 0, "fcmp une float %0, 0.0"},
        {42, kBool, {kI32}, 0, "icmp ne i32 %0, 0"},
        {97, kI32, {kI32, kI32}, 0, "and i32"},
        {100, kI32, {kI32, kI32}, 0, "or i32 %0, %1"},
        {101, kI32, {kI32}, 0, "xor i32 %0, -1"},
        {103, kI32, {kI32, kI32}, 0, "xor i32 %1, -1"},
        {105, kI32, {kI32, kI32}, 0, "xor i32 %0, %1"},
        {108, kI32, {kI32, kI32}, 0, "select"},
        {125, kI32, {kI32}, 0, "@llvm.ctlz.i32(i32 %"},
        {126, kI32, {kI32}, 0, "@llvm.ctlz.i32(i32 %0, i1 false)"},
        {217, kF32, {kF32}, 0, "@llvm.minnum.f32"},
        {218, kF32, {kF32}, 0, "@llvm.maxnum.f32(float %0, float 0.0"},
        {219, kF32, {kF32}, 0, "float -1.0"},
        {60, kF32x4, {}, 0, "<4 x float> undef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " " << c.expect);
        std::vector<lir_node *> operands = params(c.operands);
        llvm::Value *v = t_.translateNode(node(c.opcode, c.type, operands, c.word));
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(t_.missingEmitter);
        // The value must have the type the LIR node promises, or later users of the node would get
        // operands of another shape.
        EXPECT_EQ(v->getType(), t_.mappedType(c.type)) << text(v);
        std::string all;
        llvm::raw_string_ostream out(all);
        // Prints the whole function, since an emitter may need several instructions and the
        // expected text can belong to an earlier one.
        functions_.back()->print(out);
        // A value that is no instruction shows in its own text.
        out << text(v);
        EXPECT_NE(out.str().find(c.expect), std::string::npos) << out.str();
    }
    // The minimum and maximum predicates.
    const std::pair<uint32_t, llvm::CmpInst::Predicate> selects[] = {{108, llvm::CmpInst::ICMP_SGT},
                                                                     {109, llvm::CmpInst::ICMP_SLT},
                                                                     {112, llvm::CmpInst::ICMP_UGT},
                                                                     {113, llvm::CmpInst::ICMP_ULT}};
    // The text rows above see that there is a select; this loop looks at its predicate and at the
    // order of the two values.
    for (const auto &sel : selects) {
        SCOPED_TRACE(sel.first);
        std::vector<lir_node *> operands = params({kI32, kI32});
        auto *select = llvm::dyn_cast<llvm::SelectInst>(t_.translateNode(node(sel.first, kI32, operands)));
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(llvm::cast<llvm::ICmpInst>(select->getCondition())->getPredicate(), sel.second);
        // With the first operand as the true value, greater-than gives a maximum and less-than a
        // minimum.
        EXPECT_EQ(select->getTrueValue(), t_.cachedValue(operands[0]));
        EXPECT_EQ(select->getFalseValue(), t_.cachedValue(operands[1]));
    }
    verify();
}

// Covers results that need no instruction, folding of constants, the printed form of constants,
// and the two ways in which an emitter can give up.
TEST_F(EmitterTest, ShortcutsConstantsAndOperandsWithoutValues)
{
    start();
    std::vector<lir_node *> p = params({kI32, kI32});
    // All ones and zero are the constants that leave the other operand of an AND or an OR
    // unchanged.
    lir_node *ones = lir_build_int_const(context_, block_, 0xffffffffu, 1, 2);
    lir_node *zero = lir_build_int_const(context_, block_, 0, 1, 2);
    for (lir_node *k : {ones, zero})
        t_.cacheValue(k, t_.translateNode(k));
    EXPECT_EQ(t_.translateNode(node(97, kI32, {p[0], ones})), t_.cachedValue(p[0])) << "and with all ones";
    // Opcode 100 complements the OR of its operands. With zero as the second operand just the
    // complement is left, and it works on the first operand directly.
    auto *nor = llvm::dyn_cast<llvm::BinaryOperator>(t_.translateNode(node(100, kI32, {p[0], zero})));
    ASSERT_NE(nor, nullptr);
    EXPECT_EQ(nor->getOperand(0), t_.cachedValue(p[0])) << "the or with zero is skipped";
    // Opcode 103 complements its second operand first, so all ones becomes zero, and an OR with
    // zero gives back the first operand.
    EXPECT_EQ(t_.translateNode(node(103, kI32, {p[0], ones})), t_.cachedValue(p[0])) << "or with not all ones";
    // Constant operands fold.
    lir_node *two = lir_build_int_const(context_, block_, 2, 1, 2);
    t_.cacheValue(two, t_.translateNode(two));
    auto *folded = llvm::dyn_cast<llvm::ConstantInt>(t_.translateNode(node(105, kI32, {two, ones})));
    ASSERT_NE(folded, nullptr);
    // 2 exclusive-or all ones flips every bit: 0xfffffffd.
    EXPECT_EQ(folded->getZExtValue(), 0xfffffffdu);

    // The printed text shows lane count, type and value in one go. In the third lane type, 8 bits,
    // 0x1ff loses its upper bits and gives 0xff, which prints as -1.
    struct Const {
        lir_node *node;
        const char *expect;
    } constants[] = {
        {lir_build_float_const(context_, block_, 4, 2, 1.5), "<4 x float> <float 1.500000e+00"},
        {lir_build_float_const(context_, block_, 1, 1, -2.0), "half 0xHC000"},
        {lir_build_float_const(context_, block_, 2, 3, 0.25), "<2 x double> <double 2.500000e-01"},
        {lir_build_int_const(context_, block_, 0x1ff, 3, 0), "<3 x i8> <i8 -1, i8 -1, i8 -1>"},
        {lir_build_bool_const(context_, block_, 1, 2, 2), "<2 x i1> <i1 true, i1 true>"},
        {lir_build_int_const_of_type(context_, block_, lir_type_make_pointer(3, 7), 0x40),
         "inttoptr (i64 64 to i8 addrspace(1)*)"},
        {lir_build_int_const_of_type(context_, block_, lir_type_make_pointer(2, 6), 0x8),
         "inttoptr (i32 8 to i8 addrspace(3)*)"},
    };
    for (const Const &k : constants) {
        SCOPED_TRACE(k.expect);
        ASSERT_NE(k.node, nullptr);
        // Pointer constants are integers turned into pointers, as wide as the pointer type says:
        // i64 for size class 3 and i32 for size class 2.
        llvm::Value *v = t_.translateNode(k.node);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(llvm::isa<llvm::Constant>(v));
        EXPECT_EQ(v->getType(), t_.mappedType(k.node->type));
        EXPECT_NE(text(v).find(k.expect), std::string::npos) << text(v);
    }

    // An operand without a value fails without calling it a missing
    // emitter.
    lir_node *loose = lir_node_new(block_, CMPBE_OP_PARAMETER, kI32);
    for (uint32_t opcode : {11u, 97u, 101u, 2u, 114u}) {
        SCOPED_TRACE(opcode);
        // The flag stays set once an emitter has set it, so it is cleared before each round.
        t_.missingEmitter = false;
        // Two-operand and one-operand emitters are both tried, each with a node that never got a
        // value.
        EXPECT_EQ(t_.translateNode(node(opcode, kI32, {loose, loose})), nullptr);
        EXPECT_FALSE(t_.missingEmitter);
    }
    // Operations of the default list that are no depth and stencil
    // emission have no translation.
    for (uint32_t opcode : {4u, 53u, 150u, 225u}) {
        SCOPED_TRACE(opcode);
        t_.missingEmitter = false;
        EXPECT_EQ(t_.translateNode(node(opcode, kI32, {p[0], p[1]})), nullptr);
        // Here the operands do have values, so the failure can come from the opcode alone.
        EXPECT_TRUE(t_.missingEmitter);
    }
    verify();
}

// Opcode 80 has three payload words, which the emitter packs into one constant passed as the third
// argument. The table ties six combinations to the constant they must give.
TEST_F(EmitterTest, TheControlWordOfOpcode80)
{
    start();
    struct Case {
        uint32_t lane, pattern, mode, control;
    } cases[] = {
        {2, 0x3f800000u, 1, 649}, {1, 0, 0, 0},
        {3, 0xffffffffu, 2, 82},  {4, 0xfc00fc00u, 3, 923},
        {0, 0x12345678u, 7, 987}, {1, 0x7f7f7f7fu, 0, 576},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        std::vector<lir_node *> p = params({kI32, kI32});
        lir_node *n = node(80, kI32, p);
        // node has set the first word to 0, so all three are written here after the node is made.
        n->payload.words[0] = c.lane;
        n->payload.words[1] = c.pattern;
        n->payload.words[2] = c.mode;
        auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(n));
        ASSERT_NE(call, nullptr);
        EXPECT_TRUE(call->getCalledFunction()->getName().startswith("llvm.drovane.1399"));
        // Two arguments come from the operands and the third is the packed word.
        ASSERT_EQ(call->arg_size(), 3u);
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(call->getArgOperand(2))->getZExtValue(), c.control);
    }
    verify();
}

// The alignment is at least the size rounded up to a power of two: size 3 gives 4 and size 12
// gives 16. A request raises it further, as for size 32 with 64. An empty allocation gets 1.
TEST_F(EmitterTest, AllocationsInTheEntryBlockAlignedBySize)
{
    start();
    struct Case {
        uint64_t size;
        uint32_t requested, alignment;
    } cases[] = {{12, 4, 16},
                 {2, 2, 2},
                 {2, 8, 8},
                 {8, 2, 8},
                 {3, 1, 4},
                 {32, 64, 64},
                 {0, 1, 1},
                 // Not a power of two: the lowest one, never below the floor.
                 {12, 24, 16},
                 {6, 12, 8},
                 {2, 6, 2}};
    params({});
    // Kept so that the test can see the builder return to it after each allocation.
    llvm::BasicBlock *body = builder_->GetInsertBlock();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        lir_node *n = node(CMPBE_OP_ALLOCA, lir_type_make_pointer(3, 5), {});
        n->payload.alloca.size = c.size;
        n->payload.alloca.alignment = c.requested;
        // The node's value is the address of the first byte in the slot's array, and not the slot
        // itself.
        auto *gep = llvm::dyn_cast_or_null<llvm::GetElementPtrInst>(t_.translateNode(n));
        ASSERT_NE(gep, nullptr);
        EXPECT_TRUE(gep->isInBounds());
        EXPECT_EQ(gep->getParent(), t_.entryBlock);
        auto *slot = llvm::dyn_cast<llvm::AllocaInst>(gep->getPointerOperand());
        ASSERT_NE(slot, nullptr);
        // An allocation in the entry block is made once per call of the function. Elsewhere LLVM
        // would treat it as a dynamic one and grow the stack each time it is reached.
        EXPECT_EQ(slot->getParent(), t_.entryBlock);
        EXPECT_EQ(slot->getAlign().value(), c.alignment);
        // The slot is an array of bytes, as many as the node asks for, even when that is 0.
        EXPECT_EQ(slot->getAllocatedType()->getArrayNumElements(), c.size);
        EXPECT_EQ(builder_->GetInsertBlock(), body) << "the builder goes back";
    }
    verify();
}

// With the no-NaNs flag LLVM may assume that a comparison sees no NaN. The builder has the flag
// set in both rounds, and on SPIR-V the emitter has to leave it off the comparison.
TEST_F(EmitterTest, SpirvComparisonsKeepNaNs)
{
    for (bool spirv : {false, true}) {
        SCOPED_TRACE(spirv);
        start(LIR_SHADER_FRAGMENT, spirv);
        llvm::FastMathFlags flags;
        flags.setNoNaNs();
        builder_->setFastMathFlags(flags);
        std::vector<lir_node *> p = params({kF32, kF32});
        auto *compare = llvm::dyn_cast_or_null<llvm::FCmpInst>(t_.translateNode(node(21, kBool, p, 10)));
        ASSERT_NE(compare, nullptr);
        EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::FCMP_OEQ);
        EXPECT_EQ(compare->hasNoNaNs(), !spirv);
        // The emitter may change the builder's flags for its own instruction, but has to put them
        // back for those that follow.
        EXPECT_TRUE(builder_->getFastMathFlags().noNaNs()) << "the flags come back";
        verify();
        // The next round starts with another module, so the finished functions are taken off the
        // list.
        functions_.clear();
    }
}

// Covers emitters that build their result directly, first by a table of expected text, then one by
// one where the text would not show enough.
TEST_F(EmitterTest, DirectlyEmittedOperations)
{
    start();
    struct Case {
        uint32_t opcode;
        lir_type type;
        std::vector<lir_type> operands;
        uint32_t word;
        const char *expect;
    } cases[] = {
        {CMPBE_OP_ADD, kI32, {kI32, kI32}, 0, "add i32 %0, %1"},
        {CMPBE_OP_ADD,
         lir_type_make_pointer(2, 7),
         {lir_type_make_pointer(2, 7), kI32},
         0,
         "getelementptr i8, i8 addrspace(1)* %0, i32 %1"},
        {CMPBE_OP_ADD,
         lir_type_make_pointer(2, 5),
         {lir_type_make_pointer(2, 5), kI32},
         0,
         "getelementptr inbounds i8, i8* %0, i32 %1"},
        {CMPBE_OP_ADD, lir_type_make_pointer(2, 0), {lir_type_make_pointer(2, 0), kI32}, 0, "ptrtoint"},
        {3, kF32, {kF32, kF32}, 0, "@llvm.drovane.1616"},
        {10, kF32, {kF32, kF32}, 0, "fsub float -0.000000e+00, %1"},
        {29, kVoid, {kBool}, 0, "call void @llvm.drovane.1414(i1 %0)"},
        {61, kF32, {kF32, kF32}, 2048, "i32 2048)"},
        {66, kI32, {kF32, kI32}, 0, "@llvm.drovane.1390"},
        {67, kVoid, {kF32x4, kI32, kI32}, 0, "@llvm.drovane.1396"},
        {69, kVoid, {kI32x2, kI32, kI32}, 0, "@llvm.drovane.1648"},
        {68, kVoid, {kF32x4, kI32, kI32, kI32}, 0, "@llvm.drovane.1397"},
        {71, kI32, {}, 0, "@llvm.drovane.1468()"},
        {72, kI32, {}, 0, "@llvm.drovane.1480()"},
        {75, kI32, {}, 0, "@llvm.drovane.1474()"},
        {76, kI32, {}, 0, "@llvm.drovane.1463()"},
        {77, kI32, {}, 0, "@llvm.drovane.1476()"},
        {81, kI32, {}, 0, "@llvm.drovane.1470()"},
        {73, kI32, {}, 0, "@llvm.drovane.1480()"},
        {102, kI32, {kI32, kI32}, 0, "or i32 %0, %1"},
        {104, kI32, {kI32, kI32}, 0, "xor i32 %2, -1"},
        {115, kF32x4, {kF32x4, kF32x4, kF32x4}, 0, "@llvm.fma.v4f32"},
        {116, kF32, {kF32, kF32, kF32}, 0, "@llvm.minnum.f32(float %3"},
        {122, kI32x2, {kI32x2, kI32x2}, 0, "and <2 x i32> %1, <i32 31, i32 31>"},
        {128, kI32, {kF32}, 0, "@llvm.drovane.1457"},
        {133, kF32, {kF32}, 0, "fsub float %0, %1"},
        {134, kF32, {kF32, kI32}, 0, "@llvm.drovane.1530"},
        {135, kF32, {kF32, kI32}, 0, "@llvm.drovane.1531"},
        {224, kF16x4, {kF16x4, kI32}, 0, "@llvm.drovane.1661"},
        {173, kI32, {lir_type_make_pointer(3, 7), kI32, kI32}, 0, "cmpxchg i32 addrspace(1)*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " " << c.expect);
        std::vector<lir_node *> operands = params(c.operands);
        // Cleared in each round, since nothing else resets it.
        t_.missingEmitter = false;
        llvm::Value *v = t_.translateNode(node(c.opcode, c.type, operands, c.word));
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(t_.missingEmitter);
        EXPECT_EQ(v->getType(), t_.mappedType(c.type)) << text(v);
        std::string all;
        llvm::raw_string_ostream out(all);
        functions_.back()->print(out);
        // The operand numbers in the expected text also pin the order of operands: %1 before %0
        // would not match.
        EXPECT_NE(out.str().find(c.expect), std::string::npos) << out.str();
    }

    // Image and sampler handles held as integers step through 1557, and
    // input handles by an integer addition.
    for (uint32_t index : {3u, 4u, 0u}) {
        SCOPED_TRACE(index);
        std::vector<lir_node *> p = params({kI32, kI32});
        // The node has a pointer type of the handle's address index, while the value cached for it
        // is a plain i32.
        lir_node *handle = lir_node_new(block_, CMPBE_OP_PARAMETER, lir_type_make_pointer(2, index));
        t_.cacheValue(handle, t_.cachedValue(p[0]));
        llvm::Value *v = t_.translateNode(node(CMPBE_OP_ADD, lir_type_make_pointer(2, index), {handle, p[1]}));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->getType()->isIntegerTy(32));
        auto *call = llvm::dyn_cast<llvm::CallInst>(v);
        // True just for the two handle kinds that step through the intrinsic; index 0 has to give
        // something other than this call.
        EXPECT_EQ(call != nullptr && call->getCalledFunction()->getName().startswith("llvm.drovane.1557"), index != 0);
    }

    // Forwarded values, and the viewport transform made on the way.
    for (uint32_t opcode : {33u, 36u, 74u, 110u, 223u}) {
        SCOPED_TRACE(opcode);
        std::vector<lir_node *> p = params({kF32x4});
        // The result is the operand's own value, so these nodes leave no trace in the LLVM
        // function.
        EXPECT_EQ(t_.translateNode(node(opcode, kF32x4, p)), t_.cachedValue(p[0]));
    }
    // Forwarding the value of opcode 223 also enters the viewport symbol in the module. The 25 is
    // the length of the name.
    EXPECT_NE(t_.findSymbol("gl_vexa_ViewportTransform", 25), nullptr);

    // The fraction's subtraction carries no fast-math flags.
    llvm::FastMathFlags fast;
    fast.setFast();
    builder_->setFastMathFlags(fast);
    std::vector<lir_node *> p = params({kF32});
    auto *fraction = llvm::dyn_cast_or_null<llvm::BinaryOperator>(t_.translateNode(node(133, kF32, p)));
    ASSERT_NE(fraction, nullptr);
    // The subtraction must be exact about its rounding, and relaxed flags would let LLVM rewrite
    // it; the value it subtracts keeps the flags.
    EXPECT_FALSE(fraction->getFastMathFlags().any());
    EXPECT_TRUE(llvm::cast<llvm::Instruction>(fraction->getOperand(1))->getFastMathFlags().isFast());
    EXPECT_TRUE(builder_->getFastMathFlags().isFast());
    // Later checks in this test should not inherit the flags.
    builder_->clearFastMathFlags();

    // Constants fold: the complement of an exclusive or, a negation.
    lir_node *a = lir_build_int_const(context_, block_, 0x0f0f, 1, 2);
    lir_node *b = lir_build_int_const(context_, block_, 0x00ff, 1, 2);
    lir_node *one = lir_build_float_const(context_, block_, 1, 2, 1.0);
    for (lir_node *k : {a, b, one})
        t_.cacheValue(k, t_.translateNode(k));
    // 0x0f0f exclusive-or 0x00ff is 0x0ff0, and the result is the complement of that.
    auto *xnor = llvm::dyn_cast<llvm::ConstantInt>(t_.translateNode(node(104, kI32, {a, b})));
    ASSERT_NE(xnor, nullptr);
    EXPECT_EQ(xnor->getZExtValue(), ~uint32_t(0x0ff0));
    p = params({kF32});
    // The subtraction is emitted as an addition of the negated second operand; for the constant
    // 1.0 the negation folds to -1.0.
    auto *sub = llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(node(10, kF32, {p[0], one})));
    ASSERT_NE(sub, nullptr);
    auto *negated = llvm::dyn_cast<llvm::ConstantFP>(sub->getArgOperand(1));
    ASSERT_NE(negated, nullptr);
    EXPECT_EQ(negated->getValueAPF().convertToFloat(), -1.0f);

    // Combine: selectors (0, 1, 1, 0) of two operands.
    p = params({kF32x4, kF32x4});
    // Opcode 65 keeps each lane in its place and chooses which operand it comes from.
    lir_node *combine = node(65, kF32x4, p);
    const int8_t selectors[16] = {0, 1, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    memcpy(combine->payload.swizzle.sel, selectors, sizeof selectors);
    auto *shuffle = llvm::dyn_cast_or_null<llvm::ShuffleVectorInst>(t_.translateNode(combine));
    ASSERT_NE(shuffle, nullptr);
    // Lanes of the second operand are numbered from 4 in a shuffle, so the selectors 0, 1, 1, 0
    // give 0, 1 + 4, 2 + 4 and 3.
    EXPECT_EQ(shuffle->getShuffleMask(), (llvm::ArrayRef<int>{0, 5, 6, 3}));

    // The compare-exchange is sequentially consistent at system scope and
    // gives the old value.
    p = params({lir_type_make_pointer(3, 7), kI32, kI32});
    auto *old = llvm::dyn_cast_or_null<llvm::ExtractValueInst>(t_.translateNode(node(173, kI32, p)));
    ASSERT_NE(old, nullptr);
    auto *exchange = llvm::cast<llvm::AtomicCmpXchgInst>(old->getAggregateOperand());
    EXPECT_EQ(exchange->getSuccessOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
    EXPECT_EQ(exchange->getFailureOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
    EXPECT_EQ(exchange->getSyncScopeID(), llvm::SyncScope::System);
    // The instruction returns a pair of the old value and a success bit; index 0 is the old value.
    EXPECT_EQ(old->getIndices()[0], 0u);

    // A symbol's size by its record; a symbol without one fails.
    lir_symbol *uniform = lir_module_new_symbol(context_, "u", 9, 48, 16);
    ASSERT_NE(uniform, nullptr);
    // The reference reaches the symbol through its payload and has no operands.
    lir_node *ref = node(CMPBE_OP_SYMBOL_INT_REF, kI32, {});
    ref->payload.symbol = uniform;
    EXPECT_EQ(t_.translateNode(ref), nullptr);
    EXPECT_FALSE(t_.missingEmitter);
    // The record serves just as a node to refer to. It describes 32 bytes, and the 48 expected
    // below is the size of the symbol itself.
    t_.symbolRecords[uniform] = t_.viewportTransformSymbol();
    auto *size = llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(ref));
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->getCalledFunction()->getName().startswith("llvm.drovane.1479"));
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(size->getArgOperand(1))->getZExtValue(), 48u);
    verify();
}

// The same opcode reads the vertex number from one of two intrinsics, depending on a feature of
// the GPU. The first line ties the feature's constant to its name.
TEST_F(EmitterTest, TheVertexNumberByTheMallocedFeature)
{
    EXPECT_EQ(hwfeat_feature_index("MallocedIDVS"), HWFEAT_MALLOCED_IDVS);
    for (bool malloced : {false, true}) {
        SCOPED_TRACE(malloced);
        start(LIR_SHADER_VERTEX);
        // Set after start, which makes the context, and before the node is translated, which is
        // when the feature is read.
        hwfeat_set_feature(context_->target->options->gpu.features, HWFEAT_MALLOCED_IDVS, malloced ? 1 : 0);
        params({});
        auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(node(73, kI32, {})));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getCalledFunction()->getName(), malloced ? "llvm.drovane.1469" : "llvm.drovane.1480");
        verify();
        functions_.clear();
    }
}

// A row gives opcode, result, operand and mode. The mode chooses between a plain LLVM conversion
// and an intrinsic with its own rounding, and the lane widths decide whether a second step is
// needed.
TEST_F(EmitterTest, ConversionsByModeAndWidth)
{
    start();
    const lir_type i16 = lir_type_make(LIR_TYPE_KIND_INT, 1, 1);
    const lir_type i8 = lir_type_make(LIR_TYPE_KIND_INT, 0, 1);
    const lir_type i64 = lir_type_make(LIR_TYPE_KIND_INT, 3, 1);
    const lir_type f16 = lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 1);
    const lir_type f16x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 4);
    const lir_type i32x4 = lir_type_make(LIR_TYPE_KIND_INT, 2, 4);
    struct Case {
        uint32_t opcode;
        lir_type type, operand;
        uint32_t mode;
        // The calls and instructions in order, as the function's text
        // shows them.
        std::vector<const char *> expect;
        // Text that must not appear, to show that no extra step was added: a conversion the
        // intrinsic already does, or the intrinsic where a plain instruction is enough.
        const char *absent;
    } cases[] = {
        {38, i16, kF32, 3, {"@llvm.drovane.1438.i32.f32(float %0)", "trunc i32"}, nullptr},
        {39, i32x4, f16x4, 0, {"@llvm.drovane.1450.v4i32.v4f16(<4 x half> %0)"}, "fpext"},
        {38, kI32, f16, 1, {"@llvm.drovane.1436.i32.f16(half %0)"}, "trunc"},
        {38, i64, kF32, 2, {"fpext float %0 to double", "@llvm.drovane.1440.i64.f64"}, "trunc"},
        {40, f16, kF32, 5, {"fptrunc float %0 to half"}, "drovane"},
        {40, f16, kF32, 0, {"@llvm.drovane.1456.f16.f32"}, "fptrunc"},
        {48, kF32, i16, 1, {"sitofp i16 %0 to float"}, "drovane"},
        {48, f16, kI32, 1, {"@llvm.drovane.1630.f32.i32", "@llvm.drovane.1452.f16.f32"}, nullptr},
        {49, f16, kI32, 7, {"@llvm.drovane.1651.f32.i32", "fptrunc float"}, nullptr},
        {49, kF32, kI32, 2, {"@llvm.drovane.1652.f32.i32"}, "fptrunc"},
        {32, kF32, f16, 0, {"fpext half %0 to float"}, nullptr},
        {34, kF32, kI32, 1, {"uitofp i32 %0 to float"}, "drovane"},
        {35, kI32, i8, 0, {"zext i8 %0 to i32"}, nullptr},
        {50, i64, kI32, 0, {"zext i32 %0 to i64"}, nullptr},
        {43, i16, kI32, 0, {"trunc i32 %0 to i16"}, nullptr},
        {47, kI32, i16, 0, {"sext i16 %0 to i32"}, nullptr},
        {41, i64, kI32, 0, {"zext i32 %0 to i64", "shl i64 %1, 32"}, nullptr},
        {44, kI32, i64, 0, {"ashr i64 %0, 32", "trunc i64 %1 to i32"}, nullptr},
        {120, kF32x4, kF32x4, 0, {"@llvm.convert.to.fp16.f32", "bitcast i16", "fpext <4 x half>"}, nullptr},
        {120, kF32, kF32, 0, {"@llvm.convert.to.fp16.f32(float %0)", "fpext half"}, "insertelement"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " mode " << c.mode);
        std::vector<lir_node *> p = params({c.operand});
        llvm::Value *v = t_.translateNode(node(c.opcode, c.type, p, c.mode));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getType(), t_.mappedType(c.type)) << text(v);
        std::string all;
        llvm::raw_string_ostream out(all);
        functions_.back()->print(out);
        size_t at = 0;
        for (const char *e : c.expect) {
            // The search continues from the last match, so the pieces have to appear in the order
            // given.
            at = out.str().find(e, at);
            EXPECT_NE(at, std::string::npos) << e << "\n" << out.str();
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(out.str().find(c.absent), std::string::npos) << out.str();
        }
    }
    verify();
}

// Uses constants wherever possible, because LLVM folds them and the test can then compare results
// and not shapes of code.
TEST_F(EmitterTest, SaturationAndReinterpretationOnConstants)
{
    start();
    const lir_type i8 = lir_type_make(LIR_TYPE_KIND_INT, 0, 1);
    const lir_type i16 = lir_type_make(LIR_TYPE_KIND_INT, 1, 1);
    // Opcode 45 keeps the sign and 46 does not. 300 in 8 bits stops at 127 and -300 at -128, which
    // reads as 0x80; 17 fits and stays.
    struct Sat {
        uint32_t opcode;
        uint64_t value;
        lir_type type;
        uint64_t want;
    } sats[] = {
        {45, 300, i8, 127},       {45, uint64_t(-300), i8, 0x80}, {45, 5, i8, 5},    {46, 0xffffffffu, i8, 255},
        {46, 70000, i16, 0xffff}, {45, 70000, i16, 0x7fff},       {46, 17, i16, 17}, {45, uint64_t(-1), i16, 0xffff},
    };
    for (const Sat &c : sats) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << int64_t(c.value));
        // The value is stored in one 32-bit lane, so the negative inputs keep their low 32 bits.
        lir_node *k = lir_build_int_const(context_, block_, c.value, 1, 2);
        t_.cacheValue(k, t_.translateNode(k));
        auto *folded = llvm::dyn_cast_or_null<llvm::ConstantInt>(t_.translateNode(node(c.opcode, c.type, {k})));
        ASSERT_NE(folded, nullptr);
        // Read without sign extension, which is why -1 in 16 bits is written as 0xffff in the
        // table.
        EXPECT_EQ(folded->getZExtValue(), c.want);
    }

    // Booleans: lane picks and repeats, floats by their bit patterns.
    const lir_type b4 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 4);
    const lir_type b2 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 2);
    std::vector<lir_node *> p = params({b4, b2});
    auto *pick = llvm::dyn_cast_or_null<llvm::ShuffleVectorInst>(t_.translateNode(node(31, b2, {p[0]})));
    ASSERT_NE(pick, nullptr);
    // From four lanes to two, each result lane takes the first of its pair, lanes 0 and 2; the
    // other way, each lane is written twice.
    EXPECT_EQ(pick->getShuffleMask(), (llvm::ArrayRef<int>{0, 2}));
    auto *repeat = llvm::dyn_cast_or_null<llvm::ShuffleVectorInst>(t_.translateNode(node(31, b4, {p[1]})));
    ASSERT_NE(repeat, nullptr);
    EXPECT_EQ(repeat->getShuffleMask(), (llvm::ArrayRef<int>{0, 0, 1, 1}));
    auto *first = llvm::dyn_cast_or_null<llvm::ExtractElementInst>(t_.translateNode(node(31, kBool, {p[0]})));
    EXPECT_NE(first, nullptr) << "one lane takes lane 0";

    // Negative zero compares equal to zero, so a test by value would give false here, while a test
    // by bits gives true.
    lir_node *signs = lir_build_float_const(context_, block_, 2, 2, -0.0);
    t_.cacheValue(signs, t_.translateNode(signs));
    auto *truth = llvm::dyn_cast_or_null<llvm::Constant>(t_.translateNode(node(31, b2, {signs})));
    ASSERT_NE(truth, nullptr);
    EXPECT_TRUE(truth->isAllOnesValue()) << "-0.0 has bits set";

    // A boolean to integers sign-extends; floats and pointers by their bits.
    p = params({b2, kF32x4, lir_type_make_pointer(3, 7), kI32x2});
    llvm::Value *words = t_.translateNode(node(31, kI32x2, {p[0]}));
    ASSERT_NE(words, nullptr);
    // Sign extension turns true into all ones, the pattern a boolean has when it is seen as an
    // integer.
    EXPECT_TRUE(llvm::isa<llvm::SExtInst>(words));
    EXPECT_TRUE(llvm::isa<llvm::BitCastInst>(t_.translateNode(node(31, lir_type_make(2, 2, 4), {p[1]}))));
    llvm::Value *address = t_.translateNode(node(31, lir_type_make(2, 3, 1), {p[2]}));
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(llvm::isa<llvm::PtrToIntInst>(address));
    llvm::Value *pointer = t_.translateNode(node(31, lir_type_make_pointer(3, 7), {p[3]}));
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->getType(), t_.mappedType(lir_type_make_pointer(3, 7)));
    // Two 32-bit lanes hold one 64-bit address, so they are joined first and then turned into a
    // pointer.
    EXPECT_TRUE(llvm::isa<llvm::IntToPtrInst>(pointer));
    // A pointer to a pointer goes through its address.
    p = params({lir_type_make_pointer(3, 5), kF32x4});
    auto *moved =
        llvm::dyn_cast_or_null<llvm::IntToPtrInst>(t_.translateNode(node(31, lir_type_make_pointer(3, 7), {p[0]})));
    ASSERT_NE(moved, nullptr);
    // LLVM does not bitcast between address spaces, so the way leads through an integer.
    EXPECT_TRUE(llvm::isa<llvm::PtrToIntInst>(moved->getOperand(0)));
    llvm::Value *handle = t_.translateNode(node(31, lir_type_make_pointer(1, 3), {p[0]}));
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(llvm::isa<llvm::PtrToIntInst>(handle));
    // A handle of size class 1 is kept as a 16-bit integer, so the result stops at the integer and
    // no pointer is made.
    EXPECT_TRUE(handle->getType()->isIntegerTy(16));
    // A reinterpretation between sizes LLVM cannot bitcast fails.
    EXPECT_EQ(t_.translateNode(node(31, kI32, {p[1]})), nullptr);
    // The opcode does have an emitter; it is this pair of types, 128 bits and 32 bits, that it
    // cannot handle.
    EXPECT_FALSE(t_.missingEmitter);
    verify();
}

// ---- arithmetic, logic, vector and math emitters ----

TEST_F(EmitterTest, MathOperationsOnTheirUsualTypes)
{
    // Many of these operations become several instructions, so a row lists pieces of text that
    // must follow one another in the function. The 16-bit forms often widen to float, compute
    // there and narrow again.
    start();
    const lir_type f32x3 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 3);
    const lir_type f16 = lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 1);
    const lir_type f16x3 = lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 3);
    const lir_type b4 = lir_type_make(LIR_TYPE_KIND_BOOL, 2, 4);
    const lir_type i32x4 = lir_type_make(LIR_TYPE_KIND_INT, 2, 4);
    const lir_type i8x4 = lir_type_make(LIR_TYPE_KIND_INT, 0, 4);
    const lir_type i8 = lir_type_make(LIR_TYPE_KIND_INT, 0, 1);
    const lir_type i16x6 = lir_type_make(LIR_TYPE_KIND_INT, 1, 6);
    const lir_type i16 = lir_type_make(LIR_TYPE_KIND_INT, 1, 1);
    // The operand types choose the form: the same opcode appears with scalars, vectors, halves and
    // pointers.
    struct Case {
        uint32_t opcode;
        lir_type type;
        std::vector<lir_type> operands;
        uint32_t word;
        // In order in the function's text.
        std::vector<const char *> expect;
        const char *absent;
    } cases[] = {
        {16, kBool, {b4}, 0, {"extractelement <4 x i1> %0, i32 0", "and i1", "and i1", "and i1"}, "or i1"},
        {17,
         kBool,
         {b4},
         0,
         {"or i1 %1, %2", "or i1 %3, %4", "extractelement <4 x i1> %0, i32 3", "or i1 %5, %6"},
         "and"},
        {98, kI32, {kI32, kI32}, 0, {"xor i32 %1, -1", "and i32 %0, %2"}, nullptr},
        {99, kI32, {kI32, kI32}, 0, {"and i32 %0, %1", "xor i32 %2, -1"}, nullptr},
        {107, kI32, {kI32, kI32, kI32}, 0, {"icmp sgt i32 %0, %1", "select", "icmp slt i32 %4, %2", "select"}, nullptr},
        {111, kI32, {kI32, kI32, kI32}, 0, {"icmp ugt i32 %0, %1", "icmp ult i32 %4, %2"}, nullptr},
        {136, kI32x2, {kI32x2, kI32x2}, 0, {"and <2 x i32> %1, <i32 31, i32 31>", "lshr <2 x i32> %0"}, nullptr},
        {143, i16, {i16, i16}, 0, {"and i16 %1, 15", "shl i16 %0"}, nullptr},
        {144, kI32, {kI32}, 0, {"icmp sgt i32 %0, -1", "icmp slt i32 %2, 1"}, nullptr},
        {144, kF32, {kF32}, 0, {"fcmp ogt float %0, 0.0", "fcmp ogt float 0.0", "float -1.0"}, nullptr},
        {62, kF32, {kF32x4, kI32}, 0, {"icmp eq i32 %1, 0", "icmp eq i32 %1, 2", "icmp slt i32 %1, 2"}, nullptr},
        {62, i8, {i8x4, kI32}, 0, {"and i32 %1, 3", "shl i32", "bitcast <4 x i8> %0 to i32", "lshr i32"}, nullptr},
        {62,
         i16,
         {i16x6, kI32},
         0,
         {"<i32 0, i32 1, i32 2, i32 3, i32 4, i32 5, i32 4, i32 5>", "and i32 %1, 7"},
         nullptr},
        {82,
         kI32x2,
         {kI32x2},
         2,
         {"@llvm.drovane.1660(i32 %1, i32 1)", "insertelement", "@llvm.drovane.1660"},
         nullptr},
        {82, kI32, {kI32}, 4, {"@llvm.drovane.1660(i32 %0, i32 3)"}, "insertelement"},
        {157, f32x3, {f16x3}, 0, {"fpext <3 x half>", "@llvm.drovane.1407(float"}, nullptr},
        {158, kI32, {kF32x4}, 0, {"extractelement <4 x float> %0, i64 2", "bitcast float", "lshr i32 %2, 29"}, nullptr},
        {159, kF32x4, {kF32x4}, 0, {"extractelement <4 x float> %0, i64 1", "@llvm.drovane.1617.f32"}, nullptr},
        {161, kF16x4, {kF16x4}, 0, {"@llvm.drovane.1617.f16", "fmul <4 x half> %0", "half 0xH3C00, i64 3"}, nullptr},
        {87, kF32, {kF32}, 0, {"@llvm.drovane.1403.f32(float %0)"}, "fpext"},
        {87, f16, {f16}, 0, {"fpext half %0 to float", "@llvm.drovane.1402.f32", "fptrunc float"}, nullptr},
        {88, kF32x4, {kF32x4}, 0, {"@llvm.drovane.1626.v4f32"}, nullptr},
        {88, kF16x2, {kF16x2}, 0, {"@llvm.drovane.1625.v2f32", "fptrunc <2 x float>"}, nullptr},
        {90, kF32, {kF32}, 0, {"@llvm.drovane.1424.f32"}, nullptr},
        {90, f16, {f16}, 0, {"@llvm.drovane.1487.f32"}, nullptr},
        {91, kF32, {kF32}, 0, {"@llvm.drovane.1421.f32"}, nullptr},
        {91, f16, {f16}, 0, {"@llvm.drovane.1485.f32"}, nullptr},
        {92, kF32, {kF32}, 0, {"@llvm.drovane.1549.f32"}, nullptr},
        {92, f16, {f16}, 0, {"@llvm.drovane.1489.f32"}, nullptr},
        {93, kF32, {kF32}, 0, {"@llvm.drovane.1553.f32"}, nullptr},
        {93, f16, {f16}, 0, {"@llvm.drovane.1491.f32"}, nullptr},
        {94,
         kF32,
         {kF32, kF32},
         0,
         {"@llvm.drovane.1553.f32(float %0)", "fmul float %2, %1", "@llvm.drovane.1424.f32"},
         nullptr},
        {94, f16, {f16, f16}, 0, {"fpext half %0", "fpext half %1", "@llvm.drovane.1491.f32", "fptrunc"}, nullptr},
        {89,
         kF32,
         {kF32},
         0,
         {"@llvm.drovane.1626.f32", "@llvm.drovane.1403.f32", "@llvm.drovane.1617.f32", "fmul"},
         nullptr},
        {89,
         f16,
         {f16},
         0,
         {"@llvm.drovane.1625.f32", "fptrunc", "@llvm.drovane.1402.f32", "fptrunc", "@llvm.drovane.1617.f16",
          "fmul half"},
         nullptr},
        {153, kF32, {kF32}, 0, {"@llvm.fabs.f32(float %0)"}, nullptr},
        {153,
         kF32,
         {f32x3},
         0,
         {"fmul float", "fmul float", "fadd float", "fadd float", "@llvm.drovane.1638.f32"},
         nullptr},
        {153, f16, {kF16x4}, 0, {"@llvm.drovane.1427.f16.v4f16(<4 x half> %0)"}, "fmul"},
        {154,
         kF32x4,
         {kF32x4},
         0,
         {"fadd float", "@llvm.drovane.1622.f32", "@llvm.drovane.1434.v4f32(<4 x float> %0"},
         nullptr},
        {154, kF16x4, {kF16x4}, 0, {"@llvm.drovane.1428.v4f16(<4 x half> %0)"}, "fmul"},
        {121, kBool, {kF32}, 0, {"@llvm.drovane.1503.i32.f32(float %0)", "trunc i32"}, nullptr},
        {121, lir_type_make(LIR_TYPE_KIND_BOOL, 1, 2), {kF16x2}, 0, {"@llvm.drovane.1503.v2i16.v2f16"}, nullptr},
        {70, kI32, {kF32, i8, kI32}, 0, {"@llvm.drovane.1663(float %0, i8 %1, i32 %2)"}, nullptr},
        {138, kF32x4, {kF32x4, kF32x4, b4}, 0, {"select <4 x i1> %2, <4 x float> %0, <4 x float> %1"}, nullptr},
        {138,
         kF32x4,
         {kF32x4, kF32x4, i32x4},
         0,
         {"bitcast <4 x float> %0 to <4 x i32>", "and <4 x i32>", "xor <4 x i32> %2", "or <4 x i32>",
          "bitcast <4 x i32>"},
         nullptr},
        {138,
         lir_type_make_pointer(3, 7),
         {lir_type_make_pointer(3, 7), lir_type_make_pointer(3, 7), kBool},
         0,
         {"ptrtoint", "ptrtoint", "select i1 %2, i64", "inttoptr"},
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " " << c.expect[0]);
        std::vector<lir_node *> operands = params(c.operands);
        // Cleared before each node, so that the check after it speaks for this opcode alone.
        t_.missingEmitter = false;
        llvm::Value *v = t_.translateNode(node(c.opcode, c.type, operands, c.word));
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(t_.missingEmitter);
        // These two opcodes are left out of the type comparison, and their rows are checked by
        // text alone.
        if (c.opcode != 70 && c.opcode != 157) {
            EXPECT_EQ(v->getType(), t_.mappedType(c.type)) << text(v);
        }
        std::string all;
        llvm::raw_string_ostream out(all);
        functions_.back()->print(out);
        size_t at = 0;
        for (const char *e : c.expect) {
            at = out.str().find(e, at);
            ASSERT_NE(at, std::string::npos) << e << "\n" << out.str();
            // Moves past the start of the last match, so a piece listed three times has to be
            // found three times.
            at++;
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(out.str().find(c.absent), std::string::npos) << out.str();
        }
    }
    verify();
}

TEST_F(EmitterTest, MathEdgeCasesOnConstants)
{
    start();
    // Translates a constant and caches its value, so the node can be used as an operand at once.
    auto constant = [this](lir_node *k) {
        EXPECT_NE(k, nullptr);
        t_.cacheValue(k, t_.translateNode(k));
        return k;
    };
    // A shift count of 33 on 32-bit lanes shifts by 1.
    lir_node *eight = constant(lir_build_int_const(context_, block_, 8, 1, 2));
    // The count is taken modulo the lane width: 33 and 31 gives 1, so 8 becomes 4 one way and 16
    // the other.
    lir_node *by33 = constant(lir_build_int_const(context_, block_, 33, 1, 2));
    for (uint32_t opcode : {136u, 143u}) {
        auto *shifted = llvm::dyn_cast_or_null<llvm::ConstantInt>(t_.translateNode(node(opcode, kI32, {eight, by33})));
        ASSERT_NE(shifted, nullptr);
        // Opcode 136 shifts right and 143 shifts left.
        EXPECT_EQ(shifted->getZExtValue(), opcode == 136 ? 4u : 16u);
    }
    // The float sign: -0.0 and NaN give 0.0; the one-lane unit vector is
    // the sign too.
    struct Sign {
        // The NaN row matters because a sign built from two comparisons gives 0 when both are
        // false.
        double in, out;
    } signs[] = {{-0.0, 0.0}, {NAN, 0.0}, {-3.0, -1.0}, {2.5, 1.0}, {0.0, 0.0}};
    for (const Sign &c : signs) {
        for (uint32_t opcode : {144u, 154u}) {
            SCOPED_TRACE(testing::Message() << opcode << " of " << c.in);
            lir_node *k = constant(lir_build_float_const(context_, block_, 1, 2, c.in));
            auto *sign = llvm::dyn_cast_or_null<llvm::ConstantFP>(t_.translateNode(node(opcode, kF32, {k})));
            ASSERT_NE(sign, nullptr);
            EXPECT_EQ(sign->getValueAPF().convertToFloat(), float(c.out));
            // Negative zero equals zero in the comparison above, so the sign bit is looked at
            // separately.
            EXPECT_EQ(sign->getValueAPF().isNegative(), c.out < 0) << "never -0.0";
        }
    }
    for (int64_t in : {-7, 0, 9}) {
        // The value is passed as unsigned and read back with its sign, so -7 goes in as its 32-bit
        // pattern.
        lir_node *k = constant(lir_build_int_const(context_, block_, uint64_t(in), 1, 2));
        auto *sign = llvm::dyn_cast_or_null<llvm::ConstantInt>(t_.translateNode(node(144, kI32, {k})));
        ASSERT_NE(sign, nullptr);
        EXPECT_EQ(sign->getSExtValue(), in < 0 ? -1 : in > 0 ? 1 : 0);
    }
    // Reductions of one lane are the operand.
    std::vector<lir_node *> p = params({kBool, lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 3), kI32});
    // With one lane there is nothing to combine, and the operand's own value comes back.
    EXPECT_EQ(t_.translateNode(node(16, kBool, {p[0]})), t_.cachedValue(p[0]));
    EXPECT_EQ(t_.translateNode(node(17, kBool, {p[0]})), t_.cachedValue(p[0]));
    // Lane 1 of three lanes comes out of the first select.
    lir_node *one = constant(lir_build_int_const(context_, block_, 1, 1, 2));
    // The index is a constant here, but the selects remain as instructions because the lanes are
    // not constants.
    llvm::Value *picked3 = t_.translateNode(node(62, kF32, {p[1], one}));
    // Follow the selects by their constant conditions.
    while (auto *sel = llvm::dyn_cast_or_null<llvm::SelectInst>(picked3))
        picked3 =
            llvm::cast<llvm::ConstantInt>(sel->getCondition())->isOne() ? sel->getTrueValue() : sel->getFalseValue();
    // What is left after the selects is the extraction of the chosen lane.
    auto *lane = llvm::dyn_cast_or_null<llvm::ExtractElementInst>(picked3);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(lane->getIndexOperand())->getZExtValue(), 1u);
    auto *chosen = llvm::dyn_cast_or_null<llvm::SelectInst>(t_.translateNode(node(62, kF32, {p[1], p[2]})));
    ASSERT_NE(chosen, nullptr);
    // The selects are nested through their false sides, and the innermost false side holds lane 1.
    auto *first = llvm::dyn_cast<llvm::SelectInst>(chosen->getFalseValue());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(llvm::cast<llvm::ExtractElementInst>(first->getFalseValue())->getIndexOperand(),
              llvm::ConstantInt::get(llvm::Type::getInt64Ty(*c_), 1));
    // Four bytes never extract at a run-time index.
    p = params({lir_type_make(LIR_TYPE_KIND_INT, 0, 4), kI32});
    t_.translateNode(node(62, lir_type_make(LIR_TYPE_KIND_INT, 0, 1), p));
    for (const llvm::Instruction &i : functions_.back()->back())
        if (const auto *e = llvm::dyn_cast<llvm::ExtractElementInst>(&i)) {
            // Four bytes fit one 32-bit word, so the lane is picked by a shift, and an extraction
            // may appear just with a fixed index.
            EXPECT_TRUE(llvm::isa<llvm::Constant>(e->getIndexOperand()));
        }
    // Six lanes: indices 6 and 7 read lanes 4 and 5.
    const uint16_t six[6] = {10, 11, 12, 13, 14, 15};
    lir_node *lanes6 =
        constant(lir_build_const_from_bytes(context_, block_, lir_type_make(LIR_TYPE_KIND_INT, 1, 6), six));
    for (uint32_t index : {6u, 7u, 3u}) {
        lir_node *k = constant(lir_build_int_const(context_, block_, index, 1, 2));
        auto *picked = llvm::dyn_cast_or_null<llvm::ConstantInt>(
            t_.translateNode(node(62, lir_type_make(LIR_TYPE_KIND_INT, 1, 1), {lanes6, k})));
        ASSERT_NE(picked, nullptr);
        // Index 6 gives lane 4, which is 14, and index 7 gives lane 5, which is 15. Index 3 reads
        // its own lane, 13.
        EXPECT_EQ(picked->getZExtValue(), index >= 6 ? six[index - 2] : six[index]);
    }
    // The projective divide by lane 2: (x0 r, x1 r, 1.0, x3 r).
    p = params({kF32x4});
    llvm::Value *divided = t_.translateNode(node(160, kF32x4, p));
    ASSERT_NE(divided, nullptr);
    llvm::Value *r = nullptr;
    // The vector is built by inserting lane 0 first, so walking back from the result meets lane 3
    // first.
    for (int i = 3; i >= 0; i--) {
        auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(divided);
        ASSERT_NE(insert, nullptr);
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(insert->getOperand(2))->getZExtValue(), uint64_t(i));
        llvm::Value *value = insert->getOperand(1);
        // Lane 2 divided by itself is written as the constant 1.0 without a multiplication.
        if (i == 2) {
            EXPECT_TRUE(llvm::isa<llvm::ConstantFP>(value) &&
                        llvm::cast<llvm::ConstantFP>(value)->getValueAPF().convertToFloat() == 1.0f);
        } else {
            auto *product = llvm::dyn_cast<llvm::BinaryOperator>(value);
            ASSERT_NE(product, nullptr);
            EXPECT_EQ(product->getOpcode(), llvm::Instruction::FMul);
            if (r == nullptr)
                r = product->getOperand(1);
            EXPECT_EQ(product->getOperand(1), r) << "one reciprocal";
        }
        divided = insert->getOperand(0);
    }
    // Below lane 0 there is nothing but the undefined vector, so exactly four lanes were inserted.
    EXPECT_TRUE(llvm::isa<llvm::UndefValue>(divided));
    auto *reciprocal = llvm::dyn_cast_or_null<llvm::CallInst>(r);
    ASSERT_NE(reciprocal, nullptr);
    EXPECT_EQ(reciprocal->getCalledFunction()->getName(), "llvm.drovane.1617.f32");
    // The reciprocal is taken of lane 2 of the operand.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(
                  llvm::cast<llvm::ExtractElementInst>(reciprocal->getArgOperand(0))->getIndexOperand())
                  ->getZExtValue(),
              2u);
    verify();
}

// A swizzle becomes a shuffle, an extraction or nothing, depending on the lane counts of operand
// and result.
TEST_F(EmitterTest, SwizzlesAndScalarConditions)
{
    start();
    std::vector<lir_node *> p = params({kF32, kF32x4, kBool, kF32x4});
    // Four selectors of 0 repeat the first lane, and the -1 entries behind them lie beyond the
    // result's lanes.
    const int8_t splat[16] = {0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    lir_node *s = node(64, kF32x4, {p[0]});
    memcpy(s->payload.swizzle.sel, splat, sizeof splat);
    auto *shuffle = llvm::dyn_cast_or_null<llvm::ShuffleVectorInst>(t_.translateNode(s));
    ASSERT_NE(shuffle, nullptr);
    EXPECT_EQ(shuffle->getShuffleMask(), (llvm::ArrayRef<int>{0, 0, 0, 0}));
    EXPECT_TRUE(llvm::isa<llvm::InsertElementInst>(shuffle->getOperand(0))) << "through a one-lane vector";
    // The second input of the shuffle is not used, as no selector reaches into it.
    EXPECT_TRUE(llvm::isa<llvm::UndefValue>(shuffle->getOperand(1)));

    const int8_t picks[16] = {3, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    lir_node *w = node(64, lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 3), {p[1]});
    memcpy(w->payload.swizzle.sel, picks, sizeof picks);
    shuffle = llvm::dyn_cast_or_null<llvm::ShuffleVectorInst>(t_.translateNode(w));
    ASSERT_NE(shuffle, nullptr);
    // A selector of -1 stays -1 in the mask, which is how LLVM marks a lane whose value does not
    // matter.
    EXPECT_EQ(shuffle->getShuffleMask(), (llvm::ArrayRef<int>{3, -1, 1}));
    lir_node *one = node(64, kF32, {p[1]});
    memcpy(one->payload.swizzle.sel, picks, sizeof picks);
    auto *lane = llvm::dyn_cast_or_null<llvm::ExtractElementInst>(t_.translateNode(one));
    ASSERT_NE(lane, nullptr);
    // With a single result lane the first selector alone counts, here 3.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(lane->getIndexOperand())->getZExtValue(), 3u);
    lir_node *same = node(64, kF32, {p[0]});
    // One lane from one lane: node left the selector at 0, and the scalar itself comes back.
    EXPECT_EQ(t_.translateNode(same), t_.cachedValue(p[0]));

    // A splatted scalar condition selects whole vectors.
    lir_node *cond = node(64, lir_type_make(LIR_TYPE_KIND_BOOL, 2, 4), {p[2]});
    memcpy(cond->payload.swizzle.sel, splat, sizeof splat);
    t_.cacheValue(cond, t_.translateNode(cond));
    auto *select = llvm::dyn_cast_or_null<llvm::SelectInst>(t_.translateNode(node(138, kF32x4, {p[1], p[3], cond})));
    ASSERT_NE(select, nullptr);
    // The select uses the boolean from before the splat, which saves a condition per lane.
    EXPECT_EQ(select->getCondition(), t_.cachedValue(p[2]));
    verify();
}

// The second round turns on both features, and each changes one emitter: the half power and the
// lane from which a cube face is read.
TEST_F(EmitterTest, PowersOfHalvesByTheTable2Feature)
{
    // The feature is addressed by its number below, so the number is first tied to its name.
    EXPECT_EQ(hwfeat_feature_index("ISA_implements_instructions_table2"), 48u);
    EXPECT_EQ(hwfeat_feature_index("Family_sylmark"), HWFEAT_FAMILY_SYLMARK);
    for (bool table2 : {false, true}) {
        SCOPED_TRACE(table2);
        start();
        hwfeat_set_feature(context_->target->options->gpu.features, 48, table2 ? 1 : 0);
        hwfeat_set_feature(context_->target->options->gpu.features, HWFEAT_FAMILY_SYLMARK, table2 ? 1 : 0);
        const lir_type f16 = lir_type_make(LIR_TYPE_KIND_FLOAT, 1, 1);
        std::vector<lir_node *> p = params({f16, f16});
        // The power is computed in 32 bits, and the half result is the narrowed value.
        auto *narrowed = llvm::dyn_cast_or_null<llvm::FPTruncInst>(t_.translateNode(node(94, f16, p)));
        ASSERT_NE(narrowed, nullptr);
        auto *power = llvm::dyn_cast<llvm::CallInst>(narrowed->getOperand(0));
        ASSERT_NE(power, nullptr);
        EXPECT_EQ(power->getCalledFunction()->getName(), table2 ? "llvm.drovane.1488.f32" : "llvm.drovane.1487.f32");
        // The second form takes one more argument than the first.
        EXPECT_EQ(power->arg_size(), table2 ? 2u : 1u);
        // The cube face reads lane 0 on Sylmark, lane 2 elsewhere.
        p = params({kF32x4});
        auto *shift = llvm::dyn_cast_or_null<llvm::BinaryOperator>(t_.translateNode(node(158, kI32, p)));
        ASSERT_NE(shift, nullptr);
        // Walks back from the shift through the reinterpretation to the extracted lane.
        auto *bits = llvm::cast<llvm::BitCastInst>(shift->getOperand(0));
        auto *extract = llvm::cast<llvm::ExtractElementInst>(bits->getOperand(0));
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(extract->getIndexOperand())->getZExtValue(), table2 ? 0u : 2u);
        verify();
        functions_.clear();
    }
}

// A collection of emitters whose behaviour hangs on payload fields, on constant operands or on the
// type record of a symbol.
TEST_F(EmitterTest, DerivativesVaryingLoadsSymbolsAndEmissions)
{
    start();
    // Derivatives: 1410 plus 2 for the first flag and 1 for the second.
    for (uint32_t flags = 0; flags < 4; flags++) {
        std::vector<lir_node *> p = params({kF32});
        lir_node *n = node(162, kF32, p);
        // The low bit of the counter goes to the first field and the high bit to the second, so
        // the four rounds give 1410, 1412, 1411 and 1413.
        n->payload.tex.w[3] = flags & 1;
        n->payload.tex.w[4] = flags >> 1;
        auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(n));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getCalledFunction()->getName(),
                  "llvm.drovane." + std::to_string(1410 + 2 * (flags & 1) + (flags >> 1)) + ".f32");
    }
    // Varying loads: mode 3 or 2, field 1 unless bit 0x10 is set.
    for (uint32_t opcode : {186u, 187u}) {
        for (uint32_t bits : {0u, 0x10u, 0x2fu}) {
            SCOPED_TRACE(testing::Message() << opcode << " " << bits);
            std::vector<lir_node *> p = params({kI32, kI32});
            // The flags have to be a constant with a cached value, since the emitter reads their
            // bits while translating.
            lir_node *k = lir_build_int_const(context_, block_, bits, 1, 2);
            t_.cacheValue(k, t_.translateNode(k));
            auto *call =
                llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(node(opcode, kF32x4, {p[0], k, p[1]})));
            ASSERT_NE(call, nullptr);
            EXPECT_EQ(call->getCalledFunction()->getName(), "llvm.drovane.1520.v4f32");
            const uint64_t field = (bits & 0x10) != 0 ? 0 : 1;
            // The control word has the field in bit 16 and the mode below. Opcode 186 without bit
            // 0x10 gives 65536 + 3, and 0x2f does not contain that bit.
            EXPECT_EQ(llvm::cast<llvm::ConstantInt>(call->getArgOperand(0))->getZExtValue(),
                      field << 16 | (opcode == 186 ? 3 : 2));
            EXPECT_EQ(call->getArgOperand(1), t_.cachedValue(p[1])) << "the sample value";
            EXPECT_EQ(call->getArgOperand(2), t_.cachedValue(p[0])) << "the address";
        }
    }
    // Symbol pointers: an array through its buffer with its element count.
    lir_symbol *plain = lir_module_new_symbol(context_, "b", 7, 16, 16);
    lir_symbol *array = lir_module_new_symbol(context_, "a", 7, 64, 16);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(array, nullptr);
    cmpbe_chunk_TYPE array_type{};
    cmpbe_chunk_TPAR elements{};
    // The element count comes from the symbol's type record, not from its size of 64.
    elements.array_size = 4;
    array_type.tpar = &elements;
    array->type_desc = &array_type;
    lir_node *ref = node(52, lir_type_make_pointer(2, 7), {});
    ref->payload.symbol = plain;
    // A symbol without a record fails, but as a failure of this node and not as an opcode without
    // emitter.
    EXPECT_EQ(t_.translateNode(ref), nullptr) << "no record";
    EXPECT_FALSE(t_.missingEmitter);
    t_.symbolRecords[plain] = t_.viewportTransformSymbol();
    t_.symbolRecords[array] = t_.viewportTransformSymbol();
    auto *whole = llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(ref));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getCalledFunction()->getName(), "llvm.drovane.1409");
    ref->payload.symbol = array;
    auto *of = llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(ref));
    ASSERT_NE(of, nullptr);
    EXPECT_EQ(of->getCalledFunction()->getName(), "llvm.drovane.1461");
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(of->getArgOperand(1))->getZExtValue(), 4u);
    // The type records are locals of this test and the context outlives them, so the symbol is cut
    // loose.
    array->type_desc = nullptr;

    // Depth and stencil: either may be undefined.
    const lir_type i8 = lir_type_make(LIR_TYPE_KIND_INT, 0, 1);
    // Depth, stencil and the value both forms take as their last argument.
    std::vector<lir_node *> p = params({kF32, i8, kI32});
    lir_node *no_depth = node(CMPBE_OP_UNDEF, kF32, {});
    lir_node *no_stencil = node(CMPBE_OP_UNDEF, i8, {});
    for (lir_node *u : {no_depth, no_stencil})
        t_.cacheValue(u, t_.translateNode(u));
    // first is the value expected as the first argument: the depth when there is one, otherwise
    // the stencil, even if that is undefined as well.
    struct Emit {
        lir_node *depth, *stencil;
        const char *name;
        llvm::Value *first;
    } emits[] = {
        {p[0], no_stencil, "llvm.drovane.1662", t_.cachedValue(p[0])},
        {no_depth, p[1], "llvm.drovane.1623", t_.cachedValue(p[1])},
        {no_depth, no_stencil, "llvm.drovane.1623", t_.cachedValue(no_stencil)},
    };
    for (const Emit &e : emits) {
        SCOPED_TRACE(e.name);
        auto *call =
            llvm::dyn_cast_or_null<llvm::CallInst>(t_.translateNode(node(70, kI32, {e.depth, e.stencil, p[2]})));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getCalledFunction()->getName(), e.name);
        // An undefined part is dropped and not passed along, so two arguments are left in each
        // row.
        ASSERT_EQ(call->arg_size(), 2u);
        EXPECT_EQ(call->getArgOperand(0), e.first);
        EXPECT_EQ(call->getArgOperand(1), t_.cachedValue(p[2]));
    }
    verify();
}

// LLVM allows nothing after an unreachable instruction in a block, but the LIR block goes on with
// a multiplication and a return. Those have to land in a further block.
TEST_F(Lir2LlvmTest, AnUnreachableNodeEndsItsBlock)
{
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    const lir_type params[] = {kI32};
    lir_function *f = lir_module_add_function(context, 1, &kI32, "main", 1, 1, params);
    FunctionBuilder fb{context, f};
    lir_block *b = fb.block();
    lir_node *x = lir_node_new_parameter(context, b, kI32, 0);
    lir_node_new(b, 169, lir_type_make(LIR_TYPE_KIND_NONE, 0, 0));
    fb.exit(b, {fb.node(b, 11, kI32, {x, x})});
    ASSERT_TRUE(run(context));
    llvm::Module *module = module_of(context);
    llvm::Function *main = module->getFunction("main");
    ASSERT_NE(main, nullptr);
    // More than the front block and one block for the LIR block.
    ASSERT_GT(main->size(), 2u) << ir(main);
    bool unreachable = false;
    for (const llvm::BasicBlock &block : *main)
        unreachable = unreachable || llvm::isa<llvm::UnreachableInst>(block.getTerminator());
    // The terminator is looked for in any block, as its position is not part of what is checked.
    EXPECT_TRUE(unreachable) << ir(main);
    std::string errors;
    llvm::raw_string_ostream out(errors);
    EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str() << ir(main);
}

TEST_F(EmitterTest, EveryOpcodeOfTheTableHasItsEmitter)
{
    // Goes through the opcode numbers and asks just one question: whether the dispatch knows the
    // opcode. The types are rough guesses, so many nodes fail for other reasons, and that is
    // allowed.
    start();
    // Operations that need pointers, payloads or the frame's function
    // (returns, parameters and phis),
    // whose emitters the tables above run on their own types.
    auto own_types = [](uint32_t op) {
        // Left out of the loop because a node of these without its proper payload or pointer would
        // not be a usable input.
        for (uint32_t o : {0u, 30u, 52u, 54u, 56u, 58u, 59u, 170u, 173u, 197u, 207u, 215u, 216u, 223u})
            if (op == o)
                return true;
        return false;
    };
    for (uint32_t op = 0; op <= 230; op++) {
        if (own_types(op))
            continue;
        SCOPED_TRACE(op);
        const lir_opcode_info *info = lir_opcode_get_info(op);
        ASSERT_NE(info, nullptr);
        // Variadic opcodes have no fixed count, and three operands are used for them.
        const uint32_t count = info->operands == LIR_VARIADIC ? 3 : info->operands;
        // Integer operations on integer lanes, the others on float lanes.
        bool integer = (op >= 11 && op <= 18) || op == 24 || (op >= 41 && op <= 47) || op == 50 ||
                       (op >= 97 && op <= 113) || (op >= 122 && op <= 126) || op == 136 || op == 139 || op == 143;
        const lir_type type = integer ? lir_type_make(LIR_TYPE_KIND_INT, 2, 4) : kF32x4;
        std::vector<lir_node *> p = params(std::vector<lir_type>(count, type));
        t_.missingEmitter = false;
        // The result is ignored; the flag below is what the test looks at.
        t_.translateNode(node(op, type, p));
        // The default list is the depth and stencil emission, which takes
        // no float vectors; its other operations are expanded earlier.
        bool default_list = op > 224;
        for (uint32_t d : {4u,   19u,  20u,  22u,  23u,  25u,  26u,  27u,  53u,  57u,  63u,  70u,  127u,
                           132u, 137u, 140u, 145u, 146u, 148u, 149u, 150u, 151u, 152u, 155u, 156u, 195u})
            default_list = default_list || op == d;
        // Equality checks both directions: an opcode of the list has to raise the flag, and one
        // outside it must not.
        EXPECT_EQ(t_.missingEmitter, default_list);
    }
}

} // namespace

namespace {

// The memory, resource, input and texture emitters and the addressing
// chain.
class ShaderOpTest : public EmitterTest {
  protected:
    // Makes the node without translating it, so the test can cache a value of its own for it or
    // emit it first.
    lir_node *address_of(lir_symbol *symbol, lir_type type = lir_type_make(LIR_TYPE_KIND_INT, 2, 1))
    {
        lir_node *n = node(CMPBE_OP_SYMBOL_ADDRESS, type, {});
        n->payload.symbol = symbol;
        return n;
    }
    // A node translated and cached, as the block walk would.
    llvm::Value *emit(lir_node *n)
    {
        // A failed node is not cached, so users of it fail in turn and find no null value in its
        // place.
        llvm::Value *v = t_.translateNode(n);
        if (v != nullptr)
            t_.cacheValue(n, v);
        return v;
    }
    // Gives null for a failed node and also for a result that is no call, so a null check covers
    // both.
    llvm::CallInst *call(lir_node *n) { return llvm::dyn_cast_or_null<llvm::CallInst>(emit(n)); }
    // An empty name for null or an indirect call lets a chain of casts be passed in directly; the
    // comparison then fails without a crash.
    static std::string callee(const llvm::CallInst *c)
    {
        return c != nullptr && c->getCalledFunction() != nullptr ? c->getCalledFunction()->getName().str() : "";
    }
    // Reads a constant argument. Anything else is reported, and all ones come back so that the
    // test can go on.
    static uint64_t word(const llvm::Value *v)
    {
        auto *k = llvm::dyn_cast_or_null<llvm::ConstantInt>(v);
        EXPECT_NE(k, nullptr) << (v != nullptr ? text(v) : "null");
        return k != nullptr ? k->getZExtValue() : ~uint64_t(0);
    }
    // Changes the current context's options, so it has to follow start and come before the nodes
    // it should affect.
    void features(uint32_t feature, bool on)
    {
        hwfeat_set_feature(context_->target->options->gpu.features, feature, on ? 1 : 0);
    }
    // A constant of the type whose lanes are the values.
    lir_node *lanes(lir_type type, std::vector<uint64_t> values)
    {
        // Starts from a zero constant and overwrites the lanes that are given; the others stay
        // zero.
        lir_node *k = lir_build_int_const_of_type(context_, block_, type, 0);
        const uint32_t bytes = lir_size_class_bytes(lir_type_get_element_size(type));
        // Copies the low bytes of each 64-bit value, which relies on a little-endian host.
        for (size_t i = 0; i < values.size(); i++)
            memcpy(k->payload.lanes + i * bytes, &values[i], bytes);
        emit(k);
        return k;
    }
    // The function made last by params, which is the one the builder is working in.
    std::string body() const { return ir(functions_.back()); }
};

const lir_type kI16 = lir_type_make(LIR_TYPE_KIND_INT, 1, 1);
const lir_type kI64 = lir_type_make(LIR_TYPE_KIND_INT, 3, 1);
const lir_type kI32x3 = lir_type_make(LIR_TYPE_KIND_INT, 2, 3);
const lir_type kI32x4 = lir_type_make(LIR_TYPE_KIND_INT, 2, 4);
const lir_type kF32x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 2);
const lir_type kF32x3 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 3);

// Emitters for image handles with packed coordinates, for element addresses, block copies and
// atomics. The vertex stage is used because its class number differs from that of fragment shaders
// for the first opcode.
TEST_F(ShaderOpTest, HandleCoordinatesCopiesAndAtomics)
{
    start(LIR_SHADER_VERTEX);
    // A 32-bit coordinate word has a zero high half; 64 bits split in two.
    std::vector<lir_node *> p = params({kI32, kI32, kI64, kF32x4});
    auto *read = call(node(184, kF32x4, {p[0], p[1]}));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(callee(read), "llvm.drovane.1509.v4f32");
    EXPECT_TRUE(llvm::isa<llvm::ConstantAggregateZero>(read->getArgOperand(1))) << text(read);
    EXPECT_EQ(word(read->getArgOperand(3)), 61u) << "vertex shaders without tables";
    auto *wide = call(node(208, kI32x4, {p[0], p[2]}));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(callee(wide), "llvm.drovane.1516.v4i32");
    auto *high = llvm::dyn_cast<llvm::ShuffleVectorInst>(wide->getArgOperand(1));
    ASSERT_NE(high, nullptr);
    // The upper half of the 64-bit coordinate supplies the second argument: lanes 2 and 3 of its
    // four parts.
    EXPECT_EQ(std::vector<int>(high->getShuffleMask().begin(), high->getShuffleMask().end()), (std::vector<int>{2, 3}));
    // Writes store through the element address.
    auto *store = call(node(192, kVoid, {p[0], p[1], p[3]}));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(callee(store), "llvm.drovane.1640.v4f32");
    // The address is computed by an intrinsic of its own, whose call is the second argument of the
    // store.
    EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(store->getArgOperand(1))), "llvm.drovane.1538");
    auto *element =
        llvm::dyn_cast_or_null<llvm::IntToPtrInst>(emit(node(196, lir_type_make_pointer(2, 7), {p[0], p[1]})));
    ASSERT_NE(element, nullptr);
    // The intrinsic's integer result becomes a byte pointer into address space 1, the one for
    // buffers.
    EXPECT_EQ(element->getType(), llvm::Type::getInt8PtrTy(*c_, 1));

    // A block copy: an i16 size becomes i32; volatile by either flag.
    const lir_type ptr7 = lir_type_make_pointer(3, 7);
    std::vector<lir_node *> q = params({ptr7, ptr7, kI16});
    // Volatility is given by constant operands, so zero and one are prepared once and reused.
    lir_node *off = lir_build_int_const(context_, block_, 0, 1, 2);
    lir_node *on = lir_build_int_const(context_, block_, 1, 1, 2);
    emit(off);
    emit(on);
    for (bool flagged : {false, true}) {
        // The operands are destination, source, size and two flags; the 8 is the alignment in the
        // payload.
        lir_node *copy = node(198, kVoid, {q[0], q[1], q[2], off, flagged ? on : off}, 8);
        // The same rounds switch the non-temporal mark, which lives in the payload and not in the
        // operands.
        copy->payload.imm.flags = flagged ? 1 : 0;
        auto *memcpy_call = llvm::dyn_cast_or_null<llvm::MemCpyInst>(emit(copy));
        ASSERT_NE(memcpy_call, nullptr);
        EXPECT_TRUE(memcpy_call->getLength()->getType()->isIntegerTy(32));
        EXPECT_TRUE(llvm::isa<llvm::ZExtInst>(memcpy_call->getLength()));
        EXPECT_EQ(memcpy_call->isVolatile(), flagged);
        EXPECT_EQ(memcpy_call->getDestAlign().valueOrOne().value(), 8u);
        EXPECT_EQ(memcpy_call->getMetadata(llvm::LLVMContext::MD_nontemporal) != nullptr, flagged);
    }

    // Atomics: 175 adds 1, 174 subtracts it; the others take operand 1.
    std::vector<lir_node *> a = params({ptr7, kI32, kF32});
    // The third value is a float for the exchange at the end; the table uses the first two.
    struct Case {
        uint32_t opcode;
        llvm::AtomicRMWInst::BinOp op;
    } cases[] = {
        {171, llvm::AtomicRMWInst::Add},  {172, llvm::AtomicRMWInst::And},  {174, llvm::AtomicRMWInst::Sub},
        {175, llvm::AtomicRMWInst::Add},  {176, llvm::AtomicRMWInst::Or},   {177, llvm::AtomicRMWInst::Max},
        {178, llvm::AtomicRMWInst::Min},  {179, llvm::AtomicRMWInst::Sub},  {180, llvm::AtomicRMWInst::UMax},
        {181, llvm::AtomicRMWInst::UMin}, {182, llvm::AtomicRMWInst::Xchg}, {183, llvm::AtomicRMWInst::Xor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        auto *rmw = llvm::dyn_cast_or_null<llvm::AtomicRMWInst>(emit(node(c.opcode, kI32, {a[0], a[1]})));
        ASSERT_NE(rmw, nullptr);
        EXPECT_EQ(rmw->getOperation(), c.op);
        EXPECT_EQ(rmw->getOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
        EXPECT_EQ(rmw->getSyncScopeID(), llvm::SyncScope::System);
        // The LIR pointer addresses bytes, so it has to be cast to the type of the value before
        // the atomic.
        EXPECT_EQ(rmw->getPointerOperand()->getType(), llvm::Type::getInt32PtrTy(*c_, 1));
        // These two count by one, and the operand that was passed along is not used.
        if (c.opcode == 174 || c.opcode == 175)
            EXPECT_EQ(word(rmw->getValOperand()), 1u);
        else
            EXPECT_EQ(rmw->getValOperand(), t_.cachedValue(a[1]));
    }
    // A float exchange goes through i32 both ways.
    auto *back = llvm::dyn_cast_or_null<llvm::BitCastInst>(emit(node(182, kF32, {a[0], a[2]})));
    ASSERT_NE(back, nullptr);
    // The exchange itself works on i32; the outer cast turns the old bits back into a float.
    EXPECT_TRUE(llvm::isa<llvm::AtomicRMWInst>(back->getOperand(0)));
    verify();
}

// A uniform read chooses its intrinsic by the symbol behind the handle. Two equal symbols are used
// that differ in one metadata flag.
TEST_F(ShaderOpTest, UniformReadsByTheirSymbol)
{
    start();
    lir_symbol *plain = lir_module_new_symbol(context_, "u", 9, 4, 4);
    lir_symbol *direct = lir_module_new_symbol(context_, "d", 9, 4, 4);
    ASSERT_TRUE(plain && direct);
    // This flag forbids the form that refers to the symbol, so the read has to go by the handle
    // alone.
    ASSERT_TRUE(lir_metadata_set_flag(direct->metadata, "disallow_rmu", true));
    // The pointer to a symbol needs a record to refer to. Which record it is plays no part in what
    // is checked.
    t_.symbolRecords[plain] = t_.viewportTransformSymbol();
    t_.symbolRecords[direct] = t_.viewportTransformSymbol();
    std::vector<lir_node *> p = params({kI32});
    for (lir_symbol *symbol : {plain, direct}) {
        lir_node *ref = node(CMPBE_OP_SYMBOL_POINTER, kI32, {});
        ref->payload.symbol = symbol;
        ASSERT_NE(emit(ref), nullptr);
        llvm::Value *v = emit(node(194, kBool, {ref, p[0]}));
        ASSERT_NE(v, nullptr);
        auto *compare = llvm::dyn_cast<llvm::ICmpInst>(v);
        ASSERT_NE(compare, nullptr) << text(v);
        // Booleans are read as 32-bit words and compared with zero, as for ordinary loads.
        EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::ICMP_NE);
        auto *read = llvm::dyn_cast<llvm::CallInst>(compare->getOperand(0));
        ASSERT_NE(read, nullptr);
        if (symbol == direct) {
            EXPECT_EQ(callee(read), "llvm.drovane.1518.i32");
            EXPECT_EQ(read->arg_size(), 3u);
        } else {
            EXPECT_EQ(callee(read), "llvm.drovane.1519.i32");
            // The form for symbols takes the symbol's metadata as an argument behind the other
            // three.
            EXPECT_TRUE(llvm::isa<llvm::MetadataAsValue>(read->getArgOperand(3)));
        }
        // Without resource tables the index argument is -1 in both forms.
        EXPECT_EQ(read->getArgOperand(2), llvm::ConstantInt::get(llvm::Type::getInt32Ty(*c_), -1, true));
    }
    // With resource tables: 62 for operation 74, else the symbol's index.
    features(HWFEAT_SHADER_RESOURCE_TABLES, true);
    lir_node *table = node(74, kI32, {p[0]});
    emit(table);
    auto *read = call(node(194, kF32x4, {table, p[0]}));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(callee(read), "llvm.drovane.1518.v4f32");
    EXPECT_EQ(word(read->getArgOperand(2)), 62u);
    // Set after the earlier reads, so a new reference is made and read once more.
    ASSERT_TRUE(lir_metadata_set_int(plain->metadata, "srt_index", 5));
    lir_node *ref = node(CMPBE_OP_SYMBOL_POINTER, kI32, {});
    ref->payload.symbol = plain;
    emit(ref);
    read = call(node(194, kF32, {ref, p[0]}));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(word(read->getArgOperand(2)), 5u);
    verify();
}

// The intrinsic for a symbol's address depends on its storage. Images and samplers give a small
// index, some built-ins have no address, and combined samplers on SPIR-V give a number known in
// advance.
TEST_F(ShaderOpTest, SymbolAddressesByStorageAndBuiltIn)
{
    start();
    lir_symbol *input = lir_module_new_symbol(context_, "in", 1, 16, 16);
    lir_symbol *image = lir_module_new_symbol(context_, "img", 3, 4, 4);
    lir_symbol *sampler = lir_module_new_symbol(context_, "smp", 4, 4, 4);
    lir_symbol *coord = lir_module_new_symbol(context_, "gl_FragCoord", 1, 16, 16);
    ASSERT_TRUE(input && image && sampler && coord);
    coord->semantics = 42;
    // The three ordinary symbols get a record to refer to. The built-in is left without, and its
    // address is still translated below.
    for (lir_symbol *s : {input, image, sampler})
        t_.symbolRecords[s] = t_.viewportTransformSymbol();
    params({});
    EXPECT_EQ(callee(call(address_of(input))), "llvm.drovane.1460");
    auto *index = llvm::dyn_cast_or_null<llvm::TruncInst>(emit(address_of(image, lir_type_make_pointer(1, 3))));
    ASSERT_NE(index, nullptr);
    // The pointer type has size class 1, so the 32-bit result of the intrinsic is cut to 16 bits.
    EXPECT_TRUE(index->getType()->isIntegerTy(16));
    EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(index->getOperand(0))), "llvm.drovane.1466");
    index = llvm::dyn_cast_or_null<llvm::TruncInst>(emit(address_of(sampler, lir_type_make_pointer(1, 4))));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(index->getOperand(0))), "llvm.drovane.1467");
    // A built-in read through its reference has no address of its own.
    EXPECT_TRUE(llvm::isa<llvm::UndefValue>(emit(address_of(coord))));
    // Address space 10: the location.
    lir_symbol *located = lir_module_new_symbol(context_, "loc", 1, 4, 4);
    ASSERT_NE(located, nullptr);
    // The location becomes the value itself, with no instruction in between.
    located->address = 0x24;
    EXPECT_EQ(word(emit(address_of(located, lir_type_make_pointer(2, 10)))), 0x24u);
    verify();

    // A SPIR-V combined image sampler is its sampler address, or 4 with
    // resource tables on ESSL-on-SPIR-V.
    start(LIR_SHADER_FRAGMENT, true);
    lir_symbol *combined = lir_module_new_symbol(context_, "cis", 4, 4, 4);
    ASSERT_NE(combined, nullptr);
    ASSERT_TRUE(lir_metadata_set_flag(combined->metadata, "gfx.is_combined_image_sampler", true));
    // The address key is what the constant 9 below comes from, so no call is needed.
    ASSERT_TRUE(lir_metadata_set_int(combined->metadata, "gfx.sampler_address", 9));
    params({});
    EXPECT_EQ(word(emit(address_of(combined, lir_type_make_pointer(1, 4)))), 9u);
    features(HWFEAT_SHADER_RESOURCE_TABLES, true);
    context_->target->options->essl_on_spirv = 1;
    // The table index takes the place of the sampler address although the key is still set.
    EXPECT_EQ(word(emit(address_of(combined, lir_type_make_pointer(1, 4)))), 4u);
    verify();
}

// The instance index is a sum of the intrinsic's instance number and a base word from a built-in
// buffer. The rest checks how attribute reads and varying writes choose their arguments.
TEST_F(ShaderOpTest, AttributeReadsAndVaryingWrites)
{
    for (bool tables : {false, true}) {
        SCOPED_TRACE(tables);
        start(LIR_SHADER_VERTEX);
        features(HWFEAT_SHADER_RESOURCE_TABLES, tables);
        lir_symbol *instance = lir_module_new_symbol(context_, "gl_InstanceIndex", 1, 4, 4);
        ASSERT_NE(instance, nullptr);
        // The semantics code makes this a built-in, so reading it does not go through the
        // attribute intrinsics.
        instance->semantics = 31;
        params({});
        lir_node *ref = address_of(instance);
        emit(ref);
        auto *sum = llvm::dyn_cast_or_null<llvm::BinaryOperator>(emit(node(201, kI32, {ref})));
        ASSERT_NE(sum, nullptr);
        EXPECT_EQ(sum->getOpcode(), llvm::Instruction::Add);
        EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(sum->getOperand(0))), "llvm.drovane.1468");
        // The second summand is the base, read from byte offset 84 in either form.
        auto *word_read = llvm::dyn_cast<llvm::CallInst>(sum->getOperand(1));
        ASSERT_NE(word_read, nullptr);
        EXPECT_EQ(callee(word_read), "llvm.drovane.1518.i32");
        if (tables) {
            // With tables: table index, zero and the byte offset.
            EXPECT_EQ(word(word_read->getArgOperand(0)), 2u);
            EXPECT_EQ(word(word_read->getArgOperand(1)), 0u);
            EXPECT_EQ(word(word_read->getArgOperand(2)), 84u);
        } else {
            // Without tables the buffer's address comes from a call, the offset moves to the
            // second place, and the index is -1.
            EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(word_read->getArgOperand(0))), "llvm.drovane.1461");
            EXPECT_EQ(word(word_read->getArgOperand(1)), 84u);
            EXPECT_EQ(word_read->getArgOperand(2), llvm::ConstantInt::get(llvm::Type::getInt32Ty(*c_), -1, true));
        }
        verify();
    }

    start(LIR_SHADER_VERTEX);
    lir_symbol *attribute = lir_module_new_symbol(context_, "a", 1, 16, 16);
    ASSERT_NE(attribute, nullptr);
    // An ordinary attribute, so its address and its reads need a record.
    t_.symbolRecords[attribute] = t_.viewportTransformSymbol();
    std::vector<lir_node *> p = params({kI32, kF32x4});
    lir_node *ref = address_of(attribute);
    emit(ref);
    // Plain reads take the vertex and instance; indexed ones operand 1.
    auto *plain = call(node(188, kF32x4, {ref}));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(callee(plain), "llvm.drovane.1507.v4f32");
    // Neither number was an operand of the node; the emitter adds both calls itself.
    EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(plain->getArgOperand(0))), "llvm.drovane.1480");
    EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(plain->getArgOperand(1))), "llvm.drovane.1468");
    EXPECT_EQ(word(plain->getArgOperand(3)), 61u) << "a stage input without tables";
    auto *indexed = call(node(211, kI32x4, {ref, p[0]}));
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(callee(indexed), "llvm.drovane.1515.v4i32");
    EXPECT_EQ(indexed->getArgOperand(0), t_.cachedValue(p[0]));
    // The indexed form takes its vertex from the operand and zero for the instance.
    EXPECT_EQ(word(indexed->getArgOperand(1)), 0u);
    // Varying writes: address then store; 223 data is the viewport write.
    auto *write = call(node(190, kVoid, {ref, p[1]}));
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(callee(write), "llvm.drovane.1640.v4f32");
    // The store's second argument is the address of the varying, computed by the call before it.
    auto *slot = llvm::dyn_cast<llvm::CallInst>(write->getArgOperand(1));
    EXPECT_EQ(callee(slot), "llvm.drovane.1534");
    EXPECT_EQ(word(slot->getArgOperand(3)), 0xFFFFFFFFu) << "a stage output without tables";
    lir_node *position = node(223, kF32x4, {p[1]});
    // Emitting the node gives back the position's own value, so the write recognises it by the LIR
    // opcode of its data operand.
    emit(position);
    auto *viewport = call(node(190, kVoid, {ref, position}));
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(callee(viewport), "llvm.drovane.1658");
    // This form goes without an address, and a null pointer fills the argument.
    EXPECT_TRUE(llvm::isa<llvm::ConstantPointerNull>(viewport->getArgOperand(1)));
    auto *indexed_write = call(node(213, kVoid, {ref, p[0], node(60, kI32x4, {})}));
    // The undefined value was made but not emitted, so nothing is cached for it.
    EXPECT_EQ(indexed_write, nullptr) << "operand 2 has no value yet";
    verify();

    // The index buffer on a GPU with issue 14 is read whole.
    start(LIR_SHADER_VERTEX);
    context_->target->options->gpu.gpu_id = 0x0c0000;
    // Makes sure the GPU id chosen here really has the issue, as the test would otherwise check
    // the ordinary path.
    ASSERT_NE(hwfeat_gpu_has_issue(0x0c0000, 14), 0);
    lir_symbol *indices = lir_module_new_symbol(context_, "gl_vexa_IndexBuffer", 1, 16, 16);
    ASSERT_NE(indices, nullptr);
    // Together with the issue, this semantics code selects the path that reads the buffer whole.
    indices->semantics = 62;
    t_.symbolRecords[indices] = t_.viewportTransformSymbol();
    params({});
    lir_node *buffer = address_of(indices);
    emit(buffer);
    auto *lane0 = llvm::dyn_cast_or_null<llvm::ExtractElementInst>(emit(node(210, kI32, {buffer})));
    // A single lane is taken out of the whole vector, and three lanes come out through a shuffle
    // below.
    ASSERT_NE(lane0, nullptr);
    auto *whole = llvm::dyn_cast<llvm::CallInst>(lane0->getVectorOperand());
    EXPECT_EQ(callee(whole), "llvm.drovane.1624");
    EXPECT_EQ(whole->arg_size(), 3u);
    auto *leading = llvm::dyn_cast_or_null<llvm::ShuffleVectorInst>(emit(node(188, kI32x3, {buffer})));
    ASSERT_NE(leading, nullptr);
    EXPECT_EQ(std::vector<int>(leading->getShuffleMask().begin(), leading->getShuffleMask().end()),
              (std::vector<int>{0, 1, 2}));
    verify();
}

// The number of the render target, the lane type and the immediate select the read intrinsic. The
// last part checks when a read of another target may be fused.
TEST_F(ShaderOpTest, RenderTargetReadsAndWrites)
{
    // 255 and 254 select intrinsics of their own; the last two rows share target and type and
    // differ in the immediate.
    struct Case {
        uint32_t target;
        lir_type type;
        uint32_t immediate;
        const char *name;
    } cases[] = {
        {255, kF32, 0, "llvm.drovane.1513.f32"},   {254, kI32, 0, "llvm.drovane.1511.i32"},
        {0, kF32x4, 1, "llvm.drovane.1512.v4f32"}, {1, kI32x4, 1, "llvm.drovane.1635.v4i32"},
        {1, kI32x4, 0, "llvm.drovane.1512.v4i32"},
    };
    start();
    std::vector<lir_node *> p = params({kI32, kI32, kI32});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The target has to be a constant with a value for the emitter to tell the special numbers
        // apart.
        lir_node *target = lir_build_int_const(context_, block_, c.target, 1, 2);
        emit(target);
        auto *read = call(node(193, c.type, {target, p[0], p[1], p[2]}, c.immediate));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(callee(read), c.name);
        // With these small immediates no scope is attached, in contrast to the 0x100 below.
        EXPECT_EQ(read->getMetadata(llvm::LLVMContext::MD_alias_scope), nullptr);
    }
    // The packed location of a run-time target and sample.
    auto *read = call(node(193, kF32x4, {p[0], p[1], p[2], p[2]}, 0x100));
    ASSERT_NE(read, nullptr);
    auto *location = llvm::dyn_cast<llvm::BinaryOperator>(read->getArgOperand(0));
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->getOperand(1), t_.cachedValue(p[1]));
    // The mask prints as a signed number: -16777216 is 0xff000000, the top byte of the word.
    EXPECT_NE(text(location->getOperand(0)).find("-16777216"), std::string::npos) << text(location->getOperand(0));
    EXPECT_NE(read->getMetadata(llvm::LLVMContext::MD_alias_scope), nullptr) << "the dependency slot scope";
    std::vector<lir_node *> w = params({kI32, kI32, kI32, kF32x4});
    auto *write = call(node(206, kVoid, {w[0], w[1], w[2], w[2], w[3]}));
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(callee(write), "llvm.drovane.1642.v4f32");
    // The value to be written moves from the last operand to the first argument.
    EXPECT_EQ(write->getArgOperand(0), t_.cachedValue(w[3]));
    verify();

    // The fused read needs all six conditions.
    for (uint32_t dropped = 0; dropped <= 6; dropped++) {
        SCOPED_TRACE(dropped);
        start(LIR_SHADER_FRAGMENT, dropped != 5);
        features(HWFEAT_SUBPASS_FUSION, dropped != 1);
        context_->target->options->improved_subpass_fusion = dropped != 3 ? 1 : 0;
        // The mask has one bit per target. Target 2 is bit 2, so a mask of 4 says that it is
        // written, while 1 leaves it alone.
        ASSERT_TRUE(lir_metadata_set_int(context_->module->metadata, "gfx.written_resources", dropped == 6 ? 4 : 1));
        std::vector<lir_node *> q = params({kI32, kI32, kI32});
        lir_node *target = dropped == 2 ? q[0] : lir_build_int_const(context_, block_, dropped == 4 ? 255 : 2, 1, 2);
        emit(target);
        auto *fused = call(node(193, kF32x4, {target, q[0], q[1], q[2]}, 0));
        ASSERT_NE(fused, nullptr);
        // Round 4 uses target 255, which has an intrinsic of its own even without fusion.
        const char *expect = dropped == 0   ? "llvm.drovane.1514.v4f32"
                             : dropped == 4 ? "llvm.drovane.1513.v4f32"
                                            : "llvm.drovane.1512.v4f32";
        EXPECT_EQ(callee(fused), expect);
        verify();
    }
}

// Reading gl_FragCoord adds half a pixel and, on GLES, an offset from a built-in uniform that the
// first read enters in the module. The other built-ins of the fragment stage follow.
TEST_F(ShaderOpTest, FragmentCoordinatesAndPointCoordinates)
{
    start();
    // With the HAL option the built-in uniform has a fixed address, which is checked below.
    context_->target->options->gfx_hal = 1;
    lir_symbol *coord = lir_module_new_symbol(context_, "gl_FragCoord", 1, 16, 16);
    ASSERT_NE(coord, nullptr);
    coord->semantics = 42;
    params({});
    lir_node *ref = address_of(coord);
    emit(ref);
    lir_node *flags = lir_build_int_const(context_, block_, 0, 1, 2);
    emit(flags);
    llvm::Value *x = emit(node(185, kF32, {ref, flags}));
    ASSERT_NE(x, nullptr);
    // The entry was not there before; reading the coordinate created it.
    const vexa::VexaSymbol *offset = SymbolRecord(module_, "gl_vexa_FragCoordOffset");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->address, 0x90050u);
    // Two floats of 4 bytes each, in line with the vector size and stride checked further down.
    EXPECT_EQ(offset->symd->size, 8u);
    EXPECT_EQ(offset->symd->alignment, 4u);
    EXPECT_EQ(offset->symd->srt_index, 0u);
    EXPECT_EQ(offset->semantics, 29u);
    ASSERT_NE(offset->type.tpge, nullptr);
    EXPECT_EQ(offset->type.tpge->vector_size, 2u);
    EXPECT_EQ(offset->type.tpge->stride, 8u);
    // One lane: the x of the pixel centre plus the offset.
    auto *lane = llvm::dyn_cast<llvm::ExtractElementInst>(x);
    // The pair is computed as a vector even for one lane, and the x is taken out at the end.
    ASSERT_NE(lane, nullptr);
    // The steps lie in the middle of the computation, so they are looked for in the text and not
    // through the result.
    const std::string all = body();
    EXPECT_NE(all.find("fadd <2 x float> %"), std::string::npos) << all;
    EXPECT_NE(all.find("<float 5.000000e-01, float 5.000000e-01>"), std::string::npos) << all;
    EXPECT_NE(all.find("@llvm.drovane.1519.v2f32"), std::string::npos) << all;
    EXPECT_NE(all.find("@llvm.drovane.1649.v2f32.v2i32"), std::string::npos) << all;
    // A second read reuses the entry; four lanes take z and w at the centre.
    const unsigned before = module_->getNamedMetadata("symbols")->getNumOperands();
    llvm::Value *xyzw = emit(node(185, kF32x4, {ref, flags}));
    ASSERT_NE(xyzw, nullptr);
    // An unchanged count shows that the second read found the entry by its name.
    EXPECT_EQ(module_->getNamedMetadata("symbols")->getNumOperands(), before);
    auto *w = llvm::dyn_cast<llvm::InsertElementInst>(xyzw);
    ASSERT_NE(w, nullptr);
    auto *component = llvm::dyn_cast<llvm::CallInst>(w->getOperand(1));
    // The last lane inserted is w, which comes from a call of its own with field 1 in bit 16.
    EXPECT_EQ(callee(component), "llvm.drovane.1528.f32");
    EXPECT_EQ(word(component->getArgOperand(0)), 1u << 16);
    // Per-sample: the position table indexed by the sample.
    lir_node *sample = lir_build_int_const(context_, block_, 0x20, 1, 2);
    emit(sample);
    ASSERT_NE(emit(node(185, kF32x2, {ref, sample})), nullptr);
    // Bit 0x20 asks for the position of the sample, for which the sample number has to be read.
    EXPECT_NE(body().find("@llvm.drovane.1477()"), std::string::npos);
    // Front-facing is the negated low flag bit.
    lir_symbol *facing = lir_module_new_symbol(context_, "gl_FrontFacing", 1, 4, 4);
    ASSERT_NE(facing, nullptr);
    facing->semantics = 39;
    lir_node *facing_ref = address_of(facing);
    emit(facing_ref);
    auto *negated = llvm::dyn_cast_or_null<llvm::BinaryOperator>(emit(node(185, kBool, {facing_ref, flags})));
    ASSERT_NE(negated, nullptr);
    // An exclusive or with true is how LLVM writes the complement of a boolean.
    EXPECT_EQ(negated->getOpcode(), llvm::Instruction::Xor);
    // A half point coordinate.
    lir_symbol *point = lir_module_new_symbol(context_, "gl_PointCoord", 1, 8, 8);
    ASSERT_NE(point, nullptr);
    point->semantics = 41;
    lir_node *point_ref = address_of(point);
    emit(point_ref);
    llvm::Value *half = emit(node(185, kF16x2, {point_ref, flags}));
    ASSERT_NE(half, nullptr);
    // The coordinate is asked for in 16 bits, so the emitter has to bring its result to that type.
    EXPECT_EQ(half->getType(), t_.mappedType(kF16x2));
    verify();

    // SPIR-V adds no offset.
    start(LIR_SHADER_FRAGMENT, true);
    lir_symbol *spirv_coord = lir_module_new_symbol(context_, "gl_FragCoord", 1, 16, 16);
    ASSERT_NE(spirv_coord, nullptr);
    spirv_coord->semantics = 42;
    params({});
    lir_node *spirv_ref = address_of(spirv_coord);
    emit(spirv_ref);
    lir_node *none = lir_build_int_const(context_, block_, 0, 1, 2);
    emit(none);
    ASSERT_NE(emit(node(185, kF32x2, {spirv_ref, none})), nullptr);
    // No entry in the module means that the offset was not read either.
    EXPECT_EQ(SymbolRecord(module_, "gl_vexa_FragCoordOffset"), nullptr);
    verify();
}

// The flags are a constant operand. They choose the intrinsic and, for the interpolated reads, the
// control word in its first argument.
TEST_F(ShaderOpTest, VaryingAndFlatReadsByFlags)
{
    start();
    lir_symbol *varying = lir_module_new_symbol(context_, "v", 1, 16, 16);
    ASSERT_NE(varying, nullptr);
    t_.symbolRecords[varying] = t_.viewportTransformSymbol();
    params({});
    lir_node *ref = address_of(varying);
    emit(ref);
    // Bit 0x10 clears the field in bit 16. Bit 0x20 sets mode 1 and bit 0x40 mode 2; with both, as
    // in 0x60, the mode is 1. Bit 0x08 leads to another intrinsic.
    struct Case {
        uint32_t opcode;
        uint32_t flags;
        lir_type type;
        const char *name;
        uint64_t control;
    } cases[] = {
        {185, 0, kF32x4, "llvm.drovane.1523.v4f32", 1u << 16},
        {185, 0x10, kF32x4, "llvm.drovane.1523.v4f32", 0},
        {185, 0x20, kF32x4, "llvm.drovane.1520.v4f32", 1u << 16 | 1},
        {185, 0x50, kF32x4, "llvm.drovane.1520.v4f32", 2},
        {185, 0x60, kF32x4, "llvm.drovane.1520.v4f32", 1u << 16 | 1},
        {185, 0x08, kF32x4, "llvm.drovane.1525.v4f32", 0},
        {200, 0, kI32x4, "llvm.drovane.1525.v4i32", 0},
        {209, 0, kI32x4, "llvm.drovane.1529.v4i32", 0},
        {209, 0, lir_type_make(LIR_TYPE_KIND_INT, 1, 2), "llvm.drovane.1529.v2i32", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << c.flags);
        lir_node *flags = lir_build_int_const(context_, block_, c.flags, 1, 2);
        emit(flags);
        llvm::Value *v = emit(node(c.opcode, c.type, {ref, flags}));
        ASSERT_NE(v, nullptr);
        // The check on the type covers the 16-bit row, where the read itself gives 32-bit lanes.
        EXPECT_EQ(v->getType(), t_.mappedType(c.type));
        auto *read = llvm::dyn_cast<llvm::CallInst>(v);
        // In that row the result is a truncation, and the call is its operand.
        if (read == nullptr)
            read = llvm::dyn_cast<llvm::CallInst>(llvm::cast<llvm::TruncInst>(v)->getOperand(0));
        EXPECT_EQ(callee(read), c.name);
        EXPECT_EQ(word(read->getArgOperand(0)), c.control);
    }
    verify();
}

// On a GPU with the issue, a workgroup dimension of size 1 takes its identifier from another
// intrinsic than a larger dimension. The second half repeats the read without sizes.
TEST_F(ShaderOpTest, InvocationIdentifiersAndJumps)
{
    start(LIR_SHADER_COMPUTE);
    context_->target->options->gpu.gpu_id = 0x0c0000;
    // Confirms that the id chosen above has the issue that this path depends on.
    ASSERT_NE(hwfeat_gpu_has_issue(0x0c0000, 10), 0);
    // x and z have size 1 and y has 8, so just the middle lane should use the ordinary intrinsic.
    ASSERT_TRUE(lir_metadata_set_int(context_->module->metadata, "workgroup_size.x", 1));
    ASSERT_TRUE(lir_metadata_set_int(context_->module->metadata, "workgroup_size.y", 8));
    ASSERT_TRUE(lir_metadata_set_int(context_->module->metadata, "workgroup_size.z", 1));
    params({});
    // Walks back through the insertions, last lane first, and puts each name in front, so the list
    // ends up in lane order.
    auto lanes_of = [this](llvm::Value *v) {
        std::vector<std::string> names;
        while (auto *insert = llvm::dyn_cast_or_null<llvm::InsertElementInst>(v)) {
            names.insert(names.begin(), callee(llvm::dyn_cast<llvm::CallInst>(insert->getOperand(1))));
            v = insert->getOperand(0);
        }
        return names;
    };
    EXPECT_EQ(lanes_of(emit(node(222, kI32x3, {}))),
              (std::vector<std::string>{"llvm.drovane.1481", "llvm.drovane.1465", "llvm.drovane.1481"}));
    EXPECT_EQ(lanes_of(emit(node(221, kI32x3, {}))),
              (std::vector<std::string>{"llvm.drovane.1481", "llvm.drovane.1481", "llvm.drovane.1481"}));
    auto *local = llvm::dyn_cast_or_null<llvm::ZExtInst>(emit(node(220, kI32x3, {})));
    // The local identifier is read in narrower lanes and widened with zeros.
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->getType(), t_.mappedType(kI32x3));
    verify();

    start(LIR_SHADER_COMPUTE);
    params({});
    EXPECT_EQ(lanes_of(emit(node(222, kI32x3, {}))),
              (std::vector<std::string>{"llvm.drovane.1465", "llvm.drovane.1465", "llvm.drovane.1465"}));
    std::vector<lir_node *> p = params({kI32x4, kI32});
    auto *jump = call(node(28, kVoid, {p[0], p[1]}));
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(callee(jump).rfind("llvm.drovane.1505.", 0), 0u) << callee(jump);
    // The jump does not come back, and the attribute lets LLVM know.
    EXPECT_TRUE(jump->hasFnAttr(llvm::Attribute::NoReturn));
    // The second argument of the jump has become a 64-bit integer, although the operands were
    // 32-bit values.
    EXPECT_TRUE(jump->getArgOperand(1)->getType()->isIntegerTy(64));
    verify();
}

// Checks the arguments of the sampling calls and the word that describes them. Most calls vary one
// operand or field against the plain two-dimensional sample that comes first.
TEST_F(ShaderOpTest, TextureArgumentsAndParameters)
{
    // Fills the payload fields that matter here and leaves the rest at zero. Gives null when the
    // result is no call.
    auto texture = [this](uint32_t opcode, lir_type type, uint32_t code, uint32_t lod, std::vector<lir_node *> ops,
                          uint32_t dims = 0) {
        lir_node *n = node(opcode, type, ops);
        n->payload.tex.w[0] = dims;
        n->payload.tex.w[1] = lod;
        n->payload.tex.w[4] = code;
        return call(n);
    };
    // The third argument packs kind, dimensions, level mode, format and table indices into one
    // constant.
    auto params_of = [](const llvm::CallInst *c) {
        return c != nullptr ? llvm::cast<llvm::ConstantInt>(c->getArgOperand(2))->getZExtValue() : 0;
    };
    start();
    std::vector<lir_node *> p = params({kI32, kI32, kF32x2, kF32, kF32});
    lir_node *zero = lir_build_float_const(context_, block_, 1, 2, 0.0);
    // A zero of 64 bits is how a node says that it has no texel offsets.
    lir_node *no_offsets = lir_build_int_const(context_, block_, 0, 3, 1);
    emit(zero);
    emit(no_offsets);
    // sampler2D with a zero level (LOD mode 6): four arguments, both table
    // indices -1.
    auto *sample = texture(165, kF32x4, 5, 0, {p[0], p[1], p[2], zero, no_offsets, zero});
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(callee(sample), "llvm.drovane.1646.v4f32.f32");
    EXPECT_EQ(sample->arg_size(), 5u) << "four arguments and the descriptor";
    // The two handles change places: LIR operand 1 comes first and operand 0 last.
    EXPECT_EQ(sample->getArgOperand(3), t_.cachedValue(p[1]));
    EXPECT_EQ(sample->getArgOperand(4), t_.cachedValue(p[0]));
    // The expected word is built with the same packing function, so a failure points at a field
    // and not at the layout of the bits.
    vexa::VexaTextureParams expect{};
    expect.Kind = 7;
    expect.Dimensions = 2;
    expect.LodMode = 6;
    expect.Format = 4;
    expect.SamplerIndex = -1;
    expect.TextureIndex = -1;
    EXPECT_EQ(params_of(sample), vexa::vexa_texture_descriptor_pack(expect));
    // Builder flags would be allowed on a call that returns floats, so their absence is checked.
    EXPECT_FALSE(sample->getFastMathFlags().any());
    // A scalar coordinate goes in twice.
    auto *buffer = texture(165, kF32x4, 86, 6, {p[0], p[1], p[3], zero, no_offsets, zero});
    ASSERT_NE(buffer, nullptr);
    // The call has two places for coordinates and the operand fills both.
    EXPECT_EQ(buffer->getArgOperand(0), t_.cachedValue(p[3]));
    EXPECT_EQ(buffer->getArgOperand(1), t_.cachedValue(p[3]));
    // A bias of a plain sample (selector 0, kind 7) is appended: mode 5,
    // the converting intrinsic.
    auto *biased = texture(165, kF32x4, 5, 0, {p[0], p[1], p[2], p[4], no_offsets, zero});
    ASSERT_NE(biased, nullptr);
    EXPECT_EQ(callee(biased), "llvm.drovane.1647.v4f32.f32");
    // The bias is an extra argument behind the handles, at index 5.
    EXPECT_EQ(biased->getArgOperand(5), t_.cachedValue(p[4]));
    // A zero bias in a fragment shader with immediate 1: mode 7.
    auto *implicit = texture(165, kF32x4, 5, 0, {p[0], p[1], p[2], zero, no_offsets, zero}, 1);
    ASSERT_NE(implicit, nullptr);
    // Bits 20 to 22 of the word hold the level mode.
    EXPECT_EQ((params_of(implicit) >> 20) & 7u, 7u);
    // Offsets (1, -1) pack to 0xFF01 and set the multisample flag.
    const lir_type i16x3 = lir_type_make(LIR_TYPE_KIND_INT, 1, 3);
    // The lanes are 16-bit, so 0xffff is -1. Packing keeps 8 bits of each: 0x01 in the low byte
    // and 0xff above it.
    lir_node *offsets = lanes(i16x3, {1, 0xffff, 0});
    auto *offset = texture(165, kF32x4, 5, 6, {p[0], p[1], p[2], zero, offsets, zero});
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(word(offset->getArgOperand(offset->arg_size() - 1)), 0xFF01u);
    // Bit 15 tells the call that an offset argument is present.
    EXPECT_EQ((params_of(offset) >> 15) & 1u, 1u);
    // A 16-bit signed integer texture uses format 13.
    lir_node *int_read = node(165, lir_type_make(LIR_TYPE_KIND_INT, 1, 4), {p[0], p[1], p[2], zero, no_offsets, zero});
    // Set by hand, because the helper above returns null for anything but a call, and this result
    // is a cast.
    int_read->payload.tex.w[1] = 6;
    int_read->payload.tex.w[4] = 35;
    auto *cast = llvm::dyn_cast_or_null<llvm::BitCastInst>(emit(int_read));
    ASSERT_NE(cast, nullptr) << "the half lanes reinterpreted";
    auto *ints = llvm::dyn_cast<llvm::CallInst>(cast->getOperand(0));
    ASSERT_NE(ints, nullptr);
    // Bits 24 to 27 of the word hold the format.
    EXPECT_EQ((params_of(ints) >> 24) & 15u, 13u);
    EXPECT_EQ(callee(ints), "llvm.drovane.1646.v4f16.f32");
    verify();

    // A float layer on Drovane hardware: rounded on GLES, converted by
    // 1446 on SPIR-V; tables give the symbols' indices.
    for (bool spirv : {false, true}) {
        SCOPED_TRACE(spirv);
        start(LIR_SHADER_FRAGMENT, spirv);
        // Changes how the layer is converted, and is set explicitly since the default GPU id does
        // not decide it here.
        features(HWFEAT_FAMILY_DROVANE, true);
        features(HWFEAT_SHADER_RESOURCE_TABLES, true);
        std::vector<lir_node *> q = params({kI32, kI32, kF32x4});
        lir_node *none = lir_build_float_const(context_, block_, 1, 2, 0.0);
        lir_node *still = lir_build_int_const(context_, block_, 0, 3, 1);
        emit(none);
        emit(still);
        auto *layered = texture(165, kF32x4, 29, 6, {q[0], q[1], q[2], none, still, none});
        ASSERT_NE(layered, nullptr);
        // The layer is the last argument, behind coordinates and handles.
        llvm::Value *layer = layered->getArgOperand(layered->arg_size() - 1);
        if (spirv) {
            EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(layer)), "llvm.drovane.1446.i32.f32");
        } else {
            auto *rounded = llvm::dyn_cast<llvm::FPToUIInst>(layer);
            ASSERT_NE(rounded, nullptr) << text(layer);
            // Rounds by adding a half and cutting off: a layer of 2.6 becomes 3.1 and then 3.
            auto *plus = llvm::dyn_cast<llvm::BinaryOperator>(rounded->getOperand(0));
            ASSERT_NE(plus, nullptr);
            EXPECT_EQ(plus->getOpcode(), llvm::Instruction::FAdd);
            EXPECT_EQ(text(plus->getOperand(1)), "float 5.000000e-01");
        }
        const uint64_t packed = params_of(layered);
        EXPECT_EQ((packed >> 17) & 1u, 1u) << "array";
        // The handles are plain parameters, so no symbol supplies an index, and the low six bits
        // get the default for samplers and the next six the one for textures.
        EXPECT_EQ(packed & 0x3Fu, 4u) << "no sampler symbol";
        EXPECT_EQ((packed >> 6) & 0x3Fu, 3u) << "no texture symbol";
        verify();
    }
}

// The chain turns a list of indices into a byte offset by walking the type records from the
// outside in. Constant indices fold, so the whole address can be compared as a number.
TEST_F(ShaderOpTest, TheAddressingChainFollowsTheTypeRecords)
{
    start();
    // struct { vec4 a; float b[3]; } s[2]: stride 32, member b at 16,
    // elements of b 4 apart.
    cmpbe_chunk_TYPE vec4{};
    cmpbe_chunk_TPGE vec4_generic{};
    vec4_generic.vector_size = 4;
    vec4_generic.scalar_size = 2;
    vec4_generic.stride = 16;
    vec4.tpge = &vec4_generic;
    cmpbe_chunk_TYPE scalar{};
    cmpbe_chunk_TPGE scalar_generic{};
    scalar_generic.vector_size = 1;
    scalar_generic.scalar_size = 2;
    scalar_generic.stride = 4;
    scalar.tpge = &scalar_generic;
    // Only array size and element type are given; the step between elements comes from the
    // element's own stride.
    cmpbe_chunk_TPAR floats{};
    floats.array_size = 3;
    floats.element_type = scalar;
    cmpbe_chunk_TYPE b_type{};
    b_type.tpar = &floats;
    // An index into a structure picks a member and adds that member's offset, so no multiplication
    // is involved.
    cmpbe_chunk_TPSE members[2]{};
    members[0].offset = 0;
    members[0].type = vec4;
    members[1].offset = 16;
    members[1].type = b_type;
    cmpbe_chunk_TPST record{};
    // The step of the outer array, larger than the 16 + 12 bytes that the members take.
    record.stride = 32;
    record.nof_members = 2;
    record.tpse = members;
    cmpbe_chunk_TYPE element{};
    element.tpst = &record;
    cmpbe_chunk_TPAR outer{};
    outer.array_size = 2;
    outer.element_type = element;
    cmpbe_chunk_TYPE whole{};
    whole.tpar = &outer;

    lir_symbol *symbol = lir_module_new_symbol(context_, "s", 1, 64, 16);
    ASSERT_NE(symbol, nullptr);
    symbol->type_desc = &whole;
    params({});
    // A round number as base makes the offset easy to see in the result.
    lir_node *base = lir_build_int_const(context_, block_, 0x100, 1, 2);
    emit(base);
    // The chain starts from the symbol's address, here a constant.
    lir_node *root = address_of(symbol);
    // Giving the symbol's address a constant value lets the whole sum fold.
    t_.cacheValue(root, t_.cachedValue(base));
    // An index node with its value already cached.
    auto k = [this](uint64_t v) {
        lir_node *n = lir_build_int_const(context_, block_, v, 1, 2);
        emit(n);
        return n;
    };
    lir_node *chain = node(55, kI32, {root, k(1), k(1), k(2)});
    // Element 1 adds 32, member 1 adds 16 and element 2 of b adds 2 * 4 = 8, so the sum is 0x138.
    EXPECT_EQ(word(emit(chain)), 0x100u + 32 + 16 + 8);
    // A run-time index multiplies by the stride.
    std::vector<lir_node *> p = params({kI32});
    // The first index is an argument, so the step by 32 has to show up as an instruction.
    llvm::Value *dynamic = emit(node(55, kI32, {root, p[0], k(0)}));
    ASSERT_NE(dynamic, nullptr);
    EXPECT_NE(body().find("mul i32 %0, 32"), std::string::npos) << body();
    // A view-dependent symbol under MultiviewIDVS skips its first level.
    features(HWFEAT_MULTIVIEW_IDVS, true);
    ASSERT_TRUE(lir_metadata_set_flag(symbol->metadata, "gfx.is_view_dependent", true));
    // The same indices as before, but the first one adds nothing: 0x100 + 16 + 8 = 0x118.
    EXPECT_EQ(word(emit(node(55, kI32, {root, k(1), k(1), k(2)}))), 0x100u + 16 + 8);
    // A member number past the structure's end has no address.
    features(HWFEAT_MULTIVIEW_IDVS, false);
    // Feature off again, so all the indices count. The structure has 2 members and the index asks
    // for number 5.
    EXPECT_EQ(emit(node(55, kI32, {root, k(0), k(5)})), nullptr);
    // The type records are locals of this test, and the context is destroyed after them.
    symbol->type_desc = nullptr;
    verify();
}

} // namespace

namespace {

// Puts the parts of the earlier tests together in one function and sends it through the pass, so
// that nodes receive their operands from the block walk and not from values cached by hand.
TEST_F(Lir2LlvmTest, AShaderOfInputsAndTexturesTranslatesWhole)
{
    // main returns twice texture(s, gl_FragCoord.xy): every node gets its
    // IR, and the module verifies.
    lir_context *context = make(LIR_SHADER_FRAGMENT);
    const lir_type f32x4 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 4);
    const lir_type f32x2 = lir_type_make(LIR_TYPE_KIND_FLOAT, 2, 2);
    lir_symbol *coord = lir_module_new_symbol(context, "gl_FragCoord", 1, 16, 16);
    ASSERT_NE(coord, nullptr);
    // The code that makes the emitters treat this input as the fragment position.
    coord->semantics = 42;
    lir_function *f = lir_module_add_function(context, 1, &f32x4, "main", 1, 0, nullptr);
    ASSERT_NE(f, nullptr);
    FunctionBuilder fb{context, f};
    lir_block *b = fb.block();
    lir_node *ref = fb.node(b, CMPBE_OP_SYMBOL_ADDRESS, kI32);
    ref->payload.symbol = coord;
    lir_node *flags = lir_build_int_const(context, b, 0, 1, 2);
    lir_node *position = fb.node(b, 185, f32x2, {ref, flags});
    // A constant handle, so neither texture nor sampler symbol is needed.
    lir_node *handle = lir_build_int_const(context, b, 0, 1, 2);
    lir_node *zero = lir_build_float_const(context, b, 1, 2, 0.0);
    lir_node *offsets = lir_build_int_const(context, b, 0, 3, 1);
    lir_node *sample = fb.node(b, 165, f32x4, {handle, handle, position, zero, offsets, zero});
    // The sampler code also used for the plain two-dimensional sample further up.
    sample->payload.tex.w[4] = 5;
    lir_node *sum = fb.node(b, 1, f32x4, {sample, sample});
    fb.exit(b, {sum});
    ASSERT_TRUE(run(context));
    llvm::Module *module = module_of(context);
    llvm::Function *main = module->getFunction("main");
    ASSERT_NE(main, nullptr);
    // Taken once, because it is searched several times and added to each failure message.
    const std::string text = ir(main);
    EXPECT_NE(text.find("@llvm.drovane.1464()"), std::string::npos) << text;
    EXPECT_NE(text.find("@llvm.drovane.1646.v4f32.f32"), std::string::npos) << text;
    EXPECT_NE(text.find("ret <4 x float>"), std::string::npos) << text;
    std::string errors;
    llvm::raw_string_ostream out(errors);
    // Uses the verifier that belongs to the target's intrinsics, where the tests above call LLVM's
    // own.
    EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &out)) << out.str() << text;
}

} // namespace

namespace {

// Covers the opcodes of these groups that the tests above leave out. Each row gives the intrinsic
// for the node and, for stores, the one that computes the address.
TEST_F(ShaderOpTest, EveryMemoryInputAndTextureOpcodeOnItsUsualTypes)
{
    start(LIR_SHADER_VERTEX);
    lir_symbol *attribute = lir_module_new_symbol(context_, "a", 1, 16, 16);
    ASSERT_NE(attribute, nullptr);
    t_.symbolRecords[attribute] = t_.viewportTransformSymbol();
    // One function serves the whole table, so the rows share their arguments and the calls pile up
    // in one body.
    std::vector<lir_node *> p = params({kI32, kI32, kF32x4, kI32x4, kF32x2, kF32, kI32x2});
    lir_node *ref = address_of(attribute);
    emit(ref);
    lir_node *zero = lir_build_float_const(context_, block_, 1, 2, 0.0);
    lir_node *offsets = lir_build_int_const(context_, block_, 0, 3, 1);
    emit(zero);
    emit(offsets);
    struct Case {
        uint32_t opcode;
        lir_type type;
        std::vector<lir_node *> operands;
        const char *name;
        // The call's operand that is itself a call (an address), and its
        // callee; -1 for none.
        int inner;
        // Compared just when inner names an argument.
        const char *inner_name;
    } cases[] = {
        {199, kF32x4, {p[0], p[1]}, "llvm.drovane.1509.v4f32", -1, ""},
        {205, kVoid, {p[0], p[1], p[3]}, "llvm.drovane.1640.v4i32", 1, "llvm.drovane.1540"},
        {214, kVoid, {p[0], p[1], p[3]}, "llvm.drovane.1643.v4i32", 1, "llvm.drovane.1542"},
        {189, kF32x4, {ref, p[1]}, "llvm.drovane.1507.v4f32", -1, ""},
        {202, kI32x4, {ref, p[1]}, "llvm.drovane.1507.v4i32", -1, ""},
        {191, kVoid, {ref, p[1], p[2]}, "llvm.drovane.1640.v4f32", 1, "llvm.drovane.1534"},
        {203, kVoid, {ref, p[3]}, "llvm.drovane.1640.v4i32", 1, "llvm.drovane.1536"},
        {204, kVoid, {ref, p[1], p[3]}, "llvm.drovane.1640.v4i32", 1, "llvm.drovane.1536"},
        {212, kVoid, {ref, p[3]}, "llvm.drovane.1643.v4i32", 1, "llvm.drovane.1544"},
        {213, kVoid, {ref, p[1], p[3]}, "llvm.drovane.1643.v4i32", 1, "llvm.drovane.1544"},
        {163, kF32x2, {p[0], p[1], p[4], zero}, "llvm.drovane.1647.v2f32.f32", -1, ""},
        {164, kF32x2, {p[0], p[1], p[4], p[4], zero}, "llvm.drovane.1646.v2f32.f32", -1, ""},
        {166, kF32x4, {p[0], p[1], p[4], p[5], offsets, zero}, "llvm.drovane.1646.v4f32.f32", -1, ""},
        {167, kF32x4, {p[0], p[1], p[6], zero, offsets}, "llvm.drovane.1646.v4f32.i32", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        // The payload depends on the opcode: 163 and 164 take their code in the second word, and
        // the opcodes from 165 on get it in the fifth.
        lir_node *n = node(c.opcode, c.type, c.operands);
        if (c.opcode >= 165)
            n->payload.tex.w[4] = 5;
        else if (c.opcode >= 163)
            n->payload.tex.w[1] = 5;
        auto *made = call(n);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(callee(made), c.name);
        // For a store the address is argument 1, and its callee tells which kind of storage is
        // addressed.
        if (c.inner >= 0) {
            EXPECT_EQ(callee(llvm::dyn_cast<llvm::CallInst>(made->getArgOperand(unsigned(c.inner)))), c.inner_name);
        }
    }
    verify();
}

} // namespace

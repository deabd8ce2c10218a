// VexaFeaturePresence and the workgroup-independence test: the feature bits
// an entry function gets in fsha.flags from its own body and from the
// subroutines it reaches, and the two bfre flags, which an entry keeps only
// when none of those subroutines forbids them.

#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/backend/passes/support/vexa_passes_feature_presence.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_workgroup_independence.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/IR/Constants.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;
using namespace vexa;

namespace {

// The return value is whether the pass reported a change, not whether it succeeded. A failed run
// is recorded by the expectation and does not stop the test, so callers that ignore the result
// still see the failure.
bool runFeaturePresence(PassesShader &S)
{
    PassesTestTargetMachine TM;
    PassesRun Run = runPasses(*S.Mod, {"VexaFeaturePresence"}, &TM);
    EXPECT_TRUE(Run.Ok);
    return Run.Changed;
}

// A function without a record fails the test here and then reads as 0, so an expected value of 0
// cannot pass by accident. Tests that want the record to be absent compare recordOf with nullptr
// instead.
uint32_t flagsOf(PassesShader &S, const char *Name)
{
    VexaFunctionMetadata *R = S.recordOf(Name);
    EXPECT_NE(R, nullptr) << Name;
    return R ? R->fsha.flags : 0;
}

// Null covers two cases, no record at all and a record without a bfre, and neither fails the test.
// An entry that kept no bfre flag may therefore be checked with a null test first.
const cmpbe_chunk_BFRE *bfreOf(PassesShader &S, const char *Name)
{
    VexaFunctionMetadata *R = S.recordOf(Name);
    return R ? R->bfre : nullptr;
}

// Writes through R->ccom without a check, so the module record must already have its compute
// stage; the caller gets R from compute() for that reason.
void setWorkgroupSize(PassesShader &X, VexaModuleMetadata *R, uint32_t x, uint32_t y, uint32_t z)
{
    R->ccom->kern.workgroup_size = X.make<cmpbe_chunk_KWGS>();
    *R->ccom->kern.workgroup_size = {x, y, z};
}

TEST(PassesWorkgroupIndependence, ClusterSizesMustSpanTheWorkgroup)
{
    // Operand 1 carries the cluster size. For 1660 it is 2 << code, so code 2 gives 8 and code 3
    // gives 16. For 1399 the code sits in bits 3 to 5, so 16 >> 3 = 2 also gives 8. A cluster of
    // 16 in a workgroup of 8 is expected to fail just as 4 does: the sizes have to be equal, it is
    // not enough that the cluster is at least as large.
    const struct {
        const char *What;
        const char *Body;
        bool SizeRecord;
        bool Independent;
    } Cases[] = {
        {"wmask cluster 8 in 8x1x1", "call void @llvm.drovane.1660(i32 0, i32 2)", true, true},
        {"wmask cluster 4 in 8x1x1", "call void @llvm.drovane.1660(i32 0, i32 1)", true, false},
        {"wmask cluster 16 from code 3", "call void @llvm.drovane.1660(i32 0, i32 3)", true, false},
        {"clper cluster 8 (bits 3 to 5 at 2)", "call void @llvm.drovane.1399(i32 0, i32 16)", true, true},
        {"clper cluster 2", "call void @llvm.drovane.1399(i32 0, i32 0)", true, false},
        {"clper of no constant size", "call void @llvm.drovane.1399(i32 0, i32 %n)", true, false},
        {"a barrier", "call void @llvm.drovane.1391()", true, false},
        {"no workgroup size: wmask cluster 2", "call void @llvm.drovane.1660(i32 0, i32 0)", false, false},
        {"no workgroup size: clper cluster 2", "call void @llvm.drovane.1399(i32 0, i32 0)", false, false},
        {"no workgroup size, no cluster", "", false, true},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        // All three intrinsics are declared in each case, so a declaration without a call in k
        // must not count. The last case, with an empty body, depends on this.
        PassesShader S(std::string("declare void @llvm.drovane.1660(i32, i32)\n"
                                   "declare void @llvm.drovane.1399(i32, i32)\n"
                                   "declare void @llvm.drovane.1391()\n"
                                   "define void @k(i32 %n) {\n  ") +
                       Case.Body + "\n  ret void\n}\n");
        VexaModuleMetadata *R = S.compute();
        if (Case.SizeRecord)
            setWorkgroupSize(S, R, 8, 1, 1);
        const Function &K = *S.Mod->getFunction("k");
        // The size is the product of the three dimensions, 8 * 1 * 1 = 8. Without a size record it
        // falls back to 1, which no cluster can equal, since the smallest cluster is 2.
        EXPECT_EQ(vexa_module_workgroup_size(*S.Mod), Case.SizeRecord ? 8u : 1u);
        EXPECT_EQ(vexa_check_workgroup_independence(*S.Mod, K, vexa_module_workgroup_size(*S.Mod)), Case.Independent);
        // No bfre was recorded for k, so this call has no stored answer to return and must agree
        // with the direct check above.
        EXPECT_EQ(vexa_is_workgroup_independent(*S.Mod, K), Case.Independent);
    }
}

// The body holds one call, of 1660 with code 0. The answer then depends only on the order of the
// id list and on the workgroup size in the last argument.
TEST(PassesWorkgroupIndependence, OnlyTheFirstListedIntrinsicIsCompared)
{
    PassesShader S("declare void @llvm.drovane.1660(i32, i32)\n"
                   "declare void @llvm.drovane.1399(i32, i32)\n"
                   "define void @k() {\n"
                   "  call void @llvm.drovane.1660(i32 0, i32 0)\n"
                   "  ret void\n}\n");
    S.compute();
    const Function &K = *S.Mod->getFunction("k");
    const intrinsic::ID ClperFirst[] = {1399, 1660};
    const intrinsic::ID WmaskFirst[] = {1660, 1399};
    // 1399 is listed first and k never calls it, so nothing is compared. The call of 1660 goes
    // unnoticed although its id is second in the list.
    EXPECT_FALSE(vexa_cluster_size_mismatch(*S.Mod, ClperFirst, 2, K, 1));
    // 1660 under the 1399 rule: operand 1 = 0 is a cluster of 2.
    EXPECT_TRUE(vexa_cluster_size_mismatch(*S.Mod, WmaskFirst, 2, K, 1));
    // With a workgroup size of 2 the same cluster of 2 fits exactly, so the mismatch of the
    // previous line disappears.
    EXPECT_FALSE(vexa_cluster_size_mismatch(*S.Mod, WmaskFirst, 2, K, 2));
}

TEST(PassesWorkgroupIndependence, LocalMemoryReachedThroughConstantExpressions)
{
    // %S and %G are placeholders for the address space and the global's name, filled in below
    // before the text is parsed. The load uses the global through a constant getelementptr, so the
    // global's direct user is a constant and not an instruction; the check has to follow such
    // constants to find the function that uses them.
    const char *IR =
        "@local = internal addrspace(3) global [4 x i32] zeroinitializer\n"
        "@other = internal addrspace(1) global [4 x i32] zeroinitializer\n"
        "define i32 @k() {\n"
        "  %v = load i32, i32 addrspace(%S)* getelementptr ([4 x i32], [4 x i32] addrspace(%S)* @%G, i32 0, "
        "i32 2)\n"
        "  ret i32 %v\n}\n"
        "define i32 @g() {\n  ret i32 0\n}\n";
    // Both globals exist in both cases. The second case stays independent although @local is in
    // the module, because only a use inside the function counts, not the presence of the variable.
    const struct {
        const char *What;
        const char *Space;
        const char *Global;
        bool Independent;
    } Cases[] = {{"local array through a constant gep", "3", "local", false}, {"global memory", "1", "other", true}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        std::string Text = IR;
        // Each round replaces the first placeholder left and searches again from the start. This
        // ends because the inserted text never contains a placeholder itself.
        for (std::string::size_type At; (At = Text.find("%S")) != std::string::npos;)
            Text.replace(At, 2, Case.Space);
        for (std::string::size_type At; (At = Text.find("%G")) != std::string::npos;)
            Text.replace(At, 2, Case.Global);
        PassesShader S(Text);
        S.compute();
        EXPECT_EQ(vexa_check_workgroup_independence(*S.Mod, *S.Mod->getFunction("k"), 1), Case.Independent);
        // A use in another function does not count against g.
        EXPECT_TRUE(vexa_check_workgroup_independence(*S.Mod, *S.Mod->getFunction("g"), 1));
    }
}

TEST(PassesWorkgroupIndependence, StagesThatMayMergeWorkgroups)
{
    // These are the kinds of module record the table builds. None leaves the record without a
    // stage, and FragmentAndBlend sets two stage chunks at once to show which one decides.
    enum Stage { None, Compute, Fragment, Vertex, Geometry, Blend, FragmentAndBlend };
    const struct {
        const char *What;
        Stage Kind;
        uint32_t Lang;
        bool Independent;
    } Cases[] = {
        {"compute", Compute, 0, true},
        {"fragment", Fragment, 0, false},
        {"fragment of lang 3", Fragment, 3, true},
        {"fragment of lang 5", Fragment, 5, true},
        {"vertex", Vertex, 0, true},
        {"geometry", Geometry, 0, true},
        {"blend", Blend, 0, false},
        {"blend beside a lang 3 fragment", FragmentAndBlend, 3, false},
        {"no stage", None, 0, false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesShader S("define void @k() {\n  ret void\n}\n");
        // The record starts without a stage, and each branch below adds its own chunk. The nested
        // assignment stores the new chunk in the record and takes the address of its cmmn in one
        // step, so that lang can be set in one place for whichever stage was made.
        VexaModuleMetadata *R = S.record();
        cmpbe_chunk_CMMN *Common = nullptr;
        if (Case.Kind == Compute)
            Common = &(R->ccom = S.make<cmpbe_chunk_CCOM>())->cmmn;
        if (Case.Kind == Fragment || Case.Kind == FragmentAndBlend)
            Common = &(R->cfra = S.make<cmpbe_chunk_CFRA>())->cmmn;
        if (Case.Kind == Vertex)
            Common = &(R->cver = S.make<cmpbe_chunk_CVER>())->cmmn;
        if (Case.Kind == Geometry)
            Common = &(R->cgeo = S.make<cmpbe_chunk_CGEO>())->cmmn;
        // Common is not set here, so a blend chunk never receives the lang value. In the combined
        // case lang 3 goes to the fragment chunk, which alone would be independent, and the blend
        // chunk still makes the answer false.
        if (Case.Kind == Blend || Case.Kind == FragmentAndBlend)
            R->cble = S.make<cmpbe_chunk_CBLE>();
        if (Common)
            Common->vela.lang = Case.Lang;
        EXPECT_EQ(vexa_check_workgroup_independence(*S.Mod, *S.Mod->getFunction("k"), 1), Case.Independent);
    }

    // The function's own record decides first: a subroutine never merges,
    // a vertex piece passes the stage test whatever the module.
    PassesShader S("define void @k() {\n  ret void\n}\ndefine void @s() {\n  ret void\n}\n");
    S.fragment();
    // A plain function in a fragment module fails the stage test, as the table shows for lang 0,
    // so the true expected for k below comes from this bit alone. The calls here that pass true to
    // functionRecord go on to write through fnmd.
    S.functionRecord("k", true)->fnmd->is_vertex_piece = 1;
    S.subroutine("s");
    EXPECT_TRUE(vexa_check_workgroup_independence(*S.Mod, *S.Mod->getFunction("k"), 1));
    EXPECT_FALSE(vexa_check_workgroup_independence(*S.Mod, *S.Mod->getFunction("s"), 1));

    // No module record, or a declaration: never.
    PassesShader Bare("declare void @d()\ndefine void @k() {\n  ret void\n}\n");
    EXPECT_FALSE(vexa_is_workgroup_independent(*Bare.Mod, *Bare.Mod->getFunction("k")));
    // With the compute stage added, the module no longer stands in the way, so the false for d
    // comes from its having no body.
    Bare.compute();
    EXPECT_FALSE(vexa_is_workgroup_independent(*Bare.Mod, *Bare.Mod->getFunction("d")));
}

// The body fails the test twice over, by its barrier and by its fragment stage. A true answer can
// then only come from the recorded bfre.
TEST(PassesWorkgroupIndependence, ARecordedAnswerIsTakenWithoutTheBody)
{
    PassesShader S("declare void @llvm.drovane.1391()\n"
                   "define void @k() {\n  call void @llvm.drovane.1391()\n  ret void\n}\n");
    S.fragment();
    VexaFunctionMetadata *R = S.functionRecord("k");
    const Function &K = *S.Mod->getFunction("k");
    EXPECT_FALSE(vexa_is_workgroup_independent(*S.Mod, K));
    R->bfre = S.make<cmpbe_chunk_BFRE>();
    // A fresh bfre whose flag is not set does not turn the answer to true; the flag has to be 1,
    // the presence of the record is not enough.
    EXPECT_FALSE(vexa_is_workgroup_independent(*S.Mod, K));
    R->bfre->allow_merging_workgroups = 1;
    EXPECT_TRUE(vexa_is_workgroup_independent(*S.Mod, K));
    // vexa_check_workgroup_independence looks at the function and not at the recorded flag, so it
    // still says no. Code that needs a newly computed answer has to call this one, since
    // vexa_is_workgroup_independent repeats what was stored.
    EXPECT_FALSE(vexa_check_workgroup_independence(*S.Mod, K, 1));
}

TEST(PassesFeaturePresence, SubroutinesPassTheirFeaturesToTheEntry)
{
    // Two features sit in sub and none in kernel's own body: printf stands for 0x80000 and the
    // barrier 1391 for 0x10000. plain calls nothing and shows what an entry gets when no feature
    // reaches it.
    PassesShader S("@fmt = addrspace(2) constant [2 x i8] c\"x\\00\"\n"
                   "declare i32 @_Z6printfPU3AS2Kcz(i8 addrspace(2)*, ...)\n"
                   "declare void @llvm.drovane.1391()\n"
                   "define void @sub() {\n"
                   "  %r = call i32 (i8 addrspace(2)*, ...) @_Z6printfPU3AS2Kcz(i8 addrspace(2)* getelementptr ([2 x "
                   "i8], [2 x i8] addrspace(2)* @fmt, i32 0, i32 0))\n"
                   "  call void @llvm.drovane.1391()\n"
                   "  ret void\n}\n"
                   "define void @kernel() {\n  call void @sub()\n  ret void\n}\n"
                   "define void @plain() {\n  ret void\n}\n");
    S.compute();
    S.subroutine("sub");
    // kernel already has a record while plain has none. The pass has to update the first and make
    // the second, and both are read back below.
    S.functionRecord("kernel");
    EXPECT_TRUE(runFeaturePresence(S));
    EXPECT_EQ(flagsOf(S, "kernel"), 0x80000u | 0x10000u);
    // The features are credited to the entry that reaches sub, not to sub itself, whose record
    // keeps its flags at 0.
    EXPECT_EQ(flagsOf(S, "sub"), 0u);
    // The barrier in the subroutine forbids merging workgroups for its
    // caller; an entry without one may.
    const cmpbe_chunk_BFRE *Kernel = bfreOf(S, "kernel");
    EXPECT_TRUE(Kernel == nullptr || Kernel->allow_merging_workgroups == 0);
    ASSERT_NE(bfreOf(S, "plain"), nullptr);
    EXPECT_EQ(bfreOf(S, "plain")->allow_merging_workgroups, 1u);
    // The module is a compute one, so the bfre made for the entry carries the compute preload
    // record spdc.
    EXPECT_NE(bfreOf(S, "plain")->spdc, nullptr);
    EXPECT_EQ(bfreOf(S, "sub"), nullptr);
}

TEST(PassesFeaturePresence, FeaturesClimbEveryLevelOfSubroutines)
{
    // The only feature is two calls away from the entry: entry calls a, a calls b, and b calls
    // 1417. Looking just at direct callees would leave entry at 0.
    PassesShader S("declare void @llvm.drovane.1417()\n"
                   "define void @b() {\n  call void @llvm.drovane.1417()\n  ret void\n}\n"
                   "define void @a() {\n  call void @b()\n  ret void\n}\n"
                   "define void @entry() {\n  call void @a()\n  ret void\n}\n");
    S.compute();
    S.subroutine("a");
    S.subroutine("b");
    runFeaturePresence(S);
    EXPECT_EQ(flagsOf(S, "entry"), 0x10000u);
    EXPECT_EQ(flagsOf(S, "a"), 0u);
    EXPECT_EQ(flagsOf(S, "b"), 0u);

    // Without a module record a function is a subroutine unless its name
    // begins with "__entry".
    PassesShader Bare("declare void @llvm.drovane.1417()\n"
                      "define void @b() {\n  call void @llvm.drovane.1417()\n  ret void\n}\n"
                      "define void @a() {\n  call void @b()\n  ret void\n}\n"
                      "define void @__entry_main() {\n  call void @a()\n  ret void\n}\n");
    runFeaturePresence(Bare);
    // 7 is also what vexa_module_stage_index gives for a missing module record. The name prefix
    // alone makes this function an entry, and its flags are still gathered through a and b.
    EXPECT_EQ(drovane_function_kind(*Bare.Mod->getFunction("__entry_main")), 7u);
    EXPECT_EQ(flagsOf(Bare, "__entry_main"), 0x10000u);
    // Without a module record nothing marks a as a subroutine beforehand, and the pass does not
    // make a record for it either.
    EXPECT_EQ(Bare.recordOf("a"), nullptr);
}

TEST(PassesFeaturePresence, IntrinsicFeaturesByStage)
{
    // The bits 0x1 to 0x20 are expected in fragment shaders only, while 0x10000 and 0x40000 appear
    // in both stages. One intrinsic may set several bits: 1663 gives 0x8 | 0x20 = 0x28 in a
    // fragment shader and 0 in a vertex shader.
    const struct {
        intrinsic::ID Id;
        uint32_t Fragment;
        uint32_t Vertex;
    } Cases[] = {
        {1512, 0x1, 0},           {1514, 0x1, 0},           {1635, 0x1, 0},           {1636, 0x1, 0},
        {1414, 0x2, 0},           {1513, 0x4, 0},           {1662, 0x8, 0},           {1663, 0x8 | 0x20, 0},
        {1511, 0x10, 0},          {1623, 0x20, 0},          {1391, 0x10000, 0x10000}, {1410, 0x10000, 0x10000},
        {1413, 0x10000, 0x10000}, {1647, 0x10000, 0x10000}, {1655, 0x10000, 0x10000}, {1640, 0x40000, 0x40000},
    };
    for (const auto &Case : Cases)
        for (bool Fragment : {true, false}) {
            // Every id is declared with the same (i32, i32) signature and called with zeros, so
            // the id in the name is what tells the cases apart. The 16 ids run once per stage,
            // which makes 32 modules.
            const std::string Name = "llvm.drovane." + std::to_string(Case.Id);
            SCOPED_TRACE(Name + (Fragment ? " in a fragment shader" : " in a vertex shader"));
            PassesShader S("declare void @" + Name + "(i32, i32)\ndefine void @main() {\n  call void @" + Name +
                           "(i32 0, i32 0)\n  ret void\n}\n");
            if (Fragment) {
                S.fragment();
            } else {
                S.record()->cver = S.make<cmpbe_chunk_CVER>();
            }
            runFeaturePresence(S);
            EXPECT_EQ(flagsOf(S, "main"), Fragment ? Case.Fragment : Case.Vertex);
        }
}

// 1643 counts as a memory write, 0x40000, unless the value it stores comes from a read by 1533.
TEST(PassesFeaturePresence, ConversionStoresOfTileReadsWriteNothingNew)
{
    const struct {
        const char *What;
        const char *Operand;
        uint32_t Flags;
    } Cases[] = {
        {"of an attribute read", "%t", 0},
        {"of another value", "i32 7", 0x40000},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        // The operand needs its type in the call. "%t" becomes "i32 %t", while "i32 7" already has
        // one and is used as it stands.
        std::string Operand = Case.Operand[0] == '%' ? std::string("i32 ") + Case.Operand : Case.Operand;
        // The read %t is in the body in both cases. What decides is whether 1643 stores it, not
        // whether the function contains such a read.
        PassesShader S("declare i32 @llvm.drovane.1533(i32)\ndeclare void @llvm.drovane.1643(i32, i32)\n"
                       "define void @main() {\n  %t = call i32 @llvm.drovane.1533(i32 0)\n"
                       "  call void @llvm.drovane.1643(i32 0, " +
                       Operand + ")\n  ret void\n}\n");
        S.record()->cver = S.make<cmpbe_chunk_CVER>();
        runFeaturePresence(S);
        EXPECT_EQ(flagsOf(S, "main"), Case.Flags);
    }
}

TEST(PassesFeaturePresence, MemoryWrites)
{
    // A plain store counts by address space: 1 sets the flag, 0 and 9 do not. The atomic
    // operations count even in space 0. A readonly or readnone attribute on the function outweighs
    // the store in its body, so these cases expect 0 from the same instruction that otherwise
    // gives 0x40000.
    const struct {
        const char *What;
        const char *Body;
        const char *Attributes;
        uint32_t Flags;
    } Cases[] = {
        {"store to space 0", "store i32 1, i32* %p0", "", 0},
        {"store to space 9", "store i32 1, i32 addrspace(9)* %p9", "", 0},
        {"store to space 1", "store i32 1, i32 addrspace(1)* %p1", "", 0x40000},
        {"store to space 1, readonly", "store i32 1, i32 addrspace(1)* %p1", "readonly", 0},
        {"store to space 1, readnone", "store i32 1, i32 addrspace(1)* %p1", "readnone", 0},
        {"atomicrmw in space 0", "%o = atomicrmw add i32* %p0, i32 1 seq_cst", "", 0x40000},
        {"cmpxchg in space 0", "%o = cmpxchg i32* %p0, i32 0, i32 1 seq_cst seq_cst", "", 0x40000},
        {"no write", "%v = load i32, i32 addrspace(1)* %p1", "", 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesShader S(std::string("define void @main(i32* %p0, i32 addrspace(1)* %p1, i32 addrspace(9)* %p9) ") +
                       Case.Attributes + " {\n  " + Case.Body + "\n  ret void\n}\n");
        S.record()->cver = S.make<cmpbe_chunk_CVER>();
        runFeaturePresence(S);
        EXPECT_EQ(flagsOf(S, "main"), Case.Flags);
    }

    // The pilot shader's function writes its FAU buffer, store or not.
    PassesShader Pilot("define void @pilot() readnone {\n  ret void\n}\n");
    Pilot.record()->cver = Pilot.make<cmpbe_chunk_CVER>();
    // The flag must be in the record before the pass runs, because it is the only thing that
    // identifies the function here. The body is empty and marked readnone, which by the table
    // above would give 0. The pass keeps the flag and adds 0x40000 to it.
    Pilot.functionRecord("pilot")->fsha.flags = VexaPilotFunctionFlag;
    runFeaturePresence(Pilot);
    EXPECT_EQ(flagsOf(Pilot, "pilot"), VexaPilotFunctionFlag | 0x40000u);
}

TEST(PassesFeaturePresence, ResourceSymbolsWithAnAddressMarkEveryEntry)
{
    // The symbol belongs to the module and neither function refers to it, so the bit has to reach
    // both entries. Both conditions are needed: space 106 or 107, and an address.
    const struct {
        const char *What;
        uint32_t Space;
        bool Address;
        uint32_t Flags;
    } Cases[] = {
        {"space 107 with an address", 107, true, 0x200000},
        {"space 106 with an address", 106, true, 0x200000},
        {"space 107 without an address", 107, false, 0},
        {"space 105 with an address", 105, true, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesShader S("define void @a() {\n  ret void\n}\ndefine void @b() {\n  ret void\n}\n");
        S.record()->cver = S.make<cmpbe_chunk_CVER>();
        VexaSymbolBuilder Sym = S.symbol("s");
        Sym.setAddressSpace(Case.Space);
        // 0xFFFFFFFF stands for a symbol without an address; 4 is an ordinary one.
        Sym.setAddress(Case.Address ? 4 : 0xFFFFFFFFu);
        runFeaturePresence(S);
        EXPECT_EQ(flagsOf(S, "a"), Case.Flags);
        EXPECT_EQ(flagsOf(S, "b"), Case.Flags);
    }
}

TEST(PassesFeaturePresence, RecordsOfEntries)
{
    // An entry without a record gets a zero one with only its flags; one
    // with multiple render targets gets 0x800000; flags already there stay.
    PassesShader S("declare void @llvm.drovane.1391()\n"
                   "define void @fresh() {\n  call void @llvm.drovane.1391()\n  ret void\n}\n"
                   "define void @mrt() {\n  ret void\n}\n");
    S.record()->cver = S.make<cmpbe_chunk_CVER>();
    VexaFunctionMetadata *Mrt = S.functionRecord("mrt", true);
    Mrt->fnmd->mrtt = 1;
    // 0x4 is set by hand and nothing in the body would produce it, so finding it afterwards shows
    // that the pass adds to the flags and does not overwrite them: 0x800000 | 0x4 = 0x800004.
    Mrt->fsha.flags = 0x4;
    EXPECT_TRUE(runFeaturePresence(S));
    VexaFunctionMetadata *Fresh = S.recordOf("fresh");
    ASSERT_NE(Fresh, nullptr);
    EXPECT_EQ(Fresh->fsha.flags, 0x10000u);
    EXPECT_EQ(Fresh->fsha.variant, 0u);
    EXPECT_EQ(Fresh->fnmd, nullptr);
    // The barrier rules out merging workgroups, and a vertex shader has no pixel kill to allow, so
    // there is no flag to keep and no bfre is made. mrt has no barrier and does get one.
    EXPECT_EQ(Fresh->bfre, nullptr);
    EXPECT_EQ(flagsOf(S, "mrt"), 0x800000u | 0x4u);
    ASSERT_NE(bfreOf(S, "mrt"), nullptr);
    EXPECT_EQ(bfreOf(S, "mrt")->allow_merging_workgroups, 1u);

    // No entry functions: no records, still true.
    PassesShader Subs("define void @s() {\n  ret void\n}\ndeclare void @d()\n");
    // There is no module record and the name lacks the "__entry" prefix, so s is a subroutine. A
    // result of true therefore does not prove that a record was made or altered.
    EXPECT_TRUE(runFeaturePresence(Subs));
    EXPECT_EQ(Subs.recordOf("s"), nullptr);
    EXPECT_EQ(Subs.recordOf("d"), nullptr);
}

TEST(PassesFeaturePresence, ForwardPixelKillNeedsNoTileReadBehindADepthWrite)
{
    const char *Declarations = "declare <4 x float> @llvm.drovane.1512(i32)\n"
                               "declare void @llvm.drovane.1663(<4 x float>)\n";
    // The value read passes through an fadd before it reaches the depth write 1663. A check of the
    // direct operand alone would miss the read, so the walk has to follow operands.
    const char *ReadingSub = "define void @sub() {\n  %t = call <4 x float> @llvm.drovane.1512(i32 0)\n"
                             "  %u = fadd <4 x float> %t, %t\n"
                             "  call void @llvm.drovane.1663(<4 x float> %u)\n  ret void\n}\n";
    const char *PlainSub = "define void @sub() {\n  ret void\n}\n";
    // Kill is lost only when a depth write depends on a tile read, in main or in a subroutine it
    // calls. The mode is held above the low 8 bits of the operand: 32768 >> 8 = 128, which does
    // not count as a tile read, while operand 0 does. The last case calls a harmless subroutine
    // after its own bad write, so a good answer from sub must not replace main's.
    const struct {
        const char *What;
        const char *Sub;
        const char *Main;
        bool Kill;
    } Cases[] = {
        {"no depth write", PlainSub, "call void @sub()", true},
        {"a depth write of a constant", PlainSub, "call void @llvm.drovane.1663(<4 x float> zeroinitializer)", true},
        {"a depth write of a tile read", PlainSub,
         "%t = call <4 x float> @llvm.drovane.1512(i32 0)\n  call void @llvm.drovane.1663(<4 x float> %t)", false},
        {"a depth write of a read of another pixel's data (mode 128)", PlainSub,
         "%t = call <4 x float> @llvm.drovane.1512(i32 32768)\n  call void @llvm.drovane.1663(<4 x float> %t)", true},
        {"a call of a subroutine whose depth write reads the tile", ReadingSub, "call void @sub()", false},
        {"its own depth write reads the tile, its subroutine writes none", PlainSub,
         "%t = call <4 x float> @llvm.drovane.1512(i32 0)\n  call void @llvm.drovane.1663(<4 x float> %t)\n"
         "  call void @sub()",
         false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        PassesShader S(std::string(Declarations) + Case.Sub + "define void @main() {\n  " + Case.Main +
                       "\n  ret void\n}\n");
        S.fragment();
        // Marks sub as a subroutine; otherwise the fragment module would make it an entry of its
        // own.
        S.subroutine("sub");
        runFeaturePresence(S);
        const cmpbe_chunk_BFRE *Bfre = bfreOf(S, "main");
        // A missing bfre means the same as a cleared flag, so the cases that expect no kill hold
        // either way.
        EXPECT_EQ(Bfre != nullptr && Bfre->allow_forward_pixel_kill == 1, Case.Kill);
        if (Bfre) {
            EXPECT_NE(Bfre->spdf, nullptr);
        }
        // A fragment shader never merges workgroups.
        EXPECT_TRUE(Bfre == nullptr || Bfre->allow_merging_workgroups == 0);
    }
}

TEST(PassesFeaturePresence, ReadDependenceWalksOperandsOnce)
{
    // The reads differ in operand 0: 33024 = 129 * 256 is a read of other data and 0 is one that
    // counts. %far takes %r as its second operand and so depends on a counting read, while %far2
    // takes only the argument %a.
    PassesShader S("declare i32 @llvm.drovane.1576(i32, i32)\n"
                   "define i32 @f(i32 %a) {\n"
                   "  %r = call i32 @llvm.drovane.1576(i32 0, i32 0)\n"
                   "  %far = call i32 @llvm.drovane.1576(i32 33024, i32 %r)\n"
                   "  %far2 = call i32 @llvm.drovane.1576(i32 33024, i32 %a)\n"
                   "  %x = add i32 %far2, %a\n"
                   "  ret i32 %x\n}\n");
    Function &F = *S.Mod->getFunction("f");
    SmallPtrSet<const Value *, 8> Visited;
    // A read of other data does not count, but what it reads through does.
    EXPECT_TRUE(vexa_depends_on_intrinsic_read(Visited, findInst(F, "far")));
    // Values left from the first walk would be skipped in the next one, so each new question needs
    // an empty set.
    Visited.clear();
    EXPECT_FALSE(vexa_depends_on_intrinsic_read(Visited, findInst(F, "x")));
    // Finding %far2 in the set shows that the walk went through the add to its operands and did
    // not stop at %x.
    EXPECT_TRUE(Visited.count(findInst(F, "far2")));
    EXPECT_FALSE(vexa_depends_on_intrinsic_read(Visited, F.getArg(0)));
    // A value already walked adds nothing.
    Visited.insert(findInst(F, "r"));
    EXPECT_FALSE(vexa_depends_on_intrinsic_read(Visited, findInst(F, "r")));
}

TEST(PassesFeaturePresence, MarkCallersInEachForm)
{
    PassesShader S("declare void @llvm.drovane.1410()\ndeclare void @llvm.drovane.1411()\n"
                   "declare void @llvm.drovane.1412()\ndeclare void @llvm.drovane.1413()\n"
                   "define void @a() {\n  call void @llvm.drovane.1410()\n  ret void\n}\n"
                   "define void @b() {\n  call void @llvm.drovane.1413()\n  ret void\n}\n"
                   "define void @c() {\n  call void @llvm.drovane.1411()\n  ret void\n}\n");
    Function *A = S.Mod->getFunction("a"), *B = S.Mod->getFunction("b"), *C = S.Mod->getFunction("c");
    VexaFeatureMap Map;
    // 1411 lies between the two ids and is left out, so c must not get 0x1 from this call: the ids
    // form a list, not a range.
    const intrinsic::ID Two[] = {1410, 1412};
    vexa_feature_mark_callers(*S.Mod, Two, 0x1, Map);
    const intrinsic::ID Four[] = {1410, 1411, 1412, 1413};
    vexa_feature_mark_callers(*S.Mod, Four, 0x2, Map);
    vexa_feature_mark_callers(*S.Mod, 1413, 0x4, Map);
    // Without a mask the bit is 0x10000. The calls add up in the map: a gets 0x1 | 0x2 = 0x3, b
    // gets 0x2 | 0x4 = 0x6, and c gets 0x2 | 0x10000 = 0x10002.
    vexa_feature_mark_callers(*S.Mod, 1411, Map);
    EXPECT_EQ(Map.lookup(A), 0x3u);
    EXPECT_EQ(Map.lookup(B), 0x6u);
    EXPECT_EQ(Map.lookup(C), 0x10002u);
    // 1412 is declared but never called, so it adds no entry; only the three callers are in the
    // map.
    EXPECT_EQ(Map.size(), 3u);
}

// One record gathers stage after stage, from the weakest to the strongest, and each new chunk must
// win over all those already set. Read from the end, the order of precedence is compute, fragment,
// vertex, ctsc, ctse, geometry, blend. Setting the chunks in another order would hide which one
// wins.
TEST(PassesFeaturePresence, StageIndexOfAModuleRecord)
{
    PassesFixture X;
    EXPECT_EQ(vexa_module_stage_index(nullptr), 7u);
    // The braces zero the record, so every stage pointer starts as null. A record without a stage
    // gives 7, the same as no record.
    VexaModuleMetadata R{};
    EXPECT_EQ(vexa_module_stage_index(&R), 7u);
    R.cble = X.make<cmpbe_chunk_CBLE>();
    EXPECT_EQ(vexa_module_stage_index(&R), 2u);
    R.cgeo = X.make<cmpbe_chunk_CGEO>();
    EXPECT_EQ(vexa_module_stage_index(&R), 6u);
    R.ctse = X.make<cmpbe_chunk_CTSE>();
    EXPECT_EQ(vexa_module_stage_index(&R), 5u);
    R.ctsc = X.make<cmpbe_chunk_CTSC>();
    EXPECT_EQ(vexa_module_stage_index(&R), 4u);
    R.cver = X.make<cmpbe_chunk_CVER>();
    EXPECT_EQ(vexa_module_stage_index(&R), 0u);
    R.cfra = X.make<cmpbe_chunk_CFRA>();
    EXPECT_EQ(vexa_module_stage_index(&R), 1u);
    R.ccom = X.make<cmpbe_chunk_CCOM>();
    EXPECT_EQ(vexa_module_stage_index(&R), 3u);
}

} // namespace

// Global variable allocation: dead globals, and the workgroup-local block
// of kernels and tessellation-control shaders.

#include "compiler/backend/passes/alloc/vexa_passes_global_var_alloc.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// Holds a module whose main stores to the globals under test, runs the pass and reads the layout
// back. Globals must be created before run(). Without a module record, such as kernel() makes, a
// used local stays unplaced and only dead globals go.
struct GlobalsFixture : PassesFixture {
    Function *Main = function("main");

    // A global that main stores to, so that it is used.
    GlobalVariable *global(const char *Name, Type *T, unsigned Align, unsigned Space = 3)
    {
        // The undef initializer makes this a definition, so a declaration found after the pass
        // shows that the global was replaced.
        auto *GV = new GlobalVariable(M, T, false, GlobalValue::InternalLinkage, UndefValue::get(T), Name, nullptr,
                                      GlobalValue::NotThreadLocal, Space);
        if (Align)
            GV->setAlignment(llvm::Align(Align));
        // Inserted before the block's last instruction, so the terminator stays last. Without this
        // use the pass would remove the global as dead.
        IRBuilder<>(&Main->getEntryBlock().back()).CreateStore(Constant::getNullValue(T), GV);
        return GV;
    }
    VexaModuleMetadata *kernel(uint32_t Language = 3)
    {
        VexaModuleMetadata *R = moduleRecord();
        R->ccom = make<cmpbe_chunk_CCOM>();
        R->ccom->cmmn.vela.lang = Language;
        // A nonzero start value that no test expects, so a pass that left the size alone or added
        // to it would be noticed.
        R->ccom->kern.workgroup_local_size = 12345;
        return R;
    }
    // The local globals after the pass, in module order, with their offsets.
    std::vector<std::pair<std::string, uint64_t>> locals()
    {
        std::vector<std::pair<std::string, uint64_t>> Found;
        for (GlobalVariable &GV : M.globals()) {
            if (GV.getAddressSpace() != 3)
                continue;
            uint64_t Offset;
            EXPECT_TRUE(vexa_global_allocated_offset(GV, Offset)) << GV.getName().str();
            // Initializer and internal linkage go together: LLVM does not accept a declaration
            // with internal linkage.
            EXPECT_TRUE(GV.isDeclaration());
            EXPECT_EQ(GV.getLinkage(), GlobalValue::ExternalLinkage);
            // Cutting at the first dot keeps a suffix on the replacement's name out of the
            // comparison, so test names must not contain a dot.
            Found.emplace_back(GV.getName().split('.').first.str(), Offset);
        }
        return Found;
    }
    PassesRun run() { return runPasses(M, {"VexaGlobalVarAlloc"}); }
};

using Layout = std::vector<std::pair<std::string, uint64_t>>;

TEST(PassesGlobalVarAlloc, Registry)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaGlobalVarAlloc"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    std::unique_ptr<Pass> P(createVexaGlobalVarAllocPass());
    EXPECT_EQ(P->getPassKind(), PT_Module);
}

TEST(PassesGlobalVarAlloc, TheKernelBlockOfTheWorkedExample)
{
    GlobalsFixture X;
    VexaModuleMetadata *R = X.kernel();
    X.global("a", ArrayType::get(Type::getFloatTy(X.C), 3), 4);
    X.global("b", Type::getDoubleTy(X.C), 8);
    X.global("c", Type::getInt8Ty(X.C), 0);
    GlobalVariable *Private = X.global("p", Type::getInt32Ty(X.C), 4, 0);
    PassesRun Run = X.run();
    EXPECT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    // Placement goes by falling alignment from offset 4, the start for language 3. b rounds 4 up
    // to 8 and ends at 16, a takes 12 bytes from 16 to 28, and c takes the byte at 28, which makes
    // the size 29. The list is in module order, so the new declarations must also stand in
    // placement order, not in creation order a, b, c.
    EXPECT_EQ(X.locals(), (Layout{{"b", 8}, {"a", 16}, {"c", 28}}));
    EXPECT_EQ(R->ccom->kern.workgroup_local_size, 29u);
    // Other spaces stay as they were; main reads the new declarations.
    uint64_t Offset;
    EXPECT_FALSE(vexa_global_allocated_offset(*Private, Offset));
    EXPECT_FALSE(Private->isDeclaration());
    for (Instruction &I : X.Main->getEntryBlock())
        if (auto *S = dyn_cast<StoreInst>(&I)) {
            EXPECT_TRUE(cast<GlobalVariable>(S->getPointerOperand())->getAddressSpace() == 0 ||
                        cast<GlobalVariable>(S->getPointerOperand())->isDeclaration());
        }
}

TEST(PassesGlobalVarAlloc, StartOffsetAndBlockSize)
{
    struct Case {
        const char *Name;
        bool TessCtrl;
        uint32_t Language;
        bool WithGlobal;
        uint64_t Offset;
        uint32_t Size;
    };
    // The start follows the language, not the kind of shader: language 2 begins at 0, while 3 and
    // 5 begin at 4, so one i32 ends at 8. With nothing local the start is not counted, and the
    // size is still written, replacing 99 with 0.
    const Case Cases[] = {
        {"kernel, nothing local", false, 3, false, 0, 0},
        {"kernel", false, 3, true, 4, 8},
        {"kernel of language 5", false, 5, true, 4, 8},
        {"tessellation control", true, 2, true, 0, 4},
        {"tessellation control of language 3", true, 3, true, 4, 8},
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        GlobalsFixture X;
        VexaModuleMetadata *R = X.moduleRecord();
        if (K.TessCtrl) {
            R->ctsc = X.make<cmpbe_chunk_CTSC>();
            R->ctsc->cmmn.vela.lang = K.Language;
            R->ctsc->workgroup_local_size = 99;
        } else {
            R->ccom = X.make<cmpbe_chunk_CCOM>();
            R->ccom->cmmn.vela.lang = K.Language;
            R->ccom->kern.workgroup_local_size = 99;
        }
        if (K.WithGlobal)
            X.global("n", Type::getInt32Ty(X.C), 4);
        EXPECT_TRUE(X.run().Ok);
        EXPECT_EQ(K.TessCtrl ? R->ctsc->workgroup_local_size : R->ccom->kern.workgroup_local_size, K.Size);
        if (K.WithGlobal) {
            EXPECT_EQ(X.locals(), (Layout{{"n", K.Offset}}));
        }
    }
}

TEST(PassesGlobalVarAlloc, EqualAlignmentsKeepModuleOrder)
{
    GlobalsFixture X;
    VexaModuleMetadata *R = X.kernel(2);
    X.global("x", Type::getInt32Ty(X.C), 4);
    X.global("y", Type::getInt16Ty(X.C), 16);
    X.global("z", Type::getInt32Ty(X.C), 4);
    X.global("w", Type::getInt8Ty(X.C), 4);
    EXPECT_TRUE(X.run().Ok);
    // Language 2 starts at 0. y comes first for its alignment of 16 and ends at 2; x rounds that
    // up to 4, and z and w follow at 8 and 12 in creation order. w is one byte, so the size is 13,
    // with no padding at the end.
    EXPECT_EQ(X.locals(), (Layout{{"y", 0}, {"x", 4}, {"z", 8}, {"w", 12}}));
    EXPECT_EQ(R->ccom->kern.workgroup_local_size, 13u);
}

TEST(PassesGlobalVarAlloc, DeadGlobalsGoSweepBySweep)
{
    GlobalsFixture X;
    Type *I32 = Type::getInt32Ty(X.C);
    // Nothing uses this global either, yet it must survive the sweeps.
    new GlobalVariable(X.M, I32, false, GlobalValue::ExternalLinkage, ConstantInt::get(I32, 0),
                       "__bifl_psv_const_init");
    auto *Inner = new GlobalVariable(X.M, I32, false, GlobalValue::InternalLinkage, ConstantInt::get(I32, 1), "inner");
    // Only outer's initializer uses inner; outer comes later in the list,
    // so inner goes in the second sweep.
    new GlobalVariable(X.M, Inner->getType(), false, GlobalValue::InternalLinkage, Inner, "outer");
    // No module record: the unused local goes, the used one stays as it is.
    new GlobalVariable(X.M, I32, false, GlobalValue::InternalLinkage, ConstantInt::get(I32, 2), "deadlocal", nullptr,
                       GlobalValue::NotThreadLocal, 3);
    GlobalVariable *Used = X.global("used", I32, 4);
    PassesRun Run = X.run();
    EXPECT_TRUE(Run.Ok);
    EXPECT_TRUE(Run.Changed);
    EXPECT_NE(X.M.getGlobalVariable("__bifl_psv_const_init"), nullptr);
    // The second argument lets the lookup find internal globals. Without it the result would be
    // null even if the global were still there, and the check would prove nothing.
    EXPECT_EQ(X.M.getGlobalVariable("inner", true), nullptr);
    EXPECT_EQ(X.M.getGlobalVariable("outer", true), nullptr);
    EXPECT_EQ(X.M.getGlobalVariable("deadlocal", true), nullptr);
    EXPECT_EQ(X.M.getGlobalVariable("used", true), Used);
    EXPECT_FALSE(Used->isDeclaration());

    // Nothing left to remove and no record: no change.
    EXPECT_FALSE(X.run().Changed);
}

TEST(PassesGlobalVarAlloc, TheOffsetRoundTrips)
{
    GlobalsFixture X;
    GlobalVariable *GV = X.global("g", Type::getInt32Ty(X.C), 4);
    // Starts at 7 to show that a failed query also writes its output, setting it to 0.
    uint64_t Offset = 7;
    EXPECT_FALSE(vexa_global_allocated_offset(*GV, Offset));
    EXPECT_EQ(Offset, 0u);
    // One more than 32 bits can hold; an offset cut to 32 bits would come back as 0.
    vexa_set_global_allocated_offset(*GV, 0x100000000ull);
    EXPECT_TRUE(vexa_global_allocated_offset(*GV, Offset));
    EXPECT_EQ(Offset, 0x100000000ull);
}

} // namespace

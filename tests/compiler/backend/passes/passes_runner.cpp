/*
 * Runs registered passes on a module and checks the IR after each one. The test target machine
 * reaches a pass by two routes: its feature view through a provider registered at construction,
 * and its divergence answers through the TargetTransformInfo it hands out. Both read the machine's
 * own fields, so a test can change them up to the moment the pass runs. interpret() is separate
 * and executes a function to compare results.
 */
#include "tests/compiler/backend/passes/passes_runner.h"

#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/Analysis/ScopedNoAliasAA.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/Analysis/TargetTransformInfoImpl.h>
#include <llvm/Analysis/TypeBasedAliasAnalysis.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/ExecutionEngine/ExecutionEngine.h>
#include <llvm/ExecutionEngine/Interpreter.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Verifier.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// The CRTP base calls these methods statically, so they replace its defaults by hiding them,
// without virtual dispatch. The object keeps a pointer to the machine, which must outlive it.
class PassesTestTTI : public TargetTransformInfoImplCRTPBase<PassesTestTTI> {
  public:
    PassesTestTTI(const PassesTestTargetMachine &TM, const Function &F)
        : TargetTransformInfoImplCRTPBase(F.getParent()->getDataLayout()), TM(&TM)
    {
    }

    bool hasBranchDivergence() const { return TM->BranchDivergence; }
    // With no callback set, no value is a source of divergence; calling an empty std::function
    // would be an error.
    bool isSourceOfDivergence(const Value *V) const { return TM->SourceOfDivergence && TM->SourceOfDivergence(V); }

  private:
    const PassesTestTargetMachine *TM;
};

// Never registered: nothing looks the test target up by name.
Target &testTarget()
{
    // Static because target machines keep a reference to their Target.
    static Target TheTarget;
    return TheTarget;
}

// Gives null for machines of other classes and for a test machine built with Provided false.
// Otherwise the pointer leads into the machine itself and lives as long as it does.
const vexa::VexaFeatureView *testProvider(const TargetMachine &TM)
{
    const auto *Test = dynamic_cast<const PassesTestTargetMachine *>(&TM);
    return Test != nullptr && Test->Provided ? &Test->View : nullptr;
}

void setFlag(vexa::VexaFeatureView &View, StringRef Name)
{
    // Pairs the text of a feature with the view field it sets. A feature missing from the table
    // cannot be switched on by a test.
    struct Named {
        const char *Name;
        uint8_t vexa::VexaFeatureView::*Flag;
    };
    static const Named Flags[] = {
        {"family_drovane", &vexa::VexaFeatureView::family_drovane},
        {"isa_implements_instruction_clper", &vexa::VexaFeatureView::isa_implements_instruction_clper},
        {"arch_warpwidth4", &vexa::VexaFeatureView::arch_warpwidth4},
        {"arch_warpwidth8", &vexa::VexaFeatureView::arch_warpwidth8},
        {"hw_issue_errk_2250", &vexa::VexaFeatureView::hw_issue_errk_2250},
        {"hw_issue_gx01_8343", &vexa::VexaFeatureView::hw_issue_gx01_8343},
        {"isa_implements_sample_location_message_preloads",
         &vexa::VexaFeatureView::isa_implements_sample_location_message_preloads},
        {"messagepreloaddescriptor", &vexa::VexaFeatureView::messagepreloaddescriptor},
        {"isa_implements_instructions_table2", &vexa::VexaFeatureView::isa_implements_instructions_table2},
    };
    for (const Named &Entry : Flags)
        if (Name == Entry.Name) {
            View.*Entry.Flag = 1;
            return;
        }
    ADD_FAILURE() << "no feature " << Name.str();
}

} // namespace

// "+family_drovane,+arch_warpwidth8" sets two flags in View. Entries without a leading "+" are
// skipped, while an unknown name after "+" fails the test.
PassesTestTargetMachine::PassesTestTargetMachine(StringRef Features, bool Provided)
    : LLVMTargetMachine(testTarget(), "e-p:64:64-i64:64-n32:64", Triple("vexatest-unknown-unknown"), "", Features,
                        TargetOptions(), Reloc::Static, CodeModel::Small, CodeGenOpt::Default),
      Provided(Provided)
{
    // Every machine constructed registers the same provider again, so repeating the registration
    // has to return Ok too.
    EXPECT_EQ(vexa::vexa_register_feature_view_provider(testProvider), vexa::VexaFeatureViewOk);
    SmallVector<StringRef, 8> Entries;
    SplitString(Features, Entries, ",");
    // Entry is a copy because consume_front strips the "+" from it.
    for (StringRef Entry : Entries)
        if (Entry.consume_front("+"))
            setFlag(View, Entry);
}

TargetTransformInfo PassesTestTargetMachine::getTargetTransformInfo(const Function &F)
{
    return TargetTransformInfo(PassesTestTTI(*this, F));
}

// Stops at the first unknown argument or broken module; passes before that have already altered M.
PassesRun runPasses(Module &M, ArrayRef<const char *> Arguments, PassesTestTargetMachine *TM)
{
    PassesRun Run;
    for (const char *Argument : Arguments) {
        // Finds only passes registered beforehand. One without a default constructor cannot be
        // created from its argument and is treated as unknown.
        const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef(Argument));
        if (Info == nullptr || Info->getNormalCtor() == nullptr) {
            ADD_FAILURE() << "no pass " << Argument;
            Run.Ok = false;
            return Run;
        }
        // A fresh manager per pass means that no analysis result carries over from the previous
        // one. It owns the passes added to it.
        legacy::PassManager PM;
        PM.add(new TargetLibraryInfoWrapperPass(Triple(M.getTargetTriple())));
        // Without a machine, the default analysis answers from the data layout alone.
        PM.add(createTargetTransformInfoWrapperPass(TM ? TM->getTargetIRAnalysis() : TargetIRAnalysis()));
        // Passes reach the target machine through TargetPassConfig, so without TM they find none.
        if (TM != nullptr)
            PM.add(TM->createPassConfig(PM));
        // LLVM's combined alias analysis picks up these two when the manager holds them.
        PM.add(createTypeBasedAAWrapperPass());
        PM.add(createScopedNoAliasAAWrapperPass());
        PM.add(Info->createPass());
        // Accumulates, so a later pass that changes nothing does not clear the flag.
        Run.Changed |= PM.run(M);
        std::string Errors;
        raw_string_ostream OS(Errors);
        if (verifyModule(M, &OS)) {
            ADD_FAILURE() << "after " << Argument << ":\n" << OS.str();
            Run.Ok = false;
            return Run;
        }
    }
    return Run;
}

void expectUnchanged(const std::string &IR, const char *Argument)
{
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, IR);
    ASSERT_NE(M, nullptr);
    std::string Before;
    raw_string_ostream(Before) << *M;
    // The report and the printed text are checked separately: a pass could edit the module and
    // still return false.
    PassesRun Run = runPasses(*M, {Argument});
    EXPECT_TRUE(Run.Ok);
    EXPECT_FALSE(Run.Changed);
    std::string After;
    raw_string_ostream(After) << *M;
    EXPECT_EQ(After, Before);
}

GenericValue interpret(std::unique_ptr<Module> M, StringRef Function, ArrayRef<GenericValue> Args)
{
    // Looked up before M is moved away. The pointer stays valid, as only ownership passes to the
    // engine. The parameter named Function hides the LLVM class, hence the llvm:: qualifier.
    llvm::Function *F = M->getFunction(Function);
    std::string Error;
    std::unique_ptr<ExecutionEngine> Engine(
        EngineBuilder(std::move(M)).setEngineKind(EngineKind::Interpreter).setErrorStr(&Error).create());
    // Error has text only when creating the engine failed; for a missing function it stays empty.
    if (Engine == nullptr || F == nullptr) {
        ADD_FAILURE() << "no interpreter for " << Function.str() << ": " << Error;
        return GenericValue();
    }
    // The engine and the module die on return, so a pointer result into their memory must not be
    // followed by the caller.
    return Engine->runFunction(F, Args);
}

// Pilot functions to the end of the module, in their order; the others
// keep theirs.

#include "compiler/backend/passes/alloc/vexa_passes_function_order.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "tests/compiler/backend/passes/passes_fixture.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Module.h>

#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// A module of the named functions, those starting with "P" pilots ("Pd" a
// declaration); the order after the pass and its result.
TEST(PassesFunctionOrder, PilotsMoveLast)
{
    struct Case {
        std::vector<const char *> Before, After;
        bool Changed;
    };
    const Case Cases[] = {
        {{"P", "M", "S"}, {"M", "S", "P"}, true},
        {{"P1", "A", "P2", "B"}, {"A", "B", "P1", "P2"}, true},
        {{"M", "Pd", "S"}, {"M", "S", "Pd"}, true},
        {{"M", "S", "P"}, {"M", "S", "P"}, true},
        {{"M", "S"}, {"M", "S"}, false},
    };
    for (const Case &Test : Cases) {
        PassesFixture F;
        for (const char *Name : Test.Before) {
            Function *Fn = std::string(Name) == "Pd" ? Function::Create(FunctionType::get(Type::getVoidTy(F.C), false),
                                                                        GlobalValue::ExternalLinkage, Name, &F.M)
                                                     : F.function(Name);
            // A subroutine record without the flag is no pilot.
            auto *Record = F.make<VexaFunctionMetadata>();
            if (Name[0] == 'P')
                Record->fsha.flags = VexaPilotFunctionFlag;
            setFunctionMD(*Fn, VexaFunctionMD::create(F.C, Record));
        }
        PassesRun Run = runPasses(F.M, {"VexaFunctionOrder"});
        EXPECT_TRUE(Run.Ok);
        EXPECT_EQ(Run.Changed, Test.Changed) << Test.Before[0];
        std::vector<std::string> After;
        for (Function &Fn : F.M)
            After.push_back(Fn.getName().str());
        EXPECT_EQ(After, std::vector<std::string>(Test.After.begin(), Test.After.end()));
    }
}

} // namespace

// Stand-ins of the pipeline's passes that are not built yet, each doing
// nothing under its name and of its kind. A name registered
// meanwhile (the selection placeholder is, where the back end's pass
// manager is linked) is taken from the registry instead.

#include "compiler/backend/drovane/vexa_drovane_pass_config.h"
#include "compiler/backend/drovane/vexa_drovane_passes.h"

#include <llvm/Pass.h>

#include <cstring>

using namespace llvm;

namespace {

struct PipelineStandin {
    const char *Name;
    bool Machine;
};
const PipelineStandin PipelineStandins[] = {
    {"ISelPlaceholder", true},
};

char PipelineStandinIds[sizeof(PipelineStandins) / sizeof(PipelineStandins[0])];

class PipelineFunctionStandin : public FunctionPass {
  public:
    PipelineFunctionStandin(char &Id, const char *Name) : FunctionPass(Id), Name(Name) {}
    StringRef getPassName() const override { return Name; }
    void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
    bool runOnFunction(Function &) override { return false; }

  private:
    const char *Name;
};

} // namespace

Pass *drovane_create_pipeline_standin_pass(const char *Name)
{
    for (size_t I = 0; I < sizeof(PipelineStandins) / sizeof(PipelineStandins[0]); ++I) {
        const PipelineStandin &S = PipelineStandins[I];
        if (std::strcmp(S.Name, Name) != 0)
            continue;
        if (S.Machine)
            return drovane_create_noop_machine_pass(PipelineStandinIds[I], S.Name);
        return new PipelineFunctionStandin(PipelineStandinIds[I], S.Name);
    }
    return nullptr;
}

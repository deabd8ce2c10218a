#include "compiler/backend/pipeline/vexa_backend_alias.h"

#include "compiler/llvm-changes/ir/vexa_llx_alias.h"

#include <llvm/Analysis/AliasAnalysis.h>

using namespace llvm;

namespace vexa {

namespace {

// The result answers from the instructions alone, so one object serves
// every function; each "aa" run points it at its own chain.
class DrovaneAAWrapper final : public ExternalAAWrapperPass {
  public:
    DrovaneAAWrapper() : ExternalAAWrapperPass([this](Pass &, Function &, AAResults &AAR) { AAR.addAAResult(Result); })
    {
    }

  private:
    DrovaneAAResult Result;
};

} // namespace

ImmutablePass *createDrovaneAAWrapperPass()
{
    return new DrovaneAAWrapper();
}

} // namespace vexa

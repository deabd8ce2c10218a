#include "compiler/llvm-changes/metadata/vexa_llx_resume.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/IR/Function.h>
#include <llvm/Pass.h>

using namespace llvm;

namespace vexa {

StringRef vexa_function_resume_name(const Function &F)
{
    const VexaFunctionMetadata *Record = getFunctionMD(F).getRecord();
    if (!Record || !Record->fnmd)
        return StringRef();
    const cmpbe_chunk_STRI &Name = Record->fnmd->late_codegen;
    if (!Name.data || Name.size == 0)
        return StringRef();
    return StringRef(reinterpret_cast<const char *>(Name.data), Name.size);
}

bool vexa_run_function_passes(Function &F, ArrayRef<Pass *> Passes, function_ref<bool(Pass &, Function &)> Run)
{
    // A declaration has no body for any pass to run on.
    if (F.isDeclaration())
        return false;
    VexaResumePoint Resume(F);
    bool Changed = false;
    for (Pass *P : Passes) {
        if (Resume.skip(P->getPassName()))
            continue;
        Changed |= Run(*P, F);
    }
    return Changed;
}

} // namespace vexa

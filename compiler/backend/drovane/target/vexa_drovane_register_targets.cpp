// The one registration of the Drovane targets that the compilers' set-ups
// share. LLVM's target registry lists are not guarded, so the graphics and
// the OpenCL C compilers, whose first compiles may run at the same time on
// different threads, register through one once-flag.

#include "compiler/backend/drovane/vexa_drovane.h"

#include <mutex>

void vexa_drovane_register_targets()
{
    static std::once_flag Once;
    std::call_once(Once, [] {
        LLVMInitializeDrovaneTargetInfo();
        LLVMInitializeDrovaneTarget();
        LLVMInitializeDrovaneTargetMC();
        LLVMInitializeDrovaneAsmPrinter();
    });
}

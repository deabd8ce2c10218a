// The four target records. LLVM reads our triples as of its unknown
// architecture; matching that would take every triple it cannot read, so the
// targets never match an architecture and are found by name.

#include "compiler/backend/drovane/vexa_drovane.h"

#include <llvm/ADT/Triple.h>
#include <llvm/MC/TargetRegistry.h>

using namespace llvm;

namespace {

bool neverMatchesArch(Triple::ArchType)
{
    return false;
}

struct DrovaneTargetRow {
    Target &(*Get)();
    const char *Name;
    const char *Description;
};

const DrovaneTargetRow DrovaneTargets[] = {
    {getTheDrovaneTarget, "drovane", "Drovane"},
    {getTheDrovane32Target, "drovane32", "Drovane 32-bit"},
    {getTheSylmarkTarget, "sylmark", "Sylmark"},
    {getTheSylmark32Target, "sylmark32", "Sylmark 32-bit"},
};

} // namespace

Target &getTheDrovaneTarget()
{
    static Target TheTarget;
    return TheTarget;
}

Target &getTheDrovane32Target()
{
    static Target TheTarget;
    return TheTarget;
}

Target &getTheSylmarkTarget()
{
    static Target TheTarget;
    return TheTarget;
}

Target &getTheSylmark32Target()
{
    static Target TheTarget;
    return TheTarget;
}

extern "C" void LLVMInitializeDrovaneTargetInfo(void)
{
    // The registry ignores a target registered before.
    for (const DrovaneTargetRow &Row : DrovaneTargets)
        TargetRegistry::RegisterTarget(Row.Get(), Row.Name, Row.Description, Row.Description, neverMatchesArch, false);
}
